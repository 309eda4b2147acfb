// vireo-run with 1000 breakpoint stops on the CPU-bound example: the median
// process and stop times, the share of stops that waited for the driver's
// poll, and the adapter calls each stop costs (the simulated device counts
// every library call).
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/process.hpp>

#include "host/host_session.h"
#include "host/run_options.h"
#include "platform/adapter/sidebug_sim.h"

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

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Each run's time per stop is taken from its first stop line to its last
// (the host flushes every line), without the process's start and end; the
// median over the runs says what a stop costs however the scheduler treated
// one run. The driver polls a running target every 50 ms, so a gap of that
// much between two stop lines is a stop that waited for a poll.
void BM_VireoRun1000Stops(benchmark::State& state) {
    const Setup& s = Prepare();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    constexpr double kPollInterval = 0.050;
    std::vector<double> runs, perStop;
    uint64_t gaps = 0, polled = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        bp::ipstream out;
        bp::child child(kVireoRun, bp::args(Arguments(s, kStops)), bp::std_out > out, bp::std_err > bp::null,
                        bp::std_in < bp::null);
        std::optional<Clock::time_point> first, last;
        for (std::string line; std::getline(out, line);) {
            if (line.rfind("stop ", 0) != 0) continue;
            const auto now = Clock::now();
            if (last) {
                ++gaps;
                if (std::chrono::duration<double>(now - *last).count() >= kPollInterval) ++polled;
            }
            if (!first) first = now;
            last = now;
        }
        child.wait();
        const double run = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(run);
        runs.push_back(run);
        if (child.exit_code() != 0 || !first) {
            state.SkipWithError("vireo-run failed");
            return;
        }
        perStop.push_back(std::chrono::duration<double>(*last - *first).count() / (kStops - 1));
    }
    state.counters["stops"] = kStops;
    state.counters["median_run_s"] = Median(runs);
    state.counters["median_time_per_stop_us"] = Median(perStop) * 1e6;
    state.counters["stops_that_waited_for_a_poll_pct"] = gaps ? 100.0 * double(polled) / double(gaps) : 0;
}
BENCHMARK(BM_VireoRun1000Stops)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(5);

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
    uint64_t one = 0, all = 0, running = 0;
    sisim::Counters first, last;
    for (auto _ : state) {
        for (int stops : {1, kStops}) {
            const vhost::ParseResult parsed = vhost::ParseRunOptions(Arguments(s, stops));
            const vhost::SessionResult r = vhost::RunSession(parsed.options, out, err);
            if (r.exitCode != 0 || r.stops != static_cast<uint64_t>(stops)) {
                state.SkipWithError(("session failed: " + err.str()).c_str());
                return;
            }
            const sisim::Counters c = sisim::GetCounters();
            (stops == 1 ? one : all) = c.calls;
            (stops == 1 ? first : last) = c;
            if (stops == kStops) running = c.runningAnswers;
            out.str({});
            err.str({});
        }
    }
    state.counters["calls_per_stop"] = static_cast<double>(all) / kStops;
    state.counters["calls_per_further_stop"] = static_cast<double>(all - one) / (kStops - 1);
    // The driver waits for its next poll whenever it finds the target running.
    state.counters["polls_waited_per_stop"] = static_cast<double>(running) / kStops;
    // Which calls a further stop makes: "ordinal x count".
    std::string label = "each further stop:";
    for (size_t ordinal = 0; ordinal < last.callsByOrdinal.size(); ++ordinal) {
        const uint64_t n = last.callsByOrdinal[ordinal] - first.callsByOrdinal[ordinal];
        if (n >= kStops - 1)
            label += " " + std::to_string(ordinal) + " x" + std::to_string((n + (kStops - 1) / 2) / (kStops - 1));
    }
    state.SetLabel(label);
}
BENCHMARK(BM_VireoRunAdapterCallsPerStop)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
