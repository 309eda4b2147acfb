// The driver's menu in the IDE's main menu while the IDE runs with its
// windows: "Silabs E&mulator" with "&Breakpoint Usage...".
#pragma once

#include "foundation/menu_part.h"
#include "kernel_client/dk_events.h"
#include "platform/ide/corvane_desktop.h"

class TdSilabsMainCmdHandler : public IfGlobalCmdTarget, public DkNotifySubscriber {
public:
    enum : unsigned { kMenuId = 28164, kBreakpointUsage = 56837 };

    TdSilabsMainCmdHandler();

    bool OnCommand(unsigned id) override;
    // The usage dialog reads the hardware breakpoints, which a running
    // target does not give.
    bool OnUpdateCommand(IfCmdUI& ui) override;
    void OnNotify(int) override {}

private:
    IfMenuPart menu_;
};
