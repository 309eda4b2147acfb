/*
 * Shows the function profiler's results as a list window whose function rows open into callee
 * rows, with a context menu, a dialog bar and a tab-separated text log. Commands change the shared
 * profiling manager or the sort order; where the rows must follow, a flag is set and an update
 * requested. The next update finds the flag, takes a new snapshot of profiler clones, sorts it and
 * builds one row per clone. Cells are worked out from those clones against a total taken at the
 * same rebuild. The provider holds the rows, columns and sort state, and the window reaches them
 * through it.
 */
#include "listwindows/dbu_profiling_window.h"

#include <algorithm>
#include <fstream>
#include <ostream>

#include "analysis/dbu_function_profiling.h"
#include "analysis/dbu_function_record.h"
#include "analysis/dbu_profiling_report.h"
#include "analysis/dbu_samples_keeper.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_executor.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_dialogs.h"

namespace {
// The table's fixed header texts, "Function" to "Acc. Time (%)".
constexpr int kFirstHeader = 25741;
// The ids are walked as one unbroken range: 25741 to 25746 makes six headers, and the widths in
// GetColumns must have as many entries.
constexpr int kLastHeader = 25746;
constexpr int kSaveFailedText = 25730;

// The tab goes before every cell but the first, and an empty cell keeps its tab so that later
// columns stay in place: "f", "3", "" becomes "f\t3\t".
std::string Join(const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) line += (i ? "\t" : "") + cells[i];
    return line;
}

// In these modes the saved header repeats the titles of the columns on show; the others use the
// fixed header texts.
bool SamplingColumns(int mode) {
    return mode == DbuProfilingManager::kTraceFlat || mode == DbuProfilingManager::kSampling;
}
}  // namespace

// --- rows

void DbuProfilingFuncItem::MakeChildren(DbuProfilingWindowProvider&,
                                        std::vector<std::unique_ptr<DbuProfilingItem>>& out) const {
    // Each child gets a clone of its own and the callee's index, rather than sharing this row's
    // profiler.
    for (int i = 0; i < profiler_->GetCalleeCount(); ++i)
        out.push_back(std::make_unique<DbuProfilingChildItem>(profiler_->Clone(), i));
}

void DbuProfilingFuncItem::GetCells(const DbuProfilingWindowProvider& provider, std::vector<std::string>& cells) const {
    profiler_->GetRowCells(cells, provider.Total(), provider.Manager().GetGraph());
}

// Unlike GetCells, passes false in place of the manager's graph switch, so the saved text is the
// same whether or not graphs are on.
void DbuProfilingFuncItem::GetTableCells(const DbuProfilingWindowProvider& provider,
                                         std::vector<std::string>& cells) const {
    profiler_->GetRowCells(cells, provider.Total(), false);
}

// Fills six cells in the order of the fixed headers; those without a value for a callee are left
// empty to keep the later ones in position. An unresolved callee gets an empty name but still a
// full row.
void DbuProfilingChildItem::GetCells(const DbuProfilingWindowProvider&, std::vector<std::string>& cells) const {
    uint64_t calls = 0, cycles = 0;
    const DbuFunctionRecord* callee = profiler_->GetCallee(callee_, &calls, &cycles);
    cells.push_back(callee ? callee->GetQualifiedNameText() : std::string());
    cells.push_back(std::to_string(calls));
    cells.emplace_back();
    cells.emplace_back();
    cells.push_back(std::to_string(cycles));
    cells.emplace_back();
}

// --- provider

DbuProfilingWindowProvider::DbuProfilingWindowProvider() : manager_(DbuProfilingManager::Instance()) {
    DbuSetProfilingWindow(this);
}

// Withdraws the pointer registered by the constructor, which would otherwise outlive this object.
DbuProfilingWindowProvider::~DbuProfilingWindowProvider() { DbuSetProfilingWindow(nullptr); }

void DbuProfilingWindowProvider::GetListSpec(unsigned& flags, uint32_t& colour) const {
    flags = 0x7;
    colour = 0xFFFFFFFF;
}

