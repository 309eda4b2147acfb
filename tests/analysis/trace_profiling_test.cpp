// Profiling by trace: events built from trace fragments, the address-class
// cache, function profiling with calls and cycles (mode 1) and flat
// profiling (mode 2) fed by fragments, the call-stack log fed by the same
// events, and a real program traced on the simulated device.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include <gmock/gmock.h>

#include "analysis/dbu_call_stack_log.h"
#include "analysis/dbu_feature.h"
#include "analysis/dbu_profiling_manager.h"
#include "analysis/dbu_profiling_trace.h"
#include "driver/entry/driver_table.h"
#include "platform/ide/corvane_storage.h"
#include "tests/analysis/profiling_fixture.h"
#include "tests/analysis/sim_trace_provider.h"
#include "tests/analysis/trace_test_support.h"
#include "tests/common/process_reset_driver.h"

namespace DT = DbuProfilingTrace;

namespace {

// The driver's answers, scripted per address.
class FakeKinds : public DbuLocationKindSource {
public:
    // A scripted status wins over a scripted kind and leaves the kind unwritten. An address with
    // neither entry returns 0 and also leaves the kind as the caller set it, so the caller needs a
    // sensible starting value.
    int16_t GetLocationKind(const DkLocation& location, int& kind) override {
        // Each question is recorded before it is answered, so tests can count how often the driver
        // is asked and in which zone. IsLocationFlagged is not recorded.
        asked.push_back(location);
        const uint32_t pc = uint32_t(location.GetAddress());
        auto s = status.find(pc);
        if (s != status.end()) return s->second;
        auto k = kinds.find(pc);
        if (k != kinds.end()) kind = k->second;
        return 0;
    }
    bool IsLocationFlagged(const DkLocation& location) override {
        return flagged.count(uint32_t(location.GetAddress())) > 0;
    }
    std::map<uint32_t, int> kinds;
    std::map<uint32_t, int16_t> status;
    std::set<uint32_t> flagged;
    std::vector<DkLocation> asked;
};

struct Rec {
    uint32_t pc;
    uint32_t cycles;
    bool skipped = false;
};

// The zone is fixed at 3, the one that SetUp hands to the profiler. startCycle matters only for a
// fragment that does not continue the previous one.
std::unique_ptr<DbuTraceDataProviderFragment> Fragment(const std::vector<Rec>& records, bool continues = false,
                                                       uint64_t startCycle = 0) {
    auto f = std::make_unique<DbuTraceDataProviderFragment>();
    f->continuesPrevious = continues;
    f->startCycle = startCycle;
    f->zone = 3;
    for (const Rec& r : records) f->records.push_back(TraceRecord::Make(r.pc, r.cycles, r.skipped));
    return f;
}

void Consume(const std::vector<Rec>& records, bool continues = false, uint64_t startCycle = 0) {
    // The fragment is a temporary that dies at the end of this statement, so whatever is kept from
    // it has to be copied while it is consumed.
    DT::ConsumeFragment(*Fragment(records, continues, startCycle));
}

// An event as a test names it.
struct Ev {
    // depth is unsigned with 16 bits, as the events are compared, so one level below the start
    // appears as 0xFFFF.
    uint64_t cycle;
    uint32_t pc;
    std::string function;  // kind 3
    uint16_t depth;
    uint16_t kind;
    bool operator==(const Ev& o) const {
        return cycle == o.cycle && pc == o.pc && function == o.function && depth == o.depth && kind == o.kind;
    }
};
std::ostream& operator<<(std::ostream& out, const Ev& e) {
    return out << "{" << e.cycle << ", 0x" << std::hex << e.pc << std::dec << ", " << e.function << ", depth "
               << e.depth << ", kind " << e.kind << "}";
}
// Reads the events of the fragment consumed last. An event without a function record gets an empty
// name, which is how calls and returns appear in the expectations.
std::vector<Ev> Events() {
    std::vector<Ev> out;
    for (const DbuTraceEvent& e : DT::LastEvents())
        out.push_back({e.cycle, e.pc, e.record ? e.record->GetNameText() : "", e.depth, e.kind});
    return out;
}

enum : uint16_t { kCall = 0, kRet = 1, kOther = 2, kEntry = 3 };
constexpr uint32_t kCallInsn = 0x0F0;  // a call instruction
constexpr uint32_t kMain = 0x100, kF = 0x200;

class TraceProfTest : public ProfilingFixture {
protected:
    // The trace sources, the log and the address classes are shared by all tests in the process.
    // Scripted kinds differ from test to test for the same addresses, so no class from an earlier
    // test may survive this set-up.
    void SetUp() override {
        ProfilingFixture::SetUp();
        DT::EnableTraceCallsSource(false);
        DT::EnableTraceFlatSource(false);
        DbuInstallLocationKindSource(&kinds_);
        DT::SetTraceZone(3);
        Log().Enable(false);
        Log().OnNotify(2);
    }
    void TearDown() override {
        // The manager goes first, while the sources it may have switched on and the driver's
        // answers are still in place.
        DbuProfilingManager::DestroyInstance();
        DT::EnableTraceCallsSource(false);
        DT::EnableTraceFlatSource(false);
        // kinds_ is a member of the fixture and dies with it, so the global pointer to it must be
        // withdrawn here.
        DbuInstallLocationKindSource(nullptr);
        Log().Enable(false);
        Log().OnNotify(2);
        ProfilingFixture::TearDown();
    }
    static DbuCallStackLog& Log() { return DbuCallStackLog::Instance(); }
    // Two functions, and classes for the call instruction and the returns.
    void Program() {
        // The functions must be added before the table is built, since entries are recognised
        // through the table. In the kinds, 0 marks a call and 1 a return: calls sit at 0x0F0,
        // 0x104 and 0x210, returns at 0x205, 0x10A and 0x300.
        Function("main", kMain);
        Function("f", kF);
        DbuBuildFunctionTable();
        kinds_.kinds = {{kCallInsn, 0}, {0x104, 0}, {0x210, 0}, {0x205, 1}, {0x10A, 1}, {0x300, 1}};
    }
    FakeKinds kinds_;
};

// A call is reported at the next unskipped record, with that record's address. In the first case
// 0x0F0 brings the clock to 1 and 0x200 to 3, so call and entry both carry cycle 3. With the
// skipped record it is 1 + 5 + 2 = 8, and 0x050 is not mistaken for the target.
TEST_F(TraceProfTest, EventsOfATracedFragment) {
    Program();
    const struct {
        const char* what;
        std::vector<Rec> records;
        std::vector<Ev> events;
    } cases[] = {
        {"a call and the first instruction of a known function: both at the same depth and cycle",
         {{kCallInsn, 1}, {kF, 2}},
         {{3, kF, "", 1, kCall}, {3, kF, "f", 1, kEntry}}},
        {"a skipped record adds its cycles and nothing else",
         {{kCallInsn, 1}, {0x050, 5, true}, {kF, 2}},
         {{8, kF, "", 1, kCall}, {8, kF, "f", 1, kEntry}}},
        {"a call into unknown code", {{kCallInsn, 1}, {0x600, 1}}, {{2, 0x600, "", 1, kCall}}},
        {"a return leaves a level", {{0x205, 4}}, {{4, 0x205, "", 0xFFFF, kRet}}},
        {"a function entered by a jump", {{0x400, 1}, {kMain, 1}}, {{2, kMain, "main", 0, kEntry}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // These fragments do not continue, so depth and clock start at 0 for each case and the
        // cases do not affect one another. The lone return therefore ends one level below 0.
        Consume(c.records);
        EXPECT_EQ(Events(), c.events);
    }

    // A flagged address opens a level of its own before it is classified.
    kinds_.flagged = {0x300};
    DT::SetTraceZone(3);
    // One record gives two events at cycle 4: the flag raises the depth to 1, and the return class
    // of 0x300 then brings it back to 0.
    Consume({{0x300, 4}});
    EXPECT_EQ(Events(), (std::vector<Ev>{{4, 0x300, "", 1, kOther}, {4, 0x300, "", 0, kRet}}));
}

TEST_F(TraceProfTest, AddressesAreClassifiedOnceEach) {
    kinds_.kinds = {{0x10, 0}, {0x11, 1}, {0x14, 7}};
    kinds_.flagged = {0x12};
    kinds_.status = {{0x13, 3}};
    kinds_.kinds[0x13] = 1;  // not taken: the status says it cannot tell
    const struct {
        uint32_t pc;
        int cls;
        bool flagged;
    } cases[] = {
        {0x10, DT::kCallClass, false},     {0x11, DT::kReturnClass, false}, {0x12, DT::kOtherClass, true},
        {0x13, DT::kOtherClass, false},    {0x14, DT::kOtherClass, false},  {0x15, DT::kOtherClass, false},
        {0x12345, DT::kOtherClass, false},  // in a block of its own
    };
    // The second pass must give the same answers from the cache: the number of questions is still
    // seven after it, one for each address.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "pass " << pass << " pc 0x" << std::hex << c.pc);
            // Starts as the opposite of the expected value, so a classification that does not
            // write the flag is noticed, also when the answer comes from the cache.
            bool flagged = !c.flagged;
            EXPECT_EQ(DT::ClassifyAddress(c.pc, &flagged), c.cls);
            EXPECT_EQ(flagged, c.flagged);
        }
        EXPECT_EQ(kinds_.asked.size(), std::size(cases)) << "the driver is asked once per address";
    }
    EXPECT_EQ(kinds_.asked.front(), DkLocation(3, 0x10)) << "in the profiled zone";

    DT::SetTraceZone(4);
    // The flag output may be null when the caller wants only the class.
    EXPECT_EQ(DT::ClassifyAddress(0x10, nullptr), DT::kCallClass);
    EXPECT_EQ(kinds_.asked.back(), DkLocation(4, 0x10)) << "another zone is asked afresh";

    DbuInstallLocationKindSource(nullptr);
    // The zone changes after the source is gone, so the class that 0x10 had in zone 3 earlier in
    // this test is not reused.
    DT::SetTraceZone(3);
    bool flagged = true;
    EXPECT_EQ(DT::ClassifyAddress(0x10, &flagged), DT::kOtherClass) << "without a driver: ordinary";
    EXPECT_FALSE(flagged);
}

// The clock runs 101, 102, 103 through the first fragment, and 0x210 leaves a call open at its
// end. The next fragment ignores its start of 999, reports that call at 104 with depth 2, and
// returns to depth 1 at 108.
TEST_F(TraceProfTest, AContinuingFragmentKeepsDepthAndCycleAndANewOneRestarts) {
    Program();
    const struct {
        const char* what;
        std::vector<Rec> records;
        bool continues;
        uint64_t start;
        std::vector<Ev> events;
    } steps[] = {
        {"the first fragment", {{kCallInsn, 1}, {0x600, 1}, {0x210, 1}}, false, 100, {{102, 0x600, "", 1, kCall}}},
        {"a pending call carries over",
         {{0x601, 1}, {0x205, 4}},
         true,
         999,
         {{104, 0x601, "", 2, kCall}, {108, 0x205, "", 1, kRet}}},
        {"continues at depth 1", {{0x205, 2}}, true, 0, {{110, 0x205, "", 0, kRet}}},
        {"a gap: depth 0 from its own start", {{0x205, 5}}, false, 1000, {{1005, 0x205, "", 0xFFFF, kRet}}},
        {"a call at the end", {{kCallInsn, 1}}, true, 0, {}},
        {"a gap drops the pending call", {{0x600, 1}}, false, 50, {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // The steps build on one another: a continuing step uses the depth, the clock and any open
        // call that the step before it left behind, so their order matters.
        Consume(s.records, s.continues, s.start);
        EXPECT_EQ(Events(), s.events);
    }
}

TEST_F(TraceProfTest, CallsAndCyclesFromTheTrace) {
    Program();
    ASSERT_TRUE(DT::EnableTraceCallsSource(true));
    EXPECT_TRUE(DT::IsTraceCallsActive());
    // The value is one less than the depth tag on top of the shadow stack. With only the root
    // there, tagged 0, it is -1.
    EXPECT_EQ(DT::GetCurrentCallDepth(), -1);
    Consume({
        {kCallInsn, 10},  // 10: call main
        {kMain, 2},       // 12: main
        {0x104, 3},       // 15: call f
        {kF, 2},          // 17: f
        {0x205, 40},      // 57: f returns
        {0x107, 3},       // 60
        {0x10A, 5},       // 65: main returns
        {0x0F3, 5},       // 70: no event, the clock stays
    });
    // Each triple holds calls, own cycles and cycles including callees. f runs from its entry at
    // 17 to its return at 57, which makes 40, and it calls nothing, so both times are equal.
    EXPECT_EQ(Finished("f"), (Numbers{1, 40, 40}));
    // main runs from 12 to 65, 53 in all. Without f's 40 there remain 13: 5 before f's entry and 8
    // after its return.
    EXPECT_EQ(Finished("main"), (Numbers{1, 13, 53}));
    // The root gets what no function claims: the 12 cycles before main's entry. Its total is the
    // whole 65.
    EXPECT_EQ(Finished("<Other>"), (Numbers{0, 12, 65}));
    // The clock advances only with events. The last record ends at cycle 70 but makes no event, so
    // the elapsed time stays at main's return.
    EXPECT_EQ(DbuGetElapsed(), 65u);
    EXPECT_EQ(DbuCallStackDepth(), 1u);
    EXPECT_EQ(DT::GetCurrentCallDepth(), -1);

    // Clearing sets counts and clock to zero but keeps the source active and the profilers alive,
    // as the row for f still being found shows.
    DT::ClearTraceCallsSource();
    EXPECT_EQ(Finished("f"), (Numbers{0, 0, 0}));
    EXPECT_EQ(DbuGetElapsed(), 0u);

    // The result is the state after the call, so a successful switch-off returns false.
    EXPECT_FALSE(DT::EnableTraceCallsSource(false));
    EXPECT_FALSE(DT::IsTraceCallsActive());
    EXPECT_EQ(Live("f"), nullptr) << "the profilers go with the source";
}

// A return of a call made before the trace began re-tags the root; calls
// made later still pair with their returns although the depth went below 0.
TEST_F(TraceProfTest, ReturnsFromBeforeTheTraceRetagTheRoot) {
    Program();
    ASSERT_TRUE(DT::EnableTraceCallsSource(true));
    // The return at cycle 5 takes the depth from 0 to -1. With only the root on the stack nothing
    // can close, so the root takes the tag -1 and the current depth becomes -2.
    Consume({{0x300, 5}});
    int tag = 0;
    EXPECT_EQ(DbuTopCallStack(&tag), DbuRootProfiler());
    EXPECT_EQ(tag, -1);
    EXPECT_EQ(DT::GetCurrentCallDepth(), -2);
    // Continues from depth -1, so each call of f is entered at depth 0 and returns to -1. The
    // first runs from 15 to 25 and the second from 35 to 55, together 30, which leaves 25 of the
    // 55 cycles to the root.
    Consume({{kCallInsn, 5}, {kF, 5}, {0x205, 10}, {kCallInsn, 5}, {kF, 5}, {0x205, 20}}, true);
    EXPECT_EQ(DbuCallStackDepth(), 1u) << "both calls of f returned";
    EXPECT_EQ(Finished("f"), (Numbers{2, 30, 30}));
    EXPECT_EQ(Finished("<Other>"), (Numbers{0, 25, 55}));
}

TEST_F(TraceProfTest, TheRootNeverLeavesTheShadowStack) {
    Program();
    ASSERT_TRUE(DT::EnableTraceCallsSource(true));
    // Works on the shadow stack directly, with chosen depths and stamps. The return and call
    // functions both give back the new top's tag less one, so a call at depth 3 yields 2.
    DbuFullProfiler* f = Live("f");
    ASSERT_NE(f, nullptr);
    int tag = 0;
    EXPECT_EQ(DT::TraceReturn(5, 10), 4) << "only the root: re-tagged";
    EXPECT_EQ(DbuTopCallStack(&tag), DbuRootProfiler());
    EXPECT_EQ(tag, 5);
    EXPECT_EQ(DT::TraceCall(f, 3, 20), 2);
    EXPECT_EQ(DbuCallStackDepth(), 2u);
    // Below f's depth and the root's: f closes, the root stays, re-tagged.
    EXPECT_EQ(DT::TraceReturn(2, 30), 1);
    // f, tagged 3, and the root, tagged 5, both lie above depth 2. f closes with the 10 cycles
    // from 20 to 30, while the root remains and only takes the new tag.
    EXPECT_EQ(DbuCallStackDepth(), 1u);
    EXPECT_EQ(DbuTopCallStack(&tag), DbuRootProfiler());
    EXPECT_EQ(tag, 2);
    EXPECT_EQ(f->GetCalls(), 1u);
    EXPECT_EQ(DT::TraceCall(f, 3, 40), 2);
    EXPECT_EQ(f->GetCalls(), 2u) << "a call after that still counts";
    EXPECT_EQ(DT::TraceReturn(2, 50), 1);
    EXPECT_EQ(Finished("f"), (Numbers{2, 20, 20}));

    // A return at a depth other than the expected one is ignored.
    EXPECT_EQ(DT::TraceCall(f, 3, 60), 2);
    // f is tagged 3 and the return leads to depth 3. Only an entry with a tag above the return's
    // depth is closed, so f goes on running.
    EXPECT_EQ(DT::TraceReturn(3, 70), 2) << "not below f's depth: f stays";
    EXPECT_EQ(DbuCallStackDepth(), 2u);
}

// With nothing on the shadow stack, not even the root, a call has no caller:
// the callee is pushed to mark where its return is expected, and no call
// or cycle is counted for it.
TEST_F(TraceProfTest, ACallOnAnEmptyShadowStackIsOnlyPushed) {
    Program();
    ASSERT_TRUE(DT::EnableTraceCallsSource(true));
    DbuFullProfiler* f = Live("f");
    ASSERT_NE(f, nullptr);
    // The loop also takes off the root, which normal returns never do. The pop reports an empty
    // stack with a false value, and that ends the loop.
    while (DbuPopCallStack()) {}
    EXPECT_EQ(DT::TraceCall(f, 3, 20), 2);
    int tag = 0;
    EXPECT_EQ(DbuTopCallStack(&tag), f);
    EXPECT_EQ(tag, 3);
    EXPECT_EQ(DbuCallStackDepth(), 1u);
    EXPECT_EQ(f->GetCalls(), 0u);
    EXPECT_EQ(f->GetEntryStamp(), DbuFullProfiler::kNotRunning) << "f is not running";
}

TEST_F(TraceProfTest, AFragmentAfterAGapUnwindsAndRestartsAtItsStart) {
    Program();
    ASSERT_TRUE(DT::EnableTraceCallsSource(true));
    Consume({{kCallInsn, 5}, {kF, 5}, {0x210, 5}, {0x600, 5}});  // f from 10, last event at 20
    // The stack holds the root and f. The call into 0x600 raised the traced depth but pushed
    // nothing, as no function is known there.
    EXPECT_EQ(DbuCallStackDepth(), 2u);
    Consume({{0x400, 5}}, false, 500);
    EXPECT_EQ(DbuCallStackDepth(), 1u) << "f closed at the last stamp";
    // The stamp is the fragment's start. Its only record makes no event, so the 5 cycles it adds
    // are not yet seen here.
    EXPECT_EQ(DbuGetLastStamp(), 500u);
    EXPECT_EQ(Finished("f"), (Numbers{1, 10, 10}));
    EXPECT_EQ(DbuGetElapsed(), 20u) << "the gap is not counted";
    Consume({{kCallInsn, 5}, {kF, 5}}, true);
    EXPECT_EQ(Finished("f").calls, 2u);
    // The clock stands at 505 after the gap's fragment, the call brings it to 510 and f's entry to
    // 515. These 15 cycles are added to the 20 from before the gap.
    EXPECT_EQ(DbuGetElapsed(), 35u) << "from the new start 500 to f's entry at 515";
}

// The table read afresh while the trace counts (a new session): the new
// records take over the running profilers, counts and callee entries kept.
TEST_F(TraceProfTest, ATableReadAfreshWhileTheTraceCountsKeepsItsProfilers) {
    Program();
    ASSERT_TRUE(DT::EnableTraceCallsSource(true));
    // One pass gives f one call of 40 cycles. The same records are consumed again after the table
    // is rebuilt, so f must end with exactly twice that.
    const std::vector<Rec> mainCallsF = {{kCallInsn, 10}, {kMain, 2}, {0x104, 3}, {kF, 2},
                                         {0x205, 40}, {0x107, 3}, {0x10A, 5}};
    Consume(mainCallsF);
    DbuFullProfiler* f = Live("f");
    ASSERT_NE(f, nullptr);
    // Invalidating and rebuilding replaces the records. The running profilers must be attached to
    // the new ones by address, and main's callee entry must follow too, or f would appear twice
    // under main.
    DbuInvalidateFunctionTable();
    DbuBuildFunctionTable();
    EXPECT_EQ(DbuFindRecordAtAddress(kF)->GetProfiler(), f);
    EXPECT_EQ(DbuGetRootRecord()->GetProfiler(), DbuRootProfiler());
    // This fragment does not continue, so the clock starts again at 0, yet the counts are added to
    // those of the first pass.
    Consume(mainCallsF);
    EXPECT_EQ(Finished("f"), (Numbers{2, 80, 80}));
    DbuFullProfiler* main = Live("main");
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->GetCalleeCount(), 1) << "f once among main's callees";
    uint64_t calls = 0, cycles = 0;
    EXPECT_EQ(main->GetCallee(0, &calls, &cycles), DbuFindRecordAtAddress(kF));
    EXPECT_EQ(calls, 2u);
    EXPECT_EQ(cycles, 80u);

    EXPECT_FALSE(DT::EnableTraceCallsSource(false));
    EXPECT_EQ(DbuFindRecordAtAddress(kF)->GetProfiler(), nullptr) << "a deleted profiler is let go";
}

TEST_F(TraceProfTest, FlatModeCountsRecordsOnTheClock) {
    Program();
    ASSERT_TRUE(DT::EnableTraceFlatSource(true));
    EXPECT_TRUE(DT::IsTraceFlatActive());
    // The snapshot's rows belong to the caller, so every row is deleted, also those that are no
    // sampling profilers and are not added to the sum.
    auto samples = [] {
        std::vector<DbuProfiler*> rows;
        DbuSnapshotProfilers(rows);
        uint64_t n = 0;
        for (DbuProfiler* p : rows) {
            if (dynamic_cast<DbuSamplingProfiler*>(p)) n += p->GetFlatTime();
            delete p;
        }
        return n;
    };
    std::vector<Rec> ten;
    // All records cost 7 cycles, so counting cycles would give 70 instead of 10. The fifth one is
    // skipped: it moves the clock but gives no sample.
    for (uint32_t i = 0; i < 10; ++i) ten.push_back({kF + i, 7, i == 4});
    Consume(ten);
    EXPECT_EQ(DbuGetElapsed(), 10u) << "ten records, whatever their cycles";
    EXPECT_EQ(DbuGetLastStamp(), 10u);
    EXPECT_EQ(samples(), 9u) << "the skipped record is no sample";
    Consume(ten, true);
    EXPECT_EQ(DbuGetElapsed(), 20u);

    DT::ClearTraceFlatSource();
    EXPECT_EQ(DbuGetLastStamp(), 0u);
    EXPECT_EQ(samples(), 0u);
    EXPECT_FALSE(DT::EnableTraceFlatSource(false));
    EXPECT_FALSE(DT::IsTraceFlatActive());
}

TEST_F(TraceProfTest, TheCallStackLogHearsTheEvents) {
    Program();
    // The log is off during this fragment, and enabling it later must not bring these events back.
    Consume({{kCallInsn, 1}, {kMain, 1}, {0x10A, 1}});
    EXPECT_TRUE(Log().IsEmpty()) << "the log records only while enabled";

    Log().Enable(true);
    Consume({{kCallInsn, 1}, {kMain, 1}, {0x10A, 1}});
    auto r = Log().Records();
    ASSERT_EQ(r.size(), 2u);
    bool known = false;
    EXPECT_EQ(r[0].kind, DbuCallStackRecord::kCall);
    EXPECT_EQ(r[0].cycle, 2u);
    EXPECT_EQ(r[0].depth, 1);
    EXPECT_EQ(Log().NameText(r[0].name, &known), "main") << "renamed by the function entry";
    EXPECT_TRUE(known);
    EXPECT_EQ(r[1].kind, DbuCallStackRecord::kReturn);
    EXPECT_EQ(r[1].depth, 0);
    // match holds the index of the partner record: the call at index 0 was closed by the return at
    // index 1.
    EXPECT_EQ(r[0].match, 1);

    Consume({{0x205, 1}}, true);
    EXPECT_EQ(Log().Records().size(), 3u) << "a continuing fragment adds";
    EXPECT_EQ(Log().Records().back().depth, -1);
    Consume({{0x205, 1}}, false, 100);
    r = Log().Records();
    // The gap discards the three earlier records. The single return that remains is stamped from
    // the new start, 100 + 1.
    ASSERT_EQ(r.size(), 1u) << "a fragment after a gap starts the log afresh";
    EXPECT_EQ(r[0].cycle, 101u);
}

// The fragment is released into the buffer, and the buffer goes to the provider as a raw pointer.
// The tests delete neither of them.
FragmentBuffer* BufferOf(const std::vector<Rec>& records) { return new FragmentBuffer(Fragment(records).release()); }

// The children below run in a process of their own, where nothing has
// built the log yet.

// Exits 0 when buffers decoded on the buffer thread left the log unbuilt:
// building it registers a client row, and the registry is the host's. The
// second buffer is decoded while the host's thread makes and drops clients
// of the full trace.
[[noreturn]] void DecodeWhileTheHostUsesTheRegistry() {
    if (!ResetKernelProcess(ProcessReset().WithZones())) std::_Exit(2);
    // The client row is the evidence that the log was built, so it must not exist before the first
    // buffer is pushed. Exit code 2 means that the starting state was wrong.
    if (DbuFeatureRowExists("FULL_TRACE1", "CALL_STACK")) std::_Exit(2);
    {
        SignallingProviderEx p;
        p.PushAnonymousBuffer(BufferOf({{kCallInsn, 1}, {kMain, 1}, {0x10A, 1}}));
        p.WaitDecoded(1);
        if (DbuFeatureRowExists("FULL_TRACE1", "CALL_STACK")) std::_Exit(3);
        p.PushAnonymousBuffer(BufferOf({{kCallInsn, 1}, {kMain, 1}, {0x10A, 1}}));
        while (p.DecodedCount() < 2) {
            // Each round registers, activates, deactivates and drops a client on this thread. If
            // the decoding thread touched the registry at the same time, a thread sanitizer build
            // would have both sides to report.
            DbuFeatureClient window("FULL_TRACE1", "TRACE_FOR_TRACE1", "Trace");
            window.Activate(true);
            window.Activate(false);
        }
        p.Shutdown();
    }
    // The provider is shut down and destroyed by now, so no decoding is still running when the row
    // is looked up. _Exit leaves without running static destructors. Code 4 means that the log was
    // built by the end, code 3 that the first buffer built it.
    std::_Exit(DbuFeatureRowExists("FULL_TRACE1", "CALL_STACK") ? 4 : 0);
}

// A plain TEST, because the fixture's SetUp calls Log() and would build the log. The threadsafe
// style runs the binary again for the child, so the child starts without this process's state. A
// sanitizer report on stderr fails the test even if the exit code is 0.
TEST(TraceProfFreshLog, TheBufferThreadOnlyUsesALogThatExists) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DecodeWhileTheHostUsesTheRegistry(), ::testing::ExitedWithCode(0),
                ::testing::Not(::testing::HasSubstr("ThreadSanitizer")));
}

