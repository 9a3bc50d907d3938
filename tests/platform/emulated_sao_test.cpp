// The emulated drive writing a session at once from a cue sheet, and raw: what it refuses, as a
// strict drive does, and what it keeps of the CD-TEXT a lead-in carried. The whole road through
// the engine is tested with the recorders; here the drive answers commands built by hand.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/scsi/emulated_recorder.h"

namespace orvane::platform {
namespace {

using Bytes = std::vector<uint8_t>;

// Holds a command's outcome and the bytes it returned, with shorthands for success and for the
// sense key, ASC and ASCQ in fixed-format sense data (bytes 2, 12 and 13).
struct Answer {
    ScsiResult result;
    Bytes data;
    bool Good() const { return result.requestStatus == kRequestCompleted && result.targetStatus == kTargetGood; }
    EmulatedSense Sense() const { return {uint8_t(result.sense[2] & 0x0F), result.sense[12], result.sense[13]}; }
};

// Each test gets a fresh drive on a blank disc, in its own work folder, that keeps no disc
// afterwards and has no fixation delay, since no test advances the clock.
class EmulatedSaoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.Valid());
        EmulatedRecorderOptions options;
        options.folder = work.Path();
        options.keepDisc = false;
        options.fixationTime = {};
        drive = std::make_unique<EmulatedRecorder>(options, clock);
        ASSERT_TRUE(drive->Valid());
        // Opcode 00h is TEST UNIT READY, and its answer is ignored.
        Send({0x00, 0, 0, 0, 0, 0});  // the medium change of the fresh disc
    }

    // A nonzero `in` asks for that many bytes back and wins over `out`; with neither, the command
    // has no data phase. `out` is a by-value copy, so its buffer outlives Execute, and received
    // data is cut to what the drive reports it transferred.
    Answer Send(std::initializer_list<uint8_t> cdb, size_t in = 0, Bytes out = {})
    {
        ScsiRequest rq;
        rq.address = drive->Address();
        std::copy(cdb.begin(), cdb.end(), rq.cdb.begin());
        rq.cdbLength = static_cast<uint8_t>(cdb.size());
        Answer a;
        if (in > 0) {
            a.data.assign(in, 0);
            rq.direction = DataDirection::In;
            rq.data = a.data.data();
            rq.length = in;
        } else if (!out.empty()) {
            rq.direction = DataDirection::Out;
            rq.data = out.data();
            rq.length = out.size();
        }
        a.result = drive->Execute(rq);
        if (in > 0) a.data.resize(a.result.transferred);
        return a;
    }

    // Page 05h with write type `type` (2 session-at-once, 3 raw) and data block type `block`.
    void SetWriteType(uint8_t type, uint8_t block)
    {
        // MODE SENSE(10) for page 05h: an 8-byte header and the 52-byte write parameters page, 60
        // bytes in all.
        Answer sense = Send({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 60, 0}, 60);
        ASSERT_TRUE(sense.Good());
        Bytes page(sense.data.begin(), sense.data.begin() + 8 + 52);
        // The header is zeroed because MODE SELECT treats the mode data length as reserved.
        std::fill(page.begin(), page.begin() + 8, uint8_t{0});
        // The upper bits of both bytes are kept and only their low nibbles change.
        page[8 + 2] = static_cast<uint8_t>((page[8 + 2] & 0xF0) | type);
        page[8 + 4] = static_cast<uint8_t>((page[8 + 4] & 0xF0) | block);
        // MODE SELECT(10) with the PF bit set; the 60-byte length fits the low length byte.
        ASSERT_TRUE(Send({0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(page.size()), 0}, 0, page).Good());
    }

    Answer CueSheet(const Bytes& sheet)
    {
        // SEND CUE SHEET puts the length in bytes 7 and 8 only, so a sheet may be at most 65535
        // bytes.
        return Send({0x5D, 0, 0, 0, 0, 0, 0, uint8_t(sheet.size() >> 8), uint8_t(sheet.size()), 0}, 0, sheet);
    }

    // WRITE(10) with a big-endian address, where a negative address such as -150 goes out in two's
    // complement; `count` blocks of `blockSize` bytes are all set to `fill`.
    Answer Write(int32_t lba, uint16_t count, size_t blockSize, uint8_t fill = 0)
    {
        const auto a = static_cast<uint32_t>(lba);
        return Send({0x2A, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, uint8_t(count >> 8),
                     uint8_t(count), 0},
                    0, Bytes(count * blockSize, fill));
    }

    PrivateWorkDir work{"emulated-sao"};
    FakeClock clock;
    std::unique_ptr<EmulatedRecorder> drive;
};

