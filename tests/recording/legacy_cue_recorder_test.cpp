// The legacy cue recorder family on its scripted drive. Every expected command block, page and
// list below is written out by hand from the family's command set.

#include "recording/families/legacy_cue/legacy_cue_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "legacy_drive_fixture.h"
#include "platform/event.h"
#include "platform/paths.h"
#include "recording/engine_context.h"
#include "recording/families/legacy_cue/legacy_cue_models.h"
#include "recording/layout/disc_layout.h"
#include "recording/scsi/msgvec.h"
#include "recording/write/sector.h"
#include "recording/write/tao_writer.h"
#include "recording/write/track_record.h"
#include "recording/write/track_source.h"

#include "cue_fixture.h"

namespace orvane::recording {
namespace {

using testing::Point;
using testing::Track;

using testing::Bytes;
using testing::ExpectCommands;
using testing::Hex;
using testing::LegacyDrive;
using testing::Reply;

// Drives each legacy cue recorder model against a scripted fake drive and compares the exact
// command blocks and parameter data it sends with hand-written hex. The LegacyTest fixture builds
// a recorder for a driver id through LegacyCueModels, on a DeviceContext made of the fake drive's
// transport, a fake clock and an engine context. A test records drive_.CommandCount() before a
// call and then matches drive_.Commands(from), so only the commands from that call are checked.
// The tests cover per-model parameters, speed pages, tray, read and session variants, fixation,
// disc state, sector swapping and scrambling, track-at-once and disc-at-once setup, failure codes,
// the LUN in vendor commands, and whole two-file WAVE burns, one of them aborted.
const std::string kTur = "00 00 00 00 00 00";
const std::string kLoad = "1B 00 00 00 03 00";
const std::string kEject = "1B 00 00 00 02 00";
const std::string kTrayLoad = "E7 00 00 00 00 00 00 00 00 00";
const std::string kTrayEject = "E7 00 00 00 00 00 00 00 01 00";
const std::string kAllow = "1E 00 00 00 00 00";
const std::string kSync = "35 00 00 00 00 00 00 00 00 00";
// The byte 4 of these MODE SELECT(6) blocks is the parameter list length: 8, 12 or 14 bytes, which
// is the four-byte header plus a 4, 8 or 10 byte page.
const std::string kSelect8 = "15 10 00 00 08 00";   // page 31h
const std::string kSelect12 = "15 10 00 00 0C 00";  // page 23h or 20h
const std::string kSelect14 = "15 10 00 00 0E 00";  // page 22h
const std::string kBlockDescriptor = "15 00 00 00 0C 00";
const std::string kAudioTrack = "E6 00 00 00 00 00 04 00 00 00";
const std::string kFixateClosing = "E9 00 00 00 00 00 00 00 00 00";
const std::string kGapLengths = "EE 00 00 00 00 00 00 00 04 00";

// Builds a WRITE(10) block (2Ah) with the address big-endian in bytes 2 to 5 and the sector count
// big-endian in bytes 7 and 8. Write(280, 20) gives "2A 00 00 00 01 18 00 00 14 00".
std::string Write(int32_t lba, uint16_t count)
{
    // Lead-in addresses are negative, so they go through the unsigned cast as two's complement:
    // -150 becomes FFFFFF6Ah and fills bytes 2 to 5 as "FF FF FF 6A".
    const uint32_t a = static_cast<uint32_t>(lba);
    return Hex({0x2A, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0,
                uint8_t(count >> 8), uint8_t(count), 0});
}

// Only driverId varies between the descriptions the tests build, and it is what makes
// LegacyCueModels pick a model. The other fields are fixed identity values.
DeviceDescription DescriptionOf(DriverId id)
{
    DeviceDescription d;
    d.deviceClass = kDeviceClassRecorder;
    d.target = 4;
    d.driverId = id;
    d.vendor = "VENDOR";
    d.product = "PRODUCT";
    d.revision = "1.00";
    return d;
}

// Create hands back a base device. The static_cast relies on this family creating only
// LegacyCueRecorder objects. release() moves ownership into the new pointer, so exactly one owner
// deletes the device. A null from Create (driver 0x0400 at the end of the first test) becomes an
// empty pointer.
std::unique_ptr<LegacyCueRecorder> MakeOn(const DeviceContext& context, DriverId id)
{
    auto device = LegacyCueModels.Create(context, DescriptionOf(id));
    return std::unique_ptr<LegacyCueRecorder>(static_cast<LegacyCueRecorder*>(device.release()));
}

// Members are built in declaration order. clock_ must exist before drive_, and drive_ before
// context_, because context_ holds pointers to the drive's transport and to the clock.
class LegacyTest : public ::testing::Test {
protected:
    std::unique_ptr<LegacyCueRecorder> Make(DriverId id) { return MakeOn(context_, id); }

