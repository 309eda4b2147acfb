// PC sampling over the substitute kernel, whose function ranges are
// scripted here: the range table, the worker thread fed through AddSamples,
// the sample keeper and the interval views that count kept samples again.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/dbu_execution_counters.h"
#include "analysis/dbu_feature.h"
#include "analysis/dbu_function_profiling.h"
#include "analysis/dbu_profiling_manager.h"
#include "analysis/dbu_profiling_sampling.h"
#include "analysis/dbu_samples_keeper.h"
#include "foundation/dbu_delayed_progress.h"
#include "kernel_abi/dk_abi_user.h"
#include "platform/ide/corvane_desktop.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/process_reset.h"

// Sample arrays are freed with array delete: array allocations go through
// here, so that a test can hold the thread that frees one chosen array.
namespace {
// The address whose free is to be held; null holds none. The thread that frees it sets
// g_freeReached and then spins until the test sets g_freeReleased, so a test must reset both flags
// before it chooses an address.
std::atomic<void*> g_heldFree{nullptr};
std::atomic<bool> g_freeReached{false};
std::atomic<bool> g_freeReleased{false};

void FreeArray(void* p) noexcept {
    // The null check comes first because null is also the resting value of g_heldFree: without it,
    // deleting a null array would match and spin for a release that no test gives.
    if (p && p == g_heldFree.load()) {
        g_freeReached = true;
        while (!g_freeReleased) std::this_thread::yield();
    }
    std::free(p);
}
// malloc(0) may answer null, which operator new[] would take for a lack of memory, so an empty
// array asks for one byte.
void* AllocateArray(std::size_t size) noexcept { return std::malloc(size ? size : 1); }
}  // namespace

