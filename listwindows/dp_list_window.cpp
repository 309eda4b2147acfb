#include "listwindows/dp_list_window.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "foundation/string_resources.h"
#include "platform/ide/corvane.h"

namespace {
// The widest a kept column width can make a column, in pixels.
constexpr int kMaxColumnWidth = 10000;
// The status-bar text of a refused cell value.
constexpr int kRefusedValueText = 25096;

int ClampInt(int value, int low, int high) { return std::max(low, std::min(value, high)); }

DpFont FontOf(const IfFont* font) { return font ? DpFont{font->face, font->points, 400, false} : DpFont{}; }

DpFont Variant(const DpFont& base, int weight, bool italic) {
    DpFont font = base;
    font.weight = weight;
    font.italic = italic;
    return font;
}
}  // namespace

// --- DpGUIWindow

DpGUIWindow::DpGUIWindow() : IfIdleChore(false) {}

DpGUIWindow::~DpGUIWindow() = default;

bool DpGUIWindow::OnIdle() {
    if (dirty_.load() && !initialised_) return false;
    if (dirty_.exchange(false)) Update();
    IdleUpdate();
    return false;
}

bool DpGUIWindow::SaveContent(IfContentStorage*) { return true; }
bool DpGUIWindow::RestoreContent(IfContentStorage*) { return true; }

void DpVireoWindowMixin::OnNotify(int event) {
    if (event == 4 && window_) window_->SetDirty();
}

// --- DpListWindowBase

struct DpListWindowBase::State {
    std::unique_ptr<DpInPlaceEdit> edit;
    std::unique_ptr<DpInPlaceComboBoxEdit> combo;
    std::string oldText;
    int editRow = -1, editColumn = -1;
    int clickRow = -1, clickColumn = -1;
    uint32_t selectionText = 0, selectionBack = 0;
    uint32_t inactiveText = 0, inactiveBack = 0;
    uint32_t windowText = 0, windowBack = 0;
    // Normal and fixed are the IDE's fonts; the variants are the list's own.
    std::unique_ptr<DpFont> fonts[7];
};

DpListWindowBase::DpListWindowBase() : state_(std::make_unique<State>()) {
    state_->windowText = GetSysColor(COLOR_WINDOWTEXT);
    state_->windowBack = GetSysColor(COLOR_WINDOW);
    ResetSelectionColour();
}

DpListWindowBase::~DpListWindowBase() {
    state_->edit.reset();
    state_->combo.reset();
}

uint32_t DpListWindowBase::TextColourFor(uint32_t background) {
    const unsigned average = (GetRValue(background) + GetGValue(background) + GetBValue(background)) / 3;
    return average < 128 ? 0xFFFFFF : 0;
}

uint32_t DpListWindowBase::AverageColour(uint32_t a, uint32_t b) {
    return RGB((GetRValue(a) + GetRValue(b)) / 2, (GetGValue(a) + GetGValue(b)) / 2, (GetBValue(a) + GetBValue(b)) / 2);
}

void DpListWindowBase::SetSelectionColour(uint32_t colour) {
    State& s = *state_;
    s.selectionBack = colour & 0xFFFFFF;
    s.selectionText = TextColourFor(s.selectionBack);
    s.inactiveBack = AverageColour(s.selectionBack, s.windowBack);
    s.inactiveText = TextColourFor(s.inactiveBack);
}

void DpListWindowBase::ResetSelectionColour() { SetSelectionColour(GetSysColor(COLOR_HIGHLIGHT)); }

uint32_t DpListWindowBase::SelectionTextColour() const { return state_->selectionText; }
uint32_t DpListWindowBase::SelectionBackColour() const { return state_->selectionBack; }
uint32_t DpListWindowBase::InactiveSelectionTextColour() const { return state_->inactiveText; }
uint32_t DpListWindowBase::InactiveSelectionBackColour() const { return state_->inactiveBack; }
uint32_t DpListWindowBase::WindowTextColour() const { return state_->windowText; }
uint32_t DpListWindowBase::WindowBackColour() const { return state_->windowBack; }

const DpFont* DpListWindowBase::GetFont(DpFontKind kind) const {
    const unsigned index = kind >= kDpFontNormal && kind <= kDpFontFixedItalic ? kind : kDpFontNormal;
    return state_->fonts[index].get();
}

