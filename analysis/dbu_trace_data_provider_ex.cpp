#include "analysis/dbu_trace_data_provider_ex.h"

#include <algorithm>
#include <mutex>

#include "analysis/dbu_profiling_manager.h"

namespace {

std::atomic<DbuTraceFragmentConsumer*> g_fragmentConsumer{nullptr};
std::atomic<void (*)()> g_decodeListener{nullptr};

// One trace's part of the decode progress: its buffer thread's burst.
struct DecodeShare {
    bool busy = false;
    int64_t done = 0;
    int64_t total = 0;
    // Where done stands once the buffer under way is decoded: the records
    // counted inside it may outnumber its bytes, and must not pass it.
    int64_t bufferEnd = 0;
};

// The decode progress is the sum of every trace's share: the main and the
// extra trace decode at once, each on its own buffer thread. The sums
// change and are read under one lock, so that done never passes total.
std::mutex g_progressMutex;
int g_busyShares = 0;    // guarded by g_progressMutex
int64_t g_doneSum = 0;   // guarded by g_progressMutex
int64_t g_totalSum = 0;  // guarded by g_progressMutex
// The share of the buffer thread that runs here, for the trace consumer's part.
thread_local DecodeShare* t_share = nullptr;

void SetShare(DecodeShare& share, int64_t done, int64_t total, int64_t bufferEnd) {
    std::lock_guard<std::mutex> lock(g_progressMutex);
    if (!share.busy) ++g_busyShares;
    g_doneSum += done - share.done;
    g_totalSum += total - share.total;
    share = DecodeShare{true, done, total, std::min(bufferEnd, total)};
}

// Answers whether the share was busy.
bool EndShare(DecodeShare& share) {
    std::lock_guard<std::mutex> lock(g_progressMutex);
    if (!share.busy) return false;
    --g_busyShares;
    g_doneSum -= share.done;
    g_totalSum -= share.total;
    share = DecodeShare{};
    return true;
}

// Published on the host's thread; the extra trace's buffer thread reads the
// main one to name functions.
std::atomic<DbuTraceDataProvider*> g_mainProvider{nullptr};
std::atomic<DbuTraceDataProvider*> g_extraProvider{nullptr};

// The manager is made by the driver's entries on the host's thread; the
// buffer thread only marks one that exists (building it here would start
// its updater and subscribe it from this thread).
void MarkProfilingDirty() {
    if (void (*listener)() = g_decodeListener.load())
        listener();
    else if (DbuProfilingManager* manager = DbuProfilingManager::IfCreated())
        manager->MarkDirty();
}

}  // namespace

// --- fragments and raw buffers

bool DbuTraceDataProviderFragment::GetEntry(uint32_t local, DkLocation* location, std::vector<std::string>*,
                                            bool* skipped) const {
    if (local >= records.size()) return false;
    const TraceRecord& r = records[local];
    if (location) *location = DkLocation(zone, r.address);
    if (skipped) *skipped = r.IsSkipped();
    return true;
}

void AnonBuffers::OnPush(DbuAnonymousTraceBuffer* const& buffer) {
    if (buffer) pending_.fetch_add(buffer->Size(), std::memory_order_relaxed);
}

void AnonBuffers::OnPop(DbuAnonymousTraceBuffer* const& buffer) {
    if (buffer) pending_.fetch_sub(buffer->Size(), std::memory_order_relaxed);
}

void AnonBuffers::OnClear() { pending_.store(0, std::memory_order_relaxed); }

void DbuSetTraceFragmentConsumer(DbuTraceFragmentConsumer* consumer) { g_fragmentConsumer = consumer; }

// --- threads

class DbuTraceDataProviderEx::DbuAnonymousBufferHandler final : public GeThread::Start {
public:
    DbuAnonymousBufferHandler(DbuTraceDataProviderEx* provider, AnonBuffers* queue)
        : provider_(provider), queue_(queue) {}

