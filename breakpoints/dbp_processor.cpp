/*
 * Keeps a table of armed address ranges and maps it onto one-unit hardware breakpoints that
 * descriptors of the same kind share. Arm and Disarm touch the hardware only for units no other
 * descriptor holds, taking the driver's access lock before the processor's own. A stop decision
 * begins with DbpResetHitState; DbpProcessStop then matches the hit against the table and asks the
 * owners, and the verdict and hit list are read afterwards. All of this lives in the one object
 * behind State(), guarded by a recursive lock so that handlers can call back in.
 */
#include "breakpoints/dbp_processor.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "breakpoints/dbu_physical_bp_window.h"
#include "driver/core/tdu_access_lock.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_location.h"
#include "kernel_client/dk_userbp.h"

namespace {

std::atomic<bool> g_mode{false};

struct Unit {
    uint32_t zone;
    uint64_t address;
    bool operator<(const Unit& o) const { return std::tie(zone, address) < std::tie(o.zone, o.address); }
};

Unit UnitOf(const DkLocation& l) { return Unit{static_cast<uint32_t>(l.GetZoneId()), l.GetAddress()}; }

// An armed range [start, end) and the units of it this descriptor still
// holds armed (a refused disarm leaves the disarmed ones false).
struct Entry {
    Unit start, end;
    Dbp::BpDescriptor* descriptor;
    std::vector<bool> armed;

    // The end is exclusive: start 0x100 with four units has end 0x104 and covers 0x100 to 0x103,
    // in the same zone only.
    bool Covers(const Unit& u) const { return u.zone == start.zone && !(u < start) && u.address < end.address; }
    // Covers must be tested first, since it keeps the index within the vector.
    bool HoldsArmed(const Unit& u) const { return Covers(u) && armed[static_cast<size_t>(u.address - start.address)]; }
};

struct Processor {
    std::vector<Entry> table;  // sorted by start
    // These raw pointers own their objects; DbpClearSystemBreak deletes them.
    std::set<Dbp::SysBreakOwner*> systemOwners;
    std::vector<Dbp::BpDescriptor*> pending;
    // Owners already asked in the current stop decision, so that one with several matching
    // descriptors is asked once.
    std::set<Dbp::BreakHandler*> calledOwners;
    std::vector<DkUserBreakpointBase*> deferredDeletions;
    std::set<int> macroBreaks;
    std::vector<DkHandle> hitOwners;
    int verdict = 0;
    // True while an owner's OnHit runs; DbpDeleteUserBreakpoint then postpones its work.
    bool inCall = false;
};

Processor& State() {
    static Processor* state = new Processor;  // outlives every static owner
    return *state;
}

std::recursive_mutex& Lock() { return DbuBreakLock(); }

std::vector<Entry>::iterator Find(const Dbp::BpDescriptor* descriptor) {
    auto& table = State().table;
    return std::find_if(table.begin(), table.end(), [&](const Entry& e) { return e.descriptor == descriptor; });
}

// Entries whose range holds the unit, in table order.
template <class Fn>
void ForEachCovering(const Unit& u, Fn&& fn) {
    // The table is sorted by start, so the first entry beginning after the unit ends the walk.
    // Earlier entries must all be tested, as a long range may reach past later ones. The callback
    // must not add or remove entries, which would invalidate the iteration.
    for (Entry& e : State().table) {
        if (u < e.start) break;
        if (e.Covers(u)) fn(e);
    }
}

// Only the location changes; access kind, further words and text stay those of the model, so the
// unit still counts as the same kind of hardware breakpoint.
TduBreakRequest UnitRequest(const TduBreakRequest& model, const Unit& u) {
    TduBreakRequest unit = model;
    unit.location = DkLocation(static_cast<int>(u.zone), u.address);
    return unit;
}

void Unpend(Dbp::BpDescriptor* descriptor) {
    auto& pending = State().pending;
    pending.erase(std::remove(pending.begin(), pending.end(), descriptor), pending.end());
}

// The driver's access lock before the processor's, as the go thread takes them.
struct OrderedLocks {
    TduAccessLock access;
    // Constructed unlocked, so a refused access lock leaves it untouched. Being declared last, it
    // is released first. DbpClearSystemBreak holds this pair while Disarm takes it again, so both
    // locks have to allow nesting in one thread.
    std::unique_lock<std::recursive_mutex> mine{Lock(), std::defer_lock};
    int16_t Acquire() {
        if (const int16_t status = access.Acquire(TduAccessLock::kAccess, TduAccessLock::kAccess)) return status;
        mine.lock();
        return 0;
    }
};

}  // namespace

