// Breakpoints kept across two debug sessions through the driver table on
// the simulated device: saved into the IDE's storage at kernel event 11,
// the driver ended and started again, loaded at kernel event 10 and armed
// at kernel event 7. Also what the driver's start and end do to the
// categories and the argument variables, and driver-table entries 35 to 37.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbp_break_text.h"
#include "breakpoints/dbu_bp_abstract_view.h"
#include "breakpoints/dbu_code_breakpoint.h"
#include "breakpoints/dbu_log_breakpoint.h"
#include "breakpoints/dbu_system_macros.h"
#include "driver/core/dbu_target_argvars.h"
#include "platform/ide/corvane_argvars.h"
#include "platform/ide/corvane_storage.h"
#include "platform/ide/corvane_streams.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/kernel/kernel_values.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/breakpoints/driver_session.h"

namespace {

using vkernel::LogLine;

class BreakpointPersistence : public DriverSession {
protected:
    BreakpointPersistence() : DriverSession("calls", {"twice", "inc", "apply", "done", "depth", "fib"}) {}
    void SetUp() override {
        IfPersistentStorage::RemoveStorages();
        IfSetArgVar("$PROJ_DIR$", "/w/proj");
        IfSetArgVar("$TOOLKIT_DIR$", "/opt/tk");
        DriverSession::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        vkernel::RegisterModuleMacros();
    }
    void TearDown() override {
        DriverSession::TearDown();
        IfClearArgVars();
        IfPersistentStorage::RemoveStorages();
    }

    // Every breakpoint's category, description and enabled state, and a log
    // breakpoint's message type, which its description does not show.
    static std::multimap<std::string, std::string> State() {
        std::multimap<std::string, std::string> out;
        for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints()) {
            std::string text;
            bp->GetDescription(text, 0);
            DkUle where;
            bp->GetUleInterface()->GetUle(where);
            text += " | " + where.GetFullText() + (bp->IsEnabled() ? " | enabled" : " | disabled");
            if (auto* log = dynamic_cast<Dbu::TraceBreakpoint*>(bp))
                text += log->GetMessageType() == Dbu::kDbuLogArgs ? " | ARGS" : " | TEXT";
            out.emplace(bp->GetCategory()->GetName(), text);
        }
        return out;
    }
    static std::string FirstString(IfPersistentStorage* storage, const std::string& key) {
        IfPerIStream in(storage, "Breakpoints", key);
        std::string name;
        in >> name;
        return name;
    }
    // Stored breakpoints at four of calls' functions, enough for the
    // device's four hardware breakpoints, then one at twice; loaded while
    // arith's symbols are in the kernel. count: how many were stored.
    void LoadFourAndTwiceWithArithsSymbols(IfPersistentStorage* debug, bool twiceEnabled, int* count) {
        int index = 0;
        for (const char* name : {"fib", "inc", "apply", "done"}) StoreRecord(debug, index++, At(Address(name)));
        StoreRecord(debug, index++, "twice", nullptr, twiceEnabled);
        debug->Store("Breakpoints", "Count", index);
        *count = index;
        ASSERT_TRUE(vkernel::LoadProgram(std::string(EXAMPLES_DIR) + "/arith.ihx").ok());
        k().PostEvent(10);
    }
    // One record without condition, task or action, enabled unless told:
    // a Code one, or a Log one when a message is given.
    static void StoreRecord(IfPersistentStorage* storage, int index, const std::string& location,
                            const char* message = nullptr, bool enabled = true) {
        IfPerOStream out(storage, "Breakpoints", "Bp" + std::to_string(index));
        out << std::string(message ? "STD_LOG" : "STD_CODE") << location << enabled << false << 0ul << 0u
            << std::string() << 0;
        if (message)
            out << std::string(message) << false;
        else
            out << std::string();
    }
    // The location text of a saved record.
    static std::string StoredLocation(IfPersistentStorage* storage, int index) {
        IfPerIStream in(storage, "Breakpoints", "Bp" + std::to_string(index));
        std::string name, location;
        in >> name >> location;
        EXPECT_TRUE(in.good());
        return location;
    }
};

