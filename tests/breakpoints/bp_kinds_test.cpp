// The data, immediate, trace start/stop and simple code breakpoints over a
// scripted driver that arms every access kind: their categories as the
// kernel sees them, arming, hits, descriptor texts and apply, the stored
// records, and the macro back ends.
#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbu_bp_persistence.h"
#include "breakpoints/dbu_bp_registry.h"
#include "breakpoints/dbu_system_macros.h"
#include "platform/ide/corvane_storage.h"
#include "platform/ide/corvane_streams.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/kernel/kernel_ule.h"
#include "platform/kernel/kernel_values.h"
#include "platform/mfc/mfc.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/breakpoints/kind_categories.h"

namespace {

using Call = FakeTarget::Call;
using vkernel::KValue;
using vkernel::LogLine;

// Drives the breakpoint kinds against a fake target that records set and clear calls and can be
// told to refuse some. Breakpoints come from the kernel registry, descriptors, stored records or
// macros, and the tests compare the resulting calls, log lines, events and texts. A category must
// exist before its breakpoints and outlive them. Enabling before StartSession only marks a
// breakpoint; after it, enabling reaches the target. Categories, storage, macro tables and warning
// settings are shared between tests, so the fixture and the tests put them back.
class BreakpointKinds : public KindCategoriesTest {
protected:
    void SetUp() override {
        FakeTargetTest::SetUp();
        if (HasFatalFailure()) return;
        DbuEnsureBpNotifySubscriber();
        // Stored records, "don't ask again" answers and collected message boxes outlive a single
        // test, so leftovers are dropped here; a stale answer could hide the warning that the
        // "__setCodeBreak" test waits for.
        IfPersistentStorage::RemoveStorages();
        IfDontAskReset();
        W32TakeMessageBoxes();
    }
    void TearDown() override {
        // Must come first: the checks below expect that destroying a category also clears its
        // Current() pointer, which the macro back ends use to find out whether a kind is
        // available.
        DeleteAll();
        EXPECT_EQ(Dbu::DataBpCategory::Current(), nullptr);
        EXPECT_EQ(Dbu::ImmBpCategory::Current(), nullptr);
        EXPECT_EQ(Dbu::TraceStartBpCategory::Current(), nullptr);
        EXPECT_EQ(Dbu::TraceStopBpCategory::Current(), nullptr);
        EXPECT_EQ(Dbu::SimpleCodeBpCategory::Current(), nullptr);
        IfPersistentStorage::RemoveStorages();
        IfDontAskReset();
        // Undoes the GUI mode that SetCodeBreakFallsBackToSimpleCode switches on to get its
        // warnings as boxes.
        IfUsingModeSetCLI();
        W32TakeMessageBoxes();
        FakeTargetTest::TearDown();
    }

    // Until this event arrives, SetEnabled(true) succeeds without any call to the target. Tests
    // that compare target calls start the session first; tests of texts and records leave it out
    // on purpose.
    void StartSession() { k().PostEvent(7); }

    // The breakpoint behind a kernel handle.
    template <class T>
    static T* Of(DkHandle handle) {
        // Null means either that no live breakpoint has the handle or that the one found is not a
        // T, so callers that go on to use the result assert on it or know the type.
        for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints())
            if (bp->GetHandle() == handle) return dynamic_cast<T*>(bp);
        return nullptr;
    }
    // A data breakpoint with that access at a location of that size,
    // registered and not enabled.
    Dbu::DataBreakpoint* Data(const std::string& location, int access, uint32_t size = 0) {
        DkUle ule = Dbu::DbuParseDataLocation(location);
        EXPECT_NE(ule.GetHandle(), nullptr) << location;
        // Size 0 keeps whatever size the parsed location has; any other value overrides it.
        if (size) ule.SetSize(size);
        // The caller has to get rid of the object, either through the category's DeleteBreakpoint
        // or by PrepareDelete, Unregister and delete, in that order.
        auto* bp = new Dbu::DataBreakpoint(data.get(), ule);
        bp->SetAccess(access);
        bp->Register(data.get());
        return bp;
    }
    // Takes no size, because the location text can carry one, as in "XDATA:0x10, size 4".
    Dbu::ImmBreakpoint* Immediate(const std::string& location, int access) {
        auto* bp = new Dbu::ImmBreakpoint(immediate.get(), Dbu::DbuParseDataLocation(location));
        bp->SetAccess(access);
        bp->Register(immediate.get());
        return bp;
    }
    // One stop decision for a hit of that kind at that unit: the verdict.
    static int Hit(uint64_t address, int kind, int zone = 3) {
        // The order matters: the reset drops what an earlier hit left, processing forms the new
        // verdict, and only then can it be read. The default zone 3 is the one used for CODE
        // addresses; the immediate test passes 1 for XDATA.
        DbuLowLevelResetHitState();
        TduBreakRequest hit;
        hit.location = DkLocation(zone, address);
        hit.access = kind;
        DbuLowLevelProcessStop(hit);
        return DbuLowLevelGetStopVerdict();
    }
    // A macro call through callback entry 19; the status and the result.
    static std::pair<int, int64_t> Macro(const std::string& name, const std::vector<KValue>& args) {
        const vkernel::MacroCallResult r = vkernel::CallMacro(name, args);
        // The -99 stands for "no value handed back" and cannot be mistaken for 0, the macros'
        // answer when no breakpoint was made.
        return {r.status, r.handed ? r.result.integer : -99};
    }
    // Symbols without a location are passed over, as the caller needs an address to read and
    // write. Null when the program has no such symbol.
    static const vkernel::KSymbol* Symbol(const std::string& name) {
        for (const vkernel::KSymbol* s : vkernel::Program().Symbols())
            if (s->name == name && s->hasLocation) return s;
        return nullptr;
    }
};

