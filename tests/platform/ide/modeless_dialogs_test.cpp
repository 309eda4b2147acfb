// The framework substitute's modeless dialogs: made from the module's dialog
// templates, and what an open dialog shows.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ide/corvane_modeless.h"
#include "platform/ide/corvane_test_controls.h"

namespace {

// The download progress window's template: a bar and a static text.
constexpr int kResource = 25601;
constexpr int kBar = 50201;
constexpr int kText = 50202;

// The one open dialog made from the resource.
IfModelessView View(int resource = kResource) {
    // The list covers the open dialogs of all resources, so only those made from the one asked for
    // are kept.
    std::vector<IfModelessView> mine;
    for (const IfModelessView& v : IfOpenModelessDialogs())
        if (v.resourceId == resource) mine.push_back(v);
    EXPECT_EQ(mine.size(), 1u);
    // The expectation above does not stop the test, so an empty result is caught here; front() on
    // an empty vector would be undefined.
    return mine.empty() ? IfModelessView{} : mine.front();
}

// Packs a range the way PBM_SETRANGE takes it: low in the lower 16 bits, high above them.
// Range(10, 50) is 50 * 65536 + 10 = 3276810. low must lie between 0 and 65535, or it would spill
// into the upper half.
intptr_t Range(int low, int high) { return static_cast<intptr_t>(high) << 16 | low; }

TEST(ModelessDialogs, AWindowHasItsTemplatesCaptionAndControls) {
    struct Case {
        int resource;
        std::map<int, bool> controls;
        std::vector<int> bars;
    } cases[] = {
        {25601, {{kBar, true}, {kText, true}}, {kBar}},
        {5132, {{11608, true}}, {11608}},
        {5136, {{11608, true}, {2, true}}, {11608}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource);
        // A new dialog for each template, because one object takes only one window at a time. It
        // closes at the end of the round.
        IfModelessDialog dialog;
        ASSERT_TRUE(dialog.Create(c.resource, nullptr));
        const IfModelessView v = View(c.resource);
        EXPECT_EQ(v.caption, "") << "a placeholder";
        EXPECT_FALSE(v.visible) << "made hidden";
        EXPECT_EQ(v.controls, c.controls);
        std::vector<int> bars;
        for (const auto& bar : v.bars) bars.push_back(bar.first);
        EXPECT_EQ(bars, c.bars);
    }
    // Taken after the loop, since the counter runs on over all dialogs; a failed Create must leave
    // it unchanged.
    const int created = IfModelessDialogsCreated();
    IfModelessDialog none;
    EXPECT_FALSE(none.Create(4711, nullptr)) << "no such template";
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(IfModelessDialogsCreated(), created);
}

TEST(ModelessDialogs, AProgressBarKeepsItsPositionInsideItsRange) {
    IfModelessDialog dialog;
    ASSERT_TRUE(dialog.Create(kResource, nullptr));
    // The refused call leaves the first window in place, and the steps below work on that one.
    EXPECT_FALSE(dialog.Create(kResource, nullptr)) << "one window per dialog";
    struct Step {
        const char* what;
        unsigned message;
        uintptr_t wParam;
        intptr_t lParam;
        // For PBM_SETPOS this is the position before the message, not the new one. PBM_SETRANGE
        // answers 0 here.
        intptr_t answer;
        int low, high, pos;
    } steps[] = {
        {"a position", PBM_SETPOS, 40, 0, 0, 0, 100, 40},
        {"past the end", PBM_SETPOS, 250, 0, 40, 0, 100, 100},
        {"a narrower range pulls the position in", PBM_SETRANGE, 0, Range(10, 50), 0, 10, 50, 50},
        {"below the start", PBM_SETPOS, 3, 0, 50, 10, 50, 10},
    };
    // The order of the steps matters, as each starts from the position the last one left: 40, then
    // 250 held at 100, then 50 under the new range, then 3 raised to 10. The last answer, 50,
    // confirms that the range change really moved the position.
    for (const Step& s : steps) {
        EXPECT_EQ(dialog.SendDlgItemMessage(kBar, s.message, s.wParam, s.lParam), s.answer) << s.what;
        const IfModelessView::Bar bar = View().bars.at(kBar);
        EXPECT_EQ(bar.low, s.low) << s.what;
        EXPECT_EQ(bar.high, s.high) << s.what;
        EXPECT_EQ(bar.pos, s.pos) << s.what;
    }
}

TEST(ModelessDialogs, WhatGoesToNoBarOrNoControlIsDropped) {
    IfModelessDialog dialog;
    ASSERT_TRUE(dialog.Create(kResource, nullptr));
    const unsigned kNotAProgressMessage = 0x0410;
    EXPECT_EQ(dialog.SendDlgItemMessage(kBar, kNotAProgressMessage, 7, 7), 0);
    EXPECT_EQ(dialog.SendDlgItemMessage(kText, PBM_SETPOS, 7, 0), 0) << "the text is no bar";
    EXPECT_EQ(dialog.SendDlgItemMessage(999, PBM_SETPOS, 7, 0), 0);
    // Writing to an id without a control must not create one. The view below still has one text
    // and two controls.
    dialog.SetDlgItemText(999, "nowhere");
    dialog.ShowDlgItem(999, false);
    EXPECT_FALSE(dialog.HasDlgItem(999));
    EXPECT_FALSE(dialog.IsDlgItemVisible(999));
    const IfModelessView v = View();
    EXPECT_EQ(v.bars.size(), 1u);
    EXPECT_EQ(v.bars.at(kBar).pos, 0);
    EXPECT_EQ(v.texts, (std::map<int, std::string>{{kText, ""}}));
    EXPECT_EQ(v.controls.size(), 2u);
}

TEST(ModelessDialogs, AControlCanBeHiddenAndShownAgain) {
    IfModelessDialog dialog;
    ASSERT_TRUE(dialog.Create(kResource, nullptr));
    EXPECT_TRUE(dialog.HasDlgItem(kText));
    EXPECT_TRUE(dialog.IsDlgItemVisible(kText));
    dialog.ShowDlgItem(kText, false);
    EXPECT_FALSE(dialog.IsDlgItemVisible(kText));
    // A view is a snapshot, so it is fetched again after each change to see the new state.
    EXPECT_FALSE(View().controls.at(kText));
    EXPECT_TRUE(dialog.HasDlgItem(kText)) << "hidden, not gone";
    dialog.ShowDlgItem(kText, true);
    EXPECT_TRUE(View().controls.at(kText));
}

TEST(ModelessDialogs, AClosedWindowShowsNothing) {
    const int created = IfModelessDialogsCreated();
    {
        IfModelessDialog dialog;
        ASSERT_TRUE(dialog.Create(kResource, nullptr));
        dialog.SetWindowText("Downloading");
        dialog.SetDlgItemText(kText, "bank 1");
        dialog.ShowWindow(true);
        const IfModelessView v = View();
        EXPECT_EQ(v.caption, "Downloading");
        EXPECT_EQ(v.texts.at(kText), "bank 1");
        EXPECT_TRUE(v.visible);
        // The window goes but the dialog object stays. Calls on it from here on must have no
        // effect and answer 0 or false.
        dialog.DestroyWindow();
        EXPECT_FALSE(dialog.IsOpen());
        EXPECT_EQ(dialog.SendDlgItemMessage(kBar, PBM_SETPOS, 5, 0), 0);
        EXPECT_FALSE(dialog.HasDlgItem(kText));
        dialog.SetWindowText("after the close");
    }
    // View() expects exactly one open dialog and would fail the test here, so the list is walked
    // directly.
    for (const IfModelessView& v : IfOpenModelessDialogs()) EXPECT_NE(v.resourceId, kResource);
    // The counter tells how many were ever made; closing the window does not lower it.
    EXPECT_EQ(IfModelessDialogsCreated(), created + 1);
}

}  // namespace
