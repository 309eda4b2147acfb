// Code breakpoints in a whole session through the driver table on the
// simulated device, with the calls example: arming when the session becomes
// ready, sharing of the hardware breakpoints, conditions and skip counts in
// the run loop, host system breaks beside user breakpoints, the arming
// failure of a fifth hardware breakpoint, and a condition that deletes its
// own breakpoint during the stop.
#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbu_code_breakpoint.h"
#include "breakpoints/dbu_system_macros.h"
#include "kernel_client/dk_callbacks.h"
#include "kernel_client/dk_macros.h"
#include "kernel_client/dk_value.h"
#include "platform/adapter/sidebug_ordinals.h"
#include "platform/kernel/kernel_values.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/breakpoints/driver_session.h"

namespace {

using vkernel::LogLine;

// Counts over the whole simulated call log, so the numbers add up through a test: a check after a
// later step compares the total so far, not the calls of that step.
int Calls(int ordinal) {
    const auto log = sisim::CallLog();
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&](const sisim::CallRecord& c) { return c.ordinal == ordinal; }));
}

class BreakpointSession : public DriverSession {
protected:
    // The list holds every symbol the tests below look up, code through Address and the variable
    // depth through Byte.
    BreakpointSession() : DriverSession("calls", {"fib", "twice", "inc", "apply", "done", "depth"}) {}
    void SetUp() override {
        DriverSession::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function, so it has
        // to be checked here before the category of a driver that never started is used.
        if (IsSkipped() || HasFatalFailure()) return;
        category = Dbu::CodeBpCategory::Current();
        ASSERT_NE(category, nullptr) << "the driver's start made the Code category";
    }
    uint8_t Depth() { return Byte("depth"); }
    // Narrows the base lookup to code breakpoints. The cast of a null pointer is null again, so an
    // id that is gone gives nullptr, which the deletion tests rely on.
    Dbu::CodeBreakpoint* ById(int id) { return dynamic_cast<Dbu::CodeBreakpoint*>(DriverSession::ById(id)); }

    Dbu::CodeBpCategory* category = nullptr;
};

TEST_F(BreakpointSession, CodeBreakpointsShareTheHardwareAndStopTheRun) {
    const uint64_t twice = Address("twice");
    const DkHandle cat = Registry().CategoryNamed("STD_CODE");
    const DkHandle first = Registry().CreateAt(cat, At(twice), 1);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Registry().SetEnabled(first, true));
    EXPECT_EQ(Calls(SIDEBUG_ORD_SET_CODE_BREAKPOINT), 0) << "before the session is ready it is only marked";
    EXPECT_TRUE(Armed().empty());

    // This event arms what was only marked: the call count goes from 0 to 1 and the address shows
    // up among the armed ones.
    k().PostEvent(7);
    EXPECT_EQ(Calls(SIDEBUG_ORD_SET_CODE_BREAKPOINT), 1);
    EXPECT_EQ(Armed(), (std::vector<uint32_t>{static_cast<uint32_t>(twice)}));

    const DkHandle second = Registry().CreateAt(cat, At(twice), 1);
    EXPECT_TRUE(Registry().SetEnabled(second, true));
    EXPECT_EQ(Calls(SIDEBUG_ORD_SET_CODE_BREAKPOINT), 1) << "the second one shares the hardware breakpoint";
    std::list<DbuBreakUsageItem> usage;
    ASSERT_EQ(DbuLowLevelBreakUsageTree(usage), 0);
    ASSERT_EQ(usage.size(), 1u) << "one hardware breakpoint";
    const std::string text = "Code @ " + At(twice);
    EXPECT_EQ(usage.front().records, (std::list<std::string>{text, text})) << "serving two";
    EXPECT_NE(usage.front().line.find("[Fetch           ] Hardware breakpoint"), std::string::npos)
        << usage.front().line;
    // With true as the second argument the description is followed by the usage line, on a line of
    // its own and indented by four spaces.
    EXPECT_EQ(Registry().Describe(first, true), text + "\n    " + usage.front().line);

    // Starts at -1 so that the 0 expected below must have been written by Go. It counts the host
    // system breaks that were hit, and here there are only user breakpoints.
    int hits = -1;
    EXPECT_EQ(T().Go(&hits), 2);
    EXPECT_EQ(hits, 0);
    EXPECT_EQ(Pc(), twice);
    // One stop but two lines: every breakpoint at the address is asked, even after the first has
    // already answered stop. Both have the same address and so the same text.
    EXPECT_EQ(TakeLog(), (std::vector<LogLine>{{1, "Breakpoint hit: " + text}, {1, "Breakpoint hit: " + text}}));

    EXPECT_TRUE(Registry().Delete(first));
    EXPECT_EQ(Armed().size(), 1u) << "still needed by the second";
    EXPECT_TRUE(Registry().Delete(second));
    EXPECT_TRUE(Armed().empty());
    // The total was 1 after arming, so the run and both deletions together may add just one more
    // call.
    EXPECT_EQ(Calls(SIDEBUG_ORD_SET_CODE_BREAKPOINT), 2);
}