void DbuProfilingWindowProvider::GetColumns(std::vector<IfListModel::Format>& out) {
    // The first column draws the tree.
    class Columns : public DbuProfilingColumnSink {
    public:
        explicit Columns(std::vector<IfListModel::Format>& to) : to_(to) {}
        void AddColumn(const std::string& title, int width) override {
            // The list is tested before the push, so only the first column added finds it empty
            // and gets the tree.
            to_.push_back({title, width, to_.empty() ? unsigned(IfListModel::kTreeColumn) : 0u});
        }

    private:
        std::vector<IfListModel::Format>& to_;
    };
    // Must come before any AddColumn: with old entries left in, the new columns would be appended
    // to them and get no tree column.
    columns_.clear();
    Columns columns(columns_);
    // The manager may supply its own columns; the fixed six are used when it reports none. Id
    // 25743, for instance, takes widths[2], which is 80.
    if (manager_.AddColumns(columns) == 0) {
        const int widths[] = {220, 80, 80, 100, 80, 100};
        for (int id = kFirstHeader; id <= kLastHeader; ++id) columns.AddColumn(LoadStr(id), widths[id - kFirstHeader]);
    }
    out = columns_;
}

// A newly clicked column starts descending and a repeated click reverses it: clicking 2, 2, 4
// sorts descending, ascending, descending.
void DbuProfilingWindowProvider::ColumnClick(int column) {
    sortDescending_ = column != lastClicked_ ? true : !sortDescending_;
    lastClicked_ = sortColumn_ = column;
    Refresh();
}

void DbuProfilingWindowProvider::Refresh() {
    // Set before the request, so that an update that starts at once already sees it. Without the
    // flag AboutToUpdate keeps the old rows.
    refreshNeeded_ = true;
    RequestUpdate(false);
}

void DbuProfilingWindowProvider::WindowUpdate(bool full) {
    refreshNeeded_ = true;
    RequestUpdate(full);
}

void DbuProfilingWindowProvider::OnNotify(int event) {
    // Leaves the flag alone, so this update rebuilds the rows only if a rebuild was already
    // pending.
    if (event == 0 || event == 3) RequestUpdate(false);
}

void DbuProfilingWindowProvider::AboutToUpdate() {
    // Tests and clears the flag in one step, before the rebuild. A request that arrives during the
    // rebuild sets it again and is served by the next update instead of being lost.
    if (!refreshNeeded_.exchange(false)) return;
    Rebuild();
    // Read once per rebuild rather than per cell, so that all rows are measured against the same
    // total.
    total_ = DbuGetElapsed();
}

void DbuProfilingWindowProvider::Rebuild() {
    RemoveAllRows();
    // Comes after the rows are removed, so a disabled profiler shows an empty list rather than old
    // figures.
    if (!manager_.IsEnabled()) return;
    std::vector<DbuProfiler*> clones;
    manager_.GetSnapshot(clones);
    // Without a comparator for the column the snapshot's order stays. The stable sort also leaves
    // functions that compare equal in that order.
    if (const DbuProfilerLess* order = manager_.GetSortComparator(sortColumn_, sortDescending_))
        std::stable_sort(clones.begin(), clones.end(),
                         [order](const DbuProfiler* a, const DbuProfiler* b) { return (*order)(a, b); });
    for (DbuProfiler* clone : clones) AddRow(std::make_unique<DbuProfilingFuncItem>(clone));
}

