// The list-window framework: what painting a row draws (cells, fonts,
// colours, check boxes), the in-place editors as a state machine, the
// settings the window keeps, saving to a file, the idle-time update, and
// the window as text.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/string_resources.h"
#include "listwindows/dp_list_window.h"
#include "listwindows/dp_window_factory.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/mfc/mfc_test_controls.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/listwindows/list_window_test_support.h"

namespace {

// A small list: rows of cells and formats, a check box per row, cells that
// are edited as text or chosen from a list, and a validator.
class TestList : public DpListWindowBase {
public:
    // One row of the model. Formats may be shorter than cells or empty; the window then draws the
    // remaining columns with the last format, or with its defaults when there is none.
    struct Row {
        std::vector<std::string> cells;
        std::vector<DpCellFormat> formats;
        // Cleared to make GetRow refuse a row that still counts in GetRowCount, which is how the
        // save test gets a row that cannot be read.
        bool readable = true;
        bool checked = false;
    };
    std::vector<Row> rows;
    bool checkBoxes = false;
    // Both sets hold (row, column) pairs; a cell in neither opens no editor when clicked.
    std::set<std::pair<int, int>> editable, choice;
    std::vector<std::string> choices;
    // The exact texts ValidateCellText accepts. While it is empty every text is refused, so a test
    // that expects a store must fill it first.
    std::set<std::string> valid;
    // What the list was asked, in order.
    std::vector<std::string> calls;
    // Counters for Update, IdleUpdate and Refresh, kept apart from calls so that the idle test can
    // tell work done for a dirty window from work done on every idle pass.
    int updates = 0, idleUpdates = 0, refreshes = 0;

    // Adds no columns or rows, so the fixture has to build them itself around OnCreate and
    // OnInitialUpdate.
    void Refresh() override { ++refreshes; }
    void SetCheckBoxes(bool on) override { checkBoxes = on; }
    bool HasCheckBoxes() override { return checkBoxes; }
    void SetChecked(int row, bool on) override { rows.at(row).checked = on; }
    // Rows 'locked' keep their check mark whatever the click.
    std::set<int> locked;
    void ToggleChecked(int row) override {
        // Logged before the lock is looked at, so a click that leaves the mark alone still proves
        // the window was asked.
        calls.push_back("toggle " + std::to_string(row));
        if (!locked.count(row)) DpListWindowBase::ToggleChecked(row);
    }
    bool IsChecked(int row) override { return rows.at(row).checked; }
    // Logs first, then stores with at(), which throws for a cell the row does not have. Row 1 of
    // the fixture has two cells, so a test may open an editor on its column 2 but must not let the
    // value be accepted.
    bool SetCellText(int row, int column, const std::string& text) override {
        calls.push_back("set " + std::to_string(row) + "," + std::to_string(column) + " " + text);
        rows.at(row).cells.at(column) = text;
        return true;
    }
    // Returns false for a cell past the end of a short row instead of giving an empty text. With
    // the row {"beta", "2"}, column 3 fails because 3 >= 2, while the empty last cell of row 2
    // succeeds. The editors treat these two cases differently.
    bool GetCellText(int row, int column, std::string& text) override {
        if (row < 0 || row >= static_cast<int>(rows.size()) || column >= static_cast<int>(rows[row].cells.size()))
            return false;
        text = rows[row].cells[column];
        return true;
    }
    bool IsCellEditable(int row, int column) override { return editable.count({row, column}) != 0; }
    bool IsCellChoice(int row, int column) override { return choice.count({row, column}) != 0; }
    void GetCellChoices(int, int, std::vector<std::string>& out) override { out = choices; }
    // Records the question before answering it, so a refused text appears in calls as a validate
    // entry with no set entry after it.
    bool ValidateCellText(int row, int column, const std::string& text) override {
        calls.push_back("validate " + std::to_string(row) + "," + std::to_string(column) + " " + text);
        return valid.count(text) != 0;
    }
    void OnRowActivated(int row) override { calls.push_back("activated " + std::to_string(row)); }
    void OnRowSelected(int row) override { calls.push_back("selected " + std::to_string(row)); }
    bool OnContextMenu(int row, int x, int y) override {
        calls.push_back("menu " + std::to_string(row) + " at " + std::to_string(x) + "," + std::to_string(y));
        // A negative row stands for no row, and the menu is then reported as not handled.
        return row >= 0;
    }
    int GetRowCount() override { return static_cast<int>(rows.size()); }
    // Either pointer may be null when the caller wants just the other half. On failure neither
    // output is touched.
    bool GetRow(int row, std::vector<std::string>* cells, std::vector<DpCellFormat>* formats) override {
        if (row < 0 || row >= static_cast<int>(rows.size()) || !rows[row].readable) return false;
        if (cells) *cells = rows[row].cells;
        if (formats) *formats = rows[row].formats;
        return true;
    }
    void Update() override { ++updates; }
    void IdleUpdate() override { ++idleUpdates; }
};

// Leaves the colours at kDpDefaultColour unless given, which the window resolves to its own text
// and background colours when it draws.
DpCellFormat Format(uint32_t font, uint32_t text = kDpDefaultColour, uint32_t back = kDpDefaultColour) {
    DpCellFormat f;
    f.fontKind = font;
    f.textColour = text;
    f.backColour = back;
    return f;
}

class ListWindow : public ::testing::Test {
protected:
    // Also called from inside tests that loop over cases, to give each case a new list. It must
    // therefore reset the beep count and the status text as well as the window.
    void SetUp() override {
        owned_ = std::make_unique<TestList>();
        // Must follow each replacement of owned_, since the assignment above destroys the previous
        // list and would leave this pointer dangling.
        list = owned_.get();
        // The result is dropped on purpose: taking the count clears beeps left by an earlier test
        // or case.
        W32TakeBeepCount();
        AfxSetMessageText("");
        IfSetFontsAvailable(true);
        list->SetWindowText("Test List");
        // Has to come before the columns, because the header control that holds them does not
        // exist until the window is created.
        list->OnCreate(nullptr);
        list->AddColumn("Name", 100, 0);
        list->AddColumn("Value", 80, 2);
        list->AddColumn("Kind", 60, 1);
        // Alignment 7 is none of left, right or centre; the column is expected to fall back to
        // left.
        list->AddColumn("Note", 120, 7);
        // Three rows for three drawing cases: row 0 has no formats, row 1 has fewer cells and
        // formats than columns, and row 2 has an unknown font kind and an empty last text.
        list->rows = {{{"alpha", "1", "int", "first"}, {}},
                      {{"beta", "2"}, {Format(kDpFontBold, RGB(255, 0, 0)), Format(kDpFontFixed, RGB(0, 0, 255))}},
                      {{"gamma", "3", "char", ""}, {Format(7)}}};
        list->OnInitialUpdate();
    }
    // The point inside the cell, in client coordinates.
    int X(int column) const {
        // Sums the widths before the column and adds half its own: column 1 gives 100 + 80 / 2 =
        // 140, column 2 gives 180 + 30 = 210. Scrolling is not taken into account.
        int x = 0;
        for (int i = 0; i < column; ++i) x += list->GetColumnWidth(i);
        return x + list->GetColumnWidth(column) / 2;
    }
    // One pixel below the top of the row, counted from an unscrolled list. A row past the last one
    // is allowed and gives a point below the rows.
    int Y(int row) const { return row * list->RowHeight() + 1; }
    // A person's click, as the window receives it.
    void Click(int row, int column) { list->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(X(column), Y(row))); }

