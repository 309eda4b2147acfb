/*
 * Serves reads and writes of target memory from block copies, which are used only while the cache
 * is enabled. StepAt cuts a request at block borders, and the block's flag byte then decides
 * whether the bytes come from the copy, go straight to the target or are refused. AddRange must
 * register blocks first; PageOf carries those registrations into a page's flags when the page is
 * made. Fill and whole-block writes make a copy valid and list it, and Flush walks that list to
 * write dirty bytes back and forget copies. The scratch buffers are shared by all blocks, so their
 * content lasts only until the next fill or write-back.
 */
#include "target_memory/dbu_memory_cache.h"

#include <algorithm>
#include <cstring>

namespace {
// A request succeeds when one byte came through, whereas a fill needs AllDone.
bool AnyDone(const uint8_t* status, uint32_t length) {
    return std::find(status, status + length, kDbuByteDone) != status + length;
}

bool AllDone(const uint8_t* status, uint32_t length) {
    return std::all_of(status, status + length, [](uint8_t s) { return s == kDbuByteDone; });
}
}  // namespace

// blocksPerPage_ rounds up: 64-byte blocks give 65535 / 64 + 1 = 1024 per page, 48-byte blocks
// give 1366. A block size of 0 becomes 1, which keeps the divisions valid.
DbuMemoryCache::DbuMemoryCache(int zone, uint64_t highestAddress, DbuRealMemory* memory, uint32_t blockSize)
    : zone_(zone),
      memory_(memory),
      blockSize_(blockSize ? blockSize : 1),
      highest_(highestAddress),
      blocksPerPage_(static_cast<uint32_t>(0xFFFF / blockSize_ + 1)),
      pageCount_(highestAddress / kPageSize + 1),
      pageRegistered_(pageCount_, false),
      pages_(pageCount_),
      scratchData_(blockSize_),
      scratchStatus_(blockSize_) {}

// --- registration and storage

int DbuMemoryCache::RegisteredKind(uint64_t block) const {
    int kind = -1;
    for (const Range& r : ranges_) {
        if (block < r.firstBlock || block > r.lastBlock) continue;
        // An uncached block stays uncached whatever is registered over it.
        if (r.kind == kUncached) return kUncached;
        if (kind < 0) kind = r.kind;
    }
    return kind;
}

// Walks the blocks until one lies beyond the last page or already has a cached kind, then
// registers those before it. With 64-byte blocks, start 0x100 and length 0x100 mean blocks 4 to 7;
// if 6 is taken, 4 and 5 are registered and the answer is -1.
int DbuMemoryCache::AddRange(uint64_t start, uint32_t length, int kind) {
    if (kind < kWriteBack || kind > kUncached) return -1;
    if (start < base_ || start - base_ > highest_ - base_) return -1;
    if ((start - base_) % blockSize_ != 0 || length % blockSize_ != 0) return -1;
    const uint64_t first = BlockIndexOf(start);
    const uint64_t end = first + length / blockSize_;
    int result = 0;
    uint64_t stop = first;
    for (; stop < end; ++stop) {
        const int existing = RegisteredKind(stop);
        if (PageIndexOf(stop) >= pageCount_ || (existing >= 0 && existing != kUncached)) {
            result = -1;
            break;
        }
    }
    // Nothing was accepted, or the length was 0; going on would make stop - 1 wrap for block 0.
    if (stop == first) return result;
    ranges_.push_back({first, stop - 1, kind});
    // Flags of overlapping ranges are combined with OR. Uncached is 3, both kind bits, so it
    // survives any other kind, in line with RegisteredKind.
    const uint8_t flags = static_cast<uint8_t>(kind | (kind != kUncached ? kHasStorage : 0));
    for (uint64_t p = PageIndexOf(first); p <= PageIndexOf(stop - 1); ++p) {
        pageRegistered_[p] = true;
        if (!pages_[p]) continue;
        // A page already in use takes the new blocks at once.
        for (uint64_t b = std::max(first, p * blocksPerPage_); b < std::min(stop, (p + 1) * blocksPerPage_); ++b)
            pages_[p]->flags[b % blocksPerPage_] |= flags;
    }
    return result;
}

// The page number must have passed PageRegistered, since it indexes pages_ unchecked. A new page
// replays every range over its own blocks, so ranges added before its first use are not lost.
DbuMemoryCachePage* DbuMemoryCache::PageOf(uint64_t page) {
    std::unique_ptr<DbuMemoryCachePage>& slot = pages_[page];
    if (!slot) {
        slot.reset(new DbuMemoryCachePage(blocksPerPage_));
        const uint64_t lo = page * blocksPerPage_, hi = lo + blocksPerPage_;
        for (const Range& r : ranges_) {
            const uint8_t flags = static_cast<uint8_t>(r.kind | (r.kind != kUncached ? kHasStorage : 0));
            for (uint64_t b = std::max(lo, r.firstBlock); b < hi && b <= r.lastBlock; ++b)
                slot->flags[b - lo] |= flags;
        }
    }
    return slot.get();
}

