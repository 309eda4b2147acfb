/*
 * Turns the memory lines of the device description into areas, and these into a list of inclusive
 * ranges sorted by zone and address. Reset runs the steps in order: the list comes last because it
 * is built from both area vectors. A location is then judged by the one range that a search in
 * that list finds.
 */
#include "target_memory/tdu_memory_map.h"

#include <algorithm>

#include "driver/core/dbu_messages.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_zones.h"
#include "target_memory/dbu_ddf_handler.h"

namespace {
enum : int { kWrongMemoryFormat = 26640 };

// A range comes before a key when its zone is lower, or when it lies wholly
// below the key in the same zone.
bool Before(const TduMemoryRange& a, const TduMemoryRange& key) {
    if (a.zone != key.zone) return static_cast<unsigned>(a.zone) < static_cast<unsigned>(key.zone);
    // Overlapping ranges are not before each other, so the search stops at the first range that
    // ends at or after the key's start.
    return a.end < key.start;
}
}  // namespace

void TduMemoryMap::Reset(int kind) {
    areas_.clear();
    Build(kind);
    extraAreas_.clear();
    AddExtraAreas();
    lookup_.clear();
    if (BuildLookup() != 0) lookup_.clear();
}

void TduMemoryMap::Build(int kind) {
    if (!DbuDdfIsLoaded()) return;
    for (int n = 0;; ++n) {
        DbuDdfMemoryLine line;
        if (!DbuDdfGetMemory(n, &line, false)) return;
        int zone = 0;
        // This comes before the format check, so a line with an unknown space name is skipped
        // whatever its format.
        if (!DkFindZoneByName(line.space, zone)) continue;
        if (line.formatKind != kind) {
            DbuWarning((MsgFormat(kWrongMemoryFormat) % DbuDdfGetPath()).Str());
            // Areas from earlier lines stay, and Reset still builds the lookup from them.
            return;
        }
        TduMemoryArea area;
        area.name = line.name;
        area.zone = zone;
        area.start = line.start;
        area.end = line.end;
        area.access = line.access;
        if (line.formatKind == 1) {
            const int a = static_cast<int>(line.numbers[0]), b = static_cast<int>(line.numbers[1]);
            area.extra[0] = a;
            area.extra[1] = b;
            area.extra[2] = a;
            area.extra[3] = b;
        } else if (line.formatKind == 2) {
            for (int i = 0; i < 4; ++i) area.extra[i] = static_cast<int>(line.numbers[i]);
            area.widthCode = line.widthCode;
        }
        areas_.push_back(area);
    }
}

std::list<TduMemoryRange>::const_iterator TduMemoryMap::LowerBound(int zone, uint64_t start, uint64_t end) const {
    return std::lower_bound(lookup_.begin(), lookup_.end(), TduMemoryRange{zone, start, end}, Before);
}

int TduMemoryMap::InsertRange(int zone, uint64_t start, uint64_t end) {
    const auto next = LowerBound(zone, start, end);
    lookup_.insert(next, TduMemoryRange{zone, start, end});
    // Checking one neighbour is enough, as the ranges passed over end below start. With 0-0xFF
    // present, 0x80-0x1FF finds it as next and overlaps, while 0x100-0x1FF passes it.
    if (next == lookup_.end() || next->zone != zone) return 0;
    // Touching ranges do not overlap; compared without end + 1 so that the
    // last address of the space cannot wrap to 0.
    return end >= next->start ? -1 : 0;
}

int TduMemoryMap::BuildLookup() {
    for (const auto* list : {&areas_, &extraAreas_})
        for (const TduMemoryArea& area : *list)
            if (InsertRange(area.zone, area.start, area.end) != 0) return -1;
    return 0;
}

bool TduMemoryMap::IsUnmapped(const DkLocation& location) const {
    if (lookup_.empty()) return false;
    const int zone = location.GetZoneId();
    const uint64_t address = location.GetAddress();
    const auto f = LowerBound(zone, address, address);
    // An address in a gap finds the range after the gap and fails the test against its start.
    return f == lookup_.end() || f->zone != zone || address < f->start || address > f->end;
}
