// The trace windows in the driver library as a host loads it: their tool
// bar's, menus' and accelerators' commands reach the window with the focus
// through the main window, F1 looks up the windows' help topics, and while
// browsing the arrow keys step over skipped entries. The
// set-up entry has no caller in the driver; the test calls it by its
// address, as the caller outside the system would, with a provider of its
// own. Only this test runs in its process.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/dbu_trace_data_provider_ex.h"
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

// Entries at CODE addresses 0x10 to 0x17, the one at 0x11 skipped, handed
// over as one fragment; it reads nothing of the kernel.
class Entries : public DbuTraceDataProviderEx {
public:
    Entries() {
        auto* fragment = new DbuTraceDataProviderFragment;
        fragment->zone = 3;
        for (uint32_t address = 0x10; address < 0x18; ++address)
            fragment->records.push_back(TraceRecord::Make(address, 1, address == 0x11));
        SetCollecting(true);
        AddFragment(fragment);
    }
    ~Entries() override { Shutdown(); }
    void DecodeAnonymousBuffer(DbuAnonymousTraceBuffer* buffer) override { delete buffer; }
    void GetWindowOptions(DbuTraceWindowOptions* out) override { *out = DbuTraceWindowOptions(); }
    // The test's own copy of the kernel client is not attached: browsing
    // shows the entries without moving the views.
    DbuSimpleTraceRemapper* CreateRemapper() override { return nullptr; }
};

enum : unsigned { kTraceWindowCmd = 37428, kToggleSourceCmd = 37408, kFindCmd = 37420, kClearTraceCmd = 37430 };
enum : int { kFindDialog = 5128, kFindText = 11592 };

CWnd* OpenWindow(const std::string& name) {
    IfDockableFrame* frame = IfDesktop::Instance().CreateWnd(name, true);
    return frame ? dynamic_cast<CWnd*>(frame->GetContent()) : nullptr;
}

CCmdUI AskMainWindow(unsigned id) {
    CCmdUI ui(id);
    ui.DoUpdate(AfxGetMainWnd(), TRUE);
    return ui;
}

TEST(LoadedDriver, CommandsHelpAndKeysReachTheTraceAndResultsWindows) {
    DriverLibrary library;
    ASSERT_TRUE(library.Open(VIREO_DRIVER_PATH)) << library.Error();
    vkernel::SubstituteKernel& kernel = vkernel::SubstituteKernel::Instance();
    kernel.Reset();
    const DkDriverFunctions_1* table = library.Table();
    kernel.Target().SetDriver(table);
    ASSERT_EQ(table->Init(kernel.Table()), 0);

    using Setup = void (*)(DbuTraceDataProviderEx*);
    using Teardown = void (*)();
    auto setup = reinterpret_cast<Setup>(LibraryFunction(VIREO_DRIVER_PATH, table, "DbuSetupTrace("));
    auto teardown = reinterpret_cast<Teardown>(LibraryFunction(VIREO_DRIVER_PATH, table, "DbuTeardownTrace("));
    ASSERT_NE(setup, nullptr);
    ASSERT_NE(teardown, nullptr);
    setup(new Entries);  // the library's from here on

    ASSERT_TRUE(IfRunCommand(kTraceWindowCmd));
    CWnd* window = OpenWindow("Driver-Trace");
    ASSERT_NE(window, nullptr);
    for (int i = 0; i < 3; ++i) IfRunIdleChores();
    ASSERT_EQ(ShownRows("Trace").size(), 8u);

    // The window with the focus answers for the tool bar and the menus, and
    // takes their commands.
    window->SetFocus();
    CCmdUI source = AskMainWindow(kToggleSourceCmd);
    EXPECT_TRUE(source.enabled);
    EXPECT_EQ(source.checked, 1);
    AfxGetMainWnd()->SendMessage(WM_COMMAND, kToggleSourceCmd);
    EXPECT_EQ(AskMainWindow(kToggleSourceCmd).checked, 0);

    EXPECT_TRUE(AskMainWindow(kFindCmd).enabled);
    IfScriptDialog(kFindDialog, {IfDialogAction::Type(kFindText, "0x0012"), IfDialogAction::Ok()});
    AfxGetMainWnd()->SendMessage(WM_COMMAND, kFindCmd);
    EXPECT_EQ(IfScriptedDialogRuns(kFindDialog), 1);
    const std::vector<std::string> found = ShownRows("Find in Trace");
    ASSERT_EQ(found.size(), 1u) << "the results window opens with the one entry found";
    EXPECT_NE(found[0].find("0x0012"), std::string::npos) << found[0];

    // F1 in each window looks up its topic.
    IfTakeHelpLookups();
    window->SendMessage(WM_HELP);
    CWnd* results = OpenWindow("Find-In-Trace");
    ASSERT_NE(results, nullptr);
    results->SendMessage(WM_HELP);
    EXPECT_EQ(IfTakeHelpLookups(), (std::vector<std::string>{"KOB_DBU_WND_TRACE", "KOB_DBU_WND_FIND_IN_TRACE"}));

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
    EXPECT_EQ(IfDesktop::Instance().FindFactory("Driver-Trace"), nullptr);
    table->End();
    kernel.Target().SetDriver(nullptr);
}

}  // namespace
