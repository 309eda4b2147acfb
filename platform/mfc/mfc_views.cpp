// Views, frames, menus, image lists and command routing of the MFC
// substitute, and a person's hands on lists and popup menus.
#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/ide/corvane_desktop.h"
#include "platform/mfc/mfc.h"
#include "platform/mfc/mfc_test_controls.h"
#include "resources/image_resources.h"
#include "resources/menu_resources.h"

namespace {
// Models windows, lists and menus as in-process objects whose handles are their own addresses, the
// main window excepted. Messages enter through WindowProc; commands and their enable queries
// travel through OnCmdMsg, from the focused window up to the main frame. A popup menu first asks
// its owner about each command, then logs its text and takes the next scripted choice from a queue
// shared under one mutex. The functions that play a person's part set the focus and then use the
// same messages and item states, so a list's notifications reach its own handler first and its
// parent second.
const int kRowHeight = 16;

// A scripted choice: a command id, or the item's text as a person reads it.
struct Choice {
    // An id of 0 with empty text means no choice. When text is set, TrackPopupMenuEx looks by text
    // and ignores the id.
    UINT id = 0;
    std::string text;
};
// The mutex guards both containers: the log of shown menus, kept until taken or reset, and the
// choices, used up one per tracked menu from the front.
struct Popups {
    std::mutex mutex;
    std::vector<std::string> shown;
    std::deque<Choice> choices;
};
Popups& P() {
    static Popups popups;
    return popups;
}

// The main window: commands go to the focused window and its parents, then
// to the IDE's global command targets.
class MainFrame : public CFrameWnd {
public:
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override {
        // Stopping at this frame keeps the walk from calling this same function again without end.
        for (CWnd* w = CWnd::GetFocus(); w && w != this; w = w->GetParent())
            if (w->OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
        if (CWnd::OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
        IfCmdUI ui(id);
        if (code == CN_UPDATE_COMMAND_UI) {
            // FALSE tells CCmdUI::DoUpdate that nobody answered, so it can go on to its own test
            // for a handler.
            if (!IfQueryCommand(id, ui)) return FALSE;
            static_cast<CCmdUI*>(extra)->Enable(ui.enabled);
            return TRUE;
        }
        if (code != CN_COMMAND) return FALSE;
        // A non-null handlerInfo only asks whether the command has a handler, so it must be
        // queried here and not run.
        if (handlerInfo) return IfQueryCommand(id, ui);
        return IfRunCommand(id);
    }
};
MainFrame& Main() {
    static MainFrame frame;
    return frame;
}

// Writes one line per item, and a popup's items two spaces deeper below its title. A popup "Edit"
// holding a grayed "Cut" gives "Edit >" and then "  Cut  (disabled)".
void Render(const CMenu& menu, const std::string& indent, std::string& out) {
    for (const CMenu::Item& item : menu.Items()) {
        if (item.separator) {
            out += indent + "----\n";
        } else if (item.popup) {
            out += indent + IfPlainText(item.text) + " >\n";
            Render(*item.popup, indent + "  ", out);
        } else {
            out += indent + IfPlainText(item.text) + (item.grayed ? "  (disabled)" : "") + "\n";
        }
    }
}

// As WM_INITMENUPOPUP: each command asks the owner whether it can run now.
void UpdateItems(CMenu& menu, CWnd* owner) {
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        const CMenu::Item& item = menu.Items()[i];
        if (item.separator) continue;
        if (item.popup) {
            UpdateItems(*item.popup, owner);
            continue;
        }
        CCmdUI ui(item.id);
        // TRUE disables an item whose command finds no handler along the owner's route.
        ui.DoUpdate(owner, TRUE);
        // A copy, because the ModifyMenu call below writes to the very item this text may come
        // from.
        const std::string text = ui.textChanged ? ui.text : item.text;
        // By position, since a search by command would stop at the first item with this id,
        // perhaps in another popup. The gray flag is written on each pass, so an item that can run
        // again is enabled again.
        menu.ModifyMenu(static_cast<UINT>(i), MF_BYPOSITION | (ui.enabled ? 0u : static_cast<UINT>(MF_GRAYED)), item.id,
                        text.c_str());
    }
}

// Depth first, and the first match wins. Both texts go through IfPlainText, so the caller may pass
// the text with or without its marks. A popup's own title never matches.
const CMenu::Item* FindText(const CMenu& menu, const std::string& text) {
    for (const CMenu::Item& item : menu.Items()) {
        if (item.popup) {
            if (const CMenu::Item* found = FindText(*item.popup, text)) return found;
        } else if (!item.separator && IfPlainText(item.text) == IfPlainText(text)) {
            return &item;
        }
    }
    return nullptr;
}

const CMenu::Item* FindCommand(const CMenu& menu, UINT id) {
    for (const CMenu::Item& item : menu.Items()) {
        if (item.popup) {
            // Separators are passed over because ModifyMenu can turn an item into one while its
            // old id stays in place.
            if (const CMenu::Item* found = FindCommand(*item.popup, id)) return found;
        } else if (!item.separator && item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

// Turns a key into LVN_KEYDOWN. The structure lives on this stack frame, so a handler may use its
// address only during the call.
void NotifyKey(CListCtrl& list, UINT key) {
    NMLVKEYDOWN nm{};
    nm.hdr = {list.GetSafeHwnd(), static_cast<uintptr_t>(list.GetDlgCtrlID()), LVN_KEYDOWN};
    nm.wVKey = static_cast<unsigned short>(key);
    list.SendNotify(&nm);
}
}  // namespace

// --- windows

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            return OnCommand(wParam, lParam);
        case WM_NOTIFY: {
            LRESULT result = 0;
            // The sender gets the value the handler put in result; the BOOL that OnNotify returns
            // is dropped.
            OnNotify(wParam, lParam, &result);
            return result;
        }
        case WM_SETFONT:
            font_ = reinterpret_cast<const void*>(wParam);
            return 0;
        case WM_COMMANDHELP:
            return OnCommandHelp(wParam, lParam);
        case WM_SIZE:
            // Width and height travel as the two 16-bit halves of lParam, so each is stored as a
            // value from 0 to 65535.
            cx_ = LOWORD(static_cast<uintptr_t>(lParam));
            cy_ = HIWORD(static_cast<uintptr_t>(lParam));
            return 0;
        default:
            return 0;
    }
}

BOOL CWnd::OnCmdMsg(UINT, int, void*, void*) { return FALSE; }

// The control that sent it had its chance first (CListCtrl::SendNotify).
BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

// The handle is the window's address taken as a CWnd pointer, which is what FromHandle casts back
// to. The main window is the exception and uses the handle from AfxGetMainWndHandle.
HWND CWnd::GetSafeHwnd() const {
    if (this == &Main()) return AfxGetMainWndHandle();
    return const_cast<CWnd*>(this);
}

CWnd* CWnd::FromHandle(HWND handle) {
    if (!handle) return nullptr;
    if (handle == AfxGetMainWndHandle()) return &Main();
    return static_cast<CWnd*>(handle);
}

void CWnd::GetClientRect(CRect* rect) const {
    if (rect) *rect = CRect(0, 0, cx_, cy_);
}

void CWnd::ClientToScreen(CPoint* point) const {
    if (!point) return;
    // Adds up the origins from this window to the outermost parent. Point (1,1) in a child at
    // (10,20) of a frame at (100,50) becomes (111,71).
    for (const CWnd* w = this; w; w = w->parent_) {
        point->x += w->x_;
        point->y += w->y_;
    }
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL) {
    // The window may change where it goes and how large it becomes.
    WINDOWPOS position;
    position.x = x;
    position.y = y;
    position.cx = width;
    position.cy = height;
    // The handler gets the address of position and may edit it, so the members are set from it
    // only after this call.
    SendMessage(WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position));
    x_ = position.x;
    y_ = position.y;
    // The size is stored by the WM_SIZE case of CWnd::WindowProc, not here. An override that keeps
    // the message from the base class leaves cx_ and cy_ at their old values. The new origin is
    // already in place when the handler runs.
    SendMessage(WM_SIZE, 0, MAKELPARAM(position.cx, position.cy));
}

CWnd* AfxGetMainWnd() { return &Main(); }

// --- report lists

int CListCtrl::InsertColumn(int column, const std::string& heading, int format, int width) {
    const int at = InsertColumn(column, heading);
    // The heading is already in, so headers_ counts the new column. Padding first makes begin() +
    // at a valid place, and the resize after the insert drops the spare. With widths 50 and 60, a
    // width of 30 at column 0 goes from 50,60,0 to 30,50,60,0 and ends as 30,50,60.
    if (static_cast<int>(widths_.size()) < static_cast<int>(headers_.size())) widths_.resize(headers_.size(), 0);
    widths_.insert(widths_.begin() + at, width);
    widths_.resize(headers_.size());
    if (formats_.size() < headers_.size()) formats_.resize(headers_.size(), LVCFMT_LEFT);
    formats_.insert(formats_.begin() + at, format);
    formats_.resize(headers_.size());
    return at;
}

int CListCtrl::GetColumnFormat(int column) const {
    if (column < 0 || column >= static_cast<int>(headers_.size())) return -1;
    // A column added without a format may have no entry in formats_ yet and counts as
    // left-aligned; -1 is kept for columns that do not exist.
    return column < static_cast<int>(formats_.size()) ? formats_[column] : LVCFMT_LEFT;
}

BOOL CListCtrl::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= static_cast<int>(headers_.size())) return FALSE;
    // Columns that had no width recorded get 0, which makes widths_[column] a valid element.
    widths_.resize(headers_.size(), 0);
    widths_[column] = width;
    return TRUE;
}