// These replacements hold for the whole test program, not just for sample arrays. The throwing and
// nothrow forms both allocate with malloc and the delete forms below all end in std::free;
// replacing only some would mix two allocators.
void* operator new[](std::size_t size) {
    if (void* p = AllocateArray(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateArray(size); }
void operator delete[](void* p) noexcept { FreeArray(p); }
// The compiler may choose the sized or the unsized form for a delete expression, so both must lead
// to FreeArray or a held array could slip past.
void operator delete[](void* p, std::size_t) noexcept { FreeArray(p); }
// Called when a constructor throws inside a nothrow array new.
void operator delete[](void* p, const std::nothrow_t&) noexcept { FreeArray(p); }

namespace {
namespace S = DbuProfilingSampling;

// One half-open range [start, end) and the functions that share it.
struct ScriptedRange {
    uint32_t start, end;
    std::vector<const vkernel::KSymbol*> functions;
};
// One script for the whole process, since the kernel slot takes a plain function that can carry no
// state. SetUp empties it for each test.
std::vector<ScriptedRange>& Script() {
    static std::vector<ScriptedRange> script;
    return script;
}

// The kernel's function-range walk over the scripted ranges, in script order.
DkHandle NextScriptedRange(DkHandle it, DkLocationRecord* start, DkLocationRecord* end, DkHandle* functions,
                           int* count, int capacity) {
    const std::vector<ScriptedRange>& all = Script();
    // The handle is a position counted from 1, because null has to mean both the start and the end
    // of the walk. With three ranges, null gives 1 and fills nothing; 1 fills the first range and
    // gives 2; 3 fills the last and gives null.
    const uintptr_t index = reinterpret_cast<uintptr_t>(it);
    if (index == 0) return all.empty() ? nullptr : reinterpret_cast<DkHandle>(uintptr_t{1});
    // A handle past the end of the script, as after the script got shorter, ends the walk instead
    // of reading beyond the vector.
    if (index > all.size()) return nullptr;
    const ScriptedRange& r = all[index - 1];
    // Zone 3 is also the zone that Symbol gives to labels, so ranges and labels lie in the same
    // address space.
    if (start) *start = DkLocationRecord{3, 0, r.start};
    if (end) *end = DkLocationRecord{3, 0, r.end};
    // Counts only the functions written, so the answer stays within capacity, and is 0 when the
    // caller passes no array.
    int n = 0;
    for (const vkernel::KSymbol* f : r.functions)
        if (functions && n < capacity) functions[n++] = const_cast<vkernel::KSymbol*>(f);
    if (count) *count = n;
    return index < all.size() ? reinterpret_cast<DkHandle>(index + 1) : nullptr;
}

// Records each switch of the sampling hardware in order and refuses a label by its name,
// "rejected", so that a test can see both what the source asks and how a refusal shapes the range
// table.
class FakeDriver : public DbuSamplingDriver {
public:
    void SetPcSampling(bool on) override { switches.push_back(on); }
    bool SampleToLocation(const DkSymbol& label, const DkLocation&) override {
        return label.GetQualifiedName() != "rejected";
    }
    std::vector<bool> switches;
};

// Graph objects alive at the moment, clones included. TearDown expects 0, so a graph that is
// leaked or freed twice shows up there.
std::atomic<int> g_liveGraphs{0};

class FakeGraph : public DbuSamplingGraph {
public:
    FakeGraph() { ++g_liveGraphs; }
    // Copies must count too. The destructor subtracts for every object, so with an implicit copy
    // constructor one graph and its clone would end at -1.
    FakeGraph(const FakeGraph&) : DbuSamplingGraph() { ++g_liveGraphs; }
    ~FakeGraph() override { --g_liveGraphs; }
    DbuSamplingGraph* Clone() const override { return new FakeGraph(*this); }
    void Reset() override {}
    void AddCells(std::vector<std::string>& cells, uint64_t, bool) const override { cells.push_back("graph"); }
    void TakeFrom(const DbuSamplingGraph&) override {}
};

// What a FakeSymbiont was asked, in order of the calls. The test owns it and the symbiont holds a
// reference, so calls that record must happen while the test still runs.
struct SymbiontLog {
    std::vector<std::pair<uint64_t, uint64_t>> intervals;
    std::vector<int> saved, restored;
};

class FakeSymbiont : public DbuSamplingSymbiont {
public:
    explicit FakeSymbiont(SymbiontLog& log) : log_(log) {}
    void SetOption(bool) override {}
    bool GetOption() const override { return false; }
    std::string GetMenuText() const override { return "Graphs"; }
    DbuSamplingGraph* CreateGraph() override { return new FakeGraph(); }
    int SaveState(int side) override {
        log_.saved.push_back(side);
        // The answer tells the sides apart, so the log shows whose state came back: side 0 gives
        // 100 and side 1 gives 101.
        return 100 + side;
    }
    void RestoreState(int state) override { log_.restored.push_back(state); }
    void IntervalProcessed(uint64_t from, uint64_t to) override { log_.intervals.emplace_back(from, to); }

private:
    SymbiontLog& log_;
};

using Counts = std::map<std::string, uint64_t>;

// Scripts the kernel's function ranges, makes sample batches and reads back the counts. The
// sampling state under test is global to the process, so Clean runs both before and after each
// test.
class SamplingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ResetKernelProcess(ProcessReset().WithZones()));
        Script().clear();
        k().SetSlot(DkUserSlots::kNextFunctionRange, vkernel::As(&NextScriptedRange));
        Clean();
    }
    void TearDown() override {
        Clean();
        // Checked after Clean, which deletes the profilers and the snapshot's clones, so any graph
        // still counted here has lost its owner.
        EXPECT_EQ(g_liveGraphs.load(), 0);
        // A refresh the workers asked for must not reach the kernel the next
        // test sets up: the manager's updater goes with the test.
        DbuProfilingManager::DestroyInstance();
    }
    static void Clean() {
        S::EnableSamplingSource(false, 0);
        // A second stop, for a worker that was started by itself, as StartWorker does, and not
        // through the source.
        S::EnableWorker(false);
        DbuDiscardView();
        DbuClearKeeper();
        // Lookups in the table answer with pointers to the registry's profilers, so the table is
        // emptied before they are deleted; the other way round it would be left with dangling
        // pointers.
        S::ClearRangeTable();
        DbuDeleteProfilers();
        DbuStartCallStack();
        DbuResetElapsed();
        // The snapshot's clones go too.
        DbuProfilingManager::Instance().Update();
        DbuInstallSamplingDriver(nullptr);
        DbuProfilingManager::Instance().SetSymbiont(nullptr);
    }

    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }

    // A negative address means a symbol without a location. The parameter is 64 bits wide so that
    // every 32-bit address, 0 included, stays distinct from that default.
    static const vkernel::KSymbol* Symbol(int kind, const std::string& name, int64_t address = -1) {
        vkernel::KSymbol s;
        s.kind = kind;
        s.name = s.qualified = name;
        if (address >= 0) {
            s.hasLocation = true;
            s.zone = 3;
            s.address = static_cast<uint64_t>(address);
        }
        return vkernel::Program().AddSymbol(s);
    }
    // Made without an address: where a function lies comes from the script alone, through Range.
    static const vkernel::KSymbol* Function(const std::string& name) { return Symbol(kDkFunctionSymbol, name); }
    static const vkernel::KSymbol* Label(const std::string& name, uint32_t address) {
        return Symbol(kDkAsmLabelSymbol, name, address);
    }
    // Takes effect when the range table is next built. After a later change to the script, a test
    // has to rebuild the table to see it.
    static void Range(uint32_t start, uint32_t end, std::vector<const vkernel::KSymbol*> functions) {
        Script().push_back({start, end, std::move(functions)});
    }
    // f [0x100, 0x140), g [0x140, 0x180), h [0x200, 0x240).
    void ThreeFunctions() {
        // f and g touch, which tests the shared boundary at 0x140; the gap from 0x180 to 0x200
        // before h tests addresses that no function owns.
        Range(0x100, 0x140, {Function("f")});
        Range(0x140, 0x180, {Function("g")});
        Range(0x200, 0x240, {Function("h")});
    }

    // A batch as the producer makes it: one sample a time unit from first.
    static PcSample* Batch(uint64_t first, const std::vector<uint32_t>& pcs) {
        auto* samples = new PcSample[pcs.size()];
        // Times follow the index: Batch(4, {0x200, 0x200}) gives samples at 4 and 5. The interval
        // tests rely on these times.
        for (size_t i = 0; i < pcs.size(); ++i) samples[i] = PcSample{first + i, pcs[i], 0};
        return samples;
    }
    static void Add(uint64_t first, const std::vector<uint32_t>& pcs) {
        S::AddSamples(Batch(first, pcs), static_cast<uint32_t>(pcs.size()));
    }
    // What AddSamples does without a view, for a thread that holds the
    // profiling lock (the view lock comes before it).
    static void Push(uint64_t first, const std::vector<uint32_t>& pcs) {
        // The queue takes the array over with the batch, so the caller must not delete it or push
        // it again.
        S::Queue().Push(Samples{static_cast<uint32_t>(pcs.size()), Batch(first, pcs)});
    }
    // Starts the worker from a thread that holds none of the worker's locks.
    static void StartWorker() {
        // The join means that EnableWorker has finished when this returns. Callers hold the
        // profiling lock across it, so EnableWorker(true) must not need that lock or both threads
        // would wait forever.
        std::thread([] { S::EnableWorker(true); }).join();
    }
    // The announced count once the worker popped a batch; the caller holds
    // the profiling lock, which keeps the worker from counting meanwhile.
    static uint32_t AnnouncedOnceBusy() {
        uint32_t processed = 0, announced = 0;
        // Needs a batch in the queue and a running worker; without them announced stays 0 and the
        // loop does not end.
        while (announced == 0) {
            std::this_thread::yield();
            S::GetSamplingProgress(&processed, &announced);
        }
        EXPECT_EQ(processed, 0u);
        return announced;
    }
    static std::pair<uint32_t, uint32_t> Progress() {
        // Starts from 99 so that an output left unset cannot pass for the 0 that many tests
        // expect.
        uint32_t processed = 99, announced = 99;
        S::GetSamplingProgress(&processed, &announced);
        return {processed, announced};
    }
    // Keeps a null lookup apart from "<No function>", which is a profiler of its own.
    static std::string Name(const DbuProfiler* p) { return p ? p->Name() : "(none)"; }
    // A profiler of several symbols lists them in the order of their handles.
    static std::string Joined(std::vector<const vkernel::KSymbol*> symbols) {
        // Sorts its own copy by pointer, as the handles order them, so callers may list the
        // symbols in any order.
        std::sort(symbols.begin(), symbols.end());
        std::string name;
        for (const vkernel::KSymbol* s : symbols) name += (name.empty() ? "" : ", ") + s->qualified;
        return name;
    }

    // The live profilers' samples by name; a name twice is an error.
    static Counts Live() {
        // Keeps the worker from counting while the registry is copied and read. The lock is
        // recursive, so a test that already holds it may call this.
        std::lock_guard<std::recursive_mutex> lock(DbuProfilingLock());
        std::vector<DbuProfiler*> registry;
        DbuCopyRegistry(registry);
        Counts counts;
        // emplace refuses a name that is already there, so two profilers for one function fail the
        // test instead of having one hide the other.
        for (const DbuProfiler* p : registry) EXPECT_TRUE(counts.emplace(p->Name(), p->GetFlatTime()).second);
        return counts;
    }
    static uint64_t Total(const Counts& counts) {
        uint64_t total = 0;
        for (const auto& c : counts) total += c.second;
        return total;
    }
};

// --- the range table

class SamplingRangeTable : public SamplingFixture {};

