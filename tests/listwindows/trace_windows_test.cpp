// The trace windows over the trace of a real program on the simulated
// device: the module's set-up and tear-down, the View menu's and the
// windows' commands in every state, browsing across skipped entries,
// saving, the windows as text, and kernel events handed over to the GUI
// thread.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>

#include "analysis/dbu_feature.h"
#include "analysis/dbu_trace_editor_view.h"
#include "foundation/ge_thread.h"
#include "kernel_client/dk_events.h"
#include "listwindows/dbu_trace_find.h"
#include "listwindows/dbu_trace_find_dlg.h"
#include "listwindows/dbu_trace_windows.h"
#include "platform/ide/corvane_storage.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/common/kernel_thread.h"
#include "tests/listwindows/trace_window_fixture.h"

namespace {

class TraceWindows : public TraceRun {
protected:
    void SetUp() override {
        TraceRun::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        IfResetDesktop();
        IfResetScriptedDialogs();
        W32TakePostedMessages();
        W32TakeMessageBoxes();
        IfTakeHelpLookups();
        // The feature registry knows the full traces' managers.
        DbuFullTraceManager();
        DbuFullTraceExtraManager();
    }
    void TearDown() override {
        DbuTeardownTrace();
        IfResetDesktop();
        IfResetScriptedDialogs();
        IfPersistentStorage::RemoveStorages();
        TraceRun::TearDown();
    }
    // The main trace set up over the program's whole run, the session
    // ready, both windows open and up to date.
    void SetUpTrace(bool run = true, size_t fragmentSize = 4096) {
        provider_ = NewProvider(fragmentSize);
        setUp_(*provider_);
        if (run) RunProgram(*provider_);
        DbuSetupTrace(provider_);
        model_ = DbuGetMainTraceModel();
        DkDispatchEvent(7);
        ASSERT_TRUE(IfUserOpensWindow("Driver-Trace"));
        ASSERT_TRUE(IfUserOpensWindow("Function-Trace"));
        trace_ = DbuFindTraceWindow(provider_);
        function_ = DbuGetFunctionTraceWindow();
        ASSERT_NE(trace_, nullptr);
        ASSERT_NE(function_, nullptr);
        Settle();
    }
    static IfCmdUI Ask(DbuTraceListWindow& window, unsigned id) {
        IfCmdUI ui(id);
        EXPECT_TRUE(window.OnWindowUpdate(ui)) << id;
        return ui;
    }
    static IfCmdUI AskMenu(unsigned id) {
        IfCmdUI ui(id);
        IfQueryCommand(id, ui);
        return ui;
    }
    // The texts of a window's row, tab-separated.
    static std::string RowText(DpListWindowBase& window, int row) {
        std::vector<std::string> cells;
        if (!window.GetRow(row, &cells, nullptr)) return "<none>";
        return TabJoined(cells);
    }
    int32_t EntryAt(uint64_t address) const { return EntryAtAddress(*provider_, address); }
    int32_t SelectedEntry(DbuTraceListWindow& window) const {
        const int row = window.GetSelectedRow();
        if (row < 0) return -1;
        if (&window == function_) return model_->FunctionRows()[size_t(row)].entry;
        const int32_t v = model_->RowMap()[size_t(row)];
        return v < 0 ? ~v : v;
    }
    DkLocation BrowsedLocation() const {
        DkLocation location;
        model_->BrowseContext().GetLocation(location);
        return location;
    }
    DkLocation LocationOf(int32_t entry) const {
        DkLocation location;
        provider_->GetEntry(uint32_t(entry), &location, nullptr, nullptr);
        return location;
    }
    std::string SavePath(const std::string& name) const { return (folder_ / name).string(); }

    std::function<void(OpcodeTraceProvider&)> setUp_ = [](OpcodeTraceProvider&) {};
    OpcodeTraceProvider* provider_ = nullptr;  // the module's
    DbuTraceHelperEx* model_ = nullptr;
    DbuTraceWindowEx* trace_ = nullptr;
    DbuFuncTraceWindowEx* function_ = nullptr;
};

TEST_F(TraceWindows, TheViewMenuOpensTheWindowsOnceTheSessionIsReady) {
    provider_ = NewProvider();
    provider_->canUserEnable = false;
    DbuSetupTrace(provider_);
    EXPECT_FALSE(AskMenu(kDbuCmdShowTrace).enabled) << "before kernel event 7";
    DkDispatchEvent(7);
    EXPECT_FALSE(AskMenu(kDbuCmdShowTrace).enabled) << "trace off and not to be switched on by the user";
    DbuGetMainTraceModel()->Client().Activate(true);
    ASSERT_TRUE(DbuGetMainTraceModel()->Client().IsActive());
    EXPECT_TRUE(AskMenu(kDbuCmdShowTrace).enabled);
    EXPECT_TRUE(AskMenu(kDbuCmdShowFunctionTrace).enabled);
    EXPECT_FALSE(AskMenu(kDbuCmdShowExtraTrace).enabled) << "no extra trace";
    EXPECT_FALSE(AskMenu(kDbuCmdFindInTraceEditor).enabled) << "no locations under the caret";

    EXPECT_TRUE(IfRunCommand(kDbuCmdShowFunctionTrace));
    const auto posted = W32TakePostedMessages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, unsigned(WM_COMMAND));
    EXPECT_EQ(posted[0].wParam, WPARAM(kDbuCmdFunctionTraceWindow));
    // The main window's command reaches the factory.
    EXPECT_TRUE(IfRunCommand(kDbuCmdFunctionTraceWindow));
    EXPECT_EQ(IfOpenWindowTitles(), std::vector<std::string>{"Function Trace"});
    EXPECT_NE(DbuGetFunctionTraceWindow(), nullptr);
    EXPECT_TRUE(IfRunCommand(kDbuCmdTraceWindow));
    EXPECT_EQ(DbuFindTraceWindow(provider_)->GetToolBarId(), kDbuTraceToolBar);
    EXPECT_EQ(DbuGetFunctionTraceWindow()->GetToolBarId(), kDbuFunctionToolBar);
    DbuGetMainTraceModel()->Client().Activate(false);
}

