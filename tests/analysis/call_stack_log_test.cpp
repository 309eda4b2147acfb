// The call-stack log: records of calls and returns with their matches,
// names of traced pcs and function entries, the reading operations a
// timeline uses, and the stored setting.
#include <atomic>
#include <sstream>
#include <thread>

#include "analysis/dbu_call_stack_log.h"
#include "kernel_client/dk_symbol.h"
#include "platform/ide/corvane_storage.h"
#include "tests/analysis/profiling_fixture.h"
#include "tests/analysis/trace_test_support.h"

namespace {

// Names functions by scripted address ranges.
class NamingProvider : public ListProvider {
public:
    // The end is exclusive: a function at 0x100 with end 0x180 holds 0x17f but not 0x180.
    struct Function {
        uint64_t start, end;
        DkSymbol symbol;
    };
    // The first range that holds the address wins, and an address outside the list gets an empty
    // symbol.
    DkSymbol GetFunctionSymbolAt(const DkLocation& location) override {
        for (const Function& f : functions)
            if (location.GetAddress() >= f.start && location.GetAddress() < f.end) return f.symbol;
        return DkSymbol();
    }
    std::vector<Function> functions;
};

DkSymbol KernelFunction(const std::string& name) {
    std::vector<DkFunctionSymbol> all;
    DkGetAllFunctionSymbols(all);
    for (const DkFunctionSymbol& s : all)
        if (s.GetName() == name) return s;
    // This marks the test as failed but does not stop it, so the caller goes on with an empty
    // symbol.
    ADD_FAILURE() << "no function " << name;
    return DkSymbol();
}

using Seg = DbuCallStackSegment;
using Rows = std::vector<DbuCallStackRow>;

// A gap is a segment in which no call runs at that level; the expected rows tell it from a call by
// isCall and by the name ":".
Seg Gap(uint64_t start, uint64_t end) { return Seg{start, end, ":", false, false}; }
Seg Call(uint64_t start, uint64_t end, const std::string& name, bool known = false) {
    return Seg{start, end, name, known, true};
}

std::string Show(const Rows& rows) {
    std::ostringstream out;
    for (size_t r = 0; r < rows.size(); ++r) {
        out << "\nrow " << r << ":";
        for (const Seg& s : rows[r])
            out << " {" << s.start << "," << s.end << "," << s.name << (s.known ? ",known" : "")
                << (s.isCall ? ",call" : "") << "}";
    }
    return out.str();
}

// The log is a single shared instance, so records, names, zone and the enabled state would leak
// from one test into the next. Both SetUp and TearDown therefore bring it back to empty and
// disabled.
class CallStackLogTest : public ProfilingFixture {
protected:
    void SetUp() override {
        ProfilingFixture::SetUp();
        DbuSetMainTraceProvider(nullptr);
        Log().Enable(false);
        Log().OnNotify(2);  // empties the log and its names
        // PlainName builds its text in zone 3 as well, so the two must change together.
        Log().SetZone(3);
    }
    void TearDown() override {
        // Tests register providers that live on their own stack and are gone by now, so the
        // pointer is dropped before the log is touched again.
        DbuSetMainTraceProvider(nullptr);
        Log().Enable(false);
        Log().OnNotify(2);
        ProfilingFixture::TearDown();
    }
    static DbuCallStackLog& Log() { return DbuCallStackLog::Instance(); }
    // The name expected for a pc that no function is known to hold: its location in brackets.
    static std::string PlainName(uint32_t pc) { return "[" + DkLocation(3, pc).ToString() + "]"; }
    static std::string NameOf(const DbuCallStackRecord& r, bool* known = nullptr) {
        return Log().NameText(r.name, known);
    }
};

TEST_F(CallStackLogTest, NestedCallsAreMatchedByTheirReturns) {
    DbuCallStackLog& log = Log();
    // The arguments are the cycle, the pc and the depth after the event.
    log.OnCall(10, 0x100, 1);
    log.OnCall(20, 0x200, 2);
    log.OnReturn(30, 0x210, 1);
    log.OnReturn(40, 0x110, 0);
    const auto r = log.Records();
    ASSERT_EQ(r.size(), 4u);
    struct Expect {
        int parent, match;
        int16_t depth, kind;
        std::string name;
    };
    // Only calls carry a match, the index of their return. The return at 30 closes record 1, so
    // that record's match is 2 and record 0 is the open call again; the return at 40 closes record
    // 0, whose match becomes 3.
    const Expect expected[] = {
        {-1, 3, 1, DbuCallStackRecord::kCall, PlainName(0x100)},
        {0, 2, 2, DbuCallStackRecord::kCall, PlainName(0x200)},
        {0, -1, 1, DbuCallStackRecord::kReturn, PlainName(0x100)},  // named after the call it returns into
        {-1, -1, 0, DbuCallStackRecord::kReturn, "<unknown>"},      // back outside every call
    };
    for (size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].parent, expected[i].parent);
        EXPECT_EQ(r[i].match, expected[i].match);
        EXPECT_EQ(r[i].depth, expected[i].depth);
        EXPECT_EQ(r[i].kind, expected[i].kind);
        EXPECT_EQ(NameOf(r[i]), expected[i].name);
    }
    // The depths are 1, 2, 1 and 0, so the span is 2 - 0 = 2.
    EXPECT_EQ(log.GetDepthSpan(), 2);
    EXPECT_EQ(r[0].name, r[2].name) << "a name is kept once";
}

