// What a context says about the code it stands at: its source ranges, code
// range and function, its frame's variables and its named values, over the
// debug records of the SDCC examples.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_client/dk_context.h"
#include "kernel_client/dk_source.h"
#include "kernel_client/dk_symbol.h"
#include "kernel_client/dk_value.h"
#include "platform/kernel/data_slots.h"
#include "platform/kernel/kernel_values.h"
#include "tests/kernel_client/user_fixture.h"

namespace {

using vkernel::TargetModel;

// Adds a leak check to each test: whatever the client took from the kernel during the test must be
// back by the time TearDown runs. A test that gets every answer right still fails if an array or a
// named value was kept. The helpers move the simulated program counter and read expected addresses
// from the debug records, so the tests carry line numbers of calls.c and no code addresses.
class Frames : public UserFixture {
protected:
    // Runs after the test body has returned, so contexts, symbols and values held in its local
    // variables are destroyed before the counts are read.
    void TearDown() override {
        EXPECT_EQ(Model().OutstandingFrameRecords(), 0) << "source-range arrays and named-value records freed";
        EXPECT_EQ(Model().BadFrameFrees(), 0);
        EXPECT_EQ(vkernel::OutstandingSymbolArrays(), 0) << "frame-variable arrays freed";
        EXPECT_EQ(vkernel::ValueSpace::Instance().LiveValues(), 0) << "named values released";
        // The base class comes last because it ends the state these counts are read from.
        UserFixture::TearDown();
    }
    static TargetModel& Model() { return k().Target(); }
    static void StandAt(uint64_t address) { Model().SetPc({vkernel::kZoneCode, 0, address}); }
    // The first code address of a line of calls.c.
    static uint64_t LineStart(int line) {
        // A line may have several addresses, and the first is used. ASSERT cannot be used in a
        // function that returns a value, so a line without code is recorded as a failure and
        // answered with 0.
        const std::vector<uint64_t> at = CdbAddresses("calls.c", line);
        EXPECT_FALSE(at.empty()) << "line " << line;
        return at.empty() ? 0 : at.front();
    }

    // Keeps the order and any duplicates, so comparing the result with a list checks the count,
    // the names and their order at once.
    static std::vector<std::string> Names(const std::vector<DkCVariableSymbol>& symbols) {
        std::vector<std::string> names;
        for (const DkCVariableSymbol& s : symbols) names.push_back(s.GetName());
        return names;
    }
};

TEST_F(Frames, SourceRangesOfTheLinesAtThePc) {
    LOAD_CALLS_OR_SKIP();
    // The lines whose code starts right at an address rank 1; an address
    // inside a line's code ranks 2 and gives that one line.
    const uint64_t fibEntry = LineStart(4);
    ASSERT_LT(fibEntry + 1, LineStart(5)) << "line 4 has more than one byte of code";
    std::vector<int> sharing;  // main's lines that start where line 22 does
    for (int line = 20; line <= 28; ++line) {
        const std::vector<uint64_t> at = CdbAddresses("calls.c", line);
        if (!at.empty() && at.front() == LineStart(22)) sharing.push_back(line);
    }
    struct Case {
        uint64_t address;
        int rank;
        std::vector<int> lines;
    } cases[] = {{fibEntry, 1, {4}}, {fibEntry + 1, 2, {4}}, {LineStart(22), 1, sharing}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        StandAt(c.address);
        // The one default range put in beforehand must survive, so a case with one line ends with
        // two entries and its answer is at index 1.
        std::vector<DkSourceRange> ranges(1);  // appended to
        EXPECT_EQ(DkExecutionContext().GetSourceRanges(ranges), c.rank);
        // Stops the test on a wrong size, since the loop below indexes up to that size.
        ASSERT_EQ(ranges.size(), c.lines.size() + 1);
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const DkSourceRange& r = ranges[i + 1];
            EXPECT_EQ(r.GetStart().GetFile(), "calls.c");
            EXPECT_EQ(r.GetStart().GetLine(), static_cast<uint32_t>(c.lines[i]));
            EXPECT_EQ(r.GetStart().GetColumn(), 0u) << "SDCC records no columns";
            EXPECT_EQ(r.GetEnd(), r.GetStart()) << "a line runs to itself";
        }
    }
    // Fixture: every file text was handed back through slot 20.
}

