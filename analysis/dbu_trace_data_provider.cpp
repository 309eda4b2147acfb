/*
 * Supplies the fallback behaviour a trace provider inherits, a remapper that answers with a stored
 * location, and a wrapper that turns trace changes into coverage counts. Changes reach the wrapper
 * by two paths, Poll from a reader and OnNotify at a stop; both poll the wrapped provider and pass
 * new entries through Feed. They share position_, the index of the first entry not yet taken in,
 * and the pending counts, which carry what a stop consumed to the next Poll. Since polling uses up
 * the changes, the wrapped provider must be polled through the wrapper alone.
 */
#include "analysis/dbu_trace_data_provider.h"

#include "analysis/dbu_code_coverage.h"
#include "foundation/dbu_delayed_progress.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_source.h"

namespace {

// Kernel slot answering whether a context still stands for a live frame.

enum : int { kCoverageProgressText = 25707 };

// Borrowed pointers, set together and cleared together; the wrapper owns the objects behind the
// other two.
DbuCodeCoverage* g_coverage = nullptr;
DbuTraceDataProviderWithCodeCoverage* g_wrapper = nullptr;
DbuTraceDataProvider* g_wrapped = nullptr;

}  // namespace

// --- remapper

DbuSimpleTraceRemapper::DbuSimpleTraceRemapper() : location_(), context_(DkExecutionContext()) {}

// Memory comes from the context stored at construction. SetLocation never replaces it, so choosing
// another trace entry moves the location but not the source of the memory.
int16_t DbuSimpleTraceRemapper::ReadMemory(const DkLocation& location, uint32_t w1, uint32_t w2, uint32_t w3) {
    if (context_.IsEmpty()) return -1;
    return context_.ReadMemory(location, w1, w2, 8, w3);
}

int16_t DbuSimpleTraceRemapper::WriteMemory(const DkLocation&, uint32_t, uint32_t, uint32_t) { return -1; }

int16_t DbuSimpleTraceRemapper::GetLocation(DkLocation& out) {
    out = location_;
    return 0;
}

int16_t DbuSimpleTraceRemapper::SetLocation(const DkLocation& location) {
    location_ = location;
    return 0;
}

// The empty check comes first, so the kernel is asked only about a context that has been set; one
// that is set may still have stopped being valid.
bool DbuSimpleTraceRemapper::IsValid() {
    if (context_.IsEmpty()) return false;
    return DkKernelSlot<int (*)(DkHandle)>(DkKernelFunctions_1::kContextIsValid)(context_.GetHandle()) != 0;
}

// --- provider defaults

int32_t DbuTraceDataProvider::Poll(int32_t*, int32_t*) { return kReload; }

bool DbuTraceDataProvider::Enable(bool) { return true; }

// Only the latest remapper follows RemapEntry. An earlier one is not freed here and keeps its last
// location.
DbuSimpleTraceRemapper* DbuTraceDataProvider::CreateRemapper() {
    remapper_ = new DbuSimpleTraceRemapper();
    return remapper_;
}

// True means the entry could be read, even when no remapper exists to move. On failure the
// remapper stays at its former location.
bool DbuTraceDataProvider::RemapEntry(uint32_t index) {
    DkLocation location;
    if (!GetEntry(index, &location, nullptr, nullptr)) return false;
    if (remapper_) remapper_->SetLocation(location);
    return true;
}

int32_t DbuTraceDataProvider::GetColumns(std::vector<DbuTraceColumn>*) { return 0; }

// The outputs are left untouched, so the caller must fill in its own values beforehand.
void DbuTraceDataProvider::GetLocationColumn(DkLocationDescribeOptions*, int32_t*, std::string*, int32_t*) {}

int32_t DbuTraceDataProvider::GetEntryKind(uint32_t) { return kPlain; }

DkSymbol DbuTraceDataProvider::GetFunctionSymbolAt(const DkLocation& location) {
    std::vector<DkBlock> blocks;
    // Block information is tried first; only the front block counts. If it yields no function, the
    // search falls through to the symbols of the enclosing scopes.
    if (DkGetBlocksAtLocation(location, blocks) == 0 && !blocks.empty()) {
        DkCodeRange range = blocks.front().GetCodeRange();
        if (range.GetHandle()) {
            DkFunctionSymbol function = range.GetFunction();
            if (function.GetHandle()) return function;
        }
    }
    DkLocation scope;
    bool found = DkGetScopeLocation(location, true, false, scope);
    // Works from one scope to the next and stops at the first match, so a label found in an
    // earlier scope wins over a function in a later one.
    while (found) {
        std::vector<DkSymbol> symbols;
        DkGetSymbolsAt(symbols, scope);
        for (const DkSymbol& symbol : symbols) {
            if (symbol.GetFlag()) continue;
            DkFunctionSymbol function = symbol.AsFunctionSymbol();
            if (function.GetHandle()) return function;
            DkAsmLabelSymbol label = symbol.AsAsmLabelSymbol();
            // Labels alone pass the name filter; a function symbol is returned without asking it.
            if (label.GetHandle() && !IsFunctionNameHidden(label.GetQualifiedName())) return label;
        }
        DkLocation outer;
        found = DkGetScopeLocation(scope, true, true, outer);
        scope = outer;
    }
    return DkSymbol();
}

