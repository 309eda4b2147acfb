// The kernel's run commands beyond the synchronous stop, as this module
// wraps them: each passes its arguments on and answers what the kernel
// answers; the executor forms hand the caller's executor to the kernel, the
// others the default executor.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_abi/dk_abi_run.h"
#include "kernel_abi/dk_abi_user.h"
#include "kernel_client/dk_executor.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_source.h"
#include "platform/kernel/kernel_run.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/process_reset.h"

namespace {

using R = DkRunSlots;
vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }

// One record shape serves all the fakes below, so a field a command has no use for holds filler:
// flag is -1 where no flag is passed. Some fakes also borrow fields, as AtLocations does with line
// and column.
struct Call {
    int slot;
    int flag;
    uint32_t plugin;
    void* executor;
    std::vector<DkLocationRecord> locations;
    std::string file;
    int line, column;
};
std::vector<Call> g_calls;

// The kernel calls back the executor it was given, through the callback
// table the plug-in handle stands for.
void CallBack(uint32_t plugin, void* executor) {
    // A handle the kernel does not know yields no table and so no event. That is how a wrong
    // plug-in handle shows up as a missing count in the caller's executor.
    if (const DkModuleCallbacks* cb = k().CallbacksOf(plugin)) cb->ExecutorEvent(executor);
}

// A slot takes a plain function that cannot learn which slot it was called through, so the number
// is compiled in. FlagCommand<24> records 24 and answers 124, which exposes a command sent to the
// wrong slot.
template <int Slot>
int FlagCommand(uint8_t flag, uint32_t plugin, void* executor) {
    g_calls.push_back({Slot, flag, plugin, executor, {}, "", 0, 0});
    CallBack(plugin, executor);
    return 100 + Slot;
}

int Command26(uint32_t plugin, void* executor) {
    g_calls.push_back({26, -1, plugin, executor, {}, "", 0, 0});
    CallBack(plugin, executor);
    return -26;
}

uint64_t Query27(uint32_t plugin, void* executor) {
    g_calls.push_back({27, -1, plugin, executor, {}, "", 0, 0});
    CallBack(plugin, executor);
    // The value needs 33 bits. Cut to 32 it would come back as 0x23456789.
    return 0x123456789ull;
}

// The count goes into line, and column becomes 1 when the array pointer is null. The records are
// copied because the array belongs to the caller and need not outlive the call.
int AtLocations(int count, const DkLocationRecord* locations) {
    Call c{28, -1, 0, nullptr, {}, "", count, locations == nullptr ? 1 : 0};
    for (int i = 0; i < count; ++i) c.locations.push_back(locations[i]);
    g_calls.push_back(c);
    return 0x10005;  // the low 16 bits are the status
}

// A null file is recorded as an empty string, since a std::string cannot be built from a null
// pointer.
int AtSourcePosition(const DkSourcePositionRecord* position) {
    g_calls.push_back({29, -1, 0, nullptr, {}, position->file ? position->file : "", position->line, position->column});
    return 0;
}

int g_flag = 0;
int Flag33() { return g_flag; }

bool g_writeValue = true;
// With g_writeValue off the output is left untouched, so the caller sees whatever its variable
// held before the call.
void Value35(uint64_t* out) {
    if (g_writeValue) *out = 0xFEDCBA9876543210ull;
}

// Both forward slots get this function and it records 21 for either, so the slot field cannot tell
// them apart. The tests go by the arguments instead: a lands in flag, b in file, and the answer is
// twice a.
int Forward(int a, const char* b) {
    g_calls.push_back({21, a, 0, nullptr, {}, b, 0, 0});
    return a * 2;
}

// SetUp does not install this one. A single test puts it over the stop slot, while the last test
// needs the substitute kernel's own stop there.
int16_t RecordStop(uint32_t plugin, void* executor) {
    g_calls.push_back({30, -1, plugin, executor, {}, "", 0, 0});
    return 4;
}

// The comma expressions count first and then give the answer: 0 for an event, 1 for a stop.
struct Counting : DkExecutor {
    int events = 0;
    int stops = 0;
    int OnExecutorEvent() override { return ++events, 0; }
    int OnStop() override { return ++stops, 1; }
};

class RunCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset has to precede the installs, which fill slots of the kernel it resets. If it
        // fails, the fatal assertion keeps the test body from running.
        ASSERT_TRUE(ResetKernelProcess());
        g_calls.clear();
        Install(R::kRunFlagCommand22, &FlagCommand<22>);
        Install(R::kRunFlagCommand23, &FlagCommand<23>);
        Install(R::kRunFlagCommand24, &FlagCommand<24>);
        Install(R::kRunFlagCommand25, &FlagCommand<25>);
        Install(R::kRunCommand26, &Command26);
        Install(R::kRunQuery27, &Query27);
        Install(R::kRunAtLocations28, &AtLocations);
        Install(R::kRunAtSourcePosition29, &AtSourcePosition);
        Install(R::kRunFlag33, &Flag33);
        Install(R::kRunValue35, &Value35);
        Install(R::kRunForward21, &Forward);
        Install(R::kRunForward31, &Forward);
    }
    void TearDown() override { EXPECT_TRUE(k().MissingSlotCalls().empty()); }
    template <class F>
    static void Install(int slot, F f) {
        k().SetSlot(slot, vkernel::As(f));
    }
};

TEST_F(RunCommands, FlagCommandsPassTheFlagAndTheExecutor) {
    // The loop relies on the four constants being consecutive and equal to the template arguments
    // used in SetUp: slot 23 must record 23 and answer 123.
    for (int slot = R::kRunFlagCommand22; slot <= R::kRunFlagCommand25; ++slot) {
        for (bool flag : {true, false}) {
            SCOPED_TRACE(std::to_string(slot) + (flag ? " on" : " off"));
            g_calls.clear();
            Counting mine;
            EXPECT_EQ(DkRunFlagCommand(slot, flag, mine), 100 + slot);
            EXPECT_EQ(DkRunFlagCommand(slot, flag), 100 + slot);
            // Fatal, because the checks below index both entries. The first comes from the call
            // with the caller's executor, the second from the call without one.
            ASSERT_EQ(g_calls.size(), 2u);
            for (const Call& c : g_calls) {
                EXPECT_EQ(c.slot, slot);
                EXPECT_EQ(c.flag, flag ? 1 : 0);
                EXPECT_EQ(c.plugin, DkPluginHandle());
            }
            EXPECT_EQ(g_calls[0].executor, static_cast<DkExecutor*>(&mine));
            EXPECT_EQ(g_calls[1].executor, &DkDefaultExecutor());
            EXPECT_EQ(mine.events, 1) << "the kernel reached the caller's executor";
        }
    }
}

TEST_F(RunCommands, AFlagCommandOfAnotherSlotAsksTheKernelNothing) {
    Counting mine;
    // 21 and 26 lie directly outside the accepted range of 22 to 25. Both have working functions
    // installed, so the empty call list shows that the wrapper itself turned them away.
    for (int slot : {21, 26, 30, 0}) {
        EXPECT_EQ(DkRunFlagCommand(slot, true, mine), -1) << slot;
        EXPECT_EQ(DkRunFlagCommand(slot, false), -1) << slot;
    }
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(RunCommands, CommandAndQueryHandOverTheExecutorAndAnswerTheKernel) {
    Counting mine;
    EXPECT_EQ(DkRunCommand(mine), -26);
    EXPECT_EQ(DkRunCommand(), -26);
    EXPECT_EQ(DkRunQuery(mine), 0x123456789ull) << "all 64 bits";
    EXPECT_EQ(DkRunQuery(), 0x123456789ull);
    ASSERT_EQ(g_calls.size(), 4u);
    // The kernel sees the executor as an untyped pointer, so the expected address is that of the
    // DkExecutor base, taken before the conversion to void pointer.
    DkExecutor* const caller = &mine;
    const void* expected[] = {caller, &DkDefaultExecutor(), caller, &DkDefaultExecutor()};
    const int slots[] = {26, 26, 27, 27};
    for (size_t i = 0; i < g_calls.size(); ++i) {
        EXPECT_EQ(g_calls[i].slot, slots[i]);
        EXPECT_EQ(g_calls[i].plugin, DkPluginHandle());
        EXPECT_EQ(g_calls[i].executor, expected[i]) << i;
    }
    EXPECT_EQ(mine.events, 2);
}

TEST_F(RunCommands, LocationsGoAsOneRecordEach) {
    EXPECT_EQ(DkRunAtLocation(DkLocation(3, 0x1234)), 5);
    EXPECT_EQ(DkRunAtLocations({DkLocation(3, 0x10), DkLocation(1, 0x20), DkLocation(4, 0x30000)}), 5);
    // An empty list is still passed to the kernel: the answer 5 is the low half of the fake's
    // 0x10005, and a call with count 0 is recorded.
    EXPECT_EQ(DkRunAtLocations({}), 5);
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].line, 1) << "count";
    ASSERT_EQ(g_calls[0].locations.size(), 1u);
    EXPECT_EQ(g_calls[0].locations[0].zone, 3);
    EXPECT_EQ(g_calls[0].locations[0].address, 0x1234u);
    EXPECT_EQ(g_calls[1].line, 3);
    ASSERT_EQ(g_calls[1].locations.size(), 3u);
    EXPECT_EQ(g_calls[1].locations[1].zone, 1);
    EXPECT_EQ(g_calls[1].locations[2].address, 0x30000u);
    EXPECT_EQ(g_calls[2].line, 0);
    EXPECT_EQ(g_calls[2].column, 1) << "no array for no locations";
}

