/*
 * Keeps one process-wide list of armed breakpoint records and hands out copies of it. The static
 * functions add, remove, flag or look up records under a single mutex, and lookups copy the match
 * out, so no caller holds a reference into the shared list. A reader object instead calls Snapshot
 * first and then walks its private copy with Next. That walk takes no lock and doesn't see later
 * changes to the list.
 */
#include "driver/target/tdu_emulator_breakpoint.h"

#include <mutex>

#include "foundation/string_resources.h"

namespace {
struct Records {
    std::mutex mutex;
    std::vector<TduEmulatorBreakpoint> list;
};

// A function-local static is built on the first call, once even with several threads, so the list
// is ready whenever it is first used.
Records& Shared() {
    static Records records;
    return records;
}

enum : int { kNoBreakpointsSet = 26630 };
}  // namespace

// Replaces the copy, so pointers handed out earlier by Next must not be used after this call.
void TduEmulatorBreakpointList::Snapshot() {
    snapshot_ = Copy();
    cursor_ = 0;
}

// With two records in the snapshot this gives two pointers, then null on each further call until
// the next Snapshot.
const TduEmulatorBreakpoint* TduEmulatorBreakpointList::Next() {
    return cursor_ < snapshot_.size() ? &snapshot_[cursor_++] : nullptr;
}

std::vector<TduEmulatorBreakpoint> TduEmulatorBreakpointList::Copy() {
    Records& r = Shared();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.list;
}

bool TduEmulatorBreakpointList::IsEmpty() {
    Records& r = Shared();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.list.empty();
}

// Adding and removing also take the lock: usage listings copy the list
// from threads that do not hold the driver access lock.
void TduEmulatorBreakpointList::Add(const TduEmulatorBreakpoint& record) {
    Records& r = Shared();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.list.push_back(record);
}

namespace {
// The armed flag, kind and texts are left out, so a record still matches after SetArmed has
// changed the stored one.
bool SameRecord(const TduEmulatorBreakpoint& a, const TduEmulatorBreakpoint& b) {
    return TduSameLocation(a.request.location, b.request.location) && a.request.access == b.request.access &&
           a.resourceKind == b.resourceKind && a.resourceNumber == b.resourceNumber;
}
}  // namespace

// Add doesn't reject duplicates, so a record added twice has to be removed twice. The erase
// invalidates the iterator, which is why the loop is left at once.
int TduEmulatorBreakpointList::Remove(const TduEmulatorBreakpoint& record) {
    Records& r = Shared();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.list.begin(); it != r.list.end(); ++it) {
        if (SameRecord(*it, record)) {
            r.list.erase(it);
            return 0;
        }
    }
    return -1;
}

int TduEmulatorBreakpointList::SetArmed(const TduEmulatorBreakpoint& record, bool armed) {
    Records& r = Shared();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (TduEmulatorBreakpoint& it : r.list) {
        if (SameRecord(it, record)) {
            it.armed = armed;
            return 0;
        }
    }
    return -1;
}

void TduEmulatorBreakpointList::RemoveAll() {
    Records& r = Shared();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.list.clear();
}

namespace {
// The match runs with the mutex held and must not call back into the list, as std::mutex is not
// recursive. When nothing matches, out is left untouched.
template <class Match>
bool FindFirst(Match match, TduEmulatorBreakpoint& out) {
    Records& r = Shared();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& record : r.list) {
        if (match(record)) {
            out = record;
            return true;
        }
    }
    return false;
}
}  // namespace

bool TduEmulatorBreakpointList::FindByResource(int number, int resourceKind, TduEmulatorBreakpoint& out) {
    return FindFirst(
        [&](const TduEmulatorBreakpoint& b) { return b.resourceNumber == number && b.resourceKind == resourceKind; },
        out);
}

// Numbers may repeat across resource kinds; the earliest added record wins. With kind 1 number 2
// added before kind 5 number 2, asking for 2 gives the kind 1 record.
bool TduEmulatorBreakpointList::FindByResourceNumber(int number, TduEmulatorBreakpoint& out) {
    return FindFirst([&](const TduEmulatorBreakpoint& b) { return b.resourceNumber == number; }, out);
}

bool TduEmulatorBreakpointList::FindByLocation(const DkLocation& location, int resourceKind,
                                               TduEmulatorBreakpoint& out) {
    return FindFirst(
        [&](const TduEmulatorBreakpoint& b) {
            return TduSameLocation(b.request.location, location) && b.resourceKind == resourceKind;
        },
        out);
}

std::string TduJoinBreakUsage(const std::vector<TduBreakUsage>& usage) {
    if (usage.empty()) return LoadStr(kNoBreakpointsSet);
    std::string text;
    for (size_t i = 0; i < usage.size(); ++i) {
        if (i) text += "\r\n";
        text += usage[i].text;
    }
    return text;
}
