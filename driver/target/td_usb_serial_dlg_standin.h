// Stand-in for the USB adapter dialog until it is built: the framework's
// dialog script gives the user's choice.
#pragma once

#include <string>

#include "corvane_dialogs.h"
#include "win32.h"

class TdUsbSerialDlg {
public:
    enum : int { kDialogId = 28166 };

    explicit TdUsbSerialDlg(void* parent = nullptr) { (void)parent; }

    int DoModal() {
        const IfDialogAnswer answer = IfRunScriptedDialog(kDialogId);
        if (!answer.ok) {
            serial_.clear();
            return IDCANCEL;
        }
        serial_ = answer.text;
        return IDOK;
    }
    const std::string& GetSerial() const { return serial_; }

private:
    std::string serial_ = "0000-0000";
};
