// The base operations every reader and recorder family inherits: defaults, capacity and session
// queries read from bounded answers, sector preparation, and the loading, ejecting and checked
// operations with their -105 records.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "scsi_fixture.h"

namespace orvane::recording {
namespace {

using namespace std::chrono_literals;
using testing::Reply;
using Bytes = std::vector<uint8_t>;

// Exercises the base device operations through the DeviceTest fixture, whose scripted transport
// answers each command from a queue of replies or from a default reply, and whose fake clock
// totals the sleeps. Cdb(n), Sent(n) and SentCount() read back, in order, what the device sent.
// Each test queues its replies before the call that uses them, so the queue order must follow the
// order in which the operation sends its commands. Capacity, lead-in and session queries are fed
// short or inconsistent answers to show that only bytes both received and announced are parsed.
class Devices : public testing::DeviceTest {};

// An ATIP answer: 4-byte header, descriptor with the lead-in start at descriptor bytes 4-6 and the
// last possible lead-out start at 8-10.
Bytes Atip(std::array<uint8_t, 3> leadIn, std::array<uint8_t, 3> leadOut)
{
    // 28 bytes are the 4-byte header plus a 24-byte descriptor, and byte 1 holds the length after
    // the first two bytes: 28 - 2 = 26.
    Bytes a(28, 0);
    a[1] = 26;
    // Descriptor byte 4 is answer byte 8 because the header takes four bytes, so the lead-out's
    // descriptor bytes 8-10 land at answer bytes 12-14.
    std::copy(leadIn.begin(), leadIn.end(), a.begin() + 8);
    std::copy(leadOut.begin(), leadOut.end(), a.begin() + 12);
    return a;
}

TEST_F(Devices, AFamilyWithoutItsOwnOperationsAnswersTheDefaults)
{
    std::array<int, 3> status{};
    // Each default query reports success (1) and fills every slot with 255 without sending any
    // command.
    EXPECT_EQ(device.GetDiscStatusInfo(status), 1);
    EXPECT_EQ(status, (std::array<int, 3>{255, 255, 255}));
    int kind = 0, state = 0;
    EXPECT_EQ(device.GetMediaKind(kind), 1);
    EXPECT_EQ(kind, 255);
    EXPECT_EQ(device.GetDiscState(state), 1);
    EXPECT_EQ(state, 255);
    // The base family refuses blanking and formatting with -42 rather than pretending to succeed.
    EXPECT_EQ(device.Blank(true), -42);
    EXPECT_EQ(device.FormatDisc(0, 0), -42);
    int32_t reserved = 0;
    EXPECT_EQ(device.ReservedQuery(reserved), 1);
    EXPECT_EQ(reserved, -1);
    EXPECT_EQ(device.SetTrackFormat(1, 2048), 1);
    EXPECT_EQ(device.SetReadSpeed(4), 1);
    EXPECT_EQ(device.SetReadParameters(0, 2352), 1);
    device.ReleaseDisc();
    device.AbortWrite();
    // The base fixup is called with a null buffer and must leave it alone, since SentCount below
    // proves it also sends nothing.
    device.FixupReadData(nullptr, 2368, 0);
    EXPECT_EQ(SentCount(), 0u) << "none of these talks to the drive";

    // The state a new device starts in.
    EXPECT_EQ(device.LastResult(), 1);
    EXPECT_EQ(device.CommandsSent(), 0u);
    EXPECT_EQ(device.writeMethod, kWriteTrackAtOnce);
    EXPECT_EQ(device.nativeBlockLength, 2352);
    EXPECT_EQ(device.vendor, "ORVANE");
    EXPECT_EQ(device.product, "CRD-BP1500P");
    EXPECT_EQ(device.deviceClass, kDeviceClassRecorder);
    // 0x0F07 is the driver id that the recorder model table gives CRD-BP1500P, the product string
    // above.
    EXPECT_EQ(device.driverId, 0x0F07);
}

TEST_F(Devices, DiscCapacityComesFromAPlausibleAtipOnly)
{
    // This is MSF to LBA at 75 frames per second minus the 150-frame offset, so 79:59:74 gives
    // (79*60+59)*75+74-150 = 359849.
    auto frames = [](int m, int s, int f) { return (m * 60 + s) * 75 + f - 150; };
    struct {
        const char* name;
        std::optional<Bytes> answer;  // none: the drive refuses
        int32_t capacity;
    } cases[] = {
        {"80-minute disc", Atip({97, 26, 66}, {79, 59, 74}), frames(79, 59, 74)},
        {"74-minute disc", Atip({97, 26, 66}, {74, 43, 0}), frames(74, 43, 0)},
        {"just above 00:02:00", Atip({0, 0, 0}, {0, 2, 1}), 1},
        {"00:02:00", Atip({0, 0, 0}, {0, 2, 0}), 333000},
        {"below 00:02:00", Atip({0, 0, 0}, {0, 1, 74}), 333000},
        {"89:59:74", Atip({0, 0, 0}, {89, 59, 74}), frames(89, 59, 74)},
        {"90:00:00", Atip({0, 0, 0}, {90, 0, 0}), 333000},
        {"unreadable", std::nullopt, 333000},
        {"answer ends before the lead-out", Bytes{0, 10, 0, 0, 0, 0, 0, 0, 97, 26, 66, 0, 79, 59},
         333000},
    };
    // Each case queues exactly one reply, which the single READ TOC of GetDiscCapacity consumes.
    for (const auto& c : cases) {
        if (c.answer)
            transport.Queue(Reply::Good(*c.answer));
        else
            transport.Queue(Reply::Check(0x02, 0x3A, 0x00));
        int32_t capacity = -1;
        // The call reports 1 even for a refused or implausible ATIP, and capacity then falls back
        // to 333000. That happens for a lead-out at or below 00:02:00, at or above 90:00:00, or
        // not fully received, as in the 14-byte answer.
        EXPECT_EQ(device.GetDiscCapacity(capacity), 1) << c.name;
        EXPECT_EQ(capacity, c.capacity) << c.name;
    }
    // The ATIP is read with READ TOC format 4 and the MSF bit.
    EXPECT_EQ(Cdb(0), (Bytes{0x43, 0x02, 0x04, 0, 0, 0, 0, 0, 28, 0}));
}

TEST_F(Devices, LeadInStartFromTheAtip)
{
    transport.Queue(Reply::Good(Atip({97, 26, 66}, {79, 59, 74})));
    std::array<uint8_t, 3> msf{};
    EXPECT_EQ(device.GetLeadInStart(msf), 1);
    EXPECT_EQ(msf, (std::array<uint8_t, 3>{97, 26, 66}));

    // Nine bytes end before answer bytes 8-10, so the lead-in cannot be read and the call returns
    // 0.
    transport.Queue(Reply::Good({0, 2, 0, 0, 0, 0, 0, 0, 97}));  // too short
    EXPECT_EQ(device.GetLeadInStart(msf), 0);
    transport.Queue(Reply::Check(0x02, 0x3A, 0x00));
    EXPECT_EQ(device.GetLeadInStart(msf), 0);
}

TEST_F(Devices, LastLbaAndRemainingCapacity)
{
    struct {
        std::optional<Bytes> answer;
        int result;
        int32_t lastLba;
    } cases[] = {
        {Bytes{0, 0, 0, 0, 0, 0, 8, 0}, 1, 0},                // empty disc
        {Bytes{0, 0x05, 0x7D, 0xE0, 0, 0, 8, 0}, 1, 359905},  // last LBA 359904
        {std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        if (c.answer)
            transport.Queue(Reply::Good(*c.answer));
        else
            transport.Queue(Reply::Check(0x02, 0x3A, 0x00));
        int32_t last = -1;
        // A nonzero last address gets one added (0x057DE0 = 359904 becomes 359905), while 0 stays
        // 0. On failure the result is 0 and the output is overwritten with 0.
        EXPECT_EQ(device.GetLastLba(last), c.result);
        EXPECT_EQ(last, c.lastLba);
    }

    transport.Queue(Reply::Good(Atip({97, 26, 66}, {79, 59, 74})));
    // The remaining capacity is the ATIP capacity, 359849 for 79:59:74, minus the next writable
    // address, which is forced to 1000 here.
    device.nextAddressAnswer = 1000;
    int32_t remaining = -1;
    EXPECT_EQ(device.GetRemainingCapacity(remaining), 1);
    EXPECT_EQ(remaining, 359849 - 1000);

    transport.Queue(Reply::Good(Atip({97, 26, 66}, {79, 59, 74})));
    // A failing next-address lookup (code -306) fails the whole query and sets remaining to 0.
    device.nextAddressCode = -306;
    EXPECT_EQ(device.GetRemainingCapacity(remaining), 0);
    EXPECT_EQ(remaining, 0);
}

TEST_F(Devices, SessionQueriesReadOnlyWhatWasSent)
{
    // The last session number is answer byte 3, read with READ TOC format 0, a 12-byte allocation
    // and 0x40 in the control byte.
    transport.Queue(Reply::Good({0, 10, 1, 3, 0, 0x14, 1, 0, 0, 0, 0x2E, 0xE0}));
    EXPECT_EQ(device.GetLastSessionNumber(), 3);
    EXPECT_EQ(Cdb(0), (Bytes{0x43, 0x00, 0, 0, 0, 0, 0, 0, 12, 0x40}));
    // With only three bytes received, byte 3 is not read and the result is 1; a refused command
    // also yields 1.
    transport.Queue(Reply::Good({0, 10, 1}));
    EXPECT_EQ(device.GetLastSessionNumber(), 1);
    transport.Queue(Reply::Check(0x02, 0x3A, 0x00));
    EXPECT_EQ(device.GetLastSessionNumber(), 1);

    // Full TOC: the last B0h descriptor counts, its address in BCD.
    auto descriptor = [](uint8_t point, uint8_t m, uint8_t s, uint8_t f) {
        // This is an 11-byte full-TOC descriptor: the point is at byte 3 and bytes 4-6 hold the
        // BCD minute, second and frame that GetLastSessionStart reads.
        return Bytes{1, 0x54, 0, point, m, s, f, 0, 0x79, 0x59, 0x74};
    };
    Bytes toc = {0, 0, 1, 2};
    for (const Bytes& d : {descriptor(0xA0, 0, 0, 0), descriptor(0xB0, 0x12, 0x34, 0x56),
                           descriptor(0x01, 0, 2, 0), descriptor(0xB0, 0x23, 0x45, 0x67)})
        toc.insert(toc.end(), d.begin(), d.end());
    // Byte 1 counts the bytes after the first two: 4 + 4*11 - 2 = 46.
    toc[1] = static_cast<uint8_t>(toc.size() - 2);
    transport.Queue(Reply::Good(toc));
    int32_t lba = 0;
    EXPECT_TRUE(device.GetLastSessionStart(lba));
    // Of the two B0h descriptors the later one wins, so BCD 23:45:67 gives (23*60+45)*75+67-150.
    EXPECT_EQ(lba, (23 * 60 + 45) * 75 + 67 - 150);
    // This is the fourth command after three session-number reads: READ TOC with allocation 0x089C
    // and 0x80 in the control byte.
    EXPECT_EQ(Cdb(3), (Bytes{0x43, 0x00, 0, 0, 0, 0, 0, 0x08, 0x9C, 0x80}));

    // The same TOC cut off inside its last descriptor: only what arrived is read.
    Reply cut = Reply::Good(toc);
    // Dropping three bytes leaves the second B0h descriptor incomplete, so it is skipped and the
    // first one, 12:34:56, is used.
    cut.data.resize(toc.size() - 3);
    transport.Queue(cut);
    EXPECT_TRUE(device.GetLastSessionStart(lba));
    EXPECT_EQ(lba, (12 * 60 + 34) * 75 + 56 - 150);

    // A TOC that announces less than it sends is read as announced.
    Bytes shortened = toc;
    // A length of 2 + 2*11 covers the last two header bytes and only the first two descriptors, so
    // the second B0h is ignored even though it arrived.
    shortened[1] = 2 + 2 * 11;
    transport.Queue(Reply::Good(shortened));
    EXPECT_TRUE(device.GetLastSessionStart(lba));
    EXPECT_EQ(lba, (12 * 60 + 34) * 75 + 56 - 150);

    // With one A0h descriptor and no B0h, no session start is found and the call returns false.
    transport.Queue(Reply::Good({0, 13, 1, 1, 1, 0x14, 0, 0xA0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_FALSE(device.GetLastSessionStart(lba));
}

// The CD-ROM scrambler sequence, from its shift register (x^15 + x + 1, preset 1).
std::vector<uint8_t> ScramblerSequence(size_t length)
{
    std::vector<uint8_t> out(length);
    uint16_t reg = 1;
    // Each output byte takes eight register bits, least significant first; each step shifts right
    // and feeds bit 0 XOR bit 1 into bit 14.
    for (uint8_t& byte : out) {
        for (int bit = 0; bit < 8; ++bit) {
            byte |= static_cast<uint8_t>((reg & 1) << bit);
            const uint16_t feedback = (reg ^ (reg >> 1)) & 1;
            reg = static_cast<uint16_t>((reg >> 1) | (feedback << 14));
        }
    }
    return out;
}

TEST_F(Devices, PrepareSectorsScramblesSyncedSectorsOfDataTracksOnly)
{
    // 2340 bytes is everything after the 12-byte sync in a 2352-byte sector.
    const std::vector<uint8_t> sequence = ScramblerSequence(2340);
    // The first bytes are pinned so that a wrong generator fails here rather than in every sector
    // comparison below.
    ASSERT_EQ((Bytes(sequence.begin(), sequence.begin() + 8)),
              (Bytes{0x01, 0x80, 0x00, 0x60, 0x00, 0x28, 0x00, 0x1E}));

    // The fixed seed makes the random sectors, including sector 1 without a sync pattern,
    // identical on every run.
    std::mt19937 random(5);
    Bytes original(3 * 2352);
    for (uint8_t& b : original)
        b = static_cast<uint8_t>(random());
    const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(original.data(), sync, 12);
    std::memcpy(original.data() + 2 * 2352, sync, 12);

    // A data track: sectors 0 and 2 carry the sync pattern and are scrambled from byte 12 on.
    device.trackDataMode = 1;
    Bytes buffer = original;
    device.PrepareSectors(buffer.data(), 2352, 3);
    for (size_t s = 0; s < 3; ++s) {
        for (size_t i = 0; i < 2352; ++i) {
            const size_t at = s * 2352 + i;
            // Sector 1 lacks the sync pattern, and the 12 sync bytes themselves are never
            // scrambled.
            const bool scrambled = s != 1 && i >= 12;
            const uint8_t expected = scrambled ? original[at] ^ sequence[i - 12] : original[at];
            ASSERT_EQ(buffer[at], expected) << "sector " << s << " byte " << i;
        }
    }

    // Audio tracks are samples: even a sync pattern among them is left alone. So are other
    // block lengths.
    for (auto [mode, blockLength] : {std::pair{0, 2352}, std::pair{1, 2048}, std::pair{2, 2336}}) {
        device.trackDataMode = static_cast<uint8_t>(mode);
        buffer = original;
        // Counts are whole blocks, 7056/2048 = 3 and 7056/2336 = 3, and the buffer must come back
        // byte-for-byte unchanged.
        device.PrepareSectors(buffer.data(), static_cast<uint16_t>(blockLength),
                              static_cast<uint16_t>(original.size() / blockLength));
        EXPECT_EQ(buffer, original) << mode << " " << blockLength;
    }
}

TEST_F(Devices, LoadDiscWaitsForTheDiscOnTheFakeClock)
{
    // The replies follow the command order: no disc at first, a successful START STOP UNIT, then
    // three answers of becoming ready.
    transport.Queue(Reply::Check(0x02, 0x3A, 0x00));  // TEST UNIT READY before the load
    transport.Queue(Reply::Good());                   // START STOP UNIT
    for (int i = 0; i < 3; ++i)
        transport.Queue(Reply::Check(0x02, 0x04, 0x01));
    EXPECT_EQ(device.LoadDiscWaiting(true), 1);
    // Byte 4 = 0x03 sets both the load/eject and the start bits, which loads the tray.
    EXPECT_EQ(Cdb(1), (Bytes{0x1B, 0x00, 0, 0, 0x03, 0}));
    EXPECT_EQ(clock.TotalSlept(), 1s + 3s);
    // Ready at the fourth TEST UNIT READY of the wait; one more closes it.
    EXPECT_EQ(SentCount(), 2u + 4u + 1u);
}

TEST_F(Devices, LoadDiscResult)
{
    struct {
        const char* name;
        std::vector<Reply> replies;
        bool wait;
        int code;
    } cases[] = {
        // A drive that can't load by command: what counts is whether a disc becomes ready.
        {"refused load, disc ready", {Reply::Good(), Reply::Check(0x05, 0x24, 0)}, true, 1},
        {"refused load, no wait", {Reply::Good(), Reply::Check(0x05, 0x24, 0)}, false, -42},
        {"no disc", {Reply::Good(), Reply::Good(), Reply::Check(0x02, 0x3A, 0), Reply::Check(0x02, 0x3A, 0)}, true, -39},
    };
    // Each case builds its own clock, transport and recorder, so sleep totals and leftover replies
    // never carry over between cases.
    for (const auto& c : cases) {
        platform::FakeClock clock;
        testing::ScriptedTransport transport(&clock);
        for (const Reply& r : c.replies)
            transport.Queue(r);
        testing::PlainRecorder d({&transport, &clock, nullptr}, testing::Description());
        // A 05/24 reply refuses the load. With waiting, readiness afterwards decides the result
        // (1); without waiting the refusal gives -42, and a disc that never appears gives -39.
        EXPECT_EQ(d.LoadDisc(30, c.wait, false), c.code) << c.name;
        EXPECT_EQ(clock.TotalSlept(), c.wait ? 1s : 0s) << c.name;
    }
}

// One checked operation: the label as it must appear in the error text, a flag for its own
// preceding TEST UNIT READY, and a call that takes the throw flag.
struct Checked {
    const char* label;
    bool testsFirst;  // sends a TEST UNIT READY of its own first
    std::function<int(testing::PlainRecorder&, bool)> call;
};

TEST_F(Devices, CheckedOperationsThrowWithTheirLabels)
{
    // The buffer is static so the capture-less lambdas below can refer to it.
    static uint8_t toc[12];
    const Checked cases[] = {
        {"EJECT DISC", true, [](testing::PlainRecorder& d, bool t) { return d.EjectDisc(t); }},
        {"LOAD DISC", true, [](testing::PlainRecorder& d, bool t) { return d.LoadDisc(0, false, t); }},
        {"READ TOC", false, [](testing::PlainRecorder& d, bool t) { return d.ReadTocChecked(toc, 12, 0, t); }},
        {"SET READ PARAMETERS", false,
         [](testing::PlainRecorder& d, bool t) { return d.SetReadParametersChecked(1, 2048, t); }},
    };
    for (const Checked& c : cases) {
        // The preceding TEST UNIT READY of eject and load is answered well; the operation fails.
        transport.SetDefault(Reply::Check(0x04, 0x44, 0x00));
        if (c.testsFirst)
            transport.Queue(Reply::Good());
        try {
            // With the flag true the failure throws MSGVEC with code -105, and the sense failure
            // appears as its second code and text.
            c.call(device, true);
            ADD_FAILURE() << c.label << ": nothing thrown";
        } catch (const MSGVEC& e) {
            EXPECT_EQ(e.code, -105);
            EXPECT_EQ(e.MainText(), std::string("'") + c.label + "' command failed on device 1:2:0");
            EXPECT_EQ(e.secondCode, -41);
            EXPECT_EQ(e.SecondText(), "Unrecoverable hardware error (04h 00h 02h 04h 44h 00h)");
        }
        // The first queued good reply was consumed above, so the non-throwing call needs a fresh
        // one.
        if (c.testsFirst)
            transport.Queue(Reply::Good());
        // With the flag false the same failure comes back as the return value -41 instead.
        EXPECT_EQ(c.call(device, false), -41) << c.label;
        transport.SetDefault(Reply::Good());
        // Once the default reply is good, every command succeeds and the call returns 1 without
        // throwing.
        EXPECT_EQ(c.call(device, true), 1) << c.label;
    }
}

TEST_F(Devices, ReadParametersAreKeptOnlyWhenSet)
{
    EXPECT_EQ(device.SetReadParametersChecked(1, 2048, false), 1);
    EXPECT_EQ(device.readType, 1);
    EXPECT_EQ(device.readBlockLength, 2048);
    // This is MODE SELECT(6) with a 12-byte list: a header announcing an 8-byte block descriptor
    // whose bytes 9-11 carry the length 0x000800 = 2048.
    EXPECT_EQ(Cdb(0), (Bytes{0x15, 0x00, 0, 0, 12, 0}));
    EXPECT_EQ(Sent(0).dataOut, (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0x00, 0x08, 0x00}));

    transport.Queue(Reply::Check(0x05, 0x26, 0x00));
    // A refused MODE SELECT returns -42 and keeps the previously stored read type and block
    // length.
    EXPECT_EQ(device.SetReadParametersChecked(2, 2336, false), -42);
    EXPECT_EQ(device.readType, 1);
    EXPECT_EQ(device.readBlockLength, 2048);

    // Read type 0 sends nothing but still stores its values; SentCount stays at the two earlier
    // commands.
    EXPECT_EQ(device.SetReadParametersChecked(0, 2352, false), 1);  // audio: nothing sent
    EXPECT_EQ(SentCount(), 2u);
    EXPECT_EQ(device.readType, 0);
    EXPECT_EQ(device.readBlockLength, 2352);
}

TEST_F(Devices, DefaultReadsAndTray)
{
    std::vector<uint8_t> buffer(2 * 2352);
    EXPECT_EQ(device.ReadAudioSectors(buffer.data(), 2352, 2, 16), 1);
    // Audio reads use a 12-byte 0xD8 command with start LBA 16 in bytes 2-5 and sector count 2 in
    // bytes 6-9.
    EXPECT_EQ(Cdb(0), (Bytes{0xD8, 0x00, 0, 0, 0, 16, 0, 0, 0, 2, 0, 0}));
    EXPECT_EQ(device.ReadDataSectors(buffer.data(), 2048, 2, 16), 1);
    // Data reads use READ(10), with LBA 16 in bytes 2-5 and count 2 in bytes 7-8.
    EXPECT_EQ(Cdb(1), (Bytes{0x28, 0x00, 0, 0, 0, 16, 0, 0, 2, 0}));
    // A 2340-byte audio block is rejected with -143 before any command, which is why the eject's
    // commands are Cdb(2) and Cdb(3).
    EXPECT_EQ(device.ReadAudioSectors(buffer.data(), 2340, 2, 16), -143);
    EXPECT_EQ(device.EjectDisc(false), 1);
    // Ejecting first sends TEST UNIT READY (opcode 0x00), then START STOP UNIT with 0x02:
    // load/eject set and start clear.
    EXPECT_EQ(Cdb(2)[0], 0x00);
    EXPECT_EQ(Cdb(3), (Bytes{0x1B, 0x00, 0, 0, 0x02, 0}));
}

TEST(SpeedMasks, TopAndLowIndexes)
{
    platform::FakeClock clock;
    testing::ScriptedTransport transport(&clock);
    testing::PlainRecorder d({&transport, &clock, nullptr}, testing::Description());
    // The top indexes are the highest set bits: bit 8 of 0x157 and bit 12 of 0x1015.
    d.SetSpeedMasks(0x157, 0x1015);
    EXPECT_EQ(d.topSpeedIndexA, 8);
    EXPECT_EQ(d.topSpeedIndexB, 12);
    // 0xD76 = 1101 0111 0110b, so the lowest set bit is 1 and the highest 11; both are recomputed
    // on each call.
    d.SetWriteSpeedMask(0xD76);
    EXPECT_EQ(d.writeSpeedMask, 0xD76u);
    EXPECT_EQ(d.lowWriteSpeedIndex, 1);
    EXPECT_EQ(d.topWriteSpeedIndex, 11);
    // An empty mask sets both indexes to 0.
    d.SetWriteSpeedMask(0);
    EXPECT_EQ(d.lowWriteSpeedIndex, 0);
    EXPECT_EQ(d.topWriteSpeedIndex, 0);
}

}  // namespace
}  // namespace orvane::recording
