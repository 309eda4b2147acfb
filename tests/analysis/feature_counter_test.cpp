// Target features with their clients, and the execution counters.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/dbu_execution_counters.h"
#include "analysis/dbu_feature.h"
#include "tests/analysis/fake_feature.h"

namespace {

// Activate answers whether the feature is on afterwards, not whether this client is active. That
// is why switching a off still gives true while b holds the feature.
TEST(Feature, IsOnFromTheFirstActiveClientToTheLast) {
    FakeFeature feature;
    DbuFeatureClient a("FAKE", "A", "a"), b("FAKE", "B", "b");
    EXPECT_TRUE(a.Activate(true));
    EXPECT_TRUE(b.Activate(true));
    EXPECT_EQ(feature.calls, std::vector<bool>{true}) << "switched on once";
    EXPECT_TRUE(a.Activate(false)) << "b keeps it on";
    EXPECT_TRUE(feature.IsActive());
    EXPECT_FALSE(b.Activate(false));
    // The exact list of calls compared next holds a single false, so the repeated deactivation did
    // not reach Enable again.
    EXPECT_FALSE(b.Activate(false)) << "a second deactivation changes nothing";
    EXPECT_EQ(feature.calls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(feature.IsActive());
}

TEST(Feature, WithoutAManagerNothingActivates) {
    DbuFeatureClient client("NONE", "C", "c");
    // With no manager for the key the request is refused and not remembered, so a manager created
    // later finds no active client to count.
    EXPECT_FALSE(client.Activate(true));
    EXPECT_FALSE(client.IsActive());
    // A manager created later starts with the row inactive.
    FakeFeature late("NONE");
    EXPECT_FALSE(client.IsActive());
    EXPECT_EQ(late.ActiveClients(), 0);
    EXPECT_TRUE(client.Activate(true));
    EXPECT_TRUE(client.IsActive());
    EXPECT_FALSE(client.Activate(false));
}

TEST(Feature, RowsWithoutClientObjectsActivateByName) {
    FakeFeature feature;
    EXPECT_FALSE(ActivateFeatureClient("FAKE", "ROW", true)) << "no such row";
    // The null argument is the place of the client object: the row exists by key and name alone,
    // and ActivateFeatureClient finds it by these two.
    DbuRegisterFeatureRow("FAKE", "ROW", nullptr, "row");
    EXPECT_TRUE(ActivateFeatureClient("FAKE", "ROW", true));
    EXPECT_FALSE(ActivateFeatureClient("FAKE", "ROW", false));
    DbuEraseFeatureRow("FAKE", "ROW");
    EXPECT_FALSE(DbuFeatureRowExists("FAKE", "ROW"));
}

TEST(Feature, AClientThatGoesWhileActiveLetsGoOfTheFeature) {
    FakeFeature feature;
    {
        // The inner scope destroys the client while the manager lives on. The false recorded in
        // the calls can therefore come from the client's destructor alone.
        DbuFeatureClient client("FAKE", "GONE", "gone");
        ASSERT_TRUE(client.Activate(true));
    }
    EXPECT_FALSE(feature.IsActive());
    EXPECT_EQ(feature.calls, (std::vector<bool>{true, false}));
}

TEST(Feature, AReplacedManagerDoesNotUnregisterItsSuccessor) {
    // Allocated on the heap so that it can be deleted while its successor is still registered. A
    // destructor that erased the key without checking whose entry it is would make the last lookup
    // fail.
    auto* first = new FakeFeature("SWAP");
    FakeFeature second("SWAP");
    EXPECT_EQ(FindFeatureManager("SWAP"), &second);
    delete first;
    EXPECT_EQ(FindFeatureManager("SWAP"), &second);
}

TEST(Feature, StatusRowsListTheClientsInNameOrder) {
    FakeFeature feature;
    // b is constructed before a, so an order of creation would put "second" first; the expected
    // order follows the names A and B.
    DbuFeatureClient b("FAKE", "B", "second"), a("FAKE", "A", "first");
    a.Activate(true);
    std::vector<DbuFeatureStatusRow> rows;
    EXPECT_EQ(feature.AppendStatus(rows), 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, "first");
    EXPECT_TRUE(rows[0].active);
    EXPECT_EQ(rows[1].text, "second");
    EXPECT_FALSE(rows[1].active);
    a.Activate(false);
}

// --- execution counters

std::vector<uint32_t> Counts(const DbuExecutionCounters& c, uint64_t start, uint32_t n) {
    // The filler differs from every count expected in these tests, so an element that ReadCounts
    // leaves unwritten is noticed.
    std::vector<uint32_t> out(n, 0xDEAD);
    EXPECT_EQ(c.ReadCounts(start, n, out.data()), 0);
    return out;
}

TEST(ExecutionCounters, BlocksAreAlignedRangesOf4096) {
    DbuExecutionCounters c;
    EXPECT_EQ(c.BlockCount(), 1u) << "[0, 4096) from the start";
    // The block is the address divided by 4096: 4096 and 8191 both give 1, while 8192 gives 2 and
    // needs a new block.
    c.Increment(4096);
    EXPECT_EQ(c.BlockCount(), 2u);
    c.Increment(8191);
    EXPECT_EQ(c.BlockCount(), 2u) << "still [4096, 8192)";
    c.Increment(8192);
    EXPECT_EQ(c.BlockCount(), 3u);
    c.Increment(5);
    EXPECT_EQ(Counts(c, 4095, 2), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(Counts(c, 8191, 2), (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(Counts(c, 5, 1), std::vector<uint32_t>{1});
}

TEST(ExecutionCounters, ReadsAcrossAMissingBlockAsZeros) {
    DbuExecutionCounters c;
    // Address 4090 is counted once, 4091 twice, and so on up to six times for 4095, so a shifted
    // read would show.
    for (uint64_t a = 4090; a < 4096; ++a)
        for (uint64_t n = 0; n <= a - 4090; ++n) c.Increment(a);
    EXPECT_EQ(Counts(c, 4090, 12), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}));
    c.Increment(12288);
    // 4094 + 8195 - 1 = 12288. The read starts in the first block, crosses the two missing blocks
    // from 4096 to 12287 and ends on the first address of the next.
    const std::vector<uint32_t> across = Counts(c, 4094, 8195);  // up to 12288
    EXPECT_EQ(across.front(), 5u);
    EXPECT_EQ(across[2], 0u);
    EXPECT_EQ(across.back(), 1u) << "the block after the gap is read too";
}

TEST(ExecutionCounters, TheAllOnesAddressReadsTheHighestCount) {
    DbuExecutionCounters c;
    for (int i = 0; i < 3; ++i) c.Increment(0x20);
    c.Increment(0x30);
    // Three counts are requested but one is written: the sevens behind it must survive.
    std::vector<uint32_t> out = {7, 7, 7};
    EXPECT_EQ(c.ReadCounts(DbuExecutionCounters::kHighestCountAddress, 3, out.data()), 0);
    EXPECT_EQ(out, (std::vector<uint32_t>{3, 7, 7}));
}

TEST(ExecutionCounters, CoverageMarksExecutedAddresses) {
    DbuExecutionCounters c;
    c.Increment(0x10);
    c.Increment(0x10);
    // The filler 9 is neither answer. An address executed twice still reads as 1, since coverage
    // is a mark and not a count.
    std::vector<uint8_t> out(3, 9);
    EXPECT_EQ(c.ReadCoverage(0x0F, 3, out.data()), 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 0}));
}

TEST(ExecutionCounters, ClearZeroesCountsAndTheHighestButKeepsBlocks) {
    DbuExecutionCounters c;
    c.Increment(0x10);
    c.Increment(0x5000);
    c.Clear();
    EXPECT_EQ(c.HighestCount(), 0u);
    EXPECT_EQ(c.BlockCount(), 2u);
    EXPECT_EQ(Counts(c, 0x10, 1), std::vector<uint32_t>{0});
    EXPECT_EQ(Counts(c, 0x5000, 1), std::vector<uint32_t>{0});
}

TEST(ExecutionCounters, TheTopOfTheAddressSpaceNeitherWrapsNorOverruns) {
    DbuExecutionCounters c;
    // One below the all-ones address, because that one is reserved for reading the highest count.
    const uint64_t top = ~uint64_t(0) - 1;
    c.Increment(top);
    EXPECT_EQ(Counts(c, top - 1, 2), (std::vector<uint32_t>{0, 1}));
    // A read of four from top that wrapped would reach address 0 at its third element and find
    // this count there.
    c.Increment(0);
    std::vector<uint32_t> out(4, 9);
    EXPECT_EQ(c.ReadCounts(top, 4, out.data()), 0);
    EXPECT_EQ(out, (std::vector<uint32_t>{1, 0, 0, 0})) << "nothing is read from address 0 again";
}

// A counting thread (trace buffer or sampling worker) and the host reading
// and clearing at once: every count is kept, and nothing tears.
TEST(ExecutionCountersSampling, CountingWhileTheHostReadsKeepsEveryCount) {
    DbuExecutionCounters counters;
    constexpr int kCounts = 20000;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // New blocks are made while the host reads.
        for (int i = 0; i < kCounts; ++i) counters.Increment(uint64_t(i % 5) * DbuExecutionCounters::kBlockSize + 7);
        done = true;
    });
    std::vector<uint32_t> row(16);
    while (!done) {
        counters.ReadCounts(7, 16, row.data());
        // A loose bound that holds at every moment of the run, whichever counts the worker has
        // made so far.
        EXPECT_LE(counters.HighestCount(), uint32_t(kCounts));
    }
    // The totals are read after the join, when no count can still be under way.
    worker.join();
    uint64_t total = 0;
    for (uint64_t b = 0; b < 5; ++b) {
        uint32_t count = 0;
        counters.ReadCounts(b * DbuExecutionCounters::kBlockSize + 7, 1, &count);
        total += count;
    }
    EXPECT_EQ(total, uint64_t(kCounts));
    EXPECT_EQ(counters.BlockCount(), 5u);
}

TEST(CounterStore, ZonesWithoutCountersAnswerMinusOne) {
    DbuCounterStore store;
    uint32_t count = 5;
    uint8_t byte = 5;
    EXPECT_EQ(store.ReadCounts(DkLocation(3, 0), 1, &count), -1);
    EXPECT_EQ(store.ReadCoverage(DkLocation(3, 0), 1, &byte), -1);
    // The first call creates the counters of zone 3 and the second must return the same object, or
    // counts would be split between two.
    EXPECT_EQ(store.GetOrCreateCounters(3), store.GetOrCreateCounters(3));
    store.FindCounters(3)->Increment(0);
    EXPECT_EQ(store.ReadCounts(DkLocation(3, 0), 1, &count), 0);
    EXPECT_EQ(count, 1u);
    // ClearAll zeroes the counts but keeps the zone's counters, so the read still answers 0 and
    // not -1.
    store.ClearAll();
    EXPECT_EQ(store.ReadCounts(DkLocation(3, 0), 1, &count), 0);
    EXPECT_EQ(count, 0u);
}

}  // namespace
