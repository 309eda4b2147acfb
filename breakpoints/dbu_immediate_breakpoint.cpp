/*
 * Creates, stores and arms breakpoints that run an action on a data access and let the target go
 * on. Record loading, location parsing and the access field come from AccessBreakpoint, while this
 * code supplies the category, the low-level kinds and the texts. The access is held as bits, but
 * GetUleKind reports just read or write, so code that needs the exact value must use GetAccess.
 */
#include "breakpoints/dbu_immediate_breakpoint.h"

#include <memory>
#include <vector>

#include "breakpoints/dbu_imm_bp_page.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_events.h"
#include "platform/ide/corvane_streams.h"

namespace {
enum : int { kImmediateText = 25618 };
}  // namespace

namespace Dbu {

// --- ImmBpCategory

ImmBpCategory::ImmBpCategory() : UleBpCategory(false, LoadStr(kImmediateText), RUNTIME_CLASS(ImmBreakpointPage)) {}

DkUleUserBreakpointBase* ImmBpCategory::CreateBreakpoint(const DkUle& ule, uint16_t kind) {
    auto* breakpoint = new ImmBreakpoint(this, ule);
    // A kind that is neither read nor write, such as read/write, leaves access 0, and
    // CreateLowLevelBreakpoints then has no kinds to arm until an access is set.
    breakpoint->SetAccess(kind == kDbuUleDataRead ? kDbuAccessRead : kind == kDbuUleDataWrite ? kDbuAccessWrite : 0);
    breakpoint->Register(this);
    return breakpoint;
}

bool ImmBpCategory::SaveBreakpoint(IfPerOStream& out, DkUserBreakpointBase* breakpoint) {
    auto* own = dynamic_cast<ImmBreakpoint*>(breakpoint);
    if (!own) return false;
    const DkUle& location = own->Location();
    // Saves GetText, where the Data category saves GetFullText; a location with handle 0 is saved
    // as the text it was loaded with.
    return own->SaveRecord(out, location.GetHandle() ? location.GetText() : own->StoredLocationText());
}

bool ImmBpCategory::LoadBreakpoint(IfPerIStream& in) {
    return ImmBreakpoint::LoadAccessRecord(*this, in, [this](const DkUle& at) { return new ImmBreakpoint(this, at); });
}

int ImmBpCategory::CreateFromMacro(const std::string& location, int accessCode, const std::string& action) {
    const DkUle ule = DbuParseDataLocation(location);
    if (!ule.GetHandle()) return 0;
    std::unique_ptr<ImmBreakpoint> breakpoint(new ImmBreakpoint(this, ule));
    // Code 4 gives read; every other code gives write, not just 5.
    breakpoint->SetAccess(accessCode == kDbuImmReadCode ? kDbuAccessRead : kDbuAccessWrite);
    // The unique_ptr frees the breakpoint when its action is refused, before it has been handed to
    // EnableFromMacro.
    if (!breakpoint->SetActionFromMacro(action)) return 0;
    return ImmBreakpoint::EnableFromMacro(std::move(breakpoint), this);
}

// --- ImmBreakpoint

void ImmBreakpoint::Describe(std::string& out) const {
    out = ImmBreakpointDescr(const_cast<ImmBreakpoint*>(this)).GetText();
}

bool ImmBreakpoint::OnHit() {
    RunAction();
    // False means the target is not asked to stop, whatever the action did.
    return false;
}

bool ImmBreakpoint::CreateLowLevelBreakpoints(const DkLocation& location, uint32_t) {
    std::vector<DbuLowLevelBreakKind> kinds;
    // The bits are tested one by one: access 3 gives a read and a write kind, access 2 only the
    // write kind, access 0 none.
    if (access_ & kDbuAccessRead) kinds.push_back(kDbuBreakImmediateRead);
    if (access_ & kDbuAccessWrite) kinds.push_back(kDbuBreakImmediateWrite);
    // A read half must not stay armed when its write half is refused.
    return ArmLowLevelAll(location, kinds, 1, 0);
}

// --- ImmBreakpointDescr

ImmBreakpointDescr::ImmBreakpointDescr(ImmBreakpoint* breakpoint)
    : AccessBreakpointDescr(breakpoint,
                            breakpoint->GetUleKind() == kDbuUleDataRead ? kDbuAccessRead : kDbuAccessWrite) {}

std::string ImmBreakpointDescr::GetText() const {
    std::string text = LoadStr(kImmediateText) + DbuAccessBracket(access_) + GetDisplayText();
    const std::string condition = GetCondition().GetDescription();
    // The condition is added only when it has a description, to avoid a double blank before the
    // action, which is always added.
    if (!condition.empty()) text += " " + condition;
    return text + " " + action_.GetDescription();
}

CommonUleBreakpoint* ImmBreakpointDescr::NewBreakpoint() const {
    ImmBpCategory* category = ImmBpCategory::Current();
    // Made without a location and with read access; ApplyOwn sets the descriptor's access and
    // action. Null when there is no current category.
    return category ? new ImmBreakpoint(category, DkUle()) : nullptr;
}

std::unique_ptr<UleBreakpointDescr> ImmBreakpointDescr::Snapshot(CommonUleBreakpoint& breakpoint) const {
    auto& immediate = static_cast<ImmBreakpoint&>(breakpoint);
    // This constructor derives the access from GetUleKind, which turns read/write (3) into write
    // (2), so the copy alone would not restore the breakpoint faithfully.
    auto old = std::make_unique<ImmBreakpointDescr>(&immediate);
    // What to go back to: the access exactly as it was, read/write included.
    old->SetAccess(immediate.GetAccess());
    return old;
}

}  // namespace Dbu

int DbuSetImmBreak(const std::string& location, int accessCode, const std::string& action) {
    Dbu::ImmBpCategory* category = Dbu::ImmBpCategory::Current();
    return category ? category->CreateFromMacro(location, accessCode, action) : 0;
}
