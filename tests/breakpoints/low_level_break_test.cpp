// The low-level break layer over a scripted driver: sharing of address
// units, roll-back of refused sets, clears refused part-way, the stop match
// with its owners, deferred deletions, the system breaks and the usage
// lines.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbu_low_level_break.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_location.h"
#include "kernel_client/dk_userbp.h"
#include "kernel_client/dk_zones.h"
#include "platform/kernel/kernel_userbp.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/breakpoints/fake_break_target.h"
#include "tests/common/process_reset.h"
#include "tests/driver/lock_holder.h"

namespace {

// Drives the break layer with requests at chosen addresses and compares the set and clear calls
// that reach the scripted driver. An Owner stands for a breakpoint: the layer calls its OnHit
// during a stop, and the answers make up the verdict. Decide runs one such decision, from
// resetting the hit state through one stop to reading the verdict; a further stop without a reset
// belongs to the same decision. The record store outlives a test, so the fixture checks that it is
// empty before and after.
class Owner : public DbuLowLevelBreakHandler {
public:
    explicit Owner(int answer = kDbuHitStop) : answer(answer) {}
    // Notes the record before running the hook, so the call is counted whatever the hook clears or
    // deletes.
    int OnHit(DkHandle record) override {
        asked.push_back(record);
        if (onHit) onHit(record);
        return answer;
    }
    int answer;
    std::vector<DkHandle> asked;
    // Optional; runs inside the stop, while other owners may still be waiting to be asked.
    std::function<void(DkHandle)> onHit;
};

// The text is the label that the usage tree lists for the record.
TduBreakRequest Request(uint64_t address, int kind = kDbuBreakCode, const std::string& text = "") {
    TduBreakRequest r;
    r.location = DkLocation(3, address);
    r.access = kind;
    r.text = text;
    return r;
}

class LowLevelBreaks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ResetKernelProcess(ProcessReset().WithZones()));
        // The driver has to be in place before the first set, because arming goes through it.
        DbuSetBreakTarget(&target);
        // The hit state is global and would carry an earlier test's verdict over.
        DbuLowLevelResetHitState();
        ASSERT_EQ(DbuLowLevelRecordCount(), 0u) << "a test left records behind";
    }
    void TearDown() override {
        // Owners local to a test are gone by now and have taken their records along, so many of
        // these handles are unknown and the result is ignored. The loop matters for records
        // without an owner, such as a system break. It must run while the driver is still set,
        // since a clear may have to disarm.
        for (DkHandle h : handles) DbuLowLevelClearBreak(h);
        DbuSetBreakTarget(nullptr);
        EXPECT_EQ(DbuLowLevelRecordCount(), 0u);
        EXPECT_TRUE(k().MissingSlotCalls().empty());
    }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }

    // Sets a record that the fixture clears at the end unless the test does.
    DkHandle Set(Owner& owner, uint64_t address, uint32_t count = 1, int kind = kDbuBreakCode) {
        // A refused set leaves the handle null, and then nothing is remembered for the end of the
        // test.
        DkHandle h = nullptr;
        EXPECT_EQ(DbuLowLevelSetBreak(&owner, Request(address, kind), count, &h), 0);
        if (h) handles.push_back(h);
        return h;
    }
    int16_t Clear(DkHandle h) {
        const int16_t s = DbuLowLevelClearBreak(h);
        // Only a successful clear forgets the handle; a refused one leaves the record in the
        // store, to be tried again in TearDown.
        if (s == 0) handles.erase(std::remove(handles.begin(), handles.end(), h), handles.end());
        return s;
    }
    int Decide(uint64_t address, int kind = kDbuBreakCode) {
        // Without the reset, owners asked in an earlier decision would not be asked again and the
        // old verdict would remain.
        DbuLowLevelResetHitState();
        DbuLowLevelProcessStop(Request(address, kind));
        return DbuLowLevelGetStopVerdict();
    }
    // Counts refused attempts too, because the fake driver notes a call before it looks up its
    // scripted answer.
    size_t Arms() const {
        return std::count_if(target.calls.begin(), target.calls.end(), [](const auto& c) { return c.op == 'S'; });
    }

    FakeTarget target;
    std::vector<DkHandle> handles;
};

using Call = FakeTarget::Call;

