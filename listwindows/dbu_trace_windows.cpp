/*
 * Presents recorded execution traces in dockable list windows and ties them to their providers,
 * the menus and find in trace. One module record holds a provider and a model for the main and for
 * the extra trace; the windows ask the model which entry a row stands for and the provider for
 * that entry's cells. Set-up must come before any window is made, because the window constructors
 * take model and captions from the record. Kernel events change the shared session flags, end
 * browsing and mark windows dirty, while each window's Update follows the model and adjusts its
 * item count. Tear-down stops both providers before it deletes either.
 */
#include "listwindows/dbu_trace_windows.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include "analysis/dbu_call_stack_log.h"
#include "analysis/dbu_feature.h"
#include "analysis/dbu_profiling_manager.h"
#include "analysis/dbu_trace_editor_view.h"
#include "foundation/dbu_notify.h"
#include "foundation/string_resources.h"
#include "listwindows/dbu_trace_find_dlg.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_dialogs.h"
#include "platform/ide/corvane_storage.h"
#include "platform/win32/win32.h"

namespace {
// SetUpTrace fills the record and TearDownTrace deletes both objects and resets it, so the raw
// pointers are owning. A null model means that the trace is not set up.
struct Trace {
    DbuTraceDataProviderEx* provider = nullptr;
    DbuTraceHelperEx* model = nullptr;
    // functionCaption stays empty for the extra trace, which gets no function-trace window.
    std::string traceCaption, functionCaption, findCaption;
};

// The commands of the View and editor menus.
class CmdHandler : public IfGlobalCmdTarget {
public:
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(IfCmdUI& ui) override;
};

// The handler also marks the module as set up: the first SetUpTrace finds it null and resets the
// flags below, a second one for the other trace leaves them alone, and DbuTeardownTrace clears it
// again.
struct Module {
    Trace main, extra;
    // Both flags are shared by the two traces and written by the kernel event subscribers.
    bool sessionReady = false;
    bool targetRunning = false;
    std::unique_ptr<CmdHandler> handler;
    int expressions = -1;  // whether "TRACEEXPRESSIONS" exists; -1 not asked yet
};

// Built on first use, so it does not depend on the order in which static objects of the program
// are initialised.
Module& M() {
    static Module module;
    return module;
}

// The desktop is asked once and the answer kept until the first set-up after a tear-down, so a
// factory registered after the first question is not noticed before then.
bool HasExpressionsWindow() {
    Module& m = M();
    if (m.expressions < 0) m.expressions = IfDesktop::Instance().FindFactory("TRACEEXPRESSIONS") ? 1 : 0;
    return m.expressions == 1;
}

// Browsing belongs to the trace: both of its windows show it.
bool SetTraceBrowse(DbuTraceHelperEx* model, bool on, bool keepSelection) {
    // The old state is returned so that a caller can restore it. Setting the state it already has
    // touches neither the windows nor the view context.
    const bool previous = model->IsBrowsing();
    if (previous == on) return previous;
    model->SetBrowsingFlag(on);
    if (DbuTraceListWindow* w = model->TraceWindow()) w->SetBrowseLook(on, keepSelection);
    if (DbuTraceListWindow* w = model->FunctionWindow()) w->SetBrowseLook(on, keepSelection);
    // Leaving browse mode gives the debugger's views the base context back; entering it leaves the
    // context as it is here.
    if (!on) DkSetViewContext(DkBaseContext());
    return previous;
}

// Either window may be closed, in which case the model returns null for it.
void MarkWindowsDirty(DbuTraceHelperEx* model) {
    if (DbuTraceListWindow* w = model->TraceWindow()) w->SetDirty();
    if (DbuTraceListWindow* w = model->FunctionWindow()) w->SetDirty();
}

// A trace that the user may not enable can still be opened while its client is active. The
// provider test comes first because both pointers are null before set-up.
bool CanShow(const Trace& trace) {
    return M().sessionReady && trace.provider && (trace.provider->CanUserEnable() || trace.model->Client().IsActive());
}

int64_t WallClock() { return static_cast<int64_t>(std::time(nullptr)); }
// Replaced through SetClockForTests; the function-trace window reads it to limit its repaints
// while the trace is being built.
int64_t (*g_clock)() = &WallClock;

// The columns of the trace's windows: the provider's with the location
// column placed among them.
void InsertColumns(DpListWindowBase& list, DbuTraceHelperEx& model) {
    // This vector lives in the model and is shared by both windows. Their GetRow methods size each
    // row from it and count the location column on top, so it must describe the same columns that
    // the list was given.
    std::vector<DbuTraceColumn>& columns = model.Columns();
    columns.clear();
    model.Provider()->GetColumns(&columns);
    DbuInsertTraceColumns(list, columns, model.LocationColumnPosition(), model.LocationColumnTitle(),
                          model.LocationColumnWidth());
}

// Keeps the wanted position within the row: with 3 provider columns, 7 becomes 3, the last cell,
// and -1 becomes 0. Both GetRow methods depend on this to pair cells with columns.
int LocationPosition(DbuTraceHelperEx& model) {
    return std::max(0, std::min<int>(model.LocationColumnPosition(), static_cast<int>(model.Columns().size())));
}

// Bold applies to provider columns only and picks the normal font instead of the fixed one; the
// location cell stays fixed. An entry that is not continuous gets the italic form of either.
uint32_t CellFont(bool location, bool bold, bool continuous) {
    if (!location && bold) return continuous ? kDpFontNormal : kDpFontItalic;
    return continuous ? kDpFontFixed : kDpFontFixedItalic;
}
}  // namespace

