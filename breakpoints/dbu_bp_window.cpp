/*
 * Shows the user breakpoints in a dockable list and turns clicks, keys and menu commands into
 * changes of the model. Input arrives through WindowProc, OnChildNotify and OnCmdMsg; a change
 * reported by the model comes back through OnSubjectEvent and makes Refresh rebuild the rows and
 * refill the list. List item n stands for model row n, so indexes pass between the two unchanged.
 * Two flags guard this loop: one ignores notifications caused by a refill, the other holds refills
 * back while a dialog is open. The factory wraps the view in a frame, and the command handler asks
 * the desktop to open it.
 */
#include "breakpoints/dbu_bp_window.h"

#include <algorithm>

#include "breakpoints/bf_user_break_category.h"
#include "breakpoints/dbu_bp_dialog.h"
#include "foundation/menu_part.h"
#include "foundation/resource_module.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_userbp.h"
#include "platform/ide/corvane_components.h"
#include "platform/ide/corvane_dialogs.h"

namespace {
enum : int { kEnableText = 25636, kDisableText = 25637, kWindowTitle = 25638 };
enum : UINT { kContextMenu = 5123, kViewMenu = 5124 };
const int kNewBreakpointPopup = 9;
// 37405 - 37384 + 1 = 22 command ids, hence at most 22 categories in the New submenu.
const unsigned kMaxNewCategories = kDbuBpCmdNewLast - kDbuBpCmdNewFirst + 1;
const DWORD kViewStyle = WS_BORDER | WS_TABSTOP | LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS | LVS_REPORT;
const DWORD kViewExStyle = LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT;
const COLORREF kImageMask = RGB(0, 128, 128);
// State images of a list with LVS_EX_CHECKBOXES: 1 is the empty box, 2 the checked one. They are
// separate from the small images, which show the hit arrow.
const UINT kEnabledImage = 2, kDisabledImage = 1;
const char* const kFactoryName = "Breakpoints";

bool g_available = false;

DbuBpCmdHandler g_cmdHandler;

// The category's name as the user knows it.
std::string DisplayName(DkUserBreakCategoryProvider* category) { return category->GetDescription(); }
}  // namespace

// --- the view

IMPLEMENT_DYNCREATE(DbuBpMfcView)

DbuBpMfcView::DbuBpMfcView() {
    // The looked-up component is released at once; editor_ holds a reference of its own until the
    // destructor. If either step fails, editor_ stays null and GoToSource opens nothing.
    if (IfUnknown* component = IfComponentRegistry::Lookup("TextEditor")) {
        void* editor = nullptr;
        if (component->QueryInterface(IfTextEditorCLSID(), &editor)) editor_ = static_cast<IfTextEditor*>(editor);
        component->Release();
    }
}

DbuBpMfcView::~DbuBpMfcView() {
    // First of all, so that no model event can reach a view that is being taken apart.
    Unsubscribe();
    if (editor_) editor_->Release();
}

BOOL DbuBpMfcView::PreCreateWindow(CREATESTRUCT& cs) {
    cs.style |= kViewStyle;
    return CListView::PreCreateWindow(cs);
}

void DbuBpMfcView::OnInitialUpdate() {
    CListView::OnInitialUpdate();
    CListCtrl& list = GetListCtrl();
    // Without the IDE's font the list keeps the system font.
    if (const IfFont* font = IfFontDb::GetFont("DefaultProportional"))
        SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    list.SetExtendedStyle(list.GetExtendedStyle() | kViewExStyle);
    CRect client;
    GetClientRect(&client);
    list.InsertColumn(0, "", LVCFMT_LEFT, client.Width());
    list.SetColumnWidth(0, client.Width());
    list.Update(0);
    images_.Create("IDR_CURRENT_BP_ICONS", 8, 2, kImageMask);
    list.SetImageList(&images_, LVSIL_SMALL);
    // Subscribed once the column and the images exist, so that an event finds a list ready to be
    // filled. The Refresh that follows does the first fill.
    Subscribe(&model_);
    Refresh();
}

