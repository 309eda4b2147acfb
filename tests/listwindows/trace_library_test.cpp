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
#include "tests/listwindows/loaded_trace.h"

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

enum : unsigned { kToggleSourceCmd = 37408 };

TEST(LoadedDriver, CommandsHelpAndKeysReachTheTraceAndResultsWindows) {
    LoadedLibrary library;
    std::string error;
    ASSERT_TRUE(library.Open(error)) << error;
    auto setup = library.Function<void (*)(DbuTraceDataProviderEx*)>("DbuSetupTrace(");
    auto teardown = library.Function<void (*)()>("DbuTeardownTrace(");
    ASSERT_NE(setup, nullptr);
    ASSERT_NE(teardown, nullptr);
    setup(new Entries);  // the library's from here on

    CWnd* window = OpenTheTraceWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(ShownRows("Trace").size(), 8u);

    // The window with the focus answers for the tool bar and the menus, and
    // takes their commands.
    window->SetFocus();
    CCmdUI source = AskMainWindow(kToggleSourceCmd);
    EXPECT_TRUE(source.enabled);
    EXPECT_EQ(source.checked, 1);
    AfxGetMainWnd()->SendMessage(WM_COMMAND, kToggleSourceCmd);
    EXPECT_EQ(AskMainWindow(kToggleSourceCmd).checked, 0);

    ExpectFindFromTheMainWindowListsTheEntry(window);

    // F1 in each window looks up its topic.
    IfTakeHelpLookups();
    window->SendMessage(WM_HELP);
    CWnd* results = OpenWindow("Find-In-Trace");
    ASSERT_NE(results, nullptr);
    results->SendMessage(WM_HELP);
    EXPECT_EQ(IfTakeHelpLookups(), (std::vector<std::string>{"KOB_DBU_WND_TRACE", "KOB_DBU_WND_FIND_IN_TRACE"}));

    ExpectTheArrowsBrowseOverTheSkippedEntry(window);

    ExpectClearingTheTraceClearsTheResults(window);

    teardown();
    EXPECT_EQ(IfDesktop::Instance().FindFactory("Driver-Trace"), nullptr);
}

}  // namespace
