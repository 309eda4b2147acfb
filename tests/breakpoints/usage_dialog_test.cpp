// The breakpoint usage dialog in a session on the simulated device: its tree
// of hardware breakpoints and their users, its size and its remembered
// placement.
#include <climits>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbu_code_breakpoint.h"
#include "breakpoints/dbu_physical_breaks_dlg.h"
#include "driver/core/td_sidebug.h"
#include "driver/entry/td_main_cmd_handler.h"
#include "platform/ide/corvane_desktop.h"
#include "platform/ide/corvane_storage.h"
#include "platform/ide/corvane_streams.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/breakpoints/driver_session.h"

namespace {

using A = IfDialogAction;

// The scripted dialogs, the desktop and the screen are process-wide, so the fixture resets them
// around the driver session: before it starts, so that it begins with defaults, and after it ends,
// so that the next test inherits nothing. Most tests then queue a script, run the dialog and look
// at what it left in the session's options.
class UsageDialog : public DriverSession {
protected:
    UsageDialog() : DriverSession("calls", {"fib", "twice", "inc", "apply", "done"}) {}
    void SetUp() override {
        IfResetScriptedDialogs();
        IfResetDesktop();
        W32SetScreen(W32Screen());
        DriverSession::SetUp();
        // A skip or fatal failure in the base SetUp() ends only that function. Without this check
        // the event would be posted to a session that was not set up.
        if (IsSkipped() || HasFatalFailure()) return;
        k().PostEvent(7);
    }
    void TearDown() override {
        DriverSession::TearDown();
        IfResetScriptedDialogs();
        IfResetDesktop();
        W32SetScreen(W32Screen());
    }
    // Runs the dialog with the person's actions; answers its snapshots.
    std::vector<std::string> Show(std::vector<IfDialogAction> actions) {
        // The script has to be queued first, because the dialog is modal and the call below
        // returns only once it has closed.
        IfScriptDialog(DbuPhysicalBreaksDlg::IDD, actions);
        DbuShowBreakpointUsageDialog();
        return IfTakeDialogSnapshots();
    }
    // The rectangle kept in the session's options, as "l,t,r,b".
    static std::string Placement() {
        IfPerIStream in(IfPersistentStorage::GetSessionOptionStorage(), "BreakpointUsageDialog", "Placement");
        int l = 0, t = 0, r = 0, b = 0;
        in >> l >> t >> r >> b;
        // Exactly four ints count as a rectangle. An entry with fewer or more gives this text
        // instead, which also makes the sscanf of a caller fail.
        if (!in.good() || !in.AtEnd()) return "no rectangle";
        return std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b);
    }
    static void StoreRect(int l, int t, int r, int b) {
        IfPerOStream out(IfPersistentStorage::GetSessionOptionStorage(), "BreakpointUsageDialog", "Placement");
        out << l << t << r << b;
    }
};

