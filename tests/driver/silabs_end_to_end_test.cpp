// A whole debug session through the driver table on the simulated device:
// an SDCC-built program is loaded and downloaded, the target is reset and run
// to a hardware breakpoint at one of its functions, and what the program
// computed is read back.
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/dbu_error.h"
#include "driver/core/dbu_messages.h"
#include "driver/core/td_processor_options.h"
#include "driver/core/tdu_access_lock.h"
#include "driver/entry/driver_table.h"
#include "driver/target/td_adapter_options.h"
#include "driver/target/td_silabs_emu.h"
#include "driver/target/tdu_emulator_breakpoint.h"
#include "platform/adapter/sidebug_sim.h"
#include "platform/ide/corvane.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/breakpoints/scripted_stops.h"
#include "tests/common/private_program.h"
#include "tests/common/process_reset_device.h"

namespace {

const std::string kExamples = EXAMPLES_DIR;

const vkernel::KSymbol* Symbol(const std::string& name) {
    for (const vkernel::KSymbol* s : vkernel::Program().Symbols())
        if (s->name == name && s->hasLocation) return s;
    return nullptr;
}

class SilabsSession : public ::testing::Test {
protected:
    // The driver's Init attaches the kernel.
    void SetUp() override { ASSERT_TRUE(ResetDeviceProcess(ProcessReset().WithoutAttach())); }
    void TearDown() override {
        SettleDriverProcess();
        EXPECT_TRUE(k().MissingSlotCalls().empty());
    }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
    static const DkDriverFunctions_1& T() { return *TdDriverTable(); }

