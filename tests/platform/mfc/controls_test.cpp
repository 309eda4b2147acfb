// Controls, data exchange and scripted modal dialogs of the MFC substitute:
// what a real control or dialog does that the system's dialogs rely on.
#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ide/corvane_test_controls.h"
#include "platform/mfc/mfc.h"
#include "platform/win32/win32_test_controls.h"

namespace {

using A = IfDialogAction;
using Command = std::pair<int, unsigned>;  // control id, notification code

// A parent window that keeps what its controls tell it.
class RecordingParent : public CWnd {
public:
    // The low word of wParam holds the control's id, the high word the notification code, and
    // lParam the sending control. Nothing is passed on to the base class, so recording has no
    // other effect.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.emplace_back(static_cast<int>(LOWORD(wParam)), HIWORD(wParam));
        senders.push_back(reinterpret_cast<CWnd*>(lParam));
        return TRUE;
    }
    // Both lists grow together in one call, so the same index in each belongs to the same
    // notification.
    std::vector<Command> commands;
    std::vector<CWnd*> senders;
};

// The three expected notifications are the direct change, the one through the parent and the
// repeated text. The label's new text and the check box set by code add none.
TEST(Controls, AnEditFieldTellsItsParentOfEveryTextChangeOtherControlsDoNot) {
    RecordingParent parent;
    CWnd* edit = parent.AddControl(10, kWndEdit, "");
    CWnd* label = parent.AddControl(11, kWndStatic, "Name:");
    CWnd* check = parent.AddControl(12, kWndCheck, "Wrap");
    edit->SetWindowText("typed by code");
    parent.SetDlgItemText(10, "through the parent");
    edit->SetWindowText("through the parent");  // the same text again still tells
    label->SetWindowText("Other:");
    check->SetCheck(BST_CHECKED);
    EXPECT_EQ(parent.commands, (std::vector<Command>{{10, EN_CHANGE}, {10, EN_CHANGE}, {10, EN_CHANGE}}));
    for (CWnd* sender : parent.senders) EXPECT_EQ(sender, edit);
    EXPECT_EQ(parent.GetDlgItemText(10), "through the parent");
    EXPECT_EQ(parent.GetDlgItemText(11), "Other:");
    EXPECT_EQ(check->GetCheck(), BST_CHECKED);
}

// GetDlgItem makes the missing control, so asking for it changes the parent. The check that
// ControlOrder is empty therefore has to come before the first GetDlgItem.
TEST(Controls, AControlNoTemplateNamesIsMadeAsAnEditFieldOnlyWhenAsked) {
    CWnd parent;
    EXPECT_EQ(parent.GetDlgItemText(42), "");
    EXPECT_TRUE(parent.ControlOrder().empty()) << "reading a text makes nothing";
    CWnd* made = parent.GetDlgItem(42);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Kind(), kWndEdit);
    EXPECT_EQ(made->GetDlgCtrlID(), 42);
    EXPECT_EQ(made->GetParent(), &parent);
    EXPECT_EQ(parent.GetDlgItem(42), made) << "the same control the second time";
    EXPECT_EQ(parent.ControlOrder(), std::vector<int>{42});
}

// The two answers have opposite senses: ShowWindow says whether the control was visible,
// EnableWindow whether it was disabled. A first EnableWindow(FALSE) on an enabled control thus
// answers false.
TEST(Controls, ShowAndEnableAnswerThePreviousStateAndADisabledControlLosesTheFocus) {
    CWnd parent;
    CWnd* edit = parent.AddControl(10, kWndEdit, "");
    CWnd* other = parent.AddControl(11, kWndEdit, "");
    EXPECT_TRUE(edit->ShowWindow(SW_HIDE)) << "was visible";
    EXPECT_FALSE(edit->IsWindowVisible());
    EXPECT_FALSE(edit->ShowWindow(SW_SHOW)) << "was hidden";
    EXPECT_TRUE(edit->IsWindowVisible());
    EXPECT_FALSE(edit->EnableWindow(FALSE)) << "was not disabled";
    EXPECT_TRUE(edit->EnableWindow(TRUE)) << "was disabled";

    other->SetFocus();
    EXPECT_EQ(edit->SetFocus(), other) << "answers the window that had the focus";
    EXPECT_EQ(CWnd::GetFocus(), edit);
    // The focus is on the edit field by now, so this shows that only the focused control's own
    // disabling clears it.
    other->EnableWindow(FALSE);
    EXPECT_EQ(CWnd::GetFocus(), edit) << "disabling another control leaves the focus";
    edit->EnableWindow(FALSE);
    EXPECT_EQ(CWnd::GetFocus(), nullptr);
}

// The parent is held by pointer so that the test can choose when it dies. Its control goes with
// it, and a focus left behind would point at a destroyed window.
TEST(Controls, ADestroyedControlTakesTheFocusWithIt) {
    auto parent = std::make_unique<CWnd>();
    parent->AddControl(10, kWndEdit, "")->SetFocus();
    ASSERT_NE(CWnd::GetFocus(), nullptr);
    parent.reset();
    EXPECT_EQ(CWnd::GetFocus(), nullptr);
}