TEST_F(BreakpointKinds, EachCategoryAsTheKernelSeesIt) {
    MakeAll();
    const struct Case {
        const char* name;
        const char* description;
        // The kinds that SupportsKind must accept. The immediate set is empty, yet a kernel
        // request for an immediate breakpoint still makes one, as
        // KernelRequestsMakeRegisteredDisabledBreakpoints shows.
        std::set<int> kinds;
        const char* enabledIcon;
        const char* disabledIcon;
        BfUserBreakCategoryProvider* category;
        const char* page;
    } cases[] = {
        {"STD_DATA", "Data", {2, 3, 4}, "DEFAULT", "DEFAULT", data.get(), "DataBreakpointPage"},
        {"STD_IMM", "Immediate", {}, "DEFAULT", "DEFAULT", immediate.get(), "ImmBreakpointPage"},
        {"STD_TRACE_START",
         "Trace Start",
         {1},
         "IDI_DBU_TRACE_START_BP_MARK",
         "IDI_DBU_TRACE_START_BP_MARK_DISABLED",
         start.get(),
         "TraceStartBreakpointPage"},
        {"STD_TRACE_STOP",
         "Trace Stop",
         {1},
         "IDI_DBU_TRACE_STOP_BP_MARK",
         "IDI_DBU_TRACE_STOP_BP_MARK_DISABLED",
         stop.get(),
         "TraceStopBreakpointPage"},
        {"STD_SIMPLE_CODE",
         "Simple Code",
         {1},
         "IDI_DBU_CODE_BP_MARK",
         "IDI_DBU_CODE_BP_MARK_DISABLED",
         simple.get(),
         "SimpleCodeBreakpointPage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DkHandle cat = Registry().CategoryNamed(c.name);
        ASSERT_NE(cat, nullptr);
        EXPECT_EQ(Registry().CategoryDescription(cat), c.description);
        // Asks from 0 to 5, so that values on both sides of the supported ones are refused too:
        // for Data, 2, 3 and 4 give true while 0, 1 and 5 give false.
        for (int kind = 0; kind <= 5; ++kind) EXPECT_EQ(Registry().SupportsKind(cat, kind), c.kinds.count(kind) == 1);
        EXPECT_EQ(Registry().EnabledIcon(cat), c.enabledIcon);
        EXPECT_EQ(Registry().DisabledIcon(cat), c.disabledIcon);
        ASSERT_NE(c.category->GetPageClass(), nullptr);
        EXPECT_STREQ(c.category->GetPageClass()->m_lpszClassName, c.page);
        EXPECT_EQ(c.category->CreateDescr(nullptr), nullptr);
        // A breakpoint of another kind is not this category's to describe.
        for (const Case& other : cases) {
            if (other.category == c.category) continue;
            // Creation does not check the kind against SupportsKind: even the trace and simple
            // code categories accept an XDATA location with kind 2 here. That lets one request
            // serve for each foreign category.
            const DkHandle h = Registry().CreateAt(Registry().CategoryNamed(other.name), "XDATA:0x10", 2);
            ASSERT_NE(h, nullptr);
            DkUserBreakpointBase* bp = Of<DkUserBreakpointBase>(h);
            EXPECT_EQ(c.category->CreateDescr(bp), nullptr) << other.name;
            IfPerOStream out;
            // Saving must refuse a foreign breakpoint instead of writing a record that this
            // category would later load as one of its own.
            EXPECT_FALSE(c.category->SaveBreakpoint(out, bp)) << other.name;
            EXPECT_TRUE(Registry().Delete(h));
        }
    }
    EXPECT_EQ(Dbu::DataBpCategory::Current(), data.get());
    EXPECT_EQ(Dbu::ImmBpCategory::Current(), immediate.get());
    EXPECT_EQ(Dbu::TraceStartBpCategory::Current(), start.get());
    EXPECT_EQ(Dbu::TraceStopBpCategory::Current(), stop.get());
    EXPECT_EQ(Dbu::SimpleCodeBpCategory::Current(), simple.get());
}

TEST_F(BreakpointKinds, KernelRequestsMakeRegisteredDisabledBreakpoints) {
    MakeAll();
    const struct Case {
        const char* category;
        const char* location;
        int kind;
        // Can differ from the requested kind, since it follows from the access the breakpoint
        // ended up with. An immediate breakpoint asked for with kind 4 gets access 0 and then
        // reports 3, the same as a write; Data keeps 4 as a real read/write.
        int uleKind;  // as the kernel then sees it
        int access;   // -1: the kind has none
    } cases[] = {
        {"STD_DATA", "XDATA:0x10", 2, 2, Dbu::kDbuAccessRead},
        {"STD_DATA", "XDATA:0x10", 3, 3, Dbu::kDbuAccessWrite},
        {"STD_DATA", "XDATA:0x10", 4, 4, Dbu::kDbuAccessReadWrite},
        {"STD_IMM", "XDATA:0x10", 2, 2, Dbu::kDbuAccessRead},
        {"STD_IMM", "XDATA:0x10", 3, 3, Dbu::kDbuAccessWrite},
        {"STD_IMM", "XDATA:0x10", 4, 3, 0},
        {"STD_TRACE_START", "CODE:0x100", 1, 1, -1},
        {"STD_TRACE_STOP", "CODE:0x100", 1, 1, -1},
        {"STD_SIMPLE_CODE", "CODE:0x100", 1, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.category) + " kind " + std::to_string(c.kind));
        const DkHandle h = Registry().CreateAt(Registry().CategoryNamed(c.category), c.location, c.kind);
        ASSERT_NE(h, nullptr);
        EXPECT_FALSE(Registry().IsEnabled(h));
        EXPECT_EQ(Registry().UleKind(h), c.uleKind);
        // The code kinds have no access to read, so the cast is not tried for them.
        if (c.access >= 0) {
            EXPECT_EQ(Of<Dbu::AccessBreakpoint>(h)->GetAccess(), c.access);
        }
        EXPECT_TRUE(Registry().Delete(h));
    }
    EXPECT_EQ(Registry().LiveBreakpoints(), 0);
    // Making and deleting disabled breakpoints must not touch the target.
    EXPECT_TRUE(target.calls.empty());
}

