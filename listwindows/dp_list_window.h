// The base of the analysis windows' lists: a window with an idle-time
// update cycle, a font-change hook, kept content and an optional tool bar
// (DpGUIWindow); an owner-drawn single-selection report list whose rows come
// from virtual operations, with per-cell fonts, colours and bitmaps, an
// optional check box in the first column, in-place editing with an edit box
// or a drop-down list, and saving to a tab-separated text file
// (DpListWindowBase); and the same over an owner-data list
// (DpVirtualListWindow).
//
// Headless: RenderRow gives what painting a row would draw, and the window
// shows its rows as text.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel_client/dk_events.h"
#include "platform/ide/corvane_desktop.h"
#include "platform/ide/corvane_gui.h"
#include "platform/ide/corvane_listwindow.h"
#include "platform/mfc/mfc.h"

// How one cell is drawn. Colours are 0x00BBGGRR; kDpDefaultColour takes
// the window's own.
constexpr uint32_t kDpDefaultColour = 0xFFFFFFFF;
enum DpFontKind : uint32_t {
    kDpFontNormal = 1,
    kDpFontBold = 2,
    kDpFontItalic = 3,
    kDpFontFixed = 4,
    kDpFontFixedBold = 5,
    kDpFontFixedItalic = 6,
};
struct DpCellFormat {
    uint32_t fontKind = kDpFontNormal;  // any other value: normal
    uint32_t textColour = kDpDefaultColour;
    uint32_t backColour = kDpDefaultColour;
    uint8_t editable = 0;   // the cell is edited as text (virtual lists)
    uint32_t bitmapId = 0;  // 0: the text is drawn
    uint32_t transparentColour = 0;
};

// A font the list draws with.
struct DpFont {
    std::string face;
    int points = 0;
    int weight = 400;
    bool italic = false;
};

// A window with an idle-time update: a dirty window is updated at the next
// idle time once it had its initial update.
class DpGUIWindow : public IfIdleChore, public IfFontDbEvent::Handler {
public:
    DpGUIWindow();
    ~DpGUIWindow() override;

    bool OnIdle() override;
    virtual bool SaveContent(IfContentStorage* storage);
    virtual bool RestoreContent(IfContentStorage* storage);
    virtual void Update() {}
    virtual void IdleUpdate() {}
    virtual CWnd* GetWnd() = 0;
    void OnFontChanged(const std::string&) override {}

    void SetToolBarId(int id) { toolBarId_ = id; }
    int GetToolBarId() const { return toolBarId_; }
    CToolBar* GetToolBar() const { return toolBar_.get(); }
    // Any thread.
    void SetDirty() { dirty_ = true; }
    bool IsDirty() const { return dirty_.load(); }
    bool IsInitialised() const { return initialised_; }

protected:
    std::atomic<bool> dirty_{true};
    bool initialised_ = false;
    int toolBarId_ = 0;
    std::unique_ptr<CToolBar> toolBar_;
};

// Marks its window dirty when the target stopped (kernel event 4).
class DpVireoWindowMixin : public DkNotifySubscriber {
public:
    explicit DpVireoWindowMixin(DpGUIWindow* window) : window_(window) {}
    void OnNotify(int event) override;

private:
    DpGUIWindow* window_;
};

// What painting one cell draws.
struct DpRenderedCell {
    std::string text;
    DpFontKind font;
    uint32_t textColour;
    uint32_t backColour;
    uint32_t bitmapId;  // drawn instead of the text when not 0
    uint32_t transparentColour;
    int alignment;  // 0 left, 1 centre, 2 right
};
struct DpRenderedRow {
    std::vector<DpRenderedCell> cells;
    bool checkBox = false;  // one is drawn in the first column
    bool checked = false;
    bool focusRectangle = false;
};

class DpListWindowBase : public CListView, public DpGUIWindow, public IfShownWindow {
public:
    class DpInPlaceEdit;
    class DpInPlaceComboBoxEdit;