TEST_F(Frames, NoSourceRangesAppendsNothingAndAnswersZero) {
    LOAD_CALLS_OR_SKIP();
    // This address lies in a data zone, so no source line can belong to it.
    Model().SetPc({vkernel::kZoneIdata, 0, 0x10});
    std::vector<DkSourceRange> ranges(2);
    EXPECT_EQ(DkExecutionContext().GetSourceRanges(ranges), 0);
    EXPECT_EQ(ranges.size(), 2u);
}

TEST_F(Frames, CodeRangeAndFunctionOfTheContextAndOfItsCaller) {
    LOAD_CALLS_OR_SKIP();
    uint64_t mainStart = 0;
    // The start of main is read from the debug records, apart from the client calls that are being
    // tested.
    ASSERT_TRUE(CdbSymbolAddress("main", mainStart));
    StandAt(LineStart(5));
    Model().SetFrames({{vkernel::kZoneCode, 0, LineStart(24)}});
    {
        const DkContext here = DkExecutionContext();
        const DkCodeRange range = here.GetCodeRange();
        EXPECT_EQ(range.GetKind(), 2) << "the line's range";
        EXPECT_EQ(range.GetLocation().GetAddress(), LineStart(5));
        DkSourceRange source;
        ASSERT_TRUE(range.GetSourceRange(source));
        EXPECT_EQ(source.GetStart().GetLine(), 5u);
        EXPECT_EQ(here.GetFunction().GetName(), "fib");

        const DkContext caller = here.GetParent();
        EXPECT_EQ(caller.GetFunction().GetName(), "main");
        // The same source object is filled again, so the line read next is 24 and no longer 5.
        EXPECT_EQ(caller.GetCodeRange().GetSourceRange(source), true);
        EXPECT_EQ(source.GetStart().GetLine(), 24u);
        DkLocation start;
        ASSERT_TRUE(caller.GetFunction().GetLocation(start));
        EXPECT_EQ(start.GetAddress(), mainStart);
    }
    // Outside code the kernel knows neither.
    Model().SetPc({vkernel::kZoneIdata, 0, 0x10});
    EXPECT_EQ(DkExecutionContext().GetCodeRange().GetHandle(), nullptr);
    EXPECT_EQ(DkExecutionContext().GetFunction().GetHandle(), nullptr);
}