TEST_F(UsageDialog, OneLinePerHardwareBreakpointWithItsUsersBelow) {
    // Without any breakpoint the snapshot still has the title and the tree's heading, with no line
    // below them.
    EXPECT_EQ(Show({A::Snapshot()}), (std::vector<std::string>{"=== Breakpoint Usage ===\n  tree:\n"}))
        << "no hardware breakpoint in use";

    const DkHandle cat = Registry().CategoryNamed("STD_CODE");
    const std::string text = "Code @ " + At(Address("twice"));
    // Two registry breakpoints at one address share a hardware breakpoint, so they must show as
    // two records under a single item.
    for (int i = 0; i < 2; ++i) {
        const DkHandle bp = Registry().CreateAt(cat, At(Address("twice")), 1);
        ASSERT_NE(bp, nullptr);
        EXPECT_TRUE(Registry().SetEnabled(bp, true));
    }
    TduBreakRequest host;
    host.location = DkLocation(3, Address("done"));
    host.access = kDbuBreakCode;
    host.text = "host stop";
    DkHandle system = nullptr;
    ASSERT_EQ(DbuLowLevelSetSystemBreak(host, &system), 0);

    std::list<DbuBreakUsageItem> usage;
    ASSERT_EQ(DbuLowLevelBreakUsageTree(usage), 0);
    // Three breakpoints make two items: one for the pair at "twice" and one for the system break
    // at "done".
    ASSERT_EQ(usage.size(), 2u);
    // The expected text comes from the same listing the dialog shows: item lines indented by four
    // spaces, their records by six.
    std::string tree;
    for (const DbuBreakUsageItem& item : usage) {
        tree += "\n    " + item.line;
        for (const std::string& record : item.records) tree += "\n      " + record;
    }
    const std::vector<std::string> shots = Show({A::Snapshot()});
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0], "=== Breakpoint Usage ===\n  tree:" + tree + "\n");
    // Compared with literal text, because a mistake in the usage listing itself would appear on
    // both sides of the comparison above.
    EXPECT_NE(shots[0].find("] Hardware breakpoint\n      " + text + "\n      " + text + "\n"), std::string::npos)
        << shots[0];
    EXPECT_NE(shots[0].find("\n      host stop\n"), std::string::npos) << shots[0];
    // This break was set through the low-level call and not through Registry(), so the test clears
    // it by its own handle.
    EXPECT_EQ(DbuLowLevelClearBreak(system), 0);
}