// In captions a single "&" marks the access key and is dropped, while "&&" shows as one "&". An
// edit field's text is not a caption and keeps both. A hidden control gives an empty line.
TEST(Controls, EachKindShowsItsLineAsAPersonReadsIt) {
    struct Case {
        CWndKind kind;
        const char* text;
        int check;
        bool enabled, visible;
        const char* line;
    };
    const Case cases[] = {
        {kWndStatic, "&Name:", 0, true, true, "Name:"},
        {kWndStatic, "Save && quit", 0, true, true, "Save & quit"},
        {kWndEdit, "a&b", 0, true, true, "[a&b]"},  // an edit field shows what was typed
        {kWndButton, "&OK", 0, true, true, "<OK>"},
        {kWndCheck, "&Wrap", 1, true, true, "[x] Wrap"},
        {kWndCheck, "&Wrap", 0, true, true, "[ ] Wrap"},
        {kWndRadio, "&Fast", 1, true, true, "(o) Fast"},
        {kWndRadio, "&Fast", 0, true, true, "( ) Fast"},
        {kWndGroupBox, "Type", 0, true, true, "-- Type --"},
        {kWndEdit, "12", 0, false, true, "[12]  (disabled)"},
        {kWndButton, "&Apply", 0, false, true, "<Apply>  (disabled)"},
        {kWndEdit, "hidden", 0, true, false, ""},
    };
    CWnd parent;
    int id = 100;
    for (const Case& c : cases) {
        CWnd* control = parent.AddControl(++id, c.kind, c.text);
        // The check state is set on every kind, with 0 for those that have no mark, so the loop
        // needs no branch per kind.
        control->SetCheck(c.check);
        control->EnableWindow(c.enabled);
        control->ShowWindow(c.visible ? SW_SHOW : SW_HIDE);
        EXPECT_EQ(control->ShownLine(), c.line) << c.text;
    }
}

// Entries are addressed by position, so each insertion at or before the choice must move the
// choice and the item data along. The test follows "delta" from index 3 to 4 and its data 103 with
// it.
TEST(Controls, ADropDownListKeepsItsChoiceAndItemDataWhileEntriesAreInserted) {
    CWnd parent;
    auto* combo = dynamic_cast<CComboBox*>(parent.AddControl(10, kWndComboList, ""));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCurSel(), CB_ERR) << "no choice at first";
    EXPECT_EQ(combo->ShownLine(), "[ v]");
    EXPECT_EQ(combo->AddString("beta"), 0);
    EXPECT_EQ(combo->AddString("delta"), 1);
    // The list grows from beta, delta to alpha, beta, delta, then alpha, beta, gamma, delta. Index
    // 99 is past the end, so "omega" lands at 4, and the answer is the real position and not the
    // one asked for.
    EXPECT_EQ(combo->InsertString(0, "alpha"), 0);
    EXPECT_EQ(combo->InsertString(2, "gamma"), 2);
    EXPECT_EQ(combo->InsertString(99, "omega"), 4) << "past the end appends";
    ASSERT_EQ(combo->GetCount(), 5);
    const char* expected[] = {"alpha", "beta", "gamma", "delta", "omega"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(combo->GetLBText(i), expected[i]);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(combo->SetItemData(i, static_cast<DWORD_PTR>(100 + i)), 0);

    EXPECT_EQ(combo->SetCurSel(3), 3);
    EXPECT_EQ(combo->ShownLine(), "[delta v]");
    combo->InsertString(1, "aleph");
    EXPECT_EQ(combo->GetCurSel(), 4) << "the choice moves with its entry";
    EXPECT_EQ(combo->GetLBText(combo->GetCurSel()), "delta");
    EXPECT_EQ(combo->GetItemData(4), 103u) << "item data moves with its entry";
    EXPECT_EQ(combo->GetItemData(1), 0u) << "a new entry has none";
    combo->InsertString(5, "after");
    EXPECT_EQ(combo->GetCurSel(), 4) << "an entry after the choice does not move it";

    // After "aleph" and "after" there are seven entries, so 6 is the last valid choice, "omega".
    // It gives the failed call below a choice to clear.
    EXPECT_EQ(combo->SetCurSel(6), 6);
    EXPECT_EQ(combo->SetCurSel(99), CB_ERR);
    EXPECT_EQ(combo->GetCurSel(), CB_ERR) << "a choice out of range clears the choice";
    // Clearing the choice on purpose with -1 also answers CB_ERR, so that answer alone does not
    // tell a clearing from a mistake.
    EXPECT_EQ(combo->SetCurSel(-1), CB_ERR);
    EXPECT_EQ(combo->GetLBText(-1), "");
    EXPECT_EQ(combo->GetLBText(99), "");
    // GetItemData answers an unsigned, pointer-sized value. The cast to int brings CB_ERR back to
    // its negative form for the comparison.
    EXPECT_EQ(static_cast<int>(combo->GetItemData(combo->GetCurSel())), CB_ERR)
        << "the item data of no choice is CB_ERR";
    EXPECT_EQ(combo->SetItemData(99, 1), CB_ERR);

    combo->SetCurSel(0);
    combo->ResetContent();
    EXPECT_EQ(combo->GetCount(), 0);
    EXPECT_EQ(combo->GetCurSel(), CB_ERR);
}

// Unlike the drop-down list, which shows just its choice, a list box gives one line per entry and
// marks the chosen one with ">".
TEST(Controls, AListBoxShowsEveryEntryAndTheChoice) {
    CWnd parent;
    auto* list = dynamic_cast<CListBox*>(parent.AddControl(10, kWndListBox, ""));
    ASSERT_NE(list, nullptr);
    list->AddString("one");
    list->AddString("two");
    list->SetCurSel(1);
    EXPECT_EQ(list->ShownLine(), "list:\n      one\n    > two");
}

