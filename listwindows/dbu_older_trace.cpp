/*
 * Runs two list windows, one for the trace and one for its functions, over one shared model and
 * data provider. A single static state holds these objects; set-up builds them and teardown
 * removes them, and windows may exist only in between because they take the model when
 * constructed. Kernel events change flags in that state and mark windows as dirty, idle updates do
 * the same for changes in the model, and an update then takes the new data in and adjusts the row
 * count. Rows are put together on request from the model and the provider. Browsing belongs to the
 * model, so switching it in one window changes both.
 */
#include "listwindows/dbu_older_trace.h"

#include <algorithm>
#include <ctime>
#include <list>

#include "analysis/dbu_profiling_manager.h"
#include "analysis/dbu_trace_data_provider.h"
#include "foundation/dbu_notify.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_context.h"
#include "listwindows/dbu_trace_helper.h"
#include "listwindows/dp_window_factory.h"
#include "platform/ide/corvane_dialogs.h"
#include "platform/ide/corvane_storage.h"
#include "platform/mfc/mfc_views.h"
#include "platform/win32/win32.h"

namespace {

// Each colour has three equal bytes, so it is the same grey or white whichever end red is stored
// at.
constexpr uint32_t kSourceTextColour = 0x969696;
constexpr uint32_t kShadedBack = 0xE6E6E6;
constexpr uint32_t kPlainBack = 0xFFFFFF;

class CmdHandler;
class NotifySubscriber;

// The windows enter and remove themselves in their constructors and destructors; set-up and
// teardown manage the other pointers. The flags and the find link outlive a teardown.
struct OlderTrace {
    DbuTraceDataProvider* provider = nullptr;  // the wrapper when one was made
    DbuTraceHelper* model = nullptr;
    DbuTraceWindow* traceWindow = nullptr;
    DbuFuncTraceWindow* functionWindow = nullptr;
    IfPersistentDockWndFactory* traceFactory = nullptr;
    IfPersistentDockWndFactory* functionFactory = nullptr;
    NotifySubscriber* subscriber = nullptr;
    CmdHandler* cmdHandler = nullptr;
    bool sessionReady = false;
    bool targetRunning = false;
    DbuOlderTraceFindLink find;
};
OlderTrace& S() {
    static OlderTrace state;
    return state;
}

// The registered factory is the sign that this window exists; the tool bars and a menu command
// depend on it.
bool ExpressionsWindowExists() { return IfDesktop::Instance().FindFactory("TRACEEXPRESSIONS") != nullptr; }

// The View menu's commands: they ask the main window to open the windows.
class CmdHandler : public IfGlobalCmdTarget {
public:
    // The messages are posted, not sent, so this returns before the main window has opened
    // anything. False means the command is not one of these two.
    bool OnCommand(unsigned id) override {
        if (id == kDbuCmdShowTrace)
            PostMessageA(AfxGetMainWndHandle(), WM_COMMAND, kDbuCmdTraceWindow, 0);
        else if (id == kDbuCmdShowFunctionTrace)
            PostMessageA(AfxGetMainWndHandle(), WM_COMMAND, kDbuCmdFunctionTraceWindow, 0);
        else
            return false;
        return true;
    }
    bool OnUpdateCommand(IfCmdUI& ui) override {
        if (ui.m_nID != kDbuCmdShowTrace && ui.m_nID != kDbuCmdShowFunctionTrace) return false;
        DbuTraceDataProvider* provider = S().provider;
        // Needs a ready session and a provider that is enabled or that the user could enable.
        // Without a provider the test stops before calling it.
        bool enabled = S().sessionReady && provider && (provider->CanUserEnable() || provider->IsEnabled());
        // enabled can be true only with a provider, so the && also protects this call from a null
        // pointer.
        if (ui.m_nID == kDbuCmdShowFunctionTrace) enabled = enabled && provider->HasFunctionTrace();
        ui.Enable(enabled);
        return true;
    }
};

// Kernel events reach the windows on the GUI thread only: they touch the
// rows and the browse state the windows read there.
class NotifySubscriber : public DbuNotifySubscriber {
public:
    // Event 1 marks the target as running and event 0 as stopped; 0, 2 and 15 end browsing, and 7
    // makes the session ready. Other events change nothing.
    void OnNotify(int event) override {
        switch (event) {
            case 0:
                S().targetRunning = false;
                EndBrowsing();
                break;
            case 2:
            case 15:
                EndBrowsing();
                break;
            case 1:
                S().targetRunning = true;
                // Both windows must redraw: the function window, for one, now replaces its rows
                // with a single waiting line.
                if (S().traceWindow) S().traceWindow->SetDirty();
                if (S().functionWindow) S().functionWindow->SetDirty();
                break;
            case 7:
                S().sessionReady = true;
                break;
            default:
                break;
        }
    }

private:
    // One call is enough, because SetBrowse changes the shared flag and also the look of the other
    // window. With neither window open there is nothing to do: the last one to close has already
    // ended browsing.
    static void EndBrowsing() {
        if (S().traceWindow)
            S().traceWindow->SetBrowse(false, true);
        else if (S().functionWindow)
            S().functionWindow->SetBrowse(false, true);
    }
};

// Pads or cuts the cells to the column count, then inserts the location, giving one cell more.
// With 3 columns, position 1 puts the text second of 4 cells; -1 is taken as 0 and 9 as 3, the
// end.
void InsertLocation(std::vector<std::string>& cells, size_t columns, int32_t position, const std::string& text) {
    cells.resize(columns);
    const size_t at = std::min(static_cast<size_t>(std::max(0, position)), cells.size());
    cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(at), text);
}