void DbuBpMfcView::OnSubjectEvent(DbuBpAbstractView*, const DbuBpAbstractViewEvent&) {
    // However many changes arrive during a dialog, they end in a single refresh after it.
    if (inDialog_) {
        refreshPending_ = true;
        return;
    }
    Refresh();
}

std::vector<unsigned> DbuBpMfcView::Selection() const {
    std::vector<unsigned> selection;
    const CListCtrl& list = GetListCtrl();
    for (int i = list.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = list.GetNextItem(i, LVNI_SELECTED))
        selection.push_back(static_cast<unsigned>(i));
    return selection;
}

// False for an empty selection, which makes the menu offer Enable.
bool DbuBpMfcView::AnySelectedEnabled(const std::vector<unsigned>& selection) const {
    return std::any_of(selection.begin(), selection.end(), [this](unsigned i) { return model_.IsRowEnabled(i); });
}

// Selection and focus follow the row's index, not its breakpoint.
void DbuBpMfcView::Refresh() {
    CListCtrl& list = GetListCtrl();
    // Selection and focus are read before the refill, because deleting the items loses them.
    const std::vector<unsigned> selection = Selection();
    const int focused = list.GetNextItem(-1, LVNI_FOCUSED);
    model_.Rebuild();
    Refill();
    const int count = list.GetItemCount();
    for (unsigned index : selection)
        if (static_cast<int>(index) < count) list.SetItemState(static_cast<int>(index), LVIS_SELECTED, LVIS_SELECTED);
    // The focus is clamped to the last row: focus on row 5 with 4 rows left moves to row 3.
    // Selected indexes past the end are dropped instead.
    if (focused >= 0 && count > 0) list.SetItemState(std::min(focused, count - 1), LVIS_FOCUSED, LVIS_FOCUSED);
    UpdateWindow();
}

void DbuBpMfcView::Refill() {
    CListCtrl& list = GetListCtrl();
    refilling_ = true;
    // Read before the items go, since an emptied list has no scroll position left to restore.
    const int scroll = list.GetScrollPos(SB_VERT);
    list.DeleteAllItems();
    for (unsigned i = 0; i < model_.GetRowCount(); ++i) {
        DbuBpAbstractView::Row row{};
        model_.GetRow(i, row);
        const UINT check = INDEXTOSTATEIMAGEMASK(row.enabled ? kEnabledImage : kDisabledImage);
        const int item = list.InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_STATE, static_cast<int>(i), row.text, check,
                                         LVIS_STATEIMAGEMASK, row.hit ? 1 : 0, 0);
        // Set again after the insertion, because a list with check boxes gives a new item the
        // unchecked image by itself.
        list.SetItemState(item, check, LVIS_STATEIMAGEMASK);
    }
    if (list.GetItemCount() > 0) {
        CRect first;
        list.GetItemRect(0, &first, LVIR_BOUNDS);
        // The saved position counts rows while Scroll wants pixels: position 3 with rows 17 pixels
        // high scrolls by 51.
        list.Scroll(CSize(0, first.Height() * scroll));
    }
    UpdateWindow();
    refilling_ = false;
}

// --- messages

LRESULT DbuBpMfcView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_HELP:
            IfHelpLauncher::Instance().ContextHelpLookup("DBU_WND_BREAKPOINTS");
            return TRUE;
        case WM_CONTEXTMENU:
            // The macros keep the sign, which matters for screens left of or above the main one
            // and for the -1, -1 sent by the keyboard.
            OnContextMenu(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return 0;
        case WM_SIZE: {
            // The base class goes first, so that OnSize measures a list that has already taken its
            // new size.
            const LRESULT result = CListView::WindowProc(message, wParam, lParam);
            OnSize();
            return result;
        }
        case WM_LBUTTONDBLCLK:
            // The first click of the pair has already selected the row, so GoToSource can work
            // from the selection.
            GoToSource();
            return CListView::WindowProc(message, wParam, lParam);
        default:
            return CListView::WindowProc(message, wParam, lParam);
    }
}

