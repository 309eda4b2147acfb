// User locations: the module's DkUle values over the kernel's records, and
// each text syntax resolved over the calls example against what its .cdb
// says.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_abi/dk_abi_user.h"
#include "kernel_client/dk_ule.h"
#include "kernel_client/dk_value.h"
#include "tests/kernel_client/user_fixture.h"

namespace {

using U = DkUserSlots;
using vkernel::kZoneCode;
using vkernel::kZoneIdata;
using vkernel::kZoneXdata;

class UserLocations : public UserFixture {
protected:
    // Keeps the order of the addresses. CdbAddresses returns them ascending and without
    // duplicates, so a comparison with this result also demands that order from GetLocations.
    static std::vector<DkLocation> CodeAt(const std::vector<uint64_t>& addresses) {
        std::vector<DkLocation> out;
        for (uint64_t a : addresses) out.emplace_back(kZoneCode, a);
        return out;
    }
};

TEST_F(UserLocations, EachSyntaxResolvesToWhatTheDebugFileGives) {
    LOAD_CALLS_OR_SKIP();
    uint64_t fib = 0, resultFib = 0;
    ASSERT_TRUE(CdbSymbolAddress("fib", fib));
    ASSERT_TRUE(CdbSymbolAddress("result_fib", resultFib));
    // The data flag becomes DkMakeUle's second argument and decides how a text without a zone is
    // read: "0x40" with false is an address in CODE. A text such as "CODE:0x0073" names its zone
    // itself.
    struct Case {
        std::string text;
        bool data;
        int kind;
        std::vector<DkLocation> locations;
        uint32_t size;
        std::string shortText;
    } cases[] = {
        {"calls.c:6", false, kDkSourceUle, CodeAt(CdbAddresses("calls.c", 6)), 1, "calls.c:6"},
        {"calls.c:13", false, kDkSourceUle, CodeAt(CdbAddresses("calls.c", 13)), 1, "calls.c:13"},
        {"  calls.c:23.9 ", false, kDkSourceUle, CodeAt(CdbAddresses("calls.c", 23)), 1, "calls.c:23.9"},
        {"/elsewhere/calls.c:22", false, kDkSourceUle, CodeAt(CdbAddresses("calls.c", 22)), 1,
         "/elsewhere/calls.c:22"},
        {"CODE:0x0073", false, kDkAbsoluteUle, {DkLocation(kZoneCode, 0x73)}, 1, "CODE:0x0073"},
        {"XDATA:4096", true, kDkAbsoluteUle, {DkLocation(kZoneXdata, 0x1000)}, 1, "XDATA:0x1000"},
        {"fib", false, kDkExpressionUle, {DkLocation(kZoneCode, fib)}, 1, "fib"},
        {"result_fib", true, kDkExpressionUle, {DkLocation(kZoneIdata, resultFib)}, 2, "result_fib"},
        {"&result_apply", true, kDkExpressionUle, {}, 1, "&result_apply"},
        {"0x40", false, kDkExpressionUle, {DkLocation(kZoneCode, 0x40)}, 1, "0x40"},
    };
    // Completes the "&result_apply" row, which the table leaves without locations. The index 8
    // counts rows from 0, so a row inserted before it must move the index too.
    uint64_t resultApply = 0;
    ASSERT_TRUE(CdbSymbolAddress("result_apply", resultApply));
    cases[8].locations = {DkLocation(kZoneIdata, resultApply)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // An empty expectation would match a location that resolved to nothing, and the case would
        // pass without testing anything.
        ASSERT_FALSE(c.locations.empty());
        // Starting from old text shows that a successful call clears the error string.
        std::string error = "stale";
        DkUle ule = DkMakeUle(c.text, c.data, 1, &error);
        ASSERT_NE(ule.GetHandle(), nullptr) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(ule.GetKind(), c.kind);
        EXPECT_EQ(ule.GetLocations(0), c.locations);
        EXPECT_EQ(ule.GetSize(), c.size);
        // The call passes size 1, yet result_fib reports 2 and still counts as automatic: a 1
        // passed here does not fix the size.
        EXPECT_TRUE(ule.IsAutoSize());
        EXPECT_EQ(ule.GetText(), c.shortText);
        // The short text reads back as the same location.
        EXPECT_EQ(DkMakeUle(ule.GetText(), c.data, 1, nullptr).GetLocations(0), c.locations);
    }
}

TEST_F(UserLocations, ALineWithoutCodeStandsForNoLocation) {
    LOAD_CALLS_OR_SKIP();
    ASSERT_TRUE(CdbAddresses("calls.c", 3).empty()) << "line 3 is blank";
    DkUle ule = DkMakeUle("calls.c:3", false, 1, nullptr);
    ASSERT_NE(ule.GetHandle(), nullptr) << "the text is good, only the line has no code";
    EXPECT_TRUE(ule.GetLocations(0).empty());
    EXPECT_TRUE(DkMakeUle("calls.c:9999", false, 1, nullptr).GetLocations(0).empty());
}

TEST_F(UserLocations, AnExpressionLocationFollowsItsValue) {
    LOAD_CALLS_OR_SKIP();
    uint64_t depth = 0;
    ASSERT_TRUE(CdbSymbolAddress("depth", depth));
    // Arithmetic on an address evaluates the variable, so the target answers.
    k().Target().SetMemory(kZoneIdata, depth, {0x12});
    // The conversion is made on a temporary. Its result holds a handle of its own, so it stays
    // valid after the temporary is gone.
    DkExpressionUle ule = DkMakeUle("&depth + 1", true, 1, nullptr).ToExpressionUle();
    ASSERT_NE(ule.GetHandle(), nullptr);
    // The 1 is added to the address, not to the stored 0x12: with depth at 0x30 the location would
    // be 0x31.
    EXPECT_EQ(ule.GetLocation(), DkLocation(kZoneIdata, depth + 1));
    EXPECT_EQ(ule.GetLocations(0), std::vector<DkLocation>{DkLocation(kZoneIdata, depth + 1)});
    DkValue value;
    ASSERT_EQ(ule.GetValue(value), 0);
    DkLocation where;
    ASSERT_TRUE(value.GetLocation(&where));
    EXPECT_EQ(where, DkLocation(kZoneIdata, depth + 1));

    // A code location through a variable takes the address it holds.
    DkUle through = DkMakeUle("depth", false, 1, nullptr);
    // Without the ampersand the expression yields depth's content, the 0x12 written above, and the
    // false flag places that number in CODE.
    EXPECT_EQ(through.GetLocations(0), std::vector<DkLocation>{DkLocation(kZoneCode, 0x12)});

    // In a zone a number is an address there and an expression keeps its own.
    DkUle inZone = DkMakeUleInZone("0x20", DkZone(kZoneXdata), 1, nullptr);
    EXPECT_EQ(inZone.GetKind(), kDkAbsoluteUle);
    EXPECT_EQ(inZone.GetLocations(0), std::vector<DkLocation>{DkLocation(kZoneXdata, 0x20)});
    DkUle sum = DkMakeUleInZone("0x20 + 2", DkZone(kZoneXdata), 1, nullptr);
    EXPECT_EQ(sum.GetKind(), kDkExpressionUle);
    // 0x20 + 2 is 0x22; neither number names a zone, so the one passed in applies.
    EXPECT_EQ(sum.GetLocations(0), std::vector<DkLocation>{DkLocation(kZoneXdata, 0x22)});
    // The zone is part of the full text, so the text can be read back later without a zone
    // argument.
    EXPECT_EQ(sum.GetFullText(), "0x20 + 2 in XDATA");
}

TEST_F(UserLocations, ABadTextGivesNoHandleAndTheKernelsReason) {
    LOAD_CALLS_OR_SKIP();
    const char* bad[] = {"", "1 +", "CODE:0xZZ", "CODE:0x10000", "calls.c:0", "no_such_symbol", "fib(", "IDATA:-1"};
    // Taken before the failing calls and compared after them, so a record left behind by a
    // rejected text shows up.
    const int before = Ules().LiveHandles();
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        std::string error;
        DkUle ule = DkMakeUle(text, false, 1, &error);
        EXPECT_EQ(ule.GetHandle(), nullptr);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(DkMakeUle(text, false, 1, nullptr).GetHandle(), nullptr) << "without an error string too";
    }
    std::string error;
    // 0x100 is 256, one past the last address an eight-bit number can give.
    EXPECT_EQ(DkMakeUleInZone("0x100", DkZone(kZoneIdata), 1, &error).GetHandle(), nullptr);
    EXPECT_NE(error.find("outside"), std::string::npos) << error;
    EXPECT_EQ(Ules().LiveHandles(), before);
}