// The storage is kept in a file, read again for the second session as a
// second run of the host would.
TEST_F(BreakpointPersistence, BreakpointsComeBackInTheNextSession) {
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("vireo-bp-" + std::to_string(getpid()) + ".storage"))
                                 .string();
    std::filesystem::remove(file);
    ASSERT_TRUE(IfPersistentStorage::UseFile(file, nullptr));
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    const std::string source = "/w/proj/src/calls.c";
    k().PostEvent(10);
    k().PostEvent(7);

    Dbu::CodeBpCategory* code = Dbu::CodeBpCategory::Current();
    Dbu::TraceBpCategory* log = Dbu::TraceBpCategory::Current();
    const int a = code->CreateFromMacro(At(Address("twice")), 1, "depth == 2", true, "depth");
    ASSERT_NE(a, 0);
    dynamic_cast<Dbu::CommonBreakpoint*>(ById(a))->SetTask(5);
    const int b = code->CreateFromMacro(source + ":10.1", 0, "", true, "");
    ASSERT_NE(b, 0);
    ASSERT_TRUE(ById(b)->SetEnabled(false));
    const int c = log->CreateFromMacro(At(Address("apply")), "\"d=\", depth", Dbu::kDbuLogArgs, "depth", false);
    ASSERT_NE(c, 0);
    const int d = log->CreateFromMacro(source + ":9", "in twice", Dbu::kDbuLogText, "", true);
    ASSERT_NE(d, 0);
    ASSERT_TRUE(ById(d)->SetEnabled(false));
    dynamic_cast<Dbu::CommonBreakpoint*>(ById(d))->SetTask(7);
    const vkernel::MacroCallResult macro = vkernel::CallMacro(
        "__setCodeBreak", {vkernel::KValue::String(At(Address("done"))), vkernel::KValue::Integer(0),
                           vkernel::KValue::String(""), vkernel::KValue::String("TRUE"), vkernel::KValue::String("")});
    ASSERT_EQ(macro.status, 0) << macro.error;
    ASSERT_NE(ById(static_cast<int>(macro.result.integer)), nullptr);
    const auto before = State();
    ASSERT_EQ(before.size(), 5u);

    k().PostEvent(11);
    EXPECT_EQ(ById(static_cast<int>(macro.result.integer)), nullptr) << "the macro's breakpoint went first";
    int count = 0;
    ASSERT_TRUE(debug->Load("Breakpoints", "Count", count));
    EXPECT_EQ(count, 4) << "the macro's breakpoint is not saved";
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(FirstString(debug, "Bp" + std::to_string(i)));
    EXPECT_EQ(names, (std::vector<std::string>{"STD_CODE", "STD_CODE", "STD_LOG", "STD_LOG"}));
    std::string record;
    ASSERT_TRUE(debug->Load("Breakpoints", "Bp1", record));
    EXPECT_NE(record.find("$PROJ_DIR$/src/calls.c:10.1"), std::string::npos) << "stored relative";
    EXPECT_EQ(record.find("/w/proj"), std::string::npos);

    EndDriver();
    k().PostEvent(12);
    k().ForgetModules();  // the next session's kernel knows none of this one's registrations
    EXPECT_TRUE(DkGetAllUserBreakpoints().empty());
    EXPECT_TRUE(Armed().empty());
    IfPersistentStorage::RemoveStorages();
    std::string error;
    ASSERT_TRUE(IfPersistentStorage::UseFile(file, &error)) << error;
    std::filesystem::remove(file);

    StartDriver();
    TakeEvents();
    k().PostEvent(10);
    EXPECT_EQ(TakeEvents(), (std::vector<int>{10, 9})) << "one event 9 after the load";
    k().PostEvent(7);
    auto after = State();
    std::multimap<std::string, std::string> expected = before;
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (it->second.find(At(Address("done"))) != std::string::npos) {
            expected.erase(it);
            break;
        }
    }
    EXPECT_EQ(after, expected);
    EXPECT_EQ(Armed(), (std::vector<uint32_t>{static_cast<uint32_t>(Address("twice")),
                                              static_cast<uint32_t>(Address("apply"))}))
        << "the enabled ones armed";
}