void DbuBpMfcView::OnSize() {
    CRect client;
    GetClientRect(&client);
    // The single column follows the client width, so the rows fill the window after a resize.
    GetListCtrl().SetColumnWidth(0, client.Width());
    GetListCtrl().Update(0);
}

BOOL DbuBpMfcView::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // The list's notifications go to its parent, and MFC hands them back to the control here. TRUE
    // means handled; everything else is left to the base class.
    if (message != WM_NOTIFY || !header) return CListView::OnChildNotify(message, wParam, lParam, result);
    switch (header->code) {
        case LVN_ITEMCHANGED:
            *result = OnItemChanged(*reinterpret_cast<const NMLISTVIEW*>(header));
            return TRUE;
        case LVN_KEYDOWN:
            OnKeyDown(*reinterpret_cast<const NMLVKEYDOWN*>(header));
            *result = 0;
            return TRUE;
        default:
            return CListView::OnChildNotify(message, wParam, lParam, result);
    }
}

LRESULT DbuBpMfcView::OnItemChanged(const NMLISTVIEW& change) {
    // A negative index means that the change applies to the whole list and not to one row.
    if (refilling_ || change.iItem < 0) return 0;
    // The state image number sits in bits 12 to 15, so the division brings it down: 0x2000 gives
    // 2, checked, and 0x1000 gives 1, unchecked.
    const UINT image = GetListCtrl().GetItemState(change.iItem, LVIS_STATEIMAGEMASK) / 0x1000;
    const bool checked = image != kDisabledImage;
    const unsigned row = static_cast<unsigned>(change.iItem);
    // This notification also comes for selection and focus changes. Comparing with the model lets
    // only a real flip of the check box through, and stops a change that the model already has
    // from being sent back to it.
    if (checked != model_.IsRowEnabled(row)) model_.SetRowEnabled(row, checked);
    return 0;
}

void DbuBpMfcView::OnKeyDown(const NMLVKEYDOWN& key) {
    if (key.wVKey == VK_DELETE) RunCommand(kDbuBpCmdDelete);
}

void DbuBpMfcView::OnContextMenu(int x, int y) {
    CPoint at(x, y);
    if (x == -1 && y == -1) {
        // From the keyboard: just inside the list's top-left corner.
        CRect client;
        GetClientRect(&client);
        at = client.TopLeft();
        ClientToScreen(&at);
        at.x += 5;
        at.y += 5;
    }
    CMenu menu;
    if (!menu.LoadMenu(kContextMenu)) return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup) return;
    if (CMenu* newMenu = popup->GetSubMenu(kNewBreakpointPopup)) {
        newMenu->RemoveMenu(kDbuBpCmdNewPlaceholder, MF_BYCOMMAND);
        const std::vector<DkUserBreakCategoryProvider*> categories = DkGetUserBreakCategoryProviders();
        // The position in the kernel's list becomes the command id: index 2 gets 37384 + 2 =
        // 37386. NewBreakpoint fetches the list again and undoes this sum, so both must use the
        // same order.
        for (unsigned i = 0; i < categories.size() && i < kMaxNewCategories; ++i)
            newMenu->AppendMenu(MF_STRING, kDbuBpCmdNewFirst + i, (DisplayName(categories[i]) + "...").c_str());
    }
    // The same test decides the action in RunCommand, so the menu text and its effect agree.
    const bool anyEnabled = AnySelectedEnabled(Selection());
    popup->ModifyMenu(kDbuBpCmdEnableDisable, MF_BYCOMMAND | MF_STRING, kDbuBpCmdEnableDisable,
                      LoadStr(anyEnabled ? kDisableText : kEnableText).c_str());
    // Child windows cannot own a menu; a floating frame would lose it.
    CWnd* owner = this;
    while ((owner->GetStyle() & WS_CHILD) && owner->GetParent()) owner = owner->GetParent();
    if (dynamic_cast<CMiniFrameWnd*>(owner)) owner = AfxGetMainWnd();
    // The choice is sent to the owner as a command message, and the view acts on it when the
    // command routing reaches OnCmdMsg.
    popup->TrackPopupMenuEx(TPM_RIGHTBUTTON, at.x, at.y, owner, nullptr);
    menu.DestroyMenu();
}

