// Windows, dialogs and property sheets of the MFC substitute.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <limits>

#include "platform/ide/corvane_test_controls.h"
#include "platform/mfc/mfc.h"
#include "platform/mfc/mfc_test_controls.h"
#include "resources/dialog_resources.h"
#include "resources/image_resources.h"

namespace {
// Keeps windows as in-memory objects: controls hold their text, state and rows, draw themselves as
// lines of text and report changes straight to their parent's OnCommand. A dialog builds its
// controls from a template, fills them through DoDataExchange and lets a script act on them until
// EndDialog clears open_. A property sheet runs a similar cycle around its active page. The
// controls a window makes are held in its owned_, while controls_ maps an id to the window now
// answering for it, perhaps a member that took the id over. This pointer is the one focus shared
// by all windows.
CWnd* g_focus = nullptr;

// The separator goes before each column but the first: "a" and "b" give "a | b", and no columns
// give an empty string.
std::string Join(const std::vector<std::string>& columns) {
    std::string out;
    for (size_t i = 0; i < columns.size(); ++i) out += (i ? " | " : "") + columns[i];
    return out;
}

template <class Control>
Control* Make() {
    return new Control;
}

// The kind picks the C++ class, and the dynamic_casts in PerformAction and DDX_CBIndex depend on
// that choice. Kinds that share a class, such as kWndComboList and kWndCombo, are told apart only
// by kind_, which AddControl sets. The caller takes ownership of the result.
CWnd* NewControl(CWndKind kind) {
    switch (kind) {
        case kWndComboList:
        case kWndCombo:
            return Make<CComboBox>();
        case kWndListBox:
            return Make<CListBox>();
        case kWndListView:
            return Make<CListCtrl>();
        case kWndTreeView:
            return Make<CTreeCtrl>();
        case kWndProgress:
            return Make<CProgressCtrl>();
        default:
            return Make<CWnd>();
    }
}

// Numbered and named templates share one string key, so template 101 is looked up as "101".
std::string KeyOf(UINT id) { return std::to_string(id); }
}  // namespace

// --- CWnd

CWnd::~CWnd() {
    // GetFocus hands this pointer out unchecked, so it must not outlive the window.
    if (g_focus == this) g_focus = nullptr;
    if (parent_) {
        // The id may map to another window by now, a member that took it over or a newer control.
        // Only an entry that still names this window is erased.
        auto it = parent_->controls_.find(id_);
        if (it != parent_->controls_.end() && it->second == this) parent_->controls_.erase(it);
    }
    // Members that took over controls of this window must not point back.
    for (auto& control : controls_)
        if (control.second && control.second->parent_ == this) control.second->parent_ = nullptr;
}

// The control's address travels in lParam. Being nonzero, it keeps CWnd::OnCommand from treating
// the notice as a menu command. A control without a parent tells no one.
void CWnd::Notify(UINT code) {
    if (parent_) parent_->OnCommand(MAKEWPARAM(static_cast<unsigned>(id_), code), reinterpret_cast<LPARAM>(this));
}

// The text is stored before the parent hears of it, so a handler reading the control sees the new
// value. Setting the same text again notifies again, and a handler that writes to its own field is
// entered a second time.
void CWnd::SetWindowText(const std::string& text) {
    text_ = text;
    // An edit field tells its parent of every change, from code or typed.
    if (kind_ == kWndEdit) Notify(EN_CHANGE);
    if (kind_ == kWndCombo) Notify(CBN_EDITCHANGE);
}

BOOL CWnd::ShowWindow(int show) {
    const BOOL was = visible_;
    visible_ = show != SW_HIDE;
    return was;
}

// Returns whether the window was disabled before the call, not whether the call succeeded.
BOOL CWnd::EnableWindow(BOOL enable) {
    const BOOL wasDisabled = !enabled_;
    enabled_ = enable != FALSE;
    // A disabled window gives up the focus, and no other window receives it.
    if (!enabled_ && g_focus == this) g_focus = nullptr;
    return wasDisabled;
}

// Nothing here tests whether the window is visible or enabled; PerformAction does that before it
// calls. The result is null when nothing had the focus.
CWnd* CWnd::SetFocus() {
    CWnd* before = g_focus;
    g_focus = this;
    return before;
}

CWnd* CWnd::GetFocus() { return g_focus; }

// An unknown id is created on the spot, even through a const window, which is why callers here use
// the result without a null test. The new field also joins the control order and so shows up in
// ShownContents. Use ActionTarget where a missing control has to be noticed.
CWnd* CWnd::GetDlgItem(int id) const {
    auto it = controls_.find(id);
    if (it != controls_.end()) return it->second;
    // A control no template names: an edit field, as old templates had.
    return const_cast<CWnd*>(this)->AddControl(id, kWndEdit, std::string());
}

void CWnd::SetDlgItemText(int id, const std::string& text) { GetDlgItem(id)->SetWindowText(text); }

// Unlike GetDlgItem, an unknown id reads as empty text and creates nothing.
std::string CWnd::GetDlgItemText(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? std::string() : it->second->text_;
}

void CWnd::SetWindowPos(int x, int y) {
    x_ = x;
    y_ = y;
}

// There is no queue: the handler has finished by the time this returns, so a caller cannot use it
// to put work off until later.
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    WindowProc(message, wParam, lParam);
    return TRUE;
}

void CWnd::SetCheck(int state) { check_ = state; }

// Text goes straight into text_ rather than through SetWindowText, so no change notices reach the
// parent while a window is being built. The returned pointer stays owned by this window.
CWnd* CWnd::AddControl(int id, CWndKind kind, const std::string& text, bool group) {
    auto control = std::unique_ptr<CWnd>(NewControl(kind));
    control->parent_ = this;
    control->id_ = id;
    control->kind_ = kind;
    control->text_ = text;
    control->group_ = group;
    CWnd* raw = control.get();
    // A control that replaces another with the same id keeps the old place in the order instead of
    // being listed twice.
    if (!controls_.count(id)) order_.push_back(id);
    // The map must name the new control by the time the old owner entry is overwritten. The old
    // control's destructor then finds itself already replaced and leaves the entry alone.
    controls_[id] = raw;
    owned_[id] = std::move(control);
    return raw;
}

