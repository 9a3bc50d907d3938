// The program's two-track track-at-once burn (two WAVE files, the second closing the session and
// ejecting) through one model of each vendor family and variant, against that family's scripted
// drive. The command blocks are compared with a sequence written by hand from the command
// formats; the bytes of the writing commands must be the WAVE data and the padding.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/paths.h"
#include "recording/engine_context.h"
#include "recording/scsi/msgvec.h"
#include "recording/write/tao_writer.h"
#include "recording/write/track_source.h"
#include "vendor_drive_fixture.h"

namespace orvane::recording {
namespace {

using testing::CreateVendorRecorder;
using testing::Hex;
using testing::ScriptedVendorDrive;
using testing::VendorModelDescription;
using Cdbs = std::vector<std::vector<uint8_t>>;

constexpr uint32_t kFirstBytes = 30 * 2352 - 1000;  // 30 sectors, the last one partial
constexpr uint32_t kSecondBytes = 300 * 2352;       // long enough to need no padding

std::vector<uint8_t> Samples(uint32_t bytes, uint8_t seed)
{
    std::vector<uint8_t> s(bytes);
    for (uint32_t i = 0; i < bytes; ++i) s[i] = uint8_t(seed + i * 7 + i / 2352);
    return s;
}

std::string WriteWave(const std::filesystem::path& path, const std::vector<uint8_t>& samples)
{
    std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                              16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0,
                              'd', 'a', 't', 'a', 0, 0, 0, 0};
    auto le32 = [&](uint32_t v, size_t at) {
        for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
    };
    le32(uint32_t(samples.size()) + 36, 4);
    le32(uint32_t(samples.size()), 40);
    f.insert(f.end(), samples.begin(), samples.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
    return path.string();
}

void Add(Cdbs& cdbs, std::initializer_list<const char*> texts)
{
    for (const char* t : texts) cdbs.push_back(Hex(t));
}

void AddTimes(Cdbs& cdbs, const char* text, int times)
{
    for (int i = 0; i < times; ++i) cdbs.push_back(Hex(text));
}

// The writing commands of the vendor write E1h (byte count, no LUN, no address) for the chunks
// of 27 sectors (63504 bytes) and the rest of 3 sectors (7056 bytes).
const char* kE1Chunk = "E1 00 F8 10 00 00 00 00 00 00";
const char* kE1Rest = "E1 00 1B 90 00 00 00 00 00 00";

// WRITE(10) at `lba` (the data chunks of a track go at 0, as the writing sequence passes them;
// padding at the device's next writable address).
std::vector<uint8_t> Write10(uint32_t lba, uint16_t count)
{
    return {0x2A, 0x20, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba),
            0, uint8_t(count >> 8), uint8_t(count), 0};
}

// First track: 27 + 3 data sectors, then 270 padding sectors from the next writable address 30.
// Second track: 11 x 27 + 3 data sectors.
void AddWrite10s(Cdbs& cdbs, int track)
{
    if (track == 1) {
        cdbs.push_back(Write10(0, 27));
        cdbs.push_back(Write10(0, 3));
        for (uint32_t lba = 30; lba < 300; lba += 27) cdbs.push_back(Write10(lba, 27));
    } else {
        for (int i = 0; i < 11; ++i) cdbs.push_back(Write10(0, 27));
        cdbs.push_back(Write10(0, 3));
    }
}

const char* kTur = "00 20 00 00 00 00";
const char* kLoad = "1B 20 00 00 03 00";
const char* kEject = "1B 20 00 00 02 00";
const char* kAllowRemoval = "1E 20 00 00 00 00";
const char* kSync = "35 20 00 00 00 00 00 00 00 00";

Cdbs Group10Sequence()
{
    Cdbs c;
    for (int track = 1; track <= 2; ++track) {
        Add(c, {kTur, kLoad, kTur,
                "15 30 00 00 0C 00",                // page 20h: no test write
                "15 30 00 00 08 00",                // page 31h: speed index 1 -> code 01h
                "1A 20 23 00 CC 00",                // page 23h sensed
                "15 30 00 00 28 00",                // and written back with the track settings
                "F5 20 00 00 00 00 00 00 00 00"});  // begin track
        if (track == 1) {
            Add(c, {kE1Chunk, kE1Rest});
            AddTimes(c, kE1Chunk, 10);
        } else {
            AddTimes(c, kE1Chunk, 11);
            Add(c, {kE1Rest});
        }
        Add(c, {"F0 20 00 00 00 00 00 00 00 00"});                  // end track
        if (track == 2) Add(c, {"F1 20 00 00 00 00 00 00 00 00"});  // fixate, no next session
        Add(c, {kAllowRemoval, kTur});
    }
    Add(c, {kTur, kEject});
    return c;
}

Cdbs Group07Sequence()
{
    Cdbs c;
    for (int track = 1; track <= 2; ++track) {
        Add(c, {kTur, kLoad, kTur,
                "15 30 00 00 08 00",                // page 20h: speed index 1 -> 2x
                "15 30 00 00 08 00",                // page 23h: no test write
                "15 30 00 00 10 00",                // page 24h
                "E9 20 00 00 00 00 00 00 0C 40"});  // track information
        // Write track: sector code 0, control 0, the track number the drive gave, 1, 40h.
        Add(c, {track == 1 ? "E2 20 00 00 01 01 00 00 00 40" : "E2 20 00 00 02 01 00 00 00 40"});
        AddWrite10s(c, track);
        Add(c, {kSync});
        if (track == 2) Add(c, {"E3 20 00 00 00 00 00 00 00 00"});
        Add(c, {kAllowRemoval, kTur});
    }
    Add(c, {kTur, kEject});
    return c;
}

Cdbs Group13Sequence()
{
    Cdbs c;
    for (int track = 1; track <= 2; ++track) {
        Add(c, {kTur, kLoad, kTur,
                "15 30 00 00 08 00",                // page 31h: code 1 in bits 4-7
                "E6 20 00 00 00 00 04 00 00 00"});  // write track: audio
        AddWrite10s(c, track);
        Add(c, {kSync});
        if (track == 2) Add(c, {"E9 20 00 00 00 00 00 00 00 00"});  // TOC code 0
        Add(c, {kAllowRemoval, kTur});
    }
    Add(c, {kTur, kEject});
    return c;
}

class VendorBurn : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.Valid());
        first = Samples(kFirstBytes, 3);
        second = Samples(kSecondBytes, 9);
        firstPath = WriteWave(dir.Path() / "one.wav", first);
        secondPath = WriteWave(dir.Path() / "two.wav", second);
        engine.SetAbortEvent(&abort);
    }

    // Burns both tracks; the error record when a track failed.
    std::optional<MSGVEC> Burn(CdRecorder& recorder)
    {
        TrackOptions one;
        one.speedIndex = 1;
        TrackOptions two = one;
        two.closeSession = 1;
        two.eject = 1;
        try {
            WriteTrackFromFile(recorder, firstPath, kTrackFileWave, 0, 2352, one);
            WriteTrackFromFile(recorder, secondPath, kTrackFileWave, 0, 2352, two);
        } catch (const MSGVEC& e) {
            return e;
        }
        return std::nullopt;
    }

    std::vector<uint8_t> Expected() const
    {
        std::vector<uint8_t> e = first;
        e.resize(300 * 2352, 0);
        e.insert(e.end(), second.begin(), second.end());
        return e;
    }

    platform::PrivateWorkDir dir{"vendor-burn"};
    std::vector<uint8_t> first, second;
    std::string firstPath, secondPath;
    EngineContext engine;
    platform::ManualResetEvent abort;
};

