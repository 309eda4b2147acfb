// The download progress window: one window at most, the bar in percent, the
// full bar held before the window goes, nothing in command-line mode.
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/td_progress.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_modeless.h"
#include "platform/ide/corvane_test_controls.h"

namespace {

// Drives the progress functions and reads the outcome back as views of the open modeless windows.
// The fixture installs RecordWait as the wait hook, so a wait leaves its length in g_waits and a
// snapshot of the windows open at that moment in g_seenWhileWaiting. That snapshot is how a test
// sees the full bar, since the window is already gone when ProgressFinish returns.
std::vector<int> g_waits;
std::vector<IfModelessView> g_seenWhileWaiting;

// Lengths add up over calls, but the snapshot is overwritten, so it shows the latest wait alone.
void RecordWait(int ms) {
    g_waits.push_back(ms);
    g_seenWhileWaiting = IfOpenModelessDialogs();
}

class Progress : public ::testing::Test {
protected:
    void SetUp() override {
        IfUsingModeSetGUI();
        ProgressClose();
        ProgressSetWaitHook(&RecordWait);
        // Cleared last, so a wait recorded during the setup itself could not count in a test.
        g_waits.clear();
        g_seenWhileWaiting.clear();
    }
    void TearDown() override {
        ProgressClose();
        ProgressSetWaitHook(nullptr);
        IfUsingModeSetCLI();
    }
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // the empty view then keeps open[0] from being read out of range.
    static IfModelessView Only() {
        const auto open = IfOpenModelessDialogs();
        EXPECT_EQ(open.size(), 1u);
        return open.empty() ? IfModelessView() : open[0];
    }
    static int Percent() { return Only().bars[kTdProgressBar].pos; }
};

TEST_F(Progress, StartOpensOneWindowAndASecondStartOnlyChangesTheText) {
    // Compared as a difference, as the fixture does not reset this count.
    const int before = IfModelessDialogsCreated();
    ProgressStart("Driver", "first");
    // Moves the bar off 0, so that the 0 checked below must come from the second start.
    ProgressSetPos(30, 100);
    ProgressStart("Other", "second");
    EXPECT_EQ(IfModelessDialogsCreated(), before + 1);
    const IfModelessView v = Only();
    EXPECT_EQ(v.resourceId, kTdProgressDialog);
    EXPECT_EQ(v.controls, (std::map<int, bool>{{kTdProgressBar, true}, {kTdProgressText, true}}))
        << "the template's bar and text";
    EXPECT_EQ(v.caption, "Driver");
    EXPECT_EQ(v.texts.at(kTdProgressText), "second");
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(v.bars.at(kTdProgressBar).pos, 0) << "a start puts the bar back to 0";
    EXPECT_EQ(v.bars.at(kTdProgressBar).high, 100);
}

TEST_F(Progress, PositionsInPercentOfTheTotal) {
    ProgressStartRes("Driver", 26711);
    EXPECT_EQ(Only().texts.at(kTdProgressText), "Downloading application ...");
    // Fractions are cut (1/3 gives 33), a total of 0 gives 0, and results stay within 0 to 100
    // (20/10 gives 100, -5/10 gives 0). The 3000000000 case needs 64-bit arithmetic.
    const struct {
        long long position, total;
        int percent;
    } cases[] = {{50, 200, 25}, {0, 10, 0}, {10, 10, 100}, {1, 3, 33}, {5, 0, 0}, {3000000000LL, 4000000000LL, 75},
                 {20, 10, 100}, {-5, 10, 0}};
    for (const auto& c : cases) {
        ProgressSetPos(c.position, c.total);
        EXPECT_EQ(Percent(), c.percent) << c.position << "/" << c.total;
    }
    // Raw values are not scaled: position 5 of 1000 stays 5, and the bar's upper end changes from
    // 100.
    ProgressSetRaw(5, 1000);
    EXPECT_EQ(Only().bars.at(kTdProgressBar).high, 1000);
    EXPECT_EQ(Percent(), 5);
}

TEST_F(Progress, FinishHoldsTheFullBarThenCloses) {
    ProgressStart("Driver", "text");
    ProgressSetPos(1, 4);
    ProgressFinish();
    EXPECT_EQ(g_waits, std::vector<int>{300});
    // ASSERT, because the next line indexes the first element.
    ASSERT_EQ(g_seenWhileWaiting.size(), 1u);
    EXPECT_EQ(g_seenWhileWaiting[0].bars.at(kTdProgressBar).pos, 100);
    EXPECT_TRUE(IfOpenModelessDialogs().empty());
    EXPECT_FALSE(ProgressIsOpen());

    ProgressFinish();
    EXPECT_EQ(g_waits, (std::vector<int>{300, 300})) << "waits with no window open too";
}

TEST_F(Progress, CloseIsImmediateAndClosedWindowsIgnoreUpdates) {
    ProgressStart("Driver", "text");
    ProgressClose();
    EXPECT_TRUE(g_waits.empty());
    EXPECT_TRUE(IfOpenModelessDialogs().empty());
    ProgressSetPos(1, 2);
    ProgressSetRaw(1, 2);
    ProgressSetTexts("a", "b");
    ProgressSetTexts(26711, 26712);
    EXPECT_TRUE(IfOpenModelessDialogs().empty());
}

TEST_F(Progress, SetTextsChangesCaptionAndText) {
    ProgressStartRes2(26713, 26711);
    EXPECT_EQ(Only().caption, "Loading symbol table ...");
    ProgressSetTexts("Driver", 26712);
    EXPECT_EQ(Only().caption, "Driver");
    EXPECT_EQ(Only().texts.at(kTdProgressText), "Downloading and verifying application ...");
    const int repaints = Only().repaints;
    ProgressSetTexts("Driver", "plain");
    EXPECT_EQ(Only().texts.at(kTdProgressText), "plain");
    EXPECT_GT(Only().repaints, repaints);
}

TEST_F(Progress, NothingIsShownInCommandLineMode) {
    IfUsingModeSetCLI();
    ProgressStart("Driver", "text");
    ProgressSetPos(1, 2);
    EXPECT_FALSE(ProgressIsOpen());
    EXPECT_TRUE(IfOpenModelessDialogs().empty());
}

}  // namespace
