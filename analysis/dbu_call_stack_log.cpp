/*
 * Turns a stream of calls, other entries and returns into one flat list of records and builds
 * timeline rows from that list on demand. The feeding methods link records by index: an entry
 * keeps its enclosing call, and a return fills in the match of the call it closes. OnFunctionEntry
 * renames the innermost open call, so it has to come after that call's entry. Records must arrive
 * in rising or equal cycles, because the cycle lookups use binary search. Feeding and reading
 * share one recursive lock, while the recording and changed flags are atomics that are read
 * without it.
 */
#include "analysis/dbu_call_stack_log.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "analysis/dbu_feature.h"
#include "analysis/dbu_function_record.h"
#include "analysis/dbu_trace_data_provider.h"
#include "analysis/dbu_trace_data_provider_ex.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_symbol.h"
#include "platform/ide/corvane_storage.h"

namespace {
const char* const kStorage = "Debug";
const char* const kSection = "CallStackLog";
const char* const kEnabledKey = "Enabled";
const char* const kFeature = "FULL_TRACE1";
const char* const kClient = "CALL_STACK";
const char* const kGap = ":";
// Indices are 16 bits wide; a full table names every further pc "<unknown>"
// rather than wrapping onto the names already handed out.
constexpr size_t kMaxNames = 0x10000;

// Set once the log is built, cleared when it goes at unload.
std::atomic<DbuCallStackLog*> g_log{nullptr};

using Record = DbuCallStackRecord;

// Both kinds of entry open a level and are handled alike in the graph; only the segment's isCall
// flag tells them apart.
bool IsEntry(const Record& r) { return r.kind != Record::kReturn; }

std::string HexOffset(uint64_t offset) {
    std::ostringstream text;
    text << "0x" << std::hex << offset;
    return text.str();
}
}  // namespace

// Names of traced pcs and of function records, each kept once.
class NameTable {
public:
    NameTable() { Clear(); }

    void Clear() {
        // Index 0 is the fallback name and must exist before any lookup: a full table answers it,
        // and it also names placeholders and returns that lead into no recorded call.
        names_.assign(1, LoadStr(25818));
        byPc_.clear();
        byRecord_.clear();
        known_.clear();
    }
    void SetSource(int zone, DbuTraceDataProvider* provider) {
        zone_ = zone;
        provider_ = provider;
    }

    uint16_t PcName(uint32_t pc) {
        auto it = byPc_.find(pc);
        if (it != byPc_.end()) return it->second;
        const uint16_t index = Append(LocationText(pc));
        // The index is cached even when it is 0, so a pc refused by a full table does not cost a
        // symbol lookup on each later call.
        byPc_[pc] = index;
        return index;
    }
    uint16_t FunctionName(const DbuFunctionRecord* record) {
        auto it = byRecord_.find(record);
        if (it != byRecord_.end()) return it->second;
        const uint16_t index = Append(record->GetNameText());
        byRecord_[record] = index;
        // Index 0 stays out of the known set, since the fallback text does not come from the
        // record.
        if (index != 0) known_.insert(index);
        return index;
    }
    std::string Text(int index, bool* known) const {
        if (index < 0 || size_t(index) >= names_.size()) {
            if (known) *known = false;
            return "<?>";
        }
        if (known) *known = known_.count(uint16_t(index)) > 0;
        return names_[size_t(index)];
    }

private:
    uint16_t Append(const std::string& name) {
        // Index 65535 is the last that fits in 16 bits; the append after it gets 0.
        if (names_.size() >= kMaxNames) return 0;
        names_.push_back(name);
        return uint16_t(names_.size() - 1);
    }
    // A pc at the function's start, or in a function whose start cannot be had, gives the bare
    // name. Inside a function the offset is added in hex: pc 0x10a with start 0x100 gives "[name +
    // 0xa]". Without a function symbol the location itself is shown in brackets.
    std::string LocationText(uint32_t pc) const {
        const DkLocation location(zone_, pc);
        const DkSymbol function = provider_ ? provider_->GetFunctionSymbolAt(location) : DkSymbol();
        if (!function.GetHandle()) return "[" + location.ToString() + "]";
        const std::string name = function.GetName();
        DkLocation start;
        if (!function.GetLocation(start) || start.GetAddress() == pc) return name;
        return "[" + name + " + " + HexOffset(pc - start.GetAddress()) + "]";
    }

