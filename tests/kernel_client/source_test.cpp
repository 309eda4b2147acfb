// Source positions and ranges, code ranges and blocks over the line table of
// the calls example, and the function-range walk.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_abi/dk_abi_user.h"
#include "kernel_client/dk_source.h"
#include "tests/kernel_client/user_fixture.h"

namespace {

using U = DkUserSlots;

// Checks how the kernel client turns source positions, source ranges, code ranges and blocks into
// kernel queries and reads the answers back. Expected addresses and function ends are looked up
// with CdbAddresses, CdbSymbolAddress and CdbSymbolEnd instead of being written as numbers. Tests
// of program code load the calls example first and skip without it, while the position and text
// tests need no program. Two spies sit in kernel slots to watch arguments and releases; they keep
// what they saw in static members, so a test must reset or overwrite these before it reads them.
class SourcePositions : public UserFixture {};

// Equality takes in the file while the ordering looks at line and column alone, so two positions
// in different files can be neither equal, less nor greater.
TEST_F(SourcePositions, PositionsOrderByLineThenColumnAndCompareEqualOnlyInOneFile) {
    struct Case {
        DkSourcePosition a, b;
        bool equal, less, greater;
    } cases[] = {
        {{"a.c", 7, 4}, {"a.c", 7, 4}, true, false, false},
        {{"a.c", 7, 4}, {"b.c", 7, 4}, false, false, false},  // other file: unordered, not equal
        {{"a.c", 6, 9}, {"a.c", 7, 1}, false, true, false},   // the line decides first
        {{"b.c", 6, 9}, {"a.c", 7, 1}, false, true, false},   // across files too
        {{"a.c", 7, 1}, {"a.c", 7, 2}, false, true, false},
        {{"a.c", 7, 4294967295u}, {"a.c", 7, 1}, false, false, true},  // columns are unsigned
        {{"a.c", 4294967295u, 0}, {"a.c", 1, 0}, false, false, true},
        {{"", 0, 0}, DkSourcePosition(), true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.GetFile() + ":" + std::to_string(c.a.GetLine()) + "." + std::to_string(c.a.GetColumn()) +
                     " vs " + c.b.GetFile() + ":" + std::to_string(c.b.GetLine()) + "." +
                     std::to_string(c.b.GetColumn()));
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
        EXPECT_EQ(c.a < c.b, c.less);
        EXPECT_EQ(c.a > c.b, c.greater);
        // Both <= and >= are the negation of the opposite strict test. For a.c 7.4 against b.c 7.4
        // both hold although == does not, so a <= b together with b <= a does not prove equality.
        EXPECT_EQ(c.a <= c.b, !c.greater);
        EXPECT_EQ(c.a >= c.b, !c.less);
        EXPECT_EQ(c.b < c.a, c.greater) << "the mirror ordering";
    }
}

TEST_F(SourcePositions, CopiesShareTheBoxAndAssignmentKeepsBothSidesValid) {
    DkSourcePosition a("x.c", 3, 1);
    DkSourcePosition b = a;
    // a and b come from one position here. A self-assignment that miscounted the holders would
    // show once b moves to another position and a must still read x.c.
    a = a;
    b = DkSourcePosition("y.c", 9, 2);
    EXPECT_EQ(a.GetFile(), "x.c");
    EXPECT_EQ(b.GetLine(), 9u);
    DkSourceRange r(a, b);
    DkSourceRange copy;
    copy = r;
    r = r;
    EXPECT_EQ(copy.GetStart(), a);
    EXPECT_EQ(copy.GetEnd().GetFile(), "y.c");
}

// Slot 219 spy: the arguments of the latest source-text read.
struct TextSpy {
    // Static because a kernel slot holds a plain function address, with no object to carry state.
    // The order is start line, start column, end line, end column.
    static inline int args[4];
    static inline std::string file;
    static char* Read(const char* f, int l0, int c0, int l1, int c1) {
        file = f;
        args[0] = l0, args[1] = c0, args[2] = l1, args[3] = c1;
        return vkernel::SubstituteKernel::Instance().AllocText("text");
    }
};

TEST_F(SourcePositions, RangeTextAsksForZeroBasedLinesAndCountsThem) {
    // The cast drops the signature, so the compiler can't check that Read matches what the client
    // calls through this slot; the two must be kept in step by hand.
    k().SetSlot(U::kGetSourceText, reinterpret_cast<DkKernelFunctions_1::Slot>(&TextSpy::Read));
    DkSourceRange range(DkSourcePosition("m.c", 3, 5), DkSourcePosition("other.c", 5, 2));
    std::string text;
    EXPECT_EQ(range.GetText(text), 3);
    EXPECT_EQ(text, "text");
    EXPECT_EQ(TextSpy::file, "m.c") << "the start's file only";
    // Each number goes out one lower than it was given: 3.5 becomes 2,4 and 5.2 becomes 4,1.
    EXPECT_EQ((std::vector<int>(TextSpy::args, TextSpy::args + 4)), (std::vector<int>{2, 4, 4, 1}));
    EXPECT_EQ(range.GetLineText(text), 3);
    // For whole lines the columns 5 and 2 are dropped and -1 goes out for both, while the lines
    // stay 2 and 4.
    EXPECT_EQ((std::vector<int>(TextSpy::args, TextSpy::args + 4)), (std::vector<int>{2, -1, 4, -1}));
}

TEST_F(SourcePositions, RangeTextComesFromTheSourceFile) {
    Sources().SetSourceText("s.c", "one\ntwo three\nfour\n");
    DkSourceRange range(DkSourcePosition("s.c", 2, 5), DkSourcePosition("s.c", 3, 2));
    std::string text;
    EXPECT_EQ(range.GetText(text), 2);
    EXPECT_EQ(text, "three\nfo");
    EXPECT_EQ(range.GetLineText(text), 2);
    // Whole lines keep the break between them but not the one after the last line.
    EXPECT_EQ(text, "two three\nfour");
}

TEST_F(SourcePositions, CodeRangesAtAPositionFollowTheLineTable) {
    LOAD_CALLS_OR_SKIP();
    const std::vector<uint64_t> expected = CdbAddresses("calls.c", 6);
    ASSERT_EQ(expected.size(), 1u);
    std::vector<DkCodeRange> ranges;
    ASSERT_EQ(DkGetCodeRangesAtPosition(DkSourcePosition("calls.c", 6, 0), ranges), 0);
    ASSERT_EQ(ranges.size(), 1u);
    const DkCodeRange& r = ranges[0];
    EXPECT_EQ(r.GetKind(), 2);
    EXPECT_EQ(r.GetLocation(), DkLocation(vkernel::kZoneCode, expected[0]));
    EXPECT_EQ(r.GetFunction().GetQualifiedName(), "fib");
    DkSourceRange source;
    ASSERT_TRUE(r.GetSourceRange(source));
    EXPECT_EQ(source.GetStart(), DkSourcePosition("calls.c", 6, 0));
    EXPECT_EQ(source.GetEnd().GetLine(), 6u);

    // Cleared so that the check below shows nothing was added. A line without code is a successful
    // query with an empty answer, so callers must look at the vector as well as the result.
    ranges.clear();
    EXPECT_EQ(DkGetCodeRangesAtPosition(DkSourcePosition("calls.c", 3, 0), ranges), 0);
    EXPECT_TRUE(ranges.empty()) << "line 3 has no code";
}

TEST_F(SourcePositions, CodeRangesAndBlocksAtALocation) {
    LOAD_CALLS_OR_SKIP();
    const uint64_t line6 = CdbAddresses("calls.c", 6).at(0);
    uint64_t fib = 0;
    ASSERT_TRUE(CdbSymbolAddress("fib", fib));
    std::vector<DkCodeRange> ranges;
    ASSERT_EQ(DkGetCodeRangesAtLocation(DkLocation(vkernel::kZoneCode, line6 + 1), ranges), 0);
    ASSERT_EQ(ranges.size(), 2u) << "the line's range and the function's";
    EXPECT_EQ(ranges[0].GetLocation().GetAddress(), line6);
    EXPECT_EQ(ranges[1].GetKind(), 1);
    EXPECT_EQ(ranges[1].GetLocation().GetAddress(), fib);
    DkSourceRange body;
    ASSERT_TRUE(ranges[1].GetSourceRange(body));
    EXPECT_EQ(body.GetStart().GetLine(), 4u);
    EXPECT_EQ(body.GetEnd().GetLine(), 7u);

    std::vector<DkBlock> blocks;
    ASSERT_EQ(DkGetBlocksAtLocation(DkLocation(vkernel::kZoneCode, line6), blocks), 0);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].GetCodeRange().GetFunction().GetQualifiedName(), "fib");

    // A query the kernel refuses leaves what the caller had.
    std::vector<DkCodeRange> kept(1);
    // The same number in the XDATA zone is no code address and gets a nonzero result. The vector
    // starts with one blank entry so that clearing it too early would show.
    EXPECT_NE(DkGetCodeRangesAtLocation(DkLocation(vkernel::kZoneXdata, line6), kept), 0);
    EXPECT_EQ(kept.size(), 1u);
    std::vector<DkBlock> keptBlocks(2);
    EXPECT_NE(DkGetBlocksAtLocation(DkLocation(vkernel::kZoneXdata, 0), keptBlocks), 0);
    EXPECT_EQ(keptBlocks.size(), 2u);
}

