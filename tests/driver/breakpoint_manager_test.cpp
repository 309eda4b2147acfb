// The hardware breakpoint and the breakpoint manager against the simulated
// device, with fault injection and scripted stop decisions.
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/dbu_error.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_zones.h"
#include "platform/adapter/sidebug_ordinals.h"
#include "platform/ide/corvane.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/breakpoints/scripted_stops.h"
#include "tests/common/process_reset_device.h"
#include "tests/driver/sim_target.h"

namespace {

using simtarget::PacedSilabsEmu;

// Drives the emulator and its breakpoint manager against the simulated device and compares what
// they return with what the adapter was asked to do. A break set through the emulator becomes one
// adapter call and one record in the static TduEmulatorBreakpointList, so tests look at the
// status, the call log and that list together. Go and Step run the target, and ScriptedStops
// supplies the decision when a breakpoint matches. The helpers build requests in zone 3 and read
// the log and the list. The fixture clears the log last, so counts start after the connection is
// made.
TduBreakRequest Fetch(uint64_t address, int access = TduBreakRequest::kFetch) {
    TduBreakRequest r;
    r.location = DkLocation(3, address);
    r.access = access;
    return r;
}

// Counts the logged calls of one ordinal, which also lets a test prove that the adapter was not
// called. The log is copied first so that both iterators belong to one container.
int Calls(int ordinal) {
    const auto log = sisim::CallLog();
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&](const sisim::CallRecord& c) { return c.ordinal == ordinal; }));
}

// Keeps the order of the calls, for tests where one must come before another.
std::vector<int> Ordinals() {
    std::vector<int> out;
    for (const auto& c : sisim::CallLog()) out.push_back(c.ordinal);
    return out;
}

// Lists the numbers in the order of the records, not sorted, so reuse of a freed number shows as a
// change of order.
std::vector<int> ResourceNumbers() {
    std::vector<int> out;
    for (const auto& r : TduEmulatorBreakpointList::Copy()) out.push_back(r.resourceNumber);
    return out;
}

class HardwareBreakpoints : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulated clock moves only as the test lets it, which makes it possible to catch the
        // target in the middle of a run.
        ASSERT_TRUE(ResetDeviceProcess(ProcessReset().WithZones(), sisim::WorldConfig(), DeviceClock::kAdvancedByTest));
        emu.reset(new PacedSilabsEmu);
        // The tests put their code on the device: a download only ends the load phase.
        emu->SetSuppressDownload(true);
        ASSERT_TRUE(simtarget::ConnectAndStart(*emu));
        // Takes pointers to the emulator and its manager, so the emulator has to exist first.
        stops.reset(new ScriptedStops(emu.get(), &Hardware()));
        // 0000: INC A; 0001: SJMP 0000
        const uint8_t loop[] = {0x04, 0x80, 0xFD};
        // The jump's operand 0xFD is -3, counted from the next instruction at 0003, which leads
        // back to 0000. The loop never ends by itself, and it passes 0001 on each round.
        ASSERT_TRUE(sisim::WriteMemory(sisim::Space::Code, 0, loop, sizeof loop));
        sisim::ClearCallLog();
    }
    void TearDown() override {
        // Released before the emulator, because it holds pointers into it.
        stops.reset();
        emu.reset();
        SettleDeviceProcess();
    }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
    TduBreakpointManager& Hardware() { return emu->HardwareManager(); }

    std::unique_ptr<PacedSilabsEmu> emu;
    std::unique_ptr<ScriptedStops> stops;
};

