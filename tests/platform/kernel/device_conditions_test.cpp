// Breakpoint-style conditions and log messages over the variables of an SDCC
// example, run to its end on the simulated device: the kernel reads and
// writes them through the driver's memory entries in their zones.
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/dbu_error.h"
#include "driver/core/td_sidebug.h"
#include "driver/target/td_silabs_emu.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_symbol.h"
#include "kernel_client/dk_value.h"
#include "kernel_client/dk_zones.h"
#include "platform/adapter/sidebug_sim.h"
#include "platform/ide/corvane.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/process_reset_device.h"

namespace {

const std::string kExamples = EXAMPLES_DIR;

// What memory.c leaves behind when it calls done().
struct MemoryExample {
    // These starting values and the loop below work out the final memory on the host, so the tests
    // compare against computed numbers instead of copied ones.
    uint8_t d_counter = 5;
    uint16_t d_sum = 0;
    std::array<uint8_t, 16> i_table{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::array<uint16_t, 8> x_table{100, 200, 300, 400, 500, 600, 700, 800};
    std::array<uint8_t, 32> x_buffer{};
    std::array<uint8_t, 4> p_bytes{};
    std::array<uint8_t, 8> c_squares{0, 1, 4, 9, 16, 25, 36, 49};
    MemoryExample() {
        // Pass k=1 adds i_table[1] * c_squares[1] = 2 to d_sum, turns x_table[1] from 200 into 202
        // and stores 16 + 1 = 17 in x_buffer[1]. The casts cut results to the width of the 8-bit
        // and 16-bit variables. The order matters: x_buffer takes d_counter before its update.
        // Only elements 0 to 23 of x_buffer are written, so the last eight stay zero.
        for (unsigned k = 0; k < 24; ++k) {
            d_sum = static_cast<uint16_t>(d_sum + i_table[k & 15] * c_squares[k & 7]);
            x_table[k & 7] ^= d_sum;
            x_buffer[k] = static_cast<uint8_t>(d_counter + k);
            i_table[(k * 3) & 15] = static_cast<uint8_t>(i_table[(k * 3) & 15] + k);
            p_bytes[k & 3] = static_cast<uint8_t>(p_bytes[k & 3] + c_squares[k & 7]);
            d_counter = static_cast<uint8_t>(d_counter * 3 + 1);
        }
    }
};

// The driver's memory and PC entries, over the emulator under test.
TdSilabsEmu* g_emu = nullptr;
// A plain function has no object to work on, so it reaches the emulator through g_emu, which must
// be set for as long as the kernel holds the entry table.
int16_t ReadEntry(const DkLocationRecord* at, uint32_t n, uint8_t* data, uint8_t* status) {
    return g_emu->ReadMemory(DkLocation(*at), n, data, status);
}
int16_t WriteEntry(const DkLocationRecord* at, uint32_t n, const uint8_t* data, uint8_t* status) {
    return g_emu->WriteMemory(DkLocation(*at), n, data, status);
}
// The caller's record is filled only on status 0; after a failure it keeps its old content.
int16_t PcEntry(DkLocationRecord* out) {
    DkLocation pc;
    const int16_t status = g_emu->GetPc(pc);
    if (status == 0) *out = pc.Record();
    return status;
}

// Each test body starts with the device halted at the entry of done(), so the variables hold their
// final values and nothing changes them in the background.
class DeviceConditions : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves emu_ empty and the driver unset. The test body does not run, but
        // TearDown still does.
        if (!std::filesystem::exists(kExamples + "/memory.ihx")) GTEST_SKIP() << "the SDCC examples are not built";
        ASSERT_TRUE(ResetDeviceProcess(ProcessReset().WithZones(), sisim::WorldConfig(), DeviceClock::kAdvancedByTest));
        emu_ = std::make_unique<TdSilabsEmu>();
        ASSERT_TRUE(emu_->Connect());
        emu_->OnStart();
        // Set before the table goes to the kernel below, because the entries dereference this
        // pointer.
        g_emu = emu_.get();
        driver_.ReadMemory = ReadEntry;
        driver_.WriteMemory = WriteEntry;
        driver_.GetPc = PcEntry;
        k().Target().SetDriver(&driver_);

