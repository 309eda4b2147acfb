// Find in trace: a literal text (optionally case-sensitive, as a whole word,
// in all columns or one) and an address range searched over the rows of a
// trace window, under a cancellable progress bar; the entries found are
// listed in the trace's results window ("Find-In-Trace" for the main trace,
// "Find-In-Trace-Extra" for the extra one), where a double click shows the
// entry in the trace window. The editor's "Find in Trace" lists every entry
// that executed one of the code locations under the caret.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "analysis/dbu_trace_data_provider.h"
#include "foundation/dbu_delayed_progress.h"
#include "kernel_client/dk_describe.h"
#include "kernel_client/dk_location.h"
#include "listwindows/dp_list_window.h"

// What the find dialog yields.
struct DbuTraceFindOptions {
    bool useRange = false;
    uint32_t rangeFrom = 0;  // both inclusive
    uint32_t rangeTo = 0;
    bool useText = true;
    int32_t column = -1;  // index among the window's columns; -1 all
    bool matchCase = false;
    bool wholeWord = false;
    std::string text;
};

// What the dialog keeps between dialogs (GUI thread).
struct DbuTraceFindMemory {
    std::string text;
    bool matchCase = false;
    bool useText = true;
    bool wholeWord = false;
    bool oneColumn = false;
    bool useRange = false;
    uint64_t rangeFrom = 0;
    uint64_t rangeTo = 0;
    std::string columnTitle;
    std::list<std::string> history;  // most recent first, no duplicates

    // Puts the text at the front of the history.
    void Remember(const std::string& searched);
};
DbuTraceFindMemory& DbuTraceFindDialogMemory();

// The search of a cell's text: the options' text taken literally, whatever
// characters it holds, with ASCII letters of either case alike unless the
// case must match; as a whole word it must stand between non-word
// characters (letters, digits and '_' are word characters) and begin and
// end with word characters. Time linear in the text and the cell, however
// they repeat themselves.
class DbuTraceTextMatcher {
public:
    explicit DbuTraceTextMatcher(const DbuTraceFindOptions& options);

    // The text anywhere in the cell.
    bool Matches(const std::string& cell) const;

private:
    char Fold(char c) const;

    std::string text_;  // folded when the case is ignored
    // border_[i]: the length of the longest proper prefix of the text's
    // first i + 1 characters that also ends them.
    std::vector<size_t> border_;
    bool ignoreCase_;
    bool wholeWord_;
};

// The rows a search goes through: a trace window's or a function-trace
// window's.
class DbuTraceFindRows {
public:
    virtual ~DbuTraceFindRows() = default;
    // The count now; it can grow while rows are worked out.
    virtual int RowCount() = 0;
    // The entry the row shows; *inserted is set when rows were added.
    virtual bool RowEntry(int row, int32_t* entry, bool* inserted) = 0;
    virtual bool RowCells(int row, std::vector<std::string>* cells) = 0;
    virtual bool EntryAddress(int32_t entry, uint64_t* address, bool* skipped) = 0;
    // Rows were added during the search: the list's item count is set
    // again without scrolling.
    virtual void RowsInserted() {}
};

// The trace whose results a search replaces.
enum class DbuFindTrace { kMain, kExtra };

struct DbuTraceFindOutcome {
    std::vector<int32_t> entries;  // in the order found, once per matching row
    bool cancelled = false;
    bool rowsInserted = false;
};

// The search alone, under the progress bar "Searching Trace Data".
DbuTraceFindOutcome DbuSearchTraceRows(DbuTraceFindRows& rows, const DbuTraceFindOptions& options,
                                       DbuDelayedProgressBar::Clock clock = {});
// The Find of a trace window: the search, then the trace's results are
// replaced by what it found; nothing found beeps and says so on the status bar.
DbuTraceFindOutcome DbuFindInTrace(DbuTraceFindRows& rows, const DbuTraceFindOptions& options, DbuFindTrace trace,
                                   DbuDelayedProgressBar::Clock clock = {});

// The column titles of a trace window: the provider's own with the location
// column's title at its position.
std::vector<std::string> DbuTraceColumnTitles(const std::vector<DbuTraceColumn>& columns, int32_t locationPosition,
                                              const std::string& locationTitle);

