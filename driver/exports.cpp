// The three exports a host looks up, and the module's attach step.
#include <dlfcn.h>

#include "breakpoints_standin.h"
#include "corvane.h"
#include "driver_table.h"
#include "td_main_cmd_handler_standin.h"

#define DRIVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
TdSilabsMainCmdHandler* g_cmdHandler = nullptr;
void* g_moduleInstance = nullptr;

__attribute__((constructor)) void AttachModule() {
    Dl_info info;
    static const int anchor = 0;
    if (dladdr(&anchor, &info)) g_moduleInstance = info.dli_fbase;
    IfCompareStubFrameworkGeneration(g_moduleInstance, kIfFrameworkGeneration);
}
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
