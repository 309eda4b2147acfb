// The breakpoint dialog with the Code page, the Breakpoints window model and
// the location picker, headless, in a session on the simulated device.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbu_bp_abstract_view.h"
#include "breakpoints/dbu_bp_dialog.h"
#include "breakpoints/dbu_code_breakpoint.h"
#include "breakpoints/dbu_ule_picker.h"
#include "platform/ide/corvane_argvars.h"
#include "platform/ide/corvane_components.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/kernel/debug_file.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/breakpoints/driver_session.h"
#include "tests/breakpoints/page_snapshots.h"

namespace {

using A = IfDialogAction;

// The cast turns the signed difference type of std::count into int, so that the tests can compare
// with plain literals. The number counted in this fixture's tests is 9, the event that follows a
// change to the breakpoints.
int Count(const std::vector<int>& events, int event) {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
}

// The line of the control that has the focus, without its mark.
std::string FocusedLine(const std::string& rendering) {
    // The newline in the search pattern ties the mark to the start of a line, so a star inside a
    // control's text does not match. A mark on the very first line would not be found either. No
    // match gives an empty string.
    size_t at = rendering.find("\n* ");
    if (at == std::string::npos) return std::string();
    // Skips the newline, the star and the space, so "\n* [12zz]\n" yields "[12zz]". On a last line
    // without a newline, find gives npos and the oversized count makes substr run to the end of
    // the text.
    at += 3;
    return rendering.substr(at, rendering.find('\n', at) - at);
}

// Counts the notifications of one view without looking at what they carry. The tests declare it
// after the view it watches, so it is destroyed first; keep that order, since its subscription
// refers to the view.
class Observer : public DbuBpAbstractViewSubject::Handler {
public:
    explicit Observer(DbuBpAbstractView* view) { Subscribe(view); }
    void OnSubjectEvent(DbuBpAbstractView*, const DbuBpAbstractViewEvent&) override { ++fired; }
    int fired = 0;
};

// Runs the real code category against a driver session on the "calls" program. Dialogs are modal,
// so a test queues its script first and then makes the call that opens the dialog; message boxes,
// snapshots and events are collected afterwards.
class BreakpointDialogs : public DriverSession {
protected:
    BreakpointDialogs() : DriverSession("calls", {"fib", "twice", "inc", "apply", "done"}) {}
    void SetUp() override {
        // Scripts, message boxes and the remembered dialog position outlive a single test, so
        // leftovers are dropped before the session starts. Otherwise a test could see its
        // predecessor's boxes or open its dialog at a moved position.
        IfResetScriptedDialogs();
        W32TakeMessageBoxes();
        DbuForgetBpDialogPlacement();
        DriverSession::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be checked here before the session is used.
        if (IsSkipped() || HasFatalFailure()) return;
        category = Dbu::CodeBpCategory::Current();
        ASSERT_NE(category, nullptr);
        // The events of starting up, including the one posted here, are taken and thrown away, so
        // the counts in the tests begin at zero.
        k().PostEvent(7);
        TakeEvents();
    }
    void TearDown() override {
        // A test that stopped early leaves no editor behind.
        IfComponentRegistry::Unregister("SrcDriver");
        DriverSession::TearDown();
        IfResetScriptedDialogs();
    }
    // Makes a breakpoint through the kernel's registry, without a dialog, at the address of a
    // symbol. A new one starts disabled, so arming it is a separate step. The result is the last
    // entry of the category's list, which relies on new breakpoints being appended there.
    Dbu::CodeBreakpoint* Make(const std::string& name, bool enabled) {
        const DkHandle cat = Registry().CategoryNamed("STD_CODE");
        const DkHandle handle = Registry().CreateAt(cat, At(Address(name)), 1);
        EXPECT_NE(handle, nullptr);
        if (enabled) {
            EXPECT_TRUE(Registry().SetEnabled(handle, true));
        }
        const std::vector<DkUserBreakpointBase*> all = DkGetUserBreakpoints(category);
        return dynamic_cast<Dbu::CodeBreakpoint*>(all.back());
    }
    size_t Breakpoints() const { return DkGetUserBreakpoints(category).size(); }

