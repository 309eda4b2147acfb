// The substitute kernel's expression language over a hand-written debug file
// and scripted target memory: literals, C operators and precedence,
// variables read and written in their zones, __smessage and the errors.
#include "platform/kernel/expression.h"

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_abi/dk_abi_data.h"
#include "kernel_client/dk_kernel.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/kernel_values.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/process_reset.h"

namespace {

using vkernel::KValue;
using vkernel::TargetModel;

// The T record lays out structure t with x at offset 0 and the two-byte y at offset 1. S records
// give each symbol its size, type and storage; L records give addresses in hex, so w is at 0x100.
// The name v exists twice, as a global at 0x34 and as a local of f in r2, which lets the tests
// check scoping. Function f covers 0x200 to 0x20F. Moving an address here means moving the bytes
// that SetUp stores as well.
const char kProgram[] =
    "M:t\n"
    "T:Ft$pt[({0}S:S$x$0_0$0({1}SC:U),Z,0,0)({1}S:S$y$0_0$0({2}SI:S),Z,0,0)]\n"
    "S:G$c$0_0$0({1}SC:S),E,0,0\n"
    "S:G$u$0_0$0({1}SC:U),E,0,0\n"
    "S:G$p$0_0$0({2}DX,SI:S),E,0,0\n"
    "S:G$w$0_0$0({2}SI:U),F,0,0\n"
    "S:G$sw$0_0$0({2}SI:S),F,0,0\n"
    "S:G$l$0_0$0({4}SL:S),F,0,0\n"
    "S:G$arr$0_0$0({8}DA4d,SI:S),F,0,0\n"
    "S:G$pt$0_0$0({3}STpt:S),F,0,0\n"
    "S:G$flag$0_0$0({1}SX:U),J,0,0\n"
    "S:G$v$0_0$0({1}SC:U),E,0,0\n"
    "F:G$f$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
    "S:Lt.f$v$1_0$1({1}SC:U),R,0,0,[r2]\n"
    "S:Lt.f$rs$1_0$1({3}STpt:S),R,0,0,[r3,r4,r5]\n"
    "L:G$c$0_0$0:30\n"
    "L:G$u$0_0$0:31\n"
    "L:G$p$0_0$0:32\n"
    "L:G$w$0_0$0:100\n"
    "L:G$sw$0_0$0:102\n"
    "L:G$l$0_0$0:104\n"
    "L:G$arr$0_0$0:110\n"
    "L:G$pt$0_0$0:120\n"
    "L:G$flag$0_0$0:A\n"
    "L:G$v$0_0$0:34\n"
    "L:G$f$0$0:200\n"
    "L:XG$f$0$0:20F\n";

class Expressions : public ::testing::Test {
protected:
    // The kernel is one instance for the whole process, so it is reset before every test;
    // otherwise symbols, memory or a PC set by one test would leak into the next.
    void SetUp() override {
        ASSERT_TRUE(ResetKernelProcess());
        vkernel::LoadReport report;
        vkernel::Program().ReadCdb(kProgram, "t.cdb", report);
        // The streamed text is evaluated only when the check fails, so front() is not called on
        // the empty list of a successful load.
        ASSERT_TRUE(report.ok()) << report.problems.front();
        // c and u hold the same byte 0xFE, which must read as -2 when signed and 254 when
        // unsigned. p points at arr[1], so it has valid neighbours on both sides.
        Memory(0, 0x30, {0xFE, 0xFE, 0x12, 0x01});                    // c, u, p -> XDATA 0x112
        // The debug file gives flag the bit address 0x0A. Bit addresses count from byte 0x20,
        // eight to a byte, so bit 10 is bit 2 of 0x21.
        Memory(0, 0x21, {0x04});                                      // flag: bit 2 of 0x21
        Memory(0, 0x34, {0x11});                                      // global v
        Memory(0, 0x02, {0x22});                                      // f's v in R2 of bank 0
        Memory(1, 0x100, {0x34, 0x12, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12});  // w, sw, l
        Memory(1, 0x110, {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x10, 0x00});  // arr: 1, -1, -32768, 16
        Memory(1, 0x120, {0x41, 0x39, 0x05});                         // pt: 'A', 1337
    }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
    static void Memory(int zone, uint64_t address, const std::vector<uint8_t>& bytes) {
        k().Target().SetMemory(zone, address, bytes);
    }
    // Reads target memory without going through an expression, so a test can check the stored
    // bytes separately from the value an assignment returned.
    static std::vector<uint8_t> Read(int zone, uint64_t address, uint32_t n) {
        std::vector<uint8_t> bytes(n);
        EXPECT_EQ(k().Target().ReadTarget(zone, address, n, bytes.data()), 0);
        return bytes;
    }
};

// 0 and the value, or the status with the error text.
int Evaluate(const std::string& text, KValue& value, std::string& error, bool strict = false) {
    std::unique_ptr<vkernel::Expression> e;
    // The context is fetched at each call, so a PC set between two evaluations takes effect in the
    // second.
    int status = vkernel::CompileExpression(text, TargetModel::CurrentHandle(), strict, e, error);
    // A text that does not compile returns here with value untouched; error then holds the compile
    // message.
    if (status != 0) return status;
    return vkernel::EvaluateExpression(*e, TargetModel::CurrentHandle(), value, error);
}

using Expected = std::variant<int64_t, std::string>;
struct Case {
    const char* text;
    Expected value;        // the integer or the string it gives
    const char* error = nullptr;  // or a part of its error text
};

// Runs one case from compile to result. If an error text is given, it needs only a non-zero status
// and a message containing that text, and the expected value is ignored.
void Check(const Case& c) {
    SCOPED_TRACE(c.text);
    KValue v;
    std::string error;
    const int status = Evaluate(c.text, v, error);
    if (c.error) {
        EXPECT_NE(status, 0);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        return;
    }
    ASSERT_EQ(status, 0) << error;
    // Success must also leave the error text empty, not just return 0.
    EXPECT_EQ(error, "");
    if (std::holds_alternative<int64_t>(c.value)) {
        int64_t n = 0;
        // A location is compared by its address alone, without its zone, so "&w" can be listed
        // simply as 0x100.
        if (v.kind == KValue::Kind::kLocation)
            n = static_cast<int64_t>(v.location.address);
        else
            ASSERT_EQ(v.kind, KValue::Kind::kInteger);
        if (v.kind == KValue::Kind::kInteger) n = v.integer;
        EXPECT_EQ(n, std::get<int64_t>(c.value));
    } else {
        ASSERT_EQ(v.kind, KValue::Kind::kString);
        EXPECT_EQ(v.text, std::get<std::string>(c.value));
    }
}

// Many cases give another result if the grouping is wrong. "1 << 4 + 1" shifts by 5 and gives 32;
// "7 & 3 == 3" compares first, leaving 7 & 1; "3 > 2 > 1" becomes 1 > 1, which is 0. The cases
// with 1 / 0 in a branch not taken succeed only if that branch is never evaluated.
TEST_F(Expressions, LiteralsOperatorsAndPrecedence) {
    // The casts at the end fix the target's type widths: 300 as unsigned char keeps 300 - 256 =
    // 44, 0x18000 as a 16-bit int keeps 0x8000 and reads as -32768, and unsigned long has 32 bits.
    // Plain char is signed. Division rounds toward zero, so -7 / 2 is -3 with remainder -1.
    const Case cases[] = {
        {"12", 12},
        {"0x1F", 31},
        {"0X1f", 31},
        {"010", 8},
        {"0", 0},
        {"0b101", 5},
        {"42u", 42},
        {"'a'", 97},
        {"'\\n'", 10},
        {"'\\x41'", 65},
        {"'\\''", 39},
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"10 - 4 - 3", 3},
        {"2 * 3 % 4", 2},
        {"1 << 4 + 1", 32},
        {"7 & 3 == 3", 1},
        {"1 | 2 ^ 3", 1},
        {"6 & 3 | 8", 10},
        {"-7 / 2", -3},
        {"-7 % 3", -1},
        {"~0", -1},
        {"!5", 0},
        {"!0", 1},
        {"- -3", 3},
        {"1 < 2 == 1", 1},
        {"3 > 2 > 1", 0},
        {"2 >= 2", 1},
        {"2 <= 1", 0},
        {"5 != 5", 0},
        {"0 && 1 / 0", 0},
        {"1 || 1 / 0", 1},
        {"2 && 3", 1},
        {"0 || 0", 0},
        {"1 ? 10 : 20", 10},
        {"0 ? 1 / 0 : 5", 5},
        {"1, 2, 3", 3},
        {"\"a\" \"b\"", std::string("ab")},
        {"\"x\" + \"y\"", std::string("xy")},
        {"\"x\" == \"x\"", 1},
        {"\"tab\\there\"", std::string("tab\there")},
        // 64-bit integers wrap; nothing traps.
        {"9223372036854775807 + 1", INT64_MIN},
        {"-(-9223372036854775807 - 1)", INT64_MIN},
        {"(-9223372036854775807 - 1) / -1", INT64_MIN},
        {"(-9223372036854775807 - 1) % -1", 0},
        {"1 << 63", INT64_MIN},
        {"1 << 64", 0},
        {"-1 >> 70", -1},
        {"0xFFFFFFFFFFFFFFFF", -1},
        {"(unsigned char)300", 44},
        {"(char)0x80", -128},
        {"(int)0x18000", -32768},
        {"(unsigned long)-1", 0xFFFFFFFF},
    };
    for (const Case& c : cases) Check(c);
}

