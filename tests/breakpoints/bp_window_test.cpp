// The Breakpoints window, headless, over breakpoints set through the
// driver's macros in a session on the simulated device: its rows, its
// context menu and commands, what survives a refill, Go to Source, its
// factory and the View-menu command.
#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbu_bp_dialog.h"
#include "breakpoints/dbu_bp_window.h"
#include "foundation/resource_module.h"
#include "platform/ide/corvane_components.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/kernel/kernel_values.h"
#include "platform/mfc/mfc_test_controls.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/breakpoints/driver_session.h"

namespace {

using A = IfDialogAction;
using vkernel::KValue;

// Fixture that drives the window as a user would and then checks two sides of each action: what
// the list shows, and which addresses the simulated device has armed. Breakpoints are set through
// kernel macros rather than the window, so a row appears only because the window picked it up from
// the driver. Helpers that take something, such as TakeEvents or AfxTakePopupMenus, empty the
// record they read, so each check sees only what happened since the previous take.
class BreakpointsWindow : public DriverSession {
protected:
    BreakpointsWindow() : DriverSession("calls", {"fib", "twice", "inc", "apply", "done"}) {}
    void SetUp() override {
        // The desktop, the scripts and the counters are shared by all tests in the process, so
        // whatever an earlier test left is dropped before the session starts. The results of the
        // two take calls are discarded on purpose.
        IfResetDesktop();
        IfResetScriptedDialogs();
        AfxResetPopupMenus();
        W32TakeBeepCount();
        IfTakeHelpLookups();
        DbuForgetBpDialogPlacement();
        DriverSession::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be tested here before the kernel is used.
        if (IsSkipped() || HasFatalFailure()) return;
        // The kernel learns the driver's macros only when asked.
        vkernel::RegisterModuleMacros();
        // Kernel events reach the window at once on the GUI thread.
        AfxSetGuiThread();
        k().PostEvent(7);
        // Drops the events of the start-up, so that a test counting events starts from an empty
        // list.
        TakeEvents();
    }
    // googletest calls this even when SetUp skipped or failed, so it can run without the GUI
    // thread ever having been set.
    void TearDown() override {
        IfResetDesktop();
        AfxClearGuiThread();
        DriverSession::TearDown();
        IfResetScriptedDialogs();
        AfxResetPopupMenus();
    }

    // The id of a code breakpoint set by "__setCodeBreak" (enabled, armed).
    int CodeBreak(const std::string& location) {
        // The macro takes its arguments by position, so their order matters. It returns the new
        // breakpoint's id, and 0 counts as failure even when the status is 0.
        const vkernel::MacroCallResult r =
            vkernel::CallMacro("__setCodeBreak", {KValue::String(location), KValue::Integer(0), KValue::String(""),
                                                  KValue::String("TRUE"), KValue::String("")});
        // EXPECT rather than ASSERT, because googletest's ASSERT macros work only in functions
        // that return void. After a failure the test therefore goes on with the returned id.
        EXPECT_EQ(r.status, 0) << location << ": " << r.error;
        EXPECT_NE(r.result.integer, 0) << location;
        return static_cast<int>(r.result.integer);
    }
    int LogBreak(const std::string& location, const std::string& text) {
        const vkernel::MacroCallResult r =
            vkernel::CallMacro("__setLogBreak", {KValue::String(location), KValue::String(text), KValue::String("TEXT"),
                                                 KValue::String(""), KValue::String("TRUE")});
        EXPECT_EQ(r.status, 0) << location;
        EXPECT_NE(r.result.integer, 0) << location;
        return static_cast<int>(r.result.integer);
    }
    // Removes a breakpoint behind the window's back, unlike the Delete command, so a test can see
    // how the list reacts to a change it did not make.
    void ClearBreak(int id) {
        const vkernel::MacroCallResult r = vkernel::CallMacro("__clearBreak", {KValue::Integer(id)});
        EXPECT_EQ(r.status, 0);
    }