    // Set in SetUp once the session runs. The fixture borrows the driver's category and does not
    // delete it.
    Dbu::CodeBpCategory* category = nullptr;
};

TEST_F(BreakpointDialogs, ANewCodeBreakpointWithOkIsCreatedAndArmed) {
    // The script is looked up by the dialog's title when EditBreakpoint opens it. Control 11520 is
    // the location field of the code page; a null breakpoint below asks for a new one.
    IfScriptDialog("New Breakpoint", {A::Type(11520, At(Address("twice"))), A::Ok()});
    EXPECT_TRUE(category->EditBreakpoint(nullptr));
    ASSERT_EQ(Breakpoints(), 1u);
    EXPECT_TRUE(DkGetUserBreakpoints(category)[0]->IsEnabled());
    EXPECT_EQ(Armed(), (std::vector<uint32_t>{static_cast<uint32_t>(Address("twice"))}));
    // Creating and enabling together are reported with a single event, not one for each step.
    EXPECT_EQ(Count(TakeEvents(), 9), 1);
    EXPECT_TRUE(IfTakeRefusedDialogActions().empty());
}

TEST_F(BreakpointDialogs, AnInvalidLocationIsRefusedWithTheMessageAndTheDialogStaysOpen) {
    // The first OK is refused, so the snapshot after it can be taken only while the dialog is
    // still up. Cancel then ends the modal loop.
    IfScriptDialog("New Breakpoint", {A::Type(11520, "no_such_symbol"), A::Ok(), A::Snapshot(), A::Cancel()});
    category->EditBreakpoint(nullptr);
    const auto boxes = W32TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Invalid Breakpoint");
    // rfind with start position 0 can match only at the very beginning, so this tests the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(boxes[0].text.rfind("Cannot set breakpoint: ", 0), 0u) << boxes[0].text;
    EXPECT_EQ(IfTakeDialogSnapshots().size(), 1u) << "still open after OK";
    EXPECT_EQ(Breakpoints(), 0u);
    EXPECT_EQ(Count(TakeEvents(), 9), 0);
}

// The page's own filling counts as a change: OK applies the breakpoint
// again even when the user touched nothing, so a breakpoint whose location
// no longer resolves is refused; only Cancel leaves it alone.
TEST_F(BreakpointDialogs, CancelChangesNothingAndAnUntouchedOkAppliesAgain) {
    Dbu::CodeBreakpoint* bp = Make("twice", true);
    const std::string before = bp->Location().GetText();
    // Drops the events of making the breakpoint, so the count after Cancel covers the dialog
    // alone.
    TakeEvents();
    IfScriptDialog("Edit Breakpoint", {A::Type(11520, At(Address("inc"))), A::Cancel()});
    category->EditBreakpoint(bp);
    EXPECT_EQ(Count(TakeEvents(), 9), 0) << "Cancel";
    IfScriptDialog("Edit Breakpoint", {A::Ok()});
    category->EditBreakpoint(bp);
    // Both dialogs are behind us here: the address of "inc" typed before Cancel must have left no
    // trace, and the untouched OK must have put back the same text and the same armed address.
    EXPECT_EQ(bp->Location().GetText(), before);
    EXPECT_EQ(Armed(), (std::vector<uint32_t>{static_cast<uint32_t>(Address("twice"))}));
    EXPECT_EQ(Count(TakeEvents(), 9), 1) << "applied again";
    EXPECT_TRUE(W32TakeMessageBoxes().empty());

    ASSERT_NE(category->CreateFromMacro("calls.c:9.1", 0, "", true, ""), 0);
    Dbu::CodeBreakpoint* line = dynamic_cast<Dbu::CodeBreakpoint*>(DkGetUserBreakpoints(category).back());
    ASSERT_NE(line, nullptr);
    // Another program's debug information: calls.c is gone.
    ASSERT_TRUE(vkernel::LoadProgram(std::string(EXAMPLES_DIR) + "/arith.ihx").ok());
    TakeEvents();
    // OK comes first although nothing was edited: it applies the location again, which now fails.
    // The snapshot proves the dialog stayed open, and Cancel closes it.
    IfScriptDialog("Edit Breakpoint", {A::Ok(), A::Snapshot(), A::Cancel()});
    category->EditBreakpoint(line);
    const auto boxes = W32TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("Cannot set breakpoint: ", 0), 0u) << boxes[0].text;
    EXPECT_EQ(IfTakeDialogSnapshots().size(), 1u) << "still open after OK";
    // The refused apply must not leave the breakpoint half changed: it keeps its enabled state and
    // no change event is posted.
    EXPECT_TRUE(line->IsEnabled());
    EXPECT_EQ(Count(TakeEvents(), 9), 0);
}