// Exits 0 when the log recorded the call and return of the first fragment
// decoded: built on the host's thread as the main trace's set-up builds it,
// with no SetTraceZone before, the log takes its stored setting then.
[[noreturn]] void DecodeWithTheLogStoredEnabled() {
    if (!ResetKernelProcess(ProcessReset().WithZones())) std::_Exit(2);
    // Stored before anything calls Instance(), because the log takes the setting when it is built.
    // A value stored later would not reach the first fragment.
    IfPersistentStorage::CreateStorage("Debug")->Store("CallStackLog", "Enabled", 1);
    FakeKinds kinds;
    kinds.kinds = {{kCallInsn, 0}, {0x10A, 1}};
    DbuInstallLocationKindSource(&kinds);
    {
        SignallingProviderEx p;
        DbuSetMainTraceProvider(&p);
        // Called only for its effect: it builds the log on this thread before the first buffer can
        // reach the decoding thread.
        DbuCallStackLog::Instance();
        p.PushAnonymousBuffer(BufferOf({{kCallInsn, 1}, {kMain, 1}, {0x10A, 1}}));
        p.WaitDecoded(1);
        p.Shutdown();
        DbuSetMainTraceProvider(nullptr);
    }
    DbuInstallLocationKindSource(nullptr);
    // Code 3 means that the log was not recording, code 4 that it recorded something other than
    // one call and its return. No functions are set up here, so only the kinds are compared and
    // not the names.
    if (!DbuCallStackLog::IfRecording()) std::_Exit(3);
    const std::vector<DbuCallStackRecord> records = DbuCallStackLog::Instance().Records();
    const bool recorded = records.size() == 2 && records[0].kind == DbuCallStackRecord::kCall &&
                          records[1].kind == DbuCallStackRecord::kReturn;
    std::_Exit(recorded ? 0 : 4);
}