    // The window as the View menu opens it.
    static DbuBpMfcView* OpenWindow() {
        // Registers the factory the desktop needs to make the window. Repeating the call is
        // harmless, since a second one keeps the first factory.
        DbuInitBreakpointsWindow();
        EXPECT_TRUE(IfUserOpensWindow("Breakpoints"));
        return Window();
    }
    static DbuBpMfcView* Window() {
        // Goes from the desktop's record to its frame and on to the active view. A missing step or
        // an unexpected type gives null, which callers check with ASSERT_NE before using the view.
        IfDockableFrame* record = IfDesktop::Instance().CreateWnd("Breakpoints", true);
        auto* frame = record ? dynamic_cast<CFrameWnd*>(record->GetContent()) : nullptr;
        return frame ? dynamic_cast<DbuBpMfcView*>(frame->GetActiveView()) : nullptr;
    }
    static std::string Shown() {
        std::string out;
        EXPECT_TRUE(IfRenderOpenWindow("Breakpoints", out));
        return out;
    }
    // The context menu from the keyboard, choosing the command (0: none);
    // how it looked.
    static std::string ContextMenu(DbuBpMfcView& view, UINT choice = 0) {
        // The choice has to be scripted before the menu opens, because the menu is answered and
        // its command carried out inside the next call. The text returned therefore shows the menu
        // as it stood before the command took effect.
        AfxScriptPopupChoice(choice);
        // Coordinates of -1,-1 are how Windows reports a context menu asked for from the keyboard.
        AfxUserContextMenu(view, -1, -1);
        const std::vector<std::string> menus = AfxTakePopupMenus();
        EXPECT_EQ(menus.size(), 1u);
        return menus.empty() ? std::string() : menus[0];
    }
    // The line of the menu that holds the text, trimmed.
    static std::string MenuLine(const std::string& menu, const std::string& text) {
        // Only the first match counts, so the text must be specific enough. Ending it with a line
        // break pins it to the end of a line: "able\n" finds "Enable" or "Disable" but passes over
        // "Enable All".
        const size_t at = menu.find(text);
        if (at == std::string::npos) return std::string();
        // On the first line rfind finds nothing and returns npos, and adding 1 wraps that to 0,
        // the start of the menu. In the same way a last line without a line break gives a huge
        // length, which substr cuts to what is there.
        const size_t begin = menu.rfind('\n', at) + 1;
        std::string line = menu.substr(begin, menu.find('\n', at) - begin);
        line.erase(0, line.find_first_not_of(' '));
        return line;
    }
    static std::vector<bool> Checks(const CListCtrl& list) {
        std::vector<bool> checks;
        for (int i = 0; i < list.GetItemCount(); ++i) checks.push_back(list.GetCheck(i));
        return checks;
    }
    static std::vector<int> Selected(const CListCtrl& list) {
        std::vector<int> selected;
        // The search starts after the given index, so -1 includes row 0, and a result of -1 ends
        // the loop. The indices come out in ascending order.
        for (int i = list.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = list.GetNextItem(i, LVNI_SELECTED))
            selected.push_back(i);
        return selected;
    }
    std::vector<uint32_t> ArmedAt(std::initializer_list<const char*> names) {
        std::vector<uint32_t> addresses;
        for (const char* name : names) addresses.push_back(static_cast<uint32_t>(Address(name)));
        // Sorted because the order of the names need not be the order of their addresses.
        // SortedArmed does the same to the device's list, so the two compare as equal whatever
        // order the breakpoints were set in. Duplicates are kept.
        std::sort(addresses.begin(), addresses.end());
        return addresses;
    }
    static std::vector<uint32_t> SortedArmed() {
        std::vector<uint32_t> armed = Armed();
        std::sort(armed.begin(), armed.end());
        return armed;
    }
};

TEST_F(BreakpointsWindow, TheWindowAsAPersonSeesItAfterAStop) {
    // The rows turn out as twice 0, inc 1 and fib 2, which is what the check box click on row 1
    // relies on.
    const int twice = CodeBreak("twice");
    CodeBreak("inc");
    LogBreak("fib", "in fib");
    DbuBpMfcView* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetItemCount(), 3);
    // The log breakpoint only writes; the run stops at twice.
    AfxUserClickCheckBox(*view, 1);
    EXPECT_EQ(Go(), 2);
    EXPECT_EQ(Pc(), Address("twice"));
    ASSERT_NE(ById(twice), nullptr);
    // The hit shows at the next idle refresh.
    view->Model().RefreshIfChanged();
    // The box shows whether a breakpoint is enabled and the arrow marks the one that was hit. The
    // log row keeps its box and has no arrow, as the run did not stop there.
    EXPECT_EQ(Shown(),
              "=== Breakpoints ===\n"
              "    [x] => Code @ twice\n"
              "    [ ]    Code @ inc\n"
              "    [x]    Log @ fib <in fib>\n");
}