bool DbpIsProcessorMode() { return g_mode; }
void DbpSetProcessorMode(bool on) { g_mode = on; }

namespace Dbp {

BreakHandler::~BreakHandler() {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // A later handler may be allocated at the same address and would otherwise be taken for one
    // already asked in this stop.
    State().calledOwners.erase(this);
}

// A count of 0 becomes 1, so a range is never empty.
BpDescriptor::BpDescriptor(const TduBreakRequest& request, uint32_t count, BreakHandler* owner)
    : request_(request), count_(count == 0 ? 1 : count), owner_(owner) {}

BpDescriptor::~BpDescriptor() {
    // One that dies armed leaves the table and a stop in progress, whatever
    // became of its hardware, so that no stop match calls it afterwards.
    std::lock_guard<std::recursive_mutex> lock(Lock());
    const auto it = Find(this);
    if (it != State().table.end()) State().table.erase(it);
    Unpend(this);
}

// The location is not compared; callers check separately that the other entry holds the unit.
bool BpDescriptor::SharesHardware(const TduBreakRequest& other) const {
    return request_.access == other.access && request_.value1 == other.value1 && request_.value2 == other.value2;
}

std::unique_ptr<BpDescriptor> RequestDescriptor::Clone(BreakHandler* owner) const {
    return std::make_unique<RequestDescriptor>(Request(), Count(), owner);
}

// The owner pointer is only stored here, before construction of this object has finished; it must
// not be called through yet.
SysBreakOwner::SysBreakOwner(const TduBreakRequest& request)
    : descriptor_(std::make_unique<RequestDescriptor>(request, 1, this)) {}

SysBreakOwner::~SysBreakOwner() = default;

int SysBreakOwner::OnHit() {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    State().hitOwners.push_back(this);
    return 1;
}

int16_t Arm(BpDescriptor* descriptor) {
    if (!descriptor) return -1;
    OrderedLocks locks;
    if (const int16_t status = locks.Acquire()) return status;
    // A descriptor has at most one entry, which is what lets Find and Disarm stop at the first
    // match.
    if (Find(descriptor) != State().table.end()) return -1;
    DbuBreakTarget& target = DbuGetBreakTarget();
    const TduBreakRequest& request = descriptor->Request();
    const Unit start = UnitOf(request.location);
    std::vector<TduBreakRequest> armedByThisCall;
    for (uint32_t i = 0; i < descriptor->Count(); ++i) {
        const Unit u{start.zone, start.address + i};
        bool armed = false;
        ForEachCovering(u, [&](const Entry& e) {
            // With 0x100 to 0x103 armed, a descriptor of the same kind for 0x102 to 0x105 sets
            // only 0x104 and 0x105 in hardware.
            if (e.descriptor->SharesHardware(request) && e.HoldsArmed(u)) armed = true;
        });
        if (armed) continue;
        const TduBreakRequest unit = UnitRequest(request, u);
        if (const int16_t status = target.SetBreak(unit, 1)) {
            // Only units set by this call are undone; shared ones still serve their other holders.
            // The table has not been changed at this point.
            for (const TduBreakRequest& done : armedByThisCall) target.ClearBreak(done, 1);
            return status;
        }
        armedByThisCall.push_back(unit);
    }
    // Shared units are marked as held too, so the hardware breakpoint stays until the last holder
    // gives it up.
    Entry entry{start, Unit{start.zone, start.address + descriptor->Count()}, descriptor,
                std::vector<bool>(descriptor->Count(), true)};
    auto& table = State().table;
    // The upper bound places an entry after those with the same start, so equal starts stay in
    // arming order.
    const auto at = std::upper_bound(table.begin(), table.end(), entry,
                                     [](const Entry& a, const Entry& b) { return a.start < b.start; });
    table.insert(at, std::move(entry));
    DbuPhysicalBreaksChanged();
    return 0;
}

int16_t Disarm(BpDescriptor* descriptor) {
    OrderedLocks locks;
    if (const int16_t status = locks.Acquire()) return status;
    auto it = Find(descriptor);
    if (it == State().table.end()) return -1;
    DbuBreakTarget& target = DbuGetBreakTarget();
    const TduBreakRequest& request = descriptor->Request();
    bool disarmedAny = false;
    for (uint32_t i = 0; i < descriptor->Count(); ++i) {
        // Skips units given up by an earlier attempt that was refused part way.
        if (!it->armed[i]) continue;
        const Unit u{it->start.zone, it->start.address + i};
        bool others = false;
        ForEachCovering(u, [&](const Entry& e) {
            // Another holder of the same kind keeps the unit in hardware; this descriptor then
            // merely drops its own claim.
            if (e.descriptor != descriptor && e.descriptor->SharesHardware(request) && e.HoldsArmed(u)) others = true;
        });
        if (!others) {
            // A refused disarm is the driver's answer, not a success: the
            // descriptor stays so that the clear can be repeated.
            if (const int16_t status = target.ClearBreak(UnitRequest(request, u), 1)) {
                // The driver's status is passed on only while no hardware unit has been cleared by
                // this call. If the first unit clears and the second is refused, the result is -2.
                if (!disarmedAny) return status;
                // The units cleared before are gone from the hardware.
                DbuPhysicalBreaksChanged();
                return -2;
            }
            disarmedAny = true;
        }
        // Recorded unit by unit, so after a refusal other descriptors no longer count on units
        // this one has given up.
        it->armed[i] = false;
    }
    State().table.erase(it);
    // A descriptor disarmed from within a handler must not be called later in the same stop.
    Unpend(descriptor);
    DbuPhysicalBreaksChanged();
    return 0;
}

}  // namespace Dbp