        // The same file is loaded twice: here for the kernel, which then knows the symbols, and on
        // the next line into the simulated device, which runs the code.
        ASSERT_TRUE(vkernel::LoadProgram(kExamples + "/memory.ihx").ok());
        ASSERT_EQ(sisim::LoadHex(kExamples + "/memory.ihx"), 0);
        // Run to done(), found by its debug record.
        DkFunctionSymbol done = DkLookupFunctionSymbol("done");
        DkLocation entry;
        ASSERT_TRUE(done.GetLocation(entry));
        TdSiDebug& lib = TdSiDebug::Instance();
        ASSERT_EQ(lib.Reset(), 0);
        ASSERT_EQ(lib.SetCodeBreakpoint(true, static_cast<uint32_t>(entry.GetAddress())), 0);
        ASSERT_EQ(lib.Run(), 0);
        // The simulated clock moves only in these slices. The limit of 1000 makes a program that
        // never reaches done() fail the next assertion instead of hanging the test.
        for (int slices = 0; sisim::Running() && slices < 1000; ++slices) sisim::Advance(100000);
        ASSERT_FALSE(sisim::Running());
        // A halt alone could have another cause; the PC shows that it was the breakpoint at
        // done().
        ASSERT_EQ(sisim::Pc(), entry.GetAddress());
        ASSERT_EQ(lib.SetCodeBreakpoint(false, static_cast<uint32_t>(entry.GetAddress())), 0);
    }
    void TearDown() override {
        // The kernel outlives the fixture and holds a pointer to driver_, so it lets go first.
        // Only then can g_emu be cleared and the emulator destroyed without an entry still being
        // reachable.
        k().Target().SetDriver(nullptr);
        g_emu = nullptr;
        emu_.reset();
        SettleDriverProcess();
    }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }

    // Compiled once and evaluated in the execution context, as a condition is.
    static DkValue Evaluate(const std::string& text, std::string* error = nullptr) {
        DkExpression e;
        std::string why;
        // Compilation must succeed even for callers that ask for the error text, so the failures
        // tested through this helper are failures of evaluation.
        EXPECT_EQ(e.Compile(text, DkExecutionContext(), false, &why), 0) << text << ": " << why;
        DkValue result;
        const int16_t status = e.Evaluate(result, DkExecutionContext(), false, &why, false, false);
        // A caller that passes error gets the text and judges it; the status is then not checked.
        // Without it, a failed evaluation fails the test.
        if (error)
            *error = why;
        else
            EXPECT_EQ(status, 0) << text << ": " << why;
        return result;
    }

    std::unique_ptr<TdSilabsEmu> emu_;
    DkDriverFunctions_1 driver_{};
    MemoryExample expected_;
};