bool DbuTraceTargetRunning() { return M().targetRunning; }
bool DbuTraceSessionReady() { return M().sessionReady; }

namespace {
// The rows of a trace window as find in trace searches them.
class WindowRows : public DbuTraceFindRows {
public:
    // The window is held by reference, so the adapter must not outlive it; both users create it on
    // the stack for one call.
    WindowRows(DbuTraceListWindow& window, bool functionWindow) : window_(window), function_(functionWindow) {}
    int RowCount() override { return window_.GetRowCount(); }
    bool RowEntry(int row, int32_t* entry, bool* inserted) override {
        *inserted = false;
        if (function_) {
            auto& rows = window_.Model()->FunctionRows();
            // While the function trace is being built the window shows a waiting message in row 0,
            // which stands for no entry.
            if (window_.Model()->IsBuilding() || row < 0 || row >= static_cast<int>(rows.size())) return false;
            *entry = rows[static_cast<size_t>(row)].entry;
            return true;
        }
        if (row < 0 || row >= window_.Model()->RowCount()) return false;
        // Looking up a row can make the model work out further rows. The search is told, since the
        // row numbers after this one may then have moved.
        int added = 0;
        *entry = window_.Model()->RowToEntry(row, &added);
        *inserted = added != 0;
        return *entry >= 0;
    }
    bool RowCells(int row, std::vector<std::string>* cells) override { return window_.GetRow(row, cells, nullptr); }
    bool EntryAddress(int32_t entry, uint64_t* address, bool* skipped) override {
        // Only the address and the skipped flag are wanted here, so no cells are requested.
        DkLocation location;
        if (!window_.Model()->Provider()->GetEntry(static_cast<uint32_t>(entry), &location, nullptr, skipped))
            return false;
        *address = location.GetAddress();
        return true;
    }
    // Function rows are never inserted by a search.
    void RowsInserted() override {
        // A window that is not the function window is a DbuTraceWindowEx, which makes the cast
        // valid. It only takes over the new row count, so a search does not scroll the list.
        if (!function_) static_cast<DbuTraceWindowEx&>(window_).TakeAddedRows();
    }

private:
    DbuTraceListWindow& window_;
    bool function_;
};

// Installed by SetUpTrace as the way to jump to an entry. It does nothing when the provider's
// trace window is closed; it does not open one.
void ShowTraceEntry(DbuTraceDataProvider* provider, int32_t entry) {
    DbuTraceWindowEx* window = DbuFindTraceWindow(provider);
    if (!window) return;
    window->ShowEntry(entry, false);
}
}  // namespace

// --- the command handler

bool CmdHandler::OnCommand(unsigned id) {
    // The show commands are posted to the main window under the window's own command id, so this
    // returns before the window appears. Returning false leaves an id to other command targets.
    switch (id) {
        case kDbuCmdShowTrace:
            PostMessageA(AfxGetMainWndHandle(), WM_COMMAND, kDbuCmdTraceWindow, 0);
            return true;
        case kDbuCmdShowFunctionTrace:
            PostMessageA(AfxGetMainWndHandle(), WM_COMMAND, kDbuCmdFunctionTraceWindow, 0);
            return true;
        case kDbuCmdShowExtraTrace:
            PostMessageA(AfxGetMainWndHandle(), WM_COMMAND, kDbuCmdExtraTraceWindow, 0);
            return true;
        case kDbuCmdFindInTraceEditor:
            if (!DbuTraceEditorLocations().empty()) DbuFindEditorLocationsInTrace(DbuTraceEditorLocations());
            return true;
        default:
            return false;
    }
}

bool CmdHandler::OnUpdateCommand(IfCmdUI& ui) {
    const Module& m = M();
    switch (ui.m_nID) {
        case kDbuCmdShowTrace:
            ui.Enable(CanShow(m.main));
            return true;
        case kDbuCmdShowFunctionTrace:
            // CanShow has to come first: it fails on a null provider, which keeps the second test
            // from dereferencing it. Only the main trace can have a function trace.
            ui.Enable(CanShow(m.main) && m.main.provider->HasFunctionTrace());
            return true;
        case kDbuCmdShowExtraTrace:
            ui.Enable(CanShow(m.extra));
            return true;
        case kDbuCmdFindInTraceEditor:
            ui.Enable(!DbuTraceEditorLocations().empty());
            return true;
        default:
            return false;
    }
}

