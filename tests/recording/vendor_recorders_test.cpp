// The operations of the Group07, Group10 and Group13 recorders on their scripted drives: the
// sense the Group10 drives report for work they did, the disc state of page 22h, the next
// writable address of each family, the speed pages, disc-at-once starts and ends, the waits and
// retries (on the fake clock) and what variant A of Group10 lacks. Expected command blocks and
// page bytes are written out by hand from the command formats.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "recording/engine_context.h"
#include "recording/families/group07/group07_recorder.h"
#include "recording/families/group10/group10_models.h"
#include "recording/families/group13/group13_models.h"
#include "recording/scsi/msgvec.h"
#include "recording/write/sector.h"
#include "recording/write/track_record.h"
#include "vendor_drive_fixture.h"

namespace orvane::recording {
namespace {

using testing::CreateVendorRecorder;
using testing::Hex;
using testing::ScriptedVendorDrive;
using testing::VendorModelDescription;
using Reply = ScriptedVendorDrive::Reply;

// Pairs a scripted drive with the recorder the device factory builds for a model id, held as
// Class. Each test constructs its own pair, so the command record starts empty.
template <typename Class>
struct On {
    // The drive's family comes from the id, so the fixture answers the vendor commands of the
    // family the factory will build for. The context hands the recorder the drive's transport and
    // fake clock.
    explicit On(DriverId id) : drive(FamilyOfDriver(id))
    {
        auto built = CreateVendorRecorder(drive.Context(),
                                          VendorModelDescription(id));
        // The factory's recorder is passed into a Class pointer. Every test here names an id of
        // Class's family, so the cast is expected to succeed.
        recorder.reset(dynamic_cast<Class*>(built.release()));
    }
    // Declared before recorder on purpose. It is built first, so Context can point into it, and
    // destroyed last, so the recorder never outlives the transport and clock it was given.
    ScriptedVendorDrive drive;
    std::unique_ptr<Class> recorder;
};

// ---- Group10 ----

TEST(Group10, SenseThatCountsAsSuccess)
{
    On<Group10Recorder> g(0x1002);
    uint8_t block[2352] = {};
    const struct {
        const char* name;
        Reply reply;
        int code;
    } writes[] = {
        {"unit attention 80h", Reply::Check(6, 0x80), kOk},
        {"no sense 80h at the end of the medium", [] {
             // Sense key 0 with the end-of-medium bit (40h in byte 2 of fixed-format sense) and
             // ASC 80h is also taken as a completed write.
             Reply r = Reply::Check(0, 0x80);
             r.sense[2] |= 0x40;
             return r;
         }(),
         kOk},
        {"unit attention 81h", Reply::Check(6, 0x81), kUnitAttention},
        {"medium error 80h", Reply::Check(3, 0x80), kMediumError},
    };
    // Each row queues one failure for the next E1h only, so the rows stay independent and later
    // commands are answered normally.
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        g.drive.Fail(0xE1, w.reply);
        EXPECT_EQ(g.recorder->WriteBlocks(block, 2352, 1, 0), w.code);
    }
    // FIXATE is judged the same way: unit attention D4h counts as success, while 29h is passed up
    // as kUnitAttention.
    g.drive.Fail(0xF1, Reply::Check(6, 0xD4));
    EXPECT_EQ(g.recorder->FixateSession(0, true), kOk);
    g.drive.Fail(0xF1, Reply::Check(6, 0x29));
    EXPECT_EQ(g.recorder->FixateSession(0, false), kUnitAttention);
    const auto cdbs = g.drive.Cdbs();
    // Indices 0-3 are the four writes and 4-5 the two fixations. Bytes 2-4 of E1h hold the byte
    // count, 000930h = 2352 for one block. The flag argument of FixateSession shows as 01h in byte
    // 8.
    EXPECT_EQ(cdbs.at(0), Hex("E1 00 09 30 00 00 00 00 00 00"));
    EXPECT_EQ(cdbs.at(4), Hex("F1 20 00 00 00 00 00 00 01 00"));
    EXPECT_EQ(cdbs.at(5), Hex("F1 20 00 00 00 00 00 00 00 00"));
}

TEST(Group10, ByteCountBeyondTwentyFourBitsIsRefusedUnsent)
{
    On<Group10Recorder> g(0x1002);
    // FFFFFFh is 16777215, so at 2352 bytes a block the count no longer fits once it passes 7133
    // blocks.
    std::vector<uint8_t> big(size_t(2352) * 7200);  // 16934400 bytes > FFFFFFh
    EXPECT_EQ(g.recorder->WriteBlocks(big.data(), 2352, 7200, 0), kInternalError);
    On<Group10RecorderA> a(0x1000);
    EXPECT_EQ(a.recorder->ReadAudioSectors(big.data(), 2352, 7200, 0), kInternalError);
    // Both requests are refused before anything is sent, so neither record holds a command block.
    EXPECT_TRUE(g.drive.Cdbs().empty());
    EXPECT_TRUE(a.drive.Cdbs().empty());
}

TEST(Group10, DiscStateFromPage22)
{
    // Byte 16's top two bits give the state (00→0, 01→1, 10→2, 11→255). Its lowest bit gives the
    // last session: 1 when set and 2 when clear, as 41h→1 and 42h→2.
    const struct {
        uint8_t byte16;
        int state;
        int lastSession;
    } cases[] = {
        // clang-format off
        {0x00, 0, 2}, {0x41, 1, 1}, {0x82, 2, 2}, {0xC3, 255, 1}, {0x42, 1, 2}, {0x03, 0, 1},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.byte16));
        // A fresh drive each round makes the MODE SENSE of page 22h the first block. 20h in byte 1
        // is LUN 1 in bits 5-7, and CCh is the allocation length.
        On<Group10Recorder> g(0x1001);
        g.drive.page22[16] = c.byte16;
        int state = -1;
        EXPECT_EQ(g.recorder->GetDiscState(state), kOk);
        EXPECT_EQ(state, c.state);
        std::array<int, 3> info{};
        // GetDiscStatusInfo senses the page again. Its first slot stays 255, and the next two hold
        // the state and last session decoded above.
        EXPECT_EQ(g.recorder->GetDiscStatusInfo(info), kOk);
        EXPECT_EQ(info, (std::array<int, 3>{255, c.state, c.lastSession}));
        EXPECT_EQ(g.drive.Cdbs().at(0), Hex("1A 20 22 00 CC 00"));
    }
    // A page the drive won't give: the queries fail, the state is left alone.
    On<Group10Recorder> g(0x1001);
    // Two failures are queued, one for each query, since each sends its own MODE SENSE.
    g.drive.Fail(0x1A, Reply::Check(5, 0x24), 2);
    int state = 7;
    EXPECT_EQ(g.recorder->GetDiscState(state), kFailed);
    // On failure the out parameter keeps its previous value, while the status array is filled with
    // 255.
    EXPECT_EQ(state, 7);
    std::array<int, 3> info{};
    EXPECT_EQ(g.recorder->GetDiscStatusInfo(info), kFailed);
    EXPECT_EQ(info, (std::array<int, 3>{255, 255, 255}));
    // A short page is no page.
    g.drive.page22.resize(12);
    EXPECT_EQ(g.recorder->GetDiscState(state), kFailed);
}

