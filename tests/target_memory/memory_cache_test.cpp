// The block cache against a flat memory that counts and can fail transfers.
#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_client/dk_kernel.h"
#include "platform/kernel/substitute_kernel.h"
#include "target_memory/dbu_memory_cache.h"
#include "tests/common/process_reset.h"

namespace {

// Checks a block cache by the transfers that reach the memory behind it, not just by the bytes
// that come back. FlatMemory plays the target and logs each transfer; a test makes cache calls,
// takes the log and compares it with the transfers it expects. Tests also change the target's
// bytes directly, as a running target would, to tell a cached copy from a fresh read. The last
// test mixes random operations and holds the cache against a plain byte vector. The fixture resets
// the kernel process before each test.
struct Transfer {
    bool write;
    uint64_t address;
    uint32_t length;
    bool operator==(const Transfer& o) const {
        return write == o.write && address == o.address && length == o.length;
    }
};
// Googletest prints mismatched logs with this: a fill of one 256-byte block shows as R 0x1200
// +256. The base goes back to decimal before the length because std::hex sticks to the stream.
std::ostream& operator<<(std::ostream& out, const Transfer& t) {
    return out << (t.write ? "W" : "R") << " 0x" << std::hex << t.address << " +" << std::dec << t.length;
}

// Target memory of a given size; bytes outside it fail like a missing
// device. Failures are injected per transfer.
class FlatMemory : public DbuRealMemory {
public:
    explicit FlatMemory(size_t size) : bytes(size) {
        // The value depends only on the low address byte: 0x7005 holds 5 * 7 + 3 = 38 (0x26).
        // Bytes 256 apart are equal, so it is the log that tells which block was fetched.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    int Read(const DkLocation& at, uint32_t length, uint8_t* data, uint8_t* status) override {
        // Logged before the failure check, so a refused transfer appears too; the tests of failed
        // fills count on seeing the attempt.
        log.push_back({false, at.GetAddress(), length});
        zones.insert(at.GetZoneId());
        if (Fails(at.GetAddress(), length, failReads)) return Fail(length, status);
        std::memcpy(data, &bytes[at.GetAddress()], length);
        if (status) std::memset(status, 0, length);
        return 0;
    }
    int Write(const DkLocation& at, uint32_t length, const uint8_t* data, uint8_t* status) override {
        log.push_back({true, at.GetAddress(), length});
        zones.insert(at.GetZoneId());
        if (Fails(at.GetAddress(), length, failWrites)) return Fail(length, status);
        std::memcpy(&bytes[at.GetAddress()], data, length);
        if (status) std::memset(status, 0, length);
        return 0;
    }
    std::vector<Transfer> Take() {
        std::vector<Transfer> out;
        // Swapping empties the log, so each expectation covers just the transfers since the
        // previous call. The zones set is not cleared here.
        out.swap(log);
        return out;
    }

    std::vector<uint8_t> bytes;
    std::vector<Transfer> log;
    std::set<int> zones;
    int failReads = 0;   // the next n reads fail; -1: all
    int failWrites = 0;
    double failRate = 0;  // and each transfer fails with this chance
    std::mt19937 rng{1};

private:
    // The order matters. A transfer outside the storage fails before the counter is looked at, so
    // it does not use up an injected failure. A counter of 1 fails one transfer and drops to 0,
    // while -1 is not decremented and goes on failing. The random draw comes last and is skipped
    // at rate 0, so the generator advances only when random failures are asked for.
    bool Fails(uint64_t address, uint32_t length, int& next) {
        if (address + length > bytes.size()) return true;
        if (next != 0) {
            if (next > 0) --next;
            return true;
        }
        return failRate > 0 && std::uniform_real_distribution<double>(0, 1)(rng) < failRate;
    }
    static int Fail(uint32_t length, uint8_t* status) {
        if (status) std::memset(status, 1, length);
        return -1;
    }
};

class MemoryCache : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ResetKernelProcess()); }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
    static std::vector<vkernel::LogLine> Warnings() {
        std::vector<vkernel::LogLine> out;
        for (const auto& l : k().LogLines())
            if (l.severity == 2) out.push_back(l);
        return out;
    }
};

