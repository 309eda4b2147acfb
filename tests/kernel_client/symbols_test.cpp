// Symbols and types of a loaded SDCC program as the module sees them through
// the kernel: look-up by name and kind, enumerations, symbols at an address,
// scope locations, values and the type queries.
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_symbol.h"
#include "kernel_client/dk_type.h"
#include "kernel_client/dk_value.h"
#include "platform/kernel/data_slots.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/process_reset.h"

namespace {

using S = DkDataSlots;

// Runs the module's symbol, type and value calls against the substitute kernel and compares names,
// locations and values with a known program. That program is either the built arith example, whose
// tests skip when it is absent, or a small debug text held in this file. The fixture resets the
// kernel before a test and wraps two of its slots with SlotSpy, which counts or records and then
// forwards to the kernel's own function. After the test it checks that symbol arrays, texts and
// type objects were handed back, so a leak fails the test that caused it.
const std::string kExamples = EXAMPLES_DIR;

// Tests by opening the file for reading, so a file that is there but can't be read counts as
// absent.
bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// Sorted, so that comparisons don't depend on the order in which the kernel lists symbols.
// Duplicates stay in and would show as a mismatch.
template <class Symbol>
std::vector<std::string> Names(const std::vector<Symbol>& symbols) {
    std::vector<std::string> names;
    for (const Symbol& s : symbols) names.push_back(s.GetQualifiedName());
    std::sort(names.begin(), names.end());
    return names;
}

// Calls into the symbol slots, counted by a wrapper around the kernel's own.
struct SlotSpy {
    // Static because slots hold plain function addresses and can't carry an object. SetUp sets
    // both counters back to 0, as they outlive a test.
    static inline int freeArrays = 0;
    static inline int symbolCalls = 0;
    // 0xFF is neither 0 nor 1, so either of those values here must have come in through Scope.
    static inline uint8_t scopeA = 0xFF, scopeB = 0xFF;
    // The kernel's own functions, saved by SetUp before the wrappers take their slots.
    static inline DkKernelFunctions_1::Slot freeArray = nullptr, scope = nullptr;
    // Forwards after counting; otherwise the kernel would still regard the array as outstanding
    // and TearDown would fail.
    static void FreeArray(DkHandle* array) {
        ++freeArrays;
        reinterpret_cast<S::FreeSymbolArray>(freeArray)(array);
    }
    // Records the two flags as the kernel receives them, after any change the module made on the
    // way.
    static int Scope(const DkLocationRecord* from, uint8_t a, uint8_t b, DkLocationRecord* out) {
        scopeA = a;
        scopeB = b;
        return reinterpret_cast<S::ScopeLocation>(scope)(from, a, b, out);
    }
    // Put into slots of differing signatures, so it neither reads arguments nor gives a result. It
    // fits only tests that expect no call at all, where a count above 0 is the failure.
    static void AnySymbolSlot() { ++symbolCalls; }
};

class Symbols : public ::testing::Test {
protected:
    // The order matters: reset first, then save the kernel's functions, then install the wrappers.
    // Saving after SetSlot would make each wrapper forward to itself.
    void SetUp() override {
        ASSERT_TRUE(ResetKernelProcess());
        SlotSpy::freeArrays = SlotSpy::symbolCalls = 0;
        SlotSpy::freeArray = k().Table()->slot[S::kFreeSymbolArray];
        SlotSpy::scope = k().Table()->slot[S::kScopeLocation];
        k().SetSlot(S::kFreeSymbolArray, reinterpret_cast<DkKernelFunctions_1::Slot>(&SlotSpy::FreeArray));
        k().SetSlot(S::kScopeLocation, reinterpret_cast<DkKernelFunctions_1::Slot>(&SlotSpy::Scope));
    }
    // Runs after the test body has ended, so its local symbols, values and type infos are already
    // destroyed and whatever is still counted here was leaked.
    void TearDown() override {
        EXPECT_TRUE(k().MissingSlotCalls().empty());
        EXPECT_EQ(vkernel::OutstandingSymbolArrays(), 0) << "every array handed back";
        EXPECT_EQ(k().OutstandingTexts(), 0);
        EXPECT_EQ(vkernel::LiveTypeObjects(), 0);
    }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
    // The arith example: three functions, locals in IDATA, arrays in XDATA.
    bool LoadArith() {
        // Returns false just for a missing file, which leads to a skip. A file that loads with
        // problems is a test failure instead; the problem text is read only when the check fails,
        // so an empty list is not touched.
        const std::string path = kExamples + "/arith.ihx";
        if (!Exists(path)) return false;
        vkernel::LoadReport report = vkernel::LoadProgram(path);
        EXPECT_TRUE(report.ok()) << report.problems.front();
        return true;
    }
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the helper and the test body would run on.
#define LOAD_ARITH_OR_SKIP() \
    if (!LoadArith()) GTEST_SKIP() << "the SDCC examples are not built"

TEST_F(Symbols, LookUpByNameAndKind) {
    LOAD_ARITH_OR_SKIP();
    // The look-ups return different symbol classes, so each is wrapped in a function that reduces
    // its result to the handle. The table shows that a function also counts as a constant, that a
    // bare local name such as acc finds main::acc, and that case matters.
    struct Case {
        const char* name;
        std::function<DkHandle(const std::string&)> lookup;
        const char* found;  // qualified name, or null for none
    } cases[] = {
        {"classify", [](auto& n) { return DkLookupSymbol(n).GetHandle(); }, "classify"},
        {"classify", [](auto& n) { return DkLookupFunctionSymbol(n).GetHandle(); }, "classify"},
        {"classify", [](auto& n) { return DkLookupConstantSymbol(n).GetHandle(); }, "classify"},
        {"classify", [](auto& n) { return DkLookupVariableSymbol(n).GetHandle(); }, nullptr},
        {"products", [](auto& n) { return DkLookupCVariableSymbol(n).GetHandle(); }, "products"},
        {"products", [](auto& n) { return DkLookupVariableSymbol(n).GetHandle(); }, "products"},
        {"products", [](auto& n) { return DkLookupFunctionSymbol(n).GetHandle(); }, nullptr},
        {"products", [](auto& n) { return DkLookupAsmLabelSymbol(n).GetHandle(); }, nullptr},
        {"main::acc", [](auto& n) { return DkLookupSymbol(n).GetHandle(); }, "main::acc"},
        {"acc", [](auto& n) { return DkLookupSymbol(n).GetHandle(); }, "main::acc"},
        {"classify::v", [](auto& n) { return DkLookupCVariableSymbol(n).GetHandle(); }, "classify::v"},
        {"nosuch", [](auto& n) { return DkLookupSymbol(n).GetHandle(); }, nullptr},
        {"", [](auto& n) { return DkLookupSymbol(n).GetHandle(); }, nullptr},
        {"Main", [](auto& n) { return DkLookupSymbol(n).GetHandle(); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The symbol made inside the look-up is gone by now and its handle still serves, because
        // symbols hold a handle without owning it.
        DkSymbol s(c.lookup(c.name));
        if (!c.found) {
            EXPECT_EQ(s.GetHandle(), nullptr);
            continue;
        }
        ASSERT_NE(s.GetHandle(), nullptr);
        EXPECT_EQ(s.GetQualifiedName(), c.found);
    }
    DkSymbol acc = DkLookupSymbol("main::acc");
    EXPECT_EQ(acc.GetName(), "acc");
    EXPECT_EQ(acc.GetExtraText(), "arith") << "the module";
    EXPECT_FALSE(acc.GetFlag());
}

// A conversion to a kind the symbol has returns the same handle, and one to another kind returns a
// null handle. One symbol can have several kinds: products is both a variable and a C variable.
TEST_F(Symbols, AsOperationsViewTheSameSymbolOrNone) {
    LOAD_ARITH_OR_SKIP();
    DkSymbol products = DkLookupSymbol("products");
    DkSymbol classify = DkLookupSymbol("classify");
    ASSERT_NE(products.GetHandle(), nullptr);
    EXPECT_EQ(products.AsFunctionSymbol().GetHandle(), nullptr);
    EXPECT_EQ(products.AsVariableSymbol().GetHandle(), products.GetHandle());
    EXPECT_EQ(products.AsCVariableSymbol().GetHandle(), products.GetHandle());
    EXPECT_EQ(products.AsAsmVariableSymbol().GetHandle(), nullptr);
    EXPECT_EQ(products.AsTypedefSymbol().GetHandle(), nullptr);
    EXPECT_EQ(classify.AsConstantSymbol().GetHandle(), classify.GetHandle());
    DkFunctionSymbol f = classify.AsConstantSymbol();  // converts, keeping the handle
    EXPECT_EQ(f.GetHandle(), classify.GetHandle());
    EXPECT_EQ(DkSymbol().AsFunctionSymbol().GetHandle(), nullptr) << "a null symbol stays null";
}

TEST_F(Symbols, EnumerationsReplaceTheVectorAndHandBackTheArray) {
    LOAD_ARITH_OR_SKIP();
    // Five entries with a made-up handle. If the call appended instead of replacing, the size
    // would be 8 and reading the names would run into these handles.
    std::vector<DkFunctionSymbol> functions(5, DkFunctionSymbol(reinterpret_cast<DkHandle>(1)));
    EXPECT_EQ(DkGetAllFunctionSymbols(functions), 3);
    EXPECT_EQ(Names(functions), (std::vector<std::string>{"classify", "done", "main"}));
    EXPECT_EQ(SlotSpy::freeArrays, 1);

    std::vector<DkSymbol> all;
    // The total adds up from the parts: 3 functions and 8 C variables make 11, with no assembler
    // labels.
    EXPECT_EQ(DkGetAllSymbols(all), 11);
    std::vector<DkCVariableSymbol> variables;
    EXPECT_EQ(DkGetAllCVariableSymbols(variables), 8);
    std::vector<DkAsmLabelSymbol> labels(2);
    EXPECT_EQ(DkGetAllAsmLabelSymbols(labels), 0);
    EXPECT_TRUE(labels.empty());

    std::vector<DkSymbol> found;
    // The match is on the whole bare name, not on a part of it: signed_results and products also
    // contain an s but are not found.
    EXPECT_EQ(DkFindSymbols("s", found), 1);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"main::s"}));
    EXPECT_EQ(DkFindSymbols("main::i").size(), 1u);
    std::vector<DkFunctionSymbol> none;
    EXPECT_EQ(DkFindFunctionSymbols("products", none), 0);
    // The five are the lists of functions, all symbols and C variables, plus the two searches that
    // found something. The label list and the search for products came back empty and add nothing.
    EXPECT_EQ(SlotSpy::freeArrays, 5) << "only answers with symbols have an array to hand back";
}

TEST_F(Symbols, EmptyProgramHasNothingToHandBack) {
    std::vector<DkFunctionSymbol> functions(3);
    // The vectors start with entries in them, so this also shows that an empty answer still clears
    // what the caller had.
    EXPECT_EQ(DkGetAllFunctionSymbols(functions), 0);
    EXPECT_TRUE(functions.empty());
    std::vector<DkSymbol> at(1);
    DkGetSymbolsAt(at, DkLocation(3, 0));
    EXPECT_TRUE(at.empty());
    EXPECT_EQ(SlotSpy::freeArrays, 0);
    EXPECT_EQ(DkLookupSymbol("main").GetHandle(), nullptr);
}

TEST_F(Symbols, SymbolsAtAnAddress) {
    LOAD_ARITH_OR_SKIP();
    // Both edges of an object are tried. quotients fills 0x19 to 0x24 and signed_results begins at
    // 0x25; main::acc takes four bytes, 0x09 to 0x0C, and is found from its last byte as well as
    // its first.
    struct Case {
        int zone;
        uint64_t address;
        std::vector<std::string> names;
    } cases[] = {
        {1, 0x19, {"quotients"}},
        {1, 0x24, {"quotients"}},  // last byte of the array
        {1, 0x25, {"signed_results"}},
        {1, 0x3D, {}},  // one past classes
        {3, 0x62, {"classify"}},
        {3, 0x70, {"classify"}},
        {3, 0xBD, {"done"}},
        {3, 0x50, {}},  // start-up code
        {0, 0x09, {"main::acc"}},
        {0, 0x0C, {"main::acc"}},
        {2, 0x09, {}},  // the right address in another zone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << ":" << std::hex << c.address);
        std::vector<DkSymbol> symbols;
        // The call fills the vector and also returns it, which lets the result go straight into
        // Names.
        EXPECT_EQ(Names(DkGetSymbolsAt(symbols, DkLocation(c.zone, c.address))), c.names);
    }
}

TEST_F(Symbols, ScopeLocationPassesBothFlagsNegated) {
    LOAD_ARITH_OR_SKIP();
    // Starts at 7:7, a place no answer here has, so the checks below prove that the call wrote
    // both parts.
    DkLocation out(7, 7);
    // The flags true and false must reach the kernel as 0 and 1. A caller that goes to the slot
    // directly has to invert them itself.
    ASSERT_TRUE(DkGetScopeLocation(DkLocation(3, 0x70), true, false, out));
    EXPECT_EQ(SlotSpy::scopeA, 0);
    EXPECT_EQ(SlotSpy::scopeB, 1);
    EXPECT_EQ(out.GetZoneId(), 3);
    EXPECT_EQ(out.GetAddress(), 0x62u) << "the start of classify";

    EXPECT_FALSE(DkGetScopeLocation(DkLocation(3, 0x62), true, true, out)) << "no scope starts before it";
    EXPECT_EQ(SlotSpy::scopeA, 0);
    EXPECT_EQ(SlotSpy::scopeB, 0);
    EXPECT_FALSE(DkGetScopeLocation(DkLocation(3, 0x10), true, false, out)) << "outside every function";
    // 0x70 lies inside classify in the code zone, but the same number in zone 1 must not match.
    EXPECT_FALSE(DkGetScopeLocation(DkLocation(1, 0x70), true, false, out)) << "not code";
}

TEST_F(Symbols, LocationsAndValuesFromTheTarget) {
    LOAD_ARITH_OR_SKIP();
    DkCVariableSymbol acc = DkLookupCVariableSymbol("main::acc");
    DkLocation where;
    ASSERT_TRUE(acc.GetLocation(where));
    EXPECT_EQ(where.GetZoneId(), 0);
    EXPECT_EQ(where.GetAddress(), 9u);

    // Memory is placed where the symbol's location says, zone 0 at 9. The low byte comes first, so
    // 78 56 34 12 reads as 0x12345678.
    k().Target().SetMemory(0, 9, {0x78, 0x56, 0x34, 0x12});
    DkValue value;
    ASSERT_EQ(acc.GetValue(value), 0);
    EXPECT_EQ(DkValueToInt64(value), 0x12345678);
    // D4 FE is 0xFED4 or 65236; as a signed 16-bit number that is 65236 - 65536 = -300.
    k().Target().SetMemory(0, 0x0D, {0xD4, 0xFE});
    ASSERT_EQ(DkLookupCVariableSymbol("s").GetValue(value, DkExecutionContext()), 0);
    EXPECT_EQ(DkValueToInt64(value), -300) << "signed int, low byte first";

    DkValue unread;
    // A failed read is reported through a nonzero result, so the value may be used only after
    // checking for 0.
    EXPECT_NE(DkLookupCVariableSymbol("products").GetValue(unread), 0) << "no memory behind XDATA here";

    DkFunctionSymbol main = DkLookupFunctionSymbol("main");
    // The value of a function symbol carries its entry as a location and needs no target memory to
    // be set up, unlike the variables above.
    ASSERT_EQ(main.GetValue(value), 0);
    DkLocation entry;
    ASSERT_TRUE(value.GetLocation(&entry));
    EXPECT_EQ(entry.GetAddress(), 0xBEu);
    // Overwrites entry, which held the start of main until here.
    EXPECT_TRUE(main.GetEnd(&entry));
    EXPECT_EQ(entry.GetAddress(), 0x233u);
    EXPECT_EQ(main.GetInfoLine(), 21);
    EXPECT_TRUE(main.IsGlobal());
    EXPECT_EQ(acc.GetScope(), 2);
}

TEST_F(Symbols, CopiesMakeNoKernelCall) {
    LOAD_ARITH_OR_SKIP();
    DkSymbol products = DkLookupSymbol("products");
    // Covers the whole run of slot numbers from the first to the last, both included. The symbol
    // is looked up before this, as no look-up would work afterwards.
    for (int slot = S::kGetSymbolAsKind; slot <= S::kFreeSymbolArray; ++slot)
        k().SetSlot(slot, reinterpret_cast<DkKernelFunctions_1::Slot>(&SlotSpy::AnySymbolSlot));
    {
        // Copying, assigning, converting to the base class and destroying must all work on the
        // handle alone, with no count kept in the kernel.
        std::vector<DkSymbol> copies(100, products);
        DkVariableSymbol v(products.GetHandle());
        DkVariableSymbol w = v;
        copies.push_back(w);
        copies.clear();
    }
    EXPECT_EQ(SlotSpy::symbolCalls, 0);
}

// A hand-written debug file: a structure, two statics of one name in two
// modules, and a variable without a location.
const char kStructures[] =
    "M:first\n"
    "T:Ffirst$pt[({0}S:S$x$0_0$0({1}SC:U),Z,0,0)({1}S:S$y$0_0$0({2}SI:S),Z,0,0)]\n"
    "S:G$origin$0_0$0({3}STpt:S),F,0,0\n"
    "S:Ffirst$twin$0_0$0({1}SC:U),E,0,0\n"
    "S:G$where$0_0$0({2}DX,SC:U),E,0,0\n"
    "S:G$nowhere$0_0$0({1}SC:U),E,0,0\n"
    "F:G$f$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
    "M:second\n"
    "S:Fsecond$twin$0_0$0({1}SC:U),E,0,0\n"
    "L:G$origin$0_0$0:100\n"
    "L:Ffirst$twin$0_0$0:30\n"
    "L:Fsecond$twin$0_0$0:31\n"
    "L:G$where$0_0$0:32\n"
    "L:G$f$0$0:200\n"
    "L:XG$f$0$0:20F\n";

// Creating an object is enough to register it and destroying it ends that, so its scope decides
// which look-ups it takes part in.
class Resolver : public DkSymbolResolver {
public:
    // Notes what it was asked and answers with an index into the candidates, counted from 0,
    // leaving the list unchanged.
    int Resolve(const std::string& name, std::vector<DkSymbol>& symbols) override {
        asked = name;
        count = static_cast<int>(symbols.size());
        return pick;
    }
    std::string asked;
    int count = 0;
    // 1 is the second candidate, so its choice can be told from the default, which is the first.
    int pick = 1;
};

class HandWritten : public Symbols {
protected:
    void SetUp() override {
        // The base goes first because it resets the kernel; called after ReadCdb, it would reset
        // the program just read.
        Symbols::SetUp();
        vkernel::LoadReport report;
        // The text is parsed from memory, so these tests need no built example and have no skip.
        vkernel::Program().ReadCdb(kStructures, "hand.cdb", report);
        ASSERT_TRUE(report.ok()) << report.problems.front();
    }
};

TEST_F(HandWritten, SeveralCandidatesGoToTheRegisteredResolver) {
    EXPECT_EQ(DkLookupSymbol("twin").GetQualifiedName(), "first::twin") << "no resolver: the first";
    {
        Resolver resolver;
        DkSymbol chosen = DkLookupSymbol("twin");
        EXPECT_EQ(resolver.asked, "twin");
        EXPECT_EQ(resolver.count, 2);
        EXPECT_EQ(chosen.GetQualifiedName(), "second::twin");
        // There are two candidates, so 9 is no valid index and the look-up falls back to the first
        // instead of failing.
        resolver.pick = 9;
        EXPECT_EQ(DkLookupSymbol("twin").GetQualifiedName(), "first::twin") << "a pick out of range";
        // Set to 0 so that a call of Resolve would show: it would store the number of candidates,
        // at least 1.
        resolver.count = 0;
        EXPECT_EQ(DkLookupSymbol("origin").GetQualifiedName(), "origin");
        EXPECT_EQ(resolver.count, 0) << "one candidate needs no choice";
    }
    EXPECT_EQ(DkLookupSymbol("twin").GetQualifiedName(), "first::twin") << "unregistered with the resolver";
}

TEST_F(HandWritten, LocationIsWrittenOnlyWhenThereIsOne) {
    // Starts with a location of its own so the test can tell "left alone" from "written". nowhere
    // has a symbol record but no address record in the debug text.
    DkLocation out(5, 0x55);
    EXPECT_FALSE(DkLookupSymbol("nowhere").GetLocation(out));
    EXPECT_EQ(out.GetZoneId(), 5);
    EXPECT_EQ(out.GetAddress(), 0x55u);
    ASSERT_TRUE(DkLookupSymbol("origin").GetLocation(out, DkBaseContext()));
    EXPECT_EQ(out.GetZoneId(), 1);
    // Addresses in the debug text are hexadecimal, so the 100 in origin's record is 0x100.
    EXPECT_EQ(out.GetAddress(), 0x100u);
}

TEST_F(HandWritten, TypeQueries) {
    DkCType origin = DkLookupSymbol("origin").GetType();
    ASSERT_TRUE(origin.IsValid());
    EXPECT_EQ(origin.GetName(false), "struct pt");
    EXPECT_FALSE(origin.AsScalarType().IsValid());
    EXPECT_TRUE(origin.AsAggregateType().IsValid());
    EXPECT_FALSE(origin.AsUnionType().IsValid());
    DkStructType pt = origin.AsStructType();
    ASSERT_TRUE(pt.IsValid());
    // A one-byte char and a two-byte int are packed without padding, giving size 3 and placing y
    // at offset 1.
    EXPECT_EQ(pt.GetSize(), 3);
    EXPECT_EQ(pt.GetTag(), "pt");
    ASSERT_EQ(pt.GetMemberCount(), 2);
    EXPECT_EQ(pt.GetMemberName(1), "y");
    EXPECT_EQ(pt.GetMemberOffset(1), 1);
    EXPECT_EQ(pt.GetMemberType(1).GetName(false), "int");
    // Indexes run from 0 to 1 here. One past the end gives an empty name and a negative one an
    // invalid type, so callers need not check the range first.
    EXPECT_EQ(pt.GetMemberName(2), "") << "past the last member";
    EXPECT_FALSE(pt.GetMemberType(-1).IsValid());

    // A pointer declared to XDATA takes two bytes, while the plain "char *" in the table below
    // takes three, so the size depends on the memory class pointed to.
    DkPointerType where = DkLookupSymbol("where").GetType().AsPointerType();
    ASSERT_TRUE(where.IsValid());
    EXPECT_EQ(where.GetName(false), "unsigned char *");
    EXPECT_EQ(where.GetName(true), "unsigned char __xdata *") << "the flag adds the memory class";
    EXPECT_EQ(where.GetSize(), 2);
    EXPECT_EQ(where.GetTargetType().GetName(false), "unsigned char");
    EXPECT_EQ(where.GetAddressType().GetSize(), 2);

    DkFunctionType f = DkLookupSymbol("f").GetType().AsFunctionType();
    ASSERT_TRUE(f.IsValid());
    EXPECT_TRUE(f.GetReturnType().AsVoidType().IsValid());
    // A function type has no data view, so reading a size through AsDataType needs a validity
    // check first.
    EXPECT_FALSE(f.AsDataType().IsValid());

    struct Named {
        const char* name;
        int size;  // 0: not a type
        // Compared only where the type has a scalar view.
        int scalarClass;
    } names[] = {
        {"unsigned int", 2, 6}, {"int", 2, 5}, {"char", 1, 0}, {"long", 4, 7}, {"unsigned long int", 4, 8},
        {"struct pt", 3, 23},   {"char *", 3, 21}, {"struct nosuch", 0, 0}, {"", 0, 0}, {"unsigned signed", 0, 0},
        {"int * x", 0, 0},
    };
    for (const Named& n : names) {
        SCOPED_TRACE(n.name);
        DkCType t(n.name);
        EXPECT_EQ(t.IsValid(), n.size != 0);
        // A name that is no type yields an invalid object instead of an error, and there is
        // nothing further to ask it.
        if (!n.size) continue;
        EXPECT_EQ(t.AsDataType().GetSize(), n.size);
        if (t.AsScalarType().IsValid()) {
            EXPECT_EQ(t.AsScalarType().GetScalarClass(), n.scalarClass);
        }
    }
    DkCType uint("unsigned int", DkCurrentContext());
    // Going to the pointer type and back must reach the very same type handle, not merely one of
    // equal name.
    EXPECT_EQ(uint.GetPointerType().GetTargetType().GetTargetHandle(), uint.GetTargetHandle());
    {
        DkTypeInfo info = uint.GetTypeInfo();
        DkTypeInfo shared = info;
        EXPECT_NE(shared.Get(), nullptr);
        // Two copies, one object in the kernel: copying the info shares it instead of asking for
        // another.
        EXPECT_EQ(vkernel::LiveTypeObjects(), 1);
    }
    EXPECT_EQ(vkernel::LiveTypeObjects(), 0) << "the last copy hands the box back";
    EXPECT_EQ(DkType().GetTypeInfo().Get(), nullptr);
}

TEST_F(HandWritten, ValueTypesAndHostStrings) {
    DkExpression e;
    DkValue text, number;
    ASSERT_EQ(e.Compile("\"abc\"", false, nullptr), 0);
    // The expression is compiled again for the second value, so text must stand on its own; it is
    // read only after that.
    ASSERT_EQ(e.Evaluate(text, false, nullptr, false, false), 0);
    ASSERT_EQ(e.Compile("(unsigned char)300", false, nullptr), 0);
    ASSERT_EQ(e.Evaluate(number, false, nullptr, false, false), 0);

    DkType t = text.GetType();
    EXPECT_TRUE(t.AsHostStringType().IsValid());
    // A host string has no C type, so code that calls AsCType on a value's type must check the
    // result.
    EXPECT_FALSE(t.AsCType().IsValid());
    EXPECT_EQ(t.GetName(false), "string");
    EXPECT_EQ(DkValueToString(text), "abc");

    DkType n = number.GetType();
    EXPECT_FALSE(n.AsHostStringType().IsValid());
    EXPECT_EQ(n.GetName(false), "unsigned char");
    // The cast keeps the low eight bits: 300 - 256 = 44.
    EXPECT_EQ(DkValueToInt64(number), 44);
}

}  // namespace