TEST_F(DeviceConditions, ConditionsOverTheProgramsVariables) {
    const MemoryExample& m = expected_;
    const auto n = [](unsigned v) { return std::to_string(v); };
    // The last two cases rest on d_counter ending as 213. Then d_counter * 3 + 1 is 640, which
    // differs from the 8-bit result 128, so the plain comparison is false; with the cast to
    // unsigned char, 640 becomes 128 and it is true. The case with 1 / 0 passes only if || stops
    // after a true left side.
    struct Case {
        std::string text;
        bool truth;
    } cases[] = {
        {"d_counter == " + n(m.d_counter), true},
        {"d_counter != " + n(m.d_counter), false},
        {"d_sum == " + n(m.d_sum), true},
        {"d_sum == " + n(m.d_sum + 1u), false},
        {"x_table[3] == " + n(m.x_table[3]) + " && i_table[0] > 0", true},
        {"x_table[7] == " + n(m.x_table[7]) + " || 1 / 0", true},
        {"i_table[15] == " + n(m.i_table[15]), true},
        {"x_buffer[23] == " + n(m.x_buffer[23]) + " && x_buffer[24] == 0", true},
        {"p_bytes[1] == " + n(m.p_bytes[1]), true},
        {"c_squares[5] == 25 && c_squares[7] == 49", true},
        {"main::k == 24", true},
        // Arithmetic is not done in the variable's width.
        {"d_counter * 3 + 1 == " + n(static_cast<uint8_t>(m.d_counter * 3 + 1)), m.d_counter * 3 + 1 < 256},
        {"(unsigned char)(d_counter * 3 + 1) == " + n(static_cast<uint8_t>(m.d_counter * 3 + 1)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Evaluate(c.text).IsTrue(), c.truth);
    }
}

TEST_F(DeviceConditions, EveryScalarGlobalMatchesTheDevice) {
    std::vector<DkCVariableSymbol> variables;
    ASSERT_GT(DkGetAllCVariableSymbols(variables), 0);
    int compared = 0;
    for (const DkCVariableSymbol& v : variables) {
        DkLocation where;
        // Arrays, structures and other non-scalars get size 0 and are skipped below, as are
        // variables outside zones 0 and 1, the two zones that are mapped to a simulator space
        // here.
        const int size = v.GetType().AsScalarType().IsValid() ? v.GetType().AsDataType().GetSize() : 0;
        if (!size || !v.GetLocation(where) || where.GetZoneId() > 1) continue;
        SCOPED_TRACE(v.GetQualifiedName());
        uint8_t bytes[4] = {};
        ASSERT_TRUE(sisim::ReadMemory(where.GetZoneId() == 0 ? sisim::Space::Idata : sisim::Space::Xdata,
                                      static_cast<uint32_t>(where.GetAddress()), bytes, static_cast<uint32_t>(size)));
        int64_t device = 0;
        // The lowest address holds the low byte, so assembly starts at the top: bytes 0x34, 0x12
        // give 0x1234.
        for (int i = size; i-- > 0;) device = (device << 8) | bytes[i];
        DkValue value;
        ASSERT_EQ(v.GetValue(value, DkExecutionContext()), 0);
        EXPECT_EQ(DkValueToInt64(value), device);
        ++compared;
    }
    // Without a minimum, the test would pass even if the filter above had skipped every variable.
    EXPECT_GE(compared, 3);
}

TEST_F(DeviceConditions, LogMessageOverTheProgramsVariables) {
    const MemoryExample& m = expected_;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x", m.x_table[7]);
    // A format after a colon applies to the item before it; d_sum has none and prints in decimal.
    // With %c the value 213 becomes one raw byte, which the expected string builds the same way.
    DkValue text = Evaluate("__smessage \"d_sum=\", d_sum, \" x7=\", x_table[7]:%04x, \" c=\", d_counter:%c");
    EXPECT_EQ(DkValueToString(text), "d_sum=" + std::to_string(m.d_sum) + " x7=" + hex + " c=" +
                                          std::string(1, static_cast<char>(m.d_counter)));
}

TEST_F(DeviceConditions, AssignmentsWriteThroughTheDriver) {
    EXPECT_EQ(DkValueToInt64(Evaluate("d_counter = 77")), 77);
    uint8_t b = 0;
    // The simulator is read directly, past kernel and driver, so a write that went no further than
    // the kernel would show up here.
    ASSERT_TRUE(sisim::ReadMemory(sisim::Space::Idata, 0x08, &b, 1));
    EXPECT_EQ(b, 77);

    EXPECT_EQ(DkValueToInt64(Evaluate("x_table[2] = 0xBEEF")), 0xBEEF);
    uint8_t x[2] = {};
    // x_table starts at 0x26 and its elements take two bytes, so element 2 is at 0x2A, low byte
    // first.
    ASSERT_TRUE(sisim::ReadMemory(sisim::Space::Xdata, 0x26 + 4, x, 2));
    EXPECT_EQ(x[0], 0xEF);
    EXPECT_EQ(x[1], 0xBE);
    EXPECT_TRUE(Evaluate("x_table[2] == 0xBEEF && d_counter == 77").IsTrue());
}

TEST_F(DeviceConditions, FailuresAreErrorsNotValues) {
    std::string error;
    Evaluate("x_buffer[40]", &error);
    EXPECT_EQ(error, "Index 40 is outside 0..31");
    // The cast gives a typed pointer, so this compiles and fails only when the address is read.
    Evaluate("*(unsigned char *)0x20000", &error);
    EXPECT_NE(error.find("Cannot read"), std::string::npos) << error;
    Evaluate("k", &error);
    EXPECT_EQ(error, "") << "k is found by name though the PC is in done()";
}

}  // namespace
