// Disc at once on the MMC recorders, against bytes written out by hand from the MMC cue-sheet
// format and the CD subcode rules: the cue sheets of a few discs, the refusal of a short two-part
// pregap, the packing of CD-TEXT into R-W subcode, the raw subcode tables at their capacity and
// the Q subcode of chosen sectors, and the vendor form's command sequence.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/scsi/emulated_recorder.h"
#include "platform/scsi/scripted_transport.h"
#include "recording/families/mmc/mmc_models.h"
#include "recording/layout/cd_text.h"
#include "recording/layout/disc_layout.h"
#include "recording/layout/msf.h"
#include "recording/layout/raw_subcode.h"
#include "recording/scsi/engine_codes.h"
#include "recording/scsi/msgvec.h"
#include "recording/write/sector.h"
#include "recording/write/tao_writer.h"

#include "cue_fixture.h"

namespace orvane::recording {
namespace {

using testing::Point;
using testing::Track;

using platform::ScriptedTransport;
using Reply = ScriptedTransport::Reply;
using Bytes = std::vector<uint8_t>;

// Audio track entry: only the number and 2352-byte blocks are set, and every other field keeps its
// default, which the cue-sheet expectations below read as audio (control 01h, data form 00h).
TrackEntry Audio(uint8_t number)
{
    TrackEntry t;
    t.trackNumber = number;
    t.blockLength = 2352;
    return t;
}

// Mode 1 data track with 2048-byte user blocks by default; the raw test passes 2352 because it
// hands over whole sectors it built itself.
TrackEntry Mode1(uint8_t number, uint16_t blockLength = 2048)
{
    TrackEntry t;
    t.trackNumber = number;
    t.blockLength = blockLength;
    t.dataMode = 1;
    t.dataTrack = true;
    return t;
}

// Two audio tracks: track 2 at 03:00:00, the lead-out at 05:00:00.
struct TwoAudio {
    DiscInfo disc;
    CueData cue;
    // Point takes (track, index, minutes, seconds, frames), and track 1 starts at 00:02:00 after a
    // pregap from 00:00:00. LBA runs 150 frames behind MSF, so track 2 begins at 13500 - 150 =
    // 13350 and the lead-out at 22500 - 150 = 22350, the values the Q subcode test uses.
    TwoAudio()
    {
        disc.tracks = {Audio(1), Audio(2)};
        cue = {&disc, {Point(1, 0, 0, 0, 0), Point(1, 1, 0, 2, 0), Point(2, 1, 3, 0, 0), Point(0xAA, 1, 5, 0, 0)}};
    }
};

// An audio track, then a mode 1 track whose pregap runs from 03:00:00 to `indexOne`.
struct AudioThenData {
    DiscInfo disc;
    CueData cue;
    // `indexOne` is the MSF of track 2's index 1, so the pregap length is its distance from
    // 03:00:00: {3, 3, 0} gives 3 s = 225 frames, and {3, 2, 74} gives 2 s 74 f = 224 frames.
    explicit AudioThenData(std::array<uint8_t, 3> indexOne)
    {
        disc.tracks = {Audio(1), Mode1(2)};
        cue = {&disc,
               {Point(1, 0, 0, 0, 0), Point(1, 1, 0, 2, 0), Point(2, 0, 3, 0, 0),
                Point(2, 1, indexOne[0], indexOne[1], indexOne[2]), Point(0xAA, 1, 5, 0, 0)}};
    }
};

// Joins the 8-byte entries in order, so a whole sheet compares with one byte list written as rows
// of eight.
Bytes Flat(const std::vector<CueSheetEntry>& sheet)
{
    Bytes out;
    for (const CueSheetEntry& e : sheet) out.insert(out.end(), e.begin(), e.end());
    return out;
}

TEST(MmcCueSheet, TwoAudioTracks)
{
    TwoAudio d;
    std::vector<CueSheetEntry> sheet;
    ASSERT_EQ(MakeMmcCueSheet(d.cue, false, sheet), kOk);
    // Each 8-byte row reads control/ADR, track, index, data form, SCMS, then the minute, second
    // and frame of that point.
    const Bytes want = {
        0x01, 0x00, 0x00, 0x01, 0x00, 0, 0, 0,   // lead-in, generated audio
        0x01, 0x01, 0x00, 0x00, 0x00, 0, 0, 0,   // track 1 index 0
        0x01, 0x01, 0x01, 0x00, 0x00, 0, 2, 0,   // track 1 index 1
        0x01, 0x02, 0x01, 0x00, 0x00, 3, 0, 0,   // track 2 index 1
        0x01, 0xAA, 0x01, 0x01, 0x00, 5, 0, 0};  // lead-out
    EXPECT_EQ(Flat(sheet), want);

    // The same vector is filled again, this time with CD-TEXT wanted. The front must now read 41h
    // where the first call left 01h, so the call replaces the sheet rather than appending to it.
    ASSERT_EQ(MakeMmcCueSheet(d.cue, true, sheet), kOk);
    EXPECT_EQ(sheet.front()[3], 0x41) << "the lead-in carries the CD-TEXT";
    EXPECT_EQ(sheet.back()[3], 0x01) << "the lead-out does not";
}

// The pregap of a data track after audio is split 75 frames in. Its first second keeps the audio
// control and form, then a second index-0 row at 03:01:00 switches to control 41h and mode 1 form
// 10h, and the lead-out follows the data track with form 14h.
TEST(MmcCueSheet, DataTrackAfterAudioGetsTheSplitPregap)
{
    AudioThenData d({3, 3, 0});  // 225 frames
    std::vector<CueSheetEntry> sheet;
    ASSERT_EQ(MakeMmcCueSheet(d.cue, false, sheet), kOk);
    const Bytes want = {
        0x01, 0x00, 0x00, 0x01, 0x00, 0, 0, 0,  // lead-in: the first track is audio
        0x01, 0x01, 0x00, 0x00, 0x00, 0, 0, 0,
        0x01, 0x01, 0x01, 0x00, 0x00, 0, 2, 0,
        0x01, 0x02, 0x00, 0x00, 0x00, 3, 0, 0,  // pregap, first part: audio control and form
        0x41, 0x02, 0x00, 0x10, 0x00, 3, 1, 0,  // 75 frames later: the data track's own
        0x41, 0x02, 0x01, 0x10, 0x00, 3, 3, 0,
        0x41, 0xAA, 0x01, 0x14, 0x00, 5, 0, 0};  // lead-out generated as mode 1
    EXPECT_EQ(Flat(sheet), want);
}

TEST(MmcCueSheet, CatalogueIsrcAndCopyBit)
{
    TwoAudio d;
    d.disc.catalogPresent = true;
    d.disc.catalog = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3'};
    d.disc.tracks[0].isrcPresent = true;
    d.disc.tracks[0].isrc = {'D', 'E', 'A', 'B', 'C', '9', '9', '0', '0', '0', '0', '1'};
    d.disc.tracks[1].copyBit = true;
    d.disc.tracks[1].preEmphasis = true;
    std::vector<CueSheetEntry> sheet;
    ASSERT_EQ(MakeMmcCueSheet(d.cue, false, sheet), kOk);
    // The 13 catalogue digits go out as ADR 2 rows of seven and six, the last padded with zero.
    // Track 1's 12 ISRC characters go out as two ADR 3 rows of six, between the lead-in and that
    // track's index 0. Track 2's pre-emphasis turns its control to 11h, its copy bit sets SCMS to
    // 80h, and the lead-out row carries the same 11h.
    const Bytes want = {
        0x02, '1', '2', '3', '4', '5', '6', '7',  // the catalogue number heads the sheet
        0x02, '8', '9', '0', '1', '2', '3', 0,
        0x01, 0x00, 0x00, 0x01, 0x00, 0, 0, 0,  // then the lead-in
        0x03, 0x01, 'D', 'E', 'A', 'B', 'C', '9',
        0x03, 0x01, '9', '0', '0', '0', '0', '1',
        0x01, 0x01, 0x00, 0x00, 0x00, 0, 0, 0,
        0x01, 0x01, 0x01, 0x00, 0x00, 0, 2, 0,
        0x11, 0x02, 0x01, 0x00, 0x80, 3, 0, 0,  // pre-emphasis, SCMS for the copy bit
        0x11, 0xAA, 0x01, 0x01, 0x00, 5, 0, 0};
    EXPECT_EQ(Flat(sheet), want);
}

TEST(MmcCueSheet, RefusesCuesItCannotDescribe)
{
    std::vector<CueSheetEntry> sheet;
    TwoAudio noLeadOut;
    // A cue whose last point is not the lead-out is refused with -314.
    noLeadOut.cue.points.pop_back();
    EXPECT_EQ(MakeMmcCueSheet(noLeadOut.cue, false, sheet), -314);
    TwoAudio extraTrack;
    // A point for track 3, which the disc's two-track list does not describe.
    extraTrack.cue.points.insert(extraTrack.cue.points.end() - 1, Point(3, 1, 4, 0, 0));
    EXPECT_EQ(MakeMmcCueSheet(extraTrack.cue, false, sheet), -314);
    TwoAudio noIndexOne;
    // Track 1 is left with indexes 0 and 2 but no index 1.
    noIndexOne.cue.points[1].index = 2;
    EXPECT_EQ(MakeMmcCueSheet(noIndexOne.cue, false, sheet), -314);
    TwoAudio backwards;
    // Track 2's index 1 at 00:01:00 now comes before track 1's at 00:02:00.
    backwards.cue.points[2] = Point(2, 1, 0, 1, 0);
    EXPECT_EQ(MakeMmcCueSheet(backwards.cue, false, sheet), -314);
    TwoAudio badMode;
    // Only the data mode is wrong here, and it gets its own code rather than -314.
    badMode.disc.tracks[1].dataMode = 4;
    EXPECT_EQ(MakeMmcCueSheet(badMode.cue, false, sheet), kInvalidDataType);
    // After these refusals nothing of a sheet is left in `sheet`.
    EXPECT_TRUE(sheet.empty());
}

// Fixture without a drive behind it: the recorder for driver 0x0F07 talks to a ScriptedTransport.
// Requests() on the transport lists every command sent, and Queue() hands it a reply for a coming
// command.
class MmcOnScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeviceDescription d;
        d.deviceClass = kDeviceClassRecorder;
        d.driverId = id;
        recorder = MmcModels.Create(DeviceContext{&transport, &clock, nullptr}, d);
    }
    platform::FakeClock clock;
    ScriptedTransport transport{&clock};
    DriverId id = 0x0F07;
    std::unique_ptr<MmcRecorder> recorder;
};

