#pragma once
// Scripted drives of the recorder families from before the MMC command set (Group07, Group10,
// Group13): each answers its family's vendor commands and mode pages as such a drive does, keeps
// every command block it was sent (the transport's record), and lets a test make chosen commands
// fail with chosen sense, or act when a command arrives.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/scsi/scripted_transport.h"
#include "recording/device_factory.h"
#include "recording/families/vendor_recorder.h"
#include "recording/scsi/device_description.h"
#include "recording/scsi/scsi_device.h"

namespace orvane::recording::testing {

class ScriptedVendorDrive {
public:
    using Reply = platform::ScriptedTransport::Reply;

    explicit ScriptedVendorDrive(DeviceFamily family)
        : family_(family), transport_(std::make_unique<platform::ScriptedTransport>(&clock))
    {
        // Page 22h: the disc state byte (16) says "appendable, last session open".
        page22.assign(32, 0);
        page22[0] = 0x22;
        page22[1] = 30;
        page22[2] = 0x01;
        page22[5] = 0x5A;
        page22[16] = 0x40;
        // Page 23h: a next writable address of 0x1234 (bytes 12-15), marked valid (byte 7).
        page23.assign(36, 0);
        page23[0] = 0x23;
        page23[1] = 34;
        page23[5] = 0x77;
        page23[7] = 1;
        page23[8] = 0x55;
        page23[14] = 0x12;
        page23[15] = 0x34;
        // Page 01h with one block descriptor of 2048-byte blocks.
        page01 = {0x01, 0x06, 0x20, 0x05, 0, 0, 0, 0};
        descriptor = {0x00, 0, 0, 0, 0, 0x00, 0x08, 0x00};
        trackInfo.assign(12, 0);
        trackInfo[3] = 1;
        trackInfo[7] = 0;
        nwa13 = {0, 0, 0, 0, 0, 0};
        transport_->SetResponder([this](const platform::ScsiRequest& r) { return Answer(r); });
    }

    platform::FakeClock clock;

    // What the drive answers.
    std::vector<uint8_t> page22, page23, page01, descriptor;
    std::vector<uint8_t> trackInfo;  // Group07's E9h answer; byte 3 grows by one at each E2h
    std::vector<uint8_t> nwa13;      // Group13's E2h answer
    // Called as each command arrives, before it is answered.
    std::function<void(const platform::ScsiRequest&)> onCommand;

    // The next `times` commands with this opcode end with `reply` instead.
    void Fail(uint8_t opcode, Reply reply, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            failures_[opcode].push_back(reply);
    }

    platform::ScriptedTransport& Transport() { return *transport_; }
    DeviceContext Context(EngineContext* engine = nullptr)
    {
        return DeviceContext{transport_.get(), &clock, nullptr, engine};
    }

    // The command blocks in the order the drive got them.
    std::vector<std::vector<uint8_t>> Cdbs() const
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : transport_->Requests()) out.push_back(r.cdb);
        return out;
    }
    // The data of the data-out commands with this opcode, in order.
    std::vector<std::vector<uint8_t>> DataOf(uint8_t opcode) const
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : transport_->Requests())
            if (r.cdb[0] == opcode) out.push_back(r.dataOut);
        return out;
    }
    // Every byte the writing command of the family carried, in order.
    std::vector<uint8_t> Written() const
    {
        const uint8_t opcode = family_ == DeviceFamily::Group10Recorder ? 0xE1 : 0x2A;
        std::vector<uint8_t> out;
        for (const auto& r : transport_->Requests())
            if (r.cdb[0] == opcode) out.insert(out.end(), r.dataOut.begin(), r.dataOut.end());
        return out;
    }

private:
    std::optional<Reply> Answer(const platform::ScsiRequest& r)
    {
        if (onCommand) onCommand(r);
        const uint8_t opcode = r.cdb[0];
        auto failed = failures_.find(opcode);
        if (failed != failures_.end() && !failed->second.empty()) {
            Reply reply = failed->second.front();
            failed->second.pop_front();
            return reply;
        }
        switch (opcode) {
        case 0x1A:  // MODE SENSE(6)
            return ModeSense(r.cdb[2] & 0x3F);
        case 0xE9:
            if (family_ == DeviceFamily::Group07Recorder) return Reply::Good(trackInfo);
            break;
        case 0xE2:
            if (family_ == DeviceFamily::Group13Recorder) return Reply::Good(nwa13);
            if (family_ == DeviceFamily::Group07Recorder) ++trackInfo[3];
            break;
        default:
            break;
        }
        return Reply::Good();
    }

    Reply ModeSense(uint8_t page)
    {
        std::vector<uint8_t> answer = {0, 0, 0, 0};
        if (family_ == DeviceFamily::Group10Recorder && (page == 0x22 || page == 0x23)) {
            const auto& p = page == 0x22 ? page22 : page23;
            answer.insert(answer.end(), p.begin(), p.end());
        } else if (family_ == DeviceFamily::Group07Recorder && page == 0x01) {
            answer[3] = static_cast<uint8_t>(descriptor.size());
            answer.insert(answer.end(), descriptor.begin(), descriptor.end());
            answer.insert(answer.end(), page01.begin(), page01.end());
        } else {
            return Reply::Check(5, 0x24);  // no such page
        }
        answer[0] = static_cast<uint8_t>(answer.size() - 1);
        return Reply::Good(answer);
    }

    DeviceFamily family_;
    std::unique_ptr<platform::ScriptedTransport> transport_;
    std::map<uint8_t, std::deque<Reply>> failures_;
};

// A recorder description of `id` at LUN 1, so that the LUN bits show in every command block.
inline DeviceDescription VendorModelDescription(DriverId id)
{
    DeviceDescription d;
    d.deviceClass = kDeviceClassRecorder;
    d.adapter = 1;
    d.target = 3;
    d.lun = 1;
    d.driverId = id;
    d.vendor = "VENDOR";
    d.product = "MODEL";
    d.revision = "1.00";
    return d;
}

// The recorder the device factory builds for a model of these families; null for other ids.
inline std::unique_ptr<VendorRecorder> CreateVendorRecorder(const DeviceContext& context,
                                                            const DeviceDescription& description)
{
    std::unique_ptr<ScsiDevice> device = CreateModelDevice(context, description);
    auto* recorder = dynamic_cast<VendorRecorder*>(device.get());
    if (recorder != nullptr)
        device.release();
    return std::unique_ptr<VendorRecorder>(recorder);
}

// A command block from its bytes written as hex pairs ("E1 00 F8 10 00 00 00 00 00 00").
inline std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size();) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size()) break;
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

}  // namespace orvane::recording::testing