// The fonts of a row: fixed for the location and normal columns, normal
// for bold columns.
void RowFormats(const DbuTraceHelper& model, size_t cellCount, uint32_t text, uint32_t back,
                std::vector<DpCellFormat>& formats) {
    const std::vector<DbuTraceColumn>& columns = model.Columns();
    const size_t location = std::min(static_cast<size_t>(std::max(0, model.LocationColumnPosition())), columns.size());
    formats.clear();
    for (size_t i = 0; i < cellCount; ++i) {
        DpCellFormat format;
        format.textColour = text;
        format.backColour = back;
        format.fontKind = kDpFontFixed;
        if (i != location) {
            // The location is not among the model's columns, so cells after it are shifted by one.
            // With the location at 1, cell 0 belongs to column 0 and cell 2 to column 1. Cells
            // beyond the last column keep the fixed font.
            const size_t column = i < location ? i : i - 1;
            if (column < columns.size() && columns[column].bold) format.fontKind = kDpFontNormal;
        }
        formats.push_back(format);
    }
}

}  // namespace

void DbuSetOlderTraceFindLink(const DbuOlderTraceFindLink& link) { S().find = link; }

// Does nothing as long as no link with this callback has been set.
void DbuClearOlderTraceFindResults() {
    if (S().find.clearResults) S().find.clearResults();
}

bool DbuOlderTraceTargetRunning() { return S().targetRunning; }
bool DbuOlderTraceSessionReady() { return S().sessionReady; }

// --- both windows

DbuOlderTraceWindowBase::DbuOlderTraceWindowBase()
    : DbuTraceWindowBase(Behaviour{20, true, true}), DpVireoWindowMixin(this), model_(S().model) {}

DbuOlderTraceWindowBase::~DbuOlderTraceWindowBase() = default;

bool DbuOlderTraceWindowBase::IsBrowsing() const { return model_->IsBrowsing(); }

DbuTraceDataProvider* DbuOlderTraceWindowBase::TraceProvider() const { return model_->Provider(); }
const DkContext& DbuOlderTraceWindowBase::BrowseContext() const { return model_->BrowseContext(); }
bool DbuOlderTraceWindowBase::SettingsEditable() const { return model_->WindowOptions().settingsEditable; }
void DbuOlderTraceWindowBase::ClearTraceFindResults() { DbuClearOlderTraceFindResults(); }

// Returns the earlier state. The shared flag is set before either window changes its look, and a
// call that changes nothing returns at once.
bool DbuOlderTraceWindowBase::SetBrowse(bool on, bool keepSelection) {
    const bool old = model_->IsBrowsing();
    if (old == on) return old;
    model_->SetBrowsingFlag(on);
    SetBrowseLook(on, keepSelection);
    // Only the look is passed on: SetBrowse on the other window would see the flag already changed
    // and return without doing anything.
    if (DbuOlderTraceWindowBase* other = OtherWindow()) other->SetBrowseLook(on, keepSelection);
    // Browsing may have left the view at an older entry, so ending it returns the view to the base
    // context.
    if (!on) DkSetViewContext(DkBaseContext());
    return old;
}