    // Owns the window; list is a plain alias that the tests use.
    std::unique_ptr<TestList> owned_;
    TestList* list = nullptr;
};

TEST_F(ListWindow, ARowWithFewerFormatsThanColumnsUsesItsLastFormatAndEmptyTexts) {
    const DpRenderedRow row = list->RenderRow(1);
    ASSERT_EQ(row.cells.size(), 4u);
    const std::vector<std::string> texts = {row.cells[0].text, row.cells[1].text, row.cells[2].text, row.cells[3].text};
    EXPECT_EQ(texts, (std::vector<std::string>{"beta", "2", "", ""}));
    EXPECT_EQ(row.cells[0].font, kDpFontBold);
    EXPECT_EQ(row.cells[0].textColour, RGB(255, 0, 0));
    // Column 1 has the second format itself, while columns 2 and 3 inherit it. Their background is
    // the window's because that format leaves the back colour at its default.
    for (int column : {1, 2, 3}) {
        EXPECT_EQ(row.cells[column].font, kDpFontFixed) << column;
        EXPECT_EQ(row.cells[column].textColour, RGB(0, 0, 255)) << column;
        EXPECT_EQ(row.cells[column].backColour, list->WindowBackColour()) << column;
    }
    // Alignment is the column's: left, right, centre, and left for any other.
    EXPECT_EQ(row.cells[0].alignment, 0);
    EXPECT_EQ(row.cells[1].alignment, 2);
    EXPECT_EQ(row.cells[2].alignment, 1);
    EXPECT_EQ(row.cells[3].alignment, 0);
    // The list control holds each column's alignment.
    EXPECT_EQ(list->GetColumnFormat(0), LVCFMT_LEFT);
    EXPECT_EQ(list->GetColumnFormat(1), LVCFMT_RIGHT);
    EXPECT_EQ(list->GetColumnFormat(2), LVCFMT_CENTER);
    EXPECT_EQ(list->GetColumnFormat(3), LVCFMT_LEFT);
    // They stay with their columns when one before them goes.
    ASSERT_TRUE(list->DeleteColumn(0));
    // The old column 1 is now column 0 and keeps right; the old column 2 is now column 1 and keeps
    // centre, both in the control and in the drawn row.
    EXPECT_EQ(list->GetColumnFormat(0), LVCFMT_RIGHT);
    EXPECT_EQ(list->RenderRow(1).cells[1].alignment, 1);
}

TEST_F(ListWindow, TheInitialUpdateAddsFullRowSelection) {
    TestList other;
    other.OnCreate(nullptr);
    // Set before the initial update so that the comparison below shows full-row selection being
    // added to the styles already present, not replacing them.
    other.SetExtendedStyle(LVS_EX_CHECKBOXES);
    other.OnInitialUpdate();
    EXPECT_EQ(other.GetExtendedStyle(), DWORD(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT));
}