TEST_F(BreakpointDialogs, EditingMovesTheBreakpoint) {
    Dbu::CodeBreakpoint* bp = Make("twice", true);
    IfScriptDialog("Edit Breakpoint", {A::Type(11520, At(Address("inc"))), A::Ok()});
    category->EditBreakpoint(bp);
    EXPECT_EQ(Armed(), (std::vector<uint32_t>{static_cast<uint32_t>(Address("inc"))}));
}

// Every breakpoint dialog opens where the last one was closed, at its
// remembered top-left corner, until the placement is forgotten.
TEST_F(BreakpointDialogs, EachDialogOpensWhereTheLastOneWas) {
    // The starting -1 values stay in place if the script's action does not run, which makes a
    // dialog that failed to open show up in the comparisons.
    struct Seen {
        int x = -1, y = -1;
    };
    // Runs a dialog over descr, notes where it opened, then moves it.
    const auto run = [&](BfUserBreakpointDescr* descr, const char* title, int toX, int toY) {
        Seen seen;
        // The dialog exists before its script is queued because the action captures it by
        // reference. The action runs inside DoModal, while the dialog and the local result are
        // both still alive.
        DbuBpDialog dialog(category, descr);
        IfScriptDialog(title, {A::Run([&] {
                                   // The position is read before the move. The other way round the
                                   // test would see its own coordinates instead of the place where
                                   // the dialog opened.
                                   seen = Seen{dialog.Left(), dialog.Top()};
                                   dialog.SetWindowPos(toX, toY);
                               }),
                               A::Cancel()});
        dialog.DoModal();
        return seen;
    };
    // SetUp has forgotten the placement, so this first position is the one a dialog takes of
    // itself. It is kept for the comparison at the end. The dialog is left at 140, 90, where the
    // second must open.
    const Seen first = run(nullptr, "New Breakpoint", 140, 90);
    const Seen second = run(nullptr, "New Breakpoint", 30, 400);
    EXPECT_EQ(second.x, 140);
    EXPECT_EQ(second.y, 90);
    Dbu::CodeBreakpoint* bp = Make("twice", true);
    // The caller owns the descriptor and lends it to the dialog, so it has to outlive the run
    // below.
    std::unique_ptr<BfUserBreakpointDescr> descr(category->CreateDescr(bp));
    // Moved away from where dialogs open of themselves, so that the fresh one
    // below shows the placement forgotten.
    const Seen edit = run(descr.get(), "Edit Breakpoint", 77, 55);
    EXPECT_EQ(edit.x, 30) << "an edit dialog too";
    EXPECT_EQ(edit.y, 400);
    DbuForgetBpDialogPlacement();
    const Seen fresh = run(nullptr, "New Breakpoint", 5, 5);
    EXPECT_EQ(fresh.x, first.x) << "forgotten: where a dialog opens of itself";
    EXPECT_EQ(fresh.y, first.y);
}

TEST_F(BreakpointDialogs, HelpOpensTheDialogsTopic) {
    // Drops earlier lookups, so the list compared at the end holds this dialog's request alone.
    IfTakeHelpLookups();
    DbuBpDialog dialog(category, nullptr);
    // The help message is sent from inside the script because the dialog needs its window, which
    // exists while DoModal runs.
    IfScriptDialog("New Breakpoint", {A::Run([&] { dialog.SendMessage(WM_COMMANDHELP); }), A::Cancel()});
    dialog.DoModal();
    EXPECT_EQ(IfTakeHelpLookups(), (std::vector<std::string>{"DBU_DLG_BREAKPOINTS"}));
}

TEST_F(BreakpointDialogs, TheDialogAsAPersonSeesIt) {
    IfScriptDialog("New Breakpoint", {A::Snapshot(), A::Cancel()});
    category->EditBreakpoint(nullptr);
    const auto snapshots = IfTakeDialogSnapshots();
    // The count is asserted first, as indexing an empty list in the next line would be undefined.
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0], NewCodeBreakpointSnapshot());
}

