#include "dbu_trace_bp_page.h"

#include "corvane_dialogs.h"
#include "dbu_code_bp_page.h"
#include "dbu_log_breakpoint.h"
#include "dbu_ule_picker.h"

namespace Dbu {

namespace {
enum : int { kSizeAuto = 0, kSizeManual = 1 };

bool LogSizesAllowed() {
    const TraceBpCategory* category = TraceBpCategory::Current();
    return category && category->SizesAllowed();
}
}  // namespace

IMPLEMENT_DYNCREATE(TraceBreakpointPage)

TraceBreakpointPage::TraceBreakpointPage() : CPropertyPage("IDD_BPU_TRACE_BP") {}

TraceBreakpointPage::~TraceBreakpointPage() = default;

BfUserBreakpointDescr* TraceBreakpointPage::GetClientDescr() { return descr_; }

BOOL TraceBreakpointPage::OnInitDialog() {
    filling_ = true;
    CPropertyPage::OnInitDialog();
    filling_ = false;
    if (!LogSizesAllowed()) {
        for (int id : {int(kSizeGroup), int(kSizeAutoRadio), int(kSizeManualRadio), int(kSizeValueEdit)}) {
            GetDlgItem(id)->EnableWindow(FALSE);
            GetDlgItem(id)->ShowWindow(SW_HIDE);
        }
    }
    if (!DbuKernelHasTasks()) {
        GetDlgItem(kTaskButton)->EnableWindow(FALSE);
        GetDlgItem(kTaskButton)->ShowWindow(SW_HIDE);
    }
    return TRUE;
}

BOOL TraceBreakpointPage::OnSetActive() {
    descr_ = server_ ? dynamic_cast<TraceBreakpointDescr*>(server_->GetDescr()) : nullptr;
    if (descr_) {
        location_ = descr_->GetLocationText();
        autoSize_ = DbuAutoSizeOf(*descr_);
        sizeMode_ = descr_->GetSize() != 0 ? kSizeManual : kSizeAuto;
        sizeValue_ = descr_->GetSize() != 0 ? descr_->GetSize() : autoSize_;
        conditionText_ = descr_->GetCondition().GetText();
        conditionMode_ = descr_->GetCondition().GetMode() ? 1 : 0;
        message_ = descr_->GetMessage();
        messageType_ = descr_->GetMessageType() != kDbuLogText ? 1 : 0;
    } else {
        autoSize_ = 0;
        location_.clear();
        sizeValue_ = 1;
        sizeMode_ = kSizeAuto;
        conditionText_.clear();
        conditionMode_ = 0;
        message_.clear();
        messageType_ = 0;
    }
    GetDlgItem(kSizeAutoRadio)->SetWindowText(DbuAutoSizeLabel(autoSize_));
    // Showing the breakpoint is not a change to it.
    filling_ = true;
    UpdateData(FALSE);
    filling_ = false;
    GetDlgItem(kSizeValueEdit)->EnableWindow(LogSizesAllowed() && sizeMode_ == kSizeManual);
    return CPropertyPage::OnSetActive();
}

void TraceBreakpointPage::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, kLocationEdit, locationEdit_);
    const bool saving = dx->m_bSaveAndValidate;
    std::string sizeText = std::to_string(sizeValue_);
    DDX_Text(dx, kLocationEdit, location_);
    DDX_Text(dx, kSizeValueEdit, sizeText);
    DDX_Radio(dx, kSizeAutoRadio, sizeMode_);
    DDX_Text(dx, kConditionEdit, conditionText_);
    DDX_Radio(dx, kConditionTrueRadio, conditionMode_);
    DDX_Text(dx, kMessageEdit, message_);
    DDX_Check(dx, kMessageStyleCheck, messageType_);
    if (!saving) return;
    sizeValue_ = DbuPageNumber(sizeText);
    if (!descr_) return;

    descr_->SetLocationText(location_);
    descr_->SetSize(sizeMode_ == kSizeManual ? sizeValue_ : 0);
    descr_->SetMessage(message_, messageType_ ? kDbuLogArgs : kDbuLogText);
    if (!location_.empty() && (descr_->Validate() || !descr_->IsModified())) {
        // The dialog applies it.
        descr_ = nullptr;
        return;
    }
    DbuReportInvalidBreakpoint(*descr_);
    dx->PrepareEditCtrl(kLocationEdit);
    dx->Fail();
}

BOOL TraceBreakpointPage::OnApply() {
    if (!UpdateData(TRUE)) return FALSE;
    location_.clear();
    SetModified(FALSE);
    return TRUE;
}

void TraceBreakpointPage::Changed(int code) {
    descr_->SetModified(true);
    SetModified(TRUE);
    if (server_) server_->NotifyDescr(code, descr_);
}

int TraceBreakpointPage::CheckedSizeMode() const {
    return GetCheckedRadioButton(kSizeAutoRadio, kSizeManualRadio) == kSizeManualRadio ? kSizeManual : kSizeAuto;
}

