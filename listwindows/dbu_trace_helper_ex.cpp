#include "dbu_trace_helper_ex.h"

#include <algorithm>

#include <boost/format.hpp>

#include "corvane_storage.h"
#include "dbu_notify.h"
#include "dbu_trace_windows.h"
#include "dk_source.h"
#include "string_resources.h"

namespace {
enum : int { kLocationTitleText = 25678, kUnknownFunctionText = 25671 };

// Lines of a text; a closing line break ends the last line, it opens none.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            if (start < text.size() || lines.empty()) lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (std::string& line : lines)
        if (!line.empty() && line.back() == '\r') line.pop_back();
    return lines;
}
}  // namespace

DbuTraceHelperEx::DbuTraceHelperEx(DbuTraceDataProviderEx* provider, bool extra, const std::string& caption)
    : IfIdleChore(false),
      provider_(provider),
      client_(extra ? "FULL_TRACE2" : "FULL_TRACE1", extra ? "TRACE_FOR_TRACE2" : "TRACE_FOR_TRACE1", caption),
      locationTitle_(LoadStr(kLocationTitleText)),
      extra_(extra) {
    provider_->GetLocationColumn(&describeOptions_, &locationPosition_, &locationTitle_, &locationWidth_);
    provider_->GetWindowOptions(&options_);
    remapper_.reset(provider_->CreateRemapper());
    browseContext_ = DkContext::NewContext(remapper_.get());
    if (IfPersistentStorage* storage = IfPersistentStorage::GetStorage("Debug")) {
        int value = 0;
        if (storage->Load(Section(), "Enabled", value)) {
            client_.Activate(value != 0);
            provider_->SetCollecting(value != 0);
        }
        if (storage->Load(Section(), "ShowSource", value)) showSource_ = value != 0;
    }
}

DbuTraceHelperEx::~DbuTraceHelperEx() {
    if (IfPersistentStorage* storage = IfPersistentStorage::GetStorage("Debug")) {
        storage->DeleteSection(Section());
        storage->Store(Section(), "Enabled", client_.IsActive() ? 1 : 0);
        storage->Store(Section(), "ShowSource", showSource_ ? 1 : 0);
    }
    // Closing the windows unregisters them here.
    traceFactory_.reset();
    functionFactory_.reset();
    subscriber_.reset();
    if (provider_) provider_->SetTraceWindow(nullptr);
    browseContext_ = DkContext();
    remapper_.reset();
}

void DbuTraceHelperEx::SetTraceWindow(DbuTraceWindowEx* window) {
    traceWindow_ = window;
    provider_->SetTraceWindow(window);
}

void DbuTraceHelperEx::SetFactories(std::unique_ptr<DpWindowFactoryBase> trace,
                                    std::unique_ptr<DpWindowFactoryBase> function) {
    traceFactory_ = std::move(trace);
    functionFactory_ = std::move(function);
}

void DbuTraceHelperEx::SetSubscriber(std::unique_ptr<DbuNotifySubscriber> subscriber) {
    subscriber_ = std::move(subscriber);
}

void DbuTraceHelperEx::ClearFindResults() {
    if (extra_)
        DbuTraceClearExtraFindResults();
    else
        DbuTraceClearMainFindResults();
}

// --- trace-window rows

void DbuTraceHelperEx::Rebuild(bool reset) {
    const int32_t n = std::max(0, provider_->GetEntryCount());
    rowMap_.resize(static_cast<size_t>(n));
    for (int32_t e = 0; e < n; ++e) rowMap_[static_cast<size_t>(e)] = ~e;
    if (!reset) return;
    functionRows_.clear();
    depth_ = 0;
    previousKind_ = DbuTraceDataProvider::kSameLevel;
    buildPosition_ = 0;
    building_ = true;
    functionChanged_ = true;
}

