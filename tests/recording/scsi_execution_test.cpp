// Running commands: the status mapping, busy retries and time-outs on the fake clock, data moved
// only as far as the drive sent it, and the status bytes kept for error messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "scsi_fixture.h"

namespace orvane::recording {
namespace {

using namespace std::chrono_literals;
using platform::DataDirection;
using platform::ScsiRequest;
using platform::ScsiResult;
using testing::DeviceTest;
using testing::Reply;

struct MapCase {
    uint8_t request, host, target;
    std::optional<uint8_t> senseByte2;  // none: no sense data at all
    int expected;
};

ScsiResult Result(const MapCase& c)
{
    ScsiResult r;
    r.requestStatus = c.request;
    r.hostStatus = c.host;
    r.targetStatus = c.target;
    if (c.senseByte2) {
        r.sense[0] = 0x70;
        r.sense[2] = *c.senseByte2;
        r.senseLength = 18;
    }
    return r;
}

TEST(StatusMapping, MapsEveryRequestHostTargetAndSenseOutcome)
{
    constexpr uint8_t E = 0x04, CC = 0x02;
    const MapCase cases[] = {
        // Request status.
        {0x01, 0, 0, {}, 1},
        {0x02, 0, 0, {}, -5},
        {0x03, 0, 0, {}, -6},
        {0x80, 0, 0, {}, -7},
        {0x81, 0, 0, {}, -8},
        {0x82, 0, 0, {}, -9},
        {0xE0, 0, 0, {}, -10},
        {0xE1, 0, 0, {}, -11},
        {0xE5, 0, 0, {}, -15},
        {0xE9, 0, 0, {}, -19},
        {0xEA, 0, 0, {}, -20},
        {0x05, 0, 0, {}, -20},
        {0x7F, 0, 0, {}, -20},
        // Error with a good target: by host adapter status.
        {E, 0x09, 0, {}, -24},
        {E, 0x0B, 0, {}, -25},
        {E, 0x0D, 0, {}, -26},
        {E, 0x0E, 0, {}, -27},
        {E, 0x0F, 0, {}, -28},
        {E, 0x10, 0, {}, -29},
        {E, 0x11, 0, {}, -30},
        {E, 0x12, 0, {}, 1},  // over/underrun on a command without data out
        {E, 0x13, 0, {}, -32},
        {E, 0x14, 0, {}, -33},
        {E, 0x00, 0, {}, -20},
        {E, 0x01, 0, {}, -34},
        {E, 0xFF, 0, {}, -34},
        // Check condition: by sense key.
        {E, 0, CC, 0x00, 1},
        {E, 0, CC, 0x40, -48},  // no sense, end of medium
        {E, 0, CC, 0x01, 1},    // recovered
        {E, 0, CC, 0x02, -39},
        {E, 0, CC, 0x03, -40},
        {E, 0, CC, 0x04, -41},
        {E, 0, CC, 0x05, -42},
        {E, 0, CC, 0x06, -43},
        {E, 0, CC, 0x08, -44},
        {E, 0, CC, 0x09, -45},
        {E, 0, CC, 0x0B, -46},
        {E, 0, CC, 0x0D, -47},
        {E, 0, CC, 0x45, -42},  // the end-of-medium bit doesn't change a listed key
        // Keys with no row of their own are failures, never success.
        {E, 0, CC, 0x07, -49},  // data protect
        {E, 0, CC, 0x0A, -49},
        {E, 0, CC, 0x0C, -49},
        {E, 0, CC, 0x0E, -49},
        {E, 0, CC, 0x0F, -49},
        {E, 0, CC, 0x47, -48},
        // A check condition without sense data.
        {E, 0, CC, {}, -29},
        // Other target statuses.
        {E, 0, 0x08, {}, -35},
        {E, 0, 0x18, {}, -36},
        {E, 0, 0x28, {}, -37},
        {E, 0, 0x04, {}, -37},
    };
    ScsiRequest none;
    for (const MapCase& c : cases)
        EXPECT_EQ(MapCommandStatus(Result(c), none), c.expected)
            << std::hex << "request " << int{c.request} << " host " << int{c.host} << " target "
            << int{c.target} << " sense " << (c.senseByte2 ? int{*c.senseByte2} : -1);
}

TEST(StatusMapping, DataOutTheDriveOnlyPartlyTookIsAFailure)
{
    ScsiRequest write;
    write.direction = DataDirection::Out;
    write.length = 4704;
    struct {
        uint8_t request, host, target, senseByte2;
        size_t transferred;
        int expected;
    } cases[] = {
        {0x01, 0, 0, 0, 4704, 1},
        {0x01, 0, 0, 0, 2352, -31},
        {0x04, 0x12, 0, 0, 2352, -31},  // over/underrun reported by the adapter
        {0x04, 0x12, 0, 0, 4704, 1},
        {0x04, 0, 0x02, 0x01, 0, -31},  // "recovered", but nothing taken
    };
    for (const auto& c : cases) {
        ScsiResult r;
        r.requestStatus = c.request;
        r.hostStatus = c.host;
        r.targetStatus = c.target;
        r.sense[2] = c.senseByte2;
        r.senseLength = c.target == 0x02 ? 18 : 0;
        r.transferred = c.transferred;
        EXPECT_EQ(MapCommandStatus(r, write), c.expected) << c.transferred;
    }
    // Data in that arrives short is a success; the caller sees how much came.
    ScsiRequest read;
    read.direction = DataDirection::In;
    read.length = 100;
    ScsiResult r;
    r.requestStatus = 0x04;
    r.hostStatus = 0x12;
    r.transferred = 34;
    EXPECT_EQ(MapCommandStatus(r, read), 1);
}

class Execution : public DeviceTest {};

TEST_F(Execution, BusyIsSubmittedTenTimesWithPausesThenItsCodeReturned)
{
    struct {
        Reply reply;
        int code;
    } cases[] = {
        {Reply::Status(0xE5, 0, 0), -15},
        {Reply::Status(0x04, 0, 0x08), -35},
        {Reply::Check(0x09), -45},
    };
    for (auto& c : cases) {
        platform::FakeClock clock;
        testing::ScriptedTransport transport(&clock);
        transport.SetDefault(c.reply);
        testing::PlainRecorder d({&transport, &clock, nullptr}, testing::Description());
        EXPECT_EQ(d.TestUnitReady(), c.code);
        EXPECT_EQ(transport.Requests().size(), 10u);
        EXPECT_EQ(d.CommandsSent(), 10u);
        EXPECT_EQ(clock.Sleeps(), 9);
        EXPECT_EQ(clock.TotalSlept(), 900ms);
    }
}

TEST_F(Execution, BusyThatClearsEndsWithTheLaterOutcome)
{
    transport.Queue(Reply::Status(0x04, 0, 0x08));
    transport.Queue(Reply::Status(0xE5, 0, 0));
    transport.Queue(Reply::Check(0x05, 0x24, 0x00));
    EXPECT_EQ(device.TestUnitReady(), -42);
    EXPECT_EQ(SentCount(), 3u);
    EXPECT_EQ(clock.TotalSlept(), 200ms);

    // Nothing else is retried: not ready, unit attention.
    for (uint8_t key : {0x02, 0x06}) {
        const size_t before = SentCount();
        transport.Queue(Reply::Check(key, 0x04, 0x01));
        EXPECT_LT(device.TestUnitReady(), 0);
        EXPECT_EQ(SentCount(), before + 1);
    }
}

TEST_F(Execution, ACommandThatNeverCompletesIsAbortedAfterItsTimeLimit)
{
    transport.Queue(Reply::Timeout());
    EXPECT_EQ(device.TestUnitReady(), -21);
    EXPECT_EQ(transport.Aborts(), 1);
    EXPECT_EQ(Sent(0).timeout, 480000ms);
    EXPECT_EQ(clock.Now(), 480000ms);
    EXPECT_EQ(SentCount(), 1u);  // a time-out is not retried

    // Blanking has no limit of its own, but still one: a drive that never answers can't hang us.
    transport.Queue(Reply::Timeout());
    EXPECT_EQ(device.BlankCommand(1, false, 0), -21);
    EXPECT_EQ(Sent(1).timeout, kLongCommandTimeout);
    EXPECT_GT(kLongCommandTimeout, kCommandTimeout);
    EXPECT_EQ(transport.Aborts(), 2);

    // A transport that gives up without an outcome: a failed wait, nothing to abort.
    transport.Queue(Reply::Status(platform::kRequestPending, 0, 0));
    EXPECT_EQ(device.TestUnitReady(), -22);
    EXPECT_EQ(transport.Aborts(), 2);
}

TEST_F(Execution, StatusBytesDescribeTheLastFailureAndSurviveSuccesses)
{
    EXPECT_EQ(device.LastResult(), 1);
    transport.Queue(Reply::Check(0x05, 0x26, 0x01));
    EXPECT_EQ(device.TestUnitReady(), -42);
    const StatusBytes failed = {0x04, 0x00, 0x02, 0x05, 0x26, 0x01};
    EXPECT_EQ(device.LastStatusBytes(), failed);
    EXPECT_EQ(device.LastErrorCode(), -42);

    EXPECT_EQ(device.TestUnitReady(), 1);
    EXPECT_EQ(device.LastResult(), 1);
    EXPECT_EQ(device.LastErrorCode(), -42);
    EXPECT_EQ(device.LastStatusBytes(), failed);
    // The sense of the successful command is its own, not the old one.
    EXPECT_EQ(device.GetSenseKey(), 0);
    EXPECT_TRUE(device.Sense().empty());
}

TEST_F(Execution, AnswersHoldOnlyWhatTheDriveSent)
{
    // A long answer first, so that the bounce buffer holds old bytes.
    transport.Queue(Reply::Good(std::vector<uint8_t>(36, 0xAA)));
    uint8_t inquiry[36];
    ASSERT_EQ(device.Inquiry(inquiry), 1);
    EXPECT_EQ(device.LastTransferred(), 36u);

    transport.Queue(Reply::Good({1, 2, 3, 4}));
    std::fill(std::begin(inquiry), std::end(inquiry), 0x55);
    ASSERT_EQ(device.Inquiry(inquiry), 1);
    EXPECT_EQ(device.LastTransferred(), 4u);
    EXPECT_EQ(inquiry[3], 4);
    EXPECT_TRUE(std::all_of(inquiry + 4, inquiry + 36, [](uint8_t b) { return b == 0; }));

    // A failed command hands nothing on.
    Reply failed = Reply::Check(0x03, 0x11, 0x00);
    failed.data.assign(36, 0x77);
    transport.Queue(failed);
    std::fill(std::begin(inquiry), std::end(inquiry), 0x55);
    EXPECT_EQ(device.Inquiry(inquiry), -40);
    EXPECT_TRUE(std::all_of(std::begin(inquiry), std::end(inquiry), [](uint8_t b) { return b == 0; }));

    // Direct reads land in the caller's buffer; what the drive didn't send is cleared.
    std::vector<uint8_t> sectors(2 * 2352, 0x55);
    transport.Queue(Reply::Good(std::vector<uint8_t>(2352, 0x11)));
    EXPECT_EQ(device.Read10(sectors.data(), 2352, 2, 100), 1);
    EXPECT_EQ(sectors[2351], 0x11);
    EXPECT_EQ(sectors[2352], 0x00);

    failed = Reply::Check(0x03, 0x11, 0x00);
    failed.data.assign(2352, 0x22);
    transport.Queue(failed);
    EXPECT_EQ(device.Read10(sectors.data(), 2352, 2, 102), -40);
    EXPECT_TRUE(std::all_of(sectors.begin(), sectors.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(Execution, RefusesWhatItCannotSendWithoutSendingIt)
{
    // More than the bounce buffer holds.
    std::vector<uint8_t> big(kBounceBufferSize + 1);
    EXPECT_EQ(device.ExecuteCommand(kCmdDataIn, std::vector<uint8_t>{0x12, 0, 0, 0, 0, 0}.data(), 6,
                                    big.data(), static_cast<uint32_t>(big.size())),
              -16);
    EXPECT_EQ(SentCount(), 0u);
    // Direct transfers don't go through it.
    EXPECT_EQ(device.Read10(big.data(), 2352, 27, 0), 1);
    EXPECT_EQ(SentCount(), 1u);

    // A device without a transport fails every command.
    testing::PlainRecorder orphan({nullptr, &clock, nullptr}, testing::Description());
    EXPECT_EQ(orphan.TestUnitReady(), -102);
    EXPECT_EQ(orphan.LastErrorCode(), -102);
}

TEST_F(Execution, WritesAreSentFromTheCallersBytes)
{
    std::vector<uint8_t> sectors(3 * 2352);
    for (size_t i = 0; i < sectors.size(); ++i)
        sectors[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(device.Write10(sectors.data(), 2352, 3, 1000), 1);
    EXPECT_EQ(Sent(0).direction, DataDirection::Out);
    EXPECT_EQ(Sent(0).dataOut, sectors);

    Reply partly = Reply::Good();
    partly.transferred = 2352;
    transport.Queue(partly);
    EXPECT_EQ(device.Write10(sectors.data(), 2352, 3, 1003), -31);
}

TEST_F(Execution, WaitUntilReadyWaitsOnlyWhileTheDriveIsBecomingReady)
{
    struct {
        int becomingReady;  // answers of 2/04/01 before the drive is ready
        uint8_t tries;
        int code;
        size_t commands;
        std::chrono::milliseconds slept;
    } cases[] = {
        {0, 5, 1, 1, 0ms},    // ready at once
        {3, 5, 1, 5, 3s},     // 3 waits, the fourth TEST UNIT READY succeeds, then one more
        {5, 5, 1, 7, 5s},     // the last retry leaves the loop, the final one succeeds
        {9, 5, -39, 7, 5s},   // still not ready after every try
        {4, 0, -39, 2, 0ms},  // no tries: one more TEST UNIT READY only
    };
    for (const auto& c : cases) {
        platform::FakeClock clock;
        testing::ScriptedTransport transport(&clock);
        for (int i = 0; i < c.becomingReady; ++i)
            transport.Queue(Reply::Check(0x02, 0x04, 0x01));
        testing::PlainRecorder d({&transport, &clock, nullptr}, testing::Description());
        EXPECT_EQ(d.WaitUntilReady(c.tries), c.code) << c.becomingReady;
        EXPECT_EQ(transport.Requests().size(), c.commands) << c.becomingReady;
        EXPECT_EQ(clock.TotalSlept(), c.slept) << c.becomingReady;
    }

    // No disc is not worth waiting for.
    transport.SetDefault(Reply::Check(0x02, 0x3A, 0x00));
    EXPECT_EQ(device.WaitUntilReady(30), -39);
    EXPECT_EQ(SentCount(), 2u);
    EXPECT_EQ(clock.TotalSlept(), 0ms);
}

TEST_F(Execution, SenseAccessorsReadTheLastCommandsSense)
{
    Reply r = Reply::Check(0x46, 0x2C, 0x04);  // key 6 with the end-of-medium bit
    transport.Queue(r);
    device.TestUnitReady();
    EXPECT_EQ(device.GetSenseKey(), 6);
    EXPECT_EQ(device.GetAsc(), 0x2C);
    EXPECT_EQ(device.GetAscq(), 0x04);
    EXPECT_TRUE(device.SenseIs(6, 0x2C));
    EXPECT_TRUE(device.SenseIs(6, 0x2C, 0x04));
    EXPECT_FALSE(device.SenseIs(6, 0x2C, 0x00));
    EXPECT_FALSE(device.SenseIs(2, 0x2C));
}

}  // namespace
}  // namespace orvane::recording