void TraceBreakpointPage::OnLocationChanged() {
    const std::string text = GetDlgItemText(kLocationEdit);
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
    auto* created = new TraceBreakpointDescr();
    created->SetLocationText(text);
    // What was typed before the location belongs to the new breakpoint too.
    DbuBpConditionValue condition;
    condition.SetExpression(GetDlgItemText(kConditionEdit),
                            GetCheckedRadioButton(kConditionTrueRadio, kConditionChangedRadio) == kConditionChangedRadio);
    created->SetCondition(condition);
    created->SetMessage(GetDlgItemText(kMessageEdit), IsDlgButtonChecked(kMessageStyleCheck) ? kDbuLogArgs : kDbuLogText);
    if (CheckedSizeMode() == kSizeManual) created->SetSize(DbuPageNumber(GetDlgItemText(kSizeValueEdit)));
    descr_ = created;
    Changed(kBfDescrNew);
}

void TraceBreakpointPage::OnSizeTextChanged() {
    sizeValue_ = DbuPageNumber(GetDlgItemText(kSizeValueEdit));
    // The field takes input only in mode Manual; Auto keeps size 0.
    if (!descr_ || CheckedSizeMode() != kSizeManual || sizeValue_ == descr_->GetSize()) return;
    descr_->SetSize(sizeValue_);
    Changed(kBfDescrChanged);
}

void TraceBreakpointPage::OnSizeModeClicked() {
    sizeMode_ = CheckedSizeMode();
    GetDlgItem(kSizeValueEdit)->EnableWindow(sizeMode_ == kSizeManual);
    if (!descr_) return;
    if (sizeMode_ == kSizeManual && descr_->GetSize() == 0) {
        descr_->SetSize(DbuPageNumber(GetDlgItemText(kSizeValueEdit)));
        Changed(kBfDescrChanged);
    } else if (sizeMode_ == kSizeAuto && descr_->GetSize() != 0) {
        descr_->SetSize(0);
        Changed(kBfDescrChanged);
    }
}

void TraceBreakpointPage::OnConditionChanged() {
    if (!descr_) return;
    DbuBpConditionValue condition = descr_->GetCondition();
    condition.SetExpression(GetDlgItemText(kConditionEdit),
                            GetCheckedRadioButton(kConditionTrueRadio, kConditionChangedRadio) == kConditionChangedRadio);
    descr_->SetCondition(condition);
    Changed(kBfDescrChanged);
}

void TraceBreakpointPage::OnMessageChanged() {
    if (!descr_) return;
    descr_->SetMessage(GetDlgItemText(kMessageEdit), IsDlgButtonChecked(kMessageStyleCheck) ? kDbuLogArgs : kDbuLogText);
    Changed(kBfDescrChanged);
}

void TraceBreakpointPage::OnTaskButton() {
    if (!descr_) return;
    CDbuTaskSpecificDlg dialog;
    dialog.m_taskSpecific = descr_->IsTaskSpecific() ? 1 : 0;
    dialog.m_taskId = descr_->GetTaskId();
    if (dialog.DoModal() != IDOK) return;
    const bool wasSpecific = descr_->IsTaskSpecific();
    const int wasTask = descr_->GetTaskId();
    const bool specific = dialog.m_taskSpecific == 1;
    if (specific)
        descr_->SetTask(dialog.m_taskId);
    else
        descr_->ClearTask();
    if (specific != wasSpecific || (specific && dialog.m_taskId != wasTask)) Changed(kBfDescrChanged);
}

BOOL TraceBreakpointPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = static_cast<int>(LOWORD(wParam));
    const unsigned code = HIWORD(wParam);
    const bool typed = code == EN_CHANGE, clicked = code == BN_CLICKED;
    if (filling_ && (typed || clicked)) return TRUE;
    if (typed && id == kLocationEdit) {
        OnLocationChanged();
    } else if (typed && id == kSizeValueEdit) {
        OnSizeTextChanged();
    } else if ((typed && id == kConditionEdit) ||
               (clicked && (id == kConditionTrueRadio || id == kConditionChangedRadio))) {
        OnConditionChanged();
    } else if ((typed && id == kMessageEdit) || (clicked && id == kMessageStyleCheck)) {
        OnMessageChanged();
    } else if (clicked && (id == kSizeAutoRadio || id == kSizeManualRadio)) {
        OnSizeModeClicked();
    } else if (clicked && id == kPickButton) {
        std::string text = GetDlgItemText(kLocationEdit);
        if (DbuPickLocation(text)) SetDlgItemText(kLocationEdit, text);
    } else if (clicked && id == kTaskButton) {
        OnTaskButton();
    } else {
        return CPropertyPage::OnCommand(wParam, lParam);
    }
    return TRUE;
}

LRESULT TraceBreakpointPage::OnCommandHelp(WPARAM, LPARAM) {
    IfHelpLauncher::Instance().ContextHelpLookup("DBU_PAGE_TRACE_BREAKPOINT");
    return TRUE;
}

}  // namespace Dbu