int32_t DbuTraceHelperEx::RowToEntry(int row, int* added, int* position) {
    if (added) *added = 0;
    if (position) *position = 0;
    if (rowMap_.empty()) return -1;
    row = std::max(0, std::min(row, RowCount() - 1));
    const size_t at = static_cast<size_t>(row);
    if (rowMap_[at] < 0) {
        size_t end = at;
        while (end < rowMap_.size() && rowMap_[end] < 0 && end - at < kExpansionStep) ++end;
        std::vector<int32_t> rows;
        for (size_t i = at; i < end; ++i) {
            const int32_t entry = ~rowMap_[i];
            DkLocation location;
            bool skipped = false, continuous = true;
            int count = 1;
            // An entry that cannot be read stands for one row.
            if (provider_->GetEntryEx(static_cast<uint32_t>(entry), &location, nullptr, &skipped, &continuous) &&
                !skipped)
                count = std::max(1, SourceRowCount(location));
            rows.insert(rows.end(), static_cast<size_t>(count), entry);
        }
        const int inserted = static_cast<int>(rows.size()) - static_cast<int>(end - at);
        rowMap_.erase(rowMap_.begin() + static_cast<std::ptrdiff_t>(at),
                      rowMap_.begin() + static_cast<std::ptrdiff_t>(end));
        rowMap_.insert(rowMap_.begin() + static_cast<std::ptrdiff_t>(at), rows.begin(), rows.end());
        if (added) *added = inserted;
    }
    const int32_t entry = rowMap_[at];
    if (position) {
        int p = 0;
        for (int r = row - 1; r >= 0 && rowMap_[static_cast<size_t>(r)] == entry; --r) ++p;
        *position = p;
    }
    return entry;
}

int DbuTraceHelperEx::RowOfEntry(int32_t entry) const {
    int low = 0, high = RowCount();  // answer: the last row in [0, high) with decoded <= entry
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (Decoded(mid) <= entry)
            low = mid + 1;
        else
            high = mid;
    }
    return low - 1;
}

int DbuTraceHelperEx::EntryLines(const DkLocation& location, EntryText* text) {
    int source = 0;
    if (showSource_) {
        std::vector<DkBlock> blocks;
        if (DkGetBlocksAtLocation(location, blocks) == 0 && !blocks.empty()) {
            const DkCodeRange range = blocks.front().GetCodeRange();
            DkSourceRange sourceRange;
            if (range.GetHandle() && range.GetLocation() == location && range.GetSourceRange(sourceRange)) {
                const int64_t lines =
                    int64_t(sourceRange.GetEnd().GetLine()) - int64_t(sourceRange.GetStart().GetLine()) + 1;
                source = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(lines, 10000)));
                if (text && source > 0) {
                    std::string all;
                    sourceRange.GetLineText(all);
                    text->lines = SplitLines(all);
                    text->lines.resize(static_cast<size_t>(source));
                }
            }
        }
    }
    std::string description;
    DkLocation base;
    std::vector<std::string> described;
    if (DkDescribeLocation(location, DkExecutionContext(), describeOptions_, description, base) != 0)
        described.push_back(location.ToString());
    else
        described = SplitLines(description);
    if (text) {
        text->sourceLines = source;
        text->lines.resize(static_cast<size_t>(source));
        text->lines.insert(text->lines.end(), described.begin(), described.end());
    }
    return source + static_cast<int>(described.size());
}

// --- the function trace

void DbuTraceHelperEx::AddFunctionRow(int32_t entry) {
    DkLocation location;
    bool skipped = false, continuous = true;
    if (!provider_->GetEntryEx(static_cast<uint32_t>(entry), &location, nullptr, &skipped, &continuous) || skipped)
        return;
    const int32_t k = provider_->GetEntryKind(static_cast<uint32_t>(entry));
    const int32_t p = previousKind_;
    using P = DbuTraceDataProvider;
    bool add = false;
    if (k == P::kOpensLevel) {
        if (p == P::kCall) {
            depth_ += 2;
            add = true;
        } else if (p == P::kReturn) {
            add = true;
        } else if (p == P::kPlain || p == P::kSameLevel) {
            depth_ += 1;
            add = true;
        }
    } else {
        if (p == P::kCall) {
            depth_ += 1;
            add = true;
        } else if (p == P::kReturn) {
            depth_ -= 1;
            add = true;
        } else if (p == P::kSameLevel) {
            add = true;
        }
    }
    if (add) functionRows_.push_back({entry, depth_});
    previousKind_ = k == P::kOpensLevel ? int32_t(P::kPlain) : k;
}

