// The three exports a host looks up, and the module's attach step.
#include <dlfcn.h>

#include "corvane.h"
#include "dbu_bp_window_standin.h"
#include "resource_module.h"
#include "driver_table.h"
#include "td_main_cmd_handler_standin.h"

#define DRIVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
TdSilabsMainCmdHandler* g_cmdHandler = nullptr;

__attribute__((constructor)) void AttachModule() {
    Dl_info info;
    static const int anchor = 0;
    DbuAttachModule(dladdr(&anchor, &info) ? info.dli_fbase : nullptr);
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