TEST_F(Expressions, VariablesAreReadInTheirZones) {
    // Pointers step in elements, not bytes: p holds 0x112, so p[1] reads 0x114 (-32768), p[-1]
    // reads 0x110 (1), and &arr[1] - &arr[0] is 1 although the addresses differ by 2. pt.y is read
    // from offset 1, where bytes 0x39, 0x05 make 0x0539 = 1337. A function name gives its address.
    const Case cases[] = {
        {"c", -2},
        {"u", 254},
        {"c == -2 && u == 254", 1},
        {"w", 0x1234},
        {"sw", -2},
        {"l", 0x12345678},
        {"l > 0x12345677 && sw < 0", 1},
        {"arr[0] + arr[1]", 0},
        {"arr[2]", -32768},
        {"arr[3] * 2", 32},
        {"*(arr + 3)", 16},
        {"&arr[1] - &arr[0]", 1},
        {"pt.x", 'A'},
        {"pt.y", 1337},
        {"(&pt)->y", 1337},
        {"*p", -1},
        {"p[1]", -32768},
        {"p[-1]", 1},
        {"flag", 1},
        {"flag == 1 ? w : 0", 0x1234},
        {"&w", 0x100},
        {"f", 0x200},
        {"v", 0x11},
    };
    for (const Case& c : cases) Check(c);
}

