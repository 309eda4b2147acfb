/*
 * Keeps two row lists over one trace provider: the trace rows and a function trace with depths. A
 * trace row starts as one unresolved row per entry, stored as ~entry, and is expanded to its real
 * number of rows when looked up; both forms decode to the entry, so the list stays ordered and can
 * be searched by halving. The function trace is built in steps that carry on from a saved
 * position, depth and previous kind, so entries must be taken in order. When leading entries are
 * dropped, both lists are renumbered.
 */
#include "listwindows/dbu_trace_helper_base.h"

#include <algorithm>

#include "foundation/string_resources.h"
#include "kernel_client/dk_symbol.h"
#include "listwindows/dbu_trace_commands.h"

DbuTraceHelperBase::DbuTraceHelperBase(DbuTraceDataProvider* provider, bool readColumns)
    : rowsProvider_(provider), locationTitle_(LoadStr(kDbuTraceCaptionText)) {
    if (readColumns) provider->GetColumns(&columns_);
    provider->GetLocationColumn(&describeOptions_, &locationPosition_, &locationTitle_, &locationWidth_);
    provider->GetWindowOptions(&options_);
    remapper_.reset(provider->CreateRemapper());
    browseContext_ = DkContext::NewContext(remapper_.get());
}

DbuTraceHelperBase::~DbuTraceHelperBase() {
    // The context was made from the remapper's pointer, so it is let go first.
    browseContext_ = DkContext();
    remapper_.reset();
}

// Reading clears the flag, so one change is reported to one caller only.
bool DbuTraceHelperBase::TakeFunctionTraceChanged() {
    const bool changed = functionChanged_;
    functionChanged_ = false;
    return changed;
}

// --- trace-window rows

void DbuTraceHelperBase::Rebuild(bool reset) { Rebuild(reset, rowsProvider_->GetEntryCount()); }

void DbuTraceHelperBase::Rebuild(bool reset, int32_t count) {
    ResetRows(count);
    if (!reset) return;
    ResetFunctionTrace();
    building_ = true;
    functionChanged_ = true;
}

// Out-of-range rows are clamped: -1 gives the first row, a row past the end the last. On return,
// position is the number of rows of the same entry above this one.
int32_t DbuTraceHelperBase::RowToEntry(int row, int* added, int* position) {
    if (added) *added = 0;
    if (position) *position = 0;
    if (rowMap_.empty()) return -1;
    row = std::clamp(row, 0, RowCount() - 1);
    const size_t at = static_cast<size_t>(row);
    if (rowMap_[at] < 0) {
        // Expands a run of unresolved rows, at most kExpansionStep of them, so that one lookup
        // reads a bounded number of entries.
        size_t end = at;
        while (end < rowMap_.size() && rowMap_[end] < 0 && end - at < static_cast<size_t>(kExpansionStep)) ++end;
        std::vector<int32_t> rows;
        for (size_t i = at; i < end; ++i) {
            const int32_t entry = ~rowMap_[i];
            DkLocation location;
            bool skipped = false;
            int count = 1;
            // An entry that cannot be read stands for one row.
            if (ReadEntry(entry, &location, &skipped) && !skipped) count = std::max(1, EntryRowCount(location));
            rows.insert(rows.end(), static_cast<size_t>(count), entry);
        }
        // If entries 5 and 6 need 3 and 1 rows, the stored -6, -7 become 5, 5, 5, 6 and two rows
        // were added.
        const int inserted = static_cast<int>(rows.size()) - static_cast<int>(end - at);
        rowMap_.erase(rowMap_.begin() + static_cast<std::ptrdiff_t>(at),
                      rowMap_.begin() + static_cast<std::ptrdiff_t>(end));
        rowMap_.insert(rowMap_.begin() + static_cast<std::ptrdiff_t>(at), rows.begin(), rows.end());
        if (added) *added = inserted;
    }
    // Each expanded entry gave at least one row, so this place now holds the entry that was asked
    // for, in resolved form.
    const int32_t entry = rowMap_[at];
    if (position) {
        int p = 0;
        for (int r = row - 1; r >= 0 && rowMap_[static_cast<size_t>(r)] == entry; --r) ++p;
        *position = p;
    }
    return entry;
}

// Gives the index of the first row at or after the entry. For rows of entries 0, 0, 1,
// RowsBelow(1) is 2 and RowsUpTo(1) is 3.
size_t DbuTraceHelperBase::RowsBelow(int32_t entry) const {
    return static_cast<size_t>(
        std::partition_point(rowMap_.begin(), rowMap_.end(), [entry](int32_t v) { return (v < 0 ? ~v : v) < entry; }) -
        rowMap_.begin());
}

size_t DbuTraceHelperBase::RowsUpTo(int32_t entry) const {
    return static_cast<size_t>(
        std::partition_point(rowMap_.begin(), rowMap_.end(), [entry](int32_t v) { return (v < 0 ? ~v : v) <= entry; }) -
        rowMap_.begin());
}

void DbuTraceHelperBase::ResetRows(int32_t count) {
    const int32_t n = std::max(0, count);
    rowMap_.resize(static_cast<size_t>(n));
    // The complement, unlike a minus sign, also marks entry 0: it is stored as -1.
    for (int32_t e = 0; e < n; ++e) rowMap_[static_cast<size_t>(e)] = ~e;
}

void DbuTraceHelperBase::ResetFunctionTrace() {
    functionRows_.clear();
    depth_ = 0;
    previousKind_ = DbuTraceDataProvider::kSameLevel;
    buildPosition_ = 0;
}

