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
#include "tests/listwindows/loaded_trace.h"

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

TEST(LoadedDriver, OlderWindowsFindClearTheirResultsAndTakeTheArrowKeys) {
    LoadedLibrary library;
    std::string error;
    ASSERT_TRUE(library.Open(error)) << error;
    auto setup = library.Function<void (*)(DbuTraceDataProvider*, bool)>("DbuSetupOlderTrace(");
    auto teardown = library.Function<void (*)()>("DbuTeardownOlderTrace(");
    ASSERT_NE(setup, nullptr);
    ASSERT_NE(teardown, nullptr);
    setup(new Entries, false);  // the library's from here on
    EXPECT_NE(IfDesktop::Instance().FindFactory("Find-In-Trace"), nullptr) << "the main results come with the trace";

    CWnd* window = OpenTheTraceWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(ShownRows("Trace").size(), 8u);

    // The commands of the window with the focus reach it through the main
    // window, as the tool bar's do.
    ExpectFindFromTheMainWindowListsTheEntry(window);

    // F1 looks up the window's topic.
    IfTakeHelpLookups();
    window->SendMessage(WM_HELP);
    EXPECT_EQ(IfTakeHelpLookups(), std::vector<std::string>{"KOB_DBU_WND_TRACE"});

    ExpectTheArrowsBrowseOverTheSkippedEntry(window);

    ExpectClearingTheTraceClearsTheResults(window);

    teardown();
    EXPECT_EQ(IfDesktop::Instance().FindFactory("Find-In-Trace"), nullptr) << "and go with it";
}

}  // namespace