void DbuProfilingWindowProvider::GetContextMenu(std::vector<IfContextMenuItem>& items) {
    const bool enabled = manager_.IsEnabled();
    const int mode = manager_.GetMode();
    items.push_back({kMenuEnable, LoadStr(25733), true, enabled});
    items.push_back({0, std::string(), false, false});
    items.push_back({kMenuClear, LoadStr(25736), enabled, false});
    items.push_back({0, std::string(), false, false});
    // A source's menu id is its mode plus one, here for the check mark and again in
    // HandleContextMenu. Both enumerations must keep that offset.
    auto source = [&](unsigned id, int text) {
        items.push_back({id, LoadStr(text), enabled, mode == static_cast<int>(id) - 1});
    };
    if (manager_.HasSourceKind(DbuProfilingManager::kBreakpointKind)) source(kMenuSourceBreakpoints, 25738);
    if (manager_.HasSourceKind(DbuProfilingManager::kTraceKind)) {
        source(kMenuSourceTraceCalls, 25832);
        source(kMenuSourceTraceFlat, 25831);
    }
    if (manager_.HasSourceKind(DbuProfilingManager::kSamplingKind)) source(kMenuSourceSampling, 25740);
    if (DbuSamplingSymbiont* symbiont = manager_.GetSymbiont()) {
        items.push_back({0, std::string(), false, false});
        // The option's check mark is shown in every mode, but the entry can be chosen only while
        // sampling is the mode.
        items.push_back(
            {kMenuSymbiont, symbiont->GetMenuText(), enabled && mode == DbuProfilingManager::kSampling,
             symbiont->GetOption()});
    }
}

void DbuProfilingWindowProvider::HandleContextMenu(unsigned id) {
    switch (id) {
        case kMenuSourceBreakpoints:
        case kMenuSourceTraceCalls:
        case kMenuSourceTraceFlat:
        case kMenuSourceSampling:
            manager_.SetMode(static_cast<int>(id) - 1);
            break;
        case kMenuClear:
            manager_.Clear();
            break;
        case kMenuReport:
            WriteProfilingReport("D:\\tmp\\profile.html", total_);
            break;
        case kMenuSymbiont:
            if (DbuSamplingSymbiont* symbiont = manager_.GetSymbiont()) symbiont->SetOption(!symbiont->GetOption());
            WindowUpdate(true);
            break;
        // kMenuEnable has no case of its own and is handled here, as is every other id not listed
        // above.
        default:
            manager_.Enable(!manager_.IsEnabled());
            WindowUpdate(false);
            break;
    }
}

bool DbuProfilingWindowProvider::SaveContent(IfContentStorage& storage) {
    storage.Save(1, "ProfSortColumn", sortColumn_);
    storage.Save(1, "ProfSortHow", sortDescending_ ? 1 : 0);
    return true;
}

// Reads the keys SaveContent writes; missing ones fall back to column 0, descending. The closing
// Refresh is needed because the order is applied only when the rows are rebuilt.
bool DbuProfilingWindowProvider::RestoreContent(IfContentStorage& storage) {
    int column = 0, how = 1;
    storage.Load("ProfSortColumn", column, 0);
    storage.Load("ProfSortHow", how, 1);
    sortColumn_ = column;
    sortDescending_ = how != 0;
    Refresh();
    return true;
}

void DbuProfilingWindowProvider::Selection(int row) {
    // A negative row means no selection and is kept as the largest 64-bit value, which no real row
    // reaches.
    selectedRow_ = row < 0 ? ~uint64_t(0) : static_cast<uint64_t>(row);
    SelectionUpdate(row);
}

void DbuProfilingWindowProvider::WriteTableText(std::ostream& out) const {
    std::vector<std::string> header;
    if (SamplingColumns(manager_.GetMode())) {
        // These are the titles from the last GetColumns call, including any the manager supplied.
        for (const IfListModel::Format& column : columns_) header.push_back(column.title);
    } else {
        for (int id = kFirstHeader; id <= kLastHeader; ++id) header.push_back(LoadStr(id));
    }
    out << Join(header) << "\n";
    for (int row = 0; row < GetRowCount(); ++row) {
        const DbuProfilingItem* item = GetItem(row);
        // Callee rows are in the list only while their function is expanded; skipping them makes
        // the text independent of what is open.
        if (!item->IsFunctionRow()) continue;
        std::vector<std::string> cells;
        item->GetTableCells(*this, cells);
        out << Join(cells) << "\n";
    }
}

