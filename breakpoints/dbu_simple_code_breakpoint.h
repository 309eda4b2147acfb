// Simple code breakpoints: the "STD_SIMPLE_CODE" category, a code
// breakpoint with nothing but its location (no condition, skip count,
// action or task), which stands in for the code breakpoint of
// "__setCodeBreak" when there is no Code category.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "breakpoints/bf_user_break_category.h"
#include "breakpoints/dbu_common_breakpoint.h"
#include "breakpoints/dbu_ule_bp_category.h"

namespace Dbu {

class SimpleCodeBreakpoint;
class SimpleCodeBreakpointDescr;

class SimpleCodeBpCategory
    : public UleBpCategory<SimpleCodeBpCategory, SimpleCodeBreakpoint, SimpleCodeBreakpointDescr> {
public:
    SimpleCodeBpCategory();

    std::string GetName() const override { return "STD_SIMPLE_CODE"; }
    const char* GetEnabledIconName() const override { return "IDI_DBU_CODE_BP_MARK"; }
    const char* GetDisabledIconName() const override { return "IDI_DBU_CODE_BP_MARK_DISABLED"; }
    // Location and enabled state; a source file under the project or the
    // toolkit folder is written with the variable of the deeper one.
    bool SaveBreakpoint(IfPerOStream& out, DkUserBreakpointBase* breakpoint) override;
    // A record that cannot be read whole is skipped with a warning: false.
    bool LoadBreakpoint(IfPerIStream& in) override;

    // The macro back end: skip count and condition mode are not used; a
    // condition or an action is dropped with a warning the user can turn
    // off. The new breakpoint's kernel id, 0 when none was made.
    int CreateFromMacro(const std::string& location, uint32_t skipCount, const std::string& condition,
                        bool conditionIsTrueMode, const std::string& action);
};

class SimpleCodeBreakpoint : public CommonUleBreakpoint {
public:
    SimpleCodeBreakpoint(BfUserBreakCategoryProvider* category, const DkUle& location)
        : CommonUleBreakpoint(category, location) {}

    void Describe(std::string& out) const override;
    // One address unit of kind code, whatever the size.
    bool CreateLowLevelBreakpoints(const DkLocation& location, uint32_t size) override;
    int GetUleKind() const override { return kDbuUleCode; }

protected:
    void WriteOwnRecord(IfPerOStream&) const override {}
    void ReadOwnRecord(IfPerIStream&) override {}
};

class SimpleCodeBreakpointDescr : public UleBreakpointDescr {
public:
    // A breakpoint to be created.
    SimpleCodeBreakpointDescr() = default;
    explicit SimpleCodeBreakpointDescr(SimpleCodeBreakpoint* breakpoint) : UleBreakpointDescr(breakpoint) {}

    std::string GetText() const override;

    SimpleCodeBreakpoint* GetBreakpoint() const { return static_cast<SimpleCodeBreakpoint*>(breakpoint_); }

protected:
    CommonUleBreakpoint* NewBreakpoint() const override;
    std::unique_ptr<UleBreakpointDescr> Snapshot(CommonUleBreakpoint& breakpoint) const override;
    void ApplyOwn(CommonUleBreakpoint&) const override {}
};

// The stored form of a source file: with "$PROJ_DIR$" or "$TOOLKIT_DIR$"
// in place of its folder; under both, the deeper folder's variable (the
// project's on a tie); the file itself under neither.
std::string DbuSimpleCodeStoredFile(const std::string& file);

}  // namespace Dbu
