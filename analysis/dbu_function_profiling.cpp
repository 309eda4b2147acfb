#include "analysis/dbu_function_profiling.h"

#include <map>
#include <memory>
#include <set>

#include "foundation/string_resources.h"
#include "kernel_client/dk_context.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_executor.h"

// --- function records

namespace {
uint64_t g_nextSequence = 0;  // under the profiling lock
}

DbuFunctionRecord::DbuFunctionRecord(const DkConstantSymbol& symbol)
    : symbol_(symbol), sequence_(g_nextSequence++) {
    if (symbol_.GetHandle()) {
        qualified_ = symbol_.GetQualifiedName();
        name_ = symbol_.GetName();
    }
}

DbuFunctionRecord::DbuFunctionRecord(const std::string& name, bool root)
    : root_(root), qualified_(name), sequence_(g_nextSequence++) {}

DbuFunctionRecord* DbuFunctionRecord::NewRoot(const std::string& name) { return new DbuFunctionRecord(name, true); }

// --- shared state

namespace {
struct FunctionTable {
    std::map<uintptr_t, DbuFunctionRecord*> records;  // by raw kernel handle
    std::map<uint64_t, DbuFunctionRecord*> byAddress;
    DbuFunctionRecord* root = nullptr;
    bool built = false;
    // The records that stand for each qualified name: those of the table
    // read last and, after them, those of functions a reload removed, so
    // that a function back in a later program goes on in its own row. The
    // next build hands their profilers on.
    std::map<std::string, std::vector<DbuFunctionRecord*>> byName;
    DbuFunctionRecord* lastRoot = nullptr;
    // Every record ever made; profilers and snapshots may name records of a
    // table that was rebuilt since.
    std::vector<std::unique_ptr<DbuFunctionRecord>> all;
};

struct StackEntry {
    DbuFullProfiler* profiler;
    int tag;
};

class FuncEntryBp;
class ReturnBp;

struct Profiling {
    // The registry owns its profilers: those a failed enable left registered
    // go at unload.
    ~Profiling() {
        for (DbuProfiler* p : registry) delete p;
    }
    FunctionTable table;
    std::vector<DbuProfiler*> registry;
    std::vector<StackEntry> stack;
    uint64_t lastStamp = 0;
    uint64_t elapsed = 0;
    std::vector<FuncEntryBp*> entries;
    std::set<ReturnBp*> returns;
    std::string enableFailure;
    bool sourceOn = false;  // the breakpoint source's entries are set
    DbuHardwareBreakpointProbe probe = nullptr;
};

Profiling& P() {
    static Profiling state;
    return state;
}

using Lock = std::lock_guard<std::recursive_mutex>;

uintptr_t RawHandle(const DkSymbol& symbol) { return reinterpret_cast<uintptr_t>(symbol.GetHandle()); }

DbuFunctionRecord* Keep(DbuFunctionRecord* record) {
    P().table.all.emplace_back(record);
    return record;
}

bool ComputeLocation(const DbuFunctionRecord& record, DkLocation& out) {
    if (record.GetSymbol().GetHandle()) return record.GetSymbol().GetLocation(out, DkCurrentContext());
    const DkAsmLabelSymbol exitLabel = DkLookupAsmLabelSymbol("exit", DkExecutionContext());
    return exitLabel.GetHandle() && exitLabel.GetLocation(out);
}

uint64_t ReadCycles() {
    uint64_t now = 0;
    // An unreadable counter stands still.
    if (DkGetCycleCounter(&now) != 0) now = P().lastStamp;
    return now;
}

// How many hardware breakpoints the device has and how many are armed;
// false when the driver cannot tell.
bool HardwareUse(int& count, int& armed) {
    count = armed = 0;
    return P().probe && P().probe(count, armed) && count > 0;
}

// "all 4 of the device are in use" when the driver says every hardware
// breakpoint is armed; empty when it cannot tell or some are free.
std::string HardwareExhausted() {
    int count = 0, armed = 0;
    if (!HardwareUse(count, armed) || armed < count) return std::string();
    return "all " + std::to_string(count) + " of the device are in use";
}

// Why the entries did not fit: how many the device has, and how many other
// breakpoints held before the entries took theirs, when any did.
std::string EntriesDoNotFit(size_t entries, int count, int armedBefore) {
    std::string text = "Function profiling needs a hardware breakpoint at the entry of each of the program's " +
                       std::to_string(entries) + " functions; the device has " + std::to_string(count);
    if (armedBefore >= count)
        text += ", and all " + std::to_string(count) + " are in use by other breakpoints";
    else if (armedBefore == 1)
        text += ", and 1 is in use by another breakpoint";
    else if (armedBefore > 1)
        text += ", and " + std::to_string(armedBefore) + " are in use by other breakpoints";
    return text + ".";
}

void SetRoot(DbuFullProfiler* root, uint64_t stamp) {
    P().stack.push_back({root, 0});
    root->SetEntryStamp(stamp);
    root->SetDepth(1);
}
}  // namespace