TEST(TraceProfFreshLog, AStoredEnabledSettingRecordsTheFirstFragment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DecodeWithTheLogStoredEnabled(), ::testing::ExitedWithCode(0),
                ::testing::Not(::testing::HasSubstr("ThreadSanitizer")));
}

TEST_F(TraceProfTest, TracedInstructionsAreCounted) {
    DbuProfilingManager& m = DbuProfilingManager::Instance();
    m.Attach(3);
    ASSERT_NE(m.AddSourceKind(DbuProfilingManager::kTraceKind), nullptr);
    m.EnableInstructionProfiling(true);
    ASSERT_NE(m.GetTraceCounters(), nullptr);
    m.ClearInstructionProfile();
    Consume({{0x40, 1}, {0x41, 1, true}, {0x40, 1}, {0x42, 1}});
    // Filled with 9 so that an entry left unwritten shows. 0x40 ran twice, 0x41 occurs only as a
    // skipped record and must be written as 0, and 0x42 ran once.
    uint32_t counts[3] = {9, 9, 9};
    EXPECT_EQ(m.GetInstructionCounts(DkLocation(3, 0x40), 3, counts), 0);
    EXPECT_EQ(std::vector<uint32_t>(counts, counts + 3), (std::vector<uint32_t>{2, 0, 1}));
    m.EnableInstructionProfiling(false);
    m.ClearInstructionProfile();
}

