/*
 * Creates, arms, stores and describes code breakpoints. Macros enter through CreateFromMacro,
 * which builds a breakpoint and enables it; dialogs work on a CodeBreakpointDescr, which carries
 * its own copy of the action and makes or snapshots breakpoints through its overrides. Describe
 * uses the same descriptor text, so both show one wording.
 */
#include "breakpoints/dbu_code_breakpoint.h"

#include <memory>

#include "breakpoints/dbu_code_bp_page.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_events.h"
#include "platform/ide/corvane_streams.h"

namespace {
enum : int { kCodeText = 25608 };

}  // namespace

namespace Dbu {

// --- CodeBpCategory

CodeBpCategory::CodeBpCategory(bool sizesAllowed)
    : UleBpCategory(sizesAllowed, LoadStr(kCodeText), RUNTIME_CLASS(CodeBreakpointPage)) {}

int CodeBpCategory::CreateFromMacro(const std::string& location, uint32_t skipCount, const std::string& condition,
                                    bool conditionIsTrueMode, const std::string& action) {
    const DkUle ule = DbuParseCodeLocation(location);
    if (!ule.GetHandle()) return 0;
    // The unique_ptr frees the half-built breakpoint on the early return below; EnableFromMacro
    // takes it over once condition and action are both accepted.
    std::unique_ptr<CodeBreakpoint> breakpoint(new CodeBreakpoint(this, ule));
    if (!breakpoint->SetConditionFromMacro(skipCount, condition, conditionIsTrueMode) ||
        !breakpoint->SetActionFromMacro(action))
        return 0;
    return CodeBreakpoint::EnableFromMacro(std::move(breakpoint), this);
}

// --- CodeBreakpoint

void CodeBreakpoint::Describe(std::string& out) const {
    // The const_cast is needed because the descriptor's constructor takes a mutable pointer; the
    // temporary only supplies its text.
    out = CodeBreakpointDescr(const_cast<CodeBreakpoint*>(this)).GetText();
}

bool CodeBreakpoint::CreateLowLevelBreakpoints(const DkLocation& location, uint32_t size) {
    // Where the category is absent or allows no sizes, a requested size of 4 is armed as 1.
    const bool sizes = GetBfCategory() && GetBfCategory()->SizesAllowed();
    return ArmLowLevel(location, kDbuBreakCode, sizes ? size : 1, 0);
}

void CodeBreakpoint::WriteOwnRecord(IfPerOStream& out) const { action_.Write(out); }

// Must read exactly what WriteOwnRecord writes, or the stream gets out of step.
void CodeBreakpoint::ReadOwnRecord(IfPerIStream& in) { action_.Read(in); }

// --- CodeBreakpointDescr

CodeBreakpointDescr::CodeBreakpointDescr(CodeBreakpoint* breakpoint)
    : UleBreakpointDescr(breakpoint), action_(breakpoint->GetAction()) {}

std::string CodeBreakpointDescr::GetText() const {
    std::string text = LoadStr(kCodeText) + " @ " + GetDisplayText() + SettingsText();
    if (!action_.GetText().empty()) text += " " + action_.GetDescription();
    return text;
}

CommonUleBreakpoint* CodeBreakpointDescr::NewBreakpoint() const {
    CodeBpCategory* category = CodeBpCategory::Current();
    // Null without a current category; the location starts empty.
    return category ? new CodeBreakpoint(category, DkUle()) : nullptr;
}

std::unique_ptr<UleBreakpointDescr> CodeBreakpointDescr::Snapshot(CommonUleBreakpoint& breakpoint) const {
    return std::make_unique<CodeBreakpointDescr>(static_cast<CodeBreakpoint*>(&breakpoint));
}

}  // namespace Dbu