    // Every chunk of the program's image to CODE through the host's entry.
    static void WriteImage() {
        for (const vkernel::KImageChunk& chunk : vkernel::Program().Image()) {
            const DkLocationRecord at{3, 0, chunk.address};
            ASSERT_EQ(T().WriteMemory(&at, static_cast<uint32_t>(chunk.data.size()), chunk.data.data(), nullptr), 0);
        }
    }
    // Little-endian, as SDCC lays out its integers.
    template <class V>
    static V ReadValue(const vkernel::KSymbol& s) {
        uint8_t bytes[sizeof(V)] = {};
        const DkLocationRecord at{s.zone, 0, s.address};
        EXPECT_EQ(ReadMem(at, sizeof(V), bytes), 0) << s.name;
        V value = 0;
        for (size_t i = 0; i < sizeof(V); ++i) value = static_cast<V>(value | (V(bytes[i]) << (8 * i)));
        return value;
    }
    static int16_t ReadMem(const DkLocationRecord& at, uint32_t n, uint8_t* bytes) {
        return T().ReadMemory(&at, n, bytes, nullptr);
    }
};

TEST_F(SilabsSession, RunsAnSdccProgramToABreakpointAndReadsItsResults) {
    if (!std::filesystem::exists(kExamples + "/calls.ihx")) GTEST_SKIP() << "the SDCC examples are not built";
    const std::string program = PrivateCopyOfProgram(kExamples + "/calls.ihx");
    ASSERT_TRUE(vkernel::LoadProgram(program).ok());
    const vkernel::KSymbol* done = Symbol("done");
    const vkernel::KSymbol* fib = Symbol("result_fib");
    const vkernel::KSymbol* apply = Symbol("result_apply");
    const vkernel::KSymbol* depth = Symbol("depth");
    ASSERT_TRUE(done && fib && apply && depth);

    const char* options[] = {"--proc_driver", "silabs", "--proc_pdata_bank_reg_addr", "0",
                             "--drv_silabs_page_size", "512", "--usb_interface"};
    ASSERT_EQ(T().Init(k().Table()), 0);
    ASSERT_EQ(T().SetOptions(7, options), 0);
    ASSERT_EQ(T().Start(), 0);
    ASSERT_EQ(T().Load(program.c_str()), 0);
    EXPECT_EQ(sisim::GetConnection().link, sisim::Link::Usb);

    // During the load the writes are kept as the load image.
    WriteImage();
    size_t imageBytes = 0;
    for (const auto& chunk : vkernel::Program().Image()) imageBytes += chunk.data.size();
    const auto& records = TdGetDriver()->ImageRecords();
    ASSERT_FALSE(records.empty());
    size_t recordBytes = 0;
    for (const auto& r : records) {
        EXPECT_LE(r.length, 512);
        EXPECT_EQ(r.zone, 3);
        recordBytes += static_cast<size_t>(r.length);
    }
    EXPECT_EQ(recordBytes, imageBytes);
    EXPECT_EQ(sisim::GetCounters().bytesWritten[static_cast<size_t>(sisim::Space::Code)], 0u)
        << "nothing was written to the device yet";
    ASSERT_EQ(T().Download(nullptr), 0);
    EXPECT_GT(sisim::GetCounters().bytesWritten[static_cast<size_t>(sisim::Space::Code)], 0u)
        << "the download programmed the device";

    // The program runs from what the download put on the device.
    ASSERT_EQ(T().Reset(), 0);
    // A break record that asks to stop, armed through the driver table.
    ScriptedStops stops;
    ASSERT_EQ(stops.Arm(done->address), 0);

    int hits = -1;
    EXPECT_EQ(T().Go(&hits), 2) << "the breakpoint asked to stop";
    EXPECT_EQ(hits, 0);
    DkLocationRecord pc{};
    ASSERT_EQ(T().GetPc(&pc), 0);
    EXPECT_EQ(pc.zone, 3);
    EXPECT_EQ(pc.address, done->address);

    EXPECT_EQ(ReadValue<uint16_t>(*fib), 34u) << "fib(9)";
    EXPECT_EQ(ReadValue<uint8_t>(*apply), 53u) << "3 doubled four times, then five times incremented";
    EXPECT_EQ(ReadValue<uint8_t>(*depth), 9u);

    // Reset and run again: the breakpoint was armed again by the reset.
    ASSERT_EQ(T().Reset(), 0);
    const uint8_t zero[2] = {0, 0};
    const DkLocationRecord fibAt{fib->zone, 0, fib->address};
    ASSERT_EQ(T().WriteMemory(&fibAt, 2, zero, nullptr), 0);
    EXPECT_EQ(T().Go(&hits), 2);
    EXPECT_EQ(ReadValue<uint16_t>(*fib), 34u);

    EXPECT_EQ(stops.Disarm(done->address), 0);
    EXPECT_TRUE(sisim::ArmedBreakpoints().empty());
    EXPECT_EQ(T().End(), 0);
    EXPECT_EQ(sisim::GetConnection().link, sisim::Link::None) << "End disconnects";
}

// End and Init from another thread must not delete the driver under a
// running Go: they answer busy until the run is over.
TEST_F(SilabsSession, EndAndInitAnswerBusyWhileGoRuns) {
    if (!std::filesystem::exists(kExamples + "/calls.ihx")) GTEST_SKIP() << "the SDCC examples are not built";
    const std::string program = PrivateCopyOfProgram(kExamples + "/calls.ihx");
    ASSERT_TRUE(vkernel::LoadProgram(program).ok());
    const char* options[] = {"--proc_driver", "silabs", "--proc_pdata_bank_reg_addr", "0"};
    ASSERT_EQ(T().Init(k().Table()), 0);
    ASSERT_EQ(T().SetOptions(4, options), 0);
    ASSERT_EQ(T().Start(), 0);
    ASSERT_EQ(T().Load(program.c_str()), 0);
    WriteImage();
    ASSERT_EQ(T().Download(nullptr), 0);
    ASSERT_EQ(T().Reset(), 0);

    int hits = -1;
    int16_t go = -99;
    std::thread run([&] { go = T().Go(&hits); });
    // The run holds the access lock from its start to its end.
    while (TduAccessLock::HolderCount(TduAccessLock::kRun) == 0) std::this_thread::yield();
    EXPECT_EQ(T().End(), 10);
    EXPECT_EQ(T().Init(k().Table()), 10);
    ASSERT_NE(TdGetDriver(), nullptr) << "the driver outlives the refused calls";
    EXPECT_EQ(T().Stop(), 0);
    run.join();
    EXPECT_EQ(go, 0) << "stopped by the user";
    EXPECT_EQ(T().End(), 0);
    EXPECT_EQ(TdGetDriver(), nullptr);
}

TEST_F(SilabsSession, FailedConnectionEndsTheSession) {
    sisim::SetSerialPorts({});
    ASSERT_EQ(T().Init(k().Table()), 0);
    ASSERT_EQ(T().Start(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(T().Load("program.ihx"), -4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fatal error: Failed to initialize connection.\nCheck hardware and cable connections. \n\nSession "
              "aborted!\n");
    int hits = 0;
    EXPECT_EQ(T().Go(&hits), 10);
    EXPECT_EQ(T().End(), 10);
}

}  // namespace