int DpListWindowBase::RowHeight() const {
    const DpFont* font = GetFont(kDpFontNormal);
    // Points at 96 dots per inch; the system's 8-point font without one.
    const int points = font && font->points > 0 ? font->points : 8;
    return (points * 96 + 71) / 72 + 1;
}

// --- columns

int DpListWindowBase::AddColumn(const std::string& title, int width, int alignment) {
    columns_.push_back({title, width});
    const int at = static_cast<int>(columns_.size()) - 1;
    InsertColumn(at, title, alignment == 1 ? LVCFMT_CENTER : alignment == 2 ? LVCFMT_RIGHT : LVCFMT_LEFT, width);
    return at;
}

bool DpListWindowBase::DeleteColumn(int column) {
    if (column < 0 || column >= static_cast<int>(columns_.size())) return false;
    columns_.erase(columns_.begin() + column);
    CListView::DeleteColumn(column);
    return true;
}

int DpListWindowBase::GetColumnCount() const {
    const CHeaderCtrl* header = const_cast<DpListWindowBase*>(this)->GetHeaderCtrl();
    return header ? header->GetItemCount() : -1;
}

int DpListWindowBase::GetColumnWidth(int column) const {
    if (column < 0 || column >= static_cast<int>(columns_.size())) return -1;
    return columns_[static_cast<size_t>(column)].width;
}

bool DpListWindowBase::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= static_cast<int>(columns_.size())) return false;
    columns_[static_cast<size_t>(column)].width = width;
    CListView::SetColumnWidth(column, width);
    return true;
}

int DpListWindowBase::GetItemCount() { return GetRowCount(); }

// --- life

BOOL DpListWindowBase::PreCreateWindow(CREATESTRUCT& cs) {
    cs.style = (cs.style & ~(LVS_TYPEMASK | LVS_SMALLICON)) | LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDRAWFIXED;
    return CListView::PreCreateWindow(cs);
}

void DpListWindowBase::OnCreate(CWnd* parentFrame) {
    CREATESTRUCT cs{};
    cs.style = GetStyle() | WS_CHILD | WS_VISIBLE;
    PreCreateWindow(cs);
    ModifyStyle(GetStyle(), cs.style);
    created_ = true;
    if (toolBarId_ == 0) return;
    toolBar_ = std::make_unique<CToolBar>();
    if (toolBar_->CreateEx(parentFrame, TBSTYLE_FLAT, CBRS_TOP | CBRS_TOOLTIPS | CBRS_FLYBY, AFX_IDW_TOOLBAR)) {
        toolBar_->LoadToolBar(static_cast<UINT>(toolBarId_));
        toolBar_->EnableToolTips(TRUE);
    }
}

void DpListWindowBase::TakeFonts() {
    State& s = *state_;
    const DpFont normal = FontOf(IfFontDb::GetFont("DefaultProportional"));
    const DpFont fixed = FontOf(IfFontDb::GetFont("DefaultFixed"));
    s.fonts[kDpFontNormal] = std::make_unique<DpFont>(normal);
    s.fonts[kDpFontBold] = std::make_unique<DpFont>(Variant(normal, 700, false));
    s.fonts[kDpFontItalic] = std::make_unique<DpFont>(Variant(normal, 400, true));
    s.fonts[kDpFontFixed] = std::make_unique<DpFont>(fixed);
    s.fonts[kDpFontFixedBold] = std::make_unique<DpFont>(Variant(fixed, 700, false));
    s.fonts[kDpFontFixedItalic] = std::make_unique<DpFont>(Variant(fixed, 400, true));
}

void DpListWindowBase::OnInitialUpdate() {
    SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    TakeFonts();
    // One pixel shorter and back: the row height is measured again.
    ++resizes_;
    initialised_ = true;
    Refresh();
}

void DpListWindowBase::OnFontChanged(const std::string& name) {
    if (name != "DefaultProportional" || !initialised_) return;
    state_->fonts[kDpFontNormal] = std::make_unique<DpFont>(FontOf(IfFontDb::GetFont("DefaultProportional")));
    ++resizes_;
}

// --- a person's actions

int DpListWindowBase::HitTestRow(int y) {
    if (y < 0) return -1;
    const int row = topItem_ + y / RowHeight();
    return row < GetRowCount() ? row : -1;
}

void DpListWindowBase::SelectRow(int row) {
    if (row < -1 || row >= GetRowCount()) return;
    const bool changed = row != selected_;
    selected_ = row;
    if (row >= 0) selectionMark_ = row;
    if (changed && row >= 0) OnRowSelected(row);
}

