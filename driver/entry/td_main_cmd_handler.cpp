/*
 * Shows the driver's menu as soon as the handler is built and serves its one command, answering
 * false for other ids.
 */
#include "driver/entry/td_main_cmd_handler.h"

#include "breakpoints/dbu_physical_breaks_dlg.h"
#include "driver/entry/driver_table.h"
#include "driver/target/td_silabs_emu.h"

TdSilabsMainCmdHandler::TdSilabsMainCmdHandler() : menu_("IP_MAIN", kMenuId) { menu_.Show(); }

bool TdSilabsMainCmdHandler::OnCommand(unsigned id) {
    if (id != kBreakpointUsage) return false;
    DbuShowBreakpointUsageDialog();
    return true;
}

bool TdSilabsMainCmdHandler::OnUpdateCommand(IfCmdUI& ui) {
    if (ui.m_nID != kBreakpointUsage) return false;
    TdSilabsEmu* driver = TdGetDriver();
    // Without a driver the entry stays enabled; only a target reported as running disables it.
    ui.Enable(!(driver && driver->IsRunning()));
    return true;
}