// --- factory

DbuProfilingFactory& DbuProfilingFactory::Instance() {
    static DbuProfilingFactory factory;
    return factory;
}

std::string DbuProfilingFactory::GetTitle() const { return LoadStr(25784); }

// --- dialog bar

void DbuProfilingDialogBar::SnapStatus::Paint() {
    // Colours and label are stored here and ShownLine reports the stored values, so it reflects
    // the last Paint and not the present view.
    const bool shown = DbuIsViewShown();
    fill_ = shown ? RGB(255, 255, 0) : GetSysColor(COLOR_BTNFACE);
    text_ = shown ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT);
    label_ = DbuGetViewLabel();
    ++paints_;
}

std::string DbuProfilingDialogBar::SnapStatus::ShownLine() const {
    if (!IsWindowVisible()) return std::string();
    // The interval view is recognised by its yellow fill, so a change of that colour in Paint must
    // be made here too.
    return "(" + label_ + ")" + (fill_ == RGB(255, 255, 0) ? "  (interval view)" : "");
}

// --- window

DbuProfilingMfcWindow::DbuProfilingMfcWindow() = default;
DbuProfilingMfcWindow::~DbuProfilingMfcWindow() = default;

DbuProfilingWindowProvider* DbuProfilingMfcWindow::Provider() const {
    // The cast is unchecked: this window must only be paired with a DbuProfilingWindowProvider. A
    // null provider stays null, which callers test for.
    return static_cast<DbuProfilingWindowProvider*>(GetProvider());
}

void DbuProfilingMfcWindow::OnInitialUpdate() {
    if (bar_.Create(nullptr, "IDD_DBU_PROFILING_DIALOGBAR", CBRS_TOP, AFX_IDW_DIALOGBAR)) {
        // The handlers capture this window, which is sound because the bar is its member and goes
        // with it.
        bar_.SetOwnerHandlers([this](unsigned id) { return OnBarCommand(id); },
                              [this](IfCmdUI& ui) { return OnBarUpdate(ui); });
        bar_.SetButtonIcon(kCmdEnable, "IDI_DBU_PROF_CLOCK");
        bar_.SetButtonIcon(kCmdClear, "IDI_DBU_PROF_RESET");
        bar_.SetButtonIcon(kCmdGraph, "IDI_DBU_PROF_GRAPH");
        bar_.SetButtonIcon(kCmdSave, "IDI_DBU_PROF_SAVE");
        bar_.SetButtonIcon(kCmdSnap, "IDI_DBU_PROF_SNAP");
        bar_.Progress().SubclassDlgItem(kCmdProgress, &bar_);
    }
    IfListWindow::OnInitialUpdate();
    bar_.Status().SubclassDlgItem(kCmdStatus, &bar_);
    // Records what the first Paint shows, so that OnBarUpdate repaints only after a real change.
    shownState_ = DbuIsViewShown();
    shownLabel_ = DbuGetViewLabel();
    bar_.Status().Paint();
    // Without sampling there is no interval view to switch to, so its button and status are
    // hidden; ShownLine then returns an empty text.
    if (!Provider() || !Provider()->Manager().IsSamplingSupported()) {
        bar_.GetDlgItem(kCmdSnap)->ShowWindow(SW_HIDE);
        bar_.Status().ShowWindow(SW_HIDE);
    }
    bar_.UpdateDialogControls();
}

bool DbuProfilingMfcWindow::OnBarCommand(unsigned id) {
    DbuProfilingWindowProvider* provider = Provider();
    if (!provider) return false;
    DbuProfilingManager& manager = provider->Manager();
    switch (id) {
        case kCmdEnable:
            manager.Enable(!manager.IsEnabled());
            provider->Refresh();
            return true;
        case kCmdClear:
            manager.Clear();
            return true;
        case kCmdGraph:
            manager.SetGraph(!manager.GetGraph());
            // The rows need no rebuild, since GetCells reads the graph switch each time it fills
            // the cells.
            provider->RequestUpdate(false);
            return true;
        case kCmdSave:
            Save();
            return true;
        case kCmdSnap:
            // The button toggles: from the kept view back to live, otherwise to the kept view. The
            // Refresh after it takes a new snapshot and total for the view now chosen.
            if (DbuIsViewShown())
                DbuShowLive(true);
            else
                DbuShowKeptView();
            provider->Refresh();
            return true;
        default:
            return false;
    }
}