TEST(Controls, AListViewKeepsColumnsStatesChecksAndImagesPerRow) {
    CWnd parent;
    auto* list = dynamic_cast<CListCtrl*>(parent.AddControl(10, kWndListView, ""));
    ASSERT_NE(list, nullptr);
    // Both columns go in at index 0, so the later "Name" pushes "Value" to the right. The rows
    // work the same way: "a" lands above "b", and index -1 appends "c", which gives the order a,
    // b, c.
    EXPECT_EQ(list->InsertColumn(0, "Value"), 0);
    EXPECT_EQ(list->InsertColumn(0, "Name"), 0);
    EXPECT_EQ(list->InsertItem(0, "b"), 0);
    EXPECT_EQ(list->InsertItem(0, "a", 2), 0);
    EXPECT_EQ(list->InsertItem(-1, "c"), 2);
    EXPECT_TRUE(list->SetItemText(0, 1, "1"));
    EXPECT_TRUE(list->SetItemText(1, 1, "2"));
    // Column 3 has no header, since only columns 0 and 1 were inserted. The row still takes the
    // text and keeps columns 1 and 2 empty, which is where the blank cells in the shown line come
    // from.
    EXPECT_TRUE(list->SetItemText(2, 3, "far"));
    EXPECT_FALSE(list->SetItemText(3, 0, "no such row"));
    EXPECT_EQ(list->GetItemText(2, 2), "") << "columns between stay empty";
    EXPECT_EQ(list->GetItemText(2, 3), "far");
    EXPECT_EQ(list->GetItemText(0, 9), "");
    EXPECT_EQ(list->GetItemText(7, 0), "");

    EXPECT_TRUE(list->SetItemData(1, 77));
    EXPECT_EQ(list->GetItemData(1), 77u);
    EXPECT_EQ(list->GetItemData(9), 0u);
    // Setting a check state gives the row its check box, even when the state is unchecked: "b" is
    // shown with "[ ]" from now on, while "a", never set, has no box.
    EXPECT_TRUE(list->SetCheck(1, FALSE));
    EXPECT_FALSE(list->GetCheck(1));
    EXPECT_TRUE(list->SetCheck(2, TRUE));
    EXPECT_TRUE(list->GetCheck(2));
    EXPECT_FALSE(list->GetCheck(0)) << "a row without a check box";
    // Image 0 is a real image and shows as {0}. A row without an image, such as "b", must
    // therefore be told apart from one with index 0.
    EXPECT_TRUE(list->SetItemImage(2, 0));

    // The second argument is the new state and the third the mask of bits to change. The mask is
    // what lets the selection be cleared further down without touching the focus.
    EXPECT_TRUE(list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED));
    EXPECT_TRUE(list->SetItemState(2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_EQ(list->GetItemState(2, LVIS_FOCUSED), static_cast<UINT>(LVIS_FOCUSED));
    EXPECT_EQ(list->GetItemState(2, LVIS_SELECTED), static_cast<UINT>(LVIS_SELECTED));
    EXPECT_EQ(list->GetSelectedCount(), 2u);
    struct Next {
        int start;
        UINT state;
        int found;
    };
    // The search begins after the start row, so -1 begins with row 0. A row has to carry all the
    // flags asked for: row 0 is selected but not focused, so the pair finds row 2. No flags at all
    // match the very next row.
    const Next nexts[] = {{-1, LVIS_SELECTED, 0},
                          {0, LVIS_SELECTED, 2},
                          {2, LVIS_SELECTED, -1},
                          {-1, LVIS_FOCUSED, 2},
                          {-1, LVIS_SELECTED | LVIS_FOCUSED, 2},
                          {0, 0, 1}};
    for (const Next& n : nexts)
        EXPECT_EQ(list->GetNextItem(n.start, n.state), n.found) << n.start << " " << n.state;

    EXPECT_EQ(list->ShownLine(),
              "  Name | Value\n"
              "  > {2} a | 1\n"
              "    [ ] b | 2\n"
              "  > [x] {0} c |  |  | far");

    // Clearing the selection of every row keeps their focus.
    EXPECT_TRUE(list->SetItemState(-1, 0, LVIS_SELECTED));
    EXPECT_EQ(list->GetSelectedCount(), 0u);
    EXPECT_EQ(list->GetNextItem(-1, LVIS_FOCUSED), 2);
    EXPECT_FALSE(list->SetItemState(3, LVIS_SELECTED, LVIS_SELECTED));

    // Row 0, "a", goes and "b" takes its place. The item data 77 given to row 1 is then found at
    // row 0.
    EXPECT_TRUE(list->DeleteItem(0));
    EXPECT_FALSE(list->DeleteItem(5));
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetItemData(0), 77u) << "the rows below move up";
    EXPECT_TRUE(list->DeleteAllItems());
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(list->ShownLine(), "  Name | Value") << "the header stays";
}

