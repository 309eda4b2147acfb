// Modal dialogs of the MFC substitute: DoModal runs the dialog's data
// exchange as MFC does, and the scripted user answers it.
#include <string>

#include <gtest/gtest.h>

#include "platform/ide/corvane_test_controls.h"
#include "platform/mfc/mfc.h"

namespace {

// Runs a one-field dialog modally against answers queued per template number, and checks the
// result code, the bound member and how often data was exchanged. Each scripted DoModal uses up
// the oldest answer queued for its template; with none left the run ends as cancelled. The queue
// and the run counts outlive a single dialog, so the fixture clears them around each test.
constexpr UINT kTemplate = 4711;
constexpr int kNameField = 1001;

class NameDialog : public CDialog {
public:
    NameDialog() : CDialog(kTemplate) {}
    std::string name = "before";
    std::string shownAtStart;
    int exchanges = 0;

protected:
    BOOL OnInitDialog() override {
        const BOOL result = CDialog::OnInitDialog();
        // Read only after the base call, because that call runs the exchange that copies name into
        // the field.
        shownAtStart = GetDlgItemText(kNameField);
        return result;
    }
    void DoDataExchange(CDataExchange* dx) override {
        CDialog::DoDataExchange(dx);
        // Counts both directions without looking at dx, so an OK run adds 2 and a cancelled run
        // adds 1.
        ++exchanges;
        DDX_Text(dx, kNameField, name);
    }
};

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override { IfResetScriptedDialogs(); }
    void TearDown() override { IfResetScriptedDialogs(); }
};

TEST_F(Dialogs, OkTakesWhatTheUserLeftInTheFields) {
    IfScriptDialogAnswer(kTemplate, true, "typed");
    NameDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.shownAtStart, "before") << "the field starts from the member";
    EXPECT_EQ(dialog.name, "typed");
    EXPECT_EQ(dialog.exchanges, 2) << "shown, then taken back";
    EXPECT_EQ(IfScriptedDialogRuns(kTemplate), 1);
}

TEST_F(Dialogs, CancelLeavesTheMembersAlone) {
    IfScriptDialogAnswer(kTemplate, false, "typed");
    NameDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.name, "before");
    EXPECT_EQ(dialog.exchanges, 1) << "only shown";
}

TEST_F(Dialogs, AnswersGoInOrderAndAnUnscriptedRunIsCancelled) {
    IfScriptDialogAnswer(kTemplate, true, "first");
    // Queued between the two answers for 4711 under 4712, so the second run below must pass over
    // it and still get "second".
    IfScriptDialogAnswer(kTemplate + 1, true, "another dialog's");
    IfScriptDialogAnswer(kTemplate, true, "second");
    NameDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.name, "first");
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.name, "second");
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.name, "second");
    // The cancelled run without an answer counts too: two scripted runs plus one make 3, while
    // 4712 has an answer but no run.
    EXPECT_EQ(IfScriptedDialogRuns(kTemplate), 3);
    EXPECT_EQ(IfScriptedDialogRuns(kTemplate + 1), 0);

    IfResetScriptedDialogs();
    EXPECT_EQ(IfScriptedDialogRuns(kTemplate), 0);
    IfScriptDialogAnswer(kTemplate, true, "after the reset");
    IfResetScriptedDialogs();
    EXPECT_EQ(dialog.DoModal(), IDCANCEL) << "the reset forgets the answers";
}

}  // namespace
