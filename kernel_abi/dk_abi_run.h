// Kernel-table slots of run control: stopping the target, its run state and
// cycle counter, and the kernel breakpoints a module places for itself.
// Both the kernel and this module include this header; like dk_abi.h it is a
// binary contract.
#pragma once

#include <cstdint>

#include "dk_abi.h"

extern "C" {

// A kernel breakpoint as slot 192 takes it; the first 16 bytes are the
// location record. The name is the caller's and only read during the call.
struct DkKernelBreakpointRecord {
    DkLocationRecord location;
    int32_t kind;  // 0 code, 1 data read, 2 data write
    const char* name;
    uint8_t flag;
};

}  // extern "C"

struct DkRunSlots {
    enum : int {
        kStopTarget = 30,
        kIsTargetRunning = 32,
        kGetCycleCounter = 34,
        kSetBreakpoint = 192,
        kClearBreakpoint = 193,
        kSupportsBreakpointKind = 194,
    };

    // 0 when the kernel took the stop request and will call the executor's
    // OnStop (callback entry 9) exactly once; -1 when it refused it.
    typedef int16_t (*StopTarget)(uint32_t pluginHandle, void* executor);
    typedef int (*IsTargetRunning)();
    typedef int16_t (*GetCycleCounter)(uint64_t* out);
    // Hits reach the executor through callback entry 8 while it is set.
    typedef int16_t (*SetBreakpoint)(const DkKernelBreakpointRecord* record, uint32_t pluginHandle, void* executor,
                                     DkHandle* handle);
    typedef int16_t (*ClearBreakpoint)(DkHandle handle);
    typedef int (*SupportsBreakpointKind)(int kind);
};
