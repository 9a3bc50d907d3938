// Recorders linked into a group: one command reaches every device of the chain, failed devices
// drop out of writes and keep the reason in their error record, time limits hold on the engine's
// clock, and the waits for a ready disc look at every recorder of the group.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "recording/families/mmc/mmc_recorder.h"
#include "recording/write/tao_writer.h"
#include "scsi_fixture.h"

namespace orvane::recording {
namespace {

using namespace std::chrono_literals;
using platform::ScriptedTransport;
using testing::Description;
using testing::PlainRecorder;
using testing::Reply;

// A group of recorders, each on its own scripted transport, all on one fake clock; the first is
// the one the engine talks to.
class GroupTest : public ::testing::Test {
protected:
    explicit GroupTest(size_t count = 3) { Build(count); }

    void Build(size_t count)
    {
        devices.clear();
        transports.clear();
        for (size_t i = 0; i < count; ++i)
            transports.push_back(std::make_unique<ScriptedTransport>(&clock));
        std::vector<std::unique_ptr<PlainRecorder>> built(count);
        ScsiDevice* next = nullptr;
        for (size_t i = count; i-- > 0;) {
            DeviceContext context{transports[i].get(), &clock, nullptr, nullptr, next};
            built[i] = std::make_unique<PlainRecorder>(
                context, Description(1, static_cast<uint8_t>(i + 1)));
            next = built[i].get();
        }
        devices = std::move(built);
    }

    PlainRecorder& Device(size_t i) { return *devices.at(i); }
    ScriptedTransport& Transport(size_t i) { return *transports.at(i); }

    int Write(uint32_t extraFlags = 0)
    {
        std::vector<uint8_t> data(2352, 0x5A);
        const uint8_t cdb[10] = {0x2A};
        return Device(0).ExecuteCommand(kCmdWriting | kCmdDataOut | extraFlags, cdb, 10,
                                        data.data(), static_cast<uint32_t>(data.size()));
    }
    int Inquire(std::vector<uint8_t>& out, uint32_t extraFlags = 0)
    {
        const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
        out.assign(36, 0xEE);
        return Device(0).ExecuteCommand(kCmdDataIn | extraFlags, cdb, 6, out.data(), 36);
    }

