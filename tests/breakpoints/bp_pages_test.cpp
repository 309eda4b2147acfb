// The Code and Log breakpoint pages, driven as a person drives them (typed
// texts, clicks, OK and Cancel) in a session on the simulated device.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbu_bp_abstract_view.h"
#include "breakpoints/dbu_bp_dialog.h"
#include "breakpoints/dbu_bp_registry.h"
#include "breakpoints/dbu_code_bp_page.h"
#include "breakpoints/dbu_code_breakpoint.h"
#include "breakpoints/dbu_log_breakpoint.h"
#include "breakpoints/dbu_trace_bp_page.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/kernel/kernel_tasks.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/breakpoints/driver_session.h"
#include "tests/breakpoints/page_snapshots.h"

namespace {

using A = IfDialogAction;

// Stands in for the dialog: keeps every notification, owns what it is given
// as new.
class SpyServer : public BfDialogServer {
public:
    // The code is recorded for any notification, but ownership is taken just for kBfDescrNew. A
    // test that edits an existing descriptor keeps it in its own unique_ptr and sets current by
    // hand, so taking it here as well would delete it twice.
    void NotifyDescr(int code, BfUserBreakpointDescr* descr) override {
        codes.push_back(code);
        if (code == kBfDescrNew) {
            owned.emplace_back(descr);
            current = descr;
        }
    }
    // The page asks here for what it is to edit. Null, the initial state, is how the tests present
    // a new breakpoint; once a new descriptor arrives, it is returned instead.
    BfUserBreakpointDescr* GetDescr() override { return current; }

    std::vector<int> codes;
    BfUserBreakpointDescr* current = nullptr;
    std::vector<std::unique_ptr<BfUserBreakpointDescr>> owned;
};

// A category's page in a plain sheet over the spy, run by the script.
void RunPageOverSpy(BfUserBreakCategoryProvider* category, SpyServer& spy, const std::vector<A>& actions) {
    // The page goes before its sheet, as in the breakpoint dialog.
    CPropertySheet sheet(std::string("Spy"));
    // Declared after the sheet, so that reverse destruction order deletes the page first.
    std::unique_ptr<CObject> object(category->GetPageClass()->CreateObject());
    auto* page = dynamic_cast<CPropertyPage*>(object.get());
    auto* client = dynamic_cast<BfDialogClient*>(object.get());
    // A fatal assertion leaves just this helper, not the calling test, which goes on with whatever
    // the spy holds, possibly nothing.
    ASSERT_TRUE(page && client);
    // The server has to be in place before DoModal, because the page reads its descriptor and
    // sends its notifications while the sheet runs.
    client->SetServer(&spy);
    sheet.AddPage(page);
    // DoModal returns only when the sheet closes, so the actions are queued first, under the title
    // the sheet was given. They have to end in OK or Cancel.
    IfScriptDialog("Spy", actions);
    sheet.DoModal();
}

// Fixture for the tests below: a driver session, the two categories, and helpers that make and
// list breakpoints. Scripts, message boxes, beeps, help lookups and tasks are process-wide, so
// they are cleared around each test instead of being held here.
class BreakpointPages : public DriverSession {
protected:
    BreakpointPages() : DriverSession("calls", {"fib", "twice", "inc", "apply", "done", "result_fib"}) {}
    // The results of the Take calls are dropped on purpose: taking empties the log, and a box or
    // beep left by an earlier test would otherwise be counted in this one.
    void SetUp() override {
        IfResetScriptedDialogs();
        W32TakeMessageBoxes();
        W32TakeBeepCount();
        IfTakeHelpLookups();
        DbuForgetBpDialogPlacement();
        vkernel::TaskSpace::Instance().Reset();
        DriverSession::SetUp();
        // A skip or fatal failure inside the base SetUp returns from that function alone, so it is
        // checked here before the categories are used.
        if (IsSkipped() || HasFatalFailure()) return;
        code = Dbu::CodeBpCategory::Current();
        log = Dbu::TraceBpCategory::Current();
        ASSERT_NE(code, nullptr);
        ASSERT_NE(log, nullptr);
        k().PostEvent(7);
        // Drains what the start-up and the posted event produced, so that a test counts only
        // events it caused itself.
        TakeEvents();
    }
    // The session ends first. Scripts that were queued but not used are then dropped, as are the
    // tasks, so neither reaches the next test.
    void TearDown() override {
        DriverSession::TearDown();
        IfResetScriptedDialogs();
        vkernel::TaskSpace::Instance().Reset();
    }
    // Creates a breakpoint through its category, enables it and drains the events this caused, so
    // that later event counts start from zero. EXPECT is used because a fatal assertion needs a
    // void function; a breakpoint of the wrong type is therefore reported as a failure and
    // returned as null.
    template <class Breakpoint>
    Breakpoint* Make(BfUserBreakCategoryProvider* category, const std::string& location) {
        auto* bp = dynamic_cast<Breakpoint*>(category->CreateBreakpoint(DkMakeUle(location, false, 1, nullptr), 1));
        EXPECT_NE(bp, nullptr);
        if (bp) {
            EXPECT_TRUE(bp->SetEnabled(true));
        }
        TakeEvents();
        return bp;
    }
    // The location is the text of an address, not a symbol name. The tests build the expected
    // field and message texts with the same At(Address(name)), so both sides agree wherever the
    // program is loaded.
    Dbu::CodeBreakpoint* MakeCode(const std::string& name) { return Make<Dbu::CodeBreakpoint>(code, At(Address(name))); }
    Dbu::TraceBreakpoint* MakeLog(const std::string& name) { return Make<Dbu::TraceBreakpoint>(log, At(Address(name))); }
    // Lists the category's breakpoints in registry order, as a copy that stays valid as a list
    // while its entries are deleted. The pointers are not owned, and an entry of another type
    // would come out as null.
    template <class Breakpoint>
    std::vector<Breakpoint*> All(BfUserBreakCategoryProvider* category) {
        std::vector<Breakpoint*> out;
        for (DkUserBreakpointBase* bp : DkGetUserBreakpoints(category)) out.push_back(dynamic_cast<Breakpoint*>(bp));
        return out;
    }
    // Narrowed to the 32-bit type that Armed() is compared with.
    uint32_t Addr(const std::string& name) { return static_cast<uint32_t>(Address(name)); }
    // Both categories made again with sizes allowed, so that the pages show
    // their size fields.
    void AllowSizes() {
        // A category is removed before it is created again under the same name. The members code
        // and log still refer to the removed ones until Current() is read again below, so the
        // tests call this before they make a breakpoint.
        ASSERT_TRUE(DbuRemoveBpCategory(kDbuBpCode));
        ASSERT_TRUE(DbuCreateBpCategory(kDbuBpCode, 1, 0));
        ASSERT_TRUE(DbuRemoveBpCategory(kDbuBpLog));
        ASSERT_TRUE(DbuCreateBpCategory(kDbuBpLog, 1, 0));
        code = Dbu::CodeBpCategory::Current();
        log = Dbu::TraceBpCategory::Current();
        TakeEvents();
    }