TEST_F(BreakpointsWindow, AnEmptyListOffersOnlyNewBreakpointsOfEachCategory) {
    DbuBpMfcView* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    // The dock frame stands at (100, 40) in the main window; the keyboard's
    // menu opens 5 pixels inside the list's corner.
    dynamic_cast<CWnd*>(view->GetParentFrame())->MoveWindow(100, 40, 300, 200);
    // The position is the frame's corner plus 5 each way: 100 + 5 and 40 + 5. Code and Log are
    // offered although no breakpoint exists, while every command that needs a row is disabled.
    EXPECT_EQ(ContextMenu(*view),
              "popup at 105,45:\n"
              "  Go to Source  (disabled)\n"
              "  ----\n"
              "  Edit...  (disabled)\n"
              "  ----\n"
              "  Delete  (disabled)\n"
              "  Enable  (disabled)\n"
              "  Enable All  (disabled)\n"
              "  Disable All  (disabled)\n"
              "  ----\n"
              "  New Breakpoint >\n"
              "    Code...\n"
              "    Log...\n");
    // With the mouse the menu opens where the mouse is.
    AfxUserContextMenu(*view, 250, 90);
    const std::vector<std::string> menus = AfxTakePopupMenus();
    ASSERT_EQ(menus.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests the menu's
    // first line.
    EXPECT_EQ(menus[0].rfind("popup at 250,90:\n", 0), 0u) << menus[0];
}

// A category of some other module: no page, no breakpoints.
class OtherCategory : public DkUserBreakCategoryProvider {
public:
    // Constructing the object is enough to put the category in the New menu, and destroying it
    // takes it out again. The test below depends on both.
    explicit OtherCategory(int n) : name_("Other " + std::to_string(n)) {}
    std::string GetName() const override { return name_; }
    std::string GetDescription() const override { return name_; }
    bool SupportsKind(uint16_t) const override { return false; }
    bool DeleteBreakpoint(DkUserBreakpointBase*) override { return false; }

private:
    std::string name_;
};

TEST_F(BreakpointsWindow, TheNewMenuListsAtMost22Categories) {
    std::vector<std::unique_ptr<OtherCategory>> others;
    // With Code and Log these make 23 categories, one more than the menu holds, so Other 20 is the
    // 22nd and last to be listed.
    for (int n = 1; n <= 21; ++n) others.push_back(std::make_unique<OtherCategory>(n));
    DbuBpMfcView* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    std::string menu = ContextMenu(*view);
    EXPECT_NE(menu.find("    Code...\n    Log...\n    Other 1...\n"), std::string::npos) << menu;
    EXPECT_NE(menu.find("    Other 20...\n"), std::string::npos) << menu;
    EXPECT_EQ(menu.find("Other 21"), std::string::npos) << "the 23rd is cut: " << menu;
    // The last one's command opens its (empty) dialog.
    IfScriptDialog("New Breakpoint", {A::Snapshot(), A::Cancel()});
    // The highest command id belongs to the 22nd entry, Other 20. That category has no page, so
    // the dialog shows nothing but its buttons.
    ContextMenu(*view, kDbuBpCmdNewLast);
    EXPECT_EQ(IfTakeDialogSnapshots(), (std::vector<std::string>{"=== New Breakpoint ===\n  <OK> <Cancel>\n"}));
    // Categories that go shorten the list; a command past its end does nothing.
    others.resize(3);
    // Five categories are left: Code, Log and Other 1 to 3, at offsets 0 to 4 from the first
    // command. Offset 6 is therefore past the end although it is still within the range of command
    // ids.
    menu = ContextMenu(*view, kDbuBpCmdNewFirst + 6);
    const std::string last = "    Other 2...\n    Other 3...\n";
    // Compares the end of the menu. The min keeps the start position from wrapping below zero when
    // the menu is shorter than expected, so the test fails with a message instead of an exception.
    EXPECT_EQ(menu.substr(menu.size() - std::min(menu.size(), last.size())), last) << menu;
    // Still the one run from before, so the command past the end opened no dialog.
    EXPECT_EQ(IfScriptedDialogRuns("New Breakpoint"), 1);
}

TEST_F(BreakpointsWindow, EnableOrDisableFollowsTheSelectedRows) {
    CodeBreak("twice");
    CodeBreak("inc");
    CodeBreak("apply");
    DbuBpMfcView* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetItemCount(), 3);
    // New breakpoints start enabled, so one click on each box disables all three.
    for (int i = 0; i < 3; ++i) AfxUserClickCheckBox(*view, i);
    ASSERT_TRUE(Armed().empty());
    struct Case {
        const char* name;
        std::vector<int> clickChecks;  // before selecting all three
        std::string label;
        std::vector<bool> after;
    };
    // The cases share one window and must run in this order. The first leaves all rows enabled.
    // The second then clicks boxes 0 and 2 off, so that only row 1 is enabled, and a single
    // enabled row in the selection is enough to turn the command into Disable for all of them.
    const std::vector<Case> cases = {
        {"all three disabled", {}, "Enable", {true, true, true}},
        {"one enabled", {0, 2}, "Disable", {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i : c.clickChecks) AfxUserClickCheckBox(*view, i);
        // A plain click replaces the selection, and the clicks with true add to it.
        AfxUserClickItem(*view, 0);
        AfxUserClickItem(*view, 1, true);
        AfxUserClickItem(*view, 2, true);
        const std::string menu = ContextMenu(*view, kDbuBpCmdEnableDisable);
        // The search text fits both labels, so the line that comes back tells which of them the
        // menu showed.
        EXPECT_EQ(MenuLine(menu, "able\n"), c.label) << menu;
        EXPECT_EQ(Checks(*view), c.after);
        EXPECT_EQ(Selected(*view), (std::vector<int>{0, 1, 2})) << "the refill keeps the selection";
    }
    EXPECT_TRUE(Armed().empty());
    // Nothing selected: the item reads Enable and is disabled.
    for (int i = 0; i < 3; ++i) view->SetItemState(i, 0, LVIS_SELECTED);
    // Clearing the state with only the selected bit in the mask leaves each row's check box as it
    // was.
    EXPECT_EQ(MenuLine(ContextMenu(*view), "able  (disabled)"), "Enable  (disabled)");
    // Enable All and Disable All act on every row.
    ContextMenu(*view, kDbuBpCmdEnableAll);
    // Nothing is selected at this point, so the command cannot be working from the selection.
    EXPECT_EQ(SortedArmed(), ArmedAt({"twice", "inc", "apply"}));
    ContextMenu(*view, kDbuBpCmdDisableAll);
    EXPECT_TRUE(Armed().empty());
}

TEST_F(BreakpointsWindow, ACheckBoxClickArmsOrDisarmsAtOnceAndTheRefillKeepsIt) {
    CodeBreak("twice");
    CodeBreak("inc");
    DbuBpMfcView* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    TakeEvents();
    AfxUserClickCheckBox(*view, 0);
    EXPECT_EQ(SortedArmed(), ArmedAt({"inc"}));
    const std::vector<int> events = TakeEvents();
    // Exactly one event for one click: restoring the check boxes during the refill must not count
    // as another change.
    EXPECT_EQ(std::count(events.begin(), events.end(), 9), 1);
    EXPECT_EQ(Checks(*view), (std::vector<bool>{false, true})) << "not toggled back";
    // The model is asked as well as the list, since the two could disagree after a refill.
    EXPECT_FALSE(view->Model().IsRowEnabled(0));
    AfxUserClickCheckBox(*view, 0);
    EXPECT_EQ(SortedArmed(), ArmedAt({"twice", "inc"}));
    EXPECT_EQ(Checks(*view), (std::vector<bool>{true, true}));
    // Selecting a row is no click on its check box.
    AfxUserClickItem(*view, 1);
    EXPECT_EQ(SortedArmed(), ArmedAt({"twice", "inc"}));
}

TEST_F(BreakpointsWindow, ARefillKeepsSurvivingSelectionFocusOnTheLastRowAndTheScroll) {
    const int fib = CodeBreak("fib");
    const int twice = CodeBreak("twice");
    CodeBreak("inc");
    LogBreak("apply", "a");
    DbuBpMfcView* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    // Two rows tall; the column takes the list's width.
    view->MoveWindow(0, 0, 180, 32);
    // Four rows in a list two rows tall make 2 the highest possible top row, which is where the
    // test scrolls next.
    EXPECT_EQ(view->GetColumnWidth(0), 180);
    AfxUserScrollTo(*view, 2);
    ASSERT_EQ(view->GetTopIndex(), 2);
    AfxUserClickItem(*view, 1);
    AfxUserClickItem(*view, 3, true);
    // The focus follows the last click, so it starts on a row that will no longer exist once the
    // list shrinks.
    ASSERT_EQ(view->GetNextItem(-1, LVNI_FOCUSED), 3);
    // Something else changes a breakpoint: the scroll stays.
    AfxUserClickCheckBox(*view, 3);
    EXPECT_EQ(view->GetTopIndex(), 2);
    EXPECT_EQ(Selected(*view), (std::vector<int>{1, 3}));

    // Both removals reach the window at once through kernel events, with no idle refresh in
    // between. The list goes from four rows to two, so only indices 0 and 1 remain valid.
    ClearBreak(fib);
    ClearBreak(twice);
    ASSERT_EQ(view->GetItemCount(), 2);
    EXPECT_EQ(Selected(*view), (std::vector<int>{1})) << "index 3 is gone";
    EXPECT_EQ(view->GetNextItem(-1, LVNI_FOCUSED), 1) << "the focus moves to the last row";
    EXPECT_EQ(view->GetTopIndex(), 0) << "two rows fit";
}

TEST_F(BreakpointsWindow, TheDeleteKeyDeletesTheSelectedRows) {
    CodeBreak("twice");
    CodeBreak("inc");
    CodeBreak("apply");
    DbuBpMfcView* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    AfxUserPressKey(*view, VK_DELETE);
    EXPECT_EQ(view->GetItemCount(), 3) << "nothing selected";
    AfxUserClickItem(*view, 0);
    AfxUserClickItem(*view, 2, true);
    // Rows are selected now, so this shows that other keys leave them alone.
    AfxUserPressKey(*view, 'A');
    EXPECT_EQ(view->GetItemCount(), 3);
    AfxUserPressKey(*view, VK_DELETE);
    ASSERT_EQ(view->GetItemCount(), 1);
    // The selected rows were 0 and 2, with inc between them. Removing row 0 moves the old row 2 up
    // to 1, so inc survives only if the deletion allows for that shift.
    EXPECT_EQ(view->GetItemText(0, 0), "Code @ inc");
    EXPECT_EQ(SortedArmed(), ArmedAt({"inc"}));
}

TEST_F(BreakpointsWindow, GoToSourceOpensTheRowsFileAtItsLine) {
    IfInstallTextEditor();
    // A location given as file and line has a source to open, while one given as a function name
    // has only an address. The test needs one row of each kind.
    CodeBreak("calls.c:10");
    CodeBreak("twice");
    DbuBpMfcView* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    // Empties the editor's record, so the comparisons below see only the calls made by the
    // command.
    IfTakeTextEditorCalls();
    AfxUserClickItem(*view, 0);
    // An exact match without "(disabled)" also proves that the command is available.
    EXPECT_EQ(MenuLine(ContextMenu(*view, kDbuBpCmdGoToSource), "Go to"), "Go to Source");
    // The order is part of the check: the current position is recorded before the editor moves,
    // and the caret is set before the file is activated.
    const std::vector<std::string> expected = {"AddCurrentPosition TevraTextEditor", "OpenFile calls.c 1",
                                               "SetCaret calls.c line 10 column 0x10000000", "Activate calls.c"};
    EXPECT_EQ(IfTakeTextEditorCalls(), expected);
    AfxUserDoubleClickItem(*view, 0);
    // The record was emptied by the previous check, so equality here means that the double click
    // made the full set of calls again.
    EXPECT_EQ(IfTakeTextEditorCalls(), expected);
    EXPECT_EQ(W32TakeBeepCount(), 0);

    // A file the editor cannot open ends the command quietly.
    IfSetTextEditorOpenFails(true);
    AfxUserDoubleClickItem(*view, 0);
    // The position is recorded before the open is tried, so it is there even on failure, but no
    // caret or activate call follows.
    EXPECT_EQ(IfTakeTextEditorCalls(),
              (std::vector<std::string>{"AddCurrentPosition TevraTextEditor", "OpenFile calls.c 1 failed"}));
    EXPECT_EQ(W32TakeBeepCount(), 0);

    // An address has no source: the command is disabled, a double click beeps.
    AfxUserClickItem(*view, 1);
    EXPECT_EQ(MenuLine(ContextMenu(*view), "Go to"), "Go to Source  (disabled)");
    AfxUserDoubleClickItem(*view, 1);
    EXPECT_EQ(W32TakeBeepCount(), 1);
    EXPECT_TRUE(IfTakeTextEditorCalls().empty());
    // Two rows selected: a beep as well.
    AfxUserClickItem(*view, 0, true);
    // Sent straight to the view while both rows are selected.
    view->SendMessage(WM_LBUTTONDBLCLK);
    EXPECT_EQ(W32TakeBeepCount(), 1);
}

TEST_F(BreakpointsWindow, WithoutTheEditorGoToSourceDoesNothing) {
    // Removed explicitly, since another test in the same process may have installed the editor.
    IfComponentRegistry::Unregister("TextEditor");
    CodeBreak("calls.c:10");
    DbuBpMfcView* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    AfxUserDoubleClickItem(*view, 0);
    // The row does have a source line, so this is not the case that beeps. A missing editor ends
    // the command silently.
    EXPECT_EQ(W32TakeBeepCount(), 0);
    EXPECT_TRUE(IfTakeTextEditorCalls().empty());
}

TEST_F(BreakpointsWindow, NewAndEditOpenTheBreakpointDialog) {
    DbuBpMfcView* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    IfScriptDialog("New Breakpoint", {A::Type(11520, At(Address("twice"))), A::Ok()});
    // The first New command stands for the Code category. Its dialog runs inside this call, which
    // is why the script had to be in place beforehand.
    ContextMenu(*view, kDbuBpCmdNewFirst);
    ASSERT_EQ(view->GetItemCount(), 1) << "refilled once the dialog closed";
    EXPECT_EQ(SortedArmed(), ArmedAt({"twice"}));

    AfxUserClickItem(*view, 0);
    IfScriptDialog("Edit Breakpoint", {A::Type(11520, At(Address("inc"))), A::Ok()});
    ContextMenu(*view, kDbuBpCmdEdit);
    // The old address is no longer armed and there is still one row, so the edit moved the
    // breakpoint instead of adding a second one.
    EXPECT_EQ(SortedArmed(), ArmedAt({"inc"}));
    // The row shows the location as it was typed, an address, and not the name of the function
    // there.
    EXPECT_EQ(view->GetItemText(0, 0), "Code @ " + At(Address("inc")));

    // A category number beyond the list opens nothing.
    view->SendMessage(WM_COMMAND, kDbuBpCmdNewFirst + 5);
    view->SendMessage(WM_COMMAND, kDbuBpCmdNewLast);
    // Both counts are still 1, so neither of the two messages opened a dialog.
    EXPECT_EQ(IfScriptedDialogRuns("New Breakpoint"), 1);
    EXPECT_EQ(IfScriptedDialogRuns("Edit Breakpoint"), 1);
}

TEST_F(BreakpointsWindow, TheWindowOutlivesTheDriversEnd) {
    CodeBreak("twice");
    CodeBreak("inc");
    DbuBpMfcView* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetItemCount(), 2);
    EndDriver();
    // The idle refresh finds the breakpoints gone.
    view->Model().RefreshIfChanged();
    EXPECT_EQ(view->GetItemCount(), 0);
    EXPECT_EQ(Shown(), "=== Breakpoints ===\n");
    // Building the menu again shows that the view still works without a driver, with Enable All
    // disabled as for any empty list.
    EXPECT_EQ(MenuLine(ContextMenu(*view), "Enable All"), "Enable All  (disabled)");
}

