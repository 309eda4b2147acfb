/*
 * Keeps a store of break requests, arms the driver only for units that no other record of the same
 * kind already holds, and turns each halt into one verdict. Set normalises the request, arms what
 * is missing and stores a record whose address is the handle; clear finds that record again and
 * disarms only units nobody else needs. For a halt, the hit state is reset, each matched break is
 * processed, and the verdict and system hits are read afterwards. Store, pending hits and verdict
 * sit in one shared state behind one recursive lock.
 */
#include "breakpoints/dbu_low_level_break.h"

#include <algorithm>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "driver/core/tdu_access_lock.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_location.h"
#include "kernel_client/dk_userbp.h"

namespace {

// A location as the store orders it: zone (unsigned), then address.
struct Unit {
    uint32_t zone;
    uint64_t address;
    bool operator<(const Unit& o) const { return std::tie(zone, address) < std::tie(o.zone, o.address); }
};

// The end only breaks ties between equal starts. Records with the same range have equal keys,
// which is why the store is a multimap.
struct Key {
    Unit start, end;
    bool operator<(const Key& o) const { return std::tie(start, end) < std::tie(o.start, o.end); }
};

struct DbuLowLevelBreakRecord {
    TduBreakRequest request;  // normalised
    uint32_t count = 1;
    DbuLowLevelBreakHandler* owner = nullptr;
    // Units this record still holds armed; a clear that was refused part-way
    // leaves the disarmed ones false, so a repeat does not disarm them again.
    std::vector<bool> armed;