    // Not owned; set in SetUp and replaced by AllowSizes.
    Dbu::CodeBpCategory* code = nullptr;
    Dbu::TraceBpCategory* log = nullptr;
};

// --- the Code page

TEST_F(BreakpointPages, CodePageFlows) {
    // One row is one run of the dialog. The loop deletes the breakpoints at the end of a row, so
    // rows do not depend on their order.
    struct Case {
        const char* name;
        bool existing;  // a breakpoint at twice is edited; else a new one is made
        std::vector<A> actions;
        // Its length is also the expected number of breakpoints, since a breakpoint in these rows
        // arms one address.
        std::vector<uint32_t> armed;  // after the dialog
        std::string refusal;          // the message box's text, empty: none
    };
    // An empty location means different things by context. Alone, it deletes an existing
    // breakpoint or creates nothing; with a condition typed, OK is refused, and the message shows
    // the missing location as two spaces after the @. In the refused and cancelled rows the
    // breakpoint at twice stays armed where it was.
    const std::vector<Case> cases = {
        {"new", false, {A::Type(11520, At(Address("twice"))), A::Ok()}, {Addr("twice")}, ""},
        {"edit", true, {A::Type(11520, At(Address("inc"))), A::Ok()}, {Addr("inc")}, ""},
        {"cancel", true, {A::Type(11520, At(Address("inc"))), A::Cancel()}, {Addr("twice")}, ""},
        {"empty deletes", true, {A::Type(11520, ""), A::Ok()}, {}, ""},
        {"empty new creates nothing", false, {A::Type(11520, "x"), A::Type(11520, ""), A::Ok()}, {}, ""},
        {"invalid location", false, {A::Type(11520, "no_such_symbol"), A::Ok(), A::Snapshot(), A::Cancel()}, {},
         "Cannot set breakpoint: Code @ no_such_symbol"},
        {"condition without location", false, {A::Type(11528, "depth == 2"), A::Ok(), A::Snapshot(), A::Cancel()},
         {}, "Cannot set breakpoint: Code @  when \"depth == 2\" is true"},
        {"location emptied under a condition", true,
         {A::Type(11520, ""), A::Type(11528, "depth"), A::Ok(), A::Snapshot(), A::Cancel()}, {Addr("twice")},
         "Cannot set breakpoint: Code @  when \"depth\" is true"},
        {"action that does not compile", true, {A::Type(11554, "depth = = 1"), A::Ok(), A::Snapshot(), A::Cancel()},
         {Addr("twice")}, "Cannot set breakpoint: Code @ " + At(Address("twice")) + " execute \"depth = = 1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.existing) MakeCode("twice");
        IfScriptDialog(c.existing ? "Edit Breakpoint" : "New Breakpoint", c.actions);
        // True is expected in every row, including those that end in Cancel or were refused first,
        // so the result does not tell whether anything was changed. A null breakpoint asks for a
        // new one.
        EXPECT_TRUE(code->EditBreakpoint(c.existing ? All<Dbu::CodeBreakpoint>(code).at(0) : nullptr));
        EXPECT_EQ(Armed(), c.armed);
        EXPECT_EQ(All<Dbu::CodeBreakpoint>(code).size(), c.armed.size());
        const auto boxes = W32TakeMessageBoxes();
        const auto snapshots = IfTakeDialogSnapshots();
        if (c.refusal.empty()) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(W32TakeBeepCount(), 0);
        } else {
            // Fatal, because boxes[0] is read next.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.refusal);
            EXPECT_EQ(boxes[0].caption, "Invalid Breakpoint");
            // Masked, so that the button bits in the same flags word do not matter.
            EXPECT_EQ(boxes[0].flags & MB_ICONINFORMATION, static_cast<UINT>(MB_ICONINFORMATION));
            EXPECT_EQ(W32TakeBeepCount(), 1);
            // The snapshot action stands after OK in the script, so it can run only if OK left the
            // dialog open.
            EXPECT_EQ(snapshots.size(), 1u) << "the dialog stays open";
        }
        // An action is refused when its control cannot take it, for example when it is hidden. An
        // empty list shows that the script really did what the row says.
        EXPECT_TRUE(IfTakeRefusedDialogActions().empty());
        for (Dbu::CodeBreakpoint* bp : All<Dbu::CodeBreakpoint>(code)) code->DeleteBreakpoint(bp);
        TakeEvents();
    }
}

TEST_F(BreakpointPages, ConditionSkipCountAndActionReachTheBreakpoint) {
    Dbu::CodeBreakpoint* bp = MakeCode("twice");
    // Checking 11553 selects the mode read back as 1 below, which the page labels "Condition
    // changed".
    IfScriptDialog("Edit Breakpoint", {A::Type(11528, "depth == 2"), A::Check(11553), A::Type(11529, "3"),
                                       A::Type(11554, "depth = 0"), A::Ok()});
    code->EditBreakpoint(bp);
    EXPECT_EQ(bp->GetCondition().GetText(), "depth == 2");
    EXPECT_EQ(bp->GetCondition().GetMode(), 1);
    EXPECT_EQ(bp->GetCondition().GetSkipCount(), 3u);
    // The remaining count starts at the full skip count; no hit has used any of it yet.
    EXPECT_EQ(bp->GetCondition().GetRemaining(), 3u);
    EXPECT_EQ(bp->GetAction().GetText(), "depth = 0");
    EXPECT_EQ(Armed(), (std::vector<uint32_t>{Addr("twice")}));
    std::vector<int> events = TakeEvents();
    // MakeCode drained its own events, so this one comes from the dialog. OK is expected to raise
    // event 9 once, however many fields were changed.
    EXPECT_EQ(std::count(events.begin(), events.end(), 9), 1);

    // The page shows what the breakpoint has; an untouched OK applies the
    // same again.
    IfScriptDialog("Edit Breakpoint", {A::Snapshot(), A::Ok()});
    code->EditBreakpoint(bp);
    const auto snapshots = IfTakeDialogSnapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    // In a snapshot, brackets hold a field's text and (o) marks the chosen radio button, so these
    // strings check the values as displayed, before the OK writes them back.
    for (const char* shown : {"[depth == 2]", "(o) Condition changed", "[3]", "[depth = 0]"})
        EXPECT_NE(snapshots[0].find(shown), std::string::npos) << shown << "\n" << snapshots[0];
    EXPECT_EQ(bp->GetCondition().GetText(), "depth == 2");
    EXPECT_EQ(bp->GetCondition().GetMode(), 1);
    EXPECT_EQ(bp->GetCondition().GetSkipCount(), 3u);
    EXPECT_EQ(bp->GetAction().GetText(), "depth = 0");
    EXPECT_EQ(Armed(), (std::vector<uint32_t>{Addr("twice")}));
    events = TakeEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), 9), 1);
}