TEST_F(BreakpointDialogs, ThePickerFillsTheLocationField) {
    // The picker's script is queued first although the picker opens second. Scripts are found by
    // dialog, here by resource id and below by title, so both must be in place before the click on
    // 11522 opens the picker from within the page.
    IfScriptDialog(DbuUlePicker::IDD, {A::Check(11533), A::Type(11539, "  done "), A::Ok()});
    IfScriptDialog("New Breakpoint", {A::Click(11522), A::Ok()});
    category->EditBreakpoint(nullptr);
    ASSERT_EQ(Breakpoints(), 1u);
    // The location keeps the expression as text, with the blanks around "  done " trimmed, rather
    // than the address it resolves to.
    EXPECT_EQ(dynamic_cast<Dbu::CodeBreakpoint*>(DkGetUserBreakpoints(category)[0])->Location().GetText(), "done");
}

// --- the window model

TEST_F(BreakpointDialogs, DisablingThreeRowsOfWhichOneIsDisabledAppliesTwoAndPostsOneEvent) {
    Make("twice", true);
    Make("inc", false);
    Make("apply", true);
    EXPECT_EQ(Armed().size(), 2u);
    // A clock that stands still; this test rebuilds the rows itself and does not depend on the
    // idle refresh.
    DbuBpAbstractView view([] { return int64_t{0}; });
    view.Rebuild();
    ASSERT_EQ(view.GetRowCount(), 3u);
    // Rows follow the order of creation, so row 1 is "inc", the one made disabled.
    EXPECT_FALSE(view.IsRowEnabled(1));
    TakeEvents();
    // Rows 0 and 2 are switched off, row 1 is off already, and row 7 is past the three rows and
    // must be skipped without harm. The two real changes share one event.
    view.SetRowsEnabled({0, 1, 2, 7}, false);
    EXPECT_EQ(Count(TakeEvents(), 9), 1);
    EXPECT_TRUE(Armed().empty());
    view.Rebuild();
    for (unsigned i = 0; i < 3; ++i) EXPECT_FALSE(view.IsRowEnabled(i)) << i;
    view.SetRowsEnabled({0, 1}, false);
    EXPECT_EQ(Count(TakeEvents(), 9), 0) << "nothing changed, nothing posted";
}

TEST_F(BreakpointDialogs, DeletingRowsPostsOneEventAndAnEmptyListNothing) {
    Make("twice", true);
    Make("inc", true);
    DbuBpAbstractView view;
    view.Rebuild();
    TakeEvents();
    // An empty selection must not post an event, since a listener would refresh for nothing.
    view.DeleteRows({});
    EXPECT_EQ(Count(TakeEvents(), 9), 0);
    // Both indices refer to the rows as last rebuilt. Deleting row 0 must not shift what row 1
    // means, or the second breakpoint would survive.
    view.DeleteRows({0, 1});
    EXPECT_EQ(Count(TakeEvents(), 9), 1);
    EXPECT_EQ(Breakpoints(), 0u);
    EXPECT_TRUE(Armed().empty());
}

TEST_F(BreakpointDialogs, TheIdleRefreshRunsAtMostOnceASecondAndSeesHits) {
    Dbu::CodeBreakpoint* bp = Make("twice", true);
    // The view reads this variable through the lambda's reference, so assigning to it moves the
    // clock without any waiting.
    int64_t now = 100;
    DbuBpAbstractView view([&] { return now; });
    Observer observer(&view);
    view.Rebuild();
    DbuRecordBreakpointHit(bp->GetId());
    // The clock still shows 100, the time at which the view was made, so the hit is already
    // recorded but not yet reported.
    view.OnIdle();
    EXPECT_EQ(observer.fired, 0) << "not a second yet";
    now = 101;
    // 101 - 100 makes one full second, which is enough for a refresh. The call returns false even
    // though it has just notified the observer.
    EXPECT_FALSE(view.OnIdle());
    EXPECT_EQ(observer.fired, 1);
    // The notification says that something changed; the test rebuilds the rows before it reads the
    // hit from them.
    view.Rebuild();
    DbuBpAbstractView::Row row{};
    ASSERT_TRUE(view.GetRow(0, row));
    EXPECT_TRUE(row.hit);
    // Another second has passed, so the refresh is due again, but the rows are as they were and
    // the count must stay at 1.
    now = 102;
    view.OnIdle();
    EXPECT_EQ(observer.fired, 1) << "nothing changed since";
}