TEST_F(MmcOnScript, ShortTwoPartPregapIsThrownWithNothingSent)
{
    // 224 frames is one frame short of the 225 the cue-sheet test above accepts. Building the
    // sheet throws code -315, and BeginDisc for disc at once throws as well, both before any
    // command reaches the transport.
    AudioThenData d({3, 2, 74});  // 224 frames
    try {
        recorder->BuildMmcCueSheet(d.cue);
        FAIL() << "not thrown";
    } catch (const MSGVEC& e) {
        EXPECT_EQ(e.code, -315);
    }
    DiscLayout layout;
    layout.cueData = &d.cue;
    recorder->writeMethod = kWriteDiscAtOnce;
    EXPECT_THROW(recorder->BeginDisc(layout), MSGVEC);
    EXPECT_TRUE(transport.Requests().empty());
}

TEST_F(MmcOnScript, CueSheetGoesOutWithItsLength)
{
    TwoAudio d;
    ASSERT_EQ(recorder->BuildMmcCueSheet(d.cue), kOk);
    ASSERT_EQ(transport.Requests().size(), 1u);
    const auto& sent = transport.Requests()[0];
    // Five rows of 8 bytes make 40, carried in byte 8 of SEND CUE SHEET (5Dh) and sent as 40 bytes
    // of data.
    EXPECT_EQ(sent.cdb, (Bytes{0x5D, 0, 0, 0, 0, 0, 0, 0, 40, 0}));
    EXPECT_EQ(sent.dataOut.size(), 40u);

    // A CHECK CONDITION with sense key 5, ASC 26h on the send comes back as -314.
    transport.Queue(Reply::Check(5, 0x26, 0));
    EXPECT_EQ(recorder->BuildMmcCueSheet(d.cue), -314);
}

