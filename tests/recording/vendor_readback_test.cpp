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
#include "recording/emulated_identity.h"
#include "recording/families/cd_recorder.h"
#include "recording/families/mmc/mmc_models.h"
#include "recording/write/tao_writer.h"
#include "recording/write/track_source.h"

#include "burnt_disc_fixture.h"

namespace orvane::recording {
namespace {

class VendorReadback : public BurntDiscTest {
protected:
    static void SetUpTestSuite() { BurnDisc("vendor-readback"); }
};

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
        auto description = DescribeAsScanned(drive, context);
        ASSERT_TRUE(description.has_value());
        EXPECT_EQ(description->driverId, c.id);
        EXPECT_EQ(description->deviceClass, kDeviceClassRecorder);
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

}  // namespace
}  // namespace orvane::recording
