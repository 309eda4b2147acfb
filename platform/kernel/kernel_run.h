// The substitute kernel's run control (slots 30, 32, 34 and 192 to 194):
// kernel breakpoints that modules place for themselves, carried by the
// debugged driver as system breaks (driver-table entries 7 and 8); the run
// the host starts through Go, which hands every hit kernel breakpoint to its
// executor (callback entry 8) and runs the target again while all of them
// answer go on; stop requests with their executors (entry 9); the run state
// and the target's cycle counter.
//
// Kernel breakpoints may be set and cleared from inside the hit callbacks.
// Stop requests may come from any thread; everything else belongs to the
// host's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kernel_abi/dk_abi.h"
#include "kernel_abi/dk_abi_run.h"

namespace vkernel {

// One kernel breakpoint as a module placed it.
struct KernelBreakpoint {
    DkHandle handle = nullptr;
    uint32_t plugin = 0;
    void* executor = nullptr;
    DkLocationRecord location{};
    int kind = 0;  // 0 code, 1 read, 2 write
    std::string name;
    uint8_t flag = 0;
    DkHandle systemBreak = nullptr;  // the driver's handle; null without a driver
};

// What one Go came to.
struct RunOutcome {
    int16_t status = 0;          // the driver's answer to its last Go
    int passes = 0;              // driver Go calls made
    int executorCalls = 0;       // hit callbacks made
    bool executorStop = false;   // some executor answered other than go on
    bool stopRequested = false;  // ended by a stop request
    // Hit system breaks that belong to no kernel breakpoint (the host's own).
    std::vector<DkHandle> hostBreaks;
};

class RunControl {
public:
    static RunControl& Instance();
    // Forgets every breakpoint, stop request, script and the driver.
    void Reset();

    // The driver of the session. Kernel breakpoints placed from now on
    // become its system breaks; those of an earlier driver are detached
    // from it (that driver is gone) and stay kernel-only. Null: none.
    void SetDriver(const DkDriverFunctions_1* driver);
    const DkDriverFunctions_1* Driver() const { return driver_; }

    // --- the slots
    int16_t SetBreakpoint(const DkKernelBreakpointRecord* record, uint32_t plugin, void* executor, DkHandle* out);
    int16_t ClearBreakpoint(DkHandle handle);
    int SupportsKind(int kind) const;
    // Outside a run the target stands already: -1, as a host kernel
    // answers, keeping nothing (unless scripted otherwise, see
    // SetIdleStops). A kept request's OnStop is called exactly once: when
    // the run has ended, during the call, or by ReportStops.
    int16_t StopTarget(uint32_t plugin, void* executor);
    bool IsRunning() const { return running_.load(std::memory_order_acquire); }
    int16_t ReadCycleCounter(uint64_t* out);

    // --- the host's side
    // Driver-table entry 18 until a stop that no kernel breakpoint's
    // executor lets pass: the driver stopped without a system break, a
    // host system break or an executor asked to stop, the driver answered
    // other than 0, or a stop was requested. Without a driver: status -1.
    RunOutcome Go();

    // The callers' frames the contexts show at a stop (innermost first),
    // computed before the hit callbacks; without a provider the target
    // model's scripted frames stay as they are.
    using FrameProvider = std::function<std::vector<DkLocationRecord>(const DkDriverFunctions_1* driver)>;
    void SetFrameProvider(FrameProvider provider) { frameProvider_ = std::move(provider); }

    // --- scripting
    // Answers of the next slot 192 or 193 calls, used up in order before the
    // driver is asked; a non-zero answer refuses the call.
    void ScriptSetAnswers(std::vector<int16_t> answers);
    void ScriptClearAnswers(std::vector<int16_t> answers);
    // Kinds answered by slot 194 without a driver (default 0, 1 and 2).
    void SetSupportedKinds(std::set<int> kinds) { kinds_ = std::move(kinds); }
    // What slot 30 does outside a run: answer -1 (the target stands), keep
    // the request and report it during the call, or keep it until
    // ReportStops, as a target stopping on another thread later would.
    enum class IdleStops { kAnswerStopped, kReportAtOnce, kHold };
    void SetIdleStops(IdleStops mode) { idleStops_ = mode; }
    // Answer of slot 30 for a request it keeps (default 0); -1 keeps none.
    void SetStopAnswer(int16_t answer) { stopAnswer_ = answer; }
    // Calls OnStop of every held stop request; answers how many.
    int ReportStops();
    size_t HeldStops() const;
    // The cycle counter: a source when given (false: slot 34 fails), else
    // the kernel's own counter.
    void SetCycleSource(std::function<bool(uint64_t&)> source) { cycleSource_ = std::move(source); }
    void SetCycles(uint64_t cycles) { cycles_ = cycles; }

    // --- observations
    std::vector<KernelBreakpoint> Breakpoints() const;
    std::optional<KernelBreakpoint> Find(DkHandle handle) const;
    int SetCalls() const { return setCalls_; }
    int ClearCalls() const { return clearCalls_; }
    int BadClears() const { return badClears_; }  // unknown or cleared handles

private:
    struct Stop {
        uint32_t plugin;
        void* executor;
    };
    RunControl() = default;
    void Report(const std::vector<Stop>& stops);

    mutable std::mutex mutex_;  // breakpoints_, stops_, the run flags
    const DkDriverFunctions_1* driver_ = nullptr;
    std::vector<KernelBreakpoint> breakpoints_;
    uintptr_t nextHandle_ = 0;
    std::deque<int16_t> setAnswers_, clearAnswers_;
    std::set<int> kinds_{0, 1, 2};
    int16_t stopAnswer_ = 0;
    IdleStops idleStops_ = IdleStops::kAnswerStopped;
    std::vector<Stop> stops_;
    bool inRun_ = false;
    bool inDriverGo_ = false;
    bool stopRequested_ = false;
    std::atomic<bool> running_{false};
    std::function<bool(uint64_t&)> cycleSource_;
    FrameProvider frameProvider_;
    std::atomic<uint64_t> cycles_{0};
    int setCalls_ = 0, clearCalls_ = 0, badClears_ = 0;
};

// The caller's resume location at a function's entry on an 8051: the
// return address that the call pushed, high byte at SP, low byte below it
// (read through the driver's memory entry). Only right at an entry, before
// the function pushes anything: where profiling's entry breakpoints stop.
std::vector<DkLocationRecord> Entry8051CallerFrames(const DkDriverFunctions_1* driver);

}  // namespace vkernel
