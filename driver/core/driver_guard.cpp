/*
 * Turns the exceptions caught by DbuGuarded into 16-bit statuses and marks the session failed
 * where needed.
 */
#include "driver/core/driver_guard.h"

#include "driver/core/dbu_messages.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_events.h"

namespace {
int16_t FailSession(bool fatal) {
    DbuSetSessionError(fatal);
    int16_t status = 0;
    // Answers the stored word, then turns it into 10: a first fatal error gives -4 here, and later
    // callers get 10.
    DbuTakeSessionError(status, true);
    return status;
}
}  // namespace

int16_t DbuGuardOnError(DbuGuardKind kind, int code) {
    if (kind == DbuGuardKind::kStatus) {
        if (code == 0 || code == 1) return FailSession(code == 1);
        if (code == 3) DkPostEvent(14);
        return -1;
    }
    if (code == 0 || code == 1 || code == 3) return FailSession(code == 1);
    return -1;
}

int16_t DbuGuardOnUnknown(const char* marker) {
    DbuShowFatalError((MsgFormat(26632) % marker).Str());
    return FailSession(false);
}
