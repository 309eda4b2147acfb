// What the models of both trace window generations keep alike: the
// provider's columns, location column and window options, the browse
// context over the provider's remapper, the trace window's rows (an entry's
// rows worked out lazily) and the function trace with its call depth.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "analysis/dbu_trace_data_provider.h"
#include "kernel_client/dk_context.h"
#include "kernel_client/dk_describe.h"
#include "kernel_client/dk_location.h"

struct DbuFunctionTraceRow {
    int32_t entry;
    int32_t depth;
};

class DbuTraceHelperBase {
public:
    // Entries whose rows are worked out at once when a row needs them.
    static constexpr int kExpansionStep = 16;

    DbuTraceHelperBase(const DbuTraceHelperBase&) = delete;
    DbuTraceHelperBase& operator=(const DbuTraceHelperBase&) = delete;

    // --- the state the windows share
    bool IsBrowsing() const { return browsing_; }
    void SetBrowsingFlag(bool on) { browsing_ = on; }
    bool IsShowSource() const { return showSource_; }
    void SetShowSourceFlag(bool on) { showSource_ = on; }
    // Shading of even entries and of even function rows; they swap when an
    // odd number of either is dropped.
    bool EntryParity() const { return entryParity_; }
    bool FunctionParity() const { return functionParity_; }
    // The function trace is being built.
    bool IsBuilding() const { return building_; }
    void SetBuildingFlag(bool on) { building_ = on; }
    bool FunctionTraceChanged() const { return functionChanged_; }
    // Reads and clears the changed flag.
    bool TakeFunctionTraceChanged();

    // --- trace-window rows
    // Every entry one row again, to be worked out. With reset the function
    // trace is built again too.
    void Rebuild(bool reset);
    // The same for the first count entries (those an answer taken earlier
    // stands for).
    void Rebuild(bool reset, int32_t count);
    int RowCount() const { return static_cast<int>(rowMap_.size()); }
    // The entry of a row (clamped to the rows), working out up to 16
    // entries' rows from there; -1 without rows. added: rows the expansion
    // inserted; position: the row's index within its entry's rows.
    int32_t RowToEntry(int row, int* added = nullptr, int* position = nullptr);
    const std::vector<int32_t>& RowMap() const { return rowMap_; }

    // --- the function trace
    // Adds the entry's function row when its kind says a function was
    // entered or left.
    void AddFunctionRow(int32_t entry);
    const std::deque<DbuFunctionTraceRow>& FunctionRows() const { return functionRows_; }
    int32_t BuildPosition() const { return buildPosition_; }
    int32_t CurrentDepth() const { return depth_; }
    // The last function row whose entry is at most the entry; -1 for none.
    int FunctionRowOfEntry(int32_t entry) const;
    // The location-column text of a function row.
    std::string FunctionRowText(const DbuFunctionTraceRow& row, const DkLocation& location);

    // --- the provider's columns and options
    std::vector<DbuTraceColumn>& Columns() { return columns_; }
    const std::vector<DbuTraceColumn>& Columns() const { return columns_; }
    int32_t LocationColumnPosition() const { return locationPosition_; }
    const std::string& LocationColumnTitle() const { return locationTitle_; }
    int32_t LocationColumnWidth() const { return locationWidth_; }
    const DbuTraceWindowOptions& WindowOptions() const { return options_; }
    const DkLocationDescribeOptions& DescribeOptions() const { return describeOptions_; }
    const DkContext& BrowseContext() const { return browseContext_; }

protected:
    // Asks the provider for its location column, options and remapper (its
    // columns first when asked).
    DbuTraceHelperBase(DbuTraceDataProvider* provider, bool readColumns);
    // The context goes before the remapper it stands on.
    virtual ~DbuTraceHelperBase();

    // The entry's location and whether it is skipped; false when it cannot
    // be read.
    virtual bool ReadEntry(int32_t entry, DkLocation* location, bool* skipped) = 0;
    // The rows of an unskipped entry at the location.
    virtual int EntryRowCount(const DkLocation& location) = 0;

    int32_t Decoded(size_t row) const { return rowMap_[row] < 0 ? ~rowMap_[row] : rowMap_[row]; }
    // The rows whose entry is below the entry (first) or at most it (second).
    size_t RowsBelow(int32_t entry) const;
    size_t RowsUpTo(int32_t entry) const;
    // Each of the first count entries one row again, to be worked out.
    void ResetRows(int32_t count);
    // The function trace starts again from the first entry.
    void ResetFunctionTrace();
    // The entries below dropped are gone and the rest renumbered.
    void DropRows(int32_t dropped);
    // The same for the function rows; building goes on when entries up to
    // the count remain.
    void DropFunctionRows(int32_t dropped, int32_t entryCount);
    // Adds the next step's function rows; true while more remain.
    bool BuildFunctionRows();
    // Once built: depths shifted so that the smallest is 0.
    void ShiftDepths();

    DbuTraceDataProvider* rowsProvider_;
    bool browsing_ = false;
    bool showSource_ = true;
    bool entryParity_ = true;
    bool functionParity_ = true;
    bool building_ = false;
    bool functionChanged_ = false;
    std::vector<DbuTraceColumn> columns_;
    int32_t locationPosition_ = 0;
    std::string locationTitle_;
    int32_t locationWidth_ = 300;
    DbuTraceWindowOptions options_;
    DkLocationDescribeOptions describeOptions_{1, 0, 1, 0};
    // One element per trace-window row: v >= 0 a row of entry v, v < 0 the
    // unexpanded entry ~v standing for one row.
    std::vector<int32_t> rowMap_;
    std::deque<DbuFunctionTraceRow> functionRows_;
    int32_t depth_ = 0;
    int32_t previousKind_ = DbuTraceDataProvider::kSameLevel;
    int32_t buildPosition_ = 0;

private:
    // The remapped context shows the program at the browsed entry; the
    // remapper outlives it.
    std::unique_ptr<DbuSimpleTraceRemapper> remapper_;
    DkContext browseContext_;
};