TEST(Group10, NextWritableAddressFromPages22And23)
{
    On<Group10Recorder> g(0x1003);
    int32_t lba = -1;
    // Three commands are needed: sense page 22h, write it back with MODE SELECT, then sense page
    // 23h and take the address from its bytes 12-15.
    EXPECT_EQ(g.recorder->GetNextWritableAddress(0, lba), kOk);
    EXPECT_EQ(lba, 0x1234);
    // Page 22h goes back with its byte 5 in byte 18 and a cleared header.
    std::vector<uint8_t> page22 = {0, 0, 0, 0};
    page22.insert(page22.end(), g.drive.page22.begin(), g.drive.page22.end());
    // The fixture leaves page byte 18 at zero. The recorder copies byte 5 (5Ah) into it before
    // selecting the page, and sends the 4-byte mode header as zeros.
    page22[4 + 18] = 0x5A;
    EXPECT_EQ(g.drive.DataOf(0x15).at(0), page22);
    const auto cdbs = g.drive.Cdbs();
    ASSERT_EQ(cdbs.size(), 3u);
    // 30h is LUN 1 plus the PF bit. The 24h list length is the 4-byte header plus the 32-byte
    // page.
    EXPECT_EQ(cdbs[1], Hex("15 30 00 00 24 00"));
    EXPECT_EQ(cdbs[2], Hex("1A 20 23 00 CC 00"));

    // With the valid byte cleared, the call still succeeds but reports address 0 instead of 1234h.
    g.drive.page23[7] = 0;  // the address is not valid
    EXPECT_EQ(g.recorder->GetNextWritableAddress(0, lba), kOk);
    EXPECT_EQ(lba, 0);
    // If the MODE SELECT of page 22h fails, its ILLEGAL REQUEST sense comes back as
    // kIllegalRequest.
    g.drive.Fail(0x15, Reply::Check(5, 0x26));
    EXPECT_EQ(g.recorder->GetNextWritableAddress(0, lba), kIllegalRequest);
}

TEST(Group10, TrackStartFailuresAndTrackSettings)
{
    TrackRecord track;
    track.entry.blockLength = 2352;
    track.entry.trackNumber = 5;
    track.speedIndex = 255;
    track.testWrite = 1;
    {
        // A 0x1004 model with test write, copy permission and pre-emphasis set. The three MODE
        // SELECT payloads show the write page, the speed page and page 23h as the recorder edits
        // it.
        On<Group10Recorder> g(0x1004);
        track.entry.preEmphasis = true;
        track.entry.copyPermitted = true;
        EXPECT_EQ(g.recorder->BeginTrack(track), kOk);
        const auto selects = g.drive.DataOf(0x15);
        ASSERT_EQ(selects.size(), 3u);
        EXPECT_EQ(selects[0], Hex("00 00 00 00 20 06 00 02 00 03 00 00"));  // test write
        EXPECT_EQ(selects[1], Hex("00 00 00 00 31 02 FF 00"));              // index 255 -> top 4 -> FFh
        EXPECT_EQ(selects[2][4 + 8], 0x82);                                 // copy permitted, pre-emphasis
        // BEGIN TRACK (F5h) is sent last, with track number 5 in byte 5.
        EXPECT_EQ(g.drive.Cdbs().back(), Hex("F5 20 00 00 00 05 00 00 00 00"));
        // The flags are cleared because the failure rows below reuse this track.
        track.entry.preEmphasis = track.entry.copyPermitted = false;
    }
    const struct {
        const char* name;
        uint8_t opcode;
        int failingAt;  // 1-based among the commands with this opcode
        int code;
    } cases[] = {
        {"write page", 0x15, 1, VendorRecorder::kCannotSetSpeed},
        {"read speed page", 0x15, 2, VendorRecorder::kCannotSetSpeed},
        {"page 23h sensed", 0x1A, 1, VendorRecorder::kCannotSetTrackParameters},
        {"page 23h written", 0x15, 3, VendorRecorder::kCannotSetTrackParameters},
        {"begin track", 0xF5, 1, VendorRecorder::kCannotSetTrackParameters},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        On<Group10Recorder> g(0x1002);
        int seen = 0;
        // The drive calls onCommand before it checks its failure queue, so queuing a failure here
        // fails exactly the Nth command with this opcode. The rows follow the recorder's order:
        // write page, read speed page, sense and select of page 23h, then F5h.
        g.drive.onCommand = [&](const platform::ScsiRequest& r) {
            if (r.cdb[0] == c.opcode && ++seen == c.failingAt) g.drive.Fail(c.opcode, Reply::Check(5, 0x26));
        };
        // A failing speed page gives kCannotSetSpeed. Any failing step on page 23h, or the F5h
        // itself, gives kCannotSetTrackParameters.
        EXPECT_EQ(g.recorder->BeginTrack(track), c.code);
    }
    On<Group10Recorder> g(0x1002);
    track.entry.dataMode = 4;
    // Data mode 4 is rejected before any command is sent.
    EXPECT_EQ(g.recorder->BeginTrack(track), kInvalidDataType);
    EXPECT_TRUE(g.drive.Cdbs().empty());
}

