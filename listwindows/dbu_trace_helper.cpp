#include "dbu_trace_helper.h"

#include <algorithm>

#include "corvane_storage.h"
#include "dbu_older_trace.h"
#include "dk_source.h"
#include "dk_symbol.h"
#include "string_resources.h"

namespace {
constexpr int kLocationTitleText = 25678;  // "Trace"
constexpr int kUnknownFunctionText = 25671;
constexpr const char* kSection = "TraceHelper";
// Entries worked out per expansion.
constexpr int kExpandRun = 16;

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
    : IfIdleChore(false), provider_(provider), locationTitle_(LoadStr(kLocationTitleText)) {
    describeOptions_.a = 1;
    describeOptions_.b = 0;
    describeOptions_.c = 1;
    describeOptions_.maxLength = 0;
    provider_->GetColumns(&columns_);
    provider_->GetLocationColumn(&describeOptions_, &locationPosition_, &locationTitle_, &locationWidth_);
    provider_->GetWindowOptions(&windowOptions_);
    remapper_.reset(provider_->CreateRemapper());
    browseContext_ = std::make_unique<DkContext>(DkContext::NewContext(remapper_.get()));
    if (IfPersistentStorage* storage = IfPersistentStorage::GetStorage("Debug")) {
        int value = 0;
        if (storage->Load(kSection, "Enabled", value)) provider_->Enable(value != 0);
        if (storage->Load(kSection, "ShowSource", value)) showSource = value != 0;
    }
}

DbuTraceHelper::~DbuTraceHelper() {
    if (IfPersistentStorage* storage = IfPersistentStorage::GetStorage("Debug")) {
        storage->DeleteSection(kSection);
        storage->Store(kSection, "Enabled", provider_->IsEnabled() ? 1 : 0);
        storage->Store(kSection, "ShowSource", showSource ? 1 : 0);
    }
    // The context goes before the remapper it stands on.
    browseContext_.reset();
    remapper_.reset();
}

// --- following the provider

bool DbuTraceHelper::Update() {
    if (pollPending) return false;
    int32_t added = 0, dropped = 0, result;
    if (storedPollPresent) {
        storedPollPresent = false;
        result = storedResult;
        added = storedAdded;
        dropped = storedDropped;
    } else {
        result = provider_->Poll(&added, &dropped);
    }
    switch (result) {
        case DbuTraceDataProvider::kReload:
            Rebuild(true);
            break;
        case DbuTraceDataProvider::kIncremental:
            if (added == 0 && dropped == 0) return false;
            IncrementalUpdate(added, dropped);
            break;
        case DbuTraceDataProvider::kUnknown:
            // Asked again in idle time; the windows wait for that answer.
            pollPending = true;
            changed = true;
            functionTraceChanged = true;
            building = true;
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
        storedPollPresent = true;
        pollPending = false;
        return false;
    }
    if (building && !DbuOlderTraceTargetRunning()) return BuildStep();
    return false;
}

void DbuTraceHelper::Rebuild(bool resetFunctionTrace) {
    const int32_t n = std::max(0, provider_->GetEntryCount());
    rowMap_.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) rowMap_[static_cast<size_t>(i)] = ~i;
    if (!resetFunctionTrace) return;
    functionRows_.clear();
    currentDepth_ = 0;
    previousKind_ = DbuTraceDataProvider::kSameLevel;
    buildPosition_ = 0;
    building = true;
    functionTraceChanged = true;
}

void DbuTraceHelper::IncrementalUpdate(int32_t added, int32_t dropped) {
    const int32_t n = std::max(0, provider_->GetEntryCount());
    added = std::clamp(added, 0, n);
    dropped = std::max(0, dropped);
    if (dropped > 0) {
        // Rows are ordered by entry: the dropped ones lead.
        size_t cut = 0;
        size_t lo = 0, hi = rowMap_.size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (Decoded(mid) < dropped)
                lo = mid + 1;
            else
                hi = mid;
        }
        cut = lo;
        rowMap_.erase(rowMap_.begin(), rowMap_.begin() + static_cast<std::ptrdiff_t>(cut));
        for (int32_t& v : rowMap_) v = v < 0 ? v + dropped : v - dropped;
        if (dropped % 2) entryShadingParity = !entryShadingParity;
    }
    // Entries the map already has are not appended twice.
    const int32_t first = std::max(n - added, rowMap_.empty() ? 0 : Decoded(rowMap_.size() - 1) + 1);
    for (int32_t e = first; e < n; ++e) rowMap_.push_back(~e);

    size_t gone = 0;
    while (gone < functionRows_.size() && functionRows_[gone].entry < dropped) ++gone;
    functionRows_.erase(functionRows_.begin(), functionRows_.begin() + static_cast<std::ptrdiff_t>(gone));
    if (gone % 2) functionShadingParity = !functionShadingParity;
    for (DbuFunctionTraceRow& row : functionRows_) row.entry -= dropped;
    if (functionRows_.empty()) {
        currentDepth_ = 0;
        previousKind_ = DbuTraceDataProvider::kSameLevel;
    }
    buildPosition_ = std::max(0, buildPosition_ - dropped);
    if (buildPosition_ < n) {
        building = true;
        functionTraceChanged = true;
    }
}

// --- rows

