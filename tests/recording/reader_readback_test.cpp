// A disc burnt on the emulated recorder, read back through every reader family: the emulated drive
// identifies as a drive of one id of the family (as ORVANE_EMULATED_RECORDER_ID makes it), the
// engine picks the family from the drive's INQUIRY answer, and what the family reads is what was
// written, audio and data. The Q subchannel the drive delivers in its family's form comes out of
// the family's repair in the common BCD form.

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
#include "recording/families/cd_reader.h"
#include "recording/families/mmc/mmc_models.h"
#include "recording/write/tao_writer.h"
#include "recording/write/track_source.h"

#include "burnt_disc_fixture.h"

namespace orvane::recording {
namespace {

class ReaderReadback : public BurntDiscTest {
protected:
    static void SetUpTestSuite() { BurnDisc("reader-readback"); }
};

// The common Q block of a sector of track 1 (audio) at `lba`, index 1, in BCD.
Bytes AudioQ(int32_t lba)
{
    const int32_t abs = lba + 150;
    auto bcd = [](int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); };
    return {0x01, 0x01, 0x01, bcd(lba / 4500), bcd(lba / 75 % 60), bcd(lba % 75), 0x00,
            bcd(abs / 4500), bcd(abs / 75 % 60), bcd(abs % 75), 0, 0, 0, 0, 0, 0};
}

TEST_F(ReaderReadback, EveryFamilyReadsTheBurntDiscBack)
{
    const struct {
        DriverId id;
        const char* family;
        bool q2368;  // the family reads audio with the Q block
    } cases[] = {
        // clang-format off
        {0x0001, "GenericReader", true},     {0x0002, "GenericMmcDevice", true},
        {0x2017, "GenericMmcDevice", true},  {0x2003, "Reader2003", false},
        {0x200c, "Reader2008", false},       {0x2014, "Reader2010", true},
        {0x2019, "Reader2018", true},        {0x201e, "Reader2018", true},
        {0x2021, "Reader2020", true},        {0x2026, "Reader2026", true},
        {0x202a, "Reader2026", true},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.family << " 0x" << std::hex << c.id);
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
        options.read = identity->read;
        platform::EmulatedRecorder drive(options, clock);
        ASSERT_TRUE(drive.Valid());
        ASSERT_TRUE(drive.Disc().complete);

        const DeviceContext context{&drive, &clock, nullptr};
        auto description = DescribeAsScanned(drive, context);
        ASSERT_TRUE(description.has_value());
        EXPECT_EQ(description->driverId, c.id);
        EXPECT_EQ(description->deviceClass, kDeviceClassReader);
        std::unique_ptr<ScsiDevice> device = CreateModelDevice(context, *description);
        auto* reader = dynamic_cast<CdReader*>(device.get());
        ASSERT_NE(reader, nullptr);
        EXPECT_STREQ(ClassOfDriver(c.id), c.family);
        reader->WaitUntilReady(5);
        ASSERT_EQ(reader->SetReadSpeed(255), kOk);

        // Audio: the samples written, then the padding's silence. (Sectors 74 and 75 below are
        // 00:00:74 and 00:01:00 into the track: plain numbers and BCD differ there.)
        Bytes expectedAudio(audio->end() - 4 * 2352, audio->end());
        expectedAudio.resize(8 * 2352, 0);
        Bytes buffer(8 * 2352);
        ASSERT_EQ(reader->SetReadParametersChecked(0, 2352, false), kOk);
        ASSERT_EQ(reader->ReadAudioSectors(buffer.data(), 2352, 8, audioStart + 76), kOk);
        reader->FixupReadData(buffer.data(), 2352, 8);
        EXPECT_TRUE(buffer == expectedAudio);

        if (c.q2368) {
            Bytes withQ(2 * 2368);
            ASSERT_EQ(reader->SetReadParametersChecked(0, 2368, false), kOk);
            ASSERT_EQ(reader->ReadAudioSectors(withQ.data(), 2368, 2, audioStart + 74), kOk);
            reader->FixupReadData(withQ.data(), 2368, 2);
            for (int s = 0; s < 2; ++s) {
                SCOPED_TRACE(s);
                EXPECT_TRUE(std::equal(withQ.begin() + s * 2368, withQ.begin() + s * 2368 + 2352,
                                       audio->begin() + (74 + s) * 2352));
                const Bytes q(withQ.begin() + s * 2368 + 2352, withQ.begin() + (s + 1) * 2368);
                EXPECT_EQ(q, AudioQ(audioStart + 74 + s));
            }
        }

        if (c.id == 0x0001) {
            // The raw subchannel after each sector, and alone: P clear in the track, Q's 96 bits
            // one a byte in bit 6, R-W clear.
            Bytes raw(2 * 2448), alone(2 * 96);
            ASSERT_EQ(reader->ReadAudioSectors(raw.data(), 2448, 2, audioStart + 74), kOk);
            ASSERT_EQ(reader->ReadAudioSectors(alone.data(), 96, 2, audioStart + 74), kOk);
            for (int s = 0; s < 2; ++s) {
                SCOPED_TRACE(s);
                EXPECT_TRUE(std::equal(raw.begin() + s * 2448, raw.begin() + s * 2448 + 2352,
                                       audio->begin() + (74 + s) * 2352));
                EXPECT_TRUE(std::equal(raw.begin() + s * 2448 + 2352, raw.begin() + (s + 1) * 2448,
                                       alone.begin() + s * 96));
                Bytes q(12, 0);
                for (int bit = 0; bit < 96; ++bit) {
                    const uint8_t b = alone[s * 96 + bit];
                    EXPECT_EQ(b & 0xBF, 0) << bit;
                    if (b & 0x40) q[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
                }
                const Bytes want = AudioQ(audioStart + 74 + s);
                EXPECT_TRUE(std::equal(want.begin(), want.begin() + 10, q.begin()));
            }
        }

        // Data: the user bytes of the mode 1 sectors.
        Bytes user(12 * 2048);
        ASSERT_EQ(reader->SetReadParametersChecked(1, 2048, false), kOk);
        ASSERT_EQ(reader->ReadDataSectors(user.data(), 2048, 12, dataStart + 300), kOk);
        EXPECT_TRUE(std::equal(user.begin(), user.end(), data->begin() + 300 * 2048));
        EXPECT_EQ(reader->readBlockLength, 2048);
        EXPECT_EQ(reader->readType, 1);
    }
}

}  // namespace
}  // namespace orvane::recording

