// Function profiling by breakpoints over the substitute kernel: entry and
// return breakpoints, the shadow call stack and the cycle clock, with the
// program's calls and returns scripted in the driver.
#include <algorithm>
#include <functional>

#include "tests/analysis/profiling_fixture.h"

namespace {

// The kernel's own list of symbols, answered in falling handle order.
using AllSymbolsSlot = int (*)(int, DkHandle**);
AllSymbolsSlot g_kernelAllSymbols = nullptr;
int AllSymbolsByFallingHandle(int kind, DkHandle** array) {
    const int count = g_kernelAllSymbols(kind, array);
    if (count > 0 && *array) std::sort(*array, *array + count, std::greater<DkHandle>());
    return count;
}

class FunctionProfiling : public ProfilingFixture {
protected:
    bool Enable() { return DbuEnableBreakpointSource(true, 3); }
    vkernel::RunOutcome Run() { return RC().Go(); }
};

TEST_F(FunctionProfiling, TheTableHoldsEveryFunctionAndTheRootLast) {
    Function("main", 0x100);
    Function("nowhere");
    std::vector<DbuFunctionRecord*> records;
    EXPECT_EQ(DbuListRecords(records), 3u);
    EXPECT_TRUE(records.back()->IsRoot());
    EXPECT_EQ(records.back()->GetQualifiedNameText(), "<Other>");
    DkLocation where;
    EXPECT_FALSE(records.back()->GetLocation(where));
    EXPECT_EQ(DbuFindRecordAtAddress(0x100)->GetQualifiedNameText(), "main");
    EXPECT_EQ(DbuFindRecordAtAddress(0x101), nullptr);
}

// Whatever order the kernel lists the functions in, the table lists them
// by their handles: so do the profilers register, and the entries are set,
// so that a failed set names the first function in that order that the
// driver could not take.
TEST_F(FunctionProfiling, RecordsAreListedByHandleWhateverTheKernelsOrder) {
    std::vector<const vkernel::KSymbol*> byHandle;
    for (const char* name : {"a", "b", "c", "d"})
        byHandle.push_back(Function(name, 0x100 * (1 + (name[0] - 'a'))));
    std::sort(byHandle.begin(), byHandle.end());
    g_kernelAllSymbols = reinterpret_cast<AllSymbolsSlot>(k().Table()->slot[DkDataSlots::kAllSymbols]);
    k().SetSlot(DkDataSlots::kAllSymbols, vkernel::As(&AllSymbolsByFallingHandle));
    std::vector<std::string> expected;
    for (const vkernel::KSymbol* s : byHandle) expected.push_back(s->qualified);
    expected.push_back("<Other>");

    std::vector<DbuFunctionRecord*> records;
    DbuListRecords(records);
    std::vector<std::string> listed;
    for (const DbuFunctionRecord* r : records) listed.push_back(r->GetQualifiedNameText());
    EXPECT_EQ(listed, expected);

    Driver().units = 2;
    EXPECT_FALSE(Enable());
    std::vector<DbuProfiler*> registry;
    DbuCopyRegistry(registry);
    std::vector<std::string> registered;
    for (const DbuProfiler* p : registry) registered.push_back(p->Name());
    EXPECT_EQ(registered, expected);
    EXPECT_EQ(DbuBreakpointSourceFailure().find("The breakpoint at the entry of " + expected[2] + " could not"), 0u)
        << DbuBreakpointSourceFailure();
    k().SetSlot(DkDataSlots::kAllSymbols, reinterpret_cast<DkKernelFunctions_1::Slot>(g_kernelAllSymbols));
}

TEST_F(FunctionProfiling, AProgramWithoutFunctionsHasOnlyTheRoot) {
    EXPECT_TRUE(Enable());
    std::vector<DbuProfiler*> registry;
    EXPECT_EQ(DbuCopyRegistry(registry), 1);
    EXPECT_EQ(registry[0]->Name(), "<Other>");
    EXPECT_EQ(DbuEntryBreakpointCount(), 0u);
    EXPECT_TRUE(RC().Breakpoints().empty());
}

TEST_F(FunctionProfiling, EveryFunctionWithALocationGetsAnEntryBreakpoint) {
    Function("main", 0x100);
    Function("nowhere");
    ASSERT_TRUE(Enable());
    EXPECT_NE(Live("nowhere"), nullptr) << "profiled, listed with zero calls";
    EXPECT_EQ(DbuEntryBreakpointCount(), 1u);
    ASSERT_EQ(RC().Breakpoints().size(), 1u);
    EXPECT_EQ(RC().Breakpoints()[0].location.address, 0x100u);
    EXPECT_EQ(RC().Breakpoints()[0].kind, 0);
    EXPECT_EQ(RC().Breakpoints()[0].name, "Profiler");
    EXPECT_EQ(DbuCallStackDepth(), 1u) << "[root]";
}

TEST_F(FunctionProfiling, EntryAndReturnChargeTheCyclesBetweenThem) {
    Function("main", 0x100);
    Function("f", 0x200);
    ASSERT_TRUE(Enable());
    Driver().Call(0x100, 0x010, 10);
    Driver().Call(0x200, 0x110, 40);
    Driver().Return(0x110, 100);
    Driver().Return(0x010, 130);
    const vkernel::RunOutcome out = Run();
    EXPECT_EQ(out.status, 0);
    EXPECT_FALSE(out.executorStop) << "profiling never stops the target";
    EXPECT_EQ(out.passes, 5);
    EXPECT_EQ(Finished("f"), (Numbers{1, 60, 60}));
    EXPECT_EQ(Finished("main"), (Numbers{1, 60, 120}));
    EXPECT_EQ(Finished("<Other>"), (Numbers{0, 10, 130})) << "own 10 before main, main 120 as its callee";
    EXPECT_EQ(DbuGetElapsed(), 130u);
    EXPECT_EQ(DbuReturnBreakpointCount(), 0u) << "return breakpoints are one-shot";
    EXPECT_EQ(Driver().breaks.size(), 2u) << "only the entries are left";
    EXPECT_EQ(DbuCallStackDepth(), 1u);
}

TEST_F(FunctionProfiling, RecursionFromOneCallSiteUnwindsOneLevelPerReturn) {
    Function("main", 0x100);
    Function("r", 0x200);
    // Two entries and three distinct return sites open at once.
    Driver().units = 5;
    ASSERT_TRUE(Enable());
    Driver().Call(0x100, 0x010, 0);
    Driver().Call(0x200, 0x110, 10);  // r from main
    Driver().Call(0x200, 0x210, 20);  // r from r
    Driver().Call(0x200, 0x210, 30);  // and again, from the same site
    int deepest = 0;
    Driver().onStop = [&](const ScriptedDriver::Point&) {
        deepest = std::max(deepest, static_cast<int>(DbuCallStackDepth()));
    };
    Driver().Return(0x210, 40);
    Driver().Return(0x210, 60);
    Driver().Return(0x110, 100);
    Driver().Return(0x010, 120);
    Run();
    EXPECT_EQ(deepest, 5) << "root, main and three activations of r";
    EXPECT_EQ(Finished("r"), (Numbers{3, 90, 90})) << "inner time counted once";
    EXPECT_EQ(Live("r")->GetOwnTime(), 50u);
    EXPECT_EQ(Finished("main"), (Numbers{1, 30, 120}));
    EXPECT_EQ(DbuCallStackDepth(), 1u);
    EXPECT_EQ(DbuReturnBreakpointCount(), 0u);
}

TEST_F(FunctionProfiling, AReturnWithOnlyTheRootOnTheStackChangesNoProfiler) {
    Function("main", 0x100);
    ASSERT_TRUE(Enable());
    Driver().Call(0x100, 0x010, 10);
    Run();
    ASSERT_EQ(DbuReturnBreakpointCount(), 1u);
    DbuResetProfilers();  // the stack is [root] again, the return breakpoint stays
    const Numbers before = Finished("<Other>");
    Driver().Return(0x010, 50);
    Run();
    EXPECT_EQ(Finished("<Other>").calls, before.calls);
    EXPECT_EQ(Finished("main"), (Numbers{0, 0, 0}));
    EXPECT_EQ(DbuCallStackDepth(), 1u);
    EXPECT_EQ(DbuReturnBreakpointCount(), 0u) << "deleted all the same";
    EXPECT_EQ(Driver().BreaksAt(0x010), 0u);
}

TEST_F(FunctionProfiling, AFailedEntrySetRemovesEveryBreakpointButKeepsTheProfilers) {
    Function("a", 0x100);
    Function("b", 0x200);
    Function("c", 0x300);
    Driver().units = 2;
    EXPECT_FALSE(Enable());
    EXPECT_TRUE(Driver().breaks.empty());
    EXPECT_TRUE(RC().Breakpoints().empty());
    EXPECT_EQ(DbuEntryBreakpointCount(), 0u);
    std::vector<DbuProfiler*> registry;
    EXPECT_EQ(DbuCopyRegistry(registry), 4) << "three functions and the root";
    // Enabling again does not list every function twice.
    Driver().units = 4;
    EXPECT_TRUE(Enable());
    registry.clear();
    EXPECT_EQ(DbuCopyRegistry(registry), 4);
}

// The cause of a failed enable says how many hardware breakpoints the
// device has, and how many other breakpoints hold only when some do: the
// entries set before the one that failed are the profiling's own.
TEST_F(FunctionProfiling, AFailedEnableSaysWhatTheDeviceHasAndWhatOthersHold) {
    Function("a", 0x100);
    Function("b", 0x200);
    Function("c", 0x300);
    struct ProbeInstalled {
        ProbeInstalled() {
            DbuInstallHardwareBreakpointProbe([](int& count, int& armed) {
                count = static_cast<int>(Driver().units);
                armed = static_cast<int>(Driver().UsedUnits());
                return true;
            });
        }
        ~ProbeInstalled() { DbuInstallHardwareBreakpointProbe(nullptr); }
    } probe;
    const std::string needs =
        "Function profiling needs a hardware breakpoint at the entry of each of the program's 3 functions; the "
        "device has ";
    const struct {
        size_t units;
        std::vector<uint64_t> others;  // addresses where other breakpoints hold a unit
        std::string cause;
    } cases[] = {
        {2, {}, needs + "2."},
        {3, {0x900}, needs + "3, and 1 is in use by another breakpoint."},
        {4, {0x900, 0x910}, needs + "4, and 2 are in use by other breakpoints."},
        {2, {0x900, 0x910}, needs + "2, and all 2 are in use by other breakpoints."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        Driver().Reset();
        Driver().units = c.units;
        for (uint64_t address : c.others)
            Driver().breaks.push_back({reinterpret_cast<DkHandle>(address), {3, 0, address}, 0, "other"});
        EXPECT_FALSE(Enable());
        EXPECT_EQ(DbuBreakpointSourceFailure(), c.cause);
        EXPECT_EQ(Driver().breaks.size(), c.others.size()) << "the entries set before are removed";
    }
    // Units free: the driver's refusal is no want of them.
    Driver().Reset();
    Driver().setAnswers = {0, -7};
    EXPECT_FALSE(Enable());
    EXPECT_EQ(DbuBreakpointSourceFailure().rfind("The breakpoint at the entry of ", 0), 0u)
        << DbuBreakpointSourceFailure();
}

TEST_F(FunctionProfiling, AnEntryWhoseReturnCannotBeSetIsBroken) {
    Function("main", 0x100);
    Function("f", 0x200);
    Driver().units = 2;  // both taken by the entries: no unit for a return
    ASSERT_TRUE(Enable());
    Driver().Call(0x100, 0x010, 10);
    Driver().Call(0x100, 0x010, 20);
    Run();
    EXPECT_EQ(DbuBrokenEntryCount(), 1u);
    EXPECT_EQ(Finished("main").calls, 0u) << "no longer counted";
    EXPECT_EQ(DbuCallStackDepth(), 1u) << "nothing pushed";
    EXPECT_EQ(DbuEntryBreakpointCount(), 2u) << "a broken entry stays set";
    EXPECT_EQ(Driver().BreaksAt(0x100), 1u);
}

TEST_F(FunctionProfiling, AnEntryWithoutACallerFrameIsBroken) {
    Function("main", 0x100);
    ASSERT_TRUE(Enable());
    Driver().program.push_back({0x100, 10});  // no caller frame known
    Run();
    EXPECT_EQ(DbuBrokenEntryCount(), 1u);
    EXPECT_EQ(DbuReturnBreakpointCount(), 0u);
    EXPECT_EQ(Finished("main").calls, 0u);
}

TEST_F(FunctionProfiling, ACounterThatGoesBackwardsAddsNothing) {
    DbuAdvanceClock(100);
    DbuAdvanceClock(40);
    EXPECT_EQ(DbuGetElapsed(), 100u);
    EXPECT_EQ(DbuGetLastStamp(), 40u);
    DbuAdvanceClock(50);
    EXPECT_EQ(DbuGetElapsed(), 110u);

    Function("main", 0x100);
    DbuResetElapsed();
    ASSERT_TRUE(Enable());
    Driver().Call(0x100, 0x010, 500);
    Driver().Return(0x010, 20);  // the target was reset meanwhile
    Run();
    EXPECT_EQ(DbuGetElapsed(), 500u);
    EXPECT_EQ(Finished("main"), (Numbers{1, 0, 0})) << "no wrapped-around cycle count";
}

TEST_F(FunctionProfiling, TwoSymbolsAtOneAddressAreCountedOnce) {
    Function("a", 0x300);
    Function("b", 0x300);
    ASSERT_TRUE(Enable());
    EXPECT_EQ(DbuFindRecordAtAddress(0x300)->GetQualifiedNameText(), "b") << "the later one";
    EXPECT_EQ(DbuEntryBreakpointCount(), 2u);
    EXPECT_EQ(Driver().UsedUnits(), 1u) << "one unit serves both";
    Driver().Call(0x300, 0x010, 10);
    Driver().Return(0x010, 30);
    Run();
    EXPECT_EQ(Finished("a").calls + Finished("b").calls, 1u);
    EXPECT_EQ(DbuCallStackDepth(), 1u);
}

// A reset closes every open activation at the last stamp. Their return
// breakpoints go with them (a later pass through an old resume location, a
// jump target, say, would close a function that never returned there), and
// a function suspended under another is no longer counted as nested, so its
// own time counts again when it is called after the reset.
TEST_F(FunctionProfiling, UnwindClosesOpenActivationsAtTheLastStamp) {
    Function("main", 0x100);
    Function("f", 0x200);
    ASSERT_TRUE(Enable());
    Driver().Call(0x100, 0x010, 0);
    Driver().Call(0x200, 0x110, 30);
    Run();
    ASSERT_EQ(DbuCallStackDepth(), 3u);
    ASSERT_EQ(DbuReturnBreakpointCount(), 2u);
    DbuSetLastStamp(70);
    DbuRestartAtReset();
    EXPECT_EQ(DbuCallStackDepth(), 1u);
    EXPECT_EQ(DbuGetLastStamp(), 0u);
    EXPECT_EQ(Live("<Other>")->GetEntryStamp(), 0u);
    EXPECT_EQ(Live("f")->GetFlatTime(), 40u) << "f closed at the last stamp";
    EXPECT_EQ(Live("f")->GetDepth(), 0);
    uint64_t calls = 0, cycles = 0;
    Live("main")->GetCallee(0, &calls, &cycles);
    EXPECT_EQ(cycles, 40u) << "main's callee entry closed too";
    EXPECT_EQ(Live("main")->GetFlatTime(), 30u) << "suspended, main has no time to charge";
    EXPECT_EQ(Live("main")->GetDepth(), 0) << "but its activation ends";
    EXPECT_EQ(DbuReturnBreakpointCount(), 0u);
    EXPECT_EQ(Driver().BreaksAt(0x010) + Driver().BreaksAt(0x110), 0u);

    Driver().Call(0x100, 0x010, 10);
    Driver().program.push_back({0x110, 50});  // main passes f's old resume location
    Driver().Return(0x010, 80);
    Run();
    EXPECT_EQ(Finished("main"), (Numbers{2, 30 + 70, 30 + 70 + 40})) << "own 30 before the reset, 70 after; f 40";
    EXPECT_EQ(Finished("f"), (Numbers{1, 40, 40}));
    EXPECT_EQ(DbuCallStackDepth(), 1u);
    EXPECT_EQ(DbuReturnBreakpointCount(), 0u);
    EXPECT_EQ(Driver().breaks.size(), 2u) << "only the entries are left";
}

TEST_F(FunctionProfiling, DisablingDeletesBreakpointsAndProfilers) {
    Function("main", 0x100);
    ASSERT_TRUE(Enable());
    Driver().Call(0x100, 0x010, 0);
    Run();
    EXPECT_FALSE(DbuEnableBreakpointSource(false, 3));
    EXPECT_TRUE(Driver().breaks.empty());
    EXPECT_TRUE(RC().Breakpoints().empty());
    std::vector<DbuProfiler*> registry;
    EXPECT_EQ(DbuCopyRegistry(registry), 0);
    EXPECT_EQ(DbuCallStackDepth(), 0u);
}

}  // namespace