TEST_F(CallStackLogTest, AReturnWithoutAnOpenCallIsUnknownAndKeepsTheCurrentCall) {
    DbuCallStackLog& log = Log();
    log.OnReturn(5, 0x300, -1);  // the trace began inside a function
    // The unmatched return opened nothing, so this call has no parent either.
    log.OnCall(8, 0x100, 0);
    const auto r = log.Records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(NameOf(r[0]), "<unknown>");
    EXPECT_EQ(r[0].parent, -1);
    EXPECT_EQ(r[1].parent, -1);
    EXPECT_EQ(log.GetDepthSpan(), 1) << "lowest -1, highest 0";
}

TEST_F(CallStackLogTest, AFunctionEntryRenamesTheOpenCall) {
    Function("main", 0x100);
    DbuBuildFunctionTable();
    const DbuFunctionRecord* main = DbuFindRecordAtAddress(0x100);
    ASSERT_NE(main, nullptr);
    DbuCallStackLog& log = Log();

    // Cleared first, so that the flag seen below can only come from the function entry.
    log.SetChanged(false);
    log.OnFunctionEntry(main);
    EXPECT_TRUE(log.GetChanged()) << "no open call: only marked changed";
    EXPECT_TRUE(log.IsEmpty());

    log.OnCall(10, 0x100, 1);
    // The entry gives the open call, record 0, the name of the function record in place of the
    // name made from its pc. The call at 15 comes later and keeps its own name.
    log.OnFunctionEntry(main);
    log.OnCall(15, 0x500, 2);
    log.OnReturn(20, 0x510, 1);
    const auto r = log.Records();
    bool known = false;
    EXPECT_EQ(NameOf(r[0], &known), "main");
    EXPECT_TRUE(known);
    EXPECT_EQ(NameOf(r[1], &known), PlainName(0x500));
    EXPECT_FALSE(known) << "a traced pc's name is not a function record's";
    EXPECT_EQ(NameOf(r[2], &known), "main") << "the return is named after the call it returns into";
    EXPECT_TRUE(known);
}

TEST_F(CallStackLogTest, PcsAreNamedByTheFunctionThatHoldsThem) {
    Function("main", 0x100);
    NamingProvider provider;
    provider.functions = {{0x100, 0x180, KernelFunction("main")}};
    DbuSetMainTraceProvider(&provider);
    DbuCallStackLog& log = Log();
    log.SetZone(3);
    // The first address of a function shows the bare name, and a later one adds the hex offset
    // from the start: 0x11a - 0x100 = 0x1a. The last case is the exclusive end, which falls back
    // to the plain name.
    const struct {
        uint32_t pc;
        std::string name;
    } cases[] = {
        {0x100, "main"},
        {0x11a, "[main + 0x1a]"},
        {0x17f, "[main + 0x7f]"},
        {0x180, PlainName(0x180)},
    };
    uint64_t cycle = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.OnCall(++cycle, c.pc, 1);
        // None of these calls returns, so the log grows by one record a round and back() is the
        // one just made.
        EXPECT_EQ(NameOf(log.Records().back()), c.name);
    }
}

