// The model behind the windows of one execution trace: the trace window's
// rows (an entry's source lines and its location description, worked out
// lazily), the function trace (one row per function entered, with its call
// depth) built in idle time, both kept in step with the provider's appended
// and dropped entries, the browse context and the trace's settings.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "corvane_gui.h"
#include "dbu_feature.h"
#include "dbu_trace_data_provider_ex.h"
#include "dk_context.h"
#include "dk_describe.h"

class DbuTraceWindowEx;
class DbuFuncTraceWindowEx;
class DbuNotifySubscriber;

class DpWindowFactoryBase {
public:
    virtual ~DpWindowFactoryBase() = default;
};

class DbuTraceHelperEx : public IfIdleChore {
public:
    struct FunctionRow {
        int32_t entry;
        int32_t depth;
    };
    // The lines of one entry's rows.
    struct EntryText {
        std::vector<std::string> lines;
        int sourceLines = 0;  // the first lines are source text
    };

    // Background of shaded rows.
    static constexpr uint32_t kShade = 0xE6E6E6;
    static constexpr uint32_t kNoShade = 0xFFFFFF;
    // Entries whose rows are worked out at once when a row needs them.
    static constexpr int kExpansionStep = 16;

    // Reads the trace's settings from the "Debug" storage.
    DbuTraceHelperEx(DbuTraceDataProviderEx* provider, bool extra, const std::string& caption);
    // Stores the settings again; deletes the factories and the subscriber.
    ~DbuTraceHelperEx() override;

    DbuTraceDataProviderEx* Provider() const { return provider_; }
    bool IsExtra() const { return extra_; }
    DbuFeatureClient& Client() { return client_; }

    // --- trace-window rows
    // Every entry one row again, to be worked out. With reset the function
    // trace is built again too.
    void Rebuild(bool reset);
    int RowCount() const { return static_cast<int>(rowMap_.size()); }
    // The entry of a row (clamped to the rows), working out up to 16 entries'
    // rows from there; -1 without rows. added: rows the expansion inserted;
    // position: the row's index within its entry's rows.
    int32_t RowToEntry(int row, int* added = nullptr, int* position = nullptr);
    // The last row whose entry is at most the entry; -1 without rows.
    int RowOfEntry(int32_t entry) const;
    int SourceRowCount(const DkLocation& location) { return EntryLines(location, nullptr); }
    // Rows of an entry at the location; fills the texts when asked.
    int EntryLines(const DkLocation& location, EntryText* text);
    const std::vector<int32_t>& RowMap() const { return rowMap_; }
    bool EntryParity() const { return entryParity_; }

    // --- the function trace
    void AddFunctionRow(int32_t entry);
    // One idle step of building; true while more remains.
    bool BuildStep();
    bool IsBuilding() const { return building_; }
    int32_t BuildPosition() const { return buildPosition_; }
    const std::deque<FunctionRow>& FunctionRows() const { return functionRows_; }
    int32_t CurrentDepth() const { return depth_; }
    bool FunctionParity() const { return functionParity_; }
    // The last function row whose entry is at most the entry; -1 for none.
    int FunctionRowOfEntry(int32_t entry) const;
    // The location-column text of a function row.
    std::string FunctionRowText(const FunctionRow& row, const DkLocation& location);
    // Reads and clears the changed flag.
    bool TakeFunctionTraceChanged();
    bool FunctionTraceChanged() const { return functionChanged_; }

    // --- following the provider
    // Polls the provider; true when the rows changed (find results of the
    // trace are cleared then).
    bool Update();
    void IncrementalUpdate(int32_t added, int32_t dropped);
    // Processes fragments, or takes a building step.
    bool OnIdle() override;
    // Reads and clears whether fragments arrived.
    bool TakeFragmentsProcessed();

    // --- settings and columns
    bool IsShowSource() const { return showSource_; }
    void SetShowSourceFlag(bool on) { showSource_ = on; }
    bool IsBrowsing() const { return browsing_; }
    void SetBrowsingFlag(bool on) { browsing_ = on; }
    std::vector<DbuTraceColumn>& Columns() { return columns_; }
    int32_t LocationColumnPosition() const { return locationPosition_; }
    const std::string& LocationColumnTitle() const { return locationTitle_; }
    int32_t LocationColumnWidth() const { return locationWidth_; }
    const DbuTraceWindowOptions& WindowOptions() const { return options_; }
    const DkLocationDescribeOptions& DescribeOptions() const { return describeOptions_; }
    const DkContext& BrowseContext() const { return browseContext_; }

    // --- the windows and what the module gives the model
    DbuTraceWindowEx* TraceWindow() const { return traceWindow_; }
    DbuFuncTraceWindowEx* FunctionWindow() const { return functionWindow_; }
    void SetTraceWindow(DbuTraceWindowEx* window);
    void SetFunctionWindow(DbuFuncTraceWindowEx* window) { functionWindow_ = window; }
    void SetFactories(std::unique_ptr<DpWindowFactoryBase> trace, std::unique_ptr<DpWindowFactoryBase> function);
    void SetSubscriber(std::unique_ptr<DbuNotifySubscriber> subscriber);
    // Clears the find results of this trace.
    void ClearFindResults();

private:
    const char* Section() const { return extra_ ? "TraceHelperExtra" : "TraceHelper"; }
    int32_t Decoded(int row) const {
        return rowMap_[static_cast<size_t>(row)] < 0 ? ~rowMap_[static_cast<size_t>(row)]
                                                     : rowMap_[static_cast<size_t>(row)];
    }
    void FinishBuilding();

    DbuTraceDataProviderEx* provider_;
    DbuFeatureClient client_;
    bool browsing_ = false;
    bool showSource_ = true;
    bool entryParity_ = true;
    bool functionParity_ = true;
    std::vector<DbuTraceColumn> columns_;
    int32_t locationPosition_ = 0;
    std::string locationTitle_;
    int32_t locationWidth_ = 300;
    DbuTraceWindowOptions options_;
    bool fragmentsProcessed_ = false;
    bool building_ = false;
    bool functionChanged_ = false;
    std::unique_ptr<DpWindowFactoryBase> traceFactory_;
    std::unique_ptr<DpWindowFactoryBase> functionFactory_;
    DbuTraceWindowEx* traceWindow_ = nullptr;
    DbuFuncTraceWindowEx* functionWindow_ = nullptr;
    std::unique_ptr<DbuNotifySubscriber> subscriber_;
    bool extra_;
    DkLocationDescribeOptions describeOptions_{1, 0, 1, 0};
    std::vector<int32_t> rowMap_;
    std::deque<FunctionRow> functionRows_;
    int32_t depth_ = 0;
    int32_t previousKind_ = DbuTraceDataProvider::kSameLevel;
    int32_t buildPosition_ = 0;
    // The remapped context shows the program at the browsed entry; the
    // remapper outlives it.
    std::unique_ptr<DbuSimpleTraceRemapper> remapper_;
    DkContext browseContext_;
};

// The module's target-running flag (kernel events 1 and 0), kept by the
// trace windows' event subscriber.
bool DbuTraceTargetRunning();
