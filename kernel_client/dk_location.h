// A location as the kernel knows it: a zone and a 64-bit address, laid out
// exactly as the kernel's 16-byte record.
#pragma once

#include <cstdint>

#include "dk_abi.h"

typedef int32_t DkZone;

class DkLocation {
public:
    DkLocation() : zone_(0), unused_(0), address_(0) {}
    DkLocation(DkZone zone, uint64_t address) : zone_(zone), unused_(0), address_(address) {}
    explicit DkLocation(const DkLocationRecord& r) : zone_(r.zone), unused_(0), address_(r.address) {}

    DkZone Zone() const { return zone_; }
    uint64_t Address() const { return address_; }
    void SetZone(DkZone zone) { zone_ = zone; }
    void SetAddress(uint64_t address) { address_ = address; }
    // Writes zone and address only; the record's padding is left alone.
    void ToRecord(DkLocationRecord& r) const {
        r.zone = zone_;
        r.address = address_;
    }

private:
    DkZone zone_;
    uint32_t unused_;
    uint64_t address_;
};
static_assert(sizeof(DkLocation) == 16, "DkLocation keeps the kernel's layout");
