/*
 * Runs profiling for the whole process: it switches one source on at a time, keeps a snapshot of
 * cloned profilers and serves copies of it to readers and the log. MarkDirty only sets a flag; the
 * updater thread picks it up and calls Update, which swaps the new clones in. Kernel events mark
 * the data dirty, restart counting, rebuild the function table and write the log at the session's
 * end. Code coverage and instruction counts run beside this through two feature clients that share
 * one counter store. The updater uses the manager throughout, so teardown must join it first.
 */
#include "analysis/dbu_profiling_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>

#include "analysis/dbu_execution_counters.h"
#include "analysis/dbu_feature.h"
#include "analysis/dbu_function_profiling.h"
#include "analysis/dbu_profiling_sampling.h"
#include "analysis/dbu_profiling_trace.h"
#include "foundation/ge_thread.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_kernel.h"
#include "platform/ide/corvane_storage.h"

namespace {
const char* const kStorage = "Debug";
const char* const kSection = "DriverProfiling";
const char* const kCodeCoverageClient = "IC_FOR_CC";
const char* const kInstructionProfilingClient = "IC_FOR_IP";
// The numbers by which the overloads taking an id tell the two kinds of data apart. Enable, Clear
// and GetData answer -1 for another id, IsEnabled answers 0.
constexpr int kCodeCoverageId = 100;
constexpr int kInstructionProfilingId = 102;

// Indexed by mode. Slot 0 stays null because the breakpoint source is reached through its own
// functions. The sources are not deleted here, so each must stay alive while it is registered.
DbuProfilingSource* g_sources[4] = {nullptr, nullptr, nullptr, nullptr};

DbuProfilingSource* SourceOf(int mode) { return mode >= 1 && mode <= 3 ? g_sources[mode] : nullptr; }

// Sleeps in short slices so that a stop is seen within one slice.
void SleepWhile(const std::atomic<bool>& running, int milliseconds) {
    // 25 ms is slept as 10, 10 and 5, with the flag tested before each slice.
    for (int left = milliseconds; left > 0 && running.load(); left -= 10) GeThread::Sleep(std::min(left, 10));
}

// The open profiling window; the updater thread reaches it too.
std::mutex g_windowMutex;
DbuProfilingWindowSink* g_window = nullptr;

void RefreshWindow(bool full) {
    // Held during WindowUpdate, so a window cannot be taken away in the middle of a call.
    // WindowUpdate must therefore not set the window or cause another refresh on this thread: the
    // mutex is not recursive.
    std::lock_guard<std::mutex> lock(g_windowMutex);
    if (g_window) g_window->WindowUpdate(full);
}
}  // namespace

void DbuSetProfilingWindow(DbuProfilingWindowSink* window) {
    // Waits for a refresh in progress. Once a call with null returns, the former window gets no
    // more updates and may be destroyed.
    std::lock_guard<std::mutex> lock(g_windowMutex);
    g_window = window;
}

void DbuSetProfilingSource(int mode, DbuProfilingSource* source) {
    if (mode >= 1 && mode <= 3) g_sources[mode] = source;
}

namespace {
class BackgroundUpdater : public GeThread::Start {
public:
    explicit BackgroundUpdater(DbuProfilingManager* owner) : owner_(owner) {}
    // Atomic: written and read on different threads.
    std::atomic<bool> dirty{false};
    // True from construction, before the thread starts. Nothing here sets it back to true, so a
    // stopped updater stays stopped.
    std::atomic<bool> running{true};

    // The thread's body.
    void operator()() override { Run(); }

    void Run() {
        while (running.load()) {
            SleepWhile(running, 100);
            // Tested again after the sleep, so that a stop during the wait does not begin another
            // Update.
            if (!running.load()) break;
            // The flag is cleared before the update, not after: a mark that arrives while Update
            // runs is kept for the next round.
            if (dirty.exchange(false)) {
                owner_->Update();
                if (DkTable()) DkPostUpdateEvent();
                // Limits refreshing to about one per 600 ms, this pause plus the 100 ms wait.
                // Marks made in between merge into one update.
                SleepWhile(running, 500);
            }
        }
    }

private:
    DbuProfilingManager* owner_;
};
}  // namespace