    std::vector<std::string> names_;
    std::map<uint32_t, uint16_t> byPc_;
    std::map<const DbuFunctionRecord*, uint16_t> byRecord_;
    std::set<uint16_t> known_;
    int zone_ = 0;
    DbuTraceDataProvider* provider_ = nullptr;
};

struct DbuCallStackLog::Impl : public DkNotifySubscriber {
    explicit Impl(DbuCallStackLog* owner_) : owner(owner_), client(kFeature, kClient, LoadStr(25817)) {}
    void OnNotify(int event) override { owner->OnNotify(event); }

    DbuCallStackLog* owner;
    DbuFeatureClient client;
    std::vector<Record> records;
    NameTable names;
    // Holds, for each open entry, the value current had before it; it is empty exactly when
    // current is -1.
    std::vector<int> open;
    int current = -1;
    int zone = 0;
    // Both limits start at 0, so level 0 is always inside the span: calls at depths 2 and 3 alone
    // still give 0 to 3.
    int16_t lowest = 0;
    int16_t highest = 0;
    std::atomic<bool> changed{false};
    // The client's state as last set here; the feature registry belongs to
    // the host's thread, the buffer thread reads this.
    std::atomic<bool> recording{false};
    // Recursive because the trace consumer holds it for a whole fragment while the feeding methods
    // take it again, as Reset does inside OnNotify.
    GeRecursiveMutex lock;

    void Depths(int16_t depth) {
        lowest = std::min(lowest, depth);
        highest = std::max(highest, depth);
    }
    // Opens a level. The old current becomes both the record's parent and the value a return
    // restores, so it must be used before it is overwritten. Two nested entries at indices 0 and 1
    // leave open as -1, 0 and current at 1.
    void Append(uint64_t cycle, uint32_t pc, int16_t depth, int16_t kind) {
        Record r{cycle, current, -1, pc, depth, names.PcName(pc), kind};
        records.push_back(r);
        open.push_back(current);
        current = int(records.size() - 1);
        Depths(depth);
        changed = true;
    }
    // Index of the last record with cycle <= t, or -1.
    int LastAtOrBefore(uint64_t t) const {
        // Among records of equal cycle this finds the last: with cycles 10, 20, 20, 30 and t = 20
        // the bound is index 3 and the answer 2.
        auto it = std::upper_bound(records.begin(), records.end(), t,
                                   [](uint64_t value, const Record& r) { return value < r.cycle; });
        return int(it - records.begin()) - 1;
    }
};

// --- creation and settings

DbuCallStackLog& DbuCallStackLog::Instance() {
    static DbuCallStackLog log;
    return log;
}

DbuCallStackLog* DbuCallStackLog::IfRecording() {
    // Never built from here: building registers the client row and the
    // kernel subscriber, which belong to the host's thread, and the buffer
    // thread asks. Not built yet, or gone at unload: nothing records.
    DbuCallStackLog* log = g_log.load(std::memory_order_acquire);
    return log && log->impl_->recording.load() ? log : nullptr;
}

DbuCallStackLog::DbuCallStackLog() : impl_(new Impl(this)) {
    // Settings are loaded before the pointer is published, so a thread that sees the log also sees
    // its stored recording state.
    LoadSettings();
    g_log.store(this, std::memory_order_release);
}

DbuCallStackLog::~DbuCallStackLog() {
    // The pointer is withdrawn first so that later IfRecording calls answer null; saving still
    // needs the client inside impl_, so the delete comes last.
    g_log.store(nullptr, std::memory_order_release);
    SaveSettings();
    delete impl_;
}

void DbuCallStackLog::LoadSettings() {
    IfPersistentStorage* storage = IfPersistentStorage::GetStorage(kStorage);
    int value = 0;
    if (storage && storage->Load(kSection, kEnabledKey, value)) {
        impl_->client.Activate(value != 0);
        // Takes the state the client reports, not the one asked for. With no stored value neither
        // is touched.
        impl_->recording = impl_->client.IsActive();
    }
}

