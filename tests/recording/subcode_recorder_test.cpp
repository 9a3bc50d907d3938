// The subcode recorder family on its scripted drive. Every expected command block and payload
// below is written out by hand from the family's command set.

#include "recording/families/subcode/subcode_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/paths.h"
#include "recording/engine_context.h"
#include "recording/families/subcode/subcode_models.h"
#include "recording/layout/disc_layout.h"
#include "recording/scsi/msgvec.h"
#include "recording/write/tao_writer.h"
#include "recording/write/track_record.h"
#include "recording/write/track_source.h"
#include "subcode_drive_fixture.h"

#include "cue_fixture.h"

namespace orvane::recording {
namespace {

using testing::Point;
using testing::Track;

using testing::Bytes;
using testing::ExpectCommands;
using testing::Hex;
using testing::Reply;
using testing::SubcodeDrive;

// Command blocks that recur.
const std::string kTur = "00 00 00 00 00 00";
const std::string kLoad = "1B 00 00 00 03 00";
const std::string kEject = "1B 00 00 00 02 00";
const std::string kAllow = "1E 00 00 00 00 00";
const std::string kTocFormat0 = "43 00 00 00 00 00 00 03 24 00";  // 804 bytes
const std::string kTocFormat2 = "43 00 00 00 00 00 00 08 9C 80";  // 2204 bytes
const std::string kSelect15 = "15 10 00 00 0F 00";                // page 21h
const std::string kSelect16 = "15 10 00 00 10 00";                // page 31h
const std::string kSelect21 = "15 10 00 00 15 00";                // page 22h
const std::string kBlockDescriptor = "15 00 00 00 0C 00";
const std::string kLaser = "EC 00 00 00 00 00 00 00 00 00 00 00";
const std::string kClear = "E4 00 00 00 00 80 00 00 00 00 00 00";
const std::string kQPosition = "C2 00 00 00 00 00 00 00 04 00";
const std::string kPmaSubcode = "C2 00 00 00 00 00 00 00 17 00";
const std::string kWritePma = "E1 00 00 00 00 00 00 00 00 00 00 00";
const std::string kFixateClosing = "E3 00 00 00 00 80 00 00 00 00 00 00";

// A WRITE(10) block: address, count, and whether byte 9 says more of the track follows.
std::string Write(int32_t lba, uint16_t count, bool more)
{
    const uint32_t a = static_cast<uint32_t>(lba);
    return Hex({0x2A, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0,
                uint8_t(count >> 8), uint8_t(count), uint8_t(more ? 0x80 : 0x00)});
}

// Writes of `total` sectors from `lba` in chunks of 27 sectors, all but the last marked more;
// the last too when `lastMore`.
void Writes(std::vector<std::string>& out, int32_t lba, uint32_t total, bool lastMore)
{
    for (uint32_t done = 0; done < total;) {
        const uint16_t n = uint16_t(std::min<uint32_t>(27, total - done));
        out.push_back(Write(lba + int32_t(done), n, done + n < total || lastMore));
        done += n;
    }
}

DeviceDescription DescriptionOf(DriverId id, const char* revision = "1.00")
{
    DeviceDescription d;
    d.deviceClass = kDeviceClassRecorder;
    d.adapter = 0;
    d.target = 3;
    d.driverId = id;
    d.vendor = "VENDOR";
    d.product = "PRODUCT";
    d.revision = revision;
    return d;
}

class SubcodeTest : public ::testing::Test {
protected:
    std::unique_ptr<SubcodeRecorder> Make(DriverId id, const char* revision = "1.00")
    {
        auto device = SubcodeModels.Create(context_, DescriptionOf(id, revision));
        return std::unique_ptr<SubcodeRecorder>(static_cast<SubcodeRecorder*>(device.release()));
    }