std::recursive_mutex& DbuProfilingLock() {
    static std::recursive_mutex lock;
    return lock;
}

// --- function table

namespace {
// The profilers that name records of an earlier table (a source running
// across a new session) move to the new records of the same functions,
// matched by name, so that they go on counting.
void HandOnProfilers() {
    FunctionTable& t = P().table;
    std::map<const DbuFunctionRecord*, DbuFunctionRecord*> moved;
    if (t.lastRoot) moved[t.lastRoot] = t.root;
    t.lastRoot = t.root;
    std::map<std::string, std::vector<DbuFunctionRecord*>> standing;
    for (const auto& record : t.records) standing[record.second->GetQualifiedNameText()].push_back(record.second);
    for (const auto& named : t.byName) {
        std::vector<DbuFunctionRecord*>& now = standing[named.first];
        const size_t fresh = now.size();
        for (size_t i = 0; i < named.second.size(); ++i) {
            if (i < fresh)
                moved[named.second[i]] = now[i];
            else
                now.push_back(named.second[i]);
        }
    }
    t.byName.swap(standing);
    if (moved.empty()) return;
    for (DbuProfiler* p : P().registry)
        if (auto* full = dynamic_cast<DbuFullProfiler*>(p)) full->MoveRecords(moved);
}
}  // namespace

void DbuBuildFunctionTable() {
    Lock lock(DbuProfilingLock());
    FunctionTable& t = P().table;
    if (t.built) return;
    std::vector<DkFunctionSymbol> symbols;
    DkGetAllFunctionSymbols(symbols);
    for (const DkFunctionSymbol& symbol : symbols) {
        DbuFunctionRecord* record = DbuFindOrCreateRecord(symbol);
        DkLocation location;
        if (ComputeLocation(*record, location)) {
            record->SetLocation(location);
            t.byAddress[location.GetAddress()] = record;
        }
    }
    t.root = Keep(DbuFunctionRecord::NewRoot(LoadStr(25720)));
    t.built = true;
    HandOnProfilers();
}

void DbuInvalidateFunctionTable() {
    Lock lock(DbuProfilingLock());
    FunctionTable& t = P().table;
    t.records.clear();
    t.byAddress.clear();
    t.root = nullptr;
    t.built = false;
}

DbuFunctionRecord* DbuFindOrCreateRecord(const DkConstantSymbol& symbol) {
    Lock lock(DbuProfilingLock());
    auto& records = P().table.records;
    auto it = records.find(RawHandle(symbol));
    if (it != records.end()) return it->second;
    DbuFunctionRecord* record = Keep(new DbuFunctionRecord(symbol));
    records[RawHandle(symbol)] = record;
    return record;
}

unsigned DbuListRecords(std::vector<DbuFunctionRecord*>& out) {
    Lock lock(DbuProfilingLock());
    DbuBuildFunctionTable();
    for (const auto& record : P().table.records) out.push_back(record.second);
    out.push_back(P().table.root);
    return static_cast<unsigned>(out.size());
}