    DpListWindowBase();
    ~DpListWindowBase() override;

    // --- what the windows built on it supply
    virtual void Refresh() {}
    virtual void SetCheckBoxes(bool on) = 0;
    virtual bool HasCheckBoxes() = 0;
    virtual void SetChecked(int row, bool on) = 0;
    virtual bool IsChecked(int row) = 0;
    // Stores an edited value.
    virtual bool SetCellText(int row, int column, const std::string& text) = 0;
    virtual bool GetCellText(int row, int column, std::string& text) = 0;
    virtual bool IsCellEditable(int, int) { return false; }
    virtual bool IsCellChoice(int, int) { return false; }
    virtual void GetCellChoices(int, int, std::vector<std::string>&) {}
    virtual bool ValidateCellText(int, int, const std::string&) { return false; }
    virtual void OnRowActivated(int) {}
    virtual void OnRowSelected(int) {}
    // True when handled; the point is in screen coordinates.
    virtual bool OnContextMenu(int, int, int) { return false; }
    virtual bool SaveToFile(const std::string& path);
    virtual int GetRowCount() = 0;
    virtual bool GetRow(int row, std::vector<std::string>* cells, std::vector<DpCellFormat>* formats) = 0;
    virtual void ToggleChecked(int row) { SetChecked(row, !IsChecked(row)); }

    bool SaveContent(IfContentStorage* storage) override;
    bool RestoreContent(IfContentStorage* storage) override;
    CWnd* GetWnd() override { return this; }
    void OnFontChanged(const std::string& name) override;

    // --- columns and colours
    // alignment: 1 centre, 2 right, other left. Answers the new index.
    int AddColumn(const std::string& title, int width, int alignment);
    bool DeleteColumn(int column);
    // -1 without a header control (before the window is created).
    int GetColumnCount() const;
    // -1 for a column that does not exist.
    int GetColumnWidth(int column) const;
    bool SetColumnWidth(int column, int width);
    int GetItemCount();
    void SetSelectionColour(uint32_t colour);
    void ResetSelectionColour();
    uint32_t SelectionTextColour() const;
    uint32_t SelectionBackColour() const;
    uint32_t InactiveSelectionTextColour() const;
    uint32_t InactiveSelectionBackColour() const;
    uint32_t WindowTextColour() const;
    uint32_t WindowBackColour() const;
    // Null before the initial update (or without the IDE's fonts).
    const DpFont* GetFont(DpFontKind kind) const;
    // The text height of the list's font plus 1.
    int RowHeight() const;

    // --- the window's life and a person's actions (window messages)
    // A single-selection report whose rows are drawn by the owner.
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    // The window is made in the frame; a tool bar when an id is set.
    void OnCreate(CWnd* parentFrame);
    void OnInitialUpdate() override;
    void SetListFocus(bool on) { hasFocus_ = on; }
    bool HasListFocus() const { return hasFocus_; }
    // Points in client coordinates: rows RowHeight() high from the top row.
    void OnLButtonDown(int x, int y);
    void OnLButtonDblClk(int x, int y);
    // False when the default window procedure ran.
    bool OnContextMenuMessage(int screenX, int screenY);
    // A person's clicks, keys, F1 and the context menu reach the handlers
    // above and below.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // F1 (WM_HELP): a window with a help topic looks it up.
    virtual void OnHelp() {}
    // A key pressed on the list, with whether Ctrl is held; true when the
    // window took it, else the list acts on it.
    virtual bool OnKeyDown(unsigned virtualKey, bool ctrl) {
        (void)virtualKey;
        (void)ctrl;
        return false;
    }
    static unsigned OnGetDlgCode() { return 0x81; }
    // The list control's own keys: up and down move the selection one row
    // (with Ctrl held only the focus would move, which is not kept here).
    void OnListKeyDown(unsigned virtualKey);
    // Brings the row into view; a window that knows its page scrolls.
    virtual void EnsureVisible(int row) { (void)row; }
    // The list control's selection (item changed with the selected state).
    void SelectRow(int row);
    int GetSelectedRow() const { return selected_; }
    int GetSelectionMark() const { return selectionMark_; }
    int GetTopIndex() const { return topItem_; }
    int GetScrollH() const { return scrollH_; }
    // The row under the point, -1 for none.
    int HitTestRow(int y);