TEST_F(UserLocations, KindsMapAndConversionsCopyOnlyTheirOwnKind) {
    DkUle source(DkSourceUle(DkSourcePosition("m.c", 4, 0)));
    DkUle absolute(DkAbsoluteUle(DkLocation(kZoneCode, 0x10), 0));
    DkUle expression = DkMakeUle("0x40", false, 1, nullptr);
    EXPECT_EQ(source.GetKind(), kDkSourceUle);
    EXPECT_EQ(absolute.GetKind(), kDkAbsoluteUle) << "kernel kind 1";
    EXPECT_EQ(expression.GetKind(), kDkExpressionUle) << "kernel kind 2";
    // A conversion to another kind gives an object without a handle instead of an error, so
    // callers must check GetHandle before using the result.
    EXPECT_EQ(source.ToAbsoluteUle().GetHandle(), nullptr);
    EXPECT_EQ(absolute.ToExpressionUle().GetHandle(), nullptr);
    EXPECT_EQ(expression.ToSourceUle().GetHandle(), nullptr);
    EXPECT_EQ(DkUle().ToSourceUle().GetHandle(), nullptr);
    DkSourceUle s = source.ToSourceUle();
    ASSERT_NE(s.GetHandle(), nullptr);
    EXPECT_NE(s.GetHandle(), source.GetHandle()) << "a copy of its own";
    EXPECT_EQ(s.GetPosition(), DkSourcePosition("m.c", 4, 0));
    EXPECT_EQ(absolute.ToAbsoluteUle().GetText(), "CODE:0x0010");
}