// An item's handle is its number in order of insertion: A is 0, A1 is 1, B is 2, A1x is 3 and A2
// is 4. The shown order follows the parents instead, so A2 comes before B although it was inserted
// later.
TEST(Controls, ATreeShowsChildrenUnderTheirParentDepthFirst) {
    CWnd parent;
    auto* tree = dynamic_cast<CTreeCtrl*>(parent.AddControl(10, kWndTreeView, ""));
    ASSERT_NE(tree, nullptr);
    const int a = tree->InsertItem("A");
    const int a1 = tree->InsertItem("A1", a);
    const int b = tree->InsertItem("B");
    const int a1x = tree->InsertItem("A1x", a1);
    const int a2 = tree->InsertItem("A2", a, 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(a2, 4);
    EXPECT_EQ(tree->GetSelectedItem(), -1);
    EXPECT_TRUE(tree->SelectItem(a1x));
    EXPECT_FALSE(tree->SelectItem(9));
    EXPECT_EQ(tree->GetSelectedItem(), a1x) << "a failed choice keeps the one before";
    EXPECT_TRUE(tree->SetItemData(b, 5));
    EXPECT_EQ(tree->GetItemData(b), 5u);
    EXPECT_FALSE(tree->SetItemData(9, 5));
    EXPECT_EQ(tree->GetItemText(a1), "A1");
    EXPECT_EQ(tree->GetItemText(-1), "");
    EXPECT_EQ(tree->ShownLine(),
              "tree:\n"
              "    A\n"
              "      A1\n"
              "  >     A1x\n"
              "      {1} A2\n"
              "    B");
    // The selection must go with the items, since the number it held would no longer name one.
    tree->DeleteAllItems();
    EXPECT_EQ(tree->GetSelectedItem(), -1);
    EXPECT_EQ(tree->ShownLine(), "tree:");
}

// A control made from a template has state before a dialog's member variable is attached to it.
// Entries, choice, enabled state, position, focus and place in the control order all have to pass
// to the member.
TEST(Controls, AMemberControlTakesOverTheControlWithItsStateAndFocus) {
    RecordingParent parent;
    CWnd* original = parent.AddControl(10, kWndComboList, "");
    auto* asCombo = static_cast<CComboBox*>(original);
    asCombo->AddString("first");
    asCombo->AddString("second");
    asCombo->SetCurSel(1);
    original->SetWindowPos(3, 4);
    original->EnableWindow(FALSE);
    // The focus is set after disabling on purpose: disabling the focused control would take the
    // focus away again, and there would be nothing to hand over.
    original->SetFocus();

    CComboBox member;
    // From here on the id answers with the member. The pointers to the control added first are not
    // used again.
    member.SubclassDlgItem(10, &parent);
    EXPECT_EQ(parent.GetDlgItem(10), &member);
    EXPECT_EQ(member.GetParent(), &parent);
    EXPECT_EQ(member.GetDlgCtrlID(), 10);
    EXPECT_EQ(member.Kind(), kWndComboList);
    EXPECT_EQ(member.GetCount(), 2);
    EXPECT_EQ(member.GetLBText(member.GetCurSel()), "second");
    EXPECT_FALSE(member.IsWindowEnabled());
    EXPECT_EQ(CWnd::GetFocus(), &member);
    EXPECT_EQ(member.Left(), 3) << "the control stays where it was";
    EXPECT_EQ(member.Top(), 4);
    EXPECT_EQ(parent.ControlOrder(), std::vector<int>{10}) << "still one control";
    // An exchange that names DDX_Control, as in OptionsDialog below, does so on each pass, so
    // attaching a member that is already attached must keep its entries.
    member.SubclassDlgItem(10, &parent);  // again: nothing changes
    EXPECT_EQ(member.GetCount(), 2);
}

TEST(Controls, AMemberControlOutlivingItsWindowNoLongerReachesIt) {
    // Declared outside the block, so that it is still alive when the parent is destroyed at the
    // block's end.
    CEdit member;
    {
        RecordingParent parent;
        parent.AddControl(10, kWndEdit, "");
        member.SubclassDlgItem(10, &parent);
        member.SetWindowText("while open");
        EXPECT_EQ(parent.commands.size(), 1u);
    }
    // The parent's destruction has cleared the link. Without that, the text change below would
    // send EN_CHANGE through a dangling pointer.
    EXPECT_EQ(member.GetParent(), nullptr);
    member.SetWindowText("after the window is gone");  // must not tell a destroyed parent
    EXPECT_EQ(member.GetWindowText(), "after the window is gone");
}

// --- data exchange

constexpr int kNumber = 20;
constexpr int kCount = 21;

// A dialog with one signed and one unsigned field. The type of the member passed to DDX_Text
// decides which numbers the field accepts.
class NumberDialog : public CDialog {
public:
    NumberDialog() : CDialog("test-numbers") {
        AddControl(kNumber, kWndEdit, "");
        AddControl(kCount, kWndEdit, "");
    }
    // None of the accepted texts below gives -99, nor 99 for the count, so finding these values
    // after an exchange proves that the member was not written.
    int number = -99;
    unsigned count = 99;
    // While this is off the count field takes no part in the exchange. Otherwise its empty text
    // would be refused and spoil the tests of the signed field.
    bool withCount = false;

protected:
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, kNumber, number);
        if (withCount) DDX_Text(dx, kCount, count);
    }
};

// Spaces around the number and one leading sign are accepted. Anything else beside decimal digits
// is refused, as are a space after the sign and a value outside the range: 2147483647 passes and
// 2147483648 does not.
TEST(DataExchange, IntegerFieldsTakeWholeDecimalNumbersOnly) {
    struct Case {
        const char* text;
        bool taken;
        int value;
    };
    const Case cases[] = {
        {"42", true, 42},
        {"  -7 ", true, -7},
        {"+5", true, 5},
        {"0", true, 0},
        {"2147483647", true, INT_MAX},
        {"-2147483648", true, INT_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"4x", false, 0},
        {"x4", false, 0},
        {"0x10", false, 0},
        {"1.5", false, 0},
        {"3 4", false, 0},
        {"- 3", false, 0},
        {"--3", false, 0},
        {"+", false, 0},
    };
    // Takes and drops message boxes recorded by earlier tests, so that the counts in the loop
    // cover this test alone.
    W32TakeMessageBoxes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NumberDialog dialog;
        // The focus starts on the other field. Only then can the checks below tell a focus that
        // stayed from one moved to the refused field.
        dialog.GetDlgItem(kCount)->SetFocus();
        dialog.SetDlgItemText(kNumber, c.text);
        // TRUE reads the controls into the members and FALSE goes the other way. The answer tells
        // whether every field was accepted.
        EXPECT_EQ(dialog.UpdateData(TRUE), c.taken ? TRUE : FALSE);
        const auto boxes = W32TakeMessageBoxes();
        if (c.taken) {
            EXPECT_EQ(dialog.number, c.value);
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(CWnd::GetFocus(), dialog.GetDlgItem(kCount)) << "the focus stays";
        } else {
            EXPECT_EQ(dialog.number, -99) << "a refused text leaves the member alone";
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Please enter an integer.");
            // Win32's icon values share bits: the exclamation value 0x30 contains those of the
            // stop sign, 0x10, and the question mark, 0x20. The masked value is therefore compared
            // whole and not just tested for being nonzero.
            EXPECT_EQ(boxes[0].flags & MB_ICONEXCLAMATION, static_cast<UINT>(MB_ICONEXCLAMATION));
            EXPECT_EQ(CWnd::GetFocus(), dialog.GetDlgItem(kNumber)) << "the focus goes to the field";
        }
    }
}

