// Hides the addresses that the device description declares protected:
// they are neither read nor written, and their status byte says so (4).
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "target_memory/dbu_real_memory.h"

class DbuMemoryFilter : public DbuRealMemory {
public:
    static constexpr int kZoneSets = 50;

    // memory is not owned.
    explicit DbuMemoryFilter(DbuRealMemory* memory);

    int Read(const DkLocation& location, uint32_t length, uint8_t* data, uint8_t* status) override;
    int Write(const DkLocation& location, uint32_t length, const uint8_t* data, uint8_t* status) override;
    // Bytes of the range that are protected; their status becomes 4 when
    // status is given.
    virtual int IsFiltered(const DkLocation& location, uint32_t length, uint8_t* status);

    // Protects start .. start + count - 1 in the location's zone.
    void AddAddresses(const DkLocation& start, uint32_t count);
    // Adds the "Protect" lines of the loaded device description as they
    // stand, whatever the zone's own range; ill-formed lines, unknown address
    // spaces and zones without a set are warned about and skipped.
    void LoadProtections();
    void ClearAll();
    bool Contains(int zone, uint64_t address) const;

private:
    using Ranges = std::map<uint64_t, uint64_t>;  // first -> last, disjoint, not touching
    const Ranges* SetOf(int zone) const;
    template <class Transfer>
    int Filtered(const DkLocation& location, uint32_t length, uint8_t* status, Transfer transfer);

    DbuRealMemory* memory_;
    // Protected addresses by zone, held as ranges so that a large count
    // costs no more than a small one.
    std::array<Ranges, kZoneSets> sets_;
};