    void operator()() override {
        DecodeShare share;
        t_share = &share;
        Run(share);
        t_share = nullptr;
        // However the thread ends, its burst ends: buffers it leaves behind
        // are never decoded.
        if (EndShare(share)) MarkProfilingDirty();
    }

private:
    void Run(DecodeShare& share) {
        int64_t done = 0, total = 0;
        uint32_t previousPending = 0;
        for (;;) {
            DbuAnonymousTraceBuffer* buffer = nullptr;
            queue_->Pop(buffer);
            if (!buffer) return;
            if (provider_->IsShuttingDown()) {
                delete buffer;
                return;
            }
            const uint32_t size = buffer->Size();
            const uint32_t pending = queue_->PendingBytes();
            // Buffers that arrived since the last step join the burst's total.
            const int64_t arrived = int64_t(pending) + size - previousPending;
            if (arrived != 0) total += arrived;
            SetShare(share, done, total, done + size);
            provider_->DecodeAnonymousBuffer(buffer);
            done += size;
            if (queue_->PendingBytes() == 0) {
                EndShare(share);
                done = total = 0;
            } else {
                SetShare(share, done, total, done);
            }
            MarkProfilingDirty();
            previousPending = pending;
        }
    }

    DbuTraceDataProviderEx* provider_;
    AnonBuffers* queue_;
};

class DbuTraceDataProviderEx::DbuBackgroundTraceReader final : public GeThread::Start {
public:
    explicit DbuBackgroundTraceReader(DbuTraceDataProviderEx* provider) : provider_(provider) {}

    // Each step, and each look at the flags, under the data mutex, which is
    // let go between steps; a thread waiting for it goes first, so a long
    // read shuts nobody out. The flags are only looked at under the mutex,
    // so a wake-up between the look and the wait cannot be lost.
    void operator()() override {
        for (;;) {
            GeScopedLock lock(provider_->dataMutex_);
            if (!running) return;
            if (work && !provider_->DataLockWanted())
                work = provider_->ReadStep();
            else
                wake.Wait(lock);  // a request, a shutdown, or a waiter done with the mutex
        }
    }

    GeCondition wake;
    bool work = false;    // guarded by the data mutex
    bool running = true;  // guarded by the data mutex

private:
    DbuTraceDataProviderEx* provider_;
};

namespace {
// Counted as waiting before it blocks on the mutex.
DbuTraceDataProviderEx& Arriving(DbuTraceDataProviderEx& provider, std::atomic<int>& waiters) {
    waiters.fetch_add(1);
    return provider;
}
}  // namespace

DbuTraceDataProviderEx::DataGuard::DataGuard(DbuTraceDataProviderEx& provider)
    : provider_(Arriving(provider, provider.dataWaiters_)), lock_(provider.dataMutex_) {
    provider_.dataWaiters_.fetch_sub(1);
}

// The reader may be waiting for us to be done.
DbuTraceDataProviderEx::DataGuard::~DataGuard() { provider_.reader_->wake.NotifyOne(); }

// --- the provider

DbuTraceDataProviderEx::DbuTraceDataProviderEx()
    : bufferHandler_(new DbuAnonymousBufferHandler(this, &rawBuffers_)), reader_(new DbuBackgroundTraceReader(this)) {
    bufferThread_.StartThread(bufferHandler_);
}

DbuTraceDataProviderEx::~DbuTraceDataProviderEx() {
    Shutdown();
    DbuAnonymousTraceBuffer* buffer = nullptr;
    while (rawBuffers_.TryPop(buffer)) delete buffer;
    delete reader_;
    delete bufferHandler_;
}

void DbuTraceDataProviderEx::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    Clear();
    shuttingDown_.store(true, std::memory_order_release);
    rawBuffers_.Push(nullptr);
    bufferThread_.Join();
    bool started;
    {
        // No request starts the reader from here on.
        GeScopedLock lock(readerStartMutex_);
        started = readerStarted_;
    }
    {
        DataGuard guard(*this);
        reader_->running = false;
        reader_->wake.NotifyOne();
    }
    if (started) readerThread_.Join();
    // Fragments that the buffer thread handed over while we cleared.
    Clear();
}

