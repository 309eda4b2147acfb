// The profiling window over a profiled run on the simulated device: its
// rows against the profilers, sorting by column, callee rows, the dialog
// bar's commands and what enables them, the context menu, the saved table
// and the kept sort order.
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "analysis/dbu_function_profiling.h"
#include "analysis/dbu_function_record.h"
#include "listwindows/dbu_profiling_window.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/listwindows/profiling_window_fixture.h"

namespace {

// The first line expected in a saved table: the six titles in order, with one tab between them and
// no newline, which the save test adds itself. A title changed here also has to change in the
// title list of the first test and in the text renderings below.
const char* const kHeader = "Function\tCalls\tFlat Time\tFlat Time (%)\tAcc. Time\tAcc. Time (%)";

TEST_F(ProfilingWindowRun, RowsShowTheProfilersOfTheRun) {
    DbuProfilingMfcWindow& w = Open();
    Run();
    ASSERT_TRUE(Manager().IsEnabled());
    // Read once after the run and handed to GetRowCells for every expected row. The check above
    // zero keeps a run that measured nothing from comparing empty figures with empty figures.
    const uint64_t total = DbuGetElapsed();
    ASSERT_GT(total, 0u);
    // Takes away any lookup recorded earlier, so that the comparison sees just the one made by the
    // help key.
    IfTakeHelpLookups();
    w.PressHelpKey();
    EXPECT_EQ(IfTakeHelpLookups(), std::vector<std::string>{"KOB_DBU_WND_PROFILING"});
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Function", "Calls", "Flat Time", "Flat Time (%)", "Acc. Time",
                                                "Acc. Time (%)"}));
    // Column 0 carries the tree drawing in front of the name. That is why the cells are compared
    // from index 1 on, and the name is read through NameOf.
    EXPECT_EQ(w.Columns()[0].flags, unsigned(IfListModel::kTreeColumn));
    EXPECT_EQ(w.Columns()[1].flags, 0u);

    const auto live = Live();
    ASSERT_TRUE(live.count("main") && live.count("step") && live.count("<Other>"));
    // The equal count and the lookup of every shown name below work together: with no name shown
    // twice, no function can be missing and none can be extra.
    ASSERT_EQ(w.RowCount(), static_cast<int>(live.size()));
    for (int row = 0; row < w.RowCount(); ++row) {
        const std::vector<std::string>& shown = w.ShownRow(row);
        const std::string name = NameOf(shown[0]);
        ASSERT_TRUE(live.count(name)) << name;
        std::vector<std::string> expected;
        // The false asks for plain figures without bars, which matches a window whose graph has
        // not been switched on.
        live.at(name)->GetRowCells(expected, total, false);
        EXPECT_EQ(std::vector<std::string>(shown.begin() + 1, shown.end()),
                  std::vector<std::string>(expected.begin() + 1, expected.end()))
            << name;
        // A function without callees cannot be expanded.
        const char state = shown[0][shown[0].find(' ') - 1];
        // The tree drawing ends at the first space, at index 2 for a function row, so the
        // character at index 1 is the expander. An expanded row would show '-' there, so this
        // check needs main to be still collapsed.
        EXPECT_EQ(state, live.at(name)->GetCalleeCount() ? '+' : '.') << name;
    }
}

// Each click and the order it leaves, checked against the profilers' own
// figures.
TEST_F(ProfilingWindowRun, ClickingAColumnSortsByItAndAgainReversesIt) {
    DbuProfilingMfcWindow& w = Open();
    Run();
    // Each ByFigure result still needs a direction. Called with true it gives the order a newly
    // chosen column starts with, called with false the reverse.
    const auto name = ByFigure([](const DbuProfiler* p) { return p->Name(); });
    const auto calls = ByFigure([](const DbuProfiler* p) { return p->GetCalls(); });
    const auto flat = ByFigure([](const DbuProfiler* p) { return p->GetFlatTime(); });
    const auto acc = ByFigure([](const DbuProfiler* p) { return p->GetAccTime(); });
    struct Case {
        int click;  // -1: the order before any click
        ProfilerKey order;
    };
    // A newly clicked column starts with true and a second click on it gives false: 1 leads to
    // calls(true), 1 again to calls(false). Columns 2 and 3 sort by the same figure but count as
    // different columns, so going from 2 to 3 gives flat(true) again and does not reverse. The
    // first click on column 0 leaves the order that stood before any click.
    const std::vector<Case> cases = {
        {-1, name(true)}, {0, name(true)},  {0, name(false)}, {1, calls(true)}, {1, calls(false)}, {2, flat(true)},
        {3, flat(true)},  {3, flat(false)}, {4, acc(true)},   {5, acc(true)},   {5, acc(false)},   {0, name(true)},
    };
    // All steps click the same window, so each one starts from the order the step before it left.
    // Moving or removing a case changes what the later ones should expect.
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].click >= 0) w.ClickColumn(cases[i].click);
        // The window takes up changes during idle work, so the rows are read after it has run.
        IfRunIdleChores();
        EXPECT_EQ(Names(), Sorted(cases[i].order)) << "step " << i << ", click " << cases[i].click;
    }
}

