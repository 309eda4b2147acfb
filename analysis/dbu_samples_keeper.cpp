#include "analysis/dbu_samples_keeper.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "analysis/dbu_function_profiling.h"
#include "analysis/dbu_profiling_manager.h"
#include "analysis/dbu_profiling_sampling.h"
#include "foundation/dbu_delayed_progress.h"
#include "foundation/ge_thread.h"
#include "platform/ide/corvane_desktop.h"

// --- the keeper

SamplesKeeper::~SamplesKeeper() { Clear(); }

void SamplesKeeper::KeepBatch(const Samples& batch) {
    total_ += batch.count;
    batches_.push_back(batch);
    while (total_ > kCapacity) {
        const Samples oldest = batches_.front();
        batches_.pop_front();
        total_ -= oldest.count;
        delete[] oldest.samples;
    }
}

void SamplesKeeper::Clear() {
    for (const Samples& batch : batches_) delete[] batch.samples;
    batches_.clear();
    total_ = 0;
}

uint64_t SamplesKeeper::Replay(uint64_t from, uint64_t to, Worker& visitor, DbuDelayedProgressBar* bar) const {
    uint64_t handed = 0;
    auto it = std::find_if(batches_.begin(), batches_.end(),
                           [from](const Samples& b) { return b.count != 0 && b.samples[b.count - 1].time >= from; });
    for (; it != batches_.end(); ++it) {
        for (uint32_t i = 0; i < it->count; ++i) {
            const PcSample& sample = it->samples[i];
            if (sample.time < from) continue;
            if (sample.time >= to) return handed;
            visitor.Visit(sample);
            ++handed;
        }
        if (bar && it->count != 0) bar->Step(it->samples[it->count - 1].time);
    }
    return handed;
}

// --- the interval views

namespace {
using Lock = std::lock_guard<std::recursive_mutex>;
using Store = std::vector<DbuProfiler*>;

struct ClockRecord {
    DbuClockRecord clock;
    int symbiontState = 0;
};

void DeleteStore(Store& store) {
    for (DbuProfiler* p : store) delete p;
    store.clear();
}

struct Views {
    ~Views() {
        keeper.Clear();
        DeleteStore(liveStore);
        DeleteStore(viewStore);
    }
    GeRecursiveMutex lock;
    SamplesKeeper keeper;  // under DbuProfilingLock
    // The rest under the view lock.
    Store liveStore;
    Store viewStore;
    ClockRecord liveClock;
    ClockRecord viewClock;
    // Changed under the view lock; read without it, so that a window asking
    // from the updater thread never waits for a profile switch.
    std::atomic<bool> shown{false};
    std::atomic<bool> kept{false};
    std::mutex labelMutex;
    std::string label;  // under labelMutex

    void SetLabel(const std::string& text) {
        std::lock_guard<std::mutex> lock(labelMutex);
        label = text;
    }
};
Views& V() {
    static Views views;
    return views;
}

enum { kLiveSide = 0, kViewSide = 1 };

// Asked before the profiling lock is taken: the manager's first use starts
// its updater, which takes that lock.
DbuSamplingSymbiont* Symbiont() { return DbuProfilingManager::Instance().GetSymbiont(); }

void SaveClock(DbuSamplingSymbiont* symbiont, ClockRecord& record, int side) {
    DbuSaveClock(record.clock);
    record.symbiontState = symbiont ? symbiont->SaveState(side) : 0;
}

void RestoreClock(DbuSamplingSymbiont* symbiont, const ClockRecord& record) {
    DbuRestoreClock(record.clock);
    if (symbiont) symbiont->RestoreState(record.symbiontState);
}

// Profile switches never run while the worker counts: it has finished
// every batch pushed so far, and the view lock keeps new ones out.
void WaitForWorker() { DbuProfilingSampling::Queue().WaitIdle(); }

void SetAside(DbuSamplingSymbiont* symbiont, Store& store, ClockRecord& clock, int side) {
    DeleteStore(store);
    DbuSnapshotProfilers(store);
    SaveClock(symbiont, clock, side);
}

void Rebuild() {
    DbuProfilingSampling::ClearRangeTable();
    DbuDeleteProfilers();
    DbuProfilingSampling::PrepareSamplingProfilers(true);
}

std::vector<DbuProfiler*> Registry() {
    std::vector<DbuProfiler*> registry;
    DbuCopyRegistry(registry);
    return registry;
}

// Whether the store lists the registry's profilers in the registry's order.
bool MatchesRegistry(const Store& store) {
    const std::vector<DbuProfiler*> registry = Registry();
    if (registry.size() != store.size()) return false;
    for (size_t i = 0; i < store.size(); ++i)
        if (registry[i]->Name() != store[i]->Name()) return false;
    return true;
}

// Pairs each rebuilt profiler with the next unused clone of the same name,
// so that counts stay with their functions even when the list changed; a
// profiler without a partner stays at 0. The store's clones are deleted.
void CopyCountsFrom(Store& store) {
    std::map<std::string, std::deque<DbuSamplingProfiler*>> byName;
    for (DbuProfiler* p : store)
        if (auto* from = dynamic_cast<DbuSamplingProfiler*>(p)) byName[from->Name()].push_back(from);
    for (DbuProfiler* p : Registry()) {
        auto* to = dynamic_cast<DbuSamplingProfiler*>(p);
        if (!to) continue;
        auto it = byName.find(to->Name());
        if (it == byName.end() || it->second.empty()) continue;
        to->CopyCounts(*it->second.front());
        it->second.pop_front();
    }
    DeleteStore(store);
}

void OpenProfilingWindow() {
    IfDesktop& desktop = IfDesktop::Instance();
    IfPersistentDockWndFactory* factory = desktop.FindFactory("PROFILING2");
    if (factory && !desktop.FactoryHasVisibleWindows(factory)) desktop.CreateWnd(factory);
}

void DropKeptView() {
    DeleteStore(V().viewStore);
    V().kept = false;
}
}  // namespace