namespace orvane::recording {
namespace {

// The emulated drive's reads as a strict drive answers them: READ CD's selection picks the parts
// of a data sector, a sector of the wrong type or outside the recorded tracks is refused.
TEST_F(ReaderReadback, TheDriveReadsOnlyWhatIsThereAndAsAsked)
{
    platform::FakeClock clock;
    platform::EmulatedRecorderOptions options;
    options.folder = files->Path() / "disc";
    options.keepDisc = true;
    platform::EmulatedRecorder drive(options, clock);
    ASSERT_TRUE(drive.Valid());
    const Bytes raw = drive.ReadDiscSectors(dataStart + 1, 1);

    auto send = [&](Bytes cdb, size_t length, Bytes& out) {
        platform::ScsiRequest rq;
        rq.address = drive.Address();
        std::copy(cdb.begin(), cdb.end(), rq.cdb.begin());
        rq.cdbLength = static_cast<uint8_t>(cdb.size());
        out.assign(length, 0xEE);
        rq.direction = platform::DataDirection::In;
        rq.data = out.data();
        rq.length = length;
        rq.timeout = std::chrono::seconds(10);
        return drive.Execute(rq);
    };
    auto lbaBytes = [](int32_t lba) {
        return Bytes{static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16), static_cast<uint8_t>(lba >> 8),
                     static_cast<uint8_t>(lba)};
    };
    auto readCd = [&](uint8_t expected, int32_t lba, uint8_t selection, uint8_t subchannel) {
        Bytes cdb = {0xBE, static_cast<uint8_t>(expected << 2)};
        const Bytes a = lbaBytes(lba);
        cdb.insert(cdb.end(), a.begin(), a.end());
        cdb.insert(cdb.end(), {0x00, 0x00, 0x01, selection, subchannel, 0x00});
        return cdb;
    };
    Bytes out;
    // Whole sector (F8h), without the sync (78h), user data only (10h) of a mode 1 sector.
    ASSERT_EQ(send(readCd(2, dataStart + 1, 0xF8, 0), 2352, out).transferred, 2352u);
    EXPECT_EQ(out, raw);
    ASSERT_EQ(send(readCd(0, dataStart + 1, 0x78, 0), 2340, out).transferred, 2340u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), raw.begin() + 12));
    ASSERT_EQ(send(readCd(2, dataStart + 1, 0x10, 2), 2064, out).transferred, 2064u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2048, raw.begin() + 16));
    EXPECT_EQ(out[2048], 0x41) << "a data track's control in Q";

    // A data sector read as audio, an audio sector read as mode 1, a sector nobody recorded.
    auto senseOf = [](const platform::ScsiResult& r) {
        return std::array<uint8_t, 3>{static_cast<uint8_t>(r.sense[2] & 0x0F), r.sense[12], r.sense[13]};
    };
    EXPECT_EQ(senseOf(send(readCd(1, dataStart + 1, 0x10, 0), 2352, out)), (std::array<uint8_t, 3>{5, 0x64, 0}));
    EXPECT_EQ(senseOf(send(readCd(2, audioStart, 0x10, 0), 2048, out)), (std::array<uint8_t, 3>{5, 0x64, 0}));
    Bytes read10 = {0x28, 0x00};
    const Bytes past = lbaBytes(dataStart + 320);
    read10.insert(read10.end(), past.begin(), past.end());
    read10.insert(read10.end(), {0x00, 0x00, 0x01, 0x00});
    EXPECT_EQ(senseOf(send(read10, 2048, out)), (std::array<uint8_t, 3>{5, 0x21, 0}));
    // READ(10) of 2048-byte blocks on an audio track.
    const Bytes audioLba = lbaBytes(audioStart);
    std::copy(audioLba.begin(), audioLba.end(), read10.begin() + 2);
    EXPECT_EQ(senseOf(send(read10, 2048, out)), (std::array<uint8_t, 3>{5, 0x64, 0}));
}

}  // namespace
}  // namespace orvane::recording