// Slot 202 spy: how often each code-range handle is released.
struct ReleaseSpy {
    static inline std::vector<DkHandle> released;
    static inline DkKernelFunctions_1::Slot inner = nullptr;
    // Notes the handle and passes the call on; without the forward the kernel's own release would
    // not run and the outstanding texts could not return to 0.
    static void Release(DkHandle h) {
        released.push_back(h);
        reinterpret_cast<U::ReleaseCodeRange>(inner)(h);
    }
};

TEST_F(SourcePositions, TheLastCopyOfACodeRangeReleasesItsHandleOnceAndItsTexts) {
    LOAD_CALLS_OR_SKIP();
    ReleaseSpy::released.clear();
    // Read before SetSlot: afterwards the slot holds Release itself, and its forwarding call would
    // recurse without end.
    ReleaseSpy::inner = k().Table()->slot[U::kReleaseCodeRange];
    k().SetSlot(U::kReleaseCodeRange, reinterpret_cast<DkKernelFunctions_1::Slot>(&ReleaseSpy::Release));
    DkHandle handle = nullptr;
    {
        std::vector<DkCodeRange> ranges;
        ASSERT_EQ(DkGetCodeRangesAtPosition(DkSourcePosition("calls.c", 5, 0), ranges), 0);
        ASSERT_EQ(ranges.size(), 1u);
        handle = ranges[0].GetHandle();
        EXPECT_EQ(k().OutstandingTexts(), 2) << "both file texts of the record";
        // The holders are first ranges[0] and a, then b as well. The clear leaves a and b, and
        // assigning a blank range leaves b alone; none of these steps may release the handle.
        DkCodeRange a = ranges[0];
        DkCodeRange b;
        b = a;
        ranges.clear();
        a = DkCodeRange();
        EXPECT_TRUE(ReleaseSpy::released.empty()) << "b still holds it";
        EXPECT_EQ(b.GetHandle(), handle);
    }
    // The end of the block destroyed b, the last holder, so one release must have arrived, and no
    // second one for a handle already given back.
    ASSERT_EQ(ReleaseSpy::released.size(), 1u);
    EXPECT_EQ(ReleaseSpy::released[0], handle);
    EXPECT_EQ(k().OutstandingTexts(), 0);
}

