// The memory areas that the device description declares, and the one
// question the driver asks of them: does a location lie outside every area?
// A map that was never filled (or whose areas overlap) answers "mapped" for
// every location.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "kernel_client/dk_location.h"

struct TduMemoryArea {
    std::string name;
    int zone = 0;
    uint64_t start = 0;
    uint64_t end = 0;  // inclusive
    int access = 0;    // 0 read/write, 1 read-only, 2 write-only
    int extra[4] = {1, 1, 1, 1};
    int widthCode = 3;
};

struct TduMemoryRange {
    int zone = 0;
    uint64_t start = 0;
    uint64_t end = 0;  // inclusive
};

class TduMemoryMap {
public:
    TduMemoryMap() = default;
    virtual ~TduMemoryMap() = default;
    TduMemoryMap(const TduMemoryMap&) = delete;
    TduMemoryMap& operator=(const TduMemoryMap&) = delete;

    // Rebuilds the areas from the loaded description with the given
    // memory-definition format (0, 1 or 2), then the lookup list; an
    // overlap leaves the lookup list empty.
    virtual void Reset(int kind);
    virtual bool IsUnmapped(const DkLocation& location) const;
    virtual void Build(int kind);
    // Hook for a derived map; adds nothing here.
    virtual void AddExtraAreas() {}

    // -1 at the first overlap, else 0.
    int BuildLookup();
    // Inserts at the sorted place; -1 when the range overlaps the one after
    // it (it stays inserted either way).
    int InsertRange(int zone, uint64_t start, uint64_t end);

    const std::vector<TduMemoryArea>& Areas() const { return areas_; }
    const std::list<TduMemoryRange>& Lookup() const { return lookup_; }

protected:
    std::vector<TduMemoryArea> areas_;
    std::vector<TduMemoryArea> extraAreas_;

private:
    std::list<TduMemoryRange>::const_iterator LowerBound(int zone, uint64_t start, uint64_t end) const;

    std::list<TduMemoryRange> lookup_;
};