void DpListWindowBase::OnListKeyDown(unsigned virtualKey) {
    if ((virtualKey != VK_UP && virtualKey != VK_DOWN) || GetKeyState(VK_CONTROL) < 0) return;
    const int rows = GetRowCount();
    if (rows <= 0) return;
    const int step = virtualKey == VK_UP ? -1 : 1;
    const int row = selected_ < 0 ? 0 : std::max(0, std::min(rows - 1, selected_ + step));
    SelectRow(row);
    EnsureVisible(row);
}

void DpListWindowBase::OnLButtonDown(int x, int y) {
    State& s = *state_;
    const int row = HitTestRow(y);
    int column = -1;
    bool onCheckBox = false;
    if (row >= 0) {
        int left = -scrollH_;
        for (size_t i = 0; i < columns_.size(); ++i) {
            const int right = left + columns_[i].width;
            if (x >= left && x < right) {
                column = static_cast<int>(i);
                break;
            }
            left = right;
        }
        if (column >= 0) {
            s.clickRow = row;
            s.clickColumn = column;
            if (column == 0 && HasCheckBoxes()) {
                const int boxLeft = -scrollH_ + 4;
                onCheckBox = x >= boxLeft && x < boxLeft + RowHeight();
            }
        }
    }
    hasFocus_ = true;
    if (row >= 0) SelectRow(row);
    if (column < 0) return;
    if (onCheckBox) {
        ToggleChecked(row);
        Repaint(row);
    } else if (IsCellEditable(row, column) && !s.edit) {
        StartEdit(row, column);
    } else if (IsCellChoice(row, column)) {
        StartCombo(row, column);
    }
}

void DpListWindowBase::OnLButtonDblClk(int x, int y) {
    (void)x;
    const int row = HitTestRow(y);
    if (row >= 0) OnRowActivated(row);
}

bool DpListWindowBase::OnContextMenuMessage(int screenX, int screenY) {
    return OnContextMenu(selectionMark_, screenX, screenY);
}

LRESULT DpListWindowBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDOWN:
            OnLButtonDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return 0;
        case WM_LBUTTONDBLCLK:
            OnLButtonDblClk(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return 0;
        case WM_CONTEXTMENU:
            if (OnContextMenuMessage(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))) return 0;
            break;
        case WM_HELP:
            OnHelp();
            return TRUE;
        case WM_KEYDOWN: {
            if (OnKeyDown(static_cast<unsigned>(wParam), GetKeyState(VK_CONTROL) < 0)) return 0;
            // The owner hears of the key before the list acts on it.
            const LRESULT result = CListView::WindowProc(message, wParam, lParam);
            OnListKeyDown(static_cast<unsigned>(wParam));
            return result;
        }
        default:
            break;
    }
    return CListView::WindowProc(message, wParam, lParam);
}

std::vector<int> DpListWindowBase::TakeRepaintedRows() {
    std::vector<int> rows;
    rows.swap(repainted_);
    return rows;
}

// --- in-place editors

DpListWindowBase::DpInPlaceEdit* DpListWindowBase::ActiveEdit() const { return state_->edit.get(); }
DpListWindowBase::DpInPlaceComboBoxEdit* DpListWindowBase::ActiveCombo() const { return state_->combo.get(); }
int DpListWindowBase::EditRow() const { return state_->editRow; }
int DpListWindowBase::EditColumn() const { return state_->editColumn; }

void DpListWindowBase::StartEdit(int row, int column) {
    State& s = *state_;
    topItem_ = std::min(topItem_, row);
    auto edit = std::make_unique<DpInPlaceEdit>(this);
    edit->SubclassDlgItem(1, this);
    std::string text;
    if (!GetCellText(row, column, text)) {
        Repaint(row);
        return;
    }
    s.oldText = text;
    edit->SetWindowText(text);
    edit->SetFocus();
    s.editRow = row;
    s.editColumn = column;
    s.edit = std::move(edit);
}