TEST_F(Expressions, LocalsOfTheFunctionAtThePcComeFirst) {
    Check({"v", 0x11});
    // 0x205 lies inside f, so the plain name v now means the local in R2 and hides the global.
    k().Target().SetPc(DkLocationRecord{3, 0, 0x205});
    Check({"v", 0x22});
    Check({"f::v", 0x22});
    // 0x210 is the first address past the end of f at 0x20F, so the range must include its last
    // byte but nothing beyond it.
    k().Target().SetPc(DkLocationRecord{3, 0, 0x210});
    Check({"v", 0x11});
    Check({"f::v", 0x22});  // a qualified local reads wherever the PC is
}

// The checks in this test build on each other: each sees the memory left by those before it, so
// their order cannot be changed freely.
TEST_F(Expressions, AssignmentsWriteTheTarget) {
    Check({"w = 0x55AA", 0x55AA});
    EXPECT_EQ(Read(1, 0x100, 2), (std::vector<uint8_t>{0xAA, 0x55}));
    // 254 + 3 is 257, which wraps to 1 in the 8-bit variable. The expression gives the value as
    // stored, not the sum.
    Check({"u += 3", 1});
    EXPECT_EQ(Read(0, 0x31, 1), std::vector<uint8_t>{0x01});
    // The result is again the stored value: 200 in a signed char reads as 200 - 256 = -56.
    Check({"c = 200", -56});
    Check({"flag = 0", 0});
    EXPECT_EQ(Read(0, 0x21, 1), std::vector<uint8_t>{0x00}) << "only the bit changes";
    // The other bits are set up so that a write to the whole byte would show. Assigning 5 stores a
    // single 1 bit: 0xF0 with bit 2 set is 0xF4.
    Memory(0, 0x21, {0xF0});
    Check({"flag = 5", 1});
    EXPECT_EQ(Read(0, 0x21, 1), std::vector<uint8_t>{0xF4});
    Check({"arr[1] = -2", -2});
    EXPECT_EQ(Read(1, 0x112, 2), (std::vector<uint8_t>{0xFE, 0xFF}));
    Check({"pt.y = 7", 7});
    EXPECT_EQ(Read(1, 0x121, 2), (std::vector<uint8_t>{0x07, 0x00}));
    // p still points to 0x112, so this overwrites the -2 just stored in arr[1].
    Check({"*p = 9", 9});
    EXPECT_EQ(Read(1, 0x112, 2), (std::vector<uint8_t>{0x09, 0x00}));
    // The left side of the comma is evaluated for its effect, leaving w at 1; w + 1 is only the
    // result. The next lines start from that 1: w++ returns the old value, --w the new one.
    Check({"w = 1, w + 1", 2});
    Check({"w++", 1});
    Check({"w", 2});
    Check({"--w", 1});
    Check({"w <<= 4", 16});
    // These bytes are 0x7FFFFFFF, the largest value of l. The increment wraps in the variable's 32
    // bits, although the arithmetic itself has 64.
    Memory(1, 0x104, {0xFF, 0xFF, 0xFF, 0x7F});
    Check({"++l", INT32_MIN});
    EXPECT_EQ(Read(1, 0x104, 4), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x80}));
    // The first address of f already counts as inside it, so the assignment goes to the local in
    // R2, and the global v at 0x34 must keep its 0x11.
    k().Target().SetPc(DkLocationRecord{3, 0, 0x200});
    Check({"v = 0x33", 0x33});
    EXPECT_EQ(Read(0, 0x02, 1), std::vector<uint8_t>{0x33}) << "a register variable";
    EXPECT_EQ(Read(0, 0x34, 1), std::vector<uint8_t>{0x11});
}

