// Code breakpoints: the "STD_CODE" category, the breakpoint that stops the
// target when execution reaches its location (subject to its condition,
// skip count and task), and its descriptor for the dialogs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "breakpoints/bf_user_break_category.h"
#include "breakpoints/dbu_bp_condition.h"
#include "breakpoints/dbu_common_breakpoint.h"
#include "breakpoints/dbu_ule_bp_category.h"

namespace Dbu {

class CodeBreakpoint;
class CodeBreakpointDescr;

class CodeBpCategory : public UleBpCategory<CodeBpCategory, CodeBreakpoint, CodeBreakpointDescr> {
public:
    explicit CodeBpCategory(bool sizesAllowed);

    std::string GetName() const override { return "STD_CODE"; }
    const char* GetEnabledIconName() const override { return "IDI_DBU_CODE_BP_MARK"; }
    const char* GetDisabledIconName() const override { return "IDI_DBU_CODE_BP_MARK_DISABLED"; }

    // The macro back end: the new breakpoint's kernel id, 0 when none was made.
    int CreateFromMacro(const std::string& location, uint32_t skipCount, const std::string& condition,
                        bool conditionIsTrueMode, const std::string& action);
};

class CodeBreakpoint : public CommonUleBreakpoint {
public:
    CodeBreakpoint(BfUserBreakCategoryProvider* category, const DkUle& location)
        : CommonUleBreakpoint(category, location) {}

    void Describe(std::string& out) const override;
    bool CreateLowLevelBreakpoints(const DkLocation& location, uint32_t size) override;
    int GetUleKind() const override { return kDbuUleCode; }

protected:
    // The action.
    void WriteOwnRecord(IfPerOStream& out) const override;
    void ReadOwnRecord(IfPerIStream& in) override;
};

class CodeBreakpointDescr : public UleBreakpointDescr {
public:
    // A breakpoint to be created.
    CodeBreakpointDescr() = default;
    explicit CodeBreakpointDescr(CodeBreakpoint* breakpoint);

    std::string GetText() const override;

    CodeBreakpoint* GetBreakpoint() const { return static_cast<CodeBreakpoint*>(breakpoint_); }
    const DbuBpActionValue& GetAction() const { return action_; }
    void SetAction(const DbuBpActionValue& value) { action_ = value; }

protected:
    bool ValidateOwn() const override { return action_.IsValid(); }
    CommonUleBreakpoint* NewBreakpoint() const override;
    std::unique_ptr<UleBreakpointDescr> Snapshot(CommonUleBreakpoint& breakpoint) const override;
    void ApplyOwn(CommonUleBreakpoint& breakpoint) const override { breakpoint.SetAction(action_); }

private:
    DbuBpActionValue action_;
};

}  // namespace Dbu
