// A block cache in front of target memory: between runs of the target the
// debugger's many small reads cost one transfer per block, and writes reach
// the target when the cache is flushed before the next run.
//
// Storage is made on first use: a page (64 KB of blocks) when one of its
// blocks is first touched, a block's buffers when it is first filled or
// written. A flush visits only the blocks that hold something.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "target_memory/dbu_real_memory.h"

// The blocks of one 64 KB page: a flag byte each and their buffers.
class DbuMemoryCachePage {
public:
    explicit DbuMemoryCachePage(uint32_t blocks) : flags(blocks, 0), storage(blocks) {}

    std::vector<uint8_t> flags;
    // Per block: data, status and dirty mask, block size bytes each; null
    // until the block is first used.
    std::vector<std::unique_ptr<uint8_t[]>> storage;
};

class DbuMemoryCache {
public:
    enum BlockKind : int { kWriteBack = 0, kWriteThrough = 1, kReadOnly = 2, kUncached = 3 };
    enum : int { kNoStorage = 15 };
    // Flag byte of a block.
    enum : uint8_t {
        kKindBits = 0x03,
        kHasStorage = 0x08,  // registered with buffers (kinds 0 to 2), made on first use
        kValid = 0x10,       // holds the target's bytes
        kDirty = 0x20,       // holds bytes the target has not got yet
        kListed = 0x40,      // in the list a flush visits
    };
    static constexpr uint64_t kPageSize = 0x10000;

    // memory is not owned.
    DbuMemoryCache(int zone, uint64_t highestAddress, DbuRealMemory* memory, uint32_t blockSize);
    DbuMemoryCache(const DbuMemoryCache&) = delete;
    DbuMemoryCache& operator=(const DbuMemoryCache&) = delete;

    // Registers [start, start + length) as blocks of one kind: 0, or -1 when
    // refused (blocks registered before the refusal stay).
    int AddRange(uint64_t start, uint32_t length, int kind);
    // 0 when at least one byte got status 0, else -1; a length of 0 answers
    // 0. While disabled the real memory answers.
    int Read(uint64_t address, uint32_t length, uint8_t* data, uint8_t* status);
    int Write(uint64_t address, uint32_t length, const uint8_t* data, uint8_t* status);
    // A run of written bytes that a flush could not write back.
    struct LostWrite {
        uint64_t address;
        uint32_t length;
    };
    // Writes dirty bytes back; mode 1 then forgets every copy except
    // read-only ones, mode 2 forgets all. -1 when disabled or a write-back
    // failed. The bytes a write-back could not write are dropped and their
    // block's copy forgotten: reads then show what the target holds, and
    // nothing is written later behind the user's back. lost, when given,
    // receives each such range.
    int Flush(int mode, std::vector<LostWrite>* lost = nullptr);
    // Switching off writes back and forgets every copy first.
    void SetEnabled(bool on);
    void SetServeHoles(bool on) { serveHoles_ = on; }
    bool GetServeHoles() const { return serveHoles_; }

    uint64_t BlockIndexOf(uint64_t address) const { return (address - base_) / blockSize_; }
    uint64_t PageIndexOf(uint64_t blockIndex) const { return blockIndex / blocksPerPage_; }
    // Kind of the address's block; 3 for uncached, 15 where nothing is registered.
    int GetBlockKind(uint64_t address) const;
    // Every copy forgotten and every held byte zeroed, dirty ones too.
    void DiscardAll();

    // Host storage made so far: pages and blocks with buffers.
    size_t PagesMade() const;
    size_t BlocksMade() const;

private:
    struct Range {
        uint64_t firstBlock, lastBlock;
        int kind;
    };
    struct BlockRef {
        DbuMemoryCachePage* page = nullptr;
        uint32_t slot = 0;
        uint8_t& Flags() const { return page->flags[slot]; }
    };
    // The part of a request that one block serves, or, where the page holds
    // nothing registered (page null), the bytes up to the end of that page.
    struct Step {
        BlockRef ref;
        uint64_t block = 0;
        uint32_t offset = 0;  // within the block
        uint32_t length = 0;
    };

    bool PageRegistered(uint64_t page) const { return page < pageCount_ && pageRegistered_[page]; }
    DbuMemoryCachePage* PageOf(uint64_t page);
    Step StepAt(uint64_t address, uint32_t left);
    // Registered kind of a block, -1 when none.
    int RegisteredKind(uint64_t block) const;
    uint8_t* Storage(const BlockRef& b);
    uint8_t* DataOf(const BlockRef& b) { return Storage(b); }
    uint8_t* StatusOf(const BlockRef& b) { return Storage(b) + blockSize_; }
    uint8_t* DirtyOf(const BlockRef& b) { return Storage(b) + 2 * blockSize_; }
    void List(const BlockRef& b, uint64_t block);
    // Reads the whole block; the target's bytes join the dirty ones and the
    // block becomes valid. A failed fill caches nothing and leaves what was
    // read in the scratch buffers.
    bool Fill(const BlockRef& b, uint64_t block);
    bool WriteBack(const BlockRef& b, uint64_t block, std::vector<LostWrite>* lost);
    int RealRead(uint64_t address, uint32_t length, uint8_t* data, uint8_t* status);
    int RealWrite(uint64_t address, uint32_t length, const uint8_t* data, uint8_t* status);
    uint64_t BlockAddress(uint64_t block) const { return base_ + block * blockSize_; }

    const int zone_;
    DbuRealMemory* const memory_;
    const uint32_t blockSize_;
    const uint64_t base_ = 0;
    const uint64_t highest_;
    const uint32_t blocksPerPage_;
    const uint64_t pageCount_;
    bool enabled_ = false;
    bool serveHoles_ = false;
    std::vector<Range> ranges_;
    std::vector<bool> pageRegistered_;
    std::vector<std::unique_ptr<DbuMemoryCachePage>> pages_;
    std::vector<uint64_t> listed_;  // blocks that are valid or dirty
    std::vector<uint8_t> scratchData_, scratchStatus_;
};
