// Hands break requests to the breakpoint resources that can arm them, and
// runs the target: before each step or go it looks whether the target
// stands on an armed break, after each run it asks the breakpoints whether
// the halt means stop, and go runs again while they answer go on.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "driver/target/tdu_emulator_breakpoint.h"

class TduDriver;
class TduEmulatorApi;

struct TduStopDecision {
    int answer = 0;  // 2: a breakpoint asked to stop; else 0
    int hitResource = -1;
    uint8_t hitFlag = 0;
    bool matched = false;     // a record stood at the halt location
    bool hasHighest = false;  // ... and answered
    int highest = 0;
};

class TduBreakpointManager : public TduEmulatorBreakpointList {
public:
    // The driver supplies the PC, its normalisation, the run bracket and
    // the emulator (asked for when first needed).
    explicit TduBreakpointManager(TduDriver& driver);

    // Lowest free number of a resource kind in the emulator's range, -1 when
    // all are taken.
    virtual int FindFreeResource(int resourceKind, int kind);
    virtual bool IsResourceFree(int number, int resourceKind, int kind);
    virtual int ListUsage(std::vector<TduBreakUsage>& usage);
    virtual bool AccessKindCovers(int existing, int asked) const { return existing == asked; }
    virtual uint8_t GetHitFlag() { return hitFlag_.load(); }

    // Not owned; asked in the order added.
    void AddResource(TduEmulatorBasicBreakpoint* resource);
    const std::vector<TduEmulatorBasicBreakpoint*>& Resources() const { return resources_; }

    int16_t SetBreak(const TduBreakRequest& request, uint32_t count);
    int16_t ClearBreak(const TduBreakRequest& request, uint32_t count);

    // The stop decision at a halt location; hitCount: host system breaks hit.
    void MatchStop(TduStopDecision& decision, const DkLocation& halt, int& hitCount);

    // hitCount: host system breaks hit at the final stop.
    int16_t Step(int& hitCount);
    // 0 stopped by Stop or a host break, 2 a breakpoint asked to stop, -1 failure.
    int16_t Go(int& hitCount);

private:
    TduEmulatorApi* Emulator();
    // Resource kind of the record the target stands on, -100 for none.
    int HitResourceKindAtPc();
    TduEmulatorBasicBreakpoint* ResourceOfKind(int resourceKind);
    // Runs once with the resource that owns the break under the PC.
    int16_t RunOnce(bool step, int& hitCount);

    TduDriver& driver_;
    std::vector<TduEmulatorBasicBreakpoint*> resources_;
    std::atomic<uint8_t> hitFlag_{0};
};