    platform::FakeClock clock_;
    LegacyDrive drive_{clock_};
    EngineContext engine_;
    DeviceContext context_{&drive_.Transport(), &clock_, nullptr, &engine_};
};

// One row per supported driver id. 0x0a00 and 0x0a01 share a class name but differ in mode bits,
// speed masks and native block length, so the name alone does not fix the parameters.
TEST_F(LegacyTest, ModelsCarryTheirParameters)
{
    const struct {
        DriverId id;
        const char* className;
        uint32_t modeBits, maskA, maskB;
        uint16_t nativeBlock;
        uint8_t topA, topB;
        uint32_t features, cdrMask, writeMask;
        uint8_t topWrite;
    } rows[] = {
        {0x0300, "LegacyCueRecorder", 0x01, 0x03, 0x0B, 2352, 1, 3, 0x1B, 0x03, 0x03, 1},
        {0x0500, "LegacyCueRecorder0500", 0x01, 0x03, 0x0F, 2340, 1, 3, 0x1B, 0x0F, 0x0F, 3},
        {0x0a00, "LegacyCueRecorder0A00", 0x40, 0x01, 0x03, 2352, 0, 1, 0x01, 0x03, 0x03, 1},
        {0x0a01, "LegacyCueRecorder0A00", 0x41, 0x03, 0x03, 2352, 1, 1, 0x1B, 0x03, 0x03, 1},
        {0x0a02, "LegacyCueRecorder0A02", 0x41, 0x07, 0x07, 2340, 2, 2, 0x1B, 0x03, 0x03, 1},
        {0x0a03, "LegacyCueRecorder0A03", 0x41, 0x03, 0x0B, 2340, 1, 3, 0x1B, 0x03, 0x03, 1},
        {0x0b00, "LegacyCueRecorder0B00", 0x01, 0x03, 0x07, 2340, 1, 2, 0x11, 0x07, 0x07, 2},
        {0x0e00, "LegacyCueRecorder0E00", 0x01, 0x03, 0x07, 2340, 1, 2, 0x0B, 0x03, 0x03, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        auto r = Make(row.id);
        ASSERT_NE(r, nullptr);
        EXPECT_STREQ(LegacyCueModels.ClassName(row.id), row.className);
        EXPECT_EQ(r->modeBits, row.modeBits);
        EXPECT_EQ(r->speedMaskA, row.maskA);
        EXPECT_EQ(r->speedMaskB, row.maskB);
        EXPECT_EQ(r->nativeBlockLength, row.nativeBlock);
        EXPECT_EQ(r->topSpeedIndexA, row.topA);
        EXPECT_EQ(r->topSpeedIndexB, row.topB);
        EXPECT_EQ(r->featureFlags, row.features);
        // Every row expects one media kind, no CD-RW write speeds and a lowest write speed index
        // of 0, so these values are checked outside the table.
        EXPECT_EQ(r->mediaKinds, 1u);
        EXPECT_EQ(r->cdrWriteSpeedMask, row.cdrMask);
        EXPECT_EQ(r->cdrwWriteSpeedMask, 0u);
        EXPECT_EQ(r->writeSpeedMask, row.writeMask);
        EXPECT_EQ(r->lowWriteSpeedIndex, 0);
        EXPECT_EQ(r->topWriteSpeedIndex, row.topWrite);
    }
    // An unknown id gives no class name, and creating a recorder for an unlisted id yields null
    // rather than a default model.
    EXPECT_EQ(LegacyCueModels.ClassName(0x0a04), nullptr);
    EXPECT_EQ(LegacyCueModels.Create(context_, DescriptionOf(0x0400)), nullptr);
}

// Each case makes exactly one MODE SELECT. The write test flag shows up as 01 in the page's byte
// 3. Index 255 selects the top speed of table models (06 on 0x0500), but gives 00 on the
// small-code models. An index beyond a model's range is clamped (0x0a00 write index 3 gives code
// 02, its index 1).
TEST_F(LegacyTest, SpeedPagesOfEveryVariant)
{
    const struct {
        DriverId id;
        bool write;
        uint8_t index;
        bool test;
        const char* page;  // after the four zero bytes of the header
    } cases[] = {
        // Single write speed and small read codes (0x0300, 0x0a02, 0x0a03).
        {0x0300, true, 0, false, "23 06 01 00 00 00 00 00"},
        {0x0300, true, 1, true, "23 06 00 01 00 00 00 00"},
        {0x0300, false, 0, false, "23 06 00 00 01 00 00 00"},
        {0x0300, false, 1, false, "23 06 00 00 02 00 00 00"},
        {0x0300, false, 2, false, "23 06 00 00 00 00 00 00"},
        {0x0300, false, 255, false, "23 06 00 00 00 00 00 00"},
        {0x0a02, false, 1, false, "23 06 02 00 00 00 00 00"},  // code in byte 2
        {0x0a02, true, 255, true, "23 06 00 01 00 00 00 00"},
        {0x0a03, false, 0, false, "23 06 00 00 01 00 00 00"},
        // Table speeds 1, 2, 4, 6 (0x0500, 0x0a00).
        {0x0500, true, 255, true, "23 06 06 01 00 00 00 00"},
        {0x0500, true, 2, false, "23 06 04 00 00 00 00 00"},
        {0x0500, false, 1, false, "23 06 02 00 00 00 00 00"},
        {0x0500, false, 255, false, "23 06 06 00 00 00 00 00"},
        {0x0a00, true, 3, false, "23 06 02 00 00 00 00 00"},  // clamped to index 1
        {0x0a00, false, 0, false, "23 06 01 00 00 00 00 00"},
        // Two codes (0x0b00).
        {0x0b00, true, 1, true, "23 06 02 01 00 00 00 00"},
        {0x0b00, true, 0, false, "23 06 04 00 00 00 00 00"},
        {0x0b00, false, 1, false, "23 06 02 00 00 00 00 00"},
        {0x0b00, false, 255, false, "23 06 04 00 00 00 00 00"},
        // Page 31h (0x0e00): code 1, 2, 4 in the high nibble of byte 3.
        {0x0e00, true, 0, true, "31 02 00 11"},
        {0x0e00, true, 255, false, "31 02 00 20"},
        {0x0e00, false, 0, false, "31 02 00 10"},
        {0x0e00, false, 2, false, "31 02 00 40"},
        {0x0e00, false, 255, false, "31 02 00 40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.id << (c.write ? " write " : " read ")
                                          << std::dec << int(c.index));
        auto r = Make(c.id);
        const size_t from = drive_.CommandCount();
        // Only one of the two setters runs per case. The ASSERT below checks that it sent exactly
        // one command before its bytes are inspected.
        EXPECT_EQ(c.write ? r->SetWriteSpeed(c.index, c.test) : r->SetReadSpeed(c.index), kOk);
        ASSERT_EQ(drive_.CommandCount(), from + 1);
        const std::string page = c.page;
        // The page text length picks the expected length: an 8-byte page is 23 characters, so its
        // list is 12 bytes (kSelect12). The 4-byte page 31h is 11 characters, so its list is 8
        // bytes (kSelect8).
        EXPECT_EQ(Hex(drive_.Command(from).cdb), page.size() > 12 ? kSelect12 : kSelect8);
        EXPECT_EQ(Hex(drive_.Command(from).dataOut), "00 00 00 00 " + page);
    }
}

// For each variant the test checks how the tray moves, which read command reads audio, whether
// read parameters send a block descriptor, and which reply byte gives the last session.
TEST_F(LegacyTest, TrayAudioReadsReadParametersAndSessionsByVariant)
{
    std::vector<uint8_t> buffer(2352);
    const struct {
        DriverId id;
        bool vendorTray;
        bool readCdda;
        bool descriptorForAudio;
        bool sessionByte2;
    } cases[] = {
        // clang-format off
        {0x0300, false, false, true, false}, {0x0500, true, false, true, true},
        {0x0a00, true, false, true, true},   {0x0a02, false, false, true, true},
        {0x0a03, false, false, true, false}, {0x0b00, false, true, false, false},
        {0x0e00, false, true, false, false},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto r = Make(c.id);
        size_t from = drive_.CommandCount();
        // Models with vendorTray use the vendor E7h block, differing only in byte 8 (01 eject, 00
        // load). The others send START STOP UNIT with 02 or 03 in byte 4.
        r->Eject();
        r->Load();
        ExpectCommands(drive_.Commands(from), c.vendorTray ? std::vector<std::string>{kTrayEject, kTrayLoad}
                                                           : std::vector<std::string>{kEject, kLoad});
        from = drive_.CommandCount();
        // One 2352-byte block at address 16 (10h). READ(10) carries the count 1 in bytes 7 and 8,
        // while the 12-byte D8h form puts it in byte 9.
        r->ReadAudioSectors(buffer.data(), 2352, 1, 16);
        EXPECT_EQ(Hex(drive_.Command(from).cdb), c.readCdda ? "D8 00 00 00 00 10 00 00 00 01 00 00"
                                                            : "28 00 00 00 00 10 00 00 01 00");
        from = drive_.CommandCount();
        // Descriptor models set the block length by MODE SELECT with a block descriptor whose last
        // three bytes are 00 09 30, that is 2352. The other models send nothing and still return
        // kOk.
        EXPECT_EQ(r->SetReadParameters(0, 2352), kOk);
        if (c.descriptorForAudio) {
            ExpectCommands(drive_.Commands(from), {kBlockDescriptor});
            EXPECT_EQ(Hex(drive_.Command(from).dataOut), "00 00 00 08 00 00 00 00 00 00 09 30");
        } else {
            EXPECT_EQ(drive_.CommandCount(), from);
        }
        // Session information: byte 2 of the answer, or the default's byte 3.
        drive_.Transport().Queue(Reply::Good(Bytes("00 0A 05 07 00 00 00 00 00 00 00 00")));
        // With the reply "00 0A 05 07 ...", models such as 0x0500, 0x0a00 and 0x0a02 report 5 and
        // the rest report 7.
        EXPECT_EQ(r->GetLastSessionNumber(), c.sessionByte2 ? 5 : 7);
    }
}

TEST_F(LegacyTest, FixationNextAddressAndDiscState)
{
    auto r = Make(0x0a03);
    // Types 0 to 3 each send one E9h block that differs only in byte 8 (00, 09, 03, 0C). Type 4 is
    // refused with kInvalidDataType and adds no command, since only four blocks are expected.
    EXPECT_EQ(r->FixateSession(0, false), kOk);
    EXPECT_EQ(r->FixateSession(1, true), kOk);
    EXPECT_EQ(r->FixateSession(2, false), kOk);
    EXPECT_EQ(r->FixateSession(3, true), kOk);
    EXPECT_EQ(r->FixateSession(4, false), kInvalidDataType);
    ExpectCommands(drive_.Commands(),
                   {kFixateClosing, "E9 00 00 00 00 00 00 00 09 00", "E9 00 00 00 00 00 00 00 03 00",
                    "E9 00 00 00 00 00 00 00 0C 00"});

    int32_t lba = 0;
    drive_.nextAddress = 0x12345;
    const size_t from = drive_.CommandCount();
    // The address comes back from the drive's scripted nextAddress. The E2h block carries 01 in
    // byte 3 and 06 in byte 8 for this request.
    EXPECT_EQ(r->GetNextWritableAddress(3, lba), kOk);
    EXPECT_EQ(lba, 0x12345);
    EXPECT_EQ(Hex(drive_.Command(from).cdb), "E2 00 00 01 00 00 00 00 06 00");
    int state = -1;
    // The state follows the same query: a nonzero next address gives 1 and zero gives 0.
    EXPECT_EQ(r->GetDiscState(state), kOk);
    EXPECT_EQ(state, 1);
    drive_.nextAddress = 0;
    EXPECT_EQ(r->GetDiscState(state), kOk);
    EXPECT_EQ(state, 0);
    // A CHECK CONDITION with sense key 2 and additional sense code 3Ah on E2h still returns kOk,
    // with state 2, so an empty drive is a state rather than an error.
    drive_.Fail(0xE2, Reply::Check(0x02, 0x3A));
    EXPECT_EQ(r->GetDiscState(state), kOk);
    EXPECT_EQ(state, 2);
    // Blanking and formatting are refused with kIllegalRequest, while SetTrackFormat accepts mode
    // 2 with 2048-byte blocks.
    EXPECT_EQ(r->Blank(true), kIllegalRequest);
    EXPECT_EQ(r->FormatDisc(0, 0), kIllegalRequest);
    EXPECT_EQ(r->SetTrackFormat(2, 2048), kOk);
}

// ---- Sectors ----

std::vector<uint8_t> SyncSector(uint8_t seed)
{
    // Fills a ramp of seed + 3i modulo 256, so with seed 5 byte 12 is 41 (29h). The ramp keeps
    // every sector distinct.
    std::vector<uint8_t> s(2352);
    for (size_t i = 0; i < s.size(); ++i) s[i] = uint8_t(seed + i * 3);
    // The sync pattern, 00, ten FFh bytes and 00, is written after the ramp so that it overwrites
    // the first 12 bytes. It is what marks a sector as data for the recorder.
    s[0] = 0;
    std::fill(s.begin() + 1, s.begin() + 11, uint8_t{0xFF});
    s[11] = 0;
    return s;
}

std::vector<uint8_t> Swapped(std::vector<uint8_t> s)
{
    // Produces the swapped form with the drive's own unswap. The tests rely on that transform
    // being its own inverse, since they use it both to build expected bytes and to undo what was
    // sent.
    return LegacyDrive::Unswapped(std::move(s));
}

std::vector<uint8_t> Scrambled(std::vector<uint8_t> s)
{
    // A byte-by-byte XOR with kScramblerTable. Applying it twice gives the input back, so the same
    // helper both scrambles and descrambles, as the lead-out check does.
    for (size_t i = 0; i < s.size(); ++i) s[i] ^= kScramblerTable[i];
    return s;
}

// 0x0300 and 0x0e00 leave scrambled read data alone, while the other models descramble it. Sending
// always scrambles data sectors.
TEST_F(LegacyTest, SectorsGoSwappedAndDataSectorsScrambled)
{
    const std::vector<uint8_t> sync = SyncSector(5);
    const std::vector<uint8_t> plain = testing::Samples(2352, 40);
    auto both = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        std::vector<uint8_t> out = a;
        out.insert(out.end(), b.begin(), b.end());
        return out;
    };
    // clang-format off
    const struct {
        DriverId id;
        bool descrambles;
    } cases[] = {{0x0300, false}, {0x0500, true}, {0x0a00, true}, {0x0a02, true},
                 {0x0a03, true},  {0x0b00, true}, {0x0e00, false}};
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto r = Make(c.id);
        // An audio track: both sectors are only swapped, and the repair gives them back.
        r->trackDataMode = 0;
        std::vector<uint8_t> buffer = both(sync, plain);
        // Two sectors of 2352 bytes, processed in place.
        r->PrepareSectors(buffer.data(), 2352, 2);
        EXPECT_TRUE(buffer == both(Swapped(sync), Swapped(plain)));
        r->FixupReadData(buffer.data(), 2352, 2);
        EXPECT_TRUE(buffer == both(sync, plain));

        // A data track: the synced sector is scrambled, then swapped.
        r->trackDataMode = 1;
        buffer = both(sync, plain);
        r->PrepareSectors(buffer.data(), 2352, 2);
        // Only the first sector carries the sync pattern, so only it is scrambled, and the
        // scrambling comes before the swap. The second sector is audio-like and only swapped.
        EXPECT_TRUE(buffer == both(Swapped(Scrambled(sync)), Swapped(plain)));

        // Read data: a sector with the sync pattern is descrambled or left; one without is
        // swapped.
        buffer = both(Scrambled(sync), Swapped(plain));
        r->FixupReadData(buffer.data(), 2352, 2);
        // The sector without sync is unswapped on read. The synced one is descrambled only where
        // the model does so.
        EXPECT_TRUE(buffer == both(c.descrambles ? sync : Scrambled(sync), plain));

        // Other block lengths are not touched.
        buffer = both(sync, plain);
        // A block length of 2048 is outside what both methods process, so the buffer stays as
        // built.
        r->PrepareSectors(buffer.data(), 2048, 2);
        r->FixupReadData(buffer.data(), 2048, 2);
        EXPECT_TRUE(buffer == both(sync, plain));
    }
}

// ---- Track at once ----

TEST_F(LegacyTest, TrackStartByDataModeAndItsFailures)
{
    auto r = Make(0x0a03);
    const struct {
        uint8_t mode;
        bool preEmphasis;
        const char* track;
    } cases[] = {{0, false, "E6 00 00 00 00 07 04 00 00 00"},
                 {0, true, "E6 00 00 00 00 07 05 00 00 00"},
                 {1, false, "E6 00 00 00 00 07 01 00 00 00"},
                 {2, false, "E6 00 00 00 00 07 02 00 00 00"},
                 {3, false, "E6 00 00 00 00 07 02 00 00 00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mode));
        TrackRecord track;
        track.entry.trackNumber = 7;
        track.entry.dataMode = c.mode;
        track.entry.preEmphasis = c.preEmphasis;
        // Audio uses 2352-byte blocks and data uses 2048, which the block descriptor below
        // reflects as 09 30 or 08 00.
        track.entry.blockLength = c.mode == 0 ? 2352 : 2048;
        track.speedIndex = 0;
        const size_t from = drive_.CommandCount();
        ASSERT_EQ(r->BeginTrack(track), kOk);
        std::vector<std::string> expected = {kSelect12, kBlockDescriptor};
        // Only mode 2 adds a second 12-byte MODE SELECT (page 20h) between the block descriptor
        // and the track command. Mode 3 does not, although it shares the mode 2 track code.
        if (c.mode == 2)
            expected.push_back(kSelect12);  // page 20h
        expected.push_back(c.track);
        ExpectCommands(drive_.Commands(from), expected);
        EXPECT_EQ(Hex(drive_.Command(from + 1).dataOut),
                  c.mode == 0 ? "00 00 00 08 00 00 00 00 00 00 09 30" : "00 00 00 08 00 00 00 00 00 00 08 00");
        if (c.mode == 2) {
            EXPECT_EQ(Hex(drive_.Command(from + 2).dataOut), "00 00 00 00 20 06 00 00 00 08 00 00");
        }
    }

    // Each failure arms the drive to answer the nth command of one opcode with ILLEGAL REQUEST.
    // The result depends on which step failed: the first MODE SELECT (speed) gives -310, the
    // second (block descriptor) gives kIllegalRequest, and the track command gives -308.
    TrackRecord track;
    track.entry.blockLength = 2352;
    const struct {
        const char* name;
        uint8_t opcode;
        int nth;
        int result;
    } failures[] = {{"speed", 0x15, 1, -310}, {"read parameters", 0x15, 2, kIllegalRequest}, {"write track", 0xE6, 1, -308}};
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        drive_.Fail(f.opcode, Reply::Check(0x05, 0x24, 0x00), f.nth);
        EXPECT_EQ(r->BeginTrack(track), f.result);
    }
    track.entry.dataMode = 4;
    // from is taken before the refused data mode 4 start, so the count check proves that the
    // refusal sends nothing. The later list starts at the same point.
    const size_t from = drive_.CommandCount();
    EXPECT_EQ(r->BeginTrack(track), kInvalidDataType);
    EXPECT_EQ(drive_.CommandCount(), from);

    // The track ends with a cache flush; an abort or a release flushes and lets the disc go.
    ASSERT_EQ(r->EndTrack(track), kOk);
    r->AbortWrite();
    r->ReleaseDisc();
    // EndTrack sends one flush. AbortWrite and ReleaseDisc each send a flush followed by PREVENT
    // ALLOW MEDIUM REMOVAL with 00, which allows removal.
    ExpectCommands(drive_.Commands(from), {kSync, kSync, kAllow, kSync, kAllow});
}

// ---- Disc at once ----

// Three tracks: audio with a second index; audio with pre-emphasis, an ISRC and a 2-second
// index 0; mode 1 starting at index 1. A catalog number.
struct ThreeTracks {
    DiscInfo disc;
    CueData cue;
    DiscLayout layout;
    // The constructor points cue.discInfo at disc and layout.cueData at cue. A copy of a
    // ThreeTracks would still point into the original object, so each test builds its own in
    // place.
    ThreeTracks()
    {
        disc.catalogPresent = true;
        const char catalog[] = "0123456789012";
        // The catalog is 13 characters and the ISRC 12, copied without their terminating null.
        std::copy(catalog, catalog + 13, disc.catalog.begin());
        disc.tracks = {Track(1, 0), Track(2, 0), Track(3, 1)};
        disc.tracks[1].preEmphasis = true;
        disc.tracks[1].isrcPresent = true;
        const char isrc[] = "JPABC0012345";
        std::copy(isrc, isrc + 12, disc.tracks[1].isrc.begin());
        cue.discInfo = &disc;
        // The points add up to the frame counts the 0x0500 records show: track 2 starts at
        // 3:00:00, which is 13500 frames, and track 1's index 1 is at 150, giving 13350 frames.
        // The lead-out at 8:00:00 is 36000 frames.
        cue.points = {Point(1, 0, 0, 0, 0), Point(1, 1, 0, 2, 0), Point(1, 2, 1, 0, 0),
                      Point(2, 0, 3, 0, 0), Point(2, 1, 3, 2, 0), Point(3, 1, 5, 0, 0),
                      Point(0xAA, 1, 8, 0, 0)};
        layout.cueData = &cue;
        layout.speedIndex = 0;
    }
};

// The address list of ThreeTracks: a block per track, each closed by the next track's first
// point; track 2's block starts at its index 1 (its first point is index 0), track 3's with its
// first point (index 1).
const char* const kThreeTrackList =
    "00 18 00 00 00 00 00 00 00 00 00 00  00 00 00 00  00 00 10 FE  00 00 34 26 "
    "00 14 81 1A 20 11 12 13 00 12 34 50  00 00 34 BC  00 00 57 4E "
    "00 14 04 00 00 00 00 00 00 00 00 00  00 00 57 4E  00 00 8C 0A";

// Uses 0x0300 with scripted gaps of 30 lead-in and 40 lead-out sectors.
TEST_F(LegacyTest, DiscAtOnceSendsGapsCatalogAndTheAddressList)
{
    auto r = Make(0x0300);
    drive_.leadInGap = 30;
    drive_.leadOutGap = 40;
    ThreeTracks t;
    ASSERT_EQ(r->BeginDisc(t.layout), kOk);
    EXPECT_EQ(r->leadInGap, 30);
    EXPECT_EQ(r->leadOutGap, 40);
    EXPECT_EQ(r->nextWritableAddress, -150);  // -30 - 150, then the 30 lead-in gap sectors
    ExpectCommands(drive_.Commands(),
                   {kSelect12, kGapLengths, kSelect14, kBlockDescriptor,
                    "ED 00 00 00 00 00 10 00 40 00",  // first mode 0, last mode 1
                    Write(-150, 27), Write(-123, 3)});
    EXPECT_EQ(Hex(drive_.Command(0).dataOut), "00 00 00 00 23 06 01 00 00 00 00 00");
    // The catalog digits are packed two per byte, so "0123456789012" becomes 01 23 45 67 89 01 20,
    // with the odd last digit in a high nibble.
    EXPECT_EQ(Hex(drive_.Command(2).dataOut), "00 00 00 00 22 08 01 01 23 45 67 89 01 20");
    EXPECT_EQ(Hex(drive_.Command(3).dataOut), "00 00 00 08 00 00 00 00 00 00 09 30");
    EXPECT_EQ(drive_.Command(4).dataOut, Bytes(kThreeTrackList));

    const size_t from = drive_.CommandCount();
    ASSERT_EQ(r->EndDisc(t.layout), kOk);
    // The 40 lead-out gap sectors split the same way, 27 + 13, and again start at -150, followed
    // by a cache flush.
    ExpectCommands(drive_.Commands(from), {Write(-150, 27), Write(-123, 13), kSync});
    // The lead-out gap is of the last track's mode: mode 1 sectors, scrambled and swapped.
    EXPECT_EQ(drive_.discAtOnce.size(), size_t(70) * 2352);
    std::vector<uint8_t> leadOut(drive_.discAtOnce.end() - 2352, drive_.discAtOnce.end());
    // Undoing the swap and then the XOR gives back a data sector whose byte 15 is 01, the mode 1
    // of the last track.
    leadOut = Scrambled(LegacyDrive::Unswapped(leadOut));
    EXPECT_EQ(Hex({leadOut.begin(), leadOut.begin() + 16}), "00 FF FF FF FF FF FF FF FF FF FF 00 00 00 39 01");

    // A cache flush that fails at the end is a failed disc.
    drive_.Fail(0x35, Reply::Check(0x03, 0x0C, 0x00));
    // When SYNCHRONIZE CACHE fails, EndDisc reports -311 instead of kOk.
    EXPECT_EQ(r->EndDisc(t.layout), -311);
}

// Byte 6 of the ED block combines a code for the first and last track modes with 08h for a further
// session, but only on models with feature 10h. 0x0e00 always gives 00. 0x0a01 refuses a last
// track of mode 4 before sending anything.
TEST_F(LegacyTest, AddressListFlagsFollowTheModesAndTheFurtherSessionFeature)
{
    const struct {
        DriverId id;
        bool nextSession;
        uint8_t lastMode;
        int result;
        const char* flags;  // byte 6 of EDh
    } cases[] = {
        {0x0300, true, 1, kOk, "18"},  // feature 10h: the further session bit
        {0x0a00, true, 1, kOk, "10"},  // no feature 10h
        {0x0a03, false, 2, kOk, "20"},
        {0x0a02, false, 3, kOk, "20"},
        {0x0e00, false, 4, kOk, "00"},  // any last mode: code 0
        {0x0e00, true, 1, kOk, "00"},   // feature flags 0Bh
        {0x0b00, true, 0, kOk, "08"},
        {0x0a01, false, 4, kInvalidDataType, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Each case has its own clock and drive, so command counts start at zero and the payloads
        // belong to this case alone.
        platform::FakeClock clock;
        LegacyDrive drive{clock};
        auto r = MakeOn(DeviceContext{&drive.Transport(), &clock, nullptr, nullptr}, c.id);
        ThreeTracks t;
        t.disc.tracks[2].dataMode = c.lastMode;
        t.layout.nextSession = c.nextSession;
        EXPECT_EQ(r->BeginDisc(t.layout), c.result);
        if (c.flags == nullptr) {
            EXPECT_EQ(drive.CommandCount(), 0u);
            continue;
        }
        // Exactly one address list is expected per disc start. The scan below checks its block by
        // its "ED" prefix.
        const auto lists = drive.Payloads(0xED);
        ASSERT_EQ(lists.size(), 1u);
        for (const auto& cmd : drive.Commands()) {
            if (cmd.rfind("ED", 0) == 0) {
                EXPECT_EQ(cmd, std::string("ED 00 00 00 00 00 ") + c.flags + " 00 40 00");
            }
        }
    }
    // A first track of data mode 4 is refused everywhere.
    auto r = Make(0x0e00);
    ThreeTracks t;
    t.disc.tracks[0].dataMode = 4;
    EXPECT_EQ(r->BeginDisc(t.layout), kInvalidDataType);
    EXPECT_EQ(drive_.CommandCount(), 0u);
}

// Both models share drive_ across the loop. The final count of zero therefore shows that every
// refusal in both models came before any command.
TEST_F(LegacyTest, CuesTheDriveCantTakeAreRefusedBeforeAnyCommand)
{
    for (DriverId id : {0x0300, 0x0500}) {
        SCOPED_TRACE(id);
        auto r = Make(id);
        {
            ThreeTracks t;
            // A block length of 2336 gets its own code, kInvalidBlockLength. The other malformed
            // cues below all give -314.
            t.disc.tracks[1].blockLength = 2336;
            EXPECT_EQ(r->BeginDisc(t.layout), kInvalidBlockLength);
        }
        {
            ThreeTracks t;
            t.cue.points.pop_back();  // no lead-out
            EXPECT_EQ(r->BeginDisc(t.layout), -314);
        }
        {
            ThreeTracks t;
            t.disc.tracks.pop_back();  // more tracks in the cue than described
            EXPECT_EQ(r->BeginDisc(t.layout), -314);
        }
        {
            // 100 tracks: more records than the drive's 101 (with record 0 and the lead-out),
            // and a list longer than the drive's 6400 bytes with three indexes each.
            ThreeTracks t;
            t.disc.tracks.assign(100, Track(1, 0));
            t.cue.points.clear();
            for (int k = 1; k <= 100; ++k)
                for (uint8_t index = 1; index <= 14; ++index)
                    t.cue.points.push_back(Point(uint8_t(k), index, uint8_t(k / 2), uint8_t(k % 2 * 30), index));
            t.cue.points.push_back(Point(0xAA, 1, 70, 0, 0));
            EXPECT_EQ(r->BeginDisc(t.layout), -314);
        }
        EXPECT_EQ(drive_.CommandCount(), 0u);
    }
}

// 0x0500 sends a table of fixed 32-byte records with EFh instead of an address list.
TEST_F(LegacyTest, TrackRecordsOfModel0500)
{
    auto r = Make(0x0500);
    ThreeTracks t;
    t.layout.speedIndex = 255;
    ASSERT_EQ(r->BeginDisc(t.layout), kOk);
    EXPECT_EQ(r->nextWritableAddress, 0);  // 150 frames of pregap, minus 150
    // Byte 8 of the EFh block is A0h, which is 160: record 0, three tracks and the lead-out, at 32
    // bytes each.
    ExpectCommands(drive_.Commands(), {kSelect12, kBlockDescriptor, "EF 01 00 00 00 00 00 00 A0 00",
                                       "F0 00 00 00 00 00 00 00 00 00"});
    // Speed index 255 on this table model selects code 06, the top speed.
    EXPECT_EQ(Hex(drive_.Command(0).dataOut), "00 00 00 00 23 06 06 00 00 00 00 00");
    // The padding strings hold 10, 19 and 27 zero bytes, filling each record to 32 bytes.
    const std::string zeros10 = " 00 00 00 00 00 00 00 00 00 00";
    const std::string zeros19 = " 00 00 00 00 00 00 00 00 00" + zeros10;
    const std::string zeros27 = " 00 00 00 00 00 00 00 00" + zeros19;
    const std::string records =
        // Record 0: first mode 0, catalog.
        "00 80 00 00 01 23 45 67 89 01 20 00 00 00 00 00 00 00 00 00 00" + zeros10 + " 00 " +
        // Track 1: audio, copying not permitted; 13350 frames from index 1 to track 2; index 0
        // of 150 frames; no pause share (track 2's index 0 is 150 frames).
        "01 04 03 00 00 00 00 34 26 00 96 00 00" + zeros19 + " " +
        // Track 2: pre-emphasis, ISRC; 8850 frames; index 0 150; pause 150 before track 3.
        "02 05 07 00 00 00 00 22 92 00 96 00 96 1A 20 11 12 13 00 12 34 50" + zeros10 + " " +
        // Track 3: mode 1 data; 13500 frames to the lead-out; no index 0; pause 150.
        "03 01 03 00 00 00 00 34 BC 00 00 00 96" + zeros19 + " " +
        // The lead-out.
        "AA 00 00 1A 5E" + zeros27;
    EXPECT_EQ(Hex(drive_.Command(2).dataOut), records);

    // A further session on a model with feature 10h sets 08h in record 0.
    const size_t from = drive_.CommandCount();
    t.layout.nextSession = true;
    ASSERT_EQ(r->BeginDisc(t.layout), kOk);
    // With nextSession set, byte 1 of record 0 goes from 80h to 88h. from + 2 is again the EFh
    // block because the start sends the same four commands.
    EXPECT_EQ(drive_.Command(from + 2).dataOut[1], 0x88);

    // The end is a cache flush, which must succeed.
    const size_t end = drive_.CommandCount();
    EXPECT_EQ(r->EndDisc(t.layout), kOk);
    // Unlike 0x0300, this model's EndDisc writes no lead-out gap sectors and only flushes.
    ExpectCommands(drive_.Commands(end), {kSync});
    drive_.Fail(0x35, Reply::Check(0x03, 0x0C, 0x00));
    EXPECT_EQ(r->EndDisc(t.layout), -311);
}

// Each step of a disc start maps a failure to its own code. For 0x0a02 the order is speed page,
// EEh gap query, page 22h, block descriptor, ED list. For 0x0500 it is speed page, block
// descriptor, EFh, F0h. Every failure leaves the drive with no disc-at-once data.
TEST_F(LegacyTest, DiscStartFailuresHaveTheirOwnCodes)
{
    const struct {
        DriverId id;
        uint8_t opcode;
        int nth;
        int result;
    } cases[] = {
        // clang-format off
        {0x0a02, 0x15, 1, -310}, {0x0a02, 0xEE, 1, -304}, {0x0a02, 0x15, 2, -312},
        {0x0a02, 0x15, 3, -303}, {0x0a02, 0xED, 1, -314}, {0x0500, 0x15, 1, -310},
        {0x0500, 0x15, 2, -303}, {0x0500, 0xEF, 1, -314}, {0x0500, 0xF0, 1, kIllegalRequest},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.id << " " << int(c.opcode) << " " << c.nth);
        platform::FakeClock clock;
        LegacyDrive drive{clock};
        auto r = MakeOn(DeviceContext{&drive.Transport(), &clock, nullptr, nullptr}, c.id);
        ThreeTracks t;
        drive.Fail(c.opcode, Reply::Check(0x05, 0x24, 0x00), c.nth);
        EXPECT_EQ(r->BeginDisc(t.layout), c.result);
        EXPECT_TRUE(drive.discAtOnce.empty());
    }
}

TEST(LegacyLun, VendorCommandsCarryTheLunInByte1)
{
    platform::FakeClock clock;
    LegacyDrive drive{clock};
    DeviceDescription d = DescriptionOf(0x0500);
    // LUN 1 ends up as 20h in byte 1 of vendor blocks, the LUN in the top three bits. The EFh
    // block also keeps its 01 bit, which gives 21h.
    d.lun = 1;
    auto device = LegacyCueModels.Create(DeviceContext{&drive.Transport(), &clock, nullptr, nullptr}, d);
    // The device pointer keeps ownership, and r is only a view of the same object.
    auto& r = static_cast<LegacyCueRecorder&>(*device);
    TrackRecord track;
    track.entry.blockLength = 2352;
    ASSERT_EQ(r.BeginTrack(track), kOk);
    r.Eject();
    r.FixateSession(0, false);
    int32_t lba = 0;
    r.GetNextWritableAddress(0, lba);
    uint16_t in = 0, out = 0;
    r.ReadGapLengths(in, out);
    // 0x0500 starts a disc with EFh and F0h rather than an address list, so the direct
    // SendAddressList call is what produces the ED block.
    r.SendAddressList({0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0);
    ThreeTracks t;
    ASSERT_EQ(r.BeginDisc(t.layout), kOk);
    std::vector<std::string> vendor;
    for (size_t i = 0; i < drive.CommandCount(); ++i) {
        const auto& cdb = drive.Command(i).cdb;
        // Collects the first two bytes of each block with an opcode of E0h or above, in the order
        // sent.
        if (cdb[0] >= 0xE0)
            vendor.push_back(Hex({cdb[0], cdb[1]}));
    }
    EXPECT_EQ(vendor, (std::vector<std::string>{"E6 20", "E7 20", "E9 20", "E2 20", "EE 20", "ED 20",
                                                "EF 21", "F0 20"}));
}

// ---- The program's burn: two WAVE files, track-at-once, the second closing the disc ----

class LegacyBurn : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(files_.Valid());
        // 10 × 2352 - 100 bytes is just short of 10 sectors, so the last sector must be padded.
        first_ = testing::Samples(10 * 2352 - 100, 3);
        // A sample stream that happens to start with the sync pattern: audio, so only swapped.
        std::fill(first_.begin() + 1, first_.begin() + 11, uint8_t{0xFF});
        first_[0] = first_[11] = 0;
        // 320 whole sectors, so the second track needs no padding.
        second_ = testing::Samples(320 * 2352, 9);
        testing::WriteWave(files_.Path() / "one.wav", first_);
        testing::WriteWave(files_.Path() / "two.wav", second_);
        // The recorder reads the abort through the engine, and the abort test sets this event
        // during a write.
        engine_.SetAbortEvent(&abort_);
    }