bool DbuTraceDataProviderEx::ReaderStarted() {
    GeScopedLock lock(readerStartMutex_);
    return readerStarted_;
}

void DbuTraceDataProviderEx::RequestRead() {
    {
        // Started outside the data mutex: the new body takes the thread's
        // start mutex and then the data mutex.
        GeScopedLock lock(readerStartMutex_);
        if (IsShuttingDown()) return;
        if (!readerStarted_) {
            readerThread_.StartThread(reader_);
            readerStarted_ = true;
        }
    }
    DataGuard guard(*this);
    if (!reader_->work) {
        reader_->work = true;
        reader_->wake.NotifyOne();
    }
}

void DbuTraceDataProviderEx::PushAnonymousBuffer(DbuAnonymousTraceBuffer* buffer) { rawBuffers_.Push(buffer); }

void DbuTraceDataProviderEx::AddFragment(DbuTraceDataProviderFragment* fragment) {
    if (DbuTraceFragmentConsumer* consumer = g_fragmentConsumer.load()) consumer->OnFragment(*fragment);
    if (!IsCollecting()) {
        delete fragment;
        return;
    }
    if (fragment->EntryCount() > 0)
        queue_.Push(fragment);
    else
        delete fragment;
    NotifyTraceWindow(false);
}

void DbuTraceDataProviderEx::SetTraceWindow(DbuTraceWindowLink* window) {
    // Waits for a mark under way on the buffer thread.
    GeScopedLock lock(windowMutex_);
    window_ = window;
}

void DbuTraceDataProviderEx::NotifyTraceWindow(bool columnsChanged) {
    GeScopedLock lock(windowMutex_);
    if (window_) window_->MarkDirty(columnsChanged);
}

bool DbuTraceDataProviderEx::ProcessFragments() {
    bool changed = false;
    DbuTraceDataProviderFragment* f = nullptr;
    while (queue_.TryPop(f)) {
        const int32_t n = int32_t(f->EntryCount());
        f->startIndex = base_ + uint64_t(stored_);
        added_ += n;
        stored_ += n;
        fragments_.emplace(base_ + uint64_t(stored_), f);
        changed = true;
    }
    // Whole fragments go, oldest first; the newest always stays.
    while (MaxEntries() < stored_ && fragments_.size() > 1) {
        auto oldest = fragments_.begin();
        const int32_t n = int32_t(oldest->second->EntryCount());
        dropped_ += n;
        base_ += uint64_t(n);
        stored_ -= n;
        delete oldest->second;
        fragments_.erase(oldest);
        changed = true;
    }
    return changed;
}

int32_t DbuTraceDataProviderEx::GetFragments(std::vector<DbuTraceDataProviderFragment*>* out) {
    out->clear();
    for (const auto& entry : fragments_) out->push_back(entry.second);
    return int32_t(out->size());
}

int32_t DbuTraceDataProviderEx::GetEntryCount() { return stored_; }

bool DbuTraceDataProviderEx::GetEntry(uint32_t index, DkLocation* location, std::vector<std::string>* cells,
                                      bool* skipped) {
    return GetEntryEx(index, location, cells, skipped, nullptr);
}

bool DbuTraceDataProviderEx::GetEntryEx(uint32_t index, DkLocation* location, std::vector<std::string>* cells,
                                        bool* skipped, bool* continuous) {
    const uint64_t a = base_ + index;
    auto it = fragments_.upper_bound(a);
    if (it == fragments_.end()) return false;
    DbuTraceDataProviderFragment* f = it->second;
    const uint32_t local = uint32_t(a - (it->first - f->EntryCount()));
    if (continuous) *continuous = !(local == 0 && !f->continuesPrevious);
    return f->GetEntry(local, location, cells, skipped);
}

int32_t DbuTraceDataProviderEx::Clear() {
    DbuTraceDataProviderFragment* f = nullptr;
    while (queue_.TryPop(f)) delete f;
    for (auto& entry : fragments_) delete entry.second;
    fragments_.clear();
    dropped_ += stored_;
    const int32_t old = stored_;
    added_ = 0;
    stored_ = 0;
    base_ = 0;
    return old;
}

