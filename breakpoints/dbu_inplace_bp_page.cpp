/*
 * Keeps a property page and the dialog's descriptor in step while the user types. OnSetActive
 * fetches the descriptor and fills the controls, OnCommand turns later edits into descriptor
 * changes, and OnApply saves and validates through DoDataExchange. The filling_ flag separates the
 * page's own writes to its controls from those of the user. A null descr_ means that no breakpoint
 * is being edited, and the next location text typed then creates one if a dialog is attached.
 */
#include "breakpoints/dbu_inplace_bp_page.h"

#include "breakpoints/dbu_code_bp_page.h"
#include "breakpoints/dbu_common_breakpoint.h"
#include "platform/ide/corvane_dialogs.h"

namespace Dbu {

InPlaceBreakpointPage::InPlaceBreakpointPage(const char* templateName, int locationEdit, const char* helpTopic,
                                             const char* icon)
    : CPropertyPage(templateName), locationEdit_(locationEdit), helpTopic_(helpTopic) {
    DbuSetPageIcon(*this, icon);
}

InPlaceBreakpointPage::~InPlaceBreakpointPage() = default;

BfUserBreakpointDescr* InPlaceBreakpointPage::GetClientDescr() { return descr_; }

BOOL InPlaceBreakpointPage::OnInitDialog() {
    // The base class fills the controls here, and setting an edit's text sends EN_CHANGE, which
    // OnCommand must ignore.
    filling_ = true;
    CPropertyPage::OnInitDialog();
    filling_ = false;
    return TRUE;
}

BOOL InPlaceBreakpointPage::OnSetActive() {
    descr_ = server_ ? OwnDescr(server_->GetDescr()) : nullptr;
    location_ = descr_ ? descr_->GetLocationText() : std::string();
    // The page data must be loaded before UpdateData(FALSE) copies it to the controls.
    LoadOwn();
    // Unlike the Code page, filling is no change: this page writes each change
    // into the dialog's descriptor at once, and a fill would write controls
    // still half filled (a condition text before its mode radio).
    filling_ = true;
    UpdateData(FALSE);
    filling_ = false;
    return CPropertyPage::OnSetActive();
}

void InPlaceBreakpointPage::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Text(dx, locationEdit_, location_);
    ExchangeOwn(dx);
    // A fill ends here, and so does a save with no descriptor, which therefore succeeds without
    // validation.
    if (!dx->m_bSaveAndValidate || !descr_) return;

    descr_->SetLocationText(location_);
    SaveOwn();
    // An invalid descriptor still passes if it was not modified, but an empty location is refused
    // in either case.
    if (!location_.empty() && (descr_->Validate() || !descr_->IsModified())) {
        // The dialog applies it.
        descr_ = nullptr;
        return;
    }
    DbuReportInvalidBreakpoint(*descr_);
    // PrepareEditCtrl must come first, because Fail puts the focus on the control it names and
    // then throws. UpdateData catches that and returns FALSE, which makes OnApply fail.
    dx->PrepareEditCtrl(locationEdit_);
    dx->Fail();
}

BOOL InPlaceBreakpointPage::OnApply() {
    if (!UpdateData(TRUE)) return FALSE;
    location_.clear();
    SetModified(FALSE);
    return TRUE;
}

void InPlaceBreakpointPage::Changed(int code) {
    // Callers must make sure descr_ is not null. It is marked modified before the dialog is
    // notified, so the dialog sees the flag set.
    descr_->SetModified(true);
    SetModified(TRUE);
    if (server_) server_->NotifyDescr(code, descr_);
}

void InPlaceBreakpointPage::OnLocationChanged() {
    const std::string text = GetDlgItemText(locationEdit_);
    if (descr_) {
        if (text.empty()) {
            // The dialog keeps the descriptor with its last values.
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
    UleBreakpointDescr* created = NewDescrFromControls();
    // The location and descr_ are set before Changed, which uses descr_ and announces the
    // descriptor to the dialog. OnDescrCreated comes last because it may send a further change for
    // it.
    created->SetLocationText(text);
    descr_ = created;
    Changed(kBfDescrNew);
    OnDescrCreated();
}

BOOL InPlaceBreakpointPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = static_cast<int>(LOWORD(wParam));
    const unsigned code = HIWORD(wParam);
    const bool typed = code == EN_CHANGE, clicked = code == BN_CLICKED;
    // Swallowed even for controls of a derived page, so OnOwnCommand never sees a change caused by
    // filling.
    if (filling_ && (typed || clicked)) return TRUE;
    if (typed && id == locationEdit_) {
        OnLocationChanged();
    } else if (clicked && id == kPickButton) {
        DbuPickLocationInto(*this, locationEdit_);
    } else if (!OnOwnCommand(id, code)) {
        return CPropertyPage::OnCommand(wParam, lParam);
    }
    return TRUE;
}

LRESULT InPlaceBreakpointPage::OnCommandHelp(WPARAM, LPARAM) {
    IfHelpLauncher::Instance().ContextHelpLookup(helpTopic_);
    return TRUE;
}

}  // namespace Dbu