// The next session's load only marks the breakpoints, as the first one's
// did: armed at once, a breakpoint loaded before the program (and the
// adapter) would fail to arm and come back disabled. Wherever the load
// comes, an enabled breakpoint comes back enabled and is armed at event 7.
TEST_F(BreakpointPersistence, AnEnabledBreakpointStaysEnabledWhereverTheLoadComes) {
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    k().PostEvent(7);
    const int id = Dbu::CodeBpCategory::Current()->CreateFromMacro(At(Address("twice")), 0, "", true, "");
    ASSERT_NE(id, 0);
    ASSERT_TRUE(DkGetAllUserBreakpoints().front()->SetEnabled(true));
    for (bool early : {true, false}) {
        SCOPED_TRACE(early ? "loaded right after Start" : "loaded after the download");
        k().PostEvent(11);
        int count = 0;
        ASSERT_TRUE(debug->Load("Breakpoints", "Count", count));
        ASSERT_EQ(count, 1);
        EndDriver();
        k().PostEvent(12);
        k().ForgetModules();
        if (early) {
            StartDriver([] { k().PostEvent(10); });
        } else {
            StartDriver();
            k().PostEvent(10);
        }
        ASSERT_EQ(DkGetAllUserBreakpoints().size(), 1u);
        EXPECT_TRUE(Armed().empty()) << "only marked before the session is ready";
        k().PostEvent(7);
        EXPECT_TRUE(DkGetAllUserBreakpoints().front()->IsEnabled());
        // Without it the program would run for ever.
        ASSERT_EQ(Armed(), (std::vector<uint32_t>{static_cast<uint32_t>(Address("twice"))}));
        TakeLog();
        EXPECT_EQ(Go(), 2);
        EXPECT_EQ(Pc(), Address("twice"));
    }
}

// What the driver's start and end do to the breakpoint side.
TEST_F(BreakpointPersistence, StartAndEndMakeAndRemoveTheCategories) {
    // A start sets the target's abilities to false whatever they were.
    EndDriver();
    k().PostEvent(12);
    k().ForgetModules();
    DbuSetLiveReadSupported(true);
    DbuSetLiveMemorySupported(true);
    DbuSetResetWhileExecutingSupported(true);
    StartDriver();
    for (const char* variable : {"$LIVE_READ_SUPPORTED$", "$LIVE_MEMORY_SUPPORTED$",
                                 "$RESET_WHILE_EXECUTING_SUPPORTED$"}) {
        std::string text = variable;
        EXPECT_TRUE(IfExpandSingleArgVars(text));
        EXPECT_EQ(text, "FALSE") << variable << " during the session";
    }
    ASSERT_NE(DbuGetBpCategory(kDbuBpCode), nullptr);
    ASSERT_NE(DbuGetBpCategory(kDbuBpLog), nullptr);
    EXPECT_EQ(DbuGetBpCategory(kDbuBpCode), Dbu::CodeBpCategory::Current());
    k().PostEvent(7);
    const int id = Dbu::TraceBpCategory::Current()->CreateFromMacro(At(Address("twice")), "m", 0, "", true);
    ASSERT_NE(id, 0);
    EXPECT_EQ(Armed().size(), 1u);
    TakeEvents();
    EndDriver();
    const std::vector<int> events = TakeEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), 9), 2) << "each removed category tells the windows";
    EXPECT_TRUE(DkGetAllUserBreakpoints().empty());
    EXPECT_TRUE(Armed().empty());
    EXPECT_EQ(Registry().CategoryNamed("STD_LOG"), nullptr);
    StartDriver();
}

// Stored breakpoints whose location this program lacks (another program's
// function or source line) are named by their stored text wherever they show, and the
// log says why they were not set: nothing was armed, so not the driver.
TEST_F(BreakpointPersistence, StoredLocationsThisProgramLacksAreShownByTheirText) {
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    StoreRecord(debug, 0, "no_such_function");
    StoreRecord(debug, 1, "no_such_function", "m");
    StoreRecord(debug, 2, "arith.c:33");
    debug->Store("Breakpoints", "Count", 3);
    k().PostEvent(10);
    TakeLog();
    W32TakeMessageBoxes();
    k().PostEvent(7);
    EXPECT_EQ(TakeLog(),
              (std::vector<LogLine>{
                  {1, "Breakpoint Code @ no_such_function was not set: its location is not in this program."},
                  {1, "Breakpoint Log @ no_such_function <m> was not set: its location is not in this program."},
                  {1, "Breakpoint Code @ arith.c:33.0 was not set: its location is not in this program."}}));
    EXPECT_EQ(W32TakeMessageBoxes().size(), 1u) << "one box for all";

    DbuBpAbstractView view;
    view.Rebuild();
    std::vector<std::string> rows;
    for (unsigned i = 0; i < view.GetRowCount(); ++i) {
        DbuBpAbstractView::Row row;
        ASSERT_TRUE(view.GetRow(i, row));
        rows.push_back(row.text);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Code @ no_such_function", "Code @ arith.c:33.0",
                                              "Log @ no_such_function <m>"}));

    IfResetScriptedDialogs();
    for (int i = 0; i < 3; ++i)
        IfScriptDialog("Edit Breakpoint", {IfDialogAction::Snapshot(), IfDialogAction::Cancel()});
    for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints()) bp->GetCategory()->EditBreakpoint(bp);
    const std::vector<std::string> snapshots = IfTakeDialogSnapshots();
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_NE(snapshots[0].find("    Break at:\n    [no_such_function]\n"), std::string::npos) << snapshots[0];
    EXPECT_NE(snapshots[1].find("    Break At:\n    [no_such_function]\n"), std::string::npos) << snapshots[1];
    EXPECT_NE(snapshots[2].find("    Break at:\n    [arith.c:33]\n"), std::string::npos) << snapshots[2];
    IfResetScriptedDialogs();
}

