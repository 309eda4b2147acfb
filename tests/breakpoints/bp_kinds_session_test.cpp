// The breakpoint kinds this driver never sets up, made by the test in a
// session on the simulated device, whose hardware breaks on instruction
// fetches only: data, immediate and trace breakpoints cannot be armed
// there, a simple code breakpoint stops the run, and "__setDataBreak"
// answers 0.
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbu_data_breakpoint.h"
#include "breakpoints/dbu_immediate_breakpoint.h"
#include "breakpoints/dbu_simple_code_breakpoint.h"
#include "breakpoints/dbu_trace_startstop_breakpoint.h"
#include "platform/kernel/kernel_values.h"
#include "tests/breakpoints/driver_session.h"

namespace {

using vkernel::KValue;
using vkernel::LogLine;

// Runs breakpoints of four kinds against a live session of the "calls" program and checks what the
// driver really arms. The fixture owns the categories; the tests create breakpoints in them by
// name through the kernel registry, enable them, and read the outcome from the armed addresses,
// the log and the hit list. The categories are made before the session is started, and the log is
// emptied last so that a test compares only its own lines. On the way down breakpoints go first,
// then their categories, then the session.
class BreakpointKindSession : public DriverSession {
protected:
    BreakpointKindSession() : DriverSession("calls", {"twice", "depth"}) {}
    void SetUp() override {
        DriverSession::SetUp();
        // A skipped or failed base setup leaves the four pointers null, which TearDown has to cope
        // with.
        if (IsSkipped() || HasFatalFailure()) return;
        data.reset(new Dbu::DataBpCategory(false, false));
        immediate.reset(new Dbu::ImmBpCategory());
        start.reset(new Dbu::TraceStartBpCategory());
        simple.reset(new Dbu::SimpleCodeBpCategory());
        // Starts the session. Without it, enabling would only mark a breakpoint and nothing would
        // be armed or refused.
        k().PostEvent(7);
        TakeLog();
    }
    void TearDown() override {
        for (BfUserBreakCategoryProvider* category :
             std::vector<BfUserBreakCategoryProvider*>{data.get(), immediate.get(), start.get(), simple.get()}) {
            // Null after an early return from SetUp, or when a test has dropped the category
            // itself.
            if (!category) continue;
            for (DkUserBreakpointBase* bp : DkGetUserBreakpoints(category)) DbuDiscardUserBreakpoint(bp);
        }
        data.reset();
        immediate.reset();
        start.reset();
        simple.reset();
        DriverSession::TearDown();
    }

    std::unique_ptr<Dbu::DataBpCategory> data;
    std::unique_ptr<Dbu::ImmBpCategory> immediate;
    std::unique_ptr<Dbu::TraceStartBpCategory> start;
    std::unique_ptr<Dbu::SimpleCodeBpCategory> simple;
};

TEST_F(BreakpointKindSession, OnlyFetchBreakpointsCanBeArmed) {
    const std::string depth = "depth";
    const struct Case {
        const char* category;
        std::string location;
        int kind;
    } cases[] = {
        {"STD_DATA", depth, 2},
        {"STD_DATA", depth, 4},
        {"STD_IMM", depth, 3},
        {"STD_TRACE_START", At(Address("twice")), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.category) + " " + std::to_string(c.kind));
        // Creating succeeds even for a kind the device cannot arm; the refusal comes only with
        // SetEnabled.
        const DkHandle h = Registry().CreateAt(Registry().CategoryNamed(c.category), c.location, c.kind);
        ASSERT_NE(h, nullptr);
        EXPECT_FALSE(Registry().SetEnabled(h, true));
        EXPECT_FALSE(Registry().IsEnabled(h));
        EXPECT_TRUE(Armed().empty());
        EXPECT_EQ(TakeLog(), (std::vector<LogLine>{{1, "Failed to set breakpoint: Driver error."}}));
        EXPECT_TRUE(Registry().Delete(h));
    }
    // A refused breakpoint must leave no low-level record either, so four refusals still add up to
    // none.
    EXPECT_EQ(DbuLowLevelRecordCount(), 0u);
}

TEST_F(BreakpointKindSession, ASimpleCodeBreakpointStopsTheRun) {
    const uint64_t twice = Address("twice");
    const DkHandle h = Registry().CreateAt(Registry().CategoryNamed("STD_SIMPLE_CODE"), At(twice), 1);
    ASSERT_TRUE(Registry().SetEnabled(h, true));
    EXPECT_EQ(Armed(), (std::vector<uint32_t>{static_cast<uint32_t>(twice)}));
    EXPECT_EQ(Go(), 2);
    EXPECT_EQ(Pc(), twice);
    EXPECT_EQ(TakeLog(), (std::vector<LogLine>{{1, "Breakpoint hit: Simple Code @ " + At(twice)}}));
    std::list<int> hits;
    DbuCopyBreakpointHitList(hits);
    EXPECT_EQ(hits, std::list<int>{Registry().Id(h)});
}

TEST_F(BreakpointKindSession, SetDataBreakAnswersZeroInThisDriver) {
    // The driver's own table; the test's Data category is not the driver's.
    data.reset();
    // With the category gone, both ways of finding it answer null, and the macro has nowhere to
    // create a breakpoint.
    EXPECT_EQ(Dbu::DataBpCategory::Current(), nullptr);
    EXPECT_EQ(DbuGetBpCategory(kDbuBpData), nullptr);
    vkernel::RegisterModuleMacros();
    const vkernel::MacroCallResult r =
        vkernel::CallMacro("__setDataBreak", {KValue::String("depth"), KValue::Integer(0), KValue::String(""),
                                              KValue::String("TRUE"), KValue::String("WR"), KValue::String("")});
    // The call itself succeeds and hands back a value; only that value, 0, says that no breakpoint
    // was made.
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(r.handed);
    EXPECT_EQ(r.result.integer, 0);
    EXPECT_TRUE(DkGetAllUserBreakpoints().empty());
}

}  // namespace