TEST(CdTextPacking, PackRwSubcode)
{
    uint8_t out[24];
    const uint8_t ones[18] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    PackRwSubcode(out, ones);
    // 18 bytes are 144 bits, cut into 24 six-bit symbols, each in the low six bits of an output
    // byte, so all ones give 3Fh everywhere. In the second input, 01h 02h 03h are the bits 000000
    // 010000 001000 000011, hence 00h 10h 08h 03h.
    EXPECT_EQ(Bytes(out, out + 24), Bytes(24, 0x3F));

    const uint8_t in[18] = {0x01, 0x02, 0x03, 0xAB, 0xCD, 0xEF, 0xFF, 0x00, 0xFF,
                            0x00, 0x00, 0x00, 0x80, 0x40, 0x20, 0x12, 0x34, 0x56};
    PackRwSubcode(out, in);
    const Bytes want = {0x00, 0x10, 0x08, 0x03, 0x2A, 0x3C, 0x37, 0x2F, 0x3F, 0x30, 0x03, 0x3F,
                        0x00, 0x00, 0x00, 0x00, 0x20, 0x04, 0x00, 0x20, 0x04, 0x23, 0x11, 0x16};
    EXPECT_EQ(Bytes(out, out + 24), want);
}

// ---- Raw subcode ----

constexpr int32_t kLeadIn = -11634;  // 97:26:66

Bytes Q(RawSubcodeTables& tables, int32_t lba)
{
    // Filled with EEh first so that a byte the call leaves unwritten cannot pass for a zero; a
    // failure reports the LBA asked for.
    Bytes q(16, 0xEE);
    EXPECT_EQ(MakeQSubcode(tables, lba, q.data()), kOk) << lba;
    return q;
}

