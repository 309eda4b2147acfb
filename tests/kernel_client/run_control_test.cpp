// Run control: internal kernel breakpoints, the synchronous stop, the run
// state and cycle counter, and the substitute kernel's run with a scripted
// driver (kernel breakpoints as system breaks, hit callbacks between runs).
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_client/dk_callbacks.h"
#include "kernel_client/dk_context.h"
#include "kernel_client/dk_executor.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_zones.h"
#include "platform/kernel/kernel_run.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/process_reset.h"
#include "tests/kernel_client/scripted_driver.h"

namespace {

vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
vkernel::RunControl& RC() { return vkernel::RunControl::Instance(); }
ScriptedDriver& Driver() { return ScriptedDriver::Get(); }

class RunControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Locations are checked against the zone list: a later test has zone 99 refused and zone 1
        // accepted, so the zones must exist before a breakpoint is built.
        ASSERT_TRUE(ResetKernelProcess(ProcessReset().WithZones()));
        // The driver is shared by all tests in the process, so breaks, scripted answers and
        // program points of an earlier test would otherwise leak into this one.
        Driver().Reset();
        DkSetStopPollSleep(nullptr);
    }
    void TearDown() override {
        DkSetStopPollSleep(nullptr);
        EXPECT_TRUE(k().MissingSlotCalls().empty());
        // This check runs after every test, so a breakpoint that clears a handle twice fails the
        // test even when each answer in the body looked right.
        EXPECT_EQ(RC().BadClears(), 0) << "a kernel breakpoint handle cleared twice or never given";
    }
};

DkLocation Code(uint64_t address) { return DkLocation(3, address); }

// --- kernel breakpoints