DbuFunctionRecord* DbuFindRecordAtAddress(uint64_t address) {
    Lock lock(DbuProfilingLock());
    auto it = P().table.byAddress.find(address);
    return it == P().table.byAddress.end() ? nullptr : it->second;
}

DbuFunctionRecord* DbuGetRootRecord() {
    Lock lock(DbuProfilingLock());
    return P().table.root;
}

// --- registry

void DbuRegisterProfiler(DbuProfiler* profiler) {
    Lock lock(DbuProfilingLock());
    P().registry.push_back(profiler);
}

void DbuDeleteProfilers() {
    Lock lock(DbuProfilingLock());
    P().stack.clear();
    for (DbuProfiler* p : P().registry) delete p;
    P().registry.clear();
}

int DbuSnapshotProfilers(std::vector<DbuProfiler*>& out) {
    Lock lock(DbuProfilingLock());
    for (const DbuProfiler* p : P().registry) {
        DbuProfiler* clone = p->Clone();
        clone->Finish(P().lastStamp);
        out.push_back(clone);
    }
    return static_cast<int>(out.size());
}

int DbuCopyRegistry(std::vector<DbuProfiler*>& out) {
    Lock lock(DbuProfilingLock());
    out.insert(out.end(), P().registry.begin(), P().registry.end());
    return static_cast<int>(out.size());
}

// --- call stack

void DbuPushCallStack(DbuFullProfiler* profiler, int tag) {
    Lock lock(DbuProfilingLock());
    P().stack.push_back({profiler, tag});
}

DbuFullProfiler* DbuTopCallStack(int* tag) {
    Lock lock(DbuProfilingLock());
    if (P().stack.empty()) return nullptr;
    if (tag) *tag = P().stack.back().tag;
    return P().stack.back().profiler;
}

DbuFullProfiler* DbuPopCallStack(int* tag) {
    Lock lock(DbuProfilingLock());
    if (P().stack.empty()) return nullptr;
    const StackEntry top = P().stack.back();
    P().stack.pop_back();
    if (tag) *tag = top.tag;
    return top.profiler;
}

size_t DbuCallStackDepth() {
    Lock lock(DbuProfilingLock());
    return P().stack.size();
}

void DbuStartCallStack() {
    Lock lock(DbuProfilingLock());
    P().lastStamp = 0;
    P().stack.clear();
    if (DbuFullProfiler* root = DbuRootProfiler()) SetRoot(root, 0);
}

void DbuResetProfilers() {
    Lock lock(DbuProfilingLock());
    for (DbuProfiler* p : P().registry) p->Reset();
    P().stack.clear();
    if (DbuFullProfiler* root = DbuRootProfiler()) SetRoot(root, P().lastStamp);
    P().elapsed = 0;
}

void DbuUnwindCallStack() {
    Lock lock(DbuProfilingLock());
    DbuFullProfiler* root = DbuRootProfiler();
    if (!root) return;
    auto& stack = P().stack;
    const uint64_t stamp = P().lastStamp;
    if (!stack.empty()) {
        DbuFullProfiler* p = stack.back().profiler;
        p->OnReturn(stamp);
        stack.pop_back();
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            DbuFullProfiler* q = it->profiler;
            if (!p->GetRecord()->IsRoot()) q->CalleeReturn(p->GetRecord(), stamp);
            // Its activation ends too; suspended under its callee, it has no
            // time to charge, but left nested it would count no own time
            // at its next call.
            if (q != root) q->OnReturn(stamp);
            p = q;
        }
    }
    stack.clear();
    SetRoot(root, stamp);
}

namespace {
void DeleteReturnBreakpoints();
}  // namespace

void DbuRestartAtReset() {
    Lock lock(DbuProfilingLock());
    DbuUnwindCallStack();
    // The activations they would close are closed: a later pass through one
    // of their resume locations must not close a function that is running.
    DeleteReturnBreakpoints();
    P().lastStamp = 0;
    if (DbuRootProfiler() && !P().stack.empty()) {
        DbuFullProfiler* top = P().stack.back().profiler;
        top->SetEntryStamp(0);
        top->SetDepth(1);
    }
}

