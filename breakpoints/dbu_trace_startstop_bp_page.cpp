#include "dbu_trace_startstop_bp_page.h"

#include "corvane_dialogs.h"
#include "dbu_code_bp_page.h"
#include "dbu_trace_startstop_breakpoint.h"
#include "dbu_ule_picker.h"

namespace Dbu {

IMPLEMENT_DYNCREATE(TraceStartBreakpointPage)
IMPLEMENT_DYNCREATE(TraceStopBreakpointPage)

TraceTriggerBreakpointDescr* TraceStartBreakpointPage::CreateNewDescr() const {
    return new TraceStartBreakpointDescr();
}

TraceTriggerBreakpointDescr* TraceStopBreakpointPage::CreateNewDescr() const { return new TraceStopBreakpointDescr(); }

TraceTriggerBreakpointPage::TraceTriggerBreakpointPage(const char* templateName) : CPropertyPage(templateName) {}

TraceTriggerBreakpointPage::~TraceTriggerBreakpointPage() = default;

BfUserBreakpointDescr* TraceTriggerBreakpointPage::GetClientDescr() { return descr_; }

BOOL TraceTriggerBreakpointPage::OnSetActive() {
    descr_ = server_ ? dynamic_cast<TraceTriggerBreakpointDescr*>(server_->GetDescr()) : nullptr;
    location_ = descr_ ? descr_->GetLocationText() : std::string();
    // Showing the breakpoint is not a change to it.
    filling_ = true;
    UpdateData(FALSE);
    filling_ = false;
    return CPropertyPage::OnSetActive();
}

void TraceTriggerBreakpointPage::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Text(dx, kLocationEdit, location_);
    if (!dx->m_bSaveAndValidate || !descr_) return;
    descr_->SetLocationText(location_);
    if (!location_.empty() && (descr_->Validate() || !descr_->IsModified())) {
        // The dialog applies it.
        descr_ = nullptr;
        return;
    }
    DbuReportInvalidBreakpoint(*descr_);
    dx->PrepareEditCtrl(kLocationEdit);
    dx->Fail();
}

BOOL TraceTriggerBreakpointPage::OnApply() {
    if (!UpdateData(TRUE)) return FALSE;
    location_.clear();
    SetModified(FALSE);
    return TRUE;
}

void TraceTriggerBreakpointPage::OnLocationChanged() {
    const std::string text = GetDlgItemText(kLocationEdit);
    int code = kBfDescrChanged;
    if (descr_) {
        if (text.empty()) {
            if (server_) server_->NotifyDescr(kBfDescrEmptied, descr_);
            descr_ = nullptr;
            return;
        }
        descr_->SetLocationText(text);
    } else {
        // Without a dialog nobody would own a new descriptor.
        if (text.empty() || !server_) return;
        descr_ = CreateNewDescr();
        descr_->SetLocationText(text);
        code = kBfDescrNew;
    }
    descr_->SetModified(true);
    SetModified(TRUE);
    if (server_) server_->NotifyDescr(code, descr_);
}

BOOL TraceTriggerBreakpointPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = static_cast<int>(LOWORD(wParam));
    const unsigned code = HIWORD(wParam);
    if (code == EN_CHANGE && id == kLocationEdit) {
        if (!filling_) OnLocationChanged();
        return TRUE;
    }
    if (code == BN_CLICKED && id == kPickButton) {
        std::string text = GetDlgItemText(kLocationEdit);
        if (DbuPickLocation(text)) SetDlgItemText(kLocationEdit, text);
        return TRUE;
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

LRESULT TraceTriggerBreakpointPage::OnCommandHelp(WPARAM, LPARAM) {
    IfHelpLauncher::Instance().ContextHelpLookup("DBU_PAGE_TRACE_START_STOP_BREAKPOINT");
    return TRUE;
}

}  // namespace Dbu