TEST_F(UserLocations, AbsoluteSizesAboveOneAreExplicit) {
    // A size of 1 leaves the location automatic, while 4 is kept as an explicit size.
    DkAbsoluteUle one(DkLocation(kZoneXdata, 0x10), 1);
    DkAbsoluteUle four(DkLocation(kZoneXdata, 0x10), 4);
    EXPECT_TRUE(one.IsAutoSize());
    EXPECT_EQ(one.GetSize(), 1u);
    EXPECT_FALSE(four.IsAutoSize());
    EXPECT_EQ(four.GetSize(), 4u);
    // The automatic size can still be asked for while the explicit 4 is in force; SetAutoSize
    // below returns to it.
    EXPECT_EQ(four.GetAutoSize(), 1u);
    four.SetAutoSize();
    EXPECT_TRUE(four.IsAutoSize());
    four.SetSize(2);
    EXPECT_EQ(four.GetFullText(), "XDATA:0x0010, size 2");
}

TEST_F(UserLocations, CopiesAreIndependentValues) {
    const int before = Ules().LiveHandles();
    {
        DkAbsoluteUle first(DkLocation(kZoneXdata, 0x30), 0);
        {
            // The copy has its own kernel handle, so destroying it at the end of this block cannot
            // release the record that first still uses.
            DkAbsoluteUle copy(first);
            EXPECT_NE(copy.GetHandle(), first.GetHandle());
            copy.SetSize(8);
            EXPECT_TRUE(first.IsAutoSize()) << "a change to the copy stays in the copy";
        }
        EXPECT_EQ(first.GetText(), "XDATA:0x0030") << "the copy is gone, the first still works";
        EXPECT_EQ(first.GetLocations(0), std::vector<DkLocation>{DkLocation(kZoneXdata, 0x30)});
    }
    EXPECT_EQ(Ules().LiveHandles(), before) << "every handle released";
}