// --- commands

BOOL DbuBpMfcView::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
    if (code == CN_UPDATE_COMMAND_UI && extra && UpdateCommand(*static_cast<CCmdUI*>(extra))) return TRUE;
    if (code == CN_COMMAND && IsCommand(id)) {
        // With handlerInfo set, MFC is only asking whether a handler exists, so the command must
        // be claimed but not run.
        if (!handlerInfo) RunCommand(id);
        return TRUE;
    }
    return CListView::OnCmdMsg(id, code, extra, handlerInfo);
}

bool DbuBpMfcView::IsCommand(UINT id) const {
    // The placeholder lies inside the first range and has to be excluded by name. The id that
    // opens the window, 37406, lies just past the second range and belongs to DbuBpCmdHandler.
    return (id >= kDbuBpCmdGoToSource && id <= kDbuBpCmdEnableDisable && id != kDbuBpCmdNewPlaceholder) ||
           (id >= kDbuBpCmdNewFirst && id <= kDbuBpCmdNewLast);
}

bool DbuBpMfcView::UpdateCommand(CCmdUI& ui) {
    const std::vector<unsigned> selection = Selection();
    switch (ui.m_nID) {
        case kDbuBpCmdGoToSource:
            // A null position asks only whether the row has a source place.
            ui.Enable(selection.size() == 1 && model_.GetRowSourcePosition(selection[0], nullptr));
            return true;
        case kDbuBpCmdEdit:
            ui.Enable(selection.size() == 1);
            return true;
        case kDbuBpCmdDelete:
        case kDbuBpCmdEnableDisable:
            ui.Enable(!selection.empty());
            return true;
        case kDbuBpCmdEnableAll:
        case kDbuBpCmdDisableAll:
            ui.Enable(GetListCtrl().GetItemCount() > 0);
            return true;
        default:
            // The New commands end up here. MFC then asks through OnCmdMsg whether they have a
            // handler, and IsCommand answers yes, which keeps them enabled.
            return false;
    }
}

void DbuBpMfcView::RunCommand(UINT id) {
    switch (id) {
        case kDbuBpCmdGoToSource:
            GoToSource();
            return;
        case kDbuBpCmdEdit:
            Edit();
            return;
        case kDbuBpCmdDelete:
            model_.DeleteRows(Selection());
            return;
        case kDbuBpCmdEnableDisable: {
            const std::vector<unsigned> selection = Selection();
            // A mixed selection is disabled as a whole: with one of three rows enabled, the first
            // run disables all three and the next enables all three.
            model_.SetRowsEnabled(selection, !AnySelectedEnabled(selection));
            return;
        }
        case kDbuBpCmdEnableAll:
            model_.SetAllEnabled(true);
            return;
        case kDbuBpCmdDisableAll:
            model_.SetAllEnabled(false);
            return;
        default:
            if (id >= kDbuBpCmdNewFirst && id <= kDbuBpCmdNewLast) NewBreakpoint(id);
            return;
    }
}