// --- kernel events

namespace {
// The kernel's events of one trace, handed over to the GUI thread.
class NotifySubscriber : public DbuNotifySubscriber {
public:
    // The model takes ownership of its subscriber in SetUpTrace, so this pointer back to it is not
    // owning.
    explicit NotifySubscriber(DbuTraceHelperEx* model) : model_(model) {}
    void OnNotify(int event) override;

private:
    DbuTraceHelperEx* model_;
};
}  // namespace

// The two flags belong to the whole module, while everything else done here concerns only the
// trace whose model this subscriber was given.
void NotifySubscriber::OnNotify(int event) {
    Module& m = M();
    switch (event) {
        case 0:
            m.targetRunning = false;
            SetTraceBrowse(model_, false, true);
            break;
        case 15:
            SetTraceBrowse(model_, false, true);
            break;
        case 1:
            // From here on the function-trace window shows one waiting row and maps no rows to
            // entries, so the windows are marked dirty to show the change.
            m.targetRunning = true;
            MarkWindowsDirty(model_);
            break;
        case 2:
            // The entries go first, then whatever refers to them: the windows are redrawn,
            // browsing ends, and find results that name entries by index are dropped.
            model_->Provider()->Clear();
            MarkWindowsDirty(model_);
            SetTraceBrowse(model_, false, true);
            model_->ClearFindResults();
            break;
        case 7:
            // Nothing else sets this flag, and the commands that open trace windows stay disabled
            // until it is set.
            m.sessionReady = true;
            break;
        default:
            break;
    }
}

// --- what both window kinds share

DbuTraceListWindow::DbuTraceListWindow(DbuTraceHelperEx* model)
    : DbuTraceWindowBase(Behaviour{25, false, false}), model_(model), mixin_(this) {}

DbuTraceListWindow::~DbuTraceListWindow() = default;

bool DbuTraceListWindow::SetBrowse(bool on, bool keepSelection) { return SetTraceBrowse(model_, on, keepSelection); }

DbuTraceDataProvider* DbuTraceListWindow::TraceProvider() const { return model_->Provider(); }

bool DbuTraceListWindow::OnKeyDown(unsigned virtualKey, bool ctrl) {
    // Any other key, a key with Ctrl, and all keys in the function window or outside browsing are
    // left to the caller's default handling.
    if (IsFunctionWindow() || !IsBrowsing() || ctrl || (virtualKey != VK_UP && virtualKey != VK_DOWN)) return false;
    const int selected = GetSelectedRow();
    if (selected < 0) return false;
    const int32_t entry = EntryOfRow(selected);
    if (entry < 0) return false;
    DbuTraceDataProviderEx* provider = model_->Provider();
    // The step is made by entry, not by row. If entry 5 is skipped, Down on entry 4 goes to entry
    // 6, and an entry that fills several rows is passed in one key press.
    const uint32_t target = virtualKey == VK_UP ? provider->PrevUnskippedEntry(uint32_t(entry))
                                                : provider->NextUnskippedEntry(uint32_t(entry));
    // A target without a shown row leaves the selection where it is, yet the key still counts as
    // consumed.
    const int row = RowOfEntryShown(static_cast<int32_t>(target));
    if (row >= 0) {
        DpListWindowBase::SelectRow(row);
        EnsureVisible(GetSelectedRow());
    }
    return true;
}

void DbuTraceListWindow::Find(const DbuTraceFindOptions& options) {
    if (model_->Provider()->BlocksFind()) return;
    WindowRows rows(*this, IsFunctionWindow());
    DbuFindInTrace(rows, options, FindTrace());
}

void DbuTraceListWindow::ShowFindResults(const std::vector<int32_t>& entries) {
    DbuShowFindResults(FindTrace(), entries);
}

bool DbuTraceListWindow::OnWindowCommand(unsigned id) {
    // Shared commands are tried first; the switch below sees only what they decline.
    if (RunSharedCommand(id)) return true;
    // Null for the function window. The commands that need it then return false and stay unhandled
    // there.
    DbuTraceWindowEx* traceWindow = IsFunctionWindow() ? nullptr : static_cast<DbuTraceWindowEx*>(this);
    switch (id) {
        case kDbuCmdToggleSource:
            if (!traceWindow) return false;
            traceWindow->SetShowSource(!traceWindow->IsShowSource());
            return true;
        case kDbuCmdBrowse:
            if (GetSelectedRow() >= 0) ToggleBrowse(GetSelectedRow());
            return true;
        case kDbuCmdFind:
        case kDbuCmdFindEdit: {
            WindowRows rows(*this, IsFunctionWindow());
            const std::vector<std::string> titles = DbuTraceColumnTitles(
                model_->Columns(), model_->LocationColumnPosition(), model_->LocationColumnTitle());
            DbuRunTraceFindCommand(model_->Provider(), titles, rows, FindTrace());
            return true;
        }
        case kDbuCmdEnableTrace: {
            if (!traceWindow) return false;
            // The state is read once before either call, so client and provider are moved to the
            // same new state: an active trace gets Activate(false) and then SetCollecting(false).
            const bool active = model_->Client().IsActive();
            model_->Client().Activate(!active);
            model_->Provider()->SetCollecting(!active);
            return true;
        }
        default:
            return false;
    }
}