// The manager's state, and also its receiver for kernel events and for the instruction-count
// feature. The owner deletes it explicitly in DestroyInstance, after the thread has been joined.
struct DbuProfilingManager::Impl : public DkNotifySubscriber, public DbuInstrCountFeatureManager {
    explicit Impl(DbuProfilingManager* owner_) : owner(owner_), updater(owner_) {
        ccClient = std::make_unique<DbuFeatureClient>(kFeature, kCodeCoverageClient, LoadStr(25828));
        ipClient = std::make_unique<DbuFeatureClient>(kFeature, kInstructionProfilingClient, LoadStr(25829));
    }
    ~Impl() override {
        for (DbuProfiler* p : snapshot) delete p;
    }

    void OnNotify(int event) override { owner->OnNotify(event); }
    bool Enable(bool on) override;  // the instruction-count feature

    DbuProfilingManager* owner;
    bool attached = false;
    bool enabled = false;
    bool graph = false;
    // The last answer of the underlying feature, trace or sampling; together with icOnTrace it
    // decides which source is handed the counters.
    bool icActive = false;
    bool settingsLoaded = false;
    bool icOnTrace = true;
    int zone = 0;
    // Atomic because Update reads it on the updater thread while SetMode and LoadSettings write
    // it.
    std::atomic<int> mode{0};
    int defaultMode = 0;
    std::set<int> kinds;
    // Owned clones, guarded by snapshotMutex. Readers get clones of these, so Update can delete
    // them freely after a swap.
    std::vector<DbuProfiler*> snapshot;
    mutable GeMutex snapshotMutex;
    BackgroundUpdater updater;
    GeThread thread;
    // One store for both coverage and instruction counts, kept by zone.
    DbuCounterStore counters;
    std::unique_ptr<DbuFeatureClient> ccClient;
    std::unique_ptr<DbuFeatureClient> ipClient;
    DbuSamplingSymbiont* symbiont = nullptr;
    // Holds the stored option while no symbiont is set, so that saving does not lose it.
    bool symbiontOption = false;
    // While set, each session start switches the source on again, and the settings are not saved
    // at exit.
    bool logArmed = false;
    bool logPending = false;  // the armed log is still to be written this session
    std::string logPath;

    // Mode 0 runs the breakpoint source; the others need a registered one.
    bool EnableSource(bool on) {
        const int m = mode.load();
        if (m == kBreakpoints) {
            const bool ok = DbuEnableBreakpointSource(on, zone);
            // Fills the snapshot at once, without waiting for an event to mark it dirty.
            if (ok) owner->Update();
            return ok;
        }
        DbuProfilingSource* source = SourceOf(m);
        return source ? source->Enable(on, zone) : false;
    }
};

bool DbuProfilingManager::Impl::Enable(bool on) {
    // Instruction counting borrows another feature. Without the trace kind it goes by sampling,
    // with trace alone by trace. With both it follows the mode: kTraceCalls and kTraceFlat take
    // trace, kSampling takes sampling.
    const bool trace = kinds.count(kTraceKind) > 0;
    const bool sampling = kinds.count(kSamplingKind) > 0;
    auto bySampling = [&] {
        icActive = ActivateFeatureClient("PC_SAMPLING", "SAMPLING_FOR_IC", on);
        icOnTrace = false;
    };
    auto byTrace = [&] {
        icActive = ActivateFeatureClient("FULL_TRACE1", "TRACE_FOR_IC", on);
        icOnTrace = true;
    };
    if (!trace) {
        bySampling();
    } else if (sampling) {
        const int m = mode.load();
        if (m == kTraceCalls || m == kTraceFlat)
            byTrace();
        else if (m == kSampling)
            bySampling();
    } else {
        byTrace();
    }
    return icActive;
}

// --- creation and end

namespace {
std::atomic<DbuProfilingManager*> g_instance{nullptr};

// Created on first use, which comes before the exit handler is registered, so the mutex is still
// there when DestroyInstance locks it.
std::mutex& InstanceMutex() {
    static std::mutex mutex;
    return mutex;
}
}  // namespace

