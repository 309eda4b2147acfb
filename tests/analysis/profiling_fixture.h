// Fixture of the profiling tests: the module attached to the substitute
// kernel, whose run goes through a scripted driver; functions of the
// debugged program scripted as symbols; profiling state emptied around
// every test.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

#include "analysis/dbu_function_profiling.h"
#include "kernel_abi/dk_abi_data.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_zones.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/kernel_run.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/process_reset.h"
#include "tests/kernel_client/scripted_driver.h"

// A finished profiler's calls, flat and accumulated cycles.
struct ProfilerNumbers {
    uint64_t calls, flat, acc;
    bool operator==(const ProfilerNumbers& o) const { return calls == o.calls && flat == o.flat && acc == o.acc; }
};
inline std::ostream& operator<<(std::ostream& out, const ProfilerNumbers& n) {
    return out << "{calls " << n.calls << ", flat " << n.flat << ", acc " << n.acc << "}";
}

class ProfilingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Breakpoints of an earlier test go while their kernel still knows them.
        DbuEnableBreakpointSource(false, 0);
        ASSERT_TRUE(ResetKernelProcess(ProcessReset().WithZones()));
        Driver().Reset();
        RC().SetDriver(Driver().Table());
        DbuInvalidateFunctionTable();
        DbuStartCallStack();
        DbuResetElapsed();
    }
    void TearDown() override {
        DbuEnableBreakpointSource(false, 0);
        EXPECT_TRUE(k().MissingSlotCalls().empty());
        EXPECT_EQ(RC().BadClears(), 0);
        EXPECT_TRUE(RC().Breakpoints().empty()) << "kernel breakpoints left behind";
        EXPECT_EQ(k().OutstandingTexts(), 0);
        EXPECT_EQ(k().Target().LiveOwnedContexts(), 0) << "parent-frame contexts released";
    }

    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
    static vkernel::RunControl& RC() { return vkernel::RunControl::Instance(); }
    static ScriptedDriver& Driver() { return ScriptedDriver::Get(); }

    // A function of the debugged program; without an address it has no
    // location.
    static vkernel::KSymbol* Function(const std::string& name, int64_t address = -1) {
        vkernel::KSymbol s;
        s.kind = kDkFunctionSymbol;
        s.name = s.qualified = name;
        s.scope = 'G';
        if (address >= 0) {
            s.hasLocation = true;
            s.zone = 3;
            s.address = static_cast<uint64_t>(address);
        }
        return vkernel::Program().AddSymbol(s);
    }

    // The live profiler of a function (null when none).
    static DbuFullProfiler* Live(const std::string& name) {
        std::vector<DbuProfiler*> registry;
        DbuCopyRegistry(registry);
        for (DbuProfiler* p : registry)
            if (p->Name() == name) return dynamic_cast<DbuFullProfiler*>(p);
        return nullptr;
    }

    using Numbers = ProfilerNumbers;
    // The numbers of the row of that name in a snapshot, which it deletes;
    // all ones without that row.
    static Numbers RowNumbers(const std::vector<DbuProfiler*>& rows, const std::string& name) {
        Numbers n{~0ull, ~0ull, ~0ull};
        for (DbuProfiler* p : rows) {
            if (p->Name() == name) n = {p->GetCalls(), p->GetFlatTime(), p->GetAccTime()};
            delete p;
        }
        return n;
    }
    static Numbers Finished(const std::string& name) {
        std::vector<DbuProfiler*> rows;
        DbuSnapshotProfilers(rows);
        return RowNumbers(rows, name);
    }

    // The calls of every row of that name, finished: one row a function,
    // however often its program was loaded again.
    static std::vector<uint64_t> RowCalls(const std::string& name) {
        std::vector<DbuProfiler*> rows;
        DbuSnapshotProfilers(rows);
        std::vector<uint64_t> calls;
        for (DbuProfiler* p : rows) {
            if (p->Name() == name) calls.push_back(p->GetCalls());
            delete p;
        }
        return calls;
    }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static std::string TempPath(const std::string& name) {
        // ctest runs each test in a process of its own, side by side.
        return ::testing::TempDir() + "vireo_m_" + std::to_string(getpid()) + "_" + name;
    }
};