TEST_F(BreakpointPages, SkipCountTakesOnlyDigitsAndEmptyIsZero) {
    struct Case {
        const char* typed;
        uint32_t skip;
        bool keysRefused;
    };
    // The field drops a refused key and keeps the rest: "4x2" loses the x and leaves 42, and "-7"
    // loses the sign and leaves 7. Each such text has one bad key, hence one refused action.
    for (const Case& c : {Case{"4x2", 42, true}, Case{"", 0, false}, Case{"-7", 7, true}, Case{"12", 12, false}}) {
        SCOPED_TRACE(c.typed);
        Dbu::CodeBreakpoint* bp = MakeCode("twice");
        // Typing 99 first makes the empty case a real clearing of a filled field; otherwise it
        // could pass just because the field was never touched.
        IfScriptDialog("Edit Breakpoint", {A::Type(11529, "99"), A::Type(11529, c.typed), A::Ok()});
        code->EditBreakpoint(bp);
        EXPECT_EQ(bp->GetCondition().GetSkipCount(), c.skip);
        EXPECT_EQ(IfTakeRefusedDialogActions().size(), c.keysRefused ? 1u : 0u);
        EXPECT_TRUE(W32TakeMessageBoxes().empty());
        code->DeleteBreakpoint(bp);
    }
}