TEST_F(BreakpointKinds, DataArmingFollowsTheCategoryFlags) {
    StartSession();
    // A call is the operation ('S' sets, 'C' clears), the address and the hit kind, where 1 is a
    // data read, 2 a write and 3 both. With neither flag, access 3 at 0x10 becomes kind 1 and then
    // kind 2. With both flags and size 2 it becomes one kind 3 call at 0x10 and another at 0x11.
    // Without the multi-unit flag the size is ignored and only the first unit is armed.
    const struct Case {
        const char* what;
        bool multiUnit, combined;
        int access;
        uint32_t size;
        std::vector<Call> calls;
    } cases[] = {
        {"read/write as two", false, false, 3, 0, {{'S', 0x10, 1}, {'S', 0x10, 2}}},
        {"read/write as one", false, true, 3, 0, {{'S', 0x10, 3}}},
        {"read, combined", false, true, 1, 0, {{'S', 0x10, 1}}},
        {"write, combined", false, true, 2, 0, {{'S', 0x10, 2}}},
        {"write", false, false, 2, 0, {{'S', 0x10, 2}}},
        {"size 4, one unit", false, false, 1, 4, {{'S', 0x10, 1}}},
        {"size 4, four units", true, false, 1, 4, {{'S', 0x10, 1}, {'S', 0x11, 1}, {'S', 0x12, 1}, {'S', 0x13, 1}}},
        {"size 2 read/write", true, true, 3, 2, {{'S', 0x10, 3}, {'S', 0x11, 3}}},
        {"no access arms nothing", false, false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The flags are given to the constructor, so each row needs a category of its own. The row
        // before has already deleted its breakpoint, so the category being replaced is empty.
        data.reset(new Dbu::DataBpCategory(c.multiUnit, c.combined));
        target.calls.clear();
        Dbu::DataBreakpoint* bp = Data("XDATA:0x10", c.access, c.size);
        // Nothing to arm is no failure.
        EXPECT_TRUE(bp->SetEnabled(true));
        EXPECT_EQ(target.calls, c.calls);
        EXPECT_TRUE(data->DeleteBreakpoint(bp));
        // Deleting an enabled breakpoint has to clear each unit it armed, four of them in the
        // "size 4, four units" row.
        EXPECT_TRUE(target.armed.empty());
    }
}

// A read half armed before its write half was refused must not stay armed
// under a breakpoint that says it is disabled.
TEST_F(BreakpointKinds, ARefusedWriteHalfTakesItsReadHalfBack) {
    MakeAll();
    StartSession();
    const struct Case {
        const char* what;
        bool immediate;
        // The two halves have their own numbers in each family: 1 and 2 for data, 4 and 5 for
        // immediate.
        int readKind, writeKind;
    } cases[] = {
        {"data", false, 1, 2},
        {"immediate", true, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target.calls.clear();
        // The cast gives both branches of the conditional one type; pointers to two sibling
        // classes have no common type by themselves.
        Dbu::CommonUleBreakpoint* bp =
            c.immediate ? static_cast<Dbu::CommonUleBreakpoint*>(Immediate("XDATA:0x10", 3)) : Data("XDATA:0x10", 3);
        // The answers are used up in order, one for each set at this address: the read half is
        // accepted, the write half refused. After that the list is spent, which is why the second
        // SetEnabled below succeeds.
        target.refuseSet[0x10] = {0, -1};
        TakeLog();
        EXPECT_FALSE(bp->SetEnabled(true));
        EXPECT_FALSE(bp->IsEnabled());
        EXPECT_TRUE(bp->LowLevelBreakpoints().empty());
        // The refused write is not cleared, as it was never armed; only the accepted read half is
        // taken back.
        EXPECT_EQ(target.calls,
                  (std::vector<Call>{{'S', 0x10, c.readKind}, {'S', 0x10, c.writeKind}, {'C', 0x10, c.readKind}}));
        EXPECT_TRUE(target.armed.empty());
        EXPECT_EQ(DbuLowLevelRecordCount(), 0u);
        EXPECT_EQ(TakeLog(), (std::vector<LogLine>{{1, "Failed to set breakpoint: Driver error."}}));
        // Once the driver takes both, both are armed.
        EXPECT_TRUE(bp->SetEnabled(true));
        EXPECT_EQ(bp->LowLevelBreakpoints().size(), 2u);
        // PrepareDelete disarms, so it has to run before the breakpoint is unregistered and freed;
        // otherwise both halves would stay armed with no breakpoint behind them.
        EXPECT_TRUE(bp->PrepareDelete());
        EXPECT_TRUE(target.armed.empty());
        bp->Unregister();
        delete bp;
    }
}

TEST_F(BreakpointKinds, ImmediateAndTriggerBreakpointsArmOneUnitOfTheirKind) {
    MakeAll();
    StartSession();
    struct Case {
        const char* what;
        // A function, not a ready breakpoint, so that each one is made in its own turn. Building
        // them all with the table would leave several registered at once while a single one is
        // tested.
        std::function<Dbu::CommonUleBreakpoint*()> make;
        // Sizes of 3 and 4 still give a single address: these kinds arm only the first unit.
        // Read/write is the exception in number of calls, not in units, since kinds 4 and 5 are
        // both set at 0x10.
        std::vector<Call> calls;
    };
    const Case cases[] = {
        {"immediate read", [&] { return Immediate("XDATA:0x10, size 4", 1); }, {{'S', 0x10, 4}}},
        {"immediate write", [&] { return Immediate("XDATA:0x10, size 4", 2); }, {{'S', 0x10, 5}}},
        {"immediate read/write", [&] { return Immediate("XDATA:0x10", 3); }, {{'S', 0x10, 4}, {'S', 0x10, 5}}},
        {"trace start",
         [&] {
             return Of<Dbu::CommonUleBreakpoint>(
                 Registry().CreateAt(Registry().CategoryNamed("STD_TRACE_START"), "CODE:0x100, size 3", 1));
         },
         {{'S', 0x100, 6}}},
        {"trace stop",
         [&] {
             return Of<Dbu::CommonUleBreakpoint>(
                 Registry().CreateAt(Registry().CategoryNamed("STD_TRACE_STOP"), "CODE:0x100", 1));
         },
         {{'S', 0x100, 7}}},
        {"simple code",
         [&] {
             return Of<Dbu::CommonUleBreakpoint>(
                 Registry().CreateAt(Registry().CategoryNamed("STD_SIMPLE_CODE"), "CODE:0x100, size 3", 1));
         },
         {{'S', 0x100, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target.calls.clear();
        Dbu::CommonUleBreakpoint* bp = c.make();
        ASSERT_NE(bp, nullptr);
        EXPECT_TRUE(bp->SetEnabled(true));
        EXPECT_EQ(target.calls, c.calls);
        EXPECT_TRUE(bp->PrepareDelete());
        bp->Unregister();
        delete bp;
    }
}

// The driver's hit of an immediate record runs the action every time and
// never stops; trace start and stop breakpoints stop as every common
// breakpoint does.
TEST_F(BreakpointKinds, HitsOfImmediateAndTriggerBreakpoints) {
    if (!haveProgram) GTEST_SKIP() << "the SDCC examples are not built";
    MakeAll();
    StartSession();
    const vkernel::KSymbol* checksum = Symbol("checksum");
    ASSERT_NE(checksum, nullptr);
    // Zeroed so that the value read back is simply the number of times the action ran.
    k().Target().SetMemory(checksum->zone, checksum->address, {0, 0, 0, 0});
    Dbu::ImmBreakpoint* watch = Immediate("XDATA:0x10", 2);
    watch->SetAction(DbuBpActionValue("checksum += 1"));
    ASSERT_TRUE(watch->SetEnabled(true));
    TakeLog();
    // Kind 5 is the immediate write this breakpoint armed, and zone 1 belongs to its XDATA
    // address. Each round is a separate stop decision, so an action that ran only once would leave
    // 1 in memory.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Hit(0x10, 5, 1), kDbuHitGoOn);
    uint8_t value[4] = {};
    ASSERT_EQ(k().Target().ReadTarget(checksum->zone, checksum->address, 4, value), 0);
    // Holds for either byte order: a four-byte 2 has its low byte in value[0] when stored
    // little-endian and in value[3] when stored big-endian, and the other one is then 0.
    EXPECT_EQ(value[0] + value[3], 2) << "the action ran at both hits";
    EXPECT_TRUE(TakeLog().empty()) << "no hit line";
    std::list<int> hits;
    DbuCopyBreakpointHitList(hits);
    EXPECT_TRUE(hits.empty()) << "an immediate hit is no stop";

    const struct Case {
        const char* category;
        // The hit kind that the breakpoint armed, not the kernel kind, which is 1 for these three
        // categories.
        int kind;
        const char* line;
    } cases[] = {
        {"STD_TRACE_START", 6, "Breakpoint hit: Trace Start @ CODE:0x0200"},
        {"STD_TRACE_STOP", 7, "Breakpoint hit: Trace Stop @ CODE:0x0200"},
        {"STD_SIMPLE_CODE", 0, "Breakpoint hit: Simple Code @ CODE:0x0200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        const DkHandle h = Registry().CreateAt(Registry().CategoryNamed(c.category), "CODE:0x200", 1);
        ASSERT_TRUE(Registry().SetEnabled(h, true));
        // Emptied so that the list can be compared with just this breakpoint's id.
        DbuClearBreakpointHitList();
        EXPECT_EQ(Hit(0x200, c.kind), kDbuHitStop);
        EXPECT_EQ(TakeLog(), (std::vector<LogLine>{{1, c.line}}));
        DbuCopyBreakpointHitList(hits);
        EXPECT_EQ(hits, std::list<int>{Registry().Id(h)});
        // Same address, different kind: trace start is offered 7, trace stop and simple code are
        // offered 6. Matching by address alone would stop here.
        EXPECT_EQ(Hit(0x200, c.kind == 6 ? 7 : 6), kDbuHitGoOn) << "a hit of another kind is not its own";
        EXPECT_TRUE(Registry().Delete(h));
    }
}

TEST_F(BreakpointKinds, DescriptorTexts) {
    // The task must be known by name, because the texts below show task 1 as "Idle".
    vkernel::TaskSpace::Instance().SetTasks({{1, "Idle"}}, 1);
    MakeAll();
    DbuBpConditionValue condition;
    condition.SetExpression("1", kDbuConditionChanged);
    condition.SetSkipCount(2);
    // The "(2 left)" equals the skip count as long as no hit has been counted, which holds here
    // since nothing runs.
    const std::string when = " when \"1\" changes, skip 2 times (2 left)";

    struct Case {
        std::string text;
        std::unique_ptr<BfUserBreakpointDescr> descr;
    };
    // Filled with push_back, because a vector's initializer list would have to copy the cases and
    // a unique_ptr cannot be copied.
    std::vector<Case> cases;
    auto dataDescr = [&](int access, uint32_t size, bool full) {
        auto d = std::make_unique<Dbu::DataBreakpointDescr>();
        d->SetLocationText("XDATA:0x10");
        d->SetAccess(access);
        d->SetSize(size);
        if (full) {
            d->SetTask(1);
            d->SetCondition(condition);
            d->SetAction(DbuBpActionValue("2"));
        }
        return d;
    };
    // The access bits pick the letters: 1 gives "[R ]", 2 gives "[ W]" and 3 gives "[RW]", with a
    // blank keeping the width. A size shows up only above 1, so sizes 1 and 0 add nothing and 4
    // adds "[size 4]".
    cases.push_back({"Data @ [R ] XDATA:0x0010", dataDescr(1, 1, false)});
    cases.push_back({"Data @ [ W] XDATA:0x0010", dataDescr(2, 0, false)});
    cases.push_back(
        {"Data @ [RW] XDATA:0x0010 [size 4] when \"Idle\" is active" + when + " execute \"2\"", dataDescr(3, 4, true)});
    auto immDescr = [&](int access, bool full) {
        auto d = std::make_unique<Dbu::ImmBreakpointDescr>();
        d->SetLocationText("XDATA:0x10");
        d->SetAccess(access);
        // Set although it must not appear: the immediate texts leave out the size, and in the full
        // case the task as well. An empty action is spelled out as "execute (nothing)", while the
        // data text simply ends.
        d->SetSize(4);
        if (full) {
            d->SetTask(1);
            d->SetCondition(condition);
            d->SetAction(DbuBpActionValue("2"));
        }
        return d;
    };
    cases.push_back({"Immediate @ [R ] XDATA:0x0010 execute (nothing)", immDescr(1, false)});
    cases.push_back({"Immediate @ [ W] XDATA:0x0010" + when + " execute \"2\"", immDescr(2, true)});
    auto start = std::make_unique<Dbu::TraceStartBreakpointDescr>();
    start->SetLocationText("CODE:0x100");
    // Trace texts do not show a size either, in contrast to the simple code ones below.
    start->SetSize(4);
    cases.push_back({"Trace Start @ CODE:0x0100", std::move(start)});
    auto stop = std::make_unique<Dbu::TraceStopBreakpointDescr>();
    stop->SetLocationText("CODE:0x100");
    cases.push_back({"Trace Stop @ CODE:0x0100", std::move(stop)});
    for (uint32_t size : {0u, 1u, 4u}) {
        auto d = std::make_unique<Dbu::SimpleCodeBreakpointDescr>();
        d->SetLocationText("CODE:0x100");
        d->SetSize(size);
        cases.push_back({size > 1 ? "Simple Code @ CODE:0x0100 [size 4]" : "Simple Code @ CODE:0x0100", std::move(d)});
    }

    for (Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.descr->GetText(), c.text);
        // The breakpoint made from the descriptor describes itself alike,
        // and so does a descriptor made from it.
        ASSERT_TRUE(c.descr->Apply());
        ASSERT_EQ(DkGetAllUserBreakpoints().size(), 1u);
        DkUserBreakpointBase* bp = DkGetAllUserBreakpoints()[0];
        EXPECT_EQ(Text(bp), c.text);
        auto* category = dynamic_cast<BfUserBreakCategoryProvider*>(bp->GetCategory());
        ASSERT_NE(category, nullptr);
        std::unique_ptr<BfUserBreakpointDescr> again(category->CreateDescr(bp));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->GetText(), c.text);
        // A descriptor just read from a breakpoint must not look edited, even though filling it in
        // sets the same fields as an edit does.
        EXPECT_FALSE(again->IsModified());
        EXPECT_TRUE(again->GetEnable()) << "marked enabled before the session is ready";
        EXPECT_TRUE(category->DeleteBreakpoint(bp));
    }
}

TEST_F(BreakpointKinds, DataAndImmediateDescriptorsTakeDataLocationsOnly) {
    if (!haveProgram) GTEST_SKIP() << "the SDCC examples are not built";
    MakeAll();
    const struct Case {
        std::string location, action;
        // Two answers, because validation is stricter once the session runs. The text
        // "out[checksum]" depends on a value in the target, so it passes beforehand and fails
        // afterwards. A bad action is refused at both times, even with a good location.
        bool beforeSession, afterSession;
    } cases[] = {
        {"XDATA:0x10", "", true, true},
        {"checksum", "checksum = 1", true, true},
        {"out[checksum]", "", true, false},   // the target cannot be read for it
        {"cpubound.c:12", "", false, false},  // a source line is no data
        {"((", "", false, false},
        {"XDATA:0x10", "checksum = ", false, false},
    };
    // The order is fixed: nothing in the test ends the session again, so the pass without one has
    // to come first.
    for (bool started : {false, true}) {
        if (started) StartSession();
        for (const Case& c : cases) {
            Dbu::DataBreakpointDescr d;
            d.SetLocationText(c.location);
            d.SetAction(DbuBpActionValue(c.action));
            EXPECT_EQ(d.Validate(), started ? c.afterSession : c.beforeSession) << "data " << c.location;
            Dbu::ImmBreakpointDescr i;
            i.SetLocationText(c.location);
            i.SetAction(DbuBpActionValue(c.action));
            EXPECT_EQ(i.Validate(), started ? c.afterSession : c.beforeSession) << "immediate " << c.location;
        }
    }
    // Code-location kinds take every kind of code location.
    for (const char* location : {"cpubound.c:12", "CODE:0x100", "main"}) {
        Dbu::TraceStartBreakpointDescr t;
        t.SetLocationText(location);
        EXPECT_TRUE(t.Validate()) << location;
        Dbu::SimpleCodeBreakpointDescr s;
        s.SetLocationText(location);
        EXPECT_TRUE(s.Validate()) << location;
    }
}

// An edit that cannot be armed puts back every setting the kind has.
TEST_F(BreakpointKinds, AnEditThatCannotBeArmedIsTakenBack) {
    vkernel::TaskSpace::Instance().SetTasks({{1, "Idle"}}, 1);
    MakeAll();
    StartSession();
    Dbu::DataBreakpointDescr fresh;
    fresh.SetLocationText("XDATA:0x10");
    fresh.SetAccess(Dbu::kDbuAccessWrite);
    ASSERT_TRUE(fresh.Apply());
    ASSERT_EQ(All<Dbu::DataBreakpoint>().size(), 1u);
    Dbu::DataBreakpoint* bp = All<Dbu::DataBreakpoint>()[0];
    // Entries pair the hit kind with the address, so this is a data write at 0x10.
    EXPECT_EQ(target.armed, (std::set<std::pair<int, uint64_t>>{{2, 0x10}}));

    // Made from an existing breakpoint, so Apply edits that one in place. Each setting is changed
    // to something different, so that a setting left out when the edit is taken back would show.
    Dbu::DataBreakpointDescr change(bp);
    change.SetLocationText("XDATA:0x20");
    change.SetAccess(Dbu::kDbuAccessRead);
    change.SetTask(1);
    DbuBpConditionValue condition;
    condition.SetExpression("1", kDbuConditionTrue);
    change.SetCondition(condition);
    change.SetAction(DbuBpActionValue("2"));
    change.SetModified(true);
    // Refuses the one set call that the new read access at 0x20 needs. By then the edit has
    // already been put into the breakpoint, so the old values must be written back.
    target.refuseSet[0x20] = {-1};
    EXPECT_FALSE(change.Apply());
    EXPECT_EQ(bp->Location().GetText(), "XDATA:0x0010");
    EXPECT_EQ(bp->GetAccess(), Dbu::kDbuAccessWrite);
    EXPECT_FALSE(bp->IsTaskSpecific());
    EXPECT_EQ(bp->GetCondition().GetText(), "");
    EXPECT_EQ(bp->GetAction().GetText(), "");
    // The settings come back but the enabled state does not: after a failed edit the breakpoint is
    // left disabled, and it has to be enabled again before the delete check further down.
    EXPECT_FALSE(bp->IsEnabled());

    // The immediate page can reach read/write; a failed edit keeps it.
    Dbu::ImmBreakpoint* both = Immediate("XDATA:0x30", 3);
    ASSERT_TRUE(both->SetEnabled(true));
    Dbu::ImmBreakpointDescr edit(both);
    edit.SetLocationText("XDATA:0x40");
    edit.SetModified(true);
    target.refuseSet[0x40] = {-1};
    EXPECT_FALSE(edit.Apply());
    EXPECT_EQ(both->GetAccess(), 3);
    EXPECT_EQ(both->Location().GetText(), "XDATA:0x0030");

    // Deleting through a descriptor disarms and unregisters.
    ASSERT_TRUE(bp->SetEnabled(true));
    Dbu::DataBreakpointDescr gone(bp);
    gone.RequestDelete();
    EXPECT_TRUE(gone.Apply());
    EXPECT_TRUE(All<Dbu::DataBreakpoint>().empty());
    EXPECT_TRUE(target.armed.empty());
}

// Every kind's record goes through the store and comes back as it was.
TEST_F(BreakpointKinds, RecordsComeBackFromTheStore) {
    vkernel::TaskSpace::Instance().SetTasks({{1, "Idle"}, {2, "Main"}}, 1);
    MakeAll();
    // The storage that DbuSaveBreakpoints writes to; the test keeps the pointer to look at the raw
    // entries and later to replace them.
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    DbuBpConditionValue condition;
    condition.SetExpression("1", kDbuConditionChanged);
    condition.SetSkipCount(3);

    Dbu::DataBreakpoint* d = Data("XDATA:0x10", Dbu::kDbuAccessWrite, 2);
    d->SetTask(2);
    d->SetCondition(condition);
    d->SetAction(DbuBpActionValue("2"));
    // No session has been started, so this only marks the breakpoint. Data, trace stop and simple
    // code are marked while immediate and trace start are not, so both states have to survive the
    // store.
    d->SetEnabled(true);
    Dbu::ImmBreakpoint* i = Immediate("XDATA:0x20", Dbu::kDbuAccessRead);
    i->SetCondition(condition);
    i->SetAction(DbuBpActionValue("3"));
    Registry().CreateAt(Registry().CategoryNamed("STD_TRACE_START"), "CODE:0x100", 1);
    Registry().SetEnabled(Registry().CreateAt(Registry().CategoryNamed("STD_TRACE_STOP"), "CODE:0x200", 1), true);
    Registry().SetEnabled(Registry().CreateAt(Registry().CategoryNamed("STD_SIMPLE_CODE"), "CODE:0x300", 1), true);

    // Texts and enabled states are kept in list order and compared as whole vectors, so a load
    // that changed the order would fail as well.
    std::vector<std::string> before;
    std::vector<bool> enabledBefore;
    for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints()) {
        before.push_back(Text(bp));
        enabledBefore.push_back(bp->IsEnabled());
    }
    ASSERT_TRUE(DbuSaveBreakpoints());
    int count = 0;
    ASSERT_TRUE(debug->Load("Breakpoints", "Count", count));
    EXPECT_EQ(count, 5);

    // The data record: the access between the task and the condition.
    std::string record;
    // Entry 0 is the data breakpoint because it was made first. The fields are read back one by
    // one to pin down the layout, which stored records depend on: moving a field would make
    // existing ones unreadable.
    ASSERT_TRUE(debug->Load("Breakpoints", "Bp0", record));
    IfPerIStream in(record);
    std::string name, location, action, expression;
    bool enabled = false, taskSpecific = false;
    unsigned long task = 0, access = 0;
    unsigned skip = 0;
    int mode = 0;
    in >> name >> location >> enabled >> taskSpecific >> task >> access >> skip >> expression >> mode >> action;
    ASSERT_TRUE(in.good());
    EXPECT_EQ(name, "STD_DATA");
    // The size is part of the location text rather than a field of its own.
    EXPECT_EQ(location, "XDATA:0x0010, size 2");
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(taskSpecific);
    EXPECT_EQ(task, 2u);
    EXPECT_EQ(access, 2u);
    EXPECT_EQ(skip, 3u);
    EXPECT_EQ(expression, "1");
    // The stored number for a condition on change, set above as kDbuConditionChanged.
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(action, "2");

    // Clears the list but not the store, so whatever is there after the load came from the
    // records.
    for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints()) {
        bp->PrepareDelete();
        bp->Unregister();
        delete bp;
    }
    TakeEvents();
    ASSERT_TRUE(DbuLoadBreakpoints());
    // One event for the whole load of five records, not one for each. The events caused by the
    // deletions were taken just before.
    EXPECT_EQ(TakeEvents(), std::vector<int>{9});
    std::vector<std::string> after;
    std::vector<bool> enabledAfter;
    for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints()) {
        after.push_back(Text(bp));
        enabledAfter.push_back(bp->IsEnabled());
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(enabledAfter, enabledBefore);
    ASSERT_EQ(All<Dbu::DataBreakpoint>().size(), 1u);
    EXPECT_EQ(All<Dbu::DataBreakpoint>()[0]->GetAccess(), Dbu::kDbuAccessWrite);
    EXPECT_EQ(All<Dbu::DataBreakpoint>()[0]->GetTaskId(), 2);
    EXPECT_EQ(All<Dbu::ImmBreakpoint>().at(0)->GetAction().GetText(), "3");
    EXPECT_EQ(All<Dbu::ImmBreakpoint>().at(0)->GetCondition().GetSkipCount(), 3u);
    EXPECT_TRUE(target.armed.empty()) << "loaded before the session is ready: only marked";

    // Cut short, a record is skipped with a warning.
    IfPerOStream cut;
    // Ends after the enabled flag, so reading the fifth field and onwards fails. The first string
    // is the category name, by which the loader finds who reads the rest and which it quotes in
    // the warning.
    cut << std::string("STD_IMM") << std::string("XDATA:0x10") << true;
    debug->Store("Breakpoints", "Bp0", cut.Data());
    // Limits the load to the damaged record; the other four are still in the store and would
    // otherwise be loaded a second time.
    debug->Store("Breakpoints", "Count", 1);
    TakeLog();
    const size_t live = DkGetAllUserBreakpoints().size();
    // A damaged record does not make the load as a whole fail, and the five breakpoints already
    // present stay as they are.
    ASSERT_TRUE(DbuLoadBreakpoints());
    EXPECT_EQ(DkGetAllUserBreakpoints().size(), live);
    EXPECT_EQ(TakeLog(), (std::vector<LogLine>{{2, "Skipped a damaged breakpoint record of type STD_IMM."}}));
}

// A stored data location this program cannot place is kept as its text
// and written back unchanged.
TEST_F(BreakpointKinds, AnUnplacedDataLocationIsSavedBackUnchanged) {
    MakeAll();
    for (BfUserBreakCategoryProvider* category : {static_cast<BfUserBreakCategoryProvider*>(data.get()),
                                                  static_cast<BfUserBreakCategoryProvider*>(immediate.get())}) {
        SCOPED_TRACE(category->GetName());
        IfPerOStream out;
        // The same layout as in the stored data record but without the name, which is not part of
        // what LoadBreakpoint reads: location, enabled, task-specific, task, access, skip count,
        // expression, condition mode and action. The suffixes pick the integer types, as the
        // stream is written by type.
        out << std::string("no_such_variable") << true << false << 0ul << 1ul << 0u << std::string() << 0
            << std::string();
        IfPerIStream in(out.Data());
        ASSERT_TRUE(category->LoadBreakpoint(in));
        ASSERT_EQ(DkGetUserBreakpoints(category).size(), 1u);
        DkUserBreakpointBase* bp = DkGetUserBreakpoints(category)[0];
        // The stored enabled mark survives although there is no address to arm, so a later save
        // does not turn the breakpoint off.
        EXPECT_TRUE(bp->IsEnabled());
        IfPerOStream back;
        ASSERT_TRUE(category->SaveBreakpoint(back, bp));
        // Compared as raw data, so a location rewritten in another form would fail even if it
        // meant the same.
        EXPECT_EQ(back.Data(), out.Data());
        EXPECT_TRUE(category->DeleteBreakpoint(bp));
    }
}

TEST_F(BreakpointKinds, SimpleCodeFilesAreStoredUnderTheDeeperFolder) {
    // When both folders contain the file, the longer path wins: for "/t/p/a.c" with the project in
    // "/t/p" and the toolkit in "/t", the result is "$PROJ_DIR$/a.c". On a tie the project wins. A
    // match must end at a folder boundary, so "/p" does not claim "/pp/a.c", and a file in neither
    // folder keeps its full path.
    const struct Case {
        const char* what;
        const char* project;
        const char* toolkit;
        const char* file;
        const char* stored;
    } cases[] = {
        {"project only", "/p", "/t", "/p/src/a.c", "$PROJ_DIR$/src/a.c"},
        {"toolkit only", "/p", "/t", "/t/inc/a.c", "$TOOLKIT_DIR$/inc/a.c"},
        {"project deeper", "/t/p", "/t", "/t/p/a.c", "$PROJ_DIR$/a.c"},
        {"toolkit deeper", "/p", "/p/tk", "/p/tk/a.c", "$TOOLKIT_DIR$/a.c"},
        {"the same folder", "/x", "/x", "/x/a.c", "$PROJ_DIR$/a.c"},
        {"neither", "/p", "/t", "/q/a.c", "/q/a.c"},
        {"a longer name is no folder", "/p", "/t", "/pp/a.c", "/pp/a.c"},
    };
    for (const Case& c : cases) {
        IfSetArgVar("$PROJ_DIR$", c.project);
        IfSetArgVar("$TOOLKIT_DIR$", c.toolkit);
        EXPECT_EQ(Dbu::DbuSimpleCodeStoredFile(c.file), c.stored) << c.what;
    }
}

TEST_F(BreakpointKinds, SourceLocationsOfCodeKindsComeBackToTheSameFile) {
    if (!haveProgram) GTEST_SKIP() << "the SDCC examples are not built";
    MakeAll();
    // The project lies inside the toolkit folder, so both could stand for the file. Only the
    // deeper one gives the stored texts expected below.
    IfSetArgVar("$PROJ_DIR$", "/work/proj");
    IfSetArgVar("$TOOLKIT_DIR$", "/work");
    const std::string file = "/work/proj/src/cpubound.c";
    const struct Case {
        const char* category;
        const char* stored;
    } cases[] = {
        {"STD_SIMPLE_CODE", "$PROJ_DIR$/src/cpubound.c:12.3"},
        {"STD_TRACE_STOP", "$PROJ_DIR$/src/cpubound.c:12.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        // The two pointers have different types, so both are first turned into a shared base; the
        // dynamic_cast then reaches the interface that saves and loads.
        auto* category = dynamic_cast<BfUserBreakCategoryProvider*>(
            c.category == std::string("STD_SIMPLE_CODE") ? static_cast<DkUserBreakCategoryProvider*>(simple.get())
                                                         : static_cast<DkUserBreakCategoryProvider*>(stop.get()));
        const DkHandle h = Registry().CreateAt(Registry().CategoryNamed(c.category), file + ":12.3", 1);
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(Registry().SetEnabled(h, true));
        IfPerOStream out;
        ASSERT_TRUE(category->SaveBreakpoint(out, Of<DkUserBreakpointBase>(h)));
        // A stream of its own for looking at the first two fields, since reading moves the
        // position and LoadBreakpoint needs the record from the start.
        IfPerIStream peek(out.Data());
        std::string location;
        bool enabled = false;
        peek >> location >> enabled;
        EXPECT_EQ(location, c.stored);
        EXPECT_TRUE(enabled);
        // Deleted before loading, so the single breakpoint found afterwards can only be the one
        // from the record.
        EXPECT_TRUE(Registry().Delete(h));
        IfPerIStream in(out.Data());
        ASSERT_TRUE(category->LoadBreakpoint(in));
        ASSERT_EQ(DkGetAllUserBreakpoints().size(), 1u);
        DkUle ule;
        DkGetAllUserBreakpoints()[0]->GetUleInterface()->GetUle(ule);
        // The folder variable has to be expanded again on loading, giving the path the breakpoint
        // was created with.
        EXPECT_EQ(ule.ToSourceUle().GetPosition().GetFile(), file);
        EXPECT_TRUE(DkGetAllUserBreakpoints()[0]->IsEnabled());
        EXPECT_TRUE(Registry().Delete(DkGetAllUserBreakpoints()[0]->GetHandle()));
    }
}

TEST_F(BreakpointKinds, MacroBackEnds) {
    MakeAll();
    StartSession();
    const struct Case {
        const char* what;
        // The data call takes location, skip count, condition, whether it means "is true", access
        // and action. Its access uses the bits 1 and 2, and anything else, such as 7, becomes
        // read/write. The immediate call takes the hit kinds 4 and 5 instead of those bits.
        std::function<int()> call;
        std::vector<Call> calls;  // empty: nothing is made
        const char* text = "";
    } cases[] = {
        {"data",
         [] { return DbuSetDataBreak("XDATA:0x10", 2, "1", true, 1, "2"); },
         {{'S', 0x10, 1}},
         "Data @ [R ] XDATA:0x0010 when \"1\" is true, skip 2 times (2 left) execute \"2\""},
        {"data, any other access is read/write",
         [] { return DbuSetDataBreak("XDATA:0x10", 0, "", false, 7, ""); },
         {{'S', 0x10, 1}, {'S', 0x10, 2}},
         "Data @ [RW] XDATA:0x0010"},
        {"data, bad location", [] { return DbuSetDataBreak("((", 0, "", true, 1, ""); }, {}},
        {"data, bad condition", [] { return DbuSetDataBreak("XDATA:0x10", 0, "1 +", true, 1, ""); }, {}},
        {"data, bad action", [] { return DbuSetDataBreak("XDATA:0x10", 0, "", true, 1, "+"); }, {}},
        {"immediate read",
         [] { return DbuSetImmBreak("XDATA:0x10", 4, "1"); },
         {{'S', 0x10, 4}},
         "Immediate @ [R ] XDATA:0x0010 execute \"1\""},
        {"immediate write",
         [] { return DbuSetImmBreak("XDATA:0x10", 5, ""); },
         {{'S', 0x10, 5}},
         "Immediate @ [ W] XDATA:0x0010 execute (nothing)"},
        {"immediate, bad action", [] { return DbuSetImmBreak("XDATA:0x10", 4, "+"); }, {}},
        {"trace start",
         [] { return DbuSetTraceBreak("CODE:0x100", true); },
         {{'S', 0x100, 6}},
         "Trace Start @ CODE:0x0100"},
        {"trace stop",
         [] { return DbuSetTraceBreak("CODE:0x100", false); },
         {{'S', 0x100, 7}},
         "Trace Stop @ CODE:0x0100"},
        {"trace, bad location", [] { return DbuSetTraceBreak("((", true); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target.calls.clear();
        TakeEvents();
        const int id = c.call();
        // A non-zero id has to go together with target calls: a back end that armed something and
        // answered 0, or the reverse, fails here.
        EXPECT_EQ(id != 0, !c.calls.empty());
        EXPECT_EQ(target.calls, c.calls);
        if (id == 0) {
            // Bad input must be found before anything is announced: no breakpoint exists and no
            // event was sent.
            EXPECT_EQ(Registry().LiveBreakpoints(), 0);
            EXPECT_TRUE(TakeEvents().empty());
            continue;
        }
        EXPECT_EQ(TakeEvents(), std::vector<int>{9});
        DkUserBreakpointBase* bp = ById(id);
        ASSERT_NE(bp, nullptr);
        EXPECT_TRUE(bp->IsEnabled());
        EXPECT_EQ(Text(bp), c.text);
        EXPECT_TRUE(Registry().Delete(bp->GetHandle()));
    }
    // Refused by the driver: nothing is left behind.
    target.refuseSet[0x10] = {-1, -1};
    target.refuseSet[0x100] = {-1, -1};
    // Counted before the calls, so that a location handle left over by a refused breakpoint shows
    // up as a higher number afterwards.
    const int handles = vkernel::UleSpace::Instance().LiveHandles();
    EXPECT_EQ(DbuSetDataBreak("XDATA:0x10", 0, "", true, 1, ""), 0);
    EXPECT_EQ(DbuSetImmBreak("XDATA:0x10", 4, ""), 0);
    EXPECT_EQ(DbuSetTraceBreak("CODE:0x100", true), 0);
    EXPECT_EQ(Registry().LiveBreakpoints(), 0);
    EXPECT_EQ(vkernel::UleSpace::Instance().LiveHandles(), handles);

    // The back ends look for their category at each call, so with the categories destroyed they
    // answer 0 instead of using a dead one.
    data.reset();
    immediate.reset();
    start.reset();
    stop.reset();
    EXPECT_EQ(DbuSetDataBreak("XDATA:0x10", 0, "", true, 1, ""), 0) << "no Data category";
    EXPECT_EQ(DbuSetImmBreak("XDATA:0x10", 4, ""), 0);
    EXPECT_EQ(DbuSetTraceBreak("CODE:0x100", true), 0);
    EXPECT_EQ(DbuSetTraceBreak("CODE:0x100", false), 0);
}

// "__setCodeBreak" with the Simple code category standing in for the Code
// category: conditions and actions are dropped with a warning the user can
// turn off.
TEST_F(BreakpointKinds, SetCodeBreakFallsBackToSimpleCode) {
    MakeAll();
    StartSession();
    IfUsingModeSetGUI();  // warnings as message boxes
    // The table has to be in place before the macros are registered from it. It is a global
    // setting, so the test takes it out again at the end.
    DkSetMacroFunctions(DbuSystemMacroTable);
    vkernel::RegisterModuleMacros();
    auto S = [](const char* text) { return KValue::String(text); };
    // The rows build on each other: the fourth ticks the box away, and only because of that does
    // the last one, with both a condition and an action, show none.
    const struct Case {
        const char* what;
        const char* condition;
        const char* action;
        bool tick;  // the user ticks "don't ask again"
        bool box;
    } cases[] = {
        {"plain", "", "", false, false},          {"with a condition", "1 == 1", "", false, true},
        {"with an action", "", "2", false, true}, {"suppressed from now on", "1", "", true, true},
        {"not again", "1", "2", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must be set before the macro runs, because the answer applies to the box which that call
        // brings up.
        IfDontAskTickNextBox(c.tick);
        // The skip count of 3 is passed in each row and dropped without a word: even the plain row
        // ends with a count of 0 and shows no box.
        const auto [status, id] =
            Macro("__setCodeBreak", {S("CODE:0x100"), KValue::Integer(3), S(c.condition), S("TRUE"), S(c.action)});
        EXPECT_EQ(status, 0);
        DkUserBreakpointBase* bp = ById(static_cast<int>(id));
        ASSERT_NE(bp, nullptr);
        EXPECT_EQ(bp->GetCategory()->GetName(), "STD_SIMPLE_CODE");
        auto* common = dynamic_cast<Dbu::CommonBreakpoint*>(bp);
        EXPECT_EQ(common->GetCondition().GetText(), "");
        EXPECT_EQ(common->GetCondition().GetSkipCount(), 0u);
        EXPECT_EQ(common->GetAction().GetText(), "");
        EXPECT_EQ(Text(bp), "Simple Code @ CODE:0x0100");
        const auto boxes = W32TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes[0].dontAskKey, "DBU_WARN_SIMPLE_CODE_MACRO");
            EXPECT_NE(boxes[0].text.find("The __setCodeBreak macro contains a condition and/or an action\nand that "
                                         "is not allowed for Simple Code breakpoints.\nThese things will be "
                                         "ignored."),
                      std::string::npos)
                << boxes[0].text;
        }
        // The breakpoint is remembered as made by a macro, and clearing it by its id deletes it,
        // which keeps the rows apart.
        EXPECT_TRUE(DbuIsMacroBreak(bp));
        DbuClearMacroBreak(static_cast<int>(id));
        EXPECT_EQ(ById(static_cast<int>(id)), nullptr);
    }
    // "__setDataBreak" reaches the Data category the test made; "WR" is
    // read/write.
    const auto [status, id] =
        Macro("__setDataBreak", {S("XDATA:0x10"), KValue::Integer(0), S(""), S("TRUE"), S("WR"), S("")});
    EXPECT_EQ(status, 0);
    ASSERT_NE(ById(static_cast<int>(id)), nullptr);
    EXPECT_EQ(Text(ById(static_cast<int>(id))), "Data @ [RW] XDATA:0x0010");
    DbuClearMacroBreak(static_cast<int>(id));
    // Without it, the answer is 0, as in this driver.
    data.reset();
    // The pair has 0 and not -99 as its second part, so the macro did hand back a value: a missing
    // category is an ordinary answer, not a failed call.
    EXPECT_EQ(Macro("__setDataBreak", {S("XDATA:0x10"), KValue::Integer(0), S(""), S("TRUE"), S("RW"), S("")}),
              std::make_pair(0, int64_t{0}));
    DkSetMacroFunctions(nullptr);
}

// The macro bodies no table of this driver names, through a table of the
// test's own.
TEST_F(BreakpointKinds, ImmediateAndTraceMacroBodies) {
    MakeAll();
    StartSession();
    // Static, so that the table outlives the calls that hand out its address. The row of nulls
    // marks its end, and the number in each row is the argument count.
    static const DkMacroFunctionEntry table[] = {
        {"__setImmBreak", "(location, access, action)", 3, DbuSetImmBreakMacro},
        {"__setTraceBreak", "(location, which)", 2, DbuSetTraceBreakMacro},
        {nullptr, nullptr, 0, nullptr},
    };
    DkSetMacroFunctions(table);
    vkernel::RegisterModuleMacros();
    auto S = [](const char* text) { return KValue::String(text); };
    // Two sorts of refusal differ in status. A word the macro does not know, such as "RW" for an
    // immediate breakpoint or "start" in lower case, gives -1. A location that cannot be parsed
    // gives 0, as the call was well formed and merely made nothing.
    const struct Case {
        const char* what;
        const char* name;
        std::vector<KValue> args;
        int status;
        std::vector<Call> calls;  // empty: nothing is made
    } cases[] = {
        {"read", "__setImmBreak", {S("XDATA:0x10"), S("R"), S("1")}, 0, {{'S', 0x10, 4}}},
        {"write", "__setImmBreak", {S("XDATA:0x10"), S("W"), S("")}, 0, {{'S', 0x10, 5}}},
        {"read/write is no immediate access", "__setImmBreak", {S("XDATA:0x10"), S("RW"), S("")}, -1, {}},
        {"bad location", "__setImmBreak", {S("(("), S("R"), S("")}, 0, {}},
        {"start", "__setTraceBreak", {S("CODE:0x100"), S("START")}, 0, {{'S', 0x100, 6}}},
        {"stop", "__setTraceBreak", {S("CODE:0x100"), S("STOP")}, 0, {{'S', 0x100, 7}}},
        {"lower case", "__setTraceBreak", {S("CODE:0x100"), S("start")}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target.calls.clear();
        const auto [status, id] = Macro(c.name, c.args);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(target.calls, c.calls);
        if (c.calls.empty()) {
            // Holds for both sorts of refusal, whatever the status.
            EXPECT_EQ(Registry().LiveBreakpoints(), 0);
            continue;
        }
        DkUserBreakpointBase* bp = ById(static_cast<int>(id));
        ASSERT_NE(bp, nullptr);
        EXPECT_TRUE(DbuIsMacroBreak(bp)) << "remembered like the others";
        DbuClearMacroBreak(static_cast<int>(id));
        EXPECT_EQ(ById(static_cast<int>(id)), nullptr);
    }
    // Takes the test's table out again, so that later tests do not find these two macros.
    DkSetMacroFunctions(nullptr);
}

// A simple code breakpoint that cannot be armed is deleted: no breakpoint,
// no location and no condition of it stay behind.
TEST_F(BreakpointKinds, ASimpleCodeMacroBreakpointThatCannotBeArmedLeavesNothing) {
    MakeAll();
    StartSession();
    target.refuseSet[0x100] = {-1};
    const int handles = vkernel::UleSpace::Instance().LiveHandles();
    // The location is good here, so the breakpoint and its handle exist by the time the target
    // refuses; this is the case where something has to be undone.
    EXPECT_EQ(simple->CreateFromMacro("CODE:0x100", 0, "", true, ""), 0);
    EXPECT_EQ(Registry().LiveBreakpoints(), 0);
    EXPECT_EQ(vkernel::UleSpace::Instance().LiveHandles(), handles);
    // Fails earlier, at the location text, before there is a breakpoint to arm. The handle count
    // must be unchanged on this path too.
    EXPECT_EQ(simple->CreateFromMacro("no such place", 0, "", true, ""), 0);
    EXPECT_EQ(vkernel::UleSpace::Instance().LiveHandles(), handles);
}

}  // namespace