// Opening such a breakpoint (another program's function or source line)
// and pressing OK keeps it as stored, with what else was changed; a new
// location text replaces the stored one, which must then be one this
// program has.
TEST_F(BreakpointPersistence, OkOnAStoredLocationThisProgramLacksKeepsItUnlessTheTextIsReplaced) {
    using A = IfDialogAction;
    const std::string twice = At(Address("twice"));
    const std::string function = "no_such_function", line = "arith.c:33";
    const struct Case {
        const char* what;
        std::string stored;
        const char* message;  // a Log breakpoint's, else a Code one
        std::vector<A> actions;
        std::string location;     // saved
        std::string description;  // after the dialog
        std::string refusal;
    } cases[] = {
        {"code, untouched", function, nullptr, {A::Ok()}, function, "Code @ no_such_function", ""},
        {"log, untouched", function, "m", {A::Ok()}, function, "Log @ no_such_function <m>", ""},
        {"code, condition", function, nullptr, {A::Type(11528, "depth"), A::Ok()}, function,
         "Code @ no_such_function when \"depth\" is true", ""},
        {"log, message", function, "m", {A::Type(11615, "n"), A::Ok()}, function, "Log @ no_such_function <n>", ""},
        {"code, replaced", function, nullptr, {A::Type(11520, twice), A::Ok()}, twice, "Code @ " + twice, ""},
        {"log, replaced", function, "m", {A::Type(11520, twice), A::Ok()}, twice, "Log @ " + twice + " <m>", ""},
        {"code, replaced by another this program lacks", function, nullptr,
         {A::Type(11520, "other_function"), A::Ok(), A::Cancel()}, function, "Code @ no_such_function",
         "Cannot set breakpoint: Code @ other_function"},
        {"log, replaced by another this program lacks", function, "m",
         {A::Type(11520, "other_function"), A::Ok(), A::Cancel()}, function, "Log @ no_such_function <m>",
         "Cannot set breakpoint: Log @ other_function <m>"},
        // Another program's source line parses here, and is kept the same.
        {"code line, untouched", line, nullptr, {A::Ok()}, line, "Code @ arith.c:33.0", ""},
        {"log line, untouched", line, "m", {A::Ok()}, line, "Log @ arith.c:33.0 <m>", ""},
        {"code line, condition", line, nullptr, {A::Type(11528, "depth"), A::Ok()}, line,
         "Code @ arith.c:33.0 when \"depth\" is true", ""},
        {"log line, message", line, "m", {A::Type(11615, "n"), A::Ok()}, line, "Log @ arith.c:33.0 <n>", ""},
        {"code line, replaced", line, nullptr, {A::Type(11520, twice), A::Ok()}, twice, "Code @ " + twice, ""},
        {"code line, replaced by another this program lacks", line, nullptr,
         {A::Type(11520, "arith.c:34"), A::Ok(), A::Cancel()}, line, "Code @ arith.c:33.0",
         "Cannot set breakpoint: Code @ arith.c:34.0"},
        {"log line, replaced by another this program lacks", line, "m",
         {A::Type(11520, "arith.c:34"), A::Ok(), A::Cancel()}, line, "Log @ arith.c:33.0 <m>",
         "Cannot set breakpoint: Log @ arith.c:34.0 <m>"},
    };
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreRecord(debug, 0, c.stored, c.message);
        debug->Store("Breakpoints", "Count", 1);
        k().PostEvent(10);
        k().PostEvent(7);
        W32TakeMessageBoxes();
        ASSERT_EQ(DkGetAllUserBreakpoints().size(), 1u);
        DkUserBreakpointBase* bp = DkGetAllUserBreakpoints().front();
        IfScriptDialog("Edit Breakpoint", c.actions);
        bp->GetCategory()->EditBreakpoint(bp);
        IfResetScriptedDialogs();
        const auto boxes = W32TakeMessageBoxes();
        if (c.refusal.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.refusal);
        }
        ASSERT_EQ(DkGetAllUserBreakpoints().size(), 1u) << "not deleted";
        std::string description;
        DkGetAllUserBreakpoints().front()->GetDescription(description, 0);
        EXPECT_EQ(description, c.description);
        // And again: what the first OK kept is kept by the next.
        IfScriptDialog("Edit Breakpoint", {A::Ok()});
        bp->GetCategory()->EditBreakpoint(bp);
        IfResetScriptedDialogs();
        EXPECT_TRUE(W32TakeMessageBoxes().empty());
        k().PostEvent(11);
        EXPECT_EQ(StoredLocation(debug, 0), c.location);
        for (DkUserBreakpointBase* left : DkGetAllUserBreakpoints()) left->GetCategory()->DeleteBreakpoint(left);
    }
}