    platform::FakeClock clock;
    std::vector<std::unique_ptr<ScriptedTransport>> transports;
    std::vector<std::unique_ptr<PlainRecorder>> devices;
};

Reply Answer(uint8_t first)
{
    std::vector<uint8_t> data(36, first);
    return Reply::Good(data);
}

TEST_F(GroupTest, TheResultFollowsTheKindOfCommandAndWhoFailed)
{
    struct Case {
        const char* name;
        bool writing;
        std::vector<std::optional<Reply>> replies;  // none: a good answer
        int expected;
        std::vector<bool> recorded;  // error records set afterwards
    };
    const Reply medium = Reply::Check(3, 0x0C, 0x00);    // -40
    const Reply hardware = Reply::Check(4, 0x44, 0x00);  // -41
    const std::vector<Case> cases = {
        {"all succeed, write", true, {{}, {}, {}}, kOk, {false, false, false}},
        {"all succeed, read", false, {{}, {}, {}}, kOk, {false, false, false}},
        {"one fails a write", true, {{}, medium, {}}, kOk, {false, true, false}},
        {"one fails a read", false, {{}, medium, {}}, -40, {false, false, false}},
        {"the first fails a write", true, {medium, {}, {}}, kOk, {true, false, false}},
        {"all fail a write", true, {hardware, medium, medium}, -41, {true, true, true}},
        {"all fail a read", false, {{}, hardware, medium}, -41, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(3);
        for (size_t i = 0; i < 3; ++i) {
            if (c.replies[i])
                Transport(i).Queue(*c.replies[i]);
            else
                Transport(i).Queue(Answer(static_cast<uint8_t>(0x10 + i)));
        }
        std::vector<uint8_t> out;
        const int code = c.writing ? Write() : Inquire(out);
        EXPECT_EQ(code, c.expected);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(Transport(i).Requests().size(), 1u) << "device " << i;
            EXPECT_EQ(Device(i).HasDeviceError(), c.recorded[i]) << "device " << i;
        }
        if (!c.writing) {
            // The first device's answer; a failed read hands nothing on.
            EXPECT_EQ(out, std::vector<uint8_t>(36, code == kOk ? 0x10 : 0x00));
        }
    }
}

TEST_F(GroupTest, AFailedWriteRecordsTheDevicesCodeAndStatusBytes)
{
    Transport(2).Queue(Reply::Check(3, 0x0C, 0x07));
    ASSERT_EQ(Write(), kOk);
    const MSGVEC& record = Device(2).DeviceError();
    EXPECT_EQ(record.code, -40);
    ASSERT_EQ(record.argCount, 6);
    const uint32_t expected[6] = {0x04, 0x00, 0x02, 0x03, 0x0C, 0x07};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(record.args[i].Number(), expected[i]) << i;
    EXPECT_EQ(Device(2).LastErrorCode(), -40);
    EXPECT_FALSE(Device(0).HasDeviceError());
}

TEST_F(GroupTest, WritesSkipFailedDevicesAndTheFailedOnlyFlagTurnsThatAround)
{
    Device(1).SetDeviceError(-40);

    ASSERT_EQ(Write(), kOk);
    EXPECT_EQ(Transport(0).Requests().size(), 1u);
    EXPECT_EQ(Transport(1).Requests().size(), 0u);
    EXPECT_EQ(Transport(2).Requests().size(), 1u);

    ASSERT_EQ(Write(kCmdFailedOnly), kOk);
    EXPECT_EQ(Transport(0).Requests().size(), 1u);
    EXPECT_EQ(Transport(1).Requests().size(), 1u);
    EXPECT_EQ(Transport(2).Requests().size(), 1u);

    // Commands that do not write reach the whole group, failed or not.
    std::vector<uint8_t> out;
    ASSERT_EQ(Inquire(out), kOk);
    EXPECT_EQ(Transport(1).Requests().size(), 2u);

    // A write with every device dropped out went nowhere: that is no success.
    Device(0).SetDeviceError(-40);
    Device(2).SetDeviceError(-40);
    EXPECT_EQ(Write(), kRequestNotQueued);
    EXPECT_EQ(Transport(0).Requests().size(), 2u);  // the write above and the read
}

TEST_F(GroupTest, TheNoGroupFlagAddressesTheFirstDeviceAlone)
{
    std::vector<uint8_t> out;
    ASSERT_EQ(Inquire(out, kCmdNoGroup), kOk);
    EXPECT_EQ(Transport(0).Requests().size(), 1u);
    EXPECT_EQ(Transport(1).Requests().size(), 0u);
    EXPECT_EQ(Transport(2).Requests().size(), 0u);
}

TEST_F(GroupTest, ADevicePendingPastTheLimitIsAbortedWithTimedOut)
{
    // A read: every device has the usual limit, and the one that never answers fails the command.
    Transport(1).Queue(Reply::Timeout());
    std::vector<uint8_t> out;
    EXPECT_EQ(Inquire(out), kRequestTimedOut);
    EXPECT_EQ(Transport(1).Aborts(), 1);
    EXPECT_EQ(Transport(0).Aborts() + Transport(2).Aborts(), 0);
    EXPECT_EQ(Transport(1).Requests()[0].timeout, kCommandTimeout);
    EXPECT_EQ(clock.Now(), kCommandTimeout);
    EXPECT_EQ(Device(1).LastResult(), kRequestTimedOut);
    EXPECT_FALSE(Device(1).HasDeviceError());  // only writes keep records

    // Blanking has no usual limit.
    Transport(0).Queue(Reply::Timeout());
    const uint8_t blank[12] = {0xA1};
    EXPECT_EQ(Device(0).ExecuteCommand(kCmdNoTimeLimit, blank, 12, nullptr, 0), kRequestTimedOut);
    EXPECT_EQ(Transport(0).Requests().back().timeout, kLongCommandTimeout);
}

TEST_F(GroupTest, OnceOneDeviceTookAWriteTheOthersHaveOneSecondMore)
{
    Transport(1).Queue(Reply::Timeout());
    const auto before = clock.Now();
    EXPECT_EQ(Write(), kOk);
    EXPECT_EQ(Transport(0).Requests()[0].timeout, kCommandTimeout);
    EXPECT_EQ(Transport(1).Requests()[0].timeout, kGroupStragglerLimit);
    EXPECT_EQ(Transport(2).Requests()[0].timeout, kGroupStragglerLimit);
    EXPECT_EQ(clock.Now() - before, kGroupStragglerLimit);
    EXPECT_EQ(Transport(1).Aborts(), 1);
    EXPECT_EQ(Device(1).DeviceError().code, kRequestTimedOut);
    EXPECT_FALSE(Device(2).HasDeviceError());

    // A device that never answers before anyone took the write has the full limit.
    Build(3);
    Transport(0).Queue(Reply::Timeout());
    EXPECT_EQ(Write(), kOk);
    EXPECT_EQ(Transport(0).Requests()[0].timeout, kCommandTimeout);
    EXPECT_EQ(Device(0).DeviceError().code, kRequestTimedOut);
    EXPECT_EQ(Transport(1).Requests()[0].timeout, kCommandTimeout);
}

TEST_F(GroupTest, ASubmissionTheTransportRefusesCountsAsNotQueued)
{
    Transport(1).Queue(Reply::Status(platform::kRequestNoDevice, 0, 0));
    EXPECT_EQ(Write(), kOk);
    EXPECT_EQ(Device(1).DeviceError().code, kRequestNotQueued);
    EXPECT_EQ(Device(1).DeviceError().argCount, 0);

    Transport(2).Queue(Reply::Status(platform::kRequestTransportBusy, 0, 0));
    std::vector<uint8_t> out;
    EXPECT_EQ(Inquire(out), kRequestNotQueued);
    EXPECT_EQ(Transport(2).Requests().size(), 2u);  // no busy retry in a group
    EXPECT_EQ(clock.Sleeps(), 0);
}

class LongGroupTest : public GroupTest {
protected:
    LongGroupTest() : GroupTest(kMaxGroupDevices + 2) {}
};

TEST_F(LongGroupTest, AtMostThirtyTwoDevicesAreAddressed)
{
    ASSERT_EQ(Write(), kOk);
    for (size_t i = 0; i < devices.size(); ++i)
        EXPECT_EQ(Transport(i).Requests().size(), i < size_t{kMaxGroupDevices} ? 1u : 0u) << i;

    // Refused submissions are not outstanding: the chain goes on past them.
    Build(kMaxGroupDevices + 2);
    Transport(3).Queue(Reply::Status(platform::kRequestNoDevice, 0, 0));
    ASSERT_EQ(Write(), kOk);
    EXPECT_EQ(Transport(kMaxGroupDevices).Requests().size(), 1u);
    EXPECT_EQ(Transport(kMaxGroupDevices + 1).Requests().size(), 0u);
}

TEST_F(GroupTest, WaitUntilReadyWaitsForEveryRecorderAndRecordsTheOnesNotReady)
{
    // The first is ready at once; the second is becoming ready for two seconds.
    Transport(1).Queue(Reply::Check(2, 0x04, 0x01));
    Transport(1).Queue(Reply::Check(2, 0x04, 0x01));
    EXPECT_EQ(Device(0).WaitUntilReady(30), kOk);
    EXPECT_EQ(clock.TotalSlept(), 2s);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(Device(i).HasDeviceError()) << i;

    // A recorder without a disc is not waited for; it ends with its status in the record.
    Build(3);
    Transport(2).SetDefault(Reply::Check(2, 0x3A, 0x00));
    EXPECT_EQ(Device(0).WaitUntilReady(30), kNotReady);
    EXPECT_EQ(clock.TotalSlept(), 2s);  // no more than before
    EXPECT_FALSE(Device(0).HasDeviceError());
    EXPECT_FALSE(Device(1).HasDeviceError());
    ASSERT_TRUE(Device(2).HasDeviceError());
    EXPECT_EQ(Device(2).DeviceError().code, kNotReady);
    EXPECT_EQ(Device(2).DeviceError().args[4].Number(), 0x3Au);
}

TEST_F(GroupTest, LoadingWaitsFiveSecondsMoreInAGroup)
{
    EXPECT_EQ(Device(0).LoadDisc(30, true, false), kOk);
    EXPECT_EQ(clock.TotalSlept(), 6s);

    // The last of the chain has no link of its own: it waits as a recorder alone does.
    const auto before = clock.TotalSlept();
    EXPECT_EQ(Device(2).LoadDisc(30, true, false), kOk);
    EXPECT_EQ(clock.TotalSlept() - before, 1s);

    // Not when the disc never became ready.
    Build(3);
    Transport(1).SetDefault(Reply::Check(2, 0x3A, 0x00));
    const auto beforeFailure = clock.TotalSlept();
    EXPECT_EQ(Device(0).LoadDisc(30, true, false), kNotReady);
    EXPECT_EQ(clock.TotalSlept() - beforeFailure, 1s);
}

TEST_F(GroupTest, TheTrackStartClearsEveryRecordOfTheGroup)
{
    for (size_t i = 0; i < 3; ++i)
        Device(i).SetDeviceError(-40);
    TrackRecord track;
    EXPECT_EQ(StartTaoRecording(Device(0), track, false), kOk);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(Device(i).HasDeviceError()) << i;
}

// MMC recorders linked into a group, each answering disc and track information for its own disc.
class MmcGroupTest : public ::testing::Test {
protected:
    struct Disc {
        uint8_t status = 1;                                  // 0 blank, 1 appendable, 2 complete
        std::array<uint8_t, 3> leadIn = {0x61, 0x1A, 0x00};  // minute, second, frame
        uint32_t nextAddress = 0;
    };