    // --- the in-place editors
    DpInPlaceEdit* ActiveEdit() const;
    DpInPlaceComboBoxEdit* ActiveCombo() const;
    int EditRow() const;
    int EditColumn() const;
    // Keys in an editor: Enter commits, Escape cancels.
    enum EditorKey { kKeyEnter, kKeyEscape };
    void EditorKeyDown(EditorKey key);
    // The editor lost the focus: commit when it went to a window of the
    // same top-level frame, else cancel.
    void EditorLostFocus(bool toSameFrame);
    // The drop-down list's selection was confirmed.
    void ComboSelectionConfirmed();
    // Rows repainted since the last look.
    std::vector<int> TakeRepaintedRows();

    // --- painting, headless
    DpRenderedRow RenderRow(int row);
    std::string ShownTitle() const override { return GetWindowText(); }
    void ShownContents(std::string& out) const override;

    // White text on a dark background, else black.
    static uint32_t TextColourFor(uint32_t background);
    static uint32_t AverageColour(uint32_t a, uint32_t b);

protected:
    void StartEdit(int row, int column);
    void StartCombo(int row, int column);
    void CommitEdit();
    void CommitCombo();
    void CancelEditors();
    void StoreValidated(int row, int column, const std::string& text);
    void Repaint(int row) { repainted_.push_back(row); }
    void TakeFonts();

    struct Column {
        std::string title;
        int width;
    };
    struct State;
    std::unique_ptr<State> state_;
    std::vector<Column> columns_;
    bool created_ = false;
    bool hasFocus_ = false;
    int selected_ = -1;
    int selectionMark_ = -1;
    int topItem_ = 0;
    int scrollH_ = 0;
    int resizes_ = 0;
    std::vector<int> repainted_;

public:
    int Resizes() const { return resizes_; }
};

// The in-place edit box (child id 1); the list deletes it.
class DpListWindowBase::DpInPlaceEdit : public CEdit {
public:
    explicit DpInPlaceEdit(DpListWindowBase* list) : list_(list) {}
    DpListWindowBase* List() const { return list_; }

private:
    DpListWindowBase* list_;
};

// The in-place drop-down list (child id 2).
class DpListWindowBase::DpInPlaceComboBoxEdit : public CComboBox {
public:
    explicit DpInPlaceComboBoxEdit(DpListWindowBase* list) : list_(list) {}
    DpListWindowBase* List() const { return list_; }

private:
    DpListWindowBase* list_;
};

// A list over an owner-data list control: the rows are only GetRow's.
class DpVirtualListWindow : public DpListWindowBase {
public:
    DpVirtualListWindow() = default;
    void SetCheckBoxes(bool on) override { checkBoxes_ = on ? 1 : 0; }
    bool HasCheckBoxes() override { return checkBoxes_ != 0; }
    void SetChecked(int, bool) override {}
    bool IsChecked(int) override { return false; }
    bool SetCellText(int, int, const std::string&) override { return false; }
    bool GetCellText(int row, int column, std::string& text) override;
    bool IsCellEditable(int row, int column) override;
    // Adds the owner-data style: the list holds no rows of its own.
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    virtual void OnColumnClick(int) {}
    // The owner-data style's marker.
    virtual const void* GetListStyleTag() const;

    // The reflected column click.
    void ColumnClicked(int column) { OnColumnClick(column); }

private:
    uint8_t checkBoxes_ = 0;
};
