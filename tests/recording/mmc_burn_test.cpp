// Two tracks recorded track-at-once through one model of each MMC recorder class onto the
// emulated drive, the second closing the session. What counts is the drive's disc: its track
// positions and lengths as the drive reports them, and the bytes recorded there.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/scsi/emulated_recorder.h"
#include "recording/families/mmc/mmc_models.h"
#include "recording/families/mmc/mmc_recorder.h"
#include "recording/write/tao_writer.h"
#include "recording/write/track_source.h"

namespace orvane::recording {
namespace {

using platform::EmulatedRecorder;

std::vector<uint8_t> Pattern(size_t bytes, uint8_t seed)
{
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(seed + i * 13 + i / 2352);
    return data;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

TEST(MmcBurn, TwoTracksOnEveryClass)
{
    const struct {
        const char* name;
        DriverId id;
        size_t modeSelects;  // page writes of the whole recording
    } cases[] = {
        {"A", 0x0109, 5},  // per track: parameters and underrun protection; then the close
        {"B", 0x0A06, 3},  // no underrun protection: parameters only
        {"C", 0x0E03, 3},
        {"D", 0x100D, 5},
        {"E", 0x0E07, 3},  // protection through page 30h, which this drive lacks
        {"F", 0x0C06, 5},
        {"G", 0x0605, 5},
        {"H", 0x0600, 3},
        {"J", 0x0C00, 3},
        {"K", 0x0E02, 3},
        {"L", 0x0E01, 3},
    };

    platform::PrivateWorkDir files{"mmc-burn-files"};
    ASSERT_TRUE(files.Valid());
    // A short first track whose first block carries the sync pattern of a data sector and whose
    // last block is partial; a second track of whole blocks, long enough to need no padding.
    std::vector<uint8_t> first = Pattern(100 * 2352 + 1000, 1);
    first[0] = 0;
    std::fill(first.begin() + 1, first.begin() + 11, uint8_t{0xFF});
    first[11] = 0;
    const std::vector<uint8_t> second = Pattern(400 * 2352, 7);
    const auto firstPath = files.Path() / "one.raw";
    const auto secondPath = files.Path() / "two.raw";
    WriteFile(firstPath, first);
    WriteFile(secondPath, second);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::PrivateWorkDir work{"mmc-burn-disc"};
        ASSERT_TRUE(work.Valid());
        platform::FakeClock clock;
        platform::EmulatedRecorderOptions options;
        options.folder = work.Path();
        options.keepDisc = false;
        EmulatedRecorder drive(options, clock);
        ASSERT_TRUE(drive.Valid());
        DeviceDescription d;
        d.deviceClass = kDeviceClassRecorder;
        d.target = drive.Address().target;
        d.driverId = c.id;
        d.revision = "1.10";
        auto recorder = MmcModels.Create(DeviceContext{&drive, &clock, nullptr}, d);
        ASSERT_NE(recorder, nullptr);
        recorder->WaitUntilReady(5);

        TrackOptions options1;
        options1.speedIndex = 10;
        TrackOptions options2 = options1;
        options2.closeSession = 1;
        try {
            WriteTrackFromFile(*recorder, firstPath.string(), kTrackFileRaw, 0, 2352, options1);
            WriteTrackFromFile(*recorder, secondPath.string(), kTrackFileRaw, 0, 2352, options2);
        } catch (const MSGVEC& e) {
            FAIL() << e.MainText() << " / " << e.SecondText();
        }

        size_t selects = 0;
        for (const auto& e : drive.Trace()) selects += e.cdb[0] == 0x55;
        EXPECT_EQ(selects, c.modeSelects);

        const auto disc = drive.Disc();
        EXPECT_TRUE(disc.complete);
        ASSERT_EQ(disc.tracks.size(), 2u);
        // The short track is padded to 300 blocks, its partial block filled with zeros; the
        // long one is recorded as it is.
        EXPECT_EQ(disc.tracks[0].length, 300);
        EXPECT_EQ(disc.tracks[1].length, 400);
        std::vector<uint8_t> expected = first;
        expected.resize(300 * 2352, 0);
        EXPECT_TRUE(drive.ReadDiscSectors(disc.tracks[0].start, 300) == expected);
        EXPECT_TRUE(drive.ReadDiscSectors(disc.tracks[1].start, 400) == second);
        EXPECT_EQ(disc.tracks[0].control, 0);
        EXPECT_EQ(disc.tracks[1].control, 0);
    }
}

// Two programs with the same emulated drive folder: while one writes its disc the other finds
// the drive busy and sends it nothing; once the disc is done the other sees that disc.
TEST(MmcBurn, ASecondBurnerIntoTheSameDriveFolderFindsItBusy)
{
    platform::PrivateWorkDir files{"mmc-busy-files"};
    platform::PrivateWorkDir work{"mmc-busy-disc"};
    ASSERT_TRUE(files.Valid());
    ASSERT_TRUE(work.Valid());
    const auto track = files.Path() / "track.raw";
    WriteFile(track, Pattern(300 * 2352, 3));

    platform::FakeClock clock;
    platform::EmulatedRecorderOptions options;
    options.folder = work.Path();
    options.keepDisc = false;
    EmulatedRecorder first(options, clock);
    options.keepDisc = true;  // the disc the first one put in
    EmulatedRecorder second(options, clock);
    DeviceDescription d;
    d.deviceClass = kDeviceClassRecorder;
    d.target = first.Address().target;
    d.driverId = 0x0F07;
    auto a = MmcModels.Create(DeviceContext{&first, &clock, nullptr}, d);
    auto b = MmcModels.Create(DeviceContext{&second, &clock, nullptr}, d);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->WaitUntilReady(5);
    b->WaitUntilReady(5);

    TrackOptions open;
    open.speedIndex = 255;
    TrackOptions closing = open;
    closing.closeSession = 1;
    WriteTrackFromFile(*a, track.string(), kTrackFileRaw, 0, 2352, open);

    second.ClearTrace();
    try {
        WriteTrackFromFile(*b, track.string(), kTrackFileRaw, 0, 2352, closing);
        ADD_FAILURE() << "the second burner was let in";
    } catch (const MSGVEC& e) {
        EXPECT_EQ(e.code, kMessage);
        EXPECT_NE(e.MainText().find("is busy: another program is writing to it"), std::string::npos) << e.MainText();
    }
    EXPECT_TRUE(second.Trace().empty());

    WriteTrackFromFile(*a, track.string(), kTrackFileRaw, 0, 2352, closing);
    try {
        WriteTrackFromFile(*b, track.string(), kTrackFileRaw, 0, 2352, closing);
        ADD_FAILURE() << "a complete disc took another track";
    } catch (const MSGVEC& e) {
        EXPECT_EQ(e.code, kCommandFailed);
        EXPECT_EQ(e.secondCode, kDiscNotWritable);
    }
    const auto disc = first.Disc();
    EXPECT_TRUE(disc.complete);
    EXPECT_EQ(disc.tracks.size(), 2u);
}

}  // namespace
}  // namespace orvane::recording