    platform::FakeClock clock_;
    SubcodeDrive drive_{clock_};
    EngineContext engine_;
    DeviceContext context_{&drive_.Transport(), &clock_, nullptr, &engine_};
};

TEST_F(SubcodeTest, ModelsCarryTheirParameters)
{
    const struct {
        DriverId id;
        const char* className;
        uint32_t maskA, maskB;
        uint16_t nativeBlock;
        uint8_t topA, topB;
        uint32_t mediaKinds, cdrMask, writeMask;
        uint8_t topWrite;
    } rows[] = {
        {0x0400, "SubcodeRecorder", 0x03, 0x03, 2340, 1, 1, 1, 0x03, 0x03, 1},
        {0x0401, "SubcodeRecorder", 0x03, 0x07, 2340, 1, 2, 1, 0x03, 0x03, 1},
        {0x0402, "SubcodeRecorder", 0x0F, 0x0F, 2340, 3, 3, 1, 0x03, 0x03, 1},
        {0x0403, "SubcodeRecorder0403", 0x03, 0x07, 2340, 1, 2, 3, 0x03, 0x03, 1},
        {0x1100, "SubcodeRecorder1100", 0x07, 0x07, 2352, 2, 2, 1, 0x07, 0x07, 2},
        {0x1101, "SubcodeRecorder1101", 0x47, 0x47, 2352, 6, 6, 1, 0x07, 0x07, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        auto r = Make(row.id);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(SubcodeModels.ClassName(row.id), row.className);
        EXPECT_EQ(r->modeBits, 0x03u);
        EXPECT_EQ(r->featureFlags, 0x13u);
        EXPECT_EQ(r->speedMaskA, row.maskA);
        EXPECT_EQ(r->speedMaskB, row.maskB);
        EXPECT_EQ(r->nativeBlockLength, row.nativeBlock);
        EXPECT_EQ(r->topSpeedIndexA, row.topA);
        EXPECT_EQ(r->topSpeedIndexB, row.topB);
        EXPECT_EQ(r->mediaKinds, row.mediaKinds);
        EXPECT_EQ(r->cdrWriteSpeedMask, row.cdrMask);
        EXPECT_EQ(r->cdrwWriteSpeedMask, 0u);
        EXPECT_EQ(r->writeSpeedMask, row.writeMask);
        EXPECT_EQ(r->lowWriteSpeedIndex, 0);
        EXPECT_EQ(r->topWriteSpeedIndex, row.topWrite);
    }
    EXPECT_EQ(SubcodeModels.ClassName(0x0404), nullptr);
    EXPECT_EQ(SubcodeModels.Create(context_, DescriptionOf(0x1102)), nullptr);
}

TEST_F(SubcodeTest, SpeedPagesGoAfterABlockDescriptorOf2048ByteBlocks)
{
    auto r = Make(0x0402);
    const std::string descriptor = "00 00 00 08 00 00 00 00 00 00 08 00";
    const struct {
        uint8_t index;
        bool test;
        const char* code;
    } cases[] = {{0, false, "00"}, {1, false, "01"}, {2, true, "02"}, {3, false, "FF"}, {255, true, "FF"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const size_t from = drive_.CommandCount();
        EXPECT_EQ(r->SetWriteSpeed(c.index, c.test), kOk);
        ExpectCommands(drive_.Commands(from), {kSelect15, kSelect16});
        EXPECT_EQ(Hex(drive_.Command(from).dataOut),
                  descriptor + (c.test ? " 21 01 03" : " 21 01 02"));
        EXPECT_EQ(Hex(drive_.Command(from + 1).dataOut), descriptor + " 31 02 " + c.code + " 00");
    }

    // The read speed alone is page 31h.
    size_t from = drive_.CommandCount();
    EXPECT_EQ(r->SetReadSpeed(2), kOk);
    ExpectCommands(drive_.Commands(from), {kSelect16});
    EXPECT_EQ(Hex(drive_.Command(from).dataOut), descriptor + " 31 02 02 00");

    // A refused test-write page ends the speed setting there.
    drive_.Fail(0x15, Reply::Check(0x05, 0x26, 0x00));
    from = drive_.CommandCount();
    EXPECT_EQ(r->SetWriteSpeed(1, false), kIllegalRequest);
    EXPECT_EQ(drive_.CommandCount(), from + 1);
}

TEST_F(SubcodeTest, WriteTypePageThrowsWhenRefusedAndKnowsThreeWriteTypes)
{
    auto r = Make(0x0400);
    const std::string descriptor = "00 00 00 08 00 00 00 00 00 00 08 00";
    const struct {
        uint8_t type;
        const char* code;
    } cases[] = {{0, "00"}, {1, "02"}, {3, "04"}};
    for (const auto& c : cases) {
        const size_t from = drive_.CommandCount();
        EXPECT_EQ(r->SetWriteType(c.type), kOk);
        ExpectCommands(drive_.Commands(from), {kSelect21});
        EXPECT_EQ(Hex(drive_.Command(from).dataOut),
                  descriptor + " 22 07 00 00 " + c.code + " 00 00 00 00");
    }
    const size_t from = drive_.CommandCount();
    int32_t lba = 7;
    EXPECT_EQ(r->SetWriteType(2), kInternalError);
    EXPECT_EQ(r->GetNextWritableAddress(2, lba), kInternalError);
    EXPECT_EQ(drive_.CommandCount(), from);

    drive_.Fail(0x15, Reply::Check(0x05, 0x26, 0x00));
    try {
        r->SetWriteType(0);
        ADD_FAILURE() << "a refused write type page passed";
    } catch (const MSGVEC& e) {
        EXPECT_EQ(e.code, kCommandFailed);
        EXPECT_EQ(e.args[0].Text(), "MODE SELECT");
        EXPECT_EQ(e.secondCode, kIllegalRequest);
    }
}

TEST_F(SubcodeTest, NextWritableAddressIsTheLastB0PointOneSecondOnOr0)
{
    auto r = Make(0x0400);
    int32_t lba = -1;
    // No table of contents: 0.
    EXPECT_EQ(r->GetNextWritableAddress(0, lba), kOk);
    EXPECT_EQ(lba, 0);
    ExpectCommands(drive_.Commands(), {kSelect21, kTocFormat2});

    // Two B0h points: the last one counts. 02:10:05 is LBA 9605 - 150.
    auto toc = Bytes("00 18 01 02  01 52 00 B0 00 05 00 00 00 00 00"
                     "             01 52 00 B0 02 10 05 00 00 00 00");
    drive_.Transport().Queue(Reply::Good());
    drive_.Transport().Queue(Reply::Good(toc));
    EXPECT_EQ(r->GetNextWritableAddress(0, lba), kOk);
    EXPECT_EQ(lba, 2 * 4500 + 10 * 75 + 5);

    // A point past what the drive sent is not read.
    Reply cut = Reply::Good(toc);
    cut.transferred = 4 + 11;
    drive_.Transport().Queue(Reply::Good());
    drive_.Transport().Queue(cut);
    EXPECT_EQ(r->GetNextWritableAddress(0, lba), kOk);
    EXPECT_EQ(lba, 5 * 75);
}

TEST_F(SubcodeTest, TrackFormatIsSentOnceUntilATrackOrDiscStarts)
{
    auto r = Make(0x0400);
    EXPECT_EQ(r->SetTrackFormat(1, 2048), kOk);
    EXPECT_EQ(r->SetTrackFormat(1, 2048), kOk);
    ExpectCommands(drive_.Commands(), {kBlockDescriptor});
    EXPECT_EQ(Hex(drive_.Command(0).dataOut), "00 00 00 08 01 00 00 00 00 00 08 00");

    // Mode 2 in 2048-byte blocks first sends page 20h, which has no block descriptor.
    size_t from = drive_.CommandCount();
    EXPECT_EQ(r->SetTrackFormat(2, 2048), kOk);
    ExpectCommands(drive_.Commands(from), {"15 10 00 00 0C 00", kBlockDescriptor});
    EXPECT_EQ(Hex(drive_.Command(from).dataOut), "00 00 00 00 20 06 00 00 00 08 00 00");
    EXPECT_EQ(Hex(drive_.Command(from + 1).dataOut), "00 00 00 08 81 00 00 00 00 00 08 00");

    const struct {
        uint8_t mode;
        uint16_t block;
        int result;
        const char* descriptor;  // null: nothing sent
    } cases[] = {
        {0, 2352, kOk, "00 00 00 08 04 00 00 00 00 00 09 30"},
        {1, 2352, kOk, "00 00 00 08 04 00 00 00 00 00 09 30"},  // the same pair: nothing
        {3, 2336, kOk, "00 00 00 08 82 00 00 00 00 00 09 20"},
        {2, 2352, kOk, "00 00 00 08 04 00 00 00 00 00 09 30"},
        {2, 2340, kInvalidBlockLength, nullptr},
        {0, 0, kInvalidBlockLength, nullptr},
        {1, 65001, kInvalidBlockLength, nullptr},
        {4, 2352, kInvalidDataType, nullptr},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.block));
        from = drive_.CommandCount();
        EXPECT_EQ(r->SetTrackFormat(c.mode, c.block), c.result);
        const bool same = !first && c.mode == 1;  // follows 0/2352: density 4, 2352 again
        first = false;
        if (c.descriptor == nullptr || same) {
            EXPECT_EQ(drive_.CommandCount(), from);
        } else {
            ASSERT_EQ(drive_.CommandCount(), from + 1);
            EXPECT_EQ(Hex(drive_.Command(from).dataOut), c.descriptor);
        }
    }

    // A track start forgets the pair: the same format is sent again.
    TrackRecord track;
    track.entry.dataSectors = 300;
    track.entry.blockLength = 2352;
    track.speedIndex = 0;
    drive_.Fail(0xEC, Reply::Check(0x04, 0x44, 0x00));  // stop the start after the laser
    EXPECT_EQ(r->BeginTrack(track), -313);
    from = drive_.CommandCount();
    EXPECT_EQ(r->SetTrackFormat(2, 2352), kOk);
    EXPECT_EQ(drive_.CommandCount(), from + 1);
}

TEST_F(SubcodeTest, WritesGoToTheRecordersAddressAndByte9MarksAllButTheTracksLastBlocks)
{
    auto r = Make(0x1100);
    std::vector<uint8_t> buffer(27 * 2352);
    r->trackLastAddress = 99;
    r->nextWritableAddress = 70;
    EXPECT_EQ(r->WriteBlocks(buffer.data(), 2352, 27, 5000), kOk);  // 70-96
    r->nextWritableAddress = 73;
    EXPECT_EQ(r->WriteBlocks(buffer.data(), 2352, 27, 5000), kOk);  // 73-99: holds the last
    r->nextWritableAddress = 74;
    EXPECT_EQ(r->WriteBlocks(buffer.data(), 2352, 25, 0), kOk);  // 74-98: more to come
    ExpectCommands(drive_.Commands(),
                   {Write(70, 27, true), Write(73, 27, false),
                    Write(74, 25, true)});
}

// One track started and finished on a disc that already holds two tracks: the drive's table
// has 2 as its last track and a B0h point at 10:00:00.
TEST_F(SubcodeTest, TrackStartMarksItsRangesAndTheEndWritesItsPma)
{
    auto r = Make(0x0401);
    drive_.pma = {{0x01, {0x00, 0x02, 0x00}}, {0x02, {0x05, 0x00, 0x00}}};
    drive_.nextAreaMsf = {0x10, 0x00, 0x00};
    TrackRecord track;
    track.entry.dataSectors = 400;
    track.entry.paddingSectors = 2;
    track.entry.blockLength = 2352;
    track.entry.dataMode = 2;
    track.entry.dataTrack = true;
    track.entry.copyPermitted = true;  // control 6
    track.speedIndex = 2;
    track.testWrite = 1;
    track.progress = 0;

    ASSERT_EQ(r->BeginTrack(track), kOk);
    EXPECT_EQ(track.entry.trackNumber, 3);
    // 10:00:00 is LBA 45000 - 150; the track starts one second on, at 45000.
    EXPECT_EQ(r->trackFirstAddress, 45000);
    EXPECT_EQ(r->trackLastAddress, 45000 + 402 - 1);
    EXPECT_EQ(r->nextWritableAddress, 45000);  // the 145 gap sectors are written

    std::vector<std::string> expected = {
        kTocFormat0, kSelect15, kSelect16, kSelect21, kSelect21, kTocFormat2, kLaser, kClear,
        // 45000 - 150 = 44850 (AF32h), 150 blocks; then 45000 (AFC8h), 402 + 2 blocks.
        "B3 00 00 00 AF 32 00 00 00 96 00 00", kQPosition,
        "B3 00 00 00 AF C8 00 00 01 94 00 00", kQPosition, kBlockDescriptor};
    Writes(expected, 45000 - 145, 145, true);
    ExpectCommands(drive_.Commands(), expected);

    // Pages: test write on, speed code 2; the Q payloads carry track 1, control 6.
    EXPECT_EQ(Hex(drive_.Command(1).dataOut), "00 00 00 08 00 00 00 00 00 00 08 00 21 01 03");
    EXPECT_EQ(Hex(drive_.Command(2).dataOut), "00 00 00 08 00 00 00 00 00 00 08 00 31 02 02 00");
    EXPECT_EQ(Hex(drive_.Command(9).dataOut), "01 61 01 00");
    EXPECT_EQ(Hex(drive_.Command(11).dataOut), "00 61 01 01");
    EXPECT_EQ(Hex(drive_.Command(12).dataOut), "00 00 00 08 04 00 00 00 00 00 09 30");
    // The gap is built as mode 2 form 2 sectors for their own addresses: the first at 44855,
    // 10:00:05 with the 150-frame offset, in BCD.
    const auto& gap = drive_.sectors.at(44855);
    EXPECT_EQ(Hex({gap.begin(), gap.begin() + 16}), "00 FF FF FF FF FF FF FF FF FF FF 00 10 00 05 02");

    const size_t from = drive_.CommandCount();
    ASSERT_EQ(r->EndTrack(track), kOk);
    ExpectCommands(drive_.Commands(from), {kClear, kPmaSubcode, kWritePma});
    // First address 45000 = 10:02:00; last address 45401 + 3 = 45404 -> 10:07:29 with the
    // offset of 150; mode 2: class 20h.
    EXPECT_EQ(Hex(drive_.Command(from + 1).dataOut),
              "00 00 00 41 03 10 02 00 41 A0 03 20 00 41 A1 03 00 00 41 A2 10 07 29");
}

TEST_F(SubcodeTest, TrackStartFailuresHaveTheirOwnCodes)
{
    const struct {
        const char* name;
        uint8_t opcode;
        int nth;
        int result;         // 0: thrown
        const char* label;  // of the thrown record
    } cases[] = {
        {"speed", 0x15, 1, -310, nullptr},
        {"write type page", 0x15, 3, 0, "MODE SELECT"},
        {"laser", 0xEC, 1, -313, nullptr},
        {"clear", 0xE4, 1, 0, "CLEAR SUBCODE"},
        {"limits", 0xB3, 2, 0, "SET LIMITS"},
        {"Q position", 0xC2, 1, 0, "SET SUBCODE"},
        {"block descriptor", 0x15, 5, -303, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FakeClock clock;
        SubcodeDrive drive{clock};
        DeviceContext context{&drive.Transport(), &clock, nullptr, nullptr};
        auto device = SubcodeModels.Create(context, DescriptionOf(0x0400));
        auto& r = static_cast<SubcodeRecorder&>(*device);
        TrackRecord track;
        track.entry.dataSectors = 300;
        track.entry.blockLength = 2352;
        drive.Fail(c.opcode, Reply::Check(0x05, 0x24, 0x00), c.nth);
        try {
            EXPECT_EQ(r.BeginTrack(track), c.result);
            EXPECT_EQ(c.label, nullptr);
        } catch (const MSGVEC& e) {
            ASSERT_NE(c.label, nullptr);
            EXPECT_EQ(e.code, kCommandFailed);
            EXPECT_EQ(e.args[0].Text(), c.label);
            EXPECT_EQ(e.secondCode, kIllegalRequest);
        }
        // Nothing is written after a failed start.
        EXPECT_TRUE(drive.sectors.empty());
    }
}

TEST_F(SubcodeTest, PmaClassByteFollowsTheDataMode)
{
    auto r = Make(0x0400);
    const struct {
        uint8_t mode;
        const char* classByte;
    } cases[] = {{0, "00"}, {1, "00"}, {2, "20"}, {3, "10"}};
    r->trackFirstAddress = 0;
    r->trackLastAddress = 299;
    for (const auto& c : cases) {
        TrackRecord track;
        track.entry.dataMode = c.mode;
        track.entry.trackNumber = 12;
        const size_t from = drive_.CommandCount();
        ASSERT_EQ(r->EndTrack(track), kOk);
        EXPECT_EQ(Hex(drive_.Command(from + 1).dataOut),
                  std::string("00 00 00 41 12 00 02 00 41 A0 12 ") + c.classByte +
                      " 00 41 A1 12 00 00 41 A2 00 06 02");
    }
    TrackRecord bad;
    bad.entry.dataMode = 4;
    const size_t from = drive_.CommandCount();
    EXPECT_EQ(r->EndTrack(bad), kInvalidDataType);
    EXPECT_EQ(drive_.CommandCount(), from);
}

TEST_F(SubcodeTest, OnlyVariantBBlanks)
{
    for (DriverId id : {0x0400, 0x0402, 0x1100, 0x1101}) {
        EXPECT_EQ(Make(id)->Blank(true), kIllegalRequest);
    }
    EXPECT_EQ(drive_.CommandCount(), 0u);
    auto b = Make(0x0403);
    EXPECT_EQ(b->Blank(true), kOk);
    EXPECT_EQ(b->Blank(false), kOk);
    ExpectCommands(drive_.Commands(), {"A1 00 00 00 00 00 00 00 00 00 00 00",
                                       "A1 01 00 00 00 00 00 00 00 00 00 00"});
    EXPECT_EQ(b->FormatDisc(0, 0), kIllegalRequest);
    int32_t out = 0;
    EXPECT_EQ(b->ReservedQuery(out), kOk);
    EXPECT_EQ(out, -1);
}

TEST_F(SubcodeTest, QBlocksAreRelaidOutByVariantCAndByVariantDFromRevision10F)
{
    // Two 2368-byte sectors; the Q block of each in the drive's layout: control, ADR, track,
    // index, relative time, zero, absolute time.
    std::vector<uint8_t> input(2 * 2368, 0x5A);
    for (int s = 0; s < 2; ++s) {
        const auto q = Bytes("04 01 02 03 00 10 20 11 22 33 EE EE EE EE EE EE");
        std::copy(q.begin(), q.end(), input.begin() + s * 2368 + 2352);
    }
    std::vector<uint8_t> relaid = input;
    for (int s = 0; s < 2; ++s) {
        const auto q = Bytes("41 02 03 00 10 20 00 11 22 33 00 00 00 00 00 00");
        std::copy(q.begin(), q.end(), relaid.begin() + s * 2368 + 2352);
    }
    // clang-format off
    const struct {
        DriverId id;
        const char* revision;
        bool relayout;
    } cases[] = {{0x0400, "9.99", false}, {0x0403, "9.99", false}, {0x1100, "0.01", true},
                 {0x1101, "1.0E", false}, {0x1101, "1.0F", true},  {0x1101, "1.10", true},
                 {0x1101, "1.0", false}};
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.revision);
        auto r = Make(c.id, c.revision);
        std::vector<uint8_t> buffer = input;
        r->FixupReadData(buffer.data(), 2368, 2);
        EXPECT_TRUE(buffer == (c.relayout ? relaid : input));
        // Other block lengths are never touched.
        buffer = input;
        r->FixupReadData(buffer.data(), 2352, 2);
        EXPECT_TRUE(buffer == input);
    }
}

TEST_F(SubcodeTest, AudioReadsAreTriedThreeTimes)
{
    auto r = Make(0x0400);
    std::vector<uint8_t> buffer(2352);
    drive_.Fail(0xD8, Reply::Check(0x03, 0x11, 0x00));
    drive_.Fail(0xD8, Reply::Check(0x03, 0x11, 0x00));
    EXPECT_EQ(r->ReadAudioSectors(buffer.data(), 2352, 1, 10), kOk);
    EXPECT_EQ(drive_.CommandCount(), 3u);
    for (int i = 0; i < 3; ++i) drive_.Fail(0xD8, Reply::Check(0x03, 0x11, 0x00));
    EXPECT_EQ(r->ReadAudioSectors(buffer.data(), 2352, 1, 10), kMediumError);
    EXPECT_EQ(drive_.CommandCount(), 6u);
    EXPECT_EQ(drive_.Command(0).cdb, Bytes("D8 00 00 00 00 0A 00 00 00 01 00 00"));
}

TEST_F(SubcodeTest, FixationClosesTheDiscUnlessANextSessionIsAllowed)
{
    auto r = Make(0x0400);
    EXPECT_EQ(r->FixateSession(2, false), kOk);
    EXPECT_EQ(r->FixateSession(0, true), kOk);
    ExpectCommands(drive_.Commands(), {kFixateClosing, "E3 00 00 00 00 00 00 00 00 00 00 00"});
}

// ---- Disc at once ----

// Three tracks: audio with a 2-second pregap; audio whose index-0 part is 100 frames long; a
// mode 1 track after it, whose pregap of 225 frames is written in two parts. Catalog number and
// an ISRC on track 2.
struct ThreeTracks {
    DiscInfo disc;
    CueData cue;
    ThreeTracks()
    {
        disc.catalogPresent = true;
        const char catalog[] = "0123456789012";
        std::copy(catalog, catalog + 13, disc.catalog.begin());
        disc.tracks = {Track(1, 0), Track(2, 0), Track(3, 1)};
        disc.tracks[1].isrcPresent = true;
        disc.tracks[1].preEmphasis = true;  // control 1
        const char isrc[] = "JPABC0012345";
        std::copy(isrc, isrc + 12, disc.tracks[1].isrc.begin());
        disc.producerWord = 36000;
        cue.discInfo = &disc;
        // clang-format off
        cue.points = {Point(1, 0, 0, 0, 0),  Point(1, 1, 0, 2, 0),  Point(2, 0, 3, 0, 0),
                      Point(2, 1, 3, 1, 25), Point(3, 0, 5, 0, 0),  Point(3, 1, 5, 3, 0),
                      Point(0xAA, 1, 8, 0, 0)};
        // clang-format on
    }
};

std::string Limits(int32_t first, int32_t count)
{
    const uint32_t a = uint32_t(first), n = uint32_t(count);
    return Hex({0xB3, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a),
                uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0, 0});
}