TEST_F(SourcePositions, FunctionRangesWalkEveryFunctionInAddressOrder) {
    std::vector<DkFunctionRange> none;
    EXPECT_EQ(DkGetFunctionRanges(none), 0) << "no program: the first call answers 0";
    LOAD_CALLS_OR_SKIP();
    std::vector<DkFunctionRange> ranges(1);  // entries already there count too
    // The result is the size of the vector, not the number added: one blank entry plus six
    // functions gives 7. The walk appends, so the loop starts at index 1.
    EXPECT_EQ(DkGetFunctionRanges(ranges), 7);
    std::vector<std::string> names;
    for (size_t i = 1; i < ranges.size(); ++i) {
        ASSERT_EQ(ranges[i].functions.size(), 1u);
        names.push_back(ranges[i].functions[0].GetQualifiedName());
        uint64_t address = 0;
        ASSERT_TRUE(CdbSymbolAddress(names.back(), address));
        EXPECT_EQ(ranges[i].start, DkLocation(vkernel::kZoneCode, address));
        // Half-open: the end is the first address after the function.
        EXPECT_GT(ranges[i].end.GetAddress(), address);
        uint64_t last = 0;
        ASSERT_TRUE(CdbSymbolEnd(names.back(), last));
        // CdbSymbolEnd gives the function's last address, so the exclusive end is one more.
        EXPECT_EQ(ranges[i].end.GetAddress(), last + 1);
        // Entry 1 follows the blank entry, so comparing starts with entry 2. Gaps between
        // functions would pass; overlaps or a wrong order would not.
        if (i > 1) {
            EXPECT_GE(ranges[i].start.GetAddress(), ranges[i - 1].end.GetAddress());
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"fib", "twice", "inc", "apply", "done", "main"}));
}

TEST_F(SourcePositions, FurtherCodeRangeQueries) {
    LOAD_CALLS_OR_SKIP();
    std::vector<DkCodeRange> ranges;
    ASSERT_EQ(DkGetCodeRangesAtPosition(DkSourcePosition("calls.c", 5, 0), ranges), 0);
    ASSERT_EQ(ranges.size(), 1u);
    const DkCodeRange parent = ranges[0].GetParentRange();
    EXPECT_EQ(parent.GetKind(), 1);
    std::vector<DkCodeRange> lines;
    EXPECT_EQ(parent.GetSubRanges(lines), 4) << "lines 4 to 7 of fib";
    DkLocation next;
    // The following range is the return value and its start comes back through next; the two must
    // agree.
    const DkCodeRange following = ranges[0].GetNextRange(next);
    EXPECT_EQ(next.GetAddress(), CdbAddresses("calls.c", 6).at(0));
    EXPECT_EQ(following.GetLocation(), next);
    EXPECT_EQ(ranges[0].GetFunctionSymbol().GetQualifiedName(), "fib");
    EXPECT_EQ(ranges[0].GetAsmLabelSymbol().GetHandle(), nullptr);
    EXPECT_EQ(ranges[0].GetBlock().GetCodeRange().GetKind(), 1);
    EXPECT_EQ(DkCodeRange().GetKind(), 0) << "no handle, no information";
}

