#include "dbu_code_breakpoint.h"

#include <memory>

#include "corvane_streams.h"
#include "dbu_bp_session.h"
#include "dk_events.h"
#include "dk_tasks.h"
#include "string_resources.h"

namespace {
enum : int {
    kCodeText = 25608,
    kSizeText = 25609,
    kTaskText = 25610,
};

Dbu::CodeBpCategory* g_current = nullptr;
}  // namespace

namespace Dbu {

// --- CodeBpCategory

CodeBpCategory::CodeBpCategory(bool sizesAllowed) : BfUserBreakCategoryProvider(nullptr, sizesAllowed, LoadStr(kCodeText)) {
    g_current = this;
}

CodeBpCategory::~CodeBpCategory() {
    if (g_current == this) g_current = nullptr;
}

CodeBpCategory* CodeBpCategory::Current() { return g_current; }

DkUleUserBreakpointBase* CodeBpCategory::CreateBreakpoint(const DkUle& ule, uint16_t) {
    auto* breakpoint = new CodeBreakpoint(this, ule);
    breakpoint->Register(this);
    return breakpoint;
}

bool CodeBpCategory::DeleteBreakpoint(DkUserBreakpointBase* breakpoint) { return DeleteUleBreakpoint(breakpoint); }

BfUserBreakpointDescr* CodeBpCategory::CreateDescr(DkUserBreakpointBase* breakpoint) {
    auto* code = dynamic_cast<CodeBreakpoint*>(breakpoint);
    return code ? new CodeBreakpointDescr(code) : nullptr;
}

bool CodeBpCategory::SaveBreakpoint(IfPerOStream& out, DkUserBreakpointBase* breakpoint) {
    try {
        auto* code = dynamic_cast<CodeBreakpoint*>(breakpoint);
        if (!code) return false;
        StoredBreakpointHead::Write(out, *code);
        code->GetCondition().Write(out);
        code->GetAction().Write(out);
        return out.good();
    } catch (...) {
        return false;
    }
}

bool CodeBpCategory::LoadBreakpoint(IfPerIStream& in) {
    StoredBreakpointHead head;
    if (!head.Read(in)) {
        DbuWarnDamagedRecord(GetName());
        return false;
    }
    std::unique_ptr<CodeBreakpoint> breakpoint(new CodeBreakpoint(this, DbuLocationFromStored(head.location)));
    breakpoint->SetUnparsedLocation(head.location);
    breakpoint->ReadConditionAndAction(in);
    if (!in.good()) {
        DbuWarnDamagedRecord(GetName());
        return false;
    }
    head.Finish(*breakpoint);
    breakpoint.release()->Register(this);
    return true;
}

int CodeBpCategory::CreateFromMacro(const std::string& location, uint32_t skipCount, const std::string& condition,
                                    bool conditionIsTrueMode, const std::string& action) {
    const DkUle ule = DbuParseCodeLocation(location);
    if (!ule.GetHandle()) return 0;
    std::unique_ptr<CodeBreakpoint> breakpoint(new CodeBreakpoint(this, ule));
    DbuBpConditionValue value;
    value.SetSkipCount(skipCount);
    value.SetExpression(condition, conditionIsTrueMode ? kDbuConditionTrue : kDbuConditionChanged);
    const DbuBpActionValue actionValue(action);
    if (!value.IsValid()) return 0;
    breakpoint->SetCondition(value);
    if (!actionValue.IsValid()) return 0;
    breakpoint->SetAction(actionValue);
    if (!breakpoint->SetEnabled(true)) return 0;
    CodeBreakpoint* registered = breakpoint.release();
    registered->Register(this);
    DkNotifyBreakpointsChanged();
    return registered->GetId();
}

// --- CodeBreakpoint

void CodeBreakpoint::Describe(std::string& out) const {
    out = CodeBreakpointDescr(const_cast<CodeBreakpoint*>(this)).GetText();
}

bool CodeBreakpoint::CreateLowLevelBreakpoints(const DkLocation& location, uint32_t size) {
    const bool sizes = GetBfCategory() && GetBfCategory()->SizesAllowed();
    return ArmLowLevel(location, kDbuBreakCode, sizes ? size : 1, 0);
}

// --- CodeBreakpointDescr

CodeBreakpointDescr::CodeBreakpointDescr(CodeBreakpoint* breakpoint)
    : BfUserBreakpointDescr(breakpoint->IsEnabled()),
      breakpoint_(breakpoint),
      taskId_(breakpoint->GetTaskId()),
      taskSpecific_(breakpoint->IsTaskSpecific()),
      condition_(breakpoint->GetCondition()),
      action_(breakpoint->GetAction()) {
    const DkUle& location = breakpoint->Location();
    locationText_ = location.GetText();
    displayText_ = DbuUleLocationText(location);
    size_ = location.IsAutoSize() ? 0 : location.GetSize();
}

void CodeBreakpointDescr::SetLocationText(const std::string& text) {
    locationText_ = text;
    displayText_ = DbuLocationTextFromString(text);
}

bool CodeBreakpointDescr::Validate() {
    const DkUle location = DbuParseCodeLocation(locationText_);
    if (!location.GetHandle()) return false;
    const int kind = location.GetKind();
    if (kind != kDkSourceUle && kind != kDkAbsoluteUle && kind != kDkExpressionUle) return false;
    if (!condition_.IsValid() || !action_.IsValid()) return false;
    return !DbuIsSessionStarted() || !location.GetLocations(1).empty();
}

std::string CodeBreakpointDescr::GetText() const {
    std::string text = LoadStr(kCodeText) + " @ " + displayText_;
    if (size_ > 1) text += " " + (MsgFormat(kSizeText) % size_).Str();
    if (taskSpecific_) text += " " + (MsgFormat(kTaskText) % DkGetTaskName(taskId_)).Str();
    const std::string condition = condition_.GetDescription();
    if (!condition.empty()) text += " " + condition;
    if (!action_.GetText().empty()) text += " " + action_.GetDescription();
    return text;
}

bool CodeBreakpointDescr::Apply() {
    if (IsNew()) {
        if (IsDeleteRequested()) return true;
        CodeBpCategory* category = CodeBpCategory::Current();
        if (!category) return false;
        DkUle location = DbuParseCodeLocation(locationText_);
        location.SetSize(size_);
        auto* created = new CodeBreakpoint(category, location);
        if (taskSpecific_) created->SetTask(taskId_);
        created->SetCondition(condition_);
        created->SetAction(action_);
        const bool armed = created->SetEnabled(GetEnable());
        created->Register(category);
        return armed;
    }
    if (!breakpoint_) return true;
    if (IsDeleteRequested()) {
        if (!breakpoint_->PrepareDelete()) return false;
        breakpoint_->Unregister();
        delete breakpoint_;
        breakpoint_ = nullptr;
        return true;
    }
    if (!IsModified()) return true;

    DkUle location = DbuParseCodeLocation(locationText_);
    if (!location.GetHandle()) return false;
    location.SetSize(size_);
    const bool wasEnabled = breakpoint_->IsEnabled();
    const bool wasTaskSpecific = breakpoint_->IsTaskSpecific();
    const int oldTask = breakpoint_->GetTaskId();
    const DkUle oldLocation = breakpoint_->Location();
    const DbuBpConditionValue oldCondition(breakpoint_->GetCondition());
    const DbuBpActionValue oldAction(breakpoint_->GetAction());

    breakpoint_->SetUle(location);
    if (taskSpecific_)
        breakpoint_->SetTask(taskId_);
    else
        breakpoint_->ClearTask();
    breakpoint_->SetCondition(condition_);
    breakpoint_->SetAction(action_);
    if (breakpoint_->Enable(GetEnable())) return true;

    breakpoint_->SetUle(oldLocation);
    if (wasTaskSpecific)
        breakpoint_->SetTask(oldTask);
    else
        breakpoint_->ClearTask();
    breakpoint_->SetCondition(oldCondition);
    breakpoint_->SetAction(oldAction);
    // The failed re-arm left it disarmed; the old settings are armed again.
    if (wasEnabled && !breakpoint_->IsEnabled()) breakpoint_->SetEnabled(true);
    return false;
}

DkUle CodeBreakpointDescr::GetUle() const { return breakpoint_ ? breakpoint_->Location() : DkUle(); }

}  // namespace Dbu