int16_t DbpSetSystemBreak(const TduBreakRequest& request, DkHandle* handle) {
    auto owner = std::make_unique<Dbp::SysBreakOwner>(request);
    // The host learns only that the break could not be set.
    if (Dbp::Arm(&owner->Descriptor()) != 0) return -1;
    std::lock_guard<std::recursive_mutex> lock(Lock());
    State().systemOwners.insert(owner.get());
    if (handle) *handle = owner.get();
    // From here the entry in systemOwners stands for ownership.
    owner.release();
    return 0;
}

int16_t DbpClearSystemBreak(DkHandle handle) {
    OrderedLocks locks;
    if (locks.Acquire() != 0) return -1;
    auto& owners = State().systemOwners;
    // The handle is only compared as a pointer until it is found, so an unknown one gives -1
    // without being dereferenced.
    const auto it = owners.find(static_cast<Dbp::SysBreakOwner*>(handle));
    if (it == owners.end()) return -1;
    Dbp::SysBreakOwner* owner = *it;
    // A refusal leaves the owner registered and its handle valid, so the host can ask again.
    if (Dbp::Disarm(&owner->Descriptor()) != 0) return -1;
    owners.erase(it);
    Unpend(&owner->Descriptor());
    delete owner;
    return 0;
}

// Without this between two decisions, owners asked in the first would be skipped in the second and
// the old verdict would persist. Armed entries are unaffected.
void DbpResetHitState() {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    State().hitOwners.clear();
    State().verdict = 0;
    State().calledOwners.clear();
}

void DbpProcessStop(const TduBreakRequest& hit) {
    Processor& s = State();
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // Matches are collected before any owner is called, because a handler that arms or disarms
    // changes the table being walked.
    ForEachCovering(UnitOf(hit.location), [&](const Entry& e) {
        if (e.descriptor->AcceptsHit(hit) &&
            std::find(s.pending.begin(), s.pending.end(), e.descriptor) == s.pending.end())
            s.pending.push_back(e.descriptor);
    });
    s.deferredDeletions.clear();

    const bool immediate = hit.access == kDbuBreakImmediateRead || hit.access == kDbuBreakImmediateWrite;
    while (!s.pending.empty()) {
        Dbp::BpDescriptor* descriptor = s.pending.front();
        // The descriptor leaves the queue and its owner is fetched before the call; the loop does
        // not touch the descriptor afterwards, so the handler may destroy it.
        s.pending.erase(s.pending.begin());
        Dbp::BreakHandler* owner = descriptor->Owner();
        s.inCall = true;
        try {
            // Immediate accesses reach the owner for each matching descriptor, and its answer does
            // not affect the verdict.
            if (immediate) {
                owner->OnHit();
            } else if (s.calledOwners.insert(owner).second) {
                // The strongest answer wins: owners returning 1 and 2 give 2. The maximum also
                // carries over further calls until the state is reset.
                s.verdict = std::max(s.verdict, owner->OnHit());
            }
        } catch (...) {
            // Left set, the flag would make later deletions wait as if a handler were still
            // running.
            s.inCall = false;
            s.pending.clear();
            s.deferredDeletions.clear();
            throw;
        }
        s.inCall = false;
    }

    // Runs once no handler is active, so no breakpoint is deleted from under its own OnHit.
    DbuDeleteDeferredBreakpoints(s.deferredDeletions);
}