TEST_F(SubcodeTest, SubcodeTocOfThreeTracks)
{
    auto r = Make(0x0402);
    ThreeTracks layout;
    ASSERT_EQ(r->WriteSubcodeToc(layout.cue), kOk);

    const std::string catalog = "C2 00 00 00 00 00 00 00 0F 00";
    const std::string isrc = "C2 00 00 00 00 00 02 00 0F 00";  // parameter: track 2
    ExpectCommands(drive_.Commands(), {kClear, catalog, isrc,
                                       // Track 1: its pregap from -150, then the track up to the 50 frames of pause that
                                       // complete the next track's 100-frame index 0 to two seconds.
                                       Limits(-150, 150), kQPosition, Limits(0, 13300), kQPosition, Limits(13300, 50), kQPosition,
                                       // Track 2: index 0 of 100 frames at 13350, index 1 at 13450 up to track 3 (whose own
                                       // index 0 is long enough: no pause share).
                                       Limits(13350, 100), kQPosition, Limits(13450, 8900), kQPosition,
                                       // Track 3's pregap in two parts, 75 frames with track 2's control, then 150; the
                                       // track; the last 150 frames before the lead-out are its pause.
                                       Limits(22350, 75), kQPosition, Limits(22425, 150), kQPosition, Limits(22575, 13125),
                                       kQPosition, Limits(35700, 150), kQPosition,
                                       "C2 00 00 00 00 00 00 00 21 00"});

    const auto subcode = drive_.Payloads(0xC2);
    ASSERT_EQ(subcode.size(), 12u);
    EXPECT_EQ(Hex(subcode[0]), "00 02 00 01 02 03 04 05 06 07 08 09 00 01 02");
    EXPECT_EQ(Hex(subcode[1]), "00 13 4A 50 41 42 43 30 30 31 32 33 34 35 00");
    const char* q[] = {"01 01 01 00", "00 01 01 01", "01 01 01 01", "01 11 02 00", "00 11 02 01",
                       "01 11 03 00", "01 41 03 00", "00 41 03 01", "01 41 03 01"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Hex(subcode[2 + i]), q[i]) << i;
    EXPECT_EQ(Hex(subcode[11]),
              "00 00 00 01 01 00 02 00 11 02 03 01 25 41 03 05 03 00 "
              "01 A0 01 00 00 41 A1 03 00 00 41 A2 08 00 00");
}