void DbuBpMfcView::GoToSource() {
    // Before the selection is read, so that the index is looked up in current rows.
    model_.RefreshIfChanged();
    const std::vector<unsigned> selection = Selection();
    DbuSourcePosition position;
    // A double click or a key can get here without the menu's check, so the condition is tested
    // again.
    if (selection.size() != 1 || !model_.GetRowSourcePosition(selection[0], &position)) {
        MessageBeep(0xFFFFFFFF);
        return;
    }
    if (!editor_) return;
    // Recorded before OpenFile moves the editor away, so that the history holds the place the user
    // came from.
    if (IfPositionHistory* history = IfPositionHistoryDB::Instance().GetHistory("TevraTextEditor"))
        history->AddCurrentPosition();
    IfUnknown* document = nullptr;
    const int status = editor_->OpenFile(position.file, 1, &document);
    // Only the low 16 bits decide: 0x10000 passes, 0x10001 fails. A document handed out along with
    // a failure must still be released.
    if ((status & 0xFFFF) != 0 || !document) {
        if (document) document->Release();
        return;
    }
    void* found = nullptr;
    const bool hasView = document->QueryInterface(IfEditorViewCLSID(), &found) && found;
    // The view has its own reference by now, so the document can go whether or not the query
    // succeeded.
    document->Release();
    if (!hasView) return;
    auto* view = static_cast<IfEditorView*>(found);
    // The column is passed with one high bit set: column 5 goes out as 0x10000005. The unsigned
    // cast keeps the OR free of sign trouble.
    const int caret[2] = {position.line, static_cast<int>(static_cast<uint32_t>(position.column) | 0x10000000u)};
    view->SetCaret(caret);
    view->Activate();
    view->Release();
}

void DbuBpMfcView::Edit() {
    model_.RefreshIfChanged();
    const std::vector<unsigned> selection = Selection();
    DbuBpAbstractView::Row row{};
    // With several rows selected, the topmost one is edited. An empty selection does nothing.
    if (selection.empty() || !model_.GetRow(selection[0], row)) return;
    RunDialog(row.category, row.descr);
}

void DbuBpMfcView::NewBreakpoint(UINT id) {
    const std::vector<DkUserBreakCategoryProvider*> categories = DkGetUserBreakCategoryProviders();
    const unsigned index = id - kDbuBpCmdNewFirst;
    // The category may have gone since the menu was built; an index past the end is then ignored.
    // The null descriptor means that there is no existing breakpoint to edit.
    if (index < categories.size()) RunDialog(categories[index], nullptr);
}

// The dialog's OK posts kernel event 9, and a refill then would delete the
// descriptor the dialog still holds: the list waits for the dialog.
void DbuBpMfcView::RunDialog(DkUserBreakCategoryProvider* category, BfUserBreakpointDescr* descr) {
    inDialog_ = true;
    refreshPending_ = false;
    {
        // The inner block destroys the dialog before the refresh below can delete the descriptor
        // it was given.
        DbuBpDialog dialog(category, descr, this);
        dialog.DoModal();
    }
    inDialog_ = false;
    if (refreshPending_) {
        refreshPending_ = false;
        Refresh();
    }
}

// --- the factory

DbuBpWndFactory::DbuBpWndFactory() : IfPersistentDockWndFactory(kFactoryName, IfPreferedPos()) {}

DbuBpWndFactory::~DbuBpWndFactory() {
    // Windows made by this factory are closed while the factory still exists, as they are looked
    // up by its name.
    IfDesktop& desktop = IfDesktop::Instance();
    if (desktop.FactoryHasVisibleWindows(kFactoryName)) desktop.CloseWindowsFromFactory(kFactoryName, true);
}

void* DbuBpWndFactory::GetResourceModule() const { return GetResourceInstance(); }

CWnd* DbuBpWndFactory::CreateWnd(HWND parent) {
    if (closed_) return nullptr;
    std::unique_ptr<CObject> object(RUNTIME_CLASS(IfDockableFrameWnd)->CreateObject());
    auto* frame = dynamic_cast<IfDockableFrameWnd*>(object.get());
    if (!frame) return nullptr;
    frame->SetDockingWnd(parent);
    CWnd* parentWnd = CWnd::FromHandle(parent);
    CCreateContext context;
    // The frame creates its view from this class, which is why DbuBpMfcView needs the
    // dynamic-creation macros.
    context.m_pNewViewClass = RUNTIME_CLASS(DbuBpMfcView);
    context.m_pCurrentFrame = CFrameWnd::ParentFrameOf(parentWnd);
    if (!frame->Create(nullptr, nullptr, WS_CHILD | WS_CLIPCHILDREN, CRect(), parentWnd, nullptr, 0, &context))
        return nullptr;
    // The live window goes to the caller. Without letting go here, the unique_ptr would delete it
    // on return; until this point it cleans up after a failure.
    object.release();
    return frame;
}

