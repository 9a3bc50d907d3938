#pragma once
// The recording engine's public face: start and shut down, the recorders and drives found, the
// abort event and the progress callback. The engine has no thread of its own; its one client
// starts it once, lists the recorders, and writes tracks on a worker thread.
//
// Engine results are 1 for success and negative engine codes for failures. Errors that cross
// the interface are thrown as MSGVEC by value.
//
// The free functions work on one process-wide engine; tests and tools may also make their own
// Engine objects with a transport of their choosing. Each engine carries its client's abort
// event, progress callback, beep and read cache settings in its own EngineContext, which the
// devices it builds reach; nothing of a client is kept outside its engine.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/scsi/scsi_transport.h"
#include "recording/engine_context.h"
#include "recording/families/cd_reader.h"
#include "recording/families/cd_recorder.h"
#include "recording/registry.h"
#include "recording/scsi/command_log.h"
#include "recording/track_options.h"

namespace orvane::recording {

// Engine start failures (the transport's codes).
inline constexpr int kNoTransport = -2;
inline constexpr int kTransportEntryMissing = -3;
inline constexpr int kTransportNoSupportInfo = -4;

// Makes the transport at engine start; null when there is none.
using TransportFactory = std::function<std::unique_ptr<platform::ScsiTransport>()>;

struct EngineOptions {
    // Empty: the machine's own transport (see platform/scsi/composite_transport.h).
    TransportFactory transportFactory;
    // The clock the devices sleep and wait with; null: the system clock. Outlives the engine.
    platform::Clock* clock = nullptr;
    // Keep the command log ("aspi.log" in the state folder).
    bool commandLog = true;
};

class Engine {
public:
    explicit Engine(EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Opens the command log, makes the transport, scans the adapters (targets 0..7, or 0..15
    // with `sixteenTargets`; LUN 0, or 0..7 with `scanAllLuns`) and builds the devices.
    // 1, or -2 (no transport) / -4 (the transport can't count its adapters); with
    // `throwOnFailure` a failure throws MSGVEC -1 with the transport's code as second code.
    // A running engine is shut down first.
    int InitEngine(int scanAllLuns, int sixteenTargets, int throwOnFailure);
    // Deletes every device and adapter, drops the transport and closes the command log. Safe
    // when the start failed or never happened.
    void ShutdownEngine();
    bool IsRunning() const { return transport_ != nullptr; }

    // Recorders (class 4) / recorders and readers (classes 4, 5) in scan order, at most `max`;
    // how many were copied. Pointers stay valid until ShutdownEngine.
    int ListRecorders(CdRecorder** out, int max) const;
    int ListDrives(CdReader** out, int max) const;

    // The client's abort event, progress callback and beep (see EngineContext); the devices of
    // this engine, and the writing code running on them, reach them through their context.
    void SetAbortEvent(platform::ManualResetEvent* event) { context_.SetAbortEvent(event); }
    bool IsAbortRequested() const { return context_.IsAbortRequested(); }
    void SetProgressCallback(ProgressCallback callback, int userValue)
    {
        context_.SetProgressCallback(std::move(callback), userValue);
    }
    int ReportProgress(int32_t code, std::initializer_list<int32_t> args = {}) const
    {
        return context_.ReportProgress(code, args);
    }
    void SetBeepHook(BeepHook hook) { context_.SetBeepHook(hook); }
    void SetReadCacheSettings(const ReadCacheSettings& settings)
    {
        context_.SetReadCacheSettings(settings);
    }
    ReadCacheSettings GetReadCacheSettings() const { return context_.GetReadCacheSettings(); }

    // Replaces how the engine makes its transport; takes effect at the next InitEngine.
    void SetTransportFactory(TransportFactory factory);

    // Media kind, disc status and last-session state of a recorder's disc (values as
    // CdRecorder::GetDiscStatusInfo). 1, or 0 when the drive gave no answer; with
    // `throwOnFailure` a failure throws -105 "GET DISC STATUS".
    int GetDiscStatus(CdRecorder& recorder, int out[3], int throwOnFailure) const;

    const DeviceRegistry& Registry() const { return registry_; }
    platform::ScsiTransport* Transport() const { return transport_.get(); }
    uint32_t TransferUnit() const { return transferUnit_; }

private:
    TransportFactory TakeTransportFactory() const;

    mutable std::mutex optionsMutex_;  // the factory may be replaced from another thread
    EngineOptions options_;
    EngineContext context_;
    std::unique_ptr<platform::ScsiTransport> transport_;
    CommandLog log_;
    DeviceRegistry registry_;
    uint32_t transferUnit_ = kTransferUnit;
};

// ---- The process-wide engine ----

Engine& TheEngine();
// Replaces how the process-wide engine makes its transport (tests, tools); takes effect at the
// next InitEngine.
void SetEngineTransportFactory(TransportFactory factory);
void SetBeepHook(BeepHook hook);

int InitEngine(int scanAllLuns, int sixteenTargets, int throwOnFailure);
void ShutdownEngine();
int ListRecorders(CdRecorder** out, int max);
int ListDrives(CdReader** out, int max);
void SetAbortEvent(platform::ManualResetEvent* event);
bool IsAbortRequested();
void SetProgressCallback(ProgressCallback callback, int userValue);
int ReportProgress(int32_t code, std::initializer_list<int32_t> args = {});
int GetDiscStatus(CdRecorder& recorder, int out[3], int throwOnFailure);
void SetReadCacheSettings(const ReadCacheSettings& settings);
ReadCacheSettings GetReadCacheSettings();
// The media kind alone (CdRecorder::GetMediaKind).
int GetMediaKind(CdRecorder& recorder, int* out);

}  // namespace orvane::recording