// Drops a selection that now lies past the end. Scrolling to the end puts 100 rows at 30 a page to
// top row 70; otherwise the top row is only held within 0 to count - 1, and at 0 for an empty
// list.
void DbuOlderTraceWindowBase::SetItemCount(int count, bool scrollToEnd) {
    itemCount_ = count;
    if (selected_ >= count) selected_ = -1;
    if (scrollToEnd)
        topItem_ = std::max(0, count - rowsPerPage_);
    else
        topItem_ = std::clamp(topItem_, 0, std::max(0, count - 1));
}

void DbuOlderTraceWindowBase::RebuildColumns() {
    DbuInsertTraceColumns(*this, model_->Columns(), model_->LocationColumnPosition(), model_->LocationColumnTitle(),
                          model_->LocationColumnWidth());
}

void DbuOlderTraceWindowBase::Refresh() {
    RebuildColumns();
    CWaitCursor wait;
    SetBrowseLook(IsBrowsing(), false);
    model_->Update();
    // The count is read after the model's update, which may have added or removed rows.
    SetItemCount(GetRowCount(), false);
}

void DbuOlderTraceWindowBase::Update() {
    // Position and count are noted before the model takes in new data; afterwards it could not be
    // told whether the view stood at the end.
    const int top = topItem_;
    const int count = itemCount_;
    const bool changed = model_->Update();
    const int rows = GetRowCount();
    // The view follows new rows only if it showed the end before. With 100 rows at 30 a page, top
    // row 70 follows (70 + 30 >= 100), while 50 stays put. An empty list also goes to the end.
    if (changed || rows != count) SetItemCount(rows, count == 0 || top + rowsPerPage_ >= count);
}

// Commands common to trace windows are tried first. True means handled, even when nothing was
// done, as with browsing without a selected row.
bool DbuOlderTraceWindowBase::OnWindowCommand(unsigned id) {
    if (RunSharedCommand(id)) return true;
    DbuTraceDataProvider* provider = model_->Provider();
    switch (id) {
        case kDbuCmdToggleSource:
            if (IsFunctionWindow()) return false;
            // The cast relies on the test above: a window that is not the function window is taken
            // to be the trace window. The handlers below in OnWindowUpdate rely on the same rule.
            static_cast<DbuTraceWindow*>(this)->SetShowSource(!model_->IsShowSource());
            return true;
        case kDbuCmdBrowse:
            if (GetSelectedRow() >= 0) ToggleBrowse(GetSelectedRow());
            return true;
        case kDbuCmdFind:
        case kDbuCmdFindEdit:
            // The provider can block finding, and the link may have no find function; in both
            // cases the command still counts as handled.
            if (!provider->BlocksFind() && S().find.find) S().find.find(this);
            return true;
        case kDbuCmdEnableTrace:
            if (IsFunctionWindow()) return false;
            provider->Enable(!provider->IsEnabled());
            return true;
        default:
            return false;
    }
}

bool DbuOlderTraceWindowBase::OnWindowUpdate(IfCmdUI& ui) {
    const bool running = DbuOlderTraceTargetRunning();
    if (UpdateSharedCommand(ui, running, S().find.find != nullptr, ExpressionsWindowExists())) return true;
    DbuTraceDataProvider* provider = model_->Provider();
    switch (ui.m_nID) {
        case kDbuCmdToggleSource:
            if (IsFunctionWindow()) return false;
            ui.Enable(true);
            ui.SetCheck(model_->IsShowSource() ? 1 : 0);
            return true;
        case kDbuCmdEnableTrace:
            if (IsFunctionWindow()) return false;
            // The trace can be switched only while the target is stopped and the provider allows
            // it; the check mark shows the current state regardless.
            ui.Enable(!running && provider->CanUserEnable());
            ui.SetCheck(provider->IsEnabled() ? 1 : 0);
            return true;
        case kDbuCmdTraceProgress:
            if (IsFunctionWindow()) return false;
            UpdateProgress(static_cast<DbuTraceWindow*>(this)->Progress(), ui);
            return true;
        default:
            return false;
    }
}

// --- the trace window

DbuTraceWindow::DbuTraceWindow() {
    SetToolBarId(ExpressionsWindowExists() ? kDbuTraceToolBarExpressions : kDbuTraceToolBar);
    // From here on events, teardown and the other window reach this window through the shared
    // state.
    S().traceWindow = this;
}

DbuTraceWindow::~DbuTraceWindow() {
    // Cleared before browsing ends, so that no one reaches a window that is being destroyed.
    S().traceWindow = nullptr;
    // The function window, if open, goes on browsing; only the last window to close ends it. This
    // needs the model, which must therefore outlive the windows.
    if (!S().functionWindow) SetBrowse(false, true);
}