int CListCtrl::GetColumnWidth(int column) const {
    return column >= 0 && column < static_cast<int>(widths_.size()) ? widths_[column] : 0;
}

int CListCtrl::InsertItem(UINT mask, int index, const std::string& text, UINT state, UINT stateMask, int image,
                          LPARAM data) {
    // The mask decides which arguments count: without LVIF_TEXT the text is empty, and without
    // LVIF_IMAGE the image is -1.
    const int at = InsertItem(index, (mask & LVIF_TEXT) ? text : std::string(), (mask & LVIF_IMAGE) ? image : -1);
    Item& item = items_[at];
    // Changes only the bits in stateMask. It writes the item directly, with no call to
    // ItemStateChanged.
    if (mask & LVIF_STATE) item.state = (item.state & ~stateMask) | (state & stateMask);
    if (mask & LVIF_PARAM) item.data = static_cast<DWORD_PTR>(data);
    return at;
}

DWORD CListCtrl::SetExtendedStyle(DWORD style) {
    const DWORD old = exStyle_;
    exStyle_ = style;
    return old;
}

CImageList* CListCtrl::SetImageList(CImageList* images, int which) {
    // Only the small image list is kept; a request for another kind changes nothing and returns
    // null.
    if (which != LVSIL_SMALL) return nullptr;
    CImageList* old = smallImages_;
    smallImages_ = images;
    return old;
}