TEST_F(BreakpointsWindow, HelpLooksUpTheWindowsTopic) {
    DbuBpMfcView* view = OpenWindow();
    ASSERT_NE(view, nullptr);
    view->SendMessage(WM_HELP);
    EXPECT_EQ(IfTakeHelpLookups(), (std::vector<std::string>{"DBU_WND_BREAKPOINTS"}));
}

// --- the View menu's command and the factory

TEST_F(BreakpointsWindow, TheOpenCommandWaitsForTheGuiPart) {
    // Linked in, the module has no attach of its own: name it, so that the
    // module the framework is told of can be told apart from none.
    static int thisModule;
    // Any non-null address that stays valid serves as the instance, hence the static variable. One
    // that is already set is left alone.
    if (!GetResourceInstance()) InitModuleInstance(&thisModule);
    ASSERT_NE(GetResourceInstance(), nullptr);
    // The other tests open the window and so make it available for the whole process. This puts
    // the command back to its state before that.
    DbuResetBreakpointsWindowAvailability();
    IfCmdUI ui(kDbuBpCmdOpenWindow);
    // The query succeeds although the command cannot run yet: the command is known but disabled,
    // and running it is refused without opening anything.
    ASSERT_TRUE(IfQueryCommand(kDbuBpCmdOpenWindow, ui));
    EXPECT_FALSE(ui.enabled);
    EXPECT_FALSE(IfRunCommand(kDbuBpCmdOpenWindow));
    EXPECT_TRUE(IfOpenWindowTitles().empty());

    DbuInitBreakpointsWindow();
    DbuBpWndFactory* factory = DbuBreakpointsWindowFactory();
    ASSERT_NE(factory, nullptr);
    // Called twice on purpose: the second call must neither replace the factory nor register
    // another.
    DbuInitBreakpointsWindow();
    EXPECT_EQ(DbuBreakpointsWindowFactory(), factory) << "one factory";
    EXPECT_EQ(IfDesktop::Instance().FindFactory("Breakpoints"), factory);
    IfCmdUI again(kDbuBpCmdOpenWindow);
    ASSERT_TRUE(IfQueryCommand(kDbuBpCmdOpenWindow, again));
    EXPECT_TRUE(again.enabled);
    EXPECT_TRUE(IfRunCommand(kDbuBpCmdOpenWindow));
    EXPECT_TRUE(IfRunCommand(kDbuBpCmdOpenWindow));
    EXPECT_EQ(IfOpenWindowTitles(), (std::vector<std::string>{"Breakpoints"})) << "the open one comes to the front";
    // Where the desktop docked it and where it took its resources from, as
    // the framework asks the factory and the command's target.
    const IfDockableFrame* frame = IfDesktop::Instance().CreateWnd("Breakpoints", true);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(static_cast<int>(frame->GetDockedPosition().side), 3);
    EXPECT_EQ(frame->GetNeighbours(), (std::list<std::string>{"Build", "Find-in-Files", "Tool-Output", "Debug-Log"}));
    EXPECT_EQ(frame->GetResourceModule(), GetResourceInstance());
    EXPECT_EQ(IfCommandResourceModule(kDbuBpCmdOpenWindow), GetResourceInstance());
    const auto parts = IfLiveMenuParts();
    EXPECT_TRUE(std::any_of(parts.begin(), parts.end(), [](const IfMenuPartImpl* part) {
        return part->InsertionPoint() == "IP_VIEW_DBU_BREAKPOINTS" && part->MenuId() == 5124 && part->IsShown();
    }));
}

