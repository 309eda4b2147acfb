/*
 * Prints a message when execution reaches a code location and then lets the target go on. A
 * breakpoint is made either by a macro through the category or by the dialogs through a
 * descriptor, and both hand it the message with SetMessage. Once it is armed, a hit passes the
 * task check and the condition, takes the next line number and prints what Text makes of the
 * message. The descriptor holds its own copy of message and type, which reaches the breakpoint
 * only through ApplyOwn.
 */
#include "breakpoints/dbu_log_breakpoint.h"

#include <memory>

#include "breakpoints/dbu_trace_bp_page.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_value.h"
#include "platform/ide/corvane_streams.h"

namespace {
enum : int {
    kLogText = 25619,
    kEvaluationErrorText = 25620,
};

enum : int { kResetEvent = 2 };
}  // namespace

namespace Dbu {

// --- TraceBpCategory

TraceBpCategory::TraceBpCategory(bool sizesAllowed)
    : UleBpCategory(sizesAllowed, LoadStr(kLogText), RUNTIME_CLASS(TraceBreakpointPage)) {}

int TraceBpCategory::CreateFromMacro(const std::string& location, const std::string& message, uint8_t messageType,
                                     const std::string& condition, bool conditionIsTrueMode) {
    // The smart pointer owns the breakpoint until EnableFromMacro takes it over, so a refused
    // condition frees it on the way out.
    const DkUle ule = DbuParseCodeLocation(location);
    if (!ule.GetHandle()) return 0;
    std::unique_ptr<TraceBreakpoint> breakpoint(new TraceBreakpoint(this, ule));
    breakpoint->SetMessage(message, messageType);
    if (!breakpoint->SetConditionFromMacro(0, condition, conditionIsTrueMode)) return 0;
    return TraceBreakpoint::EnableFromMacro(std::move(breakpoint), this);
}

// --- TraceBreakpoint

void TraceBreakpoint::Describe(std::string& out) const {
    out = TraceBreakpointDescr(const_cast<TraceBreakpoint*>(this)).GetText();
}

bool TraceBreakpoint::OnHit() {
    if (!TaskMatches()) return false;
    // A condition error still writes the line; only "go on" keeps it quiet.
    if (condition_.Evaluate() == kDbuConditionGoOn) return false;
    // The number is taken after both checks, so quiet hits leave no gap: the first printed line is
    // #0, the next #1.
    const int number = hitNumber_++;
    DkPrintPlain("[" + DbuUleLocationText(Location()) + "] #" + std::to_string(number) + " " + Text());
    return false;
}

std::string TraceBreakpoint::Text() const {
    if (messageType_ != kDbuLogArgs) return message_;
    std::string text;
    DkExpression expression;
    // A failed compile or evaluation returns the text that call left behind, so the log line
    // carries it in place of the message.
    if (expression.Compile("__smessage " + message_, false, &text) != 0) return text;
    DkValue value;
    if (expression.Evaluate(value, false, &text, false, false) != 0) return text;
    if (value.GetText(text, 0, true) != 0) return (MsgFormat(kEvaluationErrorText) % message_).Str();
    // One quote goes from each end, so "abc" in quotes prints as abc. A lone quote is removed
    // here, and the second empty check then keeps front() off an empty string.
    if (!text.empty() && text.back() == '"') text.pop_back();
    if (!text.empty() && text.front() == '"') text.erase(0, 1);
    return text;
}

bool TraceBreakpoint::CreateLowLevelBreakpoints(const DkLocation& location, uint32_t size) {
    const bool sizes = GetBfCategory() && GetBfCategory()->SizesAllowed();
    // Without sizes in the category, the breakpoint covers a single unit whatever size was asked
    // for.
    return ArmLowLevel(location, kDbuBreakCode, sizes ? size : 1, 0);
}

void TraceBreakpoint::OnNotify(int event) {
    if (event == kResetEvent) hitNumber_ = 0;
}

// Message first, then the type as a bool; ReadOwnRecord must extract them in this same order.
void TraceBreakpoint::WriteOwnRecord(IfPerOStream& out) const { out << message_ << (messageType_ == kDbuLogArgs); }

void TraceBreakpoint::ReadOwnRecord(IfPerIStream& in) {
    std::string message;
    bool args = false;
    in >> message >> args;
    SetMessage(message, args ? kDbuLogArgs : kDbuLogText);
}

// --- TraceBreakpointDescr

TraceBreakpointDescr::TraceBreakpointDescr(TraceBreakpoint* breakpoint)
    : UleBreakpointDescr(breakpoint), message_(breakpoint->GetMessage()), messageType_(breakpoint->GetMessageType()) {}

std::string TraceBreakpointDescr::GetText() const {
    std::string text = LoadStr(kLogText) + " @ " + GetDisplayText();
    if (!message_.empty()) text += " <" + message_ + ">";
    return text + SettingsText();
}

CommonUleBreakpoint* TraceBreakpointDescr::NewBreakpoint() const {
    // Null when no category is current, so callers must check.
    TraceBpCategory* category = TraceBpCategory::Current();
    return category ? new TraceBreakpoint(category, DkUle()) : nullptr;
}

std::unique_ptr<UleBreakpointDescr> TraceBreakpointDescr::Snapshot(CommonUleBreakpoint& breakpoint) const {
    return std::make_unique<TraceBreakpointDescr>(static_cast<TraceBreakpoint*>(&breakpoint));
}

void TraceBreakpointDescr::ApplyOwn(CommonUleBreakpoint& breakpoint) const {
    static_cast<TraceBreakpoint&>(breakpoint).SetMessage(message_, messageType_);
}

}  // namespace Dbu