// XDATA as the driver builds it: 64 KB in blocks of 256.
struct Xdata {
    // Declared ahead of the cache, which is built with its address. Members are destroyed in
    // reverse order, so the memory also outlives the cache.
    FlatMemory memory{0x10000};
    DbuMemoryCache cache{1, 0xFFFF, &memory, 256};
    explicit Xdata(bool enabled = true) {
        EXPECT_EQ(cache.AddRange(0, 0x10000, 0), 0);
        cache.SetEnabled(enabled);
    }
};

TEST_F(MemoryCache, PassesEverythingThroughUntilEnabled) {
    Xdata x(false);
    uint8_t data[3] = {}, status[3] = {9, 9, 9};
    EXPECT_EQ(x.cache.Read(0x1234, 3, data, status), 0);
    EXPECT_EQ(data[0], x.memory.bytes[0x1234]);
    EXPECT_EQ(std::vector<uint8_t>(status, status + 3), std::vector<uint8_t>(3, 0));
    const uint8_t one = 0x5A;
    EXPECT_EQ(x.cache.Write(0x10, 1, &one, status), 0);
    EXPECT_EQ(x.memory.bytes[0x10], 0x5A) << "written at once";
    EXPECT_EQ(x.memory.Take(), (std::vector<Transfer>{{false, 0x1234, 3}, {true, 0x10, 1}}));
    x.memory.failReads = 1;
    EXPECT_EQ(x.cache.Read(0x20, 1, data, status), -1) << "the real memory's answer";
    EXPECT_EQ(x.cache.Flush(1), -1) << "a disabled cache has nothing to flush";
    EXPECT_EQ(x.cache.BlocksMade(), 0u);
    EXPECT_EQ(*x.memory.zones.begin(), 1) << "locations carry the cache's zone";
}

TEST_F(MemoryCache, OneBlockTransferServesRepeatedReadsUntilFlushed) {
    Xdata x;
    uint8_t b = 0, s = 0xFF;
    // 0x1234 and 0x12FF both lie in the block 0x1200 to 0x12FF, so this read fetches 256 bytes and
    // the next two need no transfer.
    EXPECT_EQ(x.cache.Read(0x1234, 1, &b, &s), 0);
    EXPECT_EQ(x.cache.Read(0x1234, 1, &b, &s), 0);
    EXPECT_EQ(x.cache.Read(0x12FF, 1, &b, &s), 0);
    EXPECT_EQ(b, x.memory.bytes[0x12FF]);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(x.memory.Take(), (std::vector<Transfer>{{false, 0x1200, 256}}));
    EXPECT_EQ(x.cache.Flush(0), 0);
    EXPECT_EQ(x.cache.Read(0x1234, 1, &b, &s), 0);
    EXPECT_TRUE(x.memory.Take().empty()) << "mode 0 keeps the copies";
    EXPECT_EQ(x.cache.Flush(1), 0);
    // Changed behind the cache's back. The old byte was 0x34 * 7 + 3 = 367, low byte 0x6F, so only
    // a read that really goes to the target can return 0xEE.
    x.memory.bytes[0x1234] = 0xEE;  // the target ran
    EXPECT_EQ(x.cache.Read(0x1234, 1, &b, &s), 0);
    EXPECT_EQ(b, 0xEE);
    EXPECT_EQ(x.memory.Take(), (std::vector<Transfer>{{false, 0x1200, 256}}));
}