TEST_F(TraceProfTest, TheManagerRunsTheTraceModes) {
    Program();
    DbuProfilingManager& m = DbuProfilingManager::Instance();
    m.Attach(5);
    m.SetTraceZone();
    EXPECT_EQ(DT::GetTraceZone(), 5) << "the profiled zone is handed over";
    // Back to zone 3, the zone of the test's fragments, before any of them is consumed.
    m.Attach(3);
    m.SetTraceZone();
    m.AddSourceKind(DbuProfilingManager::kTraceKind);
    EXPECT_TRUE(DbuFeatureRowExists("FULL_TRACE1", "TRACE_FOR_PROF"));
    ASSERT_TRUE(m.IsSourceSupported(DbuProfilingManager::kTraceCalls));
    ASSERT_TRUE(m.SetMode(DbuProfilingManager::kTraceCalls));
    EXPECT_TRUE(m.IsEnabled());
    EXPECT_TRUE(DT::IsTraceCallsActive());
    std::vector<DbuFeatureStatusRow> status;
    DbuFullTraceManager().AppendStatus(status);
    bool clientActive = false;
    // Other clients of the full trace may add rows of their own, so one active row with this text
    // is enough wherever it stands in the list.
    for (const DbuFeatureStatusRow& row : status) clientActive |= row.text == "Trace-based profiling" && row.active;
    EXPECT_TRUE(clientActive);

    Consume({{kCallInsn, 1}, {kF, 1}});
    EXPECT_EQ(DT::GetCurrentCallDepth(), 0);
    // f has been entered and has not returned. The reset unwinds the shadow stack to the root,
    // which gives -1 again, while f's call stays counted.
    m.OnNotify(2);  // target reset
    EXPECT_EQ(DT::GetCurrentCallDepth(), -1);
    EXPECT_EQ(Finished("f").calls, 1u) << "a reset keeps the counts";
    uint32_t a = 7, b = 7;
    m.GetTimeInfo(&a, &b);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);

    // The mode changes straight from calls to flat, without a disable in between, so the switch
    // itself must stop the old source.
    ASSERT_TRUE(m.SetMode(DbuProfilingManager::kTraceFlat));
    EXPECT_FALSE(DT::IsTraceCallsActive());
    EXPECT_TRUE(DT::IsTraceFlatActive());
    EXPECT_FALSE(m.Enable(false));
    EXPECT_FALSE(DT::IsTraceFlatActive());
}