TEST_F(ProfilingWindowRun, AFunctionRowExpandsIntoItsCalleesAndStaysExpandedInALaterWindow) {
    Open();
    Run();
    const auto live = Live();
    const DbuProfiler& main = *live.at("main");
    // With exactly one callee, expanding main has to add exactly one row, which the row counts
    // below rely on.
    ASSERT_EQ(main.GetCalleeCount(), 1);
    uint64_t calls = 0, cycles = 0;
    // Fills in the calls and cycles of the edge from main to step. They are compared with the
    // callee row, whose figures belong to this caller and not to step as a whole.
    ASSERT_NE(main.GetCallee(0, &calls, &cycles), nullptr);

    const int row = RowOf("main");
    ASSERT_GE(row, 0);
    const int before = window_->RowCount();
    window_->DoubleClickRow(row);
    ASSERT_EQ(window_->RowCount(), before + 1);
    // A callee stands directly below its caller, so row + 1 is step's row under main and not
    // step's own function row.
    const std::vector<std::string>& callee = window_->ShownRow(row + 1);
    EXPECT_EQ(NameOf(callee[0]), "step");
    EXPECT_EQ(callee[0].substr(0, callee[0].find(' ')).back(), '.') << "callee rows do not expand";
    // A callee row fills just two figures: the calls in cell 1 and the cycles in cell 4, under
    // Acc. Time. The flat time and both percentages stay blank.
    EXPECT_EQ(std::vector<std::string>(callee.begin() + 1, callee.end()),
              (std::vector<std::string>{std::to_string(calls), "", "", std::to_string(cycles), ""}));
    EXPECT_EQ(window_->ShownRow(row)[0].substr(0, 2).back(), '-');

    // A window opened later shows main expanded again, after any rebuild.
    Open();
    IfRunIdleChores();
    ASSERT_EQ(window_->RowCount(), before + 1);
    EXPECT_EQ(NameOf(window_->ShownRow(RowOf("main") + 1)[0]), "step");
    // Sorting by another column may move main, so its row is looked up again afterwards. The
    // callee has to move along with it.
    window_->ClickColumn(1);
    IfRunIdleChores();
    EXPECT_EQ(NameOf(window_->ShownRow(RowOf("main") + 1)[0]), "step");
    // Collapsing forgets it.
    window_->DoubleClickRow(RowOf("main"));
    // Read without running idle work first: collapsing takes the callee row away at once.
    EXPECT_EQ(window_->RowCount(), before);
    // The expanded keys are reached through the provider class and not through a window, which is
    // how the second window knew of main. A key left here would show in windows opened later.
    EXPECT_TRUE(DbuProfilingWindowProvider::ExpandedKeys().empty());
}