TEST_F(TraceWindows, EveryFactoryDocksAtPositionThreeBesideItsTabGroup) {
    provider_ = NewProvider();
    DbuSetupTrace(provider_);
    DbuSetupExtraTrace(NewProvider(), "Extra Trace", "Find in Extra Trace");
    const struct {
        const char* name;
        std::list<std::string> tabs;
    } cases[] = {
        {"Driver-Trace", {"TRACEEXPRESSIONS", "Function-Trace", "Extra-Trace"}},
        {"Function-Trace", {"TRACEEXPRESSIONS", "Driver-Trace", "Extra-Trace"}},
        {"Extra-Trace", {"TRACEEXPRESSIONS", "Function-Trace", "Driver-Trace"}},
        {"Find-In-Trace", {"Find-In-Files", "Build", "Debug-Log", "Find-In-Trace-Extra"}},
        {"Find-In-Trace-Extra", {"Find-In-Files", "Build", "Debug-Log", "Find-In-Trace"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IfPersistentDockWndFactory* factory = IfDesktop::Instance().FindFactory(c.name);
        ASSERT_NE(factory, nullptr);
        IfPreferedPos position;
        std::list<std::string> neighbours;
        EXPECT_TRUE(factory->GetPreferedPosition(position, neighbours));
        EXPECT_EQ(int(position.side), 3);
        EXPECT_EQ(neighbours, c.tabs);
    }
}

TEST_F(TraceWindows, WithoutAFunctionTraceThereIsNoFunctionTraceWindow) {
    setUp_ = [](OpcodeTraceProvider& p) { p.hasFunctionTrace = false; };
    provider_ = NewProvider();
    setUp_(*provider_);
    DbuSetupTrace(provider_);
    DkDispatchEvent(7);
    EXPECT_TRUE(AskMenu(kDbuCmdShowTrace).enabled);
    EXPECT_FALSE(AskMenu(kDbuCmdShowFunctionTrace).enabled);
    EXPECT_FALSE(IfUserOpensWindow("Function-Trace"));
    EXPECT_TRUE(IfUserOpensWindow("Driver-Trace"));
}

// Every window command's enabled state and check mark in the states that
// decide them.
struct CommandCase {
    const char* state;
    unsigned id;
    bool functionWindow;
    bool enabled;
    int checked;
};

class TraceWindowCommands : public TraceWindows, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(TraceWindowCommands, EnabledAndChecked) {
    const CommandCase& c = GetParam();
    const std::string state = c.state;
    if (state == "settings") setUp_ = [](OpcodeTraceProvider& p) { p.settingsEditable = true; };
    if (state == "no user enable") setUp_ = [](OpcodeTraceProvider& p) { p.canUserEnable = false; };
    if (state == "empty") {
        SetUpTrace(false);
    } else {
        SetUpTrace();
    }
    if (state == "running") DkDispatchEvent(1), Settle();
    if (state == "selected") trace_->DpListWindowBase::SelectRow(3), function_->DpListWindowBase::SelectRow(3);
    if (state == "browsing") {
        trace_->DpListWindowBase::SelectRow(3);
        trace_->ToggleBrowse(3);
        ASSERT_TRUE(trace_->IsBrowsing());
    }
    if (state == "building") {
        model_->Rebuild(true);
        ASSERT_TRUE(model_->IsBuilding());
        function_->DpListWindowBase::SelectRow(0);
    }
    if (state == "source off") trace_->SetShowSource(false);
    if (state == "enabled") {
        ASSERT_TRUE(trace_->OnWindowCommand(kDbuCmdEnableTrace));
    }
    // As the frame asks for the tool bar and the menus: the window with the
    // focus answers through the main window.
    DbuTraceListWindow& window = c.functionWindow ? static_cast<DbuTraceListWindow&>(*function_) : *trace_;
    window.SetFocus();
    CCmdUI ui(c.id);
    ui.DoUpdate(AfxGetMainWnd(), TRUE);
    EXPECT_EQ(ui.enabled, c.enabled);
    EXPECT_EQ(ui.checked, c.checked);
    if (state == "running") DkDispatchEvent(0), Settle();
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, TraceWindowCommands,
    ::testing::Values(
        CommandCase{"stopped", kDbuCmdToggleSource, false, true, 1},
        CommandCase{"source off", kDbuCmdToggleSource, false, true, 0},
        CommandCase{"stopped", kDbuCmdBrowse, false, false, 0}, CommandCase{"selected", kDbuCmdBrowse, false, true, 0},
        CommandCase{"selected", kDbuCmdBrowse, true, true, 0}, CommandCase{"browsing", kDbuCmdBrowse, false, true, 1},
        CommandCase{"browsing", kDbuCmdBrowse, true, true, 1}, CommandCase{"running", kDbuCmdBrowse, false, false, 0},
        CommandCase{"building", kDbuCmdBrowse, true, false, 0}, CommandCase{"stopped", kDbuCmdFind, false, true, 0},
        CommandCase{"stopped", kDbuCmdFindEdit, true, true, 0}, CommandCase{"empty", kDbuCmdFind, false, false, 0},
        CommandCase{"running", kDbuCmdFind, false, false, 0}, CommandCase{"building", kDbuCmdFind, true, false, 0},
        CommandCase{"building", kDbuCmdFind, false, true, 0}, CommandCase{"stopped", kDbuCmdSave, false, true, 0},
        CommandCase{"stopped", kDbuCmdSaveFile, true, true, 0},
        CommandCase{"running", kDbuCmdSaveFileAs, false, false, 0},
        CommandCase{"building", kDbuCmdSave, true, false, 0},
        CommandCase{"stopped", kDbuCmdEnableTrace, false, true, 0},
        CommandCase{"enabled", kDbuCmdEnableTrace, false, true, 1},
        CommandCase{"no user enable", kDbuCmdEnableTrace, false, false, 0},
        CommandCase{"stopped", kDbuCmdTraceSettings, false, false, 0},
        CommandCase{"settings", kDbuCmdTraceSettings, true, true, 0},
        CommandCase{"running", kDbuCmdClearTrace, false, true, 0},
        CommandCase{"stopped", kDbuCmdEditExpressions, false, false, 0}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(TraceWindows, EnableAndDisableSwitchCollectingAndAreStoredAtTeardown) {
    IfPersistentStorage* storage = IfPersistentStorage::CreateStorage("Debug");
    SetUpTrace();
    provider_->SetCollecting(false);
    EXPECT_TRUE(trace_->OnWindowCommand(kDbuCmdEnableTrace));
    EXPECT_TRUE(model_->Client().IsActive());
    EXPECT_TRUE(provider_->IsCollecting());
    EXPECT_FALSE(function_->OnWindowCommand(kDbuCmdEnableTrace)) << "the trace windows' command";
    DbuTeardownTrace();
    EXPECT_EQ(DbuGetMainTraceProvider(), nullptr);
    EXPECT_EQ(DbuGetMainTraceModel(), nullptr);
    EXPECT_TRUE(IfOpenWindowTitles().empty());
    int enabled = 0;
    ASSERT_TRUE(storage->Load("TraceHelper", "Enabled", enabled));
    EXPECT_EQ(enabled, 1);

    // The next set-up reads it back: the trace collects from the start.
    provider_ = NewProvider();
    provider_->SetCollecting(false);
    DbuSetupTrace(provider_);
    EXPECT_TRUE(provider_->IsCollecting());
    EXPECT_TRUE(DbuGetMainTraceModel()->Client().IsActive());
    ASSERT_TRUE(IfUserOpensWindow("Driver-Trace"));
    EXPECT_TRUE(DbuFindTraceWindow(provider_)->OnWindowCommand(kDbuCmdEnableTrace));
    EXPECT_FALSE(provider_->IsCollecting());
    DbuTeardownTrace();
    ASSERT_TRUE(storage->Load("TraceHelper", "Enabled", enabled));
    EXPECT_EQ(enabled, 0);
}

// Every entry but each third is skipped: browsing steps over them.
TEST_F(TraceWindows, BrowsingGoesToTheNearestStepAcrossSkippedEntries) {
    setUp_ = [](OpcodeTraceProvider& p) { p.skippedEvery = 3; };
    SetUpTrace();
    const int32_t mainEntry = EntryAt(main_->address);
    ASSERT_GT(mainEntry, 6);
    // A skipped entry is one row with no location text.
    const int32_t skipped = (mainEntry / 3) * 3 + 2;
    const int skippedRow = model_->RowOfEntry(skipped);
    trace_->GetRow(skippedRow, nullptr, nullptr);
    EXPECT_EQ(model_->RowMap()[size_t(skippedRow)], skipped);
    EXPECT_EQ(RowText(*trace_, skippedRow), "");

    // A double click on it browses to the step before it.
    trace_->DpListWindowBase::SelectRow(model_->RowOfEntry(skipped));
    trace_->OnRowActivated(trace_->GetSelectedRow());
    ASSERT_TRUE(trace_->IsBrowsing());
    EXPECT_EQ(SelectedEntry(*trace_), skipped - 2);
    EXPECT_EQ(BrowsedLocation(), LocationOf(skipped - 2));
    EXPECT_EQ(trace_->SelectionBackColour(), 0x00FFFFu) << "yellow while browsing";
    EXPECT_EQ(SelectedEntry(*function_), model_->FunctionRows()[size_t(function_->GetSelectedRow())].entry);
    EXPECT_LE(SelectedEntry(*function_), skipped - 2) << "the function window shows the function it is in";

    // The arrows step from step to step.
    AfxUserPressKey(*trace_, VK_DOWN);
    EXPECT_EQ(SelectedEntry(*trace_), skipped + 1);
    EXPECT_EQ(BrowsedLocation(), LocationOf(skipped + 1));
    AfxUserPressKey(*trace_, VK_UP);
    AfxUserPressKey(*trace_, VK_UP);
    EXPECT_EQ(SelectedEntry(*trace_), skipped - 5);
    EXPECT_EQ(BrowsedLocation(), LocationOf(skipped - 5));

    // With Ctrl held the arrows are the list's own, which leaves the
    // selection where it is.
    const int stepRow = trace_->GetSelectedRow();
    for (UINT key : {VK_DOWN, VK_UP}) {
        W32HoldKey(VK_CONTROL, true);
        AfxUserPressKey(*trace_, key);
        W32HoldKey(VK_CONTROL, false);
        EXPECT_EQ(trace_->GetSelectedRow(), stepRow) << key;
        EXPECT_EQ(BrowsedLocation(), LocationOf(skipped - 5)) << key;
    }

    // The function window does not step: the list moves to the next
    // function, which browses there.
    const int functionRow = function_->GetSelectedRow();
    ASSERT_LT(functionRow + 1, function_->GetRowCount());
    AfxUserPressKey(*function_, VK_DOWN);
    EXPECT_EQ(function_->GetSelectedRow(), functionRow + 1);
    const int32_t nextFunction = model_->FunctionRows()[size_t(functionRow + 1)].entry;
    EXPECT_EQ(SelectedEntry(*trace_), nextFunction);
    EXPECT_EQ(BrowsedLocation(), LocationOf(nextFunction));

    // A selection the user makes while browsing browses there.
    trace_->DpListWindowBase::SelectRow(model_->RowOfEntry(mainEntry));
    EXPECT_EQ(BrowsedLocation(), LocationOf(mainEntry - mainEntry % 3));

    // The target stopping ends browsing in both windows.
    DkDispatchEvent(0);
    Settle();
    EXPECT_FALSE(trace_->IsBrowsing());
    EXPECT_NE(trace_->SelectionBackColour(), 0x00FFFFu);

    // Not browsing, the arrows move the selection one row, onto a skipped
    // entry too, scroll it into view and browse nowhere.
    const int before = model_->RowOfEntry(skipped) - 1;
    trace_->DpListWindowBase::SelectRow(before);
    trace_->SetRowsPerPage(2);
    trace_->ScrollTo(before - 1);
    const DkLocation browsed = BrowsedLocation();
    AfxUserPressKey(*trace_, VK_DOWN);
    EXPECT_EQ(trace_->GetSelectedRow(), before + 1);
    EXPECT_EQ(trace_->GetTopIndex(), before);
    EXPECT_FALSE(trace_->IsBrowsing());
    EXPECT_EQ(BrowsedLocation(), browsed);
}

TEST_F(TraceWindows, BrowseFromTheFunctionWindowAndThroughTheToolBar) {
    SetUpTrace();
    IfInstallTextEditor();
    IfTakeTextEditorCalls();
    const int row = 3;  // the first call of step
    const int32_t entry = model_->FunctionRows()[size_t(row)].entry;
    function_->DpListWindowBase::SelectRow(row);
    EXPECT_TRUE(function_->OnWindowCommand(kDbuCmdBrowse));
    ASSERT_TRUE(function_->IsBrowsing());
    EXPECT_TRUE(trace_->IsBrowsing()) << "browsing is the trace's";
    EXPECT_EQ(SelectedEntry(*trace_), entry);
    EXPECT_EQ(BrowsedLocation(), LocationOf(entry));
    ASSERT_EQ(LocationOf(entry).GetAddress(), AddressOf("step"));
    EXPECT_EQ(IfTakeTextEditorCalls(), std::vector<std::string>{}) << "browsing leaves the editor's caret alone";
    EXPECT_TRUE(trace_->OnWindowCommand(kDbuCmdBrowse));
    EXPECT_FALSE(function_->IsBrowsing());

    // Closing one window leaves browsing to the other; closing both ends it.
    function_->DpListWindowBase::SelectRow(row + 1);
    function_->OnRowActivated(row + 1);
    ASSERT_TRUE(model_->IsBrowsing());
    IfUserClosesWindows("Function-Trace");
    EXPECT_TRUE(model_->IsBrowsing());
    IfUserClosesWindows("Driver-Trace");
    EXPECT_FALSE(model_->IsBrowsing());
}

// The tool bar's Browse with no row selected leaves browsing as it is, in
// both windows.
TEST_F(TraceWindows, BrowseWithoutASelectedRowDoesNothing) {
    SetUpTrace();
    for (DbuTraceListWindow* window :
         {static_cast<DbuTraceListWindow*>(trace_), static_cast<DbuTraceListWindow*>(function_)}) {
        SCOPED_TRACE(window == function_ ? "function window" : "trace window");
        window->DpListWindowBase::SelectRow(3);
        ASSERT_TRUE(window->OnWindowCommand(kDbuCmdBrowse));
        ASSERT_TRUE(model_->IsBrowsing());
        const DkLocation browsed = BrowsedLocation();
        window->DpListWindowBase::SelectRow(-1);  // the selection taken away, as a Ctrl+click does
        EXPECT_TRUE(Ask(*window, kDbuCmdBrowse).enabled) << "browsing";
        EXPECT_TRUE(window->OnWindowCommand(kDbuCmdBrowse));
        EXPECT_TRUE(model_->IsBrowsing());
        EXPECT_EQ(BrowsedLocation(), browsed);
        window->DpListWindowBase::SelectRow(3);
        EXPECT_TRUE(window->OnWindowCommand(kDbuCmdBrowse));
        EXPECT_FALSE(model_->IsBrowsing()) << "with a row selected it ends browsing";
    }
}

TEST_F(TraceWindows, GoingToACycleShowsItsEntryInBothWindows) {
    SetUpTrace();
    IfUserClosesWindows("Driver-Trace");
    const int32_t mainEntry = EntryAt(main_->address);
    // The cycle at which main's first instruction ends.
    uint64_t cycle = 0;
    std::vector<DbuTraceDataProviderFragment*> fragments;
    provider_->GetFragments(&fragments);
    ASSERT_FALSE(fragments.empty());
    cycle = fragments.front()->startCycle;
    for (int32_t e = 0; e <= mainEntry; ++e) cycle += fragments.front()->records[size_t(e)].Cycles();
    DkLocation location;
    ASSERT_TRUE(DbuGoToTraceCycle(cycle, &location));
    EXPECT_EQ(location, LocationOf(mainEntry));
    trace_ = DbuFindTraceWindow(provider_);
    ASSERT_NE(trace_, nullptr) << "the trace window is opened";
    EXPECT_EQ(SelectedEntry(*trace_), mainEntry);
    EXPECT_LE(SelectedEntry(*function_), mainEntry);
    EXPECT_FALSE(trace_->IsBrowsing()) << "shown, not browsed";
    EXPECT_FALSE(DbuGoToTraceCycle(0, &location)) << "before the trace";
}

TEST_F(TraceWindows, RowsWorkedOutWhileScrollingDoNotMoveTheList) {
    SetUpTrace();
    const int32_t mainEntry = EntryAt(main_->address);
    trace_->ScrollTo(mainEntry);
    const int before = trace_->ItemCount();
    EXPECT_EQ(before, model_->RowCount());
    for (int row = mainEntry; row < mainEntry + trace_->RowsPerPage(); ++row) trace_->GetRow(row, nullptr, nullptr);
    EXPECT_GT(trace_->ItemCount(), before);
    EXPECT_EQ(trace_->ItemCount(), model_->RowCount());
    EXPECT_EQ(trace_->GetTopIndex(), mainEntry);
}

TEST_F(TraceWindows, ToggleSourceKeepsTheEntryAtTheBottomOfThePageInView) {
    SetUpTrace();
    const int32_t mainEntry = EntryAt(main_->address);
    trace_->ScrollTo(mainEntry - trace_->RowsPerPage() + 3);
    for (int row = 0; row < model_->RowCount(); ++row) trace_->GetRow(row, nullptr, nullptr);
    const int32_t bottom = model_->RowMap()[size_t(trace_->GetTopIndex() + trace_->RowsPerPage())];
    EXPECT_TRUE(trace_->OnWindowCommand(kDbuCmdToggleSource));
    EXPECT_FALSE(trace_->IsShowSource());
    EXPECT_EQ(model_->RowCount(), provider_->GetEntryCount());
    const int row = model_->RowOfEntry(bottom);
    EXPECT_GE(row, trace_->GetTopIndex());
    EXPECT_LT(row, trace_->GetTopIndex() + trace_->RowsPerPage());
    EXPECT_FALSE(model_->FunctionRows().empty()) << "the function trace is kept";
}

// Embedded source switched on while entries wait: the model took them in
// at its idle step (the oldest fragment dropped, when the provider is full)
// and the window has not polled yet; the rows are worked out as the list
// paints them. The window's next update must neither append those entries
// again nor drop the old ones a second time: every entry has its own rows
// once, in entry order.
TEST_F(TraceWindows, SwitchingSourceWhileEntriesWaitGivesEveryEntryItsRowsOnce) {
    const struct {
        const char* what;
        bool drop;
    } cases[] = {{"entries appended", false}, {"entries appended and the oldest dropped", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        device_->reset();
        SetUpTrace(false, 127);
        trace_->SetShowSource(false);
        RunTo(*provider_, uint32_t(AddressOf("step")));
        Settle();
        const int32_t before = provider_->GetEntryCount();
        ASSERT_GT(before, 127);
        ASSERT_EQ(model_->RowCount(), before);
        RunProgram(*provider_);
        // Full one entry short of the whole run: the oldest fragment goes.
        if (c.drop) provider_->maxEntries = int32_t(provider_->Recorder().recorded()) - 1;
        ASSERT_TRUE(model_->OnIdle()) << "taken in, not yet polled";
        ASSERT_EQ(provider_->Base() > 0, c.drop);
        const int32_t n = provider_->GetEntryCount();

        trace_->SetShowSource(true);
        for (int row = 0; row < model_->RowCount(); ++row) trace_->GetRow(row, nullptr, nullptr);
        trace_->Update();
        for (int row = 0; row < model_->RowCount(); ++row) model_->RowToEntry(row);
        std::vector<int32_t> entries, rows;
        for (int32_t entry : model_->RowMap()) {
            if (entries.empty() || entries.back() != entry) {
                entries.push_back(entry);
                rows.push_back(0);
            }
            ++rows.back();
        }
        std::vector<int32_t> expectedEntries, expectedRows;
        for (int32_t e = 0; e < n; ++e) {
            expectedEntries.push_back(e);
            DkLocation location;
            bool skipped = false;
            ASSERT_TRUE(provider_->GetEntry(uint32_t(e), &location, nullptr, &skipped));
            expectedRows.push_back(skipped ? 1 : model_->SourceRowCount(location));
        }
        EXPECT_EQ(entries, expectedEntries);
        EXPECT_EQ(rows, expectedRows);
        EXPECT_EQ(trace_->ItemCount(), model_->RowCount());
        DbuTeardownTrace();
    }
}

// The trace emptied behind the window (its provider cleared): switching the
// source takes that in, and the list has no rows left to show.
TEST_F(TraceWindows, SwitchingSourceAfterTheTraceWasEmptiedShowsNoRows) {
    SetUpTrace();
    trace_->SetShowSource(false);
    Settle();
    ASSERT_GT(trace_->ItemCount(), 0);
    provider_->Clear();
    trace_->SetShowSource(true);
    EXPECT_EQ(model_->RowCount(), 0);
    EXPECT_EQ(trace_->ItemCount(), 0);
    DbuTeardownTrace();
}

// The extra trace's buffer thread names functions through the main
// provider: at teardown no provider is deleted while another's threads still
// run, and none is deleted while it is still published.
TEST_F(TraceWindows, TeardownStopsEveryProviderBeforeDeletingAny) {
    struct Observed : OpcodeTraceProvider {
        using OpcodeTraceProvider::OpcodeTraceProvider;
        std::function<void()> onDelete;
        ~Observed() override {
            if (onDelete) onDelete();
        }
    };
    auto* main = new Observed(*device_, code_, 4096);
    auto* extra = new Observed(*device_, code_, 4096);
    DbuSetupTrace(main);
    DbuSetupExtraTrace(extra, "Extra Trace", "Find in Extra Trace");
    std::vector<std::string> seen;
    main->onDelete = [&] {
        if (!extra->IsShuttingDown()) seen.push_back("main deleted while the extra trace runs");
        if (DbuGetMainTraceProvider() == main) seen.push_back("main deleted while published");
    };
    extra->onDelete = [&] {
        if (DbuGetExtraTraceProvider() == extra) seen.push_back("extra deleted while published");
    };
    DbuTeardownTrace();
    EXPECT_EQ(seen, std::vector<std::string>{});
}

// What a provider hears from the trace module, in order.
class HearingProvider : public TestProviderEx {
public:
    explicit HearingProvider(std::vector<std::string>& heard) : heard_(heard) {}
    ~HearingProvider() override { heard_.push_back("deleted"); }
    void LoadSettings(IfPersistentStorage*) override { heard_.push_back("LoadSettings"); }
    void SaveSettings(IfPersistentStorage*) override { heard_.push_back("SaveSettings"); }
    bool Enable(bool on) override {
        heard_.push_back(on ? "Enable(true)" : "Enable(false)");
        return true;
    }

private:
    std::vector<std::string>& heard_;
};

struct HeardCase {
    const char* stored;  // sections of "Debug" holding "Enabled" = 1; null: no "Debug" storage
    std::vector<std::string> main, extra;
    int sessions = 1;            // the providers of the last session are checked
    bool otherClient = false;    // a client of its own holds both traces on throughout
};

std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : ", ") + w;
    return "{" + out + "}";
}

// Run in a process of its own, where nothing has built the call-stack log:
// exits 0 when the main and the extra provider heard what the case says
// from set-up to teardown.
[[noreturn]] void HearFromSetUpToTeardown(const HeardCase& c) {
    if (DbuFeatureRowExists("FULL_TRACE1", "CALL_STACK")) std::_Exit(2);
    if (c.stored) {
        IfPersistentStorage* storage = IfPersistentStorage::CreateStorage("Debug");
        std::istringstream sections(c.stored);
        for (std::string section; sections >> section;) storage->Store(section, "Enabled", 1);
    }
    std::unique_ptr<DbuFeatureClient> mainClient, extraClient;
    if (c.otherClient) {
        mainClient = std::make_unique<DbuFeatureClient>("FULL_TRACE1", "OTHER", "Other");
        extraClient = std::make_unique<DbuFeatureClient>("FULL_TRACE2", "OTHER", "Other");
        mainClient->Activate(true);
        extraClient->Activate(true);
    }
    std::vector<std::string> main, extra;
    for (int session = 0; session < c.sessions; ++session) {
        main.clear();
        extra.clear();
        DbuSetupTrace(new HearingProvider(main));
        DbuSetupExtraTrace(new HearingProvider(extra), "Extra Trace", "Find in Extra Trace");
        DbuTeardownTrace();
    }
    std::fprintf(stderr, "main heard %s\nextra heard %s\n", Joined(main).c_str(), Joined(extra).c_str());
    std::_Exit(main == c.main && extra == c.extra ? 0 : 1);
}

// A provider's settings are loaded before anything switches it on, and a
// trace switched on by its window is switched off at teardown, while the
// provider is still there to hear it. The call-stack log is a client of the
// main trace until unload, and other clients may hold a trace on across
// sessions: each session's provider is still switched on after its
// settings and off before it goes.
TEST_F(TraceWindows, EachProviderHearsItsSettingsBeforeItIsSwitchedAndIsSwitchedOffAtTeardown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::string> quiet = {"LoadSettings", "SaveSettings", "deleted"};
    const std::vector<std::string> onAndOff = {"LoadSettings", "Enable(true)", "SaveSettings", "Enable(false)",
                                               "deleted"};
    const HeardCase cases[] = {
        {nullptr, {"deleted"}, {"deleted"}},
        {"", quiet, quiet},
        {"TraceHelper", onAndOff, quiet},
        {"TraceHelperExtra", quiet, onAndOff},
        {"TraceHelper TraceHelperExtra", onAndOff, onAndOff},
        {"CallStackLog", onAndOff, quiet},
        {"CallStackLog TraceHelper TraceHelperExtra", onAndOff, onAndOff},
        {"CallStackLog", onAndOff, quiet, 2},
        {"CallStackLog TraceHelper", onAndOff, quiet, 2},
        {"", onAndOff, onAndOff, 1, true},
        {"TraceHelper TraceHelperExtra", onAndOff, onAndOff, 2, true},
    };
    for (const HeardCase& c : cases) {
        SCOPED_TRACE((c.stored ? std::string("stored: ") + c.stored : "no storage") + ", sessions " +
                     std::to_string(c.sessions) + (c.otherClient ? ", another client" : ""));
        EXPECT_EXIT(HearFromSetUpToTeardown(c), ::testing::ExitedWithCode(0),
                    ::testing::Not(::testing::HasSubstr("ThreadSanitizer")));
    }
}

TEST_F(TraceWindows, SaveWritesTheRowsAndAFailedSaveSaysSo) {
    SetUpTrace();
    const std::string path = SavePath("trace.txt");
    IfScriptFileDialog(true, path);
    EXPECT_TRUE(trace_->OnWindowCommand(kDbuCmdSave));
    ASSERT_NO_FATAL_FAILURE(ExpectTraceSaveDialog(IfTakeFileDialogRuns(), "trace.txt"));
    // Rows are worked out as they are read: every entry is saved, with its
    // source lines.
    std::string expected;
    for (int row = 0; row < trace_->GetRowCount(); ++row) expected += RowText(*trace_, row) + "\n";
    const std::string saved = ReadText(path);
    EXPECT_TRUE(saved == expected) << "saved " << std::count(saved.begin(), saved.end(), '\n') << " of "
                                   << trace_->GetRowCount() << " rows";
    EXPECT_GT(trace_->GetRowCount(), provider_->GetEntryCount()) << "source lines are saved too";
    EXPECT_TRUE(W32TakeMessageBoxes().empty());

    const std::string functionPath = SavePath("function_trace.txt");
    IfScriptFileDialog(true, functionPath);
    EXPECT_TRUE(function_->OnWindowCommand(kDbuCmdSaveFileAs));
    EXPECT_EQ(IfTakeFileDialogRuns().at(0).fileName, "function_trace.txt");
    const std::string text = ReadText(functionPath);
    EXPECT_EQ(size_t(std::count(text.begin(), text.end(), '\n')), model_->FunctionRows().size());

    // A file that cannot be written is reported.
    const std::string bad = SavePath("no-such-folder/trace.txt");
    IfScriptFileDialog(true, bad);
    EXPECT_TRUE(trace_->OnWindowCommand(kDbuCmdSaveFile));
    const auto boxes = W32TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Cannot save the trace data to " + bad + ".") << "the text both generations show";

    // Cancelled, or blocked by the provider: nothing is written.
    IfTakeFileDialogRuns();
    IfScriptFileDialog(false);
    EXPECT_TRUE(trace_->OnWindowCommand(kDbuCmdSave));
    EXPECT_EQ(IfTakeFileDialogRuns().size(), 1u);
    provider_->blocksSave = true;
    EXPECT_TRUE(trace_->OnWindowCommand(kDbuCmdSave));
    EXPECT_TRUE(IfTakeFileDialogRuns().empty()) << "no dialog while the provider blocks saving";
    EXPECT_TRUE(W32TakeMessageBoxes().empty());
}

TEST_F(TraceWindows, ClearEmptiesBothWindowsAndEndsBrowsing) {
    SetUpTrace();
    trace_->DpListWindowBase::SelectRow(2);
    trace_->ToggleBrowse(2);
    ASSERT_TRUE(model_->IsBrowsing());
    EXPECT_TRUE(function_->OnWindowCommand(kDbuCmdClearTrace));
    EXPECT_FALSE(model_->IsBrowsing());
    EXPECT_TRUE(trace_->IsDirty());
    Settle();
    EXPECT_EQ(trace_->GetRowCount(), 0);
    EXPECT_EQ(function_->GetRowCount(), 0);
    EXPECT_EQ(provider_->GetEntryCount(), 0);
}

TEST_F(TraceWindows, EditedSettingsRefreshBothWindows) {
    setUp_ = [](OpcodeTraceProvider& p) {
        p.settingsEditable = true;
        p.settingsChange = true;
    };
    SetUpTrace();
    provider_->withCycles = true;  // the settings bring a column
    EXPECT_TRUE(trace_->OnWindowCommand(kDbuCmdTraceSettings));
    EXPECT_EQ(provider_->settingsEdits, 1);
    EXPECT_EQ(trace_->GetColumnCount(), 2);
    EXPECT_EQ(function_->GetColumnCount(), 2);
    const int row = model_->RowOfEntry(7);
    EXPECT_EQ(RowText(*trace_, row), LocationOf(7).ToString() + "\t7");
    provider_->settingsChange = false;
    DbuEditMainTraceSettings();
    EXPECT_EQ(provider_->settingsEdits, 2);
}

TEST_F(TraceWindows, HelpLooksUpTheWindowsTopic) {
    SetUpTrace();
    DbuSetupExtraTrace(NewProvider(), "Extra Trace", "Find in Extra Trace");
    ASSERT_TRUE(IfUserOpensWindow("Extra-Trace"));
    DbuTraceWindowEx* extra = DbuFindTraceWindow(DbuGetExtraTraceProvider());
    ASSERT_NE(extra, nullptr);
    for (CWnd* window : std::vector<CWnd*>{trace_, function_, extra}) window->SendMessage(WM_HELP);
    EXPECT_EQ(IfTakeHelpLookups(), (std::vector<std::string>{"KOB_DBU_WND_TRACE", "KOB_DBU_WND_FUNCTION_TRACE",
                                                             "KOB_DBU_WND_TRACE_EXTRA"}));
}

// A person's commands (tool bar, menus, accelerators) reach the window with
// the focus through the main window; one its update handler disables is not
// run, and one that is not the window's is disabled.
TEST_F(TraceWindows, CommandsReachTheWindowWithTheFocusThroughTheMainWindow) {
    using Dlg = DbuTraceGenericFindDlg;
    SetUpTrace();
    auto ask = [](unsigned id) {
        CCmdUI ui(id);
        ui.DoUpdate(AfxGetMainWnd(), TRUE);
        return ui;
    };
    auto send = [](unsigned id) { AfxGetMainWnd()->SendMessage(WM_COMMAND, id); };

    trace_->SetFocus();
    EXPECT_EQ(ask(kDbuCmdToggleSource).checked, 1);
    send(kDbuCmdToggleSource);
    EXPECT_FALSE(trace_->IsShowSource());
    EXPECT_EQ(ask(kDbuCmdToggleSource).checked, 0);
    function_->SetFocus();
    EXPECT_FALSE(ask(kDbuCmdToggleSource).enabled) << "not the function window's";
    send(kDbuCmdToggleSource);
    EXPECT_FALSE(trace_->IsShowSource());

    trace_->SetFocus();
    send(kDbuCmdToggleSource);
    ASSERT_TRUE(trace_->IsShowSource());

    // Find over the focused window's rows, not while the target runs.
    IfScriptDialog(Dlg::IDD, {IfDialogAction::Type(Dlg::kTextCombo, "++step_calls;"), IfDialogAction::Ok()});
    DkDispatchEvent(1);
    Settle();
    EXPECT_FALSE(ask(kDbuCmdFind).enabled);
    send(kDbuCmdFind);
    EXPECT_EQ(IfScriptedDialogRuns(Dlg::IDD), 0) << "a disabled command is not run";
    DkDispatchEvent(0);
    Settle();
    send(kDbuCmdFindEdit);
    EXPECT_EQ(IfScriptedDialogRuns(Dlg::IDD), 1);
    DbuTraceFindResultsModel* results = DbuGetFindResultsModel(DbuFindTrace::kMain);
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->Results().size(), 10u) << "the source line shown at each entry of step";

    // Clear, from the function window.
    function_->SetFocus();
    send(kDbuCmdClearTrace);
    EXPECT_EQ(provider_->GetEntryCount(), 0);
    EXPECT_TRUE(results->Results().empty());
}

// The windows as a person sees them: the function trace whole, the trace
// window around main's first entry.
TEST_F(TraceWindows, TheWindowsAsText) {
    SetUpTrace();
    std::string out;
    ASSERT_TRUE(IfRenderOpenWindow("Function Trace", out));
    const std::string head =
        "=== Function Trace ===\n"
        "  Trace\n"
        "    <unknown>\n"
        "     <unknown>\n"
        "    <unknown>\n"
        "    CODE:0x0062: step\n"
        "      <unknown>\n"
        "    CODE:0x0070: step + 14\n"
        "    CODE:0x008C:main + 13\n"
        "    CODE:0x0062: step\n";
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_NE(out.find("    CODE:0x00A6:main + 39\n"), std::string::npos);

    const int32_t mainEntry = EntryAt(main_->address);
    std::string rows;
    for (int row = model_->RowOfEntry(mainEntry - 1); row < model_->RowOfEntry(mainEntry + 5) + 1; ++row) {
        const DpRenderedRow shown = trace_->RenderRow(row);
        rows += shown.cells.at(0).text +
                (shown.cells[0].textColour == DbuTraceWindowEx::kSourceColour ? "  (grey)" : "") + "\n";
    }
    EXPECT_EQ(rows, LocationOf(mainEntry - 1).ToString() +
                        "\n"
                        "void main(void) {  (grey)\n"
                        "  unsigned char i;  (grey)\n"
                        "  for (i = 0; i < 9; ++i) value = step(value);  (grey)\n"
                        "  value = step(value ^ 0x55u);  (grey)\n"
                        "  for (;;) ;  (grey)\n"
                        "}  (grey)\n"
                        "CODE:0x007F\n"
                        "CODE:0x0081\n"
                        "CODE:0x0084\n"
                        "CODE:0x0087\n"
                        "CODE:0x0089\n"
                        "unsigned int step(unsigned int v) {  (grey)\n"
                        "  ++step_calls;  (grey)\n"
                        "  return v * 3u + 1u;  (grey)\n"
                        "}  (grey)\n"
                        "CODE:0x0062\n");
    // Shading follows the entries, the font their continuity.
    const DpRenderedRow a = trace_->RenderRow(model_->RowOfEntry(mainEntry));
    const DpRenderedRow b = trace_->RenderRow(model_->RowOfEntry(mainEntry + 1));
    EXPECT_NE(a.cells[0].backColour, b.cells[0].backColour);
    EXPECT_EQ(a.cells[0].font, kDpFontFixed);
    const DpRenderedRow first = trace_->RenderRow(0);
    EXPECT_EQ(first.cells[0].font, kDpFontFixedItalic) << "the trace begins after a gap";
}

// Fragments that arrive while the window is idle: the model takes them in
// at one idle pass and finds nothing at the next, before the window looks;
// the window still learns of them and shows them.
TEST_F(TraceWindows, FragmentsTakenInReachTheWindowAfterAnEmptyIdlePass) {
    SetUpTrace(false);
    ASSERT_EQ(trace_->GetRowCount(), 0);
    RunProgram(*provider_);
    trace_->OnIdle();  // the arrival's mark: nothing stored yet
    EXPECT_FALSE(trace_->IsDirty());
    EXPECT_EQ(trace_->GetRowCount(), 0);
    EXPECT_TRUE(model_->OnIdle()) << "the fragments are taken in";
    EXPECT_FALSE(model_->OnIdle()) << "nothing more arrived";
    trace_->OnIdle();
    EXPECT_TRUE(trace_->IsDirty()) << "the window takes the arrival at its next look";
    trace_->OnIdle();
    EXPECT_GT(provider_->GetEntryCount(), 0);
    EXPECT_EQ(trace_->GetRowCount(), provider_->GetEntryCount());
    EXPECT_EQ(trace_->ItemCount(), trace_->GetRowCount());
}

TEST_F(TraceWindows, TheFunctionWindowSaysWhyItHasNoRowsYet) {
    setUp_ = [](OpcodeTraceProvider& p) { p.step = 100; };
    SetUpTrace();
    model_->Rebuild(true);
    EXPECT_EQ(function_->GetRowCount(), 1);
    EXPECT_EQ(RowText(*function_, 0), "Working... (" + std::to_string(provider_->GetEntryCount()) + " remaining)");
    EXPECT_EQ(RowText(*function_, 1), "<none>");
    model_->OnIdle();
    EXPECT_EQ(RowText(*function_, 0),
              "Working... (" + std::to_string(provider_->GetEntryCount() - 100) + " remaining)");
    Settle();
    EXPECT_GT(function_->GetRowCount(), 1);
    DkDispatchEvent(1);
    Settle();
    EXPECT_EQ(RowText(*function_, 0), "<Unavailable while running>");
    EXPECT_FALSE(function_->IsWindowEnabled());
    DkDispatchEvent(0);
    Settle();
    EXPECT_TRUE(function_->IsWindowEnabled());
}

TEST_F(TraceWindows, FindListsTheEntriesOfTheRowsFoundInTheTracesResults) {
    SetUpTrace();
    DbuTraceFindOptions options;
    options.text = "++step_calls;";
    trace_->Find(options);
    DbuTraceFindResultsModel* results = DbuGetFindResultsModel(DbuFindTrace::kMain);
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->Results().size(), 10u) << "the source line shown at each entry of step";
    for (int32_t entry : results->Results()) EXPECT_EQ(LocationOf(entry).GetAddress(), AddressOf("step"));

    // The function window searches its own rows; a change of the trace
    // clears the results.
    trace_->ClearFindResults();
    options.text = "main + 13";
    function_->Find(options);
    EXPECT_EQ(DbuGetFindResultsModel(DbuFindTrace::kMain)->Results().size(), 9u);
    EXPECT_TRUE(function_->OnWindowCommand(kDbuCmdClearTrace));
    Settle();
    EXPECT_TRUE(DbuGetFindResultsModel(DbuFindTrace::kMain)->Results().empty());
}

// Rows the search works out reach the list where it stands: with the last
// row in view the list does not follow the end.
TEST_F(TraceWindows, FindTellsTheListOfTheRowsItWorkedOutWithoutScrolling) {
    SetUpTrace();
    const int before = trace_->ItemCount();
    ASSERT_EQ(before, model_->RowCount());
    const int top = before - trace_->RowsPerPage();
    trace_->ScrollTo(top);
    DbuTraceFindOptions options;
    options.text = "++step_calls;";
    trace_->Find(options);
    EXPECT_GT(model_->RowCount(), before) << "the source lines were worked out";
    EXPECT_EQ(trace_->ItemCount(), model_->RowCount()) << "told at once";
    Settle();
    EXPECT_EQ(trace_->ItemCount(), model_->RowCount());
    EXPECT_EQ(trace_->GetTopIndex(), top);
}

// A double click on a main result shows its entry in the trace window, which
// it opens; the function-trace window keeps its selection.
TEST_F(TraceWindows, AResultShownFromTheResultsWindowMovesOnlyTheTraceWindow) {
    SetUpTrace();
    function_->DpListWindowBase::SelectRow(0);
    const int32_t entry = model_->FunctionRows().at(5).entry;
    IfUserClosesWindows("Driver-Trace");
    ASSERT_EQ(DbuFindTraceWindow(provider_), nullptr);
    DbuShowMainFindResults({entry});
    DbuTraceFindResults* results = DbuGetFindResultsWindow(DbuFindTrace::kMain);
    ASSERT_NE(results, nullptr);
    results->OnRowActivated(0);
    trace_ = DbuFindTraceWindow(provider_);
    ASSERT_NE(trace_, nullptr) << "the trace window is opened";
    EXPECT_EQ(SelectedEntry(*trace_), entry);
    EXPECT_FALSE(trace_->IsBrowsing()) << "shown, not browsed";
    EXPECT_EQ(function_->GetSelectedRow(), 0);
}

TEST_F(TraceWindows, TheEditorsFindInTraceRunsOverTheLocationsUnderTheCaret) {
    SetUpTrace();
    DbuTraceEditorLocations().clear();
    EXPECT_FALSE(AskMenu(kDbuCmdFindInTraceEditor).enabled);
    DbuTraceEditorLocations().push_back(DkLocation(SimTraceProvider::kCodeZone, AddressOf("step")));
    EXPECT_TRUE(AskMenu(kDbuCmdFindInTraceEditor).enabled);
    EXPECT_TRUE(IfRunCommand(kDbuCmdFindInTraceEditor));
    DbuTraceFindResultsModel* results = DbuGetFindResultsModel(DbuFindTrace::kMain);
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->Results().size(), 10u);
    DbuTraceEditorLocations().clear();
}

