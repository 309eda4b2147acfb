// The older trace windows: "Driver-Trace" lists every entry of one trace
// read from any trace data provider, "Function-Trace" one row per function
// entered, indented by call depth. Both browse (the debugger's views show
// the program at the chosen entry), save to a text file, clear the trace and
// switch it on and off. The set-up may wrap the provider so that every
// executed address also reaches code coverage.
#pragma once

#include <cstdint>
#include <string>

#include "listwindows/dbu_trace_commands.h"
#include "listwindows/dbu_trace_window_base.h"
#include "listwindows/dp_list_window.h"
#include "platform/ide/corvane_desktop.h"

class DbuTraceDataProvider;
class DbuTraceHelper;

// What find in trace supplies to these windows; unset parts do nothing
// (and the Find command stays disabled without a search).
struct DbuOlderTraceFindLink {
    void (*setupResults)(const std::string& caption) = nullptr;
    void (*teardownResults)() = nullptr;
    void (*clearResults)() = nullptr;
    // The find dialog and search over the window's rows.
    void (*find)(DpListWindowBase* window) = nullptr;
};
void DbuSetOlderTraceFindLink(const DbuOlderTraceFindLink& link);
void DbuClearOlderTraceFindResults();

// Process-wide state the kernel's events set (on the GUI thread).
bool DbuOlderTraceTargetRunning();
bool DbuOlderTraceSessionReady();

// What both windows share: the model, the columns, the commands.
class DbuOlderTraceWindowBase : public DbuTraceWindowBase, public DpVireoWindowMixin {
public:
    ~DbuOlderTraceWindowBase() override;

    bool SetBrowse(bool on, bool keepSelection) override;
    bool IsBrowsing() const override;
    void Refresh() override;
    void RebuildColumns();

    bool OnWindowCommand(unsigned id) override;
    bool OnWindowUpdate(IfCmdUI& ui) override;

    void Update() override;

    DbuTraceHelper* Model() const { return model_; }
    // The list's item count, as last set.
    int ItemCount() const { return itemCount_; }
    // The list learns of rows worked out since, where it stands: no scrolling.
    void TakeAddedRows() { SetItemCount(GetRowCount(), false); }

protected:
    DbuOlderTraceWindowBase();
    DbuOlderTraceWindowBase* OtherWindow() const override = 0;
    DbuTraceDataProvider* TraceProvider() const override;
    const DkContext& BrowseContext() const override;
    bool SettingsEditable() const override;
    void ClearTraceFindResults() override;
    void SetItemCount(int count, bool scrollToEnd);

    DbuTraceHelper* model_;
    int itemCount_ = 0;
};

class DbuTraceWindow : public DbuOlderTraceWindowBase {
public:
    DbuTraceWindow();
    ~DbuTraceWindow() override;

    void SetShowSource(bool on);
    bool IsShowSource() const;
    // While browsing, up and down without Ctrl go to the previous or next
    // unskipped entry; true when the key was taken.
    bool OnArrowKey(bool up, bool ctrl);
    bool OnKeyDown(unsigned virtualKey, bool ctrl) override;

    int GetRowCount() override;
    bool GetRow(int row, std::vector<std::string>* cells, std::vector<DpCellFormat>* formats) override;
    void IdleUpdate() override;
    void Refresh() override;
    CProgressCtrl& Progress() { return progress_; }

protected:
    int32_t EntryOfRow(int row) override;
    int RowOfEntryShown(int32_t entry) override;
    std::string GetHelpTag() const override { return "KOB_DBU_WND_TRACE"; }
    std::string SaveName() const override { return "trace.txt"; }
    DbuOlderTraceWindowBase* OtherWindow() const override;
    void WorkOutRows() override;

private:
    CProgressCtrl progress_;
};

class DbuFuncTraceWindow : public DbuOlderTraceWindowBase {
public:
    DbuFuncTraceWindow();
    ~DbuFuncTraceWindow() override;

    int GetRowCount() override;
    bool GetRow(int row, std::vector<std::string>* cells, std::vector<DpCellFormat>* formats) override;
    void IdleUpdate() override;
    void Update() override;

protected:
    bool IsFunctionWindow() const override { return true; }
    int32_t EntryOfRow(int row) override;
    int RowOfEntryShown(int32_t entry) override;
    std::string GetHelpTag() const override { return "KOB_DBU_WND_FUNCTION_TRACE"; }
    std::string SaveName() const override { return "function_trace.txt"; }
    DbuOlderTraceWindowBase* OtherWindow() const override;
    bool Busy() const override;

private:
    bool Unavailable() const;
    int64_t lastSecond_ = -1;
    bool wasBuilding_ = false;
};

// The set-up: with coverage the provider is wrapped (and the wrapper
// published); the windows' factories and the View-menu commands are made.
// The provider is owned from here on.
void DbuSetupOlderTrace(DbuTraceDataProvider* provider, bool withCoverage);
// Deletes what the set-up made, the provider (or its wrapper) with it.
void DbuTeardownOlderTrace();
DbuTraceDataProvider* DbuGetOlderTraceProvider();
DbuTraceWindow* DbuGetOlderTraceWindow();
DbuFuncTraceWindow* DbuGetOlderFuncTraceWindow();
DbuTraceHelper* DbuGetOlderTraceModel();
