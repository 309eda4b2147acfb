// Profiling by trace: every traced instruction carries its pc and the cycles
// since the previous one, so profiling needs no breakpoints. Each fragment of
// the full trace is turned into call, return, other-entry and function-entry
// events (by classifying each traced address and recognising function entry
// addresses) and fed to function profiling with calls and cycles (mode 1), to
// flat profiling by address range (mode 2), to the execution counters and to
// the call-stack log.
//
// Fragments arrive on the trace provider's buffer thread; the consumer's own
// state is guarded by its lock, the profilers by the profiling lock.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel_client/dk_location.h"

class DbuFullProfiler;
class DbuFunctionRecord;
class DbuTraceDataProviderFragment;

// What the driver says about a code location; installed by the driver's
// layer wiring. Without one every address is an ordinary instruction.
class DbuLocationKindSource {
public:
    virtual ~DbuLocationKindSource() = default;
    // kind: 0 call, 1 return, 2 other; a non-zero status when it cannot tell.
    virtual int16_t GetLocationKind(const DkLocation& location, int& kind) = 0;
    virtual bool IsLocationFlagged(const DkLocation& location) = 0;
};
// Not owned; null removes.
void DbuInstallLocationKindSource(DbuLocationKindSource* source);

struct DbuTraceEvent {
    enum Kind : uint16_t { kCall = 0, kReturn = 1, kOtherEntry = 2, kFunctionEntry = 3 };
    uint64_t cycle;
    uint32_t pc;
    DbuFunctionRecord* record;  // kind 3 only
    uint16_t depth;             // wraps
    uint16_t kind;
};

namespace DbuProfilingTrace {

// Address classes.
enum Class : int { kCallClass = 0, kReturnClass = 1, kOtherClass = 2 };

// --- the consumer (buffer thread)
void ConsumeFragment(const DbuTraceDataProviderFragment& fragment);
// The events of the last fragment consumed.
std::vector<DbuTraceEvent> LastEvents();
// The profiled zone; a new zone is classified afresh.
void SetTraceZone(int zone);
int GetTraceZone();
// The class of pc, asked of the driver once per address.
int ClassifyAddress(uint32_t pc, bool* flagged);

// --- the sources of the profiling manager (host's thread)
// Mode 1: a full profiler for every function, paired calls and returns.
bool EnableTraceCallsSource(bool on);
// Mode 2: samples counted into the address ranges, the clock counting records.
bool EnableTraceFlatSource(bool on);
void ClearTraceCallsSource();
void ClearTraceFlatSource();
// Mode 1 running while the function table was read afresh: the functions
// new to it get their profilers.
void ProfileNewFunctions();
// Creates the "TRACE_FOR_PROF" client and offers modes 1 and 2 to the
// manager; the manager does it when a trace source kind is added.
void PrepareTraceSource();
bool IsTraceCallsActive();
bool IsTraceFlatActive();
// Kernel event 2 in mode 1: no return is expected any more.
void RestartCallDepth();
int GetCurrentCallDepth();

// --- the shadow-stack steps of mode 1; each answers the depth at which the
// next return is expected.
int TraceCall(DbuFullProfiler* callee, int depth, uint64_t now);
int TraceReturn(int depth, uint64_t now);

}  // namespace DbuProfilingTrace
