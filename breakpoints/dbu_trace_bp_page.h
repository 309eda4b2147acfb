// The property page of the Log category. Unlike the Code page it edits the
// dialog's own descriptor in place and tells the dialog of every change as
// it happens; typing the first character of a location makes the
// descriptor of a new log breakpoint.
#pragma once

#include <cstdint>
#include <string>

#include "bf_dialog.h"
#include "mfc.h"

namespace Dbu {

class TraceBreakpointDescr;

class TraceBreakpointPage : public CPropertyPage, public BfDialogClient {
    DECLARE_DYNCREATE(TraceBreakpointPage)
public:
    enum : int {
        kLocationEdit = 11520,
        kPickButton = 11522,
        kConditionEdit = 11528,
        kTaskButton = 11530,
        kConditionTrueRadio = 11552,
        kConditionChangedRadio = 11553,
        kSizeValueEdit = 11557,
        kSizeGroup = 11559,
        kSizeAutoRadio = 11590,
        kSizeManualRadio = 11591,
        kMessageEdit = 11615,
        kMessageStyleCheck = 11616,
    };

    TraceBreakpointPage();
    ~TraceBreakpointPage() override;

    void ForgetDescr() override { descr_ = nullptr; }
    BfUserBreakpointDescr* GetClientDescr() override;

    BOOL OnSetActive() override;
    BOOL OnApply() override;
    // The dialog's OK asks OnApply, which does the one validation.
    BOOL OnKillActive() override { return TRUE; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam) override;

private:
    // The descriptor, the page and the dialog learn of a change (code 0 for
    // a new descriptor, 1 for a changed one).
    void Changed(int code);
    void OnLocationChanged();
    void OnSizeTextChanged();
    void OnSizeModeClicked();
    void OnConditionChanged();
    void OnMessageChanged();
    void OnTaskButton();
    int CheckedSizeMode() const;

    // The dialog's descriptor; the page only points at it.
    TraceBreakpointDescr* descr_ = nullptr;
    uint32_t autoSize_ = 0;
    CEdit locationEdit_;
    std::string location_;
    uint32_t sizeValue_ = 0;
    int sizeMode_ = 0;
    std::string conditionText_;
    int conditionMode_ = 0;
    std::string message_;
    int messageType_ = 0;
    // Set while the page fills its own controls.
    bool filling_ = false;
};

}  // namespace Dbu