TEST_F(LowLevelBreaks, RecordsOfOneKindShareTheirUnit) {
    Owner a, b;
    DkHandle ha = Set(a, 0x100);
    DkHandle hb = Set(b, 0x100);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(target.calls, (std::vector<Call>{{'S', 0x100, 0}})) << "armed once";
    EXPECT_EQ(Clear(ha), 0);
    EXPECT_EQ(target.armed.size(), 1u) << "the second record still needs it";
    EXPECT_EQ(Clear(hb), 0);
    EXPECT_TRUE(target.armed.empty());
    EXPECT_EQ(Clear(ha), -1) << "already cleared";
    // An address that was never handed out as a handle must be turned down like null.
    int unknown = 0;
    EXPECT_EQ(DbuLowLevelClearBreak(&unknown), -1);
    EXPECT_EQ(DbuLowLevelClearBreak(nullptr), -1);
}

TEST_F(LowLevelBreaks, KindsAndRangesDecideWhatIsArmed) {
    Owner a, b, c, d;
    Set(a, 0x200, 1, kDbuBreakDataRead);
    Set(b, 0x200, 1, kDbuBreakDataWrite);
    // Sharing needs the same kind as well as the same address.
    EXPECT_EQ(Arms(), 2u) << "a read and a write record arm one each";

    target.calls.clear();
    DkHandle wide = Set(c, 0x300, 3);
    // The wide record covers 0x300 to 0x302 and the inner one 0x301 to 0x302, so the second set
    // finds nothing left to arm.
    DkHandle inner = Set(d, 0x301, 2);
    EXPECT_EQ(target.calls, (std::vector<Call>{{'S', 0x300, 0}, {'S', 0x301, 0}, {'S', 0x302, 0}}))
        << "the inner record's units were armed already";
    target.calls.clear();
    EXPECT_EQ(Clear(wide), 0);
    // 0x301 and 0x302 stay armed for the inner record; only 0x300 has lost its last user.
    EXPECT_EQ(target.calls, (std::vector<Call>{{'C', 0x300, 0}}));
    target.calls.clear();
    EXPECT_EQ(Clear(inner), 0);
    EXPECT_EQ(target.calls, (std::vector<Call>{{'C', 0x301, 0}, {'C', 0x302, 0}}));
}

TEST_F(LowLevelBreaks, ARefusedUnitDisarmsWhatTheSetArmed) {
    Owner shared, a;
    Set(shared, 0x402);
    target.calls.clear();
    // One scripted answer for one unit; once it is used up, the driver accepts that address again.
    target.refuseSet[0x403] = {10};
    DkHandle h = &target;  // must stay untouched
    // The set covers 0x401 to 0x404. It arms 0x401, passes over 0x402, is refused at 0x403 and
    // never reaches 0x404; then it disarms 0x401 alone and returns the driver's 10 unchanged.
    EXPECT_EQ(DbuLowLevelSetBreak(&a, Request(0x401), 4, &h), 10);
    EXPECT_EQ(h, static_cast<DkHandle>(&target));
    EXPECT_EQ(target.calls,
              (std::vector<Call>{{'S', 0x401, 0}, {'S', 0x403, 0}, {'C', 0x401, 0}}))
        << "0x402 was armed by another record and stays";
    EXPECT_EQ(DbuLowLevelRecordCount(), 1u);
    EXPECT_EQ(target.armed, (std::set<std::pair<int, uint64_t>>{{0, 0x402}}));
}

TEST_F(LowLevelBreaks, SetRefusesBeforeTheDriverIsAsked) {
    Owner a;
    DkHandle h = nullptr;
    TduBreakRequest outside = Request(0);
    outside.location = DkLocation(99, 0);
    EXPECT_EQ(DbuLowLevelSetBreak(&a, outside, 1, &h), -1) << "a zone the kernel does not know";
    // The second refusal comes from the driver's NormalizeLocation, which is asked before any unit
    // is armed.
    target.normalizeStatus = -1;
    EXPECT_EQ(DbuLowLevelSetBreak(&a, Request(0x10), 1, &h), -1);
    EXPECT_TRUE(target.calls.empty());
    EXPECT_EQ(h, nullptr);
}