// The editor moved a breakpoint's line: the row's text changes while the
// number of rows and the hits stay, and the next idle refresh tells the
// window.
TEST_F(BreakpointDialogs, ASourcePositionMovedByTheEditorShowsAtTheNextIdleRefresh) {
    const int id = category->CreateFromMacro("calls.c:9.1", 0, "", true, "");
    ASSERT_NE(id, 0);
    int64_t now = 10;
    DbuBpAbstractView view([&] { return now; });
    Observer observer(&view);
    view.Rebuild();
    DbuBpAbstractView::Row row{};
    ASSERT_TRUE(view.GetRow(0, row));
    EXPECT_NE(row.text.find("calls.c:9"), std::string::npos) << row.text;

    IfSourceBreakpointList* editor = IfSourceBreakpointList::Create();
    editor->Set(id, "calls.c", 10, 1);
    IfComponentRegistry::Register("SrcDriver", editor);
    view.OnIdle();
    EXPECT_EQ(observer.fired, 0) << "not a second yet";
    // From 10 to 11 the refresh falls due. Neither the number of rows nor a hit differs, so the
    // comparison has to include the position to notice the move.
    now = 11;
    view.OnIdle();
    EXPECT_EQ(observer.fired, 1);
    view.Rebuild();
    ASSERT_TRUE(view.GetRow(0, row));
    EXPECT_NE(row.text.find("calls.c:10"), std::string::npos) << row.text;
    now = 12;
    view.OnIdle();
    EXPECT_EQ(observer.fired, 1) << "nothing moved since";
    // The list leaves the registry before the test gives up its own reference, so nothing can look
    // up an editor that is going away.
    IfComponentRegistry::Unregister("SrcDriver");
    editor->Release();
}

TEST_F(BreakpointDialogs, TheModelAfterTheDriversEndHoldsNoFreedBreakpoints) {
    Make("twice", true);
    Make("inc", true);
    int64_t now = 0;
    DbuBpAbstractView view([&] { return now; });
    Observer observer(&view);
    view.Rebuild();
    ASSERT_EQ(view.GetRowCount(), 2u);
    EndDriver();
    // Five seconds on, the refresh is due. The rows must be gone after OnIdle alone, with no
    // Rebuild from the test, because the breakpoints behind them ended with the driver.
    now = 5;
    view.OnIdle();
    EXPECT_EQ(view.GetRowCount(), 0u);
    // At least one notification is required; how many the end of the driver and the refresh cause
    // between them is left open.
    EXPECT_GE(observer.fired, 1);
}

TEST_F(BreakpointDialogs, SourcePositionOnlyForSourceLocations) {
    Make("twice", true);
    DbuBpAbstractView view;
    view.Rebuild();
    DbuSourcePosition position;
    EXPECT_FALSE(view.GetRowSourcePosition(0, &position)) << "an absolute address";
    // There is no row 5, so the call must answer false without writing through the null pointer.
    EXPECT_FALSE(view.GetRowSourcePosition(5, nullptr));
}

// --- the picker