CImageList* CListCtrl::GetImageList(int which) const { return which == LVSIL_SMALL ? smallImages_ : nullptr; }

int CListCtrl::GetScrollPos(int bar) const { return bar == SB_VERT ? top_ : 0; }

// Counts whole rows only, so a height of 100 holds 6. The minimum of 1 lets EnsureVisible work in
// a list that has no height yet.
int CListCtrl::GetCountPerPage() const { return std::max(1, cy_ / kRowHeight); }

// Ten items on a page of six allow a top row of 4 at most. With fewer items than a page the limit
// is negative and the outer max makes it 0.
void CListCtrl::ClampTop() { top_ = std::max(0, std::min(top_, GetItemCount() - GetCountPerPage())); }

BOOL CListCtrl::Scroll(CSize size) {
    // The distance is in pixels and the division drops the remainder: 40 moves two rows, while 15
    // either way moves none.
    top_ += size.cy / kRowHeight;
    ClampTop();
    return TRUE;
}

BOOL CListCtrl::EnsureVisible(int index, BOOL) {
    if (index < 0 || index >= GetItemCount()) return FALSE;
    if (index < top_) top_ = index;
    // Brings the item in as the last full row: item 9 on a page of six gives a top row of 4.
    if (index >= top_ + GetCountPerPage()) top_ = index - GetCountPerPage() + 1;
    ClampTop();
    return TRUE;
}