TEST(Group10, VariantALacksTrackAndSessionCommands)
{
    // Variant A (id 0x1000) answers the track and session operations with kIllegalRequest and
    // sends nothing for them. The empty record checked below proves that none of these calls
    // reached the drive.
    On<Group10RecorderA> a(0x1000);
    TrackRecord track;
    int32_t lba = 0;
    EXPECT_EQ(a.recorder->BeginTrack(track), kIllegalRequest);
    EXPECT_EQ(a.recorder->EndTrack(track), kIllegalRequest);
    EXPECT_EQ(a.recorder->FixateSession(0, false), kIllegalRequest);
    EXPECT_EQ(a.recorder->GetNextWritableAddress(0, lba), kIllegalRequest);
    EXPECT_EQ(a.recorder->Blank(true), kIllegalRequest);
    EXPECT_EQ(a.recorder->FormatDisc(0, 0), kIllegalRequest);
    std::array<int, 3> info{};
    EXPECT_EQ(a.recorder->GetDiscStatusInfo(info), kFailed);
    EXPECT_EQ(info, (std::array<int, 3>{255, 255, 255}));
    int state = 0;
    // The disc state succeeds with 255 while the status info fails; both report 255 wherever a
    // value would be.
    EXPECT_EQ(a.recorder->GetDiscState(state), kOk);
    EXPECT_EQ(state, 255);
    EXPECT_EQ(a.recorder->FinishDisc(DiscLayout{}), kOk);
    a.recorder->ReleaseDisc();
    a.recorder->AbortWrite();
    EXPECT_EQ(a.recorder->SetReadParameters(1, 2048), kOk);
    EXPECT_TRUE(a.drive.Cdbs().empty());

    // Its speed pages: the write page with 04h and the speed bit, page 21h for reading.
    EXPECT_EQ(a.recorder->SetWriteSpeed(0, false), kOk);
    EXPECT_EQ(a.recorder->SetWriteSpeed(1, true), kOk);
    // Page 21h puts the read index in byte 7: 0 stays 0, and 255 becomes 1, this model's top read
    // index.
    EXPECT_EQ(a.recorder->SetReadSpeed(0), kOk);
    EXPECT_EQ(a.recorder->SetReadSpeed(255), kOk);
    uint8_t sectors[2 * 2352];
    EXPECT_EQ(a.recorder->ReadDataSectors(sectors, 2352, 2, 1234), kOk);
    const auto selects = a.drive.DataOf(0x15);
    ASSERT_EQ(selects.size(), 4u);
    EXPECT_EQ(selects[0], Hex("00 00 00 00 20 06 00 04 00 03 00 00"));
    EXPECT_EQ(selects[1], Hex("00 00 00 00 20 06 00 07 00 03 00 00"));
    EXPECT_EQ(selects[2], Hex("00 00 00 00 21 06 00 00 00 00 00 00"));
    EXPECT_EQ(selects[3], Hex("00 00 00 00 21 06 00 01 00 00 00 00"));
    // The variant A read E4h carries a byte count in bytes 2-4: 2 blocks × 2352 = 4704 = 001260h.
    EXPECT_EQ(a.drive.Cdbs().back(), Hex("E4 00 12 60 00 00 00 00 00 00"));  // 4704 bytes
}

TEST(Group10, VariantADescramblesSyncedSectors)
{
    On<Group10RecorderA> a(0x1000);
    std::vector<uint8_t> sectors(3 * 2352);
    // Sectors 0 and 2 start with the sync pattern and sector 1 does not. The filler i*5 only makes
    // the bytes differ.
    for (size_t i = 0; i < sectors.size(); ++i) sectors[i] = uint8_t(i * 5);
    std::copy(kSyncPattern.begin(), kSyncPattern.end(), sectors.begin());
    std::copy(kSyncPattern.begin(), kSyncPattern.end(), sectors.begin() + 2 * 2352);
    std::vector<uint8_t> expected = sectors;
    // From byte 12 on, each synced sector is XORed with the table at the same offset. The 12 sync
    // bytes and the unsynced sector are left as they were.
    for (size_t i = 12; i < 2352; ++i) {
        expected[i] ^= kScramblerTable[i];
        expected[2 * 2352 + i] ^= kScramblerTable[i];
    }
    a.recorder->FixupReadData(sectors.data(), 2352, 3);
    EXPECT_EQ(sectors, expected);
    const std::vector<uint8_t> before = sectors;
    // With 2336-byte blocks the data is left unchanged.
    a.recorder->FixupReadData(sectors.data(), 2336, 3);
    EXPECT_EQ(sectors, before);
}

