// Messages in GUI mode: message boxes, the debug log and deferral.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/dbu_messages.h"
#include "driver/entry/driver_table.h"
#include "kernel_client/dk_kernel.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_gui.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/common/process_reset_driver.h"
#include "tests/driver/lock_holder.h"

namespace {

// Checks where messages go in GUI mode: into message boxes, into the kernel's debug log, or into a
// queue that is written later. GuiMessages puts the process in GUI mode and calls the message
// functions directly. SessionMessages adds Init and End around each test, so that the driver's own
// phases switch deferral on and off. W32TakeMessageBoxes hands out the boxes shown since the last
// take, while log lines keep adding up during a test.
class GuiMessages : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ResetDriverProcess(ProcessReset().InGuiMode())); }
    void TearDown() override { SettleDriverProcess(); }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
};

// The box keeps the line feed, and the log entry at level 2 gets a space in its place, so "a\nb"
// is logged as "a b".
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

// Flushing writes the queued texts in their order, both at level 1, and the held warning never
// becomes a box. The second flush answers false because the queue is then empty.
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

// A fatal error skips the queue although warnings are deferred. The three spaces in the log are
// the one before the line break and the two line feeds turned into spaces.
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
    IfDontAskReset();
    // Makes the next box behave as if the user had ticked its "don't ask again" choice.
    IfDontAskTickNextBox(true);
    DbuWarningDontAsk("KEY_A", "first");
    auto boxes = W32TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Warning: first");
    EXPECT_EQ(boxes[0].flags, 0x4000030u);
    EXPECT_EQ(boxes[0].dontAskKey, "KEY_A");
    DbuWarningDontAsk("KEY_A", "again");
    EXPECT_TRUE(W32TakeMessageBoxes().empty()) << "suppressed by the user";
    // Suppression is kept per key, so ticking the box of KEY_A leaves KEY_B visible.
    DbuWarningDontAsk("KEY_B", "other key");
    EXPECT_EQ(W32TakeMessageBoxes().size(), 1u);
    // The debug log still receives every one of them.
    EXPECT_EQ(k().LogLines().size(), 3u);
    IfDontAskReset();
}

}  // namespace

namespace {

const char kInitClosing[] =
    "Warning: There were warnings during initialization, see Debug Log window for more information";
const char kDownloadClosing[] = "Warning: There were warnings during download, see Debug Log window for more information";

// The last n lines of the debug log.
std::vector<vkernel::LogLine> LastLines(size_t n) {
    // Works on one copy, so both iterators belong to the same container. The minimum covers a log
    // shorter than n: asking for 3 of 2 lines gives both.
    auto lines = vkernel::SubstituteKernel::Instance().LogLines();
    return std::vector<vkernel::LogLine>(lines.end() - std::min(n, lines.size()), lines.end());
}

// Init leaves messages deferred, so these tests start in the start-up phase without calling the
// deferral functions themselves.
class SessionMessages : public GuiMessages {
protected:
    void SetUp() override {
        GuiMessages::SetUp();
        ASSERT_EQ(T().Init(k().Table()), 0);
        IfUsingModeSetGUI();  // as IfStartGuiModule after Init
    }
    void TearDown() override {
        // End runs first, while the process state it works on is still in place; the base class
        // settles the process afterwards.
        T().End();
        GuiMessages::TearDown();
    }
    static const DkDriverFunctions_1& T() { return *TdDriverTable(); }
};

// The held warning keeps its line feed and is logged at level 1, unlike a warning shown directly.
// The closing warning follows at level 2 and is the one box the user sees.
TEST_F(SessionMessages, StartWritesWhatInitHeldBackThenShowsTheClosingWarning) {
    DbuInfo("note");
    DbuWarning("held\nback");
    EXPECT_TRUE(W32TakeMessageBoxes().empty());
    EXPECT_TRUE(k().LogLines().empty());
    EXPECT_EQ(T().Start(), 0);
    std::vector<vkernel::LogLine> expected = {{1, "note"}, {1, "Warning: held\nback"}, {2, kInitClosing}};
    EXPECT_EQ(LastLines(3), expected);
    auto boxes = W32TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kInitClosing);
    EXPECT_EQ(boxes[0].caption, "Driver");
}

// Information is written at Start like warnings, but the closing text appears only if a warning
// was among the queued messages.
TEST_F(SessionMessages, InformationAloneEndsTheInitPhaseWithoutAClosingWarning) {
    DbuInfo("only a note");
    EXPECT_EQ(T().Start(), 0);
    EXPECT_EQ(LastLines(1), (std::vector<vkernel::LogLine>{{1, "only a note"}}));
    EXPECT_TRUE(W32TakeMessageBoxes().empty());
}

// The download phase ends however the download ends.
TEST_F(SessionMessages, DownloadWritesWhatItHeldBackAlsoWhenItFails) {
    ASSERT_EQ(T().Start(), 0);
    struct Case {
        const char* name;
        bool fails;
    } cases[] = {{"whatever the download answers", false}, {"a download that aborts", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case does not check what Download answers, so the session may have failed.
        // Without clearing it, the guard could refuse the second Download before it runs.
        DbuClearSessionError();
        // What the load step does before the download.
        DbuDeferInfo(true);
        DbuDeferWarnings(true);
        DbuWarning("late");
        // Drops boxes from Start or the previous case, so that the last box below belongs to this
        // download.
        W32TakeMessageBoxes();
        std::unique_ptr<LockHolder> holder;
        if (c.fails) {
            // With the lock taken, Download has to wait, and the hook ends that wait with a quiet
            // abort, which the guard answers with -2.
            holder = std::make_unique<LockHolder>();
            TduAccessLock::SetWaitHook([](int, const std::function<bool(int)>&) -> bool {
                throw DbuErrorException(DbuErrorException::kQuietAbort);
            });
        }
        const int16_t status = T().Download(nullptr);
        TduAccessLock::SetWaitHook(nullptr);
        holder.reset();
        if (c.fails) {
            EXPECT_EQ(status, -2);
        }
        auto lines = k().LogLines();
        // Searches for the line instead of expecting it at a set place, since the download may log
        // lines of its own between it and the closing warning.
        auto late = std::find(lines.rbegin(), lines.rend(), vkernel::LogLine{1, "Warning: late"});
        ASSERT_NE(late, lines.rend()) << "the held-back warning reached the log";
        EXPECT_EQ(lines.back(), (vkernel::LogLine{2, kDownloadClosing}));
        auto boxes = W32TakeMessageBoxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().text, kDownloadClosing);
        // An immediate log line proves that deferral is off again, after the aborted download too.
        DbuInfo("after the download");
        EXPECT_EQ(k().LogLines().back(), (vkernel::LogLine{1, "after the download"})) << "no longer held back";
    }
}

}  // namespace
