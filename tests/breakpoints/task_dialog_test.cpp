// The "Task specific" dialog over the kernel's task list, and the location
// picker's choice of zone, with the substitute kernel attached and no
// device behind it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbu_ule_picker.h"
#include "kernel_client/dk_ule.h"
#include "kernel_client/dk_zones.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/kernel/kernel_tasks.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/common/process_reset_driver.h"

namespace {

using A = IfDialogAction;
// Ties a script to the dialog it answers. The script has to be queued before DoModal, which plays
// it.
const char* const kTaskDialog = "IDD_BPU_TS_BP_DLG";

class TaskDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ResetDriverProcess(ProcessReset().WithZones()));
        // The ids 7, 9 and 12 differ from the list positions 0, 1 and 2, so a dialog that stored
        // the position instead of the id would be noticed.
        vkernel::TaskSpace::Instance().SetTasks({{7, "idle"}, {9, "main"}, {12, "timer"}}, 7);
    }
    // Task list and dialog scripts outlive the fixture, so both are put back before the next test.
    void TearDown() override {
        vkernel::TaskSpace::Instance().Reset();
        IfResetScriptedDialogs();
        SettleDriverProcess();
    }
};

// The id passed in picks the entry only while the flag is set: with flag 0 and id 12 the list
// opens on idle, and OK stores 7. OK stores the id of the selected entry even with the box clear,
// as in the row that ends with flag 0 and id 9. Cancel leaves both members as they were.
TEST_F(TaskDialogs, TheListComesFromTheKernelAndTheAnswerFromTheChosenEntry) {
    struct Case {
        const char* name;
        int flag, id;  // set by the page before DoModal
        std::vector<A> actions;
        INT_PTR result;
        int flagAfter, idAfter;
        const char* shown;  // the drop-down list as it opens
    };
    const Case cases[] = {
        {"flag clear: the first task, the box clear", 0, 12, {A::Ok()}, IDOK, 0, 7, "[idle v]"},
        {"flag set: the task of the id", 1, 12, {A::Ok()}, IDOK, 1, 12, "[timer v]"},
        {"flag set, an id no task has: the first task", 1, 99, {A::Ok()}, IDOK, 1, 7, "[idle v]"},
        {"the person chooses", 0, 0, {A::Check(CDbuTaskSpecificDlg::kTaskCheck), A::Select(CDbuTaskSpecificDlg::kTaskList, 1), A::Ok()},
         IDOK, 1, 9, "[idle v]"},
        {"the person clears the box", 1, 9, {A::Check(CDbuTaskSpecificDlg::kTaskCheck, 0), A::Ok()}, IDOK, 0, 9,
         "[main v]"},
        {"cancel changes nothing", 1, 12,
         {A::Check(CDbuTaskSpecificDlg::kTaskCheck, 0), A::Select(CDbuTaskSpecificDlg::kTaskList, 0), A::Cancel()},
         IDCANCEL, 1, 12, "[timer v]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken ahead of the case's own actions, so the picture shows how the dialog opens and not
        // what the person did to it.
        std::vector<A> actions = {A::Snapshot()};
        actions.insert(actions.end(), c.actions.begin(), c.actions.end());
        IfScriptDialog(kTaskDialog, actions);
        CDbuTaskSpecificDlg dialog;
        dialog.m_taskSpecific = c.flag;
        dialog.m_taskId = c.id;
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(dialog.m_taskSpecific, c.flagAfter);
        EXPECT_EQ(dialog.m_taskId, c.idAfter);
        const auto snapshots = IfTakeDialogSnapshots();
        ASSERT_EQ(snapshots.size(), 1u);
        EXPECT_EQ(snapshots[0], std::string("=== Task specific ===\n  ") +
                                    (c.flag ? "[x]" : "[ ]") +
                                    " Break only if selected task is active \n"
                                    "  " +
                                    c.shown +
                                    "\n"
                                    "  <OK>\n"
                                    "  <Cancel>\n");
        // Without this check a refused action could go unnoticed, above all in the cancel case,
        // where nothing is expected to change.
        EXPECT_TRUE(IfTakeRefusedDialogActions().empty());
    }
}

// With no entry there is no selection, and asking for its item data gives CB_ERR. OK stores that
// as the task id in place of the 9 passed in, and the flag still follows the box. A list that
// cannot be read must behave like an empty one.
TEST_F(TaskDialogs, WithoutTasksOkStoresTheItemDataOfNoEntry) {
    struct Case {
        const char* name;
        bool listFails;
    };
    for (const Case c : {Case{"an empty list", false}, Case{"a list the kernel cannot read", true}}) {
        SCOPED_TRACE(c.name);
        if (c.listFails)
            vkernel::TaskSpace::Instance().SetListStatus(5);
        else
            vkernel::TaskSpace::Instance().SetTasks({}, 0);
        IfScriptDialog(kTaskDialog, {A::Snapshot(), A::Check(CDbuTaskSpecificDlg::kTaskCheck), A::Ok()});
        CDbuTaskSpecificDlg dialog;
        dialog.m_taskSpecific = 0;
        dialog.m_taskId = 9;
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.m_taskSpecific, 1);
        EXPECT_EQ(dialog.m_taskId, CB_ERR);
        const auto snapshots = IfTakeDialogSnapshots();
        ASSERT_EQ(snapshots.size(), 1u);
        EXPECT_NE(snapshots[0].find("\n  [ v]\n"), std::string::npos) << snapshots[0];
    }
}

