// What an emulator target offers the breakpoint manager: running and
// stepping with the stop decision, and its breakpoint resources.
#pragma once

#include <cstdint>

class TduEmulatorApi {
public:
    virtual ~TduEmulatorApi() = default;
    // 0 go on, 1 stopped by Stop, 2 a breakpoint asked to stop, -1 failure;
    // hitCount: host system breaks hit at the stop.
    virtual int16_t Step(int& hitCount) = 0;
    virtual int16_t Go(int& hitCount) = 0;
    // Resource numbers first..last of a resource kind; 0, or -1 for a kind
    // the emulator does not have.
    virtual int GetResourceRange(int& first, int& last, int resourceKind) = 0;
    // The resource that caused the halt, -1 when unknown; flag true when the
    // answer is to be trusted over the halt location.
    virtual int GetHitResource(uint8_t& flag) = 0;
    virtual bool IsAvailable() { return true; }
};