TEST_F(ListWindow, UnknownFontKindsAndDefaultColoursFallBackToTheWindows) {
    // Row 0 has no formats at all; row 2 has font kind 7.
    for (int r : {0, 2}) {
        const DpRenderedRow row = list->RenderRow(r);
        for (const DpRenderedCell& cell : row.cells) {
            EXPECT_EQ(cell.font, kDpFontNormal) << r;
            EXPECT_EQ(cell.textColour, list->WindowTextColour()) << r;
            EXPECT_EQ(cell.backColour, list->WindowBackColour()) << r;
            EXPECT_EQ(cell.bitmapId, 0u);
        }
    }
    EXPECT_EQ(list->WindowTextColour(), GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(list->WindowBackColour(), GetSysColor(COLOR_WINDOW));
}

TEST_F(ListWindow, FontsAreTheIdesWithBoldAndItalicVariants) {
    const IfFont* proportional = IfFontDb::GetFont("DefaultProportional");
    const IfFont* fixed = IfFontDb::GetFont("DefaultFixed");
    // Stops the test here if either font is missing, since the case table below dereferences both
    // pointers.
    ASSERT_TRUE(proportional && fixed);
    struct Case {
        DpFontKind kind;
        std::string face;
        int weight;
        bool italic;
    };
    for (const Case& c : std::vector<Case>{{kDpFontNormal, proportional->face, 400, false},
                                           {kDpFontBold, proportional->face, 700, false},
                                           {kDpFontItalic, proportional->face, 400, true},
                                           {kDpFontFixed, fixed->face, 400, false},
                                           {kDpFontFixedBold, fixed->face, 700, false},
                                           {kDpFontFixedItalic, fixed->face, 400, true}}) {
        const DpFont* font = list->GetFont(c.kind);
        ASSERT_NE(font, nullptr) << c.kind;
        EXPECT_EQ(font->face, c.face) << c.kind;
        EXPECT_EQ(font->weight, c.weight) << c.kind;
        EXPECT_EQ(font->italic, c.italic) << c.kind;
    }
    // Y() adds one pixel to the row's top, so a height of 1 would put every click in the row below
    // the intended one.
    EXPECT_GT(list->RowHeight(), 1);
}

TEST_F(ListWindow, SelectionColoursFollowTheColourRules) {
    const uint32_t window = list->WindowBackColour();
    struct Case {
        uint32_t selection;
        uint32_t text;  // for the selection
    };
    // The text turns black once the average of the three channels reaches 128. RGB(128, 128, 129)
    // sums to 385, and 385 / 3 = 128 gives black; RGB(127, 128, 128) sums to 383, and 383 / 3 =
    // 127 gives white.
    for (const Case& c : std::vector<Case>{
             {0x000080, 0xFFFFFF}, {RGB(200, 200, 200), 0}, {RGB(128, 128, 129), 0}, {RGB(127, 128, 128), 0xFFFFFF}}) {
        list->SetSelectionColour(c.selection);
        EXPECT_EQ(list->SelectionBackColour(), c.selection);
        EXPECT_EQ(list->SelectionTextColour(), c.text) << std::hex << c.selection;
        // The inactive colour is the channel-by-channel midpoint of selection and window
        // background, rounded down. On a white window a channel of 128 becomes (128 + 255) / 2 =
        // 191.
        const uint32_t inactive =
            RGB((GetRValue(c.selection) + GetRValue(window)) / 2, (GetGValue(c.selection) + GetGValue(window)) / 2,
                (GetBValue(c.selection) + GetBValue(window)) / 2);
        EXPECT_EQ(list->InactiveSelectionBackColour(), inactive) << std::hex << c.selection;
        // The same threshold is applied to the blended colour, not to the selection colour, so
        // active and inactive text can differ for one selection.
        const unsigned average = (GetRValue(inactive) + GetGValue(inactive) + GetBValue(inactive)) / 3;
        EXPECT_EQ(list->InactiveSelectionTextColour(), average < 128 ? 0xFFFFFFu : 0u);
    }
    list->ResetSelectionColour();
    EXPECT_EQ(list->SelectionBackColour(), GetSysColor(COLOR_HIGHLIGHT));
}

TEST_F(ListWindow, ASelectedRowIsDrawnInTheActiveOrInactiveSelectionColours) {
    list->SetSelectionColour(0x000080);
    // Row 1 has red and blue formats of its own, so the checks below also show that the selection
    // colours override a cell's format.
    list->SelectRow(1);
    for (bool focus : {true, false}) {
        list->SetListFocus(focus);
        const DpRenderedRow row = list->RenderRow(1);
        for (const DpRenderedCell& cell : row.cells) {
            EXPECT_EQ(cell.textColour, focus ? 0xFFFFFFu : list->InactiveSelectionTextColour());
            EXPECT_EQ(cell.backColour, focus ? 0x000080u : list->InactiveSelectionBackColour());
        }
        // The focus rectangle needs both the selection and the focus; row 0 is not selected and
        // has none in either state.
        EXPECT_EQ(row.focusRectangle, focus);
        EXPECT_FALSE(list->RenderRow(0).focusRectangle);
    }
}

TEST_F(ListWindow, AWindowThatOwnsItsToggleDecidesWhatAClickOnTheBoxDoes) {
    list->SetCheckBoxes(true);
    list->locked.insert(1);
    // x = 5 lies inside the check box at the left edge of the row.
    list->OnLButtonDown(5, Y(1));
    EXPECT_FALSE(list->rows[1].checked) << "the window kept it";
    EXPECT_EQ(list->calls.back(), "toggle 1");
    // The row is repainted although its mark did not change: the click handler does not depend on
    // what ToggleChecked decided.
    EXPECT_EQ(list->TakeRepaintedRows(), std::vector<int>{1});
}

// The list is a list view made a single-selection, owner-drawn report
// whatever view it was asked for; the virtual list holds no rows itself.
TEST_F(ListWindow, TheWindowIsAnOwnerDrawnSingleSelectionReportView) {
    // Going through CWnd* first makes this a run-time check of the object; casting straight from
    // TestList* to a base would be settled at compile time.
    EXPECT_NE(dynamic_cast<CView*>(static_cast<CWnd*>(list)), nullptr);
    const DWORD style = list->GetStyle();
    // The view type is a two-bit field, not a set of flags, so it is compared as a whole under the
    // mask.
    EXPECT_EQ(style & LVS_TYPEMASK, DWORD(LVS_REPORT));
    EXPECT_NE(style & LVS_SINGLESEL, 0u);
    EXPECT_NE(style & LVS_OWNERDRAWFIXED, 0u);
    EXPECT_EQ(style & LVS_OWNERDATA, 0u);
    EXPECT_EQ(list->Kind(), kWndListView);

    TestList small;
    // Small icon is 2 and report is 1, so adding the report bit without clearing the field would
    // give 3, which is the plain list view.
    small.ModifyStyle(0, LVS_SMALLICON);
    small.OnCreate(nullptr);
    EXPECT_EQ(small.GetStyle() & LVS_TYPEMASK, DWORD(LVS_REPORT)) << "the small-icon view is cleared";
    CREATESTRUCT cs;
    cs.style = WS_CHILD | LVS_SMALLICON;
    ASSERT_TRUE(small.PreCreateWindow(cs));
    // The whole style is compared, so WS_CHILD must survive and no bit of the small-icon view may
    // remain.
    EXPECT_EQ(cs.style, DWORD(WS_CHILD | LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDRAWFIXED));
}

// Columns made again and again (the trace windows rebuild theirs) leave
// the list control's header with the columns of the last build only.
TEST_F(ListWindow, DeletedColumnsLeaveTheControlsHeaderToo) {
    for (int build = 0; build < 3; ++build) {
        // DeleteColumn returns false once no column is left, which ends the loop. The first build
        // removes the fixture's four columns, the later ones the two just made.
        while (list->DeleteColumn(0)) {
        }
        list->AddColumn("Address", 90, 0);
        list->AddColumn("Text", 200, 0);
    }
    EXPECT_EQ(list->GetColumnCount(), 2);
    ASSERT_NE(list->GetHeaderCtrl(), nullptr);
    EXPECT_EQ(list->GetHeaderCtrl()->GetItemCount(), 2);
    // The qualified call asks the list control itself, so a column removed only from the window's
    // own records would still show up here.
    const std::string control = list->CListCtrl::ShownLine();
    EXPECT_EQ(control.substr(0, control.find('\n')), "  Address | Text");
    EXPECT_EQ(list->CListCtrl::GetColumnWidth(1), 200);
    list->SetColumnWidth(1, 150);
    EXPECT_EQ(list->CListCtrl::GetColumnWidth(1), 150);
    list->DeleteColumn(0);
    // The 200-wide column was narrowed to 150 at index 1; after the deletion it is at index 0 and
    // must bring that width with it.
    EXPECT_EQ(list->CListCtrl::GetColumnWidth(0), 150) << "widths move with their columns";
}

TEST_F(ListWindow, NothingIsDrawnWithoutColumns) {
    while (list->GetColumnCount() > 0) list->DeleteColumn(0);
    EXPECT_TRUE(list->RenderRow(0).cells.empty());
    EXPECT_FALSE(list->DeleteColumn(0));
    TestList uncreated;
    // The count before creation is -1, not 0, so code that waits for zero columns before building
    // them does not take an uncreated window for an empty one.
    EXPECT_EQ(uncreated.GetColumnCount(), -1) << "no header control before the window exists";
    // A column that does not exist reads as width -1 and cannot be resized; neither call creates
    // one.
    EXPECT_EQ(list->GetColumnWidth(9), -1);
    EXPECT_FALSE(list->SetColumnWidth(9, 10));
}

TEST_F(ListWindow, AClickOnTheCheckBoxTogglesItAndStartsNoEditor) {
    list->SetCheckBoxes(true);
    // The cell under the box is made editable so that the missing editor below is due to the box
    // taking the click.
    list->editable.insert({0, 0});
    list->OnLButtonDown(5, Y(0));
    EXPECT_TRUE(list->rows[0].checked);
    // The row is selected before its box is toggled, so a toggle handler can rely on the selection
    // being the clicked row.
    EXPECT_EQ(list->calls, (std::vector<std::string>{"selected 0", "toggle 0"})) << "the window's own toggle";
    EXPECT_EQ(list->ActiveEdit(), nullptr);
    EXPECT_TRUE(list->RenderRow(0).checkBox);
    EXPECT_TRUE(list->RenderRow(0).checked);
    list->OnLButtonDown(5, Y(0));
    EXPECT_FALSE(list->rows[0].checked);
    // Past the box the cell is edited.
    list->OnLButtonDown(X(0) + 30, Y(0));
    EXPECT_NE(list->ActiveEdit(), nullptr);
}

TEST_F(ListWindow, AClickSelectsTheRowAndAClickBelowTheRowsDoesNothing) {
    Click(2, 1);
    EXPECT_EQ(list->GetSelectedRow(), 2);
    EXPECT_EQ(list->GetSelectionMark(), 2);
    // Row 5 lies below the three rows: the selection stays on row 2 instead of being cleared, and
    // no notification is sent.
    Click(5, 0);
    EXPECT_EQ(list->GetSelectedRow(), 2);
    list->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(X(0), Y(1)));
    list->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(X(0), Y(7)));
    // The click and double-click below the rows left no entry. The double-click on row 1 activates
    // it without selecting it, because it was sent with no button-down before it.
    EXPECT_EQ(list->calls, (std::vector<std::string>{"selected 2", "activated 1"}));
    AfxUserContextMenu(*list, 300, 400);
    // The menu is opened for the selected row, still 2 after the double-click on row 1, and gets
    // the coordinates as they were passed in.
    EXPECT_EQ(list->calls.back(), "menu 2 at 300,400");
    // 0x81 combines the Windows dialog codes for wanting arrow keys (0x01) and characters (0x80),
    // so a surrounding dialog leaves those keys to the list.
    EXPECT_EQ(DpListWindowBase::OnGetDlgCode(), 0x81u);
}