void DbuCallStackLog::SaveSettings() {
    IfPersistentStorage* storage = IfPersistentStorage::GetStorage(kStorage);
    if (!storage) return;
    storage->DeleteSection(kSection);
    storage->Store(kSection, kEnabledKey, impl_->client.IsActive() ? 1 : 0);
}

bool DbuCallStackLog::Enable(bool on) {
    const bool result = impl_->client.Activate(on);
    impl_->recording = impl_->client.IsActive();
    impl_->changed = true;
    return result;
}

bool DbuCallStackLog::IsEnabled() const { return impl_->client.IsActive(); }
bool DbuCallStackLog::GetChanged() const { return impl_->changed.load(); }
void DbuCallStackLog::SetChanged(bool changed) { impl_->changed = changed; }

// --- feeding

GeRecursiveMutex& DbuCallStackLog::Mutex() { return impl_->lock; }

void DbuCallStackLog::SetZone(int zone) {
    GeRecursiveScopedLock lock(impl_->lock);
    impl_->zone = zone;
    // Until this runs the table has no provider, and pcs are named by their bracketed location.
    impl_->names.SetSource(zone, DbuGetMainTraceProvider());
}

void DbuCallStackLog::Reset() {
    GeRecursiveScopedLock lock(impl_->lock);
    // The open list and current hold indices into records, so all three must be emptied together.
    // Cached names survive, as they do not depend on the records.
    impl_->records.clear();
    impl_->open.clear();
    impl_->current = -1;
    impl_->lowest = impl_->highest = 0;
    impl_->changed = true;
}

void DbuCallStackLog::OnCall(uint64_t cycle, uint32_t pc, int16_t depth) {
    GeRecursiveScopedLock lock(impl_->lock);
    impl_->Append(cycle, pc, depth, Record::kCall);
}

void DbuCallStackLog::OnOtherEntry(uint64_t cycle, uint32_t pc, int16_t depth) {
    GeRecursiveScopedLock lock(impl_->lock);
    impl_->Append(cycle, pc, depth, Record::kOtherEntry);
}

void DbuCallStackLog::OnReturn(uint64_t cycle, uint32_t pc, int16_t depth) {
    GeRecursiveScopedLock lock(impl_->lock);
    Impl& m = *impl_;
    const int index = int(m.records.size());
    // The index is taken before the return is appended, so it is the position the return will get.
    if (m.current != -1) m.records[size_t(m.current)].match = index;
    uint16_t name = 0;
    if (!m.open.empty()) {
        // The return record gets the call returned into as its parent and name. After entries 0
        // and 1, a return becomes record 2, sets match of record 1 to 2 and has parent 0. A return
        // with nothing open is still logged, with parent -1 and name 0.
        m.current = m.open.back();
        m.open.pop_back();
        if (m.current != -1) name = m.records[size_t(m.current)].name;
    }
    m.records.push_back(Record{cycle, m.current, -1, pc, depth, name, Record::kReturn});
    m.Depths(depth);
    m.changed = true;
}

void DbuCallStackLog::OnFunctionEntry(const DbuFunctionRecord* record) {
    GeRecursiveScopedLock lock(impl_->lock);
    Impl& m = *impl_;
    // Replaces the name derived from the pc. Returns logged later into this call copy the new
    // name; earlier ones keep the old.
    if (m.current != -1 && record) m.records[size_t(m.current)].name = m.names.FunctionName(record);
    m.changed = true;
}

void DbuCallStackLog::OnNotify(int event) {
    if (event != 2) return;
    GeRecursiveScopedLock lock(impl_->lock);
    Reset();
    // A reload may put other code at the same pcs; no record names
    // anything any more, so the names are looked up afresh.
    impl_->names.Clear();
}

// --- reading

bool DbuCallStackLog::IsEmpty() {
    GeRecursiveScopedLock lock(impl_->lock);
    return impl_->records.empty();
}