TEST_F(VendorBurn, TwoTracksThroughEachFamily)
{
    const struct {
        const char* name;
        DriverId id;
        Cdbs (*sequence)();
    } cases[] = {
        {"Group10 B", 0x1002, &Group10Sequence},
        {"Group07", 0x0700, &Group07Sequence},
        {"Group13", 0x1300, &Group13Sequence},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceFamily family = FamilyOfDriver(c.id);
        ScriptedVendorDrive drive(family);
        auto recorder = CreateVendorRecorder(drive.Context(&engine), VendorModelDescription(c.id));
        const auto failure = Burn(*recorder);
        ASSERT_FALSE(failure) << failure->MainText() << " / " << failure->SecondText();
        const Cdbs expected = c.sequence();
        const Cdbs sent = drive.Cdbs();
        EXPECT_EQ(sent.size(), expected.size());
        for (size_t i = 0; i < std::min(sent.size(), expected.size()); ++i)
            ASSERT_EQ(sent[i], expected[i]) << "command " << i;
        EXPECT_TRUE(drive.Written() == Expected());
    }
}

TEST_F(VendorBurn, Group10PagesCarryTheTrackSettings)
{
    ScriptedVendorDrive drive(DeviceFamily::Group10Recorder);
    auto recorder = CreateVendorRecorder(drive.Context(&engine),
                                         VendorModelDescription(0x1002));
    ASSERT_FALSE(Burn(*recorder));
    const auto selects = drive.DataOf(0x15);
    ASSERT_EQ(selects.size(), 6u);
    EXPECT_EQ(selects[0], Hex("00 00 00 00 20 06 00 00 00 03 00 00"));
    EXPECT_EQ(selects[1], Hex("00 00 00 00 31 02 01 00"));
    // Page 23h as sensed, header cleared, byte 5 cleared, byte 8 = 00h (audio, no emphasis).
    std::vector<uint8_t> page23 = {0, 0, 0, 0};
    page23.insert(page23.end(), drive.page23.begin(), drive.page23.end());
    page23[4 + 5] = 0;
    page23[4 + 8] = 0;
    EXPECT_EQ(selects[2], page23);
}

