// Speed of the simulated 8051: the CPU-bound example from reset to done.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/adapter/cpu8051.h"
#include "platform/adapter/device.h"
#include "platform/adapter/intel_hex.h"

namespace {

const std::string kExamples = EXAMPLES_DIR;

struct Program {
  sim8051::HexImage image;
  uint32_t done = 0;
  std::string error;
};

Program loadProgram(const std::string& name) {
  Program p;
  p.image = sim8051::ReadIntelHexFile(kExamples + "/" + name + ".ihx");
  if (!p.image.ok()) {
    p.error = p.image.error;
    return p;
  }
  // "C:   00000062  _done   cpubound"
  std::ifstream map(kExamples + "/" + name + ".map");
  std::string line;
  while (std::getline(map, line)) {
    std::istringstream toks(line);
    std::string space, addr, sym;
    if (toks >> space >> addr >> sym && space == "C:" && sym == "_done")
      p.done = uint32_t(std::stoul(addr, nullptr, 16));
  }
  if (!p.done) p.error = "no _done in " + name + ".map";
  return p;
}

void program(sim8051::Cpu& cpu, const Program& p) {
  for (const auto& ch : p.image.chunks) std::memcpy(cpu.code() + ch.address, ch.data.data(), ch.data.size());
}

// Instructions of one run to done, and their rate over every iteration.
void reportRate(benchmark::State& state, uint64_t insns) {
  state.counters["instructions"] = double(insns);
  state.counters["MIPS"] = benchmark::Counter(double(insns) * 1e-6 * double(state.iterations()),
                                              benchmark::Counter::kIsRate);
}

// The interpreter alone: reset, then run to the breakpoint on done.
void BM_CpuBoundToDone(benchmark::State& state) {
  Program p = loadProgram("cpubound");
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  sim8051::Cpu cpu;
  program(cpu, p);
  cpu.armBreakpoint(p.done);
  uint64_t insns = 0;
  for (auto _ : state) {
    std::memset(cpu.idata(), 0, 256);
    std::memset(cpu.xdata(), 0, cpu.xdataSize());
    cpu.reset();
    sim8051::ExecResult r = cpu.execute(~0ull);
    if (!r.hitBreakpoint) state.SkipWithError("did not reach done");
    insns = r.executed;
  }
  reportRate(state, insns);
}
BENCHMARK(BM_CpuBoundToDone)->Unit(benchmark::kMillisecond);

// The same run on the device's own thread, as the adapter library runs it.
void BM_DeviceThreadToDone(benchmark::State& state) {
  Program p = loadProgram("cpubound");
  if (!p.error.empty()) {
    state.SkipWithError(p.error.c_str());
    return;
  }
  sim8051::Device dev;
  dev.withCpu([&](sim8051::Cpu& cpu) { program(cpu, p); });
  uint64_t insns = 0;
  for (auto _ : state) {
    dev.reset();  // clears the hardware breakpoints too
    dev.setBreakpoint(p.done);
    uint64_t before = dev.instructions();
    dev.run();
    if (!dev.waitHalted(std::chrono::minutes(5)) || dev.pc() != p.done) state.SkipWithError("did not reach done");
    insns = dev.instructions() - before;
  }
  reportRate(state, insns);
}
BENCHMARK(BM_DeviceThreadToDone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