TEST_F(SubcodeTest, DiscStartSendsPagesLaserAndTheWholeSubcode)
{
    auto r = Make(0x1100);
    ThreeTracks layout;
    layout.disc.catalogPresent = false;
    layout.disc.tracks[1].isrcPresent = false;
    DiscLayout disc;
    disc.cueData = &layout.cue;
    disc.speedIndex = 0;
    disc.nextSession = true;
    ASSERT_EQ(r->BeginDisc(disc), kOk);
    EXPECT_EQ(r->nextWritableAddress, -150);
    EXPECT_EQ(r->trackLastAddress, 35999);
    const auto sent = drive_.Commands();
    ASSERT_GE(sent.size(), 5u);
    ExpectCommands({sent.begin(), sent.begin() + 5}, {kSelect15, kSelect16, kSelect21, kLaser, kClear});
    EXPECT_EQ(Hex(drive_.Command(2).dataOut),
              "00 00 00 08 00 00 00 00 00 00 08 00 22 07 00 00 04 00 00 00 00");  // next session
    EXPECT_EQ(sent.size(), 5u + 2 * 9 + 1);
    EXPECT_EQ(r->EndDisc(disc), kOk);
    EXPECT_EQ(drive_.CommandCount(), sent.size());

    // Without a next session the write code is 02h; the track format is forgotten.
    r->SetTrackFormat(0, 2352);
    const size_t from = drive_.CommandCount();
    disc.nextSession = false;
    ASSERT_EQ(r->BeginDisc(disc), kOk);
    EXPECT_EQ(Hex(drive_.Command(from + 2).dataOut),
              "00 00 00 08 00 00 00 00 00 00 08 00 22 07 00 00 02 00 00 00 00");
    EXPECT_EQ(r->SetTrackFormat(0, 2352), kOk);
    EXPECT_EQ(drive_.Commands().back(), kBlockDescriptor);

    // A drive that refuses the table: the start fails.
    drive_.Fail(0xC2, Reply::Check(0x05, 0x26, 0x00), 10);  // the table
    try {
        r->BeginDisc(disc);
        ADD_FAILURE() << "a refused table passed";
    } catch (const MSGVEC& e) {
        EXPECT_EQ(e.args[0].Text(), "SET SUBCODE");
    }
}

