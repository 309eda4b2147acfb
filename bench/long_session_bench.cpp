// vireo-run over long sessions: the peak memory of the whole process after
// 100,000 and 1,000,000 breakpoint stops, and after as many single steps,
// and what each further stop or step adds. A session that keeps a record of
// every stop grows with it; one that keeps a bounded history stays flat.
// The program is the profile example, which ends in a loop of one jump: a
// breakpoint on it stops the target at every pass. VIREO_RUN names another
// vireo-run to measure (an older build, say).
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kExamples = EXAMPLES_DIR;
const std::string kVireoRun = std::getenv("VIREO_RUN") ? std::getenv("VIREO_RUN") : VIREO_RUN_PATH;

// A private copy of the example (the download writes HEX files beside it),
// and where its last loop spins.
struct Setup {
    fs::path dir;
    std::string program, loop, error;
    ~Setup() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

// Runs vireo-run with its output thrown away; answers its exit status and
// its peak resident set in kB, or -1 when it could not be started.
int Run(const std::vector<std::string>& args, long& maxRssKb, const std::string& output = "/dev/null") {
    std::vector<char*> argv;
    std::vector<std::string> all = {kVireoRun};
    all.insert(all.end(), args.begin(), args.end());
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kVireoRun.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid) return -1;
    maxRssKb = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const Setup& Prepare() {
    static const Setup setup = [] {
        Setup s;
        s.dir = fs::temp_directory_path() / ("vireo_long_session_bench_" + std::to_string(getpid()));
        fs::create_directories(s.dir);
        for (const char* ext : {".ihx", ".cdb"}) {
            const fs::path from = kExamples + "/profile" + ext;
            if (!fs::exists(from)) {
                s.error = from.string() + " is not built";
                return s;
            }
            fs::copy_file(from, s.dir / ("profile" + std::string(ext)), fs::copy_options::overwrite_existing);
        }
        s.program = (s.dir / "profile.ihx").string();
        // Where the program is after a while: its endless loop.
        long rss = 0;
        const std::string first = (s.dir / "first.txt").string();
        if (Run({"--timeout", "0", "--max-instructions", "100000", s.program}, rss, first) != 0) {
            s.error = "vireo-run failed on " + s.program;
            return s;
        }
        std::ifstream in(first);
        std::string line;
        std::getline(in, line);
        char address[32] = {};
        if (std::sscanf(line.c_str(), "stop 1 at CODE:%31s", address) != 1) {
            s.error = "no stop line: " + line;
            return s;
        }
        s.loop = std::string("CODE:") + address;
        return s;
    }();
    return setup;
}

// The peak RSS in MB after each count of stops (or steps), and the bytes
// each one past the first count adds.
void Measure(benchmark::State& state, std::vector<std::string> (*args)(const Setup&, long)) {
    const Setup& s = Prepare();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    constexpr long kFew = 100000, kMany = 1000000;
    long few = 0, many = 0;
    for (auto _ : state) {
        if (Run(args(s, kFew), few) != 0 || Run(args(s, kMany), many) != 0) {
            state.SkipWithError("vireo-run failed");
            return;
        }
    }
    state.counters["rss_MB_after_100000"] = static_cast<double>(few) / 1024;
    state.counters["rss_MB_after_1000000"] = static_cast<double>(many) / 1024;
    state.counters["bytes_per_further_one"] = static_cast<double>(many - few) * 1024 / (kMany - kFew);
}

std::vector<std::string> StopArgs(const Setup& s, long count) {
    return {"--timeout", "0", "--break", s.loop, "--max-stops", std::to_string(count), s.program};
}

std::vector<std::string> StepArgs(const Setup& s, long count) {
    return {"--timeout", "0", "--step", std::to_string(count), s.program};
}

void BM_MemoryOverBreakpointStops(benchmark::State& state) { Measure(state, StopArgs); }
BENCHMARK(BM_MemoryOverBreakpointStops)->Unit(benchmark::kSecond)->Iterations(1);

void BM_MemoryOverSingleSteps(benchmark::State& state) { Measure(state, StepArgs); }
BENCHMARK(BM_MemoryOverSingleSteps)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
