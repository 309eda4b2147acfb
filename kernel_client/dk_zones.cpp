/*
 * Keeps a local copy of the kernel's zone list and answers look-ups from it without asking the
 * kernel again. A load empties the registry and fills two maps, by id and by name, plus a list
 * that preserves the kernel's order. The query functions go through one finder and fall back to an
 * empty or zero answer for an unknown id. Answers are therefore only as fresh as the last load.
 */
#include "kernel_client/dk_zones.h"

#include <list>
#include <map>

#include "kernel_client/dk_kernel.h"

// The zones the kernel reported at the last load, in its order.
struct DkZoneRegistry {
    std::map<int, DkZoneRecord> byId;
    // Holds a second copy of each record. Should two zones share a name, the later one wins here,
    // while both remain reachable by id.
    std::map<std::string, DkZoneRecord> byName;
    std::list<int> order;
    int defaultZone = 0;
};

namespace {
DkZoneRegistry& Zones() {
    static DkZoneRegistry registry;
    return registry;
}

// The pointer leads into the map and is good only until the next load or clear.
const DkZoneRecord* Find(int id) {
    auto& byId = Zones().byId;
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : &it->second;
}

// Widths are rounded up to 1, 2, 4 or 8 bytes: 8 bits take 1, 9 take 2, 17 take 4 and 33 already
// take 8.
const uint8_t kBytesPerUnit[65] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1,                       // 0..8
    2, 2, 2, 2, 2, 2, 2, 2,                          // 9..16
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // 17..32
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,  // 33..48
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,  // 49..64
};
}  // namespace

int DkInitZones() {
    DkLoadZones();
    return 0;
}

void DkLoadZones() {
    using K = DkKernelFunctions_1;
    auto count = DkKernelSlot<K::GetZoneCount>(K::kGetZoneCount);
    auto get = DkKernelSlot<K::GetZoneRecord>(K::kGetZoneRecord);
    // This first count only decides whether there is anything to load; the loop asks again after
    // each zone.
    uint16_t n = count();
    if (n == 0) return;
    // Every session start reloads: without emptying first, a second session
    // would list every zone twice.
    DkClearZones();
    DkZoneRegistry& z = Zones();
    for (uint16_t i = 0;; ++i) {
        DkZoneRecord r{};
        get(i, &r);
        z.byId[r.id] = r;
        z.byName[r.name ? r.name : ""] = r;
        z.order.push_back(r.id);
        // The first zone reported becomes the default.
        if (i == 0) z.defaultZone = r.id;
        if (static_cast<uint16_t>(i + 1) >= count()) break;
    }
}

// The default zone id survives a clear; only a load that finds zones changes it.
void DkClearZones() {
    DkZoneRegistry& z = Zones();
    z.byId.clear();
    z.byName.clear();
    z.order.clear();
}

int DkDefaultZoneId() { return Zones().defaultZone; }

bool DkFindZoneByName(const std::string& name, int& id) {
    auto& byName = Zones().byName;
    auto it = byName.find(name);
    if (it == byName.end()) return false;
    id = it->second.id;
    return true;
}

// out is not emptied first, so entries the caller already has stay in front.
void DkGetZoneIds(std::vector<DkZone>& out) {
    for (int id : Zones().order) out.push_back(DkZone(id));
}

std::string DkGetZoneName(const DkZone& zone) {
    const DkZoneRecord* r = Find(zone.GetId());
    return r && r->name ? r->name : "";
}

bool DkZoneIsListed(const DkZone& zone) {
    const DkZoneRecord* r = Find(zone.GetId());
    return r && r->listed != 0;
}

uint64_t DkGetZoneValue8(const DkZone& zone) {
    const DkZoneRecord* r = Find(zone.GetId());
    return r ? r->value8 : 0;
}

uint64_t DkGetZoneValue16(const DkZone& zone) {
    const DkZoneRecord* r = Find(zone.GetId());
    return r ? r->value16 : 0;
}

bool DkGetZoneFlag24(const DkZone& zone) {
    const DkZoneRecord* r = Find(zone.GetId());
    return r && r->flag24 != 0;
}

bool DkGetZoneFlag24(const DkLocation& location) { return DkGetZoneFlag24(location.GetZone()); }

bool DkGetZoneFlag32(const DkZone& zone) {
    const DkZoneRecord* r = Find(zone.GetId());
    return r && r->flag32 != 0;
}

int DkGetZoneBitsPerUnit(const DkZone& zone) {
    const DkZoneRecord* r = Find(zone.GetId());
    return r ? r->bitsPerUnit : 0;
}

int DkGetZoneBytesPerUnit(const DkZone& zone) { return DkBytesPerUnit(DkGetZoneBitsPerUnit(zone)); }

// The range test guards the table: 64 gives 8, while -1 and 65 give 0.
int DkBytesPerUnit(int bits) { return bits >= 0 && bits <= 64 ? kBytesPerUnit[bits] : 0; }