DbuViewLock::DbuViewLock() { V().lock.Lock(); }
DbuViewLock::~DbuViewLock() { V().lock.Unlock(); }

void DbuKeepBatch(const Samples& batch) {
    Lock lock(DbuProfilingLock());
    V().keeper.KeepBatch(batch);
}

void DbuClearKeeper() {
    Lock lock(DbuProfilingLock());
    V().keeper.Clear();
}

uint64_t DbuKeptSampleCount() {
    Lock lock(DbuProfilingLock());
    return V().keeper.Total();
}

void DbuReplayInterval(uint64_t from, uint64_t to, SamplesKeeper::Worker& visitor, DbuDelayedProgressBar& bar) {
    Lock lock(DbuProfilingLock());
    const uint64_t handed = V().keeper.Replay(from, to, visitor, &bar);
    DbuAdvanceClock(DbuGetLastStamp() + handed);
}

void DbuShowInterval(uint64_t from, uint64_t to, const char* label) {
    GeRecursiveScopedLock view(V().lock);
    Views& v = V();
    DbuSamplingSymbiont* symbiont = Symbiont();
    DbuDelayedProgressBar bar("Processing PC Samples", from, to, 2, 1, false);
    WaitForWorker();
    {
        Lock lock(DbuProfilingLock());
        if (v.shown) {
            DbuResetProfilers();
        } else {
            SetAside(symbiont, v.liveStore, v.liveClock, kLiveSide);
            Rebuild();
            DbuResetElapsed();
        }
        DropKeptView();
        v.SetLabel(label ? label : "");
        DbuProfilingSampling::SnapWorker worker;
        DbuReplayInterval(from, to, worker, bar);
    }
    if (symbiont) symbiont->IntervalProcessed(from, to);
    v.shown = true;
    OpenProfilingWindow();
    DbuProfilingManager::Instance().Update();
}

void DbuShowKeptView() {
    GeRecursiveScopedLock view(V().lock);
    Views& v = V();
    if (!v.kept) return;
    DbuSamplingSymbiont* symbiont = Symbiont();
    WaitForWorker();
    {
        Lock lock(DbuProfilingLock());
        // The kept view is of other functions (the program changed): it
        // cannot be shown against the current ones.
        if (!MatchesRegistry(v.viewStore)) {
            DropKeptView();
            v.SetLabel("");
            return;
        }
        SetAside(symbiont, v.liveStore, v.liveClock, kLiveSide);
        Rebuild();
        CopyCountsFrom(v.viewStore);
        RestoreClock(symbiont, v.viewClock);
    }
    v.kept = false;
    v.shown = true;
    DbuProfilingManager::Instance().Update();
}

void DbuShowLive(bool keepView) {
    GeRecursiveScopedLock view(V().lock);
    Views& v = V();
    // Without a view shown the profilers are the live ones already.
    if (!v.shown) return;
    DbuSamplingSymbiont* symbiont = Symbiont();
    WaitForWorker();
    {
        Lock lock(DbuProfilingLock());
        if (keepView) {
            SetAside(symbiont, v.viewStore, v.viewClock, kViewSide);
            v.kept = true;
        } else {
            DropKeptView();
        }
        Rebuild();
        CopyCountsFrom(v.liveStore);
        RestoreClock(symbiont, v.liveClock);
    }
    v.shown = false;
    DbuProfilingManager::Instance().Update();
}

void DbuDiscardView() {
    GeRecursiveScopedLock view(V().lock);
    Views& v = V();
    if (v.kept) DropKeptView();
    if (v.shown) DbuShowLive(false);
    v.SetLabel("");
}

std::string DbuGetViewLabel() {
    Views& v = V();
    std::lock_guard<std::mutex> lock(v.labelMutex);
    return v.shown || v.kept ? v.label : std::string();
}

bool DbuIsViewShown() { return V().shown; }

bool DbuIsViewKept() { return V().kept; }