// The results of one trace.
class DbuTraceFindResultsModel {
public:
    explicit DbuTraceFindResultsModel(DbuTraceDataProvider* provider);

    DbuTraceDataProvider* Provider() const { return provider_; }
    const std::vector<DbuTraceColumn>& Columns() const { return columns_; }
    int32_t LocationPosition() const { return locationPosition_; }
    const std::string& LocationTitle() const { return locationTitle_; }
    int32_t LocationWidth() const { return locationWidth_; }
    const std::vector<int32_t>& Results() const { return results_; }
    bool IsChanged() const { return changed_; }

    void Append(const std::vector<int32_t>& entries);
    void Clear();
    // Answers the previous value.
    bool TakeChanged();
    // Re-reads the provider's columns.
    void RebuildColumns();
    bool GetRow(int row, std::vector<std::string>* cells, std::vector<DpCellFormat>* formats);

private:
    std::string LocationText(const DkLocation& location) const;

    DbuTraceDataProvider* provider_;
    std::vector<DbuTraceColumn> columns_;
    DkLocationDescribeOptions options_;
    int32_t locationPosition_ = 0;
    std::string locationTitle_;
    int32_t locationWidth_ = 300;
    std::vector<int32_t> results_;
    bool changed_ = true;
};

// A results window.
class DbuTraceFindResults : public DpVirtualListWindow, public DpVireoWindowMixin {
public:
    explicit DbuTraceFindResults(DbuFindTrace trace);
    ~DbuTraceFindResults() override;

    DbuFindTrace Trace() const { return trace_; }
    DbuTraceFindResultsModel* Model() const;

    void Refresh() override;
    int GetRowCount() override;
    bool GetRow(int row, std::vector<std::string>* cells, std::vector<DpCellFormat>* formats) override;
    void OnRowActivated(int row) override;
    void IdleUpdate() override;
    void OnHelp() override;
    // The scroll bar moved until the row is the first one shown.
    void ScrollTo(int top) { topItem_ = std::max(0, std::min(top, GetRowCount() - 1)); }

    // Rows the headless window shows at once.
    static constexpr int kRowsPerPage = 20;

private:
    DbuFindTrace trace_;
    int shownCount_ = 0;
};

class DbuTraceFindResults1 : public DbuTraceFindResults {
public:
    DbuTraceFindResults1() : DbuTraceFindResults(DbuFindTrace::kMain) {}
};
class DbuTraceFindResults2 : public DbuTraceFindResults {
public:
    DbuTraceFindResults2() : DbuTraceFindResults(DbuFindTrace::kExtra) {}
};

// Set-up and tear-down by the trace module.
void DbuSetupMainFindResults(const std::string& caption);
void DbuSetupMainFindResults();  // caption "Find in Trace"
void DbuSetupExtraFindResults(const std::string& caption);
void DbuTeardownMainFindResults();
void DbuTeardownExtraFindResults();

// Opens the results window when needed and appends the entries.
void DbuShowMainFindResults(const std::vector<int32_t>& entries);
void DbuShowExtraFindResults(const std::vector<int32_t>& entries);
void DbuClearMainFindResults();
void DbuClearExtraFindResults();
void DbuShowFindResults(DbuFindTrace trace, const std::vector<int32_t>& entries);
void DbuClearFindResults(DbuFindTrace trace);

// Null when not set up or not open.
DbuTraceFindResultsModel* DbuGetFindResultsModel(DbuFindTrace trace);
DbuTraceFindResults* DbuGetFindResultsWindow(DbuFindTrace trace);

// Shows a trace entry in the windows of the provider's trace; the trace
// windows install it.
using DbuTraceEntryShower = std::function<void(DbuTraceDataProvider* provider, int32_t entry)>;
void DbuSetTraceEntryShower(DbuTraceEntryShower shower);

// The editor's "Find in Trace" over the main trace: every unskipped entry
// whose address is one of the locations' (converted to the code zone),
// shown in the main results. Answers the entries found.
std::vector<int32_t> DbuFindEditorLocationsInTrace(const std::vector<DkLocation>& locations);
