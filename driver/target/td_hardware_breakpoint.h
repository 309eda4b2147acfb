// The adapter's hardware code breakpoints: four resources that break on
// instruction fetch, armed with the library's breakpoint operation.
#pragma once

#include "driver/target/tdu_emulator_breakpoint.h"

class TdSiDebug;
class TduBreakpointManager;
class TduDriver;
class TduEmulatorApi;

class TdHardwareBreakpoint : public TduEmulatorBasicBreakpoint {
public:
    enum : int { kResourceKind = -10 };

    // Resource numbers come from the allocator.
    TdHardwareBreakpoint(TduDriver& driver, TduBreakpointManager& allocator, TdSiDebug& library);
    // Its records go with it: a later driver's reset must not arm breaks
    // that nobody owns any more.
    ~TdHardwareBreakpoint() override;

    int16_t Set(const TduBreakRequest& request, uint32_t count) override;
    int16_t Clear(const TduEmulatorBreakpoint& record, uint32_t count) override;
    bool StopsHitSearch() override { return false; }
    int16_t StepOver(int& hitCount) override;
    int16_t GoOver(int& hitCount) override;
    int GetResourceKind() override { return kResourceKind; }
    int GetKind(int) override { return kResourceKind; }

private:
    TduEmulatorApi* emulator_;
    TduBreakpointManager& allocator_;
    TdSiDebug& library_;
};
