// What every user breakpoint kind shares: category, enabled state,
// condition, action, task restriction and the hit path; a breakpoint at a
// user location that arms itself through the low-level break layer and is
// stored in one record; the owner of one low-level record on behalf of such
// a breakpoint; and the editable copy of such a breakpoint.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "breakpoints/bf_user_break_category.h"
#include "breakpoints/dbu_bp_condition.h"
#include "breakpoints/dbu_low_level_break.h"
#include "kernel_client/dk_ule.h"
#include "kernel_client/dk_userbp.h"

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

    // A macro back end's condition (skip count, text, true or changed mode)
    // and action, each set only when valid: false when it is not.
    bool SetConditionFromMacro(uint32_t skipCount, const std::string& text, bool trueMode);
    bool SetActionFromMacro(const std::string& text);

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
    // Nothing is re-armed. Another place ends a kept text (below); the same
    // place again, or none, keeps it.
    void SetUle(const DkUle& ule) override;
    const DkUle& Location() const { return location_; }
    // A stored location that this program does not have (its text does not
    // parse here, or resolves to no place) is kept as that text, so that
    // saving the breakpoint again does not lose it; parse reads it again.
    void KeepStoredLocation(const std::string& text, DkUle (*parse)(const std::string&));
    // That text; empty when the breakpoint is not kept by one.
    const std::string& KeptLocationText() const { return kept_; }
    // The kept text read again in the program now loaded; an empty location
    // while that program does not have it.
    DkUle KeptLocationHere() const;
    // Where the program now has the kept location, the breakpoint takes it
    // and is from then on placed as any other.
    void TakeKeptLocation();
    // An edit taken back gives back the text the breakpoint was kept by.
    void RestoreKeptLocation(const std::string& text) { kept_ = text; }
    // Whether the location stands for no place in this program (not there,
    // or resolving to nothing).
    bool LocationIsNowhere() const;
    // Whether this program lacks the location: nowhere, and not a line of
    // one of its files (a line without code there is this program's all the
    // same). Such a breakpoint is shown, kept and edited by its text,
    // whether an earlier program had the location or not.
    bool ProgramLacksLocation() const;
    // The text to store: the kept one when there is one.
    std::string StoredLocationText() const;

    const std::list<std::unique_ptr<UserLowLevelBreakpoint>>& LowLevelBreakpoints() const { return lowLevel_; }

    using Maker = std::function<CommonUleBreakpoint*(const DkUle&)>;

    // The stored record after the category's name: location text, enabled,
    // task-specific, task id, what the kind keeps before the condition,
    // condition, then the kind's own part. False when the stream fails.
    bool SaveRecord(IfPerOStream& out) const { return SaveRecord(out, StoredLocationText()); }
    // The same with the location text the category stores.
    bool SaveRecord(IfPerOStream& out, const std::string& location) const;
    // A category's load of such a record: the breakpoint that make builds at
    // the stored location, read whole, enabled as it was, then given its
    // task, and registered with the category. A record that cannot be read
    // whole is skipped with a warning: false.
    static bool LoadRecord(BfUserBreakCategoryProvider& category, IfPerIStream& in, const Maker& make);
    // The record of the kinds that keep nothing but the location and the
    // enabled state, loaded the same way.
    static bool LoadLocationRecord(BfUserBreakCategoryProvider& category, IfPerIStream& in, const Maker& make);

    // A macro back end's new breakpoint: enabled, registered with the
    // category and announced; its kernel id, or 0 when it cannot be enabled
    // (it is deleted then).
    static int EnableFromMacro(std::unique_ptr<CommonUleBreakpoint> breakpoint, BfUserBreakCategoryProvider* category);