// Skip counts and conditions decide in the run loop: Go answers once, at the
// hit where the breakpoint asks to stop. Kernel event 2 with a reset starts
// the same again.
TEST_F(BreakpointSession, ConditionsAndSkipCountsInTheRunLoop) {
    k().PostEvent(7);
    // Each hit of twice() comes with depth one higher, starting at 0. Skip 2 therefore passes
    // depths 0 and 1 and stops at 2. In changed mode the first hit only supplies the value to
    // compare with, so the stop comes at depth 1, or at 2 with one skip. A condition that cannot
    // be evaluated stops at depth 0 although a skip count of 1 is set.
    struct Case {
        const char* what;
        uint32_t skip;
        std::string condition;
        // True stops when the expression is nonzero, false when its value differs from that of the
        // hit before.
        bool trueMode;
        int depth;  // at the stop in twice(); -1: ran on to done()
        // First member of the expected log line: 1 for a hit, 3 for a condition error. Not used
        // when depth is -1, because then the line comes from the breakpoint in done().
        int severity;
        int beeps;
    } cases[] = {
        {"skip 2", 2, "", true, 2, 1, 0},
        {"changed", 0, "depth", false, 1, 1, 0},
        {"changed, skip 1", 1, "depth", false, 2, 1, 0},
        {"true", 0, "depth == 3", true, 3, 1, 0},
        {"never true", 0, "depth == 9", true, -1, 0, 0},
        {"condition error", 1, "1 / (depth - depth)", true, 0, 3, 1},
    };
    // Catches the run when nothing stops in twice(), so that the case that is never true still
    // ends at a known place. It stays armed through all cases.
    const int guard = category->CreateFromMacro(At(Address("done")), 0, "", true, "");
    ASSERT_NE(guard, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int id = category->CreateFromMacro(At(Address("twice")), c.skip, c.condition, c.trueMode, "");
        ASSERT_NE(id, 0);
        // The second round must repeat the first exactly. A skip count still used up, or a
        // comparison value left over from round 0, would stop at another depth.
        for (int round = 0; round < 2; ++round) {
            if (round == 1) {
                k().PostEvent(2);
                ASSERT_EQ(T().Reset(), 0);
            }
            // Drops what creating the breakpoint or the reset may have logged, so that the
            // comparison covers this run alone.
            TakeLog();
            int hits = -1;
            EXPECT_EQ(T().Go(&hits), 2);
            EXPECT_EQ(hits, 0);
            std::vector<LogLine> expected;
            if (c.depth < 0) {
                EXPECT_EQ(Pc(), Address("done"));
                expected = {{1, "Breakpoint hit: Code @ " + At(Address("done"))}};
            } else {
                EXPECT_EQ(Pc(), Address("twice"));
                EXPECT_EQ(Depth(), c.depth);
                std::string description;  // as it reads at the stop
                ById(id)->Describe(description);
                const char* line = c.severity == 3 ? "Breakpoint condition error: " : "Breakpoint hit: ";
                expected = {{c.severity, line + description}};
            }
            EXPECT_EQ(TakeLog(), expected) << "round " << round;
            EXPECT_EQ(W32TakeBeepCount(), c.beeps);
        }
        // Left in place, this breakpoint could stop the next case too early. The reset belongs to
        // the next case as well, since its round 0 does none itself.
        EXPECT_TRUE(category->DeleteBreakpoint(ById(id)));
        ASSERT_EQ(T().Reset(), 0);
    }
}