TEST(Group10, DiscAtOnceStart)
{
    DiscInfo disc;
    TrackEntry t;
    t.trackNumber = 1;
    t.blockLength = 2352;
    disc.tracks = {t};
    CueData cue;
    cue.discInfo = &disc;
    // Index 1 of track 1 is at 00:02:00 and the lead-out at 04:00:00, given as minute, second,
    // frame.
    cue.points = {CuePoint{0, 1, 1, {0, 2, 0}}, CuePoint{0, kLeadOutTrack, 1, {4, 0, 0}}};
    DiscLayout layout;
    layout.cueData = &cue;
    layout.speedIndex = 0;

    On<Group10Recorder> b(0x1002);
    EXPECT_EQ(b.recorder->BeginDisc(layout), kOk);
    // -150 is the address of 00:00:00, two seconds of 75 frames before LBA 0.
    EXPECT_EQ(b.recorder->nextWritableAddress, -150);
    EXPECT_EQ(b.recorder->EndDisc(layout), kOk);
    const auto cdbs = b.drive.Cdbs();
    // The record holds BeginDisc and EndDisc together: two speed pages, a read and rewrite of page
    // 22h, then E0h.
    ASSERT_EQ(cdbs.size(), 5u);
    EXPECT_EQ(cdbs[0], Hex("15 30 00 00 0C 00"));  // page 20h
    EXPECT_EQ(cdbs[1], Hex("15 30 00 00 08 00"));  // page 31h
    EXPECT_EQ(cdbs[2], Hex("1A 20 22 00 CC 00"));  // the disc finish: page 22h
    EXPECT_EQ(cdbs[3], Hex("15 30 00 00 24 00"));
    EXPECT_EQ(cdbs[4], Hex("E0 20 00 18 00 00 00 00 00 00"));
    // The fixture's page 22h has 01h in byte 2; the rewritten page goes out with it cleared.
    EXPECT_EQ(b.drive.DataOf(0x15).at(2)[4 + 2], 0);  // page 22h byte 2 cleared

    On<Group10RecorderA> a(0x1000);
    EXPECT_EQ(a.recorder->BeginDisc(layout), kOk);
    const auto acdbs = a.drive.Cdbs();
    ASSERT_EQ(acdbs.size(), 2u);  // no read speed page, no disc finish
    EXPECT_EQ(acdbs[1], Hex("E0 30 00 18 00 00 00 00 00 00"));

    On<Group10Recorder> fails(0x1002);
    fails.drive.Fail(0xE0, Reply::Check(5, 0x26));
    // A refused E0h is reported as kCueSheetRejected. A failing first MODE SELECT stops BeginDisc
    // with kCannotSetSpeed.
    EXPECT_EQ(fails.recorder->BeginDisc(layout), VendorRecorder::kCueSheetRejected);
    On<Group10Recorder> noSpeed(0x1002);
    noSpeed.drive.Fail(0x15, Reply::Check(5, 0x26));
    EXPECT_EQ(noSpeed.recorder->BeginDisc(layout), VendorRecorder::kCannotSetSpeed);
}

// ---- Group07 ----

TEST(Group07, NextWritableAddressIsTheDrivesPlus150)
{
    On<Group07Recorder> g(0x0700);
    // Bytes 4-7 of the E9h answer hold the drive's address big-endian, here 010203h = 66051.
    g.drive.trackInfo = {0, 0, 0, 3, 0x00, 0x01, 0x02, 0x03, 0, 0, 0, 0};
    int32_t lba = 0;
    EXPECT_EQ(g.recorder->GetNextWritableAddress(0, lba), kOk);
    // Group07 adds 150, giving 66201.
    EXPECT_EQ(lba, 0x010203 + 150);
    // E9h carries 0Ch (12) in byte 8 as the allocation length, the size of the fixture's answer.
    EXPECT_EQ(g.drive.Cdbs().at(0), Hex("E9 20 00 00 00 00 00 00 0C 40"));
    g.drive.trackInfo.resize(6);  // an answer without the address
    // Six bytes end before the address field, and the short transfer is reported as
    // kDataOverUnderrun.
    EXPECT_EQ(g.recorder->GetNextWritableAddress(0, lba), kDataOverUnderrun);
}

TEST(Group07, TrackStartCodesAndFailures)
{
    const struct {
        uint8_t mode;
        uint16_t length;
        const char* writeTrack;
    } cases[] = {
        {0, 2352, "E2 20 00 00 01 01 00 00 00 40"},
        {0, 2448, "E2 20 00 02 01 01 00 00 00 40"},
        {1, 2048, "E2 20 02 40 01 01 00 00 00 40"},
        {1, 2352, "E2 20 00 40 01 01 00 00 00 40"},
        {2, 2336, "E2 20 03 40 01 01 00 00 00 40"},
        {3, 2352, "E2 20 00 40 01 01 00 00 00 40"},
    };
    // Bytes 2-3 of E2h encode block length and track kind. Byte 2 is 00h for 2352, 02h for 2048
    // and 03h for 2336. Byte 3 has 40h for data tracks and 02h for 2448-byte audio.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.mode) << "/" << c.length);
        On<Group07Recorder> g(0x0700);
        TrackRecord track;
        track.entry.dataMode = c.mode;
        track.entry.dataTrack = c.mode != 0;
        track.entry.blockLength = c.length;
        EXPECT_EQ(g.recorder->BeginTrack(track), kOk);
        EXPECT_EQ(g.drive.Cdbs().back(), Hex(c.writeTrack));
        // The track number comes from byte 3 of the E9h answer (1 in the fixture) and is written
        // back into the entry.
        EXPECT_EQ(track.entry.trackNumber, 1);
    }
    const struct {
        const char* name;
        uint8_t opcode;
        int failingAt;
        int code;
    } failures[] = {
        {"test write page", 0x15, 2, VendorRecorder::kCannotSetSpeed},
        {"block length", 0x1A, 1, VendorRecorder::kCannotSetBlockLength},
        {"page 24h", 0x15, 4, VendorRecorder::kCannotSetDiscParameters},
        {"track information", 0xE9, 1, VendorRecorder::kCannotReadTrackInfo},
        {"write track", 0xE2, 1, VendorRecorder::kCannotSetTrackParameters},
    };
    // The counts show BeginTrack's order: two MODE SELECTs, the MODE SENSE of page 01h, page 24h
    // as the fourth MODE SELECT, then E9h and E2h.
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        On<Group07Recorder> g(0x0700);
        int seen = 0;
        g.drive.onCommand = [&](const platform::ScsiRequest& r) {
            if (r.cdb[0] == f.opcode && ++seen == f.failingAt) g.drive.Fail(f.opcode, Reply::Check(5, 0x26));
        };
        TrackRecord track;
        track.entry.dataMode = 1;  // mode 1: the block length is set through page 01h
        track.entry.blockLength = 2048;
        EXPECT_EQ(g.recorder->BeginTrack(track), f.code);
    }
}

