/*
 * Shows the serials of the connected USB adapters in a list box and keeps the one the user picks.
 * The select button and a double click both end in OnOK, which must read the list before the
 * dialog closes. A device change refills the list while the dialog is open.
 */
#include "driver/target/td_usb_serial_dlg.h"

#include "driver/core/td_sidebug.h"

TdUsbSerialDlg::TdUsbSerialDlg(TdSiDebug& library, CWnd* parent) : CDialog(IDD, parent), library_(library) {}

void TdUsbSerialDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kAdapterList, list_);
}

BOOL TdUsbSerialDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    Fill();
    return TRUE;
}

void TdUsbSerialDlg::Fill() {
    // Deletes from the last index down, so the indexes still to be visited do not shift.
    for (int i = list_.GetCount(); i-- > 0;) list_.DeleteString(i);
    int32_t count = 0;
    if (library_.UsbAdapterCount(count) != 0 || count <= 0) return;
    // Each serial is read into one buffer of the library wrapper, so a
    // refill on every device change allocates nothing that stays.
    for (int32_t index = count; index-- > 0;) list_.AddString(library_.UsbAdapterSerial(static_cast<uint32_t>(index)));
}

void TdUsbSerialDlg::OnOK() {
    const int selected = list_.GetCurSel();
    // With nothing selected the dialog stays open and serial_ is unchanged.
    if (selected < 0) return;
    serial_ = list_.GetLBText(selected);
    EndDialog(IDOK);
}

void TdUsbSerialDlg::OnCancel() {
    serial_.clear();
    EndDialog(IDCANCEL);
}

BOOL TdUsbSerialDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    // These controls do not use IDOK and IDCANCEL, so their clicks are routed here by hand.
    if ((id == kSelectButton && code == BN_CLICKED) || (id == kAdapterList && code == LBN_DBLCLK)) {
        OnOK();
        return TRUE;
    }
    if (id == kCancelButton && code == BN_CLICKED) {
        OnCancel();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

LRESULT TdUsbSerialDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE) Fill();
    return CDialog::WindowProc(message, wParam, lParam);
}
