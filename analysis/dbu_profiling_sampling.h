// PC sampling: profiling mode 3. Batches of PC samples arrive from the
// target side through AddSamples and are queued; a worker thread assigns
// each sample to the address range that contains it, counting one sample
// for that range's profiler and, when instruction counting uses sampling,
// one execution of the address. The range table is also the data model of
// flat profiling by trace, which counts into it with CountSampleAt.
#pragma once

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
// knows when the worker has finished with every batch.
class CountingSamplesQueue : public DbuThreadSafeQueue<Samples> {
public:
    uint32_t Pending();
    // What the worker announces for a batch it popped: the batch and the
    // samples pushed since its previous pop. A clear forgets what was
    // pending then, so what it dropped is not taken back from a later batch.
    uint32_t Announce(uint32_t count);
    // The worker starts with nothing seen pending.
    void ForgetPending();
    // Marks a popped batch as fully counted.
    void BatchDone(uint32_t count);
    // Waits until every pushed batch has been popped and fully counted, or
    // at once when no worker runs to count them.
    void WaitIdle();
    // Whether a worker consumes the queue; WaitIdle needs one.
    void SetConsumer(bool running);
    bool HasConsumer();
    uint64_t Outstanding();
    // Frees the queued batches' arrays and empties the queue.
    void Discard();

protected:
    void OnPush(const Samples& batch) override;
    void OnPop(const Samples& batch) override;
    void OnClear() override;

private:
    GeMutex mutex_;
    GeCondition idle_;
    uint32_t pending_ = 0;
    uint32_t previousPending_ = 0;  // pending at the worker's previous pop
    uint64_t outstanding_ = 0;
    bool consumer_ = false;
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
