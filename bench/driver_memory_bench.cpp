// Adapter traffic of the driver's memory and run operations, read from the
// simulated device's counters, then the host CPU time of a step through the
// driver against the same library calls made directly (Google Benchmark;
// its usual flags apply).
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_zones.h"
#include "platform/adapter/sidebug.h"
#include "platform/adapter/sidebug_ordinals.h"
#include "platform/adapter/sidebug_sim.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/driver/sim_target.h"

namespace {

struct Traffic {
    uint64_t calls = 0, bytes = 0;
    std::map<int, int> byOrdinal;
};

// What the library saw between two points.
class Meter {
public:
    Meter() : start_(sisim::GetCounters()) { sisim::ClearCallLog(); }
    Traffic Take() const {
        const sisim::Counters now = sisim::GetCounters();
        Traffic t;
        t.calls = now.calls - start_.calls;
        for (int s = 0; s < sisim::kSpaceCount; ++s)
            t.bytes += now.bytesRead[s] - start_.bytesRead[s] + now.bytesWritten[s] - start_.bytesWritten[s];
        for (const auto& c : sisim::CallLog()) ++t.byOrdinal[c.ordinal];
        return t;
    }

private:
    sisim::Counters start_;
};

std::string Ordinals(const Traffic& t) {
    std::string out;
    for (const auto& [ordinal, n] : t.byOrdinal)
        out += (out.empty() ? "" : ", ") + std::to_string(ordinal) + (n > 1 ? " x" + std::to_string(n) : "");
    return out;
}

int Count(const Traffic& t, int ordinal) {
    const auto it = t.byOrdinal.find(ordinal);
    return it == t.byOrdinal.end() ? 0 : it->second;
}

// A download image: a KB of NOPs and a jump back, written as Intel HEX.
std::string WriteHex() {
    std::vector<uint8_t> code(0x400, 0x00);
    code.insert(code.end(), {0x02, 0x00, 0x00});  // LJMP 0000
    const std::string path = "/tmp/driver_memory_bench.hex";
    std::ofstream out(path);
    for (size_t at = 0; at < code.size(); at += 16) {
        const size_t n = std::min<size_t>(16, code.size() - at);
        unsigned sum = unsigned(n) + ((at >> 8) & 0xFF) + (at & 0xFF);
        char line[64];
        std::snprintf(line, sizeof line, ":%02X%04X00", unsigned(n), unsigned(at));
        out << line;
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "%02X", code[at + i]);
            out << line;
            sum += code[at + i];
        }
        std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out << line;
    }
    out << ":00000001FF\n";
    return path;
}

// 1000 one-byte reads at addresses spread over the zone.
void Reads(simtarget::SimEmu& emu, int zone, const char* name, uint32_t blockSize, int readOrdinal,
           const char* when) {
    std::mt19937 rng(42);
    std::set<uint32_t> blocks;
    Meter meter;
    int failed = 0;
    for (int i = 0; i < 1000; ++i) {
        // Mostly near earlier reads, as a memory window or a watch list reads.
        const uint32_t address = static_cast<uint32_t>(rng() % 0x10000) & (i % 4 ? 0x0FFF : 0xFFFF);
        blocks.insert(address / blockSize);
        uint8_t byte = 0, status = 0xFF;
        failed += emu.ReadMemory(DkLocation(zone, address), 1, &byte, &status) != 0;
    }
    const Traffic t = meter.Take();
    std::printf("%-6s 1000 one-byte reads %s: %zu distinct blocks, %d memory transfers, %llu adapter calls "
                "(ordinals %s), %llu bytes moved (%.2f calls, %.1f bytes per read)%s\n",
                name, when, blocks.size(), Count(t, readOrdinal), (unsigned long long)t.calls, Ordinals(t).c_str(),
                (unsigned long long)t.bytes, t.calls / 1000.0, t.bytes / 1000.0, failed ? " FAILURES" : "");
}

simtarget::SimEmu* g_emu = nullptr;

// The driver table's step: guard, run bracket, cache flushes, the
// breakpoint manager, the adapter and the stop decision.
void BM_StepThroughDriver(benchmark::State& state) {
    int hits = 0;
    for (auto _ : state) benchmark::DoNotOptimize(g_emu->Step(&hits));
}
BENCHMARK(BM_StepThroughDriver);

