// The property page of the Immediate category. Like the Log page it edits
// the dialog's own descriptor in place and tells the dialog of every change
// as it happens: location, access (read or write) and action.
#pragma once

#include <string>

#include "bf_dialog.h"
#include "mfc.h"

namespace Dbu {

class ImmBreakpointDescr;

class ImmBreakpointPage : public CPropertyPage, public BfDialogClient {
    DECLARE_DYNCREATE(ImmBreakpointPage)
public:
    enum : int {
        kLocationEdit = 11521,
        kPickButton = 11522,
        kReadRadio = 11526,
        kWriteRadio = 11527,
        kActionEdit = 11532,
    };
    // The radio's index: 0 read, 1 write.
    enum AccessRadio : int { kRadioRead = 0, kRadioWrite = 1 };

    ImmBreakpointPage();
    ~ImmBreakpointPage() override;

    void ForgetDescr() override { descr_ = nullptr; }
    BfUserBreakpointDescr* GetClientDescr() override;

    BOOL OnSetActive() override;
    BOOL OnApply() override;
    // The dialog's OK asks OnApply, which does the one validation.
    BOOL OnKillActive() override { return TRUE; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam) override;

private:
    // The descriptor, the page and the dialog learn of a change.
    void Changed(int code);
    void OnLocationChanged();
    void OnAccessClicked();
    void OnActionChanged();

    // The dialog's descriptor; the page only points at it.
    ImmBreakpointDescr* descr_ = nullptr;
    std::string location_;
    int accessRadio_ = kRadioRead;
    std::string actionText_;
    // Set while the page fills its own controls.
    bool filling_ = false;
};

}  // namespace Dbu