// twice is one line long: SDCC writes its record at its entry and again at
// its end, and the debug file keeps the end. Its function range still has
// its file and its line.
TEST_F(SourcePositions, AOneLineFunctionsRangeHasItsFileAndLine) {
    LOAD_CALLS_OR_SKIP();
    std::vector<DkCodeRange> ranges;
    ASSERT_EQ(DkGetCodeRangesAtPosition(DkSourcePosition("calls.c", 9, 0), ranges), 0);
    ASSERT_EQ(ranges.size(), 1u);
    // The look-up by position yields the line's range, so the function's range is reached through
    // its parent.
    const DkCodeRange function = ranges[0].GetParentRange();
    ASSERT_EQ(function.GetKind(), 1);
    EXPECT_EQ(function.GetFunctionSymbol().GetQualifiedName(), "twice");
    DkSourceRange lines;
    ASSERT_TRUE(function.GetSourceRange(lines));
    EXPECT_EQ(lines.GetStart().GetFile(), "calls.c");
    EXPECT_EQ(lines.GetStart().GetLine(), 9u);
    EXPECT_EQ(lines.GetEnd().GetLine(), 9u);
}

// main's opening line 22 and its first statement's line 23 start at main's
// entry: every range of the code there names line 23, while the function
// range starts at line 22 and line 22 still leads to main's entry.
TEST_F(SourcePositions, WhereLinesStartTogetherTheCodeIsTheLastLines) {
    LOAD_CALLS_OR_SKIP();
    uint64_t main = 0, done = 0;
    ASSERT_TRUE(CdbSymbolAddress("main", main) && CdbSymbolAddress("done", done));
    ASSERT_EQ(CdbAddresses("calls.c", 22), std::vector<uint64_t>{main});
    ASSERT_EQ(CdbAddresses("calls.c", 23), std::vector<uint64_t>{main});
    // Answers 0 when a range has no source, which matches none of the expected lines, so a missing
    // source fails the comparison.
    auto lineOf = [](const DkCodeRange& r) {
        DkSourceRange source;
        return r.GetSourceRange(source) ? source.GetStart().GetLine() : 0u;
    };

    std::vector<DkCodeRange> ranges;
    ASSERT_EQ(DkGetCodeRangesAtLocation(DkLocation(vkernel::kZoneCode, main + 1), ranges), 0);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].GetLocation().GetAddress(), main);
    EXPECT_EQ(lineOf(ranges[0]), 23u);
    EXPECT_EQ(ranges[1].GetKind(), 1);
    EXPECT_EQ(lineOf(ranges[1]), 22u) << "the function starts at its opening line";

    std::vector<DkCodeRange> lines;
    // Walking down from the function must follow the same rule as the look-up by address. The
    // assertion also guards the use of lines[0].
    ASSERT_GT(ranges[1].GetSubRanges(lines), 0);
    EXPECT_EQ(lines[0].GetLocation().GetAddress(), main);
    EXPECT_EQ(lineOf(lines[0]), 23u);

    std::vector<DkCodeRange> atDone;
    ASSERT_EQ(DkGetCodeRangesAtLocation(DkLocation(vkernel::kZoneCode, done), atDone), 0);
    ASSERT_FALSE(atDone.empty());
    // Needed for the next step: with done ending right before main, the range after done's is
    // main's first, so GetNextRange is tested across a function boundary.
    ASSERT_EQ(done + 1, main) << "done's one instruction lies right before main";
    DkLocation next;
    const DkCodeRange following = atDone[0].GetNextRange(next);
    EXPECT_EQ(next.GetAddress(), main);
    EXPECT_EQ(lineOf(following), 23u);

    std::vector<DkCodeRange> byLine;
    ASSERT_EQ(DkGetCodeRangesAtPosition(DkSourcePosition("calls.c", 22, 0), byLine), 0);
    ASSERT_EQ(byLine.size(), 1u);
    EXPECT_EQ(byLine[0].GetLocation().GetAddress(), main);
    EXPECT_EQ(lineOf(byLine[0]), 22u) << "the line asked for";
}

}  // namespace