TEST_F(UserLocations, AssignmentToItselfKeepsTheRecord) {
    DkUle ule(DkAbsoluteUle(DkLocation(kZoneCode, 0x44), 0));
    // Assigning through the reference makes source and target the same object. An assignment that
    // released the old record before copying would then copy from a released handle, and the text
    // and locations below would be lost.
    const DkUle& alias = ule;
    ule = alias;
    EXPECT_EQ(ule.GetText(), "CODE:0x0044");
    EXPECT_EQ(ule.GetLocations(0), std::vector<DkLocation>{DkLocation(kZoneCode, 0x44)});
    DkUle other = DkMakeUle("CODE:0x10", false, 1, nullptr);
    // Both values already hold a record, so the assignment should add one and release one, leaving
    // the count as it is.
    const int live = Ules().LiveHandles();
    ule = other;
    EXPECT_EQ(Ules().LiveHandles(), live) << "the old record released, a copy taken";
    EXPECT_EQ(ule.GetText(), "CODE:0x0010");
    ule = DkUle();
    EXPECT_EQ(ule.GetHandle(), nullptr);
}

// Slots 235 and 242 spied: a kernel that answers no locations, or a count
// without an array.
struct LocationSpy {
    // Kernel slots are plain function pointers without a context argument, so the spy's answers
    // and its counter have to be static. They keep their values between calls and must be set for
    // each case.
    static inline int count = 0;
    static inline bool withArray = false;
    static inline int frees = 0;
    static inline DkLocationRecord record{3, 0, 0x99};
    static int Get(DkHandle, DkLocationRecord** array, uint8_t) {
        *array = withArray ? &record : nullptr;
        return count;
    }
    // The array handed out is the static record above, so this only counts the call and must not
    // delete anything.
    static void Free(DkLocationRecord*) { ++frees; }
};