TEST_F(BreakpointDialogs, PickerFormsAndValidation) {
    // The file must really exist, because the picker checks for it before it looks at row and
    // column. Its single line is enough, even for row 3.
    const std::string file = (std::filesystem::temp_directory_path() / "vireo_picker_source.c").string();
    std::ofstream(file) << "int main(void) { return 0; }\n";
    // The expected texts come from the kernel's own formatting rather than from literals. The
    // three number cases all mean 42: 0x2A is 2 * 16 + 10 and octal 052 is 5 * 8 + 2.
    const std::string at42 = DkAbsoluteUle(DkLocation(3, 42), 1).GetText();
    const std::string source = DkSourceUle(DkSourcePosition(file, 3, 2)).GetText();
    struct Case {
        const char* name;
        std::vector<A> actions;
        bool ok;
        std::string result;
        std::string message;  // the one message box, if any
        std::string focused;  // the focused control's line after the refusal
    };
    // 11533 and 11535 choose expression and absolute address, with their text in 11539 and 11541.
    // The source cases choose no type: the picker opens on the source location for the starting
    // text used below. In "missing file before row" both file and row are wrong, and the message
    // shows that the file is checked first.
    const std::vector<Case> cases = {
        {"trimmed expression", {A::Check(11533), A::Type(11539, "  done  "), A::Ok()}, true, "done", "", ""},
        {"blank expression", {A::Check(11533), A::Type(11539, "   "), A::Ok()}, false, "", "Invalid Expression", "[   ]"},
        {"decimal", {A::Check(11535), A::Type(11541, "42"), A::Ok()}, true, at42, "", ""},
        {"hexadecimal", {A::Check(11535), A::Type(11541, "0x2A"), A::Ok()}, true, at42, "", ""},
        {"octal", {A::Check(11535), A::Type(11541, "052"), A::Ok()}, true, at42, "", ""},
        {"trailing junk", {A::Check(11535), A::Type(11541, "12zz"), A::Ok()}, false, "",
         "The address is not valid in that zone", "[12zz]"},
        {"negative", {A::Check(11535), A::Type(11541, "-1"), A::Ok()}, false, "",
         "The address is not valid in that zone", "[-1]"},
        {"beyond 32 bits", {A::Check(11535), A::Type(11541, "0x100000000"), A::Ok()}, false, "",
         "The address is not valid in that zone", "[0x100000000]"},
        {"outside the zone", {A::Check(11535), A::Type(11541, "0x10000"), A::Ok()}, false, "",
         "The address is not valid in that zone", "[0x10000]"},
        {"missing file before row", {A::Type(11551, file + ".gone"), A::Type(11548, "0"), A::Ok()}, false, "",
         "The file does not exist", "[" + file + ".gone]"},
        {"row 0", {A::Type(11551, file), A::Type(11548, "0"), A::Type(11550, "0"), A::Ok()}, false, "",
         "Row and column must be > 0", "[0]"},
        {"negative column", {A::Type(11551, file), A::Type(11548, "3"), A::Type(11550, "-2"), A::Ok()}, false, "",
         "Row and column must be > 0", "[-2]"},
        {"row not a number", {A::Type(11551, file), A::Type(11548, "x3"), A::Ok()}, false, "",
         "Please enter an integer.", "[x3]"},
        {"source position", {A::Type(11551, file), A::Type(11548, "3"), A::Type(11550, "2"), A::Ok()}, true, source,
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<A> actions = c.actions;
        // The snapshot is reached only if OK was refused; an accepted OK has closed the picker by
        // then. With no Cancel in the script, a refused pick still ends and returns false.
        actions.push_back(A::Snapshot());
        IfScriptDialog(DbuUlePicker::IDD, actions);
        std::string text = "not a location at all";
        EXPECT_EQ(DbuPickLocation(text), c.ok);
        // The string is both input and output: it is replaced on success and must stay exactly as
        // given on a refusal.
        EXPECT_EQ(text, c.ok ? c.result : "not a location at all");
        const auto boxes = W32TakeMessageBoxes();
        if (c.message.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.message);
            // The whole mask is compared because the icon values share bits: the error icon is
            // 0x10 and this one 0x30, so a test for nonzero would accept the wrong icon.
            EXPECT_EQ(boxes[0].flags & MB_ICONEXCLAMATION, static_cast<UINT>(MB_ICONEXCLAMATION));
            const auto snapshots = IfTakeDialogSnapshots();
            ASSERT_EQ(snapshots.size(), 1u) << "the picker stays open";
            // After the message the focus must be back on the field at fault, with the rejected
            // text still in it.
            EXPECT_EQ(FocusedLine(snapshots[0]), c.focused);
        }
        // Empties the list between cases, so a snapshot from one cannot be counted in the next.
        IfTakeDialogSnapshots();
        EXPECT_TRUE(IfTakeRefusedDialogActions().empty());
    }
    std::filesystem::remove(file);
}

TEST_F(BreakpointDialogs, PickerOpensAnAbsoluteAddressInItsZone) {
    // The snapshot shows how the picker reads its input: "IDATA:0x12" is split into the zone and
    // the address 0x12, and the matching type is preselected. Cancel then has to leave the string
    // alone.
    IfScriptDialog(DbuUlePicker::IDD, {A::Snapshot(), A::Cancel()});
    std::string text = "IDATA:0x12";
    EXPECT_FALSE(DbuPickLocation(text));
    EXPECT_EQ(text, "IDATA:0x12");
    const auto snapshots = IfTakeDialogSnapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0],
              "=== Enter Location ===\n"
              "  -- Type --\n"
              "  ( ) Expression\n"
              "  (o) Absolute address\n"
              "  ( ) Source location\n"
              "  Address:\n"
              "  [0x12]\n"
              "  Zone:\n"
              "  [IDATA v]\n"
              "  <OK>\n"
              "  <Cancel>\n");
}

