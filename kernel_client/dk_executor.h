// Run control through the kernel: executors, which the kernel calls when a
// run it started stops, on an executor event, or when one of this module's
// internal breakpoints is hit; the internal breakpoints themselves; and the
// target's run state, cycle counter and a synchronous stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_location.h"

class DkSourcePosition;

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
// looking every 100 ms; 0 when the stop was reported or the kernel answered
// -1 (the target stands already), -1 when the time ran out.
int16_t DkStopTargetAndWait(int seconds);
// The pause between looks (GeThread::Sleep unless replaced; null restores it).
void DkSetStopPollSleep(void (*sleep)(int milliseconds));

// Slot 30 without the wait: the kernel calls the executor's OnStop once the
// target has stopped. Answers the kernel's status.
int16_t DkStopTarget(DkExecutor& executor);
// The same with the process-wide default executor.
int16_t DkStopTarget();

// The kernel's further run commands (slots 21 to 29, 31, 33 and 35), which
// this driver never needs; each is wrapped by its shape. Forms that take an
// executor hand it to the kernel to be called back; the forms without one
// hand the default executor.
// Slots 21 and 31 take the caller's arguments unchanged.
template <class R, class... A>
R DkRunForward(int slot, A... args) {
    return DkKernelSlot<R (*)(A...)>(slot)(args...);
}
// Slots 22 to 25 (a flag); any other slot answers -1 without a kernel call.
int DkRunFlagCommand(int slot, bool flag, DkExecutor& executor);
int DkRunFlagCommand(int slot, bool flag);
int DkRunCommand(DkExecutor& executor);  // slot 26
int DkRunCommand();
uint64_t DkRunQuery(DkExecutor& executor);  // slot 27
uint64_t DkRunQuery();
// Slot 28 with one location record per location.
int16_t DkRunAtLocations(const std::vector<DkLocation>& locations);
int16_t DkRunAtLocation(const DkLocation& location);
int16_t DkRunAtSourcePosition(const DkSourcePosition& position);  // slot 29
bool DkRunFlag();        // slot 33
uint64_t DkRunValue();   // slot 35; 0 when the kernel writes nothing

bool DkIsTargetRunning();
// The target's cycle counter; answers the kernel's status (0 when read).
int16_t DkGetCycleCounter(uint64_t* out);