TEST_F(UsageDialog, NeverSmallerThanItsMinimum) {
    struct Case {
        int width, height, shownWidth, shownHeight;
    } cases[] = {{500, 400, 500, 400}, {100, 50, 300, 200}, {299, 600, 300, 600}, {640, 199, 640, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Closing the dialog stores its rectangle, and the size is read back from there. Later
        // passes may open at the rectangle of the pass before, which does not matter since just
        // the differences are compared.
        Show({A::Resize(c.width, c.height)});
        int l, t, r, b;
        // Stops here when no rectangle was kept, since the four ints would then be uninitialised.
        ASSERT_EQ(std::sscanf(Placement().c_str(), "%d,%d,%d,%d", &l, &t, &r, &b), 4) << Placement();
        EXPECT_EQ(r - l, c.shownWidth);
        EXPECT_EQ(b - t, c.shownHeight);
    }
}

TEST_F(UsageDialog, TheTreeFollowsEveryResizeWithItsMargins) {
    // Declared before the script because its actions capture the dialog by reference. That is also
    // why this test calls DoModal() itself and does not use Show().
    DbuPhysicalBreaksDlg dialog;
    IfScriptDialog(DbuPhysicalBreaksDlg::IDD,
                   {A::Resize(500, 400), A::Run([&] {
                        CRect inside;
                        dialog.GetTree()->GetClientRect(&inside);
                        // A margin of 15 pixels on each side takes 30 from both dimensions:
                        // 500x400 leaves a tree of 470x370.
                        EXPECT_EQ(inside.Width(), 500 - 30);
                        EXPECT_EQ(inside.Height(), 400 - 30);
                        EXPECT_EQ(dialog.GetTree()->Left(), 15);
                        EXPECT_EQ(dialog.GetTree()->Top(), 15);
                    }),
                    A::Resize(10, 10), A::Run([&] {
                        CRect inside;
                        dialog.GetTree()->GetClientRect(&inside);
                        // The request for 10x10 is raised to 300x200 first, and the tree follows
                        // the size actually applied: 270x170.
                        EXPECT_EQ(inside.Width(), 300 - 30);
                        EXPECT_EQ(inside.Height(), 200 - 30);
                    })});
    dialog.DoModal();
}

// Where the dialog comes back: the last rectangle when it still overlaps the
// desktop less 20 pixels on each side; anything else leaves it where it opens.
TEST_F(UsageDialog, ReopensAtItsLastPlaceWhenThatIsStillOnScreen) {
    // The 20-pixel border explains the edge cases: a right and bottom edge at 15 end before 20, so
    // nothing overlaps. On the wide desktop the limit is 3840 - 20 = 3820 and a left edge at 2000
    // is inside; when the metrics are absent the primary screen's 1920 - 20 = 1900 applies and the
    // same rectangle is refused. With INT_MIN as left edge the width would be 100 + 2147483648,
    // more than an int can hold.
    struct Case {
        const char* what;
        std::vector<int> stored;  // the rectangle kept, none when empty
        W32Screen screen;
        // "0,0,420,300" stands for the dialog's own opening place and size, expected whenever the
        // stored rectangle is refused.
        std::string shown;  // the rectangle it opens at
    } cases[] = {
        {"on screen", {100, 120, 500, 420}, W32Screen(), "100,120,500,420"},
        {"nothing stored", {}, W32Screen(), "0,0,420,300"},
        {"inverted", {500, 420, 100, 120}, W32Screen(), "0,0,420,300"},
        {"smaller than the minimum", {100, 100, 150, 150}, W32Screen(), "100,100,400,300"},
        {"off screen to the right", {1910, 10, 2310, 310}, W32Screen(), "0,0,420,300"},
        {"only in the 20-pixel border", {-400, -300, 15, 15}, W32Screen(), "0,0,420,300"},
        {"wider than an int holds", {INT_MIN, 0, 100, 100}, W32Screen(), "0,0,420,300"},
        {"higher than an int holds", {0, INT_MIN, 100, 100}, W32Screen(), "0,0,420,300"},
        {"on a second monitor", {2000, 100, 2400, 400}, W32Screen{1920, 1080, 0, 0, 3840, 1080, 2},
         "2000,100,2400,400"},
        {"second monitor without multi-monitor metrics", {2000, 100, 2400, 400},
         W32Screen{1920, 1080, 0, 0, 3840, 1080, 0}, "0,0,420,300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the placement that the previous pass stored on closing; the "nothing stored" case
        // depends on it.
        IfResetDesktop();
        W32SetScreen(c.screen);
        if (!c.stored.empty()) StoreRect(c.stored[0], c.stored[1], c.stored[2], c.stored[3]);
        // Closing with the frame's close box stores where it was; nothing
        // moved it in between.
        Show({A::Snapshot()});
        EXPECT_EQ(Placement(), c.shown);
    }
}

// A placement kept as text ("left,top,right,bottom") by an earlier build of
// the driver in the same session is still taken; the close keeps a RECT.
TEST_F(UsageDialog, APlacementKeptAsTextIsStillRead) {
    // Text is taken only when it is exactly four numbers, and then has to pass the same checks as
    // a stored RECT: inverted edges and a width that overflows are refused here too.
    struct Case {
        const char* stored;
        std::string shown;
    } cases[] = {
        {"100,120,500,420", "100,120,500,420"},
        {"1,2,zz", "0,0,420,300"},
        {"100,120,500,420,7", "0,0,420,300"},
        {"500,420,100,120", "0,0,420,300"},
        {"-2147483648,0,100,100", "0,0,420,300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        IfResetDesktop();
        // Written as a plain string, unlike StoreRect(), which streams four ints.
        IfSessionStorage::Store("BreakpointUsageDialog", "Placement", c.stored);
        Show({A::Snapshot()});
        // Placement() accepts nothing but four streamed ints, so a match also shows that closing
        // replaced the text.
        EXPECT_EQ(Placement(), c.shown);
    }
}

TEST_F(UsageDialog, ItHasTheModalFrame) {
    DbuPhysicalBreaksDlg dialog;
    DWORD exStyle = 0;
    // The style is read by an action inside the script, while the dialog's window exists, and
    // checked after DoModal() has returned.
    IfScriptDialog(DbuPhysicalBreaksDlg::IDD, {A::Run([&] { exStyle = dialog.GetExStyle(); })});
    dialog.DoModal();
    EXPECT_EQ(exStyle & WS_EX_DLGMODALFRAME, static_cast<DWORD>(WS_EX_DLGMODALFRAME));
}

// The usage lines are columns of padded text, so the tree takes the IDE's
// fixed font; without IDE fonts it keeps its own.
TEST_F(UsageDialog, TheTreeTakesTheIdesFixedFontWhenThereIsOne) {
    for (const bool fonts : {true, false}) {
        SCOPED_TRACE(fonts);
        IfSetFontsAvailable(fonts);
        DbuPhysicalBreaksDlg dialog;
        // Starts as a value that neither pass expects. Were it null, the pass without fonts would
        // succeed even if the action never ran.
        const void* font = &dialog;  // not a font
        IfScriptDialog(DbuPhysicalBreaksDlg::IDD, {A::Run([&] { font = dialog.GetTree()->GetFontHandle(); })});
        dialog.DoModal();
        EXPECT_EQ(font, fonts ? IfFontDb::GetFont("DefaultFixed") : nullptr);
    }
    // The setting is process-wide and the loop leaves it off, so it is switched back on for the
    // tests that follow.
    IfSetFontsAvailable(true);
}

TEST_F(UsageDialog, APressOutsideEveryItemClearsTheSelection) {
    PhysBreakTree tree;
    tree.MoveWindow(0, 0, 200, 100);
    const int top = tree.InsertItem("Code");
    tree.InsertItem("user", top);
    tree.SelectItem(1);
    // The two items fill the first two rows, so a point 2 pixels below the first row's end lies on
    // item 1, the selected one.
    tree.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(10, CTreeCtrl::kItemHeight + 2));
    EXPECT_EQ(tree.GetSelectedItem(), 1) << "a press on an item keeps it";
    // Two rows end at twice the item height; a press at three times that height is below them all,
    // and -1 then means no selection.
    tree.SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(10, 3 * CTreeCtrl::kItemHeight));
    EXPECT_EQ(tree.GetSelectedItem(), -1);
}

TEST_F(UsageDialog, HelpOpensItsTopic) {
    // Empties the record of lookups, so that the comparison at the end sees just the one made by
    // this dialog.
    IfTakeHelpLookups();
    DbuPhysicalBreaksDlg dialog;
    IfScriptDialog(DbuPhysicalBreaksDlg::IDD, {A::Run([&] { dialog.SendMessage(WM_COMMANDHELP); })});
    dialog.DoModal();
    EXPECT_EQ(IfTakeHelpLookups(), (std::vector<std::string>{"DBU_DLG_PHYSICAL_BREAKPOINTS"}));
}

// The driver's menu: shown at the main insertion point, its command enabled
// only while the target is halted, and running it opens the dialog.
TEST_F(UsageDialog, TheDriverMenuRunsTheDialogAndIsDisabledWhileRunning) {
    // Kept alive for the whole test. The menu part and the command are looked up through the IDE's
    // own calls, not through this object.
    TdSilabsMainCmdHandler handler;
    bool shown = false;
    for (const IfMenuPartImpl* part : IfLiveMenuParts())
        if (part->InsertionPoint() == "IP_MAIN" && part->MenuId() == 28164) shown = part->IsShown();
    EXPECT_TRUE(shown);

    IfCmdUI halted(56837);
    ASSERT_TRUE(IfQueryCommand(56837, halted));
    EXPECT_TRUE(halted.enabled);

    ASSERT_EQ(TdSiDebug::Instance().Run(), 0);
    // A fresh object for the second query, so the answer cannot be left over from the halted one.
    IfCmdUI running(56837);
    ASSERT_TRUE(IfQueryCommand(56837, running));
    EXPECT_FALSE(running.enabled);
    // The command is enabled only on a halted target, so the run has to end before the command is
    // executed below.
    EXPECT_TRUE(TdSiDebug::Instance().Halt());

    IfScriptDialog(DbuPhysicalBreaksDlg::IDD, {A::Snapshot()});
    EXPECT_TRUE(IfRunCommand(56837));
    EXPECT_EQ(IfScriptedDialogRuns(DbuPhysicalBreaksDlg::IDD), 1);
    // The snapshot proves that the command got as far as playing the script in the open dialog.
    EXPECT_EQ(IfTakeDialogSnapshots().size(), 1u);
}

}  // namespace
