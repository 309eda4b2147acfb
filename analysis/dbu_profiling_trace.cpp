#include "analysis/dbu_profiling_trace.h"

#include <atomic>
#include <map>
#include <mutex>

#include "analysis/dbu_call_stack_log.h"
#include "analysis/dbu_execution_counters.h"
#include "analysis/dbu_feature.h"
#include "analysis/dbu_function_profiling.h"
#include "analysis/dbu_profiler.h"
#include "analysis/dbu_profiling_manager.h"
#include "analysis/dbu_profiling_sampling.h"
#include "analysis/dbu_trace_data_provider_ex.h"
#include "foundation/string_resources.h"

namespace {

std::atomic<DbuLocationKindSource*> g_kindSource{nullptr};

constexpr uint8_t kUnclassified = 255;
constexpr uint8_t kFlaggedBit = 0x10;
constexpr uint64_t kBlockSize = 4096;

// Address classes in blocks of 4096 cells, created as the trace reaches them.
class ClassCache {
public:
    ClassCache() { Clear(); }
    void Clear() {
        blocks_.clear();
        cached_ = &Create(0);
    }
    uint8_t& Cell(uint64_t address) {
        if (address < cached_->start || address >= cached_->end) {
            auto it = blocks_.upper_bound(address);
            cached_ = it == blocks_.end() || address < it->second.start ? &Create(address) : &it->second;
        }
        return cached_->cells[address - cached_->start];
    }

private:
    struct Block {
        uint64_t start, end;
        std::vector<uint8_t> cells;
    };
    Block& Create(uint64_t address) {
        const uint64_t start = address / kBlockSize * kBlockSize;
        Block& b = blocks_[start + kBlockSize];
        b = Block{start, start + kBlockSize, std::vector<uint8_t>(kBlockSize, kUnclassified)};
        return b;
    }
    std::map<uint64_t, Block> blocks_;  // by end
    Block* cached_ = nullptr;
};

// The consumer's state; the consumer lock guards it.
struct Consumer {
    std::mutex lock;
    std::vector<DbuTraceEvent> events;
    uint16_t depth = 0;
    bool pendingCall = false;
    uint64_t lastCycle = 0;
    int zone = 0;
    int callDepth = -1;  // the depth of the next expected return in mode 1
    ClassCache cache;
};

Consumer& C() {
    static Consumer consumer;
    return consumer;
}

std::atomic<bool> g_callsActive{false};
std::atomic<bool> g_flatActive{false};

using ProfilingLock = std::lock_guard<std::recursive_mutex>;

// Depths wrap at 16 bits; compared as signed so that the returns of calls
// made before the trace began (below depth 0) still pair with later ones.
int Signed(uint16_t depth) { return int16_t(depth); }

int ClassifyLocked(Consumer& c, uint32_t pc, bool* flagged) {
    uint8_t& cell = c.cache.Cell(pc);
    if (cell == kUnclassified) {
        cell = DbuProfilingTrace::kOtherClass;
        if (DbuLocationKindSource* source = g_kindSource.load()) {
            const DkLocation location(c.zone, pc);
            int kind = DbuProfilingTrace::kOtherClass;
            if (source->GetLocationKind(location, kind) == 0 && kind >= DbuProfilingTrace::kCallClass &&
                kind <= DbuProfilingTrace::kOtherClass)
                cell = uint8_t(kind);
            if (source->IsLocationFlagged(location)) cell |= kFlaggedBit;
        }
    }
    if (flagged) *flagged = cell > 15;
    return cell & 0x0F;
}

void BuildEvents(Consumer& c, uint32_t pc, uint64_t cycle) {
    if (c.pendingCall) {
        ++c.depth;
        c.events.push_back({cycle, pc, nullptr, c.depth, DbuTraceEvent::kCall});
        c.pendingCall = false;
    }
    bool flagged = false;
    const int cls = ClassifyLocked(c, pc, &flagged);
    if (flagged) {
        ++c.depth;
        c.events.push_back({cycle, pc, nullptr, c.depth, DbuTraceEvent::kOtherEntry});
    }
    if (DbuFunctionRecord* record = DbuFindRecordAtAddress(pc))
        c.events.push_back({cycle, pc, record, c.depth, DbuTraceEvent::kFunctionEntry});
    if (cls == DbuProfilingTrace::kReturnClass) {
        --c.depth;
        c.events.push_back({cycle, pc, nullptr, c.depth, DbuTraceEvent::kReturn});
    } else if (cls == DbuProfilingTrace::kCallClass) {
        c.pendingCall = true;
    }
}

// Mode 1, under the profiling lock.
void ProcessCallEvents(Consumer& c) {
    for (const DbuTraceEvent& e : c.events) {
        if (e.kind == DbuTraceEvent::kReturn && Signed(e.depth) == c.callDepth) {
            c.callDepth = DbuProfilingTrace::TraceReturn(Signed(e.depth), e.cycle);
        } else if (e.kind == DbuTraceEvent::kFunctionEntry) {
            // A record of a table rebuilt since the enable has no profiler.
            if (DbuFullProfiler* callee = e.record->GetProfiler())
                c.callDepth = DbuProfilingTrace::TraceCall(callee, Signed(e.depth), e.cycle);
        }
        DbuAdvanceClock(e.cycle);
    }
}

void FeedLog(DbuCallStackLog& log, const Consumer& c, bool continues) {
    GeRecursiveScopedLock lock(log.Mutex());
    log.SetZone(c.zone);
    if (!continues) log.Reset();
    for (const DbuTraceEvent& e : c.events) {
        const int16_t depth = int16_t(e.depth);
        switch (e.kind) {
            case DbuTraceEvent::kCall:
                log.OnCall(e.cycle, e.pc, depth);
                break;
            case DbuTraceEvent::kReturn:
                log.OnReturn(e.cycle, e.pc, depth);
                break;
            case DbuTraceEvent::kOtherEntry:
                log.OnOtherEntry(e.cycle, e.pc, depth);
                break;
            default:
                log.OnFunctionEntry(e.record);
                break;
        }
    }
}

// The extended trace provider hands every fragment over here.
class FragmentConsumer : public DbuTraceFragmentConsumer {
public:
    void OnFragment(const DbuTraceDataProviderFragment& fragment) override {
        DbuProfilingTrace::ConsumeFragment(fragment);
    }
};

// Both trace modes report the raw-buffer decoding as their progress.
void DecodeProgress(uint32_t* a, uint32_t* b) {
    const DbuDecodeProgress p = DbuGetDecodeProgress();
    if (a) *a = p.busy ? uint32_t(p.done) : 0;
    if (b) *b = p.busy ? uint32_t(p.total) : 0;
}

class TraceCallsSource : public DbuProfilingSource {
public:
    bool Enable(bool on, int) override { return DbuProfilingTrace::EnableTraceCallsSource(on); }
    void Reset() override { DbuProfilingTrace::ClearTraceCallsSource(); }
    // After a target reset no return is expected; the counts stay.
    void OnTargetReset() override { DbuProfilingTrace::RestartCallDepth(); }
    void OnNewFunctionTable() override { DbuProfilingTrace::ProfileNewFunctions(); }
    void Snapshot(std::vector<DbuProfiler*>& out) override { DbuSnapshotProfilers(out); }
    void GetProgress(uint32_t* a, uint32_t* b) override { DecodeProgress(a, b); }
};

class TraceFlatSource : public DbuProfilingSource {
public:
    bool Enable(bool on, int) override { return DbuProfilingTrace::EnableTraceFlatSource(on); }
    void Reset() override { DbuProfilingTrace::ClearTraceFlatSource(); }
    void OnTargetReset() override {}
    void Snapshot(std::vector<DbuProfiler*>& out) override { DbuSnapshotProfilers(out); }
    void GetProgress(uint32_t* a, uint32_t* b) override { DecodeProgress(a, b); }
};

// Built by its own construction, so that the client rows it registers in
// outlive it at exit.
DbuFeatureClient& Client() {
    static DbuFeatureClient client("FULL_TRACE1", "TRACE_FOR_PROF", LoadStr(25827));
    return client;
}

void ActivateClient(bool on) { Client().Activate(on); }

// Built at load: the consumer state with its first cache block, and the
// hook into the extended provider.
FragmentConsumer g_fragmentConsumer;
const bool g_consumerInstalled = (C(), DbuSetTraceFragmentConsumer(&g_fragmentConsumer), true);

}  // namespace