    Unit Start() const { return Unit{static_cast<uint32_t>(request.location.GetZoneId()), request.location.GetAddress()}; }
    bool Covers(const Unit& u) const {
        const Unit s = Start();
        // Comparing with the start first keeps the unsigned subtraction from wrapping. With start
        // 0x100 and count 4, 0x103 gives 3 and is covered, while 0x104 gives 4 and is not.
        return u.zone == s.zone && u.address >= s.address && u.address - s.address < count;
    }
    // Covers has to come first: it keeps the index inside the armed vector.
    bool HoldsArmed(const Unit& u) const { return Covers(u) && armed[static_cast<size_t>(u.address - Start().address)]; }
};

using DbuLowLevelBreakStore = std::multimap<Key, DbuLowLevelBreakRecord*>;

struct BreakLayer {
    std::recursive_mutex lock;
    DbuLowLevelBreakStore store;
    // The stop decision in progress.
    int verdict = 0;
    // Shared rather than local to the stop, so that Erase can drop a record that an owner clears
    // while hits are still being handed out.
    std::vector<DbuLowLevelBreakRecord*> pending;
    // Owners already asked in this decision; ProcessStop asks each one once for kinds other than
    // the immediate ones.
    std::set<DbuLowLevelBreakHandler*> calledOwners;
    std::vector<DkUserBreakpointBase*> deferredDeletions;
    bool inCall = false;
    std::vector<DkHandle> systemHits;
    DbuBreakTarget* target = nullptr;
    DbuBreakTarget* driverTarget = nullptr;
};

BreakLayer& Layer() {
    static BreakLayer* state = new BreakLayer;  // outlives every static owner
    return *state;
}

// Answers as the driver table does before Init.
class NoDriver : public DbuBreakTarget {
public:
    int16_t SetBreak(const TduBreakRequest&, uint32_t) override { return -1; }
    int16_t ClearBreak(const TduBreakRequest&, uint32_t) override { return -1; }
    int16_t NormalizeLocation(TduBreakRequest&) override { return -1; }
    int16_t ListBreakUsage(std::vector<TduBreakUsage>&) override { return -1; }
    bool AccessKindCovers(int, int) override { return false; }
};

// Reads the shared pointers without locking, so the caller must hold the layer's lock.
DbuBreakTarget& Target() {
    static NoDriver none;
    if (Layer().target) return *Layer().target;
    return Layer().driverTarget ? *Layer().driverTarget : none;
}

DbuLowLevelBreakRecord* AsRecord(DkHandle handle) { return static_cast<DbuLowLevelBreakRecord*>(handle); }

// Compares addresses and never looks inside the given record, so a handle that was already cleared
// is simply not found. The search is linear, as the handle does not carry its key.
DbuLowLevelBreakStore::iterator Find(DbuLowLevelBreakRecord* record) {
    DbuLowLevelBreakStore& store = Layer().store;
    for (auto it = store.begin(); it != store.end(); ++it)
        if (it->second == record) return it;
    return store.end();
}

// Records whose range holds the unit, in key order.
template <class Fn>
void ForEachCovering(const Unit& u, Fn&& fn) {
    DbuLowLevelBreakStore& store = Layer().store;
    // The largest possible end puts this bound behind every record that starts at or before the
    // unit. The walk still begins at the front, because a long range may start far below the unit.
    const auto last = store.upper_bound(Key{u, Unit{UINT32_MAX, UINT64_MAX}});
    for (auto it = store.begin(); it != last; ++it)
        if (it->second->Covers(u)) fn(it->second);
}

// Whether another record of the kind keeps the unit armed.
bool ArmedByOther(const Unit& u, int kind, const DbuLowLevelBreakRecord* except) {
    bool armed = false;
    ForEachCovering(u, [&](DbuLowLevelBreakRecord* r) {
        // HoldsArmed rather than Covers: a record whose clear was refused part-way no longer keeps
        // its disarmed units alive.
        if (r != except && r->request.access == kind && r->HoldsArmed(u)) armed = true;
    });
    return armed;
}

TduBreakRequest UnitRequest(const TduBreakRequest& model, uint64_t address) {
    TduBreakRequest unit = model;
    unit.location.SetAddress(address);
    return unit;
}

void Unpend(DbuLowLevelBreakRecord* record) {
    auto& pending = Layer().pending;
    pending.erase(std::remove(pending.begin(), pending.end(), record), pending.end());
}

// Removes the record from the store and from the pending hits before freeing it, so neither is
// left with a dangling pointer. The iterator is invalid afterwards.
void Erase(DbuLowLevelBreakStore::iterator it) {
    DbuLowLevelBreakRecord* record = it->second;
    Layer().store.erase(it);
    Unpend(record);
    delete record;
}

// Whether clearing the record leaves a unit that no other record keeps armed.
bool NeedsDisarm(const DbuLowLevelBreakRecord& record) {
    const Unit start = record.Start();
    for (uint32_t i = 0; i < record.count; ++i) {
        const Unit u{start.zone, start.address + i};
        if (record.armed[i] && !ArmedByOther(u, record.request.access, &record)) return true;
    }
    return false;
}

// Keeps a record whose units are all armed; called with the layer's lock.
int16_t Insert(DbuLowLevelBreakHandler* owner, const TduBreakRequest& normal, uint32_t count, DkHandle* handle) {
    auto* record = new DbuLowLevelBreakRecord;
    record->request = normal;
    record->count = count;
    record->owner = owner;
    record->armed.assign(count, true);
    const Unit start = record->Start();
    // The end in the key is inclusive: start 0x100 with count 4 ends at 0x103. A count of 0 would
    // put it before the start, so callers pass at least 1.
    Layer().store.emplace(Key{start, Unit{start.zone, start.address + count - 1}}, record);
    if (handle) *handle = record;
    return 0;
}

// Takes the access lock before the layer's own, as the go thread does.
struct OrderedLocks {
    // Members are destroyed in reverse order, so the layer's lock is released before the access
    // lock.
    TduAccessLock access;
    std::unique_lock<std::recursive_mutex> mine{Layer().lock, std::defer_lock};
    int16_t Acquire() {
        // On failure the layer's lock is not taken, and the caller must leave with this status.
        if (const int16_t status = access.Acquire(TduAccessLock::kAccess, TduAccessLock::kAccess)) return status;
        mine.lock();
        return 0;
    }
};

}  // namespace

std::string DbuBreakUsageLine(const TduBreakUsage& entry) {
    std::string where = entry.location.ToString();
    if (where.size() > 128) where.resize(128);
    std::ostringstream line;
    line << std::left << std::setw(20) << where << " [" << std::setw(16) << entry.accessText << "] " << entry.text;
    return line.str();
}