DbuOlderTraceWindowBase* DbuTraceWindow::OtherWindow() const { return S().functionWindow; }

void DbuTraceWindow::SetShowSource(bool on) {
    if (model_->IsShowSource() == on) return;
    // What waits to be taken in (a stored answer, or what the coverage
    // wrapper took in at a stop) is followed first: rows rebuilt from the
    // entries as they stand must not have it applied again.
    model_->Update();
    model_->SetShowSourceFlag(on);
    if (model_->RowCount() == 0) {
        SetItemCount(0, false);
        return;
    }
    // Source lines change the row numbers but not the entry numbers, so the place is remembered as
    // the entry just below the view. A negative answer means that no entry lies there, and the
    // view is then not moved to one.
    const int32_t bottom = model_->RowToEntry(topItem_ + rowsPerPage_);
    model_->RebuildRows();
    SetItemCount(model_->RowCount(), false);
    if (bottom >= 0) EnsureVisible(model_->RowOfEntry(bottom));
}

bool DbuTraceWindow::IsShowSource() const { return model_->IsShowSource(); }

// While browsing, an arrow moves by a whole entry and passes over skipped ones, instead of moving
// by one row. Without browsing or a selection, or with Ctrl held, false leaves the key to others.
bool DbuTraceWindow::OnArrowKey(bool up, bool ctrl) {
    if (ctrl || !IsBrowsing() || GetSelectedRow() < 0) return false;
    const uint32_t entry = static_cast<uint32_t>(EntryOfRow(GetSelectedRow()));
    DbuTraceDataProvider* provider = model_->Provider();
    const uint32_t next = up ? provider->PrevUnskippedEntry(entry) : provider->NextUnskippedEntry(entry);
    const int row = model_->RowOfEntry(static_cast<int32_t>(next));
    // The user's selection change browses there.
    DpListWindowBase::SelectRow(row);
    EnsureVisible(row);
    return true;
}

bool DbuTraceWindow::OnKeyDown(unsigned virtualKey, bool ctrl) {
    if (virtualKey != VK_UP && virtualKey != VK_DOWN) return false;
    return OnArrowKey(virtualKey == VK_UP, ctrl);
}

int DbuTraceWindow::GetRowCount() { return model_->RowCount(); }

int32_t DbuTraceWindow::EntryOfRow(int row) { return model_->RowToEntry(row); }

int DbuTraceWindow::RowOfEntryShown(int32_t entry) { return model_->RowOfEntry(entry); }

// An entry can take several rows, and position tells which of its lines this row shows. Only the
// last row carries the provider's cells; the rows above hold just the location text. With three
// lines, two of them source, rows 0 and 1 are in the source colour and row 2 is in black with all
// cells.
bool DbuTraceWindow::GetRow(int row, std::vector<std::string>* cells, std::vector<DpCellFormat>* formats) {
    if (row < 0 || row >= model_->RowCount()) return false;
    int inserted = 0, position = 0;
    // Asking for a row may expand its entry and insert rows, so the model's row count can grow
    // during this call.
    const int32_t entry = model_->RowToEntry(row, &inserted, &position);
    // Expansion adds rows below without moving the view.
    if (inserted) SetItemCount(model_->RowCount(), false);
    if (entry < 0) return false;
    DkLocation location;
    std::vector<std::string> providerCells;
    bool skipped = false;
    if (!model_->Provider()->GetEntry(static_cast<uint32_t>(entry), &location, &providerCells, &skipped)) return false;
    std::vector<std::string> lines;
    int sourceLines = 0;
    // A skipped entry gets no lines, so its location text stays empty.
    if (!skipped) model_->EntryLines(location, false, lines, &sourceLines);
    const std::string text = position < static_cast<int>(lines.size()) ? lines[static_cast<size_t>(position)] : "";
    const size_t columns = model_->Columns().size();
    const int32_t at = std::min<int32_t>(std::max(0, model_->LocationColumnPosition()), static_cast<int32_t>(columns));
    std::vector<std::string> row_cells;
    if (model_->IsLastRowOfEntry(row)) {
        row_cells = providerCells;
        InsertLocation(row_cells, columns, at, text);
    } else {
        // Blank cells lead up to the location and nothing follows it: with the location at 2 the
        // row has 3 cells.
        row_cells.assign(static_cast<size_t>(at), std::string());
        row_cells.push_back(text);
    }
    if (formats) {
        // Shading goes by entry, not by row, so all lines of an entry share one background. The
        // model's parity decides whether even or odd entries are shaded.
        const bool even = entry % 2 == 0;
        RowFormats(*model_, row_cells.size(), position < sourceLines ? kSourceTextColour : 0,
                   even == model_->EntryParity() ? kShadedBack : kPlainBack, *formats);
    }
    if (cells) *cells = std::move(row_cells);
    return true;
}