TEST_F(SamplingRangeTable, EverySampleFindsTheRangeThatHoldsIt) {
    ThreeFunctions();
    // False asks for the profilers without graph objects.
    S::PrepareSamplingProfilers(false);
    const struct {
        uint32_t pc;
        const char* owner;
    } cases[] = {
        {0x000, "<No function>"},  // below the lowest range
        {0x0FF, "<No function>"},  {0x100, "f"}, {0x13F, "f"},
        {0x140, "g"},  // a range's end belongs to the next one
        {0x17F, "g"},  {0x180, "<No function>"}, {0x1FF, "<No function>"},
        {0x200, "h"},  {0x23F, "h"},           {0x240, "<No function>"}, {0xFFFFFFFF, "<No function>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Name(S::FindRangeProfiler(c.pc)), c.owner) << std::hex << c.pc;
    EXPECT_EQ(Name(S::GetIdleProfiler()), "<Idle>");
    // Lookups alone charge nothing. The registry holds one profiler for each function and the two
    // special ones.
    EXPECT_EQ(Live(), (Counts{{"f", 0}, {"g", 0}, {"h", 0}, {"<No function>", 0}, {"<Idle>", 0}}));
}

TEST_F(SamplingRangeTable, RangesOfTheSameFunctionsShareOneProfiler) {
    const vkernel::KSymbol* f = Function("f");
    const vkernel::KSymbol* g = Function("g");
    // Scripted out of address order, so the sorted table checked at the end is the table's own
    // work.
    Range(0x300, 0x310, {f});
    Range(0x100, 0x110, {f});
    Range(0x200, 0x210, {f, g});
    Range(0x400, 0x410, {g, f});  // the same set in another order
    S::PrepareSamplingProfilers(false);
    // 0x100, 0x305 and 0x30F are charged to f through two separate ranges; 0x200 and 0x40F go to
    // the profiler that f and g share; 0x50 lies below all ranges.
    for (uint32_t pc : {0x100u, 0x305u, 0x30Fu, 0x200u, 0x40Fu, 0x50u}) S::CountSampleAt(pc);
    EXPECT_EQ(S::FindRangeProfiler(0x100), S::FindRangeProfiler(0x300));
    EXPECT_EQ(S::FindRangeProfiler(0x200), S::FindRangeProfiler(0x400));
    EXPECT_EQ(Live(), (Counts{{"f", 3}, {Joined({f, g}), 2}, {"<No function>", 1}, {"<Idle>", 0}}));
    const std::vector<S::Range> ranges = S::GetRanges();
    // Sharing a profiler does not merge ranges: four ranges stay in the table although only two
    // function profilers serve them.
    ASSERT_EQ(ranges.size(), 4u);
    for (size_t i = 1; i < ranges.size(); ++i) EXPECT_LT(ranges[i - 1].end, ranges[i].end) << "sorted by end";
}

TEST_F(SamplingRangeTable, LabelsOutsideFunctionsGetRangesUpToTheNextLabelOrFunction) {
    FakeDriver driver;
    DbuInstallSamplingDriver(&driver);
    Range(0x180, 0x1C0, {Function("f")});
    // Two labels at one address make a single range named after both. The string is kept in a
    // variable because the case table below holds pointers into it.
    const std::string isr = Joined({Label("isr", 0x100), Label("isr_alias", 0x100)});
    Label("inside", 0x190);    // within f: no range of its own
    Label("tail", 0x1C0);      // up to the next label
    Label("rejected", 0x1D0);  // the driver refuses it
    Label("last", 0x1E0);      // the highest label: no range
    S::PrepareSamplingProfilers(false);
    // The range of isr stops where f begins, at 0x180. The one of tail starts at f's end and runs
    // through 0x1DF: the refused label at 0x1D0 neither gets a range nor cuts the one before it.
    const struct {
        uint32_t pc;
        const char* owner;
    } cases[] = {
        {0x0FF, "<No function>"}, {0x100, isr.c_str()}, {0x17F, isr.c_str()}, {0x180, "f"},
        {0x1C0, "tail"},          {0x1DF, "tail"},           {0x1E0, "<No function>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Name(S::FindRangeProfiler(c.pc)), c.owner) << std::hex << c.pc;
}

TEST_F(SamplingRangeTable, NextRangeStartLooksPastTheGap) {
    ThreeFunctions();
    S::PrepareSamplingProfilers(false);
    // Inside a range the answer is false and next is not looked at. Outside, next is the start of
    // the following range or the limit, whichever comes first: from 0x000 that is 0x100 with a
    // limit of 0x1000, but 0x080 with a limit of 0x080. Past the last range it is the limit.
    const struct {
        uint32_t address, limit;
        bool outside;
        uint32_t next;
    } cases[] = {
        {0x100, 0x1000, false, 0},  {0x13F, 0x1000, false, 0}, {0x000, 0x1000, true, 0x100},
        {0x000, 0x080, true, 0x080}, {0x180, 0x1000, true, 0x200}, {0x240, 0x1000, true, 0x1000},
    };
    for (const auto& c : cases) {
        uint32_t next = 0;
        EXPECT_EQ(S::NextRangeStart(c.address, c.limit, &next), c.outside) << std::hex << c.address;
        if (c.outside) {
            EXPECT_EQ(next, c.next) << std::hex << c.address;
        }
    }
}

TEST_F(SamplingRangeTable, AClearedTableFindsNothingWhileTheRegistryKeepsItsProfilers) {
    ThreeFunctions();
    S::PrepareSamplingProfilers(false);
    S::ClearRangeTable();
    EXPECT_EQ(S::FindRangeProfiler(0x100), nullptr);
    EXPECT_EQ(S::FindRangeProfiler(0x50), nullptr) << "no <No function> either";
    // With no table there is no profiler to charge, so this sample is dropped; the zero total
    // below shows it.
    S::CountSampleAt(0x100);
    uint32_t next = 7;
    // An empty table makes each address lie outside, with the limit as the next start. The initial
    // 7 shows that next was really written.
    EXPECT_TRUE(S::NextRangeStart(0x100, 0x999, &next));
    EXPECT_EQ(next, 0x999u);
    EXPECT_EQ(Total(Live()), 0u);
    // The five profilers outlive the table and have to be deleted separately.
    EXPECT_EQ(Live().size(), 5u);
}

TEST_F(SamplingRangeTable, GraphObjectsComeFromTheSymbiontOnlyWhenAsked) {
    SymbiontLog log;
    DbuProfilingManager::Instance().SetSymbiont(new FakeSymbiont(log));
    ThreeFunctions();
    S::PrepareSamplingProfilers(false);
    EXPECT_EQ(g_liveGraphs.load(), 0);
    EXPECT_EQ(S::GetRangeGraph(0x100), nullptr);
    // Table and profilers both go before the second build, so the graph count below belongs to
    // newly built profilers only.
    S::ClearRangeTable();
    DbuDeleteProfilers();
    S::PrepareSamplingProfilers(true);
    EXPECT_EQ(g_liveGraphs.load(), 5) << "f, g, h, <No function> and <Idle>";
    EXPECT_NE(S::GetRangeGraph(0x100), nullptr);
    EXPECT_NE(S::GetRangeGraph(0x100), S::GetRangeGraph(0x140));
    // An address outside the ranges gets the graph of the "<No function>" profiler, not null.
    EXPECT_EQ(S::GetRangeGraph(0x50), S::FindRangeProfiler(0x50)->GetGraph());
    EXPECT_NE(S::GetIdleGraph(), nullptr);
}

// --- the keeper

TEST(SamplingKeeper, KeepsAtMostAMillionSamplesDroppingTheOldestBatches) {
    // The keeper takes over each array it is given, kept or not, so the test deletes none.
    SamplesKeeper keeper;
    // The first two batches make 800000. The third would make 1100000, over the million, so the
    // oldest batch goes and 700000 samples in two batches remain.
    for (uint32_t count : {400000u, 400000u, 300000u})
        keeper.KeepBatch(Samples{count, new PcSample[count]});
    EXPECT_EQ(keeper.Total(), 700000u);
    EXPECT_EQ(keeper.BatchCount(), 2u);
    keeper.KeepBatch(Samples{1000001, new PcSample[1000001]});
    EXPECT_EQ(keeper.Total(), 0u) << "a batch over the limit is not kept, nor anything before it";
    EXPECT_EQ(keeper.BatchCount(), 0u);
    // The keeper must still accept batches after one that was too large emptied it.
    keeper.KeepBatch(Samples{5, new PcSample[5]});
    EXPECT_EQ(keeper.Total(), 5u);
    // What is left is freed with the keeper.
}

// Notes the time of each sample in the order handed over, so a test sees the order of a replay as
// well as its extent.
class CountingVisitor : public SamplesKeeper::Worker {
public:
    void Visit(const PcSample& sample) override { times.push_back(sample.time); }
    std::vector<uint64_t> times;
};

TEST(SamplingKeeper, ReplayHandsOverTheSamplesOfTheIntervalOnly) {
    SamplesKeeper keeper;
    // Times 10..14, 20..24 and 30..34.
    for (uint64_t first : {10u, 20u, 30u}) {
        auto* samples = new PcSample[5];
        for (uint64_t i = 0; i < 5; ++i) samples[i] = PcSample{first + i, 0, 0};
        keeper.KeepBatch(Samples{5, samples});
    }
    // The start is included and the end is not: 12 to 22 takes 12, 13 and 14 from the first batch
    // and 20 and 21 from the second. For the same reason 22 to 22 is empty although a sample lies
    // at 22.
    const struct {
        uint64_t from, to;
        std::vector<uint64_t> times;
    } cases[] = {
        {0, 100, {10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 30, 31, 32, 33, 34}},
        {12, 22, {12, 13, 14, 20, 21}},
        {15, 20, {}},  // between batches
        {35, 100, {}},  // after the last sample
        {0, 10, {}},    // before the first
        {34, 35, {34}},
        {22, 22, {}},
    };
    for (const auto& c : cases) {
        // A new visitor for each interval, since its times would otherwise pile up from case to
        // case.
        CountingVisitor visitor;
        EXPECT_EQ(keeper.Replay(c.from, c.to, visitor, nullptr), c.times.size()) << c.from << ".." << c.to;
        EXPECT_EQ(visitor.times, c.times) << c.from << ".." << c.to;
    }
}

// --- the worker

class SamplingWorker : public SamplingFixture {};

TEST_F(SamplingWorker, TheSourceCountsSamplesKeepsThemAndAdvancesTheClock) {
    FakeDriver driver;
    DbuInstallSamplingDriver(&driver);
    ThreeFunctions();
    EXPECT_TRUE(S::EnableSamplingSource(true, 0));
    EXPECT_TRUE(S::IsWorkerRunning());
    ASSERT_NE(FindFeatureManager("PC_SAMPLING"), nullptr);
    EXPECT_TRUE(FindFeatureManager("PC_SAMPLING")->IsActive());
    EXPECT_TRUE(DbuFeatureRowExists("PC_SAMPLING", "SAMPLING_FOR_PROFILING"));
    EXPECT_EQ(driver.switches, (std::vector<bool>{true}));
    // Two samples for f, one for g and one below all ranges; the second batch adds two for h. That
    // makes the 6 expected of the clock and of the keeper.
    Add(0, {0x100, 0x101, 0x140, 0x50});
    Add(4, {0x200, 0x200});
    // The worker counts on its own thread, so the results may be read only once the queue is idle.
    S::Queue().WaitIdle();
    EXPECT_EQ(Live(), (Counts{{"f", 2}, {"g", 1}, {"h", 2}, {"<No function>", 1}, {"<Idle>", 0}}));
    EXPECT_EQ(DbuGetElapsed(), 6u) << "in sampling the clock counts samples";
    EXPECT_EQ(DbuKeptSampleCount(), 6u);
    uint32_t processed = 9, announced = 9;
    S::GetSamplingProgress(&processed, &announced);
    EXPECT_EQ(processed, 0u);
    EXPECT_EQ(announced, 0u) << "both return to 0 once the queue drained";

    // The answer is the state the source is now in, so false after switching off is success.
    EXPECT_FALSE(S::EnableSamplingSource(false, 0));
    EXPECT_FALSE(S::IsWorkerRunning());
    EXPECT_FALSE(FindFeatureManager("PC_SAMPLING")->IsActive());
    // The driver is switched once on and once off, in step with the source.
    EXPECT_EQ(driver.switches, (std::vector<bool>{true, false}));
    EXPECT_TRUE(Live().empty());
    EXPECT_EQ(S::FindRangeProfiler(0x100), nullptr);
}

TEST_F(SamplingWorker, ABatchQueuedAfterTheStopBatchIsNeverProcessed) {
    ThreeFunctions();
    // Queued before any worker runs, in this order.
    Add(0, {0x100, 0x100});
    Add(2, {0x140});
    // A batch of no samples and no array is the stop signal. It takes its turn in the queue, so
    // batches ahead of it are still counted.
    S::Queue().Push(Samples{0, nullptr});
    Add(3, {0x200, 0x200, 0x200});
    S::EnableSamplingSource(true, 0);
    // The worker ends at the stop batch; the batch behind it stays queued.
    S::Queue().WaitIdle();
    EXPECT_FALSE(S::IsWorkerRunning());
    EXPECT_EQ(Live(), (Counts{{"f", 2}, {"g", 1}, {"h", 0}, {"<No function>", 0}, {"<Idle>", 0}}));
    // Pending counts samples, not batches: one batch of three is left.
    EXPECT_EQ(S::Queue().Pending(), 3u);
    uint32_t processed = 9, announced = 9;
    S::GetSamplingProgress(&processed, &announced);
    EXPECT_EQ(processed, 0u) << "an ended worker is not busy";
    EXPECT_EQ(announced, 0u);
    // Needed although the worker already ended by itself, because this call is what empties the
    // queue of the batch left behind.
    S::EnableWorker(false);
    EXPECT_EQ(S::Queue().Pending(), 0u) << "the batch behind the stop is freed";
    EXPECT_EQ(S::Queue().Outstanding(), 0u);
    EXPECT_EQ(S::Queue().Size(), 0u);
    EXPECT_EQ(Live()["h"], 0u);
}

TEST_F(SamplingWorker, AnnouncedCountsWhatWasPushedWhileTheWorkerWasBusy) {
    ThreeFunctions();
    S::EnableSamplingSource(true, 0);
    {
        // Holding the profiling lock keeps the worker from counting.
        std::lock_guard<std::recursive_mutex> hold(DbuProfilingLock());
        // Push and not Add, since this thread holds the profiling lock.
        Push(0, std::vector<uint32_t>(10, 0x100));
        uint32_t processed = 0, announced = 0;
        // Spins until the worker has popped the batch; only then is anything announced. Under the
        // lock the worker can get no further, which holds this state still for the checks.
        while (announced == 0) {
            std::this_thread::yield();
            S::GetSamplingProgress(&processed, &announced);
        }
        EXPECT_EQ(processed, 0u);
        EXPECT_EQ(announced, 10u);
        EXPECT_EQ(S::Queue().Pending(), 0u) << "popped";
        EXPECT_EQ(S::Queue().Outstanding(), 10u) << "but not counted";
        // Pushed after the pop, so these 5 and 7 samples are pending but not yet part of the 10
        // announced.
        Push(10, std::vector<uint32_t>(5, 0x140));
        Push(15, std::vector<uint32_t>(7, 0x200));
        EXPECT_EQ(S::Queue().Pending(), 12u);
    }
    S::Queue().WaitIdle();
    EXPECT_EQ(S::Queue().Outstanding(), 0u);
    EXPECT_EQ(Live(), (Counts{{"f", 10}, {"g", 5}, {"h", 7}, {"<No function>", 0}, {"<Idle>", 0}}));
    uint32_t processed = 1, announced = 1;
    S::GetSamplingProgress(&processed, &announced);
    EXPECT_EQ(processed, 0u);
    EXPECT_EQ(announced, 0u);
}

// Samples the worker saw pending, then dropped by a clear, were announced
// once and are never popped: the next batch announces only itself. The
// source's clear frees what it drops; the queue's own leaves the arrays to
// their owner (here the batch it drops has none).
TEST_F(SamplingWorker, AClearWhileBatchesWaitLeavesTheNextBatchAnnouncedAsItself) {
    // Lambdas without captures convert to plain function pointers, so the table can hold them.
    const struct {
        const char* clear;
        void (*run)();
    } clears[] = {
        {"the source's clear", [] { S::ClearSamplingSource(); }},
        {"the queue's clear", [] { S::Queue().Clear(); }},
    };
    for (const auto& c : clears) {
        SCOPED_TRACE(c.clear);
        // SetUp ran once for the whole test, so each case has to restore the clean state itself.
        Clean();
        Script().clear();
        ThreeFunctions();
        S::EnableSamplingSource(true, 0);
        S::EnableWorker(false);  // what is queued now waits for the next worker
        Push(0, std::vector<uint32_t>(10, 0x100));
        // Five samples without an array. The clear below drops the batch before the worker can pop
        // it, so the missing array is not read.
        S::Queue().Push(Samples{5, nullptr});
        {
            // Holding the profiling lock keeps the worker from counting.
            std::lock_guard<std::recursive_mutex> hold(DbuProfilingLock());
            StartWorker();
            EXPECT_EQ(AnnouncedOnceBusy(), 15u) << "the first batch and the one still waiting";
            // Runs while the worker is held between its pop and its count: the first batch is out
            // of the clear's reach, the second is still in the queue.
            c.run();
            EXPECT_EQ(S::Queue().Pending(), 0u);
        }
        S::Queue().WaitIdle();
        {
            std::lock_guard<std::recursive_mutex> hold(DbuProfilingLock());
            Push(20, std::vector<uint32_t>(3, 0x200));
            // If the 5 dropped samples were still remembered as announced, taking them from these
            // 3 would wrap around in 32 bits to 4294967294.
            EXPECT_EQ(AnnouncedOnceBusy(), 3u);
        }
        S::Queue().WaitIdle();
        EXPECT_EQ(Live()["h"], 3u);
    }
}

// The samples the worker announced as waiting and a clear then dropped are
// taken back at once, so that processed still reaches announced; samples
// pushed after the worker's pop were never announced and are not taken back.
TEST_F(SamplingWorker, AClearTakesBackTheWaitingSamplesItDropped) {
    const struct {
        const char* clear;
        void (*run)();
        // Samples queued between the worker's pop and the clear; 0 pushes none, since an empty
        // batch would be the stop signal.
        uint32_t pushedAfterPop;
    } cases[] = {
        {"the source's clear", [] { S::ClearSamplingSource(); }, 0},
        {"the source's clear", [] { S::ClearSamplingSource(); }, 4},
        {"the queue's clear", [] { S::Queue().Clear(); }, 0},
        {"the queue's clear", [] { S::Queue().Clear(); }, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.clear) + ", pushed after the pop: " + std::to_string(c.pushedAfterPop));
        Clean();
        Script().clear();
        ThreeFunctions();
        S::EnableSamplingSource(true, 0);
        S::EnableWorker(false);
        Push(0, std::vector<uint32_t>(10, 0x100));
        // Dropped batches carry no array: the queue's clear frees none.
        S::Queue().Push(Samples{5, nullptr});
        {
            std::lock_guard<std::recursive_mutex> hold(DbuProfilingLock());
            StartWorker();
            ASSERT_EQ(AnnouncedOnceBusy(), 15u);
            if (c.pushedAfterPop) S::Queue().Push(Samples{c.pushedAfterPop, nullptr});
            c.run();
            // Of the 15 announced, the clear takes back the 5 that waited. The 4 pushed after the
            // pop change nothing, since taking them back too would give 6.
            EXPECT_EQ(Progress(), std::make_pair(0u, 10u)) << "only the batch being counted is left";
            Push(20, std::vector<uint32_t>(3, 0x200));
            EXPECT_EQ(Progress(), std::make_pair(0u, 10u)) << "a push is announced by the worker's next pop";
        }
        S::Queue().WaitIdle();
        EXPECT_EQ(Progress(), std::make_pair(0u, 0u));
        // The 10 samples popped before the clear still count, and so do the 3 pushed after it.
        EXPECT_EQ(Live(), (Counts{{"f", 10}, {"g", 0}, {"h", 3}, {"<No function>", 0}, {"<Idle>", 0}}));
    }
}

// A clear empties the queue and forgets what the worker saw pending in one
// step: held while it frees the arrays it dropped, it leaves the worker
// nothing stale to take from the next batch after a burst ended.
TEST_F(SamplingWorker, AWorkerRacingAClearNeverAnnouncesAWrappedCount) {
    ThreeFunctions();
    S::EnableSamplingSource(true, 0);
    S::EnableWorker(false);
    Push(0, std::vector<uint32_t>(5, 0x100));
    // The pointer is kept only to recognise the array when it is freed; the queue owns it after
    // the push.
    PcSample* dropped = Batch(5, std::vector<uint32_t>(5, 0x140));
    S::Queue().Push(Samples{5, dropped});
    // Set up before any thread runs that could free the array. The flags follow at once, as they
    // may still hold values from an earlier use.
    g_heldFree = dropped;
    g_freeReached = false;
    g_freeReleased = false;
    // Declared outside the block because the thread goes on, stuck in its free, after the
    // profiling lock is released.
    std::thread clearer;
    {
        std::lock_guard<std::recursive_mutex> hold(DbuProfilingLock());
        StartWorker();
        ASSERT_EQ(AnnouncedOnceBusy(), 10u);
        // Discard needs a thread of its own: it will spin inside the array delete until this test
        // releases it.
        clearer = std::thread([] { S::Queue().Discard(); });
        while (!g_freeReached) std::this_thread::yield();
    }
    // The worker counts its batch; nothing is pending, so the burst ends.
    while (Progress().second != 0) std::this_thread::yield();
    {
        std::lock_guard<std::recursive_mutex> hold(DbuProfilingLock());
        // The clearer is still stuck in its free at this point, so pushing and popping must not
        // need a lock that Discard holds while freeing.
        Push(10, std::vector<uint32_t>(3, 0x200));
        EXPECT_EQ(AnnouncedOnceBusy(), 3u);
    }
    // The release has to come before the join, or the join would wait for a thread that still
    // spins.
    g_freeReleased = true;
    clearer.join();
    // A later array may get the same address, and it should not be mistaken for the held one.
    g_heldFree = nullptr;
    S::Queue().WaitIdle();
    EXPECT_EQ(Progress(), std::make_pair(0u, 0u));
    EXPECT_EQ(S::Queue().Outstanding(), 0u);
    // The 5 samples of g were dropped by the clear; those of f had been popped before it.
    EXPECT_EQ(Live(), (Counts{{"f", 5}, {"g", 0}, {"h", 3}, {"<No function>", 0}, {"<Idle>", 0}}));
}

// The worker that met the stop batch saw the batches behind it pending; a
// worker started later begins with nothing seen and announces them whole.
TEST_F(SamplingWorker, ARestartedWorkerAnnouncesTheBatchesLeftBehindTheStop) {
    ThreeFunctions();
    // No worker runs yet, so the three batches wait in this order and the stop lies between the
    // first and the last.
    Add(0, {0x100});
    S::Queue().Push(Samples{0, nullptr});
    Add(1, {0x140, 0x140, 0x140});
    S::EnableSamplingSource(true, 0);
    S::Queue().WaitIdle();
    ASSERT_FALSE(S::IsWorkerRunning());
    // Joins the 3 samples left behind the stop; the new worker pops those 3, sees these 2 waiting
    // and announces 5.
    Add(4, {0x200, 0x200});
    {
        std::lock_guard<std::recursive_mutex> hold(DbuProfilingLock());
        StartWorker();
        EXPECT_EQ(AnnouncedOnceBusy(), 5u) << "the batch popped and the one waiting";
    }
    S::Queue().WaitIdle();
    EXPECT_EQ(Progress(), std::make_pair(0u, 0u));
    EXPECT_EQ(Live(), (Counts{{"f", 1}, {"g", 3}, {"h", 2}, {"<No function>", 0}, {"<Idle>", 0}}));
}

// The progress display reads while the worker counts, ends bursts and
// meets clears: every answer lies within its range, counted samples never
// beyond announced ones, announced ones never beyond those pushed; and once
// the queue drained, however the last clear fell, both are 0. Each round
// ends with a drained queue.
TEST_F(SamplingWorker, TheProgressStaysInItsRangeWhileTheWorkerRaces) {
    const struct {
        const char* race;
        uint32_t batchSize;
        bool clearing;
    } cases[] = {
        {"bursts ending after every batch", 1, false},
        {"a thread clearing the queue", 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.race);
        Clean();
        Script().clear();
        ThreeFunctions();
        S::EnableSamplingSource(true, 0);
        // Violations are counted and checked after the rounds, so a race gives one message with
        // its frequency instead of one for each read.
        uint64_t reads = 0, beyondAnnounced = 0, beyondPushed = 0;
        uint32_t highestAnnounced = 0;
        int stillBusy = 0;
        for (int round = 0; round < 20; ++round) {
            std::atomic<uint64_t> pushed{0};
            std::atomic<bool> done{false};
            std::thread producer([&] {
                for (int i = 0; i < 2500; ++i) {
                    // Raised before the batch is queued. The other way round the worker could
                    // announce samples that this count did not show yet, and the reader would
                    // report a false violation.
                    pushed += c.batchSize;
                    Add(0, std::vector<uint32_t>(c.batchSize, 0x100));
                }
                done = true;
            });
            // In the case without clearing the loop ends at its first test, so both cases share
            // the same set of threads.
            std::thread clearer([&] {
                while (c.clearing && !done) S::Queue().Discard();
            });
            while (!done) {
                // Progress is read before pushed, and pushed only grows within a round, so a
                // comparison that fails cannot come from the order of the two reads.
                const std::pair<uint32_t, uint32_t> p = Progress();
                ++reads;
                if (p.first > p.second) ++beyondAnnounced;
                if (p.second > pushed) {
                    ++beyondPushed;
                    highestAnnounced = std::max(highestAnnounced, p.second);
                }
            }
            producer.join();
            clearer.join();
            // Waits only after both threads have ended, since batches pushed late may still be in
            // the queue. It also lets the next round start its pushed count from 0.
            S::Queue().WaitIdle();
            if (Progress() != std::make_pair(0u, 0u)) ++stillBusy;
            EXPECT_EQ(S::Queue().Outstanding(), 0u);
        }
        EXPECT_EQ(beyondAnnounced, 0u) << "reads with processed beyond announced, of " << reads;
        EXPECT_EQ(beyondPushed, 0u) << "reads with announced beyond the samples pushed, of " << reads
                                    << "; the highest: " << highestAnnounced;
        EXPECT_EQ(stillBusy, 0) << "rounds whose drained queue left the worker busy";
    }
}

TEST_F(SamplingWorker, WithProfilingOffTheWorkerFeedsOnlyTheInstructionCounts) {
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    manager.Attach(3);
    manager.AddSourceKind(DbuProfilingManager::kSamplingKind);
    ThreeFunctions();
    // The profilers are built on purpose although profiling is off: the zero total below then
    // means that the worker passed them over, not that there were none.
    S::PrepareSamplingProfilers(false);
    // Instruction profiling alone runs the worker through "SAMPLING_FOR_IC".
    ASSERT_EQ(manager.EnableInstructionProfiling(true), 0);
    ASSERT_TRUE(S::IsWorkerRunning());
    ASSERT_NE(manager.GetSamplingCounters(), nullptr);
    // Starts the instruction counts from zero, so the 2 and 1 read below come from this batch
    // alone.
    manager.ClearInstructionProfile();
    Add(0, {0x100, 0x100, 0x140});
    S::Queue().WaitIdle();
    // Set to 9 so that a count left unwritten is noticed. One count is asked for each time, and
    // only the first element is checked.
    uint32_t counts[2] = {9, 9};
    EXPECT_EQ(manager.GetInstructionCounts(DkLocation(3, 0x100), 1, counts), 0);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(manager.GetInstructionCounts(DkLocation(3, 0x140), 1, counts), 0);
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(Total(Live()), 0u) << "profiling is off: no profiler counts";
    EXPECT_EQ(DbuKeptSampleCount(), 0u) << "and nothing is kept";
    manager.EnableInstructionProfiling(false);
    // Instruction profiling was the worker's only user here, so switching it off ends the worker
    // too.
    EXPECT_FALSE(S::IsWorkerRunning());
}

// A sampling source registered with the manager builds the "PC_SAMPLING"
// feature at once: instruction counting switched on before the source runs
// counts, and keeps counting once profiling by sampling is on as well.
TEST_F(SamplingWorker, InstructionCountingBySamplingCountsBeforeAndAfterTheSourceRuns) {
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    // Installed before the manager is given the sampling kind, which is when the feature gets
    // built.
    S::InstallSamplingSource();
    manager.Attach(3);
    ASSERT_NE(manager.AddSourceKind(DbuProfilingManager::kSamplingKind), nullptr);
    ASSERT_NE(FindFeatureManager("PC_SAMPLING"), nullptr);
    EXPECT_TRUE(DbuFeatureRowExists("PC_SAMPLING", "SAMPLING_FOR_PROFILING"));
    EXPECT_FALSE(FindFeatureManager("PC_SAMPLING")->IsActive());
    ThreeFunctions();

    ASSERT_EQ(manager.EnableInstructionProfiling(true), 0);
    EXPECT_TRUE(manager.IsInstructionProfilingOn());
    EXPECT_TRUE(FindFeatureManager("PC_SAMPLING")->IsActive());
    ASSERT_TRUE(S::IsWorkerRunning());
    manager.ClearInstructionProfile();
    Add(0, {0x100, 0x200});
    S::Queue().WaitIdle();
    uint32_t counts[2] = {9, 9};
    EXPECT_EQ(manager.GetInstructionCounts(DkLocation(3, 0x100), 1, counts), 0);
    EXPECT_EQ(counts[0], 1u) << "counted before the source runs";

    // Profiling by sampling switches the instruction count over again.
    ASSERT_TRUE(manager.SetMode(DbuProfilingManager::kSampling));
    EXPECT_TRUE(manager.IsEnabled());
    EXPECT_TRUE(manager.IsInstructionProfilingOn());
    ASSERT_NE(manager.GetSamplingCounters(), nullptr);
    Add(2, {0x100, 0x140});
    S::Queue().WaitIdle();
    EXPECT_EQ(manager.GetInstructionCounts(DkLocation(3, 0x100), 1, counts), 0);
    EXPECT_EQ(counts[0], 2u) << "and while it runs";
    // f has 1 and not 2, because the first sample at 0x100 came before profiling was on and
    // reached only the instruction counts.
    EXPECT_EQ(Live(), (Counts{{"f", 1}, {"g", 1}, {"h", 0}, {"<No function>", 0}, {"<Idle>", 0}}));

    // Both users of the worker are switched off before it is expected to stop.
    manager.EnableInstructionProfiling(false);
    manager.Enable(false);
    EXPECT_FALSE(S::IsWorkerRunning());
    // The source was installed for the whole process and Clean does not remove it, so the test
    // does.
    DbuSetProfilingSource(DbuProfilingManager::kSampling, nullptr);
}

TEST_F(SamplingWorker, ClearingTheSourceDropsQueuedBatchesAndZeroesTheProfilers) {
    ThreeFunctions();
    Add(0, {0x100, 0x100});  // no worker yet: stays queued
    S::PrepareSamplingProfilers(true);
    // Charges a sample directly, without the worker, so the clear has a count to bring back to
    // zero.
    S::CountSampleAt(0x140);
    // Moves the clock by one, so that the zero stamp and zero elapsed time below are the clear's
    // work.
    DbuAdvanceClock(DbuGetLastStamp() + 1);
    S::ClearSamplingSource();
    EXPECT_EQ(S::Queue().Pending(), 0u);
    EXPECT_EQ(S::Queue().Size(), 0u);
    EXPECT_EQ(Total(Live()), 0u);
    EXPECT_EQ(DbuGetLastStamp(), 0u);
    EXPECT_EQ(DbuGetElapsed(), 0u);
}

// --- interval views

class SamplingViews : public SamplingFixture {
protected:
    // Live: f 4 samples at times 0..3, g 2 at 4..5, h 3 at 6..8, kept.
    void LiveRun() {
        ThreeFunctions();
        S::EnableSamplingSource(true, 0);
        Add(0, {0x100, 0x100, 0x100, 0x100});
        Add(4, {0x140, 0x140});
        Add(6, {0x200, 0x200, 0x200});
        // The views are built from kept samples, so the worker must have counted and kept all
        // three batches first.
        S::Queue().WaitIdle();
        // A fatal failure in a helper leaves only the helper; the test that called LiveRun runs
        // on.
        ASSERT_EQ(Live(), LiveCounts());
    }
    static Counts LiveCounts() { return {{"f", 4}, {"g", 2}, {"h", 3}, {"<No function>", 0}, {"<Idle>", 0}}; }
    // Fills in a zero for each profiler that is not named, because Live lists the idle ones too
    // and the maps are compared whole.
    static Counts Only(Counts counts) {
        Counts all{{"f", 0}, {"g", 0}, {"h", 0}, {"<No function>", 0}, {"<Idle>", 0}};
        for (const auto& c : counts) all[c.first] = c.second;
        return all;
    }
};

TEST_F(SamplingViews, AnIntervalCountsItsKeptSamplesAndLiveBringsTheRunBack) {
    LiveRun();
    // The interval takes times 2 to 6: two samples of f at 2 and 3, both of g, and the one of h at
    // 6, five in all.
    DbuShowInterval(2, 7, "2..7");
    EXPECT_TRUE(DbuIsViewShown());
    EXPECT_EQ(DbuGetViewLabel(), "2..7");
    EXPECT_EQ(Live(), Only({{"f", 2}, {"g", 2}, {"h", 1}}));
    EXPECT_EQ(DbuGetElapsed(), 5u) << "the clock counts the interval's samples";
    // False throws the view away, so neither its label nor a kept copy may remain.
    DbuShowLive(false);
    EXPECT_FALSE(DbuIsViewShown());
    EXPECT_FALSE(DbuIsViewKept());
    EXPECT_EQ(DbuGetViewLabel(), "");
    EXPECT_EQ(Live(), LiveCounts());
    EXPECT_EQ(DbuGetElapsed(), 9u);
}

class ProfileWindow : public IfShownWindow {
public:
    std::string ShownTitle() const override { return "Profile"; }
    void ShownContents(std::string&) const override {}
};
class ProfileWindows : public IfPersistentDockWndFactory {
public:
    // The window name under which the interval view looks for its factory; with another name,
    // showing an interval would not open this window.
    ProfileWindows() : IfPersistentDockWndFactory("PROFILING2", IfPreferedPos()) {}
    IfShownWindow* CreateContent() override { return new ProfileWindow(); }
};

TEST_F(SamplingViews, AnIntervalOpensTheProfilingWindowOnce) {
    // Constructed before the first interval is shown, so that the view finds a factory to open the
    // window from.
    ProfileWindows windows;
    LiveRun();
    IfDesktop& desktop = IfDesktop::Instance();
    EXPECT_FALSE(desktop.FactoryHasVisibleWindows(&windows));
    DbuShowInterval(0, 4, "one");
    EXPECT_TRUE(desktop.FactoryHasVisibleWindows(&windows));
    // The window is already open, so the second interval must use it again; the count of titles
    // below would otherwise be 2.
    DbuShowInterval(4, 8, "two");
    const std::vector<std::string> titles = IfOpenWindowTitles();
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Profile"), 1);
    // The factory is a local of the test, so its window is closed while it still exists.
    desktop.CloseWindowsFromFactory(&windows);
}

TEST_F(SamplingViews, IntervalsWithoutKeptSamplesCountNothing) {
    LiveRun();
    // The last kept sample lies at 8, so 9 is already past it. The interval from 0 to 0 is empty
    // although a sample lies at 0.
    for (const auto& interval : std::vector<std::pair<uint64_t, uint64_t>>{{9, 100}, {50, 60}, {0, 0}}) {
        DbuShowInterval(interval.first, interval.second, "empty");
        EXPECT_EQ(Total(Live()), 0u) << interval.first << ".." << interval.second;
    }
    // Each empty view replaced the one before; the live counts must come back whole after all of
    // them.
    DbuShowLive(false);
    EXPECT_EQ(Live(), LiveCounts());
}

TEST_F(SamplingViews, ASecondIntervalReplacesTheFirstAndTheLiveRunStays) {
    LiveRun();
    DbuShowInterval(0, 4, "first");
    EXPECT_EQ(Live(), Only({{"f", 4}}));
    // Starts where the first view ended and runs past the last sample. f must be back at 0, which
    // shows that the counts of the first view were not carried over.
    DbuShowInterval(4, 100, "second");
    EXPECT_EQ(Live(), Only({{"g", 2}, {"h", 3}}));
    EXPECT_EQ(DbuGetViewLabel(), "second");
    DbuShowLive(false);
    EXPECT_EQ(Live(), LiveCounts());
}

TEST_F(SamplingViews, AViewSetAsideComesBackWithItsCounts) {
    SymbiontLog log;
    DbuProfilingManager::Instance().SetSymbiont(new FakeSymbiont(log));
    LiveRun();
    // Takes times 3 to 7: one sample of f, two of g and two of h.
    DbuShowInterval(3, 8, "3..8");
    const Counts view = Live();
    const uint64_t viewClock = DbuGetElapsed();
    // The symbiont hears of the interval once, with the bounds as given and not cut to the samples
    // found.
    EXPECT_EQ(log.intervals, (std::vector<std::pair<uint64_t, uint64_t>>{{3, 8}}));

    DbuShowLive(true);
    EXPECT_FALSE(DbuIsViewShown());
    EXPECT_TRUE(DbuIsViewKept());
    EXPECT_EQ(DbuGetViewLabel(), "3..8") << "a kept view keeps its label";
    EXPECT_EQ(Live(), LiveCounts());

    DbuShowKeptView();
    EXPECT_TRUE(DbuIsViewShown());
    EXPECT_FALSE(DbuIsViewKept());
    EXPECT_EQ(Live(), view);
    EXPECT_EQ(DbuGetElapsed(), viewClock);
    // Showing the interval saves the live state, setting the view aside saves the view's, and
    // bringing it back saves the live one again. The restored values, 100 and then 101, are the
    // states of the side being switched to.
    EXPECT_EQ(log.saved, (std::vector<int>{0, 1, 0})) << "live, view, live";
    EXPECT_EQ(log.restored, (std::vector<int>{100, 101}));

    DbuDiscardView();
    EXPECT_FALSE(DbuIsViewShown());
    EXPECT_FALSE(DbuIsViewKept());
    EXPECT_EQ(DbuGetViewLabel(), "");
    EXPECT_EQ(Live(), LiveCounts());
    // Nothing was kept after the discard, so this call must leave the live run as it is.
    DbuShowKeptView();
    EXPECT_FALSE(DbuIsViewShown()) << "nothing kept: nothing to show";
    EXPECT_EQ(Live(), LiveCounts());
}

TEST_F(SamplingViews, ShowLiveWithoutAViewLeavesTheLiveRunAlone) {
    LiveRun();
    DbuShowLive(true);
    EXPECT_FALSE(DbuIsViewKept()) << "the live run is no view to keep";
    EXPECT_EQ(Live(), LiveCounts());
    // The same without keeping: with no view shown, there is nothing to end or to restore.
    DbuShowLive(false);
    EXPECT_EQ(Live(), LiveCounts());
}

TEST_F(SamplingViews, ANewBatchEndsTheViewFirstAndIsCountedLive) {
    LiveRun();
    DbuShowInterval(0, 4, "view");
    // Setting the view aside and bringing it back first makes sure that a restored view is ended
    // by a batch just as a new one is.
    DbuShowLive(true);
    DbuShowKeptView();
    Add(9, {0x140});
    S::Queue().WaitIdle();
    EXPECT_FALSE(DbuIsViewShown());
    EXPECT_FALSE(DbuIsViewKept());
    EXPECT_EQ(DbuGetViewLabel(), "");
    Counts expected = LiveCounts();
    // 2 + 1 = 3, and the others as in the live run: the batch is added to the restored live counts
    // and not to those of the view.
    expected["g"] = 3;
    EXPECT_EQ(Live(), expected);
}

TEST_F(SamplingViews, DisablingTheSourceEndsTheViewAndClearingKeepsIt) {
    LiveRun();
    DbuShowInterval(0, 4, "view");
    // The clear switches back to the live run before zeroing it, so the counts of the view
    // survive.
    S::ClearSamplingSource();
    EXPECT_FALSE(DbuIsViewShown());
    EXPECT_TRUE(DbuIsViewKept()) << "set aside for later";
    EXPECT_EQ(Total(Live()), 0u) << "the live run was cleared";
    DbuShowKeptView();
    // The kept view has its own counts, so it comes back with f at 4 although the live profilers
    // are at 0.
    EXPECT_EQ(Live(), Only({{"f", 4}}));
    // Unlike the clear, switching off deletes the profilers, so a view of them is neither shown
    // nor kept.
    S::EnableSamplingSource(false, 0);
    EXPECT_FALSE(DbuIsViewShown());
    EXPECT_FALSE(DbuIsViewKept());
    EXPECT_TRUE(Live().empty());
}

TEST_F(SamplingViews, AViewWaitsForTheBatchTheWorkerIsStillCounting) {
    LiveRun();
    std::thread viewer;
    {
        std::lock_guard<std::recursive_mutex> hold(DbuProfilingLock());
        Push(9, {0x200, 0x200});
        while (S::Queue().Pending() != 0) std::this_thread::yield();
        // Popped, not counted: the view must not be built yet.
        EXPECT_EQ(S::Queue().Outstanding(), 2u);
        // Started while the worker cannot finish its batch, so the view has to wait for those 2
        // samples. Its result below tells whether it did.
        viewer = std::thread([] { DbuShowInterval(0, 100, "all"); });
    }
    // Joined only after the block has released the lock. Inside it, this thread would wait for the
    // viewer, the viewer for the worker, and the worker for the lock.
    viewer.join();
    // h has its 3 samples and the 2 of the late batch; with f and g that makes the 11 on the clock
    // at the end.
    EXPECT_EQ(Live(), Only({{"f", 4}, {"g", 2}, {"h", 5}})) << "the view holds the last batch too";
    DbuShowLive(false);
    EXPECT_EQ(Live(), Only({{"f", 4}, {"g", 2}, {"h", 5}})) << "counted into the live run, not into the view";
    EXPECT_EQ(DbuGetElapsed(), 11u);
}

TEST_F(SamplingViews, WithoutAWorkerAViewDoesNotWaitForQueuedBatches) {
    ThreeFunctions();
    S::PrepareSamplingProfilers(true);
    Add(0, {0x100});  // queued, and no worker to count it
    ASSERT_EQ(S::Queue().Pending(), 1u);
    // Waiting here would hang the test, as no thread would ever count the queued sample. The view
    // therefore shows only kept samples, and there are none.
    DbuShowInterval(0, 100, "idle");
    EXPECT_TRUE(DbuIsViewShown());
    EXPECT_EQ(Total(Live()), 0u);
    // Frees the batch that no worker came to count.
    S::Queue().Discard();
}

TEST_F(SamplingViews, AKeptViewOfOtherFunctionsIsDroppedNotShown) {
    LiveRun();
    DbuShowInterval(0, 4, "old program");
    DbuShowLive(true);
    // The program changes: a function more before the others.
    Script().insert(Script().begin(), ScriptedRange{0x080, 0x0C0, {Function("e")}});
    // The rebuild for the changed program empties the table before the profilers it points to are
    // deleted.
    S::ClearRangeTable();
    DbuDeleteProfilers();
    S::PrepareSamplingProfilers(true);
    // The kept counts belong to a list of profilers without e and do not fit the new one, so the
    // view is given up and its label with it.
    DbuShowKeptView();
    EXPECT_FALSE(DbuIsViewShown());
    EXPECT_FALSE(DbuIsViewKept());
    EXPECT_EQ(DbuGetViewLabel(), "");
    EXPECT_EQ(Total(Live()), 0u) << "the live profilers stay as they were";
    // The profilers of e, f, g and h, with "<No function>" and "<Idle>".
    EXPECT_EQ(Live().size(), 6u);
}

TEST_F(SamplingViews, TheLiveRunComesBackByNameWhenTheFunctionsChanged) {
    LiveRun();
    DbuShowInterval(0, 4, "view");
    // A function more while the view is shown: the rebuilt list is shifted.
    Script().insert(Script().begin(), ScriptedRange{0x080, 0x0C0, {Function("e")}});
    // Going back to the live run rebuilds the profilers from the changed script, so saved counts
    // have to be matched by name. Matched by position, f's 4 samples would land on e, which now
    // comes first.
    DbuShowLive(false);
    Counts expected = LiveCounts();
    expected["e"] = 0;
    EXPECT_EQ(Live(), expected) << "each count stays with its function";
}

TEST_F(SamplingViews, ReplayAdvancesTheClockByTheSamplesHandedOver) {
    LiveRun();
    // Resets only the clock and the call stack; the profilers keep their live counts, on top of
    // which the replay adds.
    DbuStartCallStack();
    DbuResetElapsed();
    DbuDelayedProgressBar bar("Processing PC Samples", 0, 100, 2, 1, false);
    S::SnapWorker worker;
    // Replays times 1 to 4: three samples of f and one of g, so the clock moves by 4, the number
    // of samples handed over.
    DbuReplayInterval(1, 5, worker, bar);
    EXPECT_EQ(DbuGetLastStamp(), 4u);
    EXPECT_EQ(DbuGetElapsed(), 4u);
    Counts expected = LiveCounts();
    expected["f"] += 3;
    expected["g"] += 1;
    EXPECT_EQ(Live(), expected);
}

}  // namespace