bool DbuTraceListWindow::OnWindowUpdate(IfCmdUI& ui) {
    if (UpdateSharedCommand(ui, DbuTraceTargetRunning(), true, HasExpressionsWindow())) return true;
    DbuTraceWindowEx* traceWindow = IsFunctionWindow() ? nullptr : static_cast<DbuTraceWindowEx*>(this);
    switch (ui.m_nID) {
        case kDbuCmdToggleSource:
            if (!traceWindow) return false;
            ui.Enable(true);
            ui.SetCheck(traceWindow->IsShowSource() ? 1 : 0);
            return true;
        case kDbuCmdEnableTrace:
            if (!traceWindow) return false;
            // Whether the user may switch the trace decides if the command is enabled; the check
            // mark follows the client's state independently of that.
            ui.Enable(model_->Provider()->CanUserEnable());
            ui.SetCheck(model_->Client().IsActive() ? 1 : 0);
            return true;
        case kDbuCmdTraceProgress:
            if (!traceWindow) return false;
            UpdateProgress(traceWindow->ProgressBar(), ui);
            return true;
        default:
            return false;
    }
}

// --- the trace window

DbuTraceWindowEx::DbuTraceWindowEx(DbuTraceHelperEx* model, bool extra) : DbuTraceListWindow(model), extra_(extra) {
    // The caption is read from the module record, so the trace must have been set up before its
    // window is created.
    const Trace& trace = extra ? M().extra : M().main;
    SetWindowText(trace.traceCaption);
    SetToolBarId(HasExpressionsWindow() ? kDbuTraceToolBarExpressions : kDbuTraceToolBar);
}

DbuTraceWindowEx::~DbuTraceWindowEx() {
    // Browsing is shared with the function window, so it ends only when the last of the two
    // closes. The derived destructor has already withdrawn this window from the model, so ending
    // it does not call back into this half-destroyed object.
    if (!model_->FunctionWindow()) SetBrowse(false, true);
}

// The provider marks its window from the buffer thread: the window is
// handed over only once it is whole, and taken back before any part of it
// is torn down.
DbuTraceWindowEx1::DbuTraceWindowEx1() : DbuTraceWindowEx(M().main.model, false) { model_->SetTraceWindow(this); }
DbuTraceWindowEx1::~DbuTraceWindowEx1() { model_->SetTraceWindow(nullptr); }
DbuTraceWindowEx2::DbuTraceWindowEx2() : DbuTraceWindowEx(M().extra.model, true) { model_->SetTraceWindow(this); }
DbuTraceWindowEx2::~DbuTraceWindowEx2() { model_->SetTraceWindow(nullptr); }

std::string DbuTraceWindowEx::GetHelpTag() const { return extra_ ? "KOB_DBU_WND_TRACE_EXTRA" : "KOB_DBU_WND_TRACE"; }

DbuTraceListWindow* DbuTraceWindowEx::OtherWindow() const { return model_->FunctionWindow(); }

int32_t DbuTraceWindowEx::EntryOfRow(int row) {
    if (row < 0 || row >= model_->RowCount()) return -1;
    return model_->RowToEntry(row);
}

int DbuTraceWindowEx::RowOfEntryShown(int32_t entry) { return model_->RowOfEntry(entry); }

void DbuTraceWindowEx::MarkDirty(bool columnsChanged) {
    // The flag is set before the window is marked dirty, so the Update that this causes finds it.
    if (columnsChanged) columnsChanged_ = true;
    SetDirty();
}

void DbuTraceWindowEx::RebuildColumns() { InsertColumns(*this, *model_); }

void DbuTraceWindowEx::Refresh() {
    // The progress bar sits on its tool-bar button, 100 pixels wide.
    UpdateProgress();
    RebuildColumns();
    SetBrowseLook(IsBrowsing(), false);
    model_->Update();
    itemCount_ = model_->RowCount();
}

void DbuTraceWindowEx::UpdateProgress() {
    // Sends a hand-made update through the tool bar's normal path, which ends in the progress case
    // of OnWindowUpdate.
    IfCmdUI ui(kDbuCmdTraceProgress);
    OnWindowUpdate(ui);
}