// A stored source line of this program that has no code (the source was
// edited since) is this program's location all the same: the breakpoint is
// kept, as the user's stored work, but the session tells why it cannot be
// placed, as it tells of a typed location: the event-7 line names the line
// without code, and OK (untouched or with a change) and Enable in the
// window are refused with "Cannot set breakpoint: ". (Before, it counted as
// a location the program lacks: OK took it silently, Enable failed without
// a word, and event 7 said it was not in this program.)
TEST_F(BreakpointPersistence, AStoredLineWithoutCodeIsKeptButRefusedAsATypedOne) {
    using A = IfDialogAction;
    // The Log page checks only what was changed: its untouched OK applies
    // nothing and is taken, as for any log breakpoint.
    const struct Case {
        const char* message;  // a Log breakpoint's, else a Code one
        std::string description;
        std::string untouchedRefusal;
        std::vector<A> edit;  // a change, then OK
        std::string editRefusal;
    } cases[] = {
        {nullptr,
         "Code @ calls.c:1.0",
         "Cannot set breakpoint: Code @ calls.c:1.0",
         {A::Type(11528, "depth"), A::Ok()},
         "Cannot set breakpoint: Code @ calls.c:1.0 when \"depth\" is true"},
        {"m",
         "Log @ calls.c:1.0 <m>",
         "",
         {A::Type(11615, "n"), A::Ok()},
         "Cannot set breakpoint: Log @ calls.c:1.0 <n>"},
    };
    // The same line stored with the project's folder, as a save writes it.
    const std::string project = "$PROJ_DIR$/src/calls.c:1";
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    for (int i = 0; i < 2; ++i) StoreRecord(debug, i, "calls.c:1", cases[i].message);
    StoreRecord(debug, 2, project);
    debug->Store("Breakpoints", "Count", 3);
    k().PostEvent(10);
    TakeLog();
    k().PostEvent(7);
    std::vector<LogLine> expected;
    for (const std::string& description : {cases[0].description, cases[1].description, cases[0].description})
        expected.push_back({1, "Breakpoint " + description + " was not set: its line has no code."});
    EXPECT_EQ(TakeLog(), expected);
    EXPECT_EQ(W32TakeMessageBoxes().size(), 1u);
    ASSERT_EQ(DkGetAllUserBreakpoints().size(), 3u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        DbuBpAbstractView view;
        view.Rebuild();
        ASSERT_EQ(view.GetRowCount(), 3u);
        // The first row and the first breakpoint of its category are one.
        unsigned index = 0;
        DbuBpAbstractView::Row row;
        while (view.GetRow(index, row) && row.text != c.description) ++index;
        ASSERT_LT(index, 3u);
        const auto all = DkGetAllUserBreakpoints();
        const auto first = std::find_if(
            all.begin(), all.end(), [&row](DkUserBreakpointBase* each) { return each->GetCategory() == row.category; });
        ASSERT_NE(first, all.end());
        DkUserBreakpointBase* bp = *first;
        EXPECT_FALSE(bp->IsEnabled());

        const std::pair<std::vector<A>, std::string> oks[] = {{{A::Ok()}, c.untouchedRefusal}, {c.edit, c.editRefusal}};
        for (const auto& ok : oks) {
            std::vector<A> script = ok.first;
            if (!ok.second.empty()) script.push_back(A::Cancel());
            IfScriptDialog("Edit Breakpoint", script);
            bp->GetCategory()->EditBreakpoint(bp);
            IfResetScriptedDialogs();
            const auto boxes = W32TakeMessageBoxes();
            ASSERT_EQ(boxes.size(), ok.second.empty() ? 0u : 1u);
            if (boxes.empty()) continue;
            EXPECT_EQ(boxes[0].text, ok.second);
            EXPECT_EQ(boxes[0].caption, "Invalid Breakpoint");
        }

        view.SetRowEnabled(index, true);
        const auto boxes = W32TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << "Enable";
        EXPECT_EQ(boxes[0].text, "Cannot set breakpoint: " + c.description);
        EXPECT_EQ(boxes[0].caption, "Invalid Breakpoint");
        EXPECT_TRUE(Armed().empty());
        EXPECT_FALSE(bp->IsEnabled());
        std::string description;
        bp->GetDescription(description, 0);
        EXPECT_EQ(description, c.description);
    }
    ASSERT_EQ(DkGetAllUserBreakpoints().size(), 3u) << "kept";
    k().PostEvent(11);
    std::vector<std::string> stored;
    for (int i = 0; i < 3; ++i) stored.push_back(StoredLocation(debug, i));
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{project, "calls.c:1", "calls.c:1"}));
}

