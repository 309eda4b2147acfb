// The breakpoint processor: a second path from break requests down to the
// driver's hardware breakpoints, with its own table of armed address ranges
// (half-open), its own owners of the host's system breaks, its own stop
// match and its own saved section "Breakpoints2". A process-wide mode flag
// chooses it over the low-level break layer wherever both could serve; the
// driver leaves the flag clear.
//
// The processor's state shares the break layer's lock, taken after the
// driver's access lock as the go thread does.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "breakpoints/dbu_low_level_break.h"
#include "driver/core/tdu_break_request.h"
#include "kernel_abi/dk_abi.h"

class DkUserBreakpointBase;

// The mode flag: false at load.
bool DbpIsProcessorMode();
void DbpSetProcessorMode(bool on);
// Set by the processor's session-ready handling (kernel event 7).
bool DbpIsStarted();

namespace Dbp {

// Owner of armed descriptors: 0 go on, 1 host break, 2 stop.
class BreakHandler {
public:
    BreakHandler() = default;
    virtual ~BreakHandler();
    BreakHandler(const BreakHandler&) = delete;
    BreakHandler& operator=(const BreakHandler&) = delete;
    virtual int OnHit() = 0;
};

// One armed request over count address units from the request's location.
class BpDescriptor {
public:
    BpDescriptor(const TduBreakRequest& request, uint32_t count, BreakHandler* owner);
    virtual ~BpDescriptor();
    BpDescriptor(const BpDescriptor&) = delete;
    BpDescriptor& operator=(const BpDescriptor&) = delete;

    // What the usage listings show for it.
    virtual std::string GetText() const = 0;
    // The same request for another owner.
    virtual std::unique_ptr<BpDescriptor> Clone(BreakHandler* owner) const = 0;
    // Whether a hit inside the range concerns it.
    virtual bool AcceptsHit(const TduBreakRequest& hit) const = 0;

    const TduBreakRequest& Request() const { return request_; }
    uint32_t Count() const { return count_; }
    BreakHandler* Owner() const { return owner_; }
    // Same access kind and same two further words: one hardware breakpoint
    // serves both.
    bool SharesHardware(const TduBreakRequest& other) const;

private:
    TduBreakRequest request_;
    uint32_t count_;
    BreakHandler* owner_;
};

// A plain request, its text as the requester gave it.
class RequestDescriptor : public BpDescriptor {
public:
    using BpDescriptor::BpDescriptor;
    std::string GetText() const override { return Request().text; }
    std::unique_ptr<BpDescriptor> Clone(BreakHandler* owner) const override;
    bool AcceptsHit(const TduBreakRequest& hit) const override { return hit.access == Request().access; }
};

// The owner of one host system break; its address is the host's handle.
class SysBreakOwner : public BreakHandler {
public:
    explicit SysBreakOwner(const TduBreakRequest& request);
    ~SysBreakOwner() override;
    // Joins the hit-owner list; the host decides.
    int OnHit() override;
    BpDescriptor& Descriptor() { return *descriptor_; }

private:
    std::unique_ptr<BpDescriptor> descriptor_;
};

// Arms every unit no armed descriptor of the same kind holds yet, then
// enters the descriptor. 0; -1 when it is armed already; or the driver's
// status for the first refused unit, with the units this call armed
// disarmed again. A descriptor that dies armed leaves the table.
int16_t Arm(BpDescriptor* descriptor);
// Disarms the units no other descriptor of the kind holds, then removes
// the descriptor. 0; -1 when it is not armed; the driver's refusal for the
// first unit, or -2 after some units were disarmed: then the descriptor
// stays, and a repeat disarms only what is still armed.
int16_t Disarm(BpDescriptor* descriptor);

}  // namespace Dbp

// Host system breaks (driver-table entries 7 and 8 in processor mode).
int16_t DbpSetSystemBreak(const TduBreakRequest& request, DkHandle* handle);
int16_t DbpClearSystemBreak(DkHandle handle);

// One stop decision, as the break layer's.
void DbpResetHitState();
void DbpProcessStop(const TduBreakRequest& hit);
int DbpGetStopVerdict();
int DbpGetHitSystemBreakCount();
void DbpCopyHitSystemBreaks(std::list<DkHandle>& out);

// Deletes a user breakpoint through its category and posts kernel event 9;
// while an owner is being asked about a hit, after the stop match instead.
void DbpDeleteUserBreakpoint(DkUserBreakpointBase* breakpoint);
// The breakpoints set through the processor's macros, deleted (kernel
// event 11). Nothing in this driver sets any.
void DbpAddMacroBreak(int id);
void DbpClearMacroBreaks();

// The usage lines of the hardware breakpoints serving one descriptor.
std::list<std::string>& DbpBreakUsage(const Dbp::BpDescriptor& descriptor, std::list<std::string>& out);
// Every hardware breakpoint with the descriptors it serves; 0, or -1 when
// the driver cannot list its usage.
int DbpBreakUsageTree(std::list<DbuBreakUsageItem>& out);

// Kernel events 1, 7, 10 and 11 in processor mode.
void DbpOnKernelEvent(int event);
void DbpReapplyBreakpoints();
// Storage "Debug", section "Breakpoints2". False without the storage.
bool DbpSaveBreakpoints();
bool DbpLoadBreakpoints();

// --- observations
size_t DbpArmedCount();
bool DbpIsArmed(const Dbp::BpDescriptor* descriptor);
