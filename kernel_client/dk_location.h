// Zones and locations as the kernel knows them. A location is a plain value
// laid out exactly as the kernel's 16-byte record; how locations compare,
// convert, translate and read is the kernel's business, so those operations
// call it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "kernel_abi/dk_abi.h"

class DkContext;

class DkZone {
public:
    // The default zone: the first zone of the latest registry load.
    DkZone();
    explicit DkZone(int id) : id_(id) {}
    int GetId() const { return id_; }
    bool operator==(const DkZone& other) const { return id_ == other.id_; }
    bool operator!=(const DkZone& other) const { return id_ != other.id_; }

private:
    int id_;
};

class DkLocation {
public:
    DkLocation();
    DkLocation(const DkZone& zone, uint64_t address) : zone_(zone.GetId()), unused_(0), address_(address) {}
    DkLocation(int zone, uint64_t address) : zone_(zone), unused_(0), address_(address) {}
    explicit DkLocation(const DkLocationRecord& r) : zone_(r.zone), unused_(0), address_(r.address) {}

    DkZone GetZone() const { return DkZone(zone_); }
    int GetZoneId() const { return zone_; }
    uint64_t GetAddress() const { return address_; }
    void SetZone(const DkZone& zone) { zone_ = zone.GetId(); }
    void SetAddress(uint64_t address) { address_ = address; }

    // The record handed to the kernel: a fresh copy of zone and address.
    DkLocationRecord Record() const { return DkLocationRecord{zone_, 0, address_}; }
    // Writes zone and address only; the record's padding is left alone.
    void ToRecord(DkLocationRecord& r) const {
        r.zone = zone_;
        r.address = address_;
    }

    bool IsValid() const;
    bool operator==(const DkLocation& other) const;
    bool operator!=(const DkLocation& other) const { return !(*this == other); }
    bool operator<(const DkLocation& other) const;
    bool operator>(const DkLocation& other) const { return other < *this; }
    bool operator<=(const DkLocation& other) const { return !(other < *this); }
    bool operator>=(const DkLocation& other) const { return !(*this < other); }

    // out is written only when the kernel converts.
    bool ConvertToZone(const DkZone& zone, DkLocation& out) const;
    // On success this location becomes its translation; otherwise unchanged.
    bool Translate(const DkContext& context);
    bool Translate();  // in the current context

    // The kernel's text, at most 255 characters.
    std::string ToString() const;

    DkLocation& operator+=(uint64_t offset) {
        address_ += offset;
        return *this;
    }
    // Address difference; zones are not compared.
    int64_t operator-(const DkLocation& other) const { return static_cast<int64_t>(address_ - other.address_); }

    // Memory operations of the current context on this location; rank 0 reads.
    int16_t ReadMemory(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) const;
    int16_t MemoryOperation(int rank, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) const;

private:
    int32_t zone_;
    [[maybe_unused]] uint32_t unused_;  // the kernel record's padding, kept zero
    uint64_t address_;
};
static_assert(sizeof(DkLocation) == 16, "DkLocation keeps the kernel's layout");

inline DkLocation operator+(const DkLocation& location, uint32_t offset) {
    DkLocation result(location);
    result += offset;
    return result;
}

std::ostream& operator<<(std::ostream& out, const DkLocation& location);

// The zone of the given kind at an address (kind 1 is the code zone).
DkZone DkGetZoneOfKind(uint8_t kind, uint64_t address);
