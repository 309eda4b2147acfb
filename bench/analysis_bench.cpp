// Cost of counting executed addresses: inside the cached block, and when
// execution keeps leaving it.
#include <benchmark/benchmark.h>

#include "analysis/dbu_execution_counters.h"

static void BM_CountInsideOneBlock(benchmark::State& state) {
    DbuExecutionCounters counters;
    uint64_t address = 0;
    for (auto _ : state) {
        counters.Increment(address);
        // The step of 3 shares no factor with 4096, so the wrap (4095 is followed by 2) visits all
        // 4096 addresses before repeating.
        address = (address + 3) & 0xFFF;
    }
    // Using the result keeps the counting from being optimized away.
    benchmark::DoNotOptimize(counters.HighestCount());
}
BENCHMARK(BM_CountInsideOneBlock);

static void BM_CountAlternatingBlocks(benchmark::State& state) {
    DbuExecutionCounters counters;
    const uint64_t blocks = static_cast<uint64_t>(state.range(0));
    uint64_t i = 0;
    for (auto _ : state) {
        // Consecutive increments go to different blocks: with 2 blocks, i = 5 gives block 1,
        // offset 5, and i = 6 block 0, offset 6.
        counters.Increment((i % blocks) * DbuExecutionCounters::kBlockSize + (i & 0xFF));
        ++i;
    }
    benchmark::DoNotOptimize(counters.HighestCount());
}
BENCHMARK(BM_CountAlternatingBlocks)->Arg(2)->Arg(16)->Arg(64);

BENCHMARK_MAIN();
