// The command layer and the base device operations against the emulated recorder: a drive model
// written independently of them, so what the device reads back is checked against the drive's
// own state rather than against bytes this code produced.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/paths.h"
#include "platform/scsi/emulated_recorder.h"
#include "scsi_fixture.h"

namespace orvane::recording {
namespace {

using namespace std::chrono_literals;
using platform::EmulatedDiscLayout;
using platform::EmulatedFault;
using platform::EmulatedRecorder;

class OnEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.Valid());
        drive = testing::FreshDrive(work.Path(), clock);
        ASSERT_TRUE(drive->Valid());
        DeviceDescription d = testing::Description(0, drive->Address().target, 0);
        device = std::make_unique<testing::PlainRecorder>(DeviceContext{drive.get(), &clock, nullptr}, d);
        // A fresh drive reports its power-on first.
        device->WaitUntilReady(5);
    }

    platform::PrivateWorkDir work{"scsi-devices-test"};
    platform::FakeClock clock;
    std::unique_ptr<EmulatedRecorder> drive;
    std::unique_ptr<testing::PlainRecorder> device;
};

TEST_F(OnEmulator, IdentityAndDiscGeometryComeFromTheDrive)
{
    uint8_t inquiry[36];
    ASSERT_EQ(device->Inquiry(inquiry), 1);
    EXPECT_EQ(device->LastTransferred(), 36u);
    EXPECT_EQ(inquiry[0] & 0x1F, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 16), 11), "CRD-BP1500P");

    int32_t capacity = 0;
    EXPECT_EQ(device->GetDiscCapacity(capacity), 1);
    EXPECT_EQ(capacity, EmulatedDiscLayout::kDefaultLeadOutLimit);

    std::array<uint8_t, 3> leadIn{};
    ASSERT_EQ(device->GetLeadInStart(leadIn), 1);
    EXPECT_EQ((leadIn[0] * 60 + leadIn[1]) * 75 + leadIn[2] - 450150,
              EmulatedDiscLayout::kDefaultLeadInStart);
}

TEST_F(OnEmulator, TrayFollowsEjectAndLoad)
{
    EXPECT_EQ(device->EjectDisc(true), 1);
    EXPECT_TRUE(drive->TrayOpen());
    EXPECT_EQ(device->TestUnitReady(), -39);

    const auto before = clock.TotalSlept();
    EXPECT_EQ(device->LoadDiscWaiting(true), 1);
    EXPECT_FALSE(drive->TrayOpen());
    EXPECT_GE(clock.TotalSlept() - before, 1s);
    EXPECT_EQ(device->TestUnitReady(), 1);
}

TEST_F(OnEmulator, NoDiscIsReportedWithItsSense)
{
    drive->RemoveDisc();
    device->WaitUntilReady(0);  // the medium change
    EXPECT_EQ(device->TestUnitReady(), -39);
    EXPECT_TRUE(device->SenseIs(0x02, 0x3A));
    try {
        device->TestUnitReady(true);
        FAIL() << "nothing thrown";
    } catch (const MSGVEC& e) {
        EXPECT_EQ(e.MainText(), "'TEST UNIT READY' command failed on device 0:" +
                                    std::to_string(drive->Address().target) + ":0");
        EXPECT_EQ(e.secondCode, -39);
        EXPECT_EQ(e.secondArgs[3], MsgArg(0x02));
        EXPECT_EQ(e.secondArgs[4], MsgArg(0x3A));
    }
    int32_t capacity = 0;
    EXPECT_EQ(device->GetDiscCapacity(capacity), 1);
    EXPECT_EQ(capacity, kDefaultDiscCapacity);
}

TEST_F(OnEmulator, InjectedFaultsReachTheCaller)
{
    // Busy three times, then done: retried on the fake clock.
    drive->AddFault(EmulatedFault::BusyOn(0x00, 3));
    auto slept = clock.TotalSlept();
    EXPECT_EQ(device->TestUnitReady(), 1);
    EXPECT_EQ(clock.TotalSlept() - slept, 300ms);

    // The transport itself busy: retried the same way.
    EmulatedFault transportBusy;
    transportBusy.kind = EmulatedFault::Kind::TransportBusy;
    transportBusy.opcode = 0x00;
    transportBusy.times = 2;
    drive->AddFault(transportBusy);
    slept = clock.TotalSlept();
    EXPECT_EQ(device->TestUnitReady(), 1);
    EXPECT_EQ(clock.TotalSlept() - slept, 200ms);

    // Never completing: aborted after the time limit.
    drive->AddFault(EmulatedFault::TimeoutOn(0x00));
    const auto now = clock.Now();
    EXPECT_EQ(device->TestUnitReady(), -21);
    EXPECT_EQ(drive->Aborts(), 1);
    EXPECT_GE(clock.Now() - now, kCommandTimeout);

    // A check condition that brings no sense data is not a success.
    EmulatedFault noSense;
    noSense.kind = EmulatedFault::Kind::CheckWithoutSense;
    noSense.opcode = 0x00;
    drive->AddFault(noSense);
    EXPECT_EQ(device->TestUnitReady(), -29);

    // A short ATIP is not read past its end.
    drive->AddFault(EmulatedFault::ShortAnswerOn(0x43, 12));
    int32_t capacity = 0;
    EXPECT_EQ(device->GetDiscCapacity(capacity), 1);
    EXPECT_EQ(capacity, kDefaultDiscCapacity);

    // Data protect is a failure, never a success.
    drive->AddFault(EmulatedFault::SenseOn(0x00, {0x07, 0x27, 0x00}));
    EXPECT_EQ(device->TestUnitReady(), -49);
}

TEST_F(OnEmulator, ModeSenseOfTheWriteParametersPage)
{
    uint8_t page[64];
    ASSERT_EQ(device->ModeSense10(page, sizeof page, 0x05, 0, false), 1);
    EXPECT_EQ(page[7], 0) << "no block descriptors handed";
    EXPECT_EQ(page[8] & 0x3F, 0x05);
    const std::vector<uint8_t> current = drive->ModePage(0x05);
    ASSERT_GE(current.size(), 2u);
    const size_t n = std::min<size_t>(current.size(), sizeof page - 8);
    EXPECT_TRUE(std::equal(current.begin(), current.begin() + n, page + 8));
}

}  // namespace
}  // namespace orvane::recording