int DbuCallStackLog::GetDepthSpan() {
    GeRecursiveScopedLock lock(impl_->lock);
    return impl_->highest - impl_->lowest;
}

void DbuCallStackLog::GetBounds(uint64_t* first, uint64_t* last) {
    GeRecursiveScopedLock lock(impl_->lock);
    const auto& r = impl_->records;
    *first = r.empty() ? 0 : r.front().cycle;
    *last = r.empty() ? 0 : r.back().cycle;
}

bool DbuCallStackLog::NextEventCycle(uint64_t t, uint64_t* out, bool inclusive) {
    GeRecursiveScopedLock lock(impl_->lock);
    const auto& r = impl_->records;
    const int at = impl_->LastAtOrBefore(t);
    // A time before the first record has that record as its next event, inclusive or not.
    if (at < 0) {
        if (r.empty()) return false;
        *out = r.front().cycle;
        return true;
    }
    if (r[size_t(at)].cycle == t && inclusive) {
        *out = t;
        return true;
    }
    if (size_t(at) + 1 >= r.size()) return false;
    *out = r[size_t(at) + 1].cycle;
    return true;
}

bool DbuCallStackLog::PreviousEventCycle(uint64_t t, uint64_t* out, bool inclusive) {
    GeRecursiveScopedLock lock(impl_->lock);
    const auto& r = impl_->records;
    for (int i = impl_->LastAtOrBefore(t); i >= 0; --i) {
        if (r[size_t(i)].cycle == t) {
            // Several records can share cycle t, so the exclusive search steps over all of them:
            // with 10, 20, 20 and t = 20 it answers 10, the inclusive one 20.
            if (!inclusive) continue;
            *out = t;
            return true;
        }
        *out = r[size_t(i)].cycle;
        return true;
    }
    return false;
}

bool DbuCallStackLog::EventAt(uint64_t t, uint64_t* cycle, DkLocation* location) {
    GeRecursiveScopedLock lock(impl_->lock);
    const int at = impl_->LastAtOrBefore(t);
    if (at < 0) return false;
    const Record& r = impl_->records[size_t(at)];
    if (cycle) *cycle = r.cycle;
    if (location) *location = DkLocation(impl_->zone, r.pc);
    return true;
}

std::string DbuCallStackLog::NameText(int index, bool* known) {
    GeRecursiveScopedLock lock(impl_->lock);
    return impl_->names.Text(index, known);
}

std::vector<DbuCallStackRecord> DbuCallStackLog::Records() {
    GeRecursiveScopedLock lock(impl_->lock);
    return impl_->records;
}