TEST_F(CallStackLogTest, AReloadNamesThePcsAfresh) {
    Function("old", 0x100);
    Function("new", 0x100);
    NamingProvider provider;
    provider.functions = {{0x100, 0x200, KernelFunction("old")}};
    DbuSetMainTraceProvider(&provider);
    DbuCallStackLog& log = Log();
    log.SetZone(3);
    log.OnCall(1, 0x110, 1);
    EXPECT_EQ(NameOf(log.Records()[0]), "[old + 0x10]");

    provider.functions = {{0x100, 0x200, KernelFunction("new")}};
    log.OnNotify(2);
    EXPECT_TRUE(log.IsEmpty());
    // The same pc is logged again on purpose: a name kept from before the reload would still say
    // "old".
    log.OnCall(1, 0x110, 1);
    EXPECT_EQ(NameOf(log.Records()[0]), "[new + 0x10]");

    log.OnNotify(0);  // other events change nothing
    EXPECT_FALSE(log.IsEmpty());
}

TEST_F(CallStackLogTest, NamesPastTheSixteenBitIndexAreUnknownNotSomeoneElses) {
    DbuCallStackLog& log = Log();
    // Each pc is new and equals its record's index. Name index 0 is taken by "<unknown>", so pc
    // 0xFFFE gets 0xFFFF, the highest 16-bit value, and pc 0xFFFF would need 0x10000. The extra 4
    // carry the loop past the point where a truncated index would start again from 0 and show
    // another pc's name.
    const uint32_t n = 0x10000 + 4;
    for (uint32_t pc = 0; pc < n; ++pc) log.OnCall(pc, pc, 1);
    const auto r = log.Records();
    EXPECT_EQ(NameOf(r[1]), PlainName(1));
    EXPECT_EQ(NameOf(r[0xFFFE]), PlainName(0xFFFE)) << "the last index that fits";
    for (uint32_t pc = 0xFFFF; pc < n; ++pc) EXPECT_EQ(NameOf(r[pc]), "<unknown>") << pc;
}

TEST_F(CallStackLogTest, AnEmptyLog) {
    DbuCallStackLog& log = Log();
    // The outputs start at 7 so that a written 0 can be told from an output left alone.
    uint64_t first = 7, last = 7, out = 7;
    log.GetBounds(&first, &last);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, 0u);
    EXPECT_TRUE(log.IsEmpty());
    EXPECT_EQ(log.GetDepthSpan(), 0);
    EXPECT_FALSE(log.NextEventCycle(10, &out, true));
    EXPECT_FALSE(log.PreviousEventCycle(10, &out, true));
    DkLocation where;
    EXPECT_FALSE(log.EventAt(10, &out, &where));
    // The rows start with three entries to show that an empty log clears what the caller passed
    // in.
    Rows rows(3);
    EXPECT_EQ(log.GetGraphRows(0, 100, rows, &out), 0);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(out, 0u);
    bool known = true;
    // Index 0 is a valid name even in an empty log, while an index outside the table gives "<?>".
    // A null known is accepted.
    EXPECT_EQ(log.NameText(0, &known), "<unknown>");
    EXPECT_EQ(log.NameText(1, &known), "<?>");
    EXPECT_FALSE(known);
    EXPECT_EQ(log.NameText(-1, nullptr), "<?>");
}

