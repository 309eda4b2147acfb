// The low-level break layer: one record per break request, sharing one
// hardware breakpoint between every record that needs the same address unit
// for the same access kind, and the stop decision after each run, which asks
// the owner of every record at the halt location whether to stop. The
// host's own system breaks (driver-table entries 7, 8 and 20) are records
// of one process-wide owner.
//
// Everything here is process-wide and lives from load to unload. One
// recursive lock guards the store, the stop state and the hit lists: the
// host's go thread walks them during a stop while other threads set and
// clear breaks. Owners are called with the lock held, so an owner may set
// and clear breaks itself. A set or clear that calls the driver takes the
// driver access lock first, as the go thread does; one that needs no driver
// call takes only the layer's lock, so it is answered also during a run.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "driver/core/tdu_break_request.h"
#include "kernel_abi/dk_abi.h"

class DkUserBreakpointBase;

// The access kind of a request; compared for equality throughout.
enum DbuLowLevelBreakKind : int {
    kDbuBreakCode = 0,
    kDbuBreakDataRead = 1,
    kDbuBreakDataWrite = 2,
    kDbuBreakDataReadWrite = 3,
    kDbuBreakImmediateRead = 4,
    kDbuBreakImmediateWrite = 5,
    kDbuBreakTraceStart = 6,
    kDbuBreakTraceStop = 7,
};

// Answers of an owner asked about a hit.
enum : int { kDbuHitGoOn = 0, kDbuHitHostBreak = 1, kDbuHitStop = 2 };

// Owner of break records. A dying owner's records leave the store (and a
// stop in progress) whatever became of their disarm.
class DbuLowLevelBreakHandler {
public:
    DbuLowLevelBreakHandler() = default;
    virtual ~DbuLowLevelBreakHandler();
    DbuLowLevelBreakHandler(const DbuLowLevelBreakHandler&) = delete;
    DbuLowLevelBreakHandler& operator=(const DbuLowLevelBreakHandler&) = delete;

    // The record is the handle that set answered: 0 go on, 1 host break, 2 stop.
    virtual int OnHit(DkHandle record) = 0;
};

// The host's system breaks: remembers the records hit in the current stop
// decision and always answers host break.
class DbuSystemBreakHandler : public DbuLowLevelBreakHandler {
public:
    static DbuSystemBreakHandler& Instance();
    int OnHit(DkHandle record) override;
};

// What the layer needs of the driver. The driver's entry layer installs the
// real one; until then every operation answers -1, as with no driver.
class DbuBreakTarget {
public:
    virtual ~DbuBreakTarget() = default;
    virtual int16_t SetBreak(const TduBreakRequest& request, uint32_t count) = 0;
    virtual int16_t ClearBreak(const TduBreakRequest& request, uint32_t count) = 0;
    virtual int16_t NormalizeLocation(TduBreakRequest& request) = 0;
    virtual int16_t ListBreakUsage(std::vector<TduBreakUsage>& usage) = 0;
    virtual bool AccessKindCovers(int existing, int asked) = 0;
    // Whether every hardware breakpoint of the device is armed, and how
    // many it has; false when the driver cannot tell.
    virtual bool HardwareBreakpointsFull(int& count) {
        count = 0;
        return false;
    }
};
void DbuInstallDriverBreakTarget(DbuBreakTarget* target);
// Stands in front of the installed one (tests); null restores it.
void DbuSetBreakTarget(DbuBreakTarget* target);
// The one in front, else the installed one, else one that answers -1.
DbuBreakTarget& DbuGetBreakTarget();

// The one lock of the layer; also guards the breakpoints' hit list.
std::recursive_mutex& DbuBreakLock();

// Sets a record over count (at least 1) consecutive address units from the
// request's location. 0 and the handle, -1 for a location the kernel does
// not know, or the driver's status; a refused unit disarms the units this
// call armed, and nothing is kept.
int16_t DbuLowLevelSetBreak(DbuLowLevelBreakHandler* owner, const TduBreakRequest& request, uint32_t count,
                            DkHandle* handle);
int16_t DbuLowLevelSetSystemBreak(const TduBreakRequest& request, DkHandle* handle);
// 0 cleared, -1 unknown handle, -2 some units disarmed and a later one
// refused, else the driver's status for the first refused unit. A refused
// clear keeps the record; a repeat disarms only the units still armed.
int16_t DbuLowLevelClearBreak(DkHandle handle);

// One stop decision: reset, one stop match per matched hardware break, then
// the verdict and the system breaks hit.
void DbuLowLevelResetHitState();
void DbuLowLevelProcessStop(const TduBreakRequest& hit);
int DbuLowLevelGetStopVerdict();
// Deletes the breakpoints whose deletion waited for the end of a stop
// decision, and tells the kernel when any went.
void DbuDeleteDeferredBreakpoints(std::vector<DkUserBreakpointBase*>& deferred);
int DbuLowLevelGetHitSystemBreakCount();
void DbuLowLevelCopyHitSystemBreaks(std::list<DkHandle>& out);

// Deletes a user breakpoint through its category and posts kernel event 9;
// while an owner is being asked about a hit, after the stop match instead.
void DbuDeleteUserBreakpoint(DkUserBreakpointBase* breakpoint);

// The usage lines of the hardware breakpoints serving one record, appended.
std::list<std::string>& DbuLowLevelBreakUsage(DkHandle handle, std::list<std::string>& out);
struct DbuBreakUsageItem {
    std::string line;
    std::list<std::string> records;  // texts of the records it serves, in store order
};
// The usage line of one hardware breakpoint: location, access and resource
// in fixed-width columns.
std::string DbuBreakUsageLine(const TduBreakUsage& entry);
// Every hardware breakpoint with the records it serves, appended; 0, or -1
// when the driver cannot list its usage.
int DbuLowLevelBreakUsageTree(std::list<DbuBreakUsageItem>& out);

// --- observations
// Records in the store, and the request of one (false for an unknown handle).
size_t DbuLowLevelRecordCount();
bool DbuLowLevelGetRequest(DkHandle handle, TduBreakRequest& out);