// A plus sign is accepted but a minus is not, whatever follows it. The largest value taken is
// 4294967295, and one more is refused instead of wrapping round to 0.
TEST(DataExchange, UnsignedFieldsRefuseSignsBelowZeroAndValuesPast32Bits) {
    struct Case {
        const char* text;
        bool taken;
        unsigned value;
    };
    const Case cases[] = {
        {"0", true, 0u},
        {"4294967295", true, 4294967295u},
        {"+8", true, 8u},
        {"4294967296", false, 0u},
        {"-1", false, 0u},
        {"-0x1", false, 0u},
    };
    W32TakeMessageBoxes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NumberDialog dialog;
        dialog.withCount = true;
        // The signed field comes first in the exchange, so it needs a valid number; an empty one
        // would be refused and its message would be counted here.
        dialog.SetDlgItemText(kNumber, "1");
        dialog.SetDlgItemText(kCount, c.text);
        EXPECT_EQ(dialog.UpdateData(TRUE), c.taken ? TRUE : FALSE);
        EXPECT_EQ(dialog.count, c.taken ? c.value : 99u);
        const auto boxes = W32TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), c.taken ? 0u : 1u);
        if (!c.taken) {
            EXPECT_EQ(boxes[0].text, "Please enter a positive integer.");
            EXPECT_EQ(CWnd::GetFocus(), dialog.GetDlgItem(kCount));
        }
    }
}

TEST(DataExchange, ShowingPutsTheMembersIntoTheFields) {
    NumberDialog dialog;
    dialog.withCount = true;
    dialog.number = -12;
    // This value is above INT_MAX. If it passed through a signed int on its way to the field, it
    // would be shown as -294967296.
    dialog.count = 4000000000u;
    EXPECT_TRUE(dialog.UpdateData(FALSE));
    EXPECT_EQ(dialog.GetDlgItemText(kNumber), "-12");
    EXPECT_EQ(dialog.GetDlgItemText(kCount), "4000000000");
    EXPECT_TRUE(dialog.UpdateData(TRUE)) << "what was shown is taken back unchanged";
    EXPECT_EQ(dialog.number, -12);
    EXPECT_EQ(dialog.count, 4000000000u);
}

// Covers the exchanges that carry an index or a state and no text. The last argument of AddControl
// starts a radio group: kFirst opens one, and kOtherGroup opens the next, which ends the first
// after kThird.
class ChoiceDialog : public CDialog {
public:
    enum : int { kFirst = 30, kSecond, kThird, kOtherGroup, kCheck, kCombo };
    ChoiceDialog() : CDialog("test-choices") {
        AddControl(kFirst, kWndRadio, "One", true);
        AddControl(kSecond, kWndRadio, "Two");
        AddControl(kThird, kWndRadio, "Three");
        AddControl(kOtherGroup, kWndRadio, "Elsewhere", true);
        AddControl(kCheck, kWndCheck, "Wrap");
        auto* combo = static_cast<CComboBox*>(AddControl(kCombo, kWndComboList, ""));
        combo->AddString("a");
        combo->AddString("b");
    }
    int radio = 0;
    int check = 0;
    int index = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override {
        // Only the first button of the group is named. The member holds the position in the group
        // counted from zero, so 1 is kSecond, and -1 means that no button is checked.
        DDX_Radio(dx, kFirst, radio);
        DDX_Check(dx, kCheck, check);
        DDX_CBIndex(dx, kCombo, index);
    }
};

TEST(DataExchange, RadioGroupsCheckBoxesAndDropDownListsGoBothWays) {
    ChoiceDialog dialog;
    // Checked before the exchange, so that the test can see whether writing the first group's
    // choice disturbs the second group.
    dialog.GetDlgItem(ChoiceDialog::kOtherGroup)->SetCheck(BST_CHECKED);
    dialog.radio = 1;
    dialog.check = BST_CHECKED;
    dialog.index = 1;
    ASSERT_TRUE(dialog.UpdateData(FALSE));
    EXPECT_EQ(dialog.GetCheckedRadioButton(ChoiceDialog::kFirst, ChoiceDialog::kThird), ChoiceDialog::kSecond);
    EXPECT_EQ(dialog.IsDlgButtonChecked(ChoiceDialog::kFirst), 0u);
    EXPECT_EQ(dialog.IsDlgButtonChecked(ChoiceDialog::kOtherGroup), 1u) << "another group is left alone";
    EXPECT_EQ(dialog.IsDlgButtonChecked(ChoiceDialog::kCheck), 1u);
    EXPECT_EQ(static_cast<CComboBox*>(dialog.GetDlgItem(ChoiceDialog::kCombo))->GetCurSel(), 1);

    dialog.CheckRadioButton(ChoiceDialog::kFirst, ChoiceDialog::kThird, ChoiceDialog::kThird);
    dialog.CheckDlgButton(ChoiceDialog::kCheck, BST_UNCHECKED);
    static_cast<CComboBox*>(dialog.GetDlgItem(ChoiceDialog::kCombo))->SetCurSel(0);
    ASSERT_TRUE(dialog.UpdateData(TRUE));
    EXPECT_EQ(dialog.radio, 2);
    EXPECT_EQ(dialog.check, 0);
    EXPECT_EQ(dialog.index, 0);

    // The id 0 is none of the three buttons, so all of them go off and none comes on.
    dialog.CheckRadioButton(ChoiceDialog::kFirst, ChoiceDialog::kThird, 0);
    ASSERT_TRUE(dialog.UpdateData(TRUE));
    EXPECT_EQ(dialog.radio, -1) << "none of the group checked; the other group's button does not count";
    EXPECT_EQ(dialog.GetCheckedRadioButton(ChoiceDialog::kFirst, ChoiceDialog::kThird), 0);
}