DbuProfilingManager& DbuProfilingManager::Instance() {
    // The usual path takes no lock. The acquire pairs with the release store below, so a thread
    // that sees the pointer also sees a fully built manager.
    if (DbuProfilingManager* manager = g_instance.load(std::memory_order_acquire)) return *manager;
    std::lock_guard<std::mutex> lock(InstanceMutex());
    // Another thread may have created the manager while this one waited for the lock.
    if (DbuProfilingManager* manager = g_instance.load(std::memory_order_acquire)) return *manager;
    auto* manager = new DbuProfilingManager;
    g_instance.store(manager, std::memory_order_release);
    // Registered once the first manager is whole, so that it goes before
    // what it built.
    static const bool atExit = (std::atexit(&DbuProfilingManager::DestroyInstance), true);
    (void)atExit;
    return *manager;
}

DbuProfilingManager* DbuProfilingManager::IfCreated() { return g_instance.load(std::memory_order_acquire); }

// The thread starts only once impl_ is set, since the updater reaches everything through the
// manager.
DbuProfilingManager::DbuProfilingManager() : impl_(new Impl(this)) { impl_->thread.StartThread(&impl_->updater); }

void DbuProfilingManager::DestroyInstance() {
    DbuProfilingManager* manager = nullptr;
    {
        std::lock_guard<std::mutex> lock(InstanceMutex());
        // Taking the pointer out under the lock lets one caller do the teardown; a second finds
        // null and returns. The lock is released before the join below, so a thread asking for the
        // instance is not held up by it.
        manager = g_instance.exchange(nullptr, std::memory_order_acq_rel);
    }
    if (!manager) return;
    Impl* impl = manager->impl_;
    // The updater uses the manager: it must be gone before anything else
    // (without a session end nothing has stopped it).
    manager->StopUpdater();
    // Saved while the symbiont still exists, because SaveSettings asks it for its option. A run
    // with an armed log leaves the stored settings alone.
    if (!impl->logArmed) manager->SaveSettings();
    delete impl->symbiont;
    impl->symbiont = nullptr;
    // Clients first, while the feature they belong to is whole.
    impl->ccClient.reset();
    impl->ipClient.reset();
    delete impl;
    delete manager;
}

void DbuProfilingManager::StopUpdater() {
    // The flag goes first, or Join would wait for a loop that does not end. This runs at the
    // session's end and again at destruction, so joining twice must be harmless. It must not be
    // called on the updater thread, which would wait for itself.
    impl_->updater.running = false;
    impl_->thread.Join();
}

bool DbuProfilingManager::UpdaterRunning() const { return impl_->updater.running.load(); }
bool DbuProfilingManager::UpdaterDirty() const { return impl_->updater.dirty.load(); }

// --- control

bool DbuProfilingManager::Enable(bool on) {
    Impl& m = *impl_;
    // A repeated request does nothing, so a running source is restarted only by going through
    // Enable(false) first.
    if (m.enabled == on) return m.enabled;
    if (on) DbuBuildFunctionTable();
    const int mode = m.mode.load();
    // Without a valid mode there is no source to switch; the state stays as it was and only the
    // window is refreshed.
    if (mode < kBreakpoints || mode > kSampling) {
        RefreshWindow(true);
        return m.enabled;
    }
    // The source's answer becomes the new state. A source must therefore answer false when
    // switched off, and an unregistered one counts as off.
    m.enabled = m.EnableSource(on);
    RefreshWindow(true);
    return m.enabled;
}

bool DbuProfilingManager::IsEnabled() const { return impl_->enabled; }
int DbuProfilingManager::GetMode() const { return impl_->mode.load(); }
int DbuProfilingManager::GetDefaultMode() const { return impl_->defaultMode; }
void DbuProfilingManager::SetDefaultMode(int mode) { impl_->defaultMode = mode; }

void DbuProfilingManager::Attach(int zone) {
    impl_->attached = true;
    impl_->zone = zone;
}