// The list's own arrow keys move the selection one row and stop at the
// ends; with Ctrl held, and for other keys, the selection stays.
TEST_F(ListWindow, ArrowKeysMoveTheSelectionOneRowWithinTheRows) {
    struct Case {
        int from;
        UINT key;
        bool ctrl;
        int to;
    };
    // With nothing selected (-1) both arrows go to row 0. At the ends the row stays where it is
    // instead of wrapping round.
    const Case cases[] = {
        {-1, VK_DOWN, false, 0}, {-1, VK_UP, false, 0}, {0, VK_DOWN, false, 1}, {2, VK_UP, false, 1},
        {0, VK_UP, false, 0},    {2, VK_DOWN, false, 2}, {1, VK_DOWN, true, 1}, {1, VK_UP, true, 1},
        {1, 'A', false, 1},
    };
    for (const Case& c : cases) {
        list->SelectRow(c.from);
        // Drops whatever the setup selection logged, so that the comparison below sees the key
        // press alone.
        list->calls.clear();
        W32HoldKey(VK_CONTROL, c.ctrl);
        AfxUserPressKey(*list, c.key);
        // The held key is state shared by later cases and tests, so it is released before any
        // check is made.
        W32HoldKey(VK_CONTROL, false);
        EXPECT_EQ(list->GetSelectedRow(), c.to) << c.from << " key " << c.key << " ctrl " << c.ctrl;
        // OnRowSelected is expected only when the row really changes; a key that stops at an end
        // tells the window nothing.
        const std::vector<std::string> told =
            c.to != c.from ? std::vector<std::string>{"selected " + std::to_string(c.to)} : std::vector<std::string>{};
        EXPECT_EQ(list->calls, told) << c.from << " key " << c.key << " ctrl " << c.ctrl;
    }
    list->rows.clear();
    list->SelectRow(-1);
    // With zero rows there is no row 0 to fall back to, so the case that otherwise turns -1 into 0
    // must leave -1.
    AfxUserPressKey(*list, VK_DOWN);
    EXPECT_EQ(list->GetSelectedRow(), -1) << "no rows to select";
}

