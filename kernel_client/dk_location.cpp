/*
 * Carries location operations to the kernel by copying zone and address into a fresh record and
 * passing that through a table slot. Validity, equality and order are therefore the kernel's
 * answers, not field comparisons, and need an attached table. Memory operations take another path,
 * through the current context.
 */
#include "kernel_client/dk_location.h"

#include <cstring>
#include <ostream>

#include "kernel_client/dk_context.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_zones.h"

namespace {
using K = DkKernelFunctions_1;
}  // namespace

DkZone::DkZone() : id_(DkDefaultZoneId()) {}

DkLocation::DkLocation() : zone_(DkDefaultZoneId()), unused_(0), address_(0) {}

bool DkLocation::IsValid() const {
    DkLocationRecord r = Record();
    return DkKernelSlot<K::IsLocationValid>(K::kIsLocationValid)(&r) != 0;
}

bool DkLocation::operator==(const DkLocation& other) const {
    DkLocationRecord a = Record(), b = other.Record();
    return DkKernelSlot<K::LocationCompare>(K::kLocationEqual)(&a, &b) != 0;
}

// The header's >, <= and >= are all derived from this one answer.
bool DkLocation::operator<(const DkLocation& other) const {
    DkLocationRecord a = Record(), b = other.Record();
    return DkKernelSlot<K::LocationCompare>(K::kLocationLess)(&a, &b) != 0;
}

// Both records are copies, so out may be this very location.
bool DkLocation::ConvertToZone(const DkZone& zone, DkLocation& out) const {
    DkLocationRecord r = Record();
    DkLocationRecord result = r;
    if (DkKernelSlot<K::ConvertLocation>(K::kConvertLocation)(&r, zone.GetId(), &result) == 0) return false;
    out = DkLocation(result.zone, result.address);
    return true;
}

bool DkLocation::Translate(const DkContext& context) {
    DkLocationRecord r = Record();
    // The kernel writes into a copy, so a refusal leaves zone_ and address_ as they were.
    DkLocationRecord result = r;
    if (DkKernelSlot<K::TranslateLocation>(K::kTranslateLocation)(context.GetHandle(), &r, &result) == 0) return false;
    zone_ = result.zone;
    address_ = result.address;
    return true;
}

bool DkLocation::Translate() { return Translate(DkCurrentContext()); }

std::string DkLocation::ToString() const {
    // Zero-filled, so a kernel that writes nothing yields an empty text.
    char buffer[256] = {};
    DkLocationRecord r = Record();
    DkKernelSlot<K::LocationToText>(K::kLocationToText)(&r, sizeof buffer, buffer);
    // A kernel that fills the whole buffer still yields at most 255 characters.
    return std::string(buffer, strnlen(buffer, sizeof buffer - 1));
}

int16_t DkLocation::ReadMemory(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) const {
    return MemoryOperation(0, w1, w2, w3, w4);
}

int16_t DkLocation::MemoryOperation(int rank, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) const {
    return DkCurrentContext().MemoryOperation(rank, *this, w1, w2, w3, w4);
}

std::ostream& operator<<(std::ostream& out, const DkLocation& location) { return out << location.ToString(); }

// The kernel rewrites the record's zone in place; if it leaves the record alone, the default zone
// comes back.
DkZone DkGetZoneOfKind(uint8_t kind, uint64_t address) {
    DkLocationRecord r{DkDefaultZoneId(), 0, address};
    DkKernelSlot<K::GetZoneOfKind>(K::kGetZoneOfKind)(&r, kind);
    return DkZone(r.zone);
}
