/*
 * Stores copies of memory writes and cuts them into pages on request. The expected order is
 * AddWrite, then Sort or SortAndMerge, then a page build, then GetPage. Both builds rely on sorted
 * records and keep only page addresses; GetPage fills one shared buffer from the records when
 * asked. Changing the records does not update the page list, so build again afterwards.
 */
#include "target_memory/dbu_download_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

void DbuDownloadBuffer::AddWrite(const DkLocation& location, uint32_t length, const uint8_t* data) {
    Write w{location.GetZoneId(), location.GetAddress(), {}};
    // The bytes are copied, so the caller may reuse its buffer; null data records length zero
    // bytes.
    if (data)
        w.data.assign(data, data + length);
    else
        w.data.resize(length);
    writes_.push_back(std::move(w));
}

void DbuDownloadBuffer::Sort() {
    std::stable_sort(writes_.begin(), writes_.end(), [](const Write& a, const Write& b) {
        return a.zone != b.zone ? a.zone < b.zone : a.address < b.address;
    });
}

void DbuDownloadBuffer::SortAndMerge() {
    Sort();
    std::vector<Write> merged;
    merged.reserve(writes_.size());
    for (Write& w : writes_) {
        // Joins only an exact continuation: 16 bytes at 0x100 take in a record at 0x110, while a
        // gap or an overlap starts a new one.
        if (!merged.empty() && merged.back().zone == w.zone &&
            merged.back().address + merged.back().data.size() == w.address) {
            merged.back().data.insert(merged.back().data.end(), w.data.begin(), w.data.end());
        } else {
            merged.push_back(std::move(w));
        }
    }
    writes_ = std::move(merged);
}

const uint8_t* DbuDownloadBuffer::GetWrite(uint32_t index, DkLocation* location, uint32_t* length) const {
    if (index >= writes_.size()) return nullptr;
    const Write& w = writes_[index];
    if (location) *location = DkLocation(w.zone, w.address);
    if (length) *length = static_cast<uint32_t>(w.data.size());
    // A record of no bytes still answers a pointer that is not null.
    static const uint8_t kNothing = 0;
    return w.data.empty() ? &kNothing : w.data.data();
}

bool DbuDownloadBuffer::StartPages(uint32_t pageSize, uint8_t fill) {
    // Cleared before the checks, so a refused size leaves no pages of an earlier build.
    pages_.clear();
    // The page base is found by masking, so only a power of two can work.
    if (pageSize == 0 || (pageSize & (pageSize - 1)) != 0) return false;
    pageSize_ = pageSize;
    pageMask_ = pageSize - 1;
    fill_ = fill;
    if (writes_.empty()) return false;
    pageBuffer_.assign(pageSize, fill);
    return true;
}

// Needs rising addresses, as only the last page is compared for reuse. With 256-byte pages, 0x120
// bytes from 0x1F0 give base 0x100 and offset 0xF0; the loop then adds 0x200 and 0x300, where the
// final 16 bytes fall.
void DbuDownloadBuffer::AddPagesFor(int zone, uint64_t start, uint64_t length, uint64_t last) {
    const uint64_t base = start & ~pageMask_;
    if (pages_.empty() || pages_.back().zone != zone || pages_.back().base != base) {
        if (base > last) return;
        pages_.push_back({zone, base});
    }
    uint64_t offset = start - base;
    uint64_t remaining = length;
    while (offset + remaining > pageSize_) {
        remaining -= pageSize_ - offset;
        offset = 0;
        const uint64_t next = pages_.back().base + pageSize_;
        if (next < pages_.back().base || next > last) return;  // top of the space, or past the range
        pages_.push_back({zone, next});
    }
}

void DbuDownloadBuffer::BuildPages(uint32_t pageSize, uint8_t fill) {
    if (!StartPages(pageSize, fill)) return;
    for (const Write& w : writes_)
        AddPagesFor(w.zone, w.address, w.data.size(), std::numeric_limits<uint64_t>::max());
}

void DbuDownloadBuffer::BuildPagesInRange(uint32_t pageSize, uint8_t fill, int zone, uint64_t first, uint64_t last) {
    if (!StartPages(pageSize, fill)) return;
    bool inZone = false;
    for (const Write& w : writes_) {
        if (w.zone != zone) {
            if (inZone) break;  // sorted: the zone's records are behind us
            continue;
        }
        inZone = true;
        const uint64_t end = w.address + w.data.size();  // one past the last byte
        if (w.address > last || end <= first) continue;
        // Bytes before first are cut off so that they add no page. The far end stays as it is,
        // since AddPagesFor adds no page that starts beyond last, which itself belongs to the
        // range.
        const uint64_t start = std::max(w.address, first);
        AddPagesFor(zone, start, end - start, last);
    }
}

const uint8_t* DbuDownloadBuffer::GetPage(uint32_t index, DkLocation* location) {
    if (index >= pages_.size() || pageBuffer_.size() != pageSize_) return nullptr;
    std::fill(pageBuffer_.begin(), pageBuffer_.end(), fill_);
    const Page page = pages_[index];
    const uint64_t pageEnd = page.base + pageSize_;
    for (const Write& w : writes_) {
        if (w.zone != page.zone) continue;
        const uint64_t end = w.address + w.data.size();
        if (end <= page.base || w.address >= pageEnd) continue;
        const uint64_t from = std::max(w.address, page.base);
        const uint64_t to = std::min(end, pageEnd);
        // Copies the part that record and page share. For page 0x100 and 32 bytes at 0xF0, from is
        // 0x100 and to is 0x110: 16 bytes go to the page's start, taken from offset 16 of the
        // record.
        std::memcpy(pageBuffer_.data() + (from - page.base), w.data.data() + (from - w.address), to - from);
        if (end > pageEnd) break;
    }
    if (location) *location = DkLocation(page.zone, page.base);
    return pageBuffer_.data();
}
