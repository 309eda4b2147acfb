// Collects the memory writes of a load (zone, address, bytes), orders and
// joins them, and hands them out one by one or as fixed-size pages padded
// with a fill byte.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel_client/dk_location.h"

class DbuDownloadBuffer {
public:
    DbuDownloadBuffer() = default;
    virtual ~DbuDownloadBuffer() = default;
    DbuDownloadBuffer(const DbuDownloadBuffer&) = delete;
    DbuDownloadBuffer& operator=(const DbuDownloadBuffer&) = delete;

    void AddWrite(const DkLocation& location, uint32_t length, const uint8_t* data);
    // Stable: by zone, then by address.
    void Sort();
    // Sorts, then joins records of one zone that continue each other.
    void SortAndMerge();
    // Null for an index at or beyond the record count.
    const uint8_t* GetWrite(uint32_t index, DkLocation* location, uint32_t* length) const;

    // The page size must be a power of two; any other size builds no pages.
    void BuildPages(uint32_t pageSize, uint8_t fill);
    void BuildPagesInRange(uint32_t pageSize, uint8_t fill, int zone, uint64_t first, uint64_t last);
    // The page filled from the records; valid until the next GetPage or
    // BuildPages. Null for an index at or beyond the page count.
    const uint8_t* GetPage(uint32_t index, DkLocation* location);

    size_t PageCount() const { return pages_.size(); }

private:
    struct Write {
        int zone;
        uint64_t address;
        std::vector<uint8_t> data;
    };
    struct Page {
        int zone;
        uint64_t base;
    };
    // Starts a new page list; false when the size cannot make pages.
    bool StartPages(uint32_t pageSize, uint8_t fill);
    // Adds the pages that [start, start + length) touches in one zone, not
    // beyond last.
    void AddPagesFor(int zone, uint64_t start, uint64_t length, uint64_t last);

    uint8_t fill_ = 255;
    uint32_t pageSize_ = 256;
    uint64_t pageMask_ = 255;
    std::vector<Write> writes_;
    std::vector<Page> pages_;
    std::vector<uint8_t> pageBuffer_;
};
