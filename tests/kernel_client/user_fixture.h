// Fixture of the source-position, task, user-location and user-breakpoint
// tests: the module attached to the substitute kernel, the calls example
// loadable, and the kernel's records checked for leaks and stray handles
// after every test.
#pragma once

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_zones.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/kernel_source.h"
#include "platform/kernel/kernel_tasks.h"
#include "platform/kernel/kernel_ule.h"
#include "platform/kernel/kernel_userbp.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/process_reset.h"

class UserFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ResetKernelProcess(ProcessReset().WithZones())); }
    void TearDown() override {
        EXPECT_TRUE(k().MissingSlotCalls().empty()) << "an unimplemented kernel slot was called";
        EXPECT_EQ(k().OutstandingTexts(), 0) << "kernel texts handed back";
        EXPECT_EQ(Ules().BadUses(), 0) << "a ULE handle used after release, or released twice";
        EXPECT_EQ(vkernel::OutstandingLocationArrays(), 0);
        EXPECT_EQ(Sources().BadReleases(), 0);
        EXPECT_EQ(Sources().OutstandingArrays(), 0);
        EXPECT_EQ(Sources().LiveRanges(), 0) << "code ranges released";
        EXPECT_EQ(Sources().LiveBlocks(), 0) << "blocks released";
        EXPECT_EQ(Registry().BadCalls(), 0) << "a breakpoint or category handle unknown to the kernel";
        EXPECT_EQ(Registry().OutstandingArrays(), 0);
        EXPECT_EQ(vkernel::TaskSpace::Instance().OutstandingLists(), 0);
    }

    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
    static vkernel::UleSpace& Ules() { return vkernel::UleSpace::Instance(); }
    static vkernel::SourceSpace& Sources() { return vkernel::SourceSpace::Instance(); }
    static vkernel::UserBreakpoints& Registry() { return vkernel::UserBreakpoints::Instance(); }

    static std::string Example(const std::string& name) { return std::string(EXAMPLES_DIR) + "/" + name; }

    // The calls example: fib, twice, inc, apply, done and main in calls.c.
    bool LoadCalls() {
        if (!std::ifstream(Example("calls.ihx")).good()) return false;
        const vkernel::LoadReport report = vkernel::LoadProgram(Example("calls.ihx"));
        EXPECT_TRUE(report.ok()) << report.problems.front();
        return true;
    }

    // The debug file's own word on a source line: the addresses of its C
    // line records ("L:C$file$line$level$block:address"), read straight
    // from the .cdb.
    static std::vector<uint64_t> CdbAddresses(const std::string& file, int line) {
        std::ifstream in(Example("calls.cdb"));
        const std::string prefix = "L:C$" + file + "$" + std::to_string(line) + "$";
        std::set<uint64_t> found;
        std::string text;
        while (std::getline(in, text))
            if (text.compare(0, prefix.size(), prefix) == 0) found.insert(AddressOf(text));
        return std::vector<uint64_t>(found.begin(), found.end());
    }

    // The address of a global symbol's link record ("L:G$name$...:address").
    static bool CdbSymbolAddress(const std::string& name, uint64_t& address) {
        return FirstLinkAddress("L:G$" + name + "$", address);
    }
    // A function's last address, from its end record "L:XG$name$...".
    static bool CdbSymbolEnd(const std::string& name, uint64_t& address) {
        return FirstLinkAddress("L:XG$" + name + "$", address);
    }

private:
    static bool FirstLinkAddress(const std::string& prefix, uint64_t& address) {
        std::ifstream in(Example("calls.cdb"));
        std::string text;
        while (std::getline(in, text))
            if (text.compare(0, prefix.size(), prefix) == 0) {
                address = AddressOf(text);
                return true;
            }
        return false;
    }
    static uint64_t AddressOf(const std::string& record) {
        return std::stoull(record.substr(record.rfind(':') + 1), nullptr, 16);
    }
};

#define LOAD_CALLS_OR_SKIP() \
    if (!LoadCalls()) GTEST_SKIP() << "the SDCC examples are not built"