void DpListWindowBase::StartCombo(int row, int column) {
    State& s = *state_;
    topItem_ = std::min(topItem_, row);
    std::vector<std::string> choices;
    GetCellChoices(row, column, choices);
    if (choices.empty()) return;
    if (s.combo) CancelEditors();
    auto combo = std::make_unique<DpInPlaceComboBoxEdit>(this);
    combo->SubclassDlgItem(2, this);
    for (const std::string& choice : choices) combo->AddString(choice);
    std::string current;
    int index = 0;
    if (GetCellText(row, column, current)) {
        auto it = std::find(choices.begin(), choices.end(), current);
        if (it != choices.end()) index = static_cast<int>(it - choices.begin());
    }
    combo->SetCurSel(index);
    s.editRow = row;
    s.editColumn = column;
    combo->SetFocus();
    s.combo = std::move(combo);
}

void DpListWindowBase::StoreValidated(int row, int column, const std::string& text) {
    if (ValidateCellText(row, column, text)) {
        SetCellText(row, column, text);
        return;
    }
    MessageBeep(MB_ICONEXCLAMATION);
    AfxSetMessageText(LoadStr(kRefusedValueText));
}

void DpListWindowBase::CommitEdit() {
    State& s = *state_;
    if (!s.edit) return;
    const std::string text = s.edit->GetWindowText();
    const int row = s.editRow, column = s.editColumn;
    s.edit.reset();
    Repaint(row);
    if (text != s.oldText) StoreValidated(row, column, text);
}

void DpListWindowBase::CommitCombo() {
    State& s = *state_;
    if (!s.combo) return;
    const std::string text = s.combo->GetLBText(s.combo->GetCurSel());
    const int row = s.editRow, column = s.editColumn;
    s.combo.reset();
    Repaint(row);
    StoreValidated(row, column, text);
}

void DpListWindowBase::CancelEditors() {
    State& s = *state_;
    if (!s.edit && !s.combo) return;
    s.edit.reset();
    s.combo.reset();
    Repaint(s.editRow);
}

void DpListWindowBase::EditorKeyDown(EditorKey key) {
    if (key == kKeyEscape) {
        CancelEditors();
    } else if (state_->edit) {
        CommitEdit();
    } else {
        CommitCombo();
    }
}

void DpListWindowBase::EditorLostFocus(bool toSameFrame) {
    if (!toSameFrame) {
        CancelEditors();
    } else if (state_->edit) {
        CommitEdit();
    } else {
        CommitCombo();
    }
}

void DpListWindowBase::ComboSelectionConfirmed() { CommitCombo(); }

// --- painting

DpRenderedRow DpListWindowBase::RenderRow(int row) {
    DpRenderedRow out;
    if (!created_ || columns_.empty()) return out;
    std::vector<std::string> cells;
    std::vector<DpCellFormat> formats;
    GetRow(row, &cells, &formats);
    out.checkBox = HasCheckBoxes();
    out.checked = out.checkBox && IsChecked(row);
    const bool selected = row == selected_;
    const State& s = *state_;
    for (size_t column = 0; column < columns_.size(); ++column) {
        const DpCellFormat format = formats.empty() ? DpCellFormat{} : formats[std::min(column, formats.size() - 1)];
        DpRenderedCell cell;
        cell.text = column < cells.size() ? cells[column] : std::string();
        cell.font = format.fontKind >= kDpFontBold && format.fontKind <= kDpFontFixedItalic
                        ? static_cast<DpFontKind>(format.fontKind)
                        : kDpFontNormal;
        if (selected) {
            cell.textColour = hasFocus_ ? s.selectionText : s.inactiveText;
            cell.backColour = hasFocus_ ? s.selectionBack : s.inactiveBack;
        } else {
            cell.textColour = format.textColour == kDpDefaultColour ? s.windowText : format.textColour;
            cell.backColour = format.backColour == kDpDefaultColour ? s.windowBack : format.backColour;
        }
        cell.bitmapId = format.bitmapId;
        cell.transparentColour = format.transparentColour;
        const int alignment = GetColumnFormat(static_cast<int>(column));
        cell.alignment = alignment == LVCFMT_CENTER ? 1 : alignment == LVCFMT_RIGHT ? 2 : 0;
        out.cells.push_back(cell);
    }
    out.focusRectangle = selected && hasFocus_;
    return out;
}

