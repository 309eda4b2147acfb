// The trace windows' fixture: the SDCC example "profile" known to the
// substitute kernel with its debug information and run on the simulated
// device with its trace recorded through the extended provider's threads,
// entry kinds by opcode (calls and returns) so that the function trace
// can be built.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ide/corvane_test_controls.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/mfc/mfc_test_controls.h"
#include "tests/analysis/sim_trace_provider.h"
#include "tests/analysis/trace_test_support.h"
#include "tests/common/private_program.h"
#include "tests/common/process_reset.h"
#include "tests/listwindows/list_window_test_support.h"

// Calls and returns of 8051 code by their opcode; a provider that has a
// function trace.
class OpcodeTraceProvider : public SimTraceProvider {
public:
    OpcodeTraceProvider(sim8051::Device& device, const std::vector<uint8_t>& code, size_t fragmentSize)
        : SimTraceProvider(device, fragmentSize), code_(code) {}
    bool HasFunctionTrace() override { return hasFunctionTrace; }
    bool CanUserEnable() override { return canUserEnable; }
    bool BlocksSave() override { return blocksSave; }
    void GetWindowOptions(DbuTraceWindowOptions* out) override {
        out->functionTraceStep = step;
        out->settingsEditable = settingsEditable;
    }
    bool EditSettings() override {
        ++settingsEdits;
        return settingsChange;
    }
    int32_t GetEntryKind(uint32_t index) override {
        if (!scriptedKinds.empty()) return index < scriptedKinds.size() ? scriptedKinds[index] : kPlain;
        DkLocation location;
        if (!GetEntry(index, &location, nullptr, nullptr) || location.GetAddress() >= code_.size()) return kPlain;
        switch (KindOfOpcode(code_[location.GetAddress()])) {
            case OpcodeKind::kCall: return kCall;
            case OpcodeKind::kReturn: return kReturn;
            default: return kPlain;
        }
    }
    bool GetEntry(uint32_t index, DkLocation* location, std::vector<std::string>* cells, bool* skipped) override {
        return GetEntryEx(index, location, cells, skipped, nullptr);
    }
    bool GetEntryEx(uint32_t index, DkLocation* location, std::vector<std::string>* cells, bool* skipped,
                    bool* continuous) override {
        if (!DbuTraceDataProviderEx::GetEntryEx(index, location, cells, skipped, continuous)) return false;
        if (skipped && skippedEvery > 0 && index % uint32_t(skippedEvery) != 0) *skipped = true;
        if (cells && withCycles) cells->push_back(std::to_string(index));
        return true;
    }
    int32_t GetColumns(std::vector<DbuTraceColumn>* out) override {
        if (!withCycles) return 0;
        out->push_back({"Index", 60, true});
        return 1;
    }

    int32_t step = 1000;
    bool settingsEditable = false;
    bool settingsChange = false;
    int settingsEdits = 0;
    std::vector<int32_t> scriptedKinds;  // by entry index, when given
    bool hasFunctionTrace = true;
    bool canUserEnable = true;
    bool blocksSave = false;
    bool withCycles = false;
    int skippedEvery = 0;  // every entry but each n-th is skipped

private:
    std::vector<uint8_t> code_;
};

inline void NoDecodeListener() {}

// The first entry from `from` on executed at the address; -1 for none.
inline int32_t EntryAtAddress(DbuTraceDataProvider& provider, uint64_t address, int32_t from = 0) {
    for (int32_t e = from; e < provider.GetEntryCount(); ++e) {
        DkLocation location;
        if (provider.GetEntry(uint32_t(e), &location, nullptr, nullptr) && location.GetAddress() == address) return e;
    }
    return -1;
}

class TraceRun : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string example = std::string(EXAMPLES_DIR) + "/profile.ihx";
        if (!std::ifstream(example).good()) GTEST_SKIP() << "the SDCC examples are not built";
        // The program's source beside its copy, where the kernel looks for it.
        const std::string ihx = PrivateCopyOfProgram(example);
        folder_ = std::filesystem::path(ihx).parent_path();
        std::filesystem::copy_file(std::string(EXAMPLES_SRC_DIR) + "/profile.c", folder_ / "profile.c",
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(ResetKernelProcess(ProcessReset().WithZones()));
        ASSERT_TRUE(vkernel::LoadProgram(ihx).ok());
        code_ = LoadedCodeImage();
        for (const vkernel::KSymbol* s : vkernel::Program().Symbols())
            if (s->name == "main" && s->hasLocation) main_ = s;
        ASSERT_NE(main_, nullptr);
        for (uint64_t a = main_->address; a < main_->end && !loop_; ++a)
            if (code_[a] == 0x80 && code_[a + 1] == 0xFE) loop_ = uint32_t(a);  // SJMP to itself
        ASSERT_NE(loop_, 0u);
        AfxSetGuiThread();
        DbuSetDecodeListener(&NoDecodeListener);
        device_ = std::make_unique<sim8051::Device>();
        ASSERT_TRUE(device_->write(sim8051::Space::Code, 0, code_.data(), uint32_t(code_.size())));
    }
    void TearDown() override {
        DbuSetDecodeListener(nullptr);
        AfxClearGuiThread();
    }

    OpcodeTraceProvider* NewProvider(size_t fragmentSize = 4096) {
        auto* provider = new OpcodeTraceProvider(*device_, code_, fragmentSize);
        provider->SetCollecting(true);
        return provider;
    }
    // Runs the program from reset to its endless loop and hands the whole
    // trace over to the provider's queue.
    void RunProgram(OpcodeTraceProvider& provider) { RunTo(provider, loop_); }
    // Runs on to the address (a breakpoint taken away again) and hands the
    // trace recorded so far over.
    void RunTo(OpcodeTraceProvider& provider, uint32_t address) {
        ASSERT_EQ(device_->setBreakpoint(address), 0);
        ASSERT_TRUE(device_->run());
        ASSERT_TRUE(device_->waitHalted(std::chrono::seconds(60)));
        ASSERT_EQ(device_->pc(), address);
        ASSERT_EQ(device_->clearBreakpoint(address), 0);
        provider.Drain();
    }
    // Idle passes until nothing asks for more.
    static void Settle() {
        for (int i = 0; i < 100000 && IfRunIdleChores(); ++i) {}
    }
    uint64_t AddressOf(const std::string& name) const {
        for (const vkernel::KSymbol* s : vkernel::Program().Symbols())
            if (s->name == name && s->hasLocation) return s->address;
        return ~uint64_t(0);
    }

    std::filesystem::path folder_;
    std::vector<uint8_t> code_;
    const vkernel::KSymbol* main_ = nullptr;
    uint32_t loop_ = 0;
    std::unique_ptr<sim8051::Device> device_;
};