int32_t DbuTraceDataProviderEx::Poll(int32_t* added, int32_t* dropped) {
    int32_t result = kReload;
    if (stored_ == 0 || (added_ < stored_ && dropped_ < stored_)) {
        *added = added_;
        *dropped = dropped_;
        result = kIncremental;
    }
    added_ = 0;
    dropped_ = 0;
    return result;
}

bool DbuTraceDataProviderEx::FindEntryAtCycle(uint64_t cycle, int32_t* index, DkLocation* location) {
    DbuTraceDataProviderFragment* found = nullptr;
    for (auto it = fragments_.rbegin(); it != fragments_.rend(); ++it) {
        DbuTraceDataProviderFragment* f = it->second;
        if (f->startCycle < cycle) {
            found = f;
            break;
        }
        // The cycle lies in the gap before a fragment that does not continue.
        if (!f->continuesPrevious) return false;
    }
    if (!found) return false;
    uint64_t c = found->startCycle;
    for (uint32_t local = 0; local < found->records.size(); ++local) {
        const TraceRecord& r = found->records[local];
        c += r.Cycles();
        if (!r.IsSkipped() && c >= cycle) {
            found->GetEntry(local, location, nullptr, nullptr);
            *index = int32_t(found->startIndex - base_ + local);
            return true;
        }
    }
    return false;
}

// --- lock

DbuTraceDataLock::DbuTraceDataLock(DbuTraceDataProviderEx& provider)
    : lock_(new DbuTraceDataProviderEx::DataGuard(provider)) {}

DbuTraceDataLock::~DbuTraceDataLock() { delete lock_; }

// --- decode progress

DbuDecodeProgress DbuGetDecodeProgress() {
    std::lock_guard<std::mutex> lock(g_progressMutex);
    if (g_busyShares == 0) return DbuDecodeProgress{false, 0, 0};
    return DbuDecodeProgress{true, int32_t(g_doneSum), int32_t(g_totalSum)};
}

void DbuAddDecodeProgress(int32_t done) {
    DecodeShare* share = t_share;
    if (!share) return;  // not on a buffer thread: no burst to add to
    std::lock_guard<std::mutex> lock(g_progressMutex);
    if (!share->busy) return;
    const int64_t added = std::min<int64_t>(done, share->bufferEnd - share->done);
    if (added <= 0) return;
    share->done += added;
    g_doneSum += added;
}

void DbuSetDecodeListener(void (*listener)()) { g_decodeListener = listener; }

// --- the trace module's providers and the full-trace managers

void DbuSetMainTraceProvider(DbuTraceDataProvider* provider) { g_mainProvider = provider; }
DbuTraceDataProvider* DbuGetMainTraceProvider() { return g_mainProvider; }
void DbuSetExtraTraceProvider(DbuTraceDataProvider* provider) { g_extraProvider = provider; }
DbuTraceDataProvider* DbuGetExtraTraceProvider() { return g_extraProvider; }

DbuFullTraceClientManager::DbuFullTraceClientManager() : DbuFeatureManager("FULL_TRACE1", "Full Trace") {}

bool DbuFullTraceClientManager::Enable(bool on) {
    DbuTraceDataProvider* provider = g_mainProvider;
    return provider ? provider->Enable(on) : false;
}

DbuFullTraceExtraClientManager::DbuFullTraceExtraClientManager()
    : DbuFeatureManager("FULL_TRACE2", "Extra trace TBD") {}

bool DbuFullTraceExtraClientManager::Enable(bool on) {
    DbuTraceDataProvider* provider = g_extraProvider;
    return provider ? provider->Enable(on) : false;
}

namespace {
// Built at load in this order, destroyed at unload.
DbuFullTraceClientManager g_fullTraceManager;
DbuFullTraceExtraClientManager g_fullTraceExtraManager;
}  // namespace

DbuFullTraceClientManager& DbuFullTraceManager() { return g_fullTraceManager; }
DbuFullTraceExtraClientManager& DbuFullTraceExtraManager() { return g_fullTraceExtraManager; }
