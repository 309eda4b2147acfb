#include "driver_guard.h"

#include "dbu_messages.h"
#include "dk_events.h"
#include "string_resources.h"

namespace {
int16_t FailSession(bool fatal) {
    DbuSetSessionError(fatal);
    int16_t status = 0;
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
