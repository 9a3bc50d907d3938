// The emulated recorder driven by raw command blocks, the way the engine drives a real drive.
// Expected answers are worked out here from the MMC layouts, not read back from the emulator.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/scsi/emulated_recorder.h"
#include "test_util.h"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;

// Bytes in one raw CD sector; the disc is kept and read back in these units, and test buffers are
// sized by it.
constexpr size_t kSector = 2352;

// One command's outcome: the transport and target status, and the bytes the drive sent back.
struct Answer {
    ScsiResult result;
    std::vector<uint8_t> data;

    // Good only when the request completed and the target reported GOOD status.
    bool Good() const { return result.requestStatus == kRequestCompleted && result.targetStatus == kTargetGood; }
    // The key is the low nibble of sense byte 2, the additional code and qualifier are bytes 12
    // and 13.
    EmulatedSense Sense() const
    {
        return {static_cast<uint8_t>(result.sense[2] & 0x0F), result.sense[12], result.sense[13]};
    }
    // A big-endian 32-bit field at `at`; `at()` throws on an answer too short for it.
    uint32_t Be32(size_t at) const
    {
        return (uint32_t(data.at(at)) << 24) | (data.at(at + 1) << 16) | (data.at(at + 2) << 8) | data.at(at + 3);
    }
};

// Prints a sense triple as "K/AA/QQ" in hex so mismatches read like the drive's codes; the longest
// text, 7 characters, fits the buffer.
std::string SenseText(const EmulatedSense& s)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X/%02X/%02X", s.key, s.asc, s.ascq);
    return text;
}

// Evaluates `answer` once, binding it to a reference so a temporary lives through both checks,
// then expects CHECK CONDITION and the given sense triple. The do/while lets it stand as one
// statement after a bare `for`.
#define EXPECT_SENSE(answer, k, a, q)                                          \
    do {                                                                       \
        const Answer& ans_ = (answer);                                         \
        EXPECT_EQ(ans_.result.targetStatus, kTargetCheckCondition);            \
        EXPECT_EQ(SenseText(ans_.Sense()), SenseText(EmulatedSense{k, a, q})); \
    } while (0)

// A folder of its own for each test.
class TempFolder : public orvane::test::TempDir {
public:
    TempFolder() : TempDir("emurec") {}
};

// Sends raw command blocks to one drive and wraps the commands the tests use. It holds a
// reference, so the drive must outlive it.
class Host {
public:
    explicit Host(EmulatedRecorder& drive) : drive_(drive) {}

    // A nonzero `in` asks for that many bytes back and wins over `out`; otherwise a non-empty
    // `out` is sent. The timeout reaches the drive, whose clock it is measured on.
    Answer Send(std::initializer_list<uint8_t> cdb, size_t in = 0, const std::vector<uint8_t>& out = {},
                std::chrono::milliseconds timeout = 0ms)
    {
        ScsiRequest rq;
        rq.address = drive_.Address();
        std::copy(cdb.begin(), cdb.end(), rq.cdb.begin());
        rq.cdbLength = static_cast<uint8_t>(cdb.size());
        rq.timeout = timeout;
        Answer a;
        // The request needs a writable pointer and `out` is const, so the bytes are copied and the
        // copy lives until `Execute` returns.
        std::vector<uint8_t> outCopy = out;
        if (in > 0) {
            a.data.assign(in, 0);
            rq.direction = DataDirection::In;
            rq.data = a.data.data();
            rq.length = in;
        } else if (!out.empty()) {
            rq.direction = DataDirection::Out;
            rq.data = outCopy.data();
            rq.length = outCopy.size();
        }
        a.result = drive_.Execute(rq);
        // Trims the answer to what the drive transferred, so length checks see the drive's answer,
        // not the allocation asked for.
        if (in > 0) a.data.resize(a.result.transferred);
        return a;
    }

    Answer TestUnitReady() { return Send({0x00, 0, 0, 0, 0, 0}); }
    // Asks for 42 bytes; the drive answers with 34, as the first recording test checks.
    Answer DiscInfo() { return Send({0x51, 0, 0, 0, 0, 0, 0, 0x00, 0x2A, 0}, 42); }
    // READ TRACK INFORMATION: byte 1 is the address type (1 = track number), bytes 2-5 the number,
    // and the allocation is 0x24 = 36.
    Answer TrackInfo(uint32_t track, uint8_t type = 1)
    {
        return Send({0x52, type, uint8_t(track >> 24), uint8_t(track >> 16), uint8_t(track >> 8), uint8_t(track), 0, 0x00, 0x24, 0}, 36);
    }
    // Track 0xFF asks for the track now being written. Byte 7 bit 0 says the next writable address
    // is valid, and bytes 12-15 hold it. The checks are non-fatal, so a failure still returns
    // whatever those bytes hold.
    int32_t NextWritable()
    {
        const Answer a = TrackInfo(0xFF);
        EXPECT_TRUE(a.Good());
        EXPECT_EQ(a.data.at(7) & 1, 1) << "next writable address valid";
        return static_cast<int32_t>(a.Be32(12));
    }
    // READ TOC/PMA/ATIP: the MSF bit is 0x02 in byte 1, the format is in byte 2, the starting
    // track or session in byte 6, and the same `alloc` bytes are both asked for and reserved.
    Answer Toc(uint8_t format, bool msf = false, uint8_t track = 0, uint16_t alloc = 2048)
    {
        return Send({0x43, uint8_t(msf ? 2 : 0), format, 0, 0, 0, track, uint8_t(alloc >> 8), uint8_t(alloc), 0}, alloc);
    }
    // MODE SENSE(10): the page code goes in the low six bits of byte 2 and the page control in the
    // top two (1 gives the changeable mask); the allocation is 0x200 = 512.
    Answer ModeSense10(uint8_t page, uint8_t control = 0)
    {
        return Send({0x5A, 0, uint8_t(page | (control << 6)), 0, 0, 0, 0, 0x02, 0x00, 0}, 512);
    }
    // MODE SELECT(10) with the page format bit at bit 4 of byte 1 and the list length in bytes
    // 7-8.
    Answer ModeSelect10(const std::vector<uint8_t>& list, uint8_t pf = 1)
    {
        return Send({0x55, uint8_t(pf << 4), 0, 0, 0, 0, 0, uint8_t(list.size() >> 8), uint8_t(list.size()), 0}, 0, list);
    }
    // Page 05h read-modify-write as a recording program does it.
    Answer WriteParameters(uint8_t writeType, uint8_t trackMode, uint8_t blockType, bool test = false,
                           bool bufe = false, uint8_t multiSession = 0, uint8_t format = 0)
    {
        Answer sense = ModeSense10(0x05);
        EXPECT_TRUE(sense.Good());
        std::vector<uint8_t> list(sense.data.begin(), sense.data.begin() + 8 + 52);
        // The mode data length must be zero in a select, or the drive refuses the list.
        std::fill(list.begin(), list.begin() + 8, 0);
        uint8_t* p = list.data() + 8;
        // Clears the two top bits of the page code byte; the drive refuses the saveable bit in a
        // select.
        p[0] &= 0x3F;
        // Byte 2: 0x40 turns on underrun protection, 0x10 test writing, and the low bits set the
        // write type.
        p[2] = static_cast<uint8_t>((bufe ? 0x40 : 0) | (test ? 0x10 : 0) | writeType);
        // Byte 3: the multisession field in bits 6-7, the track mode below it; byte 4 is the data
        // block type and byte 8 the session format.
        p[3] = static_cast<uint8_t>((multiSession << 6) | trackMode);
        p[4] = blockType;
        p[8] = format;
        return ModeSelect10(list);
    }
    // WRITE(10) with the full 32-bit address; a negative address is sent in two's complement, e.g.
    // -150 becomes 0xFFFFFF6A.
    Answer Write(int32_t lba, uint16_t count, const std::vector<uint8_t>& data, std::chrono::milliseconds timeout = 0ms)
    {
        const uint32_t a = static_cast<uint32_t>(lba);
        return Send({0x2A, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, uint8_t(count >> 8), uint8_t(count), 0},
                    0, data, timeout);
    }
    // SEND CUE SHEET with the sheet's size as a 24-bit length in bytes 6-8.
    Answer CueSheet(const std::vector<uint8_t>& sheet)
    {
        const size_t n = sheet.size();
        return Send({0x5D, 0, 0, 0, 0, 0, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0}, 0, sheet);
    }
    // SYNCHRONIZE CACHE; `immediate` sets bit 1 of byte 1 so the command returns while the drive
    // keeps writing.
    Answer Sync(bool immediate = false) { return Send({0x35, uint8_t(immediate ? 2 : 0), 0, 0, 0, 0, 0, 0, 0, 0}); }
    // CLOSE TRACK/SESSION with close function 1 (track) and the track number in bytes 4-5.
    Answer CloseTrack(uint16_t track = 0xFF) { return Send({0x5B, 0, 1, 0, uint8_t(track >> 8), uint8_t(track), 0, 0, 0, 0}); }
    // Close function 2 closes the session; bit 0 of byte 1 returns at once and leaves the fixation
    // running.
    Answer CloseSession(bool immediate = false, std::chrono::milliseconds timeout = 0ms)
    {
        return Send({0x5B, uint8_t(immediate ? 1 : 0), 2, 0, 0, 0, 0, 0, 0, 0}, 0, {}, timeout);
    }
    // START STOP UNIT byte 4: bit 0 start, bit 1 load/eject, so (false, true) opens the tray and
    // (true, true) closes it.
    Answer StartStop(bool start, bool loadEject) { return Send({0x1B, 0, 0, 0, uint8_t((start ? 1 : 0) | (loadEject ? 2 : 0)), 0}); }

private:
    EmulatedRecorder& drive_;
};

