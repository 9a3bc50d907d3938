// How long the playability check takes per file, against the floor any probe pays: opening the
// file and reading its stream parameters. Adding 512 files to the compilation runs the check 512
// times, so the figure to watch is the per-file time.
//
//   probe_bench [benchmark flags]     (media: $ORVANE_TEST_MEDIA_DIR, default build/test-media)

#include "conversion/probe.h"
#include "conversion/safe_input.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane::conversion;

namespace {

std::vector<fs::path> Files()
{
    const char* env = std::getenv("ORVANE_TEST_MEDIA_DIR");
    const fs::path dir = env ? env : "build/test-media";
    std::vector<fs::path> out;
    for (const char* name : {"a.mp3", "cover.mp3", "a.wav", "v640_400.avi", "v640_1100.avi", "v640_3000.avi",
                             "pal.mpg", "s_352x240.avi", "w.wmv", "h264.avi", "vcd.mpg", "pic.png"})
        if (fs::exists(dir / name))
            out.push_back(dir / name);
    return out;
}

void BM_CheckInput(benchmark::State& state)
{
    const std::vector<fs::path> files = Files();
    if (files.empty()) {
        state.SkipWithError("no media: set ORVANE_TEST_MEDIA_DIR");
        return;
    }
    for (auto _ : state) {
        for (const fs::path& f : files) {
            MediaProbeInfo info;
            int32_t detail = 0;
            benchmark::DoNotOptimize(CheckInput(f, info, detail));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}

void BM_StreamParametersOnly(benchmark::State& state)
{
    const std::vector<fs::path> files = Files();
    if (files.empty()) {
        state.SkipWithError("no media: set ORVANE_TEST_MEDIA_DIR");
        return;
    }
    for (auto _ : state) {
        for (const fs::path& f : files) {
            ff::InputContext ic;
            if (OpenInputSafely(f, ic) == 0)
                benchmark::DoNotOptimize(avformat_find_stream_info(ic.get(), nullptr));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}

}  // namespace

BENCHMARK(BM_CheckInput)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamParametersOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
