// The exception guards of the driver-table entries: every failure becomes a
// 16-bit status, and failures that end the session mark it failed.
#pragma once

#include <cstdint>
#include <utility>

#include "driver/core/dbu_error.h"

enum class DbuGuardKind {
    kStatus,   // error code 3 posts kernel event 14 and answers -1
    kSession,  // error code 3 ends the session quietly
};

int16_t DbuGuardOnError(DbuGuardKind kind, int code);
int16_t DbuGuardOnUnknown(const char* marker);

// Runs fn under the guard. With refuse, a failed session answers its status
// word (10 after the first failure) without calling fn.
template <class Fn>
int16_t DbuGuarded(DbuGuardKind kind, const char* marker, bool refuse, Fn&& fn) {
    if (refuse) {
        int16_t status = 0;
        if (DbuTakeSessionError(status, true)) return status;
    }
    try {
        return static_cast<int16_t>(std::forward<Fn>(fn)());
    } catch (const DbuErrorException& e) {
        return DbuGuardOnError(kind, e.Code());
    } catch (...) {
        return DbuGuardOnUnknown(marker);
    }
}