TEST_F(BreakpointDialogs, PickerBrowsesForTheFile) {
    IfSetArgVar("$PROJ_DIR$", "/projects/demo");
    IfScriptFileDialog(true, "/projects/demo/src/main.c");
    // The name is typed before the click on the browse button 11546, so the file dialog must start
    // from "old.c". The picker is cancelled in the end, as only the field is of interest.
    IfScriptDialog(DbuUlePicker::IDD, {A::Type(11551, "old.c"), A::Click(11546), A::Snapshot(), A::Cancel()});
    std::string text = "not a location";
    DbuPickLocation(text);
    const auto runs = IfTakeFileDialogRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].open);
    EXPECT_EQ(runs[0].fileName, "old.c");
    EXPECT_EQ(runs[0].flags, 0x1004u);
    EXPECT_EQ(runs[0].title, "Select File");
    EXPECT_EQ(runs[0].filter, "C/C++ Source Files|*.c;*.cpp;*.cp|All Files (*.*)|*.*||");
    const auto snapshots = IfTakeDialogSnapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    // The chosen path lies inside the folder of $PROJ_DIR$, so the field shows the variable in
    // place of "/projects/demo".
    EXPECT_NE(snapshots[0].find("[$PROJ_DIR$/src/main.c]"), std::string::npos) << snapshots[0];
    // The variables are shared by the whole process and would otherwise reach the next test.
    IfClearArgVars();
}