BOOL CListCtrl::GetItemRect(int index, CRect* rect, UINT) const {
    if (index < 0 || index >= GetItemCount() || !rect) return FALSE;
    // Measured from the first shown row, so a row scrolled off above has a negative top: index 2
    // with top_ at 5 gives -48.
    const int top = (index - top_) * kRowHeight;
    *rect = CRect(0, top, cx_, top + kRowHeight);
    return TRUE;
}

BOOL CListCtrl::Update(int index) { return index >= 0 && index < GetItemCount(); }

LRESULT CListCtrl::SendNotify(void* header) {
    LRESULT result = 0;
    // A TRUE from the list's own handler ends the matter and the parent is not told. With neither
    // handler answering the result stays 0.
    if (OnChildNotify(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(header), &result)) return result;
    if (parent_) parent_->OnNotify(static_cast<WPARAM>(id_), reinterpret_cast<LPARAM>(header), &result);
    return result;
}

LRESULT CListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_KEYDOWN) return CWnd::WindowProc(message, wParam, lParam);
    // The key leaves as a notification and does not reach CWnd::WindowProc.
    NotifyKey(*this, static_cast<UINT>(wParam));
    return 0;
}

// The index must be that of an existing item, as it is used unchecked. The item's data is copied
// before sending, so the message stays complete even if a handler removes the item.
void CListCtrl::ItemStateChanged(int index, UINT oldState, UINT newState) {
    NMLISTVIEW nm{};
    nm.hdr = {GetSafeHwnd(), static_cast<uintptr_t>(id_), LVN_ITEMCHANGED};
    nm.iItem = index;
    nm.uOldState = oldState;
    nm.uNewState = newState;
    nm.uChanged = LVIF_STATE;
    nm.lParam = static_cast<LPARAM>(items_[index].data);
    SendNotify(&nm);
}

// CFrameWnd::Create calls this before it takes the view over, and then copies cs.style into the
// view, so the style set here is the one that lasts.
BOOL CListView::PreCreateWindow(CREATESTRUCT& cs) {
    // A list view is a report unless told otherwise.
    if ((cs.style & LVS_TYPEMASK) == 0) cs.style |= LVS_REPORT;
    kind_ = kWndListView;
    return TRUE;
}

// --- command updates

