#include "td_main_cmd_handler.h"

#include "dbu_physical_breaks_dlg.h"
#include "driver_table.h"
#include "resource_module.h"
#include "td_silabs_emu.h"

TdSilabsMainCmdHandler::TdSilabsMainCmdHandler() : menu_(GetResourceInstance(), "IP_MAIN", kMenuId) { menu_.Show(); }

bool TdSilabsMainCmdHandler::OnCommand(unsigned id) {
    if (id != kBreakpointUsage) return false;
    DbuShowBreakpointUsageDialog();
    return true;
}

bool TdSilabsMainCmdHandler::OnUpdateCommand(IfCmdUI& ui) {
    if (ui.m_nID != kBreakpointUsage) return false;
    TdSilabsEmu* driver = TdGetDriver();
    ui.Enable(!(driver && driver->IsRunning()));
    return true;
}
