/*
 * Edits a code breakpoint's location, size, condition, skip count, action and task on a property
 * page. OnSetActive takes the dialog's descriptor through OwnDescr, copies it into working_ and
 * fills the controls, whose notifications reach MarkChanged through OnCommand. OnApply runs
 * UpdateData; its DoDataExchange writes the page data into working_ and validates it, and only
 * after that is working_ assigned to edited_ or handed over as a new descriptor. The virtual
 * descriptor hooks keep this path independent of the concrete descriptor class.
 */
#include "breakpoints/dbu_code_bp_page.h"

#include <cstdint>
#include <vector>

#include "breakpoints/dbu_code_breakpoint.h"
#include "breakpoints/dbu_ule_picker.h"
#include "driver/core/dbu_number_text.h"
#include "foundation/resource_module.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_tasks.h"
#include "platform/ide/corvane_dialogs.h"
#include "platform/win32/win32.h"

namespace Dbu {

namespace {
// String resource ids; the texts of 25611 and 25613 are formatted with one argument each.
enum : int { kCannotSetText = 25611, kInvalidCaption = 25612, kAutoSizeText = 25613, kNumberText = 25692 };
}  // namespace

// The handle is tested first, so a descriptor without a location gives 0, which DbuAutoSizeLabel
// takes as "size not known".
uint32_t DbuAutoSizeOf(const BfUserBreakpointDescr& descr) {
    const DkUle location = descr.GetUle();
    return location.GetHandle() ? location.GetAutoSize() : 0;
}

std::string DbuAutoSizeLabel(uint32_t autoSize) {
    return autoSize ? (MsgFormat(kAutoSizeText) % autoSize).Str() : std::string("A&uto");
}

// A refused text leaves out as the caller preset it; DoDataExchange relies on this to keep the old
// size in mode Auto.
bool DbuPageNumber(const std::string& text, uint32_t& out) {
    if (text.empty()) {
        out = 0;
        return true;
    }
    // Cut to 32 bits, 4294967297 would be taken as 1.
    uint64_t value = 0;
    if (!DbuParseNumber(text, 10, UINT32_MAX, value)) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

void DbuReportInvalidBreakpoint(const BfUserBreakpointDescr& descr) {
    MessageBeep(0xFFFFFFFF);
    const std::string text = (MsgFormat(kCannotSetText) % descr.GetText()).Str();
    MessageBoxA(AfxGetMainWndHandle(), text.c_str(), LoadStr(kInvalidCaption).c_str(), MB_ICONINFORMATION);
}

// PrepareEditCtrl has to come before Fail: Fail throws, and MFC then puts the focus on the control
// prepared last. UpdateData catches the exception and answers FALSE, which keeps the page open.
void DbuRefuseNumberField(CDataExchange* dx, int field) {
    MessageBeep(0xFFFFFFFF);
    MessageBoxA(AfxGetMainWndHandle(), LoadStr(kNumberText).c_str(), LoadStr(kInvalidCaption).c_str(),
                MB_ICONINFORMATION);
    dx->PrepareEditCtrl(field);
    dx->Fail();
}

// A result of 0 from DkGetTaskList is success; a failed call counts as having no tasks, and the
// page then hides its task button.
bool DbuKernelHasTasks() {
    std::vector<int> tasks;
    return DkGetTaskList(tasks) == 0 && !tasks.empty();
}

// Must run before the property sheet creates the page, since the header is read then. Only the
// pointer is stored, so icon must live at least that long; a literal does.
void DbuSetPageIcon(CPropertyPage& page, const char* icon) {
    page.m_psp.dwFlags |= PSP_USEICONID;
    page.m_psp.hInstance = GetResourceInstance();
    page.m_psp.pszIcon = icon;
}

// The id must exist in the page's template, as the control is used without a null test. Disabling
// comes in addition to hiding because a hidden but enabled control can still be reached by its
// mnemonic.
void DbuHidePageControl(CWnd& page, int id) {
    CWnd* control = page.GetDlgItem(id);
    control->EnableWindow(FALSE);
    control->ShowWindow(SW_HIDE);
}

void DbuPickLocationInto(CWnd& page, int locationEdit) {
    std::string text = page.GetDlgItemText(locationEdit);
    if (DbuPickLocation(text)) page.SetDlgItemText(locationEdit, text);
}

// The old restriction is read before SetTask and ClearTask alter the descriptor, so that the
// result can compare both states.
bool DbuEditTaskOf(UleBreakpointDescr& descr) {
    CDbuTaskSpecificDlg dialog;
    dialog.m_taskSpecific = descr.IsTaskSpecific() ? 1 : 0;
    dialog.m_taskId = descr.GetTaskId();
    if (dialog.DoModal() != IDOK) return false;
    const bool wasSpecific = descr.IsTaskSpecific();
    const int wasTask = descr.GetTaskId();
    const bool specific = dialog.m_taskSpecific == 1;
    // The task chosen is kept with the box cleared too.
    descr.SetTask(dialog.m_taskId);
    if (!specific) descr.ClearTask();
    // A different task id counts only while the restriction is on: from task 3 to task 5 with the
    // box set gives true, the same change with the box clear before and after gives false.
    return specific != wasSpecific || (specific && dialog.m_taskId != wasTask);
}

// The category names this page by RUNTIME_CLASS, so the sheet can create it without arguments; the
// default constructor must stay.
IMPLEMENT_DYNCREATE(CodeBreakpointPage)

CodeBreakpointPage::CodeBreakpointPage()
    : CodeBreakpointPage("IDD_BPU_CODE_BP", ControlIds(), "DBU_PAGE_CODE_BREAKPOINT", "IDI_CODE_BP") {}

// helpTopic is copied into a std::string and must not be null; a page without help passes an empty
// string.
CodeBreakpointPage::CodeBreakpointPage(const char* templateName, const ControlIds& ids, const char* helpTopic,
                                       const char* icon)
    : CPropertyPage(templateName), ids_(ids), helpTopic_(helpTopic) {
    DbuSetPageIcon(*this, icon);
}

CodeBreakpointPage::~CodeBreakpointPage() = default;

void CodeBreakpointPage::ForgetDescr() { working_.reset(); }

BfUserBreakpointDescr* CodeBreakpointPage::GetClientDescr() { return working_.get(); }

// --- descriptor hooks

UleBreakpointDescr* CodeBreakpointPage::OwnDescr(BfUserBreakpointDescr* descr) const {
    // A descriptor of another class gives null, and OnSetActive then treats the page as one for a
    // new breakpoint. This test is what makes the static casts in the hooks below valid, so a
    // derived page has to override these hooks together.
    return dynamic_cast<CodeBreakpointDescr*>(descr);
}

std::unique_ptr<UleBreakpointDescr> CodeBreakpointPage::NewDescr() const {
    return std::make_unique<CodeBreakpointDescr>();
}

std::unique_ptr<UleBreakpointDescr> CodeBreakpointPage::CopyDescr(const UleBreakpointDescr& descr) const {
    return std::make_unique<CodeBreakpointDescr>(static_cast<const CodeBreakpointDescr&>(descr));
}

void CodeBreakpointPage::AssignDescr(UleBreakpointDescr& to, const UleBreakpointDescr& from) const {
    static_cast<CodeBreakpointDescr&>(to) = static_cast<const CodeBreakpointDescr&>(from);
}

std::string CodeBreakpointPage::ActionText(const UleBreakpointDescr& descr) const {
    return static_cast<const CodeBreakpointDescr&>(descr).GetAction().GetText();
}

void CodeBreakpointPage::SetActionText(UleBreakpointDescr& descr, const std::string& text) const {
    static_cast<CodeBreakpointDescr&>(descr).SetAction(DbuBpActionValue(text));
}

bool CodeBreakpointPage::SizesAllowed() const {
    const CodeBpCategory* category = CodeBpCategory::Current();
    return category && category->SizesAllowed();
}

// --- the page

BOOL CodeBreakpointPage::OnInitDialog() {
    // The base call fills the controls and so raises change notifications; filling_ keeps
    // MarkChanged from acting on them while no descriptor is loaded.
    filling_ = true;
    CPropertyPage::OnInitDialog();
    filling_ = false;
    // A template without the settings controls has none of the ids used below.
    if (!ids_.settings) return TRUE;
    GetDlgItem(kSkipCountEdit)->ModifyStyle(0, ES_NUMBER);
    if (!SizesAllowed()) {
        for (int id : {ids_.sizeGroup, int(kSizeAutoRadio), int(kSizeManualRadio), ids_.sizeValue})
            DbuHidePageControl(*this, id);
    }
    if (!DbuKernelHasTasks()) DbuHidePageControl(*this, kTaskButton);
    return TRUE;
}

BOOL CodeBreakpointPage::OnSetActive() {
    changed_ = false;
    // edited_ is borrowed from the dialog, while working_ is the page's own copy; until OnApply
    // succeeds edited_ keeps its old values.
    edited_ = server_ ? OwnDescr(server_->GetDescr()) : nullptr;
    if (edited_) {
        working_ = CopyDescr(*edited_);
        location_ = edited_->GetLocationText();
        autoSize_ = DbuAutoSizeOf(*edited_);
        // Size 0 in a descriptor stands for automatic. A stored 4 selects Manual with 4 in the
        // field; a stored 0 selects Auto and shows the automatic size. DoDataExchange maps Auto
        // back to 0.
        if (edited_->GetSize() != 0) {
            sizeMode_ = kSizeManual;
            sizeValue_ = edited_->GetSize();
        } else {
            sizeMode_ = kSizeAuto;
            sizeValue_ = autoSize_;
        }
        actionText_ = ActionText(*edited_);
        const DbuBpConditionValue& condition = edited_->GetCondition();
        conditionText_ = condition.GetText();
        skipCount_ = condition.GetSkipCount();
        conditionMode_ = condition.GetMode() ? kConditionChanged : kConditionTrue;
    } else {
        working_ = NewDescr();
        autoSize_ = 0;
        location_.clear();
        actionText_.clear();
        conditionText_.clear();
        sizeValue_ = 1;
        sizeMode_ = kSizeAuto;
        skipCount_ = 0;
        conditionMode_ = kConditionTrue;
    }
    if (ids_.settings) ShowAutoLabel();
    // LoadOwn comes before FillControls, so a derived page's own data is ready when ExchangeOwn
    // moves it into the controls.
    LoadOwn(edited_);
    FillControls();
    return CPropertyPage::OnSetActive();
}

void CodeBreakpointPage::ShowAutoLabel() { GetDlgItem(kSizeAutoRadio)->SetWindowText(DbuAutoSizeLabel(autoSize_)); }

void CodeBreakpointPage::FillControls() {
    // The controls' change notifications mark the page: an untouched OK
    // applies the breakpoint again.
    UpdateData(FALSE);
    // SizesAllowed is asked again here so that a size field hidden by OnInitDialog is not enabled
    // by a manual size.
    if (ids_.settings) GetDlgItem(ids_.sizeValue)->EnableWindow(SizesAllowed() && sizeMode_ == kSizeManual);
}

void CodeBreakpointPage::MarkChanged() {
    if (filling_) return;
    changed_ = true;
    if (working_) working_->SetModified(true);
    SetModified(TRUE);
}

void CodeBreakpointPage::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, ids_.location, locationEdit_);
    const bool saving = dx->m_bSaveAndValidate;
    // An unchanged page passes without reading or validating its controls; location_ and the other
    // fields keep what OnSetActive loaded.
    if (saving && !changed_) return;