// One audio track from 00:02:00 to 00:06:00 after the first pregap; `leadIn` the lead-in's form.
Bytes OneTrackSheet(uint8_t leadIn = 0x01)
{
    // Each 8-byte entry is control/ADR, track, index, data form, SCMS and then minutes, seconds
    // and frames. Index 1 at 00:02:00 (150 frames) is LBA 0 and the lead-out (AAh) at 00:06:00 is
    // LBA 300, so the track is 300 blocks.
    return {0x01, 0x00, 0x00, leadIn, 0, 0, 0, 0,  //
            0x01, 0x01, 0x00, 0x00, 0, 0, 0, 0,    //
            0x01, 0x01, 0x01, 0x00, 0, 0, 2, 0,    //
            0x01, 0xAA, 0x01, 0x01, 0, 0, 6, 0};
}

TEST_F(EmulatedSaoTest, CueSheetRefusals)
{
    // ASC 2Ch is a command sequence error and 26h an invalid field in the parameter list.
    const EmulatedSense sequence{5, 0x2C, 0x00};
    const EmulatedSense badField{5, 0x26, 0x00};
    EXPECT_EQ(CueSheet(OneTrackSheet()).Sense(), sequence) << "not in session-at-once mode";
    SetWriteType(2, 0);
    Bytes noLeadOut = OneTrackSheet();
    // The lead-out entry is dropped.
    noLeadOut.resize(24);
    Bytes backwards = OneTrackSheet();
    backwards[8 * 3 + 6] = 1;  // the lead-out before index 1
    Bytes notFromThePregap = OneTrackSheet();
    // The first pregap no longer starts at 00:00:00.
    notFromThePregap[8 + 6] = 1;
    Bytes secondTrackSkipped = OneTrackSheet();
    // Index 1 now names track 2, so track 1 never gets an index 1.
    secondTrackSkipped[8 * 2 + 1] = 2;
    for (const Bytes& sheet : {noLeadOut, backwards, notFromThePregap, secondTrackSkipped})
        EXPECT_EQ(CueSheet(sheet).Sense(), badField);
    // 20 bytes is not a multiple of 8, which gives ASC 1Ah, a parameter list length error.
    EXPECT_EQ(CueSheet(Bytes(20, 0)).Sense(), (EmulatedSense{5, 0x1A, 0x00})) << "not whole entries";
    // The refused sheets leave nothing behind that blocks the valid one.
    EXPECT_TRUE(CueSheet(OneTrackSheet()).Good());
}