TEST_F(HardwareBreakpoints, FourResourcesThenTheFifthIsRefusedQuietly) {
    // Numbers are given from 0 upwards, so 0x10 gets 0 and 0x40 gets 3, the last one.
    for (uint64_t a : {0x10, 0x20, 0x30, 0x40}) EXPECT_EQ(emu->SetBreak(Fetch(a), 1), 0);
    EXPECT_EQ(ResourceNumbers(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(sisim::ArmedBreakpoints(), (std::vector<uint32_t>{0x10, 0x20, 0x30, 0x40}));
    sisim::ClearCallLog();
    EXPECT_EQ(emu->SetBreak(Fetch(0x50), 1), -1);
    EXPECT_EQ(Calls(SIDEBUG_ORD_SET_CODE_BREAKPOINT), 0) << "no resource: the adapter is not asked";
    EXPECT_TRUE(k().LogLines().empty());
    EXPECT_FALSE(Hardware().IsResourceFree(2, -10, -10));
    EXPECT_EQ(Hardware().FindFreeResource(-10, -10), -1);

    // The freed number is the next one given.
    EXPECT_EQ(emu->ClearBreak(Fetch(0x20), 1), 0);
    EXPECT_TRUE(Hardware().IsResourceFree(1, -10, -10));
    EXPECT_EQ(emu->SetBreak(Fetch(0x60), 1), 0);
    EXPECT_EQ(ResourceNumbers(), (std::vector<int>{0, 2, 3, 1}));
    EXPECT_EQ(sisim::ArmedBreakpoints().size(), 4u);
    EXPECT_EQ(emu->ClearBreak(Fetch(0x20), 1), -1) << "no longer armed";
}

TEST_F(HardwareBreakpoints, ResourceQueries) {
    ASSERT_EQ(emu->SetBreak(Fetch(0x10), 1), 0);
    ASSERT_EQ(emu->SetBreak(Fetch(0x11), 1), 0);
    ASSERT_EQ(emu->ClearBreak(Fetch(0x10), 1), 0);  // numbers in use: 1
    struct Case {
        // The pair -10, -10 is what the emulator's hardware breakpoints answer to in these
        // queries.
        int number, resourceKind, kind;
        bool free;
    };
    const Case cases[] = {
        {0, -10, -10, true}, {1, -10, -10, false}, {3, -10, -10, true},
        {4, -10, -10, false},  // above the range
        {1, -20, -20, false},  // a kind the emulator does not have
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hardware().IsResourceFree(c.number, c.resourceKind, c.kind), c.free) << c.number;
    // The lowest free number is offered first: 0 was given back while 1 is still in use.
    EXPECT_EQ(Hardware().FindFreeResource(-10, -10), 0);
    EXPECT_EQ(Hardware().FindFreeResource(-20, -20), -1);
    EXPECT_TRUE(emu->AccessKindCovers(1, 1));
    EXPECT_FALSE(emu->AccessKindCovers(3, 1));
}

TEST_F(HardwareBreakpoints, OnlyFetchRequestsAreServed) {
    // These access values are data reads, writes and both, as the usage texts further down show.
    // They are refused before an adapter call or a record is made.
    for (int access : {1, 2, 3}) EXPECT_EQ(emu->SetBreak(Fetch(0x10, access), 1), -1) << access;
    EXPECT_EQ(Calls(SIDEBUG_ORD_SET_CODE_BREAKPOINT), 0);
    EXPECT_TRUE(TduEmulatorBreakpointList::IsEmpty());
}

TEST_F(HardwareBreakpoints, ARefusedSetLeavesNothingBehind) {
    // Only the next call fails, so the second set below goes through without further preparation.
    sisim::FailNext(SIDEBUG_ORD_SET_CODE_BREAKPOINT, 1);
    EXPECT_EQ(emu->SetBreak(Fetch(0x10), 1), -1);
    EXPECT_EQ(k().LogLines(), (std::vector<vkernel::LogLine>{{1, "Failed to set hardware breakpoint"}}));
    EXPECT_TRUE(TduEmulatorBreakpointList::IsEmpty());
    EXPECT_TRUE(sisim::ArmedBreakpoints().empty());
    EXPECT_EQ(emu->SetBreak(Fetch(0x10), 1), 0);
    EXPECT_EQ(ResourceNumbers(), (std::vector<int>{0})) << "the number was not used up";
    // A clear the adapter refuses keeps the record.
    sisim::FailNext(SIDEBUG_ORD_SET_CODE_BREAKPOINT, 1);
    // Setting and clearing use the same ordinal with a different first argument, so the same fault
    // also hits a clear. Because the record stays, the clear can be tried again, and that
    // succeeds.
    EXPECT_EQ(emu->ClearBreak(Fetch(0x10), 1), -1);
    EXPECT_EQ(ResourceNumbers(), (std::vector<int>{0}));
    EXPECT_EQ(emu->ClearBreak(Fetch(0x10), 1), 0);
    EXPECT_TRUE(TduEmulatorBreakpointList::IsEmpty());
    EXPECT_TRUE(sisim::ArmedBreakpoints().empty());
}

TEST_F(HardwareBreakpoints, WithoutAResourceEverySetIsRefused) {
    // No resource is added to this manager, so it has nothing that could take a request, although
    // it shares the driver with the fixture's manager.
    TduBreakpointManager empty(static_cast<TduDriver&>(*emu));
    EXPECT_EQ(empty.SetBreak(Fetch(0x10), 1), -1);
    EXPECT_EQ(empty.ClearBreak(Fetch(0x10), 1), -1);
}

TEST_F(HardwareBreakpoints, UsageTexts) {
    ASSERT_EQ(emu->SetBreak(Fetch(0x1234), 1), 0);
    // Records of other resources, as other breakpoint hardware would keep them.
    struct Extra {
        int access;
        const char* accessText;
    };
    // A record's own access text counts only when the access value has no standard name: 3 stays
    // "Read/Write" despite "ignored", 7 shows "Trace", and 8 with an empty text becomes
    // "<unknown>".
    for (const Extra& e : {Extra{1, ""}, Extra{2, ""}, Extra{3, "ignored"}, Extra{7, "Trace"}, Extra{8, ""}}) {
        TduEmulatorBreakpoint r;
        r.request = Fetch(0x100 + e.access, e.access);
        // A kind other than the hardware breakpoints' -10; the listing still includes these
        // records, since it covers the whole list.
        r.resourceKind = -30;
        r.resourceNumber = e.access;
        r.text = "Other";
        r.accessText = e.accessText;
        TduEmulatorBreakpointList::Add(r);
    }
    std::vector<TduBreakUsage> usage;
    EXPECT_EQ(Hardware().ListUsage(usage), 0);
    std::vector<std::string> access, text;
    for (const auto& u : usage) {
        access.push_back(u.accessText);
        text.push_back(u.text);
    }
    EXPECT_EQ(access, (std::vector<std::string>{"Fetch", "Read", "Write", "Read/Write", "Trace", "<unknown>"}));
    EXPECT_EQ(text[0], "Hardware breakpoint");
    EXPECT_EQ(usage[0].location.GetAddress(), 0x1234u);
    EXPECT_EQ(usage[3].access, 3);
    EXPECT_EQ(TduJoinBreakUsage({}), "No breakpoints set.");
    // The line break stands between entries only, with none after the last.
    EXPECT_EQ(TduJoinBreakUsage({usage[0], usage[1]}), "Hardware breakpoint\r\nOther");
}

TEST_F(HardwareBreakpoints, GoStopsWhereABreakpointAsksTo) {
    ASSERT_EQ(stops->Arm(0x0001), 0);
    // Starts at -1 so that the 0 found afterwards must have been written by Go.
    int hits = -1;
    // Status 2 means a breakpoint asked for the stop. From 0000 the target executes INC A and
    // halts at 0001.
    EXPECT_EQ(emu->Go(&hits), 2);
    EXPECT_EQ(hits, 0);
    EXPECT_EQ(sisim::Pc(), 1);
    const auto matched = stops->Hits();
    ASSERT_EQ(matched.size(), 1u);
    EXPECT_EQ(matched[0].location.GetZoneId(), 3);
    EXPECT_EQ(matched[0].location.GetAddress(), 1u);
    EXPECT_EQ(emu->GetExecCount(), 1u);
}

// One scripted run: 0 goes on, 2 stops at the breakpoint with status 2, and 1 is a host break,
// which gives status 0 and one hit.
struct LoopCase {
    std::vector<int> answers;  // of the stop matches, in order
    int16_t status;
    int hits;
    int runs;
};

TEST_F(HardwareBreakpoints, GoRunsAgainWhileTheBreakpointsSayGoOn) {
    const LoopCase cases[] = {
        {{0, 0, 2}, 2, 0, 3},  // go on twice, then stop
        {{0, 1}, 0, 1, 2},     // a host break ends the run with its count
        {{1}, 0, 1, 1},
    };
    ASSERT_EQ(stops->Arm(0x0001), 0);
    // The breakpoint stays armed and the PC is not reset between rows. With answers 0, 0, 2 the
    // target runs three times: two matches send it on and the third ends Go.
    for (const LoopCase& c : cases) {
        sisim::ClearCallLog();
        stops->Script(c.answers);
        int hits = -1;
        EXPECT_EQ(emu->Go(&hits), c.status);
        EXPECT_EQ(hits, c.hits);
        EXPECT_EQ(Calls(SIDEBUG_ORD_RUN), c.runs);
        // One match for each answer: none was left over and none was asked for twice.
        EXPECT_EQ(stops->Hits().size(), c.answers.size());
    }
}

TEST_F(HardwareBreakpoints, StopEndsAGoOnLoop) {
    ASSERT_EQ(stops->Arm(0x0001), 0);
    // Far more go-on answers than the test uses, so the loop can end only through Stop.
    stops->Script(std::vector<int>(100, 0));
    // During the first two runs the clock advances and the target reaches the breakpoint. In the
    // third it is not advanced, so the target is still running when Stop arrives. That accounts
    // for three runs, two matches and one halt.
    emu->onPoll = [&] {
        if (Calls(SIDEBUG_ORD_RUN) == 3)
            emu->Stop();  // the host's stop, arriving during the third run
        else
            sisim::Advance(100000);
    };
    int hits = -1;
    EXPECT_EQ(emu->Go(&hits), 0);
    EXPECT_EQ(hits, 0);
    EXPECT_EQ(Calls(SIDEBUG_ORD_RUN), 3);
    EXPECT_EQ(Calls(SIDEBUG_ORD_HALT), 1) << "the running target is halted";
    EXPECT_FALSE(sisim::Running());
    EXPECT_EQ(stops->Hits().size(), 2u);
}

TEST_F(HardwareBreakpoints, StepAndItsStopDecision) {
    ASSERT_EQ(stops->Arm(0x0001), 0);
    int hits = -1;
    // The step from 0000 lands on the armed 0001 and reports 2. The next one executes the jump
    // back to 0000, where nothing is armed, and reports 0.
    EXPECT_EQ(emu->Step(&hits), 2) << "stepped onto the breakpoint";
    EXPECT_EQ(sisim::Pc(), 1);
    EXPECT_EQ(emu->Step(&hits), 0);
    EXPECT_EQ(sisim::Pc(), 0);
    EXPECT_EQ(Calls(SIDEBUG_ORD_STEP), 2);
    EXPECT_EQ(Calls(SIDEBUG_ORD_RUN), 0);
}

TEST_F(HardwareBreakpoints, RunFailuresAnswerMinusOne) {
    int hits = 0;
    // Each fault is used up by one call, so the step below fails through its own fault and not
    // through this one.
    sisim::FailNext(SIDEBUG_ORD_RUN, 1);
    EXPECT_EQ(emu->Go(&hits), -1);
    sisim::FailNext(SIDEBUG_ORD_STEP, 1);
    EXPECT_EQ(emu->Step(&hits), -1);
}

TEST_F(HardwareBreakpoints, CachesAreWrittenBackBeforeTheRun) {
    ASSERT_EQ(emu->Download(nullptr), 0);  // switches the caches on
    const uint8_t value = 0x3C;
    uint8_t status = 0xFF;
    ASSERT_EQ(emu->WriteMemory(DkLocation(1, 0x20), 1, &value, &status), 0);
    uint8_t device = 0;
    // Reads the simulated memory directly, past the driver and its cache, so it shows what the
    // device really holds.
    sisim::ReadMemory(sisim::Space::Xdata, 0x20, &device, 1);
    EXPECT_NE(device, 0x3C) << "held in the cache";
    ASSERT_EQ(stops->Arm(0x0001), 0);
    // Cleared here so that the write found below can only have come from Go.
    sisim::ClearCallLog();
    int hits = 0;
    EXPECT_EQ(emu->Go(&hits), 2);
    const auto order = Ordinals();
    const auto write = std::find(order.begin(), order.end(), SIDEBUG_ORD_WRITE_XDATA);
    // Fatal, because the comparison of positions below means nothing if no write was logged.
    ASSERT_NE(write, order.end());
    EXPECT_LT(write - order.begin(), std::find(order.begin(), order.end(), SIDEBUG_ORD_RUN) - order.begin());
    sisim::ReadMemory(sisim::Space::Xdata, 0x20, &device, 1);
    EXPECT_EQ(device, 0x3C);
}

// A resource of another kind: the manager picks the resource that owns the
// break under the PC to run over it.
class FakeResource : public TduEmulatorBasicBreakpoint {
public:
    FakeResource(int kind, bool stops) : kind_(kind), stops_(stops) {}
    // Set and Clear refuse everything; the test puts the records for these resources into the list
    // itself.
    int16_t Set(const TduBreakRequest&, uint32_t) override { return -1; }
    int16_t Clear(const TduEmulatorBreakpoint&, uint32_t) override { return -1; }
    // True ends the manager's search at this resource, false lets it look further.
    bool StopsHitSearch() override { return stops_; }
    int16_t StepOver(int& hits) override { return Note(hits, "step"); }
    int16_t GoOver(int& hits) override { return Note(hits, "go"); }
    int GetResourceKind() override { return kind_; }
    std::vector<std::string> calls;

private:
    // Logs which entry was used and answers 2, the status of a breakpoint stop, so the caller can
    // tell this result from a plain step's 0.
    int16_t Note(int& hits, const char* what) {
        calls.push_back(what);
        hits = 0;
        return 2;
    }
    int kind_;
    bool stops_;
};

TEST_F(HardwareBreakpoints, TheResourceUnderThePcRunsOverIt) {
    // Declared before the manager, which is given their addresses, so they are destroyed after it.
    FakeResource first(-20, true), second(-30, false);
    TduBreakpointManager manager(static_cast<TduDriver&>(*emu));
    manager.AddResource(&first);
    manager.AddResource(&second);
    // The fixture's real hardware resource is added too, but no record of its kind is in the list.
    manager.AddResource(Hardware().Resources().front());
    TduEmulatorBreakpoint r;
    r.request = Fetch(0);  // where the PC stands
    // The record of kind -30 goes in first. Its resource does not end the search, so a manager
    // that simply took the first record would call the second resource, and the lists of calls
    // below would show it.
    r.resourceKind = -30;
    r.resourceNumber = 0;
    TduEmulatorBreakpointList::Add(r);
    r.resourceKind = -20;
    TduEmulatorBreakpointList::Add(r);
    int hits = 0;
    // Both records match; the search stops at the resource that says so.
    EXPECT_EQ(manager.Go(hits), 2);
    EXPECT_EQ(manager.Step(hits), 2);
    EXPECT_EQ(first.calls, (std::vector<std::string>{"go", "step"}));
    EXPECT_TRUE(second.calls.empty());
    EXPECT_EQ(Calls(SIDEBUG_ORD_RUN) + Calls(SIDEBUG_ORD_STEP), 0) << "the emulator itself did not run";

    // Away from the records the emulator runs.
    ASSERT_EQ(TdSiDebug::Instance().WritePc(5), 0);
    // No record lies at address 5, so the manager passes the step to the emulator, which reaches
    // the adapter once and reports 0.
    EXPECT_EQ(manager.Step(hits), 0);
    EXPECT_EQ(Calls(SIDEBUG_ORD_STEP), 1);
}

// Usage listings come from threads that do not hold the access lock.
TEST(BreakpointThreads, UsageIsListedWhileBreaksComeAndGo) {
    ASSERT_TRUE(ResetDeviceProcess(ProcessReset().WithZones(), sisim::WorldConfig(), DeviceClock::kAdvancedByTest));
    // Each of the 300 rounds makes four breakpoint calls, which would otherwise leave 1200 records
    // nobody reads.
    sisim::SetCallLogEnabled(false);
    TdSilabsEmu emu;
    ASSERT_TRUE(simtarget::ConnectAndStart(emu));
    // Uses the emulator by reference, so it has to be joined before the emulator goes out of
    // scope.
    std::thread lister([&] {
        for (int i = 0; i < 300; ++i) {
            std::vector<TduBreakUsage> usage;
            emu.HardwareManager().ListUsage(usage);
            // A fatal check inside the lambda leaves only the lambda; the main thread carries on.
            for (const auto& u : usage) ASSERT_EQ(u.text, "Hardware breakpoint");
            // The main thread holds at most two breaks at a time, so 0, 1 and 2 entries are all
            // valid, depending on when the listing falls.
            ASSERT_LE(usage.size(), 2u);
        }
    });
    // Every round ends with both breaks cleared, so the resources cannot run out and the list is
    // empty after the last round.
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(emu.SetBreak(Fetch(0x100), 1), 0);
        ASSERT_EQ(emu.SetBreak(Fetch(0x200), 1), 0);
        ASSERT_EQ(emu.ClearBreak(Fetch(0x100), 1), 0);
        ASSERT_EQ(emu.ClearBreak(Fetch(0x200), 1), 0);
    }
    lister.join();
    EXPECT_TRUE(TduEmulatorBreakpointList::IsEmpty());
    // The switch belongs to the simulation and not to this test, so it is turned back on for tests
    // that count calls.
    sisim::SetCallLogEnabled(true);
}

}  // namespace