bool DbuProfilingManager::SetMode(int mode) {
    Impl& m = *impl_;
    // False here means that nothing was changed; an unknown mode is refused as unsupported.
    if (mode == m.mode.load() || !IsSourceSupported(mode)) return false;
    // Instruction counting chooses trace or sampling by the mode, so active clients are released
    // while the old mode still stands and taken up again under the new one.
    const bool cc = m.ccClient->IsActive();
    const bool ip = m.ipClient->IsActive();
    if (cc) m.ccClient->Activate(false);
    if (ip) m.ipClient->Activate(false);
    // Must come before the mode changes: EnableSource finds the source to stop through the mode.
    // Profiling is switched on afterwards even if it was off before.
    Enable(false);
    m.mode = mode;
    const bool result = Enable(true);
    if (cc) m.ccClient->Activate(true);
    if (ip) m.ipClient->Activate(true);
    // Counts taken under the former mode must not appear as those of the new one.
    Clear();
    return result;
}

void DbuProfilingManager::Clear() {
    const int mode = impl_->mode.load();
    if (mode == kBreakpoints)
        DbuResetBreakpointSource();
    else if (DbuProfilingSource* source = SourceOf(mode))
        source->Reset();
    // Takes the snapshot again right after the reset, so readers do not keep seeing the old
    // counts.
    Update();
    RefreshWindow(false);
}

DbuExecutionCounters* DbuProfilingManager::AddSourceKind(int kind) {
    Impl& m = *impl_;
    m.kinds.insert(kind);
    // The trace and sampling sources themselves are an embedding driver's.
    if (kind == kTraceKind) DbuProfilingTrace::PrepareTraceSource();
    // "PC_SAMPLING" exists from here on, so that instruction counting by
    // sampling finds its feature when it is switched on before the source.
    if (kind == kSamplingKind) DbuSamplingTraceClientManager::Instance();
    // Created for the zone as it stands now, and later looked up by the zone of that moment, so
    // Attach with another zone belongs before this call. Breakpoints count no instructions and get
    // null.
    if (kind == kTraceKind || kind == kSamplingKind) return m.counters.GetOrCreateCounters(static_cast<uint32_t>(m.zone));
    return nullptr;
}

bool DbuProfilingManager::HasSourceKind(int kind) const { return impl_->kinds.count(kind) > 0; }

bool DbuProfilingManager::IsSourceSupported(int mode) const {
    // Four modes rest on three kinds: both trace modes need the same one.
    switch (mode) {
        case kBreakpoints:
            return HasSourceKind(kBreakpointKind);
        case kTraceCalls:
        case kTraceFlat:
            return HasSourceKind(kTraceKind);
        case kSampling:
            return HasSourceKind(kSamplingKind);
        default:
            return false;
    }
}

bool DbuProfilingManager::GetGraph() const { return impl_->graph; }
void DbuProfilingManager::SetGraph(bool on) { impl_->graph = on; }
DbuSamplingSymbiont* DbuProfilingManager::GetSymbiont() const { return impl_->symbiont; }

void DbuProfilingManager::SetSymbiont(DbuSamplingSymbiont* symbiont) {
    // The symbiont is owned here. Passing the same one again must not delete it.
    if (symbiont == impl_->symbiont) return;
    delete impl_->symbiont;
    impl_->symbiont = symbiont;
}

void DbuProfilingManager::SetLogFile(const std::string& path) {
    // Only remembers the path. The file is opened when the log is written, so a bad path is
    // reported then.
    impl_->logArmed = true;
    impl_->logPending = true;
    impl_->logPath = path;
}

bool DbuProfilingManager::LogArmed() const { return impl_->logArmed; }
std::string DbuProfilingManager::LogFile() const { return impl_->logPath; }

void DbuProfilingManager::EnableWithCurrentSource() {
    Impl& m = *impl_;
    // Switched off first so that the source starts afresh on the table built below. If it then
    // fails to start, the state is already off.
    Enable(false);
    DbuBuildFunctionTable();
    // A mode outside 0 to 3 has no source and answers false.
    if (!m.EnableSource(true)) {
        DkPrintWarning("Cannot enable function profiling for the default source.");
        // Only the breakpoint source can name a cause; for the others the general warning stands
        // alone.
        const std::string cause = m.mode.load() == kBreakpoints ? DbuBreakpointSourceFailure() : std::string();
        if (!cause.empty()) DkPrintWarning(cause);
        return;
    }
    m.enabled = true;
    // Makes the next session start come back here.
    m.logArmed = true;
}

