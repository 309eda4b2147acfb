// "USB Device Selection": the user picks one of several USB debug adapters
// by serial number when the driver connects.
#pragma once

#include <string>

#include "platform/mfc/mfc.h"

class TdSiDebug;

class TdUsbSerialDlg : public CDialog {
public:
    enum : int { IDD = 28166, kSelectButton = 56064, kAdapterList = 56066, kCancelButton = 56067 };

    explicit TdUsbSerialDlg(TdSiDebug& library, CWnd* parent = nullptr);

    // The chosen serial text; empty after Cancel.
    const std::string& GetSerial() const { return serial_; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The adapters the library lists now, the last one first.
    void Fill();

    TdSiDebug& library_;
    CListBox list_;
    std::string serial_ = "0000-0000";
};