// What the step needs from the library, called directly: step, run state
// until halted, PC.
void BM_StepOnLibrary(benchmark::State& state) {
    for (auto _ : state) {
        SiDebugOrd23();
        int32_t running = 0;
        while (SiDebugOrd27(&running) == 0 && running == 0) {
        }
        uint16_t pc = 0;
        benchmark::DoNotOptimize(SiDebugOrd24(&pc));
    }
}
BENCHMARK(BM_StepOnLibrary);

// Keeps the CPU time per iteration of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                cpu[run.run_name.function_name] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> cpu;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto& k = vkernel::SubstituteKernel::Instance();
    k.Reset();
    DkAttachKernel(k.Table());
    DkLoadZones();
    sisim::ResetWorld();

    simtarget::SimEmu emu;
    if (!emu.Connect()) {
        std::fprintf(stderr, "cannot connect to the simulated adapter\n");
        return 1;
    }
    emu.OnStart();

    std::printf("Adapter traffic per host operation (simulated device counters)\n");
    Reads(emu, 1, "XDATA", 256, SIDEBUG_ORD_READ_XDATA, "before the download (caches off)");
    if (TdSiDebug::Instance().DownloadHex(WriteHex(), true, -1) != 0 || emu.Download(nullptr) != 0) {
        std::fprintf(stderr, "download failed\n");
        return 1;
    }
    Reads(emu, 1, "XDATA", 256, SIDEBUG_ORD_READ_XDATA, "after the download");
    Reads(emu, 3, "CODE", 512, SIDEBUG_ORD_READ_CODE, "after the download");

    int hits = 0;
    emu.Step(&hits);  // forgets every copy
    {
        std::vector<uint8_t> window(256), status(256);
        Meter meter;
        emu.ReadMemory(DkLocation(0, 0), 256, window.data(), status.data());
        const Traffic first = meter.Take();
        Meter again;
        emu.ReadMemory(DkLocation(0, 0), 256, window.data(), status.data());
        const Traffic second = again.Take();
        std::printf("IDATA  256-byte window refresh: %llu calls, %llu bytes (ordinals %s); "
                    "again before the next run: %llu calls, %llu bytes\n",
                    (unsigned long long)first.calls, (unsigned long long)first.bytes, Ordinals(first).c_str(),
                    (unsigned long long)second.calls, (unsigned long long)second.bytes);
    }
    {
        Meter meter;
        emu.Step(&hits);
        const Traffic t = meter.Take();
        std::printf("Step: %llu calls, %llu bytes (ordinals %s)\n", (unsigned long long)t.calls,
                    (unsigned long long)t.bytes, Ordinals(t).c_str());
        const uint8_t value = 1;
        uint8_t status = 0;
        emu.WriteMemory(DkLocation(1, 0x10), 1, &value, &status);
        Meter dirty;
        emu.Step(&hits);
        const Traffic d = dirty.Take();
        std::printf("Step after a one-byte XDATA write: %llu calls, %llu bytes (ordinals %s)\n",
                    (unsigned long long)d.calls, (unsigned long long)d.bytes, Ordinals(d).c_str());
    }

    // A session has run the target before it steps, so the device's run
    // thread exists and each step pays for whatever wakes it.
    emu.onPoll = [&emu] { emu.Stop(); };
    emu.Go(&hits);
    emu.onPoll = [] {};
    if (sisim::Running()) {
        std::fprintf(stderr, "the target did not halt after its run\n");
        return 1;
    }

    // Host CPU time of a step, driver against library.
    sisim::SetCallLogEnabled(false);
    g_emu = &emu;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto driver = reporter.cpu.find("BM_StepThroughDriver"), direct = reporter.cpu.find("BM_StepOnLibrary");
    if (driver != reporter.cpu.end() && direct != reporter.cpu.end() && direct->second > 0)
        std::printf("Step CPU time: driver / library directly = %.2f\n", driver->second / direct->second);
    benchmark::Shutdown();
    return 0;
}