void CCmdUI::DoUpdate(CWnd* target, BOOL disableIfNoHandler) {
    // Cleared first, so that after the update pass it shows whether this target answered. A null
    // target leaves the enabled state untouched.
    enableChanged = false;
    if (!target) return;
    target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    // No answer to the update, so a second pass asks whether anyone handles the command at all.
    // Passing &info marks it as a question, which MainFrame answers without running the command;
    // the value of info is not read.
    if (disableIfNoHandler && !enableChanged) {
        int info = 0;
        Enable(target->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
    }
}

// --- image lists

BOOL CImageList::Create(const char* bitmapName, int width, int, COLORREF mask) {
    const BitmapResource* bitmap = bitmapName ? FindBitmapResource(bitmapName) : nullptr;
    // Refused before glyphs_ is cleared, so a failed call keeps the earlier images. A width of 0
    // would also keep the loop below from ever advancing.
    if (!bitmap || width <= 0) return FALSE;
    glyphs_.clear();
    // Images of another width than the bitmap was drawn for come out blank.
    for (int x = 0; x + width <= bitmap->width; x += width) {
        const size_t index = static_cast<size_t>(x / width);
        // A blank still takes its place, so image numbers and the count follow the bitmap's width:
        // 70 pixels at width 16 make four images, and the last 6 pixels are ignored.
        glyphs_.push_back(width == bitmap->imageWidth && index < bitmap->glyphs.size() ? bitmap->glyphs[index]
                                                                                       : std::string(2, ' '));
    }
    width_ = width;
    mask_ = mask;
    return TRUE;
}

std::string CImageList::Glyph(int image) const {
    return image >= 0 && image < GetImageCount() ? glyphs_[static_cast<size_t>(image)] : std::string();
}

// --- menus

CMenu::CMenu() = default;
// Each item owns its popup through a unique_ptr, so destroying a menu frees the whole tree below
// it.
CMenu::~CMenu() = default;

namespace {
void Fill(CMenu& menu, const std::vector<MenuItemResource>& items) {
    for (const MenuItemResource& item : items) {
        // An item with text but id 0 is a popup that has no items yet; id 0 without text is a
        // separator.
        if (!item.popup.empty() || (item.id == 0 && !item.text.empty())) {
            menu.AppendMenu(MF_POPUP, 0, item.text.c_str());
            // AppendMenu puts the new popup last, so the last position is the one to fill.
            Fill(*menu.GetSubMenu(menu.GetMenuItemCount() - 1), item.popup);
        } else if (item.id == 0) {
            menu.AppendMenu(MF_SEPARATOR);
        } else {
            menu.AppendMenu(MF_STRING, item.id, item.text.c_str());
        }
    }
}
}  // namespace

BOOL CMenu::LoadMenu(UINT id) {
    const MenuResource* resource = FindMenuResource(id);
    // An unknown id leaves the present items alone; a known one replaces them all.
    if (!resource) return FALSE;
    items_.clear();
    Fill(*this, resource->items);
    return TRUE;
}

BOOL CMenu::DestroyMenu() {
    items_.clear();
    return TRUE;
}

UINT CMenu::GetMenuItemID(int position) const {
    // The largest UINT stands for both a position out of range and a popup, while a separator
    // gives 0.
    if (position < 0 || position >= GetMenuItemCount()) return static_cast<UINT>(-1);
    const Item& item = items_[static_cast<size_t>(position)];
    if (item.popup) return static_cast<UINT>(-1);
    return item.separator ? 0 : item.id;
}

CMenu* CMenu::GetSubMenu(int position) const {
    if (position < 0 || position >= GetMenuItemCount()) return nullptr;
    // Null for an item that is no popup. The pointer belongs to the item and dies with it, so it
    // must not be kept across RemoveMenu or LoadMenu.
    return items_[static_cast<size_t>(position)].popup.get();
}

CMenu::Item* CMenu::Find(UINT item, UINT flags, CMenu** owner, size_t* index) {
    // A position refers to this menu alone, whereas a command is searched for through all nested
    // popups.
    if (flags & MF_BYPOSITION) {
        if (item >= items_.size()) return nullptr;
        *owner = this;
        *index = item;
        return &items_[item];
    }
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].popup) {
            // The recursive call sets owner to the popup that holds the item, which RemoveMenu
            // needs to erase from the right list. Both outputs are written only when something is
            // found.
            if (Item* found = items_[i].popup->Find(item, flags, owner, index)) return found;
        } else if (!items_[i].separator && items_[i].id == item) {
            *owner = this;
            *index = i;
            return &items_[i];
        }
    }
    return nullptr;
}

int CMenu::GetMenuString(UINT item, std::string& out, UINT flags) const {
    CMenu* owner = nullptr;
    size_t index = 0;
    // Find is shared with the methods that change items and so is not const; nothing is modified
    // here.
    const Item* found = const_cast<CMenu*>(this)->Find(item, flags, &owner, &index);
    out = found ? found->text : std::string();
    return static_cast<int>(out.size());
}

BOOL CMenu::AppendMenu(UINT flags, uintptr_t id, const char* text) {
    Item item;
    item.separator = (flags & MF_SEPARATOR) != 0;
    item.grayed = (flags & MF_GRAYED) != 0;
    item.text = text ? text : "";
    // The id argument is not used for a popup. It starts empty and is filled through GetSubMenu.
    if (flags & MF_POPUP)
        item.popup = std::make_unique<CMenu>();
    else if (!item.separator)
        item.id = static_cast<UINT>(id);
    items_.push_back(std::move(item));
    return TRUE;
}

BOOL CMenu::ModifyMenu(UINT item, UINT flags, uintptr_t id, const char* text) {
    CMenu* owner = nullptr;
    size_t index = 0;
    Item* found = Find(item, flags, &owner, &index);
    if (!found) return FALSE;
    found->separator = (flags & MF_SEPARATOR) != 0;
    // The flags replace the old state in full, so leaving out MF_GRAYED enables the item.
    found->grayed = (flags & MF_GRAYED) != 0;
    if (!found->popup && !found->separator) found->id = static_cast<UINT>(id);
    // Null keeps the present text, unlike AppendMenu, where it means an empty one.
    if (text) found->text = text;
    return TRUE;
}