// Sector `i` of a test track: bytes that differ from sector to sector and from track to track.
std::vector<uint8_t> Pattern(int track, int32_t first, int32_t count)
{
    // The byte is (sector * 31 + i * 7 + track * 101) mod 256, with the sector counted from
    // `first`, e.g. track 1, sector 0 starts 101, 108, ... and sector 1 starts 132. A chunk made
    // with `first` = 27 therefore matches sectors 27 onward of one long pattern.
    std::vector<uint8_t> data(static_cast<size_t>(count) * kSector);
    for (int32_t s = 0; s < count; ++s)
        for (size_t i = 0; i < kSector; ++i)
            data[s * kSector + i] = static_cast<uint8_t>((first + s) * 31 + i * 7 + track * 101);
    return data;
}

// Writes `count` audio sectors at the next writable address in chunks of 27, as the engine does.
void WriteAudio(Host& host, int track, int32_t count)
{
    // Starts at the drive's own next writable address; each chunk of 27 sectors is 63504 bytes.
    int32_t lba = host.NextWritable();
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(27, count - done);
        // `done` is passed as `first`, so the chunks together form one continuous pattern for the
        // track.
        const Answer a = host.Write(lba, static_cast<uint16_t>(n), Pattern(track, done, n));
        // An ASSERT here ends only this helper; the calling test goes on running.
        ASSERT_TRUE(a.Good()) << SenseText(a.Sense()) << " at " << lba;
        lba += n;
        done += n;
    }
}

std::string ReadText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every test starts a drive on its own folder at SetUp; tests that need other options call Start
// again.
class EmulatedRecorderTest : public ::testing::Test {
protected:
    EmulatedRecorderOptions Options()
    {
        EmulatedRecorderOptions o;
        o.folder = folder.Path();
        return o;
    }
    // Replaces the drive, then the Host; the old Host still refers to the destroyed drive until
    // the next line replaces it. The folder is unchanged, so a new drive may find the disc the old
    // one left there.
    void Start(EmulatedRecorderOptions o)
    {
        drive = std::make_unique<EmulatedRecorder>(std::move(o), clock);
        ASSERT_TRUE(drive->Valid());
        host = std::make_unique<Host>(*drive);
    }
    void SetUp() override { Start(Options()); }

    // Two audio tracks of 472 and 300 sectors, each flushed and closed, then the session closed
    // without room for another.
    void RecordTwoTrackDisc()
    {
        // Write type 1 with track mode 0 and block type 0: raw 2352-byte audio sectors. Track 2
        // starts after the 150-sector pause, at 472 + 150 = 622, and the lead-out falls at 922.
        ASSERT_TRUE(host->WriteParameters(1, 0, 0).Good());
        WriteAudio(*host, 1, 472);
        ASSERT_TRUE(host->Sync().Good());
        ASSERT_TRUE(host->CloseTrack().Good());
        WriteAudio(*host, 2, 300);
        ASSERT_TRUE(host->Sync().Good());
        ASSERT_TRUE(host->CloseTrack().Good());
        ASSERT_TRUE(host->CloseSession().Good());
    }

    TempFolder folder;
    FakeClock clock;
    std::unique_ptr<EmulatedRecorder> drive;
    // Members are destroyed in reverse order: the Host before the drive it refers to, and the
    // drive before the clock and folder.
    std::unique_ptr<Host> host;
};

