// The generic memory entries of the driver base over a scripted target:
// statuses, the PC zone from the register block, trimming at the memory
// map, the load image and the errors of load-time writes.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/dbu_error.h"
#include "driver/core/dbu_messages.h"
#include "driver/core/td_progress.h"
#include "driver/target/tdu_driver.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_zones.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/kernel/substitute_kernel.h"
#include "target_memory/tdu_memory_map.h"
#include "tests/common/private_program.h"
#include "tests/common/process_reset_driver.h"

namespace {

// Bytes outside every area of the map, by zone.
using Flagged = std::set<std::pair<int, uint64_t>>;

// A map whose answers the test fixes in advance: a location is unmapped only if its exact pair of
// zone and address is in the set. Flagging 0x100 in zone 0 therefore says nothing about 0x100 in
// zone 1.
class FlagMap : public TduMemoryMap {
public:
    explicit FlagMap(Flagged flagged) : flagged_(std::move(flagged)) {}
    bool IsUnmapped(const DkLocation& at) const override {
        return flagged_.count({at.GetZoneId(), at.GetAddress()}) != 0;
    }

private:
    Flagged flagged_;
};

// One transfer, filled in the order zone, address, length. The tests use it for what the target
// received, for what they expect and for the writes a load makes.
struct Access {
    int zone;
    uint64_t address;
    uint32_t length;
};

// A target of plain bytes; refused addresses answer the status given.
class FakeTarget : public TduDriver {
public:
    // The block is the test's own array, and the driver's writes to the PC zone show up in it. It
    // must outlive the driver.
    explicit FakeTarget(uint8_t* block = nullptr, size_t blockSize = 0) : TduDriver(block, blockSize) {}
    using TduDriver::DownloadBuffer;
    using TduDriver::SetDownloadBufferMode;
    using TduDriver::SetImageMode;
    using TduDriver::SetUsesAccessLock;

    // Only accepted bytes are stored by a write, so a count of 0 shows that a byte was never
    // written. A read of an absent address inserts a zero here, so such a check holds only where
    // no read came before it.
    std::map<std::pair<int, uint64_t>, uint8_t> memory;
    // Keyed by address alone, so an entry applies in every zone. The status must not be 0, which
    // means accepted.
    std::map<uint64_t, uint8_t> refused;  // address -> status byte
    // Leaves the stored memory as it is: the write succeeds and only the read back disagrees.
    std::map<uint64_t, uint8_t> readBackDiffers;  // what a read answers instead
    std::vector<Access> reads, writes;
    // The progress bar's percent as each transfer began (-1: no window).
    std::vector<int> percentAtWrite, percentAtRead;
    bool running = false;