// Parent and id are left out because SubclassDlgItem sets them itself. The kind is taken over, so
// a member behaves as the template's control whatever kind it had before.
void CWnd::CopyStateFrom(const CWnd& other) {
    kind_ = other.kind_;
    text_ = other.text_;
    visible_ = other.visible_;
    enabled_ = other.enabled_;
    group_ = other.group_;
    style_ = other.style_;
    exStyle_ = other.exStyle_;
    check_ = other.check_;
    // The window stays where it was.
    x_ = other.x_;
    y_ = other.y_;
    // Rows, selection and headings already put into the template's control are not lost when a
    // member replaces it.
    items_ = other.items_;
    selection_ = other.selection_;
    headers_ = other.headers_;
}

void CWnd::SubclassDlgItem(int id, CWnd* parent) {
    if (!parent) return;
    auto it = parent->controls_.find(id);
    // DDX_Control runs again with every UpdateData, so a member already in place has nothing to
    // take over.
    if (it != parent->controls_.end() && it->second == this) return;
    if (it != parent->controls_.end()) {
        // The replaced control stays alive in the parent's owned_, but its id no longer leads to
        // it. Its state and the focus therefore have to move here.
        CopyStateFrom(*it->second);
        if (g_focus == it->second) g_focus = this;
    } else {
        // The id had no control yet: the member keeps its own state and goes to the end of the
        // order.
        parent->order_.push_back(id);
    }
    parent_ = parent;
    id_ = id;
    parent->controls_[id] = this;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    if (lParam == 0) {
        // A menu's or an accelerator's command: one that became disabled
        // since the menu was drawn is not run.
        if (id == 0) return FALSE;
        // The state starts enabled, so a command for which no update handler speaks up can still
        // run.
        CCmdUI state(id);
        OnCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr);
        // TRUE means the command counts as dealt with, although it did not run.
        if (!state.enabled) return TRUE;
    }
    return OnCmdMsg(id, CN_COMMAND, nullptr, nullptr);
}

LRESULT CWnd::OnCommandHelp(WPARAM, LPARAM) { return 0; }

// Brackets tell the kinds apart: an edit field holding abc reads "[abc]", a button "<abc>", a
// ticked check box "[x] abc". A hidden window gives an empty string, which CDialog::ShownContents
// takes as nothing to print.
std::string CWnd::ShownLine() const {
    if (!visible_) return std::string();
    std::string line;
    switch (kind_) {
        case kWndStatic:
            line = IfPlainText(text_);
            break;
        case kWndEdit:
            line = "[" + text_ + "]";
            break;
        case kWndButton:
            line = "<" + IfPlainText(text_) + ">";
            break;
        case kWndCheck:
            line = std::string(check_ ? "[x] " : "[ ] ") + IfPlainText(text_);
            break;
        case kWndRadio:
            line = std::string(check_ ? "(o) " : "( ) ") + IfPlainText(text_);
            break;
        case kWndGroupBox:
            line = "-- " + IfPlainText(text_) + " --";
            break;
        default:
            line = IfPlainText(text_);
            break;
    }
    if (!enabled_) line += "  (disabled)";
    return line;
}

// --- lists

int CComboBox::AddString(const std::string& text) { return InsertString(-1, text); }

int CComboBox::InsertString(int index, const std::string& text) {
    Item item;
    item.columns.push_back(text);
    // An index out of range, AddString's -1 among them, means the end of the list.
    if (index < 0 || index > GetCount()) index = GetCount();
    items_.insert(items_.begin() + index, item);
    // An entry put at or before the chosen one pushes it down: with entry 2 selected, inserting at
    // 0 makes it 3. No selection is -1, below every index, and stays as it is.
    if (selection_ >= index) ++selection_;
    return index;
}

// An index out of range clears the selection and answers CB_ERR, so passing -1 is the way to
// select nothing. The parent is not told of a choice made from code; for a scripted choice
// PerformAction sends the notice.
int CComboBox::SetCurSel(int index) {
    if (index < 0 || index >= GetCount()) {
        selection_ = -1;
        return CB_ERR;
    }
    selection_ = index;
    // A combo box's edit field shows the chosen entry.
    if (kind_ == kWndCombo) text_ = items_[index].columns[0];
    return index;
}

void CComboBox::GetLBText(int index, std::string& out) const { out = GetLBText(index); }

// The bounds test lets callers pass selection_ as it is: with nothing selected the text is empty.
std::string CComboBox::GetLBText(int index) const {
    return index >= 0 && index < GetCount() ? items_[index].columns[0] : std::string();
}

int CComboBox::SetItemData(int index, DWORD_PTR data) {
    if (index < 0 || index >= GetCount()) return CB_ERR;
    items_[index].data = data;
    return 0;
}

// CB_ERR widened to DWORD_PTR has all bits set, so stored data of that same value cannot be told
// from a failure.
DWORD_PTR CComboBox::GetItemData(int index) const {
    return index >= 0 && index < GetCount() ? items_[index].data : static_cast<DWORD_PTR>(CB_ERR);
}

int CComboBox::DeleteString(int index) {
    if (index < 0 || index >= GetCount()) return CB_ERR;
    items_.erase(items_.begin() + index);
    // Deleting the chosen entry leaves nothing chosen. Deleting one before it moves the index
    // along: selection 3 becomes 2 when entry 1 goes.
    if (selection_ == index)
        selection_ = -1;
    else if (selection_ > index)
        --selection_;
    return GetCount();
}

void CComboBox::ResetContent() {
    items_.clear();
    selection_ = -1;
}

std::string CComboBox::ShownLine() const {
    if (!visible_) return std::string();
    // A closed drop-down list shows its choice; a combo box its edit field.
    std::string line = "[" + (kind_ == kWndCombo ? text_ : GetLBText(selection_)) + " v]";
    if (!enabled_) line += "  (disabled)";
    return line;
}

std::string CListBox::ShownLine() const {
    if (!visible_) return std::string();
    std::string line = "list:";
    // Each entry adds a line break, so the whole list comes back as one string of several lines,
    // with ">" before the chosen entry.
    for (int i = 0; i < GetCount(); ++i) line += std::string("\n    ") + (i == selection_ ? "> " : "  ") + GetLBText(i);
    return line;
}