namespace {
Unit UnitOf(const DkLocation& l) { return Unit{static_cast<uint32_t>(l.GetZoneId()), l.GetAddress()}; }

}  // namespace

// Drops this owner's records without calling the driver, so disarming has to happen earlier,
// through DbuLowLevelClearBreak.
DbuLowLevelBreakHandler::~DbuLowLevelBreakHandler() {
    BreakLayer& s = Layer();
    std::lock_guard<std::recursive_mutex> lock(s.lock);
    // The iterator steps on before Erase destroys its node.
    for (auto it = s.store.begin(); it != s.store.end();) {
        if (it->second->owner == this)
            Erase(it++);
        else
            ++it;
    }
    // A later owner allocated at the same address would otherwise count as already asked.
    s.calledOwners.erase(this);
}

DbuSystemBreakHandler& DbuSystemBreakHandler::Instance() {
    static DbuSystemBreakHandler* handler = new DbuSystemBreakHandler;  // records may outlive static destruction
    return *handler;
}

int DbuSystemBreakHandler::OnHit(DkHandle record) {
    std::lock_guard<std::recursive_mutex> lock(Layer().lock);
    Layer().systemHits.push_back(record);
    return kDbuHitHostBreak;
}

// Only the pointer is kept, so the target must stay alive for as long as it is installed.
void DbuInstallDriverBreakTarget(DbuBreakTarget* target) {
    std::lock_guard<std::recursive_mutex> lock(Layer().lock);
    Layer().driverTarget = target;
}

void DbuSetBreakTarget(DbuBreakTarget* target) {
    std::lock_guard<std::recursive_mutex> lock(Layer().lock);
    Layer().target = target;
}

std::recursive_mutex& DbuBreakLock() { return Layer().lock; }

DbuBreakTarget& DbuGetBreakTarget() {
    std::lock_guard<std::recursive_mutex> lock(Layer().lock);
    return Target();
}

int16_t DbuLowLevelSetBreak(DbuLowLevelBreakHandler* owner, const TduBreakRequest& request, uint32_t count,
                            DkHandle* handle) {
    if (!request.location.IsValid()) return -1;
    if (count == 0) count = 1;
    TduBreakRequest normal = request;
    // Records hold normalised locations, so normalising first is what lets two spellings of one
    // place share a unit.
    if (const int16_t status = DbuGetBreakTarget().NormalizeLocation(normal)) return status;
    const uint64_t base = normal.location.GetAddress();
    const uint32_t zone = static_cast<uint32_t>(normal.location.GetZoneId());
    const auto armedAlready = [&](uint32_t i) { return ArmedByOther(Unit{zone, base + i}, normal.access, nullptr); };

    // Units armed already need no driver call and so no access lock: the
    // set is answered at once also while another thread runs the target.
    {
        std::lock_guard<std::recursive_mutex> mine(Layer().lock);
        bool all = true;
        for (uint32_t i = 0; i < count && all; ++i) all = armedAlready(i);
        if (all) return Insert(owner, normal, count, handle);
    }

    OrderedLocks locks;
    if (const int16_t status = locks.Acquire()) return status;
    // Remembers only units this call armed, for the rollback. If unit 0 is already held by another
    // record, unit 1 gets armed and unit 2 is refused, only unit 1 is cleared again.
    std::vector<TduBreakRequest> armedByThisCall;
    for (uint32_t i = 0; i < count; ++i) {
        // Asked again because the layer's lock was free between the quick check and here, and
        // another thread may have set or cleared breaks meanwhile.
        if (armedAlready(i)) continue;
        TduBreakRequest unit = UnitRequest(normal, base + i);
        if (const int16_t status = Target().SetBreak(unit, 1)) {
            for (const TduBreakRequest& done : armedByThisCall) Target().ClearBreak(done, 1);
            return status;
        }
        armedByThisCall.push_back(unit);
    }
    return Insert(owner, normal, count, handle);
}

int16_t DbuLowLevelSetSystemBreak(const TduBreakRequest& request, DkHandle* handle) {
    return DbuLowLevelSetBreak(&DbuSystemBreakHandler::Instance(), request, 1, handle);
}

