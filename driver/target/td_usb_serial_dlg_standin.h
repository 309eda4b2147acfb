// Stand-in for the USB adapter dialog until it is built: the serial text
// field of its template is all it has.
#pragma once

#include <string>

#include "mfc.h"

class TdUsbSerialDlg : public CDialog {
public:
    enum : int { IDD = 28166, kSerialControl = 1000 };

    explicit TdUsbSerialDlg(CWnd* parent = nullptr) : CDialog(IDD, parent) {}

    const std::string& GetSerial() const { return serial_; }

protected:
    void DoDataExchange(CDataExchange* dx) override {
        CDialog::DoDataExchange(dx);
        DDX_Text(dx, kSerialControl, serial_);
    }
    // A cancelled choice names no adapter.
    void OnCancel() override {
        serial_.clear();
        CDialog::OnCancel();
    }

private:
    std::string serial_ = "0000-0000";
};
