// The property page of the Log category. Unlike the Code page it edits the
// dialog's own descriptor in place and tells the dialog of every change as
// it happens; typing the first character of a location makes the
// descriptor of a new log breakpoint.
#pragma once

#include <cstdint>
#include <string>

#include "breakpoints/dbu_inplace_bp_page.h"

namespace Dbu {

class TraceBreakpointDescr;

class TraceBreakpointPage : public InPlaceBreakpointPage {
    DECLARE_DYNCREATE(TraceBreakpointPage)
public:
    enum : int {
        kLocationEdit = 11520,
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

protected:
    UleBreakpointDescr* OwnDescr(BfUserBreakpointDescr* descr) const override;
    // With the condition, message and size already on the page.
    UleBreakpointDescr* NewDescrFromControls() override;
    void LoadOwn() override;
    void ExchangeOwn(CDataExchange* dx) override;
    void SaveOwn() override;
    bool OnOwnCommand(int id, unsigned code) override;

    BOOL OnInitDialog() override;

private:
    TraceBreakpointDescr* Descr() const;
    void OnSizeTextChanged();
    void OnSizeModeClicked();
    void OnConditionChanged();
    void OnMessageChanged();
    int CheckedSizeMode() const;

    uint32_t autoSize_ = 0;
    CEdit locationEdit_;
    uint32_t sizeValue_ = 0;
    int sizeMode_ = 0;
    std::string conditionText_;
    int conditionMode_ = 0;
    std::string message_;
    int messageType_ = 0;
};

}  // namespace Dbu
