// Property sheets of the MFC substitute: pages made when first shown, OK and
// Apply through the pages' exchange and OnApply, Cancel through OnReset, and
// the sheet as a person sees it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ide/corvane_test_controls.h"
#include "platform/mfc/mfc.h"
#include "platform/mfc/mfc_test_controls.h"
#include "platform/win32/win32_test_controls.h"

namespace {

using A = IfDialogAction;

// Builds its controls in code and counts the hooks that the sheet calls on it. The value and flag
// members live as long as the page object, while the controls are made again in each OnInitDialog,
// so what survives from one run to the next is what the exchange put into the members.
class CountPage : public CPropertyPage {
public:
    enum : int { kLabel = 200, kValue, kFlag };
    // The window text becomes the tab caption, where the ampersand is not shown: "&General"
    // appears as "[General]".
    explicit CountPage(const char* title) : CPropertyPage("test-page") { SetWindowText(title); }

    int value = 1;
    int flag = 0;
    bool accept = true;
    int inits = 0, activations = 0, applies = 0, resets = 0, helps = 0;
    // One entry for each OnApply call, holding the modified flag as it stood on entry. The tests
    // need this because the flag is already cleared once DoModal has returned.
    std::vector<bool> modifiedAtApply;

protected:
    BOOL OnInitDialog() override {
        ++inits;
        // The controls have to exist before the base call below, since that call runs
        // DoDataExchange, which looks them up by id.
        AddControl(kLabel, kWndStatic, "&Value:");
        AddControl(kValue, kWndEdit, "");
        AddControl(kFlag, kWndCheck, "&Flag");
        // Writing value into the edit field sends EN_CHANGE just as typing does. The flag tells
        // OnCommand to ignore it; otherwise a page would count as modified before anyone touched
        // it.
        filling_ = true;
        CPropertyPage::OnInitDialog();
        filling_ = false;
        return TRUE;
    }
    BOOL OnSetActive() override {
        ++activations;
        return CPropertyPage::OnSetActive();
    }
    void DoDataExchange(CDataExchange* dx) override {
        // The member is an int, so the text must parse: "five" fails the exchange with a message
        // box and OnApply is not reached, while "6" passes.
        DDX_Text(dx, kValue, value);
        DDX_Check(dx, kFlag, flag);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        // The low word is the control id and the high word the notification. Only edits of kValue
        // mark the page here; ticking kFlag alone does not. The command goes on to the base class
        // either way.
        if (LOWORD(wParam) == kValue && HIWORD(wParam) == EN_CHANGE && !filling_) SetModified(TRUE);
        return CPropertyPage::OnCommand(wParam, lParam);
    }
    BOOL OnApply() override {
        ++applies;
        modifiedAtApply.push_back(IsModified() != FALSE);
        // The refusal comes after the counters, so a refused attempt is still recorded in applies
        // and modifiedAtApply.
        if (!accept) return FALSE;
        return CPropertyPage::OnApply();
    }
    void OnReset() override {
        ++resets;
        CPropertyPage::OnReset();
    }
    LRESULT OnCommandHelp(WPARAM, LPARAM) override {
        ++helps;
        return TRUE;
    }

private:
    bool filling_ = false;
};

class Sheet : public CPropertySheet {
public:
    Sheet() : CPropertySheet(std::string("Settings")) {}
    // Must be set before DoModal, as OnInitDialog reads it. It turns the button row "<OK> <Cancel>
    // <Apply> <Help>" into "<Cancel> <OK>".
    bool onlyOkAndCancel = false;
    int cancels = 0;

protected:
    BOOL OnInitDialog() override {
        CPropertySheet::OnInitDialog();
        if (onlyOkAndCancel) {
            GetDlgItem(ID_APPLY_NOW)->ShowWindow(SW_HIDE);
            GetDlgItem(IDHELP)->ShowWindow(SW_HIDE);
            // Cancel first, OK after it.
            GetDlgItem(IDOK)->SetWindowPos(5, 1);
        }
        return TRUE;
    }
    void OnCancel() override {
        // Reached by a Cancel step and also when a script runs out with the sheet still open.
        ++cancels;
        CPropertySheet::OnCancel();
    }
};

class PropertySheets : public ::testing::Test {
protected:
    void SetUp() override {
        IfResetScriptedDialogs();
        // Takes away message boxes left by earlier tests, so that a test counts only its own.
        W32TakeMessageBoxes();
        sheet.AddPage(&general);
        sheet.AddPage(&advanced);
    }
    void TearDown() override { IfResetScriptedDialogs(); }