TEST_F(VendorBurn, VariantAOfGroup10RefusesTrackAtOnce)
{
    ScriptedVendorDrive drive(DeviceFamily::Group10Recorder);
    auto recorder = CreateVendorRecorder(drive.Context(&engine),
                                         VendorModelDescription(0x1000));
    TrackOptions options;
    options.eject = 1;
    try {
        WriteTrackFromFile(*recorder, firstPath, kTrackFileWave, 0, 2352, options);
        ADD_FAILURE() << "variant A started a track";
    } catch (const MSGVEC& e) {
        EXPECT_EQ(e.code, kCommandFailed);
        EXPECT_EQ(e.secondCode, kIllegalRequest);
    }
    // Its own load and eject commands; nothing else reaches the drive.
    Cdbs expected;
    Add(expected, {kTur, "E6 20 00 05 00 00 00 00 00 00", kTur, kTur, "E6 20 00 04 00 00 00 00 00 00"});
    EXPECT_EQ(drive.Cdbs(), expected);
}

TEST_F(VendorBurn, AbortDuringTrackTwoRunsTheFamilysAbort)
{
    const struct {
        const char* name;
        DriverId id;
        uint8_t writeOpcode;
        std::vector<const char*> tail;  // after the second write of track 2
    } cases[] = {
        {"Group10 B", 0x1004, 0xE1, {"F0 20 00 00 00 00 00 00 00 00", kAllowRemoval, kTur, kEject}},
        {"Group07", 0x0700, 0x2A, {kSync, kAllowRemoval, kTur, kEject}},
        {"Group13", 0x1301, 0x2A, {kSync, kAllowRemoval, kTur, kEject}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        abort.Reset();
        const DeviceFamily family = FamilyOfDriver(c.id);
        ScriptedVendorDrive drive(family);
        auto recorder = CreateVendorRecorder(drive.Context(&engine), VendorModelDescription(c.id));
        // 12 writes make track 1; the second of track 2 raises the client's abort.
        int writes = 0;
        drive.onCommand = [&](const platform::ScsiRequest& r) {
            if (r.cdb[0] == c.writeOpcode && ++writes == 14) abort.Set();
        };
        const auto failure = Burn(*recorder);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code, kUserAborted);
        EXPECT_EQ(writes, 14);
        const Cdbs sent = drive.Cdbs();
        ASSERT_GE(sent.size(), c.tail.size());
        Cdbs tail;
        for (const char* t : c.tail) tail.push_back(Hex(t));
        EXPECT_EQ(Cdbs(sent.end() - tail.size(), sent.end()), tail);
        EXPECT_EQ(sent[sent.size() - tail.size() - 1][0], c.writeOpcode);
    }
}

}  // namespace
}  // namespace orvane::recording
