// Throughput of the raw block encoding in MB/s of user data (32,768 user bytes per block), for the
// portable reference engine and the ISA-L engine, plus the sector EDC on its own.

#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "authoring/montu/ecc.h"
#include "authoring/montu/ecc_tables.h"

namespace {

using orvane::montu::EccBlockEncoder;
using orvane::montu::EccEngine;

std::vector<std::uint8_t> RandomUser(std::size_t n)
{
    std::mt19937 rng(42);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<std::uint8_t>(rng());
    return v;
}

void EncodeBlock(benchmark::State& state, EccEngine engine)
{
    // A few blocks' worth of distinct user data, so the loop doesn't encode one block from cache.
    constexpr std::size_t kBlocks = 64;
    const auto user = RandomUser(kBlocks * orvane::montu::kBlockUserBytes);
    std::vector<std::uint8_t> block(orvane::montu::kRawBlockBytes);
    EccBlockEncoder encoder(engine);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::uint8_t* src = user.data() + (i++ % kBlocks) * orvane::montu::kBlockUserBytes;
        std::copy(src, src + orvane::montu::kBlockUserBytes, block.begin());
        encoder.EncodeEccBlock(block.data(), false);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(orvane::montu::kBlockUserBytes));
}

void BM_EncodeBlockFast(benchmark::State& state) { EncodeBlock(state, EccEngine::Fast); }
void BM_EncodeBlockPortable(benchmark::State& state) { EncodeBlock(state, EccEngine::Portable); }

// The check word of one block: the EDCs of its 16 sectors.
void BM_CheckWord(benchmark::State& state)
{
    const auto user = RandomUser(orvane::montu::kBlockUserBytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(orvane::montu::detail::EdcSum(user.data()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(orvane::montu::kBlockUserBytes));
}

}  // namespace

BENCHMARK(BM_EncodeBlockFast);
BENCHMARK(BM_EncodeBlockPortable);
BENCHMARK(BM_CheckWord);
BENCHMARK_MAIN();
