// Cost of the text table's plain text with one cell of many lines, beside a
// short one: it grows with the lines, not with their square. A fill cell of
// many lines repeats its text on every one of them.
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "foundation/ge_text_table.h"

static void WriteCellOfManyLines(benchmark::State& state, bool fill) {
    const auto lines = static_cast<unsigned>(state.range(0));
    GeTextTable2::TextTable table;
    if (fill) table << GeTextTable2::PutFillCell;
    for (unsigned i = 0; i < lines; ++i) table << "line " << i % 1000 << "\n";
    table << "\tshort\f";
    size_t written = 0;
    for (auto _ : state) {
        std::ostringstream out;
        table.Write(out);
        written = out.str().size();
        benchmark::DoNotOptimize(written);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

static void BM_PlainCellOfManyLines(benchmark::State& state) { WriteCellOfManyLines(state, false); }
BENCHMARK(BM_PlainCellOfManyLines)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 18)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

static void BM_PlainFillCellOfManyLines(benchmark::State& state) { WriteCellOfManyLines(state, true); }
BENCHMARK(BM_PlainFillCellOfManyLines)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 18)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
