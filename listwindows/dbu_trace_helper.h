// The model behind the older trace windows: the rows of one trace read
// from any trace data provider, worked out lazily (an entry's source lines
// and the lines of its location's description), the function trace built
// in idle time, incremental following of the provider, and a poll that is
// deferred while the provider cannot answer (coverage being busy).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/dbu_trace_data_provider.h"
#include "kernel_client/dk_location.h"
#include "listwindows/dbu_trace_helper_base.h"
#include "platform/ide/corvane_gui.h"

class DbuTraceHelper : public IfIdleChore, public DbuTraceHelperBase {
public:
    // Reads "Enabled" and "ShowSource" from the "Debug" storage when there
    // is one.
    explicit DbuTraceHelper(DbuTraceDataProvider* provider);
    // Stores the settings again.
    ~DbuTraceHelper() override;

    // One poll retry while a poll is pending, else one function-trace step
    // (none while a stored answer waits).
    bool OnIdle() override;

    // The windows' idle update: follows the provider; true when anything
    // changed. A stored answer is taken in without a poll, unless the
    // provider's count says it moved on since: then it is polled at once.
    bool Update();
    // Entries appended and dropped, count being the entries held when the
    // answer was taken.
    void IncrementalUpdate(int32_t added, int32_t dropped, int32_t count);
    // Every entry one row again, to be worked out; the function trace is
    // kept. The entries are those the last answer stood for. While a poll
    // waits for its answer, that answer still counts from the numbering
    // before: the rows are taken from the entries held, and renewed when the
    // answer comes rather than dropped and appended to.
    void RebuildRows();

    // --- trace rows
    // The last row whose entry is at most the entry (the first row for an
    // entry before it); -1 without rows.
    int RowOfEntry(int32_t entry) const;
    // True when the next row belongs to another entry.
    bool IsLastRowOfEntry(int row) const;
    // The rows of an entry: source lines first (sourceLines of them), then
    // the lines of the location's description.
    void EntryLines(const DkLocation& location, bool skipped, std::vector<std::string>& lines, int* sourceLines);
    int SourceRowCount(const DkLocation& location, bool skipped);

    // --- function trace
    // Adds the next step's entries; true while more remain.
    bool BuildStep();

    DbuTraceDataProvider* Provider() const { return provider_; }

    // The deferred poll.
    bool pollPending = false;
    bool changed = false;
    bool storedPollPresent = false;
    int32_t storedAdded = 0;
    int32_t storedDropped = 0;
    int32_t storedResult = 0;
    // The entries held when the stored answer was taken: it counts from
    // them, and what came since is the next poll's.
    int32_t storedCount = 0;

protected:
    bool ReadEntry(int32_t entry, DkLocation* location, bool* skipped) override;
    int EntryRowCount(const DkLocation& location) override { return SourceRowCount(location, false); }

private:
    // Takes one answer in, count being the entries held when it was given;
    // true when anything changed.
    bool TakeIn(int32_t result, int32_t added, int32_t dropped, int32_t count);

    DbuTraceDataProvider* provider_;
    // The rows were rebuilt after the numbering the waiting answer counts
    // from.
    bool rowsAhead_ = false;
    // The entries the last answer taken in stood for: the rows count from
    // them until the next one.
    int32_t rowsCount_ = 0;
};
