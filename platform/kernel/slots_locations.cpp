// Slots 67 to 72, 195 and 200: locations compared, converted, translated,
// shown, described and classified.
#include <cstdio>

#include "platform/kernel/substitute_kernel.h"

namespace vkernel {

// Checks, compares, converts and prints locations, each a zone with an address, and maps banked
// code addresses onto the code zone. Setting the banking widens that zone to 0x3FFFF, which is
// four banks of 64 KB, so that translated addresses stay valid. Translation combines the banking
// window with the bank number from the driver or, without one, from the model. Describe and
// Classify return preset answers where these are set and otherwise build one from the location
// itself.
void TargetModel::SetCodeBanking(uint16_t start, uint16_t end, uint8_t bankRegister) {
    banking_ = Banking{start, end, bankRegister};
    for (ZoneInfo& z : zones_)
        if (z.id == kZoneCode) z.high = 0x3FFFF;
}

bool TargetModel::IsValid(const DkLocationRecord& r) const {
    const ZoneInfo* z = FindZone(r.zone);
    return z && r.address >= z->low && r.address <= z->high;
}

std::string TargetModel::Text(const DkLocationRecord& r) const {
    char address[32];
    std::snprintf(address, sizeof address, ":0x%04llX", static_cast<unsigned long long>(r.address));
    return ZoneName(r.zone) + address;
}

// Needs banking_ to be set whenever a driver is present, since the register's address comes from
// there.
bool TargetModel::ReadBank(int& bank) {
    if (!driver_) {
        bank = bank_;
        return true;
    }
    DkLocationRecord where{kZoneSfr, 0, banking_->bankRegister};
    uint8_t value = 0, status = 0xFF;
    // A protected register answers 0 with its byte unread: no bank then.
    if (driver_->ReadMemory(&where, 1, &value, &status) != 0 || status != 0) return false;
    // Only the two low bits select the bank, so a register value of 0x06 means bank 2.
    bank = value & 3;
    return true;
}

// With a window from 0x8000 to 0xFFFF and bank 2, banked address 0x9000 becomes code address
// 0x29000, while 0x1000 lies outside the window and stays 0x1000. Other zones pass unchanged. On
// false, out may already be partly filled.
bool TargetModel::Translate(DkHandle context, const DkLocationRecord& in, DkLocationRecord& out) {
    ++translateCalls_;
    if (!IsLive(context) || !FindZone(in.zone)) return false;
    out = in;
    if (in.zone != kZoneBankedCode || !banking_) return true;
    const uint64_t offset = in.address & 0xFFFF;
    out.zone = kZoneCode;
    out.address = offset;
    if (offset >= banking_->start && offset <= banking_->end) {
        int bank = 0;
        if (!ReadBank(bank)) return false;
        out.address |= static_cast<uint64_t>(bank) << 16;
    }
    return true;
}

// Each call is recorded with its arguments. Without a preset text or base, the answer is the plain
// location text and the location itself.
int TargetModel::Describe(const DkLocationRecord& r, DkHandle context, const DkDescribeOptionsRecord& o, char* buffer,
                          int size, DkLocationRecord& base) {
    describeCalls_.push_back({r, context, o, size});
    std::string text = describeText_.empty() ? Text(r) : describeText_;
    CopyText(text, buffer, size);
    base = describeBase_ ? *describeBase_ : r;
    return describeStatus_;
}

// Fills out only when the status is 0. Without a preset, the location itself is returned as a,
// with kind 0.
int TargetModel::Classify(DkHandle, const DkLocationRecord& r, DkLocationClassRecord& out) {
    Classification c = classification_ ? *classification_ : Classification{0, 0, r, DkLocationRecord{}};
    if (c.status == 0) {
        out.kind = c.kind;
        out.a = c.a;
        out.b = c.b;
    }
    return c.status;
}

namespace {
TargetModel& M() { return SubstituteKernel::Instance().Target(); }

int IsValid(const DkLocationRecord* r) { return r && M().IsValid(*r) ? 1 : 0; }

int Equal(const DkLocationRecord* a, const DkLocationRecord* b) {
    return a->zone == b->zone && a->address == b->address ? 1 : 0;
}

// Orders by zone number first; addresses count only within the same zone.
int Less(const DkLocationRecord* a, const DkLocationRecord* b) {
    return a->zone != b->zone ? (a->zone < b->zone ? 1 : 0) : (a->address < b->address ? 1 : 0);
}

// Keeps the address and changes the zone, provided the address lies within the new zone's limits.
// Otherwise it returns 0 and leaves out untouched.
int Convert(const DkLocationRecord* r, int zone, DkLocationRecord* out) {
    DkLocationRecord candidate{zone, 0, r->address};
    if (!M().IsValid(candidate)) return 0;
    out->zone = zone;
    out->address = r->address;
    return 1;
}

int Translate(DkHandle context, const DkLocationRecord* r, DkLocationRecord* out) {
    // A separate result keeps a failed translation away from the caller's record. On success only
    // zone and address are copied.
    DkLocationRecord result{};
    if (!M().Translate(context, *r, result)) return 0;
    out->zone = result.zone;
    out->address = result.address;
    return 1;
}

void ToText(const DkLocationRecord* r, int size, char* buffer) {
    if (!buffer || size <= 0) return;
    CopyText(M().Text(*r), buffer, size);
}

int Describe(const DkLocationRecord* r, DkHandle context, const DkDescribeOptionsRecord* o, char* buffer, int size,
             DkLocationRecord* base) {
    return M().Describe(*r, context, *o, buffer, size, *base);
}

int Classify(DkHandle context, const DkLocationRecord* r, DkLocationClassRecord* out) {
    return M().Classify(context, *r, *out);
}
}  // namespace

void InstallLocationSlots(SubstituteKernel& k) {
    using K = DkKernelFunctions_1;
    k.SetSlot(K::kIsLocationValid, reinterpret_cast<K::Slot>(&IsValid));
    k.SetSlot(K::kLocationEqual, reinterpret_cast<K::Slot>(&Equal));
    k.SetSlot(K::kLocationLess, reinterpret_cast<K::Slot>(&Less));
    k.SetSlot(K::kConvertLocation, reinterpret_cast<K::Slot>(&Convert));
    k.SetSlot(K::kTranslateLocation, reinterpret_cast<K::Slot>(&Translate));
    k.SetSlot(K::kLocationToText, reinterpret_cast<K::Slot>(&ToText));
    k.SetSlot(K::kDescribeLocation, reinterpret_cast<K::Slot>(&Describe));
    k.SetSlot(K::kClassifyLocation, reinterpret_cast<K::Slot>(&Classify));
}
}  // namespace vkernel