TEST(RawSubcode, QOfChosenSectors)
{
    TwoAudio d;
    RawSubcodeTables tables;
    ASSERT_EQ(BuildRawSubcodes(d.cue, kLeadIn, tables), kOk);
    // Two tracks plus the A0h, A1h and A2h entries make five; the A2h entry points at the
    // lead-out, 05:00:00.
    ASSERT_EQ(tables.toc.size(), 5u);
    EXPECT_EQ(tables.toc[4], (LeadInTocEntry{0x01, 0, 0xA2, 0, 0, 0, 0, 0x05, 0x00, 0x00}));

    // The lead-in: each table entry three frames running, with the running time.
    EXPECT_EQ(Q(tables, kLeadIn), (Bytes{0x01, 0, 0x01, 0, 0, 0x00, 0, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0}));
    // In the lead-in, byte 2 is the entry's point, bytes 3-5 the running time in BCD and bytes 7-9
    // the point's time. Frame 3 shows the entry for track 2, at 03:00:00.
    EXPECT_EQ(Q(tables, kLeadIn + 3), (Bytes{0x01, 0, 0x02, 0, 0, 0x03, 0, 0x03, 0x00, 0x00, 0, 0, 0, 0, 0, 0}));
    // Frame 6 shows A0h, whose minute byte holds the first track number, 1.
    EXPECT_EQ(Q(tables, kLeadIn + 6), (Bytes{0x01, 0, 0xA0, 0, 0, 0x06, 0, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0}));
    // Five entries of three frames make a cycle of 15, so frame 16 falls again in track 1's entry;
    // the running time reads 16 in BCD.
    EXPECT_EQ(Q(tables, kLeadIn + 16), (Bytes{0x01, 0, 0x01, 0, 0, 0x16, 0, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0}));
    // Track 1's pregap counts down to its start, with P set.
    EXPECT_EQ(Q(tables, -150), (Bytes{0x01, 0x01, 0x00, 0x00, 0x01, 0x74, 0, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0x80}));
    // One frame before the start, the relative time has counted down to 00:00:00 while the
    // absolute time reads 00:01:74.
    EXPECT_EQ(Q(tables, -1), (Bytes{0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0, 0x00, 0x01, 0x74, 0, 0, 0, 0, 0, 0x80}));
    // At LBA 0 index 1 begins, the relative time restarts from zero and P clears.
    EXPECT_EQ(Q(tables, 0), (Bytes{0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0}));
    // The last 150 frames before track 2 (at LBA 13350) are its pause.
    EXPECT_EQ(Q(tables, 13199), (Bytes{0x01, 0x01, 0x01, 0x02, 0x55, 0x74, 0, 0x02, 0x57, 0x74, 0, 0, 0, 0, 0, 0}));
    // Track 1's last sector, LBA 13199, still reads index 1, with relative 02:55:74 (13199 frames)
    // and absolute 02:57:74 (150 more). The next sector belongs to track 2's index 0, counting
    // down from 00:01:74 with P set.
    EXPECT_EQ(Q(tables, 13200), (Bytes{0x01, 0x02, 0x00, 0x00, 0x01, 0x74, 0, 0x02, 0x58, 0x00, 0, 0, 0, 0, 0, 0x80}));
    // Track 2's index 1 lands on absolute 03:00:00.
    EXPECT_EQ(Q(tables, 13350), (Bytes{0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0, 0x03, 0x00, 0x00, 0, 0, 0, 0, 0, 0}));
    // The lead-out at 05:00:00 (LBA 22350): P set 150 frames, then toggling every 19.
    EXPECT_EQ(Q(tables, 22350), (Bytes{0x01, 0xAA, 0x01, 0x00, 0x00, 0x00, 0, 0x05, 0x00, 0x00, 0, 0, 0, 0, 0, 0x80}));
    // 22350 through 22499 are the 150 frames with P set.
    EXPECT_EQ(Q(tables, 22499)[15], 0x80);
    // From 22500, 00:02:00 into the lead-out, P is clear for 19 frames (22500-22518), set for the
    // next 19 (22519-22537), then clear again at 22538.
    EXPECT_EQ(Q(tables, 22500), (Bytes{0x01, 0xAA, 0x01, 0x00, 0x02, 0x00, 0, 0x05, 0x02, 0x00, 0, 0, 0, 0, 0, 0x00}));
    EXPECT_EQ(Q(tables, 22518)[15], 0x00);
    EXPECT_EQ(Q(tables, 22519)[15], 0x80);
    EXPECT_EQ(Q(tables, 22537)[15], 0x80);
    EXPECT_EQ(Q(tables, 22538)[15], 0x00);

    uint8_t q[16];
    // After LBA 22538 has been asked for, going back to LBA 0 is refused.
    EXPECT_EQ(MakeQSubcode(tables, 0, q), kInternalError) << "sectors go in order";
    // 22350 + 6750 = 29100 lies beyond the lead-out the tables cover.
    EXPECT_EQ(MakeQSubcode(tables, 22350 + 6750, q), kInternalError) << "past the lead-out";
}

TEST(RawSubcode, TablesAtTheirLimits)
{
    // 99 tracks (a table of contents of 102 entries) and as many index points as leave the
    // region list exactly full: lead-in, one region per point, a pause per track, the lead-out.
    auto build = [](size_t extraIndexes, RawSubcodeTables& tables) {
        // Static so they live on past the lambda. They are reset at each call, so the second build
        // starts from an empty disc rather than from the first build's points.
        static DiscInfo disc;
        static CueData cue;
        disc = {};
        cue = {&disc, {}};
        // Points start at frame 150 (00:02:00) and lie 300 frames apart.
        int frame = 150;
        auto add = [&](uint8_t track, uint8_t index) {
            uint8_t msf[3];
            FramesToMsf(frame, msf);
            cue.points.push_back(Point(track, index, msf[0], msf[1], msf[2]));
            frame += 300;
        };
        for (uint8_t t = 1; t <= 99; ++t) {
            disc.tracks.push_back(Audio(t));
            add(t, 1);
        }
        for (size_t k = 0; k < extraIndexes; ++k)
            add(99, static_cast<uint8_t>(2 + k % 98));
        add(0xAA, 1);
        return BuildRawSubcodes(cue, kLeadIn, tables);
    };
    RawSubcodeTables tables;
    // Lead-in, 99 + n points, 98 pauses before tracks 2-99, lead-out: n = 1051 fills 1250.
    ASSERT_EQ(build(1051, tables), kOk);
    EXPECT_EQ(tables.toc.size(), kMaxLeadInTocEntries);
    EXPECT_EQ(tables.regions.size(), kMaxRawRegions);
    // One more index needs 1251 regions: it is refused with -314, and the region list is left
    // empty.
    EXPECT_EQ(build(1052, tables), -314);
    EXPECT_TRUE(tables.regions.empty());
}

