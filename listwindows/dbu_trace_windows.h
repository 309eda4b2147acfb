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

#include "listwindows/dbu_trace_commands.h"
#include "listwindows/dbu_trace_find.h"
#include "listwindows/dbu_trace_helper_ex.h"
#include "listwindows/dbu_trace_window_base.h"
#include "listwindows/dp_list_window.h"
#include "listwindows/dp_window_factory.h"
#include "platform/ide/corvane_desktop.h"

// What the trace windows of one trace share: the model, and the commands
// of both window kinds.
class DbuTraceListWindow : public DbuTraceWindowBase {
public:
    explicit DbuTraceListWindow(DbuTraceHelperEx* model);
    ~DbuTraceListWindow() override;

    DbuTraceHelperEx* Model() const { return model_; }
    bool SetBrowse(bool on, bool keepSelection) override;
    bool IsBrowsing() const override { return model_ && model_->IsBrowsing(); }
    virtual void RebuildColumns() = 0;
    // Find in trace over this window's rows; the results replace the trace's.
    void Find(const DbuTraceFindOptions& options);
    void ClearFindResults() { model_->ClearFindResults(); }
    void ShowFindResults(const std::vector<int32_t>& entries);

    bool OnWindowCommand(unsigned id) override;
    bool OnWindowUpdate(IfCmdUI& ui) override;
    // Up and down arrows while browsing; true when consumed.
    bool OnKeyDown(unsigned virtualKey, bool ctrl) override;

    void ScrollTo(int top) { topItem_ = std::max(0, top); }

protected:
    DbuTraceListWindow* OtherWindow() const override = 0;
    DbuTraceDataProvider* TraceProvider() const override;
    const DkContext& BrowseContext() const override { return model_->BrowseContext(); }
    bool SettingsEditable() const override { return model_->WindowOptions().settingsEditable; }
    void ClearTraceFindResults() override { model_->ClearFindResults(); }
    DbuFindTrace FindTrace() const { return model_->IsExtra() ? DbuFindTrace::kExtra : DbuFindTrace::kMain; }

    DbuTraceHelperEx* model_;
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
    void Update() override;
    void IdleUpdate() override;
    // Any thread.
    void MarkDirty(bool columnsChanged) override;
    // The item count the list was last given.
    int ItemCount() const { return itemCount_; }
    // The list learns of rows worked out since, where it stands: no scrolling.
    void TakeAddedRows() { itemCount_ = model_->RowCount(); }
    // The tool bar's progress bar from the profiling manager's time info.
    void UpdateProgress();

protected:
    int32_t EntryOfRow(int row) override;
    int RowOfEntryShown(int32_t entry) override;
    DbuTraceListWindow* OtherWindow() const override;
    std::string SaveName() const override { return "trace.txt"; }
    void WorkOutRows() override;

private:
    CProgressCtrl progress_;
    bool extra_;
    int itemCount_ = 0;
    std::atomic<bool> columnsChanged_{false};
};

// The trace window of the main and of the extra trace: registered in its
// model, and so with the provider, from construction to destruction.
class DbuTraceWindowEx1 final : public DbuTraceWindowEx {
public:
    DbuTraceWindowEx1();
    ~DbuTraceWindowEx1() override;
};

class DbuTraceWindowEx2 final : public DbuTraceWindowEx {
public:
    DbuTraceWindowEx2();
    ~DbuTraceWindowEx2() override;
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
    std::string SaveName() const override { return "function_trace.txt"; }
    bool IsFunctionWindow() const override { return true; }
    // The function trace is not ready for commands.
    bool Busy() const override { return model_->IsBuilding(); }

private:
    int64_t lastTick_ = -1;
    bool wasBuilding_ = false;
    int itemCount_ = 0;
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
