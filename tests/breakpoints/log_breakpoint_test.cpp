// Log breakpoints in a session on the simulated device with the calls
// example: their lines in TEXT and ARGS mode, the numbering and its reset
// at kernel event 2, never a stop, conditions and tasks that keep them
// quiet, and the category and descriptor as the kernel and dialogs see them.
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbu_code_breakpoint.h"
#include "breakpoints/dbu_log_breakpoint.h"
#include "platform/kernel/kernel_tasks.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/breakpoints/driver_session.h"

namespace {

using vkernel::LogLine;

// Checks log breakpoints by what a whole run leaves in the kernel's log. A test makes them through
// the category's CreateFromMacro, a kernel registry call or a descriptor; most then run to a code
// breakpoint at done() and compare the lines written on the way. TakeLog returns what came since
// the last look, so it is called once before Go to drop what creation logged. Event 2 and the
// driver's Reset between two runs bring the numbering and the program back to their start.
class LogBreakpoints : public DriverSession {
protected:
    // Address() finds symbols with map::at, so a test that needs another symbol's address must
    // name it here first.
    LogBreakpoints() : DriverSession("calls", {"twice", "inc", "done", "depth"}) {}
    void SetUp() override {
        DriverSession::SetUp();
        // A skip or failed assertion in the base SetUp leaves only that function, so without this
        // check the lines below would run with no driver started.
        if (IsSkipped() || HasFatalFailure()) return;
        // The task list belongs to a process-wide instance, so tasks set by one test would
        // otherwise decide which lines the next one sees.
        vkernel::TaskSpace::Instance().Reset();
        log = Dbu::TraceBpCategory::Current();
        ASSERT_NE(log, nullptr) << "the driver's start made the Log category";
        // The session becomes ready only here, after the driver's start; the tests expect a
        // breakpoint to be armed as soon as it is made.
        k().PostEvent(7);
    }
    void TearDown() override {
        // Runs after a skipped SetUp too, where the base TearDown returns at once because no
        // driver is running.
        vkernel::TaskSpace::Instance().Reset();
        DriverSession::TearDown();
    }
    // A code breakpoint at done() ends each run.
    int StopAtDone() { return Dbu::CodeBpCategory::Current()->CreateFromMacro(At(Address("done")), 0, "", true, ""); }
    // Null when the id is unknown or belongs to a breakpoint of another type; callers that use the
    // result directly must pass the id of a living log breakpoint.
    Dbu::TraceBreakpoint* Log(int id) { return dynamic_cast<Dbu::TraceBreakpoint*>(ById(id)); }
    // "[CODE:0x....] #n text"
    std::string Line(const std::string& where, int n, const std::string& text) {
        return "[" + At(Address(where)) + "] #" + std::to_string(n) + " " + text;
    }

    // Borrowed from the running driver session; the fixture never deletes it.
    Dbu::TraceBpCategory* log = nullptr;
};

// twice() is entered four times, with depth 0, 1, 2 and 3.
TEST_F(LogBreakpoints, LinesAreNumberedAndCountAgainAfterAReset) {
    const int text = log->CreateFromMacro(At(Address("twice")), "in twice", Dbu::kDbuLogText, "", true);
    // An ARGS message is a comma-separated list of quoted strings and expressions, each expression
    // with an optional format after a colon. At depth 2 this one gives "depth=2 hex c", since 2 +
    // 10 is 12.
    const int args = log->CreateFromMacro(At(Address("twice")), "\"depth=\", depth, \" hex \", depth + 10:%x",
                                          Dbu::kDbuLogArgs, "", true);
    ASSERT_NE(text, 0);
    ASSERT_NE(args, 0);
    EXPECT_EQ(Armed().size(), 1u) << "both share one hardware breakpoint";
    const int done = StopAtDone();
    ASSERT_NE(done, 0);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Only the second round resets, so it proves that the numbers start at #0 again and do not
        // go on from #4.
        if (round == 1) {
            k().PostEvent(2);
            ASSERT_EQ(T().Reset(), 0);
        }
        TakeLog();
        EXPECT_EQ(Go(), 2);
        EXPECT_EQ(Pc(), Address("done")) << "the log breakpoints never stopped";
        std::vector<LogLine> expected;
        // Each hit writes two lines in the order the breakpoints were made, and both carry the
        // same number because each breakpoint counts its own hits.
        for (int depth = 0; depth < 4; ++depth) {
            expected.push_back({0, Line("twice", depth, "in twice")});
            char hex[8];
            std::snprintf(hex, sizeof hex, "%x", depth + 10);
            expected.push_back({0, Line("twice", depth, "depth=" + std::to_string(depth) + " hex " + hex)});
        }
        // The stop's own line comes last and has severity 1, where log lines have 0.
        expected.push_back({1, "Breakpoint hit: Code @ " + At(Address("done"))});
        EXPECT_EQ(TakeLog(), expected);
        std::list<int> hits;
        DbuCopyBreakpointHitList(hits);
        EXPECT_EQ(hits, std::list<int>{done}) << "log breakpoints are not hits";
    }
    // Eight hits in two rounds, yet the count is 4: event 2 clears the hit number along with the
    // numbering of the lines.
    EXPECT_EQ(Log(text)->GetHitNumber(), 4);
}

