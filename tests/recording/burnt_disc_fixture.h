#pragma once
// A disc burnt once per test program on the emulated recorder, for the tests that read it back:
// an audio track of 80 sectors of a pattern (padded to 300), then a mode 1 data track of 320
// sectors closing the session, written through the MMC recorder the emulated drive is by default.
// And the drive as the engine's scan describes it.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/paths.h"
#include "platform/scsi/emulated_recorder.h"
#include "recording/device_factory.h"
#include "recording/families/mmc/mmc_models.h"
#include "recording/write/tao_writer.h"
#include "recording/write/track_source.h"

namespace orvane::recording {

using Bytes = std::vector<uint8_t>;

// A file of user data for a data track (any type that is not an audio format).
constexpr uint8_t kDataFile = 2;

inline Bytes Pattern(size_t bytes, uint8_t seed)
{
    Bytes data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(seed + i * 29 + i / 2048);
    return data;
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

class BurntDiscTest : public ::testing::Test {
protected:
    static void BurnDisc(const char* workDirName)
    {
        files = new platform::PrivateWorkDir(workDirName);
        ASSERT_TRUE(files->Valid());
        audio = new Bytes(Pattern(80 * 2352, 3));
        data = new Bytes(Pattern(320 * 2048, 11));
        WriteFile(files->Path() / "audio.raw", *audio);
        WriteFile(files->Path() / "data.raw", *data);

        // An audio track, then a mode 1 data track closing the session, through the MMC
        // recorder the emulated drive is by default.
        platform::FakeClock clock;
        platform::EmulatedRecorderOptions options;
        options.folder = files->Path() / "disc";
        options.keepDisc = false;
        std::filesystem::create_directory(options.folder);
        platform::EmulatedRecorder drive(options, clock);
        ASSERT_TRUE(drive.Valid());
        DeviceDescription d;
        d.deviceClass = kDeviceClassRecorder;
        d.driverId = 0x0F07;
        d.revision = "1.00";
        auto recorder = MmcModels.Create(DeviceContext{&drive, &clock, nullptr}, d);
        ASSERT_NE(recorder, nullptr);
        recorder->WaitUntilReady(5);
        TrackOptions open;
        TrackOptions closing;
        closing.closeSession = 1;
        try {
            WriteTrackFromFile(*recorder, (files->Path() / "audio.raw").string(), kTrackFileRaw, 0, 2352, open);
            WriteTrackFromFile(*recorder, (files->Path() / "data.raw").string(), kDataFile, 1, 2048, closing);
        } catch (const MSGVEC& e) {
            FAIL() << e.MainText() << " / " << e.SecondText();
        }
        const auto disc = drive.Disc();
        ASSERT_TRUE(disc.complete);
        ASSERT_EQ(disc.tracks.size(), 2u);
        audioStart = disc.tracks[0].start;
        dataStart = disc.tracks[1].start;
        ASSERT_EQ(disc.tracks[0].length, 300);
        ASSERT_EQ(disc.tracks[1].length, 320);
    }

    static void TearDownTestSuite()
    {
        delete files;
        delete audio;
        delete data;
    }

    static inline platform::PrivateWorkDir* files = nullptr;
    static inline Bytes* audio = nullptr;
    static inline Bytes* data = nullptr;
    static inline int32_t audioStart = 0;
    static inline int32_t dataStart = 0;
};

// The drive as the engine's scan sees it: its INQUIRY answer and its adapter's name.
inline std::optional<DeviceDescription> DescribeAsScanned(platform::EmulatedRecorder& drive, const DeviceContext& context)
{
    DeviceDescription probe;
    probe.target = drive.Address().target;
    ScsiDevice prober(context, probe);
    std::array<uint8_t, 36> inquiry{};
    platform::HostAdapterInfo adapter;
    if (prober.Inquiry(inquiry.data()) != kOk || !drive.InquireAdapter(0, adapter))
        return std::nullopt;
    std::optional<DeviceDescription> description = DescribeInquiry(inquiry, adapter.adapterId);
    if (description)
        description->target = drive.Address().target;
    return description;
}

}  // namespace orvane::recording