TEST_F(TraceWindows, TheTraceWindowAsTextShowsEveryRow) {
    SetUpTrace();
    std::string out;
    ASSERT_TRUE(IfRenderOpenWindow("Trace", out));
    EXPECT_EQ(size_t(std::count(out.begin(), out.end(), '\n')), size_t(model_->RowCount()) + 2)
        << "the title, the column titles and every row, worked out as it is shown";
    EXPECT_GT(model_->RowCount(), provider_->GetEntryCount());
}

using TraceWindowHandover = TraceWindows;

// A reset seen on the kernel's thread clears the trace only on the GUI
// thread, where the windows read it.
TEST_F(TraceWindowHandover, AResetOnTheKernelsThreadClearsTheTraceOnTheGuiThread) {
    SetUpTrace();
    const int32_t n = provider_->GetEntryCount();
    ASSERT_GT(n, 0);
    trace_->DpListWindowBase::SelectRow(2);
    trace_->ToggleBrowse(2);
    DispatchFromAnotherThread(2);
    EXPECT_EQ(provider_->GetEntryCount(), n) << "not on the kernel's thread";
    EXPECT_TRUE(model_->IsBrowsing());
    Settle();
    EXPECT_EQ(provider_->GetEntryCount(), 0);
    EXPECT_FALSE(model_->IsBrowsing());
    EXPECT_EQ(trace_->GetRowCount(), 0);

    DispatchFromAnotherThread(1);
    EXPECT_FALSE(DbuTraceTargetRunning());
    Settle();
    EXPECT_TRUE(DbuTraceTargetRunning());
    DispatchFromAnotherThread(0);
    Settle();
    EXPECT_FALSE(DbuTraceTargetRunning());
}