// The edit box: what each way of ending it stores and asks.
TEST_F(ListWindow, TheEditBoxCommitsOnEnterOrFocusInTheFrameAndCancelsOtherwise) {
    // One way of ending the edit and its full outcome: the calls made on the list, the cell's text
    // afterwards, and the number of beeps.
    struct Case {
        const char* name;
        std::string typed;
        int ending;  // 0 Enter, 1 Escape, 2 focus in the frame, 3 focus elsewhere
        std::vector<std::string> calls;
        std::string cell;
        int beeps;
    };
    // Unchanged text is not even validated: "1" is missing from the valid set, yet Enter on it
    // neither asks nor beeps. A refused text closes the box and leaves the old value in the cell.
    const std::vector<Case> cases = {
        {"unchanged text", "1", 0, {}, "1", 0},
        {"valid text", "42", 0, {"validate 0,1 42", "set 0,1 42"}, "42", 0},
        {"refused text", "x", 0, {"validate 0,1 x"}, "1", 1},
        {"escape", "42", 1, {}, "1", 0},
        {"focus in the frame", "42", 2, {"validate 0,1 42", "set 0,1 42"}, "42", 0},
        {"focus elsewhere", "42", 3, {}, "1", 0},
    };
    for (const Case& c : cases) {
        // Gives each case a new list, because an accepted text changes the cell that the next case
        // expects to find as "1".
        SetUp();
        list->calls.clear();
        list->editable.insert({0, 1});
        list->valid = {"42"};
        Click(0, 1);
        // The click logged "selected 0"; clearing it leaves the calls made by the ending itself.
        list->calls.clear();
        ASSERT_NE(list->ActiveEdit(), nullptr) << c.name;
        EXPECT_EQ(list->ActiveEdit()->GetWindowText(), "1") << c.name;
        // The editor's control id is the column number, here 1.
        EXPECT_EQ(list->ActiveEdit()->GetDlgCtrlID(), 1);
        EXPECT_EQ(list->EditRow(), 0);
        EXPECT_EQ(list->EditColumn(), 1);
        list->ActiveEdit()->SetWindowText(c.typed);
        // Discards the repaints caused by selecting the row and opening the box, so the later
        // check sees what closing it repaints.
        list->TakeRepaintedRows();
        // Endings 0 and 1 are keys sent to the editor. Endings 2 and 3 are a loss of focus, where
        // the argument says whether the focus stayed inside the frame.
        if (c.ending <= 1)
            list->EditorKeyDown(c.ending == 0 ? DpListWindowBase::kKeyEnter : DpListWindowBase::kKeyEscape);
        else
            list->EditorLostFocus(c.ending == 2);
        EXPECT_EQ(list->ActiveEdit(), nullptr) << c.name;
        EXPECT_EQ(list->calls, c.calls) << c.name;
        EXPECT_EQ(list->rows[0].cells[1], c.cell) << c.name;
        // The row is repainted after a commit, a refusal or a cancel alike, since the box covered
        // part of it in each case.
        EXPECT_EQ(list->TakeRepaintedRows(), std::vector<int>{0}) << c.name;
        EXPECT_EQ(W32TakeBeepCount(), c.beeps) << c.name;
        // The status text goes with the beep: set for a refused value and left empty otherwise.
        EXPECT_EQ(AfxStatusBarText(), c.beeps ? LoadStr(25096) : "") << c.name;
        AfxSetMessageText("");
    }
}

TEST_F(ListWindow, NoSecondEditBoxWhileOneIsOpenAndNoneWithoutText) {
    list->editable = {{0, 1}, {1, 1}, {1, 3}};
    Click(0, 1);
    DpListWindowBase::DpInPlaceEdit* first = list->ActiveEdit();
    ASSERT_NE(first, nullptr);
    Click(1, 1);
    // The same box object stays open on row 0, so a click on another editable cell does not
    // replace an edit in progress. The drop-down list behaves the other way round.
    EXPECT_EQ(list->ActiveEdit(), first);
    EXPECT_EQ(list->EditRow(), 0);
    list->EditorKeyDown(DpListWindowBase::kKeyEscape);
    // Row 1 has no text in column 3: the box goes at once.
    list->TakeRepaintedRows();
    // GetCellText fails for (1, 3) because the row has two cells. The cell is marked editable, so
    // it is the missing text that keeps the box from staying open.
    Click(1, 3);
    EXPECT_EQ(list->ActiveEdit(), nullptr);
    EXPECT_EQ(list->TakeRepaintedRows(), std::vector<int>{1});
}

TEST_F(ListWindow, TheDropDownListSelectsTheCurrentTextAndStoresEvenAnEqualValue) {
    list->choice = {{0, 2}, {1, 2}};
    list->choices = {"char", "int", "long"};
    // "char" is left out so that the first entry, which a cell without text starts on, is one the
    // validator refuses.
    list->valid = {"int", "long"};
    Click(0, 2);
    ASSERT_NE(list->ActiveCombo(), nullptr);
    EXPECT_EQ(list->ActiveCombo()->GetDlgCtrlID(), 2);
    // The fixture's cell (0, 2) holds "int", which is entry 1 of char, int, long.
    EXPECT_EQ(list->ActiveCombo()->GetCurSel(), 1) << "the entry equal to the cell's text";
    list->ComboSelectionConfirmed();
    EXPECT_EQ(list->ActiveCombo(), nullptr);
    // Confirming the same "int" is still validated and stored, whereas the edit box skips both for
    // unchanged text.
    EXPECT_EQ(list->calls, (std::vector<std::string>{"selected 0", "validate 0,2 int", "set 0,2 int"}));

    // A cell without text starts on the first entry; a refused one beeps.
    list->calls.clear();
    Click(1, 2);
    ASSERT_NE(list->ActiveCombo(), nullptr);
    EXPECT_EQ(list->ActiveCombo()->GetCurSel(), 0);
    // Enter confirms the drop-down too: "char" goes to the validator, is refused and is never
    // stored, so the missing third cell of row 1 is not written.
    list->EditorKeyDown(DpListWindowBase::kKeyEnter);
    EXPECT_EQ(list->calls, (std::vector<std::string>{"selected 1", "validate 1,2 char"}));
    EXPECT_EQ(W32TakeBeepCount(), 1);

    // Starting another drop-down cancels the open one; losing the focus
    // outside the frame cancels.
    list->calls.clear();
    Click(0, 2);
    Click(1, 2);
    ASSERT_NE(list->ActiveCombo(), nullptr);
    EXPECT_EQ(list->EditRow(), 1);
    list->EditorLostFocus(false);
    EXPECT_EQ(list->ActiveCombo(), nullptr);
    // Two selections and no validate entry: neither the replaced drop-down nor the one that lost
    // the focus tried to store its value.
    EXPECT_EQ(list->calls, (std::vector<std::string>{"selected 0", "selected 1"}));

    // No choices: nothing opens.
    list->choices.clear();
    Click(0, 2);
    EXPECT_EQ(list->ActiveCombo(), nullptr);
}

