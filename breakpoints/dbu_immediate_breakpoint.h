// Immediate breakpoints: the "STD_IMM" category, the breakpoint that runs
// its action whenever a data location is read or written and never stops
// the target, and its descriptor for the dialogs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "breakpoints/bf_user_break_category.h"
#include "breakpoints/dbu_bp_condition.h"
#include "breakpoints/dbu_common_breakpoint.h"
#include "breakpoints/dbu_data_breakpoint.h"
#include "breakpoints/dbu_ule_bp_category.h"

namespace Dbu {

class ImmBreakpoint;
class ImmBreakpointDescr;

// Macro access codes: the low-level kinds they ask for.
enum DbuImmAccessCode : int { kDbuImmReadCode = 4, kDbuImmWriteCode = 5 };

class ImmBpCategory : public UleBpCategory<ImmBpCategory, ImmBreakpoint, ImmBreakpointDescr> {
public:
    ImmBpCategory();

    std::string GetName() const override { return "STD_IMM"; }
    // Kernel requests by location kind never choose this category.
    bool SupportsKind(uint16_t) const override { return false; }
    // Read for kind 2, write for kind 3, no access otherwise; registered,
    // not enabled.
    DkUleUserBreakpointBase* CreateBreakpoint(const DkUle& ule, uint16_t kind) override;
    using UleBpCategory::CreateBreakpoint;
    bool SaveBreakpoint(IfPerOStream& out, DkUserBreakpointBase* breakpoint) override;
    bool LoadBreakpoint(IfPerIStream& in) override;

    // The macro back end: read for access code 4, else write; the new
    // breakpoint's kernel id, 0 when none was made.
    int CreateFromMacro(const std::string& location, int accessCode, const std::string& action);
};

class ImmBreakpoint : public AccessBreakpoint {
public:
    ImmBreakpoint(BfUserBreakCategoryProvider* category, const DkUle& location)
        : AccessBreakpoint(category, location, kDbuAccessRead) {}

    void Describe(std::string& out) const override;
    // Runs the action; never asks to stop, writes no line, records no hit.
    bool OnHit() override;
    // One address unit per access, whatever the size.
    bool CreateLowLevelBreakpoints(const DkLocation& location, uint32_t size) override;
    // 2 for read, 3 otherwise.
    int GetUleKind() const override { return access_ == kDbuAccessRead ? kDbuUleDataRead : kDbuUleDataWrite; }
};

class ImmBreakpointDescr : public AccessBreakpointDescr {
public:
    // A breakpoint to be created: read access.
    ImmBreakpointDescr() = default;
    explicit ImmBreakpointDescr(ImmBreakpoint* breakpoint);

    std::string GetText() const override;

    ImmBreakpoint* GetBreakpoint() const { return static_cast<ImmBreakpoint*>(breakpoint_); }

protected:
    CommonUleBreakpoint* NewBreakpoint() const override;
    std::unique_ptr<UleBreakpointDescr> Snapshot(CommonUleBreakpoint& breakpoint) const override;
};

}  // namespace Dbu

// The current immediate category's macro back end; 0 when there is none.
int DbuSetImmBreak(const std::string& location, int accessCode, const std::string& action);