TEST_F(Frames, FrameVariablesAreTheFunctionsLocals) {
    LOAD_CALLS_OR_SKIP();
    struct Case {
        int line;
        std::vector<std::string> names;
    } cases[] = {{5, {"n"}}, {13, {"v", "times", "f"}}, {20, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        StandAt(LineStart(c.line));
        std::vector<DkCVariableSymbol> first{DkCVariableSymbol()}, second{DkCVariableSymbol()};
        EXPECT_EQ(DkExecutionContext().GetFrameVariables(first), static_cast<int>(c.names.size()));
        EXPECT_EQ(DkExecutionContext().GetFrameVariables2(second), static_cast<int>(c.names.size()))
            << "calls.c has no statics";
        EXPECT_EQ(Names(first), c.names) << "emptied first, then the locals in order";
        EXPECT_EQ(Names(second), c.names);
    }
}

TEST_F(Frames, TheSecondFormAddsTheStaticsOfTheFunctionsModule) {
    if (!std::ifstream(Example("memory.ihx")).good()) GTEST_SKIP() << "the SDCC examples are not built";
    ASSERT_TRUE(vkernel::LoadProgram(Example("memory.ihx")).ok());
    uint64_t mainStart = 0;
    // The kind is compared as well as the name, so only a function called main is taken. Without a
    // match mainStart stays 0 and the next check stops the test.
    for (const vkernel::KSymbol* s : vkernel::Program().Symbols())
        if (s->name == "main" && s->kind == kDkFunctionSymbol) mainStart = s->address;
    ASSERT_NE(mainStart, 0u);
    StandAt(mainStart);
    std::vector<DkCVariableSymbol> locals, visible;
    DkExecutionContext().GetFrameVariables(locals);
    DkExecutionContext().GetFrameVariables2(visible);
    const std::vector<std::string> localNames = Names(locals);
    // Makes sure the first form found real locals; with an empty list the comparison below would
    // show only the static.
    EXPECT_NE(std::find(localNames.begin(), localNames.end(), "k"), localNames.end());
    std::vector<std::string> expected = localNames;
    // Statics follow the locals, so the order is part of what is checked.
    expected.push_back("__xinit_x_table");
    EXPECT_EQ(Names(visible), expected);
}

TEST_F(Frames, NamedValuesAreTheLocalsAsReadNow) {
    LOAD_CALLS_OR_SKIP();
    StandAt(LineStart(5));
    Model().SetMemory(vkernel::kZoneIdata, 7, {9});  // fib's n lives in R7 of bank 0
    {
        // Names start with one entry and values with none, so both calls append but their indexes
        // differ: n is names[1] while its value is values[0]. The answer 1 counts what was added.
        std::vector<std::string> names{"kept"};
        std::vector<DkValue> values;
        EXPECT_EQ(DkExecutionContext().GetNamedValues(names, values), 1);
        EXPECT_EQ(names, (std::vector<std::string>{"kept", "n"}));
        ASSERT_EQ(values.size(), 1u);
        int64_t n = 0;
        EXPECT_TRUE(values[0].GetInt64(&n));
        EXPECT_EQ(n, 9);
    }
    {
        // apply's locals: the registers are unread here, so their values are
        // empty, but every local is named.
        StandAt(LineStart(13));
        std::vector<std::string> names;
        std::vector<DkValue> values;
        EXPECT_EQ(DkExecutionContext().GetNamedValues(names, values), 3);
        EXPECT_EQ(names, (std::vector<std::string>{"v", "times", "f"}));
        EXPECT_EQ(values.size(), 3u);
        EXPECT_FALSE(values[0].GetInt64(nullptr));
    }
    Model().SetPc({vkernel::kZoneIdata, 0, 0x10});
    std::vector<std::string> names;
    std::vector<DkValue> values;
    EXPECT_EQ(DkExecutionContext().GetNamedValues(names, values), 0);
    EXPECT_TRUE(names.empty());
}

// Slots as a kernel may answer them, for the client's side alone.
int g_rangesFreed = 0;
// The records pair up as start and end: 3:1 to 4:2 makes one range, and the third has no partner.
// The array is static because the caller reads it after the return, and each call allocates new
// texts for it.
int OddRanges(DkHandle, int* count, DkCodeRangeSourceRecord** array) {
    static DkCodeRangeSourceRecord records[3];
    auto& k = vkernel::SubstituteKernel::Instance();
    records[0] = {3, 1, k.AllocText("a.c")};
    records[1] = {4, 2, k.AllocText("a.c")};
    records[2] = {9, 9, k.AllocText("stray.c")};
    *count = 3;
    *array = records;
    return 7;
}
// Only counts, as the array handed out is static and must not be freed.
void CountRangesFreed(DkCodeRangeSourceRecord*) { ++g_rangesFreed; }

TEST_F(Frames, AnOddEndIsHandedBackAndAnyRankAboveOneReadsAsTwo) {
    using K = DkKernelFunctions_1;
    // The cast hides the signature from the compiler, so the replacement must take exactly the
    // parameters the client passes to this slot.
    k().SetSlot(K::kGetContextSourceRanges, reinterpret_cast<K::Slot>(&OddRanges));
    k().SetSlot(K::kFreeContextSourceRanges, reinterpret_cast<K::Slot>(&CountRangesFreed));
    g_rangesFreed = 0;
    std::vector<DkSourceRange> ranges;
    EXPECT_EQ(DkCurrentContext().GetSourceRanges(ranges), 2);
    // Three records give one range; the unpaired one adds nothing, though its text must still be
    // freed.
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].GetStart().GetLine(), 3u);
    EXPECT_EQ(ranges[0].GetStart().GetColumn(), 1u);
    EXPECT_EQ(ranges[0].GetEnd().GetLine(), 4u);
    EXPECT_EQ(ranges[0].GetEnd().GetColumn(), 2u);
    EXPECT_EQ(g_rangesFreed, 1);
    // Fixture: all three texts went back through slot 20.
}

}  // namespace