TEST(Group07, ReadParametersThroughPage01)
{
    On<Group07Recorder> g(0x0700);
    // Audio at 2352 needs no change, so nothing is sent.
    EXPECT_EQ(g.recorder->SetReadParameters(0, 2352), kOk);
    EXPECT_TRUE(g.drive.Cdbs().empty());
    EXPECT_EQ(g.recorder->SetReadParameters(2, 2336), kOk);
    EXPECT_EQ(g.drive.Cdbs().at(0), Hex("1A 20 01 00 CC 00"));
    EXPECT_EQ(g.drive.Cdbs().at(1), Hex("15 30 00 00 14 00"));
    // Page 01h goes back with a zeroed header, descriptor length 08h kept, and the descriptor's
    // block length (list bytes 9-11) set to 000920h = 2336. 14h is the 20-byte list.
    EXPECT_EQ(g.drive.DataOf(0x15).at(0),
              Hex("00 00 00 08 00 00 00 00 00 00 09 20 01 06 20 05 00 00 00 00"));
    // An answer without its block descriptor, or with another page, is not patched.
    g.drive.descriptor.clear();
    // With no descriptor, or with a page other than 01h in the answer, the recorder returns a
    // negative code and sends no MODE SELECT.
    EXPECT_LT(g.recorder->SetReadParameters(1, 2048), 0);
    g.drive.descriptor = {0, 0, 0, 0, 0, 0, 8, 0};
    g.drive.page01[0] = 0x02;
    EXPECT_LT(g.recorder->SetReadParameters(1, 2048), 0);
    EXPECT_EQ(g.drive.DataOf(0x15).size(), 1u);
}

TEST(Group07, VendorReadAndSpeedPages)
{
    On<Group07Recorder> g(0x0700);
    uint8_t buffer[2 * 2352];
    EXPECT_EQ(g.recorder->ReadAudioSectors(buffer, 2352, 2, 0x10203), kOk);
    // The 12-byte D4h holds the LBA 00010203h in bytes 2-5 and the block count 2 in bytes 6-9.
    EXPECT_EQ(g.drive.Cdbs().at(0), Hex("D4 20 00 01 02 03 00 00 00 02 00 00"));
    // Only 2352-byte blocks are accepted; 2048 is refused before anything is sent.
    EXPECT_EQ(g.recorder->ReadAudioSectors(buffer, 2048, 2, 0), kInvalidBlockLength);
    EXPECT_EQ(g.drive.Cdbs().size(), 1u);
    // Page 20h byte 6 gets 1 shifted by the index: 01h, 02h, 04h. 255 is clamped to the top index
    // 2, giving 04h again.
    for (uint8_t index : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(255)}) g.recorder->SetReadSpeed(index);
    // SetWriteSpeed sends page 20h with 01h for index 0, then page 23h.
    EXPECT_EQ(g.recorder->SetWriteSpeed(0, true), kOk);
    const auto selects = g.drive.DataOf(0x15);
    ASSERT_EQ(selects.size(), 6u);
    EXPECT_EQ(selects[0], Hex("00 00 00 00 20 02 01 00"));
    EXPECT_EQ(selects[1], Hex("00 00 00 00 20 02 02 00"));
    EXPECT_EQ(selects[2], Hex("00 00 00 00 20 02 04 00"));
    EXPECT_EQ(selects[3], Hex("00 00 00 00 20 02 04 00"));  // 255 clamped to the top, 2
    EXPECT_EQ(selects[4], Hex("00 00 00 00 20 02 01 00"));
    EXPECT_EQ(selects[5], Hex("00 00 00 00 23 02 00 02"));  // test write
}

TEST(Group07, DiscAtOnceStartAndEnd)
{
    DiscInfo disc;
    TrackEntry t;
    t.trackNumber = 1;
    t.blockLength = 2352;
    disc.tracks = {t};
    CueData cue;
    cue.discInfo = &disc;
    cue.points = {CuePoint{0, 1, 1, {0, 2, 0}}, CuePoint{0, kLeadOutTrack, 1, {4, 0, 0}}};
    DiscLayout layout;
    layout.cueData = &cue;
    layout.speedIndex = 2;

    On<Group07Recorder> g(0x0700);
    EXPECT_EQ(g.recorder->BeginDisc(layout), kOk);
    EXPECT_EQ(g.recorder->nextWritableAddress, -150);
    const auto cdbs = g.drive.Cdbs();
    ASSERT_EQ(cdbs.size(), 3u);
    EXPECT_EQ(cdbs[2], Hex("E6 20 00 00 00 00 00 00 18 00"));
    EXPECT_EQ(g.recorder->EndDisc(layout), kOk);
    // EndDisc ends with SYNCHRONIZE CACHE(10) (35h).
    EXPECT_EQ(g.drive.Cdbs().back(), Hex("35 20 00 00 00 00 00 00 00 00"));
    g.drive.Fail(0x35, Reply::Check(3, 0x0C));
    // A failed flush is returned as kCannotFlushCache, and a refused E6h as kCueSheetRejected.
    EXPECT_EQ(g.recorder->EndDisc(layout), VendorRecorder::kCannotFlushCache);
    g.drive.Fail(0xE6, Reply::Check(5, 0x26));
    EXPECT_EQ(g.recorder->BeginDisc(layout), VendorRecorder::kCueSheetRejected);
}