// Kernel event 7 of a new session while the trace counts in mode 1. On the
// command-line road the session starts its counts afresh; attached and
// enabled, the counts go on. Either way the trace goes on counting, also
// the functions that the new session's program adds.
TEST_F(TraceProfTest, AfterANewSessionTheTraceGoesOnCountingEveryFunction) {
    Program();
    const std::string log = TempPath("trace_session.log");
    const struct {
        const char* road;
        bool logArmed;
        uint64_t fCalls;
    } roads[] = {{"the command line", true, 1}, {"attached and enabled", false, 2}};
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        // Fetched inside the loop because each round ends by destroying the instance. A reference
        // kept from the first round would dangle in the second.
        DbuProfilingManager& m = DbuProfilingManager::Instance();
        if (r.logArmed) m.SetLogFile(log);
        else m.Attach(3);
        m.AddSourceKind(DbuProfilingManager::kTraceKind);
        ASSERT_TRUE(m.SetMode(DbuProfilingManager::kTraceCalls));
        Consume({{kCallInsn, 1}, {kF, 1}, {0x205, 1}});
        ASSERT_EQ(Finished("f").calls, 1u);

        // g is added after the function table was built, so the trace can know it only if event 7
        // has the table read again while the profiling goes on.
        Function("g", 0x280);
        m.OnNotify(7);
        EXPECT_TRUE(m.IsEnabled());
        Consume({{kCallInsn, 1}, {kF, 1}, {0x205, 1}, {kCallInsn, 1}, {0x280, 1}, {0x300, 1}});
        // The same fragment shape calls f once more. With the log file armed the session restarted
        // the counts and f has 1, while attached it has 1 + 1 = 2.
        EXPECT_EQ(Finished("f").calls, r.fCalls);
        EXPECT_EQ(Finished("g").calls, 1u);
        // Undoes the round so that the next road starts alike: the manager and the trace source
        // go, and the program is rebuilt without g.
        DbuProfilingManager::DestroyInstance();
        DT::EnableTraceCallsSource(false);
        vkernel::Program().Clear();
        DbuInvalidateFunctionTable();
        Program();
    }
    std::remove(log.c_str());
}

