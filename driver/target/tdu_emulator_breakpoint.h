// Breaks armed on the target: the process-wide list of emulator breakpoint
// records, and the base of every breakpoint resource that arms them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/core/tdu_break_request.h"

enum : int { kTduUnsetKind = -100 };

// One break armed on the target.
struct TduEmulatorBreakpoint {
    TduBreakRequest request;
    int resourceKind = kTduUnsetKind;
    int kind = kTduUnsetKind;
    int resourceNumber = -1;
    std::string text;        // what the resource is, e.g. "Hardware breakpoint"
    std::string accessText;  // empty unless the resource names the access itself
    bool armed = true;       // false while the device holds it no longer (a reset could not arm it again)
};

// Reader of the process-wide record list through a private snapshot.
// Each reader keeps its own copy, so readers on different threads never
// share one.
class TduEmulatorBreakpointList {
public:
    virtual ~TduEmulatorBreakpointList() = default;

    // Copies the list under its lock and points at the first record.
    void Snapshot();
    // The record under the cursor, advancing; null at the end.
    const TduEmulatorBreakpoint* Next();

    // --- the process-wide list; every operation takes its lock.
    static void Add(const TduEmulatorBreakpoint& record);
    // Erases the first record equal in address, zone, access kind, resource
    // kind and resource number: 0, or -1 when there is none.
    static int Remove(const TduEmulatorBreakpoint& record);
    // Marks the record that Remove would erase: 0, or -1 when there is none.
    static int SetArmed(const TduEmulatorBreakpoint& record, bool armed);
    static bool FindByResource(int resourceNumber, int resourceKind, TduEmulatorBreakpoint& out);
    static bool FindByResourceNumber(int resourceNumber, TduEmulatorBreakpoint& out);
    static bool FindByLocation(const DkLocation& location, int resourceKind, TduEmulatorBreakpoint& out);
    static std::vector<TduEmulatorBreakpoint> Copy();
    static bool IsEmpty();
    // Forgets every record without touching the target (a fresh world).
    static void RemoveAll();

private:
    std::vector<TduEmulatorBreakpoint> snapshot_;
    size_t cursor_ = 0;
};

// Zone and address equal; no kernel call.
inline bool TduSameLocation(const DkLocation& a, const DkLocation& b) {
    return a.GetZoneId() == b.GetZoneId() && a.GetAddress() == b.GetAddress();
}

// A breakpoint resource: arms requests it can serve and keeps their records.
class TduEmulatorBasicBreakpoint : public TduEmulatorBreakpointList {
public:
    virtual int16_t Set(const TduBreakRequest& request, uint32_t count) = 0;
    virtual int16_t Clear(const TduEmulatorBreakpoint& record, uint32_t count) = 0;
    virtual void OnEvent(int) {}
    virtual bool StopsHitSearch() = 0;
    virtual int16_t StepOver(int& hitCount) = 0;
    virtual int16_t GoOver(int& hitCount) = 0;
    virtual int GetResourceKind() = 0;
    virtual int GetKind(int) { return GetResourceKind(); }
};

// The usage texts joined with "\r\n"; "No breakpoints set." for none.
std::string TduJoinBreakUsage(const std::vector<TduBreakUsage>& usage);