int16_t DbuLowLevelClearBreak(DkHandle handle) {
    // An unknown handle, or units that other records keep armed, need no
    // driver call and so no access lock (as with set).
    {
        std::lock_guard<std::recursive_mutex> mine(Layer().lock);
        const auto it = Find(AsRecord(handle));
        if (it == Layer().store.end()) return -1;
        if (!NeedsDisarm(*it->second)) {
            Erase(it);
            return 0;
        }
    }

    OrderedLocks locks;
    if (const int16_t status = locks.Acquire()) return status;
    // The handle is looked up a second time, since another thread may have cleared it while no
    // lock was held.
    const auto it = Find(AsRecord(handle));
    if (it == Layer().store.end()) return -1;
    DbuLowLevelBreakRecord* record = it->second;
    const Unit start = record->Start();
    bool disarmedAny = false;
    for (uint32_t i = 0; i < record->count; ++i) {
        if (!record->armed[i]) continue;
        const Unit u{start.zone, start.address + i};
        if (!ArmedByOther(u, record->request.access, record)) {
            TduBreakRequest unit;
            unit.location = DkLocation(static_cast<int>(u.zone), u.address);
            unit.access = record->request.access;
            // Of three units with the second refused, the first is disarmed and the answer is -2.
            // A repeat skips the first; if the second is refused again, the driver's status is
            // returned, because disarmedAny counts this call only.
            if (const int16_t status = Target().ClearBreak(unit, 1)) return disarmedAny ? -2 : status;
            disarmedAny = true;
        }
        // Disarmed, or left to the other record that needs it.
        record->armed[i] = false;
    }
    Erase(it);
    return 0;
}

// Belongs before the first ProcessStop of a decision, because verdict, system hits and asked
// owners pile up over its calls.
void DbuLowLevelResetHitState() {
    BreakLayer& s = Layer();
    std::lock_guard<std::recursive_mutex> lock(s.lock);
    s.verdict = 0;
    s.systemHits.clear();
    s.calledOwners.clear();
}

void DbuLowLevelProcessStop(const TduBreakRequest& hit) {
    BreakLayer& s = Layer();
    std::lock_guard<std::recursive_mutex> lock(s.lock);
    // The hit is compared as given, so its location must already have the normalised form the
    // records use.
    const Unit at = UnitOf(hit.location);
    const int kind = hit.access;
    // Matches are collected before any owner is called, since an owner may change the store during
    // the call and upset a walk over it.
    ForEachCovering(at, [&](DbuLowLevelBreakRecord* r) {
        if (r->request.access == kind && std::find(s.pending.begin(), s.pending.end(), r) == s.pending.end())
            s.pending.push_back(r);
    });
    s.deferredDeletions.clear();

    const bool immediate = kind == kDbuBreakImmediateRead || kind == kDbuBreakImmediateWrite;
    while (!s.pending.empty()) {
        DbuLowLevelBreakRecord* record = s.pending.front();
        // Taken off the list before the call, and not touched after it, so an owner may clear the
        // very record it is being asked about.
        s.pending.erase(s.pending.begin());
        DbuLowLevelBreakHandler* owner = record->owner;
        s.inCall = true;
        try {
            // Immediate kinds ask the owner for every record and ignore the answer, so they
            // neither change the verdict nor use up the owner's one turn.
            if (immediate) {
                owner->OnHit(record);
            } else if (s.calledOwners.insert(owner).second) {
                // The highest answer wins: with one owner saying 1 and another 2, the verdict is
                // 2, in whatever order they are asked.
                s.verdict = std::max(s.verdict, owner->OnHit(record));
            }
        } catch (...) {
            // The next stop decision starts clean.
            s.inCall = false;
            s.pending.clear();
            s.deferredDeletions.clear();
            throw;
        }
        s.inCall = false;
    }

    // Runs after inCall is false again, so a breakpoint is not deleted while an owner's OnHit is
    // still on the stack.
    DbuDeleteDeferredBreakpoints(s.deferredDeletions);
}