int DbuCallStackLog::GetGraphRows(uint64_t from, uint64_t to, std::vector<DbuCallStackRow>& rows, uint64_t* last) {
    GeRecursiveScopedLock lock(impl_->lock);
    const Impl& m = *impl_;
    const auto& recs = m.records;
    // The lowest depth is the base level and gets no row: limits 0 and 3 give three rows, for
    // calls at depths 1, 2 and 3.
    const int count = m.highest - m.lowest;
    rows.assign(size_t(std::max(count, 0)), DbuCallStackRow());
    if (last) *last = recs.empty() ? 0 : recs.back().cycle;
    if (recs.empty() || count <= 0) return int(rows.size());
    const uint64_t lastCycle = recs.back().cycle;

    // The row of a call at depth d is d - lowest - 1; a return to depth d
    // closes a call of row d - lowest.
    auto segmentOf = [&](const Record& r) {
        bool known = false;
        std::string name = m.names.Text(r.name, &known);
        return DbuCallStackSegment{r.cycle, 0, name, known, r.kind == Record::kCall};
    };
    // Cycle of the last return to the level of row before record end, else 0.
    auto lastReturnAt = [&](int row, size_t end) -> uint64_t {
        // Searches backwards and leaves out end itself, so the record being handled is not found
        // as its own predecessor.
        for (size_t i = end; i-- > 0;)
            if (recs[i].kind == Record::kReturn && recs[i].depth == m.lowest + row) return recs[i].cycle;
        return 0;
    };
    // Cycle of the first call into row at or after record begin, else last.
    auto nextCallInto = [&](int row, size_t begin) -> uint64_t {
        for (size_t i = begin; i < recs.size(); ++i)
            if (IsEntry(recs[i]) && recs[i].depth == m.lowest + row + 1) return recs[i].cycle;
        return lastCycle;
    };

    // The open calls at from, outermost first; a placeholder for a level
    // whose call lies before the log.
    const DbuCallStackSegment placeholder{0, 0, m.names.Text(0, nullptr), false, true};
    std::vector<DbuCallStackSegment> stack;  // innermost first
    const int r = m.LastAtOrBefore(from);
    size_t walk;
    if (r >= 0) {
        const Record& at = recs[size_t(r)];
        // A return's parent is the call it returned into, so either way the chain starts at the
        // innermost call open after record r. If the chain is shorter than the record's depth, the
        // outer levels are filled with placeholders.
        int i = IsEntry(at) ? r : at.parent;
        // A parent always comes before its child: the chain ends.
        while (i >= 0 && int(stack.size()) < count) {
            // The end stays 0 here; the walk below fills it in when it meets the closing return.
            stack.push_back(segmentOf(recs[size_t(i)]));
            i = recs[size_t(i)].parent;
        }
        while (int(stack.size()) < at.depth - m.lowest) stack.push_back(placeholder);
        walk = size_t(r) + 1;
    } else {
        const Record& first = recs.front();
        // Levels open before the first record: an entry at depth d has already added its own
        // level, a return to d has just removed one. With lowest 0, an entry at depth 3 and a
        // return to depth 1 both give 2.
        const int n = first.depth - m.lowest + (IsEntry(first) ? -1 : 1);
        for (int k = 0; k < n; ++k) stack.push_back(placeholder);
        walk = 0;
    }
    if (int(stack.size()) > count) stack.resize(size_t(count));
    int current = -1;
    // The stack is innermost first, so it is read in reverse to put the outermost call in row 0.
    // Afterwards current is the row of the innermost open call, or -1.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) rows[size_t(++current)].push_back(*it);

    // Returns without a recorded call can take current below 0, so it is checked before it indexes
    // a row.
    auto valid = [&](int row) { return row >= 0 && row < count; };
    for (; walk < recs.size() && recs[walk].cycle < to; ++walk) {
        const Record& rec = recs[walk];
        if (rec.kind == Record::kReturn) {
            if (valid(current) && !rows[size_t(current)].empty()) rows[size_t(current)].back().end = rec.cycle;
            --current;
            continue;
        }
        ++current;
        if (!valid(current)) continue;
        DbuCallStackRow& row = rows[size_t(current)];
        // A gap begins where the row's last segment ended. In a row with no segment yet, it begins
        // at the last return to that level, or at 0.
        const uint64_t gapStart = row.empty() ? lastReturnAt(current, walk) : row.back().end;
        row.push_back(DbuCallStackSegment{gapStart, rec.cycle, kGap, false, false});
        DbuCallStackSegment call = segmentOf(rec);
        // The end comes from the match, so it can lie beyond to; 0 marks a call still open.
        call.end = rec.match >= 0 ? recs[size_t(rec.match)].cycle : 0;
        row.push_back(call);
    }

    // Every row runs up to the last record: open calls end there, and the
    // time after a closed call is a gap until the next call into the row.
    for (int k = 0; k < count; ++k) {
        DbuCallStackRow& row = rows[size_t(k)];
        // The walk stopped at the first record not before to, so this looks past the window. Calls
        // over 10 to 20 and 80 to 100 in one row, with to = 50, give a call ending at 20 and a gap
        // from 20 to 80.
        const uint64_t next = nextCallInto(k, walk);
        if (row.empty()) {
            row.push_back(DbuCallStackSegment{lastReturnAt(k, walk), next, kGap, false, false});
            continue;
        }
        DbuCallStackSegment& tail = row.back();
        if (tail.end == 0) tail.end = lastCycle;
        if (tail.end < lastCycle) row.push_back(DbuCallStackSegment{tail.end, next, kGap, false, false});
    }
    return int(rows.size());
}