void DbuProfilingManager::LoadSettings() {
    Impl& m = *impl_;
    // The storage is read at most once, and the sources should have been added by then: an
    // unsupported mode falls back to the default.
    if (m.attached && !m.settingsLoaded) {
        // A source that runs is switched over with the mode, so that none
        // is left running under a mode that no longer names it.
        auto choose = [&](int mode) {
            if (mode == m.mode.load()) return;
            const bool running = m.enabled;
            // Stopped under the old mode and started under the new one, the same order as in
            // SetMode.
            if (running) Enable(false);
            m.mode = mode;
            if (running) Enable(true);
        };
        IfPersistentStorage* storage = IfPersistentStorage::GetStorage(kStorage);
        if (!storage) {
            choose(m.defaultMode);
        } else {
            int value = 0;
            if (storage->Load(kSection, "Mode", value)) {
                // A stored 7 becomes 0, and then the default mode if the breakpoint kind was not
                // added.
                const int mapped = value == 1 || value == 2 || value == 3 ? value : 0;
                choose(IsSourceSupported(mapped) ? mapped : m.defaultMode);
            } else {
                choose(m.defaultMode);
            }
            // Read after the mode, so that it starts the chosen source rather than the previous
            // one.
            if (storage->Load(kSection, "Enabled", value)) Enable(value != 0);
            if (storage->Load(kSection, "Graph", value)) m.graph = value != 0;
            if (storage->Load(kSection, "Symbiont", value)) {
                m.symbiontOption = value != 0;
                if (m.symbiont) m.symbiont->SetOption(m.symbiontOption);
            }
        }
    }
    m.settingsLoaded = true;
}

void DbuProfilingManager::SaveSettings() {
    Impl& m = *impl_;
    // Without a load the members hold only initial values, which must not replace what is stored.
    if (!m.settingsLoaded) return;
    IfPersistentStorage* storage = IfPersistentStorage::GetStorage(kStorage);
    if (!storage) return;
    // Clears the section first, so entries no longer written do not linger.
    storage->DeleteSection(kSection);
    storage->Store(kSection, "Enabled", m.enabled ? 1 : 0);
    storage->Store(kSection, "Mode", m.mode.load());
    storage->Store(kSection, "Graph", m.graph ? 1 : 0);
    if (m.symbiont) m.symbiontOption = m.symbiont->GetOption();
    storage->Store(kSection, "Symbiont", m.symbiontOption ? 1 : 0);
}

bool DbuProfilingManager::SettingsLoaded() const { return impl_->settingsLoaded; }

// --- snapshot

void DbuProfilingManager::MarkDirty() { impl_->updater.dirty = true; }

void DbuProfilingManager::Update() {
    // Cloned under the profiling lock alone, then swapped in under the
    // snapshot mutex: the two locks are never held together.
    std::vector<DbuProfiler*> fresh;
    const int mode = impl_->mode.load();
    if (mode == kSampling) {
        // The sampling source supplies its own rows; the other modes share the function profilers.
        // With no source registered, fresh stays empty and so empties the snapshot.
        if (DbuProfilingSource* source = SourceOf(mode)) source->Snapshot(fresh);
    } else {
        DbuSnapshotProfilers(fresh);
    }
    {
        GeScopedLock lock(impl_->snapshotMutex);
        impl_->snapshot.swap(fresh);
    }
    // After the swap fresh holds the previous clones. They are deleted outside the lock, so
    // readers wait only for the swap itself.
    for (DbuProfiler* p : fresh) delete p;
    RefreshWindow(false);
}

int DbuProfilingManager::GetSnapshot(std::vector<DbuProfiler*>& out) const {
    GeScopedLock lock(impl_->snapshotMutex);
    // Appends to out, and the caller must delete the clones. The count returned includes whatever
    // out already held.
    for (const DbuProfiler* p : impl_->snapshot) out.push_back(p->Clone());
    return static_cast<int>(out.size());
}

