#include "dbu_log_breakpoint.h"

#include <memory>

#include "corvane_streams.h"
#include "dbu_bp_session.h"
#include "dk_tasks.h"
#include "dk_value.h"
#include "string_resources.h"

namespace {
enum : int {
    kSizeText = 25609,
    kTaskText = 25610,
    kLogText = 25619,
    kEvaluationErrorText = 25620,
};

enum : int { kResetEvent = 2 };

Dbu::TraceBpCategory* g_current = nullptr;
}  // namespace

namespace Dbu {

// --- TraceBpCategory

TraceBpCategory::TraceBpCategory(bool sizesAllowed)
    : BfUserBreakCategoryProvider(nullptr, sizesAllowed, LoadStr(kLogText)) {
    g_current = this;
}

TraceBpCategory::~TraceBpCategory() {
    if (g_current == this) g_current = nullptr;
}

TraceBpCategory* TraceBpCategory::Current() { return g_current; }

DkUleUserBreakpointBase* TraceBpCategory::CreateBreakpoint(const DkUle& ule, uint16_t) {
    auto* breakpoint = new TraceBreakpoint(this, ule);
    breakpoint->Register(this);
    return breakpoint;
}

bool TraceBpCategory::DeleteBreakpoint(DkUserBreakpointBase* breakpoint) { return DeleteUleBreakpoint(breakpoint); }

BfUserBreakpointDescr* TraceBpCategory::CreateDescr(DkUserBreakpointBase* breakpoint) {
    auto* log = dynamic_cast<TraceBreakpoint*>(breakpoint);
    return log ? new TraceBreakpointDescr(log) : nullptr;
}

bool TraceBpCategory::SaveBreakpoint(IfPerOStream& out, DkUserBreakpointBase* breakpoint) {
    try {
        auto* log = dynamic_cast<TraceBreakpoint*>(breakpoint);
        if (!log) return false;
        StoredBreakpointHead::Write(out, *log);
        log->GetCondition().Write(out);
        out << log->GetMessage() << (log->GetMessageType() == kDbuLogArgs);
        return out.good();
    } catch (...) {
        return false;
    }
}

bool TraceBpCategory::LoadBreakpoint(IfPerIStream& in) {
    StoredBreakpointHead head;
    if (!head.Read(in)) {
        DbuWarnDamagedRecord(GetName());
        return false;
    }
    std::unique_ptr<TraceBreakpoint> breakpoint(new TraceBreakpoint(this, DbuLocationFromStored(head.location)));
    breakpoint->SetUnparsedLocation(head.location);
    breakpoint->ReadCondition(in);
    std::string message;
    bool args = false;
    in >> message >> args;
    if (!in.good()) {
        DbuWarnDamagedRecord(GetName());
        return false;
    }
    breakpoint->SetMessage(message, args ? kDbuLogArgs : kDbuLogText);
    head.Finish(*breakpoint);
    breakpoint.release()->Register(this);
    return true;
}

int TraceBpCategory::CreateFromMacro(const std::string& location, const std::string& message, uint8_t messageType,
                                     const std::string& condition, bool conditionIsTrueMode) {
    const DkUle ule = DbuParseCodeLocation(location);
    if (!ule.GetHandle()) return 0;
    std::unique_ptr<TraceBreakpoint> breakpoint(new TraceBreakpoint(this, ule));
    breakpoint->SetMessage(message, messageType);
    DbuBpConditionValue value;
    value.SetSkipCount(0);
    value.SetExpression(condition, conditionIsTrueMode ? kDbuConditionTrue : kDbuConditionChanged);
    if (!value.IsValid()) return 0;
    breakpoint->SetCondition(value);
    if (!breakpoint->SetEnabled(true)) return 0;
    TraceBreakpoint* registered = breakpoint.release();
    registered->Register(this);
    DkNotifyBreakpointsChanged();
    return registered->GetId();
}

// --- TraceBreakpoint

void TraceBreakpoint::Describe(std::string& out) const {
    out = TraceBreakpointDescr(const_cast<TraceBreakpoint*>(this)).GetText();
}

bool TraceBreakpoint::OnHit() {
    if (!TaskMatches()) return false;
    // A condition error still writes the line; only "go on" keeps it quiet.
    if (condition_.Evaluate() == kDbuConditionGoOn) return false;
    const int number = hitNumber_++;
    DkPrintPlain("[" + DbuUleLocationText(Location()) + "] #" + std::to_string(number) + " " + Text());
    return false;
}

std::string TraceBreakpoint::Text() const {
    if (messageType_ != kDbuLogArgs) return message_;
    std::string text;
    DkExpression expression;
    if (expression.Compile("__smessage " + message_, false, &text) != 0) return text;
    DkValue value;
    if (expression.Evaluate(value, false, &text, false, false) != 0) return text;
    if (value.GetText(text, 0, true) != 0) return (MsgFormat(kEvaluationErrorText) % message_).Str();
    if (!text.empty() && text.back() == '"') text.pop_back();
    if (!text.empty() && text.front() == '"') text.erase(0, 1);
    return text;
}

bool TraceBreakpoint::CreateLowLevelBreakpoints(const DkLocation& location, uint32_t size) {
    const bool sizes = GetBfCategory() && GetBfCategory()->SizesAllowed();
    return ArmLowLevel(location, kDbuBreakCode, sizes ? size : 1, 0);
}

void TraceBreakpoint::OnNotify(int event) {
    if (event == kResetEvent) hitNumber_ = 0;
}

// --- TraceBreakpointDescr

TraceBreakpointDescr::TraceBreakpointDescr(TraceBreakpoint* breakpoint)
    : BfUserBreakpointDescr(breakpoint->IsEnabled()),
      breakpoint_(breakpoint),
      taskId_(breakpoint->GetTaskId()),
      taskSpecific_(breakpoint->IsTaskSpecific()),
      condition_(breakpoint->GetCondition()),
      message_(breakpoint->GetMessage()),
      messageType_(breakpoint->GetMessageType()) {
    const DkUle& location = breakpoint->Location();
    locationText_ = location.GetText();
    displayText_ = DbuUleLocationText(location);
    size_ = location.IsAutoSize() ? 0 : location.GetSize();
}

void TraceBreakpointDescr::SetLocationText(const std::string& text) {
    locationText_ = text;
    displayText_ = DbuLocationTextFromString(text);
}

bool TraceBreakpointDescr::Validate() {
    const DkUle location = DbuParseCodeLocation(locationText_);
    if (!location.GetHandle()) return false;
    const int kind = location.GetKind();
    if (kind != kDkSourceUle && kind != kDkAbsoluteUle && kind != kDkExpressionUle) return false;
    if (!condition_.IsValid()) return false;
    return !DbuIsSessionStarted() || !location.GetLocations(1).empty();
}

std::string TraceBreakpointDescr::GetText() const {
    std::string text = LoadStr(kLogText) + " @ " + displayText_;
    if (!message_.empty()) text += " <" + message_ + ">";
    if (size_ > 1) text += " " + (MsgFormat(kSizeText) % size_).Str();
    if (taskSpecific_) text += " " + (MsgFormat(kTaskText) % DkGetTaskName(taskId_)).Str();
    const std::string condition = condition_.GetDescription();
    if (!condition.empty()) text += " " + condition;
    return text;
}

bool TraceBreakpointDescr::Apply() {
    if (IsNew()) {
        if (IsDeleteRequested()) return true;
        TraceBpCategory* category = TraceBpCategory::Current();
        if (!category) return false;
        DkUle location = DbuParseCodeLocation(locationText_);
        location.SetSize(size_);
        auto* created = new TraceBreakpoint(category, location);
        if (taskSpecific_) created->SetTask(taskId_);
        created->SetCondition(condition_);
        created->SetMessage(message_, messageType_);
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
    const std::string oldMessage = breakpoint_->GetMessage();
    const uint8_t oldType = breakpoint_->GetMessageType();

    breakpoint_->SetUle(location);
    if (taskSpecific_)
        breakpoint_->SetTask(taskId_);
    else
        breakpoint_->ClearTask();
    breakpoint_->SetCondition(condition_);
    breakpoint_->SetMessage(message_, messageType_);
    if (breakpoint_->Enable(GetEnable())) return true;

    // The whole edit is undone, message included: a failed edit must not
    // leave half of itself behind.
    breakpoint_->SetUle(oldLocation);
    if (wasTaskSpecific)
        breakpoint_->SetTask(oldTask);
    else
        breakpoint_->ClearTask();
    breakpoint_->SetCondition(oldCondition);
    breakpoint_->SetMessage(oldMessage, oldType);
    if (wasEnabled && !breakpoint_->IsEnabled()) breakpoint_->SetEnabled(true);
    return false;
}

DkUle TraceBreakpointDescr::GetUle() const { return breakpoint_ ? breakpoint_->Location() : DkUle(); }

}  // namespace Dbu
