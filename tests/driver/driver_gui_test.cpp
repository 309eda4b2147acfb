// The driver's own GUI: the USB adapter dialog over the simulated adapters,
// and the driver menu's enabled state.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/td_sidebug.h"
#include "driver/target/td_usb_serial_dlg.h"
#include "platform/adapter/sidebug_ordinals.h"
#include "platform/adapter/sidebug_sim.h"
#include "platform/ide/corvane_dialogs.h"
#include "platform/ide/corvane_test_controls.h"
#include "tests/common/process_reset_device.h"

namespace {

using A = IfDialogAction;

// Drives the real USB adapter dialog over a simulated adapter list, with a script of actions
// taking the person's place. A test fills the list and hands its actions to Run, which keeps the
// chosen serial in the fixture. The test then compares DoModal's result, that serial and the
// snapshots taken while the dialog was open. The adapters and the script must be in place before
// DoModal, which returns only once an action has closed the dialog.
class UsbAdapterDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion here makes the test framework skip the test body, so no dialog opens
        // over a device that was not reset.
        ASSERT_TRUE(ResetDeviceProcess(ProcessReset(), sisim::WorldConfig(), DeviceClock::kAdvancedByTest));
        IfResetScriptedDialogs();
    }
    void TearDown() override {
        IfResetScriptedDialogs();
        SettleDeviceProcess();
    }
    // Runs the dialog with the person's actions; answers the result.
    INT_PTR Run(const std::vector<IfDialogAction>& actions) {
        IfScriptDialog(TdUsbSerialDlg::IDD, actions);
        TdUsbSerialDlg dialog(TdSiDebug::Instance());
        const INT_PTR result = dialog.DoModal();
        // Copied out while the dialog object still exists; the tests compare it after Run has
        // returned.
        serial = dialog.GetSerial();
        return result;
    }
    // Overwritten by each Run, also after Cancel, where the tests expect it to be empty.
    std::string serial;
};

// The list shows the library's adapters from the last index down to the first.
TEST_F(UsbAdapterDialog, ListsTheAdaptersLastFirstAndSelectReturnsTheChosenSerial) {
    struct Case {
        std::vector<std::string> adapters;
        std::string pick;  // empty: Cancel
        INT_PTR result;
        std::string serial;
        std::string list;
    } cases[] = {
        {{}, "", IDCANCEL, "", "list:"},
        {{"A1"}, "A1", IDOK, "A1", "list:\n      A1"},
        {{"A1", "B2"}, "A1", IDOK, "A1", "list:\n      B2\n      A1"},
        {{"A1", "B2", "C3"}, "B2", IDOK, "B2", "list:\n      C3\n      B2\n      A1"},
        {{"A1", "B2", "C3"}, "", IDCANCEL, "", "list:\n      C3\n      B2\n      A1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapters.size());
        sisim::SetUsbAdapters(c.adapters);
        // The snapshot comes first, so it shows the list as filled on opening, before a line is
        // selected.
        std::vector<IfDialogAction> actions = {A::Snapshot()};
        if (c.pick.empty())
            actions.push_back(A::Click(TdUsbSerialDlg::kCancelButton));
        else
            actions.insert(actions.end(), {A::SelectText(TdUsbSerialDlg::kAdapterList, c.pick),
                                           A::Click(TdUsbSerialDlg::kSelectButton)});
        EXPECT_EQ(Run(actions), c.result);
        EXPECT_EQ(serial, c.serial);
        const std::vector<std::string> shots = IfTakeDialogSnapshots();
        ASSERT_EQ(shots.size(), 1u);
        EXPECT_NE(shots[0].find(c.list), std::string::npos) << shots[0];
    }
}

TEST_F(UsbAdapterDialog, SelectWithoutALineKeepsTheDialogOpen) {
    sisim::SetUsbAdapters({"A1", "B2"});
    // Select with nothing chosen does nothing; the person then picks one.
    EXPECT_EQ(Run({A::Click(TdUsbSerialDlg::kSelectButton), A::Snapshot(),
                   A::SelectText(TdUsbSerialDlg::kAdapterList, "B2"), A::Click(TdUsbSerialDlg::kSelectButton)}),
              IDOK);
    EXPECT_EQ(serial, "B2");
    // The snapshot is scripted after the empty Select, so one can exist only if the dialog was
    // still open then.
    EXPECT_EQ(IfTakeDialogSnapshots().size(), 1u) << "the dialog closed on Select without a line";
}

TEST_F(UsbAdapterDialog, PluggingAnAdapterInOrOutRefreshesTheList) {
    sisim::SetUsbAdapters({"A1", "B2"});
    // Cleared before the dialog opens, so that its first fill is counted below along with the two
    // refreshes.
    sisim::ClearCallLog();
    EXPECT_EQ(Run({A::Run([] { sisim::SetUsbAdapters({"A1", "B2", "C3"}); }), A::Message(WM_DEVICECHANGE),
                   A::Snapshot(), A::Run([] { sisim::SetUsbAdapters({"C3"}); }), A::Message(WM_DEVICECHANGE),
                   A::Snapshot(), A::SelectText(TdUsbSerialDlg::kAdapterList, "C3"),
                   A::Click(TdUsbSerialDlg::kSelectButton)}),
              IDOK);
    EXPECT_EQ(serial, "C3");
    const std::vector<std::string> shots = IfTakeDialogSnapshots();
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_NE(shots[0].find("list:\n      C3\n      B2\n      A1"), std::string::npos) << shots[0];
    EXPECT_NE(shots[1].find("list:\n      C3\n"), std::string::npos) << shots[1];
    // The line above would also match the start of C3, B2, A1, so the missing A1 is what shows
    // that the list shrank.
    EXPECT_EQ(shots[1].find("A1"), std::string::npos) << shots[1];
    // Three fills: at the start and at each device change; one serial read per adapter listed.
    int counts = 0, serials = 0;
    for (const sisim::CallRecord& call : sisim::CallLog()) {
        counts += call.ordinal == SIDEBUG_ORD_USB_ADAPTER_COUNT;
        serials += call.ordinal == SIDEBUG_ORD_USB_ADAPTER_SERIAL;
    }
    EXPECT_EQ(counts, 3);
    // Two adapters at the start, three after C3 is added and one when only C3 is left: six reads.
    EXPECT_EQ(serials, 2 + 3 + 1);
}

TEST_F(UsbAdapterDialog, AFailingCountLeavesTheListEmpty) {
    sisim::SetUsbAdapters({"A1", "B2"});
    // Only the next count fails, which is the one made when the dialog fills its list. Two
    // adapters exist, yet none may be listed. Select then has no line to take, and Cancel gives
    // the result.
    sisim::FailNext(SIDEBUG_ORD_USB_ADAPTER_COUNT, 1);
    EXPECT_EQ(Run({A::Snapshot(), A::Click(TdUsbSerialDlg::kSelectButton), A::Click(TdUsbSerialDlg::kCancelButton)}),
              IDCANCEL);
    EXPECT_EQ(serial, "");
    const std::vector<std::string> shots = IfTakeDialogSnapshots();
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_NE(shots[0].find("list:\n"), std::string::npos);
    EXPECT_EQ(shots[0].find("A1"), std::string::npos) << shots[0];
}

}  // namespace