bool DbuTraceDataProvider::IsFunctionNameHidden(const std::string&) { return false; }

uint32_t DbuTraceDataProvider::NextUnskippedEntry(uint32_t index) {
    const int64_t count = GetEntryCount();
    // Counted in 64 bits because index + 1 would wrap to 0 for the largest 32-bit index and
    // restart the search at the oldest entry.
    for (int64_t j = int64_t(index) + 1; j < count; ++j) {
        DkLocation location;
        bool skipped = false;
        if (!GetEntry(uint32_t(j), &location, nullptr, &skipped)) return index;
        if (!skipped) return uint32_t(j);
    }
    return index;
}

uint32_t DbuTraceDataProvider::PrevUnskippedEntry(uint32_t index) {
    // j stays one above the entry read, so the unsigned counter never passes below 0. From index
    // 3, with entry 2 skipped and entry 1 not, the answer is 1; from index 0 nothing is read.
    for (uint32_t j = index; j > 0; --j) {
        DkLocation location;
        bool skipped = false;
        if (!GetEntry(j - 1, &location, nullptr, &skipped)) return index;
        if (!skipped) return j - 1;
    }
    return index;
}

void DbuTraceDataProvider::SaveSettings(IfPersistentStorage*) {}
void DbuTraceDataProvider::LoadSettings(IfPersistentStorage*) {}

// --- the coverage wrapper

DbuTraceDataProviderWithCodeCoverage::DbuTraceDataProviderWithCodeCoverage(DbuTraceDataProvider* wrapped)
    : wrapped_(wrapped), coverage_(new DbuCodeCoverage(false)) {
    g_wrapper = this;
    g_wrapped = wrapped;
    g_coverage = coverage_;
}

DbuTraceDataProviderWithCodeCoverage::~DbuTraceDataProviderWithCodeCoverage() {
    delete wrapped_;
    delete coverage_;
    // Only our own publications go: a newer wrapper may have replaced them.
    if (g_wrapper == this) {
        g_wrapper = nullptr;
        g_wrapped = nullptr;
        g_coverage = nullptr;
    }
}

// Takes the half-open range [first, end). A negative first arises when more entries were dropped
// than had been taken in; those are gone, so feeding starts at 0. Without the clamp the casts
// below would turn it into a huge index.
void DbuTraceDataProviderWithCodeCoverage::Feed(int64_t first, int64_t end) {
    if (first < 0) first = 0;
    if (end <= first) return;
    DbuDelayedProgressBar bar(LoadStr(kCoverageProgressText), uint64_t(first), uint64_t(end), 1, 10, false);
    for (int64_t i = first; i < end; ++i) {
        DkLocation location;
        bool skipped = false;
        // An unreadable entry is passed over and the rest are still fed.
        if (!wrapped_->GetEntry(uint32_t(i), &location, nullptr, &skipped)) continue;
        if (!skipped) coverage_->Add(location.GetAddress(), 1);
        bar.Step(uint64_t(i + 1));
    }
}

int32_t DbuTraceDataProviderWithCodeCoverage::Poll(int32_t* added, int32_t* dropped) {
    int32_t r = wrapped_->Poll(added, dropped);
    // Leaves early with the pending counts and the reset flag intact, so a later Poll can still
    // report them.
    if (r == kUnknown) return kUnknown;
    // A reload restarts the count: everything held is reported as added, which already covers what
    // earlier stops had put aside.
    if (r == kReload) {
        *added = wrapped_->GetEntryCount();
        *dropped = 0;
        position_ = 0;
        pendingAdded_ = 0;
        pendingDropped_ = 0;
    }
    if (coverage_->IsEnabled()) {
        // Drops shift the remaining entries down, so the position moves before feeding. With
        // position 100, 30 dropped and 50 added, entries 70 to 119 are fed and the position
        // becomes 120.
        position_ -= *dropped;
        Feed(position_, int64_t(position_) + *added);
        position_ += *added;
    } else {
        // Nothing is fed, but the position keeps up with the entries held:
        // once coverage is on, only what arrives from then on is fed, until
        // a reload feeds every entry held.
        position_ = wrapped_->GetEntryCount();
    }
    // What a stop took in is the window's to hear, coverage on or off.
    *added += pendingAdded_;
    *dropped += pendingDropped_;
    // Cleared once reported, or the window would count them twice. If a stop took in 40 entries
    // and 5 came later, this Poll feeds 5 but reports 45.
    pendingAdded_ = 0;
    pendingDropped_ = 0;
    // A reload seen at a stop has been used up there, so it is answered here once, even if the
    // wrapped provider now reports only an increment.
    if (resetPending_) {
        resetPending_ = false;
        return kReload;
    }
    return r;
}