TEST_F(TaskDialogs, BothDialogsAnswerHelpWithTheirTopics) {
    CDbuTaskSpecificDlg task;
    DbuUlePicker picker("", nullptr);
    // Throws away earlier lookups, so the comparison holds just the two topics, in the order of
    // the messages.
    IfTakeHelpLookups();
    task.PostMessage(WM_COMMANDHELP);
    picker.PostMessage(WM_COMMANDHELP);
    EXPECT_EQ(IfTakeHelpLookups(), (std::vector<std::string>{"DBU_DLG_BP_TASK", "DBU_DLG_ULE"}));
}

// --- the picker's zone list

class PickerZones : public TaskDialogs {
protected:
    // Number of the test's own zone XDATA_FAR, the only listed one whose name begins with XDATA.
    enum : int { kFarXdata = 20 };
    void SetUp() override {
        TaskDialogs::SetUp();
        if (HasFatalFailure()) return;
        using vkernel::ZoneInfo;
        // A longer name before the one it begins with, and an unlisted zone
        // whose name begins a listed one.
        vkernel::SubstituteKernel::Instance().Target().SetZones({
            {vkernel::kZoneBankedCode, "CODE_BANKED", 0, 0xFFFF, 1, 8},
            {vkernel::kZoneCode, "CODE", 0, 0xFFFF, 1, 8},
            {vkernel::kZoneIdata, "IDATA", 0, 0xFF, 1, 8},
            {vkernel::kZoneXdata, "XDATA", 0, 0xFFFF, 0, 8},
            {kFarXdata, "XDATA_FAR", 0, 0xFFFF, 1, 8},
        });
        // The zones are loaded again after each change of the target's table, so that the picker
        // works with the new ones. Message boxes from the loading are dropped, because the tests
        // expect none from the picker.
        DkLoadZones();
        W32TakeMessageBoxes();
    }
    void TearDown() override {
        // The default zones go back before the base class settles the process, so no later test
        // sees this table.
        vkernel::SubstituteKernel::Instance().Target().SetZones(vkernel::TargetModel::Default8051Zones());
        DkLoadZones();
        TaskDialogs::TearDown();
    }
};

// The list holds CODE_BANKED, CODE, IDATA and XDATA_FAR at positions 0 to 3; XDATA is unlisted and
// takes no place. For the text CODE a search by prefix alone would end at position 0, while the
// exact name gives 1. XDATA has no exact entry, so the prefix finds XDATA_FAR at 3.
TEST_F(PickerZones, TheZoneOfTheTextIsChosenByItsExactNameBeforeAPrefix) {
    struct Case {
        const char* name;
        std::string initial;
        std::vector<A> actions;  // in the absolute address form
        int zone;                // of the result
    };
    const std::vector<Case> cases = {
        {"exact name after a longer one", "CODE:0x12", {}, vkernel::kZoneCode},
        {"the longer name itself", "CODE_BANKED:0x12", {}, vkernel::kZoneBankedCode},
        {"an unlisted zone: the first entry that begins with its name", "XDATA:0x12", {}, kFarXdata},
        {"no zone in the text: the first entry", "no location", {A::Check(DbuUlePicker::kAbsoluteRadio)},
         vkernel::kZoneBankedCode},
        {"listed zones only, in the kernel's order", "no location",
         {A::Check(DbuUlePicker::kAbsoluteRadio), A::Select(DbuUlePicker::kZoneList, 3)}, kFarXdata},
        {"the third entry", "CODE:0x12", {A::Select(DbuUlePicker::kZoneList, 2)}, vkernel::kZoneIdata},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<A> actions = c.actions;
        // Every case types the same address, so that even the text without a location gives a
        // valid result and only the zone differs.
        actions.push_back(A::Type(DbuUlePicker::kAddressEdit, "0x12"));
        actions.push_back(A::Ok());
        IfScriptDialog(DbuUlePicker::IDD, actions);
        std::string text = c.initial;
        ASSERT_TRUE(DbuPickLocation(text));
        // The expected text is built from the zone number, so the check does not depend on how a
        // location is written.
        EXPECT_EQ(text, DkAbsoluteUle(DkLocation(c.zone, 0x12), 1).GetText());
        EXPECT_TRUE(W32TakeMessageBoxes().empty());
        EXPECT_TRUE(IfTakeRefusedDialogActions().empty());
    }
}

TEST_F(PickerZones, TheZoneListShowsTheChoiceOfTheText) {
    IfScriptDialog(DbuUlePicker::IDD, {A::Snapshot(), A::Cancel()});
    std::string text = "CODE:0x1234";
    EXPECT_FALSE(DbuPickLocation(text));
    EXPECT_EQ(text, "CODE:0x1234") << "Cancel leaves the text";
    const auto snapshots = IfTakeDialogSnapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    // The text is split when the dialog opens: the address stands in its own field and the zone is
    // the selected entry.
    EXPECT_NE(snapshots[0].find("  [0x1234]\n  Zone:\n  [CODE v]\n"), std::string::npos) << snapshots[0];
}

}  // namespace