void DbuTraceWindowEx::SetShowSource(bool on) {
    if (on == model_->IsShowSource()) return;
    // What the model took in since the last poll is followed first: rows
    // rebuilt from the entries as they stand must not be appended or
    // dropped again by the next poll.
    model_->Update();
    model_->SetShowSourceFlag(on);
    if (model_->RowCount() == 0) {
        itemCount_ = 0;  // what was taken in may have emptied the trace
        return;
    }
    // The place is remembered as an entry because source lines change the row numbers. With top
    // row 100 and 30 rows a page, the entry at row 130 is noted before the rebuild and scrolled to
    // at its new row afterwards.
    const int32_t bottom = model_->RowToEntry(topItem_ + rowsPerPage_);
    model_->Rebuild(false);
    itemCount_ = model_->RowCount();
    EnsureVisible(model_->RowOfEntry(bottom));
}

void DbuTraceWindowEx::Update() {
    // Reading and clearing in one atomic step means that a column change reported from another
    // thread meanwhile is kept for the next Update.
    if (columnsChanged_.exchange(false)) RebuildColumns();
    // Position and count are taken before the model moves on, since the test below asks whether
    // the end was in view before the new rows came.
    const int top = topItem_;
    const int count = itemCount_;
    const bool changed = model_->Update();
    // The count is compared as well, because row lookups such as EntryOfRow can add rows to the
    // model without the list being told.
    if (changed || itemCount_ != model_->RowCount()) {
        itemCount_ = model_->RowCount();
        // The list follows the trace only if its end was in view. With 100 items and 30 rows a
        // page, top row 70 gives 100 >= 100 and scrolls to the new last row; top row 60 gives 90
        // and stays put.
        if (top + rowsPerPage_ >= count) EnsureVisible(itemCount_ - 1);
    }
}

void DbuTraceWindowEx::WorkOutRows() {
    // RowCount is read again on each pass because RowToEntry may add rows, and those must be
    // worked out too before the count is final.
    for (int row = 0; row < model_->RowCount(); ++row) model_->RowToEntry(row);
    itemCount_ = model_->RowCount();
}

void DbuTraceWindowEx::IdleUpdate() {
    if (model_->TakeFragmentsProcessed()) SetDirty();
}

// One entry can fill several rows, source lines first. The provider's cells appear only on its
// last row, and cells or formats may be null when the caller needs just one of them.
bool DbuTraceWindowEx::GetRow(int row, std::vector<std::string>* cells, std::vector<DpCellFormat>* formats) {
    if (row < 0 || row >= model_->RowCount()) return false;
    int added = 0, position = 0;
    // position is the row's index among its entry's lines. With 2 source lines and 1 further line,
    // positions 0 and 1 are drawn in the source colour and position 2 is not.
    const int32_t entry = model_->RowToEntry(row, &added, &position);
    if (entry < 0) return false;
    if (added != 0) TakeAddedRows();
    DkLocation location;
    std::vector<std::string> providerCells;
    bool skipped = false, continuous = true;
    if (!model_->Provider()->GetEntryEx(static_cast<uint32_t>(entry), &location, &providerCells, &skipped, &continuous))
        return false;
    std::string text;
    bool source = false;
    // A skipped entry keeps an empty location text and the default text colour.
    if (!skipped) {
        DbuTraceHelperEx::EntryText lines;
        model_->EntryLines(location, &lines);
        if (position < static_cast<int>(lines.lines.size())) text = lines.lines[static_cast<size_t>(position)];
        source = position < lines.sourceLines;
    }
    // Fetched only after RowToEntry, which may have added rows to the map.
    const std::vector<int32_t>& map = model_->RowMap();
    // A row is its entry's last when the next row belongs to another entry or does not exist: for
    // the map 7, 7, 7, 8 these are rows 2 and 3.
    const bool last = static_cast<size_t>(row) + 1 >= map.size() || map[static_cast<size_t>(row) + 1] != entry;
    const std::vector<DbuTraceColumn>& columns = model_->Columns();
    const int locationAt = LocationPosition(*model_);
    // A provider may deliver fewer cells than it has columns; padding keeps the indexing below
    // within range.
    providerCells.resize(columns.size());
    // Shading goes by entry, so all rows of one entry look alike. With a parity of true, entry 4
    // is shaded and entry 5 is not.
    const uint32_t back =
        ((entry % 2 == 0) == model_->EntryParity()) ? DbuTraceHelperEx::kShade : DbuTraceHelperEx::kNoShade;
    const uint32_t colour = source ? kSourceColour : 0;
    // Rows before the entry's last one stop at the location column. With 3 provider columns and
    // the location at 1, the last row has 4 cells and the others have 2.
    const int shown = last ? static_cast<int>(columns.size()) + 1 : locationAt + 1;
    if (cells) cells->clear();
    if (formats) formats->clear();
    for (int i = 0; i < shown; ++i) {
        const bool isLocation = i == locationAt;
        // Cells after the location are shifted by one: with the location at 1, cell 0 takes
        // provider column 0 and cell 2 takes column 1. The value is not used for the location cell
        // itself, where it can be -1.
        const int providerIndex = i < locationAt ? i : i - 1;
        if (cells) {
            if (isLocation)
                cells->push_back(text);
            else
                cells->push_back(last ? providerCells[static_cast<size_t>(providerIndex)] : std::string());
        }
        if (formats) {
            DpCellFormat f;
            f.fontKind =
                CellFont(isLocation, !isLocation && columns[static_cast<size_t>(providerIndex)].bold, continuous);
            f.textColour = colour;
            f.backColour = back;
            formats->push_back(f);
        }
    }
    return true;
}

