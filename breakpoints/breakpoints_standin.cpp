/*
 * Gives fixed answers for breakpoint entry points: category requests, loads, saves, restores and
 * serializing all report failure, the setters ignore their argument, and no break ids are listed.
 * The one real result is the system macro table.
 */
#include "breakpoints_standin.h"

#include "dbu_bp_session.h"
#include "td_driver_type_macro.h"

// The notification subscriber is ensured even though the answer is false for whatever is asked.
bool DbuCreateBpCategory(unsigned, int, int) {
    DbuEnsureBpNotifySubscriber();
    return false;
}
bool DbuRemoveBpCategory(unsigned kind) { return kind <= 6; }
void DbuSetLiveReadSupported(bool) {}
void DbuSetLiveMemorySupported(bool) {}
void DbuSetResetWhileExecutingSupported(bool) {}
void DbuInitBreakpointsWindow() {}

const DkMacroFunctionEntry* DbuSystemMacroTable() {
    static const DkMacroFunctionEntry table[] = {
        {"__driverType", "(string)", 1, TdDriverTypeMacro},
        {nullptr, nullptr, 0, nullptr},
    };
    return table;
}

bool DbuLoadBreakpoints() { return false; }
bool DbuSaveBreakpoints() { return false; }

int DbpListBreakIds(int*, uint32_t) { return 0; }
int DbpRestoreBreakpoint(const std::string&) { return -1; }

int DbpSerializeBreakpoint(int, std::string& text) {
    text = "---Id not found";
    return -1;
}
