/*
 * Gives the trace windows their browsing, scrolling, saving and shared commands. Activating a row
 * toggles browsing; while it is on, a row the user selects is remapped by the provider, the view
 * context is set, and both windows show the entry. A flag marks selections made by the code
 * itself, so that they do not browse again. Commands come in through OnCmdMsg and go to the
 * derived window first, then to the list window.
 */
#include "listwindows/dbu_trace_window_base.h"

#include "analysis/dbu_profiling_manager.h"
#include "foundation/string_resources.h"
#include "listwindows/dbu_trace_commands.h"
#include "platform/ide/corvane_dialogs.h"

namespace {
enum : int { kSaveFilterText = 25667, kSaveTitleText = 25668, kSaveFailedText = 25669 };
// OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN
constexpr unsigned kSaveDialogFlags = 34822;
constexpr uint32_t kBrowseSelection = 0x00FFFF;
}  // namespace

DbuTraceWindowBase::~DbuTraceWindowBase() = default;

void DbuTraceWindowBase::ToggleBrowse(int row) {
    // Ending needs no valid row; starting does, and the look changes only once the row's entry
    // could be shown.
    if (IsBrowsing())
        SetBrowse(false, false);
    else if (SelectRow(row))
        SetBrowse(true, false);
}

bool DbuTraceWindowBase::SelectRow(int row) {
    if (row < 0 || row >= GetRowCount()) return false;
    int32_t entry = EntryOfRow(row);
    if (entry < 0) return false;
    DbuTraceDataProvider* provider = TraceProvider();
    DkLocation location;
    bool skipped = false;
    if (!provider->GetEntry(static_cast<uint32_t>(entry), &location, nullptr, &skipped)) return false;
    if (skipped) {
        // An unskipped entry before this one is preferred. Getting the same entry back means there
        // is none, and the next one is taken: skipped entry 7 after unskipped 5 browses to 5, a
        // skipped entry 0 goes forward.
        const uint32_t previous = provider->PrevUnskippedEntry(static_cast<uint32_t>(entry));
        entry = static_cast<int32_t>(previous != static_cast<uint32_t>(entry)
                                         ? previous
                                         : provider->NextUnskippedEntry(static_cast<uint32_t>(entry)));
    }
    // The remapping comes before the view context, which shows the program through the remapper;
    // if it fails, neither window moves.
    if (!provider->RemapEntry(static_cast<uint32_t>(entry))) return false;
    DkSetViewContext(BrowseContext());
    ShowEntry(entry, true);
    if (DbuTraceWindowBase* other = OtherWindow()) other->ShowEntry(entry, true);
    return true;
}

void DbuTraceWindowBase::SetBrowseLook(bool on, bool keepSelection) {
    if (on)
        SetSelectionColour(kBrowseSelection);
    else
        ResetSelectionColour();
    if (!keepSelection && GetSelectedRow() >= 0) Repaint(GetSelectedRow());
}

void DbuTraceWindowBase::ShowEntry(int32_t entry, bool programmatic) {
    const int row = RowOfEntryShown(entry);
    if (row < 0) return;
    const bool saved = programmatic_;
    // The former value is put back, not false, so a call made within another leaves the outer
    // one's mark in place.
    programmatic_ = programmatic;
    // The list's own SelectRow is meant; this class's would browse and come back here through
    // ShowEntry.
    DpListWindowBase::SelectRow(row);
    programmatic_ = saved;
    if (behaviour_.focusOnShow) SetListFocus(true);
    EnsureVisible(row);
}

void DbuTraceWindowBase::EnsureVisible(int row) {
    if (row < 0) return;
    // Scrolls no further than needed: with topItem_ 10 and 20 rows a page, row 29 moves nothing
    // and row 35 makes the top 16.
    if (row < topItem_)
        topItem_ = row;
    else if (row >= topItem_ + rowsPerPage_)
        topItem_ = row - rowsPerPage_ + 1;
}

void DbuTraceWindowBase::OnRowActivated(int row) {
    if (!Busy()) ToggleBrowse(row);
}

void DbuTraceWindowBase::OnRowSelected(int row) {
    if (programmatic_ || !IsBrowsing()) return;
    if (!SelectRow(row)) SetBrowse(false, behaviour_.keepSelectionWhenBrowsingFails);
}

bool DbuTraceWindowBase::SaveToFile(const std::string& path) {
    WorkOutRows();
    return DpVirtualListWindow::SaveToFile(path);
}

void DbuTraceWindowBase::ShownContents(std::string& out) const {
    // The cast is needed because working out the rows changes the window, though reading its
    // contents is const.
    const_cast<DbuTraceWindowBase*>(this)->WorkOutRows();
    DpVirtualListWindow::ShownContents(out);
}

void DbuTraceWindowBase::OnHelp() { IfHelpLauncher::Instance().ContextHelpLookup(GetHelpTag()); }