void DbuTraceWindow::IdleUpdate() {
    // A change is held back while a poll is pending and picked up on a later idle call, because
    // the flag stays set until then.
    if (model_->changed && !model_->pollPending) {
        model_->changed = false;
        SetDirty();
    }
}

void DbuTraceWindow::Refresh() {
    // The progress bar sits on its tool-bar button, 100 pixels wide.
    progress_.SetRange32(0, 0);
    DbuOlderTraceWindowBase::Refresh();
}

void DbuTraceWindow::WorkOutRows() {
    // Looking up a row may insert more, so the count is read afresh on each round and the added
    // rows are visited too. The list gets the final count once, at the end.
    for (int row = 0; row < model_->RowCount(); ++row) model_->RowToEntry(row);
    SetItemCount(model_->RowCount(), false);
}

// --- the function-trace window

DbuFuncTraceWindow::DbuFuncTraceWindow() {
    SetToolBarId(ExpressionsWindowExists() ? kDbuFunctionToolBarExpressions : kDbuFunctionToolBar);
    S().functionWindow = this;
}

DbuFuncTraceWindow::~DbuFuncTraceWindow() {
    S().functionWindow = nullptr;
    // Mirrors the trace window: browsing ends here only if that window is closed already.
    if (!S().traceWindow) SetBrowse(false, true);
}

DbuOlderTraceWindowBase* DbuFuncTraceWindow::OtherWindow() const { return S().traceWindow; }

bool DbuFuncTraceWindow::Busy() const { return model_->IsBuilding(); }

// Wider than Busy: a running target also hides the function rows, even when they are fully built.
bool DbuFuncTraceWindow::Unavailable() const { return model_->IsBuilding() || DbuOlderTraceTargetRunning(); }

// The single row while unavailable is the waiting text, which GetRow supplies as row 0.
int DbuFuncTraceWindow::GetRowCount() { return Unavailable() ? 1 : static_cast<int>(model_->FunctionRows().size()); }

int32_t DbuFuncTraceWindow::EntryOfRow(int row) {
    // The waiting row belongs to no entry, so it answers -1, like a row out of range.
    if (Unavailable() || row < 0 || row >= static_cast<int>(model_->FunctionRows().size())) return -1;
    return model_->FunctionRows()[static_cast<size_t>(row)].entry;
}

int DbuFuncTraceWindow::RowOfEntryShown(int32_t entry) {
    if (Unavailable()) return -1;
    return model_->FunctionRowOfEntry(entry);
}

bool DbuFuncTraceWindow::GetRow(int row, std::vector<std::string>* cells, std::vector<DpCellFormat>* formats) {
    const size_t columns = model_->Columns().size();
    const int32_t at = std::min<int32_t>(std::max(0, model_->LocationColumnPosition()), static_cast<int32_t>(columns));
    std::vector<std::string> row_cells;
    // This must use the same test as GetRowCount, so that the one row announced there is the one
    // served here.
    if (Unavailable()) {
        if (row != 0) return false;
        InsertLocation(row_cells, columns, at,
                       FunctionTraceWaitText(DbuOlderTraceTargetRunning(), model_->Provider()->GetEntryCount(),
                                             model_->BuildPosition()));
    } else {
        if (row < 0 || row >= static_cast<int>(model_->FunctionRows().size())) return false;
        const DbuFunctionTraceRow function = model_->FunctionRows()[static_cast<size_t>(row)];
        DkLocation location;
        bool skipped = false;
        if (!model_->Provider()->GetEntry(static_cast<uint32_t>(function.entry), &location, &row_cells, &skipped))
            return false;
        InsertLocation(row_cells, columns, at, model_->FunctionRowText(function, location));
    }
    if (formats) {
        // Each function takes one row, so the shading alternates by row here and not by entry.
        const bool even = row % 2 == 0;
        RowFormats(*model_, row_cells.size(), 0, even == model_->FunctionParity() ? kShadedBack : kPlainBack,
                   *formats);
    }
    if (cells) *cells = std::move(row_cells);
    return true;
}