// --- meta data

bool DbuProfilingManager::HasCodeCoverage() const {
    return HasSourceKind(kTraceKind) || HasSourceKind(kSamplingKind);
}
bool DbuProfilingManager::HasInstructionProfiling() const { return HasCodeCoverage(); }

int DbuProfilingManager::EnableCodeCoverage(bool on) {
    // Settings come first because the stored mode can decide whether trace or sampling does the
    // counting.
    LoadSettings();
    impl_->ccClient->Activate(on);
    // Does not tell whether counting started; IsCodeCoverageOn does.
    return 0;
}

int DbuProfilingManager::EnableInstructionProfiling(bool on) {
    LoadSettings();
    impl_->ipClient->Activate(on);
    return 0;
}

bool DbuProfilingManager::IsCodeCoverageOn() const { return impl_->ccClient->IsActive(); }
bool DbuProfilingManager::IsInstructionProfilingOn() const { return impl_->ipClient->IsActive(); }
// Coverage and instruction counts share the store, so clearing either one clears both.
void DbuProfilingManager::ClearCodeCoverage() { impl_->counters.ClearAll(); }
void DbuProfilingManager::ClearInstructionProfile() { impl_->counters.ClearAll(); }

int DbuProfilingManager::GetCodeCoverage(const DkLocation& start, uint32_t count, uint8_t* buffer) const {
    return impl_->counters.ReadCoverage(start, count, buffer);
}

int DbuProfilingManager::GetInstructionCounts(const DkLocation& start, uint32_t count, uint32_t* buffer) const {
    return impl_->counters.ReadCounts(start, count, buffer);
}

int DbuProfilingManager::Enable(int id, bool on) {
    if (id == kCodeCoverageId) return EnableCodeCoverage(on);
    if (id == kInstructionProfilingId) return EnableInstructionProfiling(on);
    return -1;
}

int DbuProfilingManager::IsEnabled(int id) const {
    if (id == kCodeCoverageId) return IsCodeCoverageOn() ? 1 : 0;
    if (id == kInstructionProfilingId) return IsInstructionProfilingOn() ? 1 : 0;
    return 0;
}

int DbuProfilingManager::Clear(int id) {
    if (id == kCodeCoverageId) {
        ClearCodeCoverage();
        return 0;
    }
    if (id == kInstructionProfilingId) {
        ClearInstructionProfile();
        return 0;
    }
    return -1;
}

int DbuProfilingManager::GetData(int id, const DkLocation& location, uint32_t count, uintptr_t buffer) const {
    // The buffer is an address passed as an integer. The id alone picks the element type, uint8_t
    // or uint32_t, so the caller's buffer must match the id.
    if (id == kCodeCoverageId) return GetCodeCoverage(location, count, reinterpret_cast<uint8_t*>(buffer));
    if (id == kInstructionProfilingId) return GetInstructionCounts(location, count, reinterpret_cast<uint32_t*>(buffer));
    return -1;
}

// --- for other sources

DbuExecutionCounters* DbuProfilingManager::GetSamplingCounters() const {
    const Impl& m = *impl_;
    // Given out only while instruction counting is active by sampling. GetTraceCounters has the
    // opposite test, so at most one of the two answers non-null and an instruction is not counted
    // by both sources.
    return m.icActive && !m.icOnTrace ? m.counters.FindCounters(static_cast<uint32_t>(m.zone)) : nullptr;
}

DbuExecutionCounters* DbuProfilingManager::GetTraceCounters() const {
    const Impl& m = *impl_;
    return m.icActive && m.icOnTrace ? m.counters.FindCounters(static_cast<uint32_t>(m.zone)) : nullptr;
}

void DbuProfilingManager::OnTargetReset() {
    // Mode 1 restarts the trace call depth, sampling its counts.
    if (DbuProfilingSource* source = SourceOf(impl_->mode.load())) source->OnTargetReset();
}

void DbuProfilingManager::SetTraceZone() {
    LoadSettings();
    DbuProfilingTrace::SetTraceZone(impl_->zone);
}