// --- scripted modal dialogs

class OptionsDialog : public CDialog {
public:
    // The ids count up from 100, which makes kName 101, kVerbose 105, kMode 106 and kReset 107.
    // The refused actions expected further down name the controls by these numbers.
    enum : int { kLabel = 100, kName, kGroup, kFast, kSlow, kVerbose, kMode, kReset, kCount };
    OptionsDialog() : CDialog("test-options") {}
    // A dialog made by number is answered through IfScriptDialogAnswer under that number; one made
    // by name takes its script from IfScriptDialog.
    explicit OptionsDialog(UINT templateId) : CDialog(templateId) {}

    std::string name = "start";
    int speed = 0;
    int verbose = 0;
    int count = 1;
    // The two switches are read in OnInitDialog, so a test has to set them before DoModal.
    bool hideVerbose = false;
    bool disableReset = false;
    int cancels = 0;
    int helps = 0;
    std::vector<Command> commands;
    std::vector<std::string> openWhileShown;

protected:
    // The controls are added before the base call, because that call runs the first exchange,
    // which attaches mode_ and fills the fields. The entries of mode_ follow it, since the member
    // is no control of this dialog until then.
    BOOL OnInitDialog() override {
        SetWindowText("Test &Options");
        AddControl(kLabel, kWndStatic, "&Name:");
        AddControl(kName, kWndEdit, "");
        AddControl(kGroup, kWndGroupBox, "Speed");
        AddControl(kFast, kWndRadio, "&Fast", true);
        AddControl(kSlow, kWndRadio, "&Slow");
        AddControl(kVerbose, kWndCheck, "&Verbose");
        AddControl(kMode, kWndComboList, "");
        AddControl(kReset, kWndButton, "&Reset");
        AddControl(kCount, kWndEdit, "");
        AddControl(IDOK, kWndButton, "OK");
        AddControl(IDCANCEL, kWndButton, "Cancel");
        CDialog::OnInitDialog();
        mode_.AddString("quiet");
        mode_.AddString("loud");
        mode_.SetCurSel(0);
        if (hideVerbose) GetDlgItem(kVerbose)->ShowWindow(SW_HIDE);
        if (disableReset) GetDlgItem(kReset)->EnableWindow(FALSE);
        openWhileShown = IfOpenWindowTitles();
        // Filling the edit fields has already sent EN_CHANGE notifications through OnCommand. They
        // are dropped here, so that the tests compare only what the script causes.
        commands.clear();  // only what the person does
        return TRUE;
    }
    // Runs in both directions: when the dialog opens and when OK is pressed. The speed is the
    // position in the group that starts at kFast, so Slow gives 1.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, kMode, mode_);
        DDX_Text(dx, kName, name);
        DDX_Radio(dx, kFast, speed);
        DDX_Check(dx, kVerbose, verbose);
        DDX_Text(dx, kCount, count);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        // Recorded before it is handled. Reset changes the text of an edit field, which calls this
        // method again from within, so the click stands in the list ahead of the change it caused.
        commands.emplace_back(static_cast<int>(LOWORD(wParam)), HIWORD(wParam));
        if (LOWORD(wParam) == kReset && HIWORD(wParam) == BN_CLICKED) {
            SetDlgItemText(kName, "reset");
            return TRUE;
        }
        // The base class turns the OK and Cancel buttons into OnOK and OnCancel. Without this call
        // neither button would close the dialog.
        return CDialog::OnCommand(wParam, lParam);
    }
    // Counts the ways out that pass through Cancel, among them a script that ends with the dialog
    // still open. The base call does the closing.
    void OnCancel() override {
        ++cancels;
        CDialog::OnCancel();
    }
    LRESULT OnCommandHelp(WPARAM, LPARAM) override {
        ++helps;
        return TRUE;
    }

public:
    // Public so that a test can read the choice after DoModal. Being a member, it lives as long as
    // the dialog object and not just while the dialog is shown.
    CComboBox mode_;
};

// Scripts, snapshots, refused actions and message boxes are kept outside the dialogs. Whatever one
// test leaves behind would be played or counted in the next, hence the reset on both sides.
class ScriptedDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        IfResetScriptedDialogs();
        W32TakeMessageBoxes();
    }
    void TearDown() override { IfResetScriptedDialogs(); }
};