BOOL DbuTraceWindowBase::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
    IfCmdUI ui(id);
    // The derived window answers into a local IfCmdUI, and its state is then copied to the
    // framework's; a false answer leaves the command to the base class.
    if (code == CN_UPDATE_COMMAND_UI && extra && OnWindowUpdate(ui)) {
        auto* cmdUi = static_cast<CCmdUI*>(extra);
        cmdUi->Enable(ui.enabled);
        cmdUi->SetCheck(ui.checked);
        return TRUE;
    }
    // With handlerInfo the framework only asks whether the window has the
    // command.
    if (code == CN_COMMAND && (handlerInfo ? OnWindowUpdate(ui) : OnWindowCommand(id))) return TRUE;
    return DpVirtualListWindow::OnCmdMsg(id, code, extra, handlerInfo);
}


void DbuTraceWindowBase::Save() {
    if (TraceProvider()->BlocksSave()) return;
    IfFileDialog dialog(false, "txt", SaveName(), kSaveDialogFlags, LoadStr(kSaveFilterText), nullptr,
                        LoadStr(kSaveTitleText));
    if (dialog.DoModal() != IDOK) return;
    const std::string path = dialog.GetPathName();
    // A file cut short or never written must not pass for the whole trace.
    if (!SaveToFile(path)) AfxMessageBox((MsgFormat(kSaveFailedText) % path).Str(), MB_OK | MB_ICONERROR);
}

void DbuTraceWindowBase::EditSettings() {
    if (!SettingsEditable() || !TraceProvider()->EditSettings()) return;
    Refresh();
    if (DbuTraceWindowBase* other = OtherWindow()) other->Refresh();
    ClearTraceFindResults();
}

void DbuTraceWindowBase::ClearTrace() {
    TraceProvider()->Clear();
    SetBrowse(false, true);
    SetDirty();
    if (DbuTraceWindowBase* other = OtherWindow()) other->SetDirty();
    ClearTraceFindResults();
}

bool DbuTraceWindowBase::RunSharedCommand(unsigned id) {
    switch (id) {
        case kDbuCmdSave:
        case kDbuCmdSaveFile:
        case kDbuCmdSaveFileAs:
            Save();
            return true;
        case kDbuCmdTraceSettings:
            EditSettings();
            return true;
        case kDbuCmdClearTrace:
            ClearTrace();
            return true;
        default:
            return false;
    }
}

bool DbuTraceWindowBase::UpdateSharedCommand(IfCmdUI& ui, bool running, bool findAvailable, bool expressionsWindow) {
    switch (ui.m_nID) {
        case kDbuCmdBrowse:
            // Browsing can be switched off without a selection but not on, so either state is
            // enough to enable the command.
            ui.Enable(!running && (IsBrowsing() || GetSelectedRow() >= 0) && !Busy());
            ui.SetCheck(IsBrowsing() ? 1 : 0);
            return true;
        case kDbuCmdFind:
        case kDbuCmdFindEdit:
            ui.Enable(!running && GetRowCount() > 0 && !Busy() && findAvailable);
            return true;
        case kDbuCmdSave:
        case kDbuCmdSaveFile:
        case kDbuCmdSaveFileAs:
            ui.Enable(!running && !Busy());
            return true;
        case kDbuCmdTraceSettings:
            ui.Enable(!running && SettingsEditable());
            return true;
        case kDbuCmdClearTrace:
            // Clearing stays enabled even while the target runs.
            ui.Enable(true);
            return true;
        case kDbuCmdEditExpressions:
            ui.Enable(!running && expressionsWindow);
            return true;
        default:
            return false;
    }
}

bool DbuTraceWindowBase::EnableUnlessRunning(bool running) {
    EnableWindow(running ? FALSE : TRUE);
    return !running;
}

void DbuTraceWindowBase::MarkDirtyOnNewTick(int64_t now, int64_t* lastTick) {
    if (now == *lastTick) return;
    *lastTick = now;
    SetDirty();
}

std::string DbuTraceWindowBase::FunctionTraceWaitText(bool running, int64_t entryCount, int64_t buildPosition) {
    if (running) return LoadStr(kDbuUnavailableText);
    // With 1000 entries and a position of 960 it says 40; the lower bound covers a position past
    // the count.
    return (MsgFormat(kDbuWorkingText) % std::max<int64_t>(0, entryCount - buildPosition)).Str();
}

void DbuTraceWindowBase::UpdateProgress(CProgressCtrl& bar, IfCmdUI& ui) {
    uint32_t done = 0, total = 0;
    DbuProfilingManager::Instance().GetTimeInfo(&done, &total);
    // The range goes first, as the control holds a position to the range in force.
    bar.SetRange32(0, static_cast<int>(total));
    bar.SetPos(static_cast<int>(done));
    ui.Enable(done != 0 || total != 0);
}

void DbuInsertTraceColumns(DpListWindowBase& list, const std::vector<DbuTraceColumn>& columns, int32_t locationPosition,
                           const std::string& locationTitle, int32_t locationWidth) {
    while (list.GetColumnCount() > 0) list.DeleteColumn(0);
    // A negative position becomes 0 and one past the end becomes the column count. The loop runs
    // one round more than there are columns, so the location can come last: A and B with position
    // 1 give A, location, B, and with position 9 A, B, location.
    const size_t at = std::min(static_cast<size_t>(std::max(0, locationPosition)), columns.size());
    for (size_t i = 0; i <= columns.size(); ++i) {
        if (i == at) list.AddColumn(locationTitle, locationWidth, 0);
        if (i < columns.size()) list.AddColumn(columns[i].title, columns[i].width, 0);
    }
}
