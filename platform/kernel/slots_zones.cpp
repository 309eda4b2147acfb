// Slots 59, 60 and 73: the zone list.
#include <set>

#include "platform/kernel/substitute_kernel.h"

namespace vkernel {

std::vector<ZoneInfo> TargetModel::Default8051Zones() {
    // CODE first: the module takes the first zone as its default.
    return {
        {kZoneCode, "CODE", 0, 0xFFFF, 1, 8},
        {kZoneIdata, "IDATA", 0, 0xFF, 1, 8},
        {kZoneXdata, "XDATA", 0, 0xFFFF, 1, 8},
        {kZoneSfr, "SFR", 0, 0xFF, 1, 8},
        {kZoneBankedCode, "CODE_BANKED", 0, 0xFFFF, 1, 8},
        {kZonePc, "PC", 0, 3, 0, 8},
        {kZoneDptr, "DPTR", 0, 0xB, 0, 8},
        {kZoneAux, "AUX", 0, 0x3FF, 0, 8},
    };
}

// The search is linear and the first entry with the id wins. The pointer reaches into zones_, so
// SetZones or Reset makes it dangle.
const ZoneInfo* TargetModel::FindZone(int id) const {
    for (const ZoneInfo& z : zones_)
        if (z.id == id) return &z;
    return nullptr;
}

std::string TargetModel::ZoneName(int id) const {
    const ZoneInfo* z = FindZone(id);
    return z ? z->name : "ZONE" + std::to_string(id);
}

namespace {
TargetModel& M() { return SubstituteKernel::Instance().Target(); }

// Zone names stay valid for the life of the process, as a kernel's do.
const char* Intern(const std::string& name) {
    // A set's elements stay put when others are added, so a pointer handed out earlier remains
    // valid. A name seen before gets the same pointer again.
    static std::set<std::string> names;
    return names.insert(name).first->c_str();
}

uint16_t GetZoneCount() { return M().ZoneCount(); }

// The index is a position in the list, not a zone id: with the default list, index 0 gives CODE,
// whose id is 3. A null record or an index out of range answers -1 and writes nothing.
int GetZoneRecord(int index, DkZoneRecord* out) {
    const auto& zones = M().Zones();
    if (!out || index < 0 || index >= static_cast<int>(zones.size())) return -1;
    const ZoneInfo& z = zones[index];
    *out = DkZoneRecord{};
    out->id = z.id;
    // The zone's own string goes away when a test replaces the list, so the record gets the
    // interned copy.
    out->name = Intern(z.name);
    out->value8 = z.low;
    out->value16 = z.high;
    out->listed = z.listed;
    out->bitsPerUnit = z.bitsPerUnit;
    return 0;
}

// Kind 1 answers CODE even when the list lacks it; other kinds take the first zone. With an empty
// list the location keeps its zone.
void GetZoneOfKind(DkLocationRecord* location, uint8_t kind) {
    if (!location) return;
    const auto& zones = M().Zones();
    if (kind == 1)
        location->zone = kZoneCode;
    else if (!zones.empty())
        location->zone = zones.front().id;
}
}  // namespace

uint16_t TargetModel::ZoneCount() {
    // The hook sees the count with this call included, 1 on the first. The size is read after it,
    // so a list it changes already shows in this answer.
    ++zoneCountCalls_;
    if (countHook_) countHook_(zoneCountCalls_);
    return static_cast<uint16_t>(zones_.size());
}

void InstallZoneSlots(SubstituteKernel& k) {
    using K = DkKernelFunctions_1;
    k.SetSlot(K::kGetZoneCount, reinterpret_cast<K::Slot>(&GetZoneCount));
    k.SetSlot(K::kGetZoneRecord, reinterpret_cast<K::Slot>(&GetZoneRecord));
    k.SetSlot(K::kGetZoneOfKind, reinterpret_cast<K::Slot>(&GetZoneOfKind));
}
}  // namespace vkernel