TEST_F(SubcodeTest, BadCuesAreRefusedBeforeAnythingIsSent)
{
    auto r = Make(0x0400);
    DiscLayout disc;
    {
        // Track 3's two-part pregap one frame short.
        ThreeTracks layout;
        layout.cue.points[4] = Point(3, 0, 5, 0, 1);
        disc.cueData = &layout.cue;
        try {
            r->BeginDisc(disc);
            ADD_FAILURE() << "a short two-part pregap passed";
        } catch (const MSGVEC& e) {
            EXPECT_EQ(e.code, -315);
        }
        try {
            r->WriteSubcodeToc(layout.cue);
            ADD_FAILURE() << "a short two-part pregap passed";
        } catch (const MSGVEC& e) {
            EXPECT_EQ(e.code, -315);
        }
        // 225 frames pass.
        layout.cue.points[4] = Point(3, 0, 5, 0, 0);
        EXPECT_EQ(r->WriteSubcodeToc(layout.cue), kOk);
    }
    const size_t from = drive_.CommandCount();
    {
        // A first track of data mode 4.
        ThreeTracks layout;
        layout.disc.tracks[0].dataMode = 4;
        disc.cueData = &layout.cue;
        try {
            r->BeginDisc(disc);
            ADD_FAILURE() << "data mode 4 passed";
        } catch (const MSGVEC& e) {
            EXPECT_EQ(e.code, kInvalidDataType);
        }
    }
    const auto refused = [&](auto change) {
        ThreeTracks layout;
        change(layout);
        disc.cueData = &layout.cue;
        EXPECT_EQ(r->BeginDisc(disc), -314);
        EXPECT_EQ(r->WriteSubcodeToc(layout.cue), -314);
    };
    refused([](ThreeTracks& l) { l.cue.points.pop_back(); });                      // no lead-out
    refused([](ThreeTracks& l) { l.disc.tracks.pop_back(); });                     // a track too many
    refused([](ThreeTracks& l) { std::swap(l.cue.points[1], l.cue.points[2]); });  // out of order
    refused([](ThreeTracks& l) { l.cue.points.back().index = 0; });                // index 0 last
    refused([](ThreeTracks& l) { l.cue.points.resize(1); });
    // 100 tracks: their table does not fit the drive's 513 bytes; 99 do.
    for (int tracks : {100, 99}) {
        ThreeTracks layout;
        layout.disc.tracks.assign(tracks, Track(1, 0));
        layout.cue.points.clear();
        for (int t = 1; t <= tracks; ++t)
            layout.cue.points.push_back(Point(uint8_t(t), 1, uint8_t(t / 2), uint8_t(t % 2 * 30), 0));
        layout.cue.points.push_back(Point(0xAA, 1, 70, 0, 0));
        if (tracks == 100) {
            disc.cueData = &layout.cue;
            EXPECT_EQ(r->BeginDisc(disc), -314);
            EXPECT_EQ(drive_.CommandCount(), from);
        } else {
            EXPECT_EQ(r->WriteSubcodeToc(layout.cue), kOk);
            EXPECT_EQ(drive_.Payloads(0xC2).back().size(), 18u + 5 * 99);
        }
    }
}

