// The delayed progress dialog on a clock the test moves: shown only after
// the delay, redrawn at most every 500 ms, cancelled through its button.
#include <map>

#include <gtest/gtest.h>

#include "foundation/dbu_delayed_progress.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_modeless.h"
#include "platform/ide/corvane_test_controls.h"

namespace {

// Builds progress bars on a millisecond clock held by the fixture, then checks what Step returns
// against the dialog it leaves behind. A test adds to `now`, calls Step, and reads the result
// twice: from the bar's own Dialog state and from the framework's list of open modeless windows.
// The bar calls back into the fixture for the time, so `reads` shows how often it looked. GUI mode
// has to be set before a bar is constructed, because a bar made in command line mode gets no
// dialog.
class DelayedProgress : public ::testing::Test {
protected:
    void SetUp() override { IfUsingModeSetGUI(); }
    // The mode outlives the fixture, so it is put back for whatever runs next in the process.
    void TearDown() override { IfUsingModeSetCLI(); }

    // A steady clock that moves only when told; counts its reads.
    DbuDelayedProgressBar::Clock Clock() {
        // The lambda holds the fixture's address, so a bar must be gone before the fixture is. The
        // bars are locals of the test bodies, which guarantees that.
        return [this] {
            ++reads;
            return now;
        };
    }
    // A bar over 0..1000 after a delay of 2 s, the clock read at every step.
    std::unique_ptr<DbuDelayedProgressBar> Bar(bool cancellable = false, uint64_t low = 0, uint64_t high = 1000,
                                               uint64_t checkInterval = 1) {
        // The delay is given in seconds, while the clock counts milliseconds: 2 here is 2000 on
        // `now`.
        return std::make_unique<DbuDelayedProgressBar>("Processing samples", low, high, 2, checkInterval, cancellable,
                                                       Clock());
    }
    // The window as the framework has it, by resource.
    static const IfModelessView* Window(int resourceId) {
        // Static, so the returned pointer outlives the call. The next call replaces the contents,
        // so use a result before asking for another window.
        static std::vector<IfModelessView> open;
        open = IfOpenModelessDialogs();
        for (const IfModelessView& v : open)
            if (v.resourceId == resourceId) return &v;
        return nullptr;
    }

    // Starts well above zero, so a bar that measured from 0 instead of from its construction would
    // show too early.
    uint64_t now = 100000;
    int reads = 0;
};

TEST_F(DelayedProgress, ALoopThatEndsBeforeTheDelayShowsNothing) {
    {
        auto bar = Bar();
        ASSERT_NE(Window(kDbuProgressDialog), nullptr) << "made hidden at once";
        EXPECT_FALSE(Window(kDbuProgressDialog)->visible);
        // 1999 steps of 1 ms end one millisecond short of the 2000 ms delay.
        for (uint64_t i = 0; i < 1999; ++i) {
            now += 1;
            EXPECT_FALSE(bar->Step(i));
        }
        EXPECT_FALSE(bar->IsShown());
        EXPECT_FALSE(bar->Dialog().visible);
        EXPECT_EQ(bar->Dialog().caption, "") << "the title replaces the resource's only when shown";
    }
    EXPECT_EQ(Window(kDbuProgressDialog), nullptr) << "the owner's end destroys the window";
}

TEST_F(DelayedProgress, ShownOnceTheDelayHasPassedWithTheTitleAndAPerMilleBar) {
    auto bar = Bar();
    now += 2000;
    EXPECT_FALSE(bar->Step(100));
    EXPECT_TRUE(bar->IsShown());
    const DbuProgressDialogState& d = bar->Dialog();
    EXPECT_TRUE(d.visible);
    EXPECT_EQ(d.resourceId, kDbuProgressDialog);
    EXPECT_EQ(d.caption, "Processing samples");
    EXPECT_EQ(d.barLow, 0);
    EXPECT_EQ(d.barHigh, 1000);
    EXPECT_FALSE(d.cancelPresent) << "the resource without Cancel";
    EXPECT_EQ(d.barPos, 100) << "2000 ms since the construction: drawn at once";
    const IfModelessView* w = Window(kDbuProgressDialog);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->visible);
    EXPECT_EQ(w->caption, "Processing samples");
    EXPECT_EQ(w->bars.at(kDbuProgressControl).high, 1000);
    EXPECT_EQ(w->bars.at(kDbuProgressControl).pos, 100);
    EXPECT_EQ(w->controls, (std::map<int, bool>{{kDbuProgressControl, true}})) << "the bar only";
}

// Draws fall at 2000, 2501 and 3002 ms after the construction. The steps at 2500 and 3000 ms are
// 500 and 499 ms after the previous draw and leave the bar as it was.
TEST_F(DelayedProgress, RedrawnAtMostEvery500Ms) {
    auto bar = Bar();
    now += 2000;
    bar->Step(100);
    now += 500;
    bar->Step(200);
    EXPECT_EQ(bar->Dialog().barPos, 100) << "500 ms is not more than 500 ms";
    now += 1;
    bar->Step(300);
    EXPECT_EQ(bar->Dialog().barPos, 300);
    now += 499;
    bar->Step(400);
    EXPECT_EQ(bar->Dialog().barPos, 300) << "measured from the last redraw";
    now += 2;
    bar->Step(400);
    EXPECT_EQ(bar->Dialog().barPos, 400);
}