// --- the function-trace window

DbuFuncTraceWindowEx::DbuFuncTraceWindowEx() : DbuTraceListWindow(M().main.model) {
    SetWindowText(M().main.functionCaption);
    SetToolBarId(HasExpressionsWindow() ? kDbuFunctionToolBarExpressions : kDbuFunctionToolBar);
    model_->SetFunctionWindow(this);
}

DbuFuncTraceWindowEx::~DbuFuncTraceWindowEx() {
    // The window withdraws first, so that ending browsing does not reach it through the model.
    // Browsing goes on while the trace window is still open.
    model_->SetFunctionWindow(nullptr);
    if (!model_->TraceWindow()) SetBrowse(false, true);
}

// Passing null puts the wall clock back.
void DbuFuncTraceWindowEx::SetClockForTests(int64_t (*clock)()) { g_clock = clock ? clock : &WallClock; }

DbuTraceListWindow* DbuFuncTraceWindowEx::OtherWindow() const { return model_->TraceWindow(); }

void DbuFuncTraceWindowEx::RebuildColumns() { InsertColumns(*this, *model_); }

void DbuFuncTraceWindowEx::Refresh() {
    RebuildColumns();
    SetBrowseLook(IsBrowsing(), false);
    model_->Update();
    itemCount_ = GetRowCount();
}

int DbuFuncTraceWindowEx::GetRowCount() {
    // The single row carries the waiting message that GetRow produces in the same two states; the
    // two conditions must stay in step.
    if (model_->IsBuilding() || DbuTraceTargetRunning()) return 1;
    return static_cast<int>(model_->FunctionRows().size());
}

int32_t DbuFuncTraceWindowEx::EntryOfRow(int row) {
    // Row 0 is then the waiting message, so selecting or browsing it must not lead to an entry.
    if (model_->IsBuilding() || DbuTraceTargetRunning()) return -1;
    const auto& rows = model_->FunctionRows();
    if (row < 0 || row >= static_cast<int>(rows.size())) return -1;
    return rows[static_cast<size_t>(row)].entry;
}

int DbuFuncTraceWindowEx::RowOfEntryShown(int32_t entry) {
    if (model_->IsBuilding() || DbuTraceTargetRunning()) return -1;
    return model_->FunctionRowOfEntry(entry);
}

bool DbuFuncTraceWindowEx::GetRow(int row, std::vector<std::string>* cells, std::vector<DpCellFormat>* formats) {
    const std::vector<DbuTraceColumn>& columns = model_->Columns();
    const int locationAt = LocationPosition(*model_);
    const int count = static_cast<int>(columns.size()) + 1;
    if (cells) cells->clear();
    if (formats) formats->clear();
    const bool running = DbuTraceTargetRunning();
    if (model_->IsBuilding() || running) {
        // The waiting message sits in the location column of row 0, with the other cells empty;
        // formats are left empty for this row.
        if (row != 0) return false;
        const std::string text =
            FunctionTraceWaitText(running, model_->Provider()->GetEntryCount(), model_->BuildPosition());
        if (cells)
            for (int i = 0; i < count; ++i) cells->push_back(i == locationAt ? text : std::string());
        return true;
    }
    const auto& rows = model_->FunctionRows();
    if (row < 0 || row >= static_cast<int>(rows.size())) return false;
    const DbuTraceHelperEx::FunctionRow& r = rows[static_cast<size_t>(row)];
    DkLocation location;
    std::vector<std::string> providerCells;
    bool skipped = false, continuous = true;
    if (!model_->Provider()->GetEntryEx(static_cast<uint32_t>(r.entry), &location, &providerCells, &skipped,
                                        &continuous))
        return false;
    providerCells.resize(columns.size());
    // Each row here stands for one function row, so shading alternates by row, unlike in the trace
    // window, where it goes by entry.
    const uint32_t back =
        ((row % 2 == 0) == model_->FunctionParity()) ? DbuTraceHelperEx::kShade : DbuTraceHelperEx::kNoShade;
    for (int i = 0; i < count; ++i) {
        const bool isLocation = i == locationAt;
        const int providerIndex = i < locationAt ? i : i - 1;
        if (cells)
            cells->push_back(isLocation ? model_->FunctionRowText(r, location)
                                        : providerCells[static_cast<size_t>(providerIndex)]);
        if (formats) {
            DpCellFormat f;
            f.fontKind = !isLocation && columns[static_cast<size_t>(providerIndex)].bold ? kDpFontNormal : kDpFontFixed;
            f.textColour = 0;
            f.backColour = back;
            formats->push_back(f);
        }
    }
    return true;
}