void DbuDeleteDeferredBreakpoints(std::vector<DkUserBreakpointBase*>& deferred) {
    bool deleted = false;
    // A deletion may defer another: take them one at a time, oldest first.
    while (!deferred.empty()) {
        // An entry without a category is dropped from the list undeleted and does not count
        // towards the notification, which is sent once for the whole batch.
        DkUserBreakpointBase* bp = deferred.front();
        deferred.erase(deferred.begin());
        if (DkUserBreakCategoryProvider* category = bp->GetCategory()) {
            category->DeleteBreakpoint(bp);
            deleted = true;
        }
    }
    if (deleted) DkNotifyBreakpointsChanged();
}

int DbuLowLevelGetStopVerdict() {
    std::lock_guard<std::recursive_mutex> lock(Layer().lock);
    return Layer().verdict;
}

int DbuLowLevelGetHitSystemBreakCount() {
    std::lock_guard<std::recursive_mutex> lock(Layer().lock);
    return static_cast<int>(Layer().systemHits.size());
}

void DbuLowLevelCopyHitSystemBreaks(std::list<DkHandle>& out) {
    std::lock_guard<std::recursive_mutex> lock(Layer().lock);
    out.assign(Layer().systemHits.begin(), Layer().systemHits.end());
}

// Callable from inside OnHit. The stop decision holds the lock throughout, so another thread waits
// here until it is over and then deletes directly.
void DbuDeleteUserBreakpoint(DkUserBreakpointBase* breakpoint) {
    if (!breakpoint) return;
    {
        std::lock_guard<std::recursive_mutex> lock(Layer().lock);
        if (Layer().inCall) {
            auto& deferred = Layer().deferredDeletions;
            // Repeated requests for one breakpoint are queued once, so it is not deleted twice.
            if (std::find(deferred.begin(), deferred.end(), breakpoint) == deferred.end())
                deferred.push_back(breakpoint);
            return;
        }
    }
    if (DkUserBreakCategoryProvider* category = breakpoint->GetCategory()) category->DeleteBreakpoint(breakpoint);
    DkNotifyBreakpointsChanged();
}

std::list<std::string>& DbuLowLevelBreakUsage(DkHandle handle, std::list<std::string>& out) {
    std::lock_guard<std::recursive_mutex> lock(Layer().lock);
    const auto it = Find(AsRecord(handle));
    if (it == Layer().store.end()) return out;
    const DbuLowLevelBreakRecord& record = *it->second;
    std::vector<TduBreakUsage> usage;
    if (Target().ListBreakUsage(usage) != 0) return out;
    for (const TduBreakUsage& entry : usage) {
        // Location alone is not enough: the driver decides whether the hardware breakpoint's
        // access kind serves the kind this record asked for.
        if (record.Covers(UnitOf(entry.location)) && Target().AccessKindCovers(entry.access, record.request.access))
            out.push_back(DbuBreakUsageLine(entry));
    }
    return out;
}

int DbuLowLevelBreakUsageTree(std::list<DbuBreakUsageItem>& out) {
    std::lock_guard<std::recursive_mutex> lock(Layer().lock);
    std::vector<TduBreakUsage> usage;
    if (Target().ListBreakUsage(usage) != 0) return -1;
    for (const TduBreakUsage& entry : usage) {
        DbuBreakUsageItem item;
        item.line = DbuBreakUsageLine(entry);
        // A hardware breakpoint that serves no record is still listed, with an empty record list.
        ForEachCovering(UnitOf(entry.location), [&](DbuLowLevelBreakRecord* r) {
            if (Target().AccessKindCovers(entry.access, r->request.access)) item.records.push_back(r->request.text);
        });
        out.push_back(std::move(item));
    }
    return 0;
}

size_t DbuLowLevelRecordCount() {
    std::lock_guard<std::recursive_mutex> lock(Layer().lock);
    return Layer().store.size();
}

// For an unknown handle, out keeps its old contents.
bool DbuLowLevelGetRequest(DkHandle handle, TduBreakRequest& out) {
    std::lock_guard<std::recursive_mutex> lock(Layer().lock);
    const auto it = Find(AsRecord(handle));
    if (it == Layer().store.end()) return false;
    out = it->second->request;
    return true;
}
