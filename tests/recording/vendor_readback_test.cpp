// A disc burnt on the emulated recorder, read back through the recorders driven by vendor commands:
// the emulated drive identifies as a drive of the id (as ORVANE_EMULATED_RECORDER_ID makes it),
// with the vendor speed pages and the older mode pages such drives have; the engine builds the
// family's recorder from the INQUIRY answer, and what it reads with its own commands (Group07's
// vendor CD-DA read among them) is what was written.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/scsi/emulated_recorder.h"
#include "recording/device_factory.h"
#include "recording/devices/cd_recorder.h"
#include "recording/devices/vendor_models.h"
#include "recording/emulated_identity.h"
#include "recording/mmc/mmc_models.h"
#include "recording/tao_writer.h"
#include "recording/track_source.h"

namespace orvane::recording {
namespace {

using Bytes = std::vector<uint8_t>;

// A file of user data for a data track (any type that is not an audio format).
constexpr uint8_t kDataFile = 2;

Bytes Pattern(size_t bytes, uint8_t seed)
{
    Bytes data(bytes);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(seed + i * 29 + i / 2048);
    return data;
}

void WriteFile(const std::filesystem::path& path, const Bytes& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

class VendorReadback : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        files = new platform::PrivateWorkDir("vendor-readback");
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
        auto recorder = CreateMmcRecorder(DeviceContext{&drive, &clock, nullptr}, d);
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

    static platform::PrivateWorkDir* files;
    static Bytes* audio;
    static Bytes* data;
    static int32_t audioStart;
    static int32_t dataStart;
};

platform::PrivateWorkDir* VendorReadback::files = nullptr;
Bytes* VendorReadback::audio = nullptr;
Bytes* VendorReadback::data = nullptr;
int32_t VendorReadback::audioStart = 0;
int32_t VendorReadback::dataStart = 0;

TEST_F(VendorReadback, EachFamilyReadsTheBurntDiscBack)
{
    const struct {
        DriverId id;
        const char* className;
    } cases[] = {
        {0x0700, "Group07Recorder"},
        {0x1002, "Group10Recorder"},
        {0x1300, "Group13Recorder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.className << " 0x" << std::hex << c.id);
        const auto identity = EmulatedIdentityOf(c.id);
        ASSERT_TRUE(identity.has_value());
        platform::FakeClock clock;
        platform::EmulatedRecorderOptions options;
        options.folder = files->Path() / "disc";
        options.keepDisc = true;
        options.vendor = identity->vendor;
        options.product = identity->product;
        options.revision = identity->revision;
        options.adapterName = identity->adapterName;
        options.read.olderModePages = true;
        options.read.vendorSpeedPages = true;
        platform::EmulatedRecorder drive(options, clock);
        ASSERT_TRUE(drive.Valid());

        const DeviceContext context{&drive, &clock, nullptr};
        DeviceDescription probe;
        probe.target = drive.Address().target;
        ScsiDevice prober(context, probe);
        std::array<uint8_t, 36> inquiry{};
        ASSERT_EQ(prober.Inquiry(inquiry.data()), kOk);
        platform::HostAdapterInfo adapter;
        ASSERT_TRUE(drive.InquireAdapter(0, adapter));
        auto description = DescribeInquiry(inquiry, adapter.adapterId);
        ASSERT_TRUE(description.has_value());
        EXPECT_EQ(description->driverId, c.id);
        EXPECT_EQ(description->deviceClass, kDeviceClassRecorder);
        description->target = drive.Address().target;
        std::unique_ptr<ScsiDevice> device = CreateModelDevice(context, *description);
        auto* recorder = dynamic_cast<CdRecorder*>(device.get());
        ASSERT_NE(recorder, nullptr);
        EXPECT_STREQ(ClassOfDriver(c.id), c.className);
        recorder->WaitUntilReady(5);
        EXPECT_EQ(recorder->SetReadSpeed(255), kOk);
        EXPECT_EQ(recorder->SetReadSpeed(0), kOk);

        Bytes expectedAudio(audio->end() - 4 * 2352, audio->end());
        expectedAudio.resize(8 * 2352, 0);
        Bytes buffer(8 * 2352);
        ASSERT_EQ(recorder->SetReadParametersChecked(0, 2352, false), kOk);
        ASSERT_EQ(recorder->ReadAudioSectors(buffer.data(), 2352, 8, audioStart + 76), kOk);
        EXPECT_TRUE(buffer == expectedAudio);

        Bytes user(12 * 2048);
        ASSERT_EQ(recorder->SetReadParametersChecked(1, 2048, false), kOk);
        ASSERT_EQ(recorder->ReadDataSectors(user.data(), 2048, 12, dataStart + 300), kOk);
        EXPECT_TRUE(std::equal(user.begin(), user.end(), data->begin() + 300 * 2048));
        if (c.id == 0x0700) {
            // The vendor read went out as the 12-byte D4h.
            bool vendorRead = false;
            for (const auto& e : drive.Trace()) vendorRead |= e.cdb[0] == 0xD4;
            EXPECT_TRUE(vendorRead);
        }
    }
}

} // namespace
} // namespace orvane::recording
