/*
 * Keeps one trace's row map and function trace in step with its provider and works out how many
 * rows an entry takes. Update polls the provider, then either rebuilds everything or drops and
 * appends entries, which enter the row map unexpanded. OnIdle shares idle time between the
 * provider's fragments and the building of function rows. The trace's settings are loaded on
 * construction and stored on destruction.
 */
#include "listwindows/dbu_trace_helper_ex.h"

#include <algorithm>

#include "foundation/dbu_notify.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_source.h"
#include "listwindows/dbu_trace_find.h"
#include "listwindows/dbu_trace_windows.h"
#include "platform/ide/corvane_storage.h"

namespace {
// Lines of a text; a closing line break ends the last line, it opens none.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            // An empty text gives one empty line, so the result has at least one. For "a\nb\n"
            // start ends at 4, the text's size, and nothing follows "b".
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
      DbuTraceHelperBase(provider, false),
      provider_(provider),
      client_(extra ? "FULL_TRACE2" : "FULL_TRACE1", extra ? "TRACE_FOR_TRACE2" : "TRACE_FOR_TRACE1", caption),
      extra_(extra) {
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
    // Both factories go before the subscriber; left to the members' own destruction, the reverse
    // order of declaration would delete the subscriber first.
    functionFactory_.reset();
    subscriber_.reset();
    // Comes after the windows are closed, so that the provider is left without a pointer to one of
    // them.
    if (provider_) provider_->SetTraceWindow(nullptr);
}

bool DbuTraceHelperEx::ReadEntry(int32_t entry, DkLocation* location, bool* skipped) {
    bool continuous = true;
    return provider_->GetEntryEx(static_cast<uint32_t>(entry), location, nullptr, skipped, &continuous);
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
        DbuClearExtraFindResults();
    else
        DbuClearMainFindResults();
}

// --- trace-window rows

int DbuTraceHelperEx::EntryLines(const DkLocation& location, EntryText* text) {
    int source = 0;
    if (showSource_) {
        std::vector<DkBlock> blocks;
        if (DkGetBlocksAtLocation(location, blocks) == 0 && !blocks.empty()) {
            const DkCodeRange range = blocks.front().GetCodeRange();
            DkSourceRange sourceRange;
            // Source lines count only when the first block's range is located exactly at the
            // entry; other entries show their description alone.
            if (range.GetHandle() && range.GetLocation() == location && range.GetSourceRange(sourceRange)) {
                const int64_t lines =
                    int64_t(sourceRange.GetEnd().GetLine()) - int64_t(sourceRange.GetStart().GetLine()) + 1;
                source = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(lines, 10000)));
                if (text && source > 0) {
                    std::string all;
                    sourceRange.GetLineText(all);
                    text->lines = SplitLines(all);
                    // Pads or cuts the text to the counted lines: the number of rows must be the
                    // same whether or not texts are asked for.
                    text->lines.resize(static_cast<size_t>(source));
                }
            }
        }
    }
    std::string description;
    DkLocation base;
    std::vector<std::string> described;
    // A failed description falls back to one line with the bare location; as SplitLines never
    // answers nothing, an entry gets at least one row.
    if (DkDescribeLocation(location, DkExecutionContext(), describeOptions_, description, base) != 0)
        described.push_back(location.ToString());
    else
        described = SplitLines(description);
    if (text) {
        text->sourceLines = source;
        // With no source this empties whatever lines the caller's text already held.
        text->lines.resize(static_cast<size_t>(source));
        text->lines.insert(text->lines.end(), described.begin(), described.end());
    }
    return source + static_cast<int>(described.size());
}

// --- the function trace

bool DbuTraceHelperEx::BuildStep() {
    const bool more = BuildFunctionRows();
    functionChanged_ = true;
    if (more) return true;
    FinishBuilding();
    return false;
}

void DbuTraceHelperEx::FinishBuilding() {
    building_ = false;
    ShiftDepths();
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
    // Dropping renumbers the remaining entries, so it has to precede the comparison with n, which
    // counts in the new numbering.
    if (dropped > 0) DropRows(dropped);
    const int32_t n = provider_->GetEntryCount();
    // Entries the map already has (rows rebuilt since the poll) are not
    // appended twice.
    const int32_t first = std::max(n - added, rowMap_.empty() ? 0 : Decoded(rowMap_.size() - 1) + 1);
    // With n 100, added 10 and a map ending at entry 94, first is 95 and not 90. Entries are
    // stored as ~e, so even entry 0 has a negative form, -1.
    for (int32_t e = std::max(0, first); e < n; ++e) rowMap_.push_back(~e);
    DropFunctionRows(dropped, n);
}

bool DbuTraceHelperEx::OnIdle() {
    // A running target puts fragments first even while building; otherwise building takes the idle
    // time until it is done.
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