    // The numbers travel as text, so that a bad entry meets DbuPageNumber and its message box
    // instead of MFC's own number check.
    std::string sizeText = std::to_string(sizeValue_);
    std::string skipText = std::to_string(skipCount_);
    DDX_Text(dx, ids_.location, location_);
    if (ids_.settings) {
        DDX_Radio(dx, kSizeAutoRadio, sizeMode_);
        DDX_Text(dx, ids_.sizeValue, sizeText);
        DDX_Text(dx, kConditionEdit, conditionText_);
        DDX_Text(dx, kSkipCountEdit, skipText);
        DDX_Radio(dx, kConditionTrueRadio, conditionMode_);
        DDX_Text(dx, ids_.action, actionText_);
    }
    ExchangeOwn(dx);
    if (!saving || !working_) return;

    // A number field that is no number is refused on it. The size is read
    // only in mode Manual; in Auto its field is left as it was typed.
    uint32_t size = sizeValue_;
    // The parse runs in both modes, but only Manual refuses a bad text. With "abc" in the field
    // and mode Auto, size keeps sizeValue_ and the save goes on.
    if (!DbuPageNumber(sizeText, size) && sizeMode_ == kSizeManual) DbuRefuseNumberField(dx, ids_.sizeValue);
    if (!DbuPageNumber(skipText, skipCount_)) DbuRefuseNumberField(dx, kSkipCountEdit);
    sizeValue_ = size;
    working_->SetLocationText(location_);
    working_->SetSize(sizeMode_ == kSizeManual ? sizeValue_ : 0);
    SetActionText(*working_, actionText_);
    // The condition starts from the working copy's value, and just the expression, mode and skip
    // count are replaced.
    DbuBpConditionValue condition = working_->GetCondition();
    condition.SetExpression(conditionText_, conditionMode_ == kConditionChanged ? 1 : 0);
    condition.SetSkipCount(skipCount_);
    working_->SetCondition(condition);
    SaveOwn(*working_);

