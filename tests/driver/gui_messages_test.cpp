// Messages in GUI mode: message boxes, the debug log and deferral.
#include <gtest/gtest.h>

#include "corvane.h"
#include "corvane_gui.h"
#include "dbu_messages.h"
#include "dk_kernel.h"
#include "substitute_kernel.h"
#include "win32.h"

namespace {

class GuiMessages : public ::testing::Test {
protected:
    void SetUp() override {
        k().Reset();
        ASSERT_EQ(DkAttachKernel(k().Table()), 0);
        IfUsingModeSetGUI();
        W32TakeMessageBoxes();
    }
    void TearDown() override {
        DbuDeferInfo(false);
        DbuDeferWarnings(false);
        DbuFlushDeferred();
        IfUsingModeSetCLI();
    }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
};

TEST_F(GuiMessages, WarningShowsABoxWithLineFeedsAndLogsItOnOneLine) {
    DbuWarning("a\nb");
    auto boxes = W32TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Warning: a\nb");
    EXPECT_EQ(boxes[0].caption, "Driver");
    EXPECT_EQ(boxes[0].flags, unsigned(MB_ICONWARNING | MB_TASKMODAL | MB_SETFOREGROUND));
    ASSERT_EQ(k().LogLines().size(), 1u);
    EXPECT_EQ(k().LogLines()[0], (vkernel::LogLine{2, "Warning: a b"}));
}

TEST_F(GuiMessages, DeferredWarningReachesOnlyTheLogAtFlush) {
    DbuDeferInfo(true);
    DbuDeferWarnings(true);
    DbuInfo("note");
    DbuWarning("held");
    EXPECT_TRUE(W32TakeMessageBoxes().empty());
    EXPECT_TRUE(k().LogLines().empty());
    EXPECT_TRUE(DbuFlushDeferred());
    std::vector<vkernel::LogLine> expected = {{1, "note"}, {1, "Warning: held"}};
    EXPECT_EQ(k().LogLines(), expected);
    EXPECT_FALSE(DbuFlushDeferred());
}

TEST_F(GuiMessages, ErrorsAreNeverDeferred) {
    DbuDeferWarnings(true);
    DbuShowFatalError("gone");
    auto boxes = W32TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].flags, unsigned(MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND));
    ASSERT_EQ(k().LogLines().size(), 1u);
    EXPECT_EQ(k().LogLines()[0], (vkernel::LogLine{3, "Fatal error: gone   Session aborted!"}));
}

}  // namespace

namespace {

TEST_F(GuiMessages, SuppressibleWarningStopsShowingOnceTheUserSaysSo) {
    IfDontAskMgr::Reset();
    IfDontAskMgr::TickNextBox(true);
    DbuWarningDontAsk("KEY_A", "first");
    auto boxes = W32TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Warning: first");
    EXPECT_EQ(boxes[0].flags, 0x4000030u);
    EXPECT_EQ(boxes[0].dontAskKey, "KEY_A");
    DbuWarningDontAsk("KEY_A", "again");
    EXPECT_TRUE(W32TakeMessageBoxes().empty()) << "suppressed by the user";
    DbuWarningDontAsk("KEY_B", "other key");
    EXPECT_EQ(W32TakeMessageBoxes().size(), 1u);
    // The debug log still receives every one of them.
    EXPECT_EQ(k().LogLines().size(), 3u);
    IfDontAskMgr::Reset();
}

}  // namespace