TEST_F(ListWindow, SettingsRoundTripThroughTheContentStorage) {
    list->SetColumnWidth(1, 55);
    Click(2, 0);
    IfContentStorage storage;
    ASSERT_TRUE(list->SaveContent(&storage));
    // Maps each key to its stored kind and value. Widths are saved under kind 3 and the view
    // position under kind 1; column 1 has the changed width 55.
    const std::map<std::string, std::pair<int, int>> expected = {{"Column0", {3, 100}},
                                                                 {"Column1", {3, 55}},
                                                                 {"Column2", {3, 60}},
                                                                 {"Column3", {3, 120}},
                                                                 {"DpListWindow-Selection", {1, 2}},
                                                                 {"DpListWindow-TopItem", {1, 0}},
                                                                 {"DpListWindow-ScrollH", {1, 0}}};
    for (const auto& [key, kindValue] : expected) {
        // -7 serves as both the starting value and the default, and no expected entry has it, so a
        // missing key cannot pass as a stored one.
        int value = -7;
        EXPECT_TRUE(storage.Load(key, value, -7)) << key;
        EXPECT_EQ(value, kindValue.second) << key;
        EXPECT_EQ(storage.KindOf(key), kindValue.first) << key;
    }

    TestList other;
    other.OnCreate(nullptr);
    // The columns start at width 10, different from every saved width, so the widths read below
    // can come only from the storage.
    for (const char* title : {"a", "b", "c", "d"}) other.AddColumn(title, 10, 0);
    other.rows = list->rows;
    other.OnInitialUpdate();
    // The saved top row and scroll position were both 0, the same as in a new window; non-zero
    // values are put in to show that they are restored.
    storage.Save(1, "DpListWindow-TopItem", 1);
    storage.Save(1, "DpListWindow-ScrollH", 30);
    ASSERT_TRUE(other.RestoreContent(&storage));
    EXPECT_EQ(other.GetColumnWidth(1), 55);
    EXPECT_EQ(other.GetColumnWidth(3), 120);
    EXPECT_EQ(other.GetSelectedRow(), 2);
    EXPECT_EQ(other.GetSelectionMark(), 2);
    EXPECT_EQ(other.GetTopIndex(), 1);
    EXPECT_EQ(other.GetScrollH(), 30);
}

TEST_F(ListWindow, RestoringWithoutKeysChangesNothingAndSelectsNothing) {
    IfContentStorage empty;
    ASSERT_TRUE(list->RestoreContent(&empty));
    // With no key for a column its present width is kept, not set to zero or to some default.
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(list->GetColumnWidth(column), std::vector<int>({100, 80, 60, 120})[column]);
    EXPECT_EQ(list->GetSelectedRow(), -1);
    EXPECT_EQ(list->GetTopIndex(), 0);
    EXPECT_EQ(list->GetScrollH(), 0);
}

// Kept widths, top row and scroll position from a longer list or a damaged
// layout stay within the list as it is now.
TEST_F(ListWindow, KeptSettingsOutOfRangeAreClampedAndTheSelectionTakenAsStored) {
    struct Case {
        const char* name;
        int width, selection, top, scroll;
        // Widths are clamped to 0..10000, so 20000 becomes 10000 and -5 becomes 0. The top row is
        // clamped to the last of the three rows, 2. The scroll limit is the sum of the widths
        // after clamping, 10000 + 80 + 60 + 120 = 10260, so the widths have to be restored before
        // the scroll position.
        int wantWidth, wantSelection, wantMark, wantTop, wantScroll;
    };
    // The selection is the stored one as the list control takes it: the
    // mark always, the selected row only when the list holds that row.
    const std::vector<Case> cases = {
        {"in range", 70, 1, 2, 40, 70, 1, 1, 2, 40},
        {"past the end", 20000, 9, 9, 100000, 10000, -1, 9, 2, 10000 + 80 + 60 + 120},
        {"negative", -5, -3, -4, -6, 0, -1, -3, 0, 0},
    };
    for (const Case& c : cases) {
        // A restored width or selection would otherwise carry over into the next case.
        SetUp();
        IfContentStorage storage;
        storage.Save(3, "Column0", c.width);
        storage.Save(1, "DpListWindow-Selection", c.selection);
        storage.Save(1, "DpListWindow-TopItem", c.top);
        storage.Save(1, "DpListWindow-ScrollH", c.scroll);
        ASSERT_TRUE(list->RestoreContent(&storage));
        EXPECT_EQ(list->GetColumnWidth(0), c.wantWidth) << c.name;
        EXPECT_EQ(list->GetSelectedRow(), c.wantSelection) << c.name;
        EXPECT_EQ(list->GetSelectionMark(), c.wantMark) << c.name;
        EXPECT_EQ(list->GetTopIndex(), c.wantTop) << c.name;
        EXPECT_EQ(list->GetScrollH(), c.wantScroll) << c.name;
    }
}

TEST_F(ListWindow, SaveWritesTabSeparatedRowsAndALineForAnUnreadableRow) {
    // The process id in the name keeps test processes that run at the same time from writing to
    // one file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("list_window_save_" + std::to_string(getpid()) + ".txt")).string();
    list->rows[1].readable = false;
    ASSERT_TRUE(list->SaveToFile(path));
    // The unreadable row leaves an empty line, so the later rows keep their line positions. The
    // last row ends in a tab because its fourth cell exists and is empty.
    EXPECT_EQ(ReadText(path), "alpha\t1\tint\tfirst\n\ngamma\t3\tchar\t\n");
    // Saving again truncates.
    list->rows.resize(1);
    // The second save is shorter, so any leftover from the first would show after the single line.
    ASSERT_TRUE(list->SaveToFile(path));
    EXPECT_EQ(ReadText(path), "alpha\t1\tint\tfirst\n");
    std::remove(path.c_str());
}