TEST_F(RunControlTest, TypesArePlacedAsTheirKernelKinds) {
    // Type 4 is placed as two kernel breakpoints, kind 1 and then kind 2, both with the same
    // executor, name and location. Types 0 and 5 lie just outside the range: Set answers -1,
    // nothing is placed, and the Clear that follows still answers 0.
    struct Case {
        int type;
        int16_t status;
        std::vector<int> kinds;
    } cases[] = {{1, 0, {0}}, {2, 0, {1}}, {3, 0, {2}}, {4, 0, {1, 2}}, {0, -1, {}}, {5, -1, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        DkBreakpoint bp(Code(0x120), c.type);
        bp.SetName("probe");
        EXPECT_EQ(bp.Set(), c.status);
        EXPECT_EQ(bp.IsSet(), c.status == 0);
        std::vector<int> kinds;
        for (const auto& b : RC().Breakpoints()) {
            kinds.push_back(b.kind);
            EXPECT_EQ(b.executor, static_cast<DkExecutor*>(&bp));
            EXPECT_EQ(b.name, "probe");
            EXPECT_EQ(b.location.zone, 3);
            EXPECT_EQ(b.location.address, 0x120u);
        }
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(bp.Clear(), 0);
        EXPECT_TRUE(RC().Breakpoints().empty());
    }
}

TEST_F(RunControlTest, SetOnASetBreakpointAsksTheKernelNothing) {
    DkBreakpoint bp(Code(0x40), DkBreakpoint::kCode);
    ASSERT_EQ(bp.Set(), 0);
    // Taken after the first Set, so any further request to the kernel would raise it. The second
    // Set must answer 0 from the breakpoint's own state.
    const int calls = RC().SetCalls();
    EXPECT_EQ(bp.Set(), 0);
    EXPECT_EQ(RC().SetCalls(), calls);
    EXPECT_EQ(RC().Breakpoints().size(), 1u);
}

TEST_F(RunControlTest, TypeAndLocationAreFixedWhileSet) {
    DkBreakpoint bp;
    EXPECT_EQ(bp.SetLocation(DkLocation(99, 0)), -1) << "no zone 99";
    ASSERT_EQ(bp.SetType(DkBreakpoint::kDataWrite), 0);
    ASSERT_EQ(bp.SetLocation(DkLocation(1, 0x10)), 0);
    ASSERT_EQ(bp.Set(), 0);
    // A refused change leaves the old value in place, so the object keeps describing what the
    // kernel holds. After Clear the same change is accepted.
    EXPECT_EQ(bp.SetType(DkBreakpoint::kCode), -1);
    EXPECT_EQ(bp.GetType(), DkBreakpoint::kDataWrite);
    EXPECT_EQ(bp.SetLocation(DkLocation(1, 0x20)), -1);
    EXPECT_EQ(bp.GetLocation().GetAddress(), 0x10u);
    ASSERT_EQ(bp.Clear(), 0);
    EXPECT_EQ(bp.SetType(DkBreakpoint::kCode), 0);
}

TEST_F(RunControlTest, AnUnnamedBreakpointCarriesTheDriverDescription) {
    const char* description = "A module that sets no name";
    DkSetModuleDescription(description);
    DkBreakpoint bp(Code(0x10), DkBreakpoint::kCode);
    // The description stands in for the name in two places: in GetName before the breakpoint is
    // set, and in the record the kernel keeps afterwards.
    EXPECT_EQ(bp.GetName(), description);
    ASSERT_EQ(bp.Set(), 0);
    EXPECT_EQ(RC().Breakpoints().at(0).name, description);
}

TEST_F(RunControlTest, KernelRefusalIsAnsweredAndLeavesItUnset) {
    DkBreakpoint bp(Code(0x10), DkBreakpoint::kCode);
    RC().ScriptSetAnswers({-5});
    EXPECT_EQ(bp.Set(), -5);
    EXPECT_FALSE(bp.IsSet());
    EXPECT_TRUE(RC().Breakpoints().empty());
}

TEST_F(RunControlTest, ReadWritePairIsRolledBackWhenTheWriteHalfFails) {
    DkBreakpoint bp(DkLocation(1, 0x30), DkBreakpoint::kDataReadWrite);
    // Scripted answers are used up one per set request: the read half gets 0, the write half -7.
    // Set must then clear the read half itself, or the kernel would keep half a pair that the
    // module regards as unset.
    RC().ScriptSetAnswers({0, -7});
    EXPECT_EQ(bp.Set(), -7);
    EXPECT_FALSE(bp.IsSet());
    EXPECT_EQ(bp.HeldHandles(), 0);
    EXPECT_TRUE(RC().Breakpoints().empty()) << "the read half was cleared again";
}

TEST_F(RunControlTest, AReadHalfThatCannotBeRolledBackIsNotLost) {
    DkBreakpoint bp(DkLocation(1, 0x30), DkBreakpoint::kDataReadWrite);
    RC().ScriptSetAnswers({0, -7});
    // The rollback's own clear is refused too. Set still answers -7, the reason the pair failed,
    // and not the -3 of the cleanup. The read half's handle is kept, since dropping it would leave
    // a kernel breakpoint nobody could clear.
    RC().ScriptClearAnswers({-3});
    EXPECT_EQ(bp.Set(), -7);
    EXPECT_EQ(bp.HeldHandles(), 1);
    // The next Set gives the leftover up before placing the pair.
    EXPECT_EQ(bp.Set(), 0);
    // Two and not three: had the leftover read half stayed, the kernel would now hold it next to
    // the new pair.
    EXPECT_EQ(RC().Breakpoints().size(), 2u);
    EXPECT_EQ(bp.HeldHandles(), 2);
}

TEST_F(RunControlTest, ClearingAPairWhoseSecondHalfFailsForgetsTheFirst) {
    DkBreakpoint bp(DkLocation(1, 0x30), DkBreakpoint::kDataReadWrite);
    ASSERT_EQ(bp.Set(), 0);
    // The first half clears and its handle is forgotten at once; the second answers -5 and is
    // kept. While one handle remains the breakpoint still counts as set, so a further Clear can
    // finish the job.
    RC().ScriptClearAnswers({0, -5});
    EXPECT_EQ(bp.Clear(), -5);
    EXPECT_TRUE(bp.IsSet());
    EXPECT_EQ(bp.HeldHandles(), 1);
    ASSERT_EQ(RC().Breakpoints().size(), 1u);
    EXPECT_EQ(RC().Breakpoints()[0].kind, 2) << "the write half is left";
    EXPECT_EQ(bp.Clear(), 0) << "retries only the write half";
    EXPECT_FALSE(bp.IsSet());
    EXPECT_TRUE(RC().Breakpoints().empty());
    // TearDown: no handle was cleared twice.
}

TEST_F(RunControlTest, DestructionClearsAndUnlists) {
    {
        // The inner scope ends the breakpoint's life while it is still set, so the checks after it
        // see the work of the destructor alone.
        DkBreakpoint bp(Code(0x50), DkBreakpoint::kCode);
        ASSERT_EQ(bp.Set(), 0);
        const auto listed = DkListBreakpoints();
        EXPECT_NE(std::find(listed.begin(), listed.end(), &bp), listed.end());
    }
    EXPECT_TRUE(RC().Breakpoints().empty());
    EXPECT_TRUE(DkListBreakpoints().empty());
}

TEST_F(RunControlTest, TypeSupportFollowsTheKernelKinds) {
    struct Case {
        std::set<int> kinds;
        // Type 4 needs kinds 1 and 2 together: with {1} only type 2 is supported, with {1, 2}
        // types 2, 3 and 4 are.
        bool t1, t2, t3, t4;
    } cases[] = {{{0, 1, 2}, true, true, true, true},
                 {{0}, true, false, false, false},
                 {{1}, false, true, false, false},
                 {{1, 2}, false, true, true, true}};
    for (const Case& c : cases) {
        RC().SetSupportedKinds(c.kinds);
        EXPECT_EQ(DkIsBreakpointTypeSupported(1), c.t1);
        EXPECT_EQ(DkIsBreakpointTypeSupported(2), c.t2);
        EXPECT_EQ(DkIsBreakpointTypeSupported(3), c.t3);
        EXPECT_EQ(DkIsBreakpointTypeSupported(4), c.t4);
        EXPECT_FALSE(DkIsBreakpointTypeSupported(0));
        EXPECT_FALSE(DkIsBreakpointTypeSupported(5));
    }
}

TEST_F(RunControlTest, CycleCounterComesFromTheKernel) {
    // Starts at 1 so that a counter reading of 0 can be told from a variable nobody wrote.
    uint64_t cycles = 1;
    EXPECT_EQ(DkGetCycleCounter(&cycles), 0);
    EXPECT_EQ(cycles, 0u);
    RC().SetCycles(12345);
    EXPECT_EQ(DkGetCycleCounter(&cycles), 0);
    EXPECT_EQ(cycles, 12345u);
    RC().SetCycleSource([](uint64_t&) { return false; });
    cycles = 7;
    EXPECT_NE(DkGetCycleCounter(&cycles), 0);
    EXPECT_EQ(cycles, 7u) << "left alone when the counter cannot be read";
}

// --- the synchronous stop

int g_sleeps = 0;
std::function<void(int)> g_onSleep;
// Takes the place of the pause between two looks, so no real time passes. At 100 ms a pause, a
// wait of 5 seconds comes to 50 sleeps. The hook runs in the middle of the wait and lets a test
// report a stop there.
void CountingSleep(int ms) {
    EXPECT_EQ(ms, 100);
    ++g_sleeps;
    if (g_onSleep) g_onSleep(g_sleeps);
}

class StopTest : public RunControlTest {
protected:
    void SetUp() override {
        RunControlTest::SetUp();
        g_sleeps = 0;
        g_onSleep = nullptr;
        // Has to follow the base SetUp, which sets the sleep function to null and would undo this.
        DkSetStopPollSleep(&CountingSleep);
    }
    void TearDown() override {
        // Hooks may capture a test's local variables by reference, and those are gone by now.
        g_onSleep = nullptr;
        RunControlTest::TearDown();
    }
};

using IdleStops = vkernel::RunControl::IdleStops;

TEST_F(StopTest, AStopReportedDuringTheCallNeedsNoWait) {
    RC().SetIdleStops(IdleStops::kReportAtOnce);
    // The report arrives before the stop request returns, so the wait must look once before its
    // first sleep.
    EXPECT_EQ(DkStopTargetAndWait(5), 0);
    EXPECT_EQ(g_sleeps, 0);
}

TEST_F(StopTest, MinusOneFromTheKernelAnswersZeroAtOnce) {
    // A target that stands already: the kernel answers -1 and keeps nothing.
    EXPECT_EQ(DkStopTargetAndWait(5), 0);
    EXPECT_EQ(g_sleeps, 0);
    EXPECT_EQ(RC().HeldStops(), 0u);
    // The same answer while a stop would otherwise be held.
    RC().SetIdleStops(IdleStops::kHold);
    // Were -1 treated like other answers, the wait would sleep 50 times and fail, because in this
    // mode no report comes by itself.
    RC().SetStopAnswer(-1);
    EXPECT_EQ(DkStopTargetAndWait(5), 0);
    EXPECT_EQ(g_sleeps, 0);
    EXPECT_EQ(RC().HeldStops(), 0u);
}

TEST_F(StopTest, AnyOtherStatusGoesOnToTheWait) {
    // The kernel's status only decides whether to wait; it is not what the caller gets. Status 5
    // with no report ends in -1 after 50 sleeps, with a report during sleep 2 in 0 after two, and
    // with a report at once in 0 without sleeping.
    struct Case {
        int16_t status;
        IdleStops mode;
        int reportAtSleep;  // 0: never
        int16_t answer;
        int sleeps;
    } cases[] = {
        {5, IdleStops::kHold, 0, -1, 50},
        {5, IdleStops::kHold, 2, 0, 2},
        {5, IdleStops::kReportAtOnce, 0, 0, 0},
        {1, IdleStops::kHold, 0, -1, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        g_sleeps = 0;
        RC().SetStopAnswer(c.status);
        RC().SetIdleStops(c.mode);
        const int reportAt = c.reportAtSleep;
        // The sleep count is raised before the hook runs, so n starts at 1 and a reportAt of 0
        // never matches.
        g_onSleep = [reportAt](int n) {
            if (n == reportAt) RC().ReportStops();
        };
        EXPECT_EQ(DkStopTargetAndWait(5), c.answer);
        EXPECT_EQ(g_sleeps, c.sleeps);
        g_onSleep = nullptr;
        RC().ReportStops();  // a late report still reaches a live stopper
    }
}

TEST_F(StopTest, NoReportWithinTheTimeFailsAfterFiftyLooks) {
    RC().SetIdleStops(IdleStops::kHold);
    EXPECT_EQ(DkStopTargetAndWait(5), -1);
    EXPECT_EQ(g_sleeps, 50);
    // The kernel reports late: the stopper it holds must still be alive.
    EXPECT_EQ(RC().ReportStops(), 1);
}

TEST_F(StopTest, ZeroSecondsDoesNotWait) {
    RC().SetIdleStops(IdleStops::kHold);
    // With no time to wait the answer is -1 straight away, yet the stop request stays with the
    // kernel, which can still report to its stopper afterwards.
    EXPECT_EQ(DkStopTargetAndWait(0), -1);
    EXPECT_EQ(g_sleeps, 0);
    EXPECT_EQ(RC().ReportStops(), 1);
}

TEST_F(StopTest, AReportDuringTheWaitEndsIt) {
    RC().SetIdleStops(IdleStops::kHold);
    g_onSleep = [](int n) {
        if (n == 3) RC().ReportStops();
    };
    EXPECT_EQ(DkStopTargetAndWait(5), 0);
    EXPECT_EQ(g_sleeps, 3);
}

TEST_F(StopTest, AReportFromAnotherThreadIsSeen) {
    RC().SetIdleStops(IdleStops::kHold);
    std::thread reporter;
    // The first sleep starts the reporter and the second waits for it to finish, so the look after
    // the second sleep must find the report. It may also be found after the first, which is why
    // the sleep count has an upper bound and no exact value.
    g_onSleep = [&](int n) {
        if (n == 1) reporter = std::thread([] { RC().ReportStops(); });
        if (n == 2) reporter.join();
    };
    EXPECT_EQ(DkStopTargetAndWait(5), 0);
    EXPECT_LE(g_sleeps, 2) << "seen at the latest once the reporter has finished";
    // If the wait ended after one sleep, the hook never joined. Destroying a thread that is still
    // joinable would terminate the process.
    if (reporter.joinable()) reporter.join();
}

// --- the kernel's run over a scripted driver

struct Probe : DkExecutor {
    // The answer to a hit steers the run: 0 lets it go on, 1 ends it. It is read after onHit has
    // run, so a hook can still change it.
    int answer = 0;
    int hits = 0;
    int stops = 0;
    std::function<void()> onHit;
    int OnBreakpointHit() override {
        ++hits;
        if (onHit) onHit();
        return answer;
    }
    int OnStop() override {
        ++stops;
        return 1;
    }
};

class RunTest : public RunControlTest {
protected:
    void SetUp() override {
        RunControlTest::SetUp();
        RC().SetDriver(Driver().Table());
    }
    // A kernel breakpoint with the probe as executor.
    DkHandle Place(uint64_t address, Probe& probe, int kind = 0) {
        DkKernelBreakpointRecord r{};
        r.location = {3, 0, address};
        r.kind = kind;
        r.name = "probe";
        DkHandle h = nullptr;
        EXPECT_EQ(RC().SetBreakpoint(&r, DkPluginHandle(), &probe, &h), 0);
        return h;
    }
};

TEST_F(RunTest, KernelBreakpointsBecomeSystemBreaks) {
    Probe p;
    DkHandle h = Place(0x200, p, 2);
    ASSERT_EQ(Driver().breaks.size(), 1u);
    EXPECT_EQ(Driver().breaks[0].access, 2);
    EXPECT_EQ(Driver().breaks[0].text, "probe");
    EXPECT_EQ(Driver().breaks[0].location.address, 0x200u);
    EXPECT_EQ(RC().ClearBreakpoint(h), 0);
    EXPECT_TRUE(Driver().breaks.empty());
}

TEST_F(RunTest, DriverRefusalsReachTheModule) {
    Probe p;
    DkKernelBreakpointRecord r{};
    r.location = {3, 0, 0x10};
    DkHandle h = nullptr;
    // The driver's status comes back unchanged, and the kernel keeps no breakpoint the driver did
    // not take.
    Driver().setAnswers = {10};
    EXPECT_EQ(RC().SetBreakpoint(&r, DkPluginHandle(), &p, &h), 10);
    EXPECT_TRUE(RC().Breakpoints().empty());
    h = Place(0x10, p);
    Driver().clearAnswers = {-1};
    EXPECT_EQ(RC().ClearBreakpoint(h), -1);
    EXPECT_EQ(RC().Breakpoints().size(), 1u) << "kept so the clear can be repeated";
    EXPECT_EQ(RC().ClearBreakpoint(h), 0);
}

TEST_F(RunTest, RunsOnWhileEveryExecutorSaysGoOn) {
    Probe a, b;
    Place(0x100, a);
    Place(0x200, b);
    // Each point is an address the target reaches. 0x150 has no break and is passed over, so the
    // stops are 0x100, 0x200 and 0x100: three executor calls, and a fourth pass that runs to the
    // end of the program.
    for (uint64_t address : {0x100, 0x150, 0x200, 0x100}) Driver().program.push_back({address, 0});
    const vkernel::RunOutcome out = RC().Go();
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(a.hits, 2);
    EXPECT_EQ(b.hits, 1);
    EXPECT_EQ(out.passes, 4) << "three stops at breaks, then the halt";
    EXPECT_EQ(out.executorCalls, 3);
    EXPECT_FALSE(out.executorStop);
    EXPECT_TRUE(out.hostBreaks.empty());
}

TEST_F(RunTest, AnExecutorThatAsksToStopEndsTheRun) {
    Probe a, b;
    b.answer = 1;
    Place(0x100, a);
    Place(0x200, b);
    // The first stop goes on because a answers 0; the second, at 0x200, ends the run because b
    // answers 1. The last point is therefore still in the program and a is hit once.
    for (uint64_t address : {0x100, 0x200, 0x100}) Driver().program.push_back({address, 0});
    const vkernel::RunOutcome out = RC().Go();
    EXPECT_TRUE(out.executorStop);
    EXPECT_EQ(out.passes, 2);
    EXPECT_EQ(a.hits, 1);
    EXPECT_EQ(Driver().program.size(), 1u) << "the rest of the program is not run";
}

TEST_F(RunTest, AHostSystemBreakStopsTheRun) {
    Probe a;
    Place(0x100, a);
    DkHostBreakRecord host{{3, 0, 0x300}, 0, "host", 0};
    DkHandle hostHandle = nullptr;
    // Set in the driver and not through the kernel's run control, so no executor belongs to it.
    // The run ends at 0x300 and hands back the driver's handle, before the second 0x100 is
    // reached.
    ASSERT_EQ(Driver().Table()->SetSystemBreak(&host, &hostHandle), 0);
    for (uint64_t address : {0x100, 0x300, 0x100}) Driver().program.push_back({address, 0});
    const vkernel::RunOutcome out = RC().Go();
    EXPECT_EQ(out.hostBreaks, std::vector<DkHandle>{hostHandle});
    EXPECT_EQ(a.hits, 1);
}

TEST_F(RunTest, ADriverStopReasonEndsTheRunAfterTheCallbacks) {
    Probe a;
    Place(0x100, a);
    // The trailing 2 comes out as the status of the run. The same point also hits a breakpoint,
    // whose executor is called first; its answer of 0 does not keep the run going.
    Driver().program.push_back({0x100, 0, false, 0, 2});
    Driver().program.push_back({0x100, 0});
    const vkernel::RunOutcome out = RC().Go();
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(a.hits, 1);
    EXPECT_EQ(out.passes, 1);
}

TEST_F(RunTest, CallbacksMaySetAndClearBreakpoints) {
    Probe entry, back;
    DkHandle backHandle = nullptr;
    DkHandle entryHandle = Place(0x100, entry);
    // The first hit at 0x100 places a breakpoint at 0x180. The hit there clears both, including
    // the one being reported at that moment, so the kernel must cope with its list changing during
    // callbacks. The last two points then pass without a stop.
    entry.onHit = [&] { backHandle = Place(0x180, back); };
    back.onHit = [&] {
        EXPECT_EQ(RC().ClearBreakpoint(backHandle), 0);
        EXPECT_EQ(RC().ClearBreakpoint(entryHandle), 0);
    };
    for (uint64_t address : {0x100, 0x180, 0x100, 0x180}) Driver().program.push_back({address, 0});
    RC().Go();
    EXPECT_EQ(entry.hits, 1);
    EXPECT_EQ(back.hits, 1);
    EXPECT_TRUE(Driver().breaks.empty());
    EXPECT_TRUE(RC().Breakpoints().empty());
}

TEST_F(RunTest, TheTargetRunsOnlyInsideTheDriversGo) {
    Probe a;
    Place(0x100, a);
    // Each starts at the opposite of what is expected, so a hook that never ran fails the test
    // too.
    bool runningInGo = false, runningInCallback = true;
    Driver().onStop = [&](const ScriptedDriver::Point&) { runningInGo = DkIsTargetRunning(); };
    a.onHit = [&] { runningInCallback = DkIsTargetRunning(); };
    Driver().program.push_back({0x100, 0});
    EXPECT_FALSE(DkIsTargetRunning());
    RC().Go();
    EXPECT_TRUE(runningInGo);
    EXPECT_FALSE(runningInCallback);
    EXPECT_FALSE(DkIsTargetRunning());
}

TEST_F(RunTest, AStopRequestedDuringARunIsReportedWhenItEnds) {
    Probe a, stopper;
    Place(0x100, a);
    // The request is made from inside a hit callback and accepted with 0. The run then ends
    // although the executor answered 0, so the second 0x100 is not reached, and the stopper hears
    // of the stop once.
    a.onHit = [&] { EXPECT_EQ(RC().StopTarget(DkPluginHandle(), &stopper), 0); };
    for (uint64_t address : {0x100, 0x100}) Driver().program.push_back({address, 0});
    const vkernel::RunOutcome out = RC().Go();
    EXPECT_TRUE(out.stopRequested);
    EXPECT_EQ(a.hits, 1);
    EXPECT_EQ(stopper.stops, 1);
}

TEST_F(RunTest, AtAnEntryTheCallerIsTheReturnAddressOnTheStack) {
    // The 8051 stack grows upward and SP points at the last byte pushed. With SP at 0x09 the high
    // byte 0x12 is there and the low byte 0x34 one below, which gives 0x1234 in zone 3.
    RC().SetFrameProvider(vkernel::Entry8051CallerFrames);
    Driver().memory[{2, 0x81}] = 0x09;  // SP
    Driver().memory[{0, 0x08}] = 0x34;  // return address, low byte first
    Driver().memory[{0, 0x09}] = 0x12;
    Probe a;
    Place(0x100, a);
    DkLocation caller;
    int16_t status = -1;
    a.onHit = [&] { status = DkExecutionContext().GetParent().GetLocation(caller); };
    Driver().program.push_back({0x100, 0});
    RC().Go();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(caller.GetZoneId(), 3);
    EXPECT_EQ(caller.GetAddress(), 0x1234u);

    // A stack that cannot be read gives no caller.
    Driver().memory.erase({0, 0x09});
    status = -1;
    Driver().program.push_back({0x100, 0});
    RC().Go();
    EXPECT_NE(status, 0);
}

TEST_F(RunTest, WithoutADriverThereIsNoRun) {
    // Takes away the driver that SetUp installed; Go must answer -1 without one.
    RC().SetDriver(nullptr);
    EXPECT_EQ(RC().Go().status, -1);
}

}  // namespace
