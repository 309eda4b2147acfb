// Kernel-table slots of run control: stopping the target, its run state and
// cycle counter, and the kernel breakpoints a module places for itself.
// Both the kernel and this module include this header; like dk_abi.h it is a
// binary contract.
#pragma once

#include <cstdint>

#include "kernel_abi/dk_abi_location.h"

extern "C" {

// A kernel breakpoint as slot 192 takes it; the first 16 bytes are the
// location record. The name is the caller's and only read during the call.
struct DkKernelBreakpointRecord {
    DkLocationRecord location;
    int32_t kind;  // 0 code, 1 data read, 2 data write
    const char* name;
    uint8_t flag;
};

struct DkSourcePositionRecord;

}  // extern "C"

struct DkRunSlots {
    enum : int {
        // Run commands of the kernel whose roles no caller shows; named by
        // their shape.
        kRunForward21 = 21,
        kRunFlagCommand22 = 22,
        kRunFlagCommand23 = 23,
        kRunFlagCommand24 = 24,
        kRunFlagCommand25 = 25,
        kRunCommand26 = 26,
        kRunQuery27 = 27,
        kRunAtLocations28 = 28,
        kRunAtSourcePosition29 = 29,
        kRunForward31 = 31,
        kRunFlag33 = 33,
        kRunValue35 = 35,

        kStopTarget = 30,
        kIsTargetRunning = 32,
        kGetCycleCounter = 34,
        kSetBreakpoint = 192,
        kClearBreakpoint = 193,
        kSupportsBreakpointKind = 194,
    };

    // -1 when the target stands already: the request is not kept and OnStop
    // is not called. Any other answer leaves the request with the kernel,
    // which calls the executor's OnStop (callback entry 9) exactly once.
    typedef int16_t (*StopTarget)(uint32_t pluginHandle, void* executor);
    typedef int (*IsTargetRunning)();
    typedef int16_t (*GetCycleCounter)(uint64_t* out);
    // Hits reach the executor through callback entry 8 while it is set.
    typedef int16_t (*SetBreakpoint)(const DkKernelBreakpointRecord* record, uint32_t pluginHandle, void* executor,
                                     DkHandle* handle);
    typedef int16_t (*ClearBreakpoint)(DkHandle handle);
    typedef int (*SupportsBreakpointKind)(int kind);

    // The executor is called back through entries 8 to 10 as for slot 30.
    typedef int (*RunFlagCommand)(uint8_t flag, uint32_t pluginHandle, void* executor);  // 22 to 25
    typedef int (*RunCommand)(uint32_t pluginHandle, void* executor);                    // 26
    typedef uint64_t (*RunQuery)(uint32_t pluginHandle, void* executor);                 // 27
    typedef int (*RunAtLocations)(int count, const DkLocationRecord* locations);          // 28
    typedef int (*RunAtSourcePosition)(const DkSourcePositionRecord* position);           // 29
    typedef int (*RunFlag)();                                                             // 33
    typedef void (*RunValue)(uint64_t* out);                                              // 35
};