// One allocation holds three parts of blockSize_ bytes: data, then statuses, then the dirty mask
// with one byte per data byte.
uint8_t* DbuMemoryCache::Storage(const BlockRef& b) {
    std::unique_ptr<uint8_t[]>& s = b.page->storage[b.slot];
    if (!s) s.reset(new uint8_t[3 * size_t(blockSize_)]());  // dirty mask starts clear
    return s.get();
}

// kListed keeps a block from entering the list twice, so the flag and the list must change
// together.
void DbuMemoryCache::List(const BlockRef& b, uint64_t block) {
    if (b.Flags() & kListed) return;
    b.Flags() |= kListed;
    listed_.push_back(block);
}

// Asks the ranges rather than the page flags, so a query makes no page.
int DbuMemoryCache::GetBlockKind(uint64_t address) const {
    if (address < base_) return kNoStorage;
    const uint64_t block = BlockIndexOf(address);
    if (!PageRegistered(PageIndexOf(block))) return kNoStorage;
    const int kind = RegisteredKind(block);
    return kind < 0 ? kNoStorage : kind;
}

size_t DbuMemoryCache::PagesMade() const {
    return static_cast<size_t>(std::count_if(pages_.begin(), pages_.end(), [](const auto& p) { return p != nullptr; }));
}

size_t DbuMemoryCache::BlocksMade() const {
    size_t n = 0;
    for (const auto& p : pages_)
        if (p)
            for (const auto& s : p->storage) n += s != nullptr;
    return n;
}

// --- transfers

// A real memory that fails without writing its statuses still reports
// "not available" for every byte.
int DbuMemoryCache::RealRead(uint64_t address, uint32_t length, uint8_t* data, uint8_t* status) {
    std::memset(status, kDbuByteNotAvailable, length);
    return memory_->Read(DkLocation(zone_, address), length, data, status);
}

int DbuMemoryCache::RealWrite(uint64_t address, uint32_t length, const uint8_t* data, uint8_t* status) {
    std::memset(status, kDbuByteNotAvailable, length);
    return memory_->Write(DkLocation(zone_, address), length, data, status);
}

// Reads into the scratch buffers first, so a partial transfer cannot damage the block's own bytes.
bool DbuMemoryCache::Fill(const BlockRef& b, uint64_t block) {
    std::fill(scratchData_.begin(), scratchData_.end(), 0);
    const int r = RealRead(BlockAddress(block), blockSize_, scratchData_.data(), scratchStatus_.data());
    // A block is cached only when every byte came: bytes that were never
    // read must not be served or written back.
    if (r != 0 || !AllDone(scratchStatus_.data(), blockSize_)) return false;
    uint8_t* data = DataOf(b);
    uint8_t* status = StatusOf(b);
    if (!(b.Flags() & kDirty)) {
        std::memcpy(data, scratchData_.data(), blockSize_);
    } else {
        // Bytes still waiting to be written win over the target's.
        const uint8_t* dirty = DirtyOf(b);
        for (uint32_t i = 0; i < blockSize_; ++i)
            if (!dirty[i]) data[i] = scratchData_[i];
    }
    std::memset(status, kDbuByteDone, blockSize_);
    b.Flags() |= kValid;
    // Clean copies are listed too, because Flush has to find them to forget them.
    List(b, block);
    return true;
}

// With 64-byte blocks, address 0x1070 and 100 bytes left give block 65, offset 48 and length 16;
// the next step starts at 0x1080.
DbuMemoryCache::Step DbuMemoryCache::StepAt(uint64_t address, uint32_t left) {
    Step step;
    step.block = BlockIndexOf(address);
    const uint64_t page = PageIndexOf(step.block);
    // Leaves ref.page null and skips to the page's end, so touching unregistered memory costs no
    // host storage.
    if (!PageRegistered(page)) {
        const uint64_t pageEnd = BlockAddress((page + 1) * blocksPerPage_);
        step.length = static_cast<uint32_t>(std::min<uint64_t>(left, pageEnd - address));
        return step;
    }
    step.ref = BlockRef{PageOf(page), static_cast<uint32_t>(step.block % blocksPerPage_)};
    step.offset = static_cast<uint32_t>(address - BlockAddress(step.block));
    step.length = std::min(left, blockSize_ - step.offset);
    return step;
}

