// Trace start and trace stop breakpoints: plain code-location breakpoints
// that ask the driver to switch the target's trace recording on ("STD_TRACE_
// START") or off ("STD_TRACE_STOP") there. They have no condition, action,
// task or size of their own and stop as every common breakpoint does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "breakpoints/bf_user_break_category.h"
#include "breakpoints/dbu_common_breakpoint.h"

namespace Dbu {

class TraceTriggerBreakpoint;

// What the two categories share: code locations only, the record
// (location with a relative file, enabled) and the macro back end.
class TraceTriggerBpCategory : public BfUserBreakCategoryProvider {
public:
    TraceTriggerBpCategory(const std::string& displayName, const CRuntimeClass* pageClass);

    bool SupportsKind(uint16_t kind) const override { return kind == kDbuUleCode; }
    // Registered, not enabled.
    DkUleUserBreakpointBase* CreateBreakpoint(const DkUle& ule, uint16_t kind) override;
    using BfUserBreakCategoryProvider::CreateBreakpoint;
    bool DeleteBreakpoint(DkUserBreakpointBase* breakpoint) override { return DeleteUleBreakpoint(breakpoint); }
    bool SaveBreakpoint(IfPerOStream& out, DkUserBreakpointBase* breakpoint) override;
    // A record that cannot be read whole is skipped with a warning: false.
    bool LoadBreakpoint(IfPerIStream& in) override;

    // A new breakpoint of the category's kind, not registered.
    virtual TraceTriggerBreakpoint* CreateTriggerBreakpoint(const DkUle& location) = 0;

    // The macro back end: the new breakpoint's kernel id, 0 when none was made.
    int CreateFromMacro(const std::string& location);

protected:
    // Whether the breakpoint is of this category's kind.
    virtual bool IsOwnKind(DkUserBreakpointBase* breakpoint) const = 0;
};

class TraceStartBpCategory : public TraceTriggerBpCategory {
public:
    // Becomes the current trace start category until it dies.
    TraceStartBpCategory();
    ~TraceStartBpCategory() override;
    static TraceStartBpCategory* Current();

    std::string GetName() const override { return "STD_TRACE_START"; }
    const char* GetEnabledIconName() const override { return "IDI_DBU_TRACE_START_BP_MARK"; }
    const char* GetDisabledIconName() const override { return "IDI_DBU_TRACE_START_BP_MARK_DISABLED"; }
    BfUserBreakpointDescr* CreateDescr(DkUserBreakpointBase* breakpoint) override;
    TraceTriggerBreakpoint* CreateTriggerBreakpoint(const DkUle& location) override;

protected:
    bool IsOwnKind(DkUserBreakpointBase* breakpoint) const override;
};

class TraceStopBpCategory : public TraceTriggerBpCategory {
public:
    // Becomes the current trace stop category until it dies.
    TraceStopBpCategory();
    ~TraceStopBpCategory() override;
    static TraceStopBpCategory* Current();

    std::string GetName() const override { return "STD_TRACE_STOP"; }
    const char* GetEnabledIconName() const override { return "IDI_DBU_TRACE_STOP_BP_MARK"; }
    const char* GetDisabledIconName() const override { return "IDI_DBU_TRACE_STOP_BP_MARK_DISABLED"; }
    BfUserBreakpointDescr* CreateDescr(DkUserBreakpointBase* breakpoint) override;
    TraceTriggerBreakpoint* CreateTriggerBreakpoint(const DkUle& location) override;

protected:
    bool IsOwnKind(DkUserBreakpointBase* breakpoint) const override;
};

class TraceTriggerBreakpoint : public CommonUleBreakpoint {
public:
    TraceTriggerBreakpoint(BfUserBreakCategoryProvider* category, const DkUle& location)
        : CommonUleBreakpoint(category, location) {}

    // One address unit of the kind's low-level kind, whatever the size.
    bool CreateLowLevelBreakpoints(const DkLocation& location, uint32_t size) override;
    int GetUleKind() const override { return kDbuUleCode; }
    virtual DbuLowLevelBreakKind GetLowLevelKind() const = 0;

protected:
    // Nothing beyond the location and the enabled state is stored.
    void WriteOwnRecord(IfPerOStream&) const override {}
    void ReadOwnRecord(IfPerIStream&) override {}
};

class TraceStartBreakpoint : public TraceTriggerBreakpoint {
public:
    using TraceTriggerBreakpoint::TraceTriggerBreakpoint;
    void Describe(std::string& out) const override;
    DbuLowLevelBreakKind GetLowLevelKind() const override { return kDbuBreakTraceStart; }
};

class TraceStopBreakpoint : public TraceTriggerBreakpoint {
public:
    using TraceTriggerBreakpoint::TraceTriggerBreakpoint;
    void Describe(std::string& out) const override;
    DbuLowLevelBreakKind GetLowLevelKind() const override { return kDbuBreakTraceStop; }
};

// The location is all there is to edit.
class TraceTriggerBreakpointDescr : public UleBreakpointDescr {
public:
    std::string GetText() const override;

    TraceTriggerBreakpoint* GetBreakpoint() const { return static_cast<TraceTriggerBreakpoint*>(breakpoint_); }
    // The current category of the kind; null when it does not exist.
    virtual TraceTriggerBpCategory* GetCategory() const = 0;
    // A new breakpoint of the kind at the location, in that category; null
    // without the category.
    TraceTriggerBreakpoint* CreateBreakpoint(const DkUle& location) const;
    // String 25712 "Trace Start" or 25713 "Trace Stop".
    virtual int GetNameId() const = 0;

protected:
    TraceTriggerBreakpointDescr() = default;
    explicit TraceTriggerBreakpointDescr(TraceTriggerBreakpoint* breakpoint) : UleBreakpointDescr(breakpoint) {}

    CommonUleBreakpoint* NewBreakpoint() const override { return CreateBreakpoint(DkUle()); }
    void ApplyOwn(CommonUleBreakpoint&) const override {}
};

class TraceStartBreakpointDescr : public TraceTriggerBreakpointDescr {
public:
    TraceStartBreakpointDescr() = default;
    explicit TraceStartBreakpointDescr(TraceStartBreakpoint* breakpoint) : TraceTriggerBreakpointDescr(breakpoint) {}
    TraceTriggerBpCategory* GetCategory() const override { return TraceStartBpCategory::Current(); }
    int GetNameId() const override;

protected:
    std::unique_ptr<UleBreakpointDescr> Snapshot(CommonUleBreakpoint& breakpoint) const override;
};

class TraceStopBreakpointDescr : public TraceTriggerBreakpointDescr {
public:
    TraceStopBreakpointDescr() = default;
    explicit TraceStopBreakpointDescr(TraceStopBreakpoint* breakpoint) : TraceTriggerBreakpointDescr(breakpoint) {}
    TraceTriggerBpCategory* GetCategory() const override { return TraceStopBpCategory::Current(); }
    int GetNameId() const override;

protected:
    std::unique_ptr<UleBreakpointDescr> Snapshot(CommonUleBreakpoint& breakpoint) const override;
};

}  // namespace Dbu

// The current trace start (start set) or trace stop category's macro back
// end; 0 when that category does not exist.
int DbuSetTraceBreak(const std::string& location, bool start);
