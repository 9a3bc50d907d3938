#pragma once
// Several transports shown to the engine as one: the adapters of the first transport, then those
// of the next, and so on, so that every adapter keeps a number of its own.

#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/scsi/emulated_recorder.h"
#include "platform/scsi/scsi_transport.h"

namespace orvane::platform {

class CompositeTransport final : public ScsiTransport {
public:
    // Null parts are skipped. Each part's adapter count is taken once, here: the engine scans
    // its adapters once per start.
    explicit CompositeTransport(std::vector<std::unique_ptr<ScsiTransport>> parts);

    // The sum of the parts' counts; -1 when no part can count its adapters.
    int AdapterCount() override;
    bool InquireAdapter(uint8_t adapter, HostAdapterInfo& info) override;
    bool GetDeviceType(const ScsiAddress& address, uint8_t& type, DeviceNodes& nodes) override;
    ScsiResult Execute(const ScsiRequest& request) override;
    bool Abort(const ScsiAddress& address) override;
    bool Claim(const ScsiAddress& address, std::string& reason) override;
    void Release(const ScsiAddress& address) override;
    // Every part reports to the same sink.
    void SetDiagnosticSink(DiagnosticSink sink) override;

    size_t PartCount() const { return parts_.size(); }
    ScsiTransport* Part(size_t index) const { return index < parts_.size() ? parts_[index].transport.get() : nullptr; }

private:
    struct Entry {
        std::unique_ptr<ScsiTransport> transport;
        int first = 0;  // composite number of its adapter 0
        int count = 0;
    };
    // The part holding a composite adapter number and the part's own number for it.
    Entry* Locate(uint8_t adapter, uint8_t& local);

    std::vector<Entry> parts_;
    int total_ = 0;
    bool anyCounted_ = false;
};

// The transport the program uses: the machine's drives through SG_IO, followed by the emulated
// recorder when ORVANE_EMULATED_RECORDER names a folder (identified through `lookup` when
// ORVANE_EMULATED_RECORDER_ID names a driver id).
std::unique_ptr<ScsiTransport> CreateSystemTransport(Clock& clock = Clock::System(),
                                                     const EmulatedIdentityLookup& lookup = {});

}  // namespace orvane::platform
