/*
 * Connects the access radios and the action edit of the immediate page to the descriptor that the
 * base class points at. The base calls LoadOwn before filling the controls and SaveOwn before
 * validating, while OnOwnCommand passes on single changes as the user makes them. Each change
 * handler writes the descriptor first and then calls Changed, so the dialog is told when the new
 * value is already in place.
 */
#include "breakpoints/dbu_imm_bp_page.h"

#include "breakpoints/dbu_immediate_breakpoint.h"

namespace Dbu {

IMPLEMENT_DYNCREATE(ImmBreakpointPage)

ImmBreakpointPage::ImmBreakpointPage()
    : InPlaceBreakpointPage("IDD_BPU_IMM_BP", kLocationEdit, "DBU_PAGE_IMM_BREAKPOINT", "IDI_IMM_BP") {}

ImmBreakpointPage::~ImmBreakpointPage() = default;

// The cast is unchecked: descr_ is set only from OwnDescr, which tests the type, or from
// NewDescrFromControls, which makes the right one.
ImmBreakpointDescr* ImmBreakpointPage::Descr() const { return static_cast<ImmBreakpointDescr*>(descr_); }

UleBreakpointDescr* ImmBreakpointPage::OwnDescr(BfUserBreakpointDescr* descr) const {
    return dynamic_cast<ImmBreakpointDescr*>(descr);
}

UleBreakpointDescr* ImmBreakpointPage::NewDescrFromControls() {
    auto* created = new ImmBreakpointDescr();
    // Only the action is taken over here; the access follows through OnDescrCreated once the
    // dialog knows the descriptor.
    created->SetAction(DbuBpActionValue(GetDlgItemText(kActionEdit)));
    return created;
}

void ImmBreakpointPage::LoadOwn() {
    if (const ImmBreakpointDescr* descr = Descr()) {
        actionText_ = descr->GetAction().GetText();
        // Any access other than write selects the read radio.
        accessRadio_ = descr->GetAccess() == kDbuAccessWrite ? kRadioWrite : kRadioRead;
    } else {
        actionText_.clear();
        accessRadio_ = kRadioRead;
    }
}

void ImmBreakpointPage::ExchangeOwn(CDataExchange* dx) {
    // DDX_Radio takes the first button of the group and gives its index, so the read radio must
    // come first for 0 to mean read; -1 means none is checked.
    DDX_Radio(dx, kReadRadio, accessRadio_);
    DDX_Text(dx, kActionEdit, actionText_);
}

void ImmBreakpointPage::SaveOwn() {
    // With neither radio checked the descriptor keeps its access.
    if (accessRadio_ == kRadioWrite)
        Descr()->SetAccess(kDbuAccessWrite);
    else if (accessRadio_ == kRadioRead)
        Descr()->SetAccess(kDbuAccessRead);
}

void ImmBreakpointPage::OnAccessClicked() {
    // Before a location is typed there is no descriptor. The click is not lost, since the radios
    // are read again when one is created.
    if (!descr_) return;
    Descr()->SetAccess(IsDlgButtonChecked(kReadRadio)    ? kDbuAccessRead
                       : IsDlgButtonChecked(kWriteRadio) ? kDbuAccessWrite
                                                         : kDbuAccessReadWrite);
    Changed(kBfDescrChanged);
}

void ImmBreakpointPage::OnActionChanged() {
    if (!descr_) return;
    Descr()->SetAction(DbuBpActionValue(GetDlgItemText(kActionEdit)));
    Changed(kBfDescrChanged);
}

bool ImmBreakpointPage::OnOwnCommand(int id, unsigned code) {
    if (code == EN_CHANGE && id == kActionEdit) {
        OnActionChanged();
    } else if (code == BN_CLICKED && (id == kReadRadio || id == kWriteRadio)) {
        OnAccessClicked();
    } else {
        // False lets the base class hand the command on to CPropertyPage.
        return false;
    }
    return true;
}

}  // namespace Dbu
