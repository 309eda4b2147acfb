// The "Function Profiler" window: the profiling manager's snapshot as a
// tree list, one row per profiler sorted by a chosen column, each function
// row expandable into one row per callee; a dialog bar above it switches
// profiling on and off, clears it, toggles the graph, saves the table and
// switches between the live profile and an interval view.
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "analysis/dbu_profiler.h"
#include "analysis/dbu_profiling_manager.h"
#include "kernel_client/dk_events.h"
#include "platform/ide/corvane_listwindow.h"
#include "platform/mfc/mfc.h"

class DbuProfilingWindowProvider;

// A row: the profiler it shows, a snapshot clone it owns.
class DbuProfilingItem : public IfTreeItem<DbuProfilingItem, DbuProfilingWindowProvider> {
public:
    explicit DbuProfilingItem(DbuProfiler* profiler) : profiler_(profiler) {}
    const DbuProfiler& Profiler() const { return *profiler_; }
    // The cells as the table text has them (no tree drawing, no graph).
    virtual void GetTableCells(const DbuProfilingWindowProvider& provider, std::vector<std::string>& cells) const = 0;
    virtual bool IsFunctionRow() const = 0;

protected:
    std::unique_ptr<DbuProfiler> profiler_;
};

// A function row, keyed by the profiler's name.
class DbuProfilingFuncItem : public DbuProfilingItem {
public:
    using DbuProfilingItem::DbuProfilingItem;
    std::string GetKey() const override { return profiler_->Name(); }
    bool HasChildren() const override { return profiler_->GetCalleeCount() > 0; }
    void MakeChildren(DbuProfilingWindowProvider& provider,
                      std::vector<std::unique_ptr<DbuProfilingItem>>& out) const override;
    void GetCells(const DbuProfilingWindowProvider& provider, std::vector<std::string>& cells) const override;
    void GetTableCells(const DbuProfilingWindowProvider& provider, std::vector<std::string>& cells) const override;
    bool IsFunctionRow() const override { return true; }
};

// A callee row under a function row.
class DbuProfilingChildItem : public DbuProfilingItem {
public:
    DbuProfilingChildItem(DbuProfiler* profiler, int callee) : DbuProfilingItem(profiler), callee_(callee) {}
    std::string GetKey() const override { return "bar"; }
    // The callee's cycles stand under "Acc. Time".
    void GetCells(const DbuProfilingWindowProvider& provider, std::vector<std::string>& cells) const override;
    void GetTableCells(const DbuProfilingWindowProvider& provider, std::vector<std::string>& cells) const override {
        GetCells(provider, cells);
    }
    bool IsFunctionRow() const override { return false; }
    int CalleeIndex() const { return callee_; }

private:
    int callee_;
};

class DbuProfilingWindowProvider : public IfTreeWindowDataProvider<DbuProfilingItem, DbuProfilingWindowProvider>,
                                   public DkNotifySubscriber,
                                   public DbuProfilingWindowSink {
public:
    // Context-menu ids.
    enum : unsigned {
        kMenuEnable = 0,
        kMenuSourceBreakpoints = 1,
        kMenuSourceTraceCalls = 2,
        kMenuSourceTraceFlat = 3,
        kMenuSourceSampling = 4,
        kMenuClear = 5,
        kMenuReport = 6,
        kMenuSymbiont = 7,
    };

    // Becomes the window the manager's updates reach.
    DbuProfilingWindowProvider();
    ~DbuProfilingWindowProvider() override;

    std::string GetHelpTag() const override { return "KOB_DBU_WND_PROFILING"; }
    void GetListSpec(unsigned& flags, uint32_t& colour) const override;
    void GetColumns(std::vector<IfListModel::Format>& out) override;
    void ColumnClick(int column) override;
    void AboutToUpdate() override;
    void GetContextMenu(std::vector<IfContextMenuItem>& items) override;
    void HandleContextMenu(unsigned id) override;
    bool SaveContent(IfContentStorage& storage) override;
    bool RestoreContent(IfContentStorage& storage) override;
    void Selection(int row) override;
    void OnNotify(int event) override;
    void WindowUpdate(bool full) override;

    // The header and every function row, tab-separated ("profiler.log").
    void WriteTableText(std::ostream& out) const;
    // Rows are made again at the next update.
    void Refresh();

    uint64_t Total() const { return total_; }
    int SortColumn() const { return sortColumn_; }
    bool SortDescending() const { return sortDescending_; }
    uint64_t SelectedRow() const { return selectedRow_; }
    DbuProfilingManager& Manager() const { return manager_; }

private:
    void Rebuild();

    uint64_t total_ = 0;
    int sortColumn_ = 0;
    bool sortDescending_ = true;
    int lastClicked_ = -1;
    DbuProfilingManager& manager_;
    std::vector<IfListModel::Format> columns_;
    uint64_t selectedRow_ = ~uint64_t(0);
    std::atomic<bool> refreshNeeded_{true};
};

class DbuProfilingFactory : public IfListWindowDataProviderFactory {
public:
    static DbuProfilingFactory& Instance();
    std::string GetPersistentName() const override { return "PROFILING2"; }
    std::string GetTitle() const override;
    IfListWindowDataProvider* CreateProvider() override { return new DbuProfilingWindowProvider; }
    void SetFlag() override { flag_ = true; }
    void ClearFlag() override { flag_ = false; }
    bool GetFlag() const override { return flag_; }

private:
    bool flag_ = false;
};

class DbuProfilingDialogBar : public CDialogBar {
public:
    // The pane that shows the interval view's label.
    class SnapStatus : public CWnd {
    public:
        // Painting: yellow with black text while an interval view is shown,
        // else the button face with grey text.
        void Paint();
        uint32_t FillColour() const { return fill_; }
        uint32_t TextColour() const { return text_; }
        const std::string& Label() const { return label_; }
        int Paints() const { return paints_; }
        std::string ShownLine() const override;

    private:
        uint32_t fill_ = 0, text_ = 0;
        std::string label_;
        int paints_ = 0;
    };

    SnapStatus& Status() { return status_; }
    CProgressCtrl& Progress() { return progress_; }

private:
    SnapStatus status_;
    CProgressCtrl progress_;
};

class DbuProfilingMfcWindow : public IfListWindow {
public:
    enum : unsigned {
        kCmdEnable = 11634,
        kCmdProgress = 11635,
        kCmdClear = 11637,
        kCmdSave = 11638,
        kCmdGraph = 11639,
        kCmdSnap = 11653,
        kCmdStatus = 11654,
    };

    static IfListWindow* Make() { return new DbuProfilingMfcWindow; }
    DbuProfilingMfcWindow();
    ~DbuProfilingMfcWindow() override;

    void OnInitialUpdate() override;
    void OnIdleUpdateCmdUI() override;
    bool OnBarCommand(unsigned id);
    bool OnBarUpdate(IfCmdUI& ui);
    DbuProfilingDialogBar& Bar() { return bar_; }
    DbuProfilingWindowProvider* Provider() const;

protected:
    void ShownBars(std::string& out) const override;

private:
    void Save();

    DbuProfilingDialogBar bar_;
    bool shownState_ = false;
    std::string shownLabel_;
};

// GUI mode only, once: the factory with the desktop, opened by command 37440.
void RegisterProfilingWindow();
enum : unsigned { kDbuProfilingWindowCmd = 37440 };
