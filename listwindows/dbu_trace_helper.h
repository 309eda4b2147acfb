// The model behind the older trace windows: the rows of one trace read
// from any trace data provider, worked out lazily (an entry's source lines
// and the lines of its location's description), the function trace built
// in idle time, incremental following of the provider, and a poll that is
// deferred while the provider cannot answer (coverage being busy).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "corvane_gui.h"
#include "dbu_trace_data_provider.h"
#include "dk_context.h"
#include "dk_describe.h"
#include "dk_location.h"

class DbuTraceWindow;
class DbuFuncTraceWindow;

struct DbuFunctionTraceRow {
    int32_t entry;
    int32_t depth;
};

class DbuTraceHelper : public IfIdleChore {
public:
    // Reads "Enabled" and "ShowSource" from the "Debug" storage when there
    // is one.
    explicit DbuTraceHelper(DbuTraceDataProvider* provider);
    // Stores the settings again.
    ~DbuTraceHelper() override;

    // One poll retry while a poll is pending, else one function-trace step.
    bool OnIdle() override;

    // The windows' idle update: follows the provider; true when anything
    // changed.
    bool Update();
    void Rebuild(bool resetFunctionTrace);
    void IncrementalUpdate(int32_t added, int32_t dropped);

    // --- trace rows
    int RowCount() const { return static_cast<int>(rowMap_.size()); }
    // The entry of the row (clamped to the last row); inserted gets the
    // rows expansion added, position the row's place in its entry's group.
    // -1 without rows.
    int32_t RowToEntry(int row, int* inserted = nullptr, int* position = nullptr);
    // The last row whose entry is at most the entry; -1 without rows.
    int RowOfEntry(int32_t entry) const;
    // True when the next row belongs to another entry.
    bool IsLastRowOfEntry(int row) const;
    // The rows of an entry: source lines first (sourceLines of them), then
    // the lines of the location's description.
    void EntryLines(const DkLocation& location, bool skipped, std::vector<std::string>& lines, int* sourceLines);
    int SourceRowCount(const DkLocation& location, bool skipped);

    // --- function trace
    const std::deque<DbuFunctionTraceRow>& FunctionRows() const { return functionRows_; }
    // The last function row whose entry is at most the entry; -1 for none.
    int FunctionRowOfEntry(int32_t entry) const;
    void AddFunctionRow(int32_t entry);
    // Adds the next step's entries; true while more remain.
    bool BuildStep();
    // The location column's text of a function row.
    std::string FunctionRowText(const DbuFunctionTraceRow& row, const DkLocation& location);
    int32_t BuildPosition() const { return buildPosition_; }
    int32_t CurrentDepth() const { return currentDepth_; }

    // --- the provider's columns
    const std::vector<DbuTraceColumn>& Columns() const { return columns_; }
    int32_t LocationColumnPosition() const { return locationPosition_; }
    const std::string& LocationColumnTitle() const { return locationTitle_; }
    int32_t LocationColumnWidth() const { return locationWidth_; }
    const DbuTraceWindowOptions& WindowOptions() const { return windowOptions_; }

    DbuTraceDataProvider* Provider() const { return provider_; }
    const DkContext& BrowseContext() const { return *browseContext_; }

    bool browsing = false;
    bool showSource = true;
    bool entryShadingParity = true;
    bool functionShadingParity = true;
    bool building = false;
    bool functionTraceChanged = false;
    // The deferred poll.
    bool pollPending = false;
    bool changed = false;
    bool storedPollPresent = false;
    int32_t storedAdded = 0;
    int32_t storedDropped = 0;
    int32_t storedResult = 0;

private:
    void Expand(int row, int* inserted);
    int32_t Decoded(size_t row) const { return rowMap_[row] < 0 ? ~rowMap_[row] : rowMap_[row]; }

    DbuTraceDataProvider* provider_;
    std::vector<DbuTraceColumn> columns_;
    int32_t locationPosition_ = 0;
    std::string locationTitle_;
    int32_t locationWidth_ = 300;
    DbuTraceWindowOptions windowOptions_;
    DkLocationDescribeOptions describeOptions_;
    // One element per trace-window row: v >= 0 a row of entry v, v < 0 the
    // unexpanded entry ~v standing for one row.
    std::vector<int32_t> rowMap_;
    std::deque<DbuFunctionTraceRow> functionRows_;
    int32_t currentDepth_ = 0;
    int32_t previousKind_ = DbuTraceDataProvider::kSameLevel;
    int32_t buildPosition_ = 0;
    // Owned: the browse context stands on it.
    std::unique_ptr<DbuSimpleTraceRemapper> remapper_;
    std::unique_ptr<DkContext> browseContext_;
};