TEST(RawSubcode, RefusedLayouts)
{
    TwoAudio d;
    RawSubcodeTables tables;
    // With track 1's pregap at -150, a lead-in starting at -151 is refused and one starting at
    // -152 is accepted.
    EXPECT_EQ(BuildRawSubcodes(d.cue, -151, tables), -314) << "no lead-in before the pregap";
    EXPECT_EQ(BuildRawSubcodes(d.cue, -152, tables), kOk);
    d.disc.tracks[1].blockLength = 2048;
    // An audio track with 2048-byte blocks gets its own code.
    EXPECT_EQ(BuildRawSubcodes(d.cue, kLeadIn, tables), kInvalidBlockLength);
}

// ---- On the emulated drive ----

Bytes Pattern(size_t sectors, uint8_t seed)
{
    // Whole 2352-byte sectors; the i / 2352 term adds the sector number, so equal offsets in
    // different sectors differ.
    Bytes data(sectors * 2352);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(seed + i * 7 + i / 2352);
    return data;
}

// Two audio tracks of 300 sectors, the second after a pregap of its own of 150 sectors, and
// three CD-TEXT packs.
struct EmulatorDisc {
    DiscInfo disc;
    CueData cue;
    Bytes one = Pattern(300, 3);
    Bytes two = Pattern(300, 101);
    EmulatorDisc()
    {
        disc.tracks = {Audio(1), Audio(2)};
        // In LBA: track 1 at 0, track 2's pregap at 300 (00:06:00), its start at 450 (00:08:00)
        // and the lead-out at 750 (00:12:00), the numbers ExpectTracks checks.
        cue = {&disc, {Point(1, 0, 0, 0, 0), Point(1, 1, 0, 2, 0), Point(2, 0, 0, 6, 0), Point(2, 1, 0, 8, 0), Point(0xAA, 1, 0, 12, 0)}};
        for (uint8_t k = 0; k < 3; ++k) {
            CdTextPack pack{};
            // The k * 19 term makes the three packs differ from one another, so READ TOC can be
            // checked for order as well as content.
            for (size_t i = 0; i < pack.size(); ++i) pack[i] = static_cast<uint8_t>(0x80 + k * 19 + i);
            disc.cdTextPacks.push_back(pack);
        }
    }
};

// Each test gets a fresh work folder and an emulated drive that does not keep a disc left there.
// The recorder for driver 0x0F07 on that drive has already been waited ready.
class DiscAtOnceOnEmulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.Valid());
        platform::EmulatedRecorderOptions options;
        options.folder = work.Path();
        options.keepDisc = false;
        drive = std::make_unique<platform::EmulatedRecorder>(options, clock);
        ASSERT_TRUE(drive->Valid());
        DeviceDescription d;
        d.deviceClass = kDeviceClassRecorder;
        d.target = drive->Address().target;
        d.driverId = 0x0F07;
        recorder = MmcModels.Create(DeviceContext{drive.get(), &clock, nullptr}, d);
        recorder->WaitUntilReady(5);
    }

    // What a caller does: start, the first pregap, the tracks (with the second one's pregap),
    // the end.
    void Record(EmulatorDisc& d, uint8_t method)
    {
        DiscLayout layout;
        layout.cueData = &d.cue;
        // Raw parameters only for raw writing; for disc at once the trace shows a cue sheet sent
        // instead.
        layout.rawParameters = method == kWriteRaw;
        recorder->writeMethod = method;
        ASSERT_EQ(recorder->BeginDisc(layout), kOk);
        // BeginDisc leaves the next address at track 1's pregap, LBA -150; any lead-in before it
        // is the recorder's own work.
        ASSERT_EQ(recorder->nextWritableAddress, -150);
        // 150 silent sectors, from -150 up to 0.
        WriteGapSectors(*recorder, kGapPregapOfFirstTrack, 0, 2352, 150, false);
        auto write = [&](Bytes& data) {
            // 25 sectors per call, twelve calls for 300.
            for (size_t at = 0; at < data.size(); at += 25 * 2352)
                WriteSectors(*recorder, data.data() + at, 2352, 25, 0, true);
        };
        write(d.one);
        // Track 2's pregap, LBA 300 to 449, goes through the same call.
        WriteGapSectors(*recorder, kGapPregapOfFirstTrack, 0, 2352, 150, false);
        write(d.two);
        // -150 + 150 + 300 + 150 + 300 = 750, where the lead-out starts.
        ASSERT_EQ(recorder->nextWritableAddress, 750);
        ASSERT_EQ(recorder->EndDisc(layout), kOk);
    }

    void ExpectTracks(const EmulatorDisc& d)
    {
        const platform::EmulatedDiscLayout disc = drive->Disc();
        ASSERT_EQ(disc.tracks.size(), 2u);
        EXPECT_EQ(disc.tracks[0].start, 0);
        EXPECT_EQ(disc.tracks[1].pregapStart, 300);
        EXPECT_EQ(disc.tracks[1].start, 450);
        ASSERT_EQ(disc.sessions.size(), 1u);
        EXPECT_EQ(disc.sessions[0].leadOutStart, 750);
        EXPECT_TRUE(disc.complete);
        EXPECT_TRUE(drive->ReadDiscSectors(0, 300) == d.one);
        // The pregap reads back as the zeros written.
        EXPECT_TRUE(drive->ReadDiscSectors(300, 150) == Bytes(150 * 2352, 0));
        EXPECT_TRUE(drive->ReadDiscSectors(450, 300) == d.two);
    }

    platform::PrivateWorkDir work{"dao-emulator"};
    platform::FakeClock clock;
    std::unique_ptr<platform::EmulatedRecorder> drive;
    std::unique_ptr<MmcRecorder> recorder;
};