// A stored location kept while one program lacks it, taken when the next
// has it, and lacked again when the first is loaded again in the same
// session: it is again shown, kept and edited by its text, as if no program
// had had it in between. (Before, an untouched OK was refused with
// "Cannot set breakpoint: Code @ twice", so nothing of it could be edited.)
TEST_F(BreakpointPersistence, ALocationTakenAndThenLackedAgainIsKeptByItsText) {
    using A = IfDialogAction;
    const std::string arith = std::string(EXAMPLES_DIR) + "/arith.ihx";
    const struct Case {
        std::string stored;
        std::string shown;  // in the Edit dialog's location field
        std::string description;
    } cases[] = {
        {"twice", "twice", "Code @ twice"},
        {"calls.c:24", "calls.c:24", "Code @ calls.c:24.0"},
    };
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        StoreRecord(debug, 0, c.stored);
        debug->Store("Breakpoints", "Count", 1);
        ASSERT_TRUE(vkernel::LoadProgram(arith).ok());
        k().PostEvent(10);
        k().PostEvent(7);
        ASSERT_EQ(DkGetAllUserBreakpoints().size(), 1u);
        DkUserBreakpointBase* bp = DkGetAllUserBreakpoints().front();
        ASSERT_TRUE(vkernel::LoadProgram(ProgramFile()).ok());
        k().PostEvent(7);
        DkUle where;
        bp->GetUleInterface()->GetUle(where);
        ASSERT_FALSE(where.GetLocations(1).empty()) << "taken";
        ASSERT_TRUE(vkernel::LoadProgram(arith).ok());
        TakeLog();
        k().PostEvent(7);
        W32TakeMessageBoxes();

        DbuBpAbstractView view;
        view.Rebuild();
        DbuBpAbstractView::Row row;
        ASSERT_TRUE(view.GetRow(0, row));
        EXPECT_EQ(row.text, c.description);
        IfScriptDialog("Edit Breakpoint", {A::Snapshot(), A::Ok()});
        bp->GetCategory()->EditBreakpoint(bp);
        // A condition both programs read.
        IfScriptDialog("Edit Breakpoint", {A::Type(11528, "1"), A::Ok()});
        bp->GetCategory()->EditBreakpoint(bp);
        const std::vector<std::string> snapshots = IfTakeDialogSnapshots();
        IfResetScriptedDialogs();
        ASSERT_EQ(snapshots.size(), 1u);
        EXPECT_NE(snapshots[0].find("    Break at:\n    [" + c.shown + "]\n"), std::string::npos) << snapshots[0];
        EXPECT_TRUE(W32TakeMessageBoxes().empty());
        ASSERT_EQ(DkGetAllUserBreakpoints().size(), 1u);
        std::string description;
        bp->GetDescription(description, 0);
        EXPECT_EQ(description, c.description + " when \"1\" is true");
        // Not to be armed here: Enable says so, as OK would.
        view.Rebuild();
        view.SetRowEnabled(0, true);
        const auto boxes = W32TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Cannot set breakpoint: " + description);
        EXPECT_FALSE(bp->IsEnabled());
        k().PostEvent(11);
        EXPECT_EQ(StoredLocation(debug, 0), c.stored);

        // The program that has it takes it again, with the edit.
        ASSERT_TRUE(vkernel::LoadProgram(ProgramFile()).ok());
        k().PostEvent(7);
        view.Rebuild();
        view.SetRowEnabled(0, true);
        EXPECT_TRUE(W32TakeMessageBoxes().empty());
        EXPECT_TRUE(bp->IsEnabled());
        EXPECT_EQ(Armed().size(), 1u);
        for (DkUserBreakpointBase* left : DkGetAllUserBreakpoints()) left->GetCategory()->DeleteBreakpoint(left);
    }
}

