/*
 * Edits the size, condition and message of a log breakpoint in the dialog's own descriptor,
 * descr_. LoadOwn copies the descriptor into the members, ExchangeOwn moves the members to and
 * from the controls, and SaveOwn writes size and message back. In between, OnOwnCommand passes
 * edits of these controls to handlers that write the descriptor at once and call Changed. While
 * descr_ is null the handlers report nothing, and NewDescrFromControls reads the controls afresh
 * to build a descriptor.
 */
#include "breakpoints/dbu_trace_bp_page.h"

#include "breakpoints/dbu_code_bp_page.h"
#include "breakpoints/dbu_log_breakpoint.h"

namespace Dbu {

namespace {
// The values double as the index DDX_Radio gives for the pair that starts at kSizeAutoRadio, so
// they must follow the order of the two buttons.
enum : int { kSizeAuto = 0, kSizeManual = 1 };

bool LogSizesAllowed() {
    const TraceBpCategory* category = TraceBpCategory::Current();
    return category && category->SizesAllowed();
}

// The condition's text and mode as the page shows them.
void ConditionFromControls(const CDialog& page, DbuBpConditionValue& condition) {
    condition.SetExpression(page.GetDlgItemText(TraceBreakpointPage::kConditionEdit),
                            page.GetCheckedRadioButton(TraceBreakpointPage::kConditionTrueRadio,
                                                       TraceBreakpointPage::kConditionChangedRadio) ==
                                TraceBreakpointPage::kConditionChangedRadio);
}

uint8_t MessageTypeFromControls(const CDialog& page) {
    return page.IsDlgButtonChecked(TraceBreakpointPage::kMessageStyleCheck) ? kDbuLogArgs : kDbuLogText;
}
}  // namespace

IMPLEMENT_DYNCREATE(TraceBreakpointPage)

TraceBreakpointPage::TraceBreakpointPage()
    : InPlaceBreakpointPage("IDD_BPU_TRACE_BP", kLocationEdit, "DBU_PAGE_TRACE_BREAKPOINT", "IDI_TRACE_BP") {}

TraceBreakpointPage::~TraceBreakpointPage() = default;

TraceBreakpointDescr* TraceBreakpointPage::Descr() const { return static_cast<TraceBreakpointDescr*>(descr_); }

UleBreakpointDescr* TraceBreakpointPage::OwnDescr(BfUserBreakpointDescr* descr) const {
    // Null for a descriptor of another kind; the unchecked cast in Descr relies on descr_ being a
    // TraceBreakpointDescr.
    return dynamic_cast<TraceBreakpointDescr*>(descr);
}

UleBreakpointDescr* TraceBreakpointPage::NewDescrFromControls() {
    auto* created = new TraceBreakpointDescr();
    DbuBpConditionValue condition;
    ConditionFromControls(*this, condition);
    created->SetCondition(condition);
    created->SetMessage(GetDlgItemText(kMessageEdit), MessageTypeFromControls(*this));
    // In mode Auto no size is set, so the new descriptor keeps the one it was made with.
    uint32_t size = 0;
    // A size that is no number is refused at OK.
    if (CheckedSizeMode() == kSizeManual && DbuPageNumber(GetDlgItemText(kSizeValueEdit), size)) created->SetSize(size);
    return created;
}

BOOL TraceBreakpointPage::OnInitDialog() {
    InPlaceBreakpointPage::OnInitDialog();
    if (!LogSizesAllowed()) {
        for (int id : {int(kSizeGroup), int(kSizeAutoRadio), int(kSizeManualRadio), int(kSizeValueEdit)})
            DbuHidePageControl(*this, id);
    }
    if (!DbuKernelHasTasks()) DbuHidePageControl(*this, kTaskButton);
    return TRUE;
}

void TraceBreakpointPage::LoadOwn() {
    if (const TraceBreakpointDescr* descr = Descr()) {
        autoSize_ = DbuAutoSizeOf(*descr);
        // Size 0 in the descriptor means Auto. With an automatic size of 2, a stored 0 selects
        // Auto and shows 2 in the field, while a stored 4 selects Manual and shows 4.
        sizeMode_ = descr->GetSize() != 0 ? kSizeManual : kSizeAuto;
        sizeValue_ = descr->GetSize() != 0 ? descr->GetSize() : autoSize_;
        conditionText_ = descr->GetCondition().GetText();
        conditionMode_ = descr->GetCondition().GetMode() ? 1 : 0;
        message_ = descr->GetMessage();
        // Any type but kDbuLogText ticks the box, and a ticked box is saved as kDbuLogArgs.
        messageType_ = descr->GetMessageType() != kDbuLogText ? 1 : 0;
    } else {
        autoSize_ = 0;
        sizeValue_ = 1;
        sizeMode_ = kSizeAuto;
        conditionText_.clear();
        conditionMode_ = 0;
        message_.clear();
        messageType_ = 0;
    }
    GetDlgItem(kSizeAutoRadio)->SetWindowText(DbuAutoSizeLabel(autoSize_));
    GetDlgItem(kSizeValueEdit)->EnableWindow(LogSizesAllowed() && sizeMode_ == kSizeManual);
}

void TraceBreakpointPage::ExchangeOwn(CDataExchange* dx) {
    DDX_Control(dx, kLocationEdit, locationEdit_);
    // Goes through a text so that DbuPageNumber decides what counts as a number and a bad entry
    // can be refused below.
    std::string sizeText = std::to_string(sizeValue_);
    DDX_Text(dx, kSizeValueEdit, sizeText);
    // Must run before the check at the end, which asks for the mode just read from the radio
    // buttons.
    DDX_Radio(dx, kSizeAutoRadio, sizeMode_);
    DDX_Text(dx, kConditionEdit, conditionText_);
    DDX_Radio(dx, kConditionTrueRadio, conditionMode_);
    DDX_Text(dx, kMessageEdit, message_);
    DDX_Check(dx, kMessageStyleCheck, messageType_);
    // In mode Auto the size field is not read.
    if (dx->m_bSaveAndValidate && !DbuPageNumber(sizeText, sizeValue_) && sizeMode_ == kSizeManual)
        DbuRefuseNumberField(dx, kSizeValueEdit);
}

void TraceBreakpointPage::SaveOwn() {
    // Needs a descriptor. Auto is stored as 0, whatever number the field still shows.
    Descr()->SetSize(sizeMode_ == kSizeManual ? sizeValue_ : 0);
    Descr()->SetMessage(message_, messageType_ ? kDbuLogArgs : kDbuLogText);
}

int TraceBreakpointPage::CheckedSizeMode() const {
    return GetCheckedRadioButton(kSizeAutoRadio, kSizeManualRadio) == kSizeManualRadio ? kSizeManual : kSizeAuto;
}

void TraceBreakpointPage::OnSizeTextChanged() {
    // A text that is no number leaves the size as it was, for OK to refuse.
    if (!DbuPageNumber(GetDlgItemText(kSizeValueEdit), sizeValue_)) return;
    // The field takes input only in mode Manual; Auto keeps size 0.
    if (!descr_ || CheckedSizeMode() != kSizeManual || sizeValue_ == descr_->GetSize()) return;
    // Reached only for a different number, so retyping the same size sends no notice.
    descr_->SetSize(sizeValue_);
    Changed(kBfDescrChanged);
}

void TraceBreakpointPage::OnSizeModeClicked() {
    sizeMode_ = CheckedSizeMode();
    GetDlgItem(kSizeValueEdit)->EnableWindow(sizeMode_ == kSizeManual);
    if (!descr_) return;
    // Manual takes the number in the field: with 4 there, a click on Manual turns size 0 into 4,
    // and a click on Auto turns it back to 0. The text stays in the field for the next click on
    // Manual. A text that is no number leaves the descriptor's size at 0.
    if (sizeMode_ == kSizeManual && descr_->GetSize() == 0) {
        uint32_t size = 0;
        if (!DbuPageNumber(GetDlgItemText(kSizeValueEdit), size)) return;
        descr_->SetSize(size);
        Changed(kBfDescrChanged);
    } else if (sizeMode_ == kSizeAuto && descr_->GetSize() != 0) {
        descr_->SetSize(0);
        Changed(kBfDescrChanged);
    }
}

void TraceBreakpointPage::OnConditionChanged() {
    if (!descr_) return;
    DbuBpConditionValue condition = descr_->GetCondition();
    ConditionFromControls(*this, condition);
    descr_->SetCondition(condition);
    Changed(kBfDescrChanged);
}

void TraceBreakpointPage::OnMessageChanged() {
    if (!descr_) return;
    Descr()->SetMessage(GetDlgItemText(kMessageEdit), MessageTypeFromControls(*this));
    Changed(kBfDescrChanged);
}

// True means the notification was used up here, even when the task button changed nothing. A
// change in the location field, for one, gives false.
bool TraceBreakpointPage::OnOwnCommand(int id, unsigned code) {
    const bool typed = code == EN_CHANGE, clicked = code == BN_CLICKED;
    if (typed && id == kSizeValueEdit) {
        OnSizeTextChanged();
    } else if ((typed && id == kConditionEdit) ||
               (clicked && (id == kConditionTrueRadio || id == kConditionChangedRadio))) {
        OnConditionChanged();
    } else if ((typed && id == kMessageEdit) || (clicked && id == kMessageStyleCheck)) {
        OnMessageChanged();
    } else if (clicked && (id == kSizeAutoRadio || id == kSizeManualRadio)) {
        OnSizeModeClicked();
    } else if (clicked && id == kTaskButton) {
        if (descr_ && DbuEditTaskOf(*descr_)) Changed(kBfDescrChanged);
    } else {
        return false;
    }
    return true;
}

}  // namespace Dbu
