// Sector building and the emulated recorder's track-at-once write path. A drive at 52x takes
// 3900 sectors (9.2 MB) a second; both should leave that far behind.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <vector>

#include "platform/clock.h"
#include "platform/scsi/emulated_recorder.h"
#include "recording/write/sector.h"

namespace {

using namespace orvane;

// Times building one 2352-byte raw sector from random user data, once for each sector kind given
// as the benchmark argument.
void BM_BuildRawSector(benchmark::State& state)
{
    const auto kind = static_cast<recording::SectorKind>(state.range(0));
    // 2336 bytes is the largest payload a raw sector carries after its 16 bytes of sync and
    // header, so the buffer is large enough for every kind.
    std::vector<uint8_t> data(2336);
    std::mt19937 rng(1);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    const uint8_t subheader[4] = {0, 0, 0x08, 0};
    recording::RawSector sector;
    int lba = 0;
    for (auto _ : state) {
        // Incrementing the LBA gives each sector a different address to put in its header, rather
        // than rebuilding one identical sector.
        recording::BuildRawSector(sector.data(), kind, lba++, subheader, data.data(), true, false, false);
        benchmark::DoNotOptimize(sector.data());
    }
    // Every kind produces a full 2352-byte raw sector, so throughput counts the output size, not
    // the payload.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2352);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
// Each Arg runs the benchmark once; state.range(0) casts the argument back to a SectorKind.
BENCHMARK(BM_BuildRawSector)->Arg(recording::kSectorMode1)->Arg(recording::kSectorMode2Form1)->Arg(recording::kSectorMode2Form2);

// Audio sectors in 27-sector WRITE(10) commands through the emulator to its medium file, flushed
// at the end of each iteration (20 MB).
void BM_EmulatedTaoWrite(benchmark::State& state)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "orvane-sector-bench";
    std::filesystem::create_directories(folder);
    platform::FakeClock clock;
    platform::EmulatedRecorderOptions options;
    options.folder = folder;
    options.keepDisc = false;
    options.leadOutLimit = 449000;
    platform::EmulatedRecorder drive(options, clock);

    // Builds one SCSI request addressed to the emulated drive and executes it synchronously. The
    // CDB bytes are copied into the front of the request's fixed CDB array, with their count as
    // the length.
    auto send = [&](std::initializer_list<uint8_t> cdb, platform::DataDirection dir, uint8_t* data, size_t length) {
        platform::ScsiRequest rq;
        rq.address = drive.Address();
        std::copy(cdb.begin(), cdb.end(), rq.cdb.begin());
        rq.cdbLength = static_cast<uint8_t>(cdb.size());
        rq.direction = dir;
        rq.data = data;
        rq.length = length;
        return drive.Execute(rq);
    };
    std::vector<uint8_t> page(512);
    // MODE SENSE(10) for mode page 5 with a 512-byte allocation length. This reads the drive's
    // current write parameters into the buffer, so the bytes not changed below keep its values.
    send({0x5A, 0, 0x05, 0, 0, 0, 0, 0x02, 0x00, 0}, platform::DataDirection::In, page.data(), page.size());
    // The 8-byte mode parameter header is zeroed before it is sent back.
    std::fill(page.begin(), page.begin() + 8, 0);
    // Sets write type 1 in page byte 2, which is track-at-once, and zeroes bytes 3 and 4. A zero
    // data block type means raw 2352-byte blocks, which matches the chunk size below.
    page[8 + 2] = 0x01;
    page[8 + 3] = 0x00;
    page[8 + 4] = 0x00;
    // MODE SELECT(10) with the PF bit sends the 8-byte header plus the page, 60 bytes in all.
    send({0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, platform::DataDirection::Out, page.data(), 60);

    constexpr int kSectorsPerRound = 8505;  // 315 commands of 27 sectors
    std::vector<uint8_t> chunk(27 * 2352, 0x5A);
    uint32_t lba = 0;
    for (auto _ : state) {
        for (int done = 0; done < kSectorsPerRound; done += 27, lba += 27) {
            // WRITE(10) carries the LBA big-endian in bytes 2–5 and 27 blocks in byte 8. For
            // example, LBA 270 becomes 0, 0, 1, 14.
            const auto r = send({0x2A, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, 0, 27, 0},
                                platform::DataDirection::Out, chunk.data(), chunk.size());
            // A refused write marks the run as skipped, but the loop still sends the rest of the
            // round.
            if (r.requestStatus != platform::kRequestCompleted) state.SkipWithError("write refused");
        }
        // SYNCHRONIZE CACHE ends each round, so the flush is part of the timed work.
        send({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, platform::DataDirection::None, nullptr, 0);
        // Ten rounds reach LBA 85,050, far below this check and the 449,000 lead-out limit set
        // above.
        if (lba > 400000) state.SkipWithError("disc full");
    }
    // 8505 × 2352 = 20,003,760 bytes per round.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSectorsPerRound * 2352);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_EmulatedTaoWrite)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
