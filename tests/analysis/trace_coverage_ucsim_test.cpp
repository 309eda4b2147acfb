// Code coverage fed from the simulated device's trace, through the extended
// provider's threads and the coverage wrapper, against the code ucsim
// fetches for the same program (its per-address ROM read statistics).
#include <chrono>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "analysis/dbu_code_coverage.h"
#include "kernel_client/dk_symbol.h"
#include "platform/adapter/intel_hex.h"
#include "platform/kernel/debug_file.h"
#include "tests/analysis/sim_trace_provider.h"
#include "tests/analysis/trace_test_support.h"
#include "tests/common/process_reset.h"
#include "tests/common/ucsim.h"

namespace {

const std::string kS51 = S51_PATH;
const std::string kExamples = EXAMPLES_DIR;

// Bytes of an 8051 instruction by its opcode.
unsigned InstructionLength(uint8_t op) {
    if ((op & 0x1F) == 0x01 || (op & 0x1F) == 0x11) return 2;  // AJMP, ACALL
    switch (op) {
        case 0x02: case 0x12: case 0x10: case 0x20: case 0x30: case 0x43: case 0x53: case 0x63:
        case 0x75: case 0x85: case 0x90: case 0xB4: case 0xB5: case 0xB6: case 0xB7: case 0xB8:
        case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF: case 0xD5:
            return 3;
        case 0x05: case 0x15: case 0x24: case 0x25: case 0x34: case 0x35: case 0x40: case 0x42:
        case 0x44: case 0x45: case 0x50: case 0x52: case 0x54: case 0x55: case 0x60: case 0x62:
        case 0x64: case 0x65: case 0x70: case 0x72: case 0x74: case 0x76: case 0x77: case 0x80:
        case 0x82: case 0x86: case 0x87: case 0x92: case 0x94: case 0x95: case 0xA0: case 0xA2:
        case 0xA6: case 0xA7: case 0xB0: case 0xB2: case 0xC0: case 0xC2: case 0xC5: case 0xD0:
        case 0xD2: case 0xE5: case 0xF5:
            return 2;
        default:
            break;
    }
    if ((op >= 0x78 && op <= 0x7F) || (op >= 0x88 && op <= 0x8F) || (op >= 0xA8 && op <= 0xAF) ||
        (op >= 0xD8 && op <= 0xDF))
        return 2;
    return 1;
}

struct Program {
    const char* name;
    bool readsCodeAsData;  // MOVC: ucsim counts those reads too
};

class CoverageVsUcsim : public ::testing::TestWithParam<Program> {};

TEST_P(CoverageVsUcsim, CoveredCodeIsWhatUcsimFetched) {
    const Program program = GetParam();
    if (kS51.empty()) GTEST_SKIP() << "s51 (ucsim) not found";
    const std::string ihx = kExamples + "/" + program.name + ".ihx";
    if (!std::ifstream(ihx).good()) GTEST_SKIP() << ihx << " not built (sdcc missing?)";
    auto syms = ucsim::ReadMap(kExamples + "/" + program.name + ".map");
    ASSERT_TRUE(syms.count("_done"));
    const uint32_t done = syms["_done"];
    sim8051::HexImage image = sim8051::ReadIntelHexFile(ihx);
    ASSERT_TRUE(image.ok()) << image.error;
    std::vector<uint8_t> code(0x10000, 0xFF);
    uint32_t codeEnd = 0;
    for (const auto& chunk : image.chunks) {
        std::copy(chunk.data.begin(), chunk.data.end(), code.begin() + chunk.address);
        codeEnd = std::max(codeEnd, uint32_t(chunk.address + chunk.data.size()));
    }

    // Ours: run to done with the trace on; coverage is fed at the stop.
    sim8051::Device device;
    ASSERT_TRUE(device.write(sim8051::Space::Code, 0, code.data(), uint32_t(code.size())));
    auto* provider = new SimTraceProvider(device, 1000);
    provider->maxEntries = 1 << 30;  // keep every entry, so the stop feeds them all
    provider->SetCollecting(true);
    DbuTraceDataProviderWithCodeCoverage wrapper(provider);
    DbuCodeCoverage& coverage = *wrapper.GetCoverage();
    coverage.Enable();
    ASSERT_EQ(device.setBreakpoint(done), 0);
    ASSERT_TRUE(device.run());
    ASSERT_TRUE(device.waitHalted(std::chrono::seconds(60)));
    ASSERT_EQ(device.pc(), done);
    provider->Drain();
    provider->ProcessFragments();
    EXPECT_EQ(uint64_t(provider->GetEntryCount()), device.instructions());
    wrapper.OnNotify(0);  // target stopped
    EXPECT_EQ(wrapper.Position(), provider->GetEntryCount());
    ASSERT_FALSE(coverage.GetRanges().empty());

    std::set<uint32_t> ours;  // every byte of every executed instruction
    for (const auto& [start, end] : coverage.GetRanges())
        for (uint64_t a = start; a <= end; ++a)
            for (unsigned k = 0; k < InstructionLength(code[a]); ++k) ours.insert(uint32_t(a + k));

    // Theirs: run to the same place and read the ROM statistics.
    char range[64];
    std::snprintf(range, sizeof range, "statistic rom 0 0x%x", codeEnd - 1);
    char breakAt[32];
    std::snprintf(breakAt, sizeof breakAt, "break 0x%x", done);
    const std::vector<std::string> out = ucsim::Run(kS51, {"file \"" + ihx + "\"", breakAt, "run", range});
    ASSERT_NE(out[2].find("Stop at"), std::string::npos) << out[2];
    const std::map<uint32_t, uint64_t> reads = ucsim::ParseRomReads(out[3]);
    ASSERT_EQ(reads.size(), codeEnd) << "a line per address";
    std::set<uint32_t> theirs;
    for (const auto& [address, count] : reads)
        if (count) theirs.insert(address);

    if (program.readsCodeAsData) {
        // Tables read by MOVC show up in ucsim's reads only.
        for (uint32_t a : ours) EXPECT_TRUE(theirs.count(a)) << "covered, never fetched by ucsim: " << a;
    } else {
        EXPECT_EQ(ours, theirs);
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, CoverageVsUcsim,
                         ::testing::Values(Program{"calls", false}, Program{"arith", false},
                                           Program{"cpubound", false}, Program{"memory", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// --- the provider's look-ups in a loaded program

namespace {

class TraceLookups : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ResetKernelProcess(ProcessReset().WithZones()));
        if (!std::ifstream(kExamples + "/calls.ihx").good()) GTEST_SKIP() << "the SDCC examples are not built";
        ASSERT_TRUE(vkernel::LoadProgram(kExamples + "/calls.ihx").ok());
    }
    void TearDown() override { SettleKernelProcess(); }
    static uint64_t Address(const std::string& name) {
        for (const vkernel::KSymbol* s : vkernel::Program().Symbols())
            if (s->name == name && s->hasLocation) return s->address;
        ADD_FAILURE() << name;
        return 0;
    }
};

// The function that holds a traced address names the entry's function;
// an address outside every function names none.
TEST_F(TraceLookups, TheFunctionSymbolOfATracedAddress) {
    ListProvider p;
    for (const char* function : {"twice", "fib", "main"}) {
        SCOPED_TRACE(function);
        const DkSymbol at = p.GetFunctionSymbolAt(DkLocation(3, Address(function) + 1));
        ASSERT_NE(at.GetHandle(), nullptr);
        EXPECT_EQ(at.GetName(), function);
    }
    EXPECT_EQ(p.GetFunctionSymbolAt(DkLocation(3, 0xFFF0)).GetHandle(), nullptr) << "no code there";
}

// The remapper stands on the execution context, which the kernel holds, and
// never writes.
TEST_F(TraceLookups, TheRemapperIsValidOverTheExecutionContextAndNeverWrites) {
    ListProvider p;
    p.entries = {{Address("twice")}};
    DbuSimpleTraceRemapper* remapper = p.CreateRemapper();
    ASSERT_NE(remapper, nullptr);
    EXPECT_TRUE(p.RemapEntry(0));
    EXPECT_TRUE(remapper->IsValid());
    EXPECT_EQ(remapper->WriteMemory(DkLocation(0, 0x10), 0, 0, 0), -1);
    delete remapper;
}

}  // namespace