// --- clock

void DbuAdvanceClock(uint64_t now) {
    Lock lock(DbuProfilingLock());
    if (now > P().lastStamp) P().elapsed += now - P().lastStamp;
    P().lastStamp = now;
}

uint64_t DbuGetLastStamp() {
    Lock lock(DbuProfilingLock());
    return P().lastStamp;
}

void DbuSetLastStamp(uint64_t stamp) {
    Lock lock(DbuProfilingLock());
    P().lastStamp = stamp;
}

uint64_t DbuGetElapsed() {
    Lock lock(DbuProfilingLock());
    return P().elapsed;
}

void DbuResetElapsed() {
    Lock lock(DbuProfilingLock());
    P().elapsed = 0;
}

void DbuSaveClock(DbuClockRecord& out) {
    Lock lock(DbuProfilingLock());
    out.elapsed = P().elapsed;
    out.lastStamp = P().lastStamp;
}

void DbuRestoreClock(const DbuClockRecord& in) {
    Lock lock(DbuProfilingLock());
    P().elapsed = in.elapsed;
    P().lastStamp = in.lastStamp;
}

// --- the breakpoint source

namespace {
class ReturnBp : public DkBreakpoint {
public:
    ReturnBp() { SetName(kDbuProfilerBreakpointName); }
    // Closes whatever function is on top of the stack; the root is never
    // closed. Deletes itself.
    int OnBreakpointHit() override {
        Lock lock(DbuProfilingLock());
        const uint64_t now = ReadCycles();
        DbuFullProfiler* top = DbuTopCallStack();
        if (top && top != DbuRootProfiler()) {
            top->OnReturn(now);
            DbuPopCallStack();
            if (DbuFullProfiler* caller = DbuTopCallStack()) {
                caller->CalleeReturn(top->GetRecord(), now);
                caller->OnResume(now);
            }
        }
        DbuAdvanceClock(now);
        P().returns.erase(this);
        delete this;
        return 0;
    }
};

class FuncEntryBp : public DkBreakpoint {
public:
    explicit FuncEntryBp(DbuFullProfiler* profiler) : profiler_(profiler) { SetName(kDbuProfilerBreakpointName); }
    bool Broken() const { return broken_; }
    const std::string& Name() const { return profiler_->GetRecord()->GetQualifiedNameText(); }

    int OnBreakpointHit() override {
        Lock lock(DbuProfilingLock());
        if (broken_) return 0;
        const uint64_t now = ReadCycles();
        DbuAdvanceClock(now);

        const DkContext parent = DkExecutionContext().GetParent();
        DkLocation resume;
        if (parent.IsEmpty() || parent.GetLocation(resume) != 0) {
            Break("its caller's resume location is not known");
            return 0;
        }
        auto back = std::make_unique<ReturnBp>();
        back->SetType(kCode);
        int status = back->SetLocation(resume);
        if (status == 0) status = back->Set();
        if (status != 0) {
            const std::string exhausted = HardwareExhausted();
            Break(exhausted.empty()
                      ? "the breakpoint at its return could not be set (status " + std::to_string(status) + ")"
                      : "no hardware breakpoint is left for its return (" + exhausted + ")");
            return 0;
        }
        P().returns.insert(back.release());

        if (DbuFullProfiler* top = DbuTopCallStack()) {
            top->OnSuspend(now);
            profiler_->OnEntry(now);
            top->CalleeCall(profiler_->GetRecord(), now);
        } else {
            profiler_->OnEntry(now);
        }
        DbuPushCallStack(profiler_, 0);
        return 0;
    }

private:
    // From now on this function's calls are lost: the log would show too
    // few without a word, so the debug log says so, once.
    void Break(const std::string& why) {
        broken_ = true;
        DkPrintWarning("Function profiling no longer counts the calls of " +
                       profiler_->GetRecord()->GetQualifiedNameText() + ": " + why + ".");
    }

