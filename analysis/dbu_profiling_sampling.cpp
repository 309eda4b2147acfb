#include "analysis/dbu_profiling_sampling.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "analysis/dbu_execution_counters.h"
#include "analysis/dbu_function_profiling.h"
#include "analysis/dbu_profiling_manager.h"
#include "foundation/ge_thread.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_source.h"

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
using DbuProfilingSampling::Range;

DbuSamplingDriver* g_driver = nullptr;

// The range table and its special profilers; used under DbuProfilingLock.
struct RangeTable {
    std::vector<Range> ranges;  // sorted by end
    std::map<std::set<DkFunctionSymbol>, DbuSamplingProfiler*> bySet;
    DbuSamplingProfiler* noFunction = nullptr;
    DbuSamplingProfiler* idle = nullptr;
};
RangeTable& Table() {
    static RangeTable table;
    return table;
}

DbuSamplingProfiler* FindLocked(uint32_t address) {
    const RangeTable& t = Table();
    auto it = std::upper_bound(t.ranges.begin(), t.ranges.end(), address,
                               [](uint32_t a, const Range& r) { return a < r.end; });
    if (it == t.ranges.end() || address < it->start) return t.noFunction;
    return it->profiler;
}

DbuSamplingProfiler* Register(DbuSamplingProfiler* profiler) {
    DbuRegisterProfiler(profiler);
    return profiler;
}

std::atomic<bool> g_samplingOn{false};

class Worker : public GeThread::Start {
public:
    void operator()() override;
};

// The worker's thread and body, with the queue they consume. At unload a
// worker still running is stopped before the queue goes.
struct WorkerState {
    // The lock and the keeper the worker uses are built first, so they
    // outlive this.
    WorkerState() { DbuKeptSampleCount(); }
    ~WorkerState() {
        if (queue.HasConsumer()) queue.Push(Samples{0, nullptr});
        thread.Join();
        queue.Discard();
    }
    DbuProfilingSampling::CountingSamplesQueue queue;
    Worker body;
    GeThread thread;
};
WorkerState& State() {
    static WorkerState state;
    return state;
}

void Worker::operator()() {
    DbuProfilingSampling::CountingSamplesQueue& queue = State().queue;
    queue.BeginRun();
    for (;;) {
        Samples batch{0, nullptr};
        queue.Pop(batch);
        // The samples pushed since the previous pop are announced too, so
        // that processed reaches announced when the queue drains.
        queue.Announce(batch.count);
        // The manager exists once anything runs the worker; it is not built
        // from this thread.
        DbuProfilingManager* manager = DbuProfilingManager::IfCreated();
        DbuExecutionCounters* counters = manager ? manager->GetSamplingCounters() : nullptr;
        {
            // Counting, keeping and switching profiles are serialised by
            // the profiling lock: a batch is counted whole into one set of
            // profilers.
            Lock lock(DbuProfilingLock());
            const bool on = g_samplingOn.load();
            for (uint32_t i = 0; i < batch.count; ++i) {
                const uint32_t pc = batch.samples[i].pc;
                if (on)
                    if (DbuSamplingProfiler* p = FindLocked(pc)) p->AddSamples(1);
                if (counters) counters->Increment(pc);
                queue.CountProcessed();
            }
            if (batch.count != 0) {
                if (on) {
                    // In sampling mode the clock counts samples.
                    DbuAdvanceClock(DbuGetLastStamp() + batch.count);
                    DbuKeepBatch(batch);
                } else {
                    delete[] batch.samples;
                }
            }
        }
        if (queue.EndBatch() && g_samplingOn.load() && manager) manager->MarkDirty();
        // Last: a waiter for the idle queue sees the batch wholly done.
        queue.BatchDone(batch.count);
        if (batch.count == 0) break;
    }
    // Batches left behind the stop batch are no work of this worker's.
    queue.EndRun();
    queue.SetConsumer(false);
}

