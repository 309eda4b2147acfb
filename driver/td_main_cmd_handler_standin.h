// Stand-in for the driver's menu handler until the menu is built.
#pragma once

class TdSilabsMainCmdHandler {
public:
    TdSilabsMainCmdHandler() = default;
    virtual ~TdSilabsMainCmdHandler() = default;
};

// Stand-in for the download progress window until it is built.
inline void TdCloseDownloadProgress() {}