TEST_F(DiscAtOnceOnEmulator, SessionAtOnceWithCdText)
{
    EmulatorDisc d;
    Record(d, kWriteDiscAtOnce);
    ExpectTracks(d);

    // The sequence: the cue sheet, then the CD-TEXT from the lead-in start in 96-byte blocks,
    // then the data from the first pregap; the flush closes the session.
    const auto trace = drive->Trace();
    std::vector<size_t> writes;
    // trace.size() marks "not found"; a later 5Dh would overwrite an earlier one.
    size_t cueSheet = trace.size();
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].cdb[0] == 0x5D) cueSheet = i;
        if (trace[i].cdb[0] == 0x2A) writes.push_back(i);
    }
    ASSERT_LT(cueSheet, trace.size());
    ASSERT_FALSE(writes.empty());
    EXPECT_LT(cueSheet, writes.front());
    auto lbaOf = [&](size_t i) {
        const auto& c = trace[i].cdb;
        // Bytes 2-5 of WRITE(10) hold the LBA big-endian; the cast to signed makes lead-in
        // addresses negative.
        return static_cast<int32_t>((uint32_t{c[2]} << 24) | (c[3] << 16) | (c[4] << 8) | c[5]);
    };
    // The first write starts at the lead-in, -11634, where the CD-TEXT goes.
    EXPECT_EQ(lbaOf(writes.front()), -11634);
    EXPECT_EQ(trace[cueSheet].dataOut.at(3), 0x41) << "the lead-in entry announces the CD-TEXT";
    // The trace ends on a 51h command, which comes after the flush.
    EXPECT_EQ(trace.back().cdb[0], 0x51) << "the flush was waited for";

    // READ TOC format 5 gives the packs back as they were sent.
    uint8_t toc[4 + 3 * 18] = {};
    ASSERT_EQ(recorder->ReadTocMsf(toc, sizeof toc, 5), kOk);
    // The length field counts the two header bytes after it plus the packs: 2 + 54 = 56.
    EXPECT_EQ(toc[0] << 8 | toc[1], 2 + 3 * 18);
    Bytes packs;
    for (const CdTextPack& p : d.disc.cdTextPacks) packs.insert(packs.end(), p.begin(), p.end());
    EXPECT_EQ(Bytes(toc + 4, toc + sizeof toc), packs);
}

TEST_F(DiscAtOnceOnEmulator, TheDriveKeepsTheCatalogueNumberAndTheIsrc)
{
    EmulatorDisc d;
    d.disc.catalogPresent = true;
    d.disc.catalog = {'4', '0', '0', '6', '3', '8', '1', '3', '3', '3', '9', '3', '1'};
    d.disc.tracks[1].isrcPresent = true;
    d.disc.tracks[1].isrc = {'J', 'P', 'A', 'B', 'C', '0', '1', '0', '0', '0', '0', '1'};
    Record(d, kWriteDiscAtOnce);
    ExpectTracks(d);
    const platform::EmulatedDiscLayout disc = drive->Disc();
    EXPECT_EQ(disc.catalog, "4006381333931");
    // Track 1 had no ISRC set, so the drive keeps none for it.
    EXPECT_EQ(disc.tracks[0].isrc, "");
    EXPECT_EQ(disc.tracks[1].isrc, "JPABC0100001");
}