TEST_F(BreakpointsWindow, TheListTakesTheIdesProportionalFontWhenThereIsOne) {
    for (const bool fonts : {true, false}) {
        SCOPED_TRACE(fonts);
        // Set before the window is made, because the font is chosen during creation. Each pass
        // therefore builds its own factory and frame.
        IfSetFontsAvailable(fonts);
        DbuBpWndFactory factory;
        // Declared after the factory, so the frame is destroyed first, while the factory that made
        // it still exists.
        std::unique_ptr<CWnd> frame(factory.CreateWnd(AfxGetMainWndHandle()));
        ASSERT_NE(frame, nullptr);
        const CWnd* view = dynamic_cast<CFrameWnd*>(frame.get())->GetActiveView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetFontHandle(), fonts ? IfFontDb::GetFont("DefaultProportional") : nullptr);
    }
    // The setting is shared by the process, so it is put back for the tests that follow.
    IfSetFontsAvailable(true);
}

TEST_F(BreakpointsWindow, TheFactoryMakesNoWindowAfterKernelEvent20) {
    // A factory of its own, so that closing it for good does not affect the one registered with
    // the desktop.
    DbuBpWndFactory factory;
    EXPECT_EQ(factory.GetTitle(), "Breakpoints");

    std::unique_ptr<CWnd> frame(factory.CreateWnd(AfxGetMainWndHandle()));
    ASSERT_NE(frame, nullptr);
    auto* view = dynamic_cast<DbuBpMfcView*>(dynamic_cast<CFrameWnd*>(frame.get())->GetActiveView());
    ASSERT_NE(view, nullptr);
    // The mask lets the view have further style bits, while the extended style below has to match
    // exactly.
    EXPECT_EQ(view->GetStyle() & 0x814009u, 0x814009u);
    EXPECT_EQ(view->GetExtendedStyle(), 0x24u);
    // The two questions differ: the factory owns the view inside the frame, yet does not count the
    // frame itself as its window.
    EXPECT_TRUE(factory.OwnsWindow(view));
    EXPECT_FALSE(factory.IsFactoryWindow(frame.get()));
    EXPECT_TRUE(factory.IsDockable());

    // The neighbouring event number shows that it takes event 20, and not just any notification,
    // to close the factory.
    factory.OnNotify(19);
    EXPECT_FALSE(factory.IsClosed());
    factory.OnNotify(20);
    EXPECT_TRUE(factory.IsClosed());
    EXPECT_EQ(factory.CreateWnd(AfxGetMainWndHandle()), nullptr);
    // Both ways of making a window have to refuse, since either could otherwise bring one up after
    // the close.
    EXPECT_EQ(factory.CreateContent(), nullptr);
    // The same event that SetUp posts at the start of a session does not reopen a closed factory.
    factory.OnNotify(7);
    EXPECT_EQ(factory.CreateWnd(AfxGetMainWndHandle()), nullptr) << "closed for good";
}

}  // namespace