// A stored breakpoint at a function that the symbols lacked when it was
// loaded (another program's, or none yet): once the program has it, the
// breakpoint takes it and arms as any other, at event 7 (before, it was
// left unset, "its location is not in this program"; a disabled one was
// left unplaced), on OK in its Edit dialog with its text as it stands, on
// Enable in the window and on the kernel's enable (before, these kept it
// unplaced and armed nothing).
TEST_F(BreakpointPersistence, AStoredLocationIsTakenOnceTheProgramHasIt) {
    const std::string arith = std::string(EXAMPLES_DIR) + "/arith.ihx";
    const uint32_t twice = static_cast<uint32_t>(Address("twice"));
    enum How { kEvent7, kDisabledEvent7ThenEnable, kOkThenEnable, kEnable, kKernelEnable };
    const char* names[] = {"event 7", "disabled, event 7, then Enable", "OK, then Enable", "Enable",
                           "the kernel's enable"};
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    for (How how : {kEvent7, kDisabledEvent7ThenEnable, kOkThenEnable, kEnable, kKernelEnable}) {
        SCOPED_TRACE(names[how]);
        // The program calls twice four times: each case starts it again.
        ASSERT_EQ(T().Reset(), 0);
        StoreRecord(debug, 0, "twice", nullptr, how != kDisabledEvent7ThenEnable);
        debug->Store("Breakpoints", "Count", 1);
        ASSERT_TRUE(vkernel::LoadProgram(arith).ok());
        k().PostEvent(10);
        const bool reloaded = how == kEvent7 || how == kDisabledEvent7ThenEnable;
        if (!reloaded) {
            k().PostEvent(7);
            W32TakeMessageBoxes();
        }
        ASSERT_EQ(DkGetAllUserBreakpoints().size(), 1u);
        DkUserBreakpointBase* bp = DkGetAllUserBreakpoints().front();
        ASSERT_TRUE(vkernel::LoadProgram(ProgramFile()).ok());
        TakeLog();
        const auto placed = [bp] {
            DkUle where;
            bp->GetUleInterface()->GetUle(where);
            return where.GetLocations(1).size() == 1;
        };
        if (reloaded) k().PostEvent(7);
        if (how == kDisabledEvent7ThenEnable) {
            EXPECT_TRUE(placed()) << "placed at event 7";
            EXPECT_TRUE(Armed().empty());
        }
        if (how == kKernelEnable) {
            ASSERT_EQ(Registry().Breakpoints().size(), 1u);
            EXPECT_TRUE(Registry().SetEnabled(Registry().Breakpoints().front(), true));
        } else if (how != kEvent7) {
            if (how == kOkThenEnable) {
                IfScriptDialog("Edit Breakpoint", {IfDialogAction::Ok()});
                bp->GetCategory()->EditBreakpoint(bp);
                IfResetScriptedDialogs();
                EXPECT_TRUE(placed()) << "placed by the OK";
            }
            DbuBpAbstractView view;
            view.Rebuild();
            ASSERT_EQ(view.GetRowCount(), 1u);
            view.SetRowEnabled(0, true);
        }
        EXPECT_TRUE(W32TakeMessageBoxes().empty());
        for (const LogLine& line : TakeLog()) EXPECT_EQ(line.text.find("was not set"), std::string::npos) << line.text;
        EXPECT_TRUE(bp->IsEnabled());
        EXPECT_EQ(Armed(), (std::vector<uint32_t>{twice}));
        // Unarmed, the program would run for ever.
        if (Armed() == std::vector<uint32_t>{twice}) {
            EXPECT_EQ(Go(), 2);
            EXPECT_EQ(Pc(), twice);
        }
        std::string description;
        bp->GetDescription(description, 0);
        EXPECT_EQ(description, "Code @ twice");
        k().PostEvent(11);
        EXPECT_EQ(StoredLocation(debug, 0), "twice");
        for (DkUserBreakpointBase* left : DkGetAllUserBreakpoints()) left->GetCategory()->DeleteBreakpoint(left);
    }
}

// A stored location that the program loaded since has, not armed at event
// 7: the log line gives the true cause, the hardware breakpoints are all in
// use, and not that the location is not in this program.
TEST_F(BreakpointPersistence, AStoredLocationTheProgramNowHasThatCannotBeArmedAtEvent7SaysWhy) {
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    int index = 0;
    ASSERT_NO_FATAL_FAILURE(LoadFourAndTwiceWithArithsSymbols(debug, true, &index));
    ASSERT_TRUE(vkernel::LoadProgram(ProgramFile()).ok());
    TakeLog();
    k().PostEvent(7);
    std::vector<std::string> notSet;
    for (const LogLine& line : TakeLog())
        if (line.text.find("was not set") != std::string::npos) notSet.push_back(line.text);
    EXPECT_EQ(notSet, (std::vector<std::string>{"Breakpoint Code @ twice was not set: all 4 hardware breakpoints of "
                                                "the device are in use."}));
    EXPECT_EQ(Armed().size(), 4u);
    EXPECT_EQ(W32TakeMessageBoxes().size(), 1u);
}