TEST_F(ListWindow, ASaveThatCannotOpenOrWriteItsFileFails) {
    // A directory cannot be opened for writing as a file, so this fails at the open; the next case
    // opens its file and fails at the write.
    EXPECT_FALSE(list->SaveToFile(std::filesystem::temp_directory_path().string())) << "a folder";
    // This device accepts an open and then fails writes as if the disk were full. It does not
    // exist on every platform, so the check is skipped where it is missing.
    if (std::filesystem::exists("/dev/full")) {
        // Enough rows that the write reaches the device.
        list->rows.assign(2000, TestList::Row{{std::string(100, 'x')}, {}});
        EXPECT_FALSE(list->SaveToFile("/dev/full")) << "a full disk";
    }
}

TEST_F(ListWindow, TheIdleUpdateWaitsForTheInitialUpdateAndRunsOnceADirtyFlag) {
    TestList fresh;
    // Stands between the notifications and the window: the events below are given to it and change
    // the dirty flag of fresh.
    DpVireoWindowMixin mixin(&fresh);
    // A new window starts dirty, so its first effective idle pass does an Update without waiting
    // for an event.
    EXPECT_TRUE(fresh.IsDirty());
    EXPECT_FALSE(fresh.OnIdle());
    EXPECT_EQ(fresh.updates, 0);
    EXPECT_EQ(fresh.idleUpdates, 0) << "nothing before the initial update";
    fresh.OnCreate(nullptr);
    fresh.OnInitialUpdate();
    EXPECT_EQ(fresh.refreshes, 1);
    EXPECT_FALSE(fresh.OnIdle());
    // Update runs once for the dirty flag and then not again until the flag is set, while
    // IdleUpdate runs on every idle pass after the initial update.
    EXPECT_EQ(fresh.updates, 1);
    EXPECT_EQ(fresh.idleUpdates, 1);
    EXPECT_FALSE(fresh.OnIdle());
    EXPECT_EQ(fresh.updates, 1);
    EXPECT_EQ(fresh.idleUpdates, 2);
    // Only the stop event (4) makes it dirty.
    for (int event : {0, 3, 5, 11}) mixin.OnNotify(event);
    EXPECT_FALSE(fresh.IsDirty());
    mixin.OnNotify(4);
    EXPECT_TRUE(fresh.IsDirty());
    fresh.OnIdle();
    EXPECT_EQ(fresh.updates, 2);
}

// The tool bar's buttons come from the module's tool-bar resource; an id
// the module has none for gives an empty bar.
TEST_F(ListWindow, AToolBarIsMadeOnlyWhenItsIdIsSet) {
    // The fixture never sets a tool-bar id, so its OnCreate made no bar.
    EXPECT_EQ(list->GetToolBar(), nullptr);
    const struct {
        int id;
        // The expected ids in order; 0 is a separator, which takes a place in the bar's count like
        // a button.
        std::vector<UINT> buttons;
    } cases[] = {
        {5126, {37418, 37430, 37408, 37419, 37420, 37421, 0, 37431, 0, 37442}},
        {5133, {37418, 37430, 37408, 37419, 37420, 37421, 0, 37431, 37409, 0, 37442}},
        {5134, {37430, 37419, 37420, 37421, 0, 37431, 37409}},
        {5135, {37430, 37419, 37420, 37421, 0, 37431}},
        {321, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        TestList withBar;
        // The id must be set before OnCreate, which is where the bar is made.
        withBar.SetToolBarId(c.id);
        withBar.OnCreate(nullptr);
        ASSERT_NE(withBar.GetToolBar(), nullptr);
        const CToolBar& bar = *withBar.GetToolBar();
        EXPECT_TRUE(bar.IsCreated());
        // For an id without a resource the bar still exists and is created, but its resource id is
        // 0 and it has no buttons.
        EXPECT_EQ(bar.ResourceId(), c.buttons.empty() ? 0u : UINT(c.id));
        std::vector<UINT> buttons;
        for (int i = 0; i < bar.GetCount(); ++i) buttons.push_back(bar.GetItemID(i));
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_TRUE(bar.ToolTipsEnabled());
    }
}

// A list that makes its columns and rows itself, as the desktop's factory
// creates it.
class FactoryList : public TestList {
public:
    FactoryList() { rows = {{{"a", "1"}, {}}, {{"b", "2"}, {}}, {{"c", "3"}, {}}}; }
    void Refresh() override {
        // Columns are added only when there are none, so a second refresh neither doubles them nor
        // undoes a width that was changed or restored.
        if (GetColumnCount() == 0) {
            AddColumn("Name", 100, 0);
            AddColumn("Value", 80, 0);
        }
    }
};

// The desktop keeps a window's content when it closes the window and gives
// it back to the next window of the factory; a window of another kind is
// refused.
TEST_F(ListWindow, TheDesktopKeepsTheContentOfTheFactorysWindows) {
    IfResetDesktop();
    auto factory = std::make_unique<DpWindowFactory<FactoryList>>(40001, "Factory-List", std::list<std::string>{});
    // Opens a window through the desktop by its title and gives its content, or null if there is
    // no frame or the content is of another type.
    auto open = [] {
        IfDockableFrame* frame = IfDesktop::Instance().CreateWnd("Factory-List", true);
        return frame ? dynamic_cast<FactoryList*>(frame->GetContent()) : nullptr;
    };
    FactoryList* window = open();
    ASSERT_NE(window, nullptr);
    window->SetColumnWidth(1, 55);
    window->DpListWindowBase::SelectRow(2);
    IfUserClosesWindows("Factory-List");
    // A reference, not a copy: the checks after the factory is deleted read the newly saved widths
    // through it.
    const IfContentStorage& kept = IfLayoutContent("Factory-List");
    int width = 0, selection = 0;
    EXPECT_TRUE(kept.Load("Column1", width, 0));
    EXPECT_TRUE(kept.Load("DpListWindow-Selection", selection, -1));
    EXPECT_EQ(width, 55);
    EXPECT_EQ(selection, 2);

    // The new window builds column 1 at width 80, so the 55 below has to come from the kept
    // content, put back after the columns exist.
    window = open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetColumnWidth(1), 55);
    EXPECT_EQ(window->GetSelectedRow(), 2);

    // Deleting the factory closes its windows; their content is kept too.
    window->SetColumnWidth(0, 70);
    // No user closes the window here; destroying the factory does it and must save the content on
    // the way.
    factory.reset();
    EXPECT_TRUE(IfOpenWindowTitles().empty());
    EXPECT_TRUE(kept.Load("Column0", width, 0));
    EXPECT_EQ(width, 70);

    DpWindowFactory<FactoryList> other(40002, "Other-List", {});
    // Called through the interface the desktop uses, which takes any window, so the factory has to
    // check the type at run time.
    IfPersistentDockWndFactory& desktopSide = other;
    // TestList is the base of FactoryList and supports the same saving, yet it is not the
    // factory's own type and must be refused.
    TestList notOfTheKind;
    IfContentStorage storage;
    EXPECT_FALSE(desktopSide.SaveContent(&notOfTheKind, &storage));
    // The refused save left nothing behind, not even the keys every list window writes.
    EXPECT_FALSE(storage.Has("DpListWindow-Selection"));
    EXPECT_FALSE(desktopSide.RestoreContent(&notOfTheKind, &storage));
    IfResetDesktop();
}

