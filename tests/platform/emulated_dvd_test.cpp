// The emulated recorder with DVD media, driven by raw command blocks. Expected answers are worked
// out here from the MMC layouts, not read back from the emulator.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/scsi/emulated_recorder.h"

namespace orvane::platform {
namespace {

// Holds one command's outcome: the transport and target status in `result`, and for data-in
// commands the bytes the drive actually sent.
struct Answer {
    ScsiResult result;
    std::vector<uint8_t> data;

    // A command counts as good only when the request completed and the target reported GOOD
    // status; a check condition or busy fails it.
    bool Good() const { return result.requestStatus == kRequestCompleted && result.targetStatus == kTargetGood; }
    // Gives the sense as "key/ASC/ASCQ" in hex so a failing expectation reads like the test's own
    // strings, and gives "good" when the command passed.
    std::string Sense() const
    {
        char text[16];
        // The key is the low nibble of sense byte 2, and bytes 12 and 13 are the additional code
        // and qualifier; the longest text "F/FF/FF" fits the 16-byte buffer.
        std::snprintf(text, sizeof text, "%X/%02X/%02X", result.sense[2] & 0x0F, result.sense[12], result.sense[13]);
        return Good() ? "good" : text;
    }
    // Reads a big-endian 32-bit field at `at`; `at()` throws rather than reading past an answer
    // the drive cut short.
    uint32_t Be32(size_t at) const
    {
        return (uint32_t(data.at(at)) << 24) | (data.at(at + 1) << 16) | (data.at(at + 2) << 8) | data.at(at + 3);
    }
};

// Builds one request from a raw command block and runs it on the drive. A nonzero `in` asks for
// that many bytes back and wins over `out`; otherwise a non-empty `out` is sent. With neither, no
// data moves.
Answer Send(EmulatedRecorder& drive, const std::vector<uint8_t>& cdb, size_t in = 0, std::vector<uint8_t> out = {})
{
    ScsiRequest rq;
    rq.address = drive.Address();
    // The command block is copied into the request's fixed array, so it must not be longer than
    // that array.
    std::copy(cdb.begin(), cdb.end(), rq.cdb.begin());
    rq.cdbLength = static_cast<uint8_t>(cdb.size());
    Answer a;
    if (in > 0) {
        // The answer buffer starts zeroed and is the request's data pointer, so the drive writes
        // straight into `a.data`.
        a.data.assign(in, 0);
        rq.direction = DataDirection::In;
        rq.data = a.data.data();
        rq.length = in;
    } else if (!out.empty()) {
        rq.direction = DataDirection::Out;
        // `out` is taken by value, so it stays alive and writable until `Execute` returns.
        rq.data = out.data();
        rq.length = out.size();
    }
    a.result = drive.Execute(rq);
    // Trims the answer to what was transferred, so tests see the drive's real answer length rather
    // than the allocation they asked for.
    if (in > 0) a.data.resize(a.result.transferred);
    return a;
}

// A recorder on a fresh work folder of its own, run on a fake clock that only moves when a test
// moves it.
struct Drive {
    explicit Drive(EmulatedMedia media, bool keep = false)
    {
        // Members are built before this body runs, so `work` already has its folder here.
        options.folder = work.Path();
        options.keepDisc = keep;
        options.media = media;
        // Zero fixation, flush and blanking times make those operations finish at once, so these
        // tests never have to advance the clock.
        options.fixationTime = options.flushTime = options.minimalBlankTime = options.fullBlankTime = {};
        drive = std::make_unique<EmulatedRecorder>(options, clock);
    }
    // Lets a test write `d(cdb, in, out)` for one command.
    Answer operator()(const std::vector<uint8_t>& cdb, size_t in = 0, std::vector<uint8_t> out = {})
    {
        return Send(*drive, cdb, in, std::move(out));
    }