    // The pages are declared before the sheet, so the sheet is destroyed first, while the pages
    // whose addresses it holds still exist.
    CountPage general{"&General"};
    CountPage advanced{"Advanced"};
    Sheet sheet;
};

TEST_F(PropertySheets, OkTakesTheActivePageInAndCloses) {
    IfScriptDialog("Settings", {A::Type(CountPage::kValue, "5"), A::Check(CountPage::kFlag), A::Ok()});
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(general.value, 5);
    EXPECT_EQ(general.flag, 1);
    EXPECT_EQ(general.inits, 1);
    EXPECT_EQ(general.activations, 1);
    EXPECT_EQ(general.applies, 1);
    // True because typing "5" sent EN_CHANGE after the filling was over.
    EXPECT_EQ(general.modifiedAtApply, std::vector<bool>{true});
    EXPECT_FALSE(general.IsModified()) << "applied";
    EXPECT_EQ(general.resets, 0);
    EXPECT_EQ(sheet.cancels, 0);
    EXPECT_EQ(advanced.inits, 0) << "a page never shown is never made";
    EXPECT_EQ(advanced.applies, 0);
    EXPECT_EQ(sheet.GetPageCount(), 2);
    EXPECT_EQ(sheet.GetActivePage(), &general);
    EXPECT_EQ(general.GetSheet(), &sheet);
    // Indexes start at 0, so with two pages 2 is the first one out of range, and it gives null.
    EXPECT_EQ(sheet.GetPage(2), nullptr);
    EXPECT_TRUE(IfTakeRefusedDialogActions().empty());
}

TEST_F(PropertySheets, APageThatRefusesToApplyKeepsTheSheetOpen) {
    general.accept = false;
    // The steps run in order inside DoModal. A snapshot can only be taken if the refused OK left
    // the sheet open, and the final Cancel then decides the result.
    IfScriptDialog("Settings", {A::Type(CountPage::kValue, "5"), A::Ok(), A::Snapshot(), A::Cancel()});
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(general.applies, 1);
    EXPECT_EQ(IfTakeDialogSnapshots().size(), 1u) << "still open after OK";
    EXPECT_EQ(general.resets, 1) << "Cancel tells the page";
    EXPECT_EQ(sheet.cancels, 1);
}

TEST_F(PropertySheets, AFieldThePageRefusesKeepsTheSheetOpenWithoutApplying) {
    IfScriptDialog("Settings", {A::Type(CountPage::kValue, "five"), A::Ok(), A::Snapshot(),
                                A::Type(CountPage::kValue, "6"), A::Ok()});
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(general.value, 6);
    EXPECT_EQ(general.applies, 1) << "only the second OK reached OnApply";
    const auto boxes = W32TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please enter an integer.");
    const auto snapshots = IfTakeDialogSnapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    // The asterisk marks the control with the focus. The refused text stays in the field, so the
    // user can correct it.
    EXPECT_NE(snapshots[0].find("  * [five]\n"), std::string::npos) << "the focus on the field\n" << snapshots[0];
}

TEST_F(PropertySheets, ApplyTakesThePageInAndLeavesTheSheetOpen) {
    IfScriptDialog("Settings", {A::Type(CountPage::kValue, "3"), A::Click(ID_APPLY_NOW), A::Snapshot(),
                                A::Click(IDHELP), A::Cancel()});
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    // The Cancel that ends this run does not undo what Apply took in: value stays 3 although
    // OnReset is called.
    EXPECT_EQ(general.value, 3) << "Apply took the field in";
    EXPECT_EQ(general.applies, 1);
    EXPECT_EQ(general.modifiedAtApply, std::vector<bool>{true});
    EXPECT_FALSE(general.IsModified());
    EXPECT_EQ(IfTakeDialogSnapshots().size(), 1u);
    EXPECT_EQ(general.helps, 1) << "Help asks the active page";
    EXPECT_EQ(general.resets, 1);
}

TEST_F(PropertySheets, TheSheetShowsItsTabsTheActivePageAndItsButtonsInPlace) {
    IfScriptDialog("Settings", {A::Snapshot(), A::Cancel()});
    // Set before DoModal, because the field is filled when the page is made during the run.
    general.value = 42;
    sheet.onlyOkAndCancel = true;
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    const auto snapshots = IfTakeDialogSnapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0],
              "=== Settings ===\n"
              "  [General]\n"
              "   Advanced \n"
              "    Value:\n"
              "    [42]\n"
              "    [ ] Flag\n"
              "  <Cancel> <OK>\n");
}

TEST_F(PropertySheets, APersonReachesTheSheetsButtonsAndTheActivePageOnly) {
    sheet.onlyOkAndCancel = true;
    // The first two steps name a hidden button and an id that no control has. Both are refused and
    // noted, and the script carries on with the typing and OK.
    IfScriptDialog("Settings", {A::Click(ID_APPLY_NOW), A::Type(4242, "x"), A::Type(CountPage::kValue, "8"), A::Ok()});
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(general.value, 8);
    EXPECT_EQ(general.applies, 1) << "the hidden Apply did nothing";
    EXPECT_EQ(IfTakeRefusedDialogActions(),
              (std::vector<std::string>{"Settings: control " + std::to_string(ID_APPLY_NOW), "Settings: control 4242"}));
}