void DbuFuncTraceWindowEx::Update() {
    // While the target runs the model is not polled from here, and the item count stays as it was.
    if (!EnableUnlessRunning(DbuTraceTargetRunning())) return;
    const int top = topItem_;
    const int count = itemCount_;
    const bool changed = model_->Update();
    if (changed || itemCount_ != GetRowCount()) {
        itemCount_ = GetRowCount();
        // When a build ends, the old count is 1 with the list at row 0, so the end counts as in
        // view: if 500 rows replace the message, the list scrolls to row 499.
        if (top + rowsPerPage_ >= count) EnsureVisible(itemCount_ - 1);
    }
}

void DbuFuncTraceWindowEx::IdleUpdate() {
    const bool building = model_->IsBuilding();
    if (building) {
        // Idle calls come far more often than the progress text needs; comparing clock ticks
        // limits the repaints.
        MarkDirtyOnNewTick(g_clock(), &lastTick_);
    } else if (wasBuilding_ || model_->TakeFunctionTraceChanged()) {
        // wasBuilding_ is still true on the first idle call after a build, so the finished rows
        // replace the waiting message even if the model reports no change.
        SetDirty();
    }
    wasBuilding_ = building;
}

// --- the module

namespace {
DbuTraceModuleState ModuleState() { return DbuTraceModuleState{M().main.provider, M().sessionReady}; }

// A feature without a manager counts as off.
bool FeatureIsOn(bool extra) {
    const DbuFeatureManager* manager = FindFeatureManager(extra ? "FULL_TRACE2" : "FULL_TRACE1");
    return manager && manager->IsActive();
}

void SetUpTrace(Trace& trace, DbuTraceDataProviderEx* provider, bool extra, const std::string& traceCaption,
                const std::string& functionCaption, const std::string& findCaption) {
    Module& m = M();
    if (!m.handler) {
        m.sessionReady = false;
        m.targetRunning = false;
        m.expressions = -1;
        m.handler = std::make_unique<CmdHandler>();
        DbuSetTraceModuleQuery(&ModuleState);
    }
    trace.provider = provider;
    trace.traceCaption = traceCaption;
    trace.functionCaption = functionCaption;
    trace.findCaption = findCaption;
    if (extra)
        DbuSetExtraTraceProvider(provider);
    else
        DbuSetMainTraceProvider(provider);
    // Stored settings are loaded before any step below can switch the provider on.
    if (IfPersistentStorage* storage = IfPersistentStorage::GetStorage("Debug")) provider->LoadSettings(storage);
    // A client that outlives a session (the call-stack log) may keep the
    // feature on: the manager switches only when the count of clients
    // changes, so a provider that arrives while it is on is switched here.
    if (FeatureIsOn(extra)) provider->Enable(true);
    // The call-stack log hears the main trace's fragments on the buffer
    // thread, which never builds it: it is built here, on the host's thread,
    // and its stored setting may switch the provider on, which its own
    // settings come before.
    if (!extra) DbuCallStackLog::Instance();
    trace.model = new DbuTraceHelperEx(provider, extra, traceCaption);
    // The subscriber needs the finished model, so it is attached after construction.
    trace.model->SetSubscriber(std::make_unique<NotifySubscriber>(trace.model));
    // functionFactory stays null for the extra trace and for a main provider without a function
    // trace; the model is handed the null pointer in that case.
    std::unique_ptr<DpWindowFactoryBase> traceFactory, functionFactory;
    if (extra) {
        traceFactory = std::make_unique<DpWindowFactory<DbuTraceWindowEx2>>(
            kDbuCmdExtraTraceWindow, "Extra-Trace",
            std::list<std::string>{"TRACEEXPRESSIONS", "Function-Trace", "Driver-Trace"});
    } else {
        traceFactory = std::make_unique<DpWindowFactory<DbuTraceWindowEx1>>(
            kDbuCmdTraceWindow, "Driver-Trace",
            std::list<std::string>{"TRACEEXPRESSIONS", "Function-Trace", "Extra-Trace"});
        if (provider->HasFunctionTrace())
            functionFactory = std::make_unique<DpWindowFactory<DbuFuncTraceWindowEx>>(
                kDbuCmdFunctionTraceWindow, "Function-Trace",
                std::list<std::string>{"TRACEEXPRESSIONS", "Driver-Trace", "Extra-Trace"});
    }
    trace.model->SetFactories(std::move(traceFactory), std::move(functionFactory));
    if (extra)
        DbuSetupExtraFindResults(findCaption);
    else
        DbuSetupMainFindResults(findCaption);
    DbuSetTraceEntryShower(&ShowTraceEntry);
}

// Saves the trace's settings and ends its provider's threads.
void StopTrace(Trace& trace) {
    if (!trace.model) return;
    // The settings are saved while the provider is still running, before its shutdown.
    if (IfPersistentStorage* storage = IfPersistentStorage::GetStorage("Debug")) trace.provider->SaveSettings(storage);
    trace.provider->Shutdown();
}

// After StopTrace.
void TearDownTrace(Trace& trace, bool extra) {
    if (!trace.model) return;
    // A feature still on, for this trace's window or for a client that
    // outlives the session, is switched off on the provider that goes: the
    // manager switches only when its count of clients falls to 0, and then
    // only a published provider.
    if (FeatureIsOn(extra)) trace.provider->Enable(false);
    // Unpublished first: nothing may reach a provider being deleted.
    if (extra)
        DbuSetExtraTraceProvider(nullptr);
    else
        DbuSetMainTraceProvider(nullptr);
    // The model goes before the provider it refers to. Resetting the record afterwards makes a
    // second tear-down a no-op and lets the trace be set up again.
    delete trace.model;
    delete trace.provider;
    trace = Trace();
}
}  // namespace