    DbuFullProfiler* profiler_;
    bool broken_ = false;
};

void DeleteBreakpoints() {
    Lock lock(DbuProfilingLock());
    // Moved out first: a destructor clears in the kernel, which must see no
    // half-emptied list.
    std::vector<FuncEntryBp*> entries;
    entries.swap(P().entries);
    for (FuncEntryBp* b : entries) delete b;
    DeleteReturnBreakpoints();
}

void DeleteReturnBreakpoints() {
    Lock lock(DbuProfilingLock());
    std::set<ReturnBp*> returns;
    returns.swap(P().returns);
    for (ReturnBp* b : returns) delete b;
}

// An entry breakpoint for every record with a location, bound to its
// profiler.
void PlaceEntries(const std::vector<DbuFunctionRecord*>& records) {
    for (DbuFunctionRecord* record : records) {
        DkLocation location;
        if (!record->GetLocation(location)) continue;
        auto* entry = new FuncEntryBp(record->GetProfiler());
        entry->SetType(DkBreakpoint::kCode);
        entry->SetLocation(location);
        P().entries.push_back(entry);
    }
}

// Sets every placed entry; at the first that cannot be set, all of them go
// and the cause is kept.
bool SetEntries() {
    P().enableFailure.clear();
    // The entries' own would count as in use once they are set.
    int count = 0, armedBefore = 0;
    const bool known = HardwareUse(count, armedBefore);
    for (FuncEntryBp* entry : P().entries) {
        if (const int16_t status = entry->Set()) {
            P().enableFailure =
                !known || HardwareExhausted().empty()
                    ? "The breakpoint at the entry of " + entry->Name() + " could not be set (status " +
                          std::to_string(status) + ")."
                    : EntriesDoNotFit(P().entries.size(), count, armedBefore);
            DeleteBreakpoints();
            P().sourceOn = false;
            return false;
        }
    }
    P().sourceOn = true;
    return true;
}
}  // namespace

bool DbuEnableBreakpointSource(bool on, int) {
    Lock lock(DbuProfilingLock());
    P().sourceOn = false;
    if (!on) {
        DeleteBreakpoints();
        DbuDeleteProfilers();
        return false;
    }
    // What an earlier enable left (a failed one keeps its profilers) would
    // list every function twice.
    DeleteBreakpoints();
    DbuDeleteProfilers();
    std::vector<DbuFunctionRecord*> records;
    DbuListRecords(records);
    for (DbuFunctionRecord* record : records) DbuRegisterProfiler(new DbuFullProfiler(record));
    PlaceEntries(records);
    DbuStartCallStack();
    // Fresh profilers count from zero: so does the total they are shown
    // against.
    P().elapsed = 0;
    return SetEntries();
}

bool DbuMoveBreakpointSource() {
    Lock lock(DbuProfilingLock());
    P().enableFailure.clear();
    if (!P().sourceOn) return false;
    // The old program's entries go, and so do the returns of its open
    // activations: they can return no more.
    DeleteBreakpoints();
    std::vector<DbuFunctionRecord*> records;
    DbuListRecords(records);
    for (DbuFunctionRecord* record : records)
        if (!record->GetProfiler()) DbuRegisterProfiler(new DbuFullProfiler(record));
    DbuUnwindCallStack();
    PlaceEntries(records);
    return SetEntries();
}

void DbuResetBreakpointSource() { DbuResetProfilers(); }

std::string DbuBreakpointSourceFailure() {
    Lock lock(DbuProfilingLock());
    return P().enableFailure;
}

void DbuInstallHardwareBreakpointProbe(DbuHardwareBreakpointProbe probe) {
    Lock lock(DbuProfilingLock());
    P().probe = probe;
}

size_t DbuEntryBreakpointCount() {
    Lock lock(DbuProfilingLock());
    return P().entries.size();
}

size_t DbuBrokenEntryCount() {
    Lock lock(DbuProfilingLock());
    size_t n = 0;
    for (const FuncEntryBp* b : P().entries) n += b->Broken() ? 1 : 0;
    return n;
}

size_t DbuReturnBreakpointCount() {
    Lock lock(DbuProfilingLock());
    return P().returns.size();
}