// A skip count or size that is not a number, or does not fit in 32 bits, is
// refused with a message and the focus on its field; the dialog stays open
// and the breakpoint keeps what it had. Before, 4294967297 was taken as 1.
TEST_F(BreakpointPages, NumbersThatAreNoneOrDoNotFitAreRefusedOnTheirField) {
    AllowSizes();
    // The limit is 4294967295, which is 2^32 - 1 and must still be accepted. 99999999999999999999
    // is also beyond 2^64 - 1 (18446744073709551615), so it checks a number that overflows even a
    // 64-bit parse, not just the range test after it.
    const struct Case {
        const char* what;
        bool logPage;
        // Also decides how the row runs: a field number means a refusal is expected, so the script
        // needs more actions after OK.
        int field;  // 0: every number taken
        std::vector<A> typed;
        uint32_t skip;  // the breakpoint's after the dialog
        uint32_t size;  // 0: automatic
    } cases[] = {
        {"skip count past 32 bits", false, 11529, {A::Type(11529, "4294967297")}, 0, 0},
        {"skip count past 64 bits", false, 11529, {A::Type(11529, "99999999999999999999")}, 0, 0},
        {"the largest skip count", false, 0, {A::Type(11529, "4294967295")}, 4294967295u, 0},
        {"size past 32 bits", false, 11557, {A::Check(11591), A::Type(11557, "4294967297")}, 0, 0},
        {"size that is not a number", false, 11557, {A::Check(11591), A::Type(11557, "2x")}, 0, 0},
        {"size", false, 0, {A::Check(11591), A::Type(11557, "2")}, 0, 2},
        {"log size past 32 bits", true, 11557, {A::Check(11591), A::Type(11557, "4294967297")}, 0, 0},
        {"log size that is not a number", true, 11557, {A::Check(11591), A::Type(11557, "x2")}, 0, 0},
        {"log size", true, 0, {A::Check(11591), A::Type(11557, "2")}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two categories are different classes, so the conditional operator needs a cast to
        // their common base. The same holds for the breakpoints below.
        BfUserBreakCategoryProvider* category = c.logPage ? static_cast<BfUserBreakCategoryProvider*>(log) : code;
        Dbu::CommonUleBreakpoint* bp = c.logPage ? static_cast<Dbu::CommonUleBreakpoint*>(MakeLog("twice"))
                                                 : static_cast<Dbu::CommonUleBreakpoint*>(MakeCode("twice"));
        ASSERT_NE(bp, nullptr);
        // The dialog is built here instead of through EditBreakpoint, because its page is needed
        // afterwards to find the field. The descriptor is declared first so that it outlives the
        // dialog.
        std::unique_ptr<BfUserBreakpointDescr> descr(category->CreateDescr(bp));
        DbuBpDialog dialog(category, descr.get());
        CWnd* focused = nullptr;
        std::vector<A> actions = c.typed;
        actions.push_back(A::Ok());
        // A refused OK leaves the dialog open, so the focus is read from inside the script while
        // the field still has it, and Cancel then ends DoModal. An accepted OK closes the dialog,
        // and further actions would have nothing to act on.
        if (c.field) {
            actions.push_back(A::Run([&] { focused = CWnd::GetFocus(); }));
            actions.push_back(A::Cancel());
        }
        IfScriptDialog("Edit Breakpoint", actions);
        dialog.DoModal();
        EXPECT_TRUE(IfTakeRefusedDialogActions().empty());
        const auto boxes = W32TakeMessageBoxes();
        if (c.field) {
            // Not fatal, and the boxes are looped over instead of indexed, so that a failing row
            // still deletes its breakpoint before the next one runs.
            EXPECT_EQ(boxes.size(), 1u);
            for (const auto& box : boxes) {
                EXPECT_EQ(box.text, "Enter a number from 0 to 4294967295.");
                EXPECT_EQ(box.caption, "Invalid Breakpoint");
                EXPECT_EQ(box.flags & MB_ICONINFORMATION, static_cast<UINT>(MB_ICONINFORMATION));
            }
            EXPECT_EQ(W32TakeBeepCount(), 1);
            EXPECT_NE(focused, nullptr) << "the dialog stayed open with a focus";
            // Compares window objects: the focus seen during the run must be the very control the
            // row names, which shows that the message belongs to that field.
            EXPECT_EQ(focused, dialog.GetBreakpointPage()->GetDlgItem(c.field));
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        EXPECT_EQ(bp->GetCondition().GetSkipCount(), c.skip);
        // An automatic size is mapped to 0 to match the table. Reading GetSize() alone would not
        // tell an automatic size from one that was typed.
        EXPECT_EQ(bp->Location().IsAutoSize() ? 0u : bp->Location().GetSize(), c.size);
        category->DeleteBreakpoint(bp);
        TakeEvents();
    }
}

TEST_F(BreakpointPages, SizeControlsAreHiddenAndTheAutoRadioShowsTheAutomaticSize) {
    // A location whose own size is 2: the unsigned int result_fib.
    auto* bp = dynamic_cast<Dbu::CodeBreakpoint*>(code->CreateBreakpoint(DkMakeUle("result_fib", true, 1, nullptr), 1));
    ASSERT_NE(bp, nullptr);
    ASSERT_EQ(bp->Location().GetAutoSize(), 2u);
    std::unique_ptr<BfUserBreakpointDescr> descr(code->CreateDescr(bp));
    // AllowSizes is not called here, so the category has its default settings and the page keeps
    // its size controls hidden.
    DbuBpDialog dialog(code, descr.get());
    // The first action aims at a hidden radio button and is refused. The script goes on
    // regardless: the condition is typed and OK applies it.
    IfScriptDialog("Edit Breakpoint", {A::Check(11591), A::Type(11528, "depth"), A::Ok()});
    dialog.DoModal();
    // The page is still owned by the dialog after DoModal, so its controls can be examined until
    // the dialog goes out of scope.
    auto* page = dynamic_cast<Dbu::CodeBreakpointPage*>(dialog.GetBreakpointPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetAutoSize(), 2u);
    // The label is filled in with the location's own size even though it is hidden.
    EXPECT_EQ(page->GetDlgItemText(11590), "Auto (2)");
    for (int id : {11559, 11590, 11591, 11557}) {
        EXPECT_FALSE(page->GetDlgItem(id)->IsWindowVisible()) << id;
        EXPECT_FALSE(page->GetDlgItem(id)->IsWindowEnabled()) << id;
    }
    EXPECT_EQ(IfTakeRefusedDialogActions().size(), 1u) << "a hidden radio cannot be chosen";
    EXPECT_EQ(bp->GetCondition().GetText(), "depth");
    EXPECT_TRUE(bp->Location().IsAutoSize()) << "the size stays automatic";
}

TEST_F(BreakpointPages, EnablingAndEditingKeepAFunctionScopedLocation) {
    const std::string scoped = "calls.c:5 in fib";
    Dbu::CodeBreakpoint* bp = Make<Dbu::CodeBreakpoint>(code, scoped);
    ASSERT_NE(bp, nullptr);
    // The expected text is read back from the breakpoint instead of taken from what was typed, so
    // the test does not depend on how the location is written out in full.
    const std::string full = bp->Location().GetFullText();
    ASSERT_NE(full.find(" in fib"), std::string::npos) << full;
    const std::vector<uint32_t> armed = Armed();
    // Without this, the later comparison would also hold if nothing had been armed at all.
    ASSERT_FALSE(armed.empty());

    // Switches the only breakpoint off and on through the list view. Enabling must arm the same
    // addresses again and must not lose the " in fib" part on the way.
    DbuBpAbstractView view;
    view.Rebuild();
    view.SetRowEnabled(0, false);
    view.Rebuild();
    view.SetRowEnabled(0, true);
    EXPECT_EQ(bp->Location().GetFullText(), full);
    EXPECT_EQ(Armed(), armed);

    // Only the condition is typed. The location field goes back through OK untouched, and its text
    // must still give the scoped location.
    IfScriptDialog("Edit Breakpoint", {A::Type(11528, "depth"), A::Ok()});
    code->EditBreakpoint(bp);
    EXPECT_EQ(bp->Location().GetFullText(), full);
    EXPECT_EQ(bp->GetCondition().GetText(), "depth");
}

TEST_F(BreakpointPages, TheTaskButtonIsThereOnlyWithTasksAndRestrictsTheBreakpoint) {
    Dbu::CodeBreakpoint* bp = MakeCode("twice");
    // SetUp cleared the tasks, so the button is absent and the click is refused. No script for the
    // task dialog is needed.
    IfScriptDialog("Edit Breakpoint", {A::Click(11530), A::Cancel()});
    code->EditBreakpoint(bp);
    EXPECT_EQ(IfTakeRefusedDialogActions().size(), 1u) << "no tasks: no button";

    vkernel::TaskSpace::Instance().SetTasks({{1, "Idle"}, {2, "Main"}}, 2);
    // The task dialog opens from inside the other one, so both scripts have to be queued before
    // EditBreakpoint. The selection is an index from 0: index 1 is the entry {2, "Main"}, hence
    // task id 2 below.
    IfScriptDialog("IDD_BPU_TS_BP_DLG", {A::Check(11525), A::Select(11524, 1), A::Ok()});
    IfScriptDialog("Edit Breakpoint", {A::Click(11530), A::Ok()});
    code->EditBreakpoint(bp);
    EXPECT_TRUE(IfTakeRefusedDialogActions().empty());
    EXPECT_TRUE(bp->IsTaskSpecific());
    EXPECT_EQ(bp->GetTaskId(), 2);

    // Cancel in the task dialog changes nothing.
    IfScriptDialog("IDD_BPU_TS_BP_DLG", {A::Check(11525, 0), A::Cancel()});
    IfScriptDialog("Edit Breakpoint", {A::Click(11530), A::Ok()});
    code->EditBreakpoint(bp);
    EXPECT_TRUE(bp->IsTaskSpecific());
}

// Clearing the box lifts the restriction and keeps the task the dialog
// returned, on the Code page's working copy as on the Log page's descriptor.
TEST_F(BreakpointPages, ClearingTheTaskBoxKeepsTheTaskTheDialogReturned) {
    vkernel::TaskSpace::Instance().SetTasks({{1, "Idle"}, {2, "Main"}, {3, "Comms"}}, 1);
    Dbu::CodeBreakpoint* codeBp = MakeCode("twice");
    Dbu::TraceBreakpoint* logBp = MakeLog("inc");
    // Both start with task 2. The script picks index 2, which is task 3, so a 3 in the descriptor
    // can only have come from the task dialog.
    codeBp->SetTask(2);
    logBp->SetTask(2);
    const struct Case {
        const char* what;
        BfUserBreakCategoryProvider* category;
        DkUserBreakpointBase* bp;
    } cases[] = {{"code", code, codeBp}, {"log", log, logBp}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The checks are made on this descriptor, not on the breakpoint: with the spy as server
        // nothing applies it.
        std::unique_ptr<BfUserBreakpointDescr> descr(c.category->CreateDescr(c.bp));
        auto* ule = dynamic_cast<Dbu::UleBreakpointDescr*>(descr.get());
        ASSERT_NE(ule, nullptr);
        ASSERT_TRUE(ule->IsTaskSpecific());
        SpyServer spy;
        spy.current = descr.get();
        IfScriptDialog("IDD_BPU_TS_BP_DLG", {A::Check(11525, 0), A::Select(11524, 2), A::Ok()});
        RunPageOverSpy(c.category, spy, {A::Type(11528, "depth"), A::Click(11530), A::Ok()});
        EXPECT_EQ(IfScriptedDialogRuns("IDD_BPU_TS_BP_DLG"), 1);
        EXPECT_FALSE(ule->IsTaskSpecific());
        EXPECT_EQ(ule->GetTaskId(), 3);
        EXPECT_TRUE(ule->IsModified());
        // The run count is expected to be 1 for each page, so it must start again before the
        // second.
        IfResetScriptedDialogs();
    }
}

TEST_F(BreakpointPages, ThePickerFillsTheLocationField) {
    // This dialog is addressed by its number instead of a title. The name is typed with blanks
    // around it, and the location must come out as "done" without them.
    IfScriptDialog(5120, {A::Check(11533), A::Type(11539, " done "), A::Ok()});
    IfScriptDialog("New Breakpoint", {A::Click(11522), A::Type(11615, "picked"), A::Ok()});
    log->EditBreakpoint(nullptr);
    const auto all = All<Dbu::TraceBreakpoint>(log);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->Location().GetText(), "done");
    EXPECT_EQ(all[0]->GetMessage(), "picked");
}

TEST_F(BreakpointPages, HelpTopics) {
    const std::vector<std::pair<BfUserBreakCategoryProvider*, std::string>> pages = {
        {code, "DBU_PAGE_CODE_BREAKPOINT"}, {log, "DBU_PAGE_TRACE_BREAKPOINT"}};
    for (const auto& [category, topic] : pages) {
        std::unique_ptr<CObject> page(category->GetPageClass()->CreateObject());
        auto* window = dynamic_cast<CWnd*>(page.get());
        ASSERT_NE(window, nullptr);
        // The page is in no sheet and has no server, so its help topic must not depend on either.
        // The lookup is expected right after the post, with no message loop run by the test.
        window->PostMessage(WM_COMMANDHELP);
        EXPECT_EQ(IfTakeHelpLookups(), std::vector<std::string>{topic});
    }
}

TEST_F(BreakpointPages, TheCodePageTellsTheDialogOnlyAtOk) {
    SpyServer spy;
    // Neither of the two typed locations may be reported while the page is open; the page holds
    // them itself until OK hands over one finished descriptor.
    RunPageOverSpy(code, spy, {A::Type(11520, "d"), A::Type(11520, "done"), A::Snapshot(), A::Ok()});
    EXPECT_EQ(spy.codes, std::vector<int>{kBfDescrNew}) << "one new descriptor, at OK";
    auto* created = dynamic_cast<Dbu::CodeBreakpointDescr*>(spy.current);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetLocationText(), "done");
    EXPECT_TRUE(created->IsNew() && created->IsModified());

    Dbu::CodeBreakpoint* bp = MakeCode("twice");
    std::unique_ptr<BfUserBreakpointDescr> edited(code->CreateDescr(bp));
    SpyServer emptied;
    // With a current descriptor the page edits an existing breakpoint, so emptying the location
    // asks for its deletion instead of creating nothing.
    emptied.current = edited.get();
    RunPageOverSpy(code, emptied, {A::Type(11520, ""), A::Ok()});
    EXPECT_EQ(emptied.codes, std::vector<int>{kBfDescrEmptied});
    EXPECT_TRUE(edited->IsDeleteRequested());
    EXPECT_TRUE(edited->IsModified());
    // The page just marks the descriptor and notifies. The spy does not act on the mark, so the
    // breakpoint must still be there.
    EXPECT_EQ(All<Dbu::CodeBreakpoint>(code).size(), 1u) << "the dialog deletes it, not the page";
}

