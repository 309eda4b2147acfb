/*
 * Runs a location-only breakpoint page. OnSetActive copies the dialog's descriptor into working_,
 * OnCommand marks page and copy on each user edit, and DoDataExchange stores and validates the
 * text when OnApply calls UpdateData. OnApply then writes the copy back, hands over a new
 * descriptor or requests deletion, in each case only if the page was changed.
 */
#include "dbu_code_bp_page_standin.h"

#include "corvane_dialogs.h"
#include "dbu_code_breakpoint.h"
#include "dbu_ule_picker.h"
#include "string_resources.h"
#include "win32.h"

namespace Dbu {

namespace {
enum : int { kCannotSetText = 25611, kInvalidCaption = 25612 };
}  // namespace

IMPLEMENT_DYNCREATE(CodeBreakpointPage)

CodeBreakpointPage::CodeBreakpointPage() : CPropertyPage("IDD_BPU_CODE_BP") {}

CodeBreakpointPage::~CodeBreakpointPage() = default;

BfUserBreakpointDescr* CodeBreakpointPage::GetClientDescr() { return working_.get(); }

BOOL CodeBreakpointPage::OnSetActive() {
    changed_ = false;
    // A descriptor of another class gives null here, and the page starts with an empty location
    // for a new breakpoint.
    edited_ = server_ ? dynamic_cast<CodeBreakpointDescr*>(server_->GetDescr()) : nullptr;
    working_.reset(edited_ ? new CodeBreakpointDescr(*edited_) : new CodeBreakpointDescr());
    location_ = edited_ ? edited_->GetLocationText() : std::string();
    // Filling the field is not a change by the user: an untouched page
    // leaves an existing breakpoint unmodified.
    filling_ = true;
    UpdateData(FALSE);
    filling_ = false;
    return CPropertyPage::OnSetActive();
}

BOOL CodeBreakpointPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = static_cast<int>(LOWORD(wParam));
    const unsigned code = HIWORD(wParam);
    if (id == kLocationEdit && code == EN_CHANGE) {
        // Without a working copy, before activation or after OnApply, a notification is swallowed
        // and marks nothing.
        if (!filling_ && working_) {
            changed_ = true;
            working_->SetModified(true);
            SetModified(TRUE);
        }
        return TRUE;
    }
    if (id == kPickButton && code == BN_CLICKED) {
        std::string text = GetDlgItemText(kLocationEdit);
        // The new text raises EN_CHANGE, so a picked location counts as a user's edit.
        if (DbuPickLocation(text)) SetDlgItemText(kLocationEdit, text);
        return TRUE;
    }
    return CPropertyPage::OnCommand(wParam, lParam);
}

void CodeBreakpointPage::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    // An unchanged page is neither read nor validated, and location_ keeps the loaded text.
    if (dx->m_bSaveAndValidate && !changed_) return;
    DDX_Text(dx, kLocationEdit, location_);
    if (!dx->m_bSaveAndValidate || !working_) return;
    working_->SetLocationText(location_);
    // An emptied page deletes an existing breakpoint and creates nothing.
    if (location_.empty()) {
        changed_ = false;
        return;
    }
    if (working_->IsModified() && !working_->Validate()) {
        MessageBeep(0xFFFFFFFF);
        const std::string text = (MsgFormat(kCannotSetText) % working_->GetText()).Str();
        MessageBoxA(AfxGetMainWndHandle(), text.c_str(), LoadStr(kInvalidCaption).c_str(), MB_ICONINFORMATION);
        // The control is prepared first because Fail throws; UpdateData then answers FALSE and
        // OnApply stops.
        dx->PrepareEditCtrl(kLocationEdit);
        dx->Fail();
    }
}

BOOL CodeBreakpointPage::OnApply() {
    // Taken before UpdateData, because DoDataExchange clears changed_ for an emptied page. Reading
    // changed_ afterwards would make the delete branch below unreachable.
    const bool wasChanged = changed_;
    if (!UpdateData(TRUE)) return FALSE;
    if (!location_.empty()) {
        if (wasChanged) {
            if (edited_) {
                *edited_ = *working_;
                working_.reset();
            } else if (server_) {
                // Ownership of the new descriptor leaves the page with release.
                server_->NotifyDescr(kBfDescrNew, working_.release());
            }
        }
    } else if (edited_ && wasChanged) {
        // Only a descriptor that is not new is marked modified before its deletion is requested.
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

LRESULT CodeBreakpointPage::OnCommandHelp(WPARAM, LPARAM) {
    IfHelpLauncher::Instance().ContextHelpLookup("DBU_PAGE_CODE_BREAKPOINT");
    return TRUE;
}

}  // namespace Dbu