TEST_F(RunCommands, ASourcePositionGoesAsItsRecord) {
    EXPECT_EQ(DkRunAtSourcePosition(DkSourcePosition("calls.c", 22, 5)), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].slot, 29);
    EXPECT_EQ(g_calls[0].file, "calls.c");
    EXPECT_EQ(g_calls[0].line, 22);
    EXPECT_EQ(g_calls[0].column, 5);
}

TEST_F(RunCommands, FlagAndValueAnswerTheKernel) {
    struct Case {
        int flag;
        // 0x100 is the telling case: narrowed to a byte it would be 0 and read as false. Any
        // nonzero int has to count as true, negative ones included.
        bool expected;
    } cases[] = {{0, false}, {1, true}, {0x100, true}, {-1, true}};
    for (const Case& c : cases) {
        g_flag = c.flag;
        EXPECT_EQ(DkRunFlag(), c.expected) << c.flag;
    }
    g_writeValue = true;
    EXPECT_EQ(DkRunValue(), 0xFEDCBA9876543210ull);
    // The kernel now writes nothing, so the 0 has to come from the wrapper's own starting value
    // and not from the previous call.
    g_writeValue = false;
    EXPECT_EQ(DkRunValue(), 0u) << "nothing written";
}

TEST_F(RunCommands, ForwardedSlotsTakeTheCallersArguments) {
    // The template argument names only the return type. The arguments after the slot reach the
    // function as given, so 21 comes back doubled as 42.
    EXPECT_EQ(DkRunForward<int>(R::kRunForward21, 21, "x"), 42);
    EXPECT_EQ(DkRunForward<int>(R::kRunForward31, 31, "y"), 62);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].flag, 21);
    EXPECT_EQ(g_calls[0].file, "x");
    EXPECT_EQ(g_calls[1].file, "y");
}

TEST_F(RunCommands, PlainStopHandsTheExecutorAndAnswersTheKernel) {
    k().SetSlot(R::kStopTarget, vkernel::As(&RecordStop));
    Counting mine;
    EXPECT_EQ(DkStopTarget(mine), 4);
    EXPECT_EQ(DkStopTarget(), 4);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].executor, static_cast<DkExecutor*>(&mine));
    EXPECT_EQ(g_calls[1].executor, &DkDefaultExecutor());
    EXPECT_EQ(g_calls[0].plugin, DkPluginHandle());
}

TEST_F(RunCommands, PlainStopThroughTheSubstituteKernel) {
    vkernel::RunControl& rc = vkernel::RunControl::Instance();
    Counting mine;
    EXPECT_EQ(DkStopTarget(mine), -1) << "the target stands already";
    EXPECT_EQ(mine.stops, 0) << "nothing kept, nothing reported";
    rc.SetIdleStops(vkernel::RunControl::IdleStops::kReportAtOnce);
    EXPECT_EQ(DkStopTarget(mine), 0);
    EXPECT_EQ(mine.stops, 1) << "the stop reaches the caller's executor";
    rc.SetIdleStops(vkernel::RunControl::IdleStops::kHold);
    // This stop belongs to the default executor and is held. ReportStops then delivers one report,
    // and the caller's count stays at 1.
    EXPECT_EQ(DkStopTarget(), 0);
    EXPECT_EQ(rc.HeldStops(), 1u);
    EXPECT_EQ(rc.ReportStops(), 1) << "the default executor takes the late report";
    EXPECT_EQ(mine.stops, 1);
}

}  // namespace