TEST_F(MemoryCache, WritesReachTheTargetAtTheFlush) {
    Xdata x;
    const uint8_t one = 0x42;
    uint8_t s = 0xFF;
    // One byte does not cover its block, so the cache first reads 0x2000 to 0x20FF; without that
    // it could not send the block back whole at the flush.
    EXPECT_EQ(x.cache.Write(0x2001, 1, &one, &s), 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(x.memory.Take(), (std::vector<Transfer>{{false, 0x2000, 256}})) << "a partial write fills the block";
    EXPECT_NE(x.memory.bytes[0x2001], 0x42);
    std::vector<uint8_t> whole(256, 0x99), st(256, 0xFF);
    EXPECT_EQ(x.cache.Write(0x3000, 256, whole.data(), st.data()), 0);
    EXPECT_TRUE(x.memory.Take().empty()) << "a whole-block write needs no fill";
    EXPECT_EQ(x.cache.Flush(1), 0);
    EXPECT_EQ(x.memory.Take(), (std::vector<Transfer>{{true, 0x2000, 256}, {true, 0x3000, 256}}));
    EXPECT_EQ(x.memory.bytes[0x2001], 0x42);
    EXPECT_EQ(x.memory.bytes[0x30FF], 0x99);
    EXPECT_EQ(x.cache.Flush(1), 0);
    EXPECT_TRUE(x.memory.Take().empty()) << "nothing is written twice";
}

TEST_F(MemoryCache, EdgesOfTheServedRange) {
    FlatMemory memory(0x100);
    DbuMemoryCache idata(1, 0xFF, &memory, 256);
    ASSERT_EQ(idata.AddRange(0, 256, 0), 0);
    idata.SetEnabled(true);
    uint8_t data[4] = {1, 2, 3, 4}, status[4] = {7, 7, 7, 7};
    EXPECT_EQ(idata.Read(0xFF, 1, data, status), 0);
    EXPECT_EQ(data[0], memory.bytes[0xFF]);
    std::memcpy(data, "\x01\x02\x03\x04", 4);
    std::memset(status, 7, 4);
    EXPECT_EQ(idata.Read(0x100, 1, data, status), -1);
    EXPECT_EQ(idata.Write(0x100, 1, data, status), -1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 4), std::string("\x01\x02\x03\x04", 4)) << "untouched";
    EXPECT_EQ(status[0], 7);
    // A read that runs past the storage: the bytes beyond are not available.
    EXPECT_EQ(idata.Read(0xFE, 4, data, status), 0);
    // 0xFE and 0xFF exist, 0x100 and 0x101 do not. One available byte is enough for the call to
    // answer 0, so a caller must look at the statuses to learn which bytes it got.
    EXPECT_EQ(std::vector<uint8_t>(status, status + 4), (std::vector<uint8_t>{0, 0, 1, 1}));
    EXPECT_EQ(data[1], memory.bytes[0xFF]);
    EXPECT_EQ(idata.Read(0, 0, nullptr, nullptr), 0) << "length 0";
}

