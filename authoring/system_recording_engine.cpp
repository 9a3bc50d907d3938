// The recorder manager's view of the real recording engine.

#include "authoring/recording_engine.h"

#include "recording/engine.h"
#include "recording/write/tao_writer.h"

#include <vector>

namespace orvane::authoring {

namespace {

// Wraps one recorder the engine lists. Each call passes that device to the matching free function
// in the recording namespace and returns its result unchanged.
class SystemRecorder final : public EngineRecorder {
public:
    explicit SystemRecorder(recording::CdRecorder& device) : device_(device) {}
    std::string VendorId() const override { return device_.vendor; }
    std::string ProductId() const override { return device_.product; }
    platform::DeviceNodes Nodes() const override { return device_.nodes; }
    platform::ScsiAddress Address() const override { return device_.Address(); }
    uint32_t WriteSpeedMask() const override { return device_.writeSpeedMask; }
    int GetMediaKind(int& kind) override { return recording::GetMediaKind(device_, &kind); }
    int GetDiscStatus(std::array<int, 3>& status, int throwOnFailure) override
    {
        return recording::GetDiscStatus(device_, status.data(), throwOnFailure);
    }
    void WriteTrackFromFile(const std::string& path, uint8_t fileType, uint8_t dataMode,
                            uint16_t blockLength, const recording::TrackOptions& options) override
    {
        recording::WriteTrackFromFile(device_, path, fileType, dataMode, blockLength, options);
    }

private:
    // This holds a reference to a device the engine owns. A wrapper must not be used once the
    // engine has shut down.
    recording::CdRecorder& device_;
};

class SystemRecordingEngine final : public RecordingEngine {
public:
    // Destroying the engine object also shuts the engine down. The recorder wrappers are freed
    // along the way.
    ~SystemRecordingEngine() override { ShutdownEngine(); }

    int InitEngine(int scanAllLuns, int sixteenTargets, int throwOnFailure) override
    {
        // Wrappers from an earlier listing are dropped before the engine starts again, so only
        // recorders listed after this start are handed out.
        recorders_.clear();
        return recording::InitEngine(scanAllLuns, sixteenTargets, throwOnFailure);
    }
    void ShutdownEngine() override
    {
        // The wrappers go first, while the devices they refer to still exist.
        recorders_.clear();
        recording::ShutdownEngine();
    }
    int ListRecorders(EngineRecorder** out, int max) override
    {
        // With no room, the engine is not asked, and wrappers from an earlier listing stay as they
        // were.
        if (max <= 0)
            return 0;
        // The engine fills up to max null-initialised slots. Only the first count of them are
        // valid.
        std::vector<recording::CdRecorder*> devices(size_t(max), nullptr);
        const int count = recording::ListRecorders(devices.data(), max);
        // Each listing replaces all earlier wrappers, so pointers handed out by a previous call
        // dangle after this one.
        recorders_.clear();
        for (int i = 0; i < count; ++i) {
            recorders_.push_back(std::make_unique<SystemRecorder>(*devices[size_t(i)]));
            // The caller gets non-owning pointers, so `out` needs room for count entries.
            out[i] = recorders_.back().get();
        }
        return count;
    }
    int CountDrives(int max) override
    {
        if (max <= 0)
            return 0;
        std::vector<recording::CdReader*> devices(size_t(max), nullptr);
        // Readers are listed only to count them; the device pointers are thrown away.
        return recording::ListDrives(devices.data(), max);
    }
    void SetAbortEvent(platform::ManualResetEvent* event) override { recording::SetAbortEvent(event); }
    void SetProgressCallback(recording::ProgressCallback callback, int userValue) override
    {
        recording::SetProgressCallback(callback, userValue);
    }

private:
    // Each wrapper sits in its own allocation, so the pointers given out stay put as the vector
    // grows.
    std::vector<std::unique_ptr<SystemRecorder>> recorders_;
};

}  // namespace

std::unique_ptr<RecordingEngine> CreateSystemRecordingEngine()
{
    return std::make_unique<SystemRecordingEngine>();
}

}  // namespace orvane::authoring