// Taken on Enable in the window but not armed, the breakpoint goes back to
// the text it was kept by, as an edit that cannot be armed goes back: the
// storage still has it, and a later Enable arms it.
TEST_F(BreakpointPersistence, AStoredLocationThatCannotBeArmedOnEnableKeepsItsText) {
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    int index = 0;
    ASSERT_NO_FATAL_FAILURE(LoadFourAndTwiceWithArithsSymbols(debug, false, &index));
    k().PostEvent(7);
    ASSERT_TRUE(vkernel::LoadProgram(ProgramFile()).ok());
    ASSERT_EQ(Armed().size(), 4u);
    DbuBpAbstractView view;
    const auto enable = [&view](const std::string& text) {
        view.Rebuild();
        for (unsigned i = 0; i < view.GetRowCount(); ++i) {
            DbuBpAbstractView::Row row;
            if (!view.GetRow(i, row) || row.text != text) continue;
            view.SetRowEnabled(i, true);
            return;
        }
        ADD_FAILURE() << "no row " << text;
    };
    const auto named = [](const std::string& text) -> DkUserBreakpointBase* {
        for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints()) {
            std::string description;
            bp->GetDescription(description, 0);
            if (description == text) return bp;
        }
        return nullptr;
    };
    enable("Code @ twice");
    DkUserBreakpointBase* bp = named("Code @ twice");
    ASSERT_NE(bp, nullptr) << "its text kept";
    EXPECT_FALSE(bp->IsEnabled());
    k().PostEvent(11);
    std::vector<std::string> stored;
    for (int i = 0; i < index; ++i) stored.push_back(StoredLocation(debug, i));
    EXPECT_NE(std::find(stored.begin(), stored.end(), "twice"), stored.end());

    DkUserBreakpointBase* fib = named("Code @ " + At(Address("fib")));
    ASSERT_NE(fib, nullptr);
    ASSERT_TRUE(fib->GetCategory()->DeleteBreakpoint(fib));
    enable("Code @ twice");
    EXPECT_TRUE(bp->IsEnabled());
    const std::vector<uint32_t> armed = Armed();
    EXPECT_EQ(armed.size(), 4u);
    EXPECT_NE(std::find(armed.begin(), armed.end(), static_cast<uint32_t>(Address("twice"))), armed.end());
}

TEST_F(BreakpointPersistence, BreakpointTextsThroughEntries35To37) {
    int ids[4] = {7, 7, 7, 7};
    EXPECT_EQ(T().ListBreakHandles(nullptr, 0), 0);
    EXPECT_EQ(T().ListBreakHandles(ids, 4), 0);
    EXPECT_EQ(ids[0], 7) << "nothing written";

    char buffer[64] = {};
    EXPECT_EQ(T().SaveBreak(12345, sizeof buffer, buffer), -1);
    k().PostEvent(7);
    const int id = Dbu::CodeBpCategory::Current()->CreateFromMacro(At(Address("twice")), 0, "", true, "");
    ASSERT_NE(id, 0);
    const int needed = T().SaveBreak(id, sizeof buffer, buffer);
    EXPECT_STREQ(buffer, "b1 sSTD_CODE");
    EXPECT_EQ(needed, static_cast<int>(std::strlen(buffer)) + 1);
    std::string text;
    EXPECT_EQ(DbpSerializeBreakpoint(12345, text), -1);
    EXPECT_EQ(text, "---Id not found");

    TakeLog();
    TakeEvents();
    EXPECT_EQ(T().RestoreBreak(buffer), -1) << "no category of this driver reads a breakpoint back";
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_TRUE(TakeLog().empty());
    EXPECT_EQ(T().RestoreBreak("b0 sSTD_DATA"), -1);
    EXPECT_EQ(TakeLog(), (std::vector<LogLine>{
                             {2, "Discarded breakpoint of type STD_DATA, unknown to the current driver."}}));
    EXPECT_EQ(T().RestoreBreak("not a breakpoint"), -1);
    EXPECT_EQ(T().RestoreBreak(nullptr), -1);
    EXPECT_TRUE(TakeLog().empty());
}

}  // namespace