// Attached in mode 1: a function that one new session's program lacks and
// the next one's has again goes on in its one row.
TEST_F(TraceProfTest, AFunctionBackAfterASessionWithoutItKeepsItsRow) {
    // h must be added before Program(), which builds the table, so that the first trace already
    // counts it.
    Function("h", 0x280);
    Program();
    DbuProfilingManager& m = DbuProfilingManager::Instance();
    m.Attach(3);
    m.AddSourceKind(DbuProfilingManager::kTraceKind);
    ASSERT_TRUE(m.SetMode(DbuProfilingManager::kTraceCalls));
    const std::vector<Rec> callsH = {{kCallInsn, 1}, {0x280, 1}, {0x300, 1}};
    Consume(callsH);
    // Replaces the whole program and sends event 7, as a new session would. The table is not
    // rebuilt here by hand, so that is left to the notification.
    auto session = [&](bool withH) {
        vkernel::Program().Clear();
        Function("main", kMain);
        Function("f", kF);
        if (withH) Function("h", 0x280);
        m.OnNotify(7);
    };
    session(false);
    Consume({{kCallInsn, 1}, {kF, 1}, {0x205, 1}});
    session(true);
    Consume(callsH);
    // The comparison is with a list of one value, so h must have a single row with both calls. Two
    // rows with one call each would fail.
    EXPECT_EQ(RowCalls("h"), std::vector<uint64_t>{2});
}

