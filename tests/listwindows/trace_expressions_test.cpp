// The trace windows when the IDE has a "TRACEEXPRESSIONS" window: the tool
// bars that carry Edit Expressions, and the command enabled while the
// target is stopped. The module asks for that window once a process, so
// this test has its process to itself.
#include "kernel_client/dk_events.h"
#include "listwindows/dbu_trace_windows.h"
#include "tests/listwindows/trace_window_fixture.h"

namespace {

class ExpressionsWindowFactory : public IfPersistentDockWndFactory {
public:
    ExpressionsWindowFactory() : IfPersistentDockWndFactory("TRACEEXPRESSIONS", IfPreferedPos()) {}
    IfShownWindow* CreateContent() override { return nullptr; }
};

class TraceWindowsBesideExpressions : public TraceRun {};

TEST_F(TraceWindowsBesideExpressions, ToolBarsCarryEditExpressionsEnabledWhileStopped) {
    ExpressionsWindowFactory expressions;
    OpcodeTraceProvider* provider = NewProvider();
    RunProgram(*provider);
    DbuSetupTrace(provider);
    DkDispatchEvent(7);
    ASSERT_TRUE(IfUserOpensWindow("Driver-Trace"));
    ASSERT_TRUE(IfUserOpensWindow("Function-Trace"));
    Settle();
    const struct {
        DbuTraceListWindow* window;
        int toolBar;
    } windows[] = {{DbuFindTraceWindow(provider), 5133}, {DbuGetFunctionTraceWindow(), 5134}};
    for (const auto& w : windows) {
        ASSERT_NE(w.window, nullptr);
        EXPECT_EQ(w.window->GetToolBarId(), w.toolBar);
        const CToolBar* bar = w.window->GetToolBar();
        ASSERT_NE(bar, nullptr);
        bool hasButton = false;
        for (int i = 0; i < bar->GetCount(); ++i) hasButton = hasButton || bar->GetItemID(i) == 37409;
        EXPECT_TRUE(hasButton) << w.toolBar;
    }
    for (bool running : {false, true}) {
        DkDispatchEvent(running ? 1 : 0);
        Settle();
        for (const auto& w : windows) {
            IfCmdUI ui(37409);
            ASSERT_TRUE(w.window->OnWindowUpdate(ui));
            EXPECT_EQ(ui.enabled, !running) << w.toolBar << (running ? " running" : " stopped");
        }
    }
    DkDispatchEvent(0);
    Settle();
    DbuTeardownTrace();
}

}  // namespace