// --- the Log page

TEST_F(BreakpointPages, TheFirstCharacterOfANewLocationHandsANewDescriptorToTheDialog) {
    SpyServer spy;
    RunPageOverSpy(log, spy, {A::Type(11520, "d"), A::Type(11520, "do"), A::Type(11615, "m"), A::Check(11616),
                              A::Type(11520, "don"), A::Cancel()});
    // The 0 comes from "d", and the four 1s from "do", the message, the check box and "don".
    // Cancel adds no code and takes nothing back: the descriptor still has the last values below.
    EXPECT_EQ(spy.codes, (std::vector<int>{0, 1, 1, 1, 1}));
    auto* descr = dynamic_cast<Dbu::TraceBreakpointDescr*>(spy.current);
    ASSERT_NE(descr, nullptr);
    EXPECT_TRUE(descr->IsModified());
    EXPECT_EQ(descr->GetLocationText(), "don");
    EXPECT_EQ(descr->GetMessage(), "m");
    EXPECT_EQ(descr->GetMessageType(), Dbu::kDbuLogArgs);
    // The later edits went into the same descriptor; none of them created a second one.
    EXPECT_EQ(spy.owned.size(), 1u);
}

TEST_F(BreakpointPages, LogPageFlows) {
    struct Case {
        const char* name;
        bool existing;  // a log breakpoint at twice with message "old"
        std::vector<A> actions;
        std::vector<uint32_t> armed;
        // Compared only when a breakpoint is left, so the values in the row that leaves none are
        // not used.
        std::string message;  // of the one breakpoint left
        uint8_t type;
        std::string condition;
        std::string refusal;
    };
    // Two rows depend on when the Log page writes. Values typed before the location must be picked
    // up once the descriptor exists. After the location is emptied, the page stops writing:
    // "after" is ignored, and OK keeps inc and "last", where the Code page would delete the
    // breakpoint.
    const std::vector<Case> cases = {
        {"new", false, {A::Type(11520, At(Address("done"))), A::Type(11615, "hello"), A::Ok()}, {Addr("done")},
         "hello", Dbu::kDbuLogText, "", ""},
        {"new, message style", false, {A::Type(11520, At(Address("done"))), A::Type(11615, "\"%d\", depth"),
                                       A::Check(11616), A::Ok()},
         {Addr("done")}, "\"%d\", depth", Dbu::kDbuLogArgs, "", ""},
        {"condition and message typed before the location", false,
         {A::Type(11528, "depth == 2"), A::Check(11553), A::Type(11615, "first"), A::Type(11520, At(Address("done"))),
          A::Ok()},
         {Addr("done")}, "first", Dbu::kDbuLogText, "depth == 2", ""},
        {"edit", true, {A::Type(11520, At(Address("inc"))), A::Type(11615, "new"), A::Type(11528, "depth"), A::Ok()},
         {Addr("inc")}, "new", Dbu::kDbuLogText, "depth", ""},
        {"cancel", true, {A::Type(11520, At(Address("inc"))), A::Type(11615, "new"), A::Cancel()}, {Addr("twice")},
         "old", Dbu::kDbuLogText, "", ""},
        {"emptied keeps the last values", true,
         {A::Type(11520, At(Address("inc"))), A::Type(11615, "last"), A::Type(11520, ""), A::Type(11615, "after"),
          A::Ok()},
         {Addr("inc")}, "last", Dbu::kDbuLogText, "", ""},
        {"invalid", false, {A::Type(11520, "no_such_symbol"), A::Ok(), A::Snapshot(), A::Cancel()}, {}, "", 0, "",
         "Cannot set breakpoint: Log @ no_such_symbol"},
        {"bad condition", true, {A::Type(11528, "depth ==="), A::Ok(), A::Snapshot(), A::Cancel()}, {Addr("twice")},
         "old", Dbu::kDbuLogText, "", "Cannot set breakpoint: Log @ " + At(Address("twice")) +
                                      " <old> when \"depth ===\" is true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.existing) {
            Dbu::TraceBreakpoint* bp = MakeLog("twice");
            // Set before EditBreakpoint runs, so that the dialog starts from this message and the
            // cancelled and refused rows can show that it is kept.
            bp->SetMessage("old", Dbu::kDbuLogText);
        }
        IfScriptDialog(c.existing ? "Edit Breakpoint" : "New Breakpoint", c.actions);
        log->EditBreakpoint(c.existing ? All<Dbu::TraceBreakpoint>(log).at(0) : nullptr);
        EXPECT_EQ(Armed(), c.armed);
        const auto all = All<Dbu::TraceBreakpoint>(log);
        // Fatal, because the checks below assume that the first entry is the one breakpoint the
        // row describes.
        ASSERT_EQ(all.size(), c.armed.size());
        if (!all.empty()) {
            EXPECT_EQ(all[0]->GetMessage(), c.message);
            EXPECT_EQ(all[0]->GetMessageType(), c.type);
            EXPECT_EQ(all[0]->GetCondition().GetText(), c.condition);
        }
        const auto boxes = W32TakeMessageBoxes();
        const auto snapshots = IfTakeDialogSnapshots();
        if (c.refusal.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.refusal);
            EXPECT_EQ(boxes[0].caption, "Invalid Breakpoint");
            EXPECT_EQ(W32TakeBeepCount(), 1);
            EXPECT_EQ(snapshots.size(), 1u) << "the dialog stays open";
        }
        EXPECT_TRUE(IfTakeRefusedDialogActions().empty());
        for (Dbu::TraceBreakpoint* bp : all) log->DeleteBreakpoint(bp);
        TakeEvents();
    }
}