bool DbuBpWndFactory::OwnsWindow(CWnd* window) const { return dynamic_cast<DbuBpMfcView*>(window) != nullptr; }

bool DbuBpWndFactory::IsFactoryWindow(CWnd* window) const { return dynamic_cast<DbuBpMfcView*>(window) != nullptr; }

bool DbuBpWndFactory::GetPreferedPosition(IfPreferedPos& position, std::list<std::string>& neighbours, CPoint&) const {
    // The qualified call reaches the framework's version. Unqualified, it would choose the
    // two-argument override below, which calls back here without end.
    if (IfPersistentDockWndFactory::GetPreferedPosition(position, neighbours)) return true;
    position.side = static_cast<IfPreferedPos::Side>(3);
    for (const char* name : {"Build", "Find-in-Files", "Tool-Output", "Debug-Log"}) neighbours.push_back(name);
    return true;
}

bool DbuBpWndFactory::GetPreferedPosition(IfPreferedPos& position, std::list<std::string>& neighbours) const {
    // Filler for the longer overload, which leaves the point untouched.
    CPoint point;
    return GetPreferedPosition(position, neighbours, point);
}

std::string DbuBpWndFactory::GetTitle() const { return LoadStr(kWindowTitle); }

IfShownWindow* DbuBpWndFactory::CreateContent() {
    CWnd* frame = CreateWnd(AfxGetMainWndHandle());
    if (!frame) return nullptr;
    // The docking framework captions the frame with the factory's title.
    frame->SetWindowText(GetTitle());
    // Null when the frame does not implement the desktop's window interface.
    return dynamic_cast<IfShownWindow*>(frame);
}

void DbuBpWndFactory::OnNotify(int event) {
    // Blocks later CreateWnd calls; this handler leaves windows that are already open alone.
    if (event == 20) closed_ = true;
}

// --- the View-menu command

bool DbuBpCmdHandler::OnCommand(unsigned id) {
    // False tells the caller that the command is not ours.
    if (id != kDbuBpCmdOpenWindow) return false;
    IfDesktop::Instance().CreateWnd(kFactoryName, true);
    return true;
}

bool DbuBpCmdHandler::OnUpdateCommand(IfCmdUI& ui) {
    if (ui.m_nID != kDbuBpCmdOpenWindow) return false;
    ui.Enable(g_available);
    return true;
}

void* DbuBpCmdHandler::GetResourceModule() const { return GetResourceInstance(); }

// --- start

namespace {
// Not an owner: it points at the static factory inside DbuInitBreakpointsWindowImpl and stays null
// until that has run.
DbuBpWndFactory* g_factory = nullptr;
}  // namespace

void DbuInitBreakpointsWindow() { DbuInitBreakpointsWindowImpl(); }

void DbuInitBreakpointsWindowImpl() {
    g_available = true;
    static IfMenuPart menuPart("IP_VIEW_DBU_BREAKPOINTS", static_cast<int>(kViewMenu));
    menuPart.Show();
    // Built before ReapplyDesktop, which reopens saved windows and needs their factory. Being
    // static, the menu part and the factory are made once; a second call only shows the menu and
    // applies the desktop again.
    static DbuBpWndFactory factory;
    g_factory = &factory;
    IfDesktop::Instance().ReapplyDesktop();
}

DbuBpWndFactory* DbuBreakpointsWindowFactory() { return g_factory; }

// Only greys the menu command; the factory and the menu part remain.
void DbuResetBreakpointsWindowAvailability() { g_available = false; }