    bool IsRunning() override { return running; }
    bool IsLocationFlagged(const DkLocation&) override { return false; }
    int16_t OnStart() override { return 0; }
    int16_t SetBreak(const TduBreakRequest&, uint32_t) override { return -1; }
    int16_t ClearBreak(const TduBreakRequest&, uint32_t) override { return -1; }
    int16_t ListBreakUsage(std::string&) override { return 0; }
    bool AccessKindCovers(int a, int b) const override { return a == b; }
    int16_t DoReset() override { return 0; }
    int16_t DoStep(int&) override { return 0; }
    int16_t DoGo(int&) override { return 0; }
    int16_t DoStop() override { return 0; }
    int16_t DoGetPc(DkLocation& out) override {
        out = DkLocation(3, 0);
        return 0;
    }
    int16_t DoSetExecLocation(const DkLocation&) override { return 0; }
    // Answers 0 even when bytes are refused; the refusal is only in the status array, from which
    // the base class makes its result. The array is filled without a null check, so the base must
    // supply one even when its own caller passed none.
    int16_t DoWriteMemory(const DkLocation& at, uint32_t length, const uint8_t* buffer, uint8_t* status) override {
        // Logged before the bytes are judged, so refused attempts appear in the list too.
        writes.push_back({at.GetZoneId(), at.GetAddress(), length});
        percentAtWrite.push_back(Percent());
        for (uint32_t i = 0; i < length; ++i) {
            auto r = refused.find(at.GetAddress() + i);
            // With 0x1002 refused by status 1, four bytes written at 0x1000 give the statuses 0,
            // 0, 1, 0, and the other three bytes are stored.
            status[i] = r == refused.end() ? 0 : r->second;
            if (!status[i]) memory[{at.GetZoneId(), at.GetAddress() + i}] = buffer[i];
        }
        return 0;
    }
    int16_t DoReadMemory(const DkLocation& at, uint32_t length, uint8_t* buffer, uint8_t* status) override {
        reads.push_back({at.GetZoneId(), at.GetAddress(), length});
        percentAtRead.push_back(Percent());
        for (uint32_t i = 0; i < length; ++i) {
            const uint64_t a = at.GetAddress() + i;
            auto d = readBackDiffers.find(a);
            // A forced answer wins over the stored byte; an address never written reads as 0.
            buffer[i] = d != readBackDiffers.end() ? d->second : memory[{at.GetZoneId(), a}];
            status[i] = 0;
        }
        return 0;
    }

private:
    // Sampled inside a transfer, so it shows the bar before that transfer is counted. Only the
    // first open modeless dialog is looked at.
    static int Percent() {
        std::vector<IfModelessView> open = IfOpenModelessDialogs();
        return open.empty() ? -1 : open[0].bars[kTdProgressBar].pos;
    }
};

// The tests call the base's ReadMemory, WriteMemory, Load and Download and watch what arrives at
// FakeTarget's DoReadMemory and DoWriteMemory. The difference between the two levels is what they
// check: accesses answered from the register block, trimmed, collected for later, or refused.
// Modes are set on a fresh driver before Load, because Load begins the phase in which writes are
// treated differently.
class DriverMemoryAccess : public ::testing::Test {
protected:
    // The kernel must know the zones, since the memory check translates zone numbers through it
    // and fails with -1 for an unknown one.
    void SetUp() override { ASSERT_TRUE(ResetDriverProcess(ProcessReset().WithZones())); }
    void TearDown() override {
        SettleDriverProcess();
        // Checked after the settling, so that kernel calls made while settling count as well.
        EXPECT_TRUE(k().MissingSlotCalls().empty());
    }
    // One instance serves the whole process, so its log and state carry over between tests unless
    // they are reset.
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
};

// Consecutive values make a shifted or reordered byte visible: Bytes(4, 0x10) gives 0x10, 0x11,
// 0x12, 0x13. The values wrap after 0xFF.
std::vector<uint8_t> Bytes(uint32_t n, uint8_t first = 1) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}

// --- statuses and the PC zone

TEST_F(DriverMemoryAccess, StatusesAreFilledBeforeTheAccess) {
    FakeTarget driver;  // no register block of its own
    uint8_t buffer[4] = {}, status[4] = {0, 0, 0, 0};
    // Block mode is on until the start: the PC zone is the block's, and
    // there is none.
    EXPECT_EQ(driver.ReadMemory(DkLocation(5, 0), 4, buffer, status), -1);
    // The array started as zeros, so the 0xFF values prove that it was filled although the access
    // failed.
    EXPECT_EQ(std::vector<uint8_t>(status, status + 4), std::vector<uint8_t>(4, 0xFF));
    EXPECT_EQ(driver.WriteMemory(DkLocation(5, 0), 2, buffer, nullptr), -1);
    // Both accesses fail inside the base class, before the target is asked.
    EXPECT_TRUE(driver.reads.empty());
    EXPECT_TRUE(driver.writes.empty());
}

TEST_F(DriverMemoryAccess, PcZoneFromTheRegisterBlockUntilBlockModeEnds) {
    // Address 0 of zone 5 is the first byte of this block, so a read of two bytes there must give
    // 0x34, 0x12.
    uint8_t block[8] = {0x34, 0x12, 0, 0, 0, 0, 0, 0};
    FakeTarget driver(block, sizeof block);
    uint8_t buffer[2] = {}, status[2] = {};
    EXPECT_EQ(driver.ReadMemory(DkLocation(5, 0), 2, buffer, status), 0);
    EXPECT_EQ(buffer[0], 0x34);
    EXPECT_EQ(buffer[1], 0x12);
    const uint8_t pc[2] = {0x78, 0x56};
    EXPECT_EQ(driver.WriteMemory(DkLocation(5, 0), 2, pc, nullptr), 0);
    // The write goes into the test's own array and marks the block dirty; the target sees nothing
    // of it.
    EXPECT_EQ(block[0], 0x78);
    EXPECT_TRUE(driver.BlockDirty());
    // Nine bytes do not fit the block of eight. The buffer here holds only two, so the length has
    // to be refused before anything is copied.
    EXPECT_EQ(driver.ReadMemory(DkLocation(5, 0), 9, buffer, nullptr), -1) << "past the block";
    // Above the highest block address the target answers.
    EXPECT_EQ(driver.ReadMemory(DkLocation(5, 0x10000001), 2, buffer, status), 0);
    // Only the read above the block's range got through; the earlier ones were answered from the
    // block.
    EXPECT_EQ(driver.reads.size(), 1u);
    // While the target runs, PC zone accesses answer 10 instead of using the block, for reads and
    // writes alike.
    driver.running = true;
    EXPECT_EQ(driver.ReadMemory(DkLocation(5, 0), 2, buffer, status), 10);
    EXPECT_EQ(driver.WriteMemory(DkLocation(5, 0), 2, pc, status), 10);
    driver.running = false;
    driver.SetBlockMode(false);
    // The same read that the block answered before now goes to the target, which raises the count
    // from 1 to 2.
    EXPECT_EQ(driver.ReadMemory(DkLocation(5, 0), 2, buffer, status), 0);
    EXPECT_EQ(driver.reads.size(), 2u);
}