TEST_F(ScriptedDialogs, APersonsActionsReachTheControlsAndTellTheDialog) {
    // The script has to be in place before DoModal, which plays the actions in order and returns
    // once one of them closes the dialog.
    IfScriptDialog("test-options", {A::Type(OptionsDialog::kName, "typed"), A::Check(OptionsDialog::kSlow),
                                    A::Check(OptionsDialog::kVerbose), A::Select(OptionsDialog::kMode, 1),
                                    A::Snapshot(), A::Ok()});
    OptionsDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.name, "typed");
    EXPECT_EQ(dialog.speed, 1) << "the other radio button of the group went off";
    EXPECT_EQ(dialog.verbose, 1);
    EXPECT_EQ(dialog.mode_.GetCurSel(), 1);
    // One notification per action: the radio button that goes off sends none, and the snapshot is
    // no action on a control, so it leaves no trace here.
    EXPECT_EQ(dialog.commands, (std::vector<Command>{{OptionsDialog::kName, EN_CHANGE},
                                                     {OptionsDialog::kSlow, BN_CLICKED},
                                                     {OptionsDialog::kVerbose, BN_CLICKED},
                                                     {OptionsDialog::kMode, CBN_SELCHANGE},
                                                     {IDOK, BN_CLICKED}}));
    EXPECT_EQ(dialog.cancels, 0);
    const auto snapshots = IfTakeDialogSnapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    // Rows follow the order in which the controls were added, and "*" marks the one with the
    // focus. The picture is taken before OK, so the drop-down list, last used, still has it.
    EXPECT_EQ(snapshots[0],
              "=== Test Options ===\n"
              "  Name:\n"
              "  [typed]\n"
              "  -- Speed --\n"
              "  ( ) Fast\n"
              "  (o) Slow\n"
              "  [x] Verbose\n"
              "* [loud v]\n"
              "  <Reset>\n"
              "  [1]\n"
              "  <OK>\n"
              "  <Cancel>\n")
        << "the focus on the control used last";
    EXPECT_TRUE(IfTakeRefusedDialogActions().empty());
    EXPECT_EQ(dialog.openWhileShown, std::vector<std::string>{"Test Options"}) << "open while it runs";
    // Titles are compared one by one because other windows may be open; only this dialog's own has
    // to be gone.
    for (const std::string& title : IfOpenWindowTitles()) EXPECT_NE(title, "Test Options") << "closed after";
}

// An action that cannot be done is noted and skipped, and the script goes on. The valid text after
// six refused actions still arrives, and only it and OK send notifications.
TEST_F(ScriptedDialogs, HiddenDisabledAndUnknownControlsCannotBeReached) {
    IfScriptDialog("test-options",
                   {A::Check(OptionsDialog::kVerbose), A::Click(OptionsDialog::kReset), A::Type(4242, "nowhere"),
                    A::Select(OptionsDialog::kMode, 2), A::Select(OptionsDialog::kMode, -1),
                    A::Select(OptionsDialog::kName, 0), A::Type(OptionsDialog::kName, "kept"), A::Ok()});
    OptionsDialog dialog;
    dialog.hideVerbose = true;
    dialog.disableReset = true;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.verbose, 0);
    EXPECT_EQ(dialog.name, "kept") << "the Reset button did nothing";
    EXPECT_EQ(dialog.mode_.GetCurSel(), 0) << "no entry past the list can be chosen";
    EXPECT_EQ(dialog.commands, (std::vector<Command>{{OptionsDialog::kName, EN_CHANGE}, {IDOK, BN_CLICKED}}));
    // The notes stand in script order. A control that is hidden, disabled or missing is named
    // alone, while an impossible choice also names the entry; choosing in the edit field 101
    // counts as the latter.
    EXPECT_EQ(IfTakeRefusedDialogActions(),
              (std::vector<std::string>{"test-options: control 105", "test-options: control 107",
                                        "test-options: control 4242", "test-options: no entry 2 in control 106",
                                        "test-options: no entry -1 in control 106",
                                        "test-options: no entry 0 in control 101"}));
}

TEST_F(ScriptedDialogs, CancelAlwaysClosesAndLeavesTheMembers) {
    IfScriptDialog("test-options", {A::Type(OptionsDialog::kName, "typed"), A::Cancel()});
    OptionsDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // The typed text did reach the field, but Cancel runs no exchange, so the member keeps its
    // first value.
    EXPECT_EQ(dialog.name, "start");
    EXPECT_EQ(dialog.cancels, 1);
}

// The first OK meets "many" in the integer field, shows a message and leaves the dialog open. The
// snapshot then finds the focus on that field, and after "12" the second OK succeeds.
TEST_F(ScriptedDialogs, AFailedOkKeepsTheDialogOpenUntilTheValueIsRight) {
    IfScriptDialog("test-options", {A::Type(OptionsDialog::kName, "typed"), A::Type(OptionsDialog::kCount, "many"),
                                    A::Ok(), A::Snapshot(), A::Type(OptionsDialog::kCount, "12"), A::Ok()});
    OptionsDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.count, 12);
    EXPECT_EQ(dialog.name, "typed");
    // The two OKs together give a single message, so the second one was accepted without
    // complaint.
    const auto boxes = W32TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please enter an integer.");
    const auto snapshots = IfTakeDialogSnapshots();
    ASSERT_EQ(snapshots.size(), 1u) << "still open after the first OK";
    EXPECT_NE(snapshots[0].find("* [many]\n"), std::string::npos) << snapshots[0];
}

// DoModal must return even when no action closes the dialog. Both ways of running out, after a
// refused OK and with no script at all, go through OnCancel once and leave the count at 1.
TEST_F(ScriptedDialogs, AScriptThatEndsWithTheDialogOpenClosesItAsCancel) {
    struct Case {
        const char* name;
        bool scripted;
    };
    for (const Case c : {Case{"a refused OK last", true}, Case{"nothing scripted", false}}) {
        SCOPED_TRACE(c.name);
        IfResetScriptedDialogs();
        if (c.scripted) IfScriptDialog("test-options", {A::Type(OptionsDialog::kCount, "x"), A::Ok()});
        OptionsDialog dialog;
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(dialog.cancels, 1);
        EXPECT_EQ(dialog.count, 1);
        // The refused OK leaves a message box behind; it is taken here so that it does not reach
        // the next case or test.
        W32TakeMessageBoxes();
    }
}