int DbuMemoryCache::Read(uint64_t address, uint32_t length, uint8_t* data, uint8_t* status) {
    if (length == 0) return 0;
    if (!enabled_) return memory_->Read(DkLocation(zone_, address), length, data, status);
    if (address < base_ || address > highest_) return -1;
    std::vector<uint8_t> own;
    // The result is worked out from the statuses, so they are needed even when the caller wants
    // none.
    if (!status) {
        own.resize(length);
        status = own.data();
    }
    for (uint32_t done = 0; done < length;) {
        const uint64_t at = address + done;
        uint8_t* d = data + done;
        uint8_t* s = status + done;
        const Step step = StepAt(at, length - done);
        const BlockRef& b = step.ref;
        const uint32_t offset = step.offset, n = step.length;
        done += n;
        const uint8_t flags = b.page ? b.Flags() : 0;  // a missing page holds no storage
        // Tested before kHasStorage, because a block registered both as uncached and as a cached
        // kind carries that flag too.
        if ((flags & kKindBits) == kUncached) {
            RealRead(at, n, d, s);
        } else if (!(flags & kHasStorage)) {
            // An unregistered block has kind bits 0, the same as write-back; only the absent
            // kHasStorage tells them apart.
            if (serveHoles_) {
                RealRead(at, n, d, s);
            } else {
                // A registered page hands out zeros; a missing one leaves the data alone.
                if (b.page) std::memset(d, 0, n);
                std::memset(s, kDbuByteNotAvailable, n);
            }
        } else if ((flags & kValid) || Fill(b, step.block)) {
            std::memcpy(d, DataOf(b) + offset, n);
            std::memcpy(s, StatusOf(b) + offset, n);
        } else {
            // The fill failed: hand out what came, and the bytes still to be written.
            const bool dirty = (flags & kDirty) != 0;
            // The scratch buffers hold the whole block, hence the index offset + i. They are
            // copied now, before another step's fill overwrites them.
            for (uint32_t i = 0; i < n; ++i) {
                if (dirty && DirtyOf(b)[offset + i]) {
                    d[i] = DataOf(b)[offset + i];
                    s[i] = kDbuByteDone;
                } else {
                    d[i] = scratchData_[offset + i];
                    s[i] = scratchStatus_[offset + i];
                }
            }
        }
    }
    return AnyDone(status, length) ? 0 : -1;
}

// Handles each block by its kind, so one request may be partly cached, partly sent and partly
// refused; the statuses tell which bytes went where.
int DbuMemoryCache::Write(uint64_t address, uint32_t length, const uint8_t* data, uint8_t* status) {
    if (length == 0) return 0;
    if (!enabled_) return memory_->Write(DkLocation(zone_, address), length, data, status);
    if (address < base_ || address > highest_) return -1;
    std::vector<uint8_t> own;
    if (!status) {
        own.resize(length);
        status = own.data();
    }
    for (uint32_t done = 0; done < length;) {
        const uint64_t at = address + done;
        const uint8_t* d = data + done;
        uint8_t* s = status + done;
        const Step step = StepAt(at, length - done);
        const BlockRef& b = step.ref;
        const uint32_t offset = step.offset, n = step.length;
        done += n;
        const uint8_t flags = b.page ? b.Flags() : 0;  // a missing page holds no storage
        const int kind = flags & kKindBits;
        if (kind == kUncached) {
            RealWrite(at, n, d, s);
            continue;
        }
        if (!(flags & kHasStorage)) {
            if (serveHoles_)
                RealWrite(at, n, d, s);
            else
                std::memset(s, kDbuByteNotAvailable, n);
            continue;
        }
        // Neither the target nor an existing copy is touched.
        if (kind == kReadOnly) {
            std::memset(s, kDbuByteRefused, n);
            continue;
        }
        if (!(b.Flags() & kValid)) {
            // This saves a read: 64 bytes at a block's start replace a 64-byte block entirely,
            // while 32 bytes need Fill to supply the rest.
            if (n == blockSize_) {
                // Every byte of the block is about to be written.
                Storage(b);
                // The block is marked valid before its data is in place; the copy below follows
                // with no exit between.
                b.Flags() |= kValid;
                std::memset(StatusOf(b), kDbuByteDone, blockSize_);
                List(b, step.block);
            } else if (!Fill(b, step.block)) {
                // Without the rest of the block nothing is cached: the bytes go
                // to the target now.
                RealWrite(at, n, d, s);
                if (b.Flags() & kDirty) {
                    uint8_t* dirty = DirtyOf(b) + offset;
                    for (uint32_t i = 0; i < n; ++i)
                        if (s[i] == kDbuByteDone) dirty[i] = 0;
                }
                continue;
            }
        }
        std::memcpy(DataOf(b) + offset, d, n);
        if (kind == kWriteBack) {
            // The caller is told the bytes are done although the target has not seen them; a
            // failure shows up only in Flush.
            std::memset(StatusOf(b) + offset, kDbuByteDone, n);
            std::memset(DirtyOf(b) + offset, 1, n);
            b.Flags() |= kDirty;
        } else {
            // The target's answers become the block's statuses, so later reads from this copy
            // report them as well.
            RealWrite(at, n, DataOf(b) + offset, StatusOf(b) + offset);
        }
        std::memcpy(s, StatusOf(b) + offset, n);
    }
    return AnyDone(status, length) ? 0 : -1;
}