// The driver of this system answers through the kernel's classification of
// the location; it flags nothing.
TEST_F(TraceProfTest, TheDriverClassifiesThroughTheKernel) {
    // From here the driver's own answers replace kinds_ as the source, so the classes below depend
    // on what the kernel is told to answer.
    ASSERT_EQ(TdDriverTable()->Init(k().Table()), 0);  // wires its answers in
    const DkLocationRecord a{3, 0, 0x10}, b{3, 0, 0x13};
    const struct {
        int status, kernelKind, cls;
    } cases[] = {
        {0, 3, DT::kCallClass},  {0, 4, DT::kCallClass},  {0, 5, DT::kCallClass},  {0, 7, DT::kReturnClass},
        {0, 0, DT::kOtherClass}, {0, 2, DT::kOtherClass}, {3, 3, DT::kOtherClass},  // the kernel cannot tell
    };
    uint32_t pc = 0x10;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "status " << c.status << " kernel kind " << c.kernelKind);
        k().Target().SetClassification(c.status, c.kernelKind, a, b);
        bool flagged = true;
        // Each case uses an address not asked before, starting at 0x11. A repeated address would
        // be answered from the cache with the class of an earlier case.
        EXPECT_EQ(DT::ClassifyAddress(++pc, &flagged), c.cls);
        EXPECT_FALSE(flagged);
    }
    EXPECT_EQ(TdDriverTable()->End(), 0);
    SettleDriverProcess();
}