TEST_F(MemoryCache, BlockKindsHolesAndServeHoles) {
    // Page 0: write-back, write-through, read-only, uncached, then a hole;
    // page 1 is not registered at all.
    FlatMemory memory(0x20000);
    DbuMemoryCache c(7, 0x1FFFF, &memory, 0x100);
    ASSERT_EQ(c.AddRange(0x000, 0x100, 0), 0);
    ASSERT_EQ(c.AddRange(0x100, 0x100, 1), 0);
    ASSERT_EQ(c.AddRange(0x200, 0x100, 2), 0);
    ASSERT_EQ(c.AddRange(0x300, 0x100, 3), 0);
    struct KindCase {
        uint64_t address;
        int kind;
    };
    // 0x0FF is the last byte of its block and 0x2AB lies inside one: the kind belongs to the whole
    // block. 15 is the answer for an unregistered address, and also for 0x999999, which is above
    // the highest address.
    for (const KindCase& k : {KindCase{0x0FF, 0}, {0x100, 1}, {0x2AB, 2}, {0x300, 3}, {0x400, 15}, {0x10000, 15},
                              {0x999999, 15}}) {
        EXPECT_EQ(c.GetBlockKind(k.address), k.kind) << std::hex << k.address;
    }
    c.SetEnabled(true);
    uint8_t d[2] = {0xAA, 0xAA}, s[2] = {0xFF, 0xFF};
    const uint8_t w[2] = {0x11, 0x22};

    // Write-through: the target has it at once.
    EXPECT_EQ(c.Write(0x180, 2, w, s), 0);
    EXPECT_EQ(memory.bytes[0x181], 0x22);
    // Read-only: refused, nothing stored.
    EXPECT_EQ(c.Write(0x280, 2, w, s), -1);
    // Status 2 marks a write refused by the block's kind, unlike 1, which marks bytes that are not
    // available.
    EXPECT_EQ(std::vector<uint8_t>(s, s + 2), (std::vector<uint8_t>{2, 2}));
    EXPECT_EQ(c.Read(0x280, 2, d, s), 0);
    EXPECT_EQ(d[0], memory.bytes[0x280]);
    // Uncached: every access is a transfer of its own.
    memory.Take();
    EXPECT_EQ(c.Read(0x310, 2, d, s), 0);
    EXPECT_EQ(c.Write(0x310, 2, w, s), 0);
    EXPECT_EQ(memory.Take(), (std::vector<Transfer>{{false, 0x310, 2}, {true, 0x310, 2}}));
    // Unregistered block of a page in use: zeros, not available.
    EXPECT_EQ(c.Read(0x480, 2, d, s), -1);
    EXPECT_EQ(std::vector<uint8_t>(d, d + 2), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(s, s + 2), (std::vector<uint8_t>{1, 1}));
    // Page not registered: not available, data untouched.
    d[0] = d[1] = 0xAA;
    EXPECT_EQ(c.Read(0x10000, 2, d, s), -1);
    // The hole on a page in use was filled with zeros, but here data keeps what it held. The
    // answer -1 is what the two cases share, so data alone does not tell a hole from memory.
    EXPECT_EQ(d[0], 0xAA);
    EXPECT_TRUE(memory.Take().empty());
    // Serving holes sends both straight to the target.
    c.SetServeHoles(true);
    EXPECT_TRUE(c.GetServeHoles());
    EXPECT_EQ(c.Read(0x480, 2, d, s), 0);
    EXPECT_EQ(c.Read(0x10000, 2, d, s), 0);
    EXPECT_EQ(d[1], memory.bytes[0x10001]);
    EXPECT_EQ(c.Write(0x10000, 2, w, s), 0);
    EXPECT_EQ(memory.bytes[0x10000], 0x11);
    EXPECT_EQ(memory.Take(),
              (std::vector<Transfer>{{false, 0x480, 2}, {false, 0x10000, 2}, {true, 0x10000, 2}}));
    // Flush mode 1 keeps read-only copies, mode 2 forgets them too.
    EXPECT_EQ(c.Flush(1), 0);
    EXPECT_EQ(c.Read(0x280, 1, d, s), 0);
    EXPECT_TRUE(memory.Take().empty());
    EXPECT_EQ(c.Flush(2), 0);
    EXPECT_EQ(c.Read(0x280, 1, d, s), 0);
    EXPECT_EQ(memory.Take(), (std::vector<Transfer>{{false, 0x200, 0x100}}));
}

TEST_F(MemoryCache, RegistrationRefusals) {
    FlatMemory memory(0x20000);
    struct Case {
        uint64_t start;
        uint32_t length;
        int kind;
        int answer;
    };
    const Case cases[] = {
        {0x100, 0x200, 0, 0},     {0x20000, 0x100, 0, -1},  // start above the highest address
        {0x80, 0x100, 0, -1},     {0x100, 0x80, 0, -1},     // not whole blocks
        {0x100, 0, 0, 0},         {0x0, 0x100, 4, -1},      // nothing / no such kind
        {0x1FF00, 0x200, 0, -1},                            // runs past the last page
    };
    // Each case gets a fresh cache, so a range taken by one cannot clash with the next. The last
    // case would end at 0x20100, one block beyond the end of the space at 0x20000.
    for (const Case& k : cases) {
        DbuMemoryCache c(0, 0x1FFFF, &memory, 0x100);
        EXPECT_EQ(c.AddRange(k.start, k.length, k.kind), k.answer) << std::hex << k.start << "+" << k.length;
    }
    DbuMemoryCache c(0, 0x1FFFF, &memory, 0x100);
    ASSERT_EQ(c.AddRange(0x300, 0x100, 0), 0);
    // The range covers the blocks 0x100, 0x200 and 0x300 and meets the conflict at the third.
    // Registration is not undone on refusal, so a caller that gets -1 may find part of its range
    // in place.
    EXPECT_EQ(c.AddRange(0x100, 0x300, 1), -1) << "overlaps a registered block";
    EXPECT_EQ(c.GetBlockKind(0x200), 1) << "blocks before the conflict stay registered";
    EXPECT_EQ(c.GetBlockKind(0x300), 0);
    ASSERT_EQ(c.AddRange(0x1000, 0x100, 3), 0);
    EXPECT_EQ(c.AddRange(0x1000, 0x100, 0), 0) << "an uncached block has no buffers to clash with";
    EXPECT_EQ(c.GetBlockKind(0x1000), 3) << "and stays uncached";
}