TEST_F(ProfilingWindowRun, SaveWritesTheHeaderAndEveryFunctionRowButNoCalleeRow) {
    DbuProfilingMfcWindow& w = Open();
    Run();
    // Expanding main and switching the graph on make the list differ from the file. Without them
    // the test could not tell that callee rows and bars are left out.
    w.DoubleClickRow(RowOf("main"));
    Manager().SetGraph(true);
    const std::string path = (folder_ / "saved.log").string();
    IfTakeFileDialogRuns();
    // The answer has to be scripted before the click, because the dialog runs inside it.
    IfScriptFileDialog(true, path);
    EXPECT_TRUE(w.Bar().ClickButton(DbuProfilingMfcWindow::kCmdSave));
    const std::vector<IfFileDialogRun> runs = IfTakeFileDialogRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(runs[0].open);
    EXPECT_EQ(runs[0].defaultExtension, "log");
    EXPECT_EQ(runs[0].fileName, "profiler.log");
    EXPECT_EQ(runs[0].filter, "Text Files (*.log)|*.log|All Files (*.*)|*.*||");
    EXPECT_EQ(runs[0].title, "Save Profiling Log");

    // In list order, without tree drawing or graph, one line per function.
    const auto live = Live();
    const uint64_t total = DbuGetElapsed();
    std::string expected = std::string(kHeader) + "\n";
    for (int row = 0; row < w.RowCount(); ++row) {
        // Function rows draw one tree level, callee rows two.
        if (w.ShownRow(row)[0].find(' ') != 2) continue;
        const std::string name = NameOf(w.ShownRow(row)[0]);
        std::vector<std::string> cells;
        // The figures are computed again from the profiler and not copied from the row shown,
        // whose percentage cells hold bars while the graph is on.
        live.at(name)->GetRowCells(cells, total, false);
        expected += TabJoined(cells) + "\n";
    }
    EXPECT_EQ(ReadText(path), expected);
    // The expected text was built from the rows shown, so this count guards the loop itself: one
    // line for each profiler plus the header, with none skipped and no callee line added.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), static_cast<long>(live.size()) + 1);

    // A cancelled dialog writes nothing; a file that cannot be written is
    // reported.
    std::remove(path.c_str());
    // The file of the first save was removed just above, so a file found after this click could
    // only come from the cancelled dialog.
    IfScriptFileDialog(false, path);
    w.Bar().ClickButton(DbuProfilingMfcWindow::kCmdSave);
    EXPECT_FALSE(std::filesystem::exists(path));
    W32TakeMessageBoxes();
    // On Linux this device can be opened, but every write to it fails as if the disk were full.
    // Where it does not exist, the check is passed over.
    if (std::filesystem::exists("/dev/full")) {
        IfScriptFileDialog(true, "/dev/full");
        w.Bar().ClickButton(DbuProfilingMfcWindow::kCmdSave);
        const auto boxes = W32TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Cannot save the profiling log to /dev/full.");
    }
}

// What the dialog bar enables and checks, with profiling on and off.
TEST_F(ProfilingWindowRun, TheDialogBarEnablesItsCommandsByTheProfilingState) {
    DbuProfilingMfcWindow& w = Open();
    Run();
    struct State {
        int id;
        bool enabled;
        bool checked;
    };
    // Runs the idle work first, since the buttons take their state from it, then compares the
    // controls listed. A table may name just the ones of interest.
    auto expect = [&](const std::vector<State>& table, const char* when) {
        IfRunIdleChores();
        for (const State& s : table) {
            const CWnd* control = w.Bar().GetDlgItem(s.id);
            EXPECT_EQ(control->IsWindowEnabled() != FALSE, s.enabled) << when << " " << s.id;
            EXPECT_EQ(control->GetCheck() != 0, s.checked) << when << " " << s.id;
        }
    };
    using C = DbuProfilingMfcWindow;
    expect({{C::kCmdEnable, true, true},
            {C::kCmdClear, true, false},
            {C::kCmdGraph, true, false},
            {C::kCmdSave, true, false},
            {C::kCmdProgress, false, false}},
           "enabled");
    // No sampling: the interval button and its pane are hidden.
    EXPECT_FALSE(w.Bar().GetDlgItem(C::kCmdSnap)->IsWindowVisible());
    EXPECT_FALSE(w.Bar().GetDlgItem(C::kCmdStatus)->IsWindowVisible());
    EXPECT_FALSE(w.Bar().ClickButton(C::kCmdSnap));
    // Each button shows its icon from the module's resources.
    const std::pair<unsigned, const char*> icons[] = {{C::kCmdEnable, "(@)"},
                                                      {C::kCmdClear, "(0)"},
                                                      {C::kCmdGraph, "(=)"},
                                                      {C::kCmdSave, "(v)"},
                                                      {C::kCmdSnap, "(:)"}};
    for (const auto& [id, glyph] : icons) EXPECT_EQ(w.Bar().GetButtonIcon(int(id)), glyph) << id;

    EXPECT_TRUE(w.Bar().ClickButton(C::kCmdGraph));
    EXPECT_TRUE(Manager().GetGraph());
    expect({{C::kCmdGraph, true, true}}, "graph");
    // The graph shows in the percentage cells as bars.
    EXPECT_EQ(w.ShownRow(0)[3].front(), '[') << w.ShownRow(0)[3];

    // The button toggles, so a click while it is checked switches profiling off.
    EXPECT_TRUE(w.Bar().ClickButton(C::kCmdEnable));
    EXPECT_FALSE(Manager().IsEnabled());
    // Graph was switched on above and stays checked while disabled: switching profiling off keeps
    // the setting.
    expect({{C::kCmdEnable, true, false},
            {C::kCmdClear, false, false},
            {C::kCmdGraph, false, true},
            {C::kCmdSave, false, false}},
           "disabled");
    EXPECT_FALSE(w.Bar().ClickButton(C::kCmdClear)) << "a disabled button cannot be pressed";
    // With profiling off the list is empty but the columns stay.
    EXPECT_EQ(w.RowCount(), 0);
    EXPECT_EQ(w.Columns().size(), 6u);
}