TEST_F(DelayedProgress, PositionsArePerMilleOfTheRange) {
    struct Case {
        uint64_t low, high, position;
        int perMille;
    } cases[] = {
        {500, 1000, 750, 500}, {0, 3, 1, 333}, {500, 1000, 1500, 1000},  // held at the top
        {500, 1000, 100, 0},                                             // below the range: used to wrap round
        {7, 7, 7, 0},                                                    // an empty range: used to divide by zero
        {9, 3, 5, 0},                                                    // an upside-down one is empty too
    };
    // A fresh bar for each case measures its delay from its own construction, so `now` can keep
    // growing. The result is (position - low) * 1000 / (high - low), rounded down: 1 in 0..3 gives
    // 333.
    for (const Case& c : cases) {
        auto bar = Bar(false, c.low, c.high);
        now += 2001;
        bar->Step(c.position);
        EXPECT_EQ(bar->Dialog().barPos, c.perMille) << c.low << ".." << c.high << " at " << c.position;
    }
    auto bar = Bar();
    bar->SetRange(500, 1000);
    now += 2001;
    bar->Step(750);
    EXPECT_EQ(bar->Dialog().barPos, 500) << "after SetRange";
}

TEST_F(DelayedProgress, TheClockIsReadOnlyEveryCheckInterval) {
    auto bar = Bar(false, 0, 1000, 10);
    ASSERT_EQ(reads, 1) << "noted at the construction";
    now += 5000;
    // Nine calls stay below the interval of 10, so even 5 s on the clock go unnoticed.
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(bar->Step(1));
    EXPECT_EQ(reads, 1);
    EXPECT_FALSE(bar->IsShown());
    bar->Step(1);
    EXPECT_EQ(reads, 2);
    EXPECT_TRUE(bar->IsShown()) << "the tenth call looks at the clock";
    // Twenty more calls make two more intervals, taking the reads from 2 to 4.
    for (int i = 0; i < 20; ++i) bar->Step(1);
    EXPECT_EQ(reads, 4);
}

TEST_F(DelayedProgress, CancelIsReportedAtTheNextStepEvenWithinTheRedrawInterval) {
    auto bar = Bar(true);
    EXPECT_EQ(bar->Dialog().resourceId, kDbuProgressDialogCancel);
    // Posted before the first Step, while the window exists but is hidden. The click is dropped,
    // not queued, or the later Step(10) would report it.
    bar->PostClick(kDbuProgressCancel);
    EXPECT_EQ(bar->WaitingMessages(), 0u) << "a hidden dialog cannot be clicked";
    now += 2000;
    EXPECT_FALSE(bar->Step(10));
    const DbuProgressDialogState& d = bar->Dialog();
    EXPECT_TRUE(d.cancelPresent);
    EXPECT_TRUE(d.cancelVisible);
    const IfModelessView* w = Window(kDbuProgressDialogCancel);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->controls, (std::map<int, bool>{{kDbuProgressControl, true}, {kDbuProgressCancel, true}}));
    now += 100;
    EXPECT_FALSE(bar->Step(20));
    bar->PostClick(kDbuProgressCancel);
    EXPECT_EQ(bar->WaitingMessages(), 1u);
    EXPECT_FALSE(bar->CancelPressed()) << "the click waits for the loop to pump";
    // Only 101 ms after the draw, so no redraw is due, yet Step still handles the waiting click.
    now += 1;
    EXPECT_TRUE(bar->Step(30));
    EXPECT_EQ(bar->WaitingMessages(), 0u);
    EXPECT_TRUE(bar->Dialog().visible) << "the dialog stays";
    // Once pressed, the answer stays true without a second click.
    EXPECT_TRUE(bar->Step(40));
}

TEST_F(DelayedProgress, ABarThatCannotBeCancelledIgnoresCancel) {
    auto bar = Bar(false);
    now += 2000;
    bar->Step(1);
    bar->PostClick(kDbuProgressCancel);
    EXPECT_EQ(bar->WaitingMessages(), 0u) << "there is no Cancel button";
    // Calls the handler directly, past the absent button, to show that Step ignores the press as
    // well.
    bar->OnCancel();
    EXPECT_FALSE(bar->Step(2)) << "only a cancellable bar looks at the button";
}

TEST_F(DelayedProgress, CommandLineModeMakesNoDialog) {
    IfUsingModeSetCLI();
    // The counter covers the whole process, so it is compared with its value before the bar, not
    // with zero.
    const int created = IfModelessDialogsCreated();
    auto bar = Bar(true);
    now += 10000;
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(bar->Step(static_cast<uint64_t>(i)));
    EXPECT_EQ(IfModelessDialogsCreated(), created);
    EXPECT_FALSE(bar->Dialog().created);
    EXPECT_EQ(reads, 0);
}

TEST_F(DelayedProgress, TheCurrentBarIsTheNewest) {
    EXPECT_FALSE(DbuStepProgressBar(1)) << "none";
    auto older = Bar(true);
    auto newer = Bar(true);
    EXPECT_EQ(DbuCurrentProgressBar(), newer.get());
    now += 2000;
    // Both bars are past their delay, but only the newest is stepped, so the older one stays
    // hidden.
    EXPECT_FALSE(DbuStepProgressBar(5));
    EXPECT_TRUE(newer->IsShown());
    EXPECT_FALSE(older->IsShown());
    // Destroyed out of order on purpose: the older bar's end must not clear the current one.
    older.reset();
    EXPECT_EQ(DbuCurrentProgressBar(), newer.get()) << "an older bar leaves the newer one in place";
    newer.reset();
    EXPECT_EQ(DbuCurrentProgressBar(), nullptr);
}

}  // namespace