int CListCtrl::InsertColumn(int column, const std::string& heading) {
    if (column < 0 || column > static_cast<int>(headers_.size())) column = static_cast<int>(headers_.size());
    headers_.insert(headers_.begin() + column, heading);
    return column;
}

BOOL CListCtrl::DeleteColumn(int column) {
    if (column < 0 || column >= static_cast<int>(headers_.size())) return FALSE;
    headers_.erase(headers_.begin() + column);
    // Widths, formats and row texts can each be shorter than the headings, so each is tested
    // against its own size before the erase.
    if (column < static_cast<int>(widths_.size())) widths_.erase(widths_.begin() + column);
    if (column < static_cast<int>(formats_.size())) formats_.erase(formats_.begin() + column);
    for (Item& item : items_)
        if (column < static_cast<int>(item.columns.size())) item.columns.erase(item.columns.begin() + column);
    return TRUE;
}

// Only a report list has a header; for other styles the answer is null and callers must test it.
// The header object belongs to the list and works on the list's own headings, so it must not be
// used after the list is gone.
CHeaderCtrl* CListCtrl::GetHeaderCtrl() {
    if ((style_ & LVS_TYPEMASK) != LVS_REPORT) return nullptr;
    header_.items_ = &headers_;
    return &header_;
}

int CListCtrl::InsertItem(int index, const std::string& text, int image) {
    Item item;
    item.columns.push_back(text);
    item.image = image;
    // New rows of a list with check boxes come unchecked.
    if (exStyle_ & LVS_EX_CHECKBOXES) item.state = INDEXTOSTATEIMAGEMASK(1);
    // Selection and focus are bits in each row's own state. They move with the rows, and no index
    // has to be adjusted here as it is in a combo box.
    if (index < 0 || index > GetItemCount()) index = GetItemCount();
    items_.insert(items_.begin() + index, item);
    return index;
}

BOOL CListCtrl::SetItemText(int index, int column, const std::string& text) {
    if (index < 0 || index >= GetItemCount() || column < 0) return FALSE;
    auto& columns = items_[index].columns;
    // A row is stored only as wide as needed: setting column 3 of a row with one text grows it to
    // four, with empty texts between.
    if (static_cast<int>(columns.size()) <= column) columns.resize(column + 1);
    columns[column] = text;
    return TRUE;
}

std::string CListCtrl::GetItemText(int index, int column) const {
    if (index < 0 || index >= GetItemCount() || column < 0) return std::string();
    const auto& columns = items_[index].columns;
    return column < static_cast<int>(columns.size()) ? columns[column] : std::string();
}

BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask) {
    // -1 is let through here because it stands for all rows; anything lower is refused.
    if (index < -1 || index >= GetItemCount()) return FALSE;
    // One item at most has the focus.
    if (mask & state & LVIS_FOCUSED)
        for (int i = 0; i < GetItemCount(); ++i)
            if (i != index && (items_[i].state & LVIS_FOCUSED)) {
                // The row that loses the focus is reported before the row that gains it.
                const UINT old = items_[i].state;
                items_[i].state &= ~LVIS_FOCUSED;
                ItemStateChanged(i, old, items_[i].state);
            }
    // -1: every item.
    for (int i = index < 0 ? 0 : index; i < (index < 0 ? GetItemCount() : index + 1); ++i) {
        // With a single row the loop's own bound is index + 1, which would not notice if rows had
        // gone away during the ItemStateChanged calls above.
        if (i >= GetItemCount()) break;
        const UINT old = items_[i].state;
        // Bits outside the mask survive: state 0x1002 with mask 0x0002 and new state 0 becomes
        // 0x1000, so the row is deselected and its check box is untouched.
        items_[i].state = (items_[i].state & ~mask) | (state & mask);
        // Only a real change is reported, so setting a state the row already has stays silent.
        if (items_[i].state != old) ItemStateChanged(i, old, items_[i].state);
    }
    return TRUE;
}

UINT CListCtrl::GetItemState(int index, UINT mask) const {
    return index >= 0 && index < GetItemCount() ? items_[index].state & mask : 0;
}

BOOL CListCtrl::SetItemData(int index, DWORD_PTR data) {
    if (index < 0 || index >= GetItemCount()) return FALSE;
    items_[index].data = data;
    return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int index) const {
    return index >= 0 && index < GetItemCount() ? items_[index].data : 0;
}

BOOL CListCtrl::SetItemImage(int index, int image) {
    if (index < 0 || index >= GetItemCount()) return FALSE;
    items_[index].image = image;
    return TRUE;
}

