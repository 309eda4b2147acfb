// The breakpoint processor with its mode set: its armed table over a
// scripted driver (sharing per kind and further words, half-open ranges,
// roll-back, refused disarms), its stop match, its usage listing, its saved
// section "Breakpoints2" and its session-ready handling; then the driver
// table's system-break entries, the stop decision and the kernel's save and
// load events on the simulated device.
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbp_break_text.h"
#include "breakpoints/dbp_processor.h"
#include "breakpoints/dbp_support.h"
#include "breakpoints/dbu_code_breakpoint.h"
#include "breakpoints/dbu_physical_breaks_dlg.h"
#include "kernel_client/dk_tasks.h"
#include "kernel_client/dk_ule.h"
#include "platform/ide/corvane_storage.h"
#include "platform/ide/corvane_streams.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/breakpoints/driver_session.h"
#include "tests/breakpoints/fake_break_target.h"

namespace {

using vkernel::LogLine;
using Call = FakeTarget::Call;

// An owner whose answer and side effect a test chooses.
class Owner : public Dbp::BreakHandler {
public:
    explicit Owner(int answer = 0) : answer(answer) {}
    int OnHit() override {
        ++calls;
        if (onHit) onHit();
        return answer;
    }
    // Returned by every call of OnHit. The tests use 0 for going on, 1 for a host break and 2 for
    // a stop; a stop match keeps the largest of the answers it collects.
    int answer;
    int calls = 0;
    // Runs before the answer is returned, that is, in the middle of the stop match, so it can
    // disarm descriptors or delete breakpoints at that point.
    std::function<void()> onHit;
};

// A request in address space 3. The further words value1 to value3 keep their defaults, so two
// such requests differ only in address, kind and text.
TduBreakRequest Request(uint64_t address, int access = kDbuBreakCode, const std::string& text = "") {
    TduBreakRequest r;
    r.location = DkLocation(3, address);
    r.access = access;
    r.text = text;
    return r;
}

// Covers the half-open range from address to address + count. The descriptor keeps the owner's
// address, so the owner must outlive it; tests declare owners first, which makes them die last.
std::unique_ptr<Dbp::BpDescriptor> Descriptor(Owner& owner, uint64_t address, uint32_t count,
                                              int access = kDbuBreakCode, const std::string& text = "") {
    return std::make_unique<Dbp::RequestDescriptor>(Request(address, access, text), count, &owner);
}

// A category whose breakpoints write a tag of their own, so that a saved
// breakpoint can come back.
class TaggedBreakpoint : public DkUserBreakpointBase {
public:
    explicit TaggedBreakpoint(std::string tag) : tag(std::move(tag)) {}
    bool PrepareDelete() override { return true; }
    // Writes the tag alone. The enabled flag and the category's name in front of it come from the
    // code that saves the breakpoint.
    bool WriteTo(IfPerOStream& out) override {
        out << tag;
        // As a stream whose store failed (a full disk).
        if (failsToWrite) out.SetFailed();
        return !failsToWrite;
    }
    // Counts the call even when the answer is false, so a test can tell a breakpoint that was not
    // asked from one that refused.
    bool Reapply(bool) override {
        ++reapplied;
        return reapplies;
    }
    void GetDescription(std::string& out, int) const override { out = "Tagged " + tag; }
    bool IsEnabled() const override { return enabled; }
    bool SetEnabled(bool on) override {
        enabled = on;
        return true;
    }
    std::string tag;
    bool enabled = false;
    bool reapplies = true;
    bool failsToWrite = false;
    int reapplied = 0;
};

// Creates, reads back and destroys tagged breakpoints. They live on the heap, are known through
// the registry and are freed by DeleteBreakpoint, so a test holds plain pointers to them.
class TaggedCategory : public DkUserBreakCategoryProvider {
public:
    std::string GetName() const override { return "TEST_TAGGED"; }
    std::string GetDescription() const override { return "Tagged"; }
    bool SupportsKind(uint16_t) const override { return false; }
    bool DeleteBreakpoint(DkUserBreakpointBase* bp) override {
        // Unregistering comes first, so that the registry does not keep a pointer to a deleted
        // breakpoint.
        bp->Unregister();
        delete bp;
        return true;
    }
    // Finds the stream just after the category's name, so only the tag is left to read. The
    // breakpoint is made disabled, and the loader applies the stored flag afterwards.
    DkUserBreakpointBase* ReadBreakpoint(IfPerIStream& in) override {
        std::string tag;
        in >> tag;
        if (!in.good()) return nullptr;
        return Make(tag);
    }
    // The flag is set directly before registering, so the breakpoint already has its final state
    // when it becomes known to the kernel client.
    TaggedBreakpoint* Make(const std::string& tag, bool enabled = false) {
        auto* bp = new TaggedBreakpoint(tag);
        bp->enabled = enabled;
        bp->Register(this);
        return bp;
    }
};

// A stored record of a tagged breakpoint: its enabled flag, its category's
// name and its tag.
void WriteTagged(IfPerOStream& out, bool enabled, const std::string& tag) {
    // The name is wrapped in a string so that it is written as one. A bare literal could be
    // converted to bool ahead of a string where the stream has no overload for character pointers.
    out << enabled << std::string("TEST_TAGGED") << tag;
}

// Runs the processor against the scripted target with no stored data and a fresh hit state. Each
// test has to disarm what it armed, because TearDown expects an empty armed table.
class Processor : public FakeTargetTest {
protected:
    void SetUp() override {
        FakeTargetTest::SetUp();
        if (HasFatalFailure()) return;
        IfPersistentStorage::RemoveStorages();
        DbpSetProcessorMode(true);
        // The hit state outlives a test; without this the owners already asked and the verdict of
        // an earlier stop would carry over.
        DbpResetHitState();
    }
    // Breakpoints are deleted through their category, so this comes before the category itself is
    // destroyed. The armed count is checked while the processor mode is still set.
    void TearDown() override {
        for (DkUserBreakpointBase* bp : DkGetUserBreakpoints(category_.get())) category_->DeleteBreakpoint(bp);
        category_.reset();
        EXPECT_EQ(DbpArmedCount(), 0u);
        DbpSetProcessorMode(false);
        // One test turns the server mode on. Clearing it here keeps it from leaking into later
        // tests, where saving would then write no breakpoints.
        IfUsingModeSetVireoServer(false);
        IfPersistentStorage::RemoveStorages();
        FakeTargetTest::TearDown();
    }
    // Made on first use, so tests that need no category run without one. A test that loads records
    // must call this first, or the records have no category to read them.
    TaggedCategory& Category() {
        if (!category_) category_ = std::make_unique<TaggedCategory>();
        return *category_;
    }
    // Swapping empties the target's log, so each call returns just what happened since the one
    // before.
    std::vector<Call> TakeCalls() {
        std::vector<Call> out;
        out.swap(target.calls);
        return out;
    }
    // Gives each breakpoint as its tag followed by + for enabled or - for disabled, in registry
    // order. The cast is sound because this category makes no other type.
    std::vector<std::string> Tags() {
        std::vector<std::string> out;
        for (DkUserBreakpointBase* bp : DkGetUserBreakpoints(&Category())) {
            auto* tagged = static_cast<TaggedBreakpoint*>(bp);
            out.push_back(tagged->tag + (tagged->enabled ? "+" : "-"));
        }
        return out;
    }

private:
    std::unique_ptr<TaggedCategory> category_;
};

TEST_F(Processor, OneHardwareBreakpointServesEveryRangeOfItsKindAndRangesEndBeforeTheirEnd) {
    Owner owner;
    auto pair = Descriptor(owner, 0x100, 2);    // [0x100, 0x102)
    auto next = Descriptor(owner, 0x102, 1);    // starts where the pair ends
    auto across = Descriptor(owner, 0x101, 2);  // [0x101, 0x103): both armed already
    auto read = Descriptor(owner, 0x100, 1, kDbuBreakDataRead);

    // One arm or disarm and the exact driver calls it may cause. S is a set and C a clear,
    // followed by the address and the driver's number for the kind, 0 for code and 1 for data
    // reads.
    struct Step {
        const char* what;
        Dbp::BpDescriptor* descriptor;
        bool arm;
        std::vector<Call> calls;
    };
    // The steps build on each other and cannot be reordered. After the first four, 0x101 serves
    // both pair and across, and 0x102 serves across and next, so a unit is cleared only when its
    // last user goes.
    const std::vector<Step> steps = {
        {"pair", pair.get(), true, {{'S', 0x100, 0}, {'S', 0x101, 0}}},
        {"the unit after the pair is not in it", next.get(), true, {{'S', 0x102, 0}}},
        {"across both: nothing new", across.get(), true, {}},
        {"another kind needs its own", read.get(), true, {{'S', 0x100, 1}}},
        {"pair: 0x101 still serves the range across", pair.get(), false, {{'C', 0x100, 0}}},
        {"across: 0x102 still serves the next", across.get(), false, {{'C', 0x101, 0}}},
        {"next", next.get(), false, {{'C', 0x102, 0}}},
        {"read", read.get(), false, {{'C', 0x100, 1}}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.arm ? Dbp::Arm(s.descriptor) : Dbp::Disarm(s.descriptor), 0) << s.what;
        EXPECT_EQ(TakeCalls(), s.calls) << s.what;
    }
    EXPECT_TRUE(target.armed.empty());
    // The refusal comes from the armed table, before the driver is asked, so the call log stays
    // empty.
    EXPECT_EQ(Dbp::Disarm(pair.get()), -1) << "not armed any more";
    EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(Processor, FurtherRequestWordsDecideWhetherHardwareIsShared) {
    const TduBreakRequest base = Request(0x100);
    struct Case {
        const char* what;
        std::function<void(TduBreakRequest&)> change;
        bool shared;
    };
    // Each case changes one field of the base request. Kind and the first two words must agree for
    // sharing; the third word and the text may differ, so two users with different texts can use
    // one hardware break.
    const std::vector<Case> cases = {
        {"same request", [](TduBreakRequest&) {}, true},
        {"other text", [](TduBreakRequest& r) { r.text = "other"; }, true},
        {"other first word", [](TduBreakRequest& r) { r.value1 = 1; }, false},
        {"other second word", [](TduBreakRequest& r) { r.value2 = 1; }, false},
        {"other third word", [](TduBreakRequest& r) { r.value3 = 1; }, true},
        {"other kind", [](TduBreakRequest& r) { r.access = kDbuBreakDataWrite; }, false},
    };
    Owner owner;
    // Never armed: the comparison works on the stored request alone and needs no driver.
    const Dbp::RequestDescriptor descriptor(base, 1, &owner);
    for (const Case& c : cases) {
        TduBreakRequest other = base;
        c.change(other);
        EXPECT_EQ(descriptor.SharesHardware(other), c.shared) << c.what;
    }
}

TEST_F(Processor, ADescriptorIsArmedOnceAndLeavesTheTableWhenItDies) {
    Owner owner(2);
    auto descriptor = Descriptor(owner, 0x900, 1);
    ASSERT_EQ(Dbp::Arm(descriptor.get()), 0);
    // A second entry for the same descriptor would outlast a single disarm, so arming again is
    // refused and the count stays 1.
    EXPECT_EQ(Dbp::Arm(descriptor.get()), -1) << "armed already";
    EXPECT_EQ(DbpArmedCount(), 1u);
    // Destroying an armed descriptor takes it out of the table but sends the driver no clear. Code
    // that wants the hardware back has to disarm first.
    descriptor.reset();
    EXPECT_EQ(DbpArmedCount(), 0u);
    DbpResetHitState();
    DbpProcessStop(Request(0x900));
    EXPECT_EQ(owner.calls, 0);
    EXPECT_EQ(DbpGetStopVerdict(), 0);
    target.armed.clear();  // its hardware is nobody's now
}

TEST_F(Processor, ARefusedUnitDisarmsWhatTheCallArmed) {
    Owner owner;
    auto held = Descriptor(owner, 0x200, 1);
    ASSERT_EQ(Dbp::Arm(held.get()), 0);
    TakeCalls();
    // The value is the answer the driver gives to the next attempt at this address, and the arm
    // passes it on to its caller.
    target.refuseSet[0x202] = {7};
    // Covers 0x200 to 0x203. The first unit is shared, 0x201 is set, 0x202 is refused with 7 and
    // 0x203 is not tried; rolling back then clears 0x201 alone.
    auto wide = Descriptor(owner, 0x200, 4);
    EXPECT_EQ(Dbp::Arm(wide.get()), 7);
    EXPECT_EQ(TakeCalls(), (std::vector<Call>{{'S', 0x201, 0}, {'S', 0x202, 0}, {'C', 0x201, 0}}))
        << "0x200 was armed before the call and stays";
    EXPECT_FALSE(DbpIsArmed(wide.get()));
    EXPECT_EQ(DbpArmedCount(), 1u);
    EXPECT_EQ(Dbp::Disarm(held.get()), 0);
}

// A disarm the driver refuses must not be reported as done: the descriptor
// stays armed and the clear can be repeated.
TEST_F(Processor, ARefusedDisarmIsAFailureAndCanBeRepeated) {
    DkHandle handle = nullptr;
    ASSERT_EQ(DbpSetSystemBreak(Request(0x300, kDbuBreakCode, "host"), &handle), 0);
    ASSERT_NE(handle, nullptr);
    target.refuseClear[0x300] = {5};
    // The host gets a plain -1 and not the driver's 5. The handle must stay valid after this
    // failure, because it is the only way to repeat the clear.
    EXPECT_EQ(DbpClearSystemBreak(handle), -1);
    EXPECT_EQ(DbpArmedCount(), 1u) << "still the host's";
    EXPECT_EQ(target.armed.size(), 1u);
    EXPECT_EQ(DbpClearSystemBreak(handle), 0) << "the repeat disarms it";
    EXPECT_TRUE(target.armed.empty());
    EXPECT_EQ(DbpClearSystemBreak(handle), -1) << "gone";

    Owner owner;
    auto wide = Descriptor(owner, 0x400, 3);
    ASSERT_EQ(Dbp::Arm(wide.get()), 0);
    TakeCalls();
    target.refuseClear[0x400] = {6};
    // The three disarms show the three results: the driver's own answer when nothing was cleared,
    // -2 when some units went before the refusal, and 0 when the rest is gone. Only the last one
    // takes the descriptor out of the table.
    EXPECT_EQ(Dbp::Disarm(wide.get()), 6) << "nothing disarmed yet: the driver's answer";
    target.refuseClear[0x401] = {6};
    EXPECT_EQ(Dbp::Disarm(wide.get()), -2) << "the first unit went, the second was refused";
    EXPECT_TRUE(DbpIsArmed(wide.get()));
    TakeCalls();
    // Goes on where the last attempt stopped. Clearing 0x400 again could take a break from someone
    // who set it in the meantime.
    EXPECT_EQ(Dbp::Disarm(wide.get()), 0);
    EXPECT_EQ(TakeCalls(), (std::vector<Call>{{'C', 0x401, 0}, {'C', 0x402, 0}})) << "0x400 is not cleared twice";
}

TEST_F(Processor, ASystemBreakThatCannotBeArmedIsRefusedToTheHost) {
    target.refuseSet[0x500] = {10};
    // Points at itself, a value that is neither null nor a real handle, so that any write on the
    // failing path would show.
    DkHandle handle = &handle;
    EXPECT_EQ(DbpSetSystemBreak(Request(0x500), &handle), -1);
    EXPECT_EQ(handle, &handle) << "no handle written";
    EXPECT_EQ(DbpArmedCount(), 0u);
    // The address of a local variable is no handle the processor gave out, and clearing it is
    // refused with -1.
    int unknown = 0;
    EXPECT_EQ(DbpClearSystemBreak(&unknown), -1);
}

TEST_F(Processor, TheStopMatchAsksEachOwnerOnceAndKeepsTheLargestAnswer) {
    Owner goOn(0), hostBreak(1), stop(2);
    auto a = Descriptor(goOn, 0x600, 1);
    // The ranges overlap on purpose: b is 0x600 and 0x601, c is 0x5FF and 0x600, and d is 0x601
    // alone. A stop at 0x600 therefore hits a, b and c but not d.
    auto b = Descriptor(stop, 0x600, 2);
    auto c = Descriptor(stop, 0x5FF, 2);  // the same owner again
    auto d = Descriptor(hostBreak, 0x601, 1);
    for (auto* each : {a.get(), b.get(), c.get(), d.get()}) ASSERT_EQ(Dbp::Arm(each), 0);
    DkHandle system = nullptr;
    ASSERT_EQ(DbpSetSystemBreak(Request(0x600, kDbuBreakCode, "host"), &system), 0);

    DbpResetHitState();
    // The owners asked answer 0 and 2, so the verdict is 2. The system break at the same address
    // has no owner of the test's; it is counted and its handle is kept for the host.
    DbpProcessStop(Request(0x600));
    EXPECT_EQ(goOn.calls, 1);
    EXPECT_EQ(stop.calls, 1) << "asked once for two ranges";
    EXPECT_EQ(hostBreak.calls, 0) << "0x601 was not hit";
    EXPECT_EQ(DbpGetStopVerdict(), 2);
    EXPECT_EQ(DbpGetHitSystemBreakCount(), 1);
    std::list<DkHandle> hits;
    DbpCopyHitSystemBreaks(hits);
    EXPECT_EQ(hits, std::list<DkHandle>{system});

    // Hits b and d. The owner of b was asked already and is left out, d's owner adds 1, and the
    // verdict stays at the larger 2 from the first report. Several reports thus add up within one
    // decision.
    DbpProcessStop(Request(0x601));
    EXPECT_EQ(stop.calls, 1) << "not again within one stop decision";
    EXPECT_EQ(hostBreak.calls, 1);
    EXPECT_EQ(DbpGetStopVerdict(), 2);

    DbpProcessStop(Request(0x600, kDbuBreakDataRead));
    EXPECT_EQ(goOn.calls, 1) << "another kind matches nothing";

    // Starts a new stop decision: the verdict, the system breaks hit and the list of owners
    // already asked are all dropped. Without it the owner would not be asked a second time.
    DbpResetHitState();
    EXPECT_EQ(DbpGetStopVerdict(), 0);
    EXPECT_EQ(DbpGetHitSystemBreakCount(), 0);
    DbpProcessStop(Request(0x600));
    EXPECT_EQ(stop.calls, 2) << "a new stop decision asks again";

    for (auto* each : {a.get(), b.get(), c.get(), d.get()}) EXPECT_EQ(Dbp::Disarm(each), 0);
    EXPECT_EQ(DbpClearSystemBreak(system), 0);
}

// Immediate kinds follow other rules than the rest. Two descriptors and two reports make four
// calls to the same owner, and its answer of 2 does not reach the verdict.
TEST_F(Processor, ImmediateHitsCallEveryDescriptorAndLeaveTheVerdict) {
    Owner owner(2);
    auto first = Descriptor(owner, 0x700, 1, kDbuBreakImmediateRead);
    auto second = Descriptor(owner, 0x700, 1, kDbuBreakImmediateRead);
    ASSERT_EQ(Dbp::Arm(first.get()), 0);
    ASSERT_EQ(Dbp::Arm(second.get()), 0);
    DbpResetHitState();
    DbpProcessStop(Request(0x700, kDbuBreakImmediateRead));
    DbpProcessStop(Request(0x700, kDbuBreakImmediateRead));
    EXPECT_EQ(owner.calls, 4);
    EXPECT_EQ(DbpGetStopVerdict(), 0);
    EXPECT_EQ(Dbp::Disarm(first.get()), 0);
    EXPECT_EQ(Dbp::Disarm(second.get()), 0);
}

TEST_F(Processor, WhatAnOwnerDoesDuringTheStopMatch) {
    Owner first(1), second(1);
    auto a = Descriptor(first, 0x800, 1);
    auto b = Descriptor(second, 0x800, 1);
    ASSERT_EQ(Dbp::Arm(a.get()), 0);
    ASSERT_EQ(Dbp::Arm(b.get()), 0);
    TaggedBreakpoint* doomed = Category().Make("doomed");
    bool presentDuringCall = false;
    // Whichever is asked first clears the other and deletes a breakpoint.
    auto act = [&](Dbp::BpDescriptor* other) {
        // The parameter is captured by value because it is gone once act returns, while the
        // callback runs much later. The rest are locals of the test, which outlive the match, and
        // can be captured by reference.
        return [&, other] {
            Dbp::Disarm(other);
            // Asks for the deletion in the middle of the match. It is only noted there, so the
            // breakpoint is still listed on the next line and leaves once the match is over.
            DbpDeleteUserBreakpoint(doomed);
            presentDuringCall = Tags() == std::vector<std::string>{"doomed-"};
        };
    };
    first.onHit = act(b.get());
    second.onHit = act(a.get());
    // Drains earlier events, so that the single 9 found afterwards belongs to the delayed
    // deletion.
    TakeEvents();
    DbpResetHitState();
    DbpProcessStop(Request(0x800));
    // The test does not fix which owner is asked first. In either order the one asked disarms the
    // other, so the two counts add up to 1, which also shows that the match copes with its table
    // changing under it.
    EXPECT_EQ(first.calls + second.calls, 1) << "the cleared descriptor is not called";
    EXPECT_TRUE(presentDuringCall) << "the deletion waits for the end of the match";
    EXPECT_TRUE(Tags().empty());
    EXPECT_EQ(TakeEvents(), std::vector<int>{9});
    // The results are ignored: one of the two was disarmed by the callback and answers -1 here.
    Dbp::Disarm(a.get());
    Dbp::Disarm(b.get());
}

TEST_F(Processor, UsageListsTheHardwareUnderHalfOpenRanges) {
    Owner owner;
    // The pair covers 0x100 and 0x101 and next starts at 0x102, so the three hardware breaks have
    // one user each. Were the end included, 0x102 would list both texts.
    auto pair = Descriptor(owner, 0x100, 2, kDbuBreakCode, "pair");
    auto next = Descriptor(owner, 0x102, 1, kDbuBreakCode, "next");
    ASSERT_EQ(Dbp::Arm(pair.get()), 0);
    ASSERT_EQ(Dbp::Arm(next.get()), 0);

    std::list<DbuBreakUsageItem> tree;
    ASSERT_EQ(DbpBreakUsageTree(tree), 0);
    std::vector<std::vector<std::string>> users;
    // The records are copied into plain vectors so that the whole tree is compared at once,
    // including the order of its entries.
    for (const DbuBreakUsageItem& item : tree) users.emplace_back(item.records.begin(), item.records.end());
    EXPECT_EQ(users, (std::vector<std::vector<std::string>>{{"pair"}, {"pair"}, {"next"}}));

    std::list<std::string> lines;
    DbpBreakUsage(*pair, lines);
    EXPECT_EQ(lines.size(), 2u) << "not the unit after its end";

    // When the driver cannot list its breaks, the tree call reports -1, whereas the call for one
    // descriptor has no status and hands back the list empty. A caller of the latter cannot tell a
    // failure from no use.
    target.usageStatus = -1;
    tree.clear();
    EXPECT_EQ(DbpBreakUsageTree(tree), -1);
    lines.clear();
    EXPECT_TRUE(DbpBreakUsage(*pair, lines).empty());
    EXPECT_EQ(Dbp::Disarm(pair.get()), 0);
    EXPECT_EQ(Dbp::Disarm(next.get()), 0);
}

TEST_F(Processor, BreakpointsGoToBreakpoints2AndComeBack) {
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    // Puts a known count into the legacy section; finding 7 again after the save proves that the
    // processor wrote to its own section only.
    debug->Store("Breakpoints", "Count", 7);
    Category().Make("first", true);
    Category().Make("second", false);
    TaggedBreakpoint* macro = Category().Make("by macro", true);
    // Marks the breakpoint as made by a macro. Saving deletes such breakpoints before it writes,
    // which is why Count is 2 and not 3.
    DbpAddMacroBreak(macro->GetId());

    EXPECT_TRUE(DbpSaveBreakpoints());
    EXPECT_EQ(Tags(), (std::vector<std::string>{"first+", "second-"})) << "the macro's breakpoint went first";
    int count = -1;
    ASSERT_TRUE(debug->Load("Breakpoints2", "Count", count));
    EXPECT_EQ(count, 2);
    std::string record;
    ASSERT_TRUE(debug->Load("Breakpoints2", "Bp0", record));
    IfPerOStream expected;
    WriteTagged(expected, true, "first");
    EXPECT_EQ(record, expected.Data());
    ASSERT_TRUE(debug->Load("Breakpoints", "Count", count));
    EXPECT_EQ(count, 7) << "the legacy section is not touched";

    // The registry is emptied before loading, since otherwise the tags found afterwards could be
    // those that never left.
    for (DkUserBreakpointBase* bp : DkGetUserBreakpoints(&Category())) Category().DeleteBreakpoint(bp);
    TakeEvents();
    TakeLog();
    EXPECT_TRUE(DbpLoadBreakpoints());
    EXPECT_EQ(Tags(), (std::vector<std::string>{"first+", "second-"}));
    std::vector<int> events = TakeEvents();
    ASSERT_FALSE(events.empty());
    // The notice for the finished load comes last, when every breakpoint is in place.
    EXPECT_EQ(events.back(), 9);

    // A record of a category this driver lacks is skipped with a warning.
    IfPerOStream stranger;
    stranger << true << std::string("STD_DATA");
    // Overwrites the second record and leaves Count at 2. The loader reads the flag and the
    // category's name, finds no such category and goes on, so the first breakpoint still returns.
    debug->Store("Breakpoints2", "Bp1", stranger.Data());
    for (DkUserBreakpointBase* bp : DkGetUserBreakpoints(&Category())) Category().DeleteBreakpoint(bp);
    TakeLog();
    EXPECT_TRUE(DbpLoadBreakpoints());
    EXPECT_EQ(Tags(), std::vector<std::string>{"first+"});
    EXPECT_EQ(TakeLog(),
              (std::vector<LogLine>{{2, "Discarded breakpoint of type STD_DATA, unknown to the current driver."}}));
}

// A "Count" larger than the records stops at the first missing one, with a
// warning; records after the gap are not read.
TEST_F(Processor, LoadingStopsAtTheFirstMissingRecord) {
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    // Builds a record in the stored form with the enabled flag set, which is why every tag
    // restored below ends in +.
    const auto record = [](const std::string& tag) {
        IfPerOStream out;
        WriteTagged(out, true, tag);
        return out.Data();
    };
    // Called for its effect alone: the category has to exist before the load, or each record would
    // be discarded as unknown.
    Category();
    debug->Store("Breakpoints2", "Bp0", record("first"));
    debug->Store("Breakpoints2", "Bp1", record("second"));
    debug->Store("Breakpoints2", "Bp3", record("after the gap"));
    // Count promises Bp0 to Bp3. The first two load, Bp2 is missing and ends the loop, so Bp3 is
    // left unread although it is well formed.
    debug->Store("Breakpoints2", "Count", 4);
    TakeLog();
    TakeEvents();
    EXPECT_TRUE(DbpLoadBreakpoints());
    ASSERT_EQ(Tags(), (std::vector<std::string>{"first+", "second+"}));
    ASSERT_EQ(TakeLog(), (std::vector<LogLine>{{2, "Skipped the damaged breakpoint record Bp2."}}));
    EXPECT_EQ(TakeEvents(), (std::vector<int>{9, 9, 9})) << "one per breakpoint restored, one for the load";

    for (DkUserBreakpointBase* bp : DkGetUserBreakpoints(&Category())) Category().DeleteBreakpoint(bp);
    // The largest int as the count. The loop still ends at Bp2 with a single warning; going
    // through every promised index would take over two thousand million look-ups.
    debug->Store("Breakpoints2", "Count", 2147483647);
    EXPECT_TRUE(DbpLoadBreakpoints());
    EXPECT_EQ(Tags(), (std::vector<std::string>{"first+", "second+"}));
    EXPECT_EQ(TakeLog(), (std::vector<LogLine>{{2, "Skipped the damaged breakpoint record Bp2."}}));
}

TEST_F(Processor, TheDebuggerServerSavesNoBreakpoints) {
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    // A record without a count, as if left behind by a longer list. It can vanish only if the save
    // removes the old section rather than writing over single keys.
    debug->Store("Breakpoints2", "Bp5", std::string("stale"));
    Category().Make("kept", true);
    // With the server mode on, saving succeeds and stores a count of 0, even though a breakpoint
    // is registered. The empty section means that a later load finds nothing.
    IfUsingModeSetVireoServer(true);
    EXPECT_TRUE(DbpSaveBreakpoints());
    int count = -1;
    ASSERT_TRUE(debug->Load("Breakpoints2", "Count", count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(debug->HasKey("Breakpoints2", "Bp0"));
    EXPECT_FALSE(debug->HasKey("Breakpoints2", "Bp5")) << "the section was replaced";
    // Without a storage named Debug both calls report failure, unlike the server case above, where
    // storing nothing counts as success.
    IfPersistentStorage::RemoveStorages();
    EXPECT_FALSE(DbpSaveBreakpoints()) << "no storage";
    EXPECT_FALSE(DbpLoadBreakpoints());
}

TEST_F(Processor, TheSessionBecomingReadyReappliesEveryBreakpointThroughTheProcessor) {
    // The subscriber must be there before event 7 is posted, or nobody would act on it.
    DbuEnsureBpNotifySubscriber();
    TaggedBreakpoint* good = Category().Make("good", true);
    TaggedBreakpoint* bad = Category().Make("bad", false);
    // The breakpoint refuses to be applied again and starts out disabled. It is asked all the
    // same, and its failure alone brings up the message.
    bad->reapplies = false;
    W32TakeMessageBoxes();
    TakeLog();
    k().PostEvent(7);
    EXPECT_TRUE(DbpIsStarted());
    EXPECT_FALSE(DbuIsSessionStarted()) << "the legacy session handling did not run";
    EXPECT_EQ(good->reapplied, 1);
    EXPECT_EQ(bad->reapplied, 1) << "disabled ones too";
    const std::string text = "One or more breakpoints could not be set and have been disabled.";
    // The same sentence goes to the log as a warning and to one message box. The log and the boxes
    // were drained before the event, so both come from this session start.
    EXPECT_EQ(TakeLog(), (std::vector<LogLine>{{2, text}}));
    const auto boxes = W32TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, text);
    EXPECT_EQ(boxes[0].flags & MB_ICONINFORMATION, static_cast<UINT>(MB_ICONINFORMATION));
}

TEST_F(Processor, TextsOfTheProcessorsBreakpoints) {
    struct Case {
        std::string text, expected;
    };
    // Each text begins with a space so that it can be appended directly to a description, and is
    // empty when there is nothing to say. The flag of the size text decides whether a size of 1 is
    // left out; the flag of the condition chooses between is true and changes.
    const std::vector<Case> cases = {
        {DbpSizeText(1, true), ""},
        {DbpSizeText(0, true), ""},
        {DbpSizeText(1, false), " [size 1]"},
        {DbpSizeText(4, true), " [size 4]"},
        {DbpConditionText("", true, 0, 0), ""},
        {DbpConditionText("x > 1", true, 0, 0), " when \"x > 1\" is true"},
        {DbpConditionText("x", false, 3, 2), " when \"x\" changes, skip 3 times (2 left)"},
        {DbpConditionText("", false, 3, 1), " skip 3 times (1 left)"},
        {DbpTaskText("worker"), " when \"worker\" is active"},
        {DbpActionText("count++"), " execute \"count++\""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

// Entry 37's text of a breakpoint: the enabled flag, the category's name and
// the breakpoint's own record; a record that cannot be written is no text.
TEST_F(Processor, ABreakpointsTextOrWhyThereIsNone) {
    TaggedBreakpoint* bp = Category().Make("t", true);
    // Filled beforehand to show that the text is replaced and not appended to.
    std::string text = "left over";
    ASSERT_EQ(DbpSerializeBreakpoint(bp->GetId(), text), 0);
    IfPerOStream expected;
    WriteTagged(expected, true, "t");
    std::string expectedText;
    ASSERT_TRUE(expected.Get(expectedText));
    EXPECT_EQ(text, expectedText);

    bp->failsToWrite = true;
    // On failure the reason is put where the text would be, so a caller has to look at the status
    // before using the string.
    EXPECT_EQ(DbpSerializeBreakpoint(bp->GetId(), text), -1);
    EXPECT_EQ(text, "---Could not serialize");
    // An id far above the only one in use, so no breakpoint can match it.
    EXPECT_EQ(DbpSerializeBreakpoint(bp->GetId() + 1000, text), -1);
    EXPECT_EQ(text, "---Id not found");
}

// A source location is shown by its file's leaf name, line and column;
// any other location by its own text.
TEST_F(Processor, TheLocationTextOfTheProcessorsBreakpoints) {
    if (!haveProgram) GTEST_SKIP() << "the SDCC examples are not built";
    // One line that has code is taken from the built program, because a fixed number would break
    // when the example changes.
    const std::vector<int> lines = CodeLines(1);
    ASSERT_EQ(lines.size(), 1u);
    const std::string at = std::to_string(lines[0]);
    struct Case {
        std::string location, text;
    };
    // The first path is cut to its leaf name and the second has no directory to cut. The address
    // comes back with four hex digits, 0x40 as 0x0040, and a plain symbol stays as it is.
    const std::vector<Case> cases = {
        {"/w/p/cpubound.c:" + at + ".2", "cpubound.c:" + at + ".2"},
        {"cpubound.c:" + at + ".1", "cpubound.c:" + at + ".1"},
        {"CODE:0x40", "CODE:0x0040"},
        {"main", "main"},
    };
    for (const Case& c : cases) {
        const DkUle ule = DkMakeUle(c.location, false, 1, nullptr);
        // Checked first, since a location that could not be made has no text worth comparing.
        ASSERT_NE(ule.GetHandle(), nullptr) << c.location;
        EXPECT_EQ(DbpLocationText(ule), c.text) << c.location;
    }
}

TEST_F(Processor, AConditionHoldsThenUsesUpItsSkipCount) {
    struct Case {
        const char* what;
        std::string text;
        bool trueMode;
        uint32_t skip;
        std::vector<bool> stops;  // one per hit
    };
    // In the case of skip two, the first two hits that hold are used up and the third stops. A
    // constant watched for changes does not hold even on its first hit, as there is no earlier
    // value it differs from. A broken expression counts as holding, so the skip of 1 applies and
    // the second hit stops.
    const std::vector<Case> cases = {
        {"no expression", "", true, 0, {true, true}},
        {"true", "1", true, 0, {true, true}},
        {"false", "0", true, 0, {false, false}},
        {"skip two", "1", true, 2, {false, false, true, true}},
        {"a constant never changes", "5", false, 0, {false, false}},
        {"an expression that does not compile holds", "(((", true, 1, {false, true}},
    };
    for (const Case& c : cases) {
        Dbp::BpCondHelper condition;
        condition.Set(c.text, c.trueMode, c.skip);
        std::vector<bool> stops;
        for (size_t i = 0; i < c.stops.size(); ++i) stops.push_back(condition.Evaluate());
        EXPECT_EQ(stops, c.stops) << c.what;
    }
    Dbp::BpCondHelper skipping;
    skipping.Set("", true, 1);
    EXPECT_FALSE(skipping.Evaluate());
    EXPECT_TRUE(skipping.Evaluate());
    // The single skip was used up just before, so Remaining was 0; the event sets it back to 1 and
    // the next hit is skipped again.
    k().PostEvent(2);
    EXPECT_EQ(skipping.Remaining(), 1u) << "kernel event 2 starts the count again";
    EXPECT_FALSE(skipping.Evaluate());
    // Relies on the line before having used up the skip, so the condition now holds and the answer
    // is 2, a stop. With a task that is not the current one the answer is 0 whatever the
    // condition.
    EXPECT_EQ(Dbp::HitAnswer(false, 0, skipping, ""), 2);
    EXPECT_EQ(Dbp::HitAnswer(true, DkGetCurrentTask() + 1, skipping, ""), 0) << "another task's breakpoint";
}

TEST_F(Processor, CategoriesAreMadeOnceByNameAndDestroyedWithTheirBreakpoints) {
    // Counts how often it is asked and keeps the last category under its own type, because Make is
    // not part of the provider interface that CreateCategory returns.
    struct Factory : Dbp::CategoryFactory {
        DkUserBreakCategoryProvider* Create() override {
            ++made;
            return last = new TaggedCategory;
        }
        int made = 0;
        TaggedCategory* last = nullptr;
    } factory;
    Dbp::RegisterCategoryFactory("TEST_FACTORY", &factory);
    EXPECT_EQ(Dbp::CreateCategory("TEST_UNKNOWN"), nullptr);
    DkUserBreakCategoryProvider* made = Dbp::CreateCategory("TEST_FACTORY");
    ASSERT_NE(made, nullptr);
    // The second request finds the existing category by its name and returns the same pointer
    // without asking the factory, so the count stays 1.
    EXPECT_EQ(Dbp::CreateCategory("TEST_FACTORY"), made);
    EXPECT_EQ(factory.made, 1);
    factory.last->Make("inside");
    EXPECT_EQ(DkGetAllUserBreakpoints().size(), 1u);
    // Takes the breakpoint made inside the category along with it; both the list of breakpoints
    // and the list of providers are empty afterwards.
    Dbp::DestroyAllCategories();
    EXPECT_TRUE(DkGetAllUserBreakpoints().empty());
    EXPECT_EQ(DkGetUserBreakCategoryProviders().size(), 0u);
    // The factory is a local of this test and the registration holds its address. It must be
    // withdrawn before the test returns, or a later CreateCategory would call into a dead object.
    Dbp::RegisterCategoryFactory("TEST_FACTORY", nullptr);
}

// --- through the driver table on the simulated device

class ProcessorSession : public DriverSession {
protected:
    ProcessorSession() : DriverSession("calls", {"twice", "inc", "done"}) {}
    // The storages are emptied and the mode is set before the base starts the session, so that the
    // session runs under the processor from its first event. Event 7 then makes it ready, unless
    // the base skipped or failed.
    void SetUp() override {
        IfPersistentStorage::RemoveStorages();
        DbpSetProcessorMode(true);
        DriverSession::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        k().PostEvent(7);
    }
    // Every test must have disarmed its breaks by now. The mode is cleared before the session is
    // torn down.
    void TearDown() override {
        EXPECT_EQ(DbpArmedCount(), 0u);
        DbpSetProcessorMode(false);
        DriverSession::TearDown();
        IfPersistentStorage::RemoveStorages();
    }
};

TEST_F(ProcessorSession, SystemBreakEntriesGoThroughTheProcessor) {
    const uint64_t twice = Address("twice");
    // A code break in address space 3 with its text. The driver table takes the host's record form
    // and not the processor's request, so this also covers the conversion between the two.
    const DkHostBreakRecord record{{3, 0, twice}, 0, "host break", 0};
    DkHandle system = nullptr;
    ASSERT_EQ(T().SetSystemBreak(&record, &system), 0);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(DbuLowLevelRecordCount(), 0u) << "the legacy layer is not used";
    EXPECT_EQ(DbpArmedCount(), 1u);
    EXPECT_EQ(Armed(), (std::vector<uint32_t>{static_cast<uint32_t>(twice)}));

    int hits = -1;
    // The run's result is 0 although it stopped: a host break is reported through the number of
    // hits, not through the result.
    EXPECT_EQ(T().Go(&hits), 0);
    EXPECT_EQ(hits, 1) << "the host's break was hit";
    EXPECT_EQ(Pc(), twice);
    // The second slot starts with a pointer that is no break, which shows that slots beyond the
    // number of hits are filled with null.
    DkHandle handles[2] = {nullptr, &hits};
    EXPECT_EQ(T().GetSystemBreaks(2, handles), 0);
    EXPECT_EQ(handles[0], system);
    EXPECT_EQ(handles[1], nullptr);

    // Clearing the host's break also removes it from the device. The handle is dead afterwards,
    // and using it again gives -1.
    EXPECT_EQ(T().ClearSystemBreak(system), 0);
    EXPECT_TRUE(Armed().empty());
    EXPECT_EQ(T().ClearSystemBreak(system), -1) << "cleared already";
}

TEST_F(ProcessorSession, AProcessorBreakpointStopsTheRun) {
    Owner stop(2);
    const uint64_t inc = Address("inc");
    auto descriptor = Descriptor(stop, inc, 1, kDbuBreakCode, "stop at inc");
    ASSERT_EQ(Dbp::Arm(descriptor.get()), 0);
    EXPECT_EQ(Armed(), (std::vector<uint32_t>{static_cast<uint32_t>(inc)}));
    int hits = -1;
    // The largest answer of the owners becomes the result of Go. No host break was involved, so
    // hits is written as 0 even though the target stopped.
    EXPECT_EQ(T().Go(&hits), 2) << "the owner asked to stop";
    EXPECT_EQ(hits, 0) << "no system break";
    EXPECT_EQ(Pc(), inc);
    EXPECT_EQ(stop.calls, 1);

    // Going on is what the owner says next.
    stop.answer = 0;
    // A host break further on gives the run an end. The break at inc is still armed, but its owner
    // now answers 0, so the program goes on past it and stops at done.
    const DkHostBreakRecord record{{3, 0, Address("done")}, 0, "host", 0};
    DkHandle system = nullptr;
    ASSERT_EQ(T().SetSystemBreak(&record, &system), 0);
    EXPECT_EQ(T().Go(&hits), 0);
    EXPECT_EQ(Pc(), Address("done")) << "inc was passed";
    EXPECT_EQ(T().ClearSystemBreak(system), 0);
    EXPECT_EQ(Dbp::Disarm(descriptor.get()), 0);
    EXPECT_TRUE(Armed().empty());
}

TEST_F(ProcessorSession, TheKernelsSaveAndLoadUseBreakpoints2) {
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    const DkHandle cat = Registry().CategoryNamed("STD_CODE");
    ASSERT_NE(Registry().CreateAt(cat, At(Address("twice")), 1), nullptr);
    // Event 11 makes the kernel client save. With the processor mode set, this goes to the
    // processor's section and the legacy one gets no count.
    k().PostEvent(11);
    int count = -1;
    ASSERT_TRUE(debug->Load("Breakpoints2", "Count", count));
    EXPECT_EQ(count, 1);
    std::string record;
    ASSERT_TRUE(debug->Load("Breakpoints2", "Bp0", record));
    IfPerOStream expected;
    // The record is just the flag and the category's name. The flag is false because the
    // breakpoint was created without being enabled.
    expected << false << std::string("STD_CODE");
    EXPECT_EQ(record, expected.Data()) << "the code breakpoint writes nothing of its own";
    EXPECT_FALSE(debug->HasKey("Breakpoints", "Count"));

    TakeEvents();
    // Event 10 loads. The one breakpoint counted afterwards is the one that was there before: the
    // record holds no location, so the load adds none, and it does not remove those that exist.
    // The load is still announced, exactly once.
    k().PostEvent(10);
    EXPECT_EQ(DkGetAllUserBreakpoints().size(), 1u) << "a code breakpoint cannot be read back from it";
    const std::vector<int> events = TakeEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), 9), 1);

    // The mode is looked at when the event arrives, so the same session can switch stores between
    // two saves.
    DbpSetProcessorMode(false);
    k().PostEvent(11);
    EXPECT_TRUE(debug->HasKey("Breakpoints", "Count")) << "with the mode clear the legacy store saves";
}

TEST_F(ProcessorSession, TheUsageDialogShowsTheProcessorsBreaks) {
    const DkHostBreakRecord record{{3, 0, Address("twice")}, 0, "host break", 0};
    DkHandle system = nullptr;
    ASSERT_EQ(T().SetSystemBreak(&record, &system), 0);
    IfResetScriptedDialogs();
    // The dialog would wait for a user, so a script answers it: it takes one text snapshot of what
    // is shown.
    IfScriptDialog(DbuPhysicalBreaksDlg::IDD, {IfDialogAction::Snapshot()});
    DbuShowBreakpointUsageDialog();
    const std::vector<std::string> shots = IfTakeDialogSnapshots();
    IfResetScriptedDialogs();
    ASSERT_EQ(shots.size(), 1u);
    // The host's text must follow on the line after the hardware break and be indented under it,
    // which shows it is listed as that break's user.
    EXPECT_NE(shots[0].find("] Hardware breakpoint\n      host break\n"), std::string::npos) << shots[0];
    EXPECT_EQ(T().ClearSystemBreak(system), 0);
}

}  // namespace
