// Stand-in for the driver's menu handler until the menu is built.
#pragma once

class TdSilabsMainCmdHandler {
public:
    TdSilabsMainCmdHandler() = default;
    virtual ~TdSilabsMainCmdHandler() = default;
};
