// Log breakpoints: the "STD_LOG" category, the breakpoint that writes a
// numbered line to the debug log each time execution reaches its location
// and never stops the target, and its descriptor for the dialogs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "breakpoints/bf_user_break_category.h"
#include "breakpoints/dbu_bp_condition.h"
#include "breakpoints/dbu_common_breakpoint.h"
#include "breakpoints/dbu_ule_bp_category.h"
#include "kernel_client/dk_events.h"

namespace Dbu {

// How the message becomes the line's text: as it stands ("TEXT"), or as
// the argument list of the kernel's "__smessage" ("ARGS").
enum DbuLogMessageType : uint8_t { kDbuLogText = 0, kDbuLogArgs = 1 };

class TraceBreakpoint;
class TraceBreakpointDescr;

class TraceBpCategory : public UleBpCategory<TraceBpCategory, TraceBreakpoint, TraceBreakpointDescr> {
public:
    explicit TraceBpCategory(bool sizesAllowed);

    std::string GetName() const override { return "STD_LOG"; }
    const char* GetEnabledIconName() const override { return "IDI_DBU_TRACE_BP_MARK"; }
    const char* GetDisabledIconName() const override { return "IDI_DBU_TRACE_BP_MARK_DISABLED"; }

    // The macro back end: the new breakpoint's kernel id, 0 when none was made.
    int CreateFromMacro(const std::string& location, const std::string& message, uint8_t messageType,
                        const std::string& condition, bool conditionIsTrueMode);
};

class TraceBreakpoint : public CommonUleBreakpoint, public DkNotifySubscriber {
public:
    TraceBreakpoint(BfUserBreakCategoryProvider* category, const DkUle& location)
        : CommonUleBreakpoint(category, location) {}

    void Describe(std::string& out) const override;
    // Writes "[location] #n text" unless the task differs or the condition
    // says go on; never asks to stop.
    bool OnHit() override;
    bool CreateLowLevelBreakpoints(const DkLocation& location, uint32_t size) override;
    int GetUleKind() const override { return kDbuUleCode; }
    // Kernel event 2 (reset or reload) numbers the lines from 0 again.
    void OnNotify(int event) override;

    const std::string& GetMessage() const { return message_; }
    uint8_t GetMessageType() const { return messageType_; }
    void SetMessage(const std::string& message, uint8_t type) {
        message_ = message;
        messageType_ = type != kDbuLogText ? kDbuLogArgs : kDbuLogText;
    }
    int GetHitNumber() const { return hitNumber_; }

protected:
    // The message and its type.
    void WriteOwnRecord(IfPerOStream& out) const override;
    void ReadOwnRecord(IfPerIStream& in) override;

private:
    // The line's text: the message, or what "__smessage" made of it.
    std::string Text() const;

    std::string message_;
    uint8_t messageType_ = kDbuLogText;
    std::atomic<int> hitNumber_{0};
};

// The message and its type take the place of an action.
class TraceBreakpointDescr : public UleBreakpointDescr {
public:
    // A breakpoint to be created.
    TraceBreakpointDescr() = default;
    explicit TraceBreakpointDescr(TraceBreakpoint* breakpoint);

    std::string GetText() const override;

    TraceBreakpoint* GetBreakpoint() const { return static_cast<TraceBreakpoint*>(breakpoint_); }
    const std::string& GetMessage() const { return message_; }
    uint8_t GetMessageType() const { return messageType_; }
    void SetMessage(const std::string& message, uint8_t type) {
        message_ = message;
        messageType_ = type;
    }

protected:
    CommonUleBreakpoint* NewBreakpoint() const override;
    std::unique_ptr<UleBreakpointDescr> Snapshot(CommonUleBreakpoint& breakpoint) const override;
    void ApplyOwn(CommonUleBreakpoint& breakpoint) const override;
    // The new message and its type stay even when the edit cannot be armed.
    bool RestoresOwnOnFailedEdit() const override { return false; }

private:
    std::string message_;
    uint8_t messageType_ = kDbuLogText;
};

}  // namespace Dbu