void DbuTraceDataProviderWithCodeCoverage::OnNotify(int event) {
    if (event != 0) return;
    // Polled with coverage off too: a run made while it was off is taken in
    // at its stop, so switching it on later does not feed that run; only a
    // reload with coverage on does, as it feeds every entry still held.
    const bool feed = coverage_->IsEnabled();
    int32_t added = 0, dropped = 0;
    const int32_t r = wrapped_->Poll(&added, &dropped);
    if (r == kReload) {
        resetPending_ = true;
        pendingDropped_ = 0;
        const int32_t count = wrapped_->GetEntryCount();
        if (feed) Feed(0, count);
        // Everything held has been taken in: later feeds start after it.
        position_ = count;
    } else if (r == kIncremental) {
        // Same arithmetic as in Poll. An unknown answer reaches neither branch and changes
        // nothing.
        if (feed) {
            position_ -= dropped;
            Feed(position_, int64_t(position_) + added);
            position_ += added;
        } else {
            position_ = wrapped_->GetEntryCount();
        }
        // Summed, since several stops may pass before the window polls.
        pendingAdded_ += added;
        pendingDropped_ += dropped;
    }
}

int32_t DbuTraceDataProviderWithCodeCoverage::GetEntryCount() { return wrapped_->GetEntryCount(); }
bool DbuTraceDataProviderWithCodeCoverage::GetEntry(uint32_t index, DkLocation* location,
                                                    std::vector<std::string>* cells, bool* skipped) {
    return wrapped_->GetEntry(index, location, cells, skipped);
}
void DbuTraceDataProviderWithCodeCoverage::GetWindowOptions(DbuTraceWindowOptions* out) {
    wrapped_->GetWindowOptions(out);
}
// Coverage counts and position_ stay as they are. The next poll brings the position down through
// the dropped count or a reload: position 100 with 100 dropped gives 0.
int32_t DbuTraceDataProviderWithCodeCoverage::Clear() { return wrapped_->Clear(); }
bool DbuTraceDataProviderWithCodeCoverage::CanUserEnable() { return wrapped_->CanUserEnable(); }
// Speaks of the wrapped trace; the coverage has its own switch, which Poll and OnNotify read.
bool DbuTraceDataProviderWithCodeCoverage::IsEnabled() { return wrapped_->IsEnabled(); }
bool DbuTraceDataProviderWithCodeCoverage::Enable(bool on) { return wrapped_->Enable(on); }
// The wrapped provider remembers the remapper, so RemapEntry must be forwarded as well; the
// wrapper's own remapper_ stays null.
DbuSimpleTraceRemapper* DbuTraceDataProviderWithCodeCoverage::CreateRemapper() { return wrapped_->CreateRemapper(); }
bool DbuTraceDataProviderWithCodeCoverage::RemapEntry(uint32_t index) { return wrapped_->RemapEntry(index); }
int32_t DbuTraceDataProviderWithCodeCoverage::GetColumns(std::vector<DbuTraceColumn>* out) {
    return wrapped_->GetColumns(out);
}
void DbuTraceDataProviderWithCodeCoverage::GetLocationColumn(DkLocationDescribeOptions* options, int32_t* position,
                                                             std::string* title, int32_t* width) {
    wrapped_->GetLocationColumn(options, position, title, width);
}
bool DbuTraceDataProviderWithCodeCoverage::HasFunctionTrace() { return wrapped_->HasFunctionTrace(); }
int32_t DbuTraceDataProviderWithCodeCoverage::GetEntryKind(uint32_t index) { return wrapped_->GetEntryKind(index); }
// Forwarded whole, so that the search uses the wrapped provider's own name filter.
DkSymbol DbuTraceDataProviderWithCodeCoverage::GetFunctionSymbolAt(const DkLocation& location) {
    return wrapped_->GetFunctionSymbolAt(location);
}
bool DbuTraceDataProviderWithCodeCoverage::IsFunctionNameHidden(const std::string& name) {
    return wrapped_->IsFunctionNameHidden(name);
}
uint32_t DbuTraceDataProviderWithCodeCoverage::NextUnskippedEntry(uint32_t index) {
    return wrapped_->NextUnskippedEntry(index);
}
uint32_t DbuTraceDataProviderWithCodeCoverage::PrevUnskippedEntry(uint32_t index) {
    return wrapped_->PrevUnskippedEntry(index);
}
bool DbuTraceDataProviderWithCodeCoverage::BlocksFind() { return wrapped_->BlocksFind(); }
bool DbuTraceDataProviderWithCodeCoverage::BlocksSave() { return wrapped_->BlocksSave(); }
bool DbuTraceDataProviderWithCodeCoverage::EditSettings() { return wrapped_->EditSettings(); }
void DbuTraceDataProviderWithCodeCoverage::SaveSettings(IfPersistentStorage* storage) {
    wrapped_->SaveSettings(storage);
}
void DbuTraceDataProviderWithCodeCoverage::LoadSettings(IfPersistentStorage* storage) {
    wrapped_->LoadSettings(storage);
}

// The pointers are good only while the wrapper lives, so ask again instead of storing them.
DbuCodeCoverage* DbuGetCodeCoverage() { return g_coverage; }
DbuTraceDataProviderWithCodeCoverage* DbuGetCoverageTraceProvider() { return g_wrapper; }
DbuTraceDataProvider* DbuGetCoverageWrappedProvider() { return g_wrapped; }