TEST_F(CallStackLogTest, StepsFromEventToEvent) {
    DbuCallStackLog& log = Log();
    log.OnCall(10, 0x100, 1);
    log.OnCall(20, 0x200, 2);
    log.OnReturn(30, 0x210, 1);
    uint64_t first = 0, last = 0;
    log.GetBounds(&first, &last);
    EXPECT_EQ(first, 10u);
    EXPECT_EQ(last, 30u);
    // Where nextOk or previousOk is false, the cycle beside it is only a filler and is not
    // compared.
    const struct {
        uint64_t t;
        bool inclusive;
        bool nextOk;
        uint64_t next;
        bool previousOk;
        uint64_t previous;
    } cases[] = {
        {5, false, true, 10, false, 0},   // before the log
        {10, true, true, 10, true, 10},   // on an event, inclusive
        {10, false, true, 20, false, 0},  // on the first event, exclusive
        {15, false, true, 20, true, 10},  // between events
        {20, false, true, 30, true, 10}, {30, true, true, 30, true, 30},
        {30, false, false, 0, true, 20},  // on the last event
        {99, false, false, 0, true, 30},  // after the log
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "t " << c.t << (c.inclusive ? " inclusive" : ""));
        uint64_t out = 0;
        EXPECT_EQ(log.NextEventCycle(c.t, &out, c.inclusive), c.nextOk);
        if (c.nextOk) {
            EXPECT_EQ(out, c.next);
        }
        out = 0;
        EXPECT_EQ(log.PreviousEventCycle(c.t, &out, c.inclusive), c.previousOk);
        if (c.previousOk) {
            EXPECT_EQ(out, c.previous);
        }
    }
    uint64_t cycle = 0;
    DkLocation where;
    // Cycle 25 lies between events, so the answer is the latest event at or before it, the call at
    // 20, with that call's pc in the log's zone.
    ASSERT_TRUE(log.EventAt(25, &cycle, &where));
    EXPECT_EQ(cycle, 20u);
    EXPECT_EQ(where, DkLocation(3, 0x200));
}

// Two levels: A (10-40) calls B (20-30); then C (50-60).
class CallStackGraph : public CallStackLogTest {
protected:
    void SetUp() override {
        // The base step empties the log, so it has to run before the events are added.
        CallStackLogTest::SetUp();
        DbuCallStackLog& log = Log();
        log.OnCall(10, 0xA00, 1);
        log.OnCall(20, 0xB00, 2);
        log.OnReturn(30, 0xB10, 1);
        log.OnReturn(40, 0xA10, 0);
        log.OnCall(50, 0xC00, 1);
        log.OnReturn(60, 0xC10, 0);
    }
    static std::string A() { return PlainName(0xA00); }
    static std::string B() { return PlainName(0xB00); }
    static std::string C() { return PlainName(0xC00); }
};