TEST(SubcodeLun, VendorCommandsCarryTheLunInByte1)
{
    platform::FakeClock clock;
    SubcodeDrive drive{clock};
    DeviceDescription d = DescriptionOf(0x0400);
    d.lun = 1;
    auto device = SubcodeModels.Create(DeviceContext{&drive.Transport(), &clock, nullptr, nullptr}, d);
    auto& r = static_cast<SubcodeRecorder&>(*device);
    TrackRecord track;
    track.entry.dataSectors = 300;
    track.entry.blockLength = 2352;
    ASSERT_EQ(r.BeginTrack(track), kOk);
    ASSERT_EQ(r.EndTrack(track), kOk);
    r.FixateSession(0, false);
    std::vector<std::string> vendor;
    for (size_t i = 0; i < drive.CommandCount(); ++i) {
        const auto& cdb = drive.Command(i).cdb;
        if (cdb[0] == 0xB3 || cdb[0] >= 0xC0)
            vendor.push_back(Hex({cdb[0], cdb[1]}));
    }
    EXPECT_EQ(vendor, (std::vector<std::string>{"EC 20", "E4 20", "B3 20", "C2 20", "B3 20", "C2 20",
                                                "E4 20", "C2 20", "E1 20", "E3 20"}));
}

// ---- The program's burn: two WAVE files, track-at-once, the second closing the disc ----

