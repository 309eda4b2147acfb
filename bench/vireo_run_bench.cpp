// vireo-run with 1000 breakpoint stops on the CPU-bound example: the whole
// process from start to exit, and the adapter calls each stop costs (the
// simulated device counts every library call).
#include <benchmark/benchmark.h>

#include <boost/process.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "host_session.h"
#include "run_options.h"
#include "sidebug_sim.h"

namespace {

namespace fs = std::filesystem;
namespace bp = boost::process;

const std::string kExamples = EXAMPLES_DIR;
const std::string kSources = EXAMPLES_SOURCE_DIR;
const std::string kVireoRun = VIREO_RUN_PATH;
constexpr int kStops = 1000;

// A private copy of the example (the download writes HEX files beside it)
// and a breakpoint in its inner loop, which runs 128000 times.
struct Setup {
    fs::path dir;
    std::string program, breakpoint, error;
    ~Setup() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

const Setup& Prepare() {
    static const Setup setup = [] {
        Setup s;
        s.dir = fs::temp_directory_path() / ("vireo_run_bench_" + std::to_string(getpid()));
        fs::create_directories(s.dir);
        for (const char* ext : {".ihx", ".cdb"}) {
            const fs::path from = kExamples + "/cpubound" + ext;
            if (!fs::exists(from)) {
                s.error = from.string() + " is not built";
                return s;
            }
            fs::copy_file(from, s.dir / ("cpubound" + std::string(ext)), fs::copy_options::overwrite_existing);
        }
        s.program = (s.dir / "cpubound.ihx").string();
        std::ifstream source(kSources + "/cpubound.c");
        std::string line;
        for (int n = 1; std::getline(source, line); ++n)
            if (line.find("checksum += v") != std::string::npos) s.breakpoint = "cpubound.c:" + std::to_string(n);
        if (s.breakpoint.empty()) s.error = "no inner loop in cpubound.c";
        return s;
    }();
    return setup;
}

std::vector<std::string> Arguments(const Setup& s, int stops) {
    return {"--break", s.breakpoint, "--max-stops", std::to_string(stops), "--timeout", "600", s.program};
}

void BM_VireoRun1000Stops(benchmark::State& state) {
    const Setup& s = Prepare();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bp::child child(kVireoRun, bp::args(Arguments(s, kStops)), bp::std_out > bp::null, bp::std_err > bp::null,
                        bp::std_in < bp::null);
        child.wait();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (child.exit_code() != 0) {
            state.SkipWithError("vireo-run failed");
            return;
        }
    }
    state.counters["stops"] = kStops;
    state.counters["time_per_stop"] =
        benchmark::Counter(kStops, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VireoRun1000Stops)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

// The same session in this process, where the device's counters can be read:
// calls of the whole session per stop, and the calls each further stop adds
// (the session's connect, download and reset left out).
void BM_VireoRunAdapterCallsPerStop(benchmark::State& state) {
    const Setup& s = Prepare();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    std::ostringstream out, err;
    uint64_t one = 0, all = 0;
    for (auto _ : state) {
        for (int stops : {1, kStops}) {
            const vhost::ParseResult parsed = vhost::ParseRunOptions(Arguments(s, stops));
            const vhost::SessionResult r = vhost::RunSession(parsed.options, out, err);
            if (r.exitCode != 0 || r.stops != static_cast<uint64_t>(stops)) {
                state.SkipWithError(("session failed: " + err.str()).c_str());
                return;
            }
            (stops == 1 ? one : all) = sisim::GetCounters().calls;
            out.str({});
            err.str({});
        }
    }
    state.counters["calls_per_stop"] = static_cast<double>(all) / kStops;
    state.counters["calls_per_further_stop"] = static_cast<double>(all - one) / (kStops - 1);
}
BENCHMARK(BM_VireoRunAdapterCallsPerStop)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