TEST_F(BreakpointSession, HostSystemBreakBesideAUserBreakpoint) {
    k().PostEvent(7);
    const uint64_t twice = Address("twice");
    const DkHostBreakRecord record{{3, 0, twice}, 0, "host break", 0};
    DkHandle system = nullptr;
    ASSERT_EQ(T().SetSystemBreak(&record, &system), 0);
    ASSERT_NE(system, nullptr);
    const int user = category->CreateFromMacro(At(twice), 0, "", true, "");
    ASSERT_NE(user, 0);
    // The host's record and the user's are at the same address and share one hardware breakpoint,
    // just as two user breakpoints do.
    EXPECT_EQ(Calls(SIDEBUG_ORD_SET_CODE_BREAKPOINT), 1);

    int hits = -1;
    EXPECT_EQ(T().Go(&hits), 2) << "the user breakpoint asks to stop";
    EXPECT_EQ(hits, 1) << "and the host's break was hit";
    // The last two slots start out non-null, so a null in slot 1 can only have been written by the
    // call as the end of the hits.
    DkHandle handles[3] = {nullptr, &hits, &hits};
    EXPECT_EQ(T().GetSystemBreaks(3, handles), 0);
    EXPECT_EQ(handles[0], system);
    EXPECT_EQ(handles[1], nullptr) << "nothing read past the hit list";

    // With the user breakpoint saying go on, the host break alone stops.
    DbuBpConditionValue never;
    // Zero is never true, so this breakpoint answers go on at each hit. Go then returns 0 with one
    // hit, where it returned 2 while the user breakpoint asked to stop.
    never.SetExpression("0", kDbuConditionTrue);
    ById(user)->SetCondition(never);
    ASSERT_EQ(T().Reset(), 0);
    EXPECT_EQ(T().Go(&hits), 0);
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(Pc(), twice);

    // The address of a local serves as a handle that no SetSystemBreak call gave out. It is
    // refused with -1, as is a handle that was cleared before.
    int unknown = 0;
    EXPECT_EQ(T().ClearSystemBreak(&unknown), -1);
    EXPECT_EQ(T().ClearSystemBreak(system), 0);
    EXPECT_EQ(Armed().size(), 1u) << "the user breakpoint still needs it";
    EXPECT_EQ(T().ClearSystemBreak(system), -1) << "cleared already";
    EXPECT_TRUE(category->DeleteBreakpoint(ById(user)));
    EXPECT_TRUE(Armed().empty());

    // A new stop decision forgets the hits.
    ASSERT_EQ(T().Reset(), 0);
    ASSERT_NE(category->CreateFromMacro(At(twice), 0, "", true, ""), 0);
    EXPECT_EQ(T().Go(&hits), 2);
    EXPECT_EQ(hits, 0);
    // Slot 0 still holds the system handle from the earlier call, so the null shows that the list
    // is empty now.
    EXPECT_EQ(T().GetSystemBreaks(3, handles), 0);
    EXPECT_EQ(handles[0], nullptr);
}

TEST_F(BreakpointSession, AFifthHardwareBreakpointCannotBeArmed) {
    k().PostEvent(7);
    const DkHandle cat = Registry().CategoryNamed("STD_CODE");
    // Four different addresses are needed, because a repeated one would share a hardware
    // breakpoint and leave room for the fifth.
    for (const char* name : {"fib", "twice", "inc", "apply"}) {
        const DkHandle h = Registry().CreateAt(cat, At(Address(name)), 1);
        ASSERT_TRUE(Registry().SetEnabled(h, true)) << name;
    }
    TakeLog();
    const DkHandle fifth = Registry().CreateAt(cat, At(Address("done")), 1);
    // The failure comes back as false and as a log line. The breakpoint stays in the registry,
    // disabled, while its record leaves the break layer: the count below is still 4.
    EXPECT_FALSE(Registry().SetEnabled(fifth, true));
    EXPECT_FALSE(Registry().IsEnabled(fifth)) << "left disabled";
    EXPECT_EQ(TakeLog(), (std::vector<LogLine>{{1, "Failed to set breakpoint: Driver error."}}));
    EXPECT_EQ(Armed().size(), 4u);
    EXPECT_EQ(DbuLowLevelRecordCount(), 4u);
}

// Macros a condition calls: one deletes a breakpoint by id, one reports
// whether a breakpoint still exists.
std::vector<bool> g_alive;

DkUserBreakpointBase* FindBreakpoint(const DkValue& id) {
    return KernelWatch::ById(static_cast<int>(DkValueToInt64(id)));
}

// Returns 1 whether or not the id was found, so a condition made of this call is true in any case.
// The status 0 reports the call itself as successful.
int16_t DeleteMacro(int, DkValue* args, DkValue* result) {
    if (DkUserBreakpointBase* bp = FindBreakpoint(args[0])) DbuDeleteUserBreakpoint(bp);
    result->SetInteger(1, 0);
    return 0;
}

// Notes each answer in g_alive, which shows the test how often the condition ran and what it saw
// at that moment.
int16_t AliveMacro(int, DkValue* args, DkValue* result) {
    const bool alive = FindBreakpoint(args[0]) != nullptr;
    g_alive.push_back(alive);
    result->SetInteger(alive ? 1 : 0, 0);
    return 0;
}