    MmcGroupTest()
    {
        MmcRecorder* next = nullptr;
        for (size_t i = 3; i-- > 0;) {
            transports[i] = std::make_unique<ScriptedTransport>(&clock);
            transports[i]->SetResponder([this, i](const platform::ScsiRequest& r)
                                            -> std::optional<Reply> {
                const Disc& disc = discs[i];
                if (r.cdb[0] == 0x51) {
                    std::vector<uint8_t> info(42, 0);
                    info[1] = 40;
                    info[2] = disc.status;
                    std::copy(disc.leadIn.begin(), disc.leadIn.end(), info.begin() + 17);
                    return Reply::Good(info);
                }
                if (r.cdb[0] == 0x52) {
                    std::vector<uint8_t> info(28, 0);
                    info[7] = 0x01;  // next writable address valid
                    for (int b = 0; b < 4; ++b)
                        info[12 + b] = static_cast<uint8_t>(disc.nextAddress >> (24 - 8 * b));
                    return Reply::Good(info);
                }
                if (r.cdb[0] == 0x5A && (r.cdb[2] & 0x3F) == 0x05) {
                    std::vector<uint8_t> mode(8 + 2 + 0x32, 0);
                    mode[1] = static_cast<uint8_t>(mode.size() - 2);
                    mode[8] = 0x05;
                    mode[9] = 0x32;
                    return Reply::Good(mode);
                }
                return std::nullopt;
            });
            DeviceContext context{transports[i].get(), &clock, nullptr, nullptr, next};
            recorders[i] = std::make_unique<MmcRecorder>(
                context, Description(1, static_cast<uint8_t>(i + 1)));
            next = recorders[i].get();
        }
    }