// The Log page edits the dialog's descriptor itself, so showing it must
// leave it as it was: no notification, the condition's mode and the message
// type kept.
TEST_F(BreakpointPages, AnUntouchedLogPageLeavesItsDescriptorAlone) {
    Dbu::TraceBreakpoint* bp = MakeLog("twice");
    std::unique_ptr<BfUserBreakpointDescr> descr(log->CreateDescr(bp));
    auto* trace = dynamic_cast<Dbu::TraceBreakpointDescr*>(descr.get());
    // Mode 1 and the argument style are set so that a page which wrote its controls back while
    // filling them could not go unnoticed by leaving plain defaults.
    trace->SetMessage("at %d", Dbu::kDbuLogArgs);
    DbuBpConditionValue condition = trace->GetCondition();
    condition.SetExpression("depth", 1);
    trace->SetCondition(condition);
    // Clears the flag after the preparation above, so that a modified descriptor at the end would
    // be the page's doing.
    trace->SetModified(false);
    SpyServer spy;
    spy.current = descr.get();
    RunPageOverSpy(log, spy, {A::Ok()});
    EXPECT_TRUE(spy.codes.empty());
    EXPECT_FALSE(trace->IsModified());
    EXPECT_EQ(trace->GetCondition().GetText(), "depth");
    EXPECT_EQ(trace->GetCondition().GetMode(), 1);
    EXPECT_EQ(trace->GetMessageType(), Dbu::kDbuLogArgs);
    EXPECT_EQ(trace->GetSize(), 0u) << "automatic";
}

