// A profiled session on the simulated device: the SDCC example "profile"
// loaded through the driver table, function profiling armed by
// "--function_profiling" in command-line mode, and the program run by the
// kernel through the driver until it loops for ever. Profiling charges the
// device's machine cycles to the functions.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "driver/entry/driver_table.h"
#include "platform/adapter/sidebug_sim.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/kernel_run.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/private_program.h"
#include "tests/common/process_reset_device.h"

class ProfiledSession : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string example = std::string(EXAMPLES_DIR) + "/profile.ihx";
        if (!std::filesystem::exists(example)) GTEST_SKIP() << "the SDCC examples are not built";
        program_ = PrivateCopyOfProgram(example);
        folder_ = std::filesystem::path(program_).parent_path();
        // The driver's Init attaches the kernel.
        ASSERT_TRUE(ResetDeviceProcess(ProcessReset().WithoutAttach()));
        ASSERT_TRUE(vkernel::LoadProgram(program_).ok());
        StartSession();
    }
    void TearDown() override {
        if (running_) EndSession();
        SettleDeviceProcess();
        EXPECT_TRUE(k().MissingSlotCalls().empty());
    }

    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
    static vkernel::RunControl& RC() { return vkernel::RunControl::Instance(); }
    static const DkDriverFunctions_1& T() { return *TdDriverTable(); }

    // A debugger's order up to a ready session.
    void StartSession() {
        const std::string log = LogPath();
        const char* options[] = {
            "--proc_driver", "silabs",          "--proc_pdata_bank_reg_addr", "0",        "--drv_silabs_page_size",
            "512",           "--usb_interface", "--function_profiling",       log.c_str()};
        ASSERT_EQ(T().Init(k().Table()), 0);
        running_ = true;
        ASSERT_EQ(T().SetOptions(9, options), 0);
        ASSERT_EQ(T().Start(), 0);
        ASSERT_EQ(T().Load(program_.c_str()), 0);
        WriteImage();
        ASSERT_EQ(T().Download(nullptr), 0);
        ASSERT_EQ(T().Reset(), 0);
        k().Target().SetDriver(&T());
        RC().SetDriver(&T());
        RC().SetCycleSource([](uint64_t& cycles) {
            cycles = sisim::GetCounters().cycles;
            return true;
        });
        RC().SetFrameProvider(vkernel::Entry8051CallerFrames);
        k().PostEvent(2);  // reset
        k().PostEvent(7);  // session ready: profiling is armed
    }
    // Event 11 writes the log and takes profiling's breakpoints away while
    // the driver is there; then the driver's End.
    void EndSession() {
        running_ = false;
        k().PostEvent(11);
        k().Target().SetDriver(nullptr);
        RC().SetDriver(nullptr);
        EXPECT_EQ(T().End(), 0);
    }
    static void WriteImage() {
        for (const vkernel::KImageChunk& chunk : vkernel::Program().Image()) {
            const DkLocationRecord at{3, 0, chunk.address};
            ASSERT_EQ(T().WriteMemory(&at, static_cast<uint32_t>(chunk.data.size()), chunk.data.data(), nullptr), 0);
        }
    }

    // One press of Go, as a debugger's kernel runs it: on past profiling's
    // breakpoints until the target stops. The program ends in a loop for
    // ever, a few thousand instructions in; the stop button is pressed once
    // the device has executed far more than that.
    vkernel::RunOutcome RunToTheEndlessLoop() {
        const uint64_t budget = sisim::GetCounters().instructions + 200000;
        std::atomic<bool> done{false};
        std::thread stopper([&] {
            while (!done.load() && sisim::GetCounters().instructions < budget) std::this_thread::yield();
            if (!done.load()) T().Stop();
        });
        k().PostEvent(1);
        const vkernel::RunOutcome run = RC().Go();
        done = true;
        stopper.join();
        k().PostEvent(0);
        return run;
    }

    std::string LogPath() const { return (folder_ / "prof.log").string(); }

    std::string program_;
    std::filesystem::path folder_;
    bool running_ = false;
};