TEST_F(MemoryCache, CodeStorageIsMadeOnFirstUse) {
    FlatMemory memory(0x1000000);
    DbuMemoryCache code(3, 0xFFFFFF, &memory, 512);
    ASSERT_EQ(code.AddRange(0, 0x1000000, 0), 0);
    EXPECT_EQ(code.PagesMade(), 0u);
    EXPECT_EQ(code.BlocksMade(), 0u);
    code.SetEnabled(true);
    uint8_t b[2], s[2];
    EXPECT_EQ(code.Read(0xABCDEF, 2, b, s), 0);  // one block
    // 0x1FF ends the first block and 0x200 starts the second, while the read before stayed inside
    // 0xABCC00 to 0xABCDFF. That makes three blocks, on the pages of 0x000000 and 0xAB0000.
    EXPECT_EQ(code.Read(0x0001FF, 2, b, s), 0);  // two blocks on one page
    EXPECT_EQ(code.PagesMade(), 2u);
    EXPECT_EQ(code.BlocksMade(), 3u);
    EXPECT_EQ(code.GetBlockKind(0xFFFFFF), 0) << "registered everywhere, made nowhere else";
    const uint8_t w = 1;
    EXPECT_EQ(code.Write(0x0001FF, 1, &w, s), 0);
    memory.Take();
    EXPECT_EQ(code.Flush(1), 0);
    EXPECT_EQ(memory.Take(), (std::vector<Transfer>{{true, 0x0, 512}})) << "only the dirty block is written";
    code.DiscardAll();
    EXPECT_EQ(code.Flush(1), 0);
    EXPECT_TRUE(memory.Take().empty());
}

// A failed fill must not be served later as if the target had answered.
TEST_F(MemoryCache, AFailedFillIsNotCached) {
    Xdata x;
    uint8_t b = 0, s = 0;
    x.memory.failReads = 1;
    EXPECT_EQ(x.cache.Read(0x4000, 1, &b, &s), -1);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(x.cache.Read(0x4000, 1, &b, &s), 0) << "the next read asks the target again";
    EXPECT_EQ(b, x.memory.bytes[0x4000]);
    EXPECT_EQ(x.memory.Take(), (std::vector<Transfer>{{false, 0x4000, 256}, {false, 0x4000, 256}}));
}