    PrivateWorkDir work{"emulated-dvd"};
    FakeClock clock;
    EmulatedRecorderOptions options;
    // Declared last, so it is destroyed first, while the clock and folder it was given still
    // exist.
    std::unique_ptr<EmulatedRecorder> drive;
};

// READ DISC STRUCTURE, format 0, with an allocation length of 0x0804 = 2052 bytes: a 4-byte header
// and 2048 bytes of physical format information.
const std::vector<uint8_t> kStructure = {0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x04, 0, 0};
// GET CONFIGURATION with an allocation of 0x0100 = 256 bytes, enough for the feature header and
// the profile list.
const std::vector<uint8_t> kConfiguration = {0x46, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0};
// READ FORMAT CAPACITIES with an allocation of 0xFC = 252 bytes.
const std::vector<uint8_t> kFormats = {0x23, 0, 0, 0, 0, 0, 0, 0, 0xFC, 0};
// READ DISC INFORMATION with an allocation of 0x2A = 42 bytes.
const std::vector<uint8_t> kDiscInfo = {0x51, 0, 0, 0, 0, 0, 0, 0, 0x2A, 0};

// Each medium reports its own current profile, and only the DVD kinds answer the structure
// request, each with its book type and layer type.
TEST(EmulatedDvd, EachMediumHasItsProfileAndPhysicalFormat)
{
    const struct {
        EmulatedMedia media;
        uint16_t profile;
        // `book` holds the high nibble of structure byte 4, or -1 for kinds that must refuse the
        // request.
        int book;  // -1: no DVD structure
        uint8_t layerType;
    } cases[] = {
        // clang-format off
        {EmulatedMedia::CdR, 0x09, -1, 0},         {EmulatedMedia::CdRw, 0x0A, -1, 0},
        {EmulatedMedia::Pressed, 0x08, -1, 0},     {EmulatedMedia::DvdRom, 0x10, 0x0, 0x01},
        {EmulatedMedia::DvdMinusR, 0x11, 0x2, 0x02}, {EmulatedMedia::DvdMinusRw, 0x14, 0x3, 0x04},
        {EmulatedMedia::DvdPlusRw, 0x1A, 0x9, 0x04}, {EmulatedMedia::DvdPlusR, 0x1B, 0xA, 0x02},
        // clang-format on
    };
    // Each case gets a new drive, so no state carries over from one medium to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(EmulatedMediaName(c.media));
        Drive d(c.media);
        const Answer config = d(kConfiguration, 256);
        ASSERT_TRUE(config.Good());
        // Bytes 6 and 7 of the feature header hold the current profile.
        EXPECT_EQ((config.data.at(6) << 8) | config.data.at(7), c.profile);
        // The profile list: eight profiles, the current one flagged.
        ASSERT_GE(config.data.size(), 12u + 32);
        // Byte 11 is the additional length of the profile list feature: 32 bytes, that is eight
        // 4-byte profile descriptors.
        EXPECT_EQ(config.data[11], 32);
        int current = 0;
        // Each descriptor has its profile number in bytes 0-1 and the current flag in bit 0 of
        // byte 2; `at` runs 12, 16, ... 40, one step per descriptor. If more than one were
        // flagged, the last one would win.
        for (size_t at = 12; at < 44; at += 4)
            if (config.data[at + 2] & 1) current = (config.data[at] << 8) | config.data[at + 1];
        EXPECT_EQ(current, c.profile);

        const Answer s = d(kStructure, 2052);
        if (c.book < 0) {
            // The CD kinds refuse the structure request with this sense, and the loop checks
            // nothing more for them.
            EXPECT_EQ(s.Sense(), "5/30/02");
            continue;
        }
        ASSERT_TRUE(s.Good());
        ASSERT_EQ(s.data.size(), 2052u);
        // The data length counts everything after its own two bytes: 2052 - 2 = 2050.
        EXPECT_EQ(s.data[0] << 8 | s.data[1], 2050);
        EXPECT_EQ(s.data[4] >> 4, c.book);
        EXPECT_EQ(s.data[6], c.layerType);
        // Bytes 8-11 give the first sector of the data area, 0x30000 = 196608.
        EXPECT_EQ(s.Be32(8), 0x30000u);
        // Bytes 12-15 give the last sector, so the data area holds 2295104 blocks: 196608 +
        // 2295104 - 1 = 2491711. The same count shows up as the capacity in format capacities.
        EXPECT_EQ(s.Be32(12), 0x30000u + 2295104 - 1);
    }
}

// Every DVD kind lists its current capacity, and only the rewritable kinds add the formats they
// accept.
TEST(EmulatedDvd, FormatCapacitiesListTheFormatsOfRewritableKinds)
{
    // 2295104 = 00 23 05 40.
    const std::vector<uint8_t> current = {0x00, 0x23, 0x05, 0x40, 0x01, 0x00, 0x08, 0x00};
    // `formats` holds the 8-byte format descriptors expected after the current capacity
    // descriptor; byte 4 carries the format type in its upper six bits (0x40 >> 2 = 0x10, 0x54 >>
    // 2 = 0x15, 0x98 >> 2 = 0x26).
    const struct {
        EmulatedMedia media;
        std::vector<uint8_t> formats;
    } cases[] = {
        {EmulatedMedia::DvdMinusR, {}},
        {EmulatedMedia::DvdPlusR, {}},
        {EmulatedMedia::DvdMinusRw,
         {0x00, 0x23, 0x05, 0x40, 0x00, 0x00, 0x08, 0x00, 0x00, 0x23, 0x05, 0x40, 0x40, 0x00, 0x00, 0x10,
          0x00, 0x23, 0x05, 0x40, 0x54, 0x00, 0x00, 0x10}},
        {EmulatedMedia::DvdPlusRw, {0x00, 0x23, 0x05, 0x40, 0x98, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(EmulatedMediaName(c.media));
        Drive d(c.media);
        // The list length in byte 3 counts 8 bytes for the current descriptor plus 8 per format,
        // e.g. 8 + 24 = 32 for DVD-RW and just 8 for the write-once kinds.
        std::vector<uint8_t> expected = {0, 0, 0, static_cast<uint8_t>(8 + c.formats.size())};
        expected.insert(expected.end(), current.begin(), current.end());
        expected.insert(expected.end(), c.formats.begin(), c.formats.end());
        // The whole answer is compared, so any extra or missing descriptor fails the case.
        EXPECT_EQ(d(kFormats, 252).data, expected);
    }
}

// A MODE SELECT(10) parameter list with a zeroed 8-byte header and write parameters page 05h, 52
// bytes long including its 2-byte header. Page byte 2 sets the write type, byte 3 the track mode,
// byte 4 data block type 8 (2048-byte blocks, as the writes below use), and page byte 15 the low
// byte of the audio pause length, 150.
std::vector<uint8_t> Page05(uint8_t writeType)
{
    std::vector<uint8_t> list(8 + 52, 0);
    list[8] = 0x05;
    list[9] = 50;
    list[10] = writeType;
    list[11] = 0x04;
    list[12] = 0x08;
    list[23] = 150;
    return list;
}

// WRITE(10) that sets only the lowest byte of the address and of the block count, so it reaches
// addresses 0-255 and counts up to 255.
std::vector<uint8_t> Write(uint8_t lba, uint8_t count)
{
    return {0x2A, 0, 0, 0, 0, lba, 0, 0, count, 0};
}

// A DVD-R in this emulator takes one reserved track under write type 2: it refuses writes before
// the reservation, outside it and after it, and closes the whole disc once the reservation is full
// and flushed.
TEST(EmulatedDvd, ADvdMinusRTakesOneReservedTrackThatClosesTheDisc)
{
    Drive d(EmulatedMedia::DvdMinusR);
    const std::vector<uint8_t> blocks(4 * 2048, 0x5A);
    // The drive's default write parameters don't suit DVD-R, so a write before any MODE SELECT is
    // refused.
    EXPECT_EQ(d({0x2A, 0, 0, 0, 0, 0, 0, 0, 4, 0}, 0, blocks).Sense(), "5/64/00");  // track at once
    // MODE SELECT(10) with the page format bit (0x10) and a 60-byte list: the 8-byte header and
    // page 05h.
    ASSERT_TRUE(d({0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, 0, Page05(0x02)).Good());
    EXPECT_EQ(d(Write(0, 4), 0, blocks).Sense(), "5/2C/00");  // nothing reserved
    // RESERVE TRACK with a size of zero is refused.
    EXPECT_EQ(d({0x53, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Sense(), "5/24/00");
    // Reserves 8 blocks (size in byte 8).
    ASSERT_TRUE(d({0x53, 0, 0, 0, 0, 0, 0, 0, 8, 0}).Good());
    EXPECT_EQ(d({0x53, 0, 0, 0, 0, 0, 0, 0, 8, 0}).Sense(), "5/2C/00");  // once only

    // The reserved track: blank, 8 blocks, address 0 next.
    Answer t = d({0x52, 1, 0, 0, 0, 1, 0, 0, 0x24, 0}, 36);
    ASSERT_TRUE(t.Good());
    // Both top bits of track information byte 6 are set for the reserved, still blank track.
    EXPECT_EQ(t.data[6] & 0xC0, 0xC0);
    // Bytes 12-15 hold the next writable address and bytes 24-27 the track size.
    EXPECT_EQ(t.Be32(12), 0u);
    EXPECT_EQ(t.Be32(24), 8u);
    // Only the next writable address, 0, is taken.
    EXPECT_EQ(d(Write(1, 4), 0, blocks).Sense(), "5/21/02");
    // Fills blocks 0-3.
    ASSERT_TRUE(d(Write(0, 4), 0, blocks).Good());
    // Five blocks from 4 would end at block 9, past the 8 reserved.
    EXPECT_EQ(d(Write(4, 5), 0, std::vector<uint8_t>(5 * 2048)).Sense(), "5/21/00");  // beyond the reservation
    // A flush before the end leaves the track open; the flush after its last block closes the disc.
    ASSERT_TRUE(d({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());
    // Disc status 1 (incomplete) after a flush at block 4 of 8.
    EXPECT_EQ(d(kDiscInfo, 42).data.at(2) & 0x03, 1);
    // Fills blocks 4-7, the rest of the reservation.
    ASSERT_TRUE(d(Write(4, 4), 0, blocks).Good());
    ASSERT_TRUE(d({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());
    const Answer info = d(kDiscInfo, 42);
    // 0x0E = disc status 2 in bits 0-1 plus last session state 3 in bits 2-3 (0x0C), with the
    // erasable bit 0x10 clear.
    EXPECT_EQ(info.data.at(2), 0x0E);  // complete, last session complete, not erasable
    EXPECT_EQ(d(Write(8, 1), 0, std::vector<uint8_t>(2048)).Sense(), "5/21/02");
    // READ CAPACITY gives the last address, 7 for blocks 0-7, and the block length.
    const Answer capacity = d({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
    EXPECT_EQ(capacity.Be32(0), 7u);
    EXPECT_EQ(capacity.Be32(4), 2048u);
    // The disc is kept as 2352-byte sectors even for DVD media, and each 2048-byte block starts at
    // byte 16 of its sector.
    const auto sectors = d.drive->ReadDiscSectors(0, 8);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(sectors.at(i * 2352 + 16), 0x5A);
}

// FORMAT UNIT is taken only with a format type, size and parameter that the drive advertises for
// the medium; write-once and ROM media refuse it altogether.
TEST(EmulatedDvd, FormattingTakesTheAdvertisedFormatsOnly)
{
    auto format = [](Drive& d, uint8_t code, std::vector<uint8_t> list) {
        // FORMAT UNIT with the format data bit (0x10) and the format code in the low bits of byte
        // 1; the list is a 4-byte header followed by the descriptor.
        return d({0x04, static_cast<uint8_t>(0x10 | code), 0, 0, 0, 0}, 0, std::move(list));
    };
    {
        Drive d(EmulatedMedia::DvdMinusRw);
        // Format type 0x10 with a parameter of 32 is refused because the drive advertises 16.
        EXPECT_EQ(format(d, 1, {0, 2, 0, 8, 0, 0, 0x10, 0, 0x40, 0, 0, 0x20}).Sense(), "5/26/00");  // packet 32
        EXPECT_EQ(format(d, 1, {0, 2, 0, 8, 0, 0, 0x10, 0, 0x98, 0, 0, 0}).Sense(), "5/26/00");     // a DVD+RW format
        // Types 0x10, 0x15 and 0 are each taken with the advertised parameter, and a block count
        // of 0x100000 below the advertised 2295104 is accepted too.
        EXPECT_TRUE(format(d, 1, {0, 2, 0, 8, 0, 0, 0x10, 0, 0x40, 0, 0, 0x10}).Good());
        EXPECT_TRUE(format(d, 1, {0, 2, 0, 8, 0, 0, 0x10, 0, 0x54, 0, 0, 0x10}).Good());
        EXPECT_TRUE(format(d, 1, {0, 2, 0, 8, 0, 0, 0x10, 0, 0x00, 0, 0x08, 0}).Good());
    }
    {
        Drive d(EmulatedMedia::DvdPlusRw);
        // DVD+RW takes type 0x26 with the advertised count 0x230540 = 2295104, and refuses 2295105
        // on the next line.
        EXPECT_TRUE(format(d, 1, {0, 2, 0, 8, 0, 0x23, 0x05, 0x40, 0x98, 0, 0, 0}).Good());
        EXPECT_EQ(format(d, 1, {0, 2, 0, 8, 0, 0x23, 0x05, 0x41, 0x98, 0, 0, 0}).Sense(), "5/26/00");  // too large
    }
    {
        Drive d(EmulatedMedia::CdRw);
        // CD-RW takes format code 7 with this list.
        EXPECT_TRUE(format(d, 7, {0, 2, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}).Good());
    }
    for (EmulatedMedia media : {EmulatedMedia::CdR, EmulatedMedia::DvdMinusR, EmulatedMedia::DvdPlusR, EmulatedMedia::DvdRom}) {
        Drive d(media);
        // The medium's name is printed on failure because this loop has no trace of its own.
        EXPECT_EQ(format(d, 1, {0, 2, 0, 8, 0, 0, 0x10, 0, 0x40, 0, 0, 0x10}).Sense(), "5/30/05") << EmulatedMediaName(media);
    }
}

// A kept disc survives a new drive over the same folder only while the same kind of medium is
// asked for, given `keepOnlySameMedia`.
TEST(EmulatedDvd, AKeptDiscStaysUnlessAnotherKindIsAskedFor)
{
    PrivateWorkDir work{"emulated-dvd-keep"};
    FakeClock clock;
    EmulatedRecorderOptions options;
    options.folder = work.Path();
    // The first drive doesn't keep a disc, so it starts from a blank DVD+RW.
    options.keepDisc = false;
    options.media = EmulatedMedia::DvdPlusRw;
    {
        EmulatedRecorder d(options, clock);
        // Writes two blocks of 7s at address 0, flushes them and closes track 1 (close function 1,
        // track number in byte 5).
        ASSERT_TRUE(Send(d, Write(0, 2), 0, std::vector<uint8_t>(2 * 2048, 7)).Good());
        ASSERT_TRUE(Send(d, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());
        ASSERT_TRUE(Send(d, {0x5B, 0, 1, 0, 0, 1, 0, 0, 0, 0}).Good());
    }
    options.keepDisc = true;
    options.keepOnlySameMedia = true;
    {
        EmulatedRecorder d(options, clock);
        const auto disc = d.Disc();
        EXPECT_EQ(disc.media, EmulatedMedia::DvdPlusRw);
        ASSERT_EQ(disc.tracks.size(), 1u);
        // The kept disc holds the one track of 2 blocks written by the first drive.
        EXPECT_EQ(disc.tracks[0].length, 2);
    }
    // A different kind is asked for, so the kept DVD+RW is dropped and a blank DVD-R is made.
    options.media = EmulatedMedia::DvdMinusR;
    {
        EmulatedRecorder d(options, clock);
        EXPECT_EQ(d.Disc().media, EmulatedMedia::DvdMinusR);
        EXPECT_TRUE(d.Disc().tracks.empty());
    }
}

// Environment variables choose the folder, the medium and an identity code that the lookup turns
// into INQUIRY strings; without those variables the medium comes from a file in the folder.
TEST(EmulatedDvd, TheEnvironmentChoosesTheMediumAndTheIdentity)
{
    PrivateWorkDir parent{"emulated-dvd-env"};
    const auto folder = parent.Path() / "disc";
    ::setenv(kEmulatedRecorderVariable, folder.c_str(), 1);
    ::setenv(kEmulatedRecorderMediaVariable, "dvd-rw", 1);
    ::setenv(kEmulatedRecorderIdVariable, "0x1015", 1);
    FakeClock clock;
    // Knows only code 0x1015 and returns nothing for any other code.
    const EmulatedIdentityLookup productOf = [](uint16_t id) -> std::optional<EmulatedIdentity> {
        if (id != 0x1015) return std::nullopt;
        EmulatedIdentity identity;
        identity.vendor = "EMULATED";
        identity.product = "DVD RW DRU-510A";
        identity.revision = "1.00";
        identity.adapterName = "ATAPI";
        return identity;
    };
    auto d = CreateEmulatedRecorderFromEnvironment(clock, productOf);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Disc().media, EmulatedMedia::DvdMinusRw);
    const Answer inquiry = Send(*d, {0x12, 0, 0, 0, 36, 0}, 36);
    // INQUIRY bytes 16-31 hold the product name, padded with a space to 16 characters.
    EXPECT_EQ(std::string(inquiry.data.begin() + 16, inquiry.data.begin() + 32), "DVD RW DRU-510A ");
    // The first drive is released before another opens the same folder.
    d.reset();

    // Without the variable the folder's media file names the disc; an unknown name changes
    // nothing.
    ::unsetenv(kEmulatedRecorderMediaVariable);
    ::unsetenv(kEmulatedRecorderIdVariable);
    // With the media variable unset, the media file in the folder names the kind to use.
    std::ofstream(folder / kEmulatedRecorderMediaFile) << "dvd+r\n";
    d = CreateEmulatedRecorderFromEnvironment(clock, productOf);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Disc().media, EmulatedMedia::DvdPlusR);
    const Answer plain = Send(*d, {0x12, 0, 0, 0, 36, 0}, 36);
    // Without the identity variable, INQUIRY gives the default product name.
    EXPECT_EQ(std::string(plain.data.begin() + 16, plain.data.begin() + 27), "CRD-BP1500P");
    d.reset();
    // An unknown name in the media file is ignored, so the disc already kept in the folder stays.
    std::ofstream(folder / kEmulatedRecorderMediaFile) << "blu-ray\n";
    d = CreateEmulatedRecorderFromEnvironment(clock, productOf);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Disc().media, EmulatedMedia::DvdPlusR);  // the kept disc
    ::unsetenv(kEmulatedRecorderIdVariable);
    ::unsetenv(kEmulatedRecorderVariable);
}

}  // namespace
}  // namespace orvane::platform
