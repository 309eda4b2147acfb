// What every user breakpoint kind shares: category, enabled state,
// condition, action, task restriction and the hit path; a breakpoint at a
// user location that arms itself through the low-level break layer; and the
// owner of one low-level record on behalf of such a breakpoint.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "dbu_bp_condition.h"
#include "dbu_low_level_break.h"
#include "dk_ule.h"
#include "dk_userbp.h"

class BfUserBreakCategoryProvider;
class IfPerIStream;
class IfPerOStream;

namespace Dbu {

class CommonUleBreakpoint;

class CommonBreakpoint : public virtual DkUserBreakpointBase {
public:
    // Disabled, not task-specific, empty condition and action.
    explicit CommonBreakpoint(BfUserBreakCategoryProvider* category);
    ~CommonBreakpoint() override;

    virtual std::string& GetCategoryName(std::string& out) const;
    // Re-arms (disable, then enable) or disarms through SetEnabled.
    virtual bool Enable(bool on);
    virtual void Describe(std::string& out) const = 0;
    // Called at a hit during the stop decision: true asks to stop.
    virtual bool OnHit();
    virtual void SetCondition(const DbuBpConditionValue& value);
    virtual const DbuBpStdCondition& GetCondition() const { return condition_; }
    // Evaluates the condition and writes the hit or error line; true stops.
    virtual bool CheckCondition();
    virtual void SetAction(const DbuBpActionValue& value);
    virtual const DbuBpAction& GetAction() const { return action_; }
    virtual bool RunAction();
    virtual bool IsTaskSpecific() const { return taskSpecific_; }
    virtual int GetTaskId() const { return taskId_; }
    virtual void SetTask(int task);
    virtual void ClearTask() { taskSpecific_ = false; }
    virtual bool TaskMatches() const;
    // The live condition and action from a stored record; the caller checks
    // the stream.
    void ReadConditionAndAction(IfPerIStream& in);
    void ReadCondition(IfPerIStream& in);

    void GetDescription(std::string& out, int detailed) const override;
    bool IsEnabled() const override { return enabled_; }

    BfUserBreakCategoryProvider* GetBfCategory() const { return category_; }

protected:
    BfUserBreakCategoryProvider* category_;
    bool enabled_ = false;
    DbuBpStdCondition condition_;
    DbuBpAction action_;
    bool taskSpecific_ = false;
    int taskId_ = 0;
};

// The owner of one low-level break record for a breakpoint. A record that
// is still set when the owner dies is cleared, or dropped when the driver
// refuses (the refusal is logged).
class UserLowLevelBreakpoint : public DbuLowLevelBreakHandler {
public:
    explicit UserLowLevelBreakpoint(CommonUleBreakpoint* breakpoint) : breakpoint_(breakpoint) {}
    ~UserLowLevelBreakpoint() override;

    // 2 when the breakpoint asks to stop, else 0.
    int OnHit(DkHandle record) override;
    // Arming failures are written to the debug log.
    virtual bool Set(const DkLocation& location, DbuLowLevelBreakKind kind, uint32_t count, int extra);
    virtual bool Clear();
    virtual void UsageText(std::list<std::string>& out) const;

    DkHandle GetHandle() const { return handle_; }

private:
    CommonUleBreakpoint* breakpoint_;
    DkHandle handle_ = nullptr;
};

class CommonUleBreakpoint : public DkUleUserBreakpointBase, public CommonBreakpoint {
public:
    CommonUleBreakpoint(BfUserBreakCategoryProvider* category, const DkUle& location);
    ~CommonUleBreakpoint() override;

    // Arms one resolved location and keeps its low-level breakpoint.
    virtual bool CreateLowLevelBreakpoints(const DkLocation& location, uint32_t size) = 0;

    bool PrepareDelete() override { return SetEnabled(false); }
    // With usage: one indented line per hardware breakpoint serving it.
    void GetDescription(std::string& out, int withUsage) const override;
    bool SetEnabled(bool on) override;

    void GetUle(DkUle& out) const override { out = location_; }
    // Nothing is re-armed.
    void SetUle(const DkUle& ule) override {
        location_ = ule;
        unparsed_.clear();
    }
    const DkUle& Location() const { return location_; }
    // A stored location this program cannot place is kept as its text, so
    // that saving the breakpoint again does not lose it.
    void SetUnparsedLocation(const std::string& text) { unparsed_ = location_.GetHandle() ? "" : text; }
    // The text to store: the unplaceable one when there is one.
    std::string StoredLocationText() const;

    const std::list<std::unique_ptr<UserLowLevelBreakpoint>>& LowLevelBreakpoints() const { return lowLevel_; }

protected:
    // CreateLowLevelBreakpoints of the kinds: a new low-level breakpoint,
    // kept when it could be set.
    bool ArmLowLevel(const DkLocation& location, DbuLowLevelBreakKind kind, uint32_t count, int extra);

private:
    std::list<std::unique_ptr<UserLowLevelBreakpoint>> lowLevel_;
    DkUle location_;
    std::string unparsed_;
};

// The head every stored location breakpoint record starts with: location
// text, enabled, task-specific, task id.
struct StoredBreakpointHead {
    std::string location;
    bool enabled = false;
    bool taskSpecific = false;
    unsigned long task = 0;

    static void Write(IfPerOStream& out, const CommonUleBreakpoint& breakpoint);
    // False when the stream failed.
    bool Read(IfPerIStream& in);
    // Once the rest of the record is in: the task, then enabling (which arms).
    void Finish(CommonUleBreakpoint& breakpoint) const;
};

// A category's delete: disarm, then free; false when the disarm is refused.
bool DeleteUleBreakpoint(DkUserBreakpointBase* breakpoint);

}  // namespace Dbu