class SubcodeBurn : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(files_.Valid());
        // A short first track whose last sector is partial; a second long enough to need no
        // padding.
        first_ = testing::Samples(10 * 2352 - 100, 3);
        second_ = testing::Samples(320 * 2352, 9);
        testing::WriteWave(files_.Path() / "one.wav", first_);
        testing::WriteWave(files_.Path() / "two.wav", second_);
        engine_.SetAbortEvent(&abort_);
    }

    // As the program records: fastest-but-one speed, progress on; the last track closes the
    // session and ejects.
    void Burn(SubcodeRecorder& r)
    {
        TrackOptions options;
        options.speedIndex = 1;
        options.progress = 1;
        WriteTrackFromFile(r, (files_.Path() / "one.wav").string(), kTrackFileWave, 0, 2352,
                           options);
        options.eject = 1;
        options.closeSession = 1;
        WriteTrackFromFile(r, (files_.Path() / "two.wav").string(), kTrackFileWave, 0, 2352,
                           options);
    }

    // The hand-written command sequence of track 1 (on the blank disc) and of track 2 up to its
    // data.
    static std::vector<std::string> Track1()
    {
        std::vector<std::string> s = {
            kTur, kLoad, kTur, kTocFormat0, kSelect15, kSelect16, kSelect21, kSelect21,
            kTocFormat2, kLaser, kClear, "B3 00 FF FF FF 6A 00 00 00 96 00 00", kQPosition,
            "B3 00 00 00 00 00 00 00 01 2E 00 00", kQPosition, kBlockDescriptor};
        Writes(s, -145, 145, true);  // the gap
        Writes(s, 0, 10, true);      // the data
        Writes(s, 10, 290, false);   // the padding, whose last write ends the track
        s.insert(s.end(), {kClear, kPmaSubcode, kWritePma, kAllow, kTur});
        return s;
    }
    static std::vector<std::string> Track2Start()
    {
        // Track 1 ended at 299; its lead-out time, 302 (00:06:02), is where track 2's pregap
        // starts: index 1 at 452, 320 sectors.
        std::vector<std::string> s = {
            kTur, kLoad, kTur, kTocFormat0, kSelect15, kSelect16, kSelect21, kSelect21,
            kTocFormat2, kLaser, kClear, "B3 00 00 00 01 2E 00 00 00 96 00 00", kQPosition,
            "B3 00 00 00 01 C4 00 00 01 42 00 00", kQPosition, kBlockDescriptor};
        Writes(s, 452 - 145, 145, true);
        return s;
    }

    platform::PrivateWorkDir files_{"subcode-burn"};
    std::vector<uint8_t> first_, second_;
    EngineContext engine_;
    platform::ManualResetEvent abort_;
};