// Check boxes are the state images 1 (unchecked) and 2 (checked).
BOOL CListCtrl::SetCheck(int index, BOOL check) {
    if (index < 0 || index >= GetItemCount()) return FALSE;
    return SetItemState(index, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
}

BOOL CListCtrl::GetCheck(int index) const {
    // A bad index reads as unchecked, and so does a row that has no check box at all.
    return index >= 0 && index < GetItemCount() &&
           (items_[index].state & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2);
}

BOOL CListCtrl::DeleteItem(int index) {
    if (index < 0 || index >= GetItemCount()) return FALSE;
    items_.erase(items_.begin() + index);
    ClampTop();
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
    items_.clear();
    top_ = 0;
    return TRUE;
}

// The search begins after start, so -1 covers the list from its first row and passing the last
// result continues it. All bits asked for must be set; with none asked for, the very next row
// matches.
int CListCtrl::GetNextItem(int start, UINT state) const {
    for (int i = start + 1; i < GetItemCount(); ++i)
        if ((items_[i].state & state) == state) return i;
    return -1;
}

UINT CListCtrl::GetSelectedCount() const {
    return static_cast<UINT>(
        std::count_if(items_.begin(), items_.end(), [](const Item& i) { return (i.state & LVIS_SELECTED) != 0; }));
}

std::string CListCtrl::ShownLine() const {
    if (!visible_) return std::string();
    // Without its header the list starts with its first row.
    std::string line = (style_ & LVS_NOCOLUMNHEADER) ? std::string() : "  " + Join(headers_);
    for (const Item& item : items_) {
        // The line break goes before a row, not after it. With the header hidden, the first row
        // has nothing to be parted from and gets none.
        if (!line.empty() || !(style_ & LVS_NOCOLUMNHEADER)) line += "\n";
        line += "  ";
        line += (item.state & LVIS_SELECTED) ? "> " : "  ";
        // Shifting down by 12 undoes INDEXTOSTATEIMAGEMASK: 0x2000 gives 2, a ticked box. 0 means
        // no state image, and the row's own check field is used instead, where a negative value
        // means no box.
        const UINT stateImage = (item.state & LVIS_STATEIMAGEMASK) >> 12;
        if (stateImage)
            line += stateImage == 2 ? "[x] " : "[ ] ";
        else if (item.check >= 0)
            line += item.check ? "[x] " : "[ ] ";
        // An image reads as its glyph where the image list has one, else as its number in braces.
        // A negative number without a glyph adds nothing.
        const std::string glyph = smallImages_ ? smallImages_->Glyph(item.image) : std::string();
        if (!glyph.empty())
            line += glyph + " ";
        else if (item.image >= 0)
            line += "{" + std::to_string(item.image) + "} ";
        line += Join(item.columns);
    }
    return line;
}

// The returned handle is the item's index in items_. Items are only appended here and cleared all
// together, so a handle stays good until DeleteAllItems. A parent of -1 makes a top-level item.
int CTreeCtrl::InsertItem(const std::string& text, int parent, int image) {
    Item item;
    item.columns.push_back(text);
    item.parent = parent;
    item.image = image;
    items_.push_back(item);
    return static_cast<int>(items_.size()) - 1;
}

// Only the upper bound is refused: a negative item is stored and means that nothing is selected.
BOOL CTreeCtrl::SelectItem(int item) {
    if (item >= static_cast<int>(items_.size())) return FALSE;
    selection_ = item;
    return TRUE;
}

std::string CTreeCtrl::GetItemText(int item) const {
    return item >= 0 && item < static_cast<int>(items_.size()) ? items_[item].columns[0] : std::string();
}

BOOL CTreeCtrl::SetItemData(int item, DWORD_PTR data) {
    if (item < 0 || item >= static_cast<int>(items_.size())) return FALSE;
    items_[item].data = data;
    return TRUE;
}

DWORD_PTR CTreeCtrl::GetItemData(int item) const {
    return item >= 0 && item < static_cast<int>(items_.size()) ? items_[item].data : 0;
}

BOOL CTreeCtrl::DeleteAllItems() {
    items_.clear();
    selection_ = -1;
    return TRUE;
}

// Gives pairs of item index and depth. Items 0 and 1 at the top with item 2 under item 0 come out
// as (0,0), (2,1), (1,0). HitTest and ShownLine both use this order, so a row clicked is the row
// shown.
std::vector<std::pair<int, int>> CTreeCtrl::DisplayOrder() const {
    std::vector<std::pair<int, int>> order;
    // Depth first, children under their parent.
    std::function<void(int, int)> walk = [&](int parent, int depth) {
        // Siblings keep the order in which they were inserted. An item whose parent does not exist
        // is never reached and so is not shown.
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i].parent == parent) {
                order.emplace_back(static_cast<int>(i), depth);
                walk(static_cast<int>(i), depth + 1);
            }
    };
    walk(-1, 0);
    return order;
}

int CTreeCtrl::HitTest(CPoint point) const {
    // A width of 0 counts as not set, and then the right edge is not tested.
    if (point.x < 0 || point.y < 0 || (cx_ > 0 && point.x >= cx_)) return -1;
    const auto order = DisplayOrder();
    // Rows are equally high and counted from the top without scrolling, with every branch open: y
    // from 0 to kItemHeight - 1 is row 0.
    const size_t row = static_cast<size_t>(point.y / kItemHeight);
    return row < order.size() ? order[row].first : -1;
}

std::string CTreeCtrl::ShownLine() const {
    if (!visible_) return std::string();
    std::string line = "tree:";
    for (const auto& [i, depth] : DisplayOrder()) {
        line += "\n  " + std::string(i == selection_ ? "> " : "  ") + std::string(static_cast<size_t>(depth) * 2, ' ');
        if (items_[i].image >= 0) line += "{" + std::to_string(items_[i].image) + "} ";
        line += items_[i].columns[0];
    }
    return line;
}

// --- data exchange

void CDataExchange::Fail() {
    // Without a noted control the focus stays where it is.
    if (auto* dialog = dynamic_cast<CDialog*>(m_pDlgWnd))
        if (lastControl_) dialog->GotoDlgCtrl(dialog->GetDlgItem(lastControl_));
    // The throw ends DoDataExchange at once. Fields after the refused one are not read, while
    // those before it already have their new values.
    throw CUserException();
}

int AfxMessageBox(const std::string& text, UINT type, UINT) {
    return MessageBoxA(AfxGetMainWndHandle(), text.c_str(), "Vireo", type);
}