BOOL CMenu::RemoveMenu(UINT item, UINT flags) {
    CMenu* owner = nullptr;
    size_t index = 0;
    if (!Find(item, flags, &owner, &index)) return FALSE;
    // A popup removed is not destroyed in Windows; here it goes with its item.
    owner->items_.erase(owner->items_.begin() + static_cast<long>(index));
    return TRUE;
}

BOOL CMenu::TrackPopupMenuEx(UINT flags, int x, int y, CWnd* owner, void*) {
    // Returns before anything is logged, and a scripted choice stays queued for the next menu.
    if (!owner || items_.empty()) return FALSE;
    // Must come before Render and the grayed test below, as both read the states it sets.
    UpdateItems(*this, owner);
    std::string shown = "popup at " + std::to_string(x) + "," + std::to_string(y) + ":\n";
    Render(*this, "  ", shown);
    Choice choice;
    {
        // The lock ends with this block, before the command is sent. A handler that opens another
        // popup takes the same mutex, which cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(P().mutex);
        P().shown.push_back(shown);
        if (!P().choices.empty()) {
            choice = P().choices.front();
            P().choices.pop_front();
        }
    }
    const Item* item = !choice.text.empty() ? FindText(*this, choice.text)
                       : choice.id         ? FindCommand(*this, choice.id)
                                           : nullptr;
    // A person cannot choose a disabled item: the menu just closes.
    if (!item || item->grayed) return (flags & TPM_RETURNCMD) ? 0 : TRUE;
    // The caller asked for the id as the return value, so no WM_COMMAND goes to the owner.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(item->id);
    owner->SendMessage(WM_COMMAND, MAKEWPARAM(item->id, 0), 0);
    return TRUE;
}

// --- frames

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
    // Called while the frame still has its view.
    IfWindowClosed(this);
    // The view goes before the frame it points to.
    view_.reset();
}

BOOL CFrameWnd::Create(const char*, const char* title, DWORD style, const CRect& rect, CWnd* parent, const char*, DWORD,
                       CCreateContext* context) {
    style_ = style;
    text_ = title ? title : "";
    parent_ = parent;
    x_ = rect.left;
    y_ = rect.top;
    cx_ = rect.Width();
    cy_ = rect.Height();
    // A frame without a view class is complete at this point and counts as a success.
    if (!context || !context->m_pNewViewClass) return TRUE;
    std::unique_ptr<CObject> object(context->m_pNewViewClass->CreateObject());
    auto* view = dynamic_cast<CWnd*>(object.get());
    // Until release() below, the unique_ptr frees the object on each failing return. The frame's
    // own style, text and position stay set even then.
    if (!view) return FALSE;
    CREATESTRUCT cs;
    cs.style = WS_CHILD | WS_VISIBLE | WS_BORDER;
    cs.cx = cx_;
    cs.cy = cy_;
    if (!view->PreCreateWindow(cs)) return FALSE;
    // Ownership passes to view_ only now that the view has accepted its creation.
    object.release();
    view_.reset(view);
    view->style_ = cs.style;
    view->parent_ = this;
    view->id_ = AFX_IDW_PANE_FIRST;
    // The size is the frame's own; a change PreCreateWindow made to cs.cx or cs.cy is not used.
    view->cx_ = cx_;
    view->cy_ = cy_;
    // Last, so that the view's first update already finds its parent, id, style and size.
    if (auto* initial = dynamic_cast<CView*>(view)) initial->OnInitialUpdate();
    return TRUE;
}

