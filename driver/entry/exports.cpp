// The three exports a host looks up, and the module's attach step.
#include "breakpoints/dbu_bp_window.h"
#include "driver/entry/driver_table.h"
#include "driver/entry/td_main_cmd_handler.h"
#include "foundation/resource_module.h"
#include "platform/ide/corvane.h"
#include "platform/win32/win32.h"

#define DRIVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
TdSilabsMainCmdHandler* g_cmdHandler = nullptr;

__attribute__((constructor)) void AttachModule() {
    // This library's own handle; the loader holds the reference.
    static const int anchor = 0;
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&anchor), &self);
    DbuAttachModule(self);
}

__attribute__((destructor)) void DetachModule() { DbuDetachModule(); }
}  // namespace

DRIVER_EXPORT const DkDriverFunctions_1* DriverApi_4() { return TdDriverTable(); }

DRIVER_EXPORT int IfStartGuiModule() {
    IfUsingModeSetGUI();
    delete g_cmdHandler;
    g_cmdHandler = new TdSilabsMainCmdHandler;
    DbuInitBreakpointsWindow();
    return 1;
}

DRIVER_EXPORT int IfShutDownGuiModule() {
    // Cleared so that a second shut-down does not delete the handler twice.
    delete g_cmdHandler;
    g_cmdHandler = nullptr;
    return 1;
}