// The trace window closed and opened again and again while fragments
// arrive on another thread, each marking the window shown: every window is
// let go before it is destroyed, so no mark reaches one being destroyed
// (ThreadSanitizer sees such a mark race the destruction).
TEST_F(TraceWindowHandover, WindowsClosedWhileFragmentsArriveAreLetGoFirst) {
    SetUpTrace(false);
    std::atomic<bool> stop{false};
    std::atomic<int> added{0};
    std::atomic<int> cleared{0};  // the count at the GUI side's last Clear
    std::thread producer([&] {
        while (!stop.load()) {
            if (added.load() - cleared.load() >= 256) {
                std::this_thread::yield();  // the queue is long enough
                continue;
            }
            provider_->AddFragment(MakeFragment(0x100, 1));
            ++added;
        }
    });
    bool reopened = true;
    for (int i = 0; i < 200 && reopened; ++i) {
        IfUserClosesWindows("Driver-Trace");
        reopened = IfUserOpensWindow("Driver-Trace");
        provider_->Clear();
        const int before = added.load();
        cleared = before;
        // A fragment handed over wholly after the window opened has marked it.
        while (added.load() < before + 2) std::this_thread::yield();
    }
    stop = true;
    producer.join();
    EXPECT_TRUE(reopened);
}

}  // namespace