TEST_F(ListWindow, AChangeOfTheProportionalFontMeasuresTheRowsAgain) {
    const int before = list->Resizes();
    IfNotifyFontChanged("DefaultFixed");
    // Rows are measured with the proportional font, so a change of the fixed font must not cause a
    // new measurement.
    EXPECT_EQ(list->Resizes(), before);
    IfNotifyFontChanged("DefaultProportional");
    EXPECT_EQ(list->Resizes(), before + 1);
}

// The virtual list: cells only from GetRow, editable by the format's flag.
class VirtualList : public DpVirtualListWindow {
public:
    // cells and formats run in parallel by row: GetRow indexes both with the same number, so
    // formats needs an entry for each row, which may be an empty list.
    std::vector<std::vector<std::string>> cells;
    std::vector<std::vector<DpCellFormat>> formats;
    std::vector<int> clicked;
    int GetRowCount() override { return static_cast<int>(cells.size()); }
    // The single source for the virtual list: its cell texts and editable flags are derived from
    // what this returns, and false for a bad row makes both of them refuse.
    bool GetRow(int row, std::vector<std::string>* c, std::vector<DpCellFormat>* f) override {
        if (row < 0 || row >= GetRowCount()) return false;
        if (c) *c = cells[row];
        if (f) *f = formats[row];
        return true;
    }
    void OnColumnClick(int column) override { clicked.push_back(column); }
};

TEST(VirtualListWindow, TheListIsAnOwnerDataReport) {
    VirtualList list;
    list.OnCreate(nullptr);
    const DWORD style = list.GetStyle();
    EXPECT_EQ(style & LVS_TYPEMASK, DWORD(LVS_REPORT));
    // This flag is what separates the virtual list from the plain one, whose own style test
    // requires it to be absent.
    EXPECT_NE(style & LVS_OWNERDATA, 0u);
    EXPECT_NE(style & LVS_OWNERDRAWFIXED, 0u);
    EXPECT_NE(style & LVS_SINGLESEL, 0u);
}

TEST(VirtualListWindow, CellsComeFromTheRowsAndEditingFromTheFormats) {
    VirtualList list;
    DpCellFormat editable;
    editable.editable = 1;
    list.cells = {{"a", "b"}, {"c"}};
    // Row 0 has a plain and an editable format; row 1 has none, to show what happens when there is
    // no last format to fall back on.
    list.formats = {{DpCellFormat{}, editable}, {}};
    std::string text;
    EXPECT_TRUE(list.GetCellText(0, 1, text));
    EXPECT_EQ(text, "b");
    // Row 1 exists but has one cell, so column 1 is refused just as a missing row is.
    EXPECT_FALSE(list.GetCellText(1, 1, text));
    EXPECT_FALSE(list.GetCellText(2, 0, text));
    EXPECT_FALSE(list.IsCellEditable(0, 0));
    EXPECT_TRUE(list.IsCellEditable(0, 1));
    EXPECT_TRUE(list.IsCellEditable(0, 5)) << "the last format serves the columns after it";
    // With no formats there is no flag to read, and the cell counts as not editable; the same
    // answer is given for row 4, which does not exist.
    EXPECT_FALSE(list.IsCellEditable(1, 0));
    EXPECT_FALSE(list.IsCellEditable(4, 0));
    // The class does not override SetCellText, and the inherited one refuses, so an editable flag
    // alone does not make a value storable.
    EXPECT_FALSE(list.SetCellText(0, 0, "z"));
    EXPECT_FALSE(list.HasCheckBoxes());
    list.SetCheckBoxes(true);
    EXPECT_TRUE(list.HasCheckBoxes());
    list.SetChecked(0, true);
    // Check boxes can be shown, but the virtual list keeps no marks of its own: SetChecked has no
    // effect that IsChecked reports.
    EXPECT_FALSE(list.IsChecked(0));
    list.ColumnClicked(1);
    EXPECT_EQ(list.clicked, std::vector<int>{1});
    EXPECT_NE(list.GetListStyleTag(), nullptr);
}

TEST_F(ListWindow, TheWindowAsTextShowsColumnsRowsCheckBoxesAndTheEditor) {
    list->SetCheckBoxes(true);
    list->rows[2].checked = true;
    // One format for the whole row, so the bitmap set on it next applies to all four columns
    // through the last-format rule.
    list->rows[0].formats = {Format(kDpFontNormal)};
    list->rows[0].formats[0].bitmapId = 17;
    list->editable.insert({1, 1});
    // Selects row 1, shown by the ">" mark, and opens the edit box on its second cell.
    Click(1, 1);
    // Typed but not committed: the text form shows 22 on the editor's line while the cell itself
    // still reads 2.
    list->ActiveEdit()->SetWindowText("22");
    // A cell with a bitmap shows the bitmap in place of its text, so "alpha" does not appear. Row
    // 1 has two cells, and its missing ones are shown as empty texts.
    EXPECT_EQ(IfRenderShownWindow(*list),
              "=== Test List ===\n"
              "  Name | Value | Kind | Note\n"
              "    [ ] {bitmap 17} | {bitmap 17} | {bitmap 17} | {bitmap 17}\n"
              "  > [ ] beta | 2 |  | \n"
              "    [x] gamma | 3 | char | \n"
              "  edit at 1,1: [22]\n");
}

}  // namespace
