// Values, value stores and compiled expressions over the substitute kernel,
// and the macro bridge: registration (entries 17, 18) and calls (entry 19).
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/td_driver_type_macro.h"
#include "kernel_client/dk_callbacks.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_macros.h"
#include "kernel_client/dk_value.h"
#include "platform/kernel/data_slots.h"
#include "platform/kernel/kernel_values.h"
#include "platform/kernel/slots_macros.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/process_reset.h"

namespace {

using S = DkDataSlots;
using vkernel::KValue;
using vkernel::ValueSpace;

// Fixture that starts each test from a reset kernel process and turns broken bookkeeping into
// failures afterwards: calls to slots that are not installed, values released twice, bad
// expression frees and kernel texts not handed back. A leaked value is not among these checks, so
// a test that cares about leaks compares LiveValues itself, before and after.
class Values : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on state left by
    // the one before it.
    void SetUp() override { ASSERT_TRUE(ResetKernelProcess()); }
    void TearDown() override {
        // The macro table is global to the module, so it is taken away before the next test, which
        // may expect none.
        DkSetMacroFunctions(nullptr);
        EXPECT_TRUE(k().MissingSlotCalls().empty());
        EXPECT_EQ(space().BadReleases(), 0) << "a value was released twice or never existed";
        EXPECT_EQ(vkernel::BadExpressionFrees(), 0);
        EXPECT_EQ(k().OutstandingTexts(), 0) << "a kernel text was not handed back";
    }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
    static ValueSpace& space() { return ValueSpace::Instance(); }
    // A kernel value the test hands to the module, as the kernel would.
    static DkValue Make(const KValue& v) { return DkValue(space().NewValue(v)); }
    static KValue Kernel(const DkValue& v) {
        const KValue* k = space().Get(v.GetHandle());
        return k ? *k : KValue();
    }
};

// --- values

TEST_F(Values, LastCopyReleasesTheKernelValueOnce) {
    // Counts are compared with this baseline rather than with absolute numbers. After the copies
    // the count is one higher, not two or three, so whatever c held before the assignment must
    // have been released by it.
    const int before = space().LiveValues();
    {
        DkValue a;
        DkValue b(a);
        DkValue c;
        c = b;
        c = c;  // self-assignment keeps the value
        EXPECT_EQ(space().LiveValues(), before + 1) << "copies share one kernel value";
        EXPECT_NE(space().Get(c.GetHandle()), nullptr);
    }
    // This catches a missing release; a second release of the same value would show up as a bad
    // release in TearDown.
    EXPECT_EQ(space().LiveValues(), before);
}

TEST_F(Values, TextFormatsOutsideTheRangeAreSentAsZero) {
    // 255 is chosen because its two forms differ, "255" and "0xFF", so a format that falls back to
    // 0 can be told from one that is passed on as 1.
    DkValue v = Make(KValue::Integer(255));
    std::string natural, hex, nine, out = "unchanged";
    ASSERT_EQ(v.GetText(natural, 0, false), 0);
    ASSERT_EQ(v.GetText(hex, 1, false), 0);
    ASSERT_EQ(v.GetText(nine, 9, false), 0);
    EXPECT_EQ(natural, "255");
    EXPECT_EQ(hex, "0xFF");
    EXPECT_EQ(nine, natural) << "format 9 goes to the kernel as 0";
    // The other side of the range: a negative format is treated like one that is too large.
    ASSERT_EQ(v.GetText(nine, -3, false), 0);
    EXPECT_EQ(nine, natural);

    DkValue empty;
    EXPECT_NE(empty.GetText(out, 0, false), 0);
    EXPECT_EQ(out, "unchanged") << "written only on success";
}