protected:
    // The enabled state and task a record holds, applied by the load.
    struct StoredState {
        bool enabled = false;
        bool taskSpecific = false;
        unsigned long task = 0;
    };
    // A whole record read into the breakpoint that make builds where parse
    // puts the stored location; null, after the damaged-record warning, when
    // it cannot be read whole. Nothing of state is applied yet.
    static std::unique_ptr<CommonUleBreakpoint> ReadRecord(BfUserBreakCategoryProvider& category, IfPerIStream& in,
                                                           DkUle (*parse)(const std::string&), const Maker& make,
                                                           StoredState& state);

    // CreateLowLevelBreakpoints of the kinds: a new low-level breakpoint,
    // kept when it could be set.
    bool ArmLowLevel(const DkLocation& location, DbuLowLevelBreakKind kind, uint32_t count, int extra);
    // Arms one low-level breakpoint per kind and keeps all or none: when one
    // is refused, those this call armed are cleared again.
    bool ArmLowLevelAll(const DkLocation& location, const std::vector<DbuLowLevelBreakKind>& kinds, uint32_t count,
                        int extra);
    // The kind's part of the record before the condition (none by default)
    // and its own part after it.
    virtual void WriteBeforeCondition(IfPerOStream& out) const { (void)out; }
    virtual void ReadBeforeCondition(IfPerIStream& in) { (void)in; }
    virtual void WriteOwnRecord(IfPerOStream& out) const = 0;
    virtual void ReadOwnRecord(IfPerIStream& in) = 0;

private:
    std::list<std::unique_ptr<UserLowLevelBreakpoint>> lowLevel_;
    DkUle location_;
    std::string kept_;
    DkUle (*parseKept_)(const std::string&) = nullptr;
};

// What the descriptors of the location breakpoints share: the location as
// typed and as shown, the size (0 automatic), the task and the condition,
// their check, and the apply that creates, changes (its settings taken back
// when it cannot be armed) or deletes. The kinds add their own settings.
class UleBreakpointDescr : public BfUserBreakpointDescr {
public:
    bool Validate() override;
    bool Apply() override;
    DkUle GetUle() const override;

    const std::string& GetLocationText() const { return locationText_; }
    // Also sets the display text.
    void SetLocationText(const std::string& text);
    const std::string& GetDisplayText() const { return displayText_; }
    uint32_t GetSize() const { return size_; }
    void SetSize(uint32_t size) { size_ = size; }
    bool IsTaskSpecific() const { return taskSpecific_; }
    int GetTaskId() const { return taskId_; }
    void SetTask(int task) {
        taskSpecific_ = true;
        taskId_ = task;
    }
    void ClearTask() { taskSpecific_ = false; }
    const DbuBpConditionValue& GetCondition() const { return condition_; }
    void SetCondition(const DbuBpConditionValue& value) { condition_ = value; }

protected:
    // A breakpoint to be created.
    UleBreakpointDescr() = default;
    explicit UleBreakpointDescr(CommonUleBreakpoint* breakpoint);

    // The size, task and condition parts of the text, each after a blank.
    std::string SettingsText() const;
    // Whether the location text is still the one the breakpoint is kept by
    // (its text, for a location this program lacks).
    bool LeavesKeptText() const;
    virtual bool ValidateOwn() const { return true; }
    // How the kind reads a location text (data kinds read data locations)
    // and which location kinds it takes (source, absolute, expression).
    virtual DkUle ParseLocation(const std::string& text) const { return DbuParseCodeLocation(text); }
    virtual bool AcceptsLocationKind(int kind) const;
    // A breakpoint of the kind in its current category, without a location
    // and not registered; null when the category does not exist.
    virtual CommonUleBreakpoint* NewBreakpoint() const = 0;
    // A descriptor of the kind made from the breakpoint: what to go back to.
    virtual std::unique_ptr<UleBreakpointDescr> Snapshot(CommonUleBreakpoint& breakpoint) const = 0;
    virtual void ApplyOwn(CommonUleBreakpoint& breakpoint) const = 0;
    // Whether an edit that cannot be armed also takes back the kind's own
    // settings, or only the location, task and condition.
    virtual bool RestoresOwnOnFailedEdit() const { return true; }

    CommonUleBreakpoint* breakpoint_ = nullptr;

private:
    // Every setting onto the breakpoint, at that location; the shared part
    // alone leaves the kind's own settings.
    void Settle(CommonUleBreakpoint& breakpoint, const DkUle& location) const;
    void SettleShared(CommonUleBreakpoint& breakpoint, const DkUle& location) const;

    std::string locationText_;
    std::string displayText_;
    // The location text as the descriptor was made from the breakpoint.
    std::string initialText_;
    uint32_t size_ = 0;
    int taskId_ = 0;
    bool taskSpecific_ = false;
    DbuBpConditionValue condition_;
};

// A category's delete: disarm, then free; false when the disarm is refused.
bool DeleteUleBreakpoint(DkUserBreakpointBase* breakpoint);

}  // namespace Dbu
