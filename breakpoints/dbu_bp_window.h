// The Breakpoints window: a list view of every user breakpoint with a
// check box for its enabled state and an arrow on those that stopped the
// target, the dockable-window factory that makes it, and the View-menu
// command that opens it.
#pragma once

#include <atomic>
#include <list>
#include <string>
#include <vector>

#include "breakpoints/dbu_bp_abstract_view.h"
#include "kernel_client/dk_events.h"
#include "platform/ide/corvane_desktop.h"
#include "platform/mfc/mfc.h"

// Commands of the window's context menu and of the View menu.
enum : UINT {
    kDbuBpCmdGoToSource = 37377,
    kDbuBpCmdEdit = 37378,
    kDbuBpCmdDelete = 37379,
    kDbuBpCmdEnableAll = 37380,
    kDbuBpCmdDisableAll = 37381,
    kDbuBpCmdNewPlaceholder = 37382,
    kDbuBpCmdEnableDisable = 37383,
    kDbuBpCmdNewFirst = 37384,  // a new breakpoint of category n: kDbuBpCmdNewFirst + n
    kDbuBpCmdNewLast = 37405,
    kDbuBpCmdOpenWindow = 37406,
};

class DbuBpMfcView : public CListView, public DbuBpAbstractViewSubject::Handler {
    DECLARE_DYNCREATE(DbuBpMfcView)
public:
    DbuBpMfcView();
    ~DbuBpMfcView() override;

    DbuBpAbstractView& Model() { return model_; }

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void OnInitialUpdate() override;
    // The model changed: the list is filled again.
    void OnSubjectEvent(DbuBpAbstractView* subject, const DbuBpAbstractViewEvent& event) override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;

private:
    void Refresh();
    void Refill();
    // The selected items, in ascending order.
    std::vector<unsigned> Selection() const;
    bool AnySelectedEnabled(const std::vector<unsigned>& selection) const;
    // Runs a modal breakpoint dialog; the list is refilled after it closes.
    void RunDialog(DkUserBreakCategoryProvider* category, BfUserBreakpointDescr* descr);

    void OnContextMenu(int x, int y);
    void OnSize();
    LRESULT OnItemChanged(const NMLISTVIEW& change);
    void OnKeyDown(const NMLVKEYDOWN& key);
    bool IsCommand(UINT id) const;
    bool UpdateCommand(CCmdUI& ui);
    void RunCommand(UINT id);
    void GoToSource();
    void Edit();
    void NewBreakpoint(UINT id);

    DbuBpAbstractView model_;
    // The IDE's text editor; null when the IDE has none.
    IfTextEditor* editor_ = nullptr;
    // Set while the list is refilled: its own check-box changes are not the user's.
    bool refilling_ = false;
    // While a dialog is open the rows it edits stay; a change refills after.
    bool inDialog_ = false;
    bool refreshPending_ = false;
    CImageList images_;
};

class DbuBpWndFactory : public IfPersistentDockWndFactory, public DkNotifySubscriber {
public:
    DbuBpWndFactory();
    ~DbuBpWndFactory() override;

    void* GetResourceModule() const override;
    // A new window docked into the parent: a dockable frame around a
    // DbuBpMfcView. Null once the factory was closed for good.
    CWnd* CreateWnd(HWND parent);
    // Always true; the framework asks.
    bool IsDockable() const { return true; }
    bool OwnsWindow(CWnd* window) const;
    bool IsFactoryWindow(CWnd* window) const;
    // Side 3 beside the build, search, tool and log windows, unless the
    // framework's own answer says otherwise.
    bool GetPreferedPosition(IfPreferedPos& position, std::list<std::string>& neighbours, CPoint& point) const;
    // The desktop's question, which has no point to give.
    bool GetPreferedPosition(IfPreferedPos& position, std::list<std::string>& neighbours) const override;
    std::string GetTitle() const;
    bool IsClosed() const { return closed_; }

    // The desktop's call: a window docked into the main window.
    IfShownWindow* CreateContent() override;
    // Kernel event 20 closes the factory for good.
    void OnNotify(int event) override;

private:
    // Set on the thread that dispatches kernel events.
    std::atomic<bool> closed_{false};
};

// The View menu's command that opens the window.
class DbuBpCmdHandler : public IfGlobalCmdTarget {
public:
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(IfCmdUI& ui) override;
    void* GetResourceModule() const override;
};

// The driver's GUI start: the window becomes available, its menu shows,
// the factory is made once and the desktop reopens what its layout had.
void DbuInitBreakpointsWindow();
void DbuInitBreakpointsWindowImpl();
// The factory once the GUI part has started, else null.
DbuBpWndFactory* DbuBreakpointsWindowFactory();
// Tests: the window unavailable again, as at load.
void DbuResetBreakpointsWindowAvailability();