// A partial write into a block whose fill failed must not make up the rest of the block.
TEST_F(MemoryCache, APartialWriteAfterAFailedFillWritesOnlyItsBytes) {
    Xdata x;
    const std::vector<uint8_t> before = x.memory.bytes;
    const uint8_t w[2] = {0xC0, 0xDE};
    uint8_t s[2] = {0xFF, 0xFF};
    x.memory.failReads = 1;
    // The cache tries to fill 0x5000 to 0x50FF, fails, and sends just the two bytes on to the
    // target. Keeping the block as dirty would later write 254 bytes whose real values were never
    // read.
    EXPECT_EQ(x.cache.Write(0x5010, 2, w, s), 0);
    EXPECT_EQ(std::vector<uint8_t>(s, s + 2), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(x.memory.Take(), (std::vector<Transfer>{{false, 0x5000, 256}, {true, 0x5010, 2}}));
    EXPECT_EQ(x.cache.Flush(1), 0);
    EXPECT_TRUE(x.memory.Take().empty());
    std::vector<uint8_t> expected = before;
    expected[0x5010] = 0xC0;
    expected[0x5011] = 0xDE;
    EXPECT_EQ(x.memory.bytes, expected);
    // When the target refuses that write too, the caller is told.
    x.memory.failReads = 1;
    x.memory.failWrites = 1;
    EXPECT_EQ(x.cache.Write(0x6010, 2, w, s), -1);
    EXPECT_EQ(std::vector<uint8_t>(s, s + 2), (std::vector<uint8_t>{1, 1}));
}

// A write-back the target refuses must be neither lost nor silent.
// A write-back the target refuses is dropped, not retried behind the
// user's back: the flush names the range, the copy is forgotten and reads
// show what the target holds.
TEST_F(MemoryCache, AFailedWriteBackIsDroppedAndTheTargetsBytesAreRead) {
    Xdata x;
    const uint8_t w = 0x77;
    uint8_t s = 0xFF, b[2] = {};
    const uint8_t before = x.memory.bytes[0x7005];
    // If the target already held 0x77, a lost write would look like a successful one and the later
    // checks would prove nothing. It holds 0x26.
    ASSERT_NE(before, w);
    ASSERT_EQ(x.cache.Write(0x7005, 1, &w, &s), 0);
    x.memory.Take();
    // Only the write-back in the next flush fails. The counter is 0 afterwards, so a retry by a
    // later flush would succeed and show up in the log.
    x.memory.failWrites = 1;
    std::vector<DbuMemoryCache::LostWrite> lost;
    EXPECT_EQ(x.cache.Flush(1, &lost), -1);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].address, 0x7005u) << "named by the byte that was written";
    EXPECT_EQ(lost[0].length, 1u) << "the one byte that was written, not the rest of its block";
    EXPECT_TRUE(Warnings().empty()) << "the caller reports it";
    EXPECT_EQ(x.memory.bytes[0x7005], before);
    // The target ran meanwhile and changed a byte next to the lost one.
    x.memory.bytes[0x7006] = 0x66;
    x.memory.Take();
    // The first byte has to show the old target value, the second the change made while the target
    // ran. The dropped copy would have given 0x77 and 6 * 7 + 3 = 45 (0x2D).
    EXPECT_EQ(x.cache.Read(0x7005, 2, b, nullptr), 0);
    EXPECT_EQ(x.memory.Take(), (std::vector<Transfer>{{false, 0x7000, 256}})) << "read afresh";
    EXPECT_EQ(b[0], before);
    EXPECT_EQ(b[1], 0x66);
    EXPECT_EQ(x.cache.Flush(1, &lost), 0);
    EXPECT_EQ(x.memory.Take(), std::vector<Transfer>{}) << "nothing left to write";
    EXPECT_EQ(x.memory.bytes[0x7005], before);
}

// A block that was read goes back whole, but only what was written in it
// is lost when the target refuses: each run of written bytes on its own.
TEST_F(MemoryCache, AFailedWriteBackOfAReadBlockNamesTheWrittenRuns) {
    Xdata x;
    uint8_t b[4] = {}, s[4] = {};
    const uint8_t w[3] = {1, 2, 3};
    ASSERT_EQ(x.cache.Read(0x7100, 1, b, s), 0);
    ASSERT_EQ(x.cache.Write(0x7110, 3, w, s), 0);
    ASSERT_EQ(x.cache.Write(0x71F0, 1, w, s), 0);
    x.memory.Take();
    x.memory.failWrites = 1;
    std::vector<DbuMemoryCache::LostWrite> lost;
    EXPECT_EQ(x.cache.Flush(1, &lost), -1);
    EXPECT_EQ(x.memory.Take(), (std::vector<Transfer>{{true, 0x7100, 256}})) << "one transfer of the block";
    // Written bytes are tracked apart from the block itself: 0x7110 to 0x7112 form one run and
    // 0x71F0 another, though a single transfer failed.
    ASSERT_EQ(lost.size(), 2u);
    EXPECT_EQ(lost[0].address, 0x7110u);
    EXPECT_EQ(lost[0].length, 3u);
    EXPECT_EQ(lost[1].address, 0x71F0u);
    EXPECT_EQ(lost[1].length, 1u);
}

