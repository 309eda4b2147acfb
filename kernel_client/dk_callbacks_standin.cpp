/*
 * Gives callback entries 20 to 39, 43 and 44 a function that can be called although no service
 * stands behind it. A call prints its entry number to the error stream and returns the zero value
 * of its result type. The remaining entries are not touched and must be set elsewhere.
 */
#include "dk_callbacks_standin.h"

#include <cstdio>

namespace {
void Missing(int entry) { std::fprintf(stderr, "callback entry %d is not available in this build\n", entry); }

// The number N makes each entry a function of its own that knows its place in the table. R() gives
// 0 for integers and null for handles and texts; the arguments are ignored.
template <int N, class R, class... A>
R Stand(A...) {
    Missing(N);
    return R();
}
template <int N, class... A>
void StandVoid(A...) {
    Missing(N);
}
}  // namespace

void DkFillStandInCallbacks(DkModuleCallbacks& t) {
    t.TaskGetList = Stand<20, int16_t, int*, int**>;
    t.FreeArray = StandVoid<21, int*>;
    t.TaskGetName = StandVoid<22, int, char*>;
    t.TaskGetCurrent = Stand<23, int>;
    t.TaskIsCurrent = Stand<24, uint8_t, int>;
    t.CategoryGetName = StandVoid<25, void*, char*>;
    t.CategoryGetDescription = StandVoid<26, void*, char*>;
    t.CategorySupportsKind = Stand<27, uint8_t, void*, uint32_t>;
    t.CategoryCreateBreakpointAt = Stand<28, DkHandle, void*, DkHandle, uint32_t>;
    t.CategoryCreateBreakpoint = Stand<29, DkHandle, void*>;
    t.CategoryDeleteBreakpoint = Stand<30, uint8_t, void*, void*>;
    t.BreakpointGetUle = Stand<31, DkHandle, void*>;
    t.BreakpointSetUle = StandVoid<32, void*, DkHandle>;
    t.BreakpointIsEnabled = Stand<33, uint8_t, void*>;
    t.BreakpointSetEnabled = Stand<34, uint8_t, void*, int>;
    t.BreakpointGetUleKind = Stand<35, int, void*>;
    t.CategoryEditBreakpoint = Stand<36, uint8_t, void*, void*>;
    t.CategoryGetEnabledIcon = Stand<37, const char*, void*>;
    t.CategoryGetDisabledIcon = Stand<38, const char*, void*>;
    t.BreakpointGetDescription = StandVoid<39, void*, char*, int, int>;
    t.TaskQuery = Stand<43, int64_t, int>;
    t.TaskCommand = StandVoid<44, int>;
}
