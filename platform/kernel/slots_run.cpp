// Slots 30, 32, 34 and 192 to 194: run control and kernel breakpoints.
#include <algorithm>

#include "platform/kernel/kernel_run.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/kernel/target_model.h"

namespace vkernel {

// Controls runs of the target and keeps the kernel breakpoints in one shared object that the slot
// functions at the end reach through Instance(). A breakpoint pairs a kernel handle with the
// driver's own break handle. Go() runs the driver in passes, maps each reported hit back to its
// breakpoint and asks the owning plugin whether to continue. StopTarget() queues stop reports,
// which are delivered once no run is on unless they are held. Shared state is guarded by mutex_,
// which is released around calls to the driver and to plugin callbacks, so state is looked up
// again after them.
RunControl& RunControl::Instance() {
    static RunControl control;
    return control;
}

// Stops still queued are dropped without being reported. Handle numbering starts over, so a handle
// kept from before a reset can equal one given out after it.
void RunControl::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    driver_ = nullptr;
    breakpoints_.clear();
    nextHandle_ = 0;
    setAnswers_.clear();
    clearAnswers_.clear();
    kinds_ = {0, 1, 2};
    stopAnswer_ = 0;
    idleStops_ = IdleStops::kAnswerStopped;
    stops_.clear();
    inRun_ = inDriverGo_ = stopRequested_ = false;
    running_ = false;
    cycleSource_ = nullptr;
    frameProvider_ = nullptr;
    cycles_ = 0;
    setCalls_ = clearCalls_ = badClears_ = 0;
}

void RunControl::SetDriver(const DkDriverFunctions_1* driver) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (driver == driver_) return;
    // System break handles belong to the driver that issued them, so they are forgotten when the
    // driver changes. The kernel breakpoints and their handles stay registered.
    for (KernelBreakpoint& b : breakpoints_) b.systemBreak = nullptr;
    driver_ = driver;
}

// Replaces the queue of scripted answers. Each SetBreakpoint call that passes its argument checks
// takes one: 0 lets the call go on as usual, another value is returned in its place. With {0, 5}
// the first call proceeds, the second returns 5, and later calls proceed because the queue is
// empty.
void RunControl::ScriptSetAnswers(std::vector<int16_t> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    setAnswers_.assign(answers.begin(), answers.end());
}

void RunControl::ScriptClearAnswers(std::vector<int16_t> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    clearAnswers_.assign(answers.begin(), answers.end());
}

// Calls are counted even when they are rejected. The breakpoint is stored and *out written only
// after the scripted answer and the driver have both agreed, so a failed call leaves neither a
// record nor a handle behind.
int16_t RunControl::SetBreakpoint(const DkKernelBreakpointRecord* record, uint32_t plugin, void* executor,
                                  DkHandle* out) {
    const DkDriverFunctions_1* driver;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++setCalls_;
        if (!record || !executor || !out || record->kind < 0 || record->kind > 2) return -1;
        if (!SubstituteKernel::Instance().CallbacksOf(plugin)) return -1;
        if (!setAnswers_.empty()) {
            const int16_t answer = setAnswers_.front();
            setAnswers_.pop_front();
            if (answer != 0) return answer;
        }
        driver = driver_;
    }
    // Built without the lock, because the driver is called next and mutex_ is not recursive: a
    // driver that called back into this object while it was held would block. The name is copied
    // into the record, so the caller's text need not outlive the call.
    KernelBreakpoint b;
    b.plugin = plugin;
    b.executor = executor;
    b.location = record->location;
    b.kind = record->kind;
    b.name = record->name ? record->name : "";
    b.flag = record->flag;
    if (driver) {
        DkHostBreakRecord host{record->location, record->kind, b.name.c_str(), 0};
        DkHandle system = nullptr;
        const int16_t status = driver->SetSystemBreak(&host, &system);
        if (status != 0) return status;
        b.systemBreak = system;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Handles count up in steps of 0x10 from a fixed base, so the first is 0x7B000010 and the
    // second 0x7B000020. They are labels to compare, not addresses to follow.
    nextHandle_ += 0x10;
    b.handle = reinterpret_cast<DkHandle>(0x7B000000 + nextHandle_);
    breakpoints_.push_back(b);
    *out = b.handle;
    return 0;
}

// A handle that is not registered answers -1 and adds to badClears_. A nonzero scripted answer or
// driver status is passed on and leaves the breakpoint registered, so it can be cleared again
// later.
int16_t RunControl::ClearBreakpoint(DkHandle handle) {
    const DkDriverFunctions_1* driver;
    DkHandle system = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++clearCalls_;
        auto it = std::find_if(breakpoints_.begin(), breakpoints_.end(),
                               [&](const KernelBreakpoint& b) { return b.handle == handle; });
        if (it == breakpoints_.end()) {
            ++badClears_;
            return -1;
        }
        if (!clearAnswers_.empty()) {
            const int16_t answer = clearAnswers_.front();
            clearAnswers_.pop_front();
            if (answer != 0) return answer;
        }
        driver = driver_;
        system = it->systemBreak;
    }
    if (driver && system) {
        const int16_t status = driver->ClearSystemBreak(system);
        if (status != 0) return status;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Searches by handle again instead of reusing the iterator: the lock was released for the
    // driver call, and a change to the vector in that time would have invalidated it.
    breakpoints_.erase(std::remove_if(breakpoints_.begin(), breakpoints_.end(),
                                      [&](const KernelBreakpoint& b) { return b.handle == handle; }),
                       breakpoints_.end());
    return 0;
}