TEST_F(LogBreakpoints, ConditionsAndTasksDecideWhetherALineIsWritten) {
    // Task 1 is the running one, which is why the case with task 1 writes its lines and the case
    // with task 2 writes none.
    vkernel::TaskSpace::Instance().SetTasks({{1, "main"}, {2, "other"}}, 1);
    const struct Case {
        const char* what;
        std::string condition;
        bool trueMode;
        int task;  // 0: any
        std::vector<int> depths;  // at the lines written
    } cases[] = {
        {"no condition", "", true, 0, {0, 1, 2, 3}},
        {"true at one hit", "depth == 2", true, 0, {2}},
        {"never true", "depth == 9", true, 0, {}},
        {"changed: the first hit only records", "depth", false, 0, {1, 2, 3}},
        {"an error still writes, without a beep", "1 / (depth - depth)", true, 0, {0, 1, 2, 3}},
        {"its task runs", "", true, 1, {0, 1, 2, 3}},
        {"another task runs", "", true, 2, {}},
    };
    // Made once before the loop and kept through all cases, so that each run ends at done() even
    // when no line is written.
    ASSERT_NE(StopAtDone(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int id = log->CreateFromMacro(At(Address("twice")), "hit", Dbu::kDbuLogText, c.condition, c.trueMode);
        ASSERT_NE(id, 0);
        // CreateFromMacro takes no task, so it is set afterwards; 0 leaves the breakpoint open to
        // any task.
        if (c.task) Log(id)->SetTask(c.task);
        TakeLog();
        // Drops beeps counted before the run, so that the check after it sees only those of this
        // case.
        W32TakeBeepCount();
        EXPECT_EQ(Go(), 2);
        std::vector<LogLine> expected;
        // Only the number of depths counts here, as the lines are numbered by what was written and
        // not by entries into twice(). With "depth == 2" the third entry writes the single line,
        // and its number is #0.
        for (size_t n = 0; n < c.depths.size(); ++n) expected.push_back({0, Line("twice", static_cast<int>(n), "hit")});
        expected.push_back({1, "Breakpoint hit: Code @ " + At(Address("done"))});
        EXPECT_EQ(TakeLog(), expected);
        EXPECT_EQ(W32TakeBeepCount(), 0);
        // Without this, the breakpoint would add its lines to the runs of the cases that follow.
        EXPECT_TRUE(log->DeleteBreakpoint(Log(id)));
        k().PostEvent(2);
        ASSERT_EQ(T().Reset(), 0);
    }
}

// A source location is shown by its file's name without the folder, its
// line and its column, in the log line as on the pages.
TEST_F(LogBreakpoints, ASourceLocationShowsItsFileNameLineAndColumn) {
    const struct Case {
        std::string typed, shown;
    } cases[] = {
        {"calls.c:26.3", "calls.c:26.3"},
        {"/work/src/calls.c:26.3", "calls.c:26.3"},
        {"src\\calls.c:26", "calls.c:26.0"},
        {At(Address("done")), At(Address("done"))},  // not a source location
        {"no such place", "no such place"},          // does not parse
    };
    // Checks the conversion of the text alone; a missing column is shown as 0, and text that is no
    // source location comes back unchanged.
    for (const Case& c : cases) EXPECT_EQ(DbuLocationTextFromString(c.typed), c.shown) << c.typed;

    ASSERT_NE(log->CreateFromMacro("/work/src/calls.c:26.3", "m", Dbu::kDbuLogText, "", true), 0);
    ASSERT_NE(StopAtDone(), 0);
    TakeLog();
    EXPECT_EQ(Go(), 2);
    const std::vector<LogLine> lines = TakeLog();
    // Guards lines[0]. The number of hits at this column does not matter, so only the first line
    // is compared.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].text, "[calls.c:26.3] #0 m");
    EXPECT_EQ(lines[0].severity, 0);
}

TEST_F(LogBreakpoints, ArgumentsThatCannotBeFormattedBecomeTheLine) {
    const struct Case {
        const char* what;
        std::string message;
        std::string text;  // of the line; empty: the kernel's error, whatever it says
    } cases[] = {
        {"a string loses its quotes", "\"x\"", "x"},
        {"a number", "40 + 2", "42"},
        {"no such symbol", "nosuch", ""},
        {"does not compile", "depth +", ""},
    };
    ASSERT_NE(StopAtDone(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Creation succeeds even for a message that does not compile, unlike a bad condition,
        // which CreateFromMacro refuses; the error shows up only when the line is written.
        const int id = log->CreateFromMacro(At(Address("inc")), c.message, Dbu::kDbuLogArgs, "", true);
        ASSERT_NE(id, 0);
        TakeLog();
        EXPECT_EQ(Go(), 2) << "a message that fails never stops";
        const std::vector<LogLine> lines = TakeLog();
        // inc() is entered five times in a run, and a message that fails must still give one line
        // for each entry.
        ASSERT_EQ(lines.size(), 6u) << "five lines and the stop";
        const std::string prefix = "[" + At(Address("inc")) + "] #0 ";
        // With position 0, rfind can match only at the start of the string, so this is a test for
        // the prefix.
        ASSERT_EQ(lines[0].text.rfind(prefix, 0), 0u) << lines[0].text;
        const std::string text = lines[0].text.substr(prefix.size());
        if (!c.text.empty())
            EXPECT_EQ(text, c.text);
        else
            EXPECT_FALSE(text.empty()) << "the kernel's error text";
        EXPECT_TRUE(log->DeleteBreakpoint(Log(id)));
        k().PostEvent(2);
        ASSERT_EQ(T().Reset(), 0);
    }
}

TEST_F(LogBreakpoints, TheCategoryAndItsDescriptor) {
    const DkHandle cat = Registry().CategoryNamed("STD_LOG");
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(Registry().CategoryDescription(cat), "Log");
    EXPECT_TRUE(Registry().SupportsKind(cat, 1));
    // Kind 1 is the one supported, and UleKind reports the same value for the breakpoint made
    // below.
    for (int kind : {0, 2, 3, 4}) EXPECT_FALSE(Registry().SupportsKind(cat, kind)) << kind;
    EXPECT_EQ(Registry().EnabledIcon(cat), "IDI_DBU_TRACE_BP_MARK");
    EXPECT_EQ(Registry().DisabledIcon(cat), "IDI_DBU_TRACE_BP_MARK_DISABLED");
    EXPECT_EQ(log->CreateDescr(nullptr), nullptr);

    // Made through the kernel's registry and not by the macro back end, the breakpoint starts
    // disabled, with neither message nor condition; the description then leaves those parts out.
    const DkHandle h = Registry().CreateAt(cat, At(Address("twice")), 1);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(Registry().IsEnabled(h));
    EXPECT_EQ(Registry().UleKind(h), 1);
    EXPECT_EQ(Registry().Describe(h, false), "Log @ " + At(Address("twice")));
    auto* bp = dynamic_cast<Dbu::TraceBreakpoint*>(ById(Registry().Id(h)));
    ASSERT_NE(bp, nullptr);
    bp->SetMessage("m", Dbu::kDbuLogArgs);
    DbuBpConditionValue condition;
    condition.SetExpression("depth", kDbuConditionChanged);
    // No hit has happened yet, so all of the skips are still open and the text ends in "(2 left)".
    condition.SetSkipCount(2);
    bp->SetCondition(condition);
    EXPECT_EQ(Registry().Describe(h, false),
              "Log @ " + At(Address("twice")) + " <m> when \"depth\" changes, skip 2 times (2 left)");
    EXPECT_EQ(Dbu::CodeBpCategory::Current()->CreateDescr(bp), nullptr) << "not a code breakpoint";
    EXPECT_TRUE(Registry().Delete(h));
}

// A failed edit takes back the location, task and condition; the new
// message and its type stay, and the breakpoint is left disabled.
TEST_F(LogBreakpoints, AnEditThatCannotBeArmedTakesBackAllButTheMessage) {
    const int id = log->CreateFromMacro(At(Address("twice")), "old", Dbu::kDbuLogText, "depth == 1", true);
    ASSERT_NE(id, 0);
    // The caller owns the descriptor that CreateDescr returns.
    std::unique_ptr<BfUserBreakpointDescr> edit(log->CreateDescr(Log(id)));
    auto* descr = dynamic_cast<Dbu::TraceBreakpointDescr*>(edit.get());
    ASSERT_NE(descr, nullptr);
    EXPECT_EQ(descr->GetText(), "Log @ " + At(Address("twice")) + " <old> when \"depth == 1\" is true");
    descr->SetLocationText("calls.c:1");  // a line without code
    descr->SetMessage("new", Dbu::kDbuLogArgs);
    // A default value means no condition, so the failed edit has to bring back "depth == 1" over
    // an empty one.
    DbuBpConditionValue none;
    descr->SetCondition(none);
    descr->SetModified(true);
    EXPECT_FALSE(descr->Validate()) << "resolves to nothing once the session is ready";
    // Applied in spite of the failed validation, to reach the roll-back.
    EXPECT_FALSE(descr->Apply());
    // Apply changes the breakpoint in place, so this pointer stays good for the second edit too.
    Dbu::TraceBreakpoint* bp = Log(id);
    EXPECT_EQ(bp->GetMessage(), "new");
    EXPECT_EQ(bp->GetMessageType(), Dbu::kDbuLogArgs);
    EXPECT_EQ(bp->GetCondition().GetText(), "depth == 1");
    EXPECT_EQ(DbuUleLocationText(bp->Location()), At(Address("twice")));
    EXPECT_FALSE(bp->IsEnabled()) << "not armed again";
    // The old address is not armed either: the edit had given up its hardware breakpoint, and the
    // roll-back does not take it again.
    EXPECT_TRUE(Armed().empty());

    // A good edit: moved, new message, armed there.
    descr->SetLocationText(At(Address("inc")));
    EXPECT_TRUE(descr->Validate());
    EXPECT_TRUE(descr->Apply());
    // The message was not set again for this edit; it is the one kept from the failed edit.
    EXPECT_EQ(bp->GetMessage(), "new");
    EXPECT_EQ(Armed(), (std::vector<uint32_t>{static_cast<uint32_t>(Address("inc"))}));
}

// A new descriptor makes a log breakpoint in the Log category, with the
// message in place of an action.
TEST_F(LogBreakpoints, ADescriptorMakesALogBreakpoint) {
    // Built without a breakpoint behind it, so Apply has to create one and cannot edit.
    Dbu::TraceBreakpointDescr fresh;
    fresh.SetLocationText(At(Address("inc")));
    fresh.SetMessage("m", Dbu::kDbuLogArgs);
    // This test sets up no tasks, so the descriptor takes the task id without one being known
    // under it.
    fresh.SetTask(3);
    EXPECT_TRUE(fresh.Validate());
    ASSERT_TRUE(fresh.Apply());
    const auto made = DkGetUserBreakpoints(log);
    ASSERT_EQ(made.size(), 1u);
    auto* bp = dynamic_cast<Dbu::TraceBreakpoint*>(made[0]);
    ASSERT_NE(bp, nullptr);
    EXPECT_EQ(bp->GetMessage(), "m");
    EXPECT_EQ(bp->GetMessageType(), Dbu::kDbuLogArgs);
    EXPECT_EQ(bp->GetTaskId(), 3);
    EXPECT_TRUE(bp->IsEnabled());
    EXPECT_EQ(Armed(), (std::vector<uint32_t>{static_cast<uint32_t>(Address("inc"))}));
}

TEST_F(LogBreakpoints, TheMacroBackEndRefusesWhatItCannotMake) {
    // A refused call must return 0 and also remove whatever it had already made, so the count is
    // compared after all three refusals.
    const size_t before = DkGetAllUserBreakpoints().size();
    EXPECT_EQ(log->CreateFromMacro("no such place", "m", Dbu::kDbuLogText, "", true), 0);
    EXPECT_EQ(log->CreateFromMacro(At(Address("twice")), "m", Dbu::kDbuLogText, "depth +", true), 0);
    EXPECT_EQ(log->CreateFromMacro("calls.c:1", "m", Dbu::kDbuLogText, "", true), 0) << "arms nowhere";
    EXPECT_EQ(DkGetAllUserBreakpoints().size(), before) << "nothing left behind";
    // Drops the events of the refused attempts, so that the single event 9 below belongs to the
    // successful creation.
    TakeEvents();
    // False for the last argument selects the mode that reacts to a change of the expression
    // instead of its truth.
    const int id = log->CreateFromMacro(At(Address("twice")), "m", Dbu::kDbuLogArgs, "depth", false);
    ASSERT_NE(id, 0);
    EXPECT_EQ(TakeEvents(), std::vector<int>{9});
    EXPECT_EQ(Log(id)->GetMessageType(), Dbu::kDbuLogArgs);
    EXPECT_EQ(Log(id)->GetCondition().GetMode(), kDbuConditionChanged);
}

}  // namespace
