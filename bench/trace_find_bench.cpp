// Cost of find in trace's text matching with a long text of punctuation,
// case ignored: it grows with the text, not with its square.
#include <string>

#include <benchmark/benchmark.h>

#include "listwindows/dbu_trace_find.h"

static std::string Punctuation(size_t length) {
    const std::string set = "!\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~";
    std::string text;
    while (text.size() < length) text += set;
    text.resize(length);
    return text;
}

// The matcher made and one cell that holds the text searched.
static void BM_FindLongPunctuation(benchmark::State& state) {
    DbuTraceFindOptions options;
    options.text = Punctuation(static_cast<size_t>(state.range(0)));
    const std::string cell = "<" + options.text + ">";
    for (auto _ : state) {
        DbuTraceTextMatcher matcher(options);
        benchmark::DoNotOptimize(matcher.Matches(cell));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FindLongPunctuation)->Arg(10000)->Arg(20000)->Arg(40000)->Arg(1 << 20)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