// The Log page hands each size typed to the dialog at once; one past 32
// bits is not handed on cut to its low bits (4294967298 as 2).
TEST_F(BreakpointPages, ALogSizePast32BitsIsNotHandedOnWhileTyped) {
    AllowSizes();
    SpyServer spy;
    RunPageOverSpy(log, spy, {A::Type(11520, "done"), A::Check(11591), A::Type(11557, "7"),
                              A::Type(11557, "4294967298"), A::Cancel()});
    // The new descriptor comes from "done", and the two changes from the size radio button and the
    // 7. The number that is too large adds none, so the descriptor stays at 7.
    EXPECT_EQ(spy.codes, (std::vector<int>{kBfDescrNew, kBfDescrChanged, kBfDescrChanged}));
    auto* descr = dynamic_cast<Dbu::TraceBreakpointDescr*>(spy.current);
    ASSERT_NE(descr, nullptr);
    EXPECT_EQ(descr->GetSize(), 7u);
}

TEST_F(BreakpointPages, EmptyingTheLogLocationTellsTheDialogAndStopsEditing) {
    Dbu::TraceBreakpoint* bp = MakeLog("twice");
    std::unique_ptr<BfUserBreakpointDescr> descr(log->CreateDescr(bp));
    SpyServer spy;
    spy.current = descr.get();
    // "inc" gives the change and the empty text the second code. The message and OK add nothing,
    // because the page has let go of the descriptor by then.
    RunPageOverSpy(log, spy, {A::Type(11520, "inc"), A::Type(11520, ""), A::Type(11615, "later"), A::Ok()});
    EXPECT_EQ(spy.codes, (std::vector<int>{1, 2}));
    auto* trace = dynamic_cast<Dbu::TraceBreakpointDescr*>(descr.get());
    // The empty text is reported but not written, so the last real location stays.
    EXPECT_EQ(trace->GetLocationText(), "inc");
    EXPECT_EQ(trace->GetMessage(), "") << "the page no longer edits it";
}