// A present driver decides alone; kinds_ is consulted only without one.
int RunControl::SupportsKind(int kind) const {
    const DkDriverFunctions_1* driver;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!driver_) return kinds_.count(kind) ? 1 : 0;
        driver = driver_;
    }
    return driver->SupportsAccessKind(kind) != 0 ? 1 : 0;
}

// Returns the scripted stopAnswer_, but -1 refuses the stop before anything is queued, as do a
// null executor, an unknown plugin, and an idle target under kAnswerStopped. Accepted stops are
// queued first and reported from here, from Go() or by a later ReportStops().
int16_t RunControl::StopTarget(uint32_t plugin, void* executor) {
    const DkDriverFunctions_1* driver = nullptr;
    int16_t answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answer = stopAnswer_;
        if (answer == -1 || !executor || !SubstituteKernel::Instance().CallbacksOf(plugin)) return -1;
        if (!inRun_ && idleStops_ == IdleStops::kAnswerStopped) return -1;
        stops_.push_back({plugin, executor});
        if (inRun_) {
            // Reported when the run has ended.
            stopRequested_ = true;
            // The driver needs telling only while it is inside its own Go(). Between passes the
            // flag is enough, since the run loop reads it before starting the next pass.
            if (inDriverGo_) driver = driver_;
        } else if (idleStops_ == IdleStops::kHold) {
            return answer;
        }
    }
    if (driver) {
        driver->Stop();
        return answer;
    }
    // Reached when the target was idle, or when a run was between passes. The run may have ended
    // since the lock was released, so its state is read again: if it is still on, Go() reports the
    // stop at its end.
    bool idle;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        idle = !inRun_;
    }
    if (idle) ReportStops();
    return answer;
}

// Swapping the queue out under the lock means each stop is reported once, even if two callers
// arrive together, and lets the callbacks call back into this object. The result counts the stops
// taken, including those whose plugin has no callbacks any more.
int RunControl::ReportStops() {
    std::vector<Stop> stops;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stops.swap(stops_);
    }
    Report(stops);
    return static_cast<int>(stops.size());
}

size_t RunControl::HeldStops() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stops_.size();
}

void RunControl::Report(const std::vector<Stop>& stops) {
    for (const Stop& s : stops)
        if (const DkModuleCallbacks* cb = SubstituteKernel::Instance().CallbacksOf(s.plugin))
            cb->ExecutorStop(s.executor);
}

// A cycle source takes precedence over the stored counter. If it fails, the answer is -1 and *out
// keeps its old value.
int16_t RunControl::ReadCycleCounter(uint64_t* out) {
    if (!out) return -1;
    if (cycleSource_) {
        uint64_t value = 0;
        if (!cycleSource_(value)) return -1;
        *out = value;
        return 0;
    }
    *out = cycles_.load();
    return 0;
}