    void Burn(LegacyCueRecorder& r)
    {
        TrackOptions options;
        options.speedIndex = 1;
        options.progress = 1;
        WriteTrackFromFile(r, (files_.Path() / "one.wav").string(), kTrackFileWave, 0, 2352,
                           options);
        // The same options carry over, so the second track keeps speed index 1 and progress, and
        // adds ejecting and closing the session.
        options.eject = 1;
        options.closeSession = 1;
        WriteTrackFromFile(r, (files_.Path() / "two.wav").string(), kTrackFileWave, 0, 2352,
                           options);
    }

    // What one model sends: how its tray moves, its write speed page for index 1, and whether
    // audio tracks get a block descriptor.
    struct Model {
        DriverId id;
        bool vendorTray;
        const char* speedCdb;
        const char* speedPage;
        bool descriptor;
    };

    static std::vector<std::string> TrackStart(const Model& m)
    {
        // Each track starts with TEST UNIT READY, a load, another TEST UNIT READY and the speed
        // page, in that order.
        std::vector<std::string> s = {kTur, m.vendorTray ? kTrayLoad : kLoad, kTur, m.speedCdb};
        if (m.descriptor)
            s.push_back(kBlockDescriptor);
        s.push_back(kAudioTrack);  // the track-at-once road numbers no tracks: 0
        return s;
    }
    static std::vector<std::string> Track1(const Model& m)
    {
        std::vector<std::string> s = TrackStart(m);
        // The data goes with the address the writing sequence gives (0), the padding with the
        // addresses counted on from there.
        s.push_back(Write(0, 10));
        // Track 1's 10 data sectors are padded to 300: 10 chunks of 27 from address 10 to 253
        // bring it to 280, and a last chunk of 20 ends at 300.
        for (int32_t lba = 10; lba < 280; lba += 27) s.push_back(Write(lba, 27));
        s.push_back(Write(280, 20));
        // After the data come a flush, a medium removal allow and a TEST UNIT READY.
        s.insert(s.end(), {kSync, kAllow, kTur});
        return s;
    }