namespace {
// Null only when there is no dialog: GetDlgItem makes an edit field for an unknown id.
CWnd* Control(CDataExchange* dx, int id) { return dx && dx->m_pDlgWnd ? dx->m_pDlgWnd->GetDlgItem(id) : nullptr; }

// Whole text, optional sign, decimal digits, in range.
template <class T>
bool ParseWhole(const std::string& text, T& out) {
    size_t begin = 0, end = text.size();
    while (begin < end && text[begin] == ' ') ++begin;
    while (end > begin && text[end - 1] == ' ') --end;
    const std::string trimmed = text.substr(begin, end - begin);
    if (trimmed.empty()) return false;
    // Checked before strtoll, which would skip other white space and stop quietly at the first
    // foreign character. This refuses "12a" and "0x10". A lone "-" gets past here and fails below,
    // where strtoll converts nothing and leaves stop on the sign. The cast is needed because
    // isdigit must not be given a negative char.
    for (size_t i = 0; i < trimmed.size(); ++i)
        if (!(isdigit(static_cast<unsigned char>(trimmed[i])) || (i == 0 && (trimmed[i] == '-' || trimmed[i] == '+'))))
            return false;
    // strtoll reports overflow through errno but never resets it, so an old error would otherwise
    // refuse a good number.
    errno = 0;
    char* stop = nullptr;
    const long long value = std::strtoll(trimmed.c_str(), &stop, 10);
    if (errno || *stop) return false;
    // For an unsigned target "-1" parses as -1 and is refused here instead of wrapping round to a
    // huge number. The test needs a type whose limits fit in long long.
    if (value < static_cast<long long>(std::numeric_limits<T>::min()) ||
        value > static_cast<long long>(std::numeric_limits<T>::max()))
        return false;
    out = static_cast<T>(value);
    return true;
}

template <class T>
void NumberExchange(CDataExchange* dx, int id, T& value, const char* refusal) {
    CWnd* control = Control(dx, id);
    if (!control) return;
    if (!dx->m_bSaveAndValidate) {
        control->SetWindowText(std::to_string(value));
        return;
    }
    // Must come before the parse, so that Fail knows which control to put the focus on.
    dx->PrepareEditCtrl(id);
    T parsed{};
    // Parsing into a local keeps the caller's value unchanged when the text is refused.
    if (!ParseWhole(control->GetWindowText(), parsed)) {
        AfxMessageBox(refusal, MB_ICONEXCLAMATION);
        // Does not return: it throws, so the assignment below is reached only with a good number.
        dx->Fail();
    }
    value = parsed;
}
}  // namespace

void DDX_Text(CDataExchange* dx, int controlId, std::string& value) {
    CWnd* control = Control(dx, controlId);
    if (!control) return;
    if (dx->m_bSaveAndValidate)
        value = control->GetWindowText();
    else
        control->SetWindowText(value);
}

void DDX_Text(CDataExchange* dx, int controlId, int& value) {
    NumberExchange(dx, controlId, value, "Please enter an integer.");
}

void DDX_Text(CDataExchange* dx, int controlId, unsigned& value) {
    NumberExchange(dx, controlId, value, "Please enter a positive integer.");
}

// The value is a position within the group, not a control id: with the second of three buttons on,
// it is 1. The group runs from the first control in template order up to the next group start or
// the first control that is not a radio button.
void DDX_Radio(CDataExchange* dx, int firstControlId, int& value) {
    if (!dx || !dx->m_pDlgWnd) return;
    CWnd* dialog = dx->m_pDlgWnd;
    const auto& order = dialog->ControlOrder();
    auto it = std::find(order.begin(), order.end(), firstControlId);
    if (it == order.end()) return;
    // Stays -1 when no button of the group is on.
    if (dx->m_bSaveAndValidate) value = -1;
    int index = 0;
    for (auto at = it; at != order.end(); ++at, ++index) {
        CWnd* radio = dialog->GetDlgItem(*at);
        // The first button normally starts the group itself, so the group test applies only to
        // those after it.
        if (radio->Kind() != kWndRadio || (at != it && radio->IsGroupStart())) break;
        if (dx->m_bSaveAndValidate) {
            if (radio->GetCheck()) value = index;
        } else {
            // A value that names no button, such as -1, turns the whole group off.
            radio->SetCheck(index == value);
        }
    }
}

void DDX_Check(CDataExchange* dx, int controlId, int& value) {
    CWnd* control = Control(dx, controlId);
    if (!control) return;
    if (dx->m_bSaveAndValidate)
        value = control->GetCheck();
    else
        control->SetCheck(value);
}

// A control that is not a combo box is passed over and the index left alone. When saving, nothing
// selected gives -1.
void DDX_CBIndex(CDataExchange* dx, int controlId, int& index) {
    auto* combo = dynamic_cast<CComboBox*>(Control(dx, controlId));
    if (!combo) return;
    if (dx->m_bSaveAndValidate)
        index = combo->GetCurSel();
    else
        combo->SetCurSel(index);
}

// Runs in both directions of the exchange. The first takeover normally happens in OnInitDialog,
// through UpdateData(FALSE).
void DDX_Control(CDataExchange* dx, int controlId, CWnd& control) {
    if (dx && dx->m_pDlgWnd) control.SubclassDlgItem(controlId, dx->m_pDlgWnd);
}

// --- CDialog

CDialog::CDialog(UINT templateId, CWnd* parent) : templateKey_(KeyOf(templateId)), owner_(parent) {}

CDialog::CDialog(const char* templateName, CWnd* parent) : templateKey_(templateName ? templateName : ""), owner_(parent) {}

// DoModal reports the closing at its end; this covers a dialog that goes away in some other way.
CDialog::~CDialog() { IfWindowClosed(this); }

void CDialog::CreateFromTemplate() {
    // A member that took over a control only loses its entry here. The next DDX_Control puts it
    // over the new control, whose template state replaces what the member held.
    controls_.clear();
    owned_.clear();
    order_.clear();
    const DlgResource* resource = FindDlgResource(templateKey_);
    // A dialog without a template is not an error: it runs with no controls.
    if (!resource) return;
    text_ = resource->caption;
    if (resource->width > 0 && resource->height > 0) {
        CRect size(0, 0, resource->width, resource->height);
        // Template sizes are in dialog units: 200 by 100 units become 300 by 150 pixels.
        MapDialogRect(&size);
        cx_ = size.Width();
        cy_ = size.Height();
    }
    // A template's kinds are the window kinds after the frame.
    static_assert(kWndProgress == kDlgProgress + 1 && kWndStatic == kDlgStatic + 1, "kinds out of step");
    // Controls are added in template order, which then decides radio groups and the order in which
    // they are shown. The kinds differ by one, as asserted above.
    for (const DlgItemResource& item : resource->items)
        AddControl(item.id, static_cast<CWndKind>(item.kind + 1), item.text, item.group);
}

void CDialog::MapDialogRect(CRect* rect) const {
    if (!rect) return;
    // Rounded to the nearest pixel, as MulDiv does.
    const auto x = [](int units) { return static_cast<int>((int64_t{units} * 6 * 2 + 4) / 8); };
    const auto y = [](int units) { return static_cast<int>((int64_t{units} * 12 * 2 + 8) / 16); };
    *rect = CRect(x(rect->left), y(rect->top), x(rect->right), y(rect->bottom));
}