TEST_F(Expressions, MessageFormatting) {
    // A colon starts a format only outside a conditional: "1 ? 2 : 3" is one item and prints 2. An
    // integer under %s prints in decimal, so 0x1234 gives 4660, while a string under %d is an
    // error. An address prints with its zone name. A failing item makes the whole message fail,
    // with no partial text.
    const Case cases[] = {
        {"__smessage \"w=\", w:%x, \" c=\", c", std::string("w=1234 c=-2")},
        {"__smessage \"u=\", u, \" hex \", u:%04X", std::string("u=254 hex 00FE")},
        {"__smessage 65:%c, 66:%c", std::string("AB")},
        {"__smessage 10:%b, \" \", 0:%b", std::string("1010 0")},
        {"__smessage \"[\", \"txt\":%5s, \"]\"", std::string("[  txt]")},
        {"__smessage \"[\", 7:%-3d, \"]\"", std::string("[7  ]")},
        {"__smessage l:%u", std::string("305419896")},
        {"__smessage \"a\", 1 ? 2 : 3", std::string("a2")},
        {"__smessage", std::string("")},
        {"__smessage \"only text\"", std::string("only text")},
        {"__smessage w:%s", std::string("4660")},
        {"__smessage &w", std::string("XDATA:0x0100")},
        {"__smessage w:%q", 0, "bad format"},
        {"__smessage w:%5000d", 0, "format width too large"},
        {"__smessage \"x\":%d", 0, "needs a number"},
        {"__smessage 1 / 0", 0, "Division by zero"},
    };
    for (const Case& c : cases) Check(c);
}

