#include "dbu_common_breakpoint.h"

#include "bf_user_break_category.h"
#include "dbu_bp_session.h"
#include "corvane_streams.h"
#include "dbu_system_macros.h"
#include "dk_events.h"
#include "dk_tasks.h"
#include "string_resources.h"
#include "win32.h"

namespace {
enum : int {
    kHitText = 25614,
    kConditionErrorText = 25615,
    kSetBusyText = 25627,
    kSetDriverErrorText = 25628,
    kClearBusyText = 25629,
    kClearDriverErrorText = 25630,
};

constexpr int16_t kBusy = 10;
}  // namespace

namespace Dbu {

// --- CommonBreakpoint

CommonBreakpoint::CommonBreakpoint(BfUserBreakCategoryProvider* category) : category_(category) {}

// A macro's id must not outlive its breakpoint: the kernel may give the id
// to another one.
CommonBreakpoint::~CommonBreakpoint() { DbuForgetMacroBreak(this); }

std::string& CommonBreakpoint::GetCategoryName(std::string& out) const {
    out = category_ ? category_->GetName() : std::string();
    return out;
}

bool CommonBreakpoint::Enable(bool on) {
    if (on) {
        if (enabled_ && !SetEnabled(false)) return false;
        return SetEnabled(true);
    }
    return !enabled_ || SetEnabled(false);
}

bool CommonBreakpoint::OnHit() {
    if (!TaskMatches()) return false;
    if (!CheckCondition()) return false;
    RunAction();
    DbuRecordBreakpointHit(GetId());
    return true;
}

void CommonBreakpoint::SetCondition(const DbuBpConditionValue& value) { condition_.Assign(value); }

bool CommonBreakpoint::CheckCondition() {
    const int answer = condition_.Evaluate();
    if (answer == kDbuConditionGoOn) return false;
    std::string description;
    Describe(description);
    if (answer == kDbuConditionError) {
        MessageBeep(MB_ICONEXCLAMATION);
        DkPrintMessage(3, (MsgFormat(kConditionErrorText) % description).Str());
    } else {
        DkPrintMessage(1, (MsgFormat(kHitText) % description).Str());
    }
    return true;
}

void CommonBreakpoint::SetAction(const DbuBpActionValue& value) { action_.Assign(value); }

bool CommonBreakpoint::RunAction() { return action_.Run(); }

void CommonBreakpoint::SetTask(int task) {
    taskSpecific_ = true;
    taskId_ = task;
}

bool CommonBreakpoint::TaskMatches() const { return !taskSpecific_ || DkIsCurrentTask(taskId_); }

void CommonBreakpoint::ReadConditionAndAction(IfPerIStream& in) {
    condition_.Read(in);
    action_.Read(in);
}

void CommonBreakpoint::ReadCondition(IfPerIStream& in) { condition_.Read(in); }

void CommonBreakpoint::GetDescription(std::string& out, int) const { Describe(out); }

// --- UserLowLevelBreakpoint

UserLowLevelBreakpoint::~UserLowLevelBreakpoint() {
    // A breakpoint that dies armed (its disarm was refused) must not leave
    // a record whose owner is gone; the base drops what the clear left.
    if (handle_) Clear();
}

int UserLowLevelBreakpoint::OnHit(DkHandle) { return breakpoint_->OnHit() ? kDbuHitStop : kDbuHitGoOn; }

bool UserLowLevelBreakpoint::Set(const DkLocation& location, DbuLowLevelBreakKind kind, uint32_t count, int extra) {
    TduBreakRequest request;
    request.location = DkLocation(location.GetZoneId(), location.GetAddress());
    request.access = kind;
    request.value1 = extra;
    breakpoint_->Describe(request.text);
    const int16_t status = DbuLowLevelSetBreak(this, request, count, &handle_);
    if (status == 0) return true;
    DkPrintInfo(LoadStr(status == kBusy ? kSetBusyText : kSetDriverErrorText));
    return false;
}

bool UserLowLevelBreakpoint::Clear() {
    const int16_t status = DbuLowLevelClearBreak(handle_);
    if (status == 0) {
        handle_ = nullptr;
        return true;
    }
    DkPrintInfo(LoadStr(status == kBusy ? kClearBusyText : kClearDriverErrorText));
    return false;
}

void UserLowLevelBreakpoint::UsageText(std::list<std::string>& out) const {
    if (handle_) DbuLowLevelBreakUsage(handle_, out);
}

// --- CommonUleBreakpoint

CommonUleBreakpoint::CommonUleBreakpoint(BfUserBreakCategoryProvider* category, const DkUle& location)
    : CommonBreakpoint(category), location_(location) {}

CommonUleBreakpoint::~CommonUleBreakpoint() = default;

void StoredBreakpointHead::Write(IfPerOStream& out, const CommonUleBreakpoint& breakpoint) {
    out << breakpoint.StoredLocationText() << breakpoint.IsEnabled() << breakpoint.IsTaskSpecific()
        << static_cast<unsigned long>(static_cast<unsigned int>(breakpoint.GetTaskId()));
}

bool StoredBreakpointHead::Read(IfPerIStream& in) {
    in >> location >> enabled >> taskSpecific >> task;
    return in.good();
}

void StoredBreakpointHead::Finish(CommonUleBreakpoint& breakpoint) const {
    breakpoint.SetEnabled(enabled);
    if (taskSpecific) breakpoint.SetTask(static_cast<int>(task));
}

bool DeleteUleBreakpoint(DkUserBreakpointBase* breakpoint) {
    if (!breakpoint || !breakpoint->PrepareDelete()) return false;
    delete breakpoint;
    return true;
}

std::string CommonUleBreakpoint::StoredLocationText() const {
    if (!location_.GetHandle() && !unparsed_.empty()) return unparsed_;
    return DbuStoredLocation(location_).GetFullText();
}

void CommonUleBreakpoint::GetDescription(std::string& out, int withUsage) const {
    Describe(out);
    if (!withUsage) return;
    for (const auto& low : lowLevel_) {
        std::list<std::string> lines;
        low->UsageText(lines);
        for (const std::string& line : lines) out += "\n    " + line;
    }
}

bool CommonUleBreakpoint::SetEnabled(bool on) {
    if (!on) {
        if (!enabled_) return true;
        while (!lowLevel_.empty()) {
            if (!lowLevel_.front()->Clear()) return false;
            lowLevel_.pop_front();
        }
        enabled_ = false;
        return true;
    }
    if (enabled_) return true;
    if (!DbuIsSessionStarted()) {
        enabled_ = true;
        return true;
    }
    const DkExpressionUle expression = location_.ToExpressionUle();
    if (expression.GetHandle()) {
        DkExpression compiled;
        if (compiled.Compile(location_.GetText(), true, nullptr) == 0) {
            DkValue value;
            if (compiled.Evaluate(value, true, nullptr, false, false) != 0) return false;
        }
    }
    uint32_t size = location_.GetSize();
    if (size == 0) size = 1;
    for (const DkLocation& where : location_.GetLocations(1)) {
        if (CreateLowLevelBreakpoints(where, size)) enabled_ = true;
    }
    return enabled_;
}

bool CommonUleBreakpoint::ArmLowLevel(const DkLocation& location, DbuLowLevelBreakKind kind, uint32_t count,
                                      int extra) {
    std::unique_ptr<UserLowLevelBreakpoint> low(new UserLowLevelBreakpoint(this));
    if (!low->Set(location, kind, count, extra)) return false;
    lowLevel_.push_back(std::move(low));
    return true;
}

}  // namespace Dbu
