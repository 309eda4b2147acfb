// The older trace windows in the driver library as a host loads it: the
// library wires find in trace to them at Init, so their Find command
// searches their rows and the main results come and go with their trace;
// while browsing, the arrow keys step over skipped entries.
// The set-up entry has no caller in the driver; the test calls it by its
// address, as the caller outside the system would, with a provider of its
// own. Only this test runs in its process.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/dbu_trace_data_provider.h"
#include "host/driver_loader.h"
#include "platform/ide/corvane_desktop.h"
#include "platform/ide/corvane_dialogs.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/mfc/mfc.h"
#include "platform/mfc/mfc_test_controls.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/common/library_function.h"
#include "tests/listwindows/shown_rows.h"

namespace {

// Entries at CODE addresses 0x10 to 0x17, the one at 0x11 skipped; it reads
// nothing of the kernel.
class Entries : public DbuTraceDataProvider {
public:
    int32_t GetEntryCount() override { return static_cast<int32_t>(addresses.size()); }
    bool GetEntry(uint32_t index, DkLocation* location, std::vector<std::string>* cells, bool* skipped) override {
        if (index >= addresses.size()) return false;
        *location = DkLocation(3, addresses[index]);
        if (cells) cells->clear();
        if (skipped) *skipped = addresses[index] == 0x11;
        return true;
    }
    void GetWindowOptions(DbuTraceWindowOptions* out) override { *out = DbuTraceWindowOptions(); }
    // The test's own copy of the kernel client is not attached: browsing
    // shows the entries without moving the views.
    DbuSimpleTraceRemapper* CreateRemapper() override { return nullptr; }
    int32_t Clear() override {
        const int32_t count = GetEntryCount();
        addresses.clear();
        return count;
    }

    std::vector<uint64_t> addresses = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
};

enum : unsigned { kTraceWindowCmd = 37428, kFindCmd = 37420, kClearTraceCmd = 37430 };
enum : int { kFindDialog = 5128, kFindText = 11592 };

TEST(LoadedDriver, OlderWindowsFindClearTheirResultsAndTakeTheArrowKeys) {
    DriverLibrary library;
    ASSERT_TRUE(library.Open(VIREO_DRIVER_PATH)) << library.Error();
    vkernel::SubstituteKernel& kernel = vkernel::SubstituteKernel::Instance();
    kernel.Reset();
    const DkDriverFunctions_1* table = library.Table();
    kernel.Target().SetDriver(table);
    ASSERT_EQ(table->Init(kernel.Table()), 0);

    using Setup = void (*)(DbuTraceDataProvider*, bool);
    using Teardown = void (*)();
    auto setup = reinterpret_cast<Setup>(LibraryFunction(VIREO_DRIVER_PATH, table, "DbuSetupOlderTrace("));
    auto teardown = reinterpret_cast<Teardown>(LibraryFunction(VIREO_DRIVER_PATH, table, "DbuTeardownOlderTrace("));
    ASSERT_NE(setup, nullptr);
    ASSERT_NE(teardown, nullptr);
    setup(new Entries, false);  // the library's from here on
    EXPECT_NE(IfDesktop::Instance().FindFactory("Find-In-Trace"), nullptr) << "the main results come with the trace";

    ASSERT_TRUE(IfRunCommand(kTraceWindowCmd));
    IfDockableFrame* frame = IfDesktop::Instance().CreateWnd("Driver-Trace", true);
    ASSERT_NE(frame, nullptr);
    auto* window = dynamic_cast<CWnd*>(frame->GetContent());
    ASSERT_NE(window, nullptr);
    for (int i = 0; i < 3; ++i) IfRunIdleChores();
    ASSERT_EQ(ShownRows("Trace").size(), 8u);

    // The commands of the window with the focus reach it through the main
    // window, as the tool bar's do.
    window->SetFocus();
    CCmdUI find(kFindCmd);
    find.DoUpdate(AfxGetMainWnd(), TRUE);
    EXPECT_TRUE(find.enabled);
    IfScriptDialog(kFindDialog, {IfDialogAction::Type(kFindText, "0x0012"), IfDialogAction::Ok()});
    AfxGetMainWnd()->SendMessage(WM_COMMAND, kFindCmd);
    EXPECT_EQ(IfScriptedDialogRuns(kFindDialog), 1);
    const std::vector<std::string> found = ShownRows("Find in Trace");
    ASSERT_EQ(found.size(), 1u) << "the results window opens with the one entry found";
    EXPECT_NE(found[0].find("0x0012"), std::string::npos) << found[0];

    // F1 looks up the window's topic.
    IfTakeHelpLookups();
    window->SendMessage(WM_HELP);
    EXPECT_EQ(IfTakeHelpLookups(), std::vector<std::string>{"KOB_DBU_WND_TRACE"});

    // Browsing from the first row, the down arrow steps over the skipped
    // entry; with Ctrl held it is the list's own and leaves the selection.
    auto* list = dynamic_cast<CListCtrl*>(window);
    ASSERT_NE(list, nullptr);
    window->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 1));
    ASSERT_EQ(SelectedRow(ShownRows("Trace")), 0);
    AfxUserPressKey(*list, VK_DOWN);
    EXPECT_EQ(SelectedRow(ShownRows("Trace")), 2);
    W32HoldKey(VK_CONTROL, true);
    AfxUserPressKey(*list, VK_UP);
    W32HoldKey(VK_CONTROL, false);
    EXPECT_EQ(SelectedRow(ShownRows("Trace")), 2);

    // Clearing the trace, back in the window, clears the results.
    window->SetFocus();
    AfxGetMainWnd()->SendMessage(WM_COMMAND, kClearTraceCmd);
    IfRunIdleChores();
    EXPECT_TRUE(ShownRows("Find in Trace").empty());
    EXPECT_TRUE(ShownRows("Trace").empty());

    teardown();
    EXPECT_EQ(IfDesktop::Instance().FindFactory("Find-In-Trace"), nullptr) << "and go with it";
    table->End();
    kernel.Target().SetDriver(nullptr);
}

}  // namespace