TEST_F(ProfilingWindowRun, TheWindowAsTextWithProfilingOff) {
    DbuProfilingMfcWindow& w = Open();
    Run();
    w.Bar().ClickButton(DbuProfilingMfcWindow::kCmdEnable);
    IfRunIdleChores();
    // The interval button and its pane are hidden and so leave no line in the text. The column
    // titles come last because no rows follow them.
    EXPECT_EQ(IfRenderShownWindow(w),
              "=== Function Profiler ===\n"
              "  <(@) Enable/Disable>\n"
              "  <(0) Clear>  (disabled)\n"
              "  <(=) Graph>  (disabled)\n"
              "  <(v) Save>  (disabled)\n"
              "  progress 0 of 0..0  (disabled)\n"
              "  Function | Calls | Flat Time | Flat Time (%) | Acc. Time | Acc. Time (%)\n");
}

TEST_F(ProfilingWindowRun, TheContextMenuEnablesClearsAndOffersTheRegisteredSources) {
    DbuProfilingMfcWindow& w = Open();
    Run();
    // An item without text is a separator, shown as "-". A disabled item can still be checked, so
    // both marks may follow one text. The menu is asked for anew on every call and therefore shows
    // the current state.
    auto shown = [&] {
        std::vector<std::string> lines;
        for (const IfContextMenuItem& item : w.ContextMenu())
            lines.push_back(item.text.empty()
                                ? "-"
                                : item.text + (item.enabled ? "" : " (disabled)") + (item.checked ? " [x]" : ""));
        return lines;
    };
    EXPECT_EQ(shown(), (std::vector<std::string>{"Enable [x]", "-", "Clear", "-"}));
    // A registered source is listed after the last separator, which is there even while no source
    // is.
    Manager().AddSourceKind(DbuProfilingManager::kBreakpointKind);
    EXPECT_EQ(shown(), (std::vector<std::string>{"Enable [x]", "-", "Clear", "-", "Source: Breakpoints [x]"}));

    // Clear: every count starts again from nothing.
    ASSERT_GT(Live().at("step")->GetCalls(), 0u);
    EXPECT_TRUE(w.ChooseContextMenu(DbuProfilingWindowProvider::kMenuClear));
    IfRunIdleChores();
    // Live() is called again after the clear, so the count comes from the profilers as they are
    // now.
    EXPECT_EQ(Live().at("step")->GetCalls(), 0u);
    EXPECT_EQ(w.ShownRow(RowOf("step"))[1], "0");

    EXPECT_TRUE(w.ChooseContextMenu(DbuProfilingWindowProvider::kMenuEnable));
    EXPECT_FALSE(Manager().IsEnabled());
    EXPECT_EQ(shown(),
              (std::vector<std::string>{"Enable", "-", "Clear (disabled)", "-", "Source: Breakpoints (disabled) [x]"}));
    EXPECT_FALSE(w.ChooseContextMenu(DbuProfilingWindowProvider::kMenuClear));
    EXPECT_FALSE(w.ChooseContextMenu(DbuProfilingWindowProvider::kMenuReport)) << "no menu entry";
    IfRunIdleChores();
    EXPECT_EQ(w.RowCount(), 0);
}