bool DbuProfilingMfcWindow::OnBarUpdate(IfCmdUI& ui) {
    DbuProfilingWindowProvider* provider = Provider();
    if (!provider) return false;
    const DbuProfilingManager& manager = provider->Manager();
    const bool enabled = manager.IsEnabled();
    switch (ui.m_nID) {
        case kCmdEnable:
            ui.Enable(!DkIsTargetRunning());
            ui.SetCheck(enabled ? 1 : 0);
            return true;
        case kCmdClear:
        case kCmdSave:
            ui.Enable(enabled);
            return true;
        case kCmdGraph:
            ui.Enable(enabled);
            ui.SetCheck(manager.GetGraph() ? 1 : 0);
            return true;
        case kCmdProgress: {
            uint32_t position = 0, range = 0;
            manager.GetTimeInfo(&position, &range);
            ui.Enable(position != 0 || range != 0);
            bar_.Progress().SetRange32(0, static_cast<int>(range));
            bar_.Progress().SetPos(static_cast<int>(position));
            return true;
        }
        case kCmdSnap:
            // Available while the view is shown, so that it can be left, or when one is kept, so
            // that it can be entered.
            ui.Enable(DbuIsViewShown() || DbuIsViewKept());
            ui.SetCheck(DbuIsViewShown() ? 1 : 0);
            return true;
        case kCmdStatus: {
            const bool shown = DbuIsViewShown();
            const std::string label = DbuGetViewLabel();
            // This runs at every idle update, so the status is painted only when the view or its
            // label differs from what was last painted.
            if (shown != shownState_ || label != shownLabel_) {
                shownState_ = shown;
                shownLabel_ = label;
                bar_.Status().Paint();
            }
            return false;
        }
        default:
            return false;
    }
}

void DbuProfilingMfcWindow::OnIdleUpdateCmdUI() {
    // Idle updates can come before OnInitialUpdate has created the bar.
    if (bar_.IsCreated()) bar_.UpdateDialogControls();
}

void DbuProfilingMfcWindow::Save() {
    IfFileDialog dialog(false, "log", "profiler.log", 0, LoadStr(25715), nullptr, LoadStr(25731));
    if (dialog.DoModal() != IDOK) return;
    const std::string path = dialog.GetPathName();
    std::ofstream out(IfU2M(IfM2U(path)), std::ios::out | std::ios::trunc);
    if (!out) return;
    // The provider is not tested here; OnBarCommand has done so before it calls Save.
    Provider()->WriteTableText(out);
    // A log cut short (a full disk) must not pass for the whole one.
    out.close();
    // Tested after close, because closing writes out what is still buffered and a failure there
    // shows only then.
    if (out.fail()) AfxMessageBox((MsgFormat(kSaveFailedText) % path).Str(), MB_OK | MB_ICONERROR);
}

void DbuProfilingMfcWindow::ShownBars(std::string& out) const { bar_.ShownLines(out); }

// --- registration

void RegisterProfilingWindow() {
    static bool registered = false;
    if (registered || !IfUsingModeIsGUI()) return;
    // Set only once the GUI check has passed, so a call outside GUI mode does not block a later
    // one. Repeated calls register nothing more.
    registered = true;
    // Only the address is passed on; being static, it stays valid for the life of the program.
    static int module;
    IfRegisterListWindowFactory(&DbuProfilingFactory::Instance(), kDbuProfilingWindowCmd, &DbuProfilingMfcWindow::Make,
                                &module);
}