void DbuSetupTrace(DbuTraceDataProviderEx* provider) {
    DbuSetupMainTrace(provider, LoadStr(kDbuTraceCaptionText), LoadStr(kDbuFunctionCaptionText),
                      LoadStr(kDbuFindCaptionText));
}

void DbuSetupMainTrace(DbuTraceDataProviderEx* provider, const std::string& traceCaption,
                       const std::string& functionCaption, const std::string& findCaption) {
    SetUpTrace(M().main, provider, false, traceCaption, functionCaption, findCaption);
}

void DbuSetupExtraTrace(DbuTraceDataProviderEx* provider, const std::string& traceCaption,
                        const std::string& findCaption) {
    SetUpTrace(M().extra, provider, true, traceCaption, std::string(), findCaption);
}

void DbuTeardownTrace() {
    Module& m = M();
    // Every thread ends before any provider goes: the extra trace's buffer
    // thread names functions through the main provider.
    StopTrace(m.main);
    StopTrace(m.extra);
    TearDownTrace(m.main, false);
    TearDownTrace(m.extra, true);
    // With the handler gone, the next SetUpTrace starts with fresh session flags.
    m.handler.reset();
    DbuSetTraceModuleQuery(nullptr);
    DbuSetTraceEntryShower(nullptr);
    DbuTeardownMainFindResults();
    DbuTeardownExtraFindResults();
}

DbuTraceHelperEx* DbuGetMainTraceModel() { return M().main.model; }
DbuTraceHelperEx* DbuGetExtraTraceModel() { return M().extra.model; }

// Null covers three cases: no provider, a provider that is not one of the two set up, and a trace
// whose window is closed.
DbuTraceWindowEx* DbuFindTraceWindow(DbuTraceDataProvider* provider) {
    if (!provider) return nullptr;
    for (const Trace* t : {&M().main, &M().extra})
        if (t->model && t->provider == provider) return t->model->TraceWindow();
    return nullptr;
}

DbuFuncTraceWindowEx* DbuGetFunctionTraceWindow() {
    return M().main.model ? M().main.model->FunctionWindow() : nullptr;
}

bool DbuGoToTraceCycle(uint64_t cycle, DkLocation* location) {
    Trace& main = M().main;
    if (!main.provider) return false;
    int32_t index = 0;
    DkLocation found;
    // The caller may pass null for the location; a local one then takes the result. An unknown
    // cycle returns false before any window is opened or moved.
    if (!main.provider->FindEntryAtCycle(cycle, &index, location ? location : &found)) return false;
    // The function window is moved only if it is open, whereas the trace window is created on
    // demand below.
    if (DbuFuncTraceWindowEx* function = main.model->FunctionWindow()) function->ShowEntry(index, false);
    IfDesktop::Instance().CreateWnd("Driver-Trace", true);
    // Asked for only after CreateWnd, because the window enters itself in the model when it is
    // constructed.
    if (DbuTraceWindowEx* window = main.model->TraceWindow()) window->ShowEntry(index, false);
    return true;
}

void DbuEditMainTraceSettings() {
    DbuTraceHelperEx* model = M().main.model;
    // Without a model, with settings that are not editable, or when EditSettings returns false,
    // the windows and the find results stay untouched.
    if (!model || !model->WindowOptions().settingsEditable || !model->Provider()->EditSettings()) return;
    // A full Refresh rather than an Update, because the columns have to be rebuilt from the new
    // settings as well.
    if (DbuTraceWindowEx* w = model->TraceWindow()) w->Refresh();
    if (DbuFuncTraceWindowEx* w = model->FunctionWindow()) w->Refresh();
    model->ClearFindResults();
}
