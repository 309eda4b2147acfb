// A scripted driver behind the break layer, for tests that need no device,
// and the fixture of breakpoint tests over it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbu_bp_session.h"
#include "breakpoints/dbu_low_level_break.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_zones.h"
#include "platform/ide/corvane_argvars.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/kernel_tasks.h"
#include "platform/win32/win32.h"
#include "tests/breakpoints/kernel_watch.h"
#include "tests/common/process_reset.h"

// A driver with as many hardware breakpoints as asked for, whose answers a
// test can script per unit.
class FakeTarget : public DbuBreakTarget {
public:
    struct Call {
        char op;  // 'S' set, 'C' clear
        uint64_t address;
        int kind;
        bool operator==(const Call& o) const { return op == o.op && address == o.address && kind == o.kind; }
    };

    int16_t SetBreak(const TduBreakRequest& r, uint32_t count) override {
        EXPECT_EQ(count, 1u);
        const uint64_t a = r.location.GetAddress();
        calls.push_back({'S', a, r.access});
        if (int16_t s = Take(refuseSet, a)) return s;
        armed.insert({r.access, a});
        return 0;
    }
    int16_t ClearBreak(const TduBreakRequest& r, uint32_t count) override {
        EXPECT_EQ(count, 1u);
        const uint64_t a = r.location.GetAddress();
        calls.push_back({'C', a, r.access});
        if (int16_t s = Take(refuseClear, a)) return s;
        EXPECT_EQ(armed.erase({r.access, a}), 1u) << "disarmed twice: " << a;
        return 0;
    }
    int16_t NormalizeLocation(TduBreakRequest&) override { return normalizeStatus; }
    int16_t ListBreakUsage(std::vector<TduBreakUsage>& usage) override {
        if (usageStatus) return usageStatus;
        for (const auto& k : armed) {
            TduBreakUsage u;
            u.location = DkLocation(3, k.second);
            u.access = k.first;
            u.accessText = k.first == 0 ? "Fetch" : "Read";
            u.text = "Hardware breakpoint";
            usage.push_back(u);
        }
        return 0;
    }
    bool AccessKindCovers(int existing, int asked) override { return existing == asked; }

    std::vector<Call> calls;
    std::set<std::pair<int, uint64_t>> armed;  // (kind, address)
    std::map<uint64_t, std::vector<int16_t>> refuseSet, refuseClear;  // answers, one per call
    int16_t normalizeStatus = 0;
    int16_t usageStatus = 0;

private:
    static int16_t Take(std::map<uint64_t, std::vector<int16_t>>& script, uint64_t a) {
        auto it = script.find(a);
        if (it == script.end() || it->second.empty()) return 0;
        const int16_t s = it->second.front();
        it->second.erase(it->second.begin());
        return s;
    }
};

// A fresh kernel with the cpubound example loaded (when the examples are
// built), the fake driver behind the break layer and no session ready yet.
// At the end no break record and no wrong kernel call may be left.
class FakeTargetTest : public ::testing::Test, public KernelWatch {
protected:
    void SetUp() override {
        ASSERT_TRUE(ResetKernelProcess(ProcessReset().WithZones()));
        vkernel::TaskSpace::Instance().Reset();
        DbuSetBreakTarget(&target);
        DbuResetBreakpointSession();
        haveProgram = vkernel::LoadProgram(std::string(EXAMPLES_DIR) + "/cpubound.ihx").ok();
    }
    void TearDown() override {
        EXPECT_EQ(DbuLowLevelRecordCount(), 0u);
        DbuSetBreakTarget(nullptr);
        IfClearArgVars();
        EXPECT_TRUE(k().MissingSlotCalls().empty());
        EXPECT_EQ(Registry().BadCalls(), 0);
    }

    // The first n lines of cpubound.c that hold code (fewer when it has not
    // that many among its first 60).
    static std::vector<int> CodeLines(size_t n) {
        std::vector<int> lines;
        for (int line = 1; line < 60 && lines.size() < n; ++line)
            if (!vkernel::Program().AddressesOf("cpubound.c", line).empty()) lines.push_back(line);
        return lines;
    }

    FakeTarget target;
    bool haveProgram = false;
};