// ---- Group13 ----

TEST(Group13, NextWritableAddressAndDiscState)
{
    On<Group13Recorder> g(0x1300);
    g.drive.nwa13 = {0, 0x00, 0x01, 0x02, 0x03, 0};
    int32_t lba = 0;
    EXPECT_EQ(g.recorder->GetNextWritableAddress(0, lba), kOk);
    // Bytes 1-4 of the six-byte E2h answer are used without the 150 that Group07 adds.
    EXPECT_EQ(lba, 0x010203);  // as the drive gives it
    EXPECT_EQ(g.drive.Cdbs().at(0), Hex("E2 20 00 01 00 00 00 00 06 00"));
    int state = -1;
    EXPECT_EQ(g.recorder->GetDiscState(state), kOk);
    // The disc state uses the same query: a nonzero address gives 1 and zero gives 0. A failed or
    // short E2h answer gives 2 and still returns kOk.
    EXPECT_EQ(state, 1);
    g.drive.nwa13 = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(g.recorder->GetDiscState(state), kOk);
    EXPECT_EQ(state, 0);
    g.drive.Fail(0xE2, Reply::Check(5, 0x24));
    EXPECT_EQ(g.recorder->GetDiscState(state), kOk);
    EXPECT_EQ(state, 2);
    g.drive.nwa13.resize(3);
    EXPECT_EQ(g.recorder->GetDiscState(state), kOk);
    EXPECT_EQ(state, 2);
}