// A project folder known to the framework as "$PROJ_DIR$", holding the
// example's source file; the file dialog answers with paths inside it.
class PickerInAProject : public BreakpointDialogs {
protected:
    void SetUp() override {
        BreakpointDialogs::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folder.
        project = (std::filesystem::temp_directory_path() / ("vireo-picker-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(project + "/src");
        source = project + "/src/calls.c";
        // One line is enough although the tests ask for row 9: the picker needs the file to exist,
        // while the line is resolved through the program's debug information.
        std::ofstream(source) << "unsigned char twice(unsigned char v) { return (unsigned char)(v << 1); }\n";
        std::ofstream(project + "/src/$odd$.c") << "int odd;\n";
        IfSetArgVar("$PROJ_DIR$", project);
    }
    void TearDown() override {
        IfClearArgVars();
        // The name is still empty if SetUp stopped early; then there is no folder to remove.
        if (!project.empty()) std::filesystem::remove_all(project);
        BreakpointDialogs::TearDown();
    }
    std::string project, source;
};

TEST_F(PickerInAProject, AFileInTheProjectIsTakenAsBrowsedOrTyped) {
    struct Case {
        const char* name;
        std::string browsed;  // the file dialog's answer; empty: not used
        std::string typed;    // the file field's text before any browsing
        bool ok;
        std::string file;     // of the resulting source position
        std::string focused;  // after the refusal
    };
    // Field text and result differ on purpose: the field may hold a variable, while the resulting
    // position holds the real path. A pair of dollar signs that names no known variable belongs to
    // the file name, and a refused text stays in the field unexpanded.
    const std::vector<Case> cases = {
        {"browsed: the field shows $PROJ_DIR$", source, "", true, source, ""},
        {"typed with the variable", "", "$PROJ_DIR$/src/calls.c", true, source, ""},
        {"the variable, a file that is not there", "", "$PROJ_DIR$/src/gone.c", false, "", "[$PROJ_DIR$/src/gone.c]"},
        {"a variable nobody knows", "", "$NO_SUCH_DIR$/src/calls.c", false, "", "[$NO_SUCH_DIR$/src/calls.c]"},
        {"dollar signs that are part of the name", "", project + "/src/$odd$.c", true, project + "/src/$odd$.c", ""},
        // The variable is expanded, the rest of the name left as it is.
        {"browsed: dollar signs in the name", project + "/src/$odd$.c", "", true, project + "/src/$odd$.c", ""},
        {"typed with the variable and dollar signs in the name", "", "$PROJ_DIR$/src/$odd$.c", true,
         project + "/src/$odd$.c", ""},
        {"the variable and dollar signs, a file that is not there", "", "$PROJ_DIR$/src/$gone$.c", false, "",
         "[$PROJ_DIR$/src/$gone$.c]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<A> actions;
        // Typing comes before browsing, as a chosen file replaces the field's text.
        if (!c.typed.empty()) actions.push_back(A::Type(DbuUlePicker::kFileEdit, c.typed));
        if (!c.browsed.empty()) {
            IfScriptFileDialog(true, c.browsed);
            actions.push_back(A::Click(DbuUlePicker::kBrowseButton));
        }
        // The first snapshot shows the filled field before OK; the second can be taken only if OK
        // was refused. That gives one snapshot for an accepted case and two for a refused one.
        actions.insert(actions.end(), {A::Type(DbuUlePicker::kRowEdit, "9"), A::Type(DbuUlePicker::kColumnEdit, "1"),
                                       A::Snapshot(), A::Ok(), A::Snapshot()});
        IfScriptDialog(DbuUlePicker::IDD, actions);
        std::string text = "not a location";
        EXPECT_EQ(DbuPickLocation(text), c.ok);
        const auto snapshots = IfTakeDialogSnapshots();
        ASSERT_FALSE(snapshots.empty());
        if (!c.browsed.empty()) {
            // Cutting off the project folder leaves "/src/calls.c", so the field is expected to
            // read "[$PROJ_DIR$/src/calls.c]".
            const std::string shown = "[$PROJ_DIR$" + c.browsed.substr(project.size()) + "]";
            EXPECT_NE(snapshots[0].find(shown), std::string::npos) << snapshots[0];
        }
        const auto boxes = W32TakeMessageBoxes();
        if (c.ok) {
            // The kernel gets the file itself: it knows nothing of the framework's variables.
            EXPECT_EQ(text, DkSourceUle(DkSourcePosition(c.file, 9, 1)).GetText());
            EXPECT_TRUE(boxes.empty());
        } else {
            EXPECT_EQ(text, "not a location");
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "The file does not exist");
            ASSERT_EQ(snapshots.size(), 2u) << "the picker stays open";
            EXPECT_EQ(FocusedLine(snapshots[1]), c.focused);
        }
        EXPECT_EQ(IfTakeFileDialogRuns().size(), c.browsed.empty() ? 0u : 1u);
        EXPECT_TRUE(IfTakeRefusedDialogActions().empty());
    }
}

// The whole road: the code page's picker, a browsed file and a line, the
// breakpoint armed at that line's code and the run stopping there.
TEST_F(PickerInAProject, ACodeBreakpointOnABrowsedFileStopsAtItsLine) {
    const std::vector<uint64_t> line9 = vkernel::Program().AddressesOf("calls.c", 9);
    ASSERT_EQ(line9.size(), 1u);
    ASSERT_NE(line9[0], Address("twice")) << "the line's code, not the function's entry";
    // Three dialogs are nested here: the page's button opens the picker, and its browse button
    // opens the file dialog. Their answers are therefore queued before EditBreakpoint starts the
    // outermost one.
    IfScriptFileDialog(true, source);
    IfScriptDialog(DbuUlePicker::IDD, {A::Click(DbuUlePicker::kBrowseButton), A::Type(DbuUlePicker::kRowEdit, "9"),
                                       A::Type(DbuUlePicker::kColumnEdit, "1"), A::Ok()});
    IfScriptDialog("New Breakpoint", {A::Click(11522), A::Ok()});
    EXPECT_TRUE(category->EditBreakpoint(nullptr));
    EXPECT_TRUE(W32TakeMessageBoxes().empty());
    EXPECT_TRUE(IfTakeRefusedDialogActions().empty());
    ASSERT_EQ(Breakpoints(), 1u);
    auto* bp = dynamic_cast<Dbu::CodeBreakpoint*>(DkGetUserBreakpoints(category)[0]);
    ASSERT_NE(bp, nullptr);
    // The conversion gives an empty handle if the location is not a source position, so it is
    // checked before the position is read.
    const DkSourceUle at = bp->Location().ToSourceUle();
    ASSERT_NE(at.GetHandle(), nullptr) << bp->Location().GetText();
    // The location keeps the browsed path in the temporary folder, and it still resolves to the
    // code the debug information lists under plain "calls.c".
    EXPECT_EQ(at.GetPosition().GetFile(), source);
    EXPECT_EQ(at.GetPosition().GetLine(), 9u);
    ASSERT_EQ(Armed(), (std::vector<uint32_t>{static_cast<uint32_t>(line9[0])}));
    TakeLog();
    EXPECT_EQ(Go(), 2);
    EXPECT_EQ(Pc(), line9[0]);
}

}  // namespace
