// Trace data providers: the defaults of the abstract provider, the coverage
// wrapper's feed, and the fragment store of the extended provider.
#include <gtest/gtest.h>

#include "analysis/dbu_code_coverage.h"
#include "analysis/dbu_feature.h"
#include "foundation/ge_thread.h"
#include "kernel_client/dk_events.h"
#include "platform/ide/corvane_gui.h"
#include "platform/mfc/mfc_test_controls.h"
#include "tests/analysis/trace_test_support.h"
#include "tests/common/kernel_thread.h"
#include "tests/common/process_reset.h"

namespace {

using Ranges = DbuCodeCoverage::Ranges;

// --- defaults of the abstract provider

TEST(TraceProvider, UnskippedNeighbours) {
    // Each expected neighbour comes from walking away from the index until an unskipped entry, the
    // end or an unreadable entry stops the walk. With only entry 1 unskipped, the walk back from 4
    // passes 3 and 2 and answers 1, while the walk forward from 2 passes 3 and 4, runs out and
    // answers 2 itself.
    ListProvider p;
    // Entries 0 to 4, all skipped but entry 1.
    p.entries = {{0x10, true}, {0x11, false}, {0x12, true}, {0x13, true}, {0x14, true}};
    struct Case {
        uint32_t index;
        uint32_t prev, next;
    };
    const std::vector<Case> cases = {
        {0, 0, 1},  // PrevUnskipped(0) is 0
        {1, 1, 1},  // entry 0 is skipped and the walk reaches 0; nothing unskipped after 1
        {2, 1, 2}, {4, 1, 4},
        {9, 1, 9},  // beyond the end: next has nothing to read, prev finds nothing held at 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Index 9 takes part only in the forward check here. Walking back from it starts with a
        // read that fails, which is a rule of its own and is checked after the loop.
        if (c.index < 5) {
            EXPECT_EQ(p.PrevUnskippedEntry(c.index), c.prev);
        }
        EXPECT_EQ(p.NextUnskippedEntry(c.index), c.next);
    }
    EXPECT_EQ(p.PrevUnskippedEntry(9), 9u) << "a failed read answers the argument";
    // Entry 3 becomes a valid answer while entry 2 turns unreadable. Forward from 1 the failure
    // comes before 3 is reached, so the answer is 1. Backward from 4 entry 3 is read first, so the
    // failure at 2 plays no part.
    p.entries[3].skipped = false;
    p.failAt = 2;
    EXPECT_EQ(p.NextUnskippedEntry(1), 1u) << "a failed read on the way answers the argument";
    EXPECT_EQ(p.PrevUnskippedEntry(4), 3u);
    EXPECT_EQ(p.PrevUnskippedEntry(3), 3u) << "entry 2 cannot be read";
}

// The list stays empty here, so the answers don't depend on entries. Out parameters are seeded
// with values a default would hardly write, such as -5, to tell "not written" from "written as
// zero".
TEST(TraceProvider, DefaultAnswers) {
    ListProvider p;
    int32_t added = -5, dropped = -5;
    // The qualified call bypasses the override in ListProvider and runs the base class body. An
    // unqualified call would test the scripted answers of the test double instead.
    EXPECT_EQ(p.DbuTraceDataProvider::Poll(&added, &dropped), DbuTraceDataProvider::kReload);
    EXPECT_EQ(added, -5);
    EXPECT_FALSE(p.CanUserEnable());
    EXPECT_TRUE(p.IsEnabled());
    EXPECT_TRUE(p.DbuTraceDataProvider::Enable(false));
    std::vector<DbuTraceColumn> columns(1);
    EXPECT_EQ(p.GetColumns(&columns), 0);
    EXPECT_EQ(columns.size(), 1u) << "left untouched";
    int32_t position = 4, width = 9;
    std::string title = "t";
    p.GetLocationColumn(nullptr, &position, &title, &width);
    EXPECT_EQ(position, 4);
    EXPECT_EQ(title, "t");
    EXPECT_EQ(width, 9);
    EXPECT_FALSE(p.HasFunctionTrace());
    EXPECT_EQ(p.GetEntryKind(0), DbuTraceDataProvider::kPlain);
    EXPECT_FALSE(p.IsFunctionNameHidden("x"));
    EXPECT_FALSE(p.BlocksFind());
    EXPECT_FALSE(p.BlocksSave());
    EXPECT_FALSE(p.EditSettings());
    EXPECT_FALSE(p.RemapEntry(0)) << "no entry 0";
}

class TraceRemapper : public ::testing::Test {
protected:
    // The remapper's location carries a zone id, so the process is reset with its zones in place.
    // A fatal assertion in SetUp makes gtest skip the test body, which would otherwise run without
    // them.
    void SetUp() override { ASSERT_TRUE(ResetKernelProcess(ProcessReset().WithZones())); }
};

TEST_F(TraceRemapper, RemapEntryMovesTheRemapperAndWritesFail) {
    ListProvider p;
    p.entries = {{0x100}, {0x105}};
    // The remapper is created once, before any RemapEntry, and the same object is asked again
    // after each call. That shows RemapEntry moves an existing remapper and the caller needs no
    // new one.
    DbuSimpleTraceRemapper* remapper = p.CreateRemapper();
    ASSERT_NE(remapper, nullptr);
    DkLocation at;
    EXPECT_EQ(remapper->GetLocation(at), 0);
    EXPECT_TRUE(p.RemapEntry(1));
    EXPECT_EQ(remapper->GetLocation(at), 0);
    EXPECT_EQ(at.GetAddress(), 0x105u);
    EXPECT_EQ(at.GetZoneId(), kCodeZone);
    // Index 7 is beyond the two entries. The remap must answer false and leave the previous
    // target, 0x105, in place, so a caller that ignores the failure still sees the last good
    // location.
    EXPECT_FALSE(p.RemapEntry(7));
    EXPECT_EQ(remapper->GetLocation(at), 0);
    EXPECT_EQ(at.GetAddress(), 0x105u) << "a failed remap keeps the location";
    EXPECT_EQ(remapper->WriteMemory(at, 0, 0, 0), -1);
    // The test deletes the remapper itself, while the provider that made it is still alive. The
    // early ASSERT_NE keeps a null pointer from getting this far.
    delete remapper;
}

// --- the coverage wrapper

struct Wrapped {
    // Member order matters: list is declared before wrapper, so it is initialised first and can be
    // passed on. The wrapper owns the provider, and list is a plain pointer for scripting it that
    // stays valid as long as the wrapper lives. Coverage starts switched on, so a test for the off
    // state must disable it first.
    Wrapped() : list(new ListProvider()), wrapper(list) { wrapper.GetCoverage()->Enable(); }
    ListProvider* list;
    DbuTraceDataProviderWithCodeCoverage wrapper;
    const Ranges& covered() { return wrapper.GetCoverage()->GetRanges(); }
};

TEST(TraceCoverageWrapper, PublishesAndClearsItsPointers) {
    bool destroyed = false;
    {
        // There is no matching delete in the test, because the wrapper takes the provider over.
        // The flag it sets lives outside the inner block, so it can still be read after both
        // objects are gone.
        auto* list = new ListProvider();
        list->destroyed = &destroyed;
        DbuTraceDataProviderWithCodeCoverage wrapper(list);
        EXPECT_EQ(DbuGetCoverageTraceProvider(), &wrapper);
        EXPECT_EQ(DbuGetCoverageWrappedProvider(), list);
        EXPECT_EQ(DbuGetCodeCoverage(), wrapper.GetCoverage());
    }
    EXPECT_TRUE(destroyed) << "the wrapped provider is deleted with the wrapper";
    // The three global accessors must answer null once the wrapper is gone. Otherwise later
    // callers would follow pointers to destroyed objects.
    EXPECT_EQ(DbuGetCoverageTraceProvider(), nullptr);
    EXPECT_EQ(DbuGetCoverageWrappedProvider(), nullptr);
    EXPECT_EQ(DbuGetCodeCoverage(), nullptr);
}

TEST(TraceCoverageWrapper, PassesOperationsThrough) {
    Wrapped w;
    w.list->entries = {{0x20}, {0x21, true}};
    // The wrapped provider is told to refuse. Enable(true) on the wrapper must then both hand the
    // argument on, as enabledAsked shows, and bring the refusal back instead of an answer of its
    // own.
    w.list->enableAnswer = false;
    DbuTraceWindowOptions options;
    w.wrapper.GetWindowOptions(&options);
    EXPECT_EQ(options.functionTraceStep, 77);
    EXPECT_EQ(w.wrapper.GetEntryCount(), 2);
    DkLocation at;
    bool skipped = false;
    EXPECT_TRUE(w.wrapper.GetEntry(1, &at, nullptr, &skipped));
    EXPECT_TRUE(skipped);
    EXPECT_FALSE(w.wrapper.Enable(true));
    EXPECT_EQ(w.list->enabledAsked, std::vector<bool>{true});
    EXPECT_EQ(w.wrapper.PrevUnskippedEntry(1), 0u);
    // Clear answers the number of entries removed, here 2, and the wrapped list is empty
    // afterwards, so the call reached it.
    EXPECT_EQ(w.wrapper.Clear(), 2);
    EXPECT_EQ(w.list->GetEntryCount(), 0);
}

// Position is the index of the next entry to feed. A poll moves it back by the dropped count, then
// feeds from there to the end. In the third step it goes from 4 to 2 after two drops, feeds 0x300
// at index 2 and ends at 3.
TEST(TraceCoverageWrapper, PollFeedsUnskippedEntries) {
    struct Step {
        std::vector<ListEntry> append;  // entries the producer adds before the poll
        int32_t dropFront;              // entries it removes from the front
        ListProvider::PollAnswer answer;
        int32_t result, added, dropped;
        int32_t position;
    };
    Wrapped w;
    const std::vector<Step> steps = {
        {{{0x100}, {0x101}, {0x200, true}}, 0, {1, 0, 0}, 1, 3, 0, 3},  // reload: everything fed
        {{{0x102}}, 0, {0, 1, 0}, 0, 1, 0, 4},
        {{{0x300}}, 2, {0, 1, 2}, 0, 1, 2, 3},  // drops move the position back
        {{{0x400}}, 0, {2, 0, 0}, 2, -1, -1, 3},  // nothing can be said: nothing fed
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const Step& s = steps[i];
        auto& e = w.list->entries;
        // The front is erased before the append, so dropFront counts only entries that were held
        // at the previous poll, as a real producer's drops would shift them.
        e.erase(e.begin(), e.begin() + s.dropFront);
        e.insert(e.end(), s.append.begin(), s.append.end());
        w.list->answers = {s.answer};
        int32_t added = -1, dropped = -1;
        EXPECT_EQ(w.wrapper.Poll(&added, &dropped), s.result);
        // After an answer of 2 the counts carry no meaning, so the -1 values in that step are
        // placeholders and are not compared.
        if (s.result != 2) {
            EXPECT_EQ(added, s.added);
            EXPECT_EQ(dropped, s.dropped);
        }
        // The position is checked after the answer 2 as well. It must stay at 3 so that 0x400,
        // already in the list, is still ahead of it and can be fed by a later poll.
        EXPECT_EQ(w.wrapper.Position(), s.position);
    }
    EXPECT_EQ(w.covered(), (Ranges{{0x100, 0x102}, {0x300, 0x300}})) << "skipped 0x200 and unfed 0x400 left out";
}

TEST(TraceCoverageWrapper, DisabledCoveragePassesPollThroughAndFeedsNothing) {
    Wrapped w;
    w.wrapper.GetCoverage()->Disable();
    w.list->entries = {{0x10}, {0x11}};
    const std::vector<ListProvider::PollAnswer> answers = {{0, 2, 0}, {0, 1, 1}, {1, 0, 0}, {2, 0, 0}};
    // The list holds the same two entries throughout. Two added gives 2, one dropped and one added
    // gives 2 - 1 + 1 = 2, a reload goes to the end, and the answer 2 changes nothing.
    const std::vector<int32_t> positions = {2, 2, 2, 2};
    for (size_t i = 0; i < answers.size(); ++i) {
        w.list->answers = {answers[i]};
        int32_t added = 0, dropped = 0;
        EXPECT_EQ(w.wrapper.Poll(&added, &dropped), answers[i].result) << i;
        EXPECT_EQ(w.wrapper.Position(), positions[i]) << i;
    }
    // Switching coverage on must not feed what is already held. No poll follows, so a non-empty
    // result could only come from Enable itself or from the polls made while it was off.
    w.wrapper.GetCoverage()->Enable();
    EXPECT_TRUE(w.covered().empty());
}

// Entries that arrive while coverage is off are passed over: once it is
// switched on, the next poll feeds what arrived since, whatever the polls
// and stops before it answered.
TEST(TraceCoverageWrapper, SwitchedOnCoverageFeedsWhatArrivesFromThenOn) {
    struct Off {
        std::vector<ListEntry> append;
        int32_t dropFront;
        ListProvider::PollAnswer answer;
        bool atStop;  // taken in at a target stop, not by the window's poll
    };
    // The expected counts cover what the window has not heard yet. Changes polled by the window
    // while coverage was off are already reported, so only the last entry counts. Changes taken at
    // a stop are still owed: one added and one dropped there, plus one added now, gives 2 and 1.
    const struct {
        const char* what;
        std::vector<Off> polls;
        int32_t result, added, dropped;  // the window's poll once coverage is on
    } cases[] = {
        {"a reload", {{{{0x10}, {0x11}, {0x12}}, 0, {1, 0, 0}, false}}, 0, 1, 0},
        {"a reload, then one appended",
         {{{{0x10}, {0x11}, {0x12}}, 0, {1, 0, 0}, false}, {{{0x13}}, 0, {0, 1, 0}, false}},
         0, 1, 0},
        {"a reload, then two dropped",
         {{{{0x10}, {0x11}, {0x12}}, 0, {1, 0, 0}, false}, {{}, 2, {0, 0, 2}, false}},
         0, 1, 0},
        {"appended and dropped", {{{{0x10}, {0x11}}, 0, {0, 2, 0}, false}, {{{0x12}}, 1, {0, 1, 1}, false}}, 0, 1, 0},
        {"appended and dropped, the second at a stop",
         {{{{0x10}, {0x11}}, 0, {0, 2, 0}, false}, {{{0x12}}, 1, {0, 1, 1}, true}},
         0, 2, 1},
        {"a reload at a stop", {{{{0x10}, {0x11}, {0x12}}, 0, {1, 0, 0}, true}}, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Wrapped w;
        w.wrapper.GetCoverage()->Disable();
        auto& e = w.list->entries;
        for (const Off& off : c.polls) {
            e.erase(e.begin(), e.begin() + off.dropFront);
            e.insert(e.end(), off.append.begin(), off.append.end());
            w.list->answers = {off.answer};
            if (off.atStop) {
                // At a stop the wrapper polls the provider itself, so the scripted answer is used
                // up here just as by a window poll, but its result is kept for the window.
                w.wrapper.OnNotify(0);
            } else {
                int32_t added = 0, dropped = 0;
                EXPECT_EQ(w.wrapper.Poll(&added, &dropped), off.answer.result);
            }
            // This is the rule that makes switching on work. If the position lagged while coverage
            // was off, the next feed would include entries that ran before; if it ran ahead, new
            // ones would be missed. After three held and two dropped it must be 1.
            EXPECT_EQ(w.wrapper.Position(), w.list->GetEntryCount()) << "the position follows the entries held";
        }
        w.wrapper.GetCoverage()->Enable();
        // The entry is appended after Enable and is the one entry the following poll announces.
        // 0x40 is apart from the other addresses, so an old entry fed by mistake would show up as
        // an extra range.
        e.push_back({0x40});
        w.list->answers = {{0, 1, 0}};
        int32_t added = 0, dropped = 0;
        EXPECT_EQ(w.wrapper.Poll(&added, &dropped), c.result);
        if (c.result == 0) {
            EXPECT_EQ(added, c.added);
            EXPECT_EQ(dropped, c.dropped);
        }
        EXPECT_EQ(w.covered(), (Ranges{{0x40, 0x40}})) << "the entry just executed, and only it";
        EXPECT_EQ(w.wrapper.Position(), w.list->GetEntryCount());
    }
}

// What the wrapper took in at a stop reaches the window at its next Poll
// even when coverage has been switched off in between: a drop it kept back
// would leave the window's rows numbered before it.
TEST(TraceCoverageWrapper, ChangesTakenAtAStopReachTheWindowWithCoverageOff) {
    const struct {
        const char* what;
        ListProvider::PollAnswer atStop;
        int32_t result, added, dropped;
    } cases[] = {
        {"appended and dropped", {0, 1, 2}, 0, 1, 2},
        {"a reload", {1, 0, 0}, 1, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Wrapped w;
        auto& e = w.list->entries;
        e = {{0x10}, {0x11}, {0x12}, {0x13}};
        // A first reload brings the position to 4 and clears the window's backlog. What the window
        // hears later can then come only from the stop.
        w.list->answers = {{1, 0, 0}};
        int32_t added = 0, dropped = 0;
        ASSERT_EQ(w.wrapper.Poll(&added, &dropped), 1);
        // Two of four entries go and one arrives, leaving three. The position moves 4 - 2 + 1 = 3,
        // which is still the expected value after the window's poll, since that poll adds no
        // change of its own.
        e.erase(e.begin(), e.begin() + 2);
        e.push_back({0x14});
        w.list->answers = {c.atStop};
        w.wrapper.OnNotify(0);
        ASSERT_TRUE(w.wrapper.GetCoverage()->IsCovered(0x14)) << "fed at the stop";

        w.wrapper.GetCoverage()->Disable();
        // The provider now reports no change, so any count or reload in the wrapper's answer must
        // be what it kept from the stop. Passing the provider's answer straight through would give
        // 0 with no counts and lose the two dropped rows.
        w.list->answers = {{0, 0, 0}};
        EXPECT_EQ(w.wrapper.Poll(&added, &dropped), c.result);
        if (c.result == 0) {
            EXPECT_EQ(added, c.added);
            EXPECT_EQ(dropped, c.dropped);
        }
        EXPECT_EQ(w.wrapper.Position(), 3);
        // A second quiet poll shows that the kept changes are cleared once handed over. Reporting
        // them again would make the window shift its rows twice.
        w.list->answers = {{0, 0, 0}};
        EXPECT_EQ(w.wrapper.Poll(&added, &dropped), 0) << "reported once";
        EXPECT_EQ(added, 0);
        EXPECT_EQ(dropped, 0);
    }
}

// A reload seen at a target stop feeds the whole trace once; later feeds go
// on after it and the next Poll reports the reload.
TEST(TraceCoverageWrapper, TargetStopFeedsOnceAndReportsAtTheNextPoll) {
    Wrapped w;
    w.list->entries = {{0x10}, {0x11}, {0x12}};
    w.list->answers = {{1, 0, 0}};
    w.wrapper.OnNotify(0);
    EXPECT_EQ(w.wrapper.Position(), 3) << "the position follows a full feed";
    EXPECT_EQ(w.covered(), (Ranges{{0x10, 0x12}}));

    // Two new entries at the next stop: only they are fed.
    w.list->entries.push_back({0x50});
    w.list->entries.push_back({0x51});
    // Coverage ranges alone can't show a repeated feed, because covering an address twice leaves
    // the same ranges. The read counter can: two new entries must cost exactly two reads.
    const int readsBefore = w.list->reads;
    w.list->answers = {{0, 2, 0}};
    w.wrapper.OnNotify(0);
    EXPECT_EQ(w.list->reads - readsBefore, 2) << "old entries are not fed again";
    EXPECT_EQ(w.covered(), (Ranges{{0x10, 0x12}, {0x50, 0x51}}));
    EXPECT_EQ(w.wrapper.Position(), 5);

    // The window's Poll learns of the reload and of the pending counts.
    w.list->entries.push_back({0x60});
    w.list->answers = {{0, 1, 0}};
    int32_t added = 0, dropped = 0;
    // The provider answers 0 with one added, but the reload from the first stop has not been
    // reported. The reload wins over the counts, since the window has to read everything again
    // anyway, and the new entry 0x60 is still fed.
    EXPECT_EQ(w.wrapper.Poll(&added, &dropped), 1);
    EXPECT_EQ(w.covered(), (Ranges{{0x10, 0x12}, {0x50, 0x51}, {0x60, 0x60}}));
    w.list->answers = {{0, 0, 0}};
    EXPECT_EQ(w.wrapper.Poll(&added, &dropped), 0) << "reported once";
    EXPECT_EQ(added, 0);

    w.wrapper.OnNotify(1);  // other events do nothing
    // An answer of 2 at a stop must leave the position alone. It is 6 by now: three entries from
    // the reload, two from the second stop and one from the window's poll.
    w.list->answers = {{2, 0, 0}};
    w.wrapper.OnNotify(0);
    EXPECT_EQ(w.wrapper.Position(), 6);
}

// A stop while coverage is off is taken in all the same, and nothing of it
// is fed: switched on, coverage gets only what runs from then on, and the
// window's next Poll hears of the stop's changes, once.
TEST(TraceCoverageWrapper, AStopWithCoverageOffIsTakenInAndNotFed) {
    const struct {
        const char* what;
        ListProvider::PollAnswer atStop;
        // When set, the poll between the stop and the real answer gets a 2. The changes kept from
        // the stop must survive it and be added to the later counts, not be lost or handed out
        // early.
        bool windowWaits;                // the window's first Poll is answered 2
        int32_t result, added, dropped;  // at the window's Poll after coverage is switched on
    } cases[] = {
        {"appended and dropped", {0, 2, 1}, false, 0, 3, 1},
        {"a reload", {1, 0, 0}, false, 1, -1, -1},
        {"appended and dropped, the window's poll answered later", {0, 2, 1}, true, 0, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Wrapped w;
        w.wrapper.GetCoverage()->Disable();
        auto& e = w.list->entries;
        e = {{0x10}, {0x11}};
        w.list->answers = {{1, 0, 0}};
        int32_t added = 0, dropped = 0;
        ASSERT_EQ(w.wrapper.Poll(&added, &dropped), 1);

        // The run with coverage off: one dropped, two appended.
        e.erase(e.begin());
        e.push_back({0x20});
        e.push_back({0x21});
        // The answers are used in the order queued: first the stop, then the optional 2, then the
        // window's poll with one added. Their order here must match the order of the calls below.
        w.list->answers = {c.atStop};
        if (c.windowWaits) w.list->answers.push_back({2, 0, 0});
        w.list->answers.push_back({0, 1, 0});
        // Both counters are saved just before the stop, because the earlier reload already polled.
        // The stop must add one poll, which keeps the position right, and no reads, because with
        // coverage off there is nothing to feed.
        const int polls = w.list->polls, reads = w.list->reads;
        w.wrapper.OnNotify(0);
        EXPECT_EQ(w.list->polls, polls + 1) << "a stop is taken in with coverage off";
        EXPECT_EQ(w.list->reads, reads) << "and no entry read for a feed";
        EXPECT_EQ(w.wrapper.Position(), 3);

        // The next run, with coverage on.
        w.wrapper.GetCoverage()->Enable();
        e.push_back({0x30});
        added = dropped = -1;
        if (c.windowWaits) {
            ASSERT_EQ(w.wrapper.Poll(&added, &dropped), 2);
            EXPECT_TRUE(w.covered().empty());
        }
        // The two added and one dropped at the stop join the one added now, giving 3 and 1. The
        // position goes from 3 to 4, so only 0x30 is fed, although the window is told of three new
        // rows.
        EXPECT_EQ(w.wrapper.Poll(&added, &dropped), c.result);
        if (c.result == 0) {
            EXPECT_EQ(added, c.added);
            EXPECT_EQ(dropped, c.dropped);
        }
        EXPECT_EQ(w.covered(), (Ranges{{0x30, 0x30}})) << "only what ran with coverage on";
        EXPECT_EQ(w.wrapper.Position(), 4);
        w.list->answers = {{0, 0, 0}};
        EXPECT_EQ(w.wrapper.Poll(&added, &dropped), 0) << "reported once";
        EXPECT_EQ(added, 0);
        EXPECT_EQ(dropped, 0);
    }
}

// Counts from several stops add up until the window polls: 2 added and 0 dropped, then 1 and 1,
// give 3 and 1. The sum keeps the window's row numbers right even though it saw neither stop.
TEST(TraceCoverageWrapper, StopWithIncrementalPollKeepsCountsForTheWindow) {
    Wrapped w;
    w.list->entries = {{0x10}, {0x11}};
    w.list->answers = {{0, 2, 0}};
    w.wrapper.OnNotify(0);
    w.list->entries.erase(w.list->entries.begin());
    w.list->entries.push_back({0x12});
    w.list->answers = {{0, 1, 1}};
    w.wrapper.OnNotify(0);
    // 0x10 has been dropped from the trace by now but stays covered. Coverage records what has run
    // and does not shrink with the entries held.
    EXPECT_EQ(w.covered(), (Ranges{{0x10, 0x12}}));
    w.list->answers = {{0, 0, 0}};
    int32_t added = 0, dropped = 0;
    EXPECT_EQ(w.wrapper.Poll(&added, &dropped), 0);
    EXPECT_EQ(added, 3);
    EXPECT_EQ(dropped, 1);
    w.list->answers = {{0, 0, 0}};
    EXPECT_EQ(w.wrapper.Poll(&added, &dropped), 0);
    EXPECT_EQ(added, 0) << "pending counts are reported once";
}

// The wrapper hears of the target stop through the GUI hand-over: the
// kernel's thread only queues the event, the GUI thread's idle step polls
// and feeds.
class TraceCoverageHandover : public ::testing::Test {
protected:
    // The test's own thread plays the GUI thread. The mark is process-wide state for the tests, so
    // TearDown removes it again.
    void SetUp() override { AfxSetGuiThread(); }
    void TearDown() override { AfxClearGuiThread(); }
};

TEST_F(TraceCoverageHandover, AStopOnTheKernelsThreadFeedsAtTheGuiThreadsIdleStep) {
    // This override notes on which thread each poll runs before passing it on. An empty list means
    // no poll has happened yet, which is what separates queuing the event from handling it.
    struct GuiPolled : ListProvider {
        int32_t Poll(int32_t* added, int32_t* dropped) override {
            polledOnGui.push_back(AfxIsGuiThread());
            return ListProvider::Poll(added, dropped);
        }
        std::vector<bool> polledOnGui;
    };
    auto* list = new GuiPolled;
    DbuTraceDataProviderWithCodeCoverage wrapper(list);
    wrapper.GetCoverage()->Enable();
    list->entries = {{0x10}, {0x11}, {0x30}};
    list->answers = {{1, 0, 0}};
    // The event is raised away from the GUI thread. Nothing may be polled or fed yet, because the
    // provider and the coverage ranges are meant to be touched on the GUI thread.
    DispatchFromAnotherThread(0);
    EXPECT_TRUE(list->polledOnGui.empty()) << "not on the kernel's thread";
    EXPECT_TRUE(wrapper.GetCoverage()->GetRanges().empty());
    // The idle step runs the queued work on this thread. Exactly one poll, marked as made on the
    // GUI thread, must follow, and the reload then feeds all three entries.
    IfRunIdleChores();
    EXPECT_EQ(list->polledOnGui, std::vector<bool>{true});
    EXPECT_EQ(wrapper.GetCoverage()->GetRanges(), (Ranges{{0x10, 0x11}, {0x30, 0x30}}));
    EXPECT_EQ(wrapper.Position(), 3);
}

// --- the extended provider's fragment store

class TraceProviderEx : public ::testing::Test {
protected:
    // Fragments added while collecting is off are not counted, so every test using this fixture
    // needs it switched on before its first Add.
    void SetUp() override { p.SetCollecting(true); }
    void Add(DbuTraceDataProviderFragment* f) { p.AddFragment(f); }
    // Reads an entry by provider index, where 0 is the oldest entry still held. A failed read is
    // recorded as a test failure but does not stop the test.
    uint64_t AddressAt(uint32_t index) {
        DkLocation at;
        EXPECT_TRUE(p.GetEntry(index, &at, nullptr, nullptr));
        return at.GetAddress();
    }
    TestProviderEx p;
};

// The default limit is 100000 entries, and only whole fragments are dropped, oldest first, until
// the rest fits or just the newest is left. For 30000 four times and 20000 the total goes from
// 140000 to 110000, still too many, then to 80000, which leaves a base of 60000.
TEST_F(TraceProviderEx, LimitDropsWholeOldFragmentsButNeverTheNewest) {
    struct Case {
        const char* name;
        std::vector<uint32_t> sizes;
        int32_t stored;
        uint64_t base;
        int32_t poll;
    };
    const std::vector<Case> cases = {
        // Everything arrives in one step, so added is never below stored.
        {"60000 + 50000: the first goes", {60000, 50000}, 50000, 60000, 1},
        {"one fragment above the limit stays whole", {150000}, 150000, 0, 1},
        {"exactly the limit keeps both", {60000, 40000}, 100000, 0, 1},
        {"several old ones go", {30000, 30000, 30000, 30000, 20000}, 80000, 60000, 1},
        {"a big newest one drops all before it", {10, 20, 100001}, 100001, 30, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh provider, as the base and the counts for Poll carry over from one
        // step to the next.
        TestProviderEx q;
        q.SetCollecting(true);
        uint32_t first = 0;
        // Numbering runs on across the fragments, so an entry's address equals its absolute index.
        // The address read at index 0 can therefore be compared directly with the base.
        for (uint32_t n : c.sizes) {
            q.AddFragment(MakeFragment(first, n));
            first += n;
        }
        EXPECT_TRUE(q.ProcessFragments());
        EXPECT_FALSE(q.ProcessFragments()) << "nothing more to do";
        EXPECT_EQ(q.GetEntryCount(), c.stored);
        EXPECT_EQ(q.Base(), c.base);
        int32_t added = -1, dropped = -1;
        EXPECT_EQ(q.Poll(&added, &dropped), c.poll);
        DkLocation at;
        ASSERT_TRUE(q.GetEntry(0, &at, nullptr, nullptr));
        EXPECT_EQ(at.GetAddress(), c.base) << "index 0 is the oldest entry held";
        EXPECT_TRUE(q.GetEntry(uint32_t(c.stored - 1), &at, nullptr, nullptr));
        EXPECT_FALSE(q.GetEntry(uint32_t(c.stored), &at, nullptr, nullptr));
    }
}

TEST_F(TraceProviderEx, PollReportsAddedAndDroppedIncrementally) {
    // A small limit makes the drop easy to follow. Eight entries fit; three more make 11, so the
    // oldest fragment of four goes and 7 remain.
    p.maxEntries = 10;
    Add(MakeFragment(0, 4));
    Add(MakeFragment(4, 4));
    p.ProcessFragments();
    int32_t added = 0, dropped = 0;
    EXPECT_EQ(p.Poll(&added, &dropped), 1) << "8 added is not below 8 stored";
    EXPECT_EQ(p.Poll(&added, &dropped), 0);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(dropped, 0);
    Add(MakeFragment(8, 3));
    p.ProcessFragments();  // 11 > 10: the oldest four go
    // Three added is below the seven stored, so the window can be updated in steps instead of
    // reloaded. It removes four rows at the front and adds three at the end.
    EXPECT_EQ(p.Poll(&added, &dropped), 0);
    EXPECT_EQ(added, 3);
    EXPECT_EQ(dropped, 4);
    EXPECT_EQ(p.GetEntryCount(), 7);
    EXPECT_EQ(AddressAt(0), 4u);
    EXPECT_EQ(AddressAt(6), 10u);
}

TEST_F(TraceProviderEx, PollAfterClear) {
    Add(MakeFragment(0, 5));
    Add(MakeFragment(5, 5));
    p.ProcessFragments();
    int32_t added = 0, dropped = 0;
    p.Poll(&added, &dropped);
    Add(MakeFragment(10, 2));  // queued, not yet processed: Clear drops it too
    // Clear answers 10, not 12: the two queued entries are discarded but were never part of the
    // store. The following Poll likewise reports ten dropped and no trace of the queued ones.
    EXPECT_EQ(p.Clear(), 10);
    EXPECT_EQ(p.GetEntryCount(), 0);
    EXPECT_FALSE(p.ProcessFragments());
    EXPECT_EQ(p.Poll(&added, &dropped), 0);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(dropped, 10);

    Add(MakeFragment(20, 3));
    p.ProcessFragments();
    EXPECT_EQ(p.Clear(), 3);
    Add(MakeFragment(30, 4));
    p.ProcessFragments();
    // The window never heard of the three entries stored and cleared in between. All four entries
    // now held are new to it, so the answer is a reload instead of counts.
    EXPECT_EQ(p.Poll(&added, &dropped), 1) << "new entries arrived after the clear";
    EXPECT_EQ(AddressAt(0), 30u);
    // Clearing starts the numbering again at 0. The base grows when old fragments are pushed out
    // by the limit, not when the store is emptied.
    EXPECT_EQ(p.Base(), 0u);
}

TEST_F(TraceProviderEx, ContinuityAtFragmentStarts) {
    Add(MakeFragment(0, 3, false));
    Add(MakeFragment(3, 2, true));
    Add(MakeFragment(5, 2, false));
    p.ProcessFragments();
    // Inside a fragment entries follow each other without a gap, so only the first entry of each
    // takes the fragment's own flag. The starts are at 0, 3 and 5, with flags false, true and
    // false.
    const std::vector<bool> expected = {false, true, true, true, true, false, true};
    for (uint32_t i = 0; i < expected.size(); ++i) {
        // Seeding with the opposite of the expected value makes the check fail if the provider
        // leaves the flag unwritten.
        bool continuous = !expected[i];
        DkLocation at;
        EXPECT_TRUE(p.GetEntryEx(i, &at, nullptr, nullptr, &continuous));
        EXPECT_EQ(continuous, expected[i]) << i;
        EXPECT_EQ(at.GetAddress(), i);
    }
    // The vector already has three null slots. A size of 3 afterwards shows that the call replaces
    // the contents and does not append to them.
    std::vector<DbuTraceDataProviderFragment*> fragments(3, nullptr);
    EXPECT_EQ(p.GetFragments(&fragments), 3);
    ASSERT_EQ(fragments.size(), 3u);
    EXPECT_EQ(fragments[1]->startIndex, 3u);
    EXPECT_EQ(fragments[2]->startIndex, 5u);
}

TEST_F(TraceProviderEx, FragmentsOutsideCollectingOrEmptyAreNeverCounted) {
    p.SetCollecting(false);
    // This fragment arrives while collecting is off, and switching it on afterwards must not bring
    // it back. The empty one is added while collecting is on, yet gives ProcessFragments nothing
    // to do.
    Add(MakeFragment(0, 5));
    p.SetCollecting(true);
    Add(MakeFragment(0, 0));
    EXPECT_FALSE(p.ProcessFragments());
    EXPECT_EQ(p.GetEntryCount(), 0);
}

TEST_F(TraceProviderEx, FindEntryAtCycle) {
    // Fragment A: cycles from 100, entries of 2 cycles, the second skipped;
    // B continues A from cycle 200 with entries of 5 cycles.
    auto* a = MakeFragment(0x10, 4, false, 100, 2);
    // Only the skipped mark changes. The record keeps its two cycles, so the entries of A still
    // end at 102, 104, 106 and 108 and the later ones don't move.
    a->records[1] = TraceRecord::Make(0x11, 2, true);
    Add(a);
    Add(MakeFragment(0x20, 3, true, 200, 5));
    p.ProcessFragments();
    struct Case {
        uint64_t cycle;
        bool found;
        int32_t index;
        uint64_t address;
    };
    // The search takes the newest fragment that starts below the cycle and answers its first
    // unskipped entry ending at or after it. Cycle 215 falls in B, whose entries end at 205, 210
    // and 215, so the third matches: index 4 + 2 = 6.
    const std::vector<Case> cases = {
        {101, true, 0, 0x10},  // the first entry ends at 102
        {103, true, 2, 0x12},  // entry 1 (ends at 104) is skipped
        {108, true, 3, 0x13},
        {109, false, 0, 0},    // past A's last entry: nothing there reaches it
        {200, false, 0, 0},    // not below B's start; B continues A, but nothing in A reaches it
        {201, true, 4, 0x20},
        {215, true, 6, 0x22},
        {216, false, 0, 0},
        {100, false, 0, 0},  // not below the oldest start
    };
    auto check = [&](const Case& c) {
        SCOPED_TRACE(c.cycle);
        int32_t index = -1;
        DkLocation at;
        EXPECT_EQ(p.FindEntryAtCycle(c.cycle, &index, &at), c.found);
        if (c.found) {
            EXPECT_EQ(index, c.index);
            EXPECT_EQ(at.GetAddress(), c.address);
        }
    };
    for (const Case& c : cases) check(c);

    // C follows a gap: cycles before its start lie in that gap.
    Add(MakeFragment(0x30, 3, false, 1000, 1));
    p.ProcessFragments();
    // Cycle 101 was found at index 0 before C was added and is not found now: the search does not
    // go back across the gap before C. C's entries end at 1001, 1002 and 1003, so 1002 gives its
    // second entry, index 7 + 1 = 8.
    for (const Case& c : std::vector<Case>{{101, false, 0, 0}, {600, false, 0, 0}, {1000, false, 0, 0},
                                           {1002, true, 8, 0x31}})
        check(c);
}

TEST_F(TraceProviderEx, IndicesShiftAfterDrops) {
    // With a limit of 5 the second fragment pushes the first out, leaving base 4. The remaining
    // entries end at cycles 5, 6, 7 and 8, so cycle 6 is the second one held: index 1, where the
    // absolute index would be 5.
    p.maxEntries = 5;
    auto* a = MakeFragment(0, 4, false, 0, 1);
    Add(a);
    Add(MakeFragment(4, 4, true, 4, 1));
    p.ProcessFragments();
    ASSERT_EQ(p.Base(), 4u);
    int32_t index = -1;
    DkLocation at;
    EXPECT_TRUE(p.FindEntryAtCycle(6, &index, &at));
    EXPECT_EQ(index, 1) << "a provider index, not an absolute one";
    EXPECT_EQ(at.GetAddress(), 5u);
    EXPECT_FALSE(p.FindEntryAtCycle(2, &index, &at)) << "the fragment holding it was dropped";
}

// --- queues and feature managers

TEST(TraceQueues, AnonBuffersCountPendingBytes) {
    AnonBuffers q;
    // The buffers live on the stack and the queue only holds pointers to them, so the queue must
    // not delete what it holds. The expected sizes follow from 8 bytes an entry: 3 give 24 and 5
    // give 40.
    FragmentBuffer a(MakeFragment(0, 3)), b(MakeFragment(0, 5));
    q.Push(&a);
    q.Push(nullptr);
    EXPECT_EQ(q.PendingBytes(), 24u) << "a null buffer adds nothing";
    q.Push(&b);
    EXPECT_EQ(q.PendingBytes(), 64u);
    DbuAnonymousTraceBuffer* out = nullptr;
    ASSERT_TRUE(q.TryPop(out));
    EXPECT_EQ(out, &a);
    EXPECT_EQ(q.PendingBytes(), 40u);
    // The pushed null comes out in its turn. True from TryPop means that something was taken from
    // the queue, not that the pointer can be used, so callers need a null check of their own.
    ASSERT_TRUE(q.TryPop(out));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(q.PendingBytes(), 40u);
    // Buffer b is still queued with its 40 bytes. Clear must reset the count together with the
    // queue, or the pending size would stay too high from then on.
    q.Clear();
    EXPECT_EQ(q.PendingBytes(), 0u);
    EXPECT_FALSE(q.TryPop(out));
}

TEST(FullTraceManagers, EnableAnswersTheProviderOrFalse) {
    DbuFullTraceClientManager& main = DbuFullTraceManager();
    DbuFullTraceExtraClientManager& extra = DbuFullTraceExtraManager();
    EXPECT_EQ(FindFeatureManager("FULL_TRACE1"), &main);
    EXPECT_EQ(FindFeatureManager("FULL_TRACE2"), &extra);
    std::string name;
    main.GetDisplayName(name);
    EXPECT_EQ(name, "Full Trace");
    extra.GetDisplayName(name);
    EXPECT_EQ(name, "Extra trace TBD");

    EXPECT_FALSE(main.Enable(true)) << "no provider";
    EXPECT_FALSE(extra.Enable(true));
    ListProvider provider;
    // The manager is given a pointer to a local object. It has to be set back to null before the
    // test ends, or the global manager would keep a pointer to a destroyed provider.
    DbuSetMainTraceProvider(&provider);
    EXPECT_TRUE(main.Enable(true));
    EXPECT_FALSE(extra.Enable(true)) << "the extra trace has its own provider";
    provider.enableAnswer = false;
    EXPECT_FALSE(main.Enable(false));
    // Two requests were recorded, both from the main manager. The call on the extra manager in
    // between left no entry, so it did not fall back on the main provider.
    EXPECT_EQ(provider.enabledAsked, (std::vector<bool>{true, false}));
    DbuSetMainTraceProvider(nullptr);

    // The feature registry counts a client as active even when Enable fails.
    DbuRegisterFeatureRow("FULL_TRACE1", "TEST_CLIENT", nullptr, "test");
    // No provider is set at this point, so the manager's Enable has nothing to switch on and
    // answers false, yet activation succeeds and the client is counted.
    EXPECT_TRUE(ActivateFeatureClient("FULL_TRACE1", "TEST_CLIENT", true));
    EXPECT_EQ(main.ActiveClients(), 1);
    // The managers and the registry outlive the test, so the client is deactivated first and its
    // row erased after that. Left behind, either would change the counts seen by later tests.
    ActivateFeatureClient("FULL_TRACE1", "TEST_CLIENT", false);
    DbuEraseFeatureRow("FULL_TRACE1", "TEST_CLIENT");
}

}  // namespace