TEST(Group13, FixationCodesAndTrackFlags)
{
    On<Group13Recorder> g(0x1301);
    EXPECT_EQ(g.recorder->FixateSession(0, false), kOk);
    EXPECT_EQ(g.recorder->FixateSession(1, true), kOk);
    EXPECT_EQ(g.recorder->FixateSession(2, false), kOk);
    EXPECT_EQ(g.recorder->FixateSession(3, true), kOk);
    // The fixation type picks byte 8 of E9h: 0→00h, 1→01h, 2→03h, 3→04h, plus 08h when the flag is
    // true (09h, 0Ch). Type 4 is refused unsent, so only four blocks exist.
    EXPECT_EQ(g.recorder->FixateSession(4, false), kInvalidDataType);
    const auto cdbs = g.drive.Cdbs();
    ASSERT_EQ(cdbs.size(), 4u);
    EXPECT_EQ(cdbs[0], Hex("E9 20 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(cdbs[1], Hex("E9 20 00 00 00 00 00 00 09 00"));
    EXPECT_EQ(cdbs[2], Hex("E9 20 00 00 00 00 00 00 03 00"));
    EXPECT_EQ(cdbs[3], Hex("E9 20 00 00 00 00 00 00 0C 00"));

    const struct {
        uint8_t mode;
        bool copy;
        bool emphasis;
        const char* writeTrack;
    } cases[] = {
        {0, false, true, "E6 20 00 00 00 07 05 00 00 00"},
        {0, true, false, "E6 20 00 00 00 07 0C 00 00 00"},
        {1, false, false, "E6 20 00 00 00 07 01 00 00 00"},
        {2, true, false, "E6 20 00 00 00 07 0A 00 00 00"},
        {3, false, false, "E6 20 00 00 00 07 02 00 00 00"},
    };
    // E6h byte 5 carries track number 7 and byte 6 the flags. Copy permitted adds 08h to a code of
    // 04h for audio (05h with pre-emphasis), 01h for mode 1, and 02h for modes 2 and 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        On<Group13Recorder> t(0x1300);
        TrackRecord track;
        track.entry.dataMode = c.mode;
        track.entry.blockLength = c.mode == 0 ? 2352 : 2048;
        track.entry.trackNumber = 7;
        track.entry.copyPermitted = c.copy;
        track.entry.preEmphasis = c.emphasis;
        track.speedIndex = 255;
        EXPECT_EQ(t.recorder->BeginTrack(track), kOk);
        EXPECT_EQ(t.drive.Cdbs().back(), Hex(c.writeTrack));
        const auto selects = t.drive.DataOf(0x15);
        EXPECT_EQ(selects.at(0), Hex("00 00 00 00 31 02 00 20"));  // 255 -> top write index 2
        // Mode 2 (XA) sets page 20h; any data mode sets its block length.
        if (c.mode == 2) EXPECT_EQ(selects.back(), Hex("00 00 00 00 20 06 00 00 00 08 00 00"));
        else EXPECT_NE(selects.back()[4], 0x20);
    }
}

TEST(Group13, WriteRetriesWhileBusyAndGivesUpAtTheCap)
{
    On<Group13Recorder> g(0x1300);
    uint8_t block[2352] = {};
    // Three busy answers are absorbed by the command layer's retries, 100 ms apart, so the fourth
    // WRITE(10) succeeds after 300 ms.
    g.drive.Fail(0x2A, Reply::Check(9), 3);
    EXPECT_EQ(g.recorder->WriteBlocks(block, 2352, 1, 77), kOk);
    EXPECT_EQ(g.drive.Cdbs().size(), 4u);
    // LBA 77 = 4Dh sits in bytes 2-5 and one block in bytes 7-8.
    EXPECT_EQ(g.drive.Cdbs().at(3), Hex("2A 20 00 00 00 4D 00 00 01 00"));
    EXPECT_EQ(g.drive.clock.TotalSlept(), std::chrono::milliseconds(300));

    // Each WRITE(10) is submitted ten times by the command layer (nine pauses), then the
    // recorder pauses and sends it again, 61 times in all.
    On<Group13Recorder> busy(0x1300);
    busy.drive.Fail(0x2A, Reply::Check(9), 100000);
    EXPECT_EQ(busy.recorder->WriteBlocks(block, 2352, 1, 0), kDeviceBusy);
    // 610 WRITE(10)s and 609 pauses of 100 ms (60.9 s on the fake clock) come before kDeviceBusy.
    EXPECT_EQ(busy.drive.Cdbs().size(), 61u * 10);
    EXPECT_EQ(busy.drive.clock.Sleeps(), 61 * 9 + 60);
    EXPECT_EQ(busy.drive.clock.TotalSlept(), std::chrono::milliseconds(100 * (61 * 9 + 60)));
}

TEST(Group13, DiscEndWaitsForTheDriveAndTimesOutAsAFailure)
{
    DiscLayout layout;
    {
        On<Group13Recorder> g(0x1300);
        // Three failing TEST UNIT READY (00h) polls after the flush give five commands and three
        // 5-second waits.
        g.drive.Fail(0x00, Reply::Check(0x0B), 3);
        EXPECT_EQ(g.recorder->EndDisc(layout), kOk);
        const auto cdbs = g.drive.Cdbs();
        ASSERT_EQ(cdbs.size(), 5u);
        EXPECT_EQ(cdbs[0], Hex("35 20 00 00 00 00 00 00 00 00"));
        EXPECT_EQ(g.drive.clock.TotalSlept(), std::chrono::seconds(15));
    }
    {
        On<Group13Recorder> g(0x1300);
        g.drive.Fail(0x00, Reply::Check(0x0B), 1000);
        EXPECT_EQ(g.recorder->EndDisc(layout), VendorRecorder::kCannotFlushCache);
        // When the drive never answers good, 62 polls go out with 61 waits of 5 s (305 s), and the
        // timeout counts as kCannotFlushCache.
        EXPECT_EQ(g.drive.Cdbs().size(), 1u + 62u);
        EXPECT_EQ(g.drive.clock.Sleeps(), 61);
        EXPECT_EQ(g.drive.clock.TotalSlept(), std::chrono::seconds(305));
    }
    {
        On<Group13Recorder> g(0x1300);
        g.drive.Fail(0x35, Reply::Check(3, 0x0C));
        // A failed SYNCHRONIZE CACHE is not turned into a code. EndDisc throws MSGVEC with
        // kCommandFailed naming the command, and no poll follows.
        try {
            g.recorder->EndDisc(layout);
            ADD_FAILURE() << "a failed flush ended the disc";
        } catch (const MSGVEC& e) {
            EXPECT_EQ(e.code, kCommandFailed);
            EXPECT_NE(e.MainText().find("SYNCHRONIZE CACHE"), std::string::npos) << e.MainText();
        }
        EXPECT_EQ(g.drive.Cdbs().size(), 1u);
    }
}

TEST(Group13, DiscAtOnceStartAndSpeedPages)
{
    DiscInfo disc;
    TrackEntry t;
    t.trackNumber = 1;
    t.blockLength = 2352;
    disc.tracks = {t};
    CueData cue;
    cue.discInfo = &disc;
    // This cue adds an index 0 at 00:00:00 before index 1 at 00:02:00.
    cue.points = {CuePoint{0, 1, 0, {0, 0, 0}}, CuePoint{0, 1, 1, {0, 2, 0}},
                  CuePoint{0, kLeadOutTrack, 1, {4, 0, 0}}};
    DiscLayout layout;
    layout.cueData = &cue;
    layout.speedIndex = 1;
    layout.testWrite = true;

    On<Group13Recorder> g(0x1301);
    EXPECT_EQ(g.recorder->BeginDisc(layout), kOk);
    EXPECT_EQ(g.recorder->nextWritableAddress, -150);
    const auto cdbs = g.drive.Cdbs();
    // Four blocks: MODE SELECTs of pages 31h and 32h, then EAh, then E6h.
    ASSERT_EQ(cdbs.size(), 4u);
    EXPECT_EQ(cdbs[2], Hex("EA 20 00 00 00 00 00 00 20 00"));
    EXPECT_EQ(cdbs[3], Hex("E6 20 00 00 00 00 00 00 00 00"));
    const auto selects = g.drive.DataOf(0x15);
    EXPECT_EQ(selects.at(0), Hex("00 00 00 00 31 02 00 11"));
    EXPECT_EQ(selects.at(1), Hex("00 00 00 00 32 06 00 04 00 00 00 00"));

    On<Group13Recorder> refused(0x1301);
    refused.drive.Fail(0xE6, Reply::Check(5, 0x26));
    EXPECT_EQ(refused.recorder->BeginDisc(layout), kIllegalRequest);
    // When E6h is refused the start address stays 0, so -150 is set only after a successful start.
    EXPECT_EQ(refused.recorder->nextWritableAddress, 0);
    On<Group13Recorder> speed(0x1301);
    speed.drive.Fail(0x15, Reply::Check(5, 0x26));
    EXPECT_EQ(speed.recorder->BeginDisc(layout), VendorRecorder::kCannotSetSpeed);
    On<Group13Recorder> page32(0x1301);
    int selects32 = 0;
    page32.drive.onCommand = [&](const platform::ScsiRequest& r) {
        // The second MODE SELECT is page 32h, and its failure gives kCannotSetDiscParameters.
        if (r.cdb[0] == 0x15 && ++selects32 == 2) page32.drive.Fail(0x15, Reply::Check(5, 0x26));
    };
    EXPECT_EQ(page32.recorder->BeginDisc(layout), VendorRecorder::kCannotSetDiscParameters);

    // Read speed: the index clamped to topSpeedIndexB (2), codes 0, 1, 2.
    On<Group13Recorder> speeds(0x1300);
    for (uint8_t index : {uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(255)}) speeds.recorder->SetReadSpeed(index);
    const auto reads = speeds.drive.DataOf(0x15);
    ASSERT_EQ(reads.size(), 4u);
    // Byte 7 holds the read index in its high nibble: 00h, 10h, 20h, and 20h again for 255.
    EXPECT_EQ(reads[0][7], 0x00);
    EXPECT_EQ(reads[1][7], 0x10);
    EXPECT_EQ(reads[2][7], 0x20);
    EXPECT_EQ(reads[3][7], 0x20);
}

TEST(Group13, LastSessionNumberFromByte2)
{
    On<Group13Recorder> g(0x1300);
    // Fail can queue any reply, here a successful READ TOC (43h) answer whose byte 2 gives last
    // session 2. When READ TOC fails, the result is 1.
    g.drive.Fail(0x43, Reply::Good({0, 10, 2, 5, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(g.recorder->GetLastSessionNumber(), 2);
    g.drive.Fail(0x43, Reply::Check(5, 0x24));
    EXPECT_EQ(g.recorder->GetLastSessionNumber(), 1);
}

// The disc steps report their progress when the layout asks for it, and only then.
TEST(VendorDisc, ProgressOfTheDiscSteps)
{
    DiscInfo disc;
    TrackEntry t;
    t.trackNumber = 1;
    t.blockLength = 2352;
    disc.tracks = {t};
    CueData cue;
    cue.discInfo = &disc;
    cue.points = {CuePoint{0, 1, 1, {0, 2, 0}}, CuePoint{0, kLeadOutTrack, 1, {4, 0, 0}}};
    DiscLayout layout;
    layout.cueData = &cue;
    // The same steps run once with progress reporting and once without; records may appear only in
    // the first run.
    for (const bool progress : {true, false}) {
        SCOPED_TRACE(progress);
        layout.progress = progress;
        std::vector<int> codes;
        EngineContext engine;
        engine.SetProgressCallback([&](int, const ProgressRecord* r) {
            codes.push_back(r->code);
            return 1;
        },
                                   0);
        ScriptedVendorDrive g07drive(DeviceFamily::Group07Recorder);
        auto g07 = CreateVendorRecorder(g07drive.Context(&engine), VendorModelDescription(0x0700));
        EXPECT_EQ(g07->BeginDisc(layout), kOk);
        EXPECT_EQ(g07->EndDisc(layout), kOk);
        ScriptedVendorDrive g13drive(DeviceFamily::Group13Recorder);
        // Two failing polls make Group13's EndDisc wait twice on its fake clock before it
        // finishes.
        g13drive.Fail(0x00, Reply::Check(0x0B), 2);
        auto g13 = CreateVendorRecorder(g13drive.Context(&engine), VendorModelDescription(0x1300));
        EXPECT_EQ(g13->EndDisc(layout), kOk);
        const std::vector<int> expected = progress ? std::vector<int>{28, 29, 30, 31, 30, 31} : std::vector<int>{};
        EXPECT_EQ(codes, expected);
    }
}

TEST(VendorModels, ParametersAsTheModelTableGivesThem)
{
    const struct {
        DriverId id;
        uint32_t modeBits, maskA, maskB;
        uint8_t topA, topB;
        uint32_t features, cdrMask, writeMask;
        uint8_t low, top;
    } rows[] = {
        {0x0700, 0x01, 0x07, 0x07, 2, 2, 0x63, 0x03, 0x03, 0, 1},
        {0x1000, 0x41, 0x03, 0x03, 1, 1, 0x42, 0x03, 0x03, 0, 1},
        {0x1001, 0x07, 0x03, 0x03, 1, 1, 0x03, 0x02, 0x02, 1, 1},
        {0x1002, 0x07, 0x07, 0x07, 2, 2, 0x03, 0x03, 0x03, 0, 1},
        {0x1003, 0x03, 0x07, 0x0F, 2, 3, 0x01, 0x03, 0x03, 0, 1},
        {0x1004, 0x03, 0x07, 0x17, 2, 4, 0x03, 0x07, 0x07, 0, 2},
        {0x1300, 0x03, 0x03, 0x07, 1, 2, 0x43, 0x07, 0x07, 0, 2},
        {0x1301, 0x03, 0x03, 0x07, 1, 2, 0x43, 0x03, 0x03, 0, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.id);
        // Each model's speed and feature fields come from the model table when the recorder is
        // built, and no command is sent for this.
        ScriptedVendorDrive drive(FamilyOfDriver(r.id));
        const auto rec = CreateVendorRecorder(drive.Context(), VendorModelDescription(r.id));
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->modeBits, r.modeBits);
        EXPECT_EQ(rec->speedMaskA, r.maskA);
        EXPECT_EQ(rec->speedMaskB, r.maskB);
        EXPECT_EQ(rec->topSpeedIndexA, r.topA);
        EXPECT_EQ(rec->topSpeedIndexB, r.topB);
        EXPECT_EQ(rec->featureFlags, r.features);
        // Every model here reports the same media kinds, no CD-RW write speeds and 2352-byte
        // native blocks.
        EXPECT_EQ(rec->mediaKinds, 1u);
        EXPECT_EQ(rec->cdrWriteSpeedMask, r.cdrMask);
        EXPECT_EQ(rec->cdrwWriteSpeedMask, 0u);
        EXPECT_EQ(rec->writeSpeedMask, r.writeMask);
        EXPECT_EQ(rec->lowWriteSpeedIndex, r.low);
        EXPECT_EQ(rec->topWriteSpeedIndex, r.top);
        EXPECT_EQ(rec->nativeBlockLength, 2352);
        EXPECT_TRUE(drive.Cdbs().empty());
    }
    // A family builds its own models only.
    ScriptedVendorDrive drive(DeviceFamily::Group10Recorder);
    // A family's factory returns null for an id outside its own table, including ids of other
    // families.
    EXPECT_EQ(Group13Models.Create(drive.Context(), VendorModelDescription(0x1000)), nullptr);
    EXPECT_EQ(Group10Models.Create(drive.Context(), VendorModelDescription(0x0F07)), nullptr);
    EXPECT_EQ(Group10Models.Create(drive.Context(), VendorModelDescription(0x1300)), nullptr);
}

}  // namespace
}  // namespace orvane::recording
