#include "breakpoints_standin.h"

#include "td_driver_type_macro.h"

bool DbuCreateBpCategory(unsigned, int, int) { return false; }
bool DbuRemoveBpCategory(unsigned kind) { return kind <= 6; }
void DbuSetLiveReadSupported(bool) {}
void DbuInitBreakpointsWindow() {}

const DkMacroFunctionEntry* DbuSystemMacroTable() {
    static const DkMacroFunctionEntry table[] = {
        {"__driverType", "(string)", 1, TdDriverTypeMacro},
        {nullptr, nullptr, 0, nullptr},
    };
    return table;
}

int16_t DbuLowLevelSetSystemBreak(const TduBreakRequest&, DkHandle* handle) {
    if (handle) *handle = nullptr;
    return -1;
}

int16_t DbuLowLevelClearBreak(DkHandle) { return -1; }
void DbuGetHitSystemBreaks(std::list<DkHandle>& handles) { handles.clear(); }

bool DbuLoadBreakpoints() { return false; }
bool DbuSaveBreakpoints() { return false; }

int DbpListBreakIds(int*, uint32_t) { return 0; }
int DbpRestoreBreakpoint(const std::string&) { return -1; }

int DbpSerializeBreakpoint(int, std::string& text) {
    text = "---Id not found";
    return -1;
}