    // An emptied page deletes an existing breakpoint and creates nothing.
    if (location_.empty() && actionText_.empty() && conditionText_.empty()) {
        // Returning here skips validation, which an empty location would not pass; OnApply sees
        // the same three empty texts and takes its delete branch.
        changed_ = false;
        return;
    }
    // An action or condition without a location is refused, even if the copy is not marked
    // modified.
    if (location_.empty() || (working_->IsModified() && !working_->Validate())) {
        DbuReportInvalidBreakpoint(*working_);
        dx->PrepareEditCtrl(ids_.location);
        dx->Fail();
    }
}

BOOL CodeBreakpointPage::OnApply() {
    // Every refusal in DoDataExchange ends up here as FALSE, before the dialog's descriptor has
    // been touched.
    if (!UpdateData(TRUE)) return FALSE;
    if (!location_.empty() || !conditionText_.empty() || !actionText_.empty()) {
        if (edited_) {
            if (working_) AssignDescr(*edited_, *working_);
        } else if (working_ && server_) {
            // release gives up the page's ownership; the pointer belongs to the receiver from here
            // on.
            server_->NotifyDescr(kBfDescrNew, working_.release());
        }
    } else if (edited_) {
        // A descriptor that is still new is left unmarked; one for an existing breakpoint is
        // marked modified along with the delete request.
        edited_->SetModified(!edited_->IsNew());
        edited_->RequestDelete();
        if (server_) server_->NotifyDescr(kBfDescrEmptied, edited_);
        edited_ = nullptr;
    }
    // Drops the copy after an edit or a delete; after a hand-over working_ is already null.
    working_.reset();
    location_.clear();
    SetModified(FALSE);
    return TRUE;
}