void DbuProfilingManager::GetTimeInfo(uint32_t* a, uint32_t* b) const {
    // The position counters belong to the trace and sampling sources.
    if (a) *a = 0;
    // Zero is the answer when no source is registered for the mode, as with breakpoints. Either
    // pointer may be null here.
    if (b) *b = 0;
    if (DbuProfilingSource* source = SourceOf(impl_->mode.load())) source->GetProgress(a, b);
}

int DbuProfilingManager::AddColumns(DbuProfilingColumnSink& window) const {
    const int mode = impl_->mode.load();
    // Zero means that no columns were added; these modes sort by the six columns listed in
    // GetSortComparator.
    if (mode != kTraceFlat && mode != kSampling) return 0;
    window.AddColumn(LoadStr(25741), 220);
    window.AddColumn(LoadStr(25877), 80);
    window.AddColumn(LoadStr(25878), 100);
    int count = 3;
    if (DbuSamplingSymbiont* symbiont = impl_->symbiont; symbiont && symbiont->GetOption()) {
        // Counted through a sink of our own, which passes them on.
        class Counting : public DbuProfilingColumnSink {
        public:
            explicit Counting(DbuProfilingColumnSink& to) : to_(to) {}
            void AddColumn(const std::string& title, int width) override {
                to_.AddColumn(title, width);
                ++added;
            }
            int added = 0;

        private:
            DbuProfilingColumnSink& to_;
        } counting(window);
        symbiont->AddColumns(counting);
        // A symbiont that adds 2 columns makes the result 5. GetSortComparator relies on the first
        // three being ours.
        count += counting.added;
    }
    return count;
}

const DbuProfilerLess* DbuProfilingManager::GetSortComparator(int column, bool descending) const {
    const int mode = impl_->mode.load();
    if (mode != kTraceFlat && mode != kSampling) {
        // A value and its percentage order rows alike, so columns 2 and 3 share the flat order and
        // 4 and 5 the accumulated one. Column 3 descending thus gives descending flat time.
        static const int byColumn[] = {kDbuByName, kDbuByCalls, kDbuByFlat, kDbuByFlat, kDbuByAcc, kDbuByAcc};
        if (column < 0 || column > 5) return nullptr;
        return &DbuGetProfilerLess(byColumn[column], descending);
    }
    // Names read best A to Z first: the first click sorts them ascending.
    if (column == 0) return &DbuGetProfilerLess(kDbuByName, !descending);
    // The count and its percentage both come from GetFlatTime, which for a sampling row is its
    // number of samples.
    if (column == 1 || column == 2) return &DbuGetProfilerLess(kDbuByFlat, descending);
    // The companion's columns sort by its own order, while it shows them.
    DbuSamplingSymbiont* symbiont = impl_->symbiont;
    // The symbiont numbers its columns from 0, after the three fixed ones: column 4 here is its
    // column 1.
    if (mode == kSampling && column > 2 && symbiont && symbiont->GetOption())
        return symbiont->GetColumn(column - 3, descending);
    // Null tells the caller that this column has no order.
    return nullptr;
}

bool DbuProfilingManager::IsSamplingActive() const { return impl_->enabled && impl_->mode.load() == kSampling; }

// --- the log

void DbuProfilingManager::WriteLogFile(const std::string& path) {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) {
        DkPrintWarning("Cannot open the function profiling log file: " + path);
        return;
    }
    WriteLog(out);
    // A log cut short (a full disk) must not pass for the whole one.
    out.close();
    // close() writes out what is still buffered, so a failure there or at any earlier write shows
    // up in this test.
    if (!out) DkPrintWarning("Cannot write the function profiling log file: " + path);
}

