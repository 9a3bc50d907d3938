/*
 * Runs the engine's life cycle and serves the process-wide engine behind the free functions.
 * InitEngine first shuts down any earlier run, then opens the command log, makes the transport and
 * attaches the registry. It then scans the adapters with a DeviceContext pointing at the
 * transport, clock, log and this engine's EngineContext. ShutdownEngine releases these again, and
 * the free functions forward to the one engine TheEngine returns.
 */
#include "recording/engine.h"

#include <algorithm>

#include "platform/scsi/composite_transport.h"
#include "recording/emulated_identity.h"
#include "recording/scsi/msgvec.h"

namespace orvane::recording {

Engine::Engine(EngineOptions options) : options_(std::move(options)) {}

Engine::~Engine()
{
    // Releases devices, transport and log even when the client never called ShutdownEngine.
    ShutdownEngine();
}

int Engine::InitEngine(int scanAllLuns, int sixteenTargets, int throwOnFailure)
{
    ShutdownEngine();
    if (options_.commandLog) log_.Open();  // without a log the engine still runs

    int code = kOk;
    // The factory is copied under the options mutex, so a replacement from another thread takes
    // effect at a later start.
    const TransportFactory factory = TakeTransportFactory();
    transport_ = factory ? factory() : platform::CreateSystemTransport(platform::Clock::System(), &EmulatedIdentityOf);
    if (!transport_) {
        code = kNoTransport;
    } else {
        // Why a drive can't be used (no permission, busy elsewhere) belongs in the command log.
        if (log_.IsOpen()) transport_->SetDiagnosticSink([this](const std::string& text) { log_.LogNote(text); });
        code = registry_.Attach(*transport_);
    }
    // A failed start leaves no transport and no log, so IsRunning stays false.
    if (code != kOk) {
        transport_.reset();
        log_.Close();
        if (throwOnFailure) throw MakeError(kAspiInitFailed, {}, code);
        return code;
    }

    DeviceContext context;
    context.transport = transport_.get();
    context.clock = options_.clock;
    // Devices get a null log when the log could not be opened.
    context.log = log_.IsOpen() ? &log_ : nullptr;
    context.engine = &context_;
    registry_.ScanHostAdapters(context, scanAllLuns != 0, sixteenTargets != 0);
    transferUnit_ = kTransferUnit;
    // Nothing in the engine draws random numbers, so the process-wide generator is left alone.
    return kOk;
}

void Engine::ShutdownEngine()
{
    // Devices and adapters go first, while the transport they were built on still exists.
    registry_.DeleteAllAdapters();
    transport_.reset();
    log_.Close();
}

int Engine::ListRecorders(CdRecorder** out, int max) const
{
    if (out == nullptr || max <= 0) return 0;
    // The buffer never exceeds 16 adapters' worth of devices, whatever `max` is; the dynamic_cast
    // drops devices of the mask that are not of the wanted type, so fewer may be copied than the
    // registry listed.
    std::vector<ScsiDevice*> found(static_cast<size_t>(std::min(max, 16 * kMaxDevicesPerAdapter)));
    const int n = registry_.ListDevicesByClass(kClassMaskRecorders, found.data(), static_cast<int>(found.size()));
    int copied = 0;
    for (int i = 0; i < n; ++i) {
        if (auto* recorder = dynamic_cast<CdRecorder*>(found[i])) out[copied++] = recorder;
    }
    return copied;
}

int Engine::ListDrives(CdReader** out, int max) const
{
    if (out == nullptr || max <= 0) return 0;
    std::vector<ScsiDevice*> found(static_cast<size_t>(std::min(max, 16 * kMaxDevicesPerAdapter)));
    const int n = registry_.ListDevicesByClass(kClassMaskDrives, found.data(), static_cast<int>(found.size()));
    int copied = 0;
    for (int i = 0; i < n; ++i) {
        if (auto* reader = dynamic_cast<CdReader*>(found[i])) out[copied++] = reader;
    }
    return copied;
}

void Engine::SetTransportFactory(TransportFactory factory)
{
    std::lock_guard lock(optionsMutex_);
    options_.transportFactory = std::move(factory);
}

TransportFactory Engine::TakeTransportFactory() const
{
    std::lock_guard lock(optionsMutex_);
    return options_.transportFactory;
}

int Engine::GetDiscStatus(CdRecorder& recorder, int out[3], int throwOnFailure) const
{
    // The slots start at 255 and are copied out even on failure, so a caller sees 255 wherever the
    // recorder set nothing.
    std::array<int, 3> status{255, 255, 255};
    const int code = recorder.GetDiscStatusInfo(status);
    if (out != nullptr) std::copy(status.begin(), status.end(), out);
    if (code == kOk) return kOk;
    if (throwOnFailure) recorder.ThrowCommandError("GET DISC STATUS", code);
    return 0;
}

// ---- The process-wide engine ----

Engine& TheEngine()
{
    // Program-wide: the engine's one client and the tools share it.
    static Engine engine;
    // A function-local static: built on first use, safely across threads, and destroyed at exit,
    // which shuts the engine down.
    return engine;
}

void SetEngineTransportFactory(TransportFactory factory)
{
    TheEngine().SetTransportFactory(std::move(factory));
}

void SetBeepHook(BeepHook hook)
{
    TheEngine().SetBeepHook(hook);
}

int InitEngine(int scanAllLuns, int sixteenTargets, int throwOnFailure)
{
    return TheEngine().InitEngine(scanAllLuns, sixteenTargets, throwOnFailure);
}

void ShutdownEngine()
{
    TheEngine().ShutdownEngine();
}

int ListRecorders(CdRecorder** out, int max)
{
    return TheEngine().ListRecorders(out, max);
}

int ListDrives(CdReader** out, int max)
{
    return TheEngine().ListDrives(out, max);
}

void SetAbortEvent(platform::ManualResetEvent* event)
{
    TheEngine().SetAbortEvent(event);
}

bool IsAbortRequested()
{
    return TheEngine().IsAbortRequested();
}

void SetProgressCallback(ProgressCallback callback, int userValue)
{
    TheEngine().SetProgressCallback(callback, userValue);
}

int ReportProgress(int32_t code, std::initializer_list<int32_t> args)
{
    return TheEngine().ReportProgress(code, args);
}

int GetDiscStatus(CdRecorder& recorder, int out[3], int throwOnFailure)
{
    return TheEngine().GetDiscStatus(recorder, out, throwOnFailure);
}

void SetReadCacheSettings(const ReadCacheSettings& settings)
{
    TheEngine().SetReadCacheSettings(settings);
}

ReadCacheSettings GetReadCacheSettings()
{
    return TheEngine().GetReadCacheSettings();
}

int GetMediaKind(CdRecorder& recorder, int* out)
{
    // As in GetDiscStatus, 255 reaches the caller when the recorder sets no kind; the recorder's
    // code is passed back unchanged.
    int kind = 255;
    const int code = recorder.GetMediaKind(kind);
    if (out != nullptr) *out = kind;
    return code;
}

}  // namespace orvane::recording
