#include "listwindows/dbu_trace_helper.h"

#include <algorithm>

#include "foundation/string_resources.h"
#include "kernel_client/dk_source.h"
#include "kernel_client/dk_symbol.h"
#include "listwindows/dbu_older_trace.h"
#include "platform/ide/corvane_storage.h"

namespace {
constexpr const char* kSection = "TraceHelper";

void SplitLines(const std::string& text, std::vector<std::string>& out) {
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            return;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The source range of the statement that starts at the location, if any.
bool StatementAt(const DkLocation& location, DkSourceRange& out) {
    std::vector<DkBlock> blocks;
    if (DkGetBlocksAtLocation(location, blocks) != 0 || blocks.empty()) return false;
    const DkCodeRange range = blocks.front().GetCodeRange();
    if (!range.GetHandle()) return false;
    const DkLocation start = range.GetLocation();
    if (start.GetZoneId() != location.GetZoneId() || start.GetAddress() != location.GetAddress()) return false;
    return range.GetSourceRange(out);
}
}  // namespace

DbuTraceHelper::DbuTraceHelper(DbuTraceDataProvider* provider)
    : IfIdleChore(false), DbuTraceHelperBase(provider, true), provider_(provider) {
    if (IfPersistentStorage* storage = IfPersistentStorage::GetStorage("Debug")) {
        int value = 0;
        if (storage->Load(kSection, "Enabled", value)) provider_->Enable(value != 0);
        if (storage->Load(kSection, "ShowSource", value)) showSource_ = value != 0;
    }
}

DbuTraceHelper::~DbuTraceHelper() {
    if (IfPersistentStorage* storage = IfPersistentStorage::GetStorage("Debug")) {
        storage->DeleteSection(kSection);
        storage->Store(kSection, "Enabled", provider_->IsEnabled() ? 1 : 0);
        storage->Store(kSection, "ShowSource", showSource_ ? 1 : 0);
    }
}

bool DbuTraceHelper::ReadEntry(int32_t entry, DkLocation* location, bool* skipped) {
    return provider_->GetEntry(static_cast<uint32_t>(entry), location, nullptr, skipped);
}

// --- following the provider

bool DbuTraceHelper::Update() {
    if (pollPending) return false;
    if (!storedPollPresent) {
        int32_t added = 0, dropped = 0;
        const int32_t result = provider_->Poll(&added, &dropped);
        return TakeIn(result, added, dropped, provider_->GetEntryCount());
    }
    storedPollPresent = false;
    const bool tookIn = TakeIn(storedResult, storedAdded, storedDropped, storedCount);
    // The provider has moved on since the answer was stored: the rows would
    // list entries it no longer holds at those places. What it did since is
    // the next poll's, due now. (A move that keeps the count is told by
    // that poll only; the stored answer is taken in without one.)
    if (provider_->GetEntryCount() == storedCount) return tookIn;
    return Update() || tookIn;
}

bool DbuTraceHelper::TakeIn(int32_t result, int32_t added, int32_t dropped, int32_t count) {
    switch (result) {
        case DbuTraceDataProvider::kReload:
            rowsAhead_ = false;
            rowsCount_ = count;
            Rebuild(true, count);
            break;
        case DbuTraceDataProvider::kIncremental:
            rowsCount_ = count;
            if (added == 0 && dropped == 0) {
                rowsAhead_ = false;
                return false;
            }
            IncrementalUpdate(added, dropped, count);
            break;
        case DbuTraceDataProvider::kUnknown:
            // Asked again in idle time; the windows wait for that answer.
            pollPending = true;
            changed = true;
            functionChanged_ = true;
            building_ = true;
            return true;
        default:
            return false;
    }
    DbuClearOlderTraceFindResults();
    return true;
}

bool DbuTraceHelper::OnIdle() {
    if (pollPending) {
        int32_t added = 0, dropped = 0;
        const int32_t result = provider_->Poll(&added, &dropped);
        if (result == DbuTraceDataProvider::kUnknown) return true;
        storedResult = result;
        storedAdded = added;
        storedDropped = dropped;
        storedCount = provider_->GetEntryCount();
        storedPollPresent = true;
        pollPending = false;
        return false;
    }
    // Until the window takes the stored answer in, the rows count from
    // before it: entries read now would be numbered after it.
    if (storedPollPresent) return false;
    if (building_ && !DbuOlderTraceTargetRunning()) return BuildStep();
    return false;
}

void DbuTraceHelper::IncrementalUpdate(int32_t added, int32_t dropped, int32_t count) {
    const int32_t n = std::max(0, count);
    added = std::clamp(added, 0, n);
    dropped = std::max(0, dropped);
    if (rowsAhead_) {
        // Some of the drop may already be in the rows, how much is not
        // known: they are taken anew from the entries the answer stands for.
        rowsAhead_ = false;
        ResetRows(n);
        if (dropped % 2 != 0) entryParity_ = !entryParity_;
    } else {
        if (dropped > 0) DropRows(dropped);
        // Entries the map already has are not appended twice.
        const int32_t first = std::max(n - added, rowMap_.empty() ? 0 : Decoded(rowMap_.size() - 1) + 1);
        for (int32_t e = first; e < n; ++e) rowMap_.push_back(~e);
    }

    DropFunctionRows(dropped, n);
}

void DbuTraceHelper::RebuildRows() {
    if (pollPending || storedPollPresent) {
        Rebuild(false);
        rowsAhead_ = true;
    } else {
        // What the provider did since the last answer is the next poll's.
        Rebuild(false, rowsCount_);
    }
}

// --- rows

int DbuTraceHelper::RowOfEntry(int32_t entry) const {
    if (rowMap_.empty()) return -1;
    const size_t upTo = RowsUpTo(entry);
    return upTo == 0 ? 0 : static_cast<int>(upTo - 1);
}

bool DbuTraceHelper::IsLastRowOfEntry(int row) const {
    const size_t next = static_cast<size_t>(row) + 1;
    return next >= rowMap_.size() || Decoded(next) != Decoded(static_cast<size_t>(row));
}

void DbuTraceHelper::EntryLines(const DkLocation& location, bool skipped, std::vector<std::string>& lines,
                                int* sourceLines) {
    int source = 0;
    DkSourceRange range;
    if (!skipped && showSource_ && StatementAt(location, range)) {
        std::string text;
        range.GetLineText(text);
        std::vector<std::string> split;
        SplitLines(text, split);
        const int count = static_cast<int>(range.GetEnd().GetLine()) - static_cast<int>(range.GetStart().GetLine()) + 1;
        for (int i = 0; i < count; ++i) lines.push_back(i < static_cast<int>(split.size()) ? split[i] : std::string());
        source = std::max(0, count);
    }
    if (sourceLines) *sourceLines = source;
    std::string text;
    DkLocation base;
    if (DkDescribeLocation(location, DkExecutionContext(), describeOptions_, text, base) != 0)
        lines.push_back(location.ToString());
    else
        SplitLines(text, lines);
}

int DbuTraceHelper::SourceRowCount(const DkLocation& location, bool skipped) {
    if (skipped) return 1;
    std::vector<std::string> lines;
    EntryLines(location, false, lines, nullptr);
    return static_cast<int>(lines.size());
}

// --- function trace

bool DbuTraceHelper::BuildStep() {
    if (BuildFunctionRows()) return true;
    building_ = false;
    functionChanged_ = true;
    ShiftDepths();
    return false;
}
