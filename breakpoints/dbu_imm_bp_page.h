// The property page of the Immediate category. Like the Log page it edits
// the dialog's own descriptor in place and tells the dialog of every change
// as it happens: location, access (read or write) and action.
#pragma once

#include <string>

#include "breakpoints/dbu_inplace_bp_page.h"

namespace Dbu {

class ImmBreakpointDescr;

class ImmBreakpointPage : public InPlaceBreakpointPage {
    DECLARE_DYNCREATE(ImmBreakpointPage)
public:
    enum : int {
        kLocationEdit = 11521,
        kReadRadio = 11526,
        kWriteRadio = 11527,
        kActionEdit = 11532,
    };
    // The radio's index: 0 read, 1 write.
    enum AccessRadio : int { kRadioRead = 0, kRadioWrite = 1 };

    ImmBreakpointPage();
    ~ImmBreakpointPage() override;

protected:
    UleBreakpointDescr* OwnDescr(BfUserBreakpointDescr* descr) const override;
    // With the action already on the page.
    UleBreakpointDescr* NewDescrFromControls() override;
    // The checked access goes to the new descriptor as a change of its own.
    void OnDescrCreated() override { OnAccessClicked(); }
    void LoadOwn() override;
    void ExchangeOwn(CDataExchange* dx) override;
    void SaveOwn() override;
    bool OnOwnCommand(int id, unsigned code) override;

private:
    ImmBreakpointDescr* Descr() const;
    void OnAccessClicked();
    void OnActionChanged();

    int accessRadio_ = kRadioRead;
    std::string actionText_;
};

}  // namespace Dbu