TEST_F(CallStackGraph, RowsOfAWindowWithGapsBetweenTheCalls) {
    // The window chooses which events are walked but does not clip the segments. From 25 to 28 the
    // call A still starts at 10, and as its return at 40 is not walked, it runs to 60, the last
    // cycle of the log. From 0 to 100 the rows also stop at 60, not at 100.
    const struct {
        uint64_t from, to;
        Rows rows;
    } cases[] = {
        // The whole log: each row from the start, gaps where no call runs.
        {0,
         100,
         {{Gap(0, 10), Call(10, 40, A()), Gap(40, 50), Call(50, 60, C())},
          {Gap(0, 20), Call(20, 30, B()), Gap(30, 60)}}},
        // From inside B: the open calls are seeded, still open until their
        // return is walked.
        {25, 55, {{Call(10, 40, A()), Gap(40, 50), Call(50, 60, C())}, {Call(20, 30, B()), Gap(30, 60)}}},
        // Seeded calls whose return lies beyond the window run to the end.
        {25, 28, {{Call(10, 60, A())}, {Call(20, 60, B())}}},
        // Between calls: each row is one gap from the last return at its
        // level to the next call into it.
        {45, 48, {{Gap(40, 50)}, {Gap(30, 60)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "from " << c.from << " to " << c.to);
        Rows rows;
        uint64_t last = 0;
        EXPECT_EQ(Log().GetGraphRows(c.from, c.to, rows, &last), 2);
        // The last cycle is that of the whole log, whatever the window.
        EXPECT_EQ(last, 60u);
        EXPECT_EQ(rows, c.rows) << Show(rows);
    }
}

TEST_F(CallStackLogTest, RowsOfATraceThatBeganInsideAFunction) {
    DbuCallStackLog& log = Log();
    log.OnReturn(5, 0x300, 1);  // left a call made before the trace
    log.OnCall(8, 0x400, 2);
    log.OnReturn(9, 0x410, 1);
    Rows rows;
    uint64_t last = 0;
    ASSERT_EQ(log.GetGraphRows(0, 100, rows, &last), 2);
    // The return at 5 goes to depth 1, so a call at level 1 must still be open around it. It never
    // returns in the log and so fills its row from the window's start, 0, to the last cycle, 9.
    // The level 2 row starts with the unknown call that ended at 5, then has a gap until the call
    // at 8.
    const Seg outer = Call(0, 9, "<unknown>");
    const Rows expected = {{outer}, {Call(0, 5, "<unknown>"), Gap(5, 8), Call(8, 9, PlainName(0x400))}};
    EXPECT_EQ(rows, expected) << Show(rows);
}

TEST_F(CallStackLogTest, TheEnabledSettingIsStoredAndRead) {
    IfPersistentStorage* storage = IfPersistentStorage::CreateStorage("Debug");
    ASSERT_NE(storage, nullptr);
    DbuCallStackLog& log = Log();
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        // A key that SaveSettings does not write is planted, so its absence afterwards shows that
        // the old section was removed.
        storage->Store("CallStackLog", "Stale", 1);
        log.Enable(on);
        EXPECT_EQ(DbuCallStackLog::IfRecording(), on ? &log : nullptr);
        log.SaveSettings();
        // Neither setting is stored as -1, so a load that wrote nothing would be noticed.
        int value = -1;
        EXPECT_TRUE(storage->Load("CallStackLog", "Enabled", value));
        EXPECT_EQ(value, on ? 1 : 0);
        EXPECT_FALSE(storage->HasKey("CallStackLog", "Stale")) << "the section is written afresh";

        // The state is flipped after saving, so only a real load can bring it back to the stored
        // value.
        log.Enable(!on);
        log.LoadSettings();
        EXPECT_EQ(log.IsEnabled(), on);
        EXPECT_EQ(DbuCallStackLog::IfRecording(), on ? &log : nullptr);
    }
    storage->DeleteSection("CallStackLog");
    // Set to on before loading, so a load that fell back to off for a missing key would show.
    log.Enable(true);
    log.LoadSettings();
    EXPECT_TRUE(log.IsEnabled()) << "nothing stored, nothing changes";
    IfPersistentStorage::RemoveStorages();
}

TEST_F(CallStackLogTest, EnablingMarksTheLogChanged) {
    DbuCallStackLog& log = Log();
    log.SetChanged(false);
    EXPECT_TRUE(log.Enable(true)) << "the full-trace feature is on while a client is";
    EXPECT_TRUE(log.GetChanged());
    EXPECT_TRUE(log.IsEnabled());
    // Cleared again so that switching off has to raise the flag by itself.
    log.SetChanged(false);
    EXPECT_FALSE(log.Enable(false));
    EXPECT_TRUE(log.GetChanged());
    EXPECT_FALSE(log.IsEnabled());
}

// A reader sees whole fragments: the feeder holds the lock for each call
// and its return.
TEST_F(CallStackLogTest, CallStackReadersSeeWholeFragments) {
    DbuCallStackLog& log = Log();
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (uint64_t i = 0; i < 2000; ++i) {
            // Held across the pair: if it were released between the two calls, a reader could find
            // a call without its return and an odd number of records.
            GeRecursiveScopedLock lock(log.Mutex());
            log.OnCall(2 * i, 0x100, 1);
            log.OnReturn(2 * i + 1, 0x110, 0);
        }
        // Set only after the last pair, so the reader keeps reading while the feeder is still
        // adding.
        done = true;
    });
    int reads = 0;
    bool whole = true;
    // The second condition makes sure of at least one read, even when the feeder finishes before
    // this loop begins.
    while (!done.load() || reads == 0) {
        Rows rows;
        uint64_t last = 0;
        const int n = log.GetGraphRows(0, ~0ull, rows, &last);
        // There are no rows until the first pair is in, and one row after that, as every call is
        // at depth 1. The two reads may see different moments of the log, but each must hold by
        // itself. The result is gathered here and checked after the join.
        whole = whole && (n == 0 || n == 1) && log.Records().size() % 2 == 0;
        ++reads;
    }
    feeder.join();
    EXPECT_TRUE(whole);
    // 2000 rounds of one call and one return give 4000 records, counted once the feeder has ended.
    EXPECT_EQ(log.Records().size(), 4000u);
}

}  // namespace