// Runs both conversions over each kind of value. A location counts as an integer and yields its
// address without the zone, so zone 1 at 0x1234 gives 0x1234. An empty string is still a string,
// while an empty value is neither kind and makes both conversions throw.
TEST_F(Values, IntegerStringAndLocationConversions) {
    struct Case {
        const char* what;
        KValue value;
        bool isInteger;
        int64_t integer;
        bool isString;
        std::string text;
    } cases[] = {
        {"integer", KValue::Integer(-5), true, -5, false, ""},
        {"string", KValue::String("abc"), false, 0, true, "abc"},
        {"empty string", KValue::String(""), false, 0, true, ""},
        {"quotes inside", KValue::String("a\"b"), false, 0, true, "a\"b"},
        {"location", KValue::Location(1, 0x1234), true, 0x1234, false, ""},
        {"empty", KValue(), false, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DkValue v = Make(c.value);
        if (c.isInteger)
            EXPECT_EQ(DkValueToInt64(v), c.integer);
        else
            EXPECT_THROW(
                {
                    try {
                        DkValueToInt64(v);
                    } catch (short s) {
                        EXPECT_EQ(s, -1);
                        // Rethrown so that the surrounding EXPECT_THROW still sees a short; the
                        // inner catch exists to check the value -1, which EXPECT_THROW cannot do.
                        throw;
                    }
                },
                short);
        if (c.isString)
            EXPECT_EQ(DkValueToString(v), c.text);
        else
            EXPECT_THROW(DkValueToString(v), short);
    }
    DkLocation where;
    EXPECT_TRUE(Make(KValue::Location(1, 0x40)).GetLocation(&where));
    EXPECT_EQ(where.GetZoneId(), 1);
    EXPECT_EQ(where.GetAddress(), 0x40u);
    EXPECT_TRUE(Make(KValue::Integer(3)).GetInt64(nullptr)) << "a null output still answers";
}

TEST_F(Values, SetIntegerAssignAndEquality) {
    DkValue a, b;
    // SetInteger takes the low 32 bits first and the high 32 bits second.
    a.SetInteger(0x1234, 0);
    EXPECT_EQ(DkValueToInt64(a), 0x1234);
    // High word 0x7FFFFFFF and low word 0xFFFFFFFF join to 0x7FFFFFFFFFFFFFFF, the largest signed
    // 64-bit integer, which proves that neither half is lost or sign-extended.
    b.SetInteger(0xFFFFFFFF, 0x7FFFFFFF);
    EXPECT_EQ(DkValueToInt64(b), INT64_MAX);
    EXPECT_TRUE(a.NotEquals(b));
    // Assign answers a status where 0 means success, whereas Equals, NotEquals and IsTrue answer
    // bool; the two kinds must not be mixed up in a condition.
    EXPECT_EQ(b.Assign(a), 0);
    EXPECT_TRUE(a.Equals(b));
    EXPECT_FALSE(a.NotEquals(b));
    EXPECT_TRUE(a.IsTrue());
    a.SetInteger(0, 0);
    EXPECT_FALSE(a.IsTrue());
}

TEST_F(Values, StoreRemembersAValueForAChangesCondition) {
    DkValueStore store;
    ASSERT_NE(store.GetHandle(), nullptr);
    DkValue current = Make(KValue::Integer(7));
    {
        // A value built on a store reads and writes what the store holds, so the Assign below
        // outlives this object. The inner scope ends it on purpose before the store is read again.
        DkValue remembered(store);
        EXPECT_TRUE(remembered.NotEquals(current)) << "nothing remembered yet";
        ASSERT_EQ(remembered.Assign(current), 0);
    }
    DkValue again(store);
    EXPECT_FALSE(again.NotEquals(current)) << "the store keeps the value after its reader is gone";
    // Changing current to 8 must not reach the store, which still holds 7. If the store merely
    // referred to current, the comparison below would find them equal and a change would go
    // unnoticed.
    current.SetInteger(8, 0);
    EXPECT_TRUE(again.NotEquals(current));
}

// --- expressions

TEST_F(Values, EvaluateWithoutACompiledExpressionAnswersMinusOne) {
    // The result starts as a recognisable 42 with a known handle, so that both an overwritten
    // value and a replaced handle would show in the refused evaluations below.
    DkValue result = Make(KValue::Integer(42));
    const DkHandle handle = result.GetHandle();
    DkExpression never;
    std::string error = "untouched";
    EXPECT_EQ(never.Evaluate(result, false, &error, false, false), -1);
    EXPECT_EQ(result.GetHandle(), handle) << "the result is left alone";
    EXPECT_EQ(error, "untouched");
    // A real evaluation records the size of the error buffer, as the flags test checks, so 0 here
    // means that no such call was made.
    EXPECT_EQ(vkernel::LastEvaluateCall().size, 0) << "the kernel is not asked";

    DkExpression failed;
    // The expression ends after its operator, so compilation fails and the object stays in the
    // same state as one that was never compiled: Evaluate answers -1 and leaves the result alone.
    EXPECT_NE(failed.Compile("1 +", false, &error), 0);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(failed.IsCompiled());
    EXPECT_EQ(failed.Evaluate(result, false, nullptr, false, false), -1);
    EXPECT_EQ(result.GetHandle(), handle);
    EXPECT_EQ(DkValueToInt64(result), 42);

    // A failed object can be compiled again, and the success also empties the error text left by
    // the failure. 6 * 7 + 1 gives 43, which cannot be confused with the old 42.
    ASSERT_EQ(failed.Compile("6 * 7 + 1", false, &error), 0) << error;
    EXPECT_EQ(error, "");
    ASSERT_EQ(failed.Evaluate(result, false, &error, false, false), 0) << error;
    // Success attaches the result object to another kernel value, so a handle taken before
    // Evaluate must not be used as the result afterwards.
    EXPECT_NE(result.GetHandle(), handle) << "a new value receives the result";
    EXPECT_EQ(DkValueToInt64(result), 43);
}

TEST_F(Values, EvaluationFlagsAndErrorBuffer) {
    DkExpression e;
    ASSERT_EQ(e.Compile("1", false, nullptr), 0);
    // Without an error string no buffer is passed to the kernel, yet the size argument keeps its
    // full value.
    EXPECT_FALSE(vkernel::LastCompileCall().errorBuffer);
    EXPECT_EQ(vkernel::LastCompileCall().size, S::kErrorTextSize);
    // Each bool owns one bit: f0 is 1, f1 is 2 and f2 is 4, so all three together give 7. The
    // error string is varied separately to show that it does not influence the flags.
    struct Case {
        bool f0, f1, f2, error;
        int flags;
    } cases[] = {
        {false, false, false, false, 0}, {false, true, false, false, 2}, {true, false, false, true, 1},
        {false, false, true, true, 4},   {true, true, true, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        DkValue result;
        std::string error;
        // Mind the argument order: f0 stands before the error pointer, f1 and f2 after it. All are
        // convertible to bool, so a swap would still compile in places.
        ASSERT_EQ(e.Evaluate(result, c.f0, c.error ? &error : nullptr, c.f1, c.f2), 0);
        const vkernel::ExpressionCall& call = vkernel::LastEvaluateCall();
        EXPECT_EQ(call.flags, c.flags);
        EXPECT_EQ(call.errorBuffer, c.error);
        EXPECT_EQ(call.size, S::kErrorTextSize);
        // The overload without a context argument evaluates in the current context; the one used
        // below takes the context explicitly.
        EXPECT_EQ(call.context, DkCurrentContext().GetHandle());
    }
    DkContext exec = DkExecutionContext();
    DkValue result;
    ASSERT_EQ(e.Evaluate(result, exec, false, nullptr, false, false), 0);
    EXPECT_EQ(vkernel::LastEvaluateCall().context, exec.GetHandle());
    EXPECT_EQ(result.GetContext().GetHandle(), exec.GetHandle()) << "the value belongs to the context";
}

// Follows the live count through each step: "1" adds one, "2" adds another because the copy still
// holds "1", "3" replaces "2" with no net change, the failed compile drops "3", and clearing the
// copy drops "1", which returns to the start.
TEST_F(Values, RecompileFreesTheFirstExpressionOnlyWhenNoCopySharesIt) {
    const int before = vkernel::LiveExpressions();
    DkExpression e;
    ASSERT_EQ(e.Compile("1", false, nullptr), 0);
    DkExpression copy = e;
    ASSERT_EQ(e.Compile("2", false, nullptr), 0);
    EXPECT_EQ(vkernel::LiveExpressions(), before + 2) << "the copy keeps the first";
    DkValue one, two;
    ASSERT_EQ(copy.Evaluate(one, false, nullptr, false, false), 0);
    ASSERT_EQ(e.Evaluate(two, false, nullptr, false, false), 0);
    EXPECT_EQ(DkValueToInt64(one), 1);
    EXPECT_EQ(DkValueToInt64(two), 2);

    ASSERT_EQ(e.Compile("3", false, nullptr), 0);
    EXPECT_EQ(vkernel::LiveExpressions(), before + 2) << "the second had no other copy: freed";
    // A failed recompile does not keep the previous expression: "3" is gone even though nothing
    // took its place.
    EXPECT_NE(e.Compile("3 3", false, nullptr), 0);
    EXPECT_EQ(vkernel::LiveExpressions(), before + 1) << "a failed compile leaves nothing behind";
    copy = DkExpression();
    EXPECT_EQ(vkernel::LiveExpressions(), before);
}

// What a kernel that leaves the error buffer alone shows.
int g_compileCalls = 0;
// Describes the latest call that had a buffer, since the fake sets it anew each time.
bool g_bufferWasClear = false;
// Stands in for the kernel's compile entry. It inspects the buffer first and writes into it on the
// first call alone, so any text seen after the second call can only be a leftover. It fails with 1
// and leaves the output handle untouched.
int CompileWritingOnlyOnce(const char*, DkHandle*, DkHandle, uint8_t, char* error, int size) {
    if (!error) return 1;
    g_bufferWasClear = true;
    for (int i = 0; i < size; ++i) g_bufferWasClear = g_bufferWasClear && error[i] == 0;
    if (g_compileCalls++ == 0) std::strcpy(error, "stale text of the first compile");
    return 1;
}

TEST_F(Values, CompileClearsItsErrorBufferBeforeTheKernelCall) {
    // The cast hides the signature from the compiler, so the fake's parameters must be kept in
    // step with the real entry by hand.
    k().SetSlot(S::kCompileExpression, reinterpret_cast<DkKernelFunctions_1::Slot>(&CompileWritingOnlyOnce));
    // The counter is a global and has to be zeroed, or a repeated run in the same process would
    // get no text from its first compile.
    g_compileCalls = 0;
    DkExpression e;
    std::string error;
    EXPECT_EQ(e.Compile("x", false, &error), 1);
    EXPECT_EQ(error, "stale text of the first compile");
    EXPECT_EQ(e.Compile("y", false, &error), 1);
    EXPECT_TRUE(g_bufferWasClear) << "the kernel must find an empty buffer";
    EXPECT_EQ(error, "") << "no text from the kernel, no text for the caller";
    EXPECT_FALSE(e.IsCompiled());
}

TEST_F(Values, KernelErrorTextsComeBackWhole) {
    DkExpression e;
    std::string error;
    // The bad character sits at the end of 2010 characters, so the report concerns a spot far into
    // the text. The message must stay below the buffer size because the terminator needs a place
    // too.
    const std::string bad = "1 + (2 * " + std::string(2000, ' ') + "@";
    EXPECT_NE(e.Compile(bad, false, &error), 0);
    EXPECT_FALSE(error.empty());
    EXPECT_LT(error.size(), static_cast<size_t>(S::kErrorTextSize));

    // Dividing by zero is found at evaluation, so this compiles and the error arrives one step
    // later.
    ASSERT_EQ(e.Compile("1 / 0", false, &error), 0);
    DkValue result;
    EXPECT_NE(e.Evaluate(result, false, &error, false, false), 0);
    EXPECT_EQ(error, "Division by zero");
    ASSERT_EQ(e.Compile("2", false, &error), 0);
    ASSERT_EQ(e.Evaluate(result, false, &error, false, false), 0);
    EXPECT_EQ(error, "") << "a success leaves no old text";
}

// --- the macro bridge

int g_calls = 0;
bool g_argsWereNull = false;
std::vector<int64_t> g_seen;

// A non-integer argument makes DkValueToInt64 throw out of this function, and the bridge turns
// that into the status. The high word is sent as 0, so totals used in the tests have to lie
// between 0 and 0xFFFFFFFF.
int16_t Sum(int argc, DkValue* args, DkValue* result) {
    ++g_calls;
    int64_t total = 0;
    for (int i = 0; i < argc; ++i) total += DkValueToInt64(args[i]);
    result->SetInteger(static_cast<uint32_t>(total), 0);
    return 0;
}

int16_t NoArguments(int argc, DkValue* args, DkValue* result) {
    ++g_calls;
    g_argsWereNull = args == nullptr && argc == 0;
    result->SetInteger(11, 0);
    return 0;
}

// Fills in a result before throwing, so that the tests can show that the bridge discards it and
// reports the thrown 3 as the status.
int16_t ThrowsThree(int, DkValue*, DkValue* result) {
    result->SetInteger(99, 0);
    throw static_cast<short>(3);
}

// The other way to fail: a non-zero return without an exception, which must arrive as the same
// number.
int16_t AnswersFive(int, DkValue*, DkValue*) { return 5; }

// An exception that is not a short carries no status, so the bridge has to stop it and answer -1.
int16_t ThrowsOther(int, DkValue*, DkValue*) { throw std::runtime_error("not a status"); }

// The all-null row ends the table, as no count is passed along with it. Registration hands out
// pointers to these rows, so the table must live as long as the macros are registered. The tests
// also rely on the order of the first and last entries.
const DkMacroFunctionEntry kTable[] = {
    {"__sum2", "(a, b)", 2, Sum},
    {"__eleven", "()", 0, NoArguments},
    {"__three", "(x)", 1, ThrowsThree},
    {"__five", "()", 0, AnswersFive},
    {"__other", "()", 0, ThrowsOther},
    {"__driverType", "(string)", 1, TdDriverTypeMacro},
    {nullptr, nullptr, 0, nullptr},
};

class MacroBridge : public Values {
protected:
    void SetUp() override {
        // The reset has to come first, since it would otherwise wipe the registration. The table
        // must then be set before RegisterModuleMacros, which has nothing to register without it.
        Values::SetUp();
        g_calls = 0;
        g_argsWereNull = false;
        DkSetMacroFunctions(kTable);
        vkernel::RegisterModuleMacros();
    }
};

TEST_F(MacroBridge, RegistrationFollowsTheTable) {
    // Held by reference, so the later checks see the list change after unregistering.
    const auto& registered = vkernel::RegisteredMacros();
    ASSERT_EQ(registered.size(), 6u);
    EXPECT_EQ(registered[0].name, "__sum2");
    EXPECT_EQ(registered[0].parameters, "(a, b)");
    EXPECT_EQ(registered[0].argumentCount, 2);
    EXPECT_EQ(registered[0].row, &kTable[0]);
    EXPECT_EQ(registered[0].pluginHandle, DkPluginHandle());
    EXPECT_EQ(registered[5].name, "__driverType");

    DkGetModuleCallbacks()->UnregisterMacroFunctions();
    EXPECT_TRUE(registered.empty());

    DkSetMacroFunctions(nullptr);
    DkGetModuleCallbacks()->RegisterMacroFunctions();
    EXPECT_TRUE(registered.empty()) << "no table, nothing registered";
}

// Covers the ways a macro can end: success, a thrown short, a non-zero return, a foreign exception
// and an argument of the wrong type. The last makes Sum throw -1, so it looks the same to the
// kernel as the foreign exception.
TEST_F(MacroBridge, CallsHandTheResultOnlyOnSuccess) {
    struct Case {
        const char* name;
        std::vector<KValue> args;
        int status;
        bool handed;
        int64_t result;
    } cases[] = {
        {"__sum2", {KValue::Integer(40), KValue::Integer(2)}, 0, true, 42},
        {"__eleven", {}, 0, true, 11},
        {"__three", {KValue::Integer(1)}, 3, false, 0},
        {"__five", {}, 5, false, 0},
        {"__other", {}, -1, false, 0},
        {"__sum2", {KValue::String("x"), KValue::Integer(2)}, -1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int live = space().LiveValues();
        vkernel::MacroCallResult r = vkernel::CallMacro(c.name, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.handed, c.handed);
        if (c.handed) {
            EXPECT_EQ(r.result.integer, c.result);
        }
        EXPECT_EQ(space().LiveValues(), live) << "arguments and result released after the call";
    }
    EXPECT_TRUE(g_argsWereNull) << "no arguments: a null argument pointer";
}

TEST_F(MacroBridge, EntryNineteenReleasesHandlesEvenForABadRow) {
    const int live = space().LiveValues();
    // The values are made without a DkValue around them, so the bridge alone is there to release
    // them. Wrapping them here would release each handle twice.
    DkHandle handles[] = {space().NewValue(KValue::Integer(1)), space().NewValue(KValue::Integer(2))};
    EXPECT_EQ(DkGetModuleCallbacks()->CallMacroFunction(2, handles, nullptr, 0), -1);
    EXPECT_EQ(space().LiveValues(), live) << "the module owns the arguments it is given";
}

// Unless the strict flag is given, unknown names and wrong argument counts pass compilation and
// fail at evaluation, which is why each row must compile. The driver type rows accept three exact
// spellings; mixed case or a trailing blank gives 0, not an error, while a non-string argument
// fails.
TEST_F(MacroBridge, ExpressionsCallRegisteredMacros) {
    struct Case {
        const char* text;
        int status;
        int64_t value;
    } cases[] = {
        {"__sum2(3, 4) * 2", 0, 14},
        {"__eleven() + __sum2(1, -1)", 0, 11},
        {"__driverType(\"ferrum\")", 0, 1},
        {"__driverType(\"FERRUM\")", 0, 1},
        {"__driverType(\"Ferrum\")", 0, 1},
        {"__driverType(\"FeRRum\")", 0, 0},
        {"__driverType(\"fERRUM\")", 0, 0},
        {"__driverType(\"ferrum \")", 0, 0},
        {"__driverType(\"\")", 0, 0},
        {"__driverType(\"sim\")", 0, 0},
        {"__driverType(7)", -1, 0},
        {"__three(1)", -1, 0},
        {"__sum2(1)", -1, 0},
        {"__nosuch(1)", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DkExpression e;
        std::string error;
        ASSERT_EQ(e.Compile(c.text, false, &error), 0) << error;
        DkValue result;
        EXPECT_EQ(e.Evaluate(result, false, &error, false, false), c.status) << error;
        if (c.status == 0)
            EXPECT_EQ(DkValueToInt64(result), c.value);
        else
            EXPECT_FALSE(error.empty());
    }
    DkExpression strict;
    std::string error;
    // With the flag set, the same unknown name is already refused at compile time, and the message
    // must tell which one it was.
    EXPECT_NE(strict.Compile("__nosuch(1)", true, &error), 0) << "the compile flag asks for known names";
    EXPECT_NE(error.find("__nosuch"), std::string::npos);
}

}  // namespace