void DpListWindowBase::ShownContents(std::string& out) const {
    auto& self = const_cast<DpListWindowBase&>(*this);
    std::string header;
    for (size_t i = 0; i < columns_.size(); ++i) header += (i ? " | " : "") + columns_[i].title;
    out += "  " + header + "\n";
    const int count = self.GetRowCount();
    for (int row = 0; row < count; ++row) {
        const DpRenderedRow shown = self.RenderRow(row);
        std::string line = row == selected_ ? "  > " : "    ";
        if (shown.checkBox) line += shown.checked ? "[x] " : "[ ] ";
        for (size_t i = 0; i < shown.cells.size(); ++i) {
            const DpRenderedCell& cell = shown.cells[i];
            line += i ? " | " : "";
            line += cell.bitmapId ? "{bitmap " + std::to_string(cell.bitmapId) + "}" : cell.text;
        }
        out += line + "\n";
    }
    if (state_->edit)
        out += "  edit at " + std::to_string(state_->editRow) + "," + std::to_string(state_->editColumn) + ": [" +
               state_->edit->GetWindowText() + "]\n";
    if (state_->combo)
        out += "  choice at " + std::to_string(state_->editRow) + "," + std::to_string(state_->editColumn) + ": " +
               state_->combo->ShownLine() + "\n";
}

// --- saving

bool DpListWindowBase::SaveToFile(const std::string& path) {
    std::ofstream out(IfU2M(IfM2U(path)), std::ios::out | std::ios::trunc);
    if (!out) return false;
    const int count = GetRowCount();
    for (int row = 0; row < count; ++row) {
        std::vector<std::string> cells;
        if (GetRow(row, &cells, nullptr))
            for (size_t i = 0; i < cells.size(); ++i) out << (i ? "\t" : "") << cells[i];
        out << "\n";
    }
    // A full disk shows only when the buffer goes out.
    out.close();
    return !out.fail();
}

bool DpListWindowBase::SaveContent(IfContentStorage* storage) {
    if (!storage) return false;
    char key[32];
    for (size_t n = 0; n < columns_.size(); ++n) {
        std::snprintf(key, sizeof key, "Column%d", static_cast<int>(n));
        storage->Save(3, key, columns_[n].width);
    }
    storage->Save(1, "DpListWindow-Selection", selectionMark_);
    storage->Save(1, "DpListWindow-TopItem", topItem_);
    storage->Save(1, "DpListWindow-ScrollH", scrollH_);
    return true;
}

bool DpListWindowBase::RestoreContent(IfContentStorage* storage) {
    if (!storage) return false;
    char key[32];
    int total = 0;
    for (size_t n = 0; n < columns_.size(); ++n) {
        std::snprintf(key, sizeof key, "Column%d", static_cast<int>(n));
        int width = 10;
        // Kept settings may come from another build or a damaged layout.
        if (storage->Load(key, width, 10)) SetColumnWidth(static_cast<int>(n), ClampInt(width, 0, kMaxColumnWidth));
        total += columns_[n].width;
    }
    int top = 0, scroll = 0, selection = -1;
    storage->Load("DpListWindow-TopItem", top, 0);
    storage->Load("DpListWindow-ScrollH", scroll, 0);
    storage->Load("DpListWindow-Selection", selection, -1);
    const int rows = GetRowCount();
    if (selection != -1) {
        // The mark is kept as stored; a row that the list does not hold
        // (now) cannot be selected.
        selectionMark_ = selection;
        if (selection >= 0 && selection < rows) SelectRow(selection);
    }
    scrollH_ = ClampInt(scroll, 0, total);
    topItem_ = ClampInt(top, 0, std::max(0, rows - 1));
    return true;
}

// --- DpVirtualListWindow

bool DpVirtualListWindow::GetCellText(int row, int column, std::string& text) {
    std::vector<std::string> cells;
    if (column < 0 || !GetRow(row, &cells, nullptr) || column >= static_cast<int>(cells.size())) return false;
    text = cells[static_cast<size_t>(column)];
    return true;
}

bool DpVirtualListWindow::IsCellEditable(int row, int column) {
    std::vector<DpCellFormat> formats;
    if (!GetRow(row, nullptr, &formats)) return false;
    if (formats.empty()) return false;
    const size_t at = column >= 0 ? std::min(static_cast<size_t>(column), formats.size() - 1) : 0;
    return formats[at].editable != 0;
}

BOOL DpVirtualListWindow::PreCreateWindow(CREATESTRUCT& cs) {
    const BOOL made = DpListWindowBase::PreCreateWindow(cs);
    cs.style |= LVS_OWNERDATA;
    return made;
}

const void* DpVirtualListWindow::GetListStyleTag() const {
    static const char tag[] = "owner-data";
    return tag;
}
