// The trace module: dockable list windows over the main and the extra
// execution trace ("Driver-Trace", "Extra-Trace") and the main trace's
// function trace ("Function-Trace"), with browsing (the debugger's views
// show the program at the selected entry), saving, clearing and switching
// the trace on and off; the command handler of the View and editor menus;
// and the module's set-up and tear-down.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "corvane_desktop.h"
#include "dbu_notify.h"
#include "dbu_trace_commands.h"
#include "dbu_trace_find.h"
#include "dbu_trace_helper_ex.h"
#include "dp_list_window.h"

// Tool bars: with and without the IDE's "TRACEEXPRESSIONS" window.
enum : int {
    kDbuTraceToolBarExpressions = 5133,
    kDbuTraceToolBar = 5126,
    kDbuFunctionToolBarExpressions = 5134,
    kDbuFunctionToolBar = 5135,
};
// The buttons of a tool bar in order, 0 a separator; empty for an unknown id.
const std::vector<unsigned>& DbuTraceToolBarButtons(int toolBarId);

// What the trace windows of one trace share: the model, browsing, showing
// an entry, and the commands of both window kinds.
class DbuTraceListWindow : public DpVirtualListWindow {
public:
    explicit DbuTraceListWindow(DbuTraceHelperEx* model);
    ~DbuTraceListWindow() override;

    DbuTraceHelperEx* Model() const { return model_; }
    // Answers the previous state.
    bool SetBrowse(bool on, bool keepSelection);
    bool IsBrowsing() const { return model_ && model_->IsBrowsing(); }
    void ToggleBrowse(int row);
    // Browses to the row's entry (a skipped entry's nearest step); false
    // when it cannot be shown.
    bool SelectRow(int row);
    void SetBrowseLook(bool on, bool keepSelection);
    // Selects and shows the entry's row.
    void ShowEntry(int32_t entry, bool programmatic);
    virtual void RebuildColumns() = 0;
    virtual std::string GetHelpTag() const = 0;
    // Find in trace over this window's rows; the results replace the trace's.
    void Find(const DbuTraceFindOptions& options);
    void ClearFindResults() { model_->ClearFindResults(); }
    void ShowFindResults(const std::vector<int32_t>& entries);

    // The window's commands (tool bar, menu, accelerators).
    bool OnWindowCommand(unsigned id);
    bool OnWindowUpdate(IfCmdUI& ui);
    void OnHelp();
    // Up and down arrows while browsing; true when consumed.
    bool OnKeyDown(unsigned virtualKey, bool ctrl);

    void OnRowActivated(int row) override;
    void OnRowSelected(int row) override;

    // Scrolling, headless: the rows a page shows.
    void SetRowsPerPage(int rows) { rowsPerPage_ = std::max(1, rows); }
    int RowsPerPage() const { return rowsPerPage_; }
    void ScrollTo(int top) { topItem_ = std::max(0, top); }
    void EnsureVisible(int row);
    bool IsProgrammaticSelection() const { return programmatic_; }

protected:
    // The entry a row shows; -1 for none.
    virtual int32_t EntryOfRow(int row) = 0;
    virtual int RowOfEntryShown(int32_t entry) = 0;
    virtual DbuTraceListWindow* OtherWindow() const = 0;
    virtual const char* SaveName() const = 0;
    virtual bool IsFunctionWindow() const { return false; }
    // The function trace is not ready for commands.
    bool Unready() const { return IsFunctionWindow() && model_->IsBuilding(); }
    DbuFindTrace FindTrace() const { return model_->IsExtra() ? DbuFindTrace::kExtra : DbuFindTrace::kMain; }
    void Save();
    void EditSettings();
    void ClearTrace();

    DbuTraceHelperEx* model_;
    bool programmatic_ = false;
    int rowsPerPage_ = 25;
    DpVireoWindowMixin mixin_;
};

class DbuTraceWindowEx : public DbuTraceListWindow, public DbuTraceWindowLink {
public:
    // The location-description lines of source text are drawn in grey.
    static constexpr uint32_t kSourceColour = 0x969696;

    DbuTraceWindowEx(DbuTraceHelperEx* model, bool extra);
    ~DbuTraceWindowEx() override;

    void Refresh() override;
    void SetShowSource(bool on);
    bool IsShowSource() const { return model_->IsShowSource(); }
    void RebuildColumns() override;
    std::string GetHelpTag() const override;
    CProgressCtrl& ProgressBar() { return progress_; }

    int GetRowCount() override { return model_->RowCount(); }
    bool GetRow(int row, std::vector<std::string>* cells, std::vector<DpCellFormat>* formats) override;
    // Every entry's rows are worked out first: reading a row adds rows.
    bool SaveToFile(const std::string& path) override;
    void ShownContents(std::string& out) const override;
    void Update() override;
    void IdleUpdate() override;
    // Any thread.
    void MarkDirty(bool columnsChanged) override;
    // The item count the list was last given.
    int ItemCount() const { return itemCount_; }
    // The tool bar's progress bar from the profiling manager's time info.
    void UpdateProgress();

protected:
    int32_t EntryOfRow(int row) override;
    int RowOfEntryShown(int32_t entry) override;
    DbuTraceListWindow* OtherWindow() const override;
    const char* SaveName() const override { return "trace.txt"; }

private:
    CProgressCtrl progress_;
    bool extra_;
    int itemCount_ = 0;
    std::atomic<bool> columnsChanged_{false};
};