void DbuFuncTraceWindow::IdleUpdate() {
    // While the rows are being built only the progress text matters; changes to the finished trace
    // are looked at afterwards.
    if (model_->IsBuilding()) {
        // The remaining count is shown at most once a second.
        MarkDirtyOnNewTick(static_cast<int64_t>(std::time(nullptr)), &lastSecond_);
    } else if (model_->TakeFunctionTraceChanged()) {
        SetDirty();
    }
}

void DbuFuncTraceWindow::Update() {
    // When this answers false the model is left alone and the row count stays as it was.
    if (!EnableUnlessRunning(DbuOlderTraceTargetRunning())) return;
    const int count = itemCount_;
    const int top = topItem_;
    const bool changed = model_->Update();
    // Catches a build that ended since the last update. The count alone would miss it when the
    // trace has a single function: one waiting row becomes one real row, 1 == 1.
    const bool builtNow = wasBuilding_ && !model_->IsBuilding();
    wasBuilding_ = model_->IsBuilding();
    const int rows = GetRowCount();
    if (changed || builtNow || rows != count) SetItemCount(rows, count == 0 || top + rowsPerPage_ >= count);
}

// --- set-up

void DbuSetupOlderTrace(DbuTraceDataProvider* provider, bool withCoverage) {
    // Without a provider nothing happens, and a trace that is already set up stays.
    if (!provider) return;
    // One trace at a time.
    if (S().traceFactory || S().provider) DbuTeardownOlderTrace();
    OlderTrace& s = S();
    s.cmdHandler = new CmdHandler;
    // The rest of the code works with the stored pointer, wrapper or not, and teardown deletes
    // that one. The caller must therefore not delete the provider after handing it over.
    s.provider = withCoverage ? new DbuTraceDataProviderWithCodeCoverage(provider) : provider;
    if (IfPersistentStorage* storage = IfPersistentStorage::GetStorage("Debug")) provider->LoadSettings(storage);
    // Has to exist before the factories, since each window copies the model pointer in its
    // constructor. The settings are loaded before that as well, so the model starts on a provider
    // that already has them.
    s.model = new DbuTraceHelper(s.provider);
    s.subscriber = new NotifySubscriber;
    s.traceFactory = new DpWindowFactory<DbuTraceWindow>(
        kDbuCmdTraceWindow, "Driver-Trace", {"TRACEEXPRESSIONS", "Function-Trace"}, LoadStr(kDbuTraceCaptionText));
    // Without function data there is no second factory; its pointer stays null, which teardown
    // allows for.
    if (provider->HasFunctionTrace())
        s.functionFactory = new DpWindowFactory<DbuFuncTraceWindow>(kDbuCmdFunctionTraceWindow, "Function-Trace",
                                                                    {"TRACEEXPRESSIONS", "Driver-Trace"},
                                                                    LoadStr(kDbuFunctionCaptionText));
    // The find link has to be set before this point for its results to be set up with the trace.
    if (s.find.setupResults) s.find.setupResults(LoadStr(kDbuFindCaptionText));
}

void DbuTeardownOlderTrace() {
    OlderTrace& s = S();
    if (s.traceFactory) {
        // The factories close their windows, which read the model.
        delete s.functionFactory;
        delete s.traceFactory;
        delete s.subscriber;
        // The model goes only after the windows, whose destructors may still end browsing through
        // it, and before the provider it was built on.
        delete s.model;
        delete s.cmdHandler;
    }
    if (s.provider) {
        // The settings are saved just before the provider that holds them is deleted.
        if (IfPersistentStorage* storage = IfPersistentStorage::GetStorage("Debug")) s.provider->SaveSettings(storage);
        delete s.provider;
    }
    // With the pointers cleared, a second teardown finds nothing to delete and the next set-up
    // starts fresh. The window pointers are left to the windows' own destructors.
    s.functionFactory = nullptr;
    s.traceFactory = nullptr;
    s.subscriber = nullptr;
    s.model = nullptr;
    s.cmdHandler = nullptr;
    s.provider = nullptr;
    // Runs even if no trace was set up, so the callback must cope with having nothing to take
    // down.
    if (s.find.teardownResults) s.find.teardownResults();
}

DbuTraceDataProvider* DbuGetOlderTraceProvider() { return S().provider; }
// Null whenever the window is closed, so callers must test it even while a trace is set up.
DbuTraceWindow* DbuGetOlderTraceWindow() { return S().traceWindow; }
DbuFuncTraceWindow* DbuGetOlderFuncTraceWindow() { return S().functionWindow; }
DbuTraceHelper* DbuGetOlderTraceModel() { return S().model; }
