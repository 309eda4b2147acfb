#include "dbu_imm_bp_page.h"

#include "corvane_dialogs.h"
#include "dbu_code_bp_page.h"
#include "dbu_immediate_breakpoint.h"
#include "dbu_ule_picker.h"

namespace Dbu {

IMPLEMENT_DYNCREATE(ImmBreakpointPage)

ImmBreakpointPage::ImmBreakpointPage() : CPropertyPage("IDD_BPU_IMM_BP") {}

ImmBreakpointPage::~ImmBreakpointPage() = default;

BfUserBreakpointDescr* ImmBreakpointPage::GetClientDescr() { return descr_; }

BOOL ImmBreakpointPage::OnSetActive() {
    descr_ = server_ ? dynamic_cast<ImmBreakpointDescr*>(server_->GetDescr()) : nullptr;
    if (descr_) {
        location_ = descr_->GetLocationText();
        actionText_ = descr_->GetAction().GetText();
        accessRadio_ = descr_->GetAccess() == kDbuAccessWrite ? kRadioWrite : kRadioRead;
    } else {
        location_.clear();
        actionText_.clear();
        accessRadio_ = kRadioRead;
    }
    // Showing the breakpoint is not a change to it.
    filling_ = true;
    UpdateData(FALSE);
    filling_ = false;
    return CPropertyPage::OnSetActive();
}

void ImmBreakpointPage::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Text(dx, kLocationEdit, location_);
    DDX_Radio(dx, kReadRadio, accessRadio_);
    DDX_Text(dx, kActionEdit, actionText_);
    if (!dx->m_bSaveAndValidate || !descr_) return;

    descr_->SetLocationText(location_);
    // With neither radio checked the descriptor keeps its access.
    if (accessRadio_ == kRadioWrite)
        descr_->SetAccess(kDbuAccessWrite);
    else if (accessRadio_ == kRadioRead)
        descr_->SetAccess(kDbuAccessRead);
    if (!location_.empty() && (descr_->Validate() || !descr_->IsModified())) {
        // The dialog applies it.
        descr_ = nullptr;
        return;
    }
    DbuReportInvalidBreakpoint(*descr_);
    dx->PrepareEditCtrl(kLocationEdit);
    dx->Fail();
}

BOOL ImmBreakpointPage::OnApply() {
    if (!UpdateData(TRUE)) return FALSE;
    location_.clear();
    SetModified(FALSE);
    return TRUE;
}

void ImmBreakpointPage::Changed(int code) {
    descr_->SetModified(true);
    SetModified(TRUE);
    if (server_) server_->NotifyDescr(code, descr_);
}

void ImmBreakpointPage::OnLocationChanged() {
    const std::string text = GetDlgItemText(kLocationEdit);
    if (descr_) {
        if (text.empty()) {
            if (server_) server_->NotifyDescr(kBfDescrEmptied, descr_);
            descr_ = nullptr;
            return;
        }
        descr_->SetLocationText(text);
        Changed(kBfDescrChanged);
        return;
    }
    // Without a dialog nobody would own a new descriptor.
    if (text.empty() || !server_) return;
    auto* created = new ImmBreakpointDescr();
    created->SetLocationText(text);
    // An action typed before the location belongs to the new breakpoint too.
    created->SetAction(DbuBpActionValue(GetDlgItemText(kActionEdit)));
    descr_ = created;
    Changed(kBfDescrNew);
    OnAccessClicked();
}

void ImmBreakpointPage::OnAccessClicked() {
    if (!descr_) return;
    descr_->SetAccess(IsDlgButtonChecked(kReadRadio)    ? kDbuAccessRead
                      : IsDlgButtonChecked(kWriteRadio) ? kDbuAccessWrite
                                                        : kDbuAccessReadWrite);
    Changed(kBfDescrChanged);
}

void ImmBreakpointPage::OnActionChanged() {
    if (!descr_) return;
    descr_->SetAction(DbuBpActionValue(GetDlgItemText(kActionEdit)));
    Changed(kBfDescrChanged);
}

BOOL ImmBreakpointPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = static_cast<int>(LOWORD(wParam));
    const unsigned code = HIWORD(wParam);
    const bool typed = code == EN_CHANGE, clicked = code == BN_CLICKED;
    if (filling_ && (typed || clicked)) return TRUE;
    if (typed && id == kLocationEdit) {
        OnLocationChanged();
    } else if (typed && id == kActionEdit) {
        OnActionChanged();
    } else if (clicked && (id == kReadRadio || id == kWriteRadio)) {
        OnAccessClicked();
    } else if (clicked && id == kPickButton) {
        std::string text = GetDlgItemText(kLocationEdit);
        if (DbuPickLocation(text)) SetDlgItemText(kLocationEdit, text);
    } else {
        return CPropertyPage::OnCommand(wParam, lParam);
    }
    return TRUE;
}

LRESULT ImmBreakpointPage::OnCommandHelp(WPARAM, LPARAM) {
    IfHelpLauncher::Instance().ContextHelpLookup("DBU_PAGE_IMM_BREAKPOINT");
    return TRUE;
}

}  // namespace Dbu