TEST_F(EmulatedSaoTest, WritesGoWhereTheCueSheetSays)
{
    SetWriteType(2, 0);
    ASSERT_TRUE(CueSheet(OneTrackSheet()).Good());
    // ASC 21h/02h is an invalid address for write.
    const EmulatedSense wrongAddress{5, 0x21, 0x02};
    EXPECT_EQ(Write(0, 1, 2352).Sense(), wrongAddress) << "the pregap comes first";
    // LBA -11634 is where the lead-in starts, 11484 blocks ahead of the 150-block pregap.
    EXPECT_EQ(Write(-11634, 1, 96).Sense(), wrongAddress) << "no CD-TEXT announced";
    EXPECT_TRUE(Write(-150, 150, 2352).Good());
    EXPECT_TRUE(Write(0, 299, 2352, 0x5A).Good());
    // The flush before the lead-out leaves the session open.
    EXPECT_TRUE(Send({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());
    EXPECT_TRUE(drive->Disc().sessions.empty());
    // Two blocks from 299 would reach LBA 300, where the lead-out begins.
    EXPECT_EQ(Write(299, 2, 2352).Sense(), wrongAddress) << "nothing past the lead-out";
    EXPECT_TRUE(Write(299, 1, 2352, 0x5A).Good());
    EXPECT_TRUE(Send({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());
    const EmulatedDiscLayout disc = drive->Disc();
    ASSERT_EQ(disc.tracks.size(), 1u);
    EXPECT_EQ(disc.tracks[0].start, 0);
    EXPECT_EQ(disc.tracks[0].length, 300);
    EXPECT_TRUE(disc.complete);
    EXPECT_TRUE(drive->ReadDiscSectors(0, 300) == Bytes(300 * 2352, 0x5A));
    // READ TOC format 5 asks for CD-TEXT; ASC 24h is an invalid field in the CDB.
    EXPECT_EQ(Send({0x43, 0, 5, 0, 0, 0, 0, 0, 64, 0}, 64).Sense(), (EmulatedSense{5, 0x24, 0x00}))
        << "no CD-TEXT on this disc";
}

TEST_F(EmulatedSaoTest, CdTextOfTheLeadInIsKeptOnce)
{
    SetWriteType(2, 0);
    ASSERT_TRUE(CueSheet(OneTrackSheet(0x41)).Good());
    // Five packs 01..05 (every symbol the pack's number), repeated from the first after the last.
    Bytes text;
    // Twelve packs of 24 six-bit symbols fill three 96-byte subcode blocks.
    for (int pack = 0; pack < 12; ++pack) text.insert(text.end(), 24, uint8_t(1 + pack % 5));
    Bytes lead = text;
    while (lead.size() < 11484u * 96) lead.insert(lead.end(), text.begin(), text.end());
    lead.resize(11484u * 96);
    // The lead-in goes out in blocks of 677, as 16 full writes and a last one of 11484 - 16·677 =
    // 652 blocks.
    for (int32_t at = 0; at < 11484; at += 677) {
        const uint16_t n = static_cast<uint16_t>(std::min(677, 11484 - at));
        const auto a = static_cast<uint32_t>(-11634 + at);
        ASSERT_TRUE(Send({0x2A, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, uint8_t(n >> 8),
                          uint8_t(n), 0},
                         0, Bytes(lead.begin() + at * 96, lead.begin() + (at + n) * 96))
                        .Good());
    }
    // One write carries the pregap and the whole track: 150 + 300 = 450 blocks.
    ASSERT_TRUE(Write(-150, 450, 2352).Good());
    ASSERT_TRUE(Send({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());

    // Symbols of value v (six bits) give pack bytes of the pattern vvvvvv vv|vvvv vvvv|vv vvvvvv.
    const Answer toc = Send({0x43, 0, 5, 0, 0, 0, 0, 0x01, 0x00, 0}, 256);
    ASSERT_TRUE(toc.Good());
    // A 4-byte header and one 18-byte pack for each of the five distinct packs, as each 24-symbol
    // pack packs into 18 bytes.
    ASSERT_EQ(toc.data.size(), 4u + 5 * 18);
    // The length field leaves out its own two bytes: 2 + 90 = 92.
    EXPECT_EQ(toc.data[1], 2 + 5 * 18);
    for (int pack = 0; pack < 5; ++pack) {
        const uint8_t v = uint8_t(1 + pack);
        // For v = 1 the three bytes are 04h, 10h and 41h.
        const Bytes want = {uint8_t(v << 2 | v >> 4), uint8_t((v & 15) << 4 | v >> 2), uint8_t((v & 3) << 6 | v)};
        for (int i = 0; i < 18; ++i) EXPECT_EQ(toc.data[4 + 18 * pack + i], want[i % 3]) << pack << " " << i;
    }
    // The drive also stores the kept packs in disc.cdt in the work folder.
    EXPECT_EQ(std::filesystem::file_size(work.Path() / "disc.cdt"), 5u * 18);
}

TEST_F(EmulatedSaoTest, RawWritingStartsAtTheLeadIn)
{
    SetWriteType(3, 1);
    const EmulatedSense wrongAddress{5, 0x21, 0x02};
    // Raw writing does not start at the pregap.
    EXPECT_EQ(Write(-150, 1, 2368).Sense(), wrongAddress);
    // Sense key 0Bh is an aborted command and ASC 4Bh a data phase error, since a raw block here
    // is 2368 bytes, not 2352.
    EXPECT_EQ(Write(-11634, 1, 2352).Sense(), (EmulatedSense{0x0B, 0x4B, 0x00})) << "blocks carry their subcode";
    EXPECT_TRUE(Write(-11634, 10, 2368).Good());
    // Ten blocks are written, so the next write must be at -11624.
    EXPECT_EQ(Write(-11634, 1, 2368).Sense(), wrongAddress) << "in order only";
    EXPECT_TRUE(Write(-11624, 1, 2368).Good());
    // Changing back to session-at-once mode is accepted, but the cue sheet after it is not.
    SetWriteType(2, 0);
    EXPECT_EQ(CueSheet(OneTrackSheet()).Sense(), (EmulatedSense{5, 0x2C, 0x00})) << "raw writing under way";
}

}  // namespace
}  // namespace orvane::platform