// Profiling mode 3 of the manager.
class SamplingSource : public DbuProfilingSource {
public:
    bool Enable(bool on, int zone) override { return DbuProfilingSampling::EnableSamplingSource(on, zone); }
    void Reset() override { DbuProfilingSampling::ClearSamplingSource(); }
    void OnTargetReset() override { DbuProfilingSampling::ResetSampling(); }
    void Snapshot(std::vector<DbuProfiler*>& out) override { DbuProfilingSampling::SnapshotSampling(out); }
    void GetProgress(uint32_t* a, uint32_t* b) override { DbuProfilingSampling::GetSamplingProgress(a, b); }
};
}  // namespace

void DbuInstallSamplingDriver(DbuSamplingDriver* driver) { g_driver = driver; }

namespace DbuProfilingSampling {

// --- the queue

uint32_t CountingSamplesQueue::Pending() {
    GeScopedLock lock(mutex_);
    return pending_;
}

uint64_t CountingSamplesQueue::Outstanding() {
    GeScopedLock lock(mutex_);
    return outstanding_;
}

void CountingSamplesQueue::OnPush(const Samples& batch) {
    GeScopedLock lock(mutex_);
    pending_ += batch.count;
    outstanding_ += batch.count;
}

void CountingSamplesQueue::OnPop(const Samples& batch) {
    GeScopedLock lock(mutex_);
    pending_ -= batch.count;
}

void CountingSamplesQueue::BeginRun() {
    GeScopedLock lock(mutex_);
    previousPending_ = 0;
    busy_ = false;
    announced_ = 0;
    processed_ = 0;
}

void CountingSamplesQueue::Announce(uint32_t count) {
    GeScopedLock lock(mutex_);
    busy_ = true;
    // Less than the previous pending when the batch itself was announced as
    // waiting then; the sum stays right modulo 2^32.
    announced_ += count + (pending_ - previousPending_);
    previousPending_ = pending_;
}

void CountingSamplesQueue::EndBurst() {
    busy_ = false;
    announced_ = 0;
    processed_ = 0;
}

bool CountingSamplesQueue::EndBatch() {
    GeScopedLock lock(mutex_);
    if (pending_ != 0) return false;
    EndBurst();
    return true;
}

void CountingSamplesQueue::EndRun() {
    GeScopedLock lock(mutex_);
    EndBurst();
}

void CountingSamplesQueue::Progress(uint32_t* processed, uint32_t* announced) {
    GeScopedLock lock(mutex_);
    if (processed) *processed = busy_ ? processed_.load() : 0;
    if (announced) *announced = busy_ ? announced_ : 0;
}

void CountingSamplesQueue::OnClear() {
    GeScopedLock lock(mutex_);
    outstanding_ -= pending_;
    // What the worker saw waiting was announced and will never be counted.
    // Idle or ended, it has nothing announced to take back.
    if (busy_) announced_ -= previousPending_;
    pending_ = 0;
    previousPending_ = 0;
    // Nothing left to count: the burst is over even if the worker, at the
    // end of its batch, still saw batches waiting.
    if (outstanding_ == 0) EndBurst();
    idle_.NotifyAll();
}

void CountingSamplesQueue::BatchDone(uint32_t count) {
    GeScopedLock lock(mutex_);
    outstanding_ -= count;
    if (outstanding_ != 0) return;
    // A clear while the batch was counted may have emptied the queue after
    // the worker looked.
    EndBurst();
    idle_.NotifyAll();
}

void CountingSamplesQueue::WaitIdle() {
    GeScopedLock lock(mutex_);
    while (outstanding_ != 0 && consumer_) idle_.Wait(lock);
}

void CountingSamplesQueue::SetConsumer(bool running) {
    GeScopedLock lock(mutex_);
    consumer_ = running;
    idle_.NotifyAll();
}

bool CountingSamplesQueue::HasConsumer() {
    GeScopedLock lock(mutex_);
    return consumer_;
}

void CountingSamplesQueue::Discard() {
    // Emptied and forgotten under the queue's lock in one step: a worker
    // between two batches never sees the queue empty with its previous
    // pending still counted.
    for (const Samples& batch : Drain()) delete[] batch.samples;
}

CountingSamplesQueue& Queue() { return State().queue; }

// --- the range table

void PrepareSamplingProfilers(bool withGraph) {
    // Before the lock: the manager's first use starts its updater, which
    // takes the lock.
    DbuSamplingSymbiont* symbiont = withGraph ? DbuProfilingManager::Instance().GetSymbiont() : nullptr;
    Lock lock(DbuProfilingLock());
    RangeTable& t = Table();
    std::vector<DkFunctionRange> functionRanges;
    DkGetFunctionRanges(functionRanges);
    for (const DkFunctionRange& r : functionRanges) {
        const std::set<DkFunctionSymbol> functions(r.functions.begin(), r.functions.end());
        DbuSamplingProfiler*& profiler = t.bySet[functions];
        if (!profiler)
            profiler = Register(new DbuSamplingProfiler(std::set<DkSymbol>(functions.begin(), functions.end())));
        t.ranges.push_back(Range{static_cast<uint32_t>(r.start.GetAddress()), static_cast<uint32_t>(r.end.GetAddress()),
                                 profiler});
    }

    // Code between functions that carries assembler labels gets a range of
    // its own up to the next label or function.
    std::map<uint32_t, std::set<DkSymbol>> labels;
    std::vector<DkAsmLabelSymbol> all;
    DkGetAllAsmLabelSymbols(all);
    for (const DkAsmLabelSymbol& label : all) {
        DkLocation location;
        if (!label.GetLocation(location)) continue;
        if (g_driver && !g_driver->SampleToLocation(label, location)) continue;
        labels[static_cast<uint32_t>(location.GetAddress())].insert(label);
    }
    const std::vector<Range> functionsOnly = t.ranges;
    for (auto it = labels.begin(); it != labels.end(); ++it) {
        auto next = std::next(it);
        if (next == labels.end()) break;
        const uint32_t a = it->first;
        uint32_t end = next->first;
        bool inside = false;
        for (const Range& r : functionsOnly) {
            if (a >= r.start && a < r.end) inside = true;
            if (r.start > a) end = std::min(end, r.start);
        }
        if (inside) continue;
        t.ranges.push_back(Range{a, end, Register(new DbuSamplingProfiler(it->second))});
    }
    std::stable_sort(t.ranges.begin(), t.ranges.end(), [](const Range& x, const Range& y) { return x.end < y.end; });

    t.noFunction = Register(new DbuSamplingProfiler(LoadStr(25732)));
    t.idle = Register(new DbuSamplingProfiler(LoadStr(25883)));
    if (symbiont) {
        std::set<DbuSamplingProfiler*> given;
        auto give = [&](DbuSamplingProfiler* p) {
            if (given.insert(p).second) p->SetGraph(symbiont->CreateGraph());
        };
        for (const Range& r : t.ranges) give(r.profiler);
        give(t.noFunction);
        give(t.idle);
    }
    DbuStartCallStack();
}

void ClearRangeTable() {
    Lock lock(DbuProfilingLock());
    RangeTable& t = Table();
    t.ranges.clear();
    t.bySet.clear();
    t.noFunction = nullptr;
    t.idle = nullptr;
}

DbuSamplingProfiler* FindRangeProfiler(uint32_t address) {
    Lock lock(DbuProfilingLock());
    return FindLocked(address);
}

void CountSampleAt(uint32_t address) {
    Lock lock(DbuProfilingLock());
    if (DbuSamplingProfiler* p = FindLocked(address)) p->AddSamples(1);
}

bool NextRangeStart(uint32_t address, uint32_t limit, uint32_t* out) {
    Lock lock(DbuProfilingLock());
    const RangeTable& t = Table();
    auto it = std::upper_bound(t.ranges.begin(), t.ranges.end(), address,
                               [](uint32_t a, const Range& r) { return a < r.end; });
    if (it != t.ranges.end() && address >= it->start) return false;
    uint32_t next = limit;
    for (; it != t.ranges.end(); ++it)
        if (it->start > address) next = std::min(next, it->start);
    if (out) *out = next;
    return true;
}

DbuSamplingGraph* GetRangeGraph(uint32_t address) {
    Lock lock(DbuProfilingLock());
    DbuSamplingProfiler* p = FindLocked(address);
    return p ? p->GetGraph() : nullptr;
}

DbuSamplingProfiler* GetIdleProfiler() {
    Lock lock(DbuProfilingLock());
    return Table().idle;
}

DbuSamplingGraph* GetIdleGraph() {
    Lock lock(DbuProfilingLock());
    return Table().idle ? Table().idle->GetGraph() : nullptr;
}

std::vector<Range> GetRanges() {
    Lock lock(DbuProfilingLock());
    return Table().ranges;
}

// --- the producer

void AddSamples(PcSample* samples, uint32_t count) {
    // Held over the push too: no batch slips in while a view is built.
    DbuViewLock view;
    DbuDiscardView();
    if (count == 0) {
        delete[] samples;
        return;
    }
    Queue().Push(Samples{count, samples});
}

// --- the worker

void GetSamplingProgress(uint32_t* processed, uint32_t* announced) { Queue().Progress(processed, announced); }

bool IsWorkerRunning() { return Queue().HasConsumer(); }
bool IsSamplingProfilingOn() { return g_samplingOn.load(); }

void EnableWorker(bool on) {
    WorkerState& s = State();
    if (on) {
        if (s.queue.HasConsumer()) return;
        s.queue.SetConsumer(true);
        s.thread.StartThread(&s.body);
        return;
    }
    // A worker that met a stop batch of its own may have ended already.
    if (s.queue.HasConsumer()) s.queue.Push(Samples{0, nullptr});
    s.thread.Join();
    // What came after the stop batch belongs to no sampling run.
    s.queue.Discard();
}

// --- the mode-3 source

bool EnableSamplingSource(bool on, int) {
    if (on) {
        g_samplingOn = true;
        PrepareSamplingProfilers(true);
        DbuProfilingManager::Instance().Update();
        DbuSamplingTraceClientManager::Instance();
        ActivateFeatureClient(DbuSamplingTraceClientManager::kFeature, DbuSamplingTraceClientManager::kProfilingClient,
                              true);
        return true;
    }
    g_samplingOn = false;
    if (DbuIsViewShown()) DbuShowLive(false);
    ActivateFeatureClient(DbuSamplingTraceClientManager::kFeature, DbuSamplingTraceClientManager::kProfilingClient, false);
    Lock lock(DbuProfilingLock());
    ClearRangeTable();
    DbuDeleteProfilers();
    return false;
}

void ClearSamplingSource() {
    Queue().Discard();
    if (DbuIsViewShown()) DbuShowLive(true);
    Lock lock(DbuProfilingLock());
    DbuResetProfilers();
    DbuSetLastStamp(0);
}

void ResetSampling() { DbuClearKeeper(); }

int SnapshotSampling(std::vector<DbuProfiler*>& out) { return DbuSnapshotProfilers(out); }

void InstallSamplingSource() {
    static SamplingSource source;
    DbuSetProfilingSource(DbuProfilingManager::kSampling, &source);
}

void SnapWorker::Visit(const PcSample& sample) { CountSampleAt(sample.pc); }

}  // namespace DbuProfilingSampling

// --- the "PC_SAMPLING" feature

DbuSamplingTraceClientManager::DbuSamplingTraceClientManager() : DbuFeatureManager(kFeature, LoadStr(25830)) {}

DbuSamplingTraceClientManager& DbuSamplingTraceClientManager::Instance() {
    // The worker's state first: an active client let go at unload stops
    // the worker through it.
    State();
    static DbuSamplingTraceClientManager manager;
    static DbuFeatureClient client(kFeature, kProfilingClient, LoadStr(25826));
    return manager;
}

bool DbuSamplingTraceClientManager::Enable(bool on) {
    if (g_driver) g_driver->SetPcSampling(on);
    DbuProfilingSampling::EnableWorker(on);
    return on;
}