TEST_F(SubcodeBurn, TwoWaveTracksOnEveryVariant)
{
    for (DriverId id : {0x0400, 0x0403, 0x1100, 0x1101}) {
        SCOPED_TRACE(id);
        platform::FakeClock clock;
        SubcodeDrive drive{clock};
        DeviceContext context{&drive.Transport(), &clock, nullptr, &engine_};
        auto device = SubcodeModels.Create(context, DescriptionOf(id, "1.10"));
        ASSERT_NE(device, nullptr);
        try {
            Burn(static_cast<SubcodeRecorder&>(*device));
        } catch (const MSGVEC& e) {
            FAIL() << e.MainText() << " / " << e.SecondText();
        }

        std::vector<std::string> expected = Track1();
        const auto track2 = Track2Start();
        expected.insert(expected.end(), track2.begin(), track2.end());
        Writes(expected, 452, 320, false);
        expected.insert(expected.end(), {kClear, kPmaSubcode, kWritePma, kFixateClosing, kAllow,
                                         kTur, kTur, kEject});
        ExpectCommands(drive.Commands(), expected);

        // Q positions: every range of both tracks says track 1; the PMAs carry 1 and 2.
        const auto subcode = drive.Payloads(0xC2);
        ASSERT_EQ(subcode.size(), 6u);
        EXPECT_EQ(Hex(subcode[0]), "01 01 01 00");
        EXPECT_EQ(Hex(subcode[1]), "00 01 01 01");
        EXPECT_EQ(Hex(subcode[2]), "00 00 00 41 01 00 02 00 41 A0 01 00 00 41 A1 01 00 00 41 A2 00 06 02");
        EXPECT_EQ(Hex(subcode[3]), "01 01 01 00");
        EXPECT_EQ(Hex(subcode[4]), "00 01 01 01");
        // 452 = 00:08:02; the last address 771 + 3 -> 00:12:24.
        EXPECT_EQ(Hex(subcode[5]), "00 00 00 41 02 00 08 02 41 A0 02 00 00 41 A1 02 00 00 41 A2 00 12 24");

        // The WAVE data and the padding, as they are: audio is written unchanged.
        std::vector<uint8_t> one = first_;
        one.resize(300 * 2352, 0);
        EXPECT_TRUE(drive.Written(0, 300) == one);
        EXPECT_TRUE(drive.Written(452, 320) == second_);
        EXPECT_TRUE(drive.Written(-145, 145) == std::vector<uint8_t>(145 * 2352, 0));
    }
}

TEST_F(SubcodeBurn, AnAbortDuringTrack2EndsItAndEjects)
{
    platform::FakeClock clock;
    SubcodeDrive drive{clock};
    DeviceContext context{&drive.Transport(), &clock, nullptr, &engine_};
    auto device = SubcodeModels.Create(context, DescriptionOf(0x0401));
    // The user aborts as track 2's first data chunk goes out.
    drive.OnCommand([&](const platform::ScsiRequest& r) {
        if (r.cdb[0] == 0x2A && r.cdb[2] == 0 && r.cdb[3] == 0 && r.cdb[4] == 0x01 && r.cdb[5] == 0xC4)
            abort_.Set();
    });
    try {
        Burn(static_cast<SubcodeRecorder&>(*device));
        ADD_FAILURE() << "the aborted burn came through";
    } catch (const MSGVEC& e) {
        EXPECT_EQ(e.code, kUserAborted);
    }
    abort_.Reset();
    std::vector<std::string> expected = Track1();
    const auto track2 = Track2Start();
    expected.insert(expected.end(), track2.begin(), track2.end());
    // One chunk is written; the family has no abort command of its own, so what follows is the
    // eject the last track asked for.
    expected.insert(expected.end(), {Write(452, 27, true), kTur, kEject});
    ExpectCommands(drive.Commands(), expected);
    EXPECT_EQ(drive.Payloads(0xE1).size(), 1u);  // no PMA for the aborted track
}

}  // namespace
}  // namespace orvane::recording