// A call during a run returns status 10 at once, and one without a driver returns -1; neither
// reports stops. Otherwise the loop repeats driver passes until a pass has no hits, ends with a
// status other than 0, meets a break the kernel does not own, or a callback or stop request ends
// it.
RunOutcome RunControl::Go() {
    RunOutcome out;
    const DkDriverFunctions_1* driver;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (inRun_) {
            out.status = 10;
            return out;
        }
        driver = driver_;
        if (!driver) {
            out.status = -1;
            return out;
        }
        inRun_ = true;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopRequested_) {
                out.stopRequested = true;
                break;
            }
            // Set under the same lock that checked stopRequested_, so a concurrent StopTarget() is
            // either seen by that check or finds the flag set and calls the driver.
            inDriverGo_ = true;
            running_ = true;
        }
        int hits = 0;
        const int16_t status = driver->Go(&hits);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            inDriverGo_ = false;
            running_ = false;
            out.stopRequested = stopRequested_;
        }
        ++out.passes;
        out.status = status;
        // Status 2 still has its hits handled below, but the test at the end of the loop lets only
        // status 0 start another pass.
        if ((status != 0 && status != 2) || hits <= 0) break;

        std::vector<DkHandle> hit(static_cast<size_t>(hits), nullptr);
        driver->GetSystemBreaks(hits, hit.data());
        // The frames are put in place before the callbacks, so a plugin asking about the target
        // during its callback sees those of this stop.
        if (frameProvider_) SubstituteKernel::Instance().Target().SetFrames(frameProvider_(driver));
        // Which kernel breakpoint each hit belongs to, fixed before any
        // callback can clear one (and the driver reuse its handle).
        std::vector<DkHandle> owners;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (DkHandle h : hit) {
                auto it = std::find_if(breakpoints_.begin(), breakpoints_.end(),
                                       [&](const KernelBreakpoint& b) { return h && b.systemBreak == h; });
                owners.push_back(it == breakpoints_.end() ? nullptr : it->handle);
                if (it == breakpoints_.end()) out.hostBreaks.push_back(h);
            }
        }
        // One foreign hit is enough to end the run. With hits A, owned by a kernel breakpoint, and
        // B, unknown, hostBreaks holds B and goOn is false, yet A's executor is still called
        // below. A null hit counts as foreign too.
        bool goOn = out.hostBreaks.empty();
        for (DkHandle owner : owners) {
            if (!owner) continue;
            uint32_t plugin;
            void* executor;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                auto it = std::find_if(breakpoints_.begin(), breakpoints_.end(),
                                       [&](const KernelBreakpoint& b) { return b.handle == owner; });
                if (it == breakpoints_.end()) continue;  // cleared by an earlier callback
                plugin = it->plugin;
                executor = it->executor;
            }
            const DkModuleCallbacks* cb = SubstituteKernel::Instance().CallbacksOf(plugin);
            if (!cb) continue;
            ++out.executorCalls;
            // A nonzero answer asks for a stop. The loop carries on, so the remaining owners of
            // this pass still get their callbacks.
            if (cb->ExecutorBreakpointHit(executor) != 0) {
                out.executorStop = true;
                goOn = false;
            }
        }
        if (!goOn || status != 0 || out.stopRequested) break;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Cleared before the stops are reported, so a callback that calls StopTarget() or Go()
        // finds the target idle.
        inRun_ = false;
        stopRequested_ = false;
    }
    ReportStops();
    return out;
}

std::vector<KernelBreakpoint> RunControl::Breakpoints() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return breakpoints_;
}

std::optional<KernelBreakpoint> RunControl::Find(DkHandle handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const KernelBreakpoint& b : breakpoints_)
        if (b.handle == handle) return b;
    return std::nullopt;
}

// Works only where the return address is on top of the stack, as at a function's entry. An 8051
// call pushes the low byte first and leaves SP on the high one: with SP = 0x09, 0x34 at 0x08 and
// 0x12 at 0x09, the caller's address is 0x1234. Failed reads give an empty list.
std::vector<DkLocationRecord> Entry8051CallerFrames(const DkDriverFunctions_1* driver) {
    if (!driver || !driver->ReadMemory) return {};
    const DkLocationRecord spAt{kZoneSfr, 0, 0x81};
    // The status bytes start as 0xFF so that a driver which leaves them unwritten counts as a
    // failed read.
    uint8_t sp = 0, status = 0xFF;
    if (driver->ReadMemory(&spAt, 1, &sp, &status) != 0 || status != 0 || sp < 1) return {};
    const DkLocationRecord stackAt{kZoneIdata, 0, static_cast<uint64_t>(sp - 1)};
    uint8_t bytes[2] = {0, 0}, statuses[2] = {0xFF, 0xFF};
    if (driver->ReadMemory(&stackAt, 2, bytes, statuses) != 0 || statuses[0] != 0 || statuses[1] != 0) return {};
    return {DkLocationRecord{kZoneCode, 0, static_cast<uint64_t>(bytes[1]) << 8 | bytes[0]}};
}

namespace {
RunControl& RC() { return RunControl::Instance(); }

int16_t StopTarget(uint32_t plugin, void* executor) { return RC().StopTarget(plugin, executor); }
int IsTargetRunning() { return RC().IsRunning() ? 1 : 0; }
int16_t GetCycleCounter(uint64_t* out) { return RC().ReadCycleCounter(out); }
int16_t SetBreakpoint(const DkKernelBreakpointRecord* record, uint32_t plugin, void* executor, DkHandle* out) {
    return RC().SetBreakpoint(record, plugin, executor, out);
}
int16_t ClearBreakpoint(DkHandle handle) { return RC().ClearBreakpoint(handle); }
int SupportsBreakpointKind(int kind) { return RC().SupportsKind(kind); }
}  // namespace

// Installing also resets the run control, so driver, breakpoints and scripted answers must be set
// up afterwards.
void InstallRunSlots(SubstituteKernel& k) {
    RC().Reset();
    using R = DkRunSlots;
    k.SetSlot(R::kStopTarget, As(&StopTarget));
    k.SetSlot(R::kIsTargetRunning, As(&IsTargetRunning));
    k.SetSlot(R::kGetCycleCounter, As(&GetCycleCounter));
    k.SetSlot(R::kSetBreakpoint, As(&SetBreakpoint));
    k.SetSlot(R::kClearBreakpoint, As(&ClearBreakpoint));
    k.SetSlot(R::kSupportsBreakpointKind, As(&SupportsBreakpointKind));
}

}  // namespace vkernel