// --- memory map

TEST_F(DriverMemoryAccess, ReadsAreTrimmedAtFlaggedEnds) {
    FakeTarget driver;
    driver.SetMemoryCheck(true);
    // Each byte holds the low byte of its address, so 0x102 holds 0x02 and the expected buffers
    // below can be read as offsets.
    for (uint64_t a = 0x100; a < 0x108; ++a) driver.memory[{1, a}] = static_cast<uint8_t>(a);
    struct Case {
        const char* what;
        Flagged flagged;
        // Without a status array the caller could not learn which bytes were left out. A trimmed
        // read then answers -1, even though the bytes in front of the flagged end were still read.
        bool statusArray;
        int16_t result;
        std::vector<uint8_t> statuses;
        std::vector<uint8_t> buffer;  // 0xEE: untouched
        std::vector<Access> reads;
    } cases[] = {
        {"first byte flagged: three bytes from address + 1 into buffer + 1",
         {{1, 0x100}}, true, 0, {1, 0, 0, 0}, {0xEE, 0x01, 0x02, 0x03}, {{1, 0x101, 3}}},
        {"both ends flagged", {{1, 0x100}, {1, 0x103}}, true, 0, {1, 0, 0, 1}, {0xEE, 0x01, 0x02, 0xEE},
         {{1, 0x101, 2}}},
        {"flagged end without a status array: the bytes in front are read", {{1, 0x103}}, false, -1, {},
         {0x00, 0x01, 0x02, 0xEE}, {{1, 0x100, 3}}},
        {"every byte flagged", {{1, 0x100}, {1, 0x101}, {1, 0x102}, {1, 0x103}}, true, -1, {1, 1, 1, 1},
         {0xEE, 0xEE, 0xEE, 0xEE}, {}},
        {"another zone's flags do not count", {{0, 0x100}}, true, 0, {0, 0, 0, 0}, {0x00, 0x01, 0x02, 0x03},
         {{1, 0x100, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        driver.SetMemoryMap(new FlagMap(c.flagged));
        // All cases share one driver, so the log of the previous case has to go before the reads
        // are counted.
        driver.reads.clear();
        // Marker values: a buffer byte that was skipped keeps 0xEE, while 0x55 must vanish from
        // the whole status array, because flagged bytes get 1 and read ones 0.
        std::vector<uint8_t> buffer(4, 0xEE), status(4, 0x55);
        EXPECT_EQ(driver.ReadMemory(DkLocation(1, 0x100), 4, buffer.data(), c.statusArray ? status.data() : nullptr),
                  c.result);
        if (c.statusArray) {
            EXPECT_EQ(status, c.statuses);
        }
        EXPECT_EQ(buffer, c.buffer);
        // Fatal on a mismatch, because the loop below indexes both lists.
        ASSERT_EQ(driver.reads.size(), c.reads.size());
        for (size_t i = 0; i < c.reads.size(); ++i) {
            EXPECT_EQ(driver.reads[i].address, c.reads[i].address);
            EXPECT_EQ(driver.reads[i].length, c.reads[i].length);
        }
    }
}

TEST_F(DriverMemoryAccess, WritesAreTrimmedAndAFullyFlaggedWriteAnswersTheMapCheck) {
    FakeTarget driver;
    driver.SetMemoryCheck(true);
    driver.SetMemoryMap(new FlagMap(Flagged{{1, 0x200}}));
    const std::vector<uint8_t> data = Bytes(4);
    std::vector<uint8_t> status(4);
    // The write answers 0 although one byte was left out; only the first status tells the caller
    // so.
    EXPECT_EQ(driver.WriteMemory(DkLocation(1, 0x200), 4, data.data(), status.data()), 0);
    EXPECT_EQ(status, (std::vector<uint8_t>{1, 0, 0, 0}));
    ASSERT_EQ(driver.writes.size(), 1u);
    EXPECT_EQ(driver.writes[0].address, 0x201u);
    // The first data byte, 1, belonged to the flagged 0x200 and was dropped. Address 0x201 must
    // therefore hold the second, 2.
    EXPECT_EQ(driver.memory[std::make_pair(1, uint64_t{0x201})], 2) << "the data moved with the address";
    // Asked with count, since the index operator would create the entry it looks for.
    EXPECT_EQ(driver.memory.count({1, 0x200}), 0u);

    // Nothing left to write: the map check's status (0) stands and the
    // caller's status shows the byte not written; without a status array
    // of the caller's the write fails.
    driver.writes.clear();
    // The previous write left a 1 here, so the value is changed to show that the next write sets
    // it again.
    status[0] = 0x77;
    EXPECT_EQ(driver.WriteMemory(DkLocation(1, 0x200), 1, data.data(), status.data()), 0);
    EXPECT_EQ(status[0], 1);
    EXPECT_EQ(driver.WriteMemory(DkLocation(1, 0x200), 1, data.data(), nullptr), -1);
    EXPECT_TRUE(driver.writes.empty());
}

TEST_F(DriverMemoryAccess, MapCheckIsOffUntilTheOptionsTurnItOn) {
    FakeTarget driver;
    driver.SetMemoryMap(new FlagMap(Flagged{{1, 0x100}}));
    uint8_t buffer[2], status[2];
    EXPECT_EQ(driver.ReadMemory(DkLocation(1, 0x100), 2, buffer, status), 0);
    // With the check off the flag has no effect, and the byte counts as read.
    EXPECT_EQ(status[0], 0);
    // A zone the kernel does not know cannot be translated: -1.
    driver.SetMemoryCheck(true);
    EXPECT_EQ(driver.ReadMemory(DkLocation(42, 0x100), 2, buffer, status), -1);
    // Still the one read from before: the unknown zone stopped the second access ahead of the
    // target.
    EXPECT_EQ(driver.reads.size(), 1u);
}

TEST_F(DriverMemoryAccess, MapLoadPhaseOnlyWarnsAboutFlaggedEnds) {
    FakeTarget driver;
    driver.SetMemoryCheck(true);
    driver.SetMemoryMap(new FlagMap(Flagged{{1, 0x103}}));
    // Load starts the phase in which a flagged end brings a warning instead of trimming.
    ASSERT_EQ(driver.Load("app.ihx"), 0);
    uint8_t buffer[4], status[4];
    testing::internal::CaptureStderr();
    EXPECT_EQ(driver.ReadMemory(DkLocation(1, 0x100), 4, buffer, status), 0);
    // The warning gives the whole range asked for, 0x100 to 0x103, although only 0x103 is flagged.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: Reading outside defined memory zone, XDATA, at 0x000100 - 0x000103.\nCompare the memory "
              "definitions (ddf file) with the linker command file.\n");
    ASSERT_EQ(driver.reads.size(), 1u);
    EXPECT_EQ(driver.reads[0].length, 4u) << "nothing trimmed";
}

// --- the load image

TEST_F(DriverMemoryAccess, LoadTimeWritesBecomeImageRecords) {
    // What a record should look like; pieces is the number of writes that were joined into it.
    struct Record {
        int zone;
        uint32_t start;
        int length, pieces;
    };
    // A write joins the last record if it has the same zone, starts at the address right behind it
    // and keeps the total within 512 bytes. So 200 + 300 = 500 share a record from 0x1000, while
    // 300 + 300 = 600 need two. In the gap case the first write ends at 0x74, not 0x80; in the
    // zone case the address follows on but the zone differs. A single write of 1100 bytes is cut
    // into 512 + 512 + 76.
    struct Case {
        const char* what;
        std::vector<Access> writes;
        std::vector<Record> records;
    } cases[] = {
        {"300 + 300 exceed a record", {{3, 0x1000, 300}, {3, 0x112C, 300}},
         {{3, 0x1000, 300, 1}, {3, 0x112C, 300, 1}}},
        {"200 + 300 share one", {{3, 0x1000, 200}, {3, 0x10C8, 300}}, {{3, 0x1000, 500, 2}}},
        {"one long write is cut", {{3, 0, 1100}}, {{3, 0, 512, 1}, {3, 0x200, 512, 1}, {3, 0x400, 76, 1}}},
        {"three small writes in a row", {{3, 0, 10}, {3, 10, 10}, {3, 20, 10}}, {{3, 0, 30, 3}}},
        {"a gap starts a record", {{3, 0x10, 100}, {3, 0x80, 100}}, {{3, 0x10, 100, 1}, {3, 0x80, 100, 1}}},
        {"another zone starts a record", {{3, 0x10, 100}, {1, 0x74, 100}}, {{3, 0x10, 100, 1}, {1, 0x74, 100, 1}}},
        {"a full record is not extended", {{3, 0, 512}, {3, 0x200, 1}}, {{3, 0, 512, 1}, {3, 0x200, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTarget driver;
        driver.SetImageMode(true);
        ASSERT_EQ(driver.Load("app.ihx"), 0);
        uint32_t total = 0;
        for (const Access& w : c.writes) {
            const std::vector<uint8_t> data = Bytes(w.length, static_cast<uint8_t>(w.address));
            // Starts as 0x77, so the zeros expected below must have been written by the driver,
            // although the target has not seen the bytes yet.
            std::vector<uint8_t> status(w.length, 0x77);
            EXPECT_EQ(driver.WriteMemory(DkLocation(w.zone, w.address), w.length, data.data(), status.data()), 0);
            EXPECT_EQ(status, std::vector<uint8_t>(w.length, 0)) << "every byte was taken";
            total += w.length;
        }
        EXPECT_TRUE(driver.writes.empty()) << "nothing reaches the target during the load";
        // Bytes are counted as they were written, however they are joined or cut into records.
        EXPECT_EQ(driver.BytesWrittenDuringLoad(), total);
        EXPECT_EQ(driver.ImageBytes(), static_cast<int32_t>(total));
        const auto& records = driver.ImageRecords();
        ASSERT_EQ(records.size(), c.records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].zone, c.records[i].zone) << i;
            EXPECT_EQ(records[i].start, c.records[i].start) << i;
            EXPECT_EQ(records[i].length, c.records[i].length) << i;
            EXPECT_EQ(records[i].pieces, c.records[i].pieces) << i;
            // The address a following write must start at to join: 0x1000 with 500 bytes gives
            // 0x11F4.
            EXPECT_EQ(records[i].next, records[i].start + static_cast<uint32_t>(records[i].length)) << i;
            EXPECT_EQ(records[i].data.size(), static_cast<size_t>(records[i].length)) << i;
        }
    }
}

TEST_F(DriverMemoryAccess, ImageRecordsHoldTheBytesInOrder) {
    FakeTarget driver;
    driver.SetImageMode(true);
    ASSERT_EQ(driver.Load("app.ihx"), 0);
    const std::vector<uint8_t> a = Bytes(3, 0x10), b = Bytes(2, 0x20);
    ASSERT_EQ(driver.WriteMemory(DkLocation(3, 0x40), 3, a.data(), nullptr), 0);
    // 0x40 plus three bytes is 0x43, so this write continues the record and its bytes are
    // appended.
    ASSERT_EQ(driver.WriteMemory(DkLocation(3, 0x43), 2, b.data(), nullptr), 0);
    ASSERT_EQ(driver.ImageRecords().size(), 1u);
    EXPECT_EQ(driver.ImageRecords()[0].data, (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x20, 0x21}));
}

TEST_F(DriverMemoryAccess, SuppressedDownloadDropsLoadTimeWrites) {
    // Suppressing the download alone lets the write succeed and throws the data away. With verify
    // all the bytes are still needed for comparison, and only image mode has a place to keep them.
    struct Case {
        bool verifyAll, imageMode;
        int16_t result;
        size_t records, targetWrites;
    } cases[] = {
        {false, true, 0, 0, 0},   // dropped
        {true, true, 0, 1, 0},    // kept for the verification
        {false, false, 0, 0, 0},  // dropped
        {true, false, -1, 0, 0},  // outside image mode a suppressed write fails
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.verifyAll << c.imageMode);
        FakeTarget driver;
        driver.SetImageMode(c.imageMode);
        driver.SetSuppressDownload(true);
        driver.SetVerifyAll(c.verifyAll);
        ASSERT_EQ(driver.Load("app.ihx"), 0);
        const std::vector<uint8_t> data = Bytes(8);
        EXPECT_EQ(driver.WriteMemory(DkLocation(3, 0), 8, data.data(), nullptr), c.result);
        EXPECT_EQ(driver.ImageRecords().size(), c.records);
        EXPECT_EQ(driver.writes.size(), c.targetWrites);
        // The count rises in every row, including those where the data is dropped or the write
        // fails.
        EXPECT_EQ(driver.BytesWrittenDuringLoad(), 8u);
    }
}

TEST_F(DriverMemoryAccess, RefusedLoadTimeWriteIsFatal) {
    struct Case {
        uint8_t status;
        const char* reason;
    } cases[] = {{1, "because there is no memory at that location."},
                 {4, "because the memory at that location is protected."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // The session error outlives the driver, so the one from the first case must be cleared
        // before the second runs.
        DbuClearSessionError();
        FakeTarget driver;
        // The third of the four bytes written from 0x1000; the message must name this address and
        // not the start of the write.
        driver.refused[0x1002] = c.status;
        ASSERT_EQ(driver.Load("app.ihx"), 0);
        const std::vector<uint8_t> data = Bytes(4);
        testing::internal::CaptureStderr();
        bool fatal = false;
        // The exception is caught here so that the capture of stderr can be ended and its text
        // compared.
        try {
            driver.WriteMemory(DkLocation(3, 0x1000), 4, data.data(), nullptr);
        } catch (const DbuErrorException& e) {
            // A fatal error, unlike the quiet abort with which a failed download ends.
            fatal = e.Code() == DbuErrorException::kFatal;
        }
        EXPECT_TRUE(fatal);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Fatal error: Unable to load program code into the memory location at address 0x1002\n") +
                      c.reason + " \n\nSession aborted!\n");
        int16_t word = 0;
        // The word starts at 0, so the -4 checked next can only come from this call.
        EXPECT_TRUE(DbuTakeSessionError(word, false));
        EXPECT_EQ(word, -4);
    }
}

TEST_F(DriverMemoryAccess, RefusedWriteOutsideTheLoadIsAPlainFailure) {
    FakeTarget driver;
    driver.refused[0x1002] = 1;
    const std::vector<uint8_t> data = Bytes(4);
    std::vector<uint8_t> status(4);
    // With no status array the caller could not see the refused byte, so the whole write answers
    // -1.
    EXPECT_EQ(driver.WriteMemory(DkLocation(3, 0x1000), 4, data.data(), nullptr), -1);
    EXPECT_EQ(driver.WriteMemory(DkLocation(3, 0x1000), 4, data.data(), status.data()), 0)
        << "the caller reads the statuses";
    EXPECT_EQ(status, (std::vector<uint8_t>{0, 0, 1, 0}));
    // During the load the caller's own array is not a load error either.
    ASSERT_EQ(driver.Load("app.ihx"), 0);
    // The same refusal that is fatal during a load when no status array is passed. A caller with
    // its own array gets 0 and has to look at the statuses itself.
    EXPECT_EQ(driver.WriteMemory(DkLocation(3, 0x1000), 4, data.data(), status.data()), 0);
    int16_t word = 0;
    EXPECT_FALSE(DbuTakeSessionError(word, false));
}

TEST_F(DriverMemoryAccess, VerifyAllReadsLoadTimeWritesBackOutsideImageMode) {
    FakeTarget driver;
    driver.SetVerifyAll(true);
    // Address 0x11 is the second byte of the write at 0x10: 0x02 is sent and 0x00 comes back.
    driver.readBackDiffers[0x11] = 0x00;
    ASSERT_EQ(driver.Load("app.ihx"), 0);
    // Resetting the kernel and attaching it again after Load keeps the log compared below to the
    // lines of the two writes.
    k().Reset();
    ASSERT_EQ(DkAttachKernel(k().Table()), 0);
    const uint8_t data[3] = {0x01, 0x02, 0x03};
    testing::internal::CaptureStderr();
    // A difference found during the load is only reported; the write still answers 0. Writing
    // twice shows that the log gets a line each time while the warning on stderr comes once.
    EXPECT_EQ(driver.WriteMemory(DkLocation(1, 0x10), 3, data, nullptr), 0);
    EXPECT_EQ(driver.WriteMemory(DkLocation(1, 0x10), 3, data, nullptr), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    const vkernel::LogLine line{1, "Verify error at address 0x11. Value should be 0x02  but is 0x00."};
    EXPECT_EQ(k().LogLines(), (std::vector<vkernel::LogLine>{line, line}));
    EXPECT_EQ(err,
              "Warning: One or more verification errors have been found, see Debug Log window for more "
              "information.\n")
        << "once in the library's life";
}

// --- the generic download

// What the load collected reaches the target only at the download, through
// the driver's own memory write: image records in load order, download
// buffer writes in address order.
TEST_F(DriverMemoryAccess, TheGenericDownloadSendsWhatTheLoadCollected) {
    // The load writes zone 1 at 0x200, then zone 3 at 0x100 and at 0x40. Image records keep that
    // order. The buffer sorts within a zone, so 0x40 moves ahead of 0x100, but zone 1 still goes
    // first despite its higher address.
    struct Case {
        const char* what;
        bool bufferMode;
        std::vector<Access> sent;
    } cases[] = {
        {"image records", false, {{1, 0x200, 4}, {3, 0x100, 2}, {3, 0x40, 3}}},
        {"download buffer", true, {{1, 0x200, 4}, {3, 0x40, 3}, {3, 0x100, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Using the access lock must not change what is sent or in which order.
        for (bool lock : {false, true}) {
            FakeTarget driver;
            driver.SetUsesAccessLock(lock);
            if (c.bufferMode)
                driver.SetDownloadBufferMode(true);
            else
                driver.SetImageMode(true);
            ASSERT_EQ(driver.Load("app.ihx"), 0);
            const std::vector<uint8_t> a = Bytes(4, 0x10), b = Bytes(2, 0x20), d = Bytes(3, 0x30);
            ASSERT_EQ(driver.WriteMemory(DkLocation(1, 0x200), 4, a.data(), nullptr), 0);
            ASSERT_EQ(driver.WriteMemory(DkLocation(3, 0x100), 2, b.data(), nullptr), 0);
            ASSERT_EQ(driver.WriteMemory(DkLocation(3, 0x40), 3, d.data(), nullptr), 0);
            EXPECT_TRUE(driver.writes.empty()) << "nothing reaches the target during the load";
            // Each mode fills only its own store: the records stay empty in buffer mode, and there
            // is no buffer in image mode.
            EXPECT_EQ(driver.ImageRecords().empty(), c.bufferMode);
            EXPECT_EQ(driver.DownloadBuffer() != nullptr, c.bufferMode);
            ASSERT_EQ(driver.Download(nullptr), 0);
            ASSERT_EQ(driver.writes.size(), c.sent.size());
            for (size_t i = 0; i < c.sent.size(); ++i) {
                EXPECT_EQ(driver.writes[i].zone, c.sent[i].zone) << i;
                EXPECT_EQ(driver.writes[i].address, c.sent[i].address) << i;
                EXPECT_EQ(driver.writes[i].length, c.sent[i].length) << i;
            }
            // The last byte of each write is checked, which shows that the full lengths arrived:
            // 0x10 + 3, 0x20 + 1 and 0x30 + 2.
            EXPECT_EQ((driver.memory[{1, 0x203}]), 0x13);
            EXPECT_EQ((driver.memory[{3, 0x101}]), 0x21);
            EXPECT_EQ((driver.memory[{3, 0x42}]), 0x32);
        }
    }
}

// A byte the target refuses fails the download: the session ends quietly.
TEST_F(DriverMemoryAccess, ARefusedByteFailsTheGenericDownload) {
    FakeTarget driver;
    driver.SetImageMode(true);
    ASSERT_EQ(driver.Load("app.ihx"), 0);
    const std::vector<uint8_t> a = Bytes(4);
    ASSERT_EQ(driver.WriteMemory(DkLocation(1, 0x200), 4, a.data(), nullptr), 0);
    // Set after the write above, which image mode only collected; the refusal is met when Download
    // sends the record.
    driver.refused[0x202] = 1;
    EXPECT_THROW(driver.Download(nullptr), DbuErrorException);
    EXPECT_EQ((driver.memory.count({1, 0x202})), 0u);
}

// With verify all, what the download buffer sent is read back and compared:
// a difference fails the download as it does for image records.
TEST_F(DriverMemoryAccess, VerifyAllComparesWhatTheDownloadBufferSent) {
    for (bool differs : {false, true}) {
        SCOPED_TRACE(differs ? "a byte differs" : "all bytes agree");
        // Each round starts from a reset process, so the log lines compared at its end are its
        // own.
        ASSERT_TRUE(ResetDriverProcess(ProcessReset().WithZones()));
        FakeTarget driver;
        driver.SetDownloadBufferMode(true);
        driver.SetVerifyAll(true);
        ASSERT_EQ(driver.Load("app.ihx"), 0);
        const std::vector<uint8_t> a = Bytes(4, 0x10), b = Bytes(2, 0x20);
        // Zone 3 is written first but sent second, so the reads expected below also show that the
        // check follows the order of sending.
        ASSERT_EQ(driver.WriteMemory(DkLocation(3, 0x100), 2, b.data(), nullptr), 0);
        ASSERT_EQ(driver.WriteMemory(DkLocation(1, 0x200), 4, a.data(), nullptr), 0);
        // The second byte of the zone 3 write, sent as 0x21. The verification should find 0x99 in
        // its place.
        if (differs) driver.readBackDiffers[0x101] = 0x99;
        testing::internal::CaptureStderr();
        bool aborted = false;
        try {
            // If the bytes differ, Download throws and this comparison is never made; the flag set
            // in the handler covers that path.
            EXPECT_EQ(driver.Download(nullptr), 0);
        } catch (const DbuErrorException& e) {
            EXPECT_EQ(e.Code(), DbuErrorException::kQuietAbort);
            aborted = true;
        }
        // The text is not compared, but the capture must end here, because the framework allows
        // only one at a time and the next round starts another.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(aborted, differs);
        ASSERT_EQ(driver.reads.size(), 2u) << "each write read back";
        EXPECT_EQ(driver.reads[0].zone, 1);
        EXPECT_EQ(driver.reads[0].address, 0x200u);
        EXPECT_EQ(driver.reads[0].length, 4u);
        EXPECT_EQ(driver.reads[1].zone, 3);
        EXPECT_EQ(driver.reads[1].address, 0x100u);
        const std::vector<vkernel::LogLine> expected =
            differs ? std::vector<vkernel::LogLine>{{1, "Verify error at address 0x101. Value should be 0x21  but is "
                                                        "0x99."}}
                    : std::vector<vkernel::LogLine>{};
        EXPECT_EQ(k().LogLines(), expected);
    }
}

// The bytes processed are the position of the pass under way: the load's
// own writes against the expected bytes, then the generic download and the
// verification each from 0 against the image total (doubled for the two).
TEST_F(DriverMemoryAccess, BytesProcessedMoveTheProgressOfEachPass) {
    // Resets again, now in GUI mode, so that there is a progress window for FakeTarget to sample.
    ASSERT_TRUE(ResetDriverProcess(ProcessReset().WithZones().InGuiMode()));
    ProgressSetWaitHook(&NoProgressWait);
    const std::string file = (PrivateTestFolder("bytes_processed") / "p.ihx").string();
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fwrite(std::string(400, 'x').data(), 1, 400, f);  // 300 bytes expected a pass
    // Closed before Load so that the full 400 bytes are on disk when the expected size is worked
    // out.
    std::fclose(f);
    const std::vector<uint8_t> data = Bytes(60);
    {
        SCOPED_TRACE("load-time writes outside image mode, verified");
        FakeTarget driver;
        driver.SetVerifyAll(true);
        ASSERT_EQ(driver.Load(file.c_str()), 0);
        // 300 bytes to write and, with verify all, another 300 to read back.
        ASSERT_EQ(driver.ExpectedBytes(), 600);
        ASSERT_EQ(driver.WriteMemory(DkLocation(1, 0), 30, data.data(), nullptr), 0);
        EXPECT_EQ(driver.BytesProcessed(), 60) << "written and read back";
        ASSERT_EQ(driver.WriteMemory(DkLocation(1, 30), 60, data.data(), nullptr), 0);
        // The second write adds 60 written and 60 read back to the 60 from before.
        EXPECT_EQ(driver.BytesProcessed(), 180);
        // Sampled as each write begins: nothing processed yet, then 60 of 600, which is 10
        // percent.
        EXPECT_EQ(driver.percentAtWrite, (std::vector<int>{0, 10}));
        // Outside image mode the data went out during the load, and the download still answers 0.
        ASSERT_EQ(driver.Download(nullptr), 0);
    }
    {
        SCOPED_TRACE("the generic download and its verification");
        FakeTarget driver;
        driver.SetImageMode(true);
        driver.SetVerifyAll(true);
        ASSERT_EQ(driver.Load(file.c_str()), 0);
        ASSERT_EQ(driver.WriteMemory(DkLocation(1, 0x100), 20, data.data(), nullptr), 0);
        ASSERT_EQ(driver.WriteMemory(DkLocation(3, 0x100), 30, data.data(), nullptr), 0);
        ASSERT_EQ(driver.Download(nullptr), 0);
        // 20 + 30 bytes were collected; the total is doubled because they are sent once and read
        // back once.
        EXPECT_EQ(driver.ImageBytes(), 100);
        EXPECT_EQ(driver.percentAtWrite, (std::vector<int>{0, 20}));
        // At the first read the bar still shows the end of the sending, 50 of 100. The
        // verification then counts from 0, so the second read begins after 20 bytes, at 20
        // percent.
        EXPECT_EQ(driver.percentAtRead, (std::vector<int>{50, 20})) << "the verification starts at 0 again";
        // The position within the verification pass, 20 + 30, and not the sum of both passes.
        EXPECT_EQ(driver.BytesProcessed(), 50);
    }
    // Removes the folder made for this test together with the file in it.
    std::filesystem::remove_all(std::filesystem::path(file).parent_path());
}

}  // namespace