CFrameWnd* CFrameWnd::ParentFrameOf(const CWnd* window) {
    // The search starts at the parent, so a frame is never reported as its own parent frame.
    for (CWnd* w = window ? window->GetParent() : nullptr; w; w = w->GetParent())
        if (auto* frame = dynamic_cast<CFrameWnd*>(w)) return frame;
    return nullptr;
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
    // The view has the first chance at a command, before the frame itself.
    if (view_ && view_->OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
    return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
}

void CFrameWnd::ShownContents(std::string& out) const {
    if (!view_) return;
    const std::string line = view_->ShownLine();
    if (!line.empty()) out += line + "\n";
}

IMPLEMENT_DYNCREATE(IfDockableFrameWnd)

// --- a person's hands

std::vector<std::string> AfxTakePopupMenus() {
    std::lock_guard<std::mutex> lock(P().mutex);
    std::vector<std::string> out;
    // Swapping under the lock empties the log in the same step, so a menu is handed out only once.
    out.swap(P().shown);
    return out;
}

void AfxScriptPopupChoice(UINT id) {
    std::lock_guard<std::mutex> lock(P().mutex);
    // Choices queue up: two calls in a row answer the next two menus in that order. An id of 0
    // dismisses one menu and is used up by it.
    P().choices.push_back({id, std::string()});
}

void AfxScriptPopupChoice(const std::string& text) {
    std::lock_guard<std::mutex> lock(P().mutex);
    P().choices.push_back({0, text});
}

void AfxResetPopupMenus() {
    std::lock_guard<std::mutex> lock(P().mutex);
    P().shown.clear();
    P().choices.clear();
}

void AfxUserClickItem(CListCtrl& list, int item, bool control) {
    // The list takes the focus even when the click misses every item.
    list.SetFocus();
    if (item < 0 || item >= list.GetItemCount()) return;
    if (control) {
        // The XOR flips only the selected bit of this item and leaves the other items alone.
        list.SetItemState(item, list.GetItemState(item, LVIS_SELECTED) ^ LVIS_SELECTED, LVIS_SELECTED);
    } else {
        // The others are deselected first, so at no time are the old and the new item selected
        // together. The count is read on each turn because a handler may change the list.
        for (int i = 0; i < list.GetItemCount(); ++i)
            if (i != item && list.GetItemState(i, LVIS_SELECTED)) list.SetItemState(i, 0, LVIS_SELECTED);
        list.SetItemState(item, LVIS_SELECTED, LVIS_SELECTED);
    }
    // Checked again, since a handler told of the selection change can have removed rows.
    if (item < list.GetItemCount()) list.SetItemState(item, LVIS_FOCUSED, LVIS_FOCUSED);
}

void AfxUserClickCheckBox(CListCtrl& list, int item) {
    list.SetFocus();
    if (item < 0 || item >= list.GetItemCount()) return;
    const UINT image = list.GetItemState(item, LVIS_STATEIMAGEMASK);
    // State image 0 means the item has no check box to click.
    if (!image) return;
    // State image 2 is checked and 1 unchecked; whatever is not 2 becomes 2.
    list.SetItemState(item, INDEXTOSTATEIMAGEMASK(image == INDEXTOSTATEIMAGEMASK(2) ? 1 : 2), LVIS_STATEIMAGEMASK);
}

void AfxUserDoubleClickItem(CListCtrl& list, int item) {
    AfxUserClickItem(list, item);
    CRect rect;
    list.GetItemRect(item, &rect, LVIR_BOUNDS);
    // The point lies one pixel inside the row's corner: item 3 with item 1 at the top has its row
    // at 32, so the message carries (1,33).
    list.SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(rect.left + 1, rect.top + 1));
}

void AfxUserPressKey(CListCtrl& list, UINT key) {
    list.SetFocus();
    // Repeat count 1.
    list.SendMessage(WM_KEYDOWN, key, 1);
}

void AfxUserContextMenu(CWnd& window, int x, int y) {
    window.SetFocus();
    // The coordinates are packed into 16-bit halves, so the keyboard's (-1,-1) arrives with both
    // halves 0xFFFF.
    window.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window.GetSafeHwnd()), MAKELPARAM(x, y));
}

void AfxUserScrollTo(CListCtrl& list, int topIndex) {
    CRect row;
    // An empty list has no row to measure and falls back to the fixed height. Going from row 2 to
    // row 7 asks for 5 * 16 = 80 pixels, which Scroll turns back into five rows and then limits to
    // the last full page.
    const int height = list.GetItemRect(list.GetTopIndex(), &row, LVIR_BOUNDS) ? row.Height() : kRowHeight;
    list.Scroll(CSize(0, (topIndex - list.GetTopIndex()) * height));
}
