#pragma once
// The recording engine as the recorder manager sees it: start and stop, the recorders with the few
// fields the manager reads, disc checks and track writing. The real engine stands behind it in the
// program; tests put a fake in its place.

#include "platform/event.h"
#include "platform/scsi/scsi_transport.h"
#include "recording/track_options.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace orvane::authoring {

class EngineRecorder {
public:
    virtual ~EngineRecorder() = default;
    virtual std::string VendorId() const = 0;   // trimmed
    virtual std::string ProductId() const = 0;  // trimmed
    // Where the drive lives: its block node (the recorder's root) and its SCSI generic node.
    virtual platform::DeviceNodes Nodes() const = 0;
    // Its address on the engine's host adapters.
    virtual platform::ScsiAddress Address() const = 0;
    // Bit n: the model offers speed index n.
    virtual uint32_t WriteSpeedMask() const = 0;
    virtual int GetMediaKind(int& kind) = 0;
    // Media kind, disc status, last-session state. May throw recording::MSGVEC when asked to.
    virtual int GetDiscStatus(std::array<int, 3>& status, int throwOnFailure) = 0;
    // Records a whole file as one track; throws recording::MSGVEC on every failure.
    virtual void WriteTrackFromFile(const std::string& path, uint8_t fileType, uint8_t dataMode,
                                    uint16_t blockLength, const recording::TrackOptions& options) = 0;
};

class RecordingEngine {
public:
    virtual ~RecordingEngine() = default;
    // 1, or the transport's failure code; with the throw switch a failure throws instead.
    virtual int InitEngine(int scanAllLuns, int sixteenTargets, int throwOnFailure) = 0;
    virtual void ShutdownEngine() = 0;
    // Up to `max` recorders, in the engine's order; the pointers live until ShutdownEngine.
    virtual int ListRecorders(EngineRecorder** out, int max) = 0;
    // How many recorders and readers there are, up to `max`.
    virtual int CountDrives(int max) = 0;
    virtual void SetAbortEvent(platform::ManualResetEvent* event) = 0;
    virtual void SetProgressCallback(recording::ProgressCallback callback, int userValue) = 0;
};

// The program's engine: the real recording engine over the machine's SCSI transports.
std::unique_ptr<RecordingEngine> CreateSystemRecordingEngine();

}  // namespace orvane::authoring
