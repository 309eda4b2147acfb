// Run control through the kernel: executors, which the kernel calls when a
// run it started stops, on an executor event, or when one of this module's
// internal breakpoints is hit; the internal breakpoints themselves; and the
// target's run state, cycle counter and a synchronous stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "dk_location.h"

class DkExecutor {
public:
    virtual ~DkExecutor() = default;
    // Results: 0 go on, 1 stop; 2 to 7 are passed on to the kernel.
    virtual int OnStop() { return 1; }
    virtual int OnExecutorEvent() { return 1; }
    virtual int OnBreakpointHit() { return 1; }
};

// The kernel's run code for an executor's answer.
inline int DkToKernelRunCode(int answer) {
    if (answer == 0) return 0;
    if (answer >= 2 && answer <= 7) return answer + 1;
    return 1;
}

// The process-wide executor that answers 1 to everything.
DkExecutor& DkDefaultExecutor();

// An internal kernel breakpoint owned by this module. Its hits arrive as
// OnBreakpointHit while it is set. Type 4 is placed as two kernel
// breakpoints, one for reads and one for writes.
class DkBreakpoint : public DkExecutor {
public:
    enum Type : int { kCode = 1, kDataRead = 2, kDataWrite = 3, kDataReadWrite = 4 };

    // Unset, unnamed, at the default location, with no type yet.
    DkBreakpoint();
    DkBreakpoint(const DkLocation& location, int type);
    // Clears the breakpoint in the kernel when it holds any kernel handle.
    ~DkBreakpoint() override;
    DkBreakpoint(const DkBreakpoint&) = delete;
    DkBreakpoint& operator=(const DkBreakpoint&) = delete;

    // 0, or -1 while set (and, for the location, when it is not valid).
    int SetLocation(const DkLocation& location);
    DkLocation GetLocation() const;
    int SetType(int type);
    int GetType() const;
    void SetName(const std::string& name);
    // The name given, else the driver's description.
    std::string GetName() const;
    void SetKernelFlag(uint8_t flag);
    uint8_t GetKernelFlag() const;

    // 0 when placed (or already placed), else the status of the placement
    // that failed; a type-4 pair is never left half placed.
    int16_t Set();
    // 0 when cleared (or not set), else the kernel's status; a kernel handle
    // that was cleared is forgotten, so a repeated Clear only retries the
    // handles still held.
    int16_t Clear();
    bool IsSet() const;
    // Kernel handles currently held (0 to 2).
    int HeldHandles() const;

private:
    struct State;
    State* state_;
};

// Every live DkBreakpoint, in construction order.
std::vector<DkBreakpoint*> DkListBreakpoints();

// Types 1 to 3 ask the kernel for kinds 0 to 2; type 4 needs kinds 1 and 2.
bool DkIsBreakpointTypeSupported(int type);

// The executor a synchronous stop hands to the kernel. It is shared between
// the waiting caller and the kernel and frees itself when both have let go,
// so a stop reported after the caller gave up reaches a live object.
class SyncronousStopper : public DkExecutor {
public:
    static SyncronousStopper* Create() { return new SyncronousStopper; }
    int OnStop() override;
    bool Stopped() const { return stopped_.load(std::memory_order_acquire); }
    // Each of the two holders lets go once.
    void Release();

private:
    SyncronousStopper() = default;
    ~SyncronousStopper() override = default;
    std::atomic<bool> stopped_{false};
    std::atomic<int> holders_{2};
};

// Asks the kernel to stop the target and waits up to the given seconds,
// looking every 100 ms; 0 when the stop was reported, -1 when the kernel
// refused it or the time ran out.
int16_t DkStopTargetAndWait(int seconds);
// The pause between looks (GeThread::Sleep unless replaced; null restores it).
void DkSetStopPollSleep(void (*sleep)(int milliseconds));

bool DkIsTargetRunning();
// The target's cycle counter; answers the kernel's status (0 when read).
int16_t DkGetCycleCounter(uint64_t* out);