TEST_F(PropertySheets, EachRunMakesThePagesAnewFromTheirMembers) {
    // Three scripts wait under one caption and each DoModal takes the next. The first run stores
    // 5, the second types 7 but cancels, and the third only looks.
    IfScriptDialog("Settings", {A::Type(CountPage::kValue, "5"), A::Ok()});
    IfScriptDialog("Settings", {A::Type(CountPage::kValue, "7"), A::Cancel()});
    IfScriptDialog("Settings", {A::Snapshot(), A::Cancel()});
    ASSERT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(general.value, 5) << "Cancel left the member";
    general.value = 9;
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(general.inits, 3);
    EXPECT_EQ(general.activations, 3);
    const auto snapshots = IfTakeDialogSnapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_NE(snapshots[0].find("    [9]\n"), std::string::npos) << "the field shows the member now\n"
                                                                 << snapshots[0];
}

TEST_F(PropertySheets, APlainAnswerAndAnUnscriptedRun) {
    IfScriptAnyDialog({A::Ok()});
    EXPECT_EQ(sheet.DoModal(), IDOK) << "scripted under any dialog";
    EXPECT_EQ(sheet.DoModal(), IDCANCEL) << "nothing scripted: cancelled";
    EXPECT_EQ(general.resets, 1);
    // No step closes the sheet, so it is cancelled when the steps run out, and the typed 4 never
    // reaches value, which stays 1.
    IfScriptDialog("Settings", {A::Type(CountPage::kValue, "4")});
    EXPECT_EQ(sheet.DoModal(), IDCANCEL) << "a script that ends with the sheet open";
    EXPECT_EQ(general.resets, 2) << "closing it tells the page as Cancel does";
    EXPECT_EQ(sheet.cancels, 2);
    EXPECT_EQ(general.value, 1);
    // Counts by the sheet's caption, so the run answered by the script for any dialog and the
    // unscripted run are included.
    EXPECT_EQ(IfScriptedDialogRuns("Settings"), 3);
}

TEST(PropertySheetLifetimes, PagesAndTheirSheetMayGoInEitherOrder) {
    IfResetScriptedDialogs();
    // Allocated on the heap to outlive the sheet. pageAfter, declared after the sheet, is
    // destroyed before it, so both orders are covered.
    auto* pageBefore = new CountPage("Before");
    {
        Sheet sheet;
        CountPage pageAfter("After");
        sheet.AddPage(pageBefore);
        sheet.AddPage(&pageAfter);
        IfScriptDialog("Settings", {A::Ok()});
        ASSERT_EQ(sheet.DoModal(), IDOK);
        EXPECT_EQ(pageBefore->GetParent(), &sheet);
        {
            // Takes index 2 and leaves the sheet as its scope ends, so pageAfter keeps index 1.
            CountPage shortLived("Short");
            sheet.AddPage(&shortLived);
            EXPECT_EQ(sheet.GetPageCount(), 3);
        }
        EXPECT_EQ(sheet.GetPageCount(), 2) << "a destroyed page leaves the sheet";
        EXPECT_EQ(sheet.GetPage(1), &pageAfter);
    }
    EXPECT_EQ(pageBefore->GetSheet(), nullptr) << "the sheet went first";
    // The sheet has to clear these links as it goes; otherwise the page would be left pointing at
    // a destroyed parent when it is deleted below.
    EXPECT_EQ(pageBefore->GetParent(), nullptr);
    delete pageBefore;
    IfResetScriptedDialogs();
}

TEST(PropertySheetCaptions, ACaptionByStringIdIsLoadedFromTheChainAndKeysTheScript) {
    IfResetScriptedDialogs();
    AfxRegisterAppString(61001, "&Breakpoint");
    CPropertySheet sheet(61001u);
    // The script key is the caption as loaded, ampersand included, although the snapshot's title
    // line shows it without one.
    IfScriptDialog("&Breakpoint", {A::Snapshot(), A::Ok()});
    EXPECT_EQ(sheet.DoModal(), IDOK) << "a sheet without pages closes with OK";
    const auto snapshots = IfTakeDialogSnapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0], "=== Breakpoint ===\n  <OK> <Cancel> <Apply> <Help>\n");
    // Registered strings are shared beyond this test just as scripts are, so both are cleared by
    // hand; no fixture does it here.
    AfxClearAppStrings();
    IfResetScriptedDialogs();
}

}  // namespace