TEST_F(DiscAtOnceOnEmulator, DataTrackAfterAudioWithItsTwoPartPregap)
{
    // Audio for 300 sectors, then a mode 1 track of 300 blocks of 2048 bytes after a pregap of
    // 225 sectors: its first 75 recorded as audio, the rest as mode 1.
    DiscInfo disc;
    disc.tracks = {Audio(1), Mode1(2)};
    // In LBA: track 2's pregap at 300, its index 1 at 525 and the lead-out at 825 (00:13:00).
    CueData cue{&disc, {Point(1, 0, 0, 0, 0), Point(1, 1, 0, 2, 0), Point(2, 0, 0, 6, 0), Point(2, 1, 0, 9, 0), Point(0xAA, 1, 0, 13, 0)}};
    DiscLayout layout;
    layout.cueData = &cue;
    recorder->writeMethod = kWriteDiscAtOnce;
    ASSERT_EQ(recorder->BeginDisc(layout), kOk);
    WriteGapSectors(*recorder, kGapPregapOfFirstTrack, 0, 2352, 150, false);
    Bytes audio = Pattern(300, 9);
    for (size_t at = 0; at < audio.size(); at += 25 * 2352) WriteSectors(*recorder, audio.data() + at, 2352, 25, 0, true);
    Bytes silence(75 * 2352, 0);
    // The first 75 pregap sectors go out as 2352-byte audio, in three calls of 25.
    WriteSectors(*recorder, silence.data(), 2352, 25, 0, true);
    WriteSectors(*recorder, silence.data(), 2352, 25, 0, true);
    WriteSectors(*recorder, silence.data(), 2352, 25, 0, true);
    Bytes blocks(150 * 2048, 0);
    // The other 150 pregap sectors go out as 2048-byte mode 1 blocks, in five calls of 30.
    for (size_t at = 0; at < blocks.size(); at += 30 * 2048) WriteSectors(*recorder, blocks.data() + at, 2048, 30, 0, true);
    Bytes data(300 * 2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 5 + i / 2048);
    for (size_t at = 0; at < data.size(); at += 30 * 2048) WriteSectors(*recorder, data.data() + at, 2048, 30, 0, true);
    // -150 + 150 + 300 + 75 + 150 + 300 = 825, the lead-out.
    ASSERT_EQ(recorder->nextWritableAddress, 825);
    ASSERT_EQ(recorder->EndDisc(layout), kOk);

    const platform::EmulatedDiscLayout onDisc = drive->Disc();
    ASSERT_EQ(onDisc.tracks.size(), 2u);
    EXPECT_EQ(onDisc.tracks[1].pregapStart, 300);
    EXPECT_EQ(onDisc.tracks[1].start, 525);
    EXPECT_TRUE(onDisc.tracks[1].IsData());
    EXPECT_TRUE(drive->ReadDiscSectors(0, 300) == audio);
    // The drive made mode 1 sectors of the blocks: sync, the header with the sector's time in
    // BCD (LBA 525 is 00:09:00), mode 1, the user data.
    const Bytes first = drive->ReadDiscSectors(525, 1);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 16),
              (Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0x00, 0x09, 0x00, 0x01}));
    // Every 37th block, nine of them from 0 to 296, is checked against the data sent.
    for (int32_t i = 0; i < 300; i += 37) {
        const Bytes sector = drive->ReadDiscSectors(525 + i, 1);
        EXPECT_TRUE(Bytes(sector.begin() + 16, sector.begin() + 16 + 2048) ==
                    Bytes(data.begin() + i * 2048, data.begin() + (i + 1) * 2048))
            << i;
    }
    std::ifstream cueFile(work.Path() / "disc.cue");
    const std::string exported((std::istreambuf_iterator<char>(cueFile)), std::istreambuf_iterator<char>());
    // The drive's exported cue counts from LBA 0 without the 150-frame offset, so 300 frames is
    // 00:04:00 and 525 is 00:07:00. The track reads MODE1/2352 because the drive holds whole
    // sectors.
    EXPECT_NE(exported.find("TRACK 02 MODE1/2352\n    INDEX 00 00:04:00\n    INDEX 01 00:07:00\n"), std::string::npos)
        << exported;
}

TEST_F(DiscAtOnceOnEmulator, RawFromTheLeadInToTheLeadOut)
{
    EmulatorDisc d;
    Record(d, kWriteRaw);
    ExpectTracks(d);
    EXPECT_FALSE(drive->Disc().tracks[1].damaged) << "the program area's subcode agrees with the lead-in's";
    // Every sector from the lead-in start through the lead-out went out with its subcode.
    int32_t sectors = 0;
    for (const auto& entry : drive->Trace())
        if (entry.cdb[0] == 0x2A) sectors += entry.cdb[7] << 8 | entry.cdb[8];
    // 11634 sectors from the lead-in start to LBA 0, 750 of program area and 6750 of lead-out:
    // 19134 in all.
    EXPECT_EQ(sectors, 11634 + 750 + 6750);
    uint8_t toc[64];
    EXPECT_NE(recorder->ReadTocMsf(toc, sizeof toc, 5), kOk) << "no CD-TEXT on a raw disc";
}

TEST_F(DiscAtOnceOnEmulator, RawDataTrackIsScrambledByTheHost)
{
    // One mode 1 track of 300 raw sectors: the host scrambles them on the way, the drive's
    // disc holds them as they were built.
    DiscInfo disc;
    disc.tracks = {Mode1(1, 2352)};
    CueData cue{&disc, {Point(1, 0, 0, 0, 0), Point(1, 1, 0, 2, 0), Point(0xAA, 1, 0, 6, 0)}};
    DiscLayout layout;
    layout.cueData = &cue;
    layout.rawParameters = true;
    recorder->writeMethod = kWriteRaw;
    recorder->trackDataMode = 1;
    ASSERT_EQ(recorder->BeginDisc(layout), kOk);
    // The first pregap also goes out in data mode 1.
    WriteGapSectors(*recorder, kGapPregapOfFirstTrack, 1, 2352, 150, false);
    Bytes sectors(300 * 2352);
    Bytes user(2048);
    for (int i = 0; i < 300; ++i) {
        for (size_t k = 0; k < user.size(); ++k) user[k] = static_cast<uint8_t>(i + k * 3);
        // Each sector is built for its own LBA i, from 2048 bytes that vary with i.
        BuildRawSector(sectors.data() + i * 2352, kSectorMode1, i, nullptr, user.data(), true, false, false);
    }
    // Copy taken before writing, so the comparison uses the sectors as built, whatever becomes of
    // `sectors` in WriteSectors.
    const Bytes built = sectors;
    for (size_t at = 0; at < sectors.size(); at += 25 * 2352) WriteSectors(*recorder, sectors.data() + at, 2352, 25, 0, true);
    ASSERT_EQ(recorder->EndDisc(layout), kOk);
    const platform::EmulatedDiscLayout onDisc = drive->Disc();
    ASSERT_EQ(onDisc.tracks.size(), 1u);
    EXPECT_TRUE(onDisc.tracks[0].IsData());
    // The lead-out at 00:06:00 is LBA 300, right after the 300 sectors.
    EXPECT_EQ(onDisc.sessions.at(0).leadOutStart, 300);
    EXPECT_TRUE(drive->ReadDiscSectors(0, 300) == built);
}