// A clear refused part-way keeps the record; repeating it disarms only the
// units still armed, so it can finish.
TEST_F(LowLevelBreaks, AClearRefusedPartWayCanBeRepeated) {
    struct Case {
        const char* what;
        uint64_t refused;
        // A refusal at the first unit returns the driver's own status, as nothing has changed yet.
        // Once some units are disarmed, the answer is -2 instead.
        int16_t answer;
        std::vector<Call> retry;
    } cases[] = {
        {"third unit refused", 0x502, -2, {{'C', 0x502, 0}}},
        {"first unit refused", 0x500, 10, {{'C', 0x500, 0}, {'C', 0x501, 0}, {'C', 0x502, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Owner a;
        DkHandle h = Set(a, 0x500, 3);
        target.calls.clear();
        // For the -2 case the driver itself answers -1; the layer turns that into -2 because 0x500
        // and 0x501 were disarmed before.
        target.refuseClear[c.refused] = {c.answer == -2 ? int16_t(-1) : c.answer};
        EXPECT_EQ(Clear(h), c.answer);
        EXPECT_EQ(DbuLowLevelRecordCount(), 1u) << "the record stays";
        target.calls.clear();
        // The scripted refusal is used up, so the second try goes through.
        EXPECT_EQ(Clear(h), 0);
        EXPECT_EQ(target.calls, c.retry);
        EXPECT_TRUE(target.armed.empty());
    }
}

TEST_F(LowLevelBreaks, AHalfClearedRecordDoesNotHideADisarmedUnit) {
    Owner a, b;
    DkHandle h = Set(a, 0x600, 2);
    target.refuseClear[0x601] = {-1};
    ASSERT_EQ(Clear(h), -2);  // 0x600 is disarmed, the record stays
    target.calls.clear();
    // The old record still covers 0x600 but no longer has it armed, so counting it as a user would
    // leave the new record without a hardware breakpoint.
    Set(b, 0x600);
    EXPECT_EQ(target.calls, (std::vector<Call>{{'S', 0x600, 0}})) << "armed again for the new record";
    target.calls.clear();
    // Finishing the old clear must disarm 0x601 only; 0x600 now belongs to the new record.
    EXPECT_EQ(Clear(h), 0);
    EXPECT_EQ(target.calls, (std::vector<Call>{{'C', 0x601, 0}}));
    EXPECT_EQ(target.armed, (std::set<std::pair<int, uint64_t>>{{0, 0x600}}));
}

TEST_F(LowLevelBreaks, EachOwnerIsAskedOnceAndTheLargestAnswerWins) {
    struct Case {
        int first, second, verdict;
    } cases[] = {{0, 0, 0}, {0, 1, 1}, {1, 2, 2}, {2, 0, 2}, {-1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " and " + std::to_string(c.second));
        Owner a(c.first), b(c.second);
        // The second record covers 0x6FF and 0x700, so the stop at 0x700 matches two records of
        // the first owner.
        DkHandle a1 = Set(a, 0x700), a2 = Set(a, 0x6FF, 2), b1 = Set(b, 0x700);
        EXPECT_EQ(Decide(0x700), c.verdict);
        EXPECT_EQ(a.asked.size(), 1u) << "two records, one owner";
        EXPECT_EQ(b.asked, (std::vector<DkHandle>{b1}));
        // Another hit of the same decision asks nobody again.
        DbuLowLevelProcessStop(Request(0x6FF));
        EXPECT_EQ(a.asked.size(), 1u);
        // Clears all three before the owners go out of scope and the next case uses the same
        // addresses.
        for (DkHandle h : {a1, a2, b1}) Clear(h);
    }
}

TEST_F(LowLevelBreaks, ImmediateHitsAskEveryRecordAndLeaveTheVerdict) {
    Owner a(kDbuHitStop), b(kDbuHitStop);
    Set(a, 0x20, 1, kDbuBreakImmediateRead);
    Set(a, 0x20, 1, kDbuBreakImmediateRead);
    Set(b, 0x20, 1, kDbuBreakDataRead);
    // Both owners would answer stop, but an immediate hit does not add the answers to the verdict,
    // which stays 0.
    EXPECT_EQ(Decide(0x20, kDbuBreakImmediateRead), 0);
    EXPECT_EQ(a.asked.size(), 2u) << "repeats included";
    EXPECT_TRUE(b.asked.empty()) << "another kind";
    EXPECT_EQ(Decide(0x21, kDbuBreakImmediateRead), 0);
    EXPECT_EQ(a.asked.size(), 2u) << "no record there";
}

TEST_F(LowLevelBreaks, AnOwnerClearingAPendingRecordPreventsItsCall) {
    Owner a, b;
    DkHandle hb = nullptr;
    // Takes the handle by reference because the second record is set only after this hook.
    a.onHit = [&](DkHandle) { EXPECT_EQ(Clear(hb), 0); };
    Set(a, 0x30);
    hb = Set(b, 0x30);
    // The first owner's record is set first and asked first. Its hook removes the other record
    // while the stop is still being worked through, so the layer must not call an owner from a
    // list made before.
    EXPECT_EQ(Decide(0x30), kDbuHitStop);
    EXPECT_EQ(a.asked.size(), 1u);
    EXPECT_TRUE(b.asked.empty());
}

TEST_F(LowLevelBreaks, SystemBreaksAreListedUntilTheNextDecision) {
    Owner user(kDbuHitGoOn);
    DkHandle system = nullptr;
    // Set directly, since a system break has no owner to pass to Set; the handle is remembered by
    // hand so that TearDown clears it.
    ASSERT_EQ(DbuLowLevelSetSystemBreak(Request(0x40, kDbuBreakCode, "host"), &system), 0);
    handles.push_back(system);
    Set(user, 0x40);
    EXPECT_EQ(Arms(), 1u);
    // The user's record answers go on, so this verdict comes from the system break alone.
    EXPECT_EQ(Decide(0x40), kDbuHitHostBreak);
    EXPECT_EQ(DbuLowLevelGetHitSystemBreakCount(), 1);
    // Starts with two entries to show that the copy replaces the list and does not add to it.
    std::list<DkHandle> hits{nullptr, nullptr};
    DbuLowLevelCopyHitSystemBreaks(hits);
    EXPECT_EQ(hits, (std::list<DkHandle>{system}));
    TduBreakRequest stored;
    ASSERT_TRUE(DbuLowLevelGetRequest(system, stored));
    EXPECT_EQ(stored.text, "host");

    // No record lies at 0x41, but the new decision still empties the list of system breaks that
    // were hit.
    EXPECT_EQ(Decide(0x41), 0);
    DbuLowLevelCopyHitSystemBreaks(hits);
    EXPECT_TRUE(hits.empty());
}

// An owner that dies with records in the store (its disarm was refused)
// takes them along: a later stop there asks nobody.
TEST_F(LowLevelBreaks, ADyingOwnerTakesItsRecordsAlong) {
    auto doomed = std::make_unique<Owner>();
    Owner other(kDbuHitGoOn);
    DkHandle h = Set(*doomed, 0x50, 2);
    Set(other, 0x51);
    target.refuseClear[0x50] = {-1};
    // The refusal hits the first unit, so the record stays with both units and its owner is the
    // one thing left that can remove it.
    ASSERT_EQ(Clear(h), -1);
    doomed.reset();
    // The refused Clear kept the handle in the list although the record has gone with its owner.
    handles.erase(std::remove(handles.begin(), handles.end(), h), handles.end());
    EXPECT_EQ(DbuLowLevelRecordCount(), 1u);
    EXPECT_EQ(Decide(0x50), 0);
    // The stop at 0x51, which both records covered, asks the surviving owner and never the dead
    // one.
    EXPECT_EQ(Decide(0x51), 0);
    EXPECT_EQ(other.asked.size(), 1u);
    EXPECT_EQ(DbuLowLevelClearBreak(h), -1);
}

// --- deletions during a stop

class Bp : public DkUserBreakpointBase {
public:
    // The counter is borrowed and has to outlive the breakpoint, whose destructor raises it.
    explicit Bp(int* deletions) : deletions_(deletions) {}
    ~Bp() override { ++*deletions_; }
    bool PrepareDelete() override { return true; }
    void GetDescription(std::string& out, int) const override { out = "bp"; }
    bool IsEnabled() const override { return true; }
    bool SetEnabled(bool) override { return true; }

private:
    int* deletions_;
};

class Category : public DkUserBreakCategoryProvider {
public:
    std::string GetName() const override { return "TEST"; }
    std::string GetDescription() const override { return "Test"; }
    bool SupportsKind(uint16_t) const override { return false; }
    // The deletion reaches the object through its category, so this delete is what raises the
    // counter for registered breakpoints.
    bool DeleteBreakpoint(DkUserBreakpointBase* bp) override {
        delete bp;
        return true;
    }
};

int Count(const std::vector<int>& events, int event) {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
}

TEST_F(LowLevelBreaks, DeletionsAskedForDuringAStopWaitForEveryOwner) {
    Category category;
    int deletions = 0;
    auto* first = new Bp(&deletions);
    auto* second = new Bp(&deletions);
    first->Register(&category);
    second->Register(&category);
    Owner a, b;
    // The requests made inside the stop are only noted. Deleting at once could destroy a
    // breakpoint whose owner is still to be asked.
    a.onHit = [&](DkHandle) {
        DbuDeleteUserBreakpoint(first);
        DbuDeleteUserBreakpoint(second);
        DbuDeleteUserBreakpoint(first);  // asked twice, deleted once
    };
    b.onHit = [&](DkHandle) { EXPECT_EQ(deletions, 0) << "still alive while owners are asked"; };
    Set(a, 0x60);
    Set(b, 0x60);
    EXPECT_EQ(Decide(0x60), kDbuHitStop);
    EXPECT_EQ(b.asked.size(), 1u);
    // Both are gone once the stop has been worked through, and the repeated request did not delete
    // the first one twice.
    EXPECT_EQ(deletions, 2);
    // One event covers all deletions of a stop. The event list is never emptied here, so the
    // counts below add up: 1, 2, 3.
    EXPECT_EQ(Count(k().PostedEvents(), 9), 1);

    // Outside a stop the deletion is immediate; event 9 is posted also for
    // a breakpoint without a category.
    Bp unregistered(&deletions);
    // Lives on the stack and has no category that could delete it, so the counter stays at 2 while
    // the event is still posted.
    DbuDeleteUserBreakpoint(&unregistered);
    EXPECT_EQ(deletions, 2);
    EXPECT_EQ(Count(k().PostedEvents(), 9), 2);
    auto* third = new Bp(&deletions);
    third->Register(&category);
    DbuDeleteUserBreakpoint(third);
    EXPECT_EQ(deletions, 3);
    EXPECT_EQ(Count(k().PostedEvents(), 9), 3);
}

// --- usage

std::string Line(const DkLocation& at, const std::string& access, const std::string& text) {
    // The location is padded to 20 characters but never cut, so a longer one moves the rest of the
    // line to the right.
    std::string where = at.ToString();
    where.resize(std::max<size_t>(where.size(), 20), ' ');
    // The access text is always 16 characters wide, padded or cut: "Fetch" gets 11 spaces.
    std::string a = access;
    a.resize(16, ' ');
    return where + " [" + a + "] " + text;
}

TEST_F(LowLevelBreaks, UsageLinesAndTree) {
    Owner a, b;
    TduBreakRequest r = Request(0x80);
    r.text = "first";
    DkHandle h1 = nullptr, h2 = nullptr;
    // Set directly because the fixture's Set has no text argument, and the tree identifies the
    // records by their texts.
    ASSERT_EQ(DbuLowLevelSetBreak(&a, r, 2, &h1), 0);
    r.text = "second";
    ASSERT_EQ(DbuLowLevelSetBreak(&b, r, 1, &h2), 0);
    handles = {h1, h2};

    // Starts with an entry to show that the usage lines are added to the list; the first record
    // has two units and so adds two lines.
    std::list<std::string> lines{"kept"};
    DbuLowLevelBreakUsage(h1, lines);
    EXPECT_EQ(lines, (std::list<std::string>{"kept", Line(DkLocation(3, 0x80), "Fetch", "Hardware breakpoint"),
                                              Line(DkLocation(3, 0x81), "Fetch", "Hardware breakpoint")}));
    lines.clear();
    DbuLowLevelBreakUsage(h2, lines);
    EXPECT_EQ(lines.size(), 1u);

    std::list<DbuBreakUsageItem> tree;
    EXPECT_EQ(DbuLowLevelBreakUsageTree(tree), 0);
    // One entry for each armed unit, though three units were asked for: 0x80 is shared by both
    // records, 0x81 belongs to the first alone.
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree.front().line, Line(DkLocation(3, 0x80), "Fetch", "Hardware breakpoint"));
    EXPECT_EQ(tree.front().records, (std::list<std::string>{"second", "first"})) << "in key order";
    EXPECT_EQ(tree.back().records, (std::list<std::string>{"first"}));

    // The tree passes the driver's failure on, while the line form has no status and just adds
    // nothing.
    target.usageStatus = -1;
    tree.clear();
    EXPECT_EQ(DbuLowLevelBreakUsageTree(tree), -1);
    lines.clear();
    DbuLowLevelBreakUsage(h1, lines);
    EXPECT_TRUE(lines.empty());
}

// While another thread runs the target, a set or clear that needs no driver
// call is answered at once; only those that would arm or disarm are busy.
TEST_F(LowLevelBreaks, DuringARunOnlyDriverCallsAreBusy) {
    Owner a, b;
    DkHandle first = Set(a, 0x500);
    Set(a, 0x600, 2);
    target.calls.clear();
    DkHandle second = nullptr, inner = nullptr;
    {
        // Holds the access lock from another thread until the end of this block, as a running
        // target would.
        LockHolder run(0x7, 0x7);
        ASSERT_EQ(run.Status(), 0);
        EXPECT_EQ(DbuLowLevelSetBreak(&b, Request(0x500), 1, &second), 0) << "armed already";
        EXPECT_EQ(DbuLowLevelSetBreak(&b, Request(0x600), 2, &inner), 0) << "every unit armed already";
        // Remembered by hand because these two were not made through the fixture's Set.
        handles.insert(handles.end(), {second, inner});
        EXPECT_EQ(Clear(first), 0) << "the second record keeps the unit armed";
        EXPECT_EQ(Clear(first), -1) << "cleared already";
        int unknown = 0;
        EXPECT_EQ(DbuLowLevelClearBreak(&unknown), -1);

        // A value that no set would return, to show that a busy set does not write to the handle.
        DkHandle untouched = &target;
        EXPECT_EQ(DbuLowLevelSetBreak(&b, Request(0x700), 1, &untouched), TduAccessLock::kBusy);
        // 0x601 is armed already, but 0x602 would need the driver, and that one unit makes the
        // whole set busy.
        EXPECT_EQ(DbuLowLevelSetBreak(&b, Request(0x601), 2, &untouched), TduAccessLock::kBusy)
            << "0x602 is not armed";
        EXPECT_EQ(untouched, static_cast<DkHandle>(&target));
        EXPECT_EQ(Clear(second), TduAccessLock::kBusy) << "the last record of its unit";
        EXPECT_TRUE(target.calls.empty());
        // The two-unit record at 0x600, the second one at 0x500 and the inner one; the busy sets
        // left nothing behind.
        EXPECT_EQ(DbuLowLevelRecordCount(), 3u);
    }
    // The busy clear changed nothing, so the repeated one still has 0x500 to disarm.
    EXPECT_EQ(Clear(second), 0) << "after the run";
    EXPECT_EQ(target.calls, (std::vector<Call>{{'C', 0x500, 0}}));
}

// The go thread walks the store during a stop while another thread sets
// and clears records at the same address.
TEST_F(LowLevelBreaks, StopMatchesAndChangesFromTwoThreads) {
    Owner steady(kDbuHitStop);
    // Stays for the whole test, so every stop at 0x90 must give the stop verdict whatever the
    // other thread is doing.
    Set(steady, 0x90);
    std::thread gui([&] {
        for (int i = 0; i < 2000; ++i) {
            // Dies at the end of each round, so a stop that held on to its record after the clear
            // would call a destroyed owner.
            Owner passing(kDbuHitGoOn);
            DkHandle h = nullptr;
            // Moves over 0x90 to 0x92 with one or two units, so some records share the steady unit
            // and others arm their own. Round 5 covers 0x92 and 0x93.
            ASSERT_EQ(DbuLowLevelSetBreak(&passing, Request(0x90 + (i % 3)), 1 + i % 2, &h), 0);
            ASSERT_EQ(DbuLowLevelClearBreak(h), 0);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        DbuLowLevelResetHitState();
        DbuLowLevelProcessStop(Request(0x90));
        ASSERT_EQ(DbuLowLevelGetStopVerdict(), kDbuHitStop);
    }
    // The count is final only when the other thread has ended; the steady record alone may remain.
    gui.join();
    EXPECT_EQ(DbuLowLevelRecordCount(), 1u);
}

}  // namespace