void DbuTraceHelper::Expand(int row, int* inserted) {
    size_t at = static_cast<size_t>(row);
    std::vector<int32_t> rows;
    size_t end = at;
    while (end < rowMap_.size() && rowMap_[end] < 0 && end - at < static_cast<size_t>(kExpandRun)) {
        const int32_t entry = ~rowMap_[end];
        DkLocation location;
        bool skipped = false;
        int count = 1;
        if (provider_->GetEntry(static_cast<uint32_t>(entry), &location, nullptr, &skipped) && !skipped)
            count = std::max(1, SourceRowCount(location, false));
        rows.insert(rows.end(), static_cast<size_t>(count), entry);
        ++end;
    }
    rowMap_.erase(rowMap_.begin() + static_cast<std::ptrdiff_t>(at),
                  rowMap_.begin() + static_cast<std::ptrdiff_t>(end));
    rowMap_.insert(rowMap_.begin() + static_cast<std::ptrdiff_t>(at), rows.begin(), rows.end());
    if (inserted) *inserted += static_cast<int>(rows.size() - (end - at));
}

int32_t DbuTraceHelper::RowToEntry(int row, int* inserted, int* position) {
    if (inserted) *inserted = 0;
    if (position) *position = 0;
    if (rowMap_.empty()) return -1;
    row = std::clamp(row, 0, RowCount() - 1);
    if (rowMap_[static_cast<size_t>(row)] < 0) Expand(row, inserted);
    const int32_t entry = rowMap_[static_cast<size_t>(row)];
    if (position) {
        int p = 0;
        for (int r = row - 1; r >= 0 && rowMap_[static_cast<size_t>(r)] == entry; --r) ++p;
        *position = p;
    }
    return entry;
}

int DbuTraceHelper::RowOfEntry(int32_t entry) const {
    if (rowMap_.empty()) return -1;
    size_t lo = 0, hi = rowMap_.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (Decoded(mid) <= entry)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo == 0 ? 0 : static_cast<int>(lo - 1);
}

bool DbuTraceHelper::IsLastRowOfEntry(int row) const {
    const size_t next = static_cast<size_t>(row) + 1;
    return next >= rowMap_.size() || Decoded(next) != Decoded(static_cast<size_t>(row));
}

void DbuTraceHelper::EntryLines(const DkLocation& location, bool skipped, std::vector<std::string>& lines,
                                int* sourceLines) {
    int source = 0;
    DkSourceRange range;
    if (!skipped && showSource && StatementAt(location, range)) {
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

int DbuTraceHelper::FunctionRowOfEntry(int32_t entry) const {
    auto it = std::upper_bound(functionRows_.begin(), functionRows_.end(), entry,
                               [](int32_t e, const DbuFunctionTraceRow& row) { return e < row.entry; });
    return it == functionRows_.begin() ? -1 : static_cast<int>(it - functionRows_.begin()) - 1;
}

void DbuTraceHelper::AddFunctionRow(int32_t entry) {
    DkLocation location;
    bool skipped = false;
    if (!provider_->GetEntry(static_cast<uint32_t>(entry), &location, nullptr, &skipped) || skipped) return;
    const int32_t kind = provider_->GetEntryKind(static_cast<uint32_t>(entry));
    const int32_t previous = previousKind_;
    using P = DbuTraceDataProvider;
    bool add = false;
    if (kind == P::kOpensLevel) {
        switch (previous) {
            case P::kCall:
                currentDepth_ += 2;
                add = true;
                break;
            case P::kReturn:
                add = true;
                break;
            case P::kPlain:
            case P::kSameLevel:
                currentDepth_ += 1;
                add = true;
                break;
            default:
                break;
        }
    } else {
        switch (previous) {
            case P::kCall:
                currentDepth_ += 1;
                add = true;
                break;
            case P::kReturn:
                currentDepth_ -= 1;
                add = true;
                break;
            case P::kSameLevel:
                add = true;
                break;
            default:
                break;
        }
    }
    if (add) functionRows_.push_back({entry, currentDepth_});
    previousKind_ = kind == P::kOpensLevel ? P::kPlain : kind;
}

bool DbuTraceHelper::BuildStep() {
    const int32_t count = std::max(0, provider_->GetEntryCount());
    // A provider asking for no entries per step would never finish.
    const int32_t step = std::max(1, windowOptions_.functionTraceStep);
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(count, int64_t(buildPosition_) + step));
    for (; buildPosition_ < end; ++buildPosition_) AddFunctionRow(buildPosition_);
    if (buildPosition_ < count) return true;
    building = false;
    functionTraceChanged = true;
    int32_t lowest = 0;
    for (const DbuFunctionTraceRow& row : functionRows_) lowest = std::min(lowest, row.depth);
    if (lowest < 0) {
        for (DbuFunctionTraceRow& row : functionRows_) row.depth -= lowest;
        currentDepth_ -= lowest;
    }
    return false;
}

std::string DbuTraceHelper::FunctionRowText(const DbuFunctionTraceRow& row, const DkLocation& location) {
    const std::string indent(static_cast<size_t>(std::max(0, row.depth)), ' ');
    const DkSymbol symbol = provider_->GetFunctionSymbolAt(location);
    if (!symbol.GetHandle()) return indent + LoadStr(kUnknownFunctionText);
    std::string text = describeOptions_.a != 0 ? location.ToString() + ":" : std::string();
    text += indent + symbol.GetQualifiedName();
    DkLocation start;
    if (symbol.GetLocation(start) && location.GetAddress() > start.GetAddress())
        text += " + " + std::to_string(location.GetAddress() - start.GetAddress());
    return text;
}
