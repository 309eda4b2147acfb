// Function profiling by breakpoints, and what every profiling source shares:
// the function table (one record per function of the debug file plus the
// root "<Other>"), the registry of live profilers, the shadow call stack and
// the cycle clock.
//
// A kernel breakpoint at every function entry counts the call and places a
// one-shot breakpoint at the caller's resume location; the shadow call
// stack pairs entries with returns, and the target's cycle counter, read at
// every hit, is charged to the function on top of it.
//
// Hits arrive on the host's thread while snapshots are taken on the
// profiling manager's thread: the live profilers, the stack and the clock
// are used only under DbuProfilingLock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/dbu_function_record.h"
#include "analysis/dbu_profiler.h"
#include "kernel_client/dk_symbol.h"

// The one lock of the live profiling data (recursive: hits and the source
// enable nest their calls).
std::recursive_mutex& DbuProfilingLock();

// --- function table
// Builds the table unless it is built and still current.
void DbuBuildFunctionTable();
// The program was (re)loaded: the next build reads the functions afresh,
// and the live profilers move to the new records of their functions (by
// name), also of a function that an earlier reload removed. Records of the
// old table stay alive for snapshots and for profilers of functions that
// are gone.
void DbuInvalidateFunctionTable();
DbuFunctionRecord* DbuFindOrCreateRecord(const DkConstantSymbol& symbol);
// Builds the table, then appends every record in table order (by raw
// kernel handle) and the root record last; answers the size of out.
unsigned DbuListRecords(std::vector<DbuFunctionRecord*>& out);
DbuFunctionRecord* DbuFindRecordAtAddress(uint64_t address);
DbuFunctionRecord* DbuGetRootRecord();

// --- profiler registry (owns the profilers)
void DbuRegisterProfiler(DbuProfiler* profiler);
// Deletes every registered profiler; the call stack, which names them, is
// emptied too.
void DbuDeleteProfilers();
// A clone of every registered profiler, finished at the last stamp.
int DbuSnapshotProfilers(std::vector<DbuProfiler*>& out);
int DbuCopyRegistry(std::vector<DbuProfiler*>& out);

// --- shadow call stack
void DbuPushCallStack(DbuFullProfiler* profiler, int tag);
DbuFullProfiler* DbuTopCallStack(int* tag = nullptr);
DbuFullProfiler* DbuPopCallStack(int* tag = nullptr);
size_t DbuCallStackDepth();
// Stack [root] with the root running from cycle 0; last stamp 0.
void DbuStartCallStack();
// Every profiler reset; stack [root] running from the last stamp; elapsed 0.
void DbuResetProfilers();
// Closes the open activations at the last stamp; stack [root].
void DbuUnwindCallStack();
// After a target reset: unwind, delete the return breakpoints of the
// activations that closed, then restart the root at cycle 0.
void DbuRestartAtReset();

// --- cycle clock
// A counter that went backwards adds nothing.
void DbuAdvanceClock(uint64_t now);
uint64_t DbuGetLastStamp();
void DbuSetLastStamp(uint64_t stamp);
uint64_t DbuGetElapsed();
void DbuResetElapsed();
struct DbuClockRecord {
    uint64_t elapsed = 0;
    uint64_t lastStamp = 0;
};
void DbuSaveClock(DbuClockRecord& out);
void DbuRestoreClock(const DbuClockRecord& in);

// --- the breakpoint source (profiling mode 0)
// On: a profiler for every record and an entry breakpoint for every record
// with a location, all of them set; false (breakpoints removed, profilers
// kept) when one cannot be set. Off: breakpoints and profilers deleted;
// answers false. The zone does not select functions.
bool DbuEnableBreakpointSource(bool on, int zone);
// The function table was read afresh while the source runs: the entry
// breakpoints go to the new table's functions as an enable places them,
// the functions new to it get profilers, those gone keep theirs without a
// breakpoint. The open activations are closed at the last stamp and their
// return breakpoints removed. False (breakpoints removed, profilers kept)
// when an entry cannot be set, or when the source does not run.
bool DbuMoveBreakpointSource();
void DbuResetBreakpointSource();
// Why the last enable or move failed, for the debug log; empty after one
// that succeeded, and after a move refused because the source was off.
std::string DbuBreakpointSourceFailure();
// What the driver below can tell of its hardware breakpoints: how many the
// device has and how many are armed; false when it cannot tell. The
// driver's entry layer installs it; without one a breakpoint that cannot be
// set is reported without its cause.
using DbuHardwareBreakpointProbe = bool (*)(int& count, int& armed);
void DbuInstallHardwareBreakpointProbe(DbuHardwareBreakpointProbe probe);
// Observations.
size_t DbuEntryBreakpointCount();
size_t DbuBrokenEntryCount();
size_t DbuReturnBreakpointCount();

// Name of the kernel breakpoints of profiling.
constexpr const char* kDbuProfilerBreakpointName = "Profiler";