void DbuProfilingManager::WriteLog(std::ostream& out) const {
    // Six column titles separated by tabs, with none after the last.
    for (int id = 25741; id <= 25746; ++id) out << LoadStr(id) << (id < 25746 ? "\t" : "");
    out << "\n\n\n";
    // The elapsed total is read now while the rows date from the last snapshot. OnNotify calls
    // Update just before a log is written, which keeps the percentages consistent.
    const uint64_t total = DbuGetElapsed();
    std::vector<DbuProfiler*> rows;
    GetSnapshot(rows);
    std::vector<std::pair<std::string, DbuProfiler*>> named;
    // Each name is built once here instead of at every comparison of the sort. Rows with equal
    // names come in no particular order.
    for (DbuProfiler* p : rows) named.emplace_back(p->Name(), p);
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& row : named) {
        const DbuProfiler& p = *row.second;
        out << row.first << "\t" << p.GetCalls() << "\t" << p.GetFlatTime() << "\t"
            << DbuPercentText(p.GetFlatTime(), total) << "\t" << p.GetAccTime() << "\t"
            << DbuPercentText(p.GetAccTime(), total) << "\t"
            << "\n";
        for (int i = 0; i < p.GetCalleeCount(); ++i) {
            // Preset to 0, so the line stays well defined if GetCallee answers null without
            // writing them.
            uint64_t calls = 0, cycles = 0;
            const DbuFunctionRecord* callee = p.GetCallee(i, &calls, &cycles);
            // The name is read from the record itself, not from the clone, so the records must
            // still exist when the log is written.
            out << "+++ " << (callee ? callee->GetQualifiedNameText() : std::string()) << "\t" << calls << "\t"
                << cycles << "\t"
                << "\n";
        }
        out << "\n";
    }
    // GetSnapshot handed over clones, and they are released here.
    for (DbuProfiler* p : rows) delete p;
}

// --- kernel events

void DbuProfilingManager::OnNotify(int event) {
    Impl& m = *impl_;
    switch (event) {
        case 0:
            // Only marks: cloning every profiler on each such event would be costly, so the
            // updater does it later.
            if (m.attached && m.enabled) MarkDirty();
            break;
        case 2:
            if (m.attached && m.enabled) {
                // The function profilers restart in every mode, then the registered source of the
                // current mode is told.
                DbuRestartAtReset();
                OnTargetReset();
            }
            break;
        case 7:
            // A new session may run a reloaded program: its functions are
            // read afresh.
            DbuInvalidateFunctionTable();
            if (m.logArmed) {
                // Each session writes its own log. The file is truncated on opening, so the same
                // path keeps only the last one.
                m.logPending = true;
                EnableWithCurrentSource();
            } else if (m.attached && m.enabled) {
                // The running source goes on counting: its profilers move to
                // the new records; a new function gets one where it needs one.
                DbuBuildFunctionTable();
                if (m.mode.load() == kBreakpoints) {
                    // The entry breakpoints go where the new program has its
                    // functions; where they cannot all go, none counts.
                    if (DbuMoveBreakpointSource()) {
                        Update();
                    } else {
                        // Set directly, as the failed move has left no source counting. The later
                        // session end then finds nothing to switch off.
                        m.enabled = false;
                        const std::string cause = DbuBreakpointSourceFailure();
                        if (!cause.empty()) DkPrintWarning(cause);
                        // The profilers stay, with the open activations the
                        // move closed: the rows show them as they now are.
                        Update();
                        RefreshWindow(true);
                    }
                } else if (DbuProfilingSource* source = SourceOf(m.mode.load())) {
                    // The trace and sampling sources adapt to the new table themselves and are not
                    // switched off and on.
                    source->OnNewFunctionTable();
                }
            }
            break;
        case 11: {
            // Stopped before the last snapshot and the log, so no background update runs alongside
            // them. From here on MarkDirty has no effect and only direct calls to Update refresh
            // the snapshot.
            StopUpdater();
            if (!m.logArmed) break;
            if (m.logPending) {
                // Nothing refreshes the snapshot in this driver: take the
                // live counts as they stand at the session's end. Without a
                // source there are none, and the last snapshot stands.
                if (m.enabled) Update();
                const std::string path = m.logPath;
                WriteLogFile(path);
                // A second end event without a new session then leaves the finished log as it is.
                m.logPending = false;
            }
            // The session ends: its kernel breakpoints go while its driver
            // is still there to clear them.
            Enable(false);
            break;
        }
        default:
            break;
    }
}