TEST_F(MemoryCache, ALostPendingByteIsNotWrittenByALaterFlush) {
    Xdata x;
    const uint8_t w = 0x31;
    uint8_t s = 0;
    const uint8_t before = x.memory.bytes[0x8080];
    ASSERT_NE(before, w);
    ASSERT_EQ(x.cache.Write(0x8080, 1, &w, &s), 0);
    x.memory.failWrites = 1;
    EXPECT_EQ(x.cache.Flush(2), -1);
    x.memory.Take();
    EXPECT_EQ(x.cache.Flush(1), 0);
    EXPECT_EQ(x.memory.Take(), std::vector<Transfer>{});
    EXPECT_EQ(x.memory.bytes[0x8080], before);
    // Disabling the cache writes back first.
    ASSERT_EQ(x.cache.Write(0x9000, 1, &w, &s), 0);
    // Without the write-back the 0x31 would be out of reach, as a disabled cache passes reads
    // straight to the target.
    x.cache.SetEnabled(false);
    EXPECT_EQ(x.memory.bytes[0x9000], 0x31);
}

// Random reads, writes, flushes and target runs over every block boundary,
// with and without transfer failures, against a flat reference memory.
struct PropertyCase {
    uint32_t blockSize;
    uint64_t highest;
    double failRate;
    // Seeds the choice of operations; FlatMemory draws its failures from its own generator, which
    // starts at 1.
    unsigned seed;
};