    platform::FakeClock clock;
    std::array<Disc, 3> discs;
    std::array<std::unique_ptr<ScriptedTransport>, 3> transports;
    std::array<std::unique_ptr<MmcRecorder>, 3> recorders;
};

TEST_F(MmcGroupTest, DiscsUnlikeTheFirstRecordersAreMarkedIncompatible)
{
    struct Case {
        const char* name;
        std::array<Disc, 3> discs;
        std::array<int, 3> expected;  // error record codes; 0 for none
    };
    const Disc same;
    Disc complete;
    complete.status = 2;
    Disc later;
    later.nextAddress = 12000;
    Disc otherLeadIn;
    otherLeadIn.leadIn = {0x61, 0x1B, 0x00};
    const std::vector<Case> cases = {
        {"all alike", {same, same, same}, {0, 0, 0}},
        {"a complete disc", {same, complete, same}, {0, -301, 0}},
        {"another next address", {same, same, later}, {0, 0, -318}},
        {"another lead-in", {same, otherLeadIn, same}, {0, -318, 0}},
        {"the first is complete", {complete, later, same}, {-301, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        discs = c.discs;
        for (auto& r : recorders)
            r->ClearDeviceError();
        recorders[0]->TestGroupDiscs();
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(recorders[i]->HasDeviceError() ? recorders[i]->DeviceError().code : 0,
                      c.expected[i])
                << "recorder " << i;
        }
    }
    EXPECT_STREQ(MakeError(kDiscIncompatibleInGroup).what(),
                 "Disc is incompatible with discs in other recorders");
}

TEST_F(MmcGroupTest, ATrackStartDropsTheUnlikeRecordersOutOfTheWrites)
{
    discs[1].nextAddress = 12000;
    discs[2].status = 2;
    TrackRecord track;
    track.entry.blockLength = 2352;
    ASSERT_EQ(recorders[0]->BeginTrack(track), kOk);
    EXPECT_FALSE(recorders[0]->HasDeviceError());
    EXPECT_EQ(recorders[1]->DeviceError().code, kDiscIncompatibleInGroup);
    EXPECT_EQ(recorders[2]->DeviceError().code, kDiscNotWritable);

    const size_t sent1 = transports[1]->Requests().size();
    const size_t sent2 = transports[2]->Requests().size();
    std::vector<uint8_t> sectors(2352 * 2, 0x33);
    EXPECT_EQ(recorders[0]->WriteBlocks(sectors.data(), 2352, 2, 0), kOk);
    EXPECT_EQ(transports[0]->Requests().back().cdb[0], 0x2A);
    EXPECT_EQ(transports[1]->Requests().size(), sent1);
    EXPECT_EQ(transports[2]->Requests().size(), sent2);
}

TEST_F(MmcGroupTest, WaitingForTheDiscGoesOnWhileAnyRecorderIsBusy)
{
    // The first recorder is ready at once; the third is still closing its session twice.
    const Reply busy = Reply::Check(2, 0x04, 0x07);
    transports[2]->Queue(busy);
    transports[2]->Queue(busy);
    EXPECT_EQ(recorders[0]->WaitForDiscReady(), kOk);
    EXPECT_EQ(clock.TotalSlept(), 15s);

    // Any other failure of any recorder ends the wait.
    transports[1]->Queue(Reply::Check(3, 0x11, 0x00));
    EXPECT_EQ(recorders[0]->WaitForDiscReady(), -40);
    EXPECT_EQ(clock.TotalSlept(), 20s);
}

}  // namespace
}  // namespace orvane::recording