TEST_F(UserLocations, LocationCountsTheKernelCannotBackAreNone) {
    // Only these two slots are replaced, so DkMakeUle below still gets a real handle from the
    // kernel. The cast hides the signature, which must therefore match what the module calls.
    k().SetSlot(U::kGetUleLocations, reinterpret_cast<DkKernelFunctions_1::Slot>(&LocationSpy::Get));
    k().SetSlot(U::kFreeLocationArray, reinterpret_cast<DkKernelFunctions_1::Slot>(&LocationSpy::Free));
    DkUle ule = DkMakeUle("CODE:0x10", false, 1, nullptr);
    // An array is read and freed only when it exists and the count is positive. {1, true} gives
    // one location and one free; {3, false} gives none, since there is nothing to read; {0, true}
    // gives none and no free either.
    struct Case {
        int count;
        bool array;
        size_t size;
        int frees;
    } cases[] = {{0, false, 0, 0}, {0, true, 0, 0}, {3, false, 0, 0}, {-2, false, 0, 0}, {1, true, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        LocationSpy::count = c.count;
        LocationSpy::withArray = c.array;
        LocationSpy::frees = 0;
        const std::vector<DkLocation> found = ule.GetLocations(0);
        EXPECT_EQ(found.size(), c.size);
        EXPECT_EQ(LocationSpy::frees, c.frees);
    }
}

TEST_F(UserLocations, FunctionScopeRestrictsASourceLocation) {
    LOAD_CALLS_OR_SKIP();
    DkSourceUle ule = DkMakeUle("calls.c:6", false, 1, nullptr).ToSourceUle();
    ASSERT_NE(ule.GetHandle(), nullptr);
    std::string scope = "stale";
    // Without a scope the call answers false and also empties the string, so old text cannot pass
    // for a scope.
    EXPECT_FALSE(ule.GetFunctionScope(scope));
    EXPECT_EQ(scope, "");
    EXPECT_FALSE(ule.SetFunctionScope("no_such_function"));
    EXPECT_TRUE(ule.SetFunctionScope(DkLookupFunctionSymbol("fib")));
    ASSERT_TRUE(ule.GetFunctionScope(scope));
    EXPECT_EQ(scope, "fib");
    EXPECT_EQ(ule.GetFunctionScopeSymbol().GetQualifiedName(), "fib");
    EXPECT_EQ(ule.GetLocations(0), CodeAt(CdbAddresses("calls.c", 6)));
    EXPECT_EQ(ule.GetFullText(), "calls.c:6 in fib");
    ule.SetSize(2);

    // A new position modelled on it keeps its size and scope.
    DkSourceUle moved(ule, DkSourcePosition("calls.c", 5, 0));
    EXPECT_EQ(moved.GetPosition(), DkSourcePosition("calls.c", 5, 0));
    EXPECT_EQ(moved.GetSize(), 2u);
    ASSERT_TRUE(moved.GetFunctionScope(scope));
    EXPECT_EQ(scope, "fib");

    EXPECT_TRUE(ule.SetFunctionScope("main"));
    EXPECT_TRUE(ule.GetLocations(0).empty()) << "main has no code on line 6";
    EXPECT_EQ(DkSplitSourceUle(moved).size(), 1u) << "one function: the location itself";
}

// Stored breakpoints keep the full text; it must parse back to the same
// location, scope and size.
TEST_F(UserLocations, FullTextsParseBackToTheSameLocation) {
    LOAD_CALLS_OR_SKIP();
    DkSourceUle scoped = DkMakeUle("calls.c:6", false, 1, nullptr).ToSourceUle();
    ASSERT_TRUE(scoped.SetFunctionScope("fib"));
    scoped.SetSize(2);
    DkUle data = DkMakeUleInZone("0x20 + 2", DkZone(kZoneXdata), 1, nullptr);
    ASSERT_NE(data.GetHandle(), nullptr);
    data.SetSize(3);
    // The zone is in the text, so the false data flag does not turn this into a code location.
    DkUle absolute = DkMakeUle("XDATA:0x10", false, 0, nullptr);
    absolute.SetSize(4);
    // Pointers keep the originals themselves under test; a vector of DkUle values would hold
    // copies.
    const std::vector<const DkUle*> originals = {&scoped, &data, &absolute};
    for (const DkUle* original : originals) {
        const std::string full = original->GetFullText();
        SCOPED_TRACE(full);
        std::string error;
        // Data flag and size are passed as false and 0, so all that differs must come from the
        // text: for the second original that is zone XDATA and size 3.
        const DkUle again = DkMakeUle(full, false, 0, &error);
        ASSERT_NE(again.GetHandle(), nullptr) << error;
        EXPECT_EQ(again.GetFullText(), full);
        EXPECT_EQ(again.GetSize(), original->GetSize());
        EXPECT_EQ(again.GetLocations(0), original->GetLocations(0));
    }
    EXPECT_EQ(scoped.GetFullText(), "calls.c:6 in fib, size 2");
    // Each text spoils one part: the function after "in", the zone after "in", a size of zero, a
    // size that is no number, and a missing location before the suffix.
    for (const char* bad : {"calls.c:6 in no_such_function", "result_fib in NOZONE", "calls.c:6, size 0",
                            "calls.c:6, size x", " in fib"}) {
        std::string error;
        EXPECT_EQ(DkMakeUle(bad, false, 0, &error).GetHandle(), nullptr) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

}  // namespace
