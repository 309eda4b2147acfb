// Data breakpoints: the "STD_DATA" category, the breakpoint that stops the
// target when a data location is read, written or either (subject to its
// condition, skip count and task), its descriptor for the dialogs and the
// back end of "__setDataBreak".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "breakpoints/bf_user_break_category.h"
#include "breakpoints/dbu_bp_condition.h"
#include "breakpoints/dbu_common_breakpoint.h"
#include "breakpoints/dbu_ule_bp_category.h"

namespace Dbu {

// Bit 0 read, bit 1 write.
enum DbuDataAccess : int { kDbuAccessRead = 1, kDbuAccessWrite = 2, kDbuAccessReadWrite = 3 };

class DataBreakpoint;
class DataBreakpointDescr;

class DataBpCategory : public UleBpCategory<DataBpCategory, DataBreakpoint, DataBreakpointDescr> {
public:
    // multiUnit: a breakpoint may cover more than one address unit;
    // combinedAccess: read/write is armed as one low-level breakpoint.
    DataBpCategory(bool multiUnit, bool combinedAccess);

    std::string GetName() const override { return "STD_DATA"; }
    // Data locations: read, write, read/write.
    bool SupportsKind(uint16_t kind) const override {
        return kind == kDbuUleDataRead || kind == kDbuUleDataWrite || kind == kDbuUleDataReadWrite;
    }
    // Read for kind 2, write for kind 3, read/write otherwise; registered,
    // not enabled.
    DkUleUserBreakpointBase* CreateBreakpoint(const DkUle& ule, uint16_t kind) override;
    using UleBpCategory::CreateBreakpoint;
    bool SaveBreakpoint(IfPerOStream& out, DkUserBreakpointBase* breakpoint) override;
    bool LoadBreakpoint(IfPerIStream& in) override;

    bool MultiUnit() const { return SizesAllowed(); }
    bool CombinedAccess() const { return combinedAccess_; }

    // The macro back end: the new breakpoint's kernel id, 0 when none was
    // made. access: 1 read, 2 write, anything else read/write.
    int CreateFromMacro(const std::string& location, uint32_t skipCount, const std::string& condition,
                        bool conditionIsTrueMode, int access, const std::string& action);

private:
    bool combinedAccess_;
};

// What data and immediate breakpoints share: an access, and a stored record
// that holds it between the task and the condition: location text,
// enabled, task-specific, task id, access, condition, action (SaveRecord).
class AccessBreakpoint : public CommonUleBreakpoint {
public:
    AccessBreakpoint(BfUserBreakCategoryProvider* category, const DkUle& location, int access)
        : CommonUleBreakpoint(category, location), access_(access) {}

    int GetAccess() const { return access_; }
    void SetAccess(int access) { access_ = access; }

    // The breakpoint that make builds at the data location the record
    // names (argument variables are not expanded), read whole, given its
    // task and access, enabled as it was and registered with the category.
    // A record that cannot be read whole is skipped with a warning: false.
    static bool LoadAccessRecord(BfUserBreakCategoryProvider& category, IfPerIStream& in, const Maker& make);

protected:
    // The access.
    void WriteBeforeCondition(IfPerOStream& out) const override;
    void ReadBeforeCondition(IfPerIStream& in) override;
    // The action.
    void WriteOwnRecord(IfPerOStream& out) const override;
    void ReadOwnRecord(IfPerIStream& in) override;

    int access_;
};

class DataBreakpoint : public AccessBreakpoint {
public:
    DataBreakpoint(BfUserBreakCategoryProvider* category, const DkUle& location)
        : AccessBreakpoint(category, location, kDbuAccessReadWrite) {}

    void Describe(std::string& out) const override;
    bool CreateLowLevelBreakpoints(const DkLocation& location, uint32_t size) override;
    // 2 read, 3 write, 4 read/write.
    int GetUleKind() const override;
};

// The descriptor of an AccessBreakpoint: a data location, the access and
// the action.
class AccessBreakpointDescr : public UleBreakpointDescr {
public:
    int GetAccess() const { return access_; }
    void SetAccess(int access) { access_ = access; }
    const DbuBpActionValue& GetAction() const { return action_; }
    void SetAction(const DbuBpActionValue& value) { action_ = value; }

protected:
    // A breakpoint to be created: read access.
    AccessBreakpointDescr() = default;
    AccessBreakpointDescr(AccessBreakpoint* breakpoint, int access)
        : UleBreakpointDescr(breakpoint), access_(access), action_(breakpoint->GetAction()) {}

    bool ValidateOwn() const override { return action_.IsValid(); }
    DkUle ParseLocation(const std::string& text) const override;
    // Expressions and absolute locations; a source line is no data.
    bool AcceptsLocationKind(int kind) const override;
    // The access and the action.
    void ApplyOwn(CommonUleBreakpoint& breakpoint) const override;

    int access_ = kDbuAccessRead;
    DbuBpActionValue action_;
};

class DataBreakpointDescr : public AccessBreakpointDescr {
public:
    // A breakpoint to be created: read access.
    DataBreakpointDescr() = default;
    explicit DataBreakpointDescr(DataBreakpoint* breakpoint);

    std::string GetText() const override;

    DataBreakpoint* GetBreakpoint() const { return static_cast<DataBreakpoint*>(breakpoint_); }

protected:
    CommonUleBreakpoint* NewBreakpoint() const override;
    std::unique_ptr<UleBreakpointDescr> Snapshot(CommonUleBreakpoint& breakpoint) const override;
};

// A text parsed as a data location; handle 0 when it does not parse.
DkUle DbuParseDataLocation(const std::string& text);
// " @ [RW] ": R and W where the access has them, blanks elsewhere.
std::string DbuAccessBracket(int access);

}  // namespace Dbu

// The current Data category's macro back end; 0 when there is none (the
// case in this driver).
int DbuSetDataBreak(const std::string& location, uint32_t skipCount, const std::string& condition,
                    bool conditionIsTrueMode, int access, const std::string& action);