int DbpGetStopVerdict() {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return State().verdict;
}

int DbpGetHitSystemBreakCount() {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return static_cast<int>(State().hitOwners.size());
}

void DbpCopyHitSystemBreaks(std::list<DkHandle>& out) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // Replaces whatever the caller's list held.
    out.assign(State().hitOwners.begin(), State().hitOwners.end());
}

void DbpDeleteUserBreakpoint(DkUserBreakpointBase* breakpoint) {
    if (!breakpoint) return;
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        State().macroBreaks.erase(breakpoint->GetId());
        if (State().inCall) {
            auto& deferred = State().deferredDeletions;
            // A breakpoint deleted twice during one stop is queued once, so it is not handed on
            // for deletion twice.
            if (std::find(deferred.begin(), deferred.end(), breakpoint) == deferred.end())
                deferred.push_back(breakpoint);
            return;
        }
    }
    // The processor's lock has been released by the inner block before the category is called.
    if (DkUserBreakCategoryProvider* category = breakpoint->GetCategory()) category->DeleteBreakpoint(breakpoint);
    DkNotifyBreakpointsChanged();
}

void DbpAddMacroBreak(int id) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    State().macroBreaks.insert(id);
}

void DbpClearMacroBreaks() {
    std::set<int> ids;
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        // Taking the ids out lets the deletions run without this function holding the lock, and
        // their erasing from macroBreaks does not disturb the set searched below.
        ids.swap(State().macroBreaks);
    }
    for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints())
        if (ids.count(bp->GetId())) DbpDeleteUserBreakpoint(bp);
}

std::list<std::string>& DbpBreakUsage(const Dbp::BpDescriptor& descriptor, std::list<std::string>& out) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    DbuBreakTarget& target = DbuGetBreakTarget();
    std::vector<TduBreakUsage> usage;
    // The list comes back unchanged when usage cannot be read; otherwise lines are appended to it.
    if (target.ListBreakUsage(usage) != 0) return out;
    const Unit start = UnitOf(descriptor.Request().location);
    // A temporary range for Covers alone: its armed vector is empty, so HoldsArmed must not be
    // called on it.
    const Entry range{start, Unit{start.zone, start.address + descriptor.Count()}, nullptr, {}};
    for (const TduBreakUsage& entry : usage)
        if (range.Covers(UnitOf(entry.location)) && target.AccessKindCovers(entry.access, descriptor.Request().access))
            out.push_back(DbuBreakUsageLine(entry));
    return out;
}

int DbpBreakUsageTree(std::list<DbuBreakUsageItem>& out) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    DbuBreakTarget& target = DbuGetBreakTarget();
    std::vector<TduBreakUsage> usage;
    if (target.ListBreakUsage(usage) != 0) return -1;
    for (const TduBreakUsage& entry : usage) {
        DbuBreakUsageItem item;
        item.line = DbuBreakUsageLine(entry);
        // A hardware breakpoint that matches no descriptor is still listed, with no records.
        ForEachCovering(UnitOf(entry.location), [&](const Entry& e) {
            if (target.AccessKindCovers(entry.access, e.descriptor->Request().access))
                item.records.push_back(e.descriptor->GetText());
        });
        out.push_back(std::move(item));
    }
    return 0;
}

size_t DbpArmedCount() {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // Counts descriptors, not address units: one entry covering four units adds 1.
    return State().table.size();
}

bool DbpIsArmed(const Dbp::BpDescriptor* descriptor) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return Find(descriptor) != State().table.end();
}
