// The storage side of the full trace: fragments of trace entries handed
// over by a producer, kept up to a limit in a map by absolute end index,
// with a buffer thread that decodes the producer's raw buffers and a reader
// thread that asks the producer side to read more trace; and the two
// full-trace feature managers.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "analysis/dbu_feature.h"
#include "analysis/dbu_thread_safe_queue.h"
#include "analysis/dbu_trace_data_provider.h"
#include "foundation/ge_thread.h"

// One trace entry as a fragment keeps it.
struct TraceRecord {
    static constexpr uint32_t kSkipped = 0x80000000u;
    static constexpr uint32_t kCycleMask = 0x7FFFFFFFu;

    uint32_t address = 0;
    uint32_t word = 0;  // cycles since the previous entry's end; bit 31 skipped

    uint32_t Cycles() const { return word & kCycleMask; }
    bool IsSkipped() const { return (word & kSkipped) != 0; }
    static TraceRecord Make(uint32_t address, uint32_t cycles, bool skipped = false) {
        return TraceRecord{address, (cycles & kCycleMask) | (skipped ? kSkipped : 0)};
    }
};
static_assert(sizeof(TraceRecord) == 8, "trace records are stored packed");

// Consecutive entries made by a producer; the provider owns it once handed over.
class DbuTraceDataProviderFragment {
public:
    DbuTraceDataProviderFragment() = default;
    virtual ~DbuTraceDataProviderFragment() = default;
    DbuTraceDataProviderFragment(const DbuTraceDataProviderFragment&) = delete;
    DbuTraceDataProviderFragment& operator=(const DbuTraceDataProviderFragment&) = delete;

    virtual uint32_t EntryCount() const { return uint32_t(records.size()); }
    // The GetEntry contract within the block; the location is in zone.
    virtual bool GetEntry(uint32_t local, DkLocation* location, std::vector<std::string>* cells, bool* skipped) const;

    bool continuesPrevious = false;  // no gap before the first entry
    uint64_t startIndex = 0;         // absolute index of the first entry, set when stored
    std::vector<TraceRecord> records;
    uint64_t startCycle = 0;
    int zone = 0;
};

// A raw trace buffer queued for the buffer thread.
class DbuAnonymousTraceBuffer {
public:
    virtual ~DbuAnonymousTraceBuffer() = default;
    virtual uint32_t Size() const = 0;  // bytes
};

// The raw-buffer queue: counts the bytes still waiting.
class AnonBuffers : public DbuThreadSafeQueue<DbuAnonymousTraceBuffer*> {
public:
    // Read without the queue's lock by the buffer thread.
    uint32_t PendingBytes() const { return pending_.load(std::memory_order_relaxed); }

protected:
    void OnPush(DbuAnonymousTraceBuffer* const& buffer) override;
    void OnPop(DbuAnonymousTraceBuffer* const& buffer) override;
    void OnClear() override;

private:
    std::atomic<uint32_t> pending_{0};
};

// Profiling by trace reads each fragment before the provider stores it.
class DbuTraceFragmentConsumer {
public:
    virtual ~DbuTraceFragmentConsumer() = default;
    virtual void OnFragment(const DbuTraceDataProviderFragment& fragment) = 0;
};
void DbuSetTraceFragmentConsumer(DbuTraceFragmentConsumer* consumer);

// The trace window showing a provider.
class DbuTraceWindowLink {
public:
    virtual ~DbuTraceWindowLink() = default;
    // Any thread; the window rebuilds its columns when asked and refreshes
    // at its next idle step. Called under the provider's window lock: it
    // must neither block nor call back into the provider.
    virtual void MarkDirty(bool columnsChanged) = 0;
};

class DbuTraceDataProviderEx : public DbuTraceDataProvider {
public:
    static constexpr int32_t kDefaultMaxEntries = 100000;

    // Starts the buffer thread.
    DbuTraceDataProviderEx();
    // Shutdown must have run, from the most derived destructor at the
    // latest, while DecodeAnonymousBuffer and ReadStep can still be called.
    ~DbuTraceDataProviderEx() override;

    int32_t GetEntryCount() override;
    bool GetEntry(uint32_t index, DkLocation* location, std::vector<std::string>* cells, bool* skipped) override;
    int32_t Clear() override;
    int32_t Poll(int32_t* added, int32_t* dropped) override;

    // continuous is false on the first entry of a fragment that follows a gap.
    virtual bool GetEntryEx(uint32_t index, DkLocation* location, std::vector<std::string>* cells, bool* skipped,
                            bool* continuous);
    // Buffer thread; takes ownership of the buffer.
    virtual void DecodeAnonymousBuffer(DbuAnonymousTraceBuffer* buffer) = 0;
    // Reader thread, under the data mutex, which is released between steps;
    // true while there is more to read.
    virtual bool ReadStep() { return false; }
    virtual int32_t MaxEntries() { return kDefaultMaxEntries; }

    // Producer side, any thread.
    void AddFragment(DbuTraceDataProviderFragment* fragment);
    void PushAnonymousBuffer(DbuAnonymousTraceBuffer* buffer);
    void RequestRead();

