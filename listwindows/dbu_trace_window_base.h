// What the trace windows of both generations share: browsing to a row's
// entry (the debugger's views show the program there), the browse look,
// showing an entry, scrolling, saving, and the commands that act alike.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/dbu_trace_data_provider.h"
#include "kernel_client/dk_context.h"
#include "listwindows/dp_list_window.h"

class DbuTraceWindowBase : public DpVirtualListWindow {
public:
    ~DbuTraceWindowBase() override;

    // Answers the previous state.
    virtual bool SetBrowse(bool on, bool keepSelection) = 0;
    virtual bool IsBrowsing() const = 0;
    void ToggleBrowse(int row);
    // Browses to the row's entry (a skipped entry's nearest step); false
    // when it cannot be shown.
    bool SelectRow(int row);
    void SetBrowseLook(bool on, bool keepSelection);
    // Selects and shows the entry's row.
    void ShowEntry(int32_t entry, bool programmatic);
    virtual std::string GetHelpTag() const = 0;
    void OnHelp() override;

    // The window's commands (tool bar, menus, accelerators); false for a
    // command that is not the window's.
    virtual bool OnWindowCommand(unsigned id) = 0;
    virtual bool OnWindowUpdate(IfCmdUI& ui) = 0;
    // The frame routes commands here while the window has the focus, and
    // asks here whether they are enabled and checked.
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;

    void OnRowActivated(int row) override;
    void OnRowSelected(int row) override;
    // Every row, source lines included: the rows are worked out first, as
    // reading a row adds the rows of its entry.
    bool SaveToFile(const std::string& path) override;
    void ShownContents(std::string& out) const override;

    // Scrolling, headless: the rows a page shows.
    void SetRowsPerPage(int rows) { rowsPerPage_ = std::max(1, rows); }
    int RowsPerPage() const { return rowsPerPage_; }
    void EnsureVisible(int row) override;
    bool IsProgrammaticSelection() const { return programmatic_; }

protected:
    // How the generations differ where the rest is alike.
    struct Behaviour {
        int rowsPerPage;
        // Showing an entry gives the list the focus.
        bool focusOnShow;
        // A selection that cannot be browsed to ends browsing and keeps the
        // selection's look.
        bool keepSelectionWhenBrowsingFails;
    };
    explicit DbuTraceWindowBase(const Behaviour& behaviour)
        : rowsPerPage_(behaviour.rowsPerPage), behaviour_(behaviour) {}

    virtual DbuTraceDataProvider* TraceProvider() const = 0;
    virtual const DkContext& BrowseContext() const = 0;
    virtual bool SettingsEditable() const = 0;
    // The entry a row shows; -1 for none.
    virtual int32_t EntryOfRow(int row) = 0;
    virtual int RowOfEntryShown(int32_t entry) = 0;
    // The other window of the trace, or null.
    virtual DbuTraceWindowBase* OtherWindow() const = 0;
    virtual std::string SaveName() const = 0;
    virtual bool IsFunctionWindow() const { return false; }
    // Not ready for commands (the function trace being built).
    virtual bool Busy() const { return false; }
    virtual void ClearTraceFindResults() = 0;
    // Works out the rows of every entry and sets the list's item count; a
    // window whose rows are known from the start has nothing to do.
    virtual void WorkOutRows() {}

    void Save();
    void EditSettings();
    void ClearTrace();
    // Save, settings and clear; false for other commands.
    bool RunSharedCommand(unsigned id);
    // The updates both generations answer alike; false for other commands.
    bool UpdateSharedCommand(IfCmdUI& ui, bool running, bool findAvailable, bool expressionsWindow);
    // A function-trace window is disabled while the target runs; answers
    // whether it is enabled.
    bool EnableUnlessRunning(bool running);
    // While the function trace is built the window is drawn again once a
    // tick (the clock's second) to show what remains.
    void MarkDirtyOnNewTick(int64_t now, int64_t* lastTick);
    // The one row's text of a function-trace window that is not ready: the
    // target runs, or what remains to be built.
    static std::string FunctionTraceWaitText(bool running, int64_t entryCount, int64_t buildPosition);
    // The tool bar's progress bar from the profiling manager's time info.
    static void UpdateProgress(CProgressCtrl& bar, IfCmdUI& ui);

    bool programmatic_ = false;
    int rowsPerPage_;

private:
    Behaviour behaviour_;
};

// The columns of a trace's list: the provider's with the location column
// placed at its position (after the last when the position is past them).
void DbuInsertTraceColumns(DpListWindowBase& list, const std::vector<DbuTraceColumn>& columns, int32_t locationPosition,
                           const std::string& locationTitle, int32_t locationWidth);
