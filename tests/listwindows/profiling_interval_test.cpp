// The profiling window's interval button and view-label pane, with PC
// sampling registered (which stays registered for the process, hence a
// binary of its own).
#include <gtest/gtest.h>

#include "analysis/dbu_samples_keeper.h"
#include "tests/listwindows/profiling_window_fixture.h"

namespace {

class ProfilingIntervalRun : public ProfilingWindowRun {};

// The steps build on one another: each click or call starts from the view state the previous one
// left, so their order matters.
TEST_F(ProfilingIntervalRun, TheIntervalButtonSwitchesBetweenTheLiveProfileAndAnIntervalView) {
    Manager().AddSourceKind(DbuProfilingManager::kSamplingKind);
    DbuProfilingMfcWindow& w = Open();
    Run();
    using C = DbuProfilingMfcWindow;
    // These references point into the window held by the fixture; another Open() would destroy it
    // and leave them dangling.
    const CWnd& snap = *w.Bar().GetDlgItem(C::kCmdSnap);
    const DbuProfilingDialogBar::SnapStatus& pane = w.Bar().Status();
    ASSERT_TRUE(snap.IsWindowVisible());
    ASSERT_TRUE(pane.IsWindowVisible());
    struct Look {
        const char* when;
        bool enabled, checked;
        uint32_t fill, text;
        std::string label;
    };
    // Runs an idle pass before reading the controls, so steps need none of their own; look.when
    // names the failing step.
    auto expect = [&](const Look& look) {
        IfRunIdleChores();
        EXPECT_EQ(snap.IsWindowEnabled() != FALSE, look.enabled) << look.when;
        EXPECT_EQ(snap.GetCheck() != 0, look.checked) << look.when;
        EXPECT_EQ(pane.FillColour(), look.fill) << look.when;
        EXPECT_EQ(pane.TextColour(), look.text) << look.when;
        EXPECT_EQ(pane.Label(), look.label) << look.when;
    };
    // Read from the system at run time, so the expected colours follow the desktop's scheme.
    const uint32_t face = GetSysColor(COLOR_BTNFACE), grey = GetSysColor(COLOR_GRAYTEXT);
    const uint32_t yellow = RGB(255, 255, 0), black = RGB(0, 0, 0);
    expect({"no view", false, false, face, grey, ""});
    // Taken after expect has already run an idle pass, so the next pass has no view change to
    // show.
    const int paints = pane.Paints();
    IfRunIdleChores();
    EXPECT_EQ(pane.Paints(), paints) << "repainted only when the view changes";

    DbuShowInterval(0, 1, "0 .. 1");
    expect({"interval shown", true, true, yellow, black, "0 .. 1"});
    EXPECT_TRUE(w.Bar().ClickButton(C::kCmdSnap));
    EXPECT_FALSE(DbuIsViewShown());
    EXPECT_TRUE(DbuIsViewKept());
    // Only the check and colours revert; the label stays "0 .. 1" and the button enabled because
    // the view is kept.
    expect({"live, view kept", true, false, face, grey, "0 .. 1"});
    EXPECT_TRUE(w.Bar().ClickButton(C::kCmdSnap));
    EXPECT_TRUE(DbuIsViewShown());
    expect({"kept view shown again", true, true, yellow, black, "0 .. 1"});
    // Unlike a click, this leaves nothing to return to, so the look matches "no view" again.
    DbuDiscardView();
    expect({"view discarded", false, false, face, grey, ""});
}

}  // namespace