const DkMacroFunctionEntry kTestMacros[] = {
    {"__testDeleteBreak", "(id)", 1, DeleteMacro},
    {"__testBreakExists", "(id)", 1, AliveMacro},
    {nullptr, nullptr, 0, nullptr},
};

TEST_F(BreakpointSession, AConditionThatDeletesItsOwnBreakpoint) {
    // Kept so that the end of the test can put the table back. The test macros must be registered
    // before the conditions that call them are set.
    const DkMacroFunctionEntry* system = DkGetMacroFunctions();
    DkSetMacroFunctions(kTestMacros);
    DkGetModuleCallbacks()->RegisterMacroFunctions();
    g_alive.clear();
    k().PostEvent(7);

    const uint64_t twice = Address("twice");
    // Made without a condition at first, because the condition has to name the id that this call
    // returns.
    const int doomed = category->CreateFromMacro(At(twice), 0, "", true, "");
    ASSERT_NE(doomed, 0);
    DbuBpConditionValue suicide;
    suicide.SetExpression("__testDeleteBreak(" + std::to_string(doomed) + ")", kDbuConditionTrue);
    ASSERT_TRUE(suicide.IsValid());
    ById(doomed)->SetCondition(suicide);
    // At the same address and created second, so it is asked in the same stop match and can see
    // whether the doomed breakpoint still exists.
    const int witness =
        category->CreateFromMacro(At(twice), 0, "__testBreakExists(" + std::to_string(doomed) + ")", true, "");
    ASSERT_NE(witness, 0);
    const auto eventsBefore = k().PostedEvents().size();

    int hits = -1;
    EXPECT_EQ(T().Go(&hits), 2);
    EXPECT_EQ(g_alive, (std::vector<bool>{true})) << "the deletion waited for the other owner";
    EXPECT_EQ(ById(doomed), nullptr) << "deleted after the stop match";
    EXPECT_NE(ById(witness), nullptr);
    const auto events = k().PostedEvents();
    // Counts only events past eventsBefore, so those from creating the two breakpoints cannot add
    // to the single event 9 expected from the run.
    EXPECT_EQ(std::count(events.begin() + static_cast<long>(eventsBefore), events.end(), 9), 1);
    EXPECT_EQ(Armed().size(), 1u) << "the witness keeps the hardware breakpoint";
    EXPECT_EQ(DbuLowLevelRecordCount(), 1u);

    DkGetModuleCallbacks()->UnregisterMacroFunctions();
    DkSetMacroFunctions(system);
}

}  // namespace

namespace {

// "__clearBreak" called by a macro breakpoint's own condition: the delete
// waits for the end of the stop match, and the id goes with the breakpoint.
TEST_F(BreakpointSession, AMacroBreakpointThatClearsItselfFromItsCondition) {
    vkernel::RegisterModuleMacros();
    k().PostEvent(7);
    // Shares the address with the macro breakpoint, so the run has something to stop it whatever
    // becomes of the other one.
    const int stopper = category->CreateFromMacro(At(Address("done")), 0, "", true, "");
    ASSERT_NE(stopper, 0);
    const vkernel::MacroCallResult made = vkernel::CallMacro(
        "__setCodeBreak", {vkernel::KValue::String(At(Address("done"))), vkernel::KValue::Integer(0),
                           vkernel::KValue::String(""), vkernel::KValue::String("TRUE"),
                           vkernel::KValue::String("")});
    ASSERT_EQ(made.status, 0) << made.error;
    // The macro's integer result is the id of the new breakpoint. As above, the condition that
    // names it can only be set afterwards.
    const int self = static_cast<int>(made.result.integer);
    DbuBpConditionValue clear;
    clear.SetExpression("__clearBreak(" + std::to_string(self) + ")", kDbuConditionTrue);
    ASSERT_TRUE(clear.IsValid());
    ById(self)->SetCondition(clear);

    EXPECT_EQ(Go(), 2) << "stopped by the other breakpoint";
    EXPECT_EQ(Pc(), Address("done"));
    EXPECT_EQ(ById(self), nullptr) << "deleted after the stop match";
    EXPECT_NE(ById(stopper), nullptr);
    // The id must leave the macro list together with the breakpoint; the one made through the
    // category was never in that list.
    EXPECT_TRUE(DbuMacroBreakIds().empty());
    EXPECT_EQ(Armed().size(), 1u);
}

}  // namespace