    // GUI thread.
    bool ProcessFragments();
    int32_t GetFragments(std::vector<DbuTraceDataProviderFragment*>* out);
    bool FindEntryAtCycle(uint64_t cycle, int32_t* index, DkLocation* location);
    void SetCollecting(bool on) { collecting_.store(on, std::memory_order_relaxed); }
    bool IsCollecting() const { return collecting_.load(std::memory_order_relaxed); }
    bool IsShuttingDown() const { return shuttingDown_.load(std::memory_order_acquire); }
    void Shutdown();

    // A window let go is no longer marked once this returns, whatever
    // thread was marking it: a window lets go before it is destroyed.
    void SetTraceWindow(DbuTraceWindowLink* window);
    void NotifyTraceWindow(bool columnsChanged);

    // For tests and diagnostics.
    uint64_t Base() const { return base_; }
    bool ReaderStarted();
    uint32_t PendingRawBytes() const { return rawBuffers_.PendingBytes(); }
    // Some thread waits for the data mutex: a long read step may end early,
    // and the reader lets the waiter in before its next step.
    bool DataLockWanted() const { return dataWaiters_.load() > 0; }

private:
    friend class DbuTraceDataLock;
    class DbuAnonymousBufferHandler;
    class DbuBackgroundTraceReader;

    // The data mutex as every holder but the reader takes it: counted as
    // waiting until it has it, and waking the reader when it lets go.
    class DataGuard {
    public:
        explicit DataGuard(DbuTraceDataProviderEx& provider);
        ~DataGuard();
        DataGuard(const DataGuard&) = delete;
        DataGuard& operator=(const DataGuard&) = delete;

    private:
        DbuTraceDataProviderEx& provider_;
        GeScopedLock lock_;
    };

    using FragmentQueue = DbuThreadSafeQueue<DbuTraceDataProviderFragment*>;

    std::map<uint64_t, DbuTraceDataProviderFragment*> fragments_;  // by absolute end index
    FragmentQueue queue_;
    int32_t stored_ = 0;
    int32_t added_ = 0;
    int32_t dropped_ = 0;
    uint64_t base_ = 0;
    AnonBuffers rawBuffers_;
    DbuAnonymousBufferHandler* bufferHandler_;
    GeThread bufferThread_;
    DbuBackgroundTraceReader* reader_;
    GeThread readerThread_;
    GeMutex readerStartMutex_;
    bool readerStarted_ = false;  // guarded by readerStartMutex_
    std::atomic<bool> shuttingDown_{false};
    bool shutDown_ = false;
    GeMutex dataMutex_;
    std::atomic<int> dataWaiters_{0};  // threads on their way into DataGuard
    std::atomic<bool> collecting_{false};
    // Held while a window is marked, so that it is not let go meanwhile.
    GeMutex windowMutex_;
    DbuTraceWindowLink* window_ = nullptr;  // guarded by windowMutex_
};

// Holds a provider's data mutex (the one the reader thread holds during each
// read step) for its lifetime. A reader that keeps reading lets it in
// before its next step.
class DbuTraceDataLock {
public:
    explicit DbuTraceDataLock(DbuTraceDataProviderEx& provider);
    ~DbuTraceDataLock();
    DbuTraceDataLock(const DbuTraceDataLock&) = delete;
    DbuTraceDataLock& operator=(const DbuTraceDataLock&) = delete;

private:
    DbuTraceDataProviderEx::DataGuard* lock_;
};

// Raw-buffer decoding progress: done and total bytes of the current bursts,
// summed over the traces that decode one, while any does; 0 and 0
// otherwise. A burst ends when its trace's queue is empty after a buffer,
// or when its buffer thread ends.
struct DbuDecodeProgress {
    bool busy;
    int32_t done;
    int32_t total;
};
DbuDecodeProgress DbuGetDecodeProgress();
// The trace consumer's share of the progress: records it has taken in, added
// to the burst of the buffer thread it runs on, up to the end of the buffer
// under way, until that thread sets the value again after the buffer. Off a
// buffer thread it adds nothing.
void DbuAddDecodeProgress(int32_t done);
// Called by the buffer thread after each buffer, and when its thread ends
// a burst on the way out; the profiling manager's MarkDirty unless
// replaced. Null restores that.
void DbuSetDecodeListener(void (*listener)());

// The trace module's providers (not owned); the full-trace managers switch
// them. Published on the host's thread, read on any.
void DbuSetMainTraceProvider(DbuTraceDataProvider* provider);
DbuTraceDataProvider* DbuGetMainTraceProvider();
void DbuSetExtraTraceProvider(DbuTraceDataProvider* provider);
DbuTraceDataProvider* DbuGetExtraTraceProvider();

class DbuFullTraceClientManager : public DbuFeatureManager {
public:
    DbuFullTraceClientManager();
    bool Enable(bool on) override;
};

class DbuFullTraceExtraClientManager : public DbuFeatureManager {
public:
    DbuFullTraceExtraClientManager();
    bool Enable(bool on) override;
};

// The load-time managers of "FULL_TRACE1" and "FULL_TRACE2".
DbuFullTraceClientManager& DbuFullTraceManager();
DbuFullTraceExtraClientManager& DbuFullTraceExtraManager();
