// PC sampling: profiling mode 3. Batches of PC samples arrive from the
// target side through AddSamples and are queued; a worker thread assigns
// each sample to the address range that contains it, counting one sample
// for that range's profiler and, when instruction counting uses sampling,
// one execution of the address. The range table is also the data model of
// flat profiling by trace, which counts into it with CountSampleAt.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "analysis/dbu_feature.h"
#include "analysis/dbu_profiler.h"
#include "analysis/dbu_samples_keeper.h"
#include "analysis/dbu_thread_safe_queue.h"
#include "kernel_client/dk_location.h"
#include "kernel_client/dk_symbol.h"

class DbuSamplingGraph;

// What the sampling side asks of the driver; installed by the driver's
// layer wiring. Without one, sampling is never switched on in the target
// and every label is accepted.
class DbuSamplingDriver {
public:
    virtual ~DbuSamplingDriver() = default;
    virtual void SetPcSampling(bool on) = 0;
    virtual bool SampleToLocation(const DkSymbol& label, const DkLocation& location) = 0;
};
// Not owned; null removes.
void DbuInstallSamplingDriver(DbuSamplingDriver* driver);

namespace DbuProfilingSampling {

// The sample queue. pending counts the samples pushed and not yet popped;
// outstanding also those popped and still being counted, so that a waiter
// knows when the worker has finished with every batch. The worker's
// progress is kept under the same lock as pending, so that a pop, a clear
// and the end of a burst each change them together.
class CountingSamplesQueue : public DbuThreadSafeQueue<Samples> {
public:
    uint32_t Pending();
    // A worker starts: nothing seen pending, nothing announced or counted.
    void BeginRun();
    // A popped batch makes the worker busy and is announced with the
    // samples pushed since its previous pop.
    void Announce(uint32_t count);
    // One sample of an announced batch counted.
    void CountProcessed() { processed_.fetch_add(1, std::memory_order_relaxed); }
    // After a batch: with nothing pending the burst is over, the worker is
    // no longer busy and both counts return to 0. Answers whether it was.
    bool EndBatch();
    // The worker ended.
    void EndRun();
    // While busy, the samples counted and announced, read together; else 0
    // and 0.
    void Progress(uint32_t* processed, uint32_t* announced);
    // Marks a popped batch as fully counted. With nothing left outstanding
    // it also ends the burst (not busy, both counts 0), since a clear during
    // the batch may have emptied the queue after EndBatch looked, and wakes
    // WaitIdle.
    void BatchDone(uint32_t count);
    // Waits until every pushed batch has been popped and fully counted, or
    // at once when no worker runs to count them.
    void WaitIdle();
    // Whether a worker consumes the queue; WaitIdle needs one.
    void SetConsumer(bool running);
    bool HasConsumer();
    uint64_t Outstanding();
    // Empties the queue, then frees the dropped batches' arrays.
    void Discard();

protected:
    void OnPush(const Samples& batch) override;
    void OnPop(const Samples& batch) override;
    // Also takes back from announced what the worker saw waiting.
    void OnClear() override;

private:
    // Not busy, both counts 0; under mutex_.
    void EndBurst();

    GeMutex mutex_;
    GeCondition idle_;
    uint32_t pending_ = 0;
    uint32_t previousPending_ = 0;  // pending at the worker's previous pop
    uint64_t outstanding_ = 0;
    bool consumer_ = false;
    bool busy_ = false;
    uint32_t announced_ = 0;
    // Counted by the worker without the lock; set back under it.
    std::atomic<uint32_t> processed_{0};
};
CountingSamplesQueue& Queue();

// One entry of the range table: [start, end).
struct Range {
    uint32_t start;
    uint32_t end;
    DbuSamplingProfiler* profiler;
};

// --- the range table (shared with flat profiling by trace)
// Builds the range table and registers its profilers, "<No function>" and
// "<Idle>" among them; graph objects from the symbiont when withGraph.
void PrepareSamplingProfilers(bool withGraph);
// Forgets the ranges and the special profilers; the registry still owns them.
void ClearRangeTable();
// The profiler of the range containing address, else "<No function>"
// (null once the table is cleared).
DbuSamplingProfiler* FindRangeProfiler(uint32_t address);
// One sample at address.
void CountSampleAt(uint32_t address);
// False when address lies in a range; else out := the start of the next
// range above it, or limit when that is smaller or no range follows.
bool NextRangeStart(uint32_t address, uint32_t limit, uint32_t* out);
DbuSamplingGraph* GetRangeGraph(uint32_t address);
DbuSamplingProfiler* GetIdleProfiler();
DbuSamplingGraph* GetIdleGraph();
std::vector<Range> GetRanges();

// --- the producer's entry (any thread)
// Discards an interval view, then queues the batch, whose array it takes;
// a batch of 0 samples is ignored.
void AddSamples(PcSample* samples, uint32_t count);

// --- the worker
// While the worker is busy, the samples counted and announced so far;
// else 0 and 0.
void GetSamplingProgress(uint32_t* processed, uint32_t* announced);
bool IsWorkerRunning();
bool IsSamplingProfilingOn();
// Starts the worker (on) or queues the stop batch and joins it (off).
void EnableWorker(bool on);

// --- the mode-3 source of the profiling manager
bool EnableSamplingSource(bool on, int zone);
void ClearSamplingSource();
void ResetSampling();
int SnapshotSampling(std::vector<DbuProfiler*>& out);
// Registers this side as the manager's mode-3 source (the driver does at Init).
void InstallSamplingSource();

// Counts a kept sample again into the rebuilt profilers.
class SnapWorker : public SamplesKeeper::Worker {
public:
    void Visit(const PcSample& sample) override;
};

}  // namespace DbuProfilingSampling

// The "PC_SAMPLING" feature: its Enable switches sampling in the target and
// runs the worker. Built on first use with the client
// "SAMPLING_FOR_PROFILING".
class DbuSamplingTraceClientManager : public DbuFeatureManager {
public:
    static constexpr const char* kFeature = "PC_SAMPLING";
    static constexpr const char* kProfilingClient = "SAMPLING_FOR_PROFILING";
    static DbuSamplingTraceClientManager& Instance();
    bool Enable(bool on) override;

private:
    DbuSamplingTraceClientManager();
};