// --- flushing

bool DbuMemoryCache::WriteBack(const BlockRef& b, uint64_t block, std::vector<LostWrite>* lost) {
    uint8_t* data = DataOf(b);
    uint8_t* dirty = DirtyOf(b);
    uint8_t* status = scratchStatus_.data();  // the block keeps its own statuses
    const uint64_t address = BlockAddress(block);
    bool ok = true, refused = false;
    // A valid block holds only bytes that were read or written: one
    // transfer. Otherwise only the bytes still waiting go.
    const bool whole = (b.Flags() & kValid) != 0;
    for (uint32_t i = 0; i < blockSize_;) {
        if (!whole && !dirty[i]) {
            ++i;
            continue;
        }
        uint32_t j = whole ? blockSize_ : i;
        while (!whole && j < blockSize_ && dirty[j]) ++j;
        const uint32_t n = j - i;
        const int r = RealWrite(address + i, n, data + i, status);
        // Lost are the written bytes that did not go, each run of them on
        // its own; the bytes read from the target that went along are not.
        for (uint32_t k = 0; k < n;) {
            // A nonzero result counts every byte as not gone, whatever its status says.
            const auto gone = [&](uint32_t at) { return r == 0 && status[at] == kDbuByteDone; };
            // A clean byte that did not go also makes the copy be forgotten, but it is no lost
            // write, so ok stays true.
            if (!gone(k)) refused = true;
            if (gone(k) || !dirty[i + k]) {
                ++k;
                continue;
            }
            uint32_t end = k;
            while (end < n && !gone(end) && dirty[i + end]) ++end;
            if (lost) lost->push_back({address + i + k, end - k});
            ok = false;
            k = end;
        }
        // Cleared only after the scan above, which needs the mask to tell lost bytes from clean
        // ones.
        std::fill(dirty + i, dirty + j, 0);
        i = j;
    }
    b.Flags() &= ~kDirty;
    // Whatever did not go, the target's bytes are read afresh.
    if (refused) b.Flags() &= ~kValid;
    return ok;
}

// A failed block does not stop the loop; the remaining ones are still written and the failure is
// returned at the end.
int DbuMemoryCache::Flush(int mode, std::vector<LostWrite>* lost) {
    if (!enabled_) return -1;
    // Blocks are listed in order of use; sorting makes the write-backs and the lost ranges run by
    // ascending address.
    std::sort(listed_.begin(), listed_.end());
    bool failed = false;
    // The list is compacted in place: kept never passes the block being visited, so no unvisited
    // entry is overwritten.
    size_t kept = 0;
    for (uint64_t block : listed_) {
        // The page exists without PageOf, since a block is listed only through its page and pages
        // are not freed here.
        const BlockRef b{pages_[PageIndexOf(block)].get(), static_cast<uint32_t>(block % blocksPerPage_)};
        uint8_t& flags = b.Flags();
        // Must come before valid is cleared, as WriteBack uses that flag to send the block in one
        // transfer. flags is a reference, so what WriteBack clears is seen below.
        if ((flags & kDirty) && !WriteBack(b, block, lost)) failed = true;
        // Mode 0 keeps valid copies, and these stay listed for a later flush.
        if (mode == 2 || (mode == 1 && (flags & kKindBits) != kReadOnly)) flags &= ~kValid;
        if (flags & (kValid | kDirty))
            listed_[kept++] = block;
        else
            flags &= ~kListed;
    }
    listed_.resize(kept);
    return failed ? -1 : 0;
}

void DbuMemoryCache::SetEnabled(bool on) {
    // Flush refuses to work while disabled, so it has to run before enabled_ changes.
    if (!on && enabled_) Flush(2);
    enabled_ = on;
}

// Nothing is written to the target. Kind bits, kHasStorage, pages and buffers remain, so the
// blocks can be used again without registering them anew.
void DbuMemoryCache::DiscardAll() {
    for (auto& page : pages_) {
        if (!page) continue;
        for (size_t i = 0; i < page->flags.size(); ++i) {
            page->flags[i] &= ~(kValid | kDirty | kListed);
            if (page->storage[i]) {
                std::memset(page->storage[i].get(), 0, blockSize_);
                // Offset 2 * blockSize_ is the dirty mask. The statuses between are left, because
                // a block gets them set again when it next becomes valid.
                std::memset(page->storage[i].get() + 2 * size_t(blockSize_), 0, blockSize_);
            }
        }
    }
    // Goes with clearing kListed above; a flag left set would keep List from adding the block
    // again.
    listed_.clear();
}