void DbuTraceHelperBase::DropRows(int32_t dropped) {
    // Rows are ordered by entry: the dropped ones lead.
    rowMap_.erase(rowMap_.begin(), rowMap_.begin() + static_cast<std::ptrdiff_t>(RowsBelow(dropped)));
    // Both forms move towards entry 0. With 2 dropped, a resolved 5 becomes 3, and an unresolved
    // -6 (~5) becomes -4 (~3).
    for (int32_t& v : rowMap_) v = v < 0 ? v + dropped : v - dropped;
    // An odd drop makes even entry numbers odd and odd ones even; the flag records the swap.
    if (dropped % 2 != 0) entryParity_ = !entryParity_;
}

// --- the function trace

void DbuTraceHelperBase::DropFunctionRows(int32_t dropped, int32_t entryCount) {
    size_t gone = 0;
    while (gone < functionRows_.size() && functionRows_[gone].entry < dropped) ++gone;
    functionRows_.erase(functionRows_.begin(), functionRows_.begin() + static_cast<std::ptrdiff_t>(gone));
    // Counts the rows removed, not the entries: many entries have no function row, so this parity
    // is separate from entryParity_.
    if (gone % 2 != 0) functionParity_ = !functionParity_;
    for (DbuFunctionTraceRow& row : functionRows_) row.entry -= dropped;
    if (functionRows_.empty()) {
        depth_ = 0;
        previousKind_ = DbuTraceDataProvider::kSameLevel;
    }
    // The build position follows the renumbering: 100 entries read and 30 dropped leave it at 70.
    // If the provider holds more, building is switched on again.
    buildPosition_ = std::max(0, buildPosition_ - dropped);
    if (buildPosition_ < entryCount) {
        building_ = true;
        functionChanged_ = true;
    }
}

void DbuTraceHelperBase::AddFunctionRow(int32_t entry) {
    DkLocation location;
    bool skipped = false;
    // An entry passed over here leaves depth and previous kind alone, so the next readable one is
    // judged against the last one read.
    if (!ReadEntry(entry, &location, &skipped) || skipped) return;
    const int32_t kind = rowsProvider_->GetEntryKind(static_cast<uint32_t>(entry));
    // A row is added where the level may have changed, judged from the previous kind. From the
    // start, the kinds plain, call, plain, return, plain give rows for entries 0, 2 and 4 with
    // depths 0, 1 and 0.
    const int32_t previous = previousKind_;
    using P = DbuTraceDataProvider;
    bool add = false;
    if (kind == P::kOpensLevel) {
        switch (previous) {
            case P::kCall:
                depth_ += 2;
                add = true;
                break;
            case P::kReturn:
                add = true;
                break;
            case P::kPlain:
            case P::kSameLevel:
                depth_ += 1;
                add = true;
                break;
            default:
                break;
        }
    } else {
        switch (previous) {
            case P::kCall:
                depth_ += 1;
                add = true;
                break;
            case P::kReturn:
                // May go below zero when the trace returns from functions entered before its first
                // entry; ShiftDepths evens that out.
                depth_ -= 1;
                add = true;
                break;
            case P::kSameLevel:
                add = true;
                break;
            default:
                break;
        }
    }
    if (add) functionRows_.push_back({entry, depth_});
    // Stored as plain because the entry already has its row; an ordinary entry after it then adds
    // none.
    previousKind_ = kind == P::kOpensLevel ? int32_t(P::kPlain) : kind;
}

bool DbuTraceHelperBase::BuildFunctionRows() {
    const int32_t count = std::max(0, rowsProvider_->GetEntryCount());
    // A provider asking for no entries per step would never finish.
    const int32_t step = std::max(1, options_.functionTraceStep);
    // The sum is taken in 64 bits because position plus step could overflow 32.
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(count, int64_t(buildPosition_) + step));
    for (; buildPosition_ < end; ++buildPosition_) AddFunctionRow(buildPosition_);
    return buildPosition_ < count;
}

void DbuTraceHelperBase::ShiftDepths() {
    // Starting from 0 means only negative depths cause a shift: 0, -1, -2, -1 become 2, 1, 0, 1.
    // The running depth moves along, so rows added later stay on the same scale.
    int32_t lowest = 0;
    for (const DbuFunctionTraceRow& row : functionRows_) lowest = std::min(lowest, row.depth);
    for (DbuFunctionTraceRow& row : functionRows_) row.depth -= lowest;
    depth_ -= lowest;
}

// Gives the last row at or before the entry, or -1 before the first. With rows for entries 0, 2
// and 4, entry 3 gives row 1.
int DbuTraceHelperBase::FunctionRowOfEntry(int32_t entry) const {
    auto it = std::upper_bound(functionRows_.begin(), functionRows_.end(), entry,
                               [](int32_t e, const DbuFunctionTraceRow& row) { return e < row.entry; });
    return static_cast<int>(it - functionRows_.begin()) - 1;
}

std::string DbuTraceHelperBase::FunctionRowText(const DbuFunctionTraceRow& row, const DkLocation& location) {
    // Depths can be negative until ShiftDepths has run; cast unclamped, they would ask for a huge
    // string.
    const std::string indent(static_cast<size_t>(std::max(0, row.depth)), ' ');
    const DkSymbol symbol = rowsProvider_->GetFunctionSymbolAt(location);
    // Without a function the row names no place either.
    if (!symbol.GetHandle()) return indent + LoadStr(kDbuUnknownFunctionText);
    const std::string place = describeOptions_.a != 0 ? location.ToString() + ":" : std::string();
    std::string text = place + indent + symbol.GetQualifiedName();
    // The distance is added in decimal and only past the function's start: start 0x1000 and
    // location 0x1010 give " + 16", the start itself just the name.
    DkLocation start;
    if (symbol.GetLocation(start) && location.GetAddress() > start.GetAddress())
        text += " + " + std::to_string(location.GetAddress() - start.GetAddress());
    return text;
}
