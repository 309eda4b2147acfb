// A debug session through the driver table on the simulated device with
// one of the SDCC examples loaded, in a debugger's order: Init, options,
// Start, Load, Download, Reset. Tests post the kernel events themselves
// (10 load, 7 ready, 11 save, 12 shutdown) and may end the driver and start
// a second session in the same test.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbu_bp_registry.h"
#include "breakpoints/dbu_bp_session.h"
#include "breakpoints/dbu_low_level_break.h"
#include "driver/core/dbu_error.h"
#include "driver/core/dbu_messages.h"
#include "driver/core/td_processor_options.h"
#include "driver/entry/driver_table.h"
#include "driver/target/td_adapter_options.h"
#include "driver/target/tdu_emulator_breakpoint.h"
#include "kernel_client/dk_userbp.h"
#include "platform/adapter/sidebug_sim.h"
#include "platform/ide/corvane.h"
#include "platform/kernel/debug_file.h"
#include "platform/win32/win32.h"
#include "tests/breakpoints/kernel_watch.h"
#include "tests/common/private_program.h"
#include "tests/common/process_reset_device.h"

class DriverSession : public ::testing::Test, public KernelWatch {
protected:
    // The example program, without its extension, and the symbols to find.
    DriverSession(std::string example, std::vector<std::string> names)
        : example_(std::move(example)), names_(std::move(names)) {}

    void SetUp() override {
        program_ = std::string(EXAMPLES_DIR) + "/" + example_ + ".ihx";
        if (!std::filesystem::exists(program_)) GTEST_SKIP() << "the SDCC examples are not built";
        program_ = PrivateCopyOfProgram(program_);
        // The driver's Init attaches the kernel.
        ASSERT_TRUE(ResetDeviceProcess(ProcessReset().WithoutAttach()));
        DbuResetBreakpointSession();
        ASSERT_TRUE(vkernel::LoadProgram(program_).ok());
        for (const std::string& name : names_) {
            const vkernel::KSymbol* symbol = Symbol(name);
            ASSERT_NE(symbol, nullptr) << name;
            symbols_[name] = {symbol->zone, symbol->address};
        }
        StartDriver();
    }
    void TearDown() override {
        if (!running_) return;
        for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints()) {
            bp->PrepareDelete();
            bp->Unregister();
            delete bp;
        }
        EXPECT_EQ(DbuLowLevelRecordCount(), 0u);
        EndDriver();
        SettleDriverProcess();
        EXPECT_TRUE(k().MissingSlotCalls().empty());
    }

    // Init to Reset; the kernel reads memory through the driver from here.
    // afterStart runs between Start and Load, where some debuggers load the
    // breakpoints.
    void StartDriver(const std::function<void()>& afterStart = {}) {
        const char* options[] = {"--proc_driver", "silabs", "--proc_pdata_bank_reg_addr", "0",
                                 "--drv_silabs_page_size", "512", "--usb_interface"};
        ASSERT_EQ(T().Init(k().Table()), 0);
        running_ = true;
        ASSERT_EQ(T().SetOptions(7, options), 0);
        ASSERT_EQ(T().Start(), 0);
        if (afterStart) afterStart();
        ASSERT_EQ(T().Load(program_.c_str()), 0);
        WriteImage();
        ASSERT_EQ(T().Download(nullptr), 0);
        WriteImage();
        ASSERT_EQ(T().Reset(), 0);
        k().Target().SetDriver(&T());
        sisim::ClearCallLog();
        TakeLog();
    }
    // The driver's End, as a session's last call.
    void EndDriver() {
        running_ = false;
        k().Target().SetDriver(nullptr);
        EXPECT_EQ(T().End(), 0);
        for (unsigned kind = 0; kind < 7; ++kind)
            EXPECT_EQ(DbuGetBpCategory(kind), nullptr) << "the driver's end removed kind " << kind;
        ResetDriverSettings();
    }

    static const DkDriverFunctions_1& T() { return *TdDriverTable(); }

    static std::string At(uint64_t address) {
        char text[32];
        std::snprintf(text, sizeof text, "CODE:0x%04llX", static_cast<unsigned long long>(address));
        return text;
    }
    uint64_t Address(const std::string& name) { return symbols_.at(name).address; }
    uint8_t Byte(const std::string& name) {
        uint8_t value = 0xFF;
        const DkLocationRecord at{symbols_.at(name).zone, 0, symbols_.at(name).address};
        EXPECT_EQ(T().ReadMemory(&at, 1, &value, nullptr), 0);
        return value;
    }
    uint64_t Pc() {
        DkLocationRecord pc{};
        EXPECT_EQ(T().GetPc(&pc), 0);
        return pc.address;
    }
    // Go until the driver answers, after kernel event 1 (running) as a
    // debugger posts it; the status.
    int16_t Go() {
        k().PostEvent(1);
        int hits = -1;
        return T().Go(&hits);
    }
    static std::vector<uint32_t> Armed() { return sisim::ArmedBreakpoints(); }
    // The example's private copy, for the kernel to read again.
    const std::string& ProgramFile() const { return program_; }

private:
    static const vkernel::KSymbol* Symbol(const std::string& name) {
        for (const vkernel::KSymbol* s : vkernel::Program().Symbols())
            if (s->name == name && s->hasLocation) return s;
        return nullptr;
    }
    void WriteImage() {
        for (const vkernel::KImageChunk& chunk : vkernel::Program().Image()) {
            const DkLocationRecord at{3, 0, chunk.address};
            ASSERT_EQ(T().WriteMemory(&at, static_cast<uint32_t>(chunk.data.size()), chunk.data.data(), nullptr),
                      0);
        }
    }
    std::string example_;
    std::vector<std::string> names_;
    std::string program_;
    // Where each was in the program first loaded: a test may load another
    // program's symbols, and the kernel's records go with them.
    struct Place {
        int zone = 0;
        uint64_t address = 0;
    };
    std::map<std::string, Place> symbols_;
    bool running_ = false;
};
