// Profilers: counting, finishing, the percentage texts, row cells, report
// lines and sort orders.
#include <algorithm>
#include <memory>
#include <sstream>

#include "analysis/dbu_profiler.h"
#include "tests/analysis/profiling_fixture.h"

namespace {

// The text is at least five characters wide, so 1 of 300 gives " 0.33" with a leading blank, while
// "100.00" needs six and is not cut. Values above the total are not clamped: 2 of 1 gives
// "200.00". The pair of largest 64-bit values would go wrong if the value were multiplied by 100
// as an integer, since that product overflows.
TEST(PercentText, TwoDecimalsRightAlignedInFiveOrDashForNoTotal) {
    struct Case {
        uint64_t value, total;
        const char* text;
    } cases[] = {{1, 3, "33.33"},  {3, 3, "100.00"}, {0, 3, " 0.00"},
                 {1, 300, " 0.33"}, {5, 0, "-"},      {0, 0, "-"},
                 {1, 20, " 5.00"},  {2, 1, "200.00"}, {~0ull, ~0ull, "100.00"}};
    for (const Case& c : cases) EXPECT_EQ(DbuPercentText(c.value, c.total), c.text) << c.value << "/" << c.total;
}

// With the flag set, the cell starts with the unscaled fraction in double braces, followed by the
// usual percentage text: 1 of 4 gives 0.25, then 25.00. A zero total yields the bare dash without
// braces, whatever the flag.
TEST(PercentText, GraphCellsCarryTheFractionForTheBar) {
    EXPECT_EQ(DbuPercentCell(1, 4, true), "{{0.25}}25.00");
    EXPECT_EQ(DbuPercentCell(1, 3, true), "{{0.333333}}33.33");
    EXPECT_EQ(DbuPercentCell(1, 4, false), "25.00");
    EXPECT_EQ(DbuPercentCell(1, 0, true), "-") << "no division by a zero total";
}

class ProfilerTest : public ProfilingFixture {
protected:
    // Both functions have to be registered before the table is built, because the records are
    // looked up from that table by name. A name that is not found leaves its pointer null, and the
    // assertion then keeps the test body from running.
    void SetUp() override {
        ProfilingFixture::SetUp();
        Function("main", 0x100);
        Function("f", 0x200);
        DbuBuildFunctionTable();
        std::vector<DbuFunctionRecord*> records;
        DbuListRecords(records);
        for (DbuFunctionRecord* r : records) {
            if (r->GetQualifiedNameText() == "main") main = r;
            if (r->GetQualifiedNameText() == "f") f = r;
        }
        root = DbuGetRootRecord();
        ASSERT_TRUE(main && f && root);
    }
    DbuFunctionRecord* main = nullptr;
    DbuFunctionRecord* f = nullptr;
    DbuFunctionRecord* root = nullptr;
};

// The inner block ends the profilers' lives, so the checks after it see what their destructors
// leave behind in the record and in the root pointer.
TEST_F(ProfilerTest, BindsToItsRecordAndTheRootRunsFromZero) {
    {
        DbuFullProfiler p(main);
        EXPECT_EQ(main->GetProfiler(), &p);
        EXPECT_EQ(p.GetEntryStamp(), DbuFullProfiler::kNotRunning);
        std::unique_ptr<DbuProfiler> copy(p.Clone());
        EXPECT_EQ(main->GetProfiler(), &p) << "a clone does not rebind";
        DbuFullProfiler r(root);
        EXPECT_EQ(DbuRootProfiler(), &r);
        EXPECT_EQ(r.GetEntryStamp(), 0u);
        std::unique_ptr<DbuProfiler> rootCopy(r.Clone());
        // Destroying the clone while the original lives shows that its destructor does not clear
        // the root registration either.
        rootCopy.reset();
        EXPECT_EQ(DbuRootProfiler(), &r) << "a clone is never the root";
    }
    EXPECT_EQ(DbuRootProfiler(), nullptr);
    EXPECT_EQ(main->GetProfiler(), nullptr) << "no dangling profiler";
}

TEST_F(ProfilerTest, AnOpenIntervalIsAddedToFlatOnlyWhenFinished) {
    DbuFullProfiler p(main);
    p.OnEntry(100);
    p.OnSuspend(150);
    p.OnResume(170);
    std::unique_ptr<DbuProfiler> c(p.Clone());
    // Finishing at 200 closes the interval opened by the resume at 170, adding 30 to the 50
    // already closed between 100 and 150. Only the clone is finished, so the live profiler can go
    // on running.
    c->Finish(200);
    EXPECT_EQ(c->GetCalls(), 1u);
    EXPECT_EQ(c->GetFlatTime(), 80u) << "50 closed plus 30 open";
    EXPECT_EQ(c->GetAccTime(), 50u) << "acc counts only closed own time";
    EXPECT_EQ(p.GetFlatTime(), 50u) << "the live profiler is untouched";
}

// One profiler serves both activations of f. Flat time is the sum of the stretches 0 to 10, 10 to
// 40 and 40 to 100, which is 100. Own time takes just the outer stretches, 10 plus 60.
TEST_F(ProfilerTest, RecursionCountsInnerTimeOnce) {
    DbuFullProfiler p(f);
    // f at 0, calls itself at 10, the inner one returns at 40, f returns at 100.
    p.OnEntry(0);
    // The caller is suspended before the inner entry at the same stamp, so its first stretch is
    // closed before a new one opens and no cycle is counted twice.
    p.OnSuspend(10);
    p.OnEntry(10);
    p.CalleeCall(f, 10);
    p.OnReturn(40);
    p.CalleeReturn(f, 40);
    p.OnResume(40);
    p.OnReturn(100);
    p.Finish(100);
    EXPECT_EQ(p.GetCalls(), 2u);
    EXPECT_EQ(p.GetFlatTime(), 100u);
    EXPECT_EQ(p.GetOwnTime(), 70u) << "the inner activation is not own time";
    EXPECT_EQ(p.GetAccTime(), 100u) << "own 70 plus the callee entry of 30";
    EXPECT_EQ(p.GetDepth(), 0);
}

TEST_F(ProfilerTest, CallsIntoTheRootAreNoCallees) {
    DbuFullProfiler p(main);
    // The root record is filtered out on both the call and the return, so the pair leaves no
    // callee entry. The same pair for f leaves one entry of 9 - 5 = 4 cycles, and an index past
    // the last entry answers null.
    p.CalleeCall(root, 5);
    p.CalleeReturn(root, 9);
    EXPECT_EQ(p.GetCalleeCount(), 0);
    p.CalleeCall(f, 5);
    p.CalleeReturn(f, 9);
    uint64_t calls = 0, cycles = 0;
    EXPECT_EQ(p.GetCallee(0, &calls, &cycles), f);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(cycles, 4u);
    EXPECT_EQ(p.GetCallee(1, &calls, &cycles), nullptr);
}

TEST_F(ProfilerTest, AReturnWithoutItsCallChangesNothing) {
    DbuFullProfiler p(main);
    // No entry for f is open yet, so this return must neither create a count nor disturb the pair
    // that follows, which is charged 15 - 10 = 5 cycles.
    p.CalleeReturn(f, 9);
    p.CalleeCall(f, 10);
    p.CalleeReturn(f, 15);
    uint64_t calls = 0, cycles = 0;
    p.GetCallee(0, &calls, &cycles);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(cycles, 5u);
}

// Stamps are unsigned, so 20 - 500 would wrap to a number close to 2^64 and swamp every total. An
// interval that ends before it began therefore counts as zero.
TEST_F(ProfilerTest, ACounterBehindTheEntryStampChargesNothing) {
    DbuFullProfiler p(main);
    p.OnEntry(500);
    p.OnReturn(20);  // the target was reset in between
    EXPECT_EQ(p.GetFlatTime(), 0u);
    EXPECT_EQ(p.GetOwnTime(), 0u);
}

TEST_F(ProfilerTest, ResetClearsEverything) {
    DbuFullProfiler p(main);
    p.OnEntry(0);
    // This call is never returned from, so Reset has to drop an open callee entry as well as the
    // 10 closed cycles.
    p.CalleeCall(f, 1);
    p.OnReturn(10);
    p.Reset();
    p.Finish(20);
    EXPECT_EQ(p.GetCalls(), 0u);
    EXPECT_EQ(p.GetFlatTime(), 0u);
    EXPECT_EQ(p.GetAccTime(), 0u);
    EXPECT_EQ(p.GetCalleeCount(), 0);
    EXPECT_EQ(p.GetDepth(), 0);
    EXPECT_EQ(p.GetEntryStamp(), DbuFullProfiler::kNotRunning);
}

// Flat time is the stretch 0 to 200, as the resume and return at 1000 add nothing. The accumulated
// time adds the 800 cycles spent in f, giving 1000, or 100 percent of the total.
TEST_F(ProfilerTest, RowCellsAndReportLine) {
    DbuFullProfiler p(main);
    p.OnEntry(0);
    p.OnSuspend(200);
    p.CalleeCall(f, 200);
    p.CalleeReturn(f, 1000);
    p.OnResume(1000);
    p.OnReturn(1000);
    p.Finish(1000);
    std::vector<std::string> cells;
    p.GetRowCells(cells, 1000, false);
    EXPECT_EQ(cells, (std::vector<std::string>{"main", "1", "200", "20.00", "1000", "100.00"}));
    cells.clear();
    p.GetRowCells(cells, 1000, true);
    EXPECT_EQ(cells[3], "{{0.2}}20.00");
    EXPECT_EQ(cells[5], "{{1}}100.00");
    std::ostringstream line;
    p.WriteReportLine(line, 1000);
    // Tabs separate the fields and a form feed ends each row. The profiler's own row leaves the
    // callee field empty; the callee's row leaves the function field empty and carries no
    // percentage.
    EXPECT_EQ(line.str(), "main\t\t1\t200\t20.00\f\tf\t1\t800\f");
}

// The figures are opposed on purpose: f leads in calls and main in cycles, so a comparison using
// the wrong one of these columns puts the wrong name in front. Neither has callees, so accumulated
// time orders them as flat time does.
TEST_F(ProfilerTest, SortOrdersByEveryColumnBothWays) {
    DbuFullProfiler a(main), b(f);
    a.OnEntry(0);
    a.OnReturn(10);  // main: 1 call, 10 cycles
    for (int i = 0; i < 2; ++i) {
        b.OnEntry(100);
        b.OnReturn(103);  // f: 2 calls, 6 cycles
    }
    a.Finish(0);
    b.Finish(0);
    auto first = [&](int column, bool descending) {
        std::vector<DbuProfiler*> v = {&a, &b};
        std::sort(v.begin(), v.end(), [&](const DbuProfiler* x, const DbuProfiler* y) {
            return DbuGetProfilerLess(column, descending)(x, y);
        });
        return v.front()->Name();
    };
    EXPECT_EQ(first(kDbuByName, false), "f");
    EXPECT_EQ(first(kDbuByName, true), "main");
    EXPECT_EQ(first(kDbuByCalls, false), "main");
    EXPECT_EQ(first(kDbuByCalls, true), "f");
    EXPECT_EQ(first(kDbuByFlat, false), "f");
    EXPECT_EQ(first(kDbuByFlat, true), "main");
    EXPECT_EQ(first(kDbuByAcc, false), "f");
    EXPECT_EQ(first(kDbuByAcc, true), "main");
}

class CountingGraph : public DbuSamplingGraph {
public:
    explicit CountingGraph(int* alive) : alive_(alive) { ++*alive_; }
    ~CountingGraph() override { --*alive_; }
    DbuSamplingGraph* Clone() const override { return new CountingGraph(alive_); }
    void Reset() override { taken = 0; }
    void AddCells(std::vector<std::string>& cells, uint64_t, bool) const override { cells.push_back("g"); }
    // Records just that a transfer was asked for; no data moves.
    void TakeFrom(const DbuSamplingGraph&) override { ++taken; }
    int taken = 0;

private:
    int* alive_;
};

TEST_F(ProfilerTest, SamplingRowsAreNamedBySymbolsAndOwnTheirGraph) {
    std::set<DkSymbol> symbols = {DkSymbol(vkernel::Program().Symbols()[0]),
                                  DkSymbol(vkernel::Program().Symbols()[1])};
    int alive = 0;
    {
        DbuSamplingProfiler p(symbols);
        // Either order is accepted because the name follows the iteration order of the symbol set,
        // which the test does not fix.
        EXPECT_TRUE(p.Name() == "main, f" || p.Name() == "f, main") << p.Name();
        p.AddSamples(3);
        // The profiler takes ownership of the raw pointer. The count goes 1 here, 2 with the clone
        // and 3 with the second profiler's graph, then back to 0 when the block ends, so each
        // graph is deleted exactly once.
        p.SetGraph(new CountingGraph(&alive));
        std::unique_ptr<DbuProfiler> copy(p.Clone());
        EXPECT_EQ(alive, 2) << "a clone has a graph of its own";
        DbuSamplingProfiler q("other");
        q.SetGraph(new CountingGraph(&alive));
        // Copying brings over the 3 samples but leaves the name "other" in place, and the
        // receiver's own graph is asked to take from the source's instead of being replaced.
        // Against a total of 6 the row then shows 50.00, with the graph's cell last.
        q.CopyCounts(p);
        EXPECT_EQ(q.GetFlatTime(), 3u);
        EXPECT_EQ(static_cast<CountingGraph*>(q.GetGraph())->taken, 1);
        std::vector<std::string> cells;
        q.GetRowCells(cells, 6, false);
        EXPECT_EQ(cells, (std::vector<std::string>{"other", "3", "50.00", "g"}));
    }
    EXPECT_EQ(alive, 0);
}

}  // namespace