    // The speed page is the one each model sends for write index 1. 0x0b00 and 0x0e00 send no
    // block descriptor for audio.
    static constexpr Model kModels[] = {
        {0x0300, false, "15 10 00 00 0C 00", "23 06 00 00 00 00 00 00", true},
        {0x0500, true, "15 10 00 00 0C 00", "23 06 02 00 00 00 00 00", true},
        {0x0a01, true, "15 10 00 00 0C 00", "23 06 02 00 00 00 00 00", true},
        {0x0a02, false, "15 10 00 00 0C 00", "23 06 00 00 00 00 00 00", true},
        {0x0a03, false, "15 10 00 00 0C 00", "23 06 00 00 00 00 00 00", true},
        {0x0b00, false, "15 10 00 00 0C 00", "23 06 02 00 00 00 00 00", false},
        {0x0e00, false, "15 10 00 00 08 00", "31 02 00 20", false},
    };

    // Holds the two WAVE files. SetUp asserts that the directory is valid before writing them.
    platform::PrivateWorkDir files_{"legacy-burn"};
    std::vector<uint8_t> first_, second_;
    EngineContext engine_;
    platform::ManualResetEvent abort_;
};

TEST_F(LegacyBurn, TwoWaveTracksOnEveryVariant)
{
    for (const Model& m : kModels) {
        SCOPED_TRACE(m.id);
        platform::FakeClock clock;
        LegacyDrive drive{clock};
        auto r = MakeOn(DeviceContext{&drive.Transport(), &clock, nullptr, &engine_}, m.id);
        // A failed burn surfaces as a thrown MSGVEC, which is turned into a test failure that
        // carries its texts.
        try {
            Burn(*r);
        } catch (const MSGVEC& e) {
            FAIL() << e.MainText() << " / " << e.SecondText();
        }
        std::vector<std::string> expected = Track1(m);
        const auto start = TrackStart(m);
        expected.insert(expected.end(), start.begin(), start.end());
        // All of track 2's writes carry address 0: 11 chunks of 27 and one of 23 make its 320
        // sectors.
        for (int k = 0; k < 11; ++k) expected.push_back(Write(0, 27));
        expected.push_back(Write(0, 23));
        // Closing sends the flush, the fixation block, the allow, two TEST UNIT READY commands and
        // the eject of the model's tray kind.
        expected.insert(expected.end(), {kSync, kFixateClosing, kAllow, kTur, kTur,
                                         m.vendorTray ? kTrayEject : kEject});
        ExpectCommands(drive.Commands(), expected);
        // Command 3 is the speed MODE SELECT, the fourth step of TrackStart.
        EXPECT_EQ(Hex(drive.Command(3).dataOut), std::string("00 00 00 00 ") + m.speedPage);

        // Both tracks hold the WAVE data and the padding once the swap is undone.
        ASSERT_EQ(drive.tracks.size(), 2u);
        std::vector<uint8_t> one = first_;
        // The expected track 1 is the first file padded with zeros to 300 sectors, matching the
        // padding writes above.
        one.resize(300 * 2352, 0);
        EXPECT_TRUE(LegacyDrive::Unswapped(drive.tracks[0].bytes) == one);
        EXPECT_TRUE(LegacyDrive::Unswapped(drive.tracks[1].bytes) == second_);
        EXPECT_TRUE(drive.fixated);
    }
}