TEST_F(Expressions, TextsThatDoNotParseOrEvaluateGiveClearErrors) {
    // Columns count from 1, so the end of the three-character "1 +" is column 4. In "12abc" the
    // letter a is taken as a digit too large for the base, while the x in "12xyz" starts a suffix.
    // The huge index into arr must be caught by the bounds check, before scaling by the element
    // size could wrap it to a valid address. Nothing was stored at 0x9000, so reading there fails.
    const Case cases[] = {
        {"1 +", 0, "Syntax error at column 4: unexpected end of expression"},
        {"", 0, "Syntax error at column 1"},
        {"(1", 0, "expected ')'"},
        {"1 2", 0, "unexpected number"},
        {"1 @ 2", 0, "unexpected character '@'"},
        {"'ab'", 0, "unterminated character literal"},
        {"''", 0, "empty character literal"},
        {"\"abc", 0, "unterminated string"},
        {"08", 0, "bad digit in number"},
        {"0x", 0, "number without digits"},
        {"12xyz", 0, "bad suffix on number"},
        {"12abc", 0, "bad digit in number"},
        {"99999999999999999999", 0, "number too large"},
        {"a.", 0, "expected a member name"},
        {"(struct nosuch)1", 0, "unknown type 'struct nosuch'"},
        {"1 / 0", 0, "Division by zero"},
        {"5 % 0", 0, "Division by zero"},
        {"1 << -1", 0, "Negative shift count"},
        {"nosuch + 1", 0, "Unknown symbol 'nosuch'"},
        {"3 = 4", 0, "is not a variable"},
        {"\"s\" = 1", 0, "is not a variable"},
        {"w.x", 0, "not a structure"},
        {"pt.z", 0, "has no member 'z'"},
        {"*5", 0, "Only a typed pointer can be dereferenced"},
        {"arr[4]", 0, "Index 4 is outside 0..3"},
        {"arr[-1]", 0, "Index -1 is outside 0..3"},
        {"arr[0x7FFFFFFFFFFFFFFF]", 0, "outside"},
        {"w[1]", 0, "Only arrays and pointers can be indexed"},
        {"\"a\" + 1", 0, "Cannot combine a string with a number"},
        {"\"a\" * \"b\"", 0, "not defined for strings"},
        {"-\"a\"", 0, "A string is not a number"},
        {"&5", 0, "Cannot take the address"},
        {"&flag", 0, "Cannot take the address"},
        {"p[0x4000000000000000]", 0, "Cannot read"},
        {"*(int *)0x9000", 0, "Cannot read XDATA:0x9000"},
    };
    for (const Case& c : cases) Check(c);
    // The parser must stop at a depth limit below 300 instead of recursing without bound. Case
    // keeps only a pointer to the text, so the string has to live until Check returns.
    const std::string deep = std::string(300, '(') + "1" + std::string(300, ')');
    Check({deep.c_str(), 0, "nested too deeply"});

    // Pointer arithmetic wraps instead of overflowing.
    Check({"&w + 0x7FFFFFFFFFFFFFFF", static_cast<int64_t>(0x100 + 0x7FFFFFFFFFFFFFFFull * 2)});
    // In the line above, the offset doubled for two-byte elements is -2 in 64 bits, which gives
    // 0xFE. Here the doubled offset wraps to 0, so the address stays 0x100. In the next line the
    // pointers are 1 byte apart, and 1 / 2 elements is 0.
    Check({"&w - (-9223372036854775807 - 1)", 0x100});
    Check({"(int *)0 - (int *)0xFFFFFFFFFFFFFFFF", 0});
}

TEST_F(Expressions, MembersOfAStructureInRegistersAreRefused) {
    // f's rs lives in R3 to R5: a member has no address to offset, and
    // reading from the first register would give the wrong bytes.
    Memory(0, 0x03, {0x41, 0x39, 0x05});
    k().Target().SetPc(DkLocationRecord{3, 0, 0x205});
    Check({"rs.y", 0, "The structure has no address"});
    KValue rs, pt, member;
    std::string error;
    // The structure as a whole can be evaluated; only picking a member is refused. MemberOf is
    // called directly with index 1, the member y, to show that the refusal is in that function and
    // not only in the parser's path to it.
    ASSERT_EQ(Evaluate("rs", rs, error), 0) << error;
    EXPECT_FALSE(vkernel::MemberOf(rs, 1, member, error));
    EXPECT_EQ(error, "The structure has no address");
    // The same call on pt, which has an address in XDATA, succeeds, so the refusal depends on
    // where the structure lives and not on its type.
    ASSERT_EQ(Evaluate("pt", pt, error), 0) << error;
    ASSERT_TRUE(vkernel::MemberOf(pt, 1, member, error)) << error;
    EXPECT_EQ(member.integer, 1337);
}

TEST_F(Expressions, StrictCompileNeedsKnownNames) {
    KValue v;
    std::string error;
    // Strict mode rejects the unknown name at compile time, before anything is evaluated.
    EXPECT_NE(Evaluate("nosuch == 1", v, error, true), 0);
    EXPECT_EQ(error, "Unknown symbol 'nosuch'");
    EXPECT_EQ(Evaluate("w == 0x1234", v, error, true), 0) << error;
    EXPECT_EQ(error, "");
    // Here the compile succeeds and the lookup fails during evaluation. The true right side does
    // not help, because || evaluates its left side first.
    EXPECT_EQ(Evaluate("nosuch == 1 || 1", v, error, false), -1) << "looked up only when evaluated";
}

}  // namespace