bool DbuTraceHelperEx::BuildStep() {
    const int32_t count = provider_->GetEntryCount();
    const int32_t step = std::max(1, options_.functionTraceStep);
    const int32_t end = static_cast<int32_t>(std::min<int64_t>(count, int64_t(buildPosition_) + step));
    for (int32_t e = buildPosition_; e < end; ++e) AddFunctionRow(e);
    buildPosition_ = std::max(buildPosition_, end);
    functionChanged_ = true;
    if (buildPosition_ < count) return true;
    FinishBuilding();
    return false;
}

void DbuTraceHelperEx::FinishBuilding() {
    building_ = false;
    int32_t lowest = 0;
    for (const FunctionRow& r : functionRows_) lowest = std::min(lowest, r.depth);
    for (FunctionRow& r : functionRows_) r.depth -= lowest;
    depth_ -= lowest;
}

int DbuTraceHelperEx::FunctionRowOfEntry(int32_t entry) const {
    auto it = std::upper_bound(functionRows_.begin(), functionRows_.end(), entry,
                               [](int32_t e, const FunctionRow& r) { return e < r.entry; });
    return static_cast<int>(it - functionRows_.begin()) - 1;
}

std::string DbuTraceHelperEx::FunctionRowText(const FunctionRow& row, const DkLocation& location) {
    std::string text;
    if (describeOptions_.a != 0) text = location.ToString() + ":";
    text.append(static_cast<size_t>(std::max(0, row.depth)), ' ');
    const DkSymbol symbol = provider_->GetFunctionSymbolAt(location);
    if (!symbol.GetHandle()) return text + LoadStr(kUnknownFunctionText);
    text += symbol.GetQualifiedName();
    DkLocation start;
    if (symbol.GetLocation(start) && location.GetAddress() > start.GetAddress())
        text += " + " + std::to_string(location.GetAddress() - start.GetAddress());
    return text;
}

bool DbuTraceHelperEx::TakeFunctionTraceChanged() {
    const bool changed = functionChanged_;
    functionChanged_ = false;
    return changed;
}

// --- following the provider

bool DbuTraceHelperEx::Update() {
    int32_t added = 0, dropped = 0;
    const int32_t r = provider_->Poll(&added, &dropped);
    if (r == DbuTraceDataProvider::kReload)
        Rebuild(true);
    else if (r == DbuTraceDataProvider::kIncremental && (added != 0 || dropped != 0))
        IncrementalUpdate(added, dropped);
    else
        return false;
    ClearFindResults();
    return true;
}

void DbuTraceHelperEx::IncrementalUpdate(int32_t added, int32_t dropped) {
    if (dropped > 0) {
        // The first row of an entry that stays.
        int low = 0, high = RowCount();
        while (low < high) {
            const int mid = low + (high - low) / 2;
            if (Decoded(mid) < dropped)
                low = mid + 1;
            else
                high = mid;
        }
        rowMap_.erase(rowMap_.begin(), rowMap_.begin() + low);
        for (int32_t& v : rowMap_) v = v < 0 ? v + dropped : v - dropped;
        if (dropped % 2 != 0) entryParity_ = !entryParity_;
    }
    const int32_t n = provider_->GetEntryCount();
    for (int32_t e = std::max(0, n - added); e < n; ++e) rowMap_.push_back(~e);

    size_t gone = 0;
    while (gone < functionRows_.size() && functionRows_[gone].entry < dropped) ++gone;
    functionRows_.erase(functionRows_.begin(), functionRows_.begin() + static_cast<std::ptrdiff_t>(gone));
    if (gone % 2 != 0) functionParity_ = !functionParity_;
    for (FunctionRow& r : functionRows_) r.entry -= dropped;
    if (functionRows_.empty()) {
        depth_ = 0;
        previousKind_ = DbuTraceDataProvider::kSameLevel;
    }
    buildPosition_ = std::max(0, buildPosition_ - dropped);
    if (buildPosition_ < n) {
        building_ = true;
        functionChanged_ = true;
    }
}

bool DbuTraceHelperEx::OnIdle() {
    if (!building_ || DbuTraceTargetRunning()) {
        const bool processed = provider_->ProcessFragments();
        // Kept until the trace window takes it: a later empty pass must not
        // hide the arrival from it.
        fragmentsProcessed_ = fragmentsProcessed_ || processed;
        return processed;
    }
    return BuildStep();
}

bool DbuTraceHelperEx::TakeFragmentsProcessed() {
    const bool processed = fragmentsProcessed_;
    fragmentsProcessed_ = false;
    return processed;
}