TEST_F(LegacyBurn, AnAbortDuringTrack2FlushesReleasesAndEjects)
{
    // Covers one model with the standard tray commands and one with the vendor tray commands.
    for (const Model& m : {kModels[0], kModels[1]}) {
        SCOPED_TRACE(m.id);
        platform::FakeClock clock;
        LegacyDrive drive{clock};
        auto r = MakeOn(DeviceContext{&drive.Transport(), &clock, nullptr, &engine_}, m.id);
        // The user aborts as track 2's second data chunk goes out.
        int track2Writes = 0;
        // Counts WRITE(10) blocks only once the drive holds a second track, and sets the abort on
        // the second of them.
        drive.OnCommand([&](const platform::ScsiRequest& req) {
            if (req.cdb[0] == 0x2A && drive.tracks.size() == 2 && ++track2Writes == 2)
                abort_.Set();
        });
        try {
            Burn(*r);
            ADD_FAILURE() << "the aborted burn came through";
        } catch (const MSGVEC& e) {
            // The abort is reported as a thrown MSGVEC with the code kUserAborted.
            EXPECT_EQ(e.code, kUserAborted);
        }
        // Resets the event before the next model, so its burn starts with the abort clear.
        abort_.Reset();
        std::vector<std::string> expected = Track1(m);
        const auto start = TrackStart(m);
        expected.insert(expected.end(), start.begin(), start.end());
        // After the two chunks that went out, the recorder flushes, allows removal, checks the
        // unit and ejects, with no fixation block.
        expected.insert(expected.end(), {Write(0, 27), Write(0, 27), kSync, kAllow, kTur,
                                         m.vendorTray ? kTrayEject : kEject});
        ExpectCommands(drive.Commands(), expected);
        // The disc is left without fixation because the abort came before the session was closed.
        EXPECT_FALSE(drive.fixated);
    }
}

}  // namespace
}  // namespace orvane::recording