TEST_F(ScriptedDialogs, APlainAnswerFillsEveryTextFieldAndARefusedOneEndsAsCancel) {
    constexpr int kNumbered = 4712;
    // Answers queue up under the template number and each DoModal uses one. The flag says whether
    // the person presses OK, and the text goes into all edit fields, here both the name and the
    // count.
    IfScriptDialogAnswer(kNumbered, true, "7");
    IfScriptDialogAnswer(kNumbered, true, "seven");
    IfScriptDialogAnswer(kNumbered, false, "8");
    OptionsDialog dialog(kNumbered);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.name, "7");
    EXPECT_EQ(dialog.count, 7);
    EXPECT_EQ(dialog.cancels, 0);
    EXPECT_TRUE(W32TakeMessageBoxes().empty());

    // The same object runs again, so its members carry over: the count is still 7 from the first
    // run, and the cancels add up to 1 and then 2.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL) << "the count refuses the text and the person gives up";
    EXPECT_EQ(dialog.count, 7);
    EXPECT_EQ(dialog.cancels, 1) << "closed as Cancel closes it";
    EXPECT_EQ(W32TakeMessageBoxes().size(), 1u);

    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.count, 7);
    EXPECT_EQ(dialog.cancels, 2);
    // Each run is counted, whether it ended in OK or Cancel.
    EXPECT_EQ(IfScriptedDialogRuns(kNumbered), 3);
}

TEST_F(ScriptedDialogs, HelpGoesToTheDialogsHandler) {
    OptionsDialog dialog;
    // DoModal is not needed for this. The handler has run by the time PostMessage returns, which
    // is what the next check relies on.
    EXPECT_TRUE(dialog.PostMessage(WM_COMMANDHELP));
    EXPECT_EQ(dialog.helps, 1);
    dialog.PostMessage(WM_COMMANDHELP + 1);
    EXPECT_EQ(dialog.helps, 1) << "other messages are not help";
}

// --- making objects by class name

class Made : public CObject {
    // Together with IMPLEMENT_DYNCREATE below, this gives the class a runtime record that can make
    // an object through its default constructor.
    DECLARE_DYNCREATE(Made)

public:
    // Objects made less objects destroyed. It falls back to 0 only if deleting through a CObject
    // pointer reaches this class's destructor.
    static int alive;
    Made() { ++alive; }
    ~Made() override { --alive; }
};
int Made::alive = 0;
IMPLEMENT_DYNCREATE(Made)

TEST(RuntimeClass, AClassNameMakesANewObjectOfItsClass) {
    const CRuntimeClass* runtime = RUNTIME_CLASS(Made);
    EXPECT_STREQ(runtime->m_lpszClassName, "Made");
    // The caller owns what CreateObject answers, so each object goes straight into a smart
    // pointer.
    std::unique_ptr<CObject> first(runtime->CreateObject());
    std::unique_ptr<CObject> second(runtime->CreateObject());
    ASSERT_NE(dynamic_cast<Made*>(first.get()), nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(Made::alive, 2);
    EXPECT_EQ(first->GetRuntimeClass(), runtime);
    first.reset();
    second.reset();
    EXPECT_EQ(Made::alive, 0) << "deleted through the base";
    // A record with a name but no function to create with. CreateObject has to answer null for it,
    // as a caller cannot tell beforehand that the class is abstract.
    const CRuntimeClass abstract = {"Abstract", nullptr};
    EXPECT_EQ(abstract.CreateObject(), nullptr);
    EXPECT_EQ(CObject().GetRuntimeClass(), nullptr);
}

// A window with one command whose update handler says whether it can run.
class CommandWindow : public CWnd {
public:
    enum : UINT { kCommand = 40001 };
    // The same command id arrives with different codes: first the question whether the command may
    // run, then the command itself. Answering FALSE to the question means that no update handler
    // exists, which is not the same as a handler that disables.
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override {
        if (id != kCommand) return CWnd::OnCmdMsg(id, code, extra, handlerInfo);
        if (code == CN_UPDATE_COMMAND_UI) {
            if (!answersUpdate) return FALSE;
            static_cast<CCmdUI*>(extra)->Enable(enabled);
            return TRUE;
        }
        // With handlerInfo given, the caller only asks whether a handler exists, so that call must
        // not count as a run.
        if (code == CN_COMMAND && !handlerInfo) ++runs;
        return TRUE;
    }
    bool answersUpdate = true;
    bool enabled = true;
    int runs = 0;
};

// A menu's or an accelerator's command (no control) is asked about first
// and not run while disabled; a control's notification is not asked about.
TEST(CommandRouting, ADisabledMenuCommandIsNotRun) {
    // A command without an update handler counts as enabled and runs. The last case is disabled
    // too, yet it runs, because a control sends it and no question is asked first.
    const struct {
        const char* name;
        bool answersUpdate, enabled, fromControl;
        int runs;
    } cases[] = {
        {"enabled", true, true, false, 1},
        {"disabled", true, false, false, 0},
        {"no update handler", false, false, false, 1},
        {"a control's notification", true, false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandWindow window;
        // Needed only for its address: a nonzero lParam is what marks the message as coming from a
        // control.
        CWnd control;
        window.answersUpdate = c.answersUpdate;
        window.enabled = c.enabled;
        const LPARAM sender = c.fromControl ? reinterpret_cast<LPARAM>(&control) : 0;
        // The low word carries the id, 40001, which fits into 16 bits. The high word 0 is the code
        // of a plain command.
        EXPECT_TRUE(window.SendMessage(WM_COMMAND, MAKEWPARAM(CommandWindow::kCommand, 0), sender))
            << "the command is the window's, run or not";
        EXPECT_EQ(window.runs, c.runs);

        // The same through the main window, while the window has the focus.
        window.runs = 0;
        // The route through the main window below sends no control along, so the control's case
        // has nothing to test there.
        if (c.fromControl) continue;
        // The main window offers the command to the window with the focus, so without this the
        // command would not get here.
        window.SetFocus();
        AfxGetMainWnd()->SendMessage(WM_COMMAND, CommandWindow::kCommand);
        EXPECT_EQ(window.runs, c.runs);
    }
}

}  // namespace