TEST_F(ProfilingWindowRun, TheSortOrderIsKeptForTheNextWindow) {
    Open();
    window_->ClickColumn(1);
    // The second click reverses the column, which leaves it ascending.
    window_->ClickColumn(1);
    auto* provider = static_cast<DbuProfilingWindowProvider*>(window_->GetProvider());
    EXPECT_EQ(provider->SortColumn(), 1);
    EXPECT_FALSE(provider->SortDescending());
    // Closed before the storage is read, so it does not matter whether the order is written at the
    // click or when the window goes.
    window_.reset();
    IfContentStorage& kept = IfLayoutContent("PROFILING2");
    int column = -1, how = -1;
    // The last argument is the value used when nothing is stored. The defaults 0 and 1 differ from
    // the expected 1 and 0, so an order that was not kept cannot pass.
    EXPECT_TRUE(kept.Load("ProfSortColumn", column, 0));
    EXPECT_TRUE(kept.Load("ProfSortHow", how, 1));
    EXPECT_EQ(column, 1);
    EXPECT_EQ(how, 0);

    Open();
    provider = static_cast<DbuProfilingWindowProvider*>(window_->GetProvider());
    EXPECT_EQ(provider->SortColumn(), 1);
    EXPECT_FALSE(provider->SortDescending());
    Run();
    std::vector<const DbuProfiler*> registry = Snapshot();
    // A stable sort keeps functions with equal calls in registry order. With a plain sort their
    // order would be unspecified and the comparison could fail by chance.
    std::stable_sort(registry.begin(), registry.end(),
                     [](const DbuProfiler* a, const DbuProfiler* b) { return a->GetCalls() < b->GetCalls(); });
    std::vector<std::string> expected;
    for (const DbuProfiler* p : registry) expected.push_back(p->Name());
    EXPECT_EQ(Names(), expected);
}

TEST_F(ProfilingWindowRun, ManagerUpdatesAndKernelEventsReachOnlyAnOpenWindow) {
    DbuProfilingMfcWindow& w = Open();
    IfRunIdleChores();
    // Taken after a first round of idle work, so that the updates caused by opening the window are
    // not counted below.
    int updates = w.Updates();
    IfRunIdleChores();
    EXPECT_EQ(w.Updates(), updates) << "no update without a change";
    for (int event : {0, 3}) {
        k().PostEvent(event);
        IfRunIdleChores();
        // The expected count rises by one in each round, so each event has to cause exactly one
        // update.
        EXPECT_EQ(w.Updates(), ++updates) << event;
    }
    k().PostEvent(5);
    IfRunIdleChores();
    EXPECT_EQ(w.Updates(), updates);
    Manager().Update();
    IfRunIdleChores();
    EXPECT_EQ(w.Updates(), updates + 1);
    window_.reset();
    Manager().Update();  // no window: nothing to reach
    // No check follows. The program just has to run to its end with nobody to tell of its changes.
    Run();
}

// GUI mode: the factory is registered once and its command opens the
// window on the desktop.
TEST_F(ProfilingWindowRun, TheWindowCommandOpensTheWindowOnTheDesktop) {
    IfUsingModeSetGUI();
    RegisterProfilingWindow();
    // The second call must not add another factory: after the single unregistering at the end,
    // none may be found under this name.
    RegisterProfilingWindow();
    IfPersistentDockWndFactory* factory = IfDesktop::Instance().FindFactory("PROFILING2");
    ASSERT_NE(factory, nullptr);
    EXPECT_TRUE(IfRunCommand(kDbuProfilingWindowCmd));
    // Running the command with the window already open must not open a second one, so the title
    // list below holds one entry.
    EXPECT_TRUE(IfRunCommand(kDbuProfilingWindowCmd));
    EXPECT_EQ(IfOpenWindowTitles(), std::vector<std::string>{"Function Profiler"});
    std::string shown;
    ASSERT_TRUE(IfRenderOpenWindow("Function Profiler", shown));
    EXPECT_NE(shown.find("  Function | Calls | Flat Time"), std::string::npos) << shown;
    IfCmdUI ui(kDbuProfilingWindowCmd);
    ASSERT_TRUE(IfQueryCommand(kDbuProfilingWindowCmd, ui));
    EXPECT_TRUE(ui.enabled);
    EXPECT_EQ(ui.checked, 1);
    // The windows are closed while the factory that made them is still registered.
    IfCloseAllDockWindows();
    IfUnregisterListWindowFactory(&DbuProfilingFactory::Instance());
    EXPECT_EQ(IfDesktop::Instance().FindFactory("PROFILING2"), nullptr);
    // The mode is not part of the window, so it is set back for the tests that follow.
    IfUsingModeSetCLI();
}

}  // namespace