TEST_F(EmulatedRecorderTest, IdentifiesItselfAndItsAdapter)
{
    // INQUIRY with an allocation of 36.
    const Answer inq = host->Send({0x12, 0, 0, 0, 36, 0}, 36);
    ASSERT_TRUE(inq.Good());
    ASSERT_EQ(inq.data.size(), 36u);
    // Peripheral device type 5.
    EXPECT_EQ(inq.data[0], 0x05);
    EXPECT_EQ(std::string(inq.data.begin() + 8, inq.data.begin() + 16), "EMULATED");
    EXPECT_EQ(std::string(inq.data.begin() + 16, inq.data.begin() + 32), "CRD-BP1500P     ");
    EXPECT_EQ(std::string(inq.data.begin() + 32, inq.data.begin() + 36), "1.00");

    HostAdapterInfo info;
    // The single adapter is at index 0; index 1 doesn't exist.
    EXPECT_EQ(drive->AdapterCount(), 1);
    ASSERT_TRUE(drive->InquireAdapter(0, info));
    EXPECT_EQ(info.adapterId, "ATAPI");
    EXPECT_FALSE(drive->InquireAdapter(1, info));
    uint8_t type = 0;
    // Filled in beforehand to show that the call overwrites both names.
    DeviceNodes nodes{"x", "y"};
    EXPECT_TRUE(drive->GetDeviceType({0, 0, 0}, type, nodes));
    EXPECT_EQ(type, 5);
    EXPECT_EQ(nodes, (DeviceNodes{folder.Path().string(), ""}));  // its folder is its root
    // No device at target 3: type 31 is given back and the names are cleared.
    EXPECT_FALSE(drive->GetDeviceType({0, 3, 0}, type, nodes));
    EXPECT_EQ(type, 31);
    EXPECT_EQ(nodes, DeviceNodes{});

    ScsiRequest rq;
    rq.address = {0, 3, 0};
    rq.cdbLength = 6;
    // A request to a missing target fails at the host with a selection timeout, and one to adapter
    // 2 fails as an invalid adapter.
    EXPECT_EQ(drive->Execute(rq).hostStatus, kHostSelectionTimeout);
    rq.address = {2, 0, 0};
    EXPECT_EQ(drive->Execute(rq).requestStatus, kRequestInvalidAdapter);
    rq.address = {0, 0, 1};
    rq.cdb[0] = 0x12;
    rq.cdb[4] = 36;
    std::vector<uint8_t> buf(36);
    rq.direction = DataDirection::In;
    rq.data = buf.data();
    rq.length = buf.size();
    // Logical unit 1 answers INQUIRY, but byte 0 is 0x7F because there is no such unit.
    EXPECT_EQ(drive->Execute(rq).requestStatus, kRequestCompleted);
    EXPECT_EQ(buf[0], 0x7F) << "no logical unit 1";

    // An unknown opcode is refused with the same sense as a known opcode sent in too short a
    // command block.
    EXPECT_SENSE(host->Send({0xE1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 5, 0x20, 0x00);
    EXPECT_SENSE(host->Send({0x5A, 0, 5, 0, 0, 0}), 5, 0x20, 0x00);  // cut-short command block
}

TEST_F(EmulatedRecorderTest, RecordsTrackAtOnceDiscAndDerivesItsToc)
{
    Answer info = host->DiscInfo();
    ASSERT_TRUE(info.Good());
    // 34 bytes, not the 42 asked for: the trimmed `data` shows the drive's own length.
    ASSERT_EQ(info.data.size(), 34u) << "the answer is as long as the drive has data, not as asked";
    EXPECT_EQ(info.data[2] & 0x03, 0) << "blank";
    EXPECT_EQ((info.data[2] >> 2) & 0x03, 0) << "empty last session";
    EXPECT_EQ(info.data[2] & 0x10, 0) << "CD-R is not erasable";
    // Bytes 17-19 and 21-23 give two MSF addresses, and the ATIP answer below reports the same two
    // values.
    EXPECT_EQ(std::vector<uint8_t>(info.data.begin() + 17, info.data.begin() + 20), (std::vector<uint8_t>{97, 26, 66}));
    EXPECT_EQ(std::vector<uint8_t>(info.data.begin() + 21, info.data.begin() + 24), (std::vector<uint8_t>{79, 59, 74}));
    EXPECT_EQ(host->NextWritable(), 0);
    // A blank disc refuses READ TOC with 5/24/00.
    EXPECT_SENSE(host->Toc(0), 5, 0x24, 0x00);  // a blank disc has no table of contents

    // Track at once, raw audio.
    ASSERT_TRUE(host->WriteParameters(1, 0, 0).Good());
    WriteAudio(*host, 1, 472);
    ASSERT_TRUE(host->Sync().Good());
    ASSERT_TRUE(host->CloseTrack().Good());
    info = host->DiscInfo();
    EXPECT_EQ(info.data[2] & 0x03, 1) << "incomplete";
    EXPECT_EQ((info.data[2] >> 2) & 0x03, 1) << "incomplete session";
    // The next track follows a pause of 150 sectors (page 05h bytes 14-15).
    EXPECT_EQ(host->NextWritable(), 472 + 150);
    const Answer closed = host->TrackInfo(1);
    ASSERT_TRUE(closed.Good());
    // Track 1 starts at 0 and is 472 sectors long.
    EXPECT_EQ(closed.Be32(8), 0u);
    EXPECT_EQ(closed.Be32(24), 472u);
    EXPECT_EQ(closed.data[7] & 1, 0) << "a closed track has no next writable address";

    WriteAudio(*host, 2, 300);
    ASSERT_TRUE(host->Sync().Good());
    ASSERT_TRUE(host->CloseTrack().Good());
    // The exported image appears only when the session closes.
    EXPECT_FALSE(std::filesystem::exists(drive->BinPath())) << "nothing is exported before the session closes";

    // Fixation in the background: the drive is busy for its fixation time on the fake clock.
    ASSERT_TRUE(host->CloseSession(true).Good());
    // Until the fixation ends the drive answers 2/04/07; with the default options it is still busy
    // 44 s after the command and ready at 45 s.
    EXPECT_SENSE(host->DiscInfo(), 2, 0x04, 0x07);
    // REQUEST SENSE: key 2 in byte 2, additional code 04h in byte 12, and bit 7 of byte 15 marking
    // the progress field as valid.
    const Answer progress = host->Send({0x03, 0, 0, 0, 18, 0}, 18);
    ASSERT_TRUE(progress.Good());
    EXPECT_EQ(progress.data[2], 2);
    EXPECT_EQ(progress.data[12], 0x04);
    EXPECT_EQ(progress.data[15] & 0x80, 0x80) << "progress indication";
    clock.Advance(44s);
    EXPECT_SENSE(host->TestUnitReady(), 2, 0x04, 0x07);
    clock.Advance(1s);
    info = host->DiscInfo();
    ASSERT_TRUE(info.Good());
    EXPECT_EQ(info.data[2] & 0x03, 2) << "complete";
    // Last session state 3 in bits 2-3.
    EXPECT_EQ((info.data[2] >> 2) & 0x03, 3);
    // Byte 4 holds the number of sessions, bytes 5 and 6 the first and last track of the last
    // session.
    EXPECT_EQ(info.data[4], 1) << "one session";
    EXPECT_EQ(info.data[5], 1);
    EXPECT_EQ(info.data[6], 2);
    // A complete disc has no track being written, so track 0xFF is refused.
    EXPECT_SENSE(host->TrackInfo(0xFF), 5, 0x24, 0x00);

    // TOC in LBA form: track 1 at 0, track 2 at 622, lead-out at 922.
    Answer toc = host->Toc(0);
    ASSERT_TRUE(toc.Good());
    // A 4-byte header with data length 26 (28 - 2), first track 1 and last track 2, then 8-byte
    // descriptors: control/ADR 0x10, track number, address. 0x026E = 622 and 0x039A = 922; 0xAA is
    // the lead-out.
    const std::vector<uint8_t> expectToc = {0, 26, 1, 2,
                                            0, 0x10, 1, 0, 0, 0, 0, 0,
                                            0, 0x10, 2, 0, 0, 0, 0x02, 0x6E,
                                            0, 0x10, 0xAA, 0, 0, 0, 0x03, 0x9A};
    EXPECT_EQ(toc.data, expectToc);
    // The same in MSF form: 00:02:00, 00:10:22, 00:14:22.
    toc = host->Toc(0, true);
    // MSF adds 150 frames at 75 per second: 622 + 150 = 772 = 10 s + 22 frames, 922 + 150 = 1072 =
    // 14 s + 22.
    ASSERT_GE(toc.data.size(), 28u);
    EXPECT_EQ(std::vector<uint8_t>(toc.data.begin() + 8, toc.data.begin() + 12), (std::vector<uint8_t>{0, 0, 2, 0}));
    EXPECT_EQ(std::vector<uint8_t>(toc.data.begin() + 16, toc.data.begin() + 20), (std::vector<uint8_t>{0, 0, 10, 22}));
    EXPECT_EQ(std::vector<uint8_t>(toc.data.begin() + 24, toc.data.begin() + 28), (std::vector<uint8_t>{0, 0, 14, 22}));
    // Starting at track 2, and the lead-out alone.
    EXPECT_EQ(host->Toc(0, false, 2).data.size(), 4u + 16u);
    EXPECT_EQ(host->Toc(0, false, 0xAA).data.size(), 4u + 8u);
    EXPECT_SENSE(host->Toc(0, false, 3), 5, 0x24, 0x00);
    // The old way of asking for a format (CDB byte 9) gives the session form.
    Answer legacy = host->Send({0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0x40}, 12);
    // Byte 9 value 0x40 selects format 1: data length 10, first and last session 1, and the first
    // track of that session at address 0.
    ASSERT_TRUE(legacy.Good());
    EXPECT_EQ(legacy.data, (std::vector<uint8_t>{0, 10, 1, 1, 0, 0x10, 1, 0, 0, 0, 0, 0}));

    // Full TOC: A0 (first track 1), A1 (last track 2), A2 (lead-out 00:14:22), then the tracks.
    const Answer full = host->Toc(2);
    ASSERT_TRUE(full.Good());
    // Five 11-byte entries (A0, A1, A2, track 1, track 2); each has the session, control/ADR,
    // point in byte 3, and the point's minute, second and frame in bytes 8-10.
    ASSERT_EQ(full.data.size(), 4u + 5 * 11);
    // Copies the 11 bytes of entry `i`, which start after the 4-byte header.
    auto entry = [&](int i) { return std::vector<uint8_t>(full.data.begin() + 4 + 11 * i, full.data.begin() + 15 + 11 * i); };
    EXPECT_EQ(entry(0), (std::vector<uint8_t>{1, 0x10, 0, 0xA0, 0, 0, 0, 0, 1, 0x00, 0}));
    EXPECT_EQ(entry(1), (std::vector<uint8_t>{1, 0x10, 0, 0xA1, 0, 0, 0, 0, 2, 0, 0}));
    EXPECT_EQ(entry(2), (std::vector<uint8_t>{1, 0x10, 0, 0xA2, 0, 0, 0, 0, 0, 14, 22}));
    EXPECT_EQ(entry(3), (std::vector<uint8_t>{1, 0x10, 0, 1, 0, 0, 0, 0, 0, 2, 0}));
    EXPECT_EQ(entry(4), (std::vector<uint8_t>{1, 0x10, 0, 2, 0, 0, 0, 0, 0, 10, 22}));

    // ATIP in MSF form: byte 6 bit 6 clear for a disc that isn't rewritable.
    const Answer atip = host->Toc(4, true);
    ASSERT_TRUE(atip.Good());
    ASSERT_EQ(atip.data.size(), 28u);
    EXPECT_EQ(atip.data[6] & 0x40, 0) << "not rewritable";
    EXPECT_EQ(std::vector<uint8_t>(atip.data.begin() + 8, atip.data.begin() + 11), (std::vector<uint8_t>{97, 26, 66}));
    EXPECT_EQ(std::vector<uint8_t>(atip.data.begin() + 12, atip.data.begin() + 15), (std::vector<uint8_t>{79, 59, 74}));

    const Answer capacity = host->Send({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
    ASSERT_TRUE(capacity.Good());
    // The last readable address is the lead-out minus one: 922 - 1 = 921.
    EXPECT_EQ(capacity.Be32(0), 921u);

    // The disc holds exactly what was written: the data, and silence in the pause.
    EXPECT_EQ(drive->ReadDiscSectors(0, 472), Pattern(1, 0, 472));
    EXPECT_EQ(drive->ReadDiscSectors(472, 150), std::vector<uint8_t>(150 * kSector, 0));
    EXPECT_EQ(drive->ReadDiscSectors(622, 300), Pattern(2, 0, 300));

    // The export: the sectors from LBA 0 to the lead-out, and a cue sheet with both tracks.
    const std::string bin = ReadText(drive->BinPath());
    // 922 sectors * 2352 = 2168544 bytes, from address 0 up to the lead-out.
    ASSERT_EQ(bin.size(), 922 * kSector);
    std::vector<uint8_t> expected = Pattern(1, 0, 472);
    // Zero fill to 622 sectors stands for the pause between the two tracks.
    expected.resize(622 * kSector, 0);
    const std::vector<uint8_t> second = Pattern(2, 0, 300);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_TRUE(std::equal(bin.begin(), bin.end(), expected.begin(), [](char a, uint8_t b) { return uint8_t(a) == b; }));
    // Cue sheet times count from the start of the file with no 150-frame offset: 472 = 6 * 75 + 22
    // gives 00:06:22, and 622 = 8 * 75 + 22 gives 00:08:22.
    EXPECT_EQ(ReadText(drive->CuePath()),
              "FILE \"disc.bin\" BINARY\n"
              "  TRACK 01 AUDIO\n"
              "    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n"
              "    INDEX 00 00:06:22\n"
              "    INDEX 01 00:08:22\n");

    // A finished disc takes nothing more.
    EXPECT_SENSE(host->Write(922, 1, Pattern(3, 0, 1)), 5, 0x21, 0x02);
    // Closing the session again is refused with 5/2C/00.
    EXPECT_SENSE(host->CloseSession(), 5, 0x2C, 0x00);
}

// Writes land only at the next writable address; every other address is refused without moving
// that address.
TEST_F(EmulatedRecorderTest, RefusesWritesAnywhereButTheNextWritableAddress)
{
    ASSERT_TRUE(host->WriteParameters(1, 0, 0).Good());
    const std::vector<uint8_t> one = Pattern(1, 0, 1);
    struct Case {
        int32_t lba;
        const char* why;
    } cases[] = {
        // clang-format off
        {-150, "the pregap"}, {1, "one past"}, {-1, "one before"}, {622, "where a later track would go"},
        // clang-format on
    };
    // With the next writable address at 0, the pregap, both neighbours and a later track's address
    // are all refused.
    for (const Case& c : cases) EXPECT_SENSE(host->Write(c.lba, 1, one), 5, 0x21, 0x02);
    ASSERT_TRUE(host->Write(0, 1, one).Good());
    // After the write at 0: writing it again, skipping one, or jumping past a pause is refused.
    for (int32_t lba : {0, 2, 1 + 150}) EXPECT_SENSE(host->Write(lba, 1, one), 5, 0x21, 0x02);
    ASSERT_TRUE(host->Write(1, 1, one).Good());
    EXPECT_EQ(host->NextWritable(), 2);

    // The data must be exactly count x block size for the data block type in force.
    EXPECT_SENSE(host->Write(2, 2, one), 0x0B, 0x4B, 0x00);
    // Only track at once is taken; a packet write type is refused.
    EXPECT_TRUE(host->WriteParameters(0, 5, 8).Good());
    EXPECT_SENSE(host->Write(2, 1, std::vector<uint8_t>(2048)), 5, 0x64, 0x00);
    EXPECT_EQ(host->NextWritable(), 2) << "refused writes take nothing";
}

TEST_F(EmulatedRecorderTest, DataReachesTheDiscOnlyWhenFlushed)
{
    EmulatedRecorderOptions o = Options();
    // A 40-block cache, so the drive holds back the last 40 blocks written until something flushes
    // them.
    o.cacheBlocks = 40;
    Start(o);
    ASSERT_TRUE(host->WriteParameters(1, 0, 0).Good());
    WriteAudio(*host, 1, 100);
    // The cache holds the last 40 blocks; the 60 before them are on the disc.
    EXPECT_EQ(drive->CachedBlocks(), 40u);
    // 100 written - 40 cached = 60 on the disc; the cached 40 are still zero on the disc.
    EXPECT_EQ(drive->ReadDiscSectors(0, 60), Pattern(1, 0, 60));
    EXPECT_EQ(drive->ReadDiscSectors(60, 40), std::vector<uint8_t>(40 * kSector, 0));

    // Ejecting without a flush loses the cached blocks; what reached the disc stays as a
    // damaged track.
    ASSERT_TRUE(host->StartStop(false, true).Good());
    // The tray is open, so TEST UNIT READY reports 2/3A/02.
    EXPECT_TRUE(drive->TrayOpen());
    EXPECT_SENSE(host->TestUnitReady(), 2, 0x3A, 0x02);
    ASSERT_TRUE(host->StartStop(true, true).Good());
    // The first command after loading gets the unit attention 6/28/00 and the next one is good.
    EXPECT_SENSE(host->TestUnitReady(), 6, 0x28, 0x00);  // the medium may have changed
    EXPECT_TRUE(host->TestUnitReady().Good());
    EXPECT_EQ(drive->ReadDiscSectors(60, 40), std::vector<uint8_t>(40 * kSector, 0));
    const Answer t1 = host->TrackInfo(1);
    ASSERT_TRUE(t1.Good());
    // Only the 60 blocks that reached the disc count as the track.
    EXPECT_EQ(t1.Be32(24), 60u);
    // Byte 5 bit 5 marks the track damaged.
    EXPECT_EQ(t1.data[5] & 0x20, 0x20) << "damaged";
    // The next track follows the damaged one after the 150-sector pause: 60 + 150 = 210.
    EXPECT_EQ(host->NextWritable(), 60 + 150);

    // A flushed track is all there.
    WriteAudio(*host, 2, 50);
    ASSERT_TRUE(host->Sync().Good());
    EXPECT_EQ(drive->CachedBlocks(), 0u);
    // The flush empties the cache, so sectors 210-259 hold track 2.
    EXPECT_EQ(drive->ReadDiscSectors(210, 50), Pattern(2, 0, 50));
}

// With the test bit set, writes are checked and move the next writable address, but nothing is
// recorded or exported and the disc is blank again afterwards.
TEST_F(EmulatedRecorderTest, TestWriteRecordsNothing)
{
    ASSERT_TRUE(host->WriteParameters(1, 0, 0, /*test=*/true).Good());
    // Simulated writes are checked like real ones.
    EXPECT_SENSE(host->Write(5, 1, Pattern(1, 0, 1)), 5, 0x21, 0x02);
    WriteAudio(*host, 1, 200);
    // During the simulation the address moves on as for a real write.
    EXPECT_EQ(host->NextWritable(), 200);
    ASSERT_TRUE(host->Sync().Good());
    ASSERT_TRUE(host->CloseTrack().Good());
    ASSERT_TRUE(host->CloseSession().Good());

    const Answer info = host->DiscInfo();
    // Disc status 0 (blank) and last session state 0 (empty).
    EXPECT_EQ(info.data[2] & 0x0F, 0) << "still blank, empty session";
    EXPECT_EQ(host->NextWritable(), 0);
    EXPECT_EQ(drive->ReadDiscSectors(0, 200), std::vector<uint8_t>(200 * kSector, 0));
    EXPECT_FALSE(std::filesystem::exists(drive->BinPath()));
    EXPECT_TRUE(drive->Disc().tracks.empty());
}

// A multisession data disc: after the first session closes, a new empty session opens; closing a
// session without multisession ends the disc.
TEST_F(EmulatedRecorderTest, MultisessionDiscStaysAppendableUntilClosed)
{
    // Track mode 4 with block type 8 (2048-byte blocks) and multisession field 3.
    ASSERT_TRUE(host->WriteParameters(1, 4, 8, false, false, /*multi=*/3).Good());
    int32_t lba = host->NextWritable();
    ASSERT_TRUE(host->Write(lba, 20, std::vector<uint8_t>(20 * 2048, 0x44)).Good());
    ASSERT_TRUE(host->Sync().Good());
    ASSERT_TRUE(host->CloseTrack().Good());
    ASSERT_TRUE(host->CloseSession().Good());

    Answer info = host->DiscInfo();
    EXPECT_EQ(info.data[2] & 0x03, 1) << "appendable";
    EXPECT_EQ((info.data[2] >> 2) & 0x03, 0) << "the new session is empty";
    // Two sessions are counted, the second empty, and byte 5 names track 2 as the first of that
    // last session.
    EXPECT_EQ(info.data[4], 2);
    EXPECT_EQ(info.data[5], 2);
    // The next session's lead-in follows the 6750-sector lead-out of the first: 20 + 6750 = 6770
    // is 01:32:20.
    EXPECT_EQ(std::vector<uint8_t>(info.data.begin() + 17, info.data.begin() + 20), (std::vector<uint8_t>{1, 32, 20}));
    // Its first track: lead-in of 4500 and pregap of 150 later.
    EXPECT_EQ(host->NextWritable(), 20 + 6750 + 4500 + 150);
    // The full TOC says where the next session may start (B0).
    const Answer full = host->Toc(2);
    ASSERT_TRUE(full.Good());
    bool sawB0 = false;
    // Walks the 11-byte entries of the full TOC looking for point B0.
    for (size_t at = 4; at + 11 <= full.data.size(); at += 11)
        if (full.data[at + 3] == 0xB0) {
            sawB0 = true;
            // The B0 entry carries ADR 5 in the high nibble of byte 1.
            EXPECT_EQ(full.data[at + 1] >> 4, 5);
            // 11420 + 150 = 11570 frames = 02:34:20
            EXPECT_EQ(std::vector<uint8_t>(full.data.begin() + at + 4, full.data.begin() + at + 7), (std::vector<uint8_t>{2, 34, 20}));
        }
    EXPECT_TRUE(sawB0);

    // The data sectors carry the drive's sync and header for their address (LBA 0 = 00:02:00).
    const std::vector<uint8_t> first = drive->ReadDiscSectors(0, 1);
    // A data sector starts with the sync pattern 00 FF ...; its header byte 13 holds second 02 of
    // address 00:02:00, byte 15 mode 1, and byte 16 the first byte written.
    EXPECT_EQ(first[0], 0x00);
    EXPECT_EQ(first[1], 0xFF);
    EXPECT_EQ(first[13], 0x02);
    EXPECT_EQ(first[15], 1);
    EXPECT_EQ(first[16], 0x44);

    // A second session, closed for good.
    ASSERT_TRUE(host->WriteParameters(1, 4, 8).Good());
    lba = host->NextWritable();
    ASSERT_TRUE(host->Write(lba, 10, std::vector<uint8_t>(10 * 2048, 0x55)).Good());
    // No SYNCHRONIZE CACHE or CLOSE TRACK is sent before this.
    ASSERT_TRUE(host->CloseSession().Good());  // closes the track and flushes on its way
    info = host->DiscInfo();
    EXPECT_EQ(info.data[2] & 0x03, 2);
    EXPECT_EQ(info.data[4], 2);
    const Answer sessions = host->Toc(1);
    // Format 1: byte 3 is the last complete session, byte 6 its first track, and bytes 8-11 that
    // track's start address, here the next writable address read before the write.
    EXPECT_EQ(sessions.data[3], 2) << "last complete session";
    EXPECT_EQ(sessions.data[6], 2) << "its first track";
    EXPECT_EQ(sessions.Be32(8), static_cast<uint32_t>(lba));
    // Track 2 holds data, so the cue sheet lists it as MODE1/2352.
    EXPECT_NE(ReadText(drive->CuePath()).find("TRACK 02 MODE1/2352"), std::string::npos);
}

// Mode pages read back in the expected layout, and MODE SELECT refuses any list that changes a
// field it mustn't, leaving the page as it was.
TEST_F(EmulatedRecorderTest, ModePagesAreReadAndChangedStrictly)
{
    const Answer p10 = host->ModeSense10(0x05);
    ASSERT_TRUE(p10.Good());
    // An 8-byte header and the 52-byte page.
    ASSERT_EQ(p10.data.size(), 8u + 52u);
    // Mode data length 58 = 60 - 2; the page length 0x32 = 50 counts the bytes after its own two.
    EXPECT_EQ((p10.data[0] << 8) | p10.data[1], 58);
    EXPECT_EQ(p10.data[8], 0x05);
    EXPECT_EQ(p10.data[9], 0x32);
    EXPECT_EQ((p10.data[8 + 14] << 8) | p10.data[8 + 15], 150) << "audio pause length";
    // MODE SENSE(6) of page 2Ah: byte 0 counts the bytes after itself, and the page follows the
    // 4-byte header.
    const Answer p6 = host->Send({0x1A, 0, 0x2A, 0, 204, 0}, 204);
    ASSERT_TRUE(p6.Good());
    EXPECT_EQ(p6.data[0], p6.data.size() - 1);
    EXPECT_EQ(p6.data[4], 0x2A);
    // Page byte 3 bit 0 says the drive writes CD-R, and page byte 4 bit 7 that it offers underrun
    // protection.
    EXPECT_EQ(p6.data[4 + 3] & 0x01, 0x01) << "writes CD-R";
    EXPECT_EQ(p6.data[4 + 4] & 0x80, 0x80) << "underrun protection offered";
    const Answer all = host->ModeSense10(0x3F);
    // Page code 3Fh returns every page after one 8-byte header; four pages of 12, 52, 8 and 26
    // bytes.
    EXPECT_EQ(all.data.size(), 8u + 12 + 52 + 8 + 26);
    const Answer mask = host->ModeSense10(0x05, 1);
    // Page control 1 gives the changeable mask: 0x5F for page 05h byte 2.
    EXPECT_EQ(mask.data[8 + 2], 0x5F);
    // Page control 3 is refused with 5/39/00, and an unknown page 30h with 5/24/00.
    EXPECT_SENSE(host->ModeSense10(0x05, 3), 5, 0x39, 0x00);
    EXPECT_SENSE(host->ModeSense10(0x30), 5, 0x24, 0x00);

    // A valid list: the page as read, with the header zeroed, write type 1, track mode 0 and block
    // type 0.
    std::vector<uint8_t> good(p10.data.begin(), p10.data.end());
    std::fill(good.begin(), good.begin() + 8, 0);
    good[8 + 2] = 0x01;
    good[8 + 3] = 0x00;
    good[8 + 4] = 0x00;
    ASSERT_TRUE(host->ModeSelect10(good).Good());
    // `ModePage` gives the page without the header; byte 4 is the block type just set.
    EXPECT_EQ(drive->ModePage(0x05)[4], 0x00);

    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } bad[] = {
        {"mode data length set", 1, 0x3A},
        {"saveable bit", 8, 0x85},
        {"page length", 9, 0x30},
        {"write type 4", 8 + 2, 0x04},
        {"data block type 4", 8 + 4, 0x04},
        {"audio track with 2048-byte blocks", 8 + 4, 0x08},
        {"raw with subcode in track at once", 8 + 4, 0x03},
        {"session format 30h", 8 + 8, 0x30},
        {"multi-session 10b", 8 + 3, 0x80},
        {"reserved byte", 8 + 6, 0x01},
    };
    // Each case changes one byte of the valid list; the drive must refuse it and keep the page
    // exactly as the valid select left it.
    for (const Case& c : bad) {
        std::vector<uint8_t> list = good;
        list[c.at] = c.value;
        EXPECT_SENSE(host->ModeSelect10(list), 5, 0x26, 0x00);
        EXPECT_EQ(drive->ModePage(0x05), std::vector<uint8_t>(good.begin() + 8, good.end())) << c.what;
    }
    // The same valid list sent without the page format bit is refused.
    EXPECT_SENSE(host->ModeSelect10(good, 0), 5, 0x26, 0x00);  // pages need the page format bit

    // Page 2Ah tells, it can't be changed.
    std::vector<uint8_t> caps(8, 0);
    // The page 2Ah bytes from the 6-byte answer, behind a zeroed 8-byte header for the 10-byte
    // command.
    caps.insert(caps.end(), p6.data.begin() + 4, p6.data.end());
    EXPECT_TRUE(host->ModeSelect10(caps).Good()) << "the same values are accepted";
    // Clearing page byte 3, which differs from what the drive reports, is refused.
    caps[8 + 3] = 0;
    EXPECT_SENSE(host->ModeSelect10(caps), 5, 0x26, 0x00);

    // A block descriptor alone, with the 6-byte command.
    const std::vector<uint8_t> descriptor = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0x00, 0x09, 0x30};
    // No page is sent, and the page format bit is clear here but the list is accepted.
    EXPECT_TRUE(host->Send({0x15, 0, 0, 0, 12, 0}, 0, descriptor).Good());
    std::vector<uint8_t> oddLength = descriptor;
    oddLength[11] = 0x31;
    EXPECT_SENSE(host->Send({0x15, 0, 0, 0, 12, 0}, 0, oddLength), 5, 0x26, 0x00);

    // Speeds asked for are remembered and shown, capped, as the current ones.
    ASSERT_TRUE(host->Send({0xBB, 0, 0xFF, 0xFF, 0x0D, 0xC8, 0, 0, 0, 0, 0, 0}).Good());
    EXPECT_EQ(drive->RequestedReadSpeed(), 0xFFFF);
    EXPECT_EQ(drive->RequestedWriteSpeed(), 3528);
    const std::vector<uint8_t> page2A = drive->ModePage(0x2A);
    // Bytes 20-21 of page 2Ah show the asked write speed, 3528.
    EXPECT_EQ((page2A[20] << 8) | page2A[21], 3528);
}

TEST_F(EmulatedRecorderTest, FaultRulesAreObservable)
{
    // Sense on the second TEST UNIT READY only.
    drive->AddFault(EmulatedFault::SenseOn(0x00, {2, 0x04, 0x01}, 1, 1));
    EXPECT_TRUE(host->TestUnitReady().Good());
    EXPECT_SENSE(host->TestUnitReady(), 2, 0x04, 0x01);
    EXPECT_TRUE(host->TestUnitReady().Good());

    // Busy twice, then through.
    drive->AddFault(EmulatedFault::BusyOn(0x51, 2));
    for (int i = 0; i < 2; ++i) {
        const Answer a = host->DiscInfo();
        EXPECT_EQ(a.result.targetStatus, kTargetBusy);
        EXPECT_EQ(a.result.senseLength, 0);
    }
    EXPECT_TRUE(host->DiscInfo().Good());

    // CHECK CONDITION with no sense data for TEST UNIT READY.
    EmulatedFault noSense;
    noSense.kind = EmulatedFault::Kind::CheckWithoutSense;
    noSense.opcode = 0x00;
    drive->AddFault(noSense);
    Answer a = host->TestUnitReady();
    EXPECT_EQ(a.result.targetStatus, kTargetCheckCondition);
    EXPECT_EQ(a.result.senseLength, 0);

    EmulatedFault transportBusy;
    transportBusy.kind = EmulatedFault::Kind::TransportBusy;
    drive->AddFault(transportBusy);
    EXPECT_EQ(host->TestUnitReady().result.requestStatus, kRequestTransportBusy);

    EmulatedFault gone;
    gone.kind = EmulatedFault::Kind::TransportError;
    gone.requestStatus = kRequestError;
    gone.hostStatus = kHostUnexpectedBusFree;
    drive->AddFault(gone);
    EXPECT_EQ(host->TestUnitReady().result.hostStatus, kHostUnexpectedBusFree);

    // A short answer: the command succeeds with fewer bytes.
    drive->AddFault(EmulatedFault::ShortAnswerOn(0x51, 10));
    a = host->DiscInfo();
    EXPECT_TRUE(a.Good());
    EXPECT_EQ(a.result.transferred, 10u);
    EXPECT_EQ(host->DiscInfo().result.transferred, 34u);

    // A time-out keeps the caller for the request's time limit on the drive's clock, and the
    // command has no effect.
    ASSERT_TRUE(host->WriteParameters(1, 0, 0).Good());
    drive->AddFault(EmulatedFault::TimeoutOn(0x2A));
    const auto before = clock.Now();
    // The fake clock moves by exactly the request's 480 s limit, and the request stays pending
    // until it is aborted.
    a = host->Write(0, 1, Pattern(1, 0, 1), 480s);
    EXPECT_TRUE(a.result.timedOut);
    EXPECT_EQ(a.result.requestStatus, kRequestPending);
    EXPECT_EQ(clock.Now() - before, std::chrono::milliseconds(480s));
    EXPECT_TRUE(drive->Abort(drive->Address()));
    EXPECT_EQ(drive->Aborts(), 1);
    // The timed-out write took nothing: the next writable address is still 0.
    EXPECT_EQ(host->NextWritable(), 0);

    // Long write in progress twice; the write goes through on the third try.
    drive->AddFault(EmulatedFault::LongWriteInProgress(2));
    EXPECT_SENSE(host->Write(0, 1, Pattern(1, 0, 1)), 2, 0x04, 0x08);
    EXPECT_SENSE(host->Write(0, 1, Pattern(1, 0, 1)), 2, 0x04, 0x08);
    EXPECT_TRUE(host->Write(0, 1, Pattern(1, 0, 1)).Good());
    EXPECT_EQ(host->NextWritable(), 1);

    // After clearing, every rule is gone.
    drive->ClearFaults();
    EXPECT_TRUE(host->TestUnitReady().Good());
}

TEST_F(EmulatedRecorderTest, MediumStatesAndRemoval)
{
    // With no disc, TEST UNIT READY and READ DISC INFORMATION get 2/3A/00, while INQUIRY still
    // works.
    drive->RemoveDisc();
    EXPECT_SENSE(host->TestUnitReady(), 2, 0x3A, 0x00);
    EXPECT_SENSE(host->DiscInfo(), 2, 0x3A, 0x00);
    EXPECT_TRUE(host->Send({0x12, 0, 0, 0, 36, 0}, 36).Good()) << "INQUIRY needs no disc";
    const Answer sense = host->Send({0x03, 0, 0, 0, 18, 0}, 18);
    // REQUEST SENSE reports the same 3Ah code in byte 12.
    EXPECT_EQ(sense.data[12], 0x3A);

    drive->InsertDisc(EmulatedMedia::CdR);
    EXPECT_TRUE(host->Send({0x12, 0, 0, 0, 36, 0}, 36).Good()) << "INQUIRY doesn't take the unit attention";
    // The insert's unit attention waits through INQUIRY and is given to the first TEST UNIT READY.
    EXPECT_SENSE(host->TestUnitReady(), 6, 0x28, 0x00);
    EXPECT_TRUE(host->TestUnitReady().Good());

    // PREVENT ALLOW MEDIUM REMOVAL with byte 4 = 1 locks the tray; 0 unlocks it.
    ASSERT_TRUE(host->Send({0x1E, 0, 0, 0, 1, 0}).Good());
    EXPECT_TRUE(drive->RemovalPrevented());
    // A locked tray refuses to eject with 5/53/02 and stays closed.
    EXPECT_SENSE(host->StartStop(false, true), 5, 0x53, 0x02);
    EXPECT_FALSE(drive->TrayOpen());
    ASSERT_TRUE(host->Send({0x1E, 0, 0, 0, 0, 0}).Good());
    EXPECT_TRUE(host->StartStop(false, true).Good());
    EXPECT_TRUE(drive->TrayOpen());

    // A disc of 1000 sectors is full after 1000.
    EmulatedRecorderOptions o = Options();
    // A lead-out limit of 1000 sectors, and no kept disc, so the drive starts blank despite the
    // folder's earlier disc.
    o.leadOutLimit = 1000;
    o.keepDisc = false;
    Start(o);
    ASSERT_TRUE(host->WriteParameters(1, 0, 0).Good());
    const Answer track = host->TrackInfo(0xFF);
    // Bytes 16-19 give 1000 free blocks.
    EXPECT_EQ(track.Be32(16), 1000u) << "free blocks";
    WriteAudio(*host, 1, 999);
    // Two blocks from 999 would end at 1001, past the limit; one block at 999 fills the disc and
    // 1000 is refused.
    EXPECT_SENSE(host->Write(999, 2, Pattern(1, 0, 2)), 5, 0x21, 0x00);
    EXPECT_TRUE(host->Write(999, 1, Pattern(1, 0, 1)).Good());
    EXPECT_SENSE(host->Write(1000, 1, Pattern(1, 0, 1)), 5, 0x21, 0x00);
}

TEST_F(EmulatedRecorderTest, UnderrunSpoilsTheTrackUnlessProtectionIsOn)
{
    // With protection on, the underrun at block 40 is counted and the track stays undamaged.
    drive->AddFault(EmulatedFault::UnderrunAt(40));
    ASSERT_TRUE(host->WriteParameters(1, 0, 0, false, /*bufe=*/true).Good());
    WriteAudio(*host, 1, 100);
    EXPECT_EQ(drive->ProtectedUnderruns(), 1);
    // CLOSE TRACK is sent without a flush first.
    ASSERT_TRUE(host->CloseTrack().Good());
    EXPECT_EQ(host->TrackInfo(1).data[5] & 0x20, 0);

    // Track 2 starts at 100 + 150 = 250, so the underrun comes 30 blocks into it.
    drive->AddFault(EmulatedFault::UnderrunAt(250 + 30));
    ASSERT_TRUE(host->WriteParameters(1, 0, 0, false, /*bufe=*/false).Good());
    ASSERT_EQ(host->NextWritable(), 250);
    ASSERT_TRUE(host->Write(250, 27, Pattern(2, 0, 27)).Good());
    // The chunk 277-303 crosses 280 and is refused with 3/0C/09; a retry at 280 is refused too.
    EXPECT_SENSE(host->Write(277, 27, Pattern(2, 27, 27)), 3, 0x0C, 0x09);
    EXPECT_SENSE(host->Write(280, 27, Pattern(2, 30, 27)), 3, 0x0C, 0x09);
    ASSERT_TRUE(host->CloseTrack().Good());
    const Answer t2 = host->TrackInfo(2);
    EXPECT_EQ(t2.data[5] & 0x20, 0x20);
    // Track 2 keeps only blocks 250-279: 280 - 250 = 30.
    EXPECT_EQ(t2.Be32(24), 30u) << "what was written before the underrun";
    EXPECT_EQ(drive->ReadDiscSectors(250, 30), Pattern(2, 0, 30));

    // A drive without protection ignores the bit: it can't be set.
    EmulatedRecorderOptions o = Options();
    // A drive without underrun protection, again on a blank disc.
    o.underrunProtection = false;
    o.keepDisc = false;
    Start(o);
    // MODE SELECT with the protection bit set is refused with 5/26/00.
    EXPECT_SENSE(host->WriteParameters(1, 0, 0, false, true), 5, 0x26, 0x00);
}

TEST_F(EmulatedRecorderTest, LongOperationsTakeTheirTimeOnTheClock)
{
    ASSERT_TRUE(host->WriteParameters(1, 0, 0).Good());
    WriteAudio(*host, 1, 300);
    // An immediate flush keeps the drive busy writing for a while.
    ASSERT_TRUE(host->Sync(true).Good());
    // Still flushing, the drive answers CLOSE TRACK with 2/04/08; 2 s later it takes it.
    EXPECT_SENSE(host->CloseTrack(), 2, 0x04, 0x08);
    clock.Advance(2s);
    ASSERT_TRUE(host->CloseTrack().Good());

    // A fixation longer than the request's limit times out; the drive finishes it anyway.
    const auto start = clock.Now();
    // A 10 s limit on a fixation that takes longer: the fake clock moves exactly 10 s and the
    // request times out.
    const Answer a = host->CloseSession(false, 10s);
    EXPECT_TRUE(a.result.timedOut);
    EXPECT_EQ(clock.Now() - start, std::chrono::milliseconds(10s));
    EXPECT_SENSE(host->DiscInfo(), 2, 0x04, 0x07);
    // 10 + 35 = 45 s after the close the session is complete.
    clock.Advance(35s);
    EXPECT_EQ(host->DiscInfo().data.at(2) & 3, 2);

    // Blanking a rewritable disc; a CD-R refuses.
    EXPECT_SENSE(host->Send({0xA1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 5, 0x30, 0x05);
    drive->InsertDisc(EmulatedMedia::CdRw);
    // Takes the unit attention from the new disc; its answer isn't checked.
    host->TestUnitReady();
    ASSERT_TRUE(host->WriteParameters(1, 0, 0).Good());
    WriteAudio(*host, 1, 300);
    ASSERT_TRUE(host->CloseSession().Good());
    // 0x10 | 0x0C | 2 = 0x1E: erasable, last session complete, disc complete.
    EXPECT_EQ(host->DiscInfo().data.at(2), 0x10 | (3 << 2) | 2) << "erasable, complete";
    EXPECT_EQ(host->Toc(4, true).data.at(6) & 0x40, 0x40) << "ATIP says rewritable";
    const auto blankStart = clock.Now();
    // BLANK type 1 without the immediate bit waits on the fake clock for the minimal blank time,
    // 90 s with the default options.
    ASSERT_TRUE(host->Send({0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());  // minimal, waiting
    EXPECT_EQ(clock.Now() - blankStart, std::chrono::milliseconds(90s));
    // 0x10: still erasable, now blank with an empty session.
    EXPECT_EQ(host->DiscInfo().data.at(2), 0x10);
    EXPECT_EQ(host->NextWritable(), 0);
    EXPECT_EQ(drive->ReadDiscSectors(0, 1), std::vector<uint8_t>(kSector, 0));
}

// A session-at-once sheet: the media catalogue number at its head, the lead-in, track 1 from the
// first pregap, track 2 with its ISRC at 00:04:00, the lead-out at 00:06:00.
std::vector<std::vector<uint8_t>> SheetWithCatalogueAndIsrc()
{
    // 8-byte cue sheet entries: byte 0 is the entry kind (01 position, 02 catalogue number, 03
    // ISRC), byte 1 the track (AA for the lead-out), byte 2 the index, byte 3 the data form, and
    // bytes 5-7 an absolute MSF. Track 1's index 1 at 00:02:00 is frame 150, track 2 at 00:04:00
    // is frame 300, and the lead-out at 00:06:00 is frame 450.
    return {
        {0x02, '4', '0', '0', '6', '3', '8', '1'},   // catalogue number, digits 1-7
        {0x02, '3', '3', '3', '9', '3', '1', 0},     // digits 8-13
        {0x01, 0x00, 0x00, 0x01, 0x00, 0, 0, 0},     // lead-in, generated audio
        {0x01, 0x01, 0x00, 0x00, 0x00, 0, 0, 0},     // track 1 index 0
        {0x01, 0x01, 0x01, 0x00, 0x00, 0, 2, 0},     // track 1 index 1
        {0x03, 0x02, 'J', 'P', 'A', 'B', 'C', '0'},  // track 2's ISRC, characters 1-6
        {0x03, 0x02, '1', '0', '0', '0', '0', '1'},  // characters 7-12
        {0x01, 0x02, 0x01, 0x00, 0x00, 0, 4, 0},     // track 2 index 1
        {0x01, 0xAA, 0x01, 0x01, 0x00, 0, 6, 0},     // lead-out
    };
}

// Joins the entries into one sheet in their order.
std::vector<uint8_t> Flat(const std::vector<std::vector<uint8_t>>& entries)
{
    std::vector<uint8_t> out;
    for (const auto& e : entries) out.insert(out.end(), e.begin(), e.end());
    return out;
}

// The drive checks the catalogue number and ISRC entries of a session-at-once cue sheet, takes
// nothing from a refused sheet, and keeps both in the exported cue file and with the disc.
TEST_F(EmulatedRecorderTest, KeepsTheCatalogueNumberAndIsrcsOfACueSheet)
{
    // Write type 2 takes a cue sheet.
    ASSERT_TRUE(host->WriteParameters(2, 0, 0).Good());
    using Sheet = std::vector<std::vector<uint8_t>>;
    const Sheet good = SheetWithCatalogueAndIsrc();
    // Each case spoils one thing in a copy of the good sheet.
    const struct {
        const char* why;
        std::function<void(Sheet&)> change;
    } refused[] = {
        {"the catalogue number after the lead-in",
         [](Sheet& s) { std::rotate(s.begin(), s.begin() + 2, s.begin() + 3); }},
        {"half a catalogue number", [](Sheet& s) { s.erase(s.begin() + 1); }},
        {"a letter among its digits", [](Sheet& s) { s[0][4] = 'A'; }},
        {"its last byte set", [](Sheet& s) { s[1][7] = '0'; }},
        {"an ISRC after the first entry of its track", [](Sheet& s) { std::rotate(s.begin() + 5, s.begin() + 7, s.begin() + 8); }},
        {"an ISRC naming another track", [](Sheet& s) { s[5][1] = s[6][1] = 3; }},
        {"half an ISRC", [](Sheet& s) { s.erase(s.begin() + 6); }},
        {"a lower-case ISRC", [](Sheet& s) { s[5][2] = 'j'; }},
        {"letters in the ISRC's year", [](Sheet& s) { s[6][2] = 'X'; }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.why);
        Sheet sheet = good;
        c.change(sheet);
        EXPECT_SENSE(host->CueSheet(Flat(sheet)), 5, 0x26, 0x00);
        // A write at the sheet's first address is refused, so the refused sheet left nothing in
        // force.
        EXPECT_SENSE(host->Write(-150, 1, Pattern(1, 0, 1)), 5, 0x2C, 0x00);  // nothing was taken
    }

    ASSERT_TRUE(host->CueSheet(Flat(good)).Good());
    int32_t lba = -150;
    // 18 writes of 25 cover 450 sectors from -150, up to the lead-out at frame 450 (address 300).
    for (int32_t done = 0; done < 450; done += 25, lba += 25)
        ASSERT_TRUE(host->Write(lba, 25, Pattern(1, done, 25)).Good()) << lba;
    ASSERT_TRUE(host->Sync().Good());
    // Track 2 at frame 300 is address 150, which the cue file gives as 00:02:00 from the start of
    // the file.
    const std::string cue =
        "CATALOG 4006381333931\n"
        "FILE \"disc.bin\" BINARY\n"
        "  TRACK 01 AUDIO\n"
        "    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n"
        "    ISRC JPABC0100001\n"
        "    INDEX 01 00:02:00\n";
    EXPECT_EQ(ReadText(drive->CuePath()), cue);
    // Address 0 holds sheet sector 150, since the first 150 sectors went to the pregap.
    EXPECT_EQ(drive->ReadDiscSectors(0, 300), Pattern(1, 150, 300));

    // A new drive over the same folder keeps them with the disc.
    Start(Options());
    // The catalogue number and ISRCs come back from the folder with the disc; track 1 has no ISRC.
    EXPECT_EQ(drive->Disc().catalog, "4006381333931");
    ASSERT_EQ(drive->Disc().tracks.size(), 2u);
    EXPECT_EQ(drive->Disc().tracks[0].isrc, "");
    EXPECT_EQ(drive->Disc().tracks[1].isrc, "JPABC0100001");
}

TEST_F(EmulatedRecorderTest, TheDiscStaysInItsFolder)
{
    // Multisession field 3, so closing the session leaves the disc appendable.
    ASSERT_TRUE(host->WriteParameters(1, 0, 0, false, false, /*multi=*/3).Good());
    WriteAudio(*host, 1, 400);
    ASSERT_TRUE(host->CloseSession().Good());
    const int32_t next = host->NextWritable();

    // A new drive over the same folder finds the same disc.
    Start(Options());
    // A new drive sees the same appendable disc and the same next writable address.
    EXPECT_EQ(host->DiscInfo().data.at(2) & 3, 1);
    EXPECT_EQ(host->NextWritable(), next);
    EXPECT_EQ(drive->ReadDiscSectors(0, 400), Pattern(1, 0, 400));

    // A damaged layout file is not trusted: the drive starts with a blank disc.
    {
        // The scope closes the stream, so the file is written before the next drive opens it.
        std::ofstream(folder.Path() / "medium.layout") << "orvane-emulated-disc 1\nmedia cdr 0 0 x\n";
    }
    Start(Options());
    // Disc status 0: blank.
    EXPECT_EQ(host->DiscInfo().data.at(2) & 3, 0);
}

TEST_F(EmulatedRecorderTest, CdInfoReadsTheExportedDisc)
{
    // The test is skipped when the tool isn't installed.
    ORVANE_REQUIRE_TOOL("cd-info", "libcdio-utils");
    RecordTwoTrackDisc();
    // cd-info reads the exported cue sheet and bin file; stderr is joined to stdout so a failure
    // shows all of the tool's output.
    const orvane::test::ShellRun run = orvane::test::Shell(
        "cd-info --no-device-info --no-cddb --cue-file " + orvane::test::Quote(drive->CuePath()) + " 2>&1");
    const std::string& output = run.out;
    ASSERT_EQ(run.status, 0) << output;
    EXPECT_NE(output.find("CD-ROM Track List (1 - 2)"), std::string::npos) << output;
    // The tool's list matches the TOC: track 1 at 00:02:00 (address 0), track 2 at 00:10:22 (622),
    // and the lead-out, track 170 = 0xAA, at 00:14:22 (922).
    EXPECT_NE(output.find("1: 00:02:00  000000 audio"), std::string::npos) << output;
    EXPECT_NE(output.find("2: 00:10:22  000622 audio"), std::string::npos) << output;
    EXPECT_NE(output.find("170: 00:14:22  000922 leadout"), std::string::npos) << output;
}

TEST(EmulatedRecorderFactoryTest, EnabledByTheEnvironment)
{
    TempFolder parent;
    const std::filesystem::path folder = parent.Path() / "disc";
    ::unsetenv(kEmulatedRecorderVariable);
    // No drive without the variable, and none when it is empty.
    EXPECT_EQ(CreateEmulatedRecorderFromEnvironment(), nullptr);
    ::setenv(kEmulatedRecorderVariable, "", 1);
    EXPECT_EQ(CreateEmulatedRecorderFromEnvironment(), nullptr);
    ::setenv(kEmulatedRecorderVariable, folder.c_str(), 1);
    FakeClock clock;
    auto recorder = CreateEmulatedRecorderFromEnvironment(clock);
    ::unsetenv(kEmulatedRecorderVariable);
    ASSERT_NE(recorder, nullptr);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The folder the factory makes has mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    Host host(*recorder);
    const Answer inq = host.Send({0x12, 0, 0, 0, 36, 0}, 36);
    // With no identity variable the drive gives the default product name.
    EXPECT_EQ(std::string(inq.data.begin() + 16, inq.data.begin() + 27), "CRD-BP1500P");
}

}  // namespace
}  // namespace orvane::platform