TEST_F(BreakpointPages, TheLogTaskButtonActsOnlyOnAnEditedDescriptor) {
    vkernel::TaskSpace::Instance().SetTasks({{1, "Idle"}, {2, "Main"}}, 1);
    IfScriptDialog("IDD_BPU_TS_BP_DLG", {A::Check(11525), A::Select(11524, 1), A::Ok()});
    SpyServer spy;
    RunPageOverSpy(log, spy, {A::Click(11530), A::Type(11520, "done"), A::Click(11530), A::Click(11530), A::Ok()});
    // The first click had nothing to act on, so the one scripted answer went
    // to the second; the third leaves the task as it is.
    EXPECT_EQ(spy.codes, (std::vector<int>{kBfDescrNew, kBfDescrChanged}));
    auto* descr = dynamic_cast<Dbu::TraceBreakpointDescr*>(spy.current);
    ASSERT_NE(descr, nullptr);
    EXPECT_TRUE(descr->IsTaskSpecific());
    // Index 1 in the script is the second task, {2, "Main"}.
    EXPECT_EQ(descr->GetTaskId(), 2);
}

// --- how the pages look

TEST_F(BreakpointPages, ThePagesAsAPersonSeesThem) {
    // Taken before tasks are set, so this page is seen without its task button; the Log page below
    // is seen with it.
    IfScriptDialog("New Breakpoint", {A::Snapshot(), A::Cancel()});
    code->EditBreakpoint(nullptr);
    vkernel::TaskSpace::Instance().SetTasks({{1, "Idle"}}, 1);
    Dbu::TraceBreakpoint* bp = MakeLog("twice");
    bp->SetMessage("n=%d", Dbu::kDbuLogArgs);
    IfScriptDialog("Edit Breakpoint", {A::Type(11528, "depth"), A::Snapshot(), A::Cancel()});
    log->EditBreakpoint(bp);
    // Both dialogs have run by now, and their snapshots come out in the order they were taken.
    const auto snapshots = IfTakeDialogSnapshots();
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots[0], NewCodeBreakpointSnapshot());
    // Compared as a whole, so any change in order, caption or spacing shows. The address is
    // inserted at run time. The star stands beside the expression field, the last one typed into,
    // and [x] shows the argument style set on the breakpoint.
    EXPECT_EQ(snapshots[1],
              "=== Edit Breakpoint ===\n"
              "  [(L) Log]\n"
              "    Break At:\n"
              "    [" + At(Address("twice")) + "]\n"
              "    <Edit...>\n"
              "    -- Conditions --\n"
              "    Expression:\n"
              "  * [depth]\n"
              "    (o) Condition true\n"
              "    ( ) Condition changed\n"
              "    Message:\n"
              "    [n=%d]\n"
              "    [x] Vireo macro \"__message\" style\n"
              "    <Task...>\n"
              "  <OK> <Cancel>\n");
}

}  // namespace
