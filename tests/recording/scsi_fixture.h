#pragma once
// Shared by the command-layer and device tests: a device on a scripted transport and a fake clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/scsi/emulated_recorder.h"
#include "platform/scsi/scripted_transport.h"
#include "recording/families/cd_recorder.h"

namespace orvane::recording::testing {

using platform::ScriptedTransport;
using Reply = platform::ScriptedTransport::Reply;

// A recorder family with nothing of its own: the operations every family must supply answer 1,
// so the defaults of the base classes are what a test sees.
class PlainRecorder : public CdRecorder {
public:
    using CdRecorder::CdRecorder;
    int FixateSession(uint8_t, bool) override { return kOk; }
    int GetNextWritableAddress(uint8_t, int32_t& lba) override
    {
        lba = nextAddressAnswer;
        return nextAddressCode;
    }
    int SetWriteSpeed(uint8_t, bool) override { return kOk; }
    int WriteBlocks(const void*, uint16_t, uint16_t, int32_t) override { return kOk; }
    int BeginDisc(const DiscLayout&) override { return kOk; }
    int EndDisc(const DiscLayout&) override { return kOk; }
    int BeginTrack(TrackRecord&) override { return kOk; }
    int EndTrack(TrackRecord&) override { return kOk; }

    int32_t nextAddressAnswer = 0;
    int nextAddressCode = kOk;
};

inline DeviceDescription Description(uint8_t adapter = 1, uint8_t target = 2, uint8_t lun = 0)
{
    DeviceDescription d;
    d.deviceClass = kDeviceClassRecorder;
    d.adapter = adapter;
    d.target = target;
    d.lun = lun;
    d.driverId = 0x0F07;
    d.vendor = "ORVANE";
    d.product = "CRD-BP1500P";
    d.revision = "1.00";
    return d;
}

// An emulated drive holding a new blank disc of `media`, its disc kept in `folder`.
inline std::unique_ptr<platform::EmulatedRecorder> FreshDrive(
    const std::filesystem::path& folder, platform::FakeClock& clock,
    platform::EmulatedMedia media = platform::EmulatedMedia::CdR)
{
    platform::EmulatedRecorderOptions options;
    options.folder = folder;
    options.keepDisc = false;
    options.media = media;
    return std::make_unique<platform::EmulatedRecorder>(options, clock);
}

class DeviceTest : public ::testing::Test {
protected:
    platform::FakeClock clock;
    ScriptedTransport transport{&clock};
    DeviceContext context{&transport, &clock, nullptr};
    PlainRecorder device{context, Description()};

    const ScriptedTransport::Recorded& Sent(size_t i) const { return transport.Requests().at(i); }
    const std::vector<uint8_t>& Cdb(size_t i) const { return Sent(i).cdb; }
    size_t SentCount() const { return transport.Requests().size(); }
};

}  // namespace orvane::recording::testing
