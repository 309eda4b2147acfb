// The framework substitute's modeless dialogs: what an open dialog shows.
#include <vector>

#include <gtest/gtest.h>

#include "platform/ide/corvane_modeless.h"
#include "platform/ide/corvane_test_controls.h"

namespace {

constexpr int kResource = 4711;
constexpr int kBar = 1001;

// The one open dialog made from kResource.
IfModelessView View() {
    std::vector<IfModelessView> mine;
    for (const IfModelessView& v : IfOpenModelessDialogs())
        if (v.resourceId == kResource) mine.push_back(v);
    EXPECT_EQ(mine.size(), 1u);
    return mine.empty() ? IfModelessView{} : mine.front();
}

intptr_t Range(int low, int high) { return static_cast<intptr_t>(high) << 16 | low; }

TEST(ModelessDialogs, AProgressBarKeepsItsPositionInsideItsRange) {
    IfModelessDialog dialog;
    ASSERT_TRUE(dialog.Create(kResource, nullptr));
    EXPECT_FALSE(dialog.Create(kResource, nullptr)) << "one window per dialog";
    struct Step {
        const char* what;
        unsigned message;
        uintptr_t wParam;
        intptr_t lParam;
        intptr_t answer;
        int low, high, pos;
    } steps[] = {
        {"a position", PBM_SETPOS, 40, 0, 0, 0, 100, 40},
        {"past the end", PBM_SETPOS, 250, 0, 40, 0, 100, 100},
        {"a narrower range pulls the position in", PBM_SETRANGE, 0, Range(10, 50), 0, 10, 50, 50},
        {"below the start", PBM_SETPOS, 3, 0, 50, 10, 50, 10},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(dialog.SendDlgItemMessage(kBar, s.message, s.wParam, s.lParam), s.answer) << s.what;
        const IfModelessView::Bar bar = View().bars.at(kBar);
        EXPECT_EQ(bar.low, s.low) << s.what;
        EXPECT_EQ(bar.high, s.high) << s.what;
        EXPECT_EQ(bar.pos, s.pos) << s.what;
    }
}

TEST(ModelessDialogs, OtherMessagesAnswerZeroAndMakeNoBar) {
    IfModelessDialog dialog;
    ASSERT_TRUE(dialog.Create(kResource, nullptr));
    const unsigned kNotAProgressMessage = 0x0410;
    EXPECT_EQ(dialog.SendDlgItemMessage(kBar, kNotAProgressMessage, 7, 7), 0);
    EXPECT_TRUE(View().bars.empty());
}

TEST(ModelessDialogs, AClosedWindowShowsNothing) {
    const int created = IfModelessDialogsCreated();
    {
        IfModelessDialog dialog;
        ASSERT_TRUE(dialog.Create(kResource, nullptr));
        dialog.SetWindowText("Downloading");
        dialog.SetDlgItemText(7, "bank 1");
        dialog.ShowWindow(true);
        const IfModelessView v = View();
        EXPECT_EQ(v.caption, "Downloading");
        EXPECT_EQ(v.texts.at(7), "bank 1");
        EXPECT_TRUE(v.visible);
        dialog.DestroyWindow();
        EXPECT_FALSE(dialog.IsOpen());
        EXPECT_EQ(dialog.SendDlgItemMessage(kBar, PBM_SETPOS, 5, 0), 0);
        dialog.SetWindowText("after the close");
    }
    for (const IfModelessView& v : IfOpenModelessDialogs()) EXPECT_NE(v.resourceId, kResource);
    EXPECT_EQ(IfModelessDialogsCreated(), created + 1);
}

}  // namespace
