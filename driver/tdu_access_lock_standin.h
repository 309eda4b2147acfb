// Stand-in for the driver access lock until it is built: every request is
// granted at once.
#pragma once

#include <cstdint>

class TduAccessLock {
public:
    int16_t Acquire(int require, int take) {
        (void)require;
        (void)take;
        return 0;
    }
    void Release() {}
};