class DbuTraceWindowEx1 : public DbuTraceWindowEx {
public:
    DbuTraceWindowEx1();
};

class DbuTraceWindowEx2 : public DbuTraceWindowEx {
public:
    DbuTraceWindowEx2();
};

class DbuFuncTraceWindowEx : public DbuTraceListWindow {
public:
    DbuFuncTraceWindowEx();
    ~DbuFuncTraceWindowEx() override;

    void Refresh() override;
    void RebuildColumns() override;
    std::string GetHelpTag() const override { return "KOB_DBU_WND_FUNCTION_TRACE"; }
    int GetRowCount() override;
    bool GetRow(int row, std::vector<std::string>* cells, std::vector<DpCellFormat>* formats) override;
    void Update() override;
    void IdleUpdate() override;
    // Seconds since the epoch for the once-a-second refresh while building.
    static void SetClockForTests(int64_t (*clock)());

protected:
    int32_t EntryOfRow(int row) override;
    int RowOfEntryShown(int32_t entry) override;
    DbuTraceListWindow* OtherWindow() const override;
    const char* SaveName() const override { return "function_trace.txt"; }
    bool IsFunctionWindow() const override { return true; }

private:
    int64_t lastTick_ = -1;
    bool wasBuilding_ = false;
    int itemCount_ = 0;
};

// Opens the windows of one kind for the desktop.
template <class T>
class DpWindowFactory : public IfGlobalCmdTarget, public IfPersistentDockWndFactory, public DpWindowFactoryBase {
public:
    DpWindowFactory(unsigned showCommand, const std::string& name, std::list<std::string> tabbedWith)
        : IfPersistentDockWndFactory(name, IfPreferedPos(IfPreferedPos::kBottom)),
          showCommand_(showCommand),
          tabbedWith_(std::move(tabbedWith)) {}
    bool OnCommand(unsigned id) override {
        if (id != showCommand_) return false;
        IfDesktop::Instance().CreateWnd(GetName(), true);
        return true;
    }
    bool OnUpdateCommand(IfCmdUI& ui) override {
        if (ui.m_nID != showCommand_) return false;
        ui.Enable(true);
        return true;
    }
    IfShownWindow* CreateContent() override {
        T* window = new T();
        window->OnCreate(nullptr);
        window->OnInitialUpdate();
        return window;
    }
    bool GetPreferedPosition(IfPreferedPos& position, std::list<std::string>& neighbours) const override {
        position = IfPreferedPos(IfPreferedPos::kBottom);
        neighbours = tabbedWith_;
        return true;
    }
    static bool SaveContent(IfShownWindow* window, IfContentStorage* storage) {
        T* t = dynamic_cast<T*>(window);
        return t && t->SaveContent(storage);
    }
    static bool RestoreContent(IfShownWindow* window, IfContentStorage* storage) {
        T* t = dynamic_cast<T*>(window);
        return t && t->RestoreContent(storage);
    }
    unsigned ShowCommand() const { return showCommand_; }

private:
    unsigned showCommand_;
    std::list<std::string> tabbedWith_;
};

// --- the module
void DbuSetupTrace(DbuTraceDataProviderEx* provider);
void DbuSetupMainTrace(DbuTraceDataProviderEx* provider, const std::string& traceCaption,
                       const std::string& functionCaption, const std::string& findCaption);
void DbuSetupExtraTrace(DbuTraceDataProviderEx* provider, const std::string& traceCaption,
                        const std::string& findCaption);
// Saves the settings, shuts the providers down and deletes the models and
// providers.
void DbuTeardownTrace();
DbuTraceHelperEx* DbuGetMainTraceModel();
DbuTraceHelperEx* DbuGetExtraTraceModel();
DbuTraceWindowEx* DbuFindTraceWindow(DbuTraceDataProvider* provider);
DbuFuncTraceWindowEx* DbuGetFunctionTraceWindow();
// Shows the main trace's entry at the cycle in both windows.
bool DbuGoToTraceCycle(uint64_t cycle, DkLocation* location);
void DbuEditMainTraceSettings();
bool DbuTraceSessionReady();

// Find in trace, reached through these until it is built in.
void DbuTraceClearMainFindResults();
void DbuTraceClearExtraFindResults();

// The trace's kernel events, handed over to the GUI thread.
class DbuTraceNotifySubscriber : public DbuNotifySubscriber {
public:
    explicit DbuTraceNotifySubscriber(DbuTraceHelperEx* model) : model_(model) {}
    void OnNotify(int event) override;

private:
    DbuTraceHelperEx* model_;
};