BOOL CodeBreakpointPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = static_cast<int>(LOWORD(wParam));
    const unsigned code = HIWORD(wParam);
    if (code == EN_CHANGE) {
        if (id == ids_.location || id == ids_.sizeValue || id == kConditionEdit || id == kSkipCountEdit ||
            id == ids_.action) {
            MarkChanged();
            return TRUE;
        }
        return CPropertyPage::OnCommand(wParam, lParam);
    }
    if (code != BN_CLICKED) return CPropertyPage::OnCommand(wParam, lParam);
    switch (id) {
        case kConditionTrueRadio:
        case kConditionChangedRadio:
            MarkChanged();
            return TRUE;
        case kSizeAutoRadio:
        case kSizeManualRadio:
            OnSizeModeClicked();
            return TRUE;
        case kPickButton:
            // No MarkChanged is needed here: replacing the edit's text raises EN_CHANGE, which
            // marks the page above.
            DbuPickLocationInto(*this, ids_.location);
            return TRUE;
        case kTaskButton:
            OnTaskButton();
            return TRUE;
        default:
            return CPropertyPage::OnCommand(wParam, lParam);
    }
}

void CodeBreakpointPage::OnSizeModeClicked() {
    // The mode is read straight from the radios, without UpdateData, so the size field follows the
    // click at once and half-typed fields are not validated.
    sizeMode_ = GetCheckedRadioButton(kSizeAutoRadio, kSizeManualRadio) == kSizeManualRadio ? kSizeManual : kSizeAuto;
    GetDlgItem(ids_.sizeValue)->EnableWindow(sizeMode_ == kSizeManual);
    MarkChanged();
}

void CodeBreakpointPage::OnTaskButton() {
    if (changed_ && working_ && DbuEditTaskOf(*working_)) MarkChanged();
}

LRESULT CodeBreakpointPage::OnCommandHelp(WPARAM, LPARAM) {
    // A page without a topic has no help.
    if (!helpTopic_.empty()) IfHelpLauncher::Instance().ContextHelpLookup(helpTopic_);
    return TRUE;
}

}  // namespace Dbu
