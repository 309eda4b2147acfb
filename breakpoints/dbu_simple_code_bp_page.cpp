#include "dbu_simple_code_bp_page.h"

#include "dbu_code_bp_page.h"
#include "dbu_simple_code_breakpoint.h"
#include "dbu_ule_picker.h"

namespace Dbu {

IMPLEMENT_DYNCREATE(SimpleCodeBreakpointPage)

SimpleCodeBreakpointPage::SimpleCodeBreakpointPage() : CPropertyPage("IDD_BPU_SIMPLE_CODE_BP") {}

SimpleCodeBreakpointPage::~SimpleCodeBreakpointPage() = default;

void SimpleCodeBreakpointPage::ForgetDescr() { working_.reset(); }

BfUserBreakpointDescr* SimpleCodeBreakpointPage::GetClientDescr() { return working_.get(); }

BOOL SimpleCodeBreakpointPage::OnSetActive() {
    changed_ = false;
    edited_ = server_ ? dynamic_cast<SimpleCodeBreakpointDescr*>(server_->GetDescr()) : nullptr;
    if (edited_) {
        working_ = std::make_unique<SimpleCodeBreakpointDescr>(*edited_);
        location_ = edited_->GetLocationText();
        autoSize_ = DbuAutoSizeOf(*edited_);
        sizeMode_ = edited_->GetSize() != 0 ? kSizeManual : kSizeAuto;
        sizeValue_ = edited_->GetSize() != 0 ? edited_->GetSize() : autoSize_;
    } else {
        working_ = std::make_unique<SimpleCodeBreakpointDescr>();
        autoSize_ = 0;
        location_.clear();
        sizeMode_ = kSizeAuto;
        sizeValue_ = 1;
    }
    // Showing the breakpoint is not a change to it.
    filling_ = true;
    UpdateData(FALSE);
    filling_ = false;
    return CPropertyPage::OnSetActive();
}

void SimpleCodeBreakpointPage::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    const bool saving = dx->m_bSaveAndValidate;
    if (saving && !changed_) return;
    DDX_Text(dx, kLocationEdit, location_);
    if (!saving || !working_) return;

    working_->SetLocationText(location_);
    working_->SetSize(sizeMode_ == kSizeManual ? sizeValue_ : 0);
    // An emptied page deletes an existing breakpoint and creates nothing.
    if (location_.empty()) {
        changed_ = false;
        return;
    }
    if (working_->IsModified() && !working_->Validate()) {
        DbuReportInvalidBreakpoint(*working_);
        dx->PrepareEditCtrl(kLocationEdit);
        dx->Fail();
    }
}

BOOL SimpleCodeBreakpointPage::OnApply() {
    if (!UpdateData(TRUE)) return FALSE;
    if (!location_.empty()) {
        if (edited_) {
            if (working_) *edited_ = *working_;
        } else if (working_ && server_) {
            server_->NotifyDescr(kBfDescrNew, working_.release());
        }
    } else if (edited_) {
        edited_->SetModified(!edited_->IsNew());
        edited_->RequestDelete();
        if (server_) server_->NotifyDescr(kBfDescrEmptied, edited_);
        edited_ = nullptr;
    }
    working_.reset();
    location_.clear();
    SetModified(FALSE);
    return TRUE;
}

BOOL SimpleCodeBreakpointPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = static_cast<int>(LOWORD(wParam));
    const unsigned code = HIWORD(wParam);
    if (code == EN_CHANGE && id == kLocationEdit) {
        if (!filling_) {
            changed_ = true;
            if (working_) working_->SetModified(true);
            SetModified(TRUE);
        }
        return TRUE;
    }
    if (code == BN_CLICKED && id == kPickButton) {
        std::string text = GetDlgItemText(kLocationEdit);
        if (DbuPickLocation(text)) SetDlgItemText(kLocationEdit, text);
        return TRUE;
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

LRESULT SimpleCodeBreakpointPage::OnCommandHelp(WPARAM, LPARAM) { return TRUE; }

}  // namespace Dbu
