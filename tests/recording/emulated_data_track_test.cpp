// Data tracks recorded by the emulated recorder hold the same sectors the engine's own sector
// builder makes for the same data and addresses: two independent encoders of the CD-ROM sector
// checked against each other.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/clock.h"
#include "platform/scsi/emulated_recorder.h"
#include "recording/write/sector.h"
#include "test_util.h"

namespace orvane::recording {
namespace {

using platform::DataDirection;
using platform::EmulatedRecorder;
using platform::ScsiRequest;
using platform::ScsiResult;

// Test-side driver that packs SCSI command blocks by hand and runs them directly through
// EmulatedRecorder::Execute; every helper treats a requestStatus of 1 as success.
class Drive {
public:
    explicit Drive(EmulatedRecorder& r) : r_(r) {}

    // The command bytes are copied into the request's fixed CDB array, so the list must not be
    // longer than that array; the data buffer stays the caller's and must outlive the call.
    ScsiResult Send(std::initializer_list<uint8_t> cdb, DataDirection dir = DataDirection::None,
                    std::vector<uint8_t>* data = nullptr)
    {
        ScsiRequest rq;
        rq.address = r_.Address();
        std::copy(cdb.begin(), cdb.end(), rq.cdb.begin());
        rq.cdbLength = static_cast<uint8_t>(cdb.size());
        rq.direction = dir;
        if (data) {
            rq.data = data->data();
            rq.length = data->size();
        }
        return r_.Execute(rq);
    }

    // Track at once, data track, the given block type and session format; subheader for forms.
    bool SetParameters(uint8_t blockType, uint8_t format, const uint8_t subheader[4])
    {
        // The page is read back first so every field not set below keeps the recorder's value; the
        // 512-byte buffer leaves room for the reply.
        std::vector<uint8_t> page(512);
        if (Send({0x5A, 0, 0x05, 0, 0, 0, 0, 0x02, 0x00, 0}, DataDirection::In, &page).requestStatus != 1) return false;
        // Only the 8-byte header and the first 52 bytes of the page go back (60 bytes, the length
        // given in the select command); the header is cleared, and page byte n sits at offset 8 +
        // n.
        page.resize(60);
        std::fill(page.begin(), page.begin() + 8, 0);
        page[8 + 2] = 0x01;
        page[8 + 3] = 0x04;
        page[8 + 4] = blockType;
        page[8 + 8] = format;
        // The four subheader bytes go to page bytes 48 to 51.
        std::copy(subheader, subheader + 4, page.begin() + 8 + 48);
        return Send({0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, DataDirection::Out, &page).requestStatus == 1;
    }

    bool Write(int32_t lba, uint16_t count, std::vector<uint8_t>& data)
    {
        // The LBA goes into CDB bytes 2 to 5 big-endian and the block count into bytes 7 and 8; a
        // negative LBA is sent as its two's-complement bit pattern.
        const uint32_t a = static_cast<uint32_t>(lba);
        return Send({0x2A, 0, uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a), 0, uint8_t(count >> 8), uint8_t(count), 0},
                    DataDirection::Out, &data)
                   .requestStatus == 1;
    }

    bool CloseTrack() { return Send({0x5B, 0, 1, 0, 0, 0xFF, 0, 0, 0, 0}).requestStatus == 1; }

private:
    EmulatedRecorder& r_;
};

TEST(EmulatedDataTrackTest, RecordedSectorsMatchTheSectorBuilder)
{
    const orvane::test::TempDir tmp("emudata");
    ASSERT_TRUE(tmp.Valid());
    const std::filesystem::path folder = tmp.Path();
    platform::FakeClock clock;
    platform::EmulatedRecorderOptions options;
    options.folder = folder;
    options.keepDisc = false;
    {
        EmulatedRecorder recorder(options, clock);
        Drive drive(recorder);
        // A fixed seed keeps the payload, and so any failure, the same on every run.
        std::mt19937 rng(11);

        struct Case {
            uint8_t blockType;
            size_t blockSize;
            SectorKind kind;
        } cases[] = {
            {8, 2048, kSectorMode1},
            {10, 2048, kSectorMode2Form1},
            {12, 2324, kSectorMode2Form2},
        };
        // The submode byte sent for both Mode 2 forms.
        const uint8_t subheader[4] = {0, 0, 0x08, 0};
        int32_t lba = 0;
        for (const Case& c : cases) {
            // Mode 2 tracks get session format 0x20 and Mode 1 tracks 0x00.
            ASSERT_TRUE(drive.SetParameters(c.blockType, c.kind == kSectorMode1 ? 0x00 : 0x20, subheader));
            const uint16_t count = 20;
            // E.g. 20 × 2324 = 46480 bytes for the Form 2 case.
            std::vector<uint8_t> data(count * c.blockSize);
            for (auto& b : data) b = static_cast<uint8_t>(rng());
            ASSERT_TRUE(drive.Write(lba, count, data)) << int(c.blockType);
            ASSERT_TRUE(drive.CloseTrack());
            // Read back as raw sectors of kRawSectorSize bytes each, which the loop compares one
            // at a time.
            const std::vector<uint8_t> disc = recorder.ReadDiscSectors(lba, count);
            // Form 2 sectors are expected with 0x20 added to the sent submode byte (0x08 | 0x20 =
            // 0x28); Mode 1 and Form 1 sectors are expected with the subheader as sent.
            uint8_t form2Subheader[4] = {0, 0, 0x28, 0};
            for (uint16_t i = 0; i < count; ++i) {
                RawSector expected;
                BuildRawSector(expected.data(), c.kind, lba + i, c.kind == kSectorMode2Form2 ? form2Subheader : subheader,
                               data.data() + i * c.blockSize, true, false, false);
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), disc.begin() + i * kRawSectorSize))
                    << "block type " << int(c.blockType) << ", sector " << i;
            }
            // Each track is closed and the next starts 150 sectors past its end, so the tracks
            // start at LBA 0, 170 and 340.
            lba += count + 150;
        }
    }
}

}  // namespace
}  // namespace orvane::recording