INT_PTR CDialog::DoModal() {
    CreateFromTemplate();
    // The answer if nothing calls EndDialog, for example when an overridden OnCancel does not.
    result_ = IDCANCEL;
    open_ = true;
    IfWindowOpened(this);
    OnInitDialog();
    // The application's modal loop stands in for the user.
    const IfDialogAnswer answer = IfRunScriptedDialog(ScriptKey());
    // A script without actions is a plain answer: for OK, every edit field gets the same text
    // before OnOK runs.
    if (answer.actions.empty()) {
        if (answer.ok) {
            for (int id : order_) {
                CWnd* control = GetDlgItem(id);
                if (control->Kind() == kWndEdit) control->SetWindowText(answer.text);
            }
            OnOK();
            // A refused OK: the person gives up as with the actions below.
            if (open_) OnCancel();
        } else {
            OnCancel();
        }
    } else {
        for (const IfDialogAction& action : answer.actions) {
            // An earlier action may have ended the dialog; the rest of the script then has no
            // window to act on and is dropped.
            if (!open_) break;
            PerformAction(action);
        }
        // The person closes what the script left open, with the frame's close box.
        if (open_) SendMessage(WM_CLOSE);
    }
    open_ = false;
    IfWindowClosed(this);
    return result_;
}

void CDialog::GetWindowRect(CRect* rect) const {
    if (!rect) return;
    // Starts as the client corner (0, 0). Size is added to its screen position, so the frame is
    // given no thickness of its own.
    CPoint origin;
    ClientToScreen(&origin);
    *rect = CRect(origin.x, origin.y, origin.x + cx_, origin.y + cy_);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The close box goes through the virtual OnCancel, so a dialog that overrides it also decides
    // what closing does.
    if (message == WM_CLOSE) {
        OnCancel();
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// Looks in the map directly, as GetDlgItem would create a missing control and a script's wrong id
// would go unnoticed. A sheet overrides this to reach the controls of its active page.
CWnd* CDialog::ActionTarget(int id) {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void CDialog::PerformAction(const IfDialogAction& action) {
    if (action.kind == IfDialogAction::kSnapshot) {
        IfRecordDialogSnapshot(IfRenderShownWindow(*this));
        return;
    }
    if (action.kind == IfDialogAction::kRun) {
        if (action.run) action.run();
        return;
    }
    if (action.kind == IfDialogAction::kMessage) {
        SendMessage(static_cast<UINT>(action.value), 0, 0);
        return;
    }
    if (action.kind == IfDialogAction::kResize) {
        // The frame is dragged by its bottom-right corner; the window may
        // change the rectangle while it is dragged and before it moves.
        CRect dragged;
        GetWindowRect(&dragged);
        // The script gives the new width and height; the top-left corner stays put.
        dragged.right = dragged.left + action.value;
        dragged.bottom = dragged.top + action.height;
        SendMessage(WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&dragged));
        MoveWindow(dragged.left, dragged.top, dragged.Width(), dragged.Height());
        return;
    }
    CWnd* control = ActionTarget(action.control);
    // A person reaches only what is shown and enabled; closing always works.
    const bool closing = action.kind == IfDialogAction::kClick && action.control == IDCANCEL;
    if (!closing && (!control || !control->IsWindowVisible() || !control->IsWindowEnabled())) {
        IfRecordRefusedDialogAction(ScriptKey() + ": control " + std::to_string(action.control));
        return;
    }
    // The focus moves before the action takes effect, so handlers called by it already find the
    // control focused.
    if (control) control->SetFocus();
    switch (action.kind) {
        case IfDialogAction::kType:
            if (control->GetStyle() & ES_NUMBER) {
                // Each key that is not a digit is refused as it is typed.
                std::string digits;
                // Typing "12a" into a digits-only field leaves "12" and records one refusal,
                // however many keys were turned away.
                for (char c : action.text)
                    if (c >= '0' && c <= '9') digits += c;
                if (digits.size() != action.text.size())
                    IfRecordRefusedDialogAction(ScriptKey() + ": keys of control " + std::to_string(action.control));
                control->SetWindowText(digits);
            } else {
                control->SetWindowText(action.text);
            }
            break;
        case IfDialogAction::kCheck:
            if (control->Kind() == kWndRadio) {
                // The other radio buttons of its group go off.
                CWnd* parent = control->GetParent();
                // The order comes from the control's own parent, since on a property sheet the
                // control belongs to the active page and not to this window.
                const auto& order = parent->ControlOrder();
                auto at = std::find(order.begin(), order.end(), action.control);
                auto first = at;
                // Walks back to the start of the group. With 10 as group start and 11 and 12 after
                // it, a click on 12 goes back to 10 and stops there.
                while (first != order.begin() && !parent->GetDlgItem(*first)->IsGroupStart() &&
                       parent->GetDlgItem(*(first - 1))->Kind() == kWndRadio)
                    --first;
                for (auto it = first; it != order.end(); ++it) {
                    CWnd* radio = parent->GetDlgItem(*it);
                    if (radio->Kind() != kWndRadio || (it != first && radio->IsGroupStart())) break;
                    radio->SetCheck(radio == control);
                }
            } else {
                control->SetCheck(action.value);
            }
            // Sent after the states are set, so a handler reads the new choice.
            control->Notify(BN_CLICKED);
            break;
        case IfDialogAction::kSelect:
            // A person picks only an entry the list has.
            if (action.text.empty() && (action.value < 0 || action.value >= static_cast<int>(control->items_.size()))) {
                IfRecordRefusedDialogAction(ScriptKey() + ": no entry " + std::to_string(action.value) +
                                            " in control " + std::to_string(action.control));
                return;
            }
            if (auto* list = dynamic_cast<CListCtrl*>(control)) {
                // All rows are deselected first, so that picking one leaves just that row
                // selected, even in a list that allows several.
                list->SetItemState(-1, 0, LVIS_SELECTED);
                list->SetItemState(action.value, LVIS_SELECTED, LVIS_SELECTED);
            } else if (auto* tree = dynamic_cast<CTreeCtrl*>(control)) {
                tree->SelectItem(action.value);
            } else if (auto* combo = dynamic_cast<CComboBox*>(control)) {
                int index = action.value;
                // A person picks by what the entry reads.
                if (!action.text.empty()) {
                    index = -1;
                    // The condition on index ends the search at the first entry that reads the
                    // same, so the earliest of equal entries is taken.
                    for (int i = 0; i < combo->GetCount() && index < 0; ++i)
                        if (combo->GetLBText(i) == action.text) index = i;
                    if (index < 0) {
                        IfRecordRefusedDialogAction(ScriptKey() + ": no entry '" + action.text + "' in control " +
                                                    std::to_string(action.control));
                        return;
                    }
                }
                combo->SetCurSel(index);
            }
            // SetCurSel and SelectItem tell no one by themselves, so the parent learns of the
            // choice here.
            control->Notify(CBN_SELCHANGE);
            break;
        case IfDialogAction::kClick:
            if (control) control->Notify(BN_CLICKED);
            else OnCommand(MAKEWPARAM(static_cast<unsigned>(action.control), BN_CLICKED), 0);
            break;
        case IfDialogAction::kSnapshot:
        case IfDialogAction::kRun:
        case IfDialogAction::kMessage:
        case IfDialogAction::kResize:
            break;  // done above
    }
}

// Fail leaves DoDataExchange by an exception, which becomes FALSE here; other exceptions pass
// through. OnOK relies on this to keep the dialog open on bad input.
BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

// Only marks the end; DoModal sees open_ between actions. The controls stay, so their text can
// still be read after DoModal has returned.
void CDialog::EndDialog(int result) {
    result_ = result;
    open_ = false;
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    if (control) control->SetFocus();
}

// The range goes by id number, not by group or kind as in DDX_Radio, so any control numbered
// between first and last is set.
void CDialog::CheckRadioButton(int first, int last, int checked) {
    for (int id : order_)
        if (id >= first && id <= last) GetDlgItem(id)->SetCheck(id == checked);
}

int CDialog::GetCheckedRadioButton(int first, int last) const {
    // The first match in template order wins; 0 means that none is checked.
    for (int id : order_)
        if (id >= first && id <= last && GetDlgItem(id)->GetCheck()) return id;
    return 0;
}

void CDialog::CheckDlgButton(int id, UINT check) { GetDlgItem(id)->SetCheck(static_cast<int>(check)); }

UINT CDialog::IsDlgButtonChecked(int id) const { return static_cast<UINT>(GetDlgItem(id)->GetCheck()); }

void CDialog::ShownContents(std::string& out) const {
    for (int id : order_) {
        const CWnd* control = GetDlgItem(id);
        const std::string line = control->ShownLine();
        // A hidden control leaves no trace, not even an empty line.
        if (line.empty()) continue;
        out += (control == CWnd::GetFocus() ? "* " : "  ") + line + "\n";
    }
}

// Carries the members' values to the controls and lets DDX_Control members take over theirs. An
// override that works with such members must call this first.
BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

// Refused input leaves open_ set, and the dialog goes on.
void CDialog::OnOK() {
    if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM) {
    // Other notices, such as a text change, are turned away first, so that only a click can end
    // the dialog.
    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
    if (LOWORD(wParam) == IDOK) {
        OnOK();
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

// --- property pages and sheets

CPropertyPage::CPropertyPage(UINT templateId) : CDialog(templateId) {}
CPropertyPage::CPropertyPage(const char* templateName) : CDialog(templateName) {}

CPropertyPage::~CPropertyPage() {
    // Null when the page was never added or its sheet went first; the sheet's destructor clears
    // it.
    if (!sheet_) return;
    auto& pages = sheet_->pages_;
    // The sheet keeps bare pointers, so a page that goes first must take itself off the list.
    pages.erase(std::remove(pages.begin(), pages.end(), this), pages.end());
    if (parent_ == sheet_) parent_ = nullptr;
}

void CPropertyPage::EnsureCreated() {
    if (created_) return;
    // Set before the page is built, so that a call from within OnInitDialog does not build it a
    // second time.
    created_ = true;
    CreateFromTemplate();
    // Set before OnInitDialog, so that the page's handlers can already reach the sheet.
    parent_ = sheet_;
    OnInitDialog();
}

std::string CPropertyPage::TabIcon() const {
    if (!(m_psp.dwFlags & PSP_USEICONID) || !m_psp.pszIcon) return std::string();
    const IconResource* icon = FindIconResource(m_psp.pszIcon);
    return icon ? icon->glyph : std::string();
}

BOOL CPropertyPage::OnSetActive() { return TRUE; }
// Checks and stores the page's fields. FALSE makes PressButton stop, and the sheet stays open.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

// Reads no fields itself, as PressButton calls OnKillActive just before. OnOK does nothing here
// and is called for the sake of pages that override it.
BOOL CPropertyPage::OnApply() {
    OnOK();
    modified_ = FALSE;
    return TRUE;
}

// Reaches the page's own OnCancel, which is empty unless overridden; ending the run is left to the
// sheet.
void CPropertyPage::OnReset() { OnCancel(); }

void CPropertyPage::SetModified(BOOL changed) { modified_ = changed; }

// A page's OK and Cancel are the sheet's: nothing of their own.
void CPropertyPage::OnOK() {}
void CPropertyPage::OnCancel() {}

CPropertySheet::CPropertySheet(UINT captionId, CWnd* parent) : CDialog(0u, parent) {
    std::string caption;
    AfxLoadStringFromChain(captionId, caption);
    text_ = caption;
    // The base class turned template id 0 into the key "0"; a sheet has no template, so the key is
    // emptied.
    templateKey_.clear();
}

CPropertySheet::CPropertySheet(const std::string& caption, CWnd* parent) : CDialog(0u, parent) {
    text_ = caption;
    templateKey_.clear();
}

CPropertySheet::~CPropertySheet() {
    // Pages may outlive the sheet (declared before it): they must not point back.
    for (CPropertyPage* page : pages_) {
        page->sheet_ = nullptr;
        if (page->parent_ == this) page->parent_ = nullptr;
    }
}

// The sheet stores the pointer without owning the page, so the caller keeps the page alive.
void CPropertySheet::AddPage(CPropertyPage* page) {
    if (!page) return;
    page->sheet_ = this;
    pages_.push_back(page);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    // Also answers null for -1, the active index of a sheet without pages, so callers have to test
    // the result.
    return index >= 0 && index < GetPageCount() ? pages_[index] : nullptr;
}

CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(active_); }

std::string CPropertySheet::ScriptKey() const {
    // Scripted under its caption.
    return text_;
}

INT_PTR CPropertySheet::DoModal() {
    const std::string caption = text_;
    controls_.clear();
    owned_.clear();
    order_.clear();
    text_ = caption;
    AddControl(IDOK, kWndButton, "OK");
    AddControl(IDCANCEL, kWndButton, "Cancel");
    AddControl(ID_APPLY_NOW, kWndButton, "&Apply");
    AddControl(IDHELP, kWndButton, "Help");
    // The buttons sit below the pages.
    GetDlgItem(IDOK)->SetWindowPos(0, 1);
    // The x values 0 to 3 only rank the buttons from left to right, for the sort in ShownContents;
    // they are not pixels.
    GetDlgItem(IDCANCEL)->SetWindowPos(1, 1);
    GetDlgItem(ID_APPLY_NOW)->SetWindowPos(2, 1);
    GetDlgItem(IDHELP)->SetWindowPos(3, 1);
    active_ = pages_.empty() ? -1 : 0;
    INT_PTR result = IDCANCEL;
    // CDialog::DoModal, with the sheet's own buttons for controls.
    open_ = true;
    IfWindowOpened(this);
    // The sheet is set up before its first page exists; a page's controls come only with
    // EnsureCreated.
    OnInitDialog();
    if (CPropertyPage* page = GetActivePage()) {
        page->EnsureCreated();
        page->OnSetActive();
    }
    const IfDialogAnswer answer = IfRunScriptedDialog(ScriptKey());
    std::vector<IfDialogAction> actions = answer.actions;
    // A plain answer becomes a single press of OK or Cancel. Its text is not typed into the page's
    // fields, unlike in CDialog::DoModal.
    if (actions.empty()) actions.push_back(answer.ok ? IfDialogAction::Ok() : IfDialogAction::Cancel());
    for (const IfDialogAction& action : actions) {
        if (!open_) break;
        PerformAction(action);
    }
    // The person closes what the script left open: the pages hear it too.
    if (open_) PressButton(IDCANCEL);
    open_ = false;
    IfWindowClosed(this);
    // The page windows go with the sheet; the next run makes them anew.
    for (CPropertyPage* page : pages_) page->created_ = false;
    result = result_;
    return result;
}

BOOL CPropertySheet::OnInitDialog() { return TRUE; }

CWnd* CPropertySheet::ActionTarget(int id) {
    // The sheet's buttons come first, so a page control with the id of OK or Cancel is out of a
    // script's reach.
    if (CWnd* own = CDialog::ActionTarget(id)) return own;
    CPropertyPage* page = GetActivePage();
    return page ? page->ActionTarget(id) : nullptr;
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM) {
    const unsigned id = LOWORD(wParam);
    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
    switch (id) {
        case IDOK:
            OnOK();
            return TRUE;
        case IDCANCEL:
            // The page hears of the cancel before the sheet is marked closed.
            if (CPropertyPage* page = GetActivePage()) page->OnReset();
            OnCancel();
            return TRUE;
        case ID_APPLY_NOW:
            PressButton(ID_APPLY_NOW);
            return TRUE;
        case IDHELP:
            if (CPropertyPage* page = GetActivePage()) page->OnCommandHelp(0, 0);
            return TRUE;
        default:
            return FALSE;
    }
}

BOOL CPropertySheet::PressButton(int button) {
    if (button == IDOK || button == ID_APPLY_NOW) {
        CPropertyPage* page = GetActivePage();
        // The order counts: OnKillActive moves the fields into the page's members, and only if it
        // agrees is OnApply called. If either refuses, the sheet stays open.
        if (page && (!page->OnKillActive() || !page->OnApply())) return FALSE;
        // Calls EndDialog directly because the sheet's OnOK leads back to PressButton and would
        // never end.
        if (button == IDOK) EndDialog(IDOK);
        return TRUE;
    }
    if (button == IDCANCEL) {
        if (CPropertyPage* page = GetActivePage()) page->OnReset();
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

void CPropertySheet::OnOK() { PressButton(IDOK); }

void CPropertySheet::ShownContents(std::string& out) const {
    for (size_t i = 0; i < pages_.size(); ++i) {
        const std::string icon = pages_[i]->TabIcon();
        // The active tab stands in brackets and the others between spaces, so the names stay in
        // line.
        out += std::string("  ") + (static_cast<int>(i) == active_ ? "[" : " ") + (icon.empty() ? "" : icon + " ") +
               IfPlainText(pages_[i]->ShownTitle()) + (static_cast<int>(i) == active_ ? "]" : " ") + "\n";
    }
    if (const CPropertyPage* page = GetActivePage()) {
        std::string inner;
        page->ShownContents(inner);
        // The page's controls sit inside the sheet.
        size_t start = 0;
        while (start < inner.size()) {
            // At a last line without a line break, end is npos and the length far too large;
            // substr then cuts it off at the end of the text.
            const size_t end = inner.find('\n', start);
            out += "  " + inner.substr(start, end - start) + "\n";
            start = end == std::string::npos ? inner.size() : end + 1;
        }
    }
    std::vector<const CWnd*> buttons;
    for (int id : order_)
        if (GetDlgItem(id)->IsWindowVisible()) buttons.push_back(GetDlgItem(id));
    // A stable sort, so buttons at the same position keep the order in which they were added.
    std::stable_sort(buttons.begin(), buttons.end(), [](const CWnd* a, const CWnd* b) { return a->Left() < b->Left(); });
    std::string line;
    for (const CWnd* button : buttons) line += " " + button->ShownLine();
    if (!line.empty()) out += " " + line + "\n";
}