TEST_F(DiscAtOnceOnEmulator, RefusedLayoutsSendNothing)
{
    EmulatorDisc d;
    d.cue.points.pop_back();
    DiscLayout layout;
    layout.cueData = &d.cue;
    // Drops the commands sent during SetUp, so an empty trace means the refusals sent nothing.
    drive->ClearTrace();
    for (uint8_t method : {kWriteDiscAtOnce, kWriteRaw}) {
        recorder->writeMethod = method;
        // The lead-out point is gone, so both methods refuse the layout before any command.
        EXPECT_EQ(recorder->BeginDisc(layout), -314);
    }
    EXPECT_TRUE(drive->Trace().empty());
}

// ---- The vendor form of models K and L ----

TEST(VendorDiscAtOnce, SequenceOnScript)
{
    platform::FakeClock clock;
    ScriptedTransport script(&clock);
    // The MODE SENSE reply: an 8-byte header whose length byte counts the 58 bytes after its first
    // two, then page 05h with length 50, 52 bytes in all.
    Bytes page05(8 + 52, 0);
    page05[1] = 58;
    page05[8] = 0x05;
    page05[9] = 50;
    bool flushFails = false;
    // Answers 5Ah with that page and EEh with the two gap lengths. When flushFails is set, 35h
    // gets sense key 3, ASC 0Ch. Anything else is left to the script's own replies.
    script.SetResponder([&](const platform::ScsiRequest& r) -> std::optional<Reply> {
        if (r.cdb[0] == 0x5A) return Reply::Good(page05);
        if (r.cdb[0] == 0xEE) return Reply::Good({0x00, 0x10, 0x00, 0x20});  // 16 and 32 sectors
        if (r.cdb[0] == 0x35 && flushFails) return Reply::Check(3, 0x0C, 0);
        return std::nullopt;
    });
    DeviceDescription desc;
    desc.deviceClass = kDeviceClassRecorder;
    desc.driverId = 0x0E02;
    auto recorder = MmcModels.Create(DeviceContext{&script, &clock, nullptr}, desc);
    TwoAudio d;
    d.disc.catalogPresent = true;
    d.disc.catalog = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3'};
    DiscLayout layout;
    layout.cueData = &d.cue;
    layout.speedIndex = 4;
    recorder->writeMethod = kWriteDiscAtOnce;
    ASSERT_EQ(recorder->BeginDisc(layout), kOk);
    // The lead-in begins at -16 - 150 = -166, 16 sectors before track 1's pregap; once BeginDisc
    // has written it, the next address is -150.
    EXPECT_EQ(recorder->nextWritableAddress, -16 - 150 + 16) << "after the lead-in's 16 sectors";

    std::vector<uint8_t> opcodes;
    const ScriptedTransport::Recorded* cue = nullptr;
    const ScriptedTransport::Recorded* catalogue = nullptr;
    for (const auto& q : script.Requests()) {
        // Runs of the same opcode count once, so the list shows the order of command kinds.
        if (opcodes.empty() || opcodes.back() != q.cdb[0]) opcodes.push_back(q.cdb[0]);
        if (q.cdb[0] == 0xED) cue = &q;
        // The catalogue page is the MODE SELECT whose page byte 16 is 80h; its 13 digits follow at
        // page bytes 17 to 29.
        if (q.cdb[0] == 0x55 && q.dataOut.size() > 8 + 16 && q.dataOut[8 + 16] == 0x80) catalogue = &q;
    }
    // Speed and test-write page, the gap query, the catalogue page, the address list, the lead-in.
    EXPECT_EQ(opcodes, (Bytes{0xBB, 0x5A, 0x55, 0xEE, 0x5A, 0x55, 0xED, 0x2A}));
    ASSERT_NE(cue, nullptr);
    // EDh carries the 40-byte sheet length in byte 8, as 5Dh does.
    EXPECT_EQ(cue->cdb, (Bytes{0xED, 0, 0, 0, 0, 0, 0, 0, 40, 0}));
    ASSERT_NE(catalogue, nullptr);
    EXPECT_EQ(Bytes(catalogue->dataOut.begin() + 8 + 17, catalogue->dataOut.begin() + 8 + 30),
              Bytes(d.disc.catalog.begin(), d.disc.catalog.end()));

    const size_t before = script.Requests().size();
    ASSERT_EQ(recorder->EndDisc(layout), kOk);
    size_t written = 0;
    for (size_t i = before; i < script.Requests().size(); ++i)
        if (script.Requests()[i].cdb[0] == 0x2A) written += script.Requests()[i].cdb[8];
    EXPECT_EQ(written, 32u) << "the lead-out the query gave";
    // The flush ends the sequence.
    EXPECT_EQ(script.Requests().back().cdb[0], 0x35);
    // From here on 35h fails, so EndDisc meets a failed flush.
    flushFails = true;
    EXPECT_EQ(recorder->EndDisc(layout), -311) << "a lead-out left in the cache is no finished disc";
}

}  // namespace
}  // namespace orvane::recording