class MemoryCacheProperty : public MemoryCache, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(MemoryCacheProperty, MatchesAFlatMemory) {
    const PropertyCase p = GetParam();
    const uint64_t size = p.highest + 1;
    FlatMemory memory(size);
    // Registered: everything but the last two blocks, which stay holes.
    const uint32_t registered = static_cast<uint32_t>(size - 2 * p.blockSize);
    DbuMemoryCache cache(2, p.highest, &memory, p.blockSize);
    ASSERT_EQ(cache.AddRange(0, registered, 0), 0);
    std::mt19937 rng(p.seed);
    auto pick = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); };
    // Addresses near block boundaries are the interesting ones.
    auto address = [&]() -> uint64_t {
        if (pick(4) == 0) return pick(size);
        // A block multiple plus -2 to 2: with 16-byte blocks, the multiple 48 gives 46 to 50. The
        // sum is signed because the multiple 0 can yield -2, and the multiple can equal the size
        // itself, so the clamp brings both ends back into the memory.
        const int64_t a = int64_t(pick(size / p.blockSize + 1) * p.blockSize) + int64_t(pick(5)) - 2;
        return uint64_t(std::clamp<int64_t>(a, 0, int64_t(size - 1)));
    };
    // It holds what a read through the cache must show; the target's own bytes may lag behind it
    // between flushes.
    std::vector<uint8_t> expected = memory.bytes;  // the host's view
    bool enabled = false;
    for (int op = 0; op < 4000; ++op) {
        SCOPED_TRACE(testing::Message() << "op " << op);
        const uint64_t at = address();
        uint32_t length = static_cast<uint32_t>(1 + pick(3 * p.blockSize));
        // Passed through, a request must fit the device; cached, it may run past it.
        if (!enabled) length = static_cast<uint32_t>(std::min<uint64_t>(length, size - at));
        const uint64_t end = std::min<uint64_t>(at + length, size);
        // Out of ten draws, four read, three write, two flush and one enables. The run starts
        // passing through and turns the cache on at the first such draw; it is not turned off
        // again.
        switch (pick(10)) {
            case 0: case 1: case 2: case 3: {
                // 0xFF is a status no check below accepts, so a byte the cache gives no answer for
                // is caught.
                std::vector<uint8_t> data(length, 0xEE), status(length, 0xFF);
                const int r = cache.Read(at, length, data.data(), status.data());
                bool any = false;
                for (uint64_t a = at; a < end; ++a) {
                    const uint8_t st = status[a - at];
                    if (!enabled || a < registered) {
                        ASSERT_TRUE(st == 0 || (p.failRate > 0 && st == 1)) << "status at " << a;
                    } else {
                        ASSERT_EQ(st, 1) << "hole at " << a;
                    }
                    if (st == 0) {
                        ASSERT_EQ(data[a - at], expected[a]) << "byte at " << a;
                    }
                    any = any || st == 0;
                }
                if (enabled) {
                    // One byte with status 0 makes the whole read succeed; -1 is left for reads
                    // that delivered nothing.
                    ASSERT_EQ(r, any ? 0 : -1);
                }
                break;
            }
            case 4: case 5: case 6: {
                std::vector<uint8_t> data(length), status(length, 0xFF);
                for (auto& d : data) d = static_cast<uint8_t>(pick(256));
                // The statuses decide, not the return value: under random failures part of a write
                // may be accepted, and just those bytes enter the reference.
                cache.Write(at, length, data.data(), status.data());
                for (uint64_t a = at; a < end; ++a)
                    if (status[a - at] == 0) expected[a] = data[a - at];
                break;
            }
            case 7: case 8: {
                const int mode = static_cast<int>(pick(3));
                std::vector<DbuMemoryCache::LostWrite> lost;
                const int r = cache.Flush(mode, &lost);
                // A disabled cache answers -1 with nothing lost, which the rule checked next does
                // not allow for.
                if (!enabled) break;
                ASSERT_EQ(r != 0, !lost.empty());
                // What did not go is dropped: the host sees the target's bytes there.
                for (const auto& l : lost)
                    for (uint64_t a = l.address; a < l.address + l.length && a < size; ++a) expected[a] = memory.bytes[a];
                // After a flush in any mode nothing may still be pending, so target and reference
                // agree over the whole memory, holes included.
                ASSERT_EQ(memory.bytes, expected);
                // Mode 0 keeps the copies, so the cache would go on serving old bytes after a
                // change in the target. Modes 1 and 2 forget these write-back blocks, and the next
                // read fetches the new ones.
                if (mode != 0) {
                    // The target runs and changes some bytes of its own.
                    for (int i = 0; i < 8; ++i) {
                        const uint64_t a = pick(size);
                        memory.bytes[a] = expected[a] = static_cast<uint8_t>(pick(256));
                    }
                }
                break;
            }
            default:
                if (!enabled) {
                    cache.SetEnabled(true);
                    enabled = true;
                    memory.failRate = p.failRate;
                }
                break;
        }
        if (!enabled) {
            ASSERT_EQ(memory.bytes, expected) << "pass-through writes at once";
        }
    }
    // The last flush has to succeed whatever the case's rate, so that nothing is pending or
    // dropped when the memories are compared.
    memory.failRate = 0;
    if (enabled) {
        ASSERT_EQ(cache.Flush(1), 0);
    }
    EXPECT_EQ(memory.bytes, expected);
}

// The same three layouts run first without failures, then with them. The smallest has 64 blocks of
// 16 bytes, so 4000 operations hit the same blocks again and again.
INSTANTIATE_TEST_SUITE_P(Blocks, MemoryCacheProperty,
                         ::testing::Values(PropertyCase{256, 0xFFFF, 0, 1}, PropertyCase{512, 0x2FFFF, 0, 2},
                                           PropertyCase{16, 0x3FF, 0, 3}, PropertyCase{256, 0xFFFF, 0.2, 4},
                                           PropertyCase{512, 0x2FFFF, 0.3, 5}, PropertyCase{16, 0x3FF, 0.25, 6}));

}  // namespace