void DbuInstallLocationKindSource(DbuLocationKindSource* source) { g_kindSource = source; }

namespace DbuProfilingTrace {

void ConsumeFragment(const DbuTraceDataProviderFragment& fragment) {
    Consumer& c = C();
    std::lock_guard<std::mutex> lock(c.lock);
    const bool continues = fragment.continuesPrevious;
    uint64_t cycle = c.lastCycle;
    if (!continues) {
        cycle = fragment.startCycle;
        c.depth = 0;
        c.pendingCall = false;
    }
    c.events.clear();
    // Counting is switched on through the manager, so it exists by then.
    DbuProfilingManager* manager = DbuProfilingManager::IfCreated();
    DbuExecutionCounters* counters = manager ? manager->GetTraceCounters() : nullptr;
    DbuCallStackLog* log = DbuCallStackLog::IfRecording();
    const bool flat = g_flatActive.load();
    for (const TraceRecord& r : fragment.records) {
        cycle += r.Cycles();
        if (r.IsSkipped()) continue;
        BuildEvents(c, r.address, cycle);
        if (counters) counters->Increment(r.address);
        if (flat) DbuProfilingSampling::CountSampleAt(r.address);
    }
    c.lastCycle = cycle;
    DbuAddDecodeProgress(static_cast<int32_t>(fragment.records.size()));

    if (g_flatActive.load() || g_callsActive.load()) {
        ProfilingLock profiling(DbuProfilingLock());
        // In flat mode the clock counts records.
        if (g_flatActive.load()) DbuAdvanceClock(DbuGetLastStamp() + fragment.records.size());
        if (g_callsActive.load()) {
            if (!continues) {
                DbuUnwindCallStack();
                DbuSetLastStamp(fragment.startCycle);
                c.callDepth = -1;
            }
            ProcessCallEvents(c);
        }
    }
    if (log) FeedLog(*log, c, continues);
}

std::vector<DbuTraceEvent> LastEvents() {
    Consumer& c = C();
    std::lock_guard<std::mutex> lock(c.lock);
    return c.events;
}

void SetTraceZone(int zone) {
    // Builds the log, which takes its stored setting, on the host's thread:
    // the consumer only feeds a log that exists.
    DbuCallStackLog::Instance();
    Consumer& c = C();
    std::lock_guard<std::mutex> lock(c.lock);
    c.zone = zone;
    // Classes of another zone (or of code loaded since) say nothing here.
    c.cache.Clear();
}

int GetTraceZone() {
    Consumer& c = C();
    std::lock_guard<std::mutex> lock(c.lock);
    return c.zone;
}

int ClassifyAddress(uint32_t pc, bool* flagged) {
    Consumer& c = C();
    std::lock_guard<std::mutex> lock(c.lock);
    return ClassifyLocked(c, pc, flagged);
}

bool EnableTraceCallsSource(bool on) {
    if (!on) {
        ActivateClient(false);
        {
            // The consumer looks at the marker under this lock before it
            // touches a profiler.
            ProfilingLock profiling(DbuProfilingLock());
            g_callsActive = false;
            DbuDeleteProfilers();
        }
        return false;
    }
    RestartCallDepth();
    {
        ProfilingLock profiling(DbuProfilingLock());
        // What an earlier enable left would list every function twice.
        DbuDeleteProfilers();
        std::vector<DbuFunctionRecord*> records;
        DbuListRecords(records);
        for (DbuFunctionRecord* record : records) DbuRegisterProfiler(new DbuFullProfiler(record));
        DbuStartCallStack();
        DbuResetElapsed();
    }
    DbuProfilingManager::Instance().Update();
    g_callsActive = true;
    ActivateClient(true);
    return true;
}

bool EnableTraceFlatSource(bool on) {
    if (!on) {
        ActivateClient(false);
        {
            ProfilingLock profiling(DbuProfilingLock());
            g_flatActive = false;
        }
        DbuProfilingSampling::ClearRangeTable();
        DbuDeleteProfilers();
        return false;
    }
    DbuProfilingSampling::PrepareSamplingProfilers(false);
    DbuProfilingManager::Instance().Update();
    g_flatActive = true;
    ActivateClient(true);
    return true;
}

void ProfileNewFunctions() {
    ProfilingLock profiling(DbuProfilingLock());
    if (!g_callsActive.load()) return;
    std::vector<DbuFunctionRecord*> records;
    DbuListRecords(records);
    for (DbuFunctionRecord* record : records)
        if (!record->GetProfiler()) DbuRegisterProfiler(new DbuFullProfiler(record));
}

void ClearTraceCallsSource() {
    DbuResetProfilers();
    RestartCallDepth();
}

void ClearTraceFlatSource() {
    ProfilingLock profiling(DbuProfilingLock());
    DbuResetProfilers();
    DbuSetLastStamp(0);
}

void PrepareTraceSource() {
    static TraceCallsSource calls;
    static TraceFlatSource flat;
    Client();
    DbuSetProfilingSource(DbuProfilingManager::kTraceCalls, &calls);
    DbuSetProfilingSource(DbuProfilingManager::kTraceFlat, &flat);
}

bool IsTraceCallsActive() { return g_callsActive.load(); }
bool IsTraceFlatActive() { return g_flatActive.load(); }

void RestartCallDepth() {
    Consumer& c = C();
    std::lock_guard<std::mutex> lock(c.lock);
    c.callDepth = -1;
}

int GetCurrentCallDepth() {
    Consumer& c = C();
    std::lock_guard<std::mutex> lock(c.lock);
    return c.callDepth;
}

int TraceCall(DbuFullProfiler* callee, int depth, uint64_t now) {
    ProfilingLock profiling(DbuProfilingLock());
    int tag = 0;
    if (DbuFullProfiler* top = DbuTopCallStack(&tag)) {
        if (tag == depth) {
            DbuPopCallStack();
            DbuPushCallStack(top, depth - 1);
        }
        top->OnSuspend(now);
        callee->OnEntry(now);
        top->CalleeCall(callee->GetRecord(), now);
    }
    // With no caller on the stack (not even the root) there is no call to
    // count: the callee only marks where its return is expected.
    DbuPushCallStack(callee, depth);
    return depth - 1;
}

int TraceReturn(int depth, uint64_t now) {
    ProfilingLock profiling(DbuProfilingLock());
    int tag = 0;
    DbuFullProfiler* top = DbuTopCallStack(&tag);
    if (!top) return depth - 1;
    DbuFullProfiler* const root = DbuRootProfiler();
    auto retagRoot = [&] {
        DbuPopCallStack();
        DbuPushCallStack(root, depth);
        return depth - 1;
    };
    if (top == root) return retagRoot();
    while (depth < tag) {
        // The root never leaves the stack: a return below its depth re-tags it.
        if (top == root) return retagRoot();
        DbuPopCallStack();
        DbuFullProfiler* caller = DbuTopCallStack(&tag);
        if (!caller) return 0;
        top->OnReturn(now);
        caller->CalleeReturn(top->GetRecord(), now);
        caller->OnResume(now);
        top = caller;
    }
    return tag - 1;
}

}  // namespace DbuProfilingTrace