// --- a real program on the simulated device

// The driver's classes of 8051 code: calls and returns by their opcode.
class OpcodeKinds : public DbuLocationKindSource {
public:
    explicit OpcodeKinds(std::vector<uint8_t> code) : code_(std::move(code)) {}
    int16_t GetLocationKind(const DkLocation& location, int& kind) override {
        // An address beyond the image gets a non-zero status, so it counts as ordinary code and
        // the vector is not read past its end.
        if (location.GetAddress() >= code_.size()) return 1;
        const uint8_t op = code_[location.GetAddress()];
        const OpcodeKind k = KindOfOpcode(op);
        kind = k == OpcodeKind::kCall ? 0 : k == OpcodeKind::kReturn ? 1 : 2;
        return 0;
    }
    bool IsLocationFlagged(const DkLocation&) override { return false; }

private:
    std::vector<uint8_t> code_;
};

// Installed as the decode listener while the real program is traced. The test does its own waiting
// with Drain() and needs no word of each decoded buffer.
void NoDecodeListener() {}

// The SDCC example "profile": main calls step ten times, then loops for
// ever. Traced through the extended provider's threads, profiled in mode 1.
TEST_F(TraceProfTest, TraceProfOfARealProgramCountsItsCalls) {
    const std::string ihx = std::string(EXAMPLES_DIR) + "/profile.ihx";
    if (!std::ifstream(ihx).good()) GTEST_SKIP() << "the SDCC examples are not built";
    ASSERT_TRUE(vkernel::LoadProgram(ihx).ok());
    const std::vector<uint8_t> code = LoadedCodeImage();
    const vkernel::KSymbol* main = nullptr;
    for (const vkernel::KSymbol* s : vkernel::Program().Symbols())
        if (s->name == "main" && s->hasLocation) main = s;
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(main->hasEnd);
    uint32_t loop = 0;  // SJMP to itself: the endless loop
    // 0x80 is SJMP and 0xFE its offset of -2, counted from the following instruction, so the two
    // bytes jump to themselves. The search stops at the first match, and 0 means not found.
    for (uint64_t a = main->address; a < main->end && !loop; ++a)
        if (code[a] == 0x80 && code[a + 1] == 0xFE) loop = uint32_t(a);
    ASSERT_NE(loop, 0u);

    OpcodeKinds kinds(code);
    DbuInstallLocationKindSource(&kinds);
    DbuSetDecodeListener(&NoDecodeListener);
    DT::SetTraceZone(3);
    ASSERT_TRUE(DT::EnableTraceCallsSource(true));
    Log().Enable(true);
    {
        sim8051::Device device;
        ASSERT_TRUE(device.write(sim8051::Space::Code, 0, code.data(), uint32_t(code.size())));
        // Made before the device runs, so that the trace holds the program from its first
        // instruction, including the call of main.
        SimTraceProvider provider(device, 256);  // many fragments, all continuing
        // The program never ends by itself. The breakpoint halts it on reaching the endless loop,
        // after all the calls of step but with main still not returned.
        ASSERT_EQ(device.setBreakpoint(loop), 0);
        ASSERT_TRUE(device.run());
        ASSERT_TRUE(device.waitHalted(std::chrono::seconds(60)));
        ASSERT_EQ(device.pc(), loop);
        // Waits until the recorded buffers have been processed. The counts are read only after
        // that, on this thread, with provider and device already destroyed.
        provider.Drain();
    }
    DbuSetDecodeListener(nullptr);

    EXPECT_EQ(Finished("main").calls, 1u);
    EXPECT_EQ(Finished("step").calls, 10u);
    DbuFullProfiler* liveMain = Live("main");
    ASSERT_NE(liveMain, nullptr);
    ASSERT_EQ(liveMain->GetCalleeCount(), 1);
    uint64_t calls = 0, cycles = 0;
    EXPECT_EQ(liveMain->GetCallee(0, &calls, &cycles)->GetNameText(), "step");
    EXPECT_EQ(calls, 10u);
    const Numbers step = Finished("step");
    EXPECT_GT(step.flat, 0u);
    // main is the only caller of step, so the cycles in main's callee entry must equal step's
    // total over all its calls.
    EXPECT_EQ(cycles, step.acc) << "what main saw step take is step's whole time";
    EXPECT_EQ(DbuCallStackDepth(), 2u) << "main still runs, on the root";

    // The log shows the ten calls of step by name.
    int stepCalls = 0;
    for (const DbuCallStackRecord& r : Log().Records()) {
        bool known = false;
        if (r.kind == DbuCallStackRecord::kCall && Log().NameText(r.name, &known) == "step" && known) ++stepCalls;
    }
    EXPECT_EQ(stepCalls, 10);
    // kinds is a local and dies with this function, while TearDown still runs some steps before it
    // withdraws the source. The fixture's own source is therefore put back first.
    DbuInstallLocationKindSource(&kinds_);
}

}  // namespace
