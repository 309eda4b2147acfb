// Number text: parsing, grouped decimal and hexadecimal output.
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "driver/core/dbu_number_text.h"

namespace {

// Checks the conversions between numbers and text with tables of inputs and exact results.
// DbuParseU64 is the lenient parser: it reads as far as the digits go and reports where it
// stopped. DbuParseNumber is the strict one: the whole token must be a number within a limit, or
// it refuses. The output tests cover grouped decimals, hexadecimal with widths and signs, and
// manipulators whose stream state is pushed and popped.
struct ParseCase {
    const char* text;
    int radix;
    uint64_t value;
    int used;  // characters consumed
};

// Radix 0 chooses the base from the prefix: 0x is 16, 0% is 2, a leading 0 is 8 and anything else
// is 10. A matching prefix is also accepted with an explicit radix, so "0%11" in base 2 gives 3
// after 4 characters. Too large a number wraps: 2 to the 64th gives 0, with all 20 characters
// used.
TEST(NumberText, Parse) {
    const ParseCase cases[] = {
        {"0x1F", 0, 31, 4},
        {"0X1f", 0, 31, 4},
        {"0%101", 0, 5, 5},
        {"017", 0, 15, 3},
        {"09", 0, 0, 1},  // 9 is no octal digit
        {"0", 0, 0, 1},
        {" -12", 0, static_cast<uint64_t>(-12), 4},
        {"\t+42z", 0, 42, 4},
        {"123abc", 10, 123, 3},
        {"0x1F", 16, 31, 4},
        {"1F", 16, 31, 2},
        {"0%11", 2, 3, 4},
        {"1012", 2, 5, 3},
        {"zZ", 36, 35 * 36 + 35, 2},
        {"18446744073709551615", 10, ~0ull, 20},
        {"18446744073709551616", 10, 0, 20},  // wraps
        {"", 0, 0, 0},
        {"xyz", 10, 0, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" radix " << c.radix);
        // With no digits at all, as in "" or "xyz", the parser must still set end, to the start of
        // the text, for the count to be 0.
        const char* end = nullptr;
        EXPECT_EQ(DbuParseU64(c.text, &end, c.radix), c.value);
        EXPECT_EQ(end - c.text, c.used);
        // Callers that do not need the stop position may pass null.
        EXPECT_EQ(DbuParseU64(c.text, nullptr, c.radix), c.value);
    }
}

// Blanks, signs, trailing characters and an embedded zero byte all refuse the token. A 0x prefix
// counts only in base 16 and needs a digit behind it. The limit is inclusive: 5 passes a limit of
// 5, and 9 does not.
TEST(NumberText, CheckedWholeTokenNumbers) {
    constexpr uint64_t u8 = 0xFF, u64 = ~0ull;
    const struct {
        std::string token;
        int base;
        uint64_t limit;
        std::optional<uint64_t> value;  // none: refused
    } cases[] = {
        {"255", 10, u8, 255},
        {"256", 10, u8, std::nullopt},
        {"0xFF", 16, u8, 0xFF},
        {"0x100", 16, u8, std::nullopt},
        {"ff", 16, u8, 0xFF},
        {"0X0000000000000000000000ff", 16, u8, 0xFF},  // leading zeros never overflow
        {"9", 10, 5, std::nullopt},                     // a single digit above the limit
        {"5", 10, 5, 5},
        {"0", 10, 0, 0},
        {"1", 10, 0, std::nullopt},
        {"18446744073709551615", 10, u64, u64},
        {"18446744073709551616", 10, u64, std::nullopt},  // would wrap
        {"0x10000000000000000", 16, u64, std::nullopt},
        {"", 10, u64, std::nullopt},
        {"0x", 16, u64, std::nullopt},
        {"0x", 10, u64, std::nullopt},
        {"0x10", 10, u64, std::nullopt},  // no prefix in decimal
        {"0xZZ", 16, u64, std::nullopt},
        {"-1", 10, u64, std::nullopt},
        {"+1", 10, u64, std::nullopt},
        {" 1", 10, u64, std::nullopt},
        {"1 ", 10, u64, std::nullopt},
        {"12abc", 10, u64, std::nullopt},
        {std::string("1\0", 2), 10, u64, std::nullopt},
        {"1", 0, u64, std::nullopt},  // no such base
        {"1", 1, u64, std::nullopt},
        {"z", 36, u64, 35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.token << "\" base " << c.base << " limit " << c.limit);
        // The output starts at a marker that no accepted row produces, so a refused token that
        // still wrote something would show.
        uint64_t value = 12345;
        EXPECT_EQ(DbuParseNumber(c.token, c.base, c.limit, value), c.value.has_value());
        EXPECT_EQ(value, c.value.value_or(12345)) << "untouched when refused";
    }
}

// Letters count from 10 in either case, up to 35 for Z; a character that is no digit gives -1, the
// zero character included.
TEST(NumberText, DigitValues) {
    const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'A', 10}, {'a', 10}, {'Z', 35},
                                          {'z', 35}, {' ', -1}, {'%', -1}, {'-', -1}, {'\0', -1}};
    for (auto [c, v] : cases) EXPECT_EQ(DbuDigitValue(c), v) << int(c);
}

TEST(NumberText, GroupedAndPlainDecimal) {
    EXPECT_EQ(DbuGroupedSigned(-1000), "-1 000");
    EXPECT_EQ(DbuGroupedSigned(999), "999");
    EXPECT_EQ(DbuGroupedSigned(0), "0");
    // The smallest 64-bit value has no positive counterpart in its own type, so plain negation
    // before formatting would overflow.
    EXPECT_EQ(DbuGroupedSigned(INT64_MIN), "-9 223 372 036 854 775 808");
    EXPECT_EQ(DbuGroupedUnsigned(1234567), "1 234 567");
    EXPECT_EQ(DbuGroupedUnsigned(~0ull), "18 446 744 073 709 551 615");
    // Six digits fill two groups exactly, and no separator may appear in front of the first one.
    EXPECT_EQ(DbuGroupedUnsigned(100000), "100 000");
    EXPECT_EQ(DbuUnsignedToString(4294967295u), "4294967295");
    EXPECT_EQ(DbuUnsignedToString(0), "0");
}

struct HexCase {
    uint64_t value;
    int flags, size;
    int width;  // stream width set before
    const char* text;
};

// A size of n bytes means 2n digits plus 2 for the prefix, and one more place for a sign when
// signed. So 0x1ABC in size 4 fills 10 places, four of them stars. With a set digit count, zeros
// go behind the prefix instead, and a blank stands where a minus would be.
TEST(NumberText, Hexadecimal) {
    const int S = DbuHexValue::kSigned, F = DbuHexValue::kFixedWidth, U = DbuHexValue::kUpperCase;
    const HexCase cases[] = {
        {0, 0, 0, 0, "0x0"},
        {0x1ABC, 0, 0, 0, "0x1abc"},
        {0x1ABC, U, 0, 0, "0X1ABC"},
        {0x1ABC, 0, 4, 0, "****0x1abc"},  // width 2 * 4 + 2, the stream's fill
        {0x1ABC, F, 4, 0, "0x00001abc"},
        {0x1ABC, F | U, 2, 0, "0x1ABC"},
        {0x12, F, 2, 0, "0x0012"},
        {static_cast<uint64_t>(-5), S, 0, 0, "-0x5"},
        {static_cast<uint64_t>(-5), S, 2, 0, "***-0x5"},  // whole text in width 2 * 2 + 3
        {static_cast<uint64_t>(-5), S | F, 2, 0, "-0x0005"},
        {5, S | F, 2, 0, " 0x0005"},
        {5, S | F, 0, 0, "0x5"},
        {0xFF, F, 0, 6, "0x00ff"},  // the stream's width, less the prefix
        {0xFF, 0, 0, 8, "****0xff"},
    };
    for (const HexCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::ostringstream out;
        out << std::dec << std::setfill('*');
        // A standard inserter sets the width back to 0 after use. DbuWriteHex must leave it, so it
        // is set before the call and compared after it.
        out.width(c.width);
        DbuWriteHex(out, {c.value, c.flags, c.size});
        EXPECT_EQ(out.str(), c.text);
        // The stream's state is put back, its width included.
        EXPECT_EQ(out.width(), c.width);
        EXPECT_EQ(out.fill(), '*');
        EXPECT_EQ(out.flags() & std::ios::basefield, std::ios::dec);
        EXPECT_FALSE(out.flags() & (std::ios::showbase | std::ios::uppercase));
    }
    EXPECT_EQ(DbuHexText(0), "0x0");
    EXPECT_EQ(DbuHexText(0x1ABC), "0x1abc");
    EXPECT_EQ(DbuHexText(~0ull), "0xffffffffffffffff");
}

// The push records a decimal stream. After the pop, 255 prints as "255" again although hexadecimal
// was switched on just before.
TEST(NumberText, StreamStateStackAndManipulators) {
    std::ostringstream out;
    DbuPushStreamState(out);
    out << DbuHex << DbuUpperCase << DbuShowBase << 255;
    EXPECT_EQ(out.str(), "0XFF");
    out << DbuNoShowBase << ' ' << 255 << DbuDec << ' ' << 255;
    EXPECT_EQ(out.str(), "0XFF FF 255");
    out << DbuHex;
    DbuPopStreamState(out);
    out << ' ' << 255;
    EXPECT_EQ(out.str(), "0XFF FF 255 255");
    DbuPopStreamState(out);  // nothing left: no change
    std::ostringstream plus;
    // Zero gets a plus sign as well, which standard showpos output also does for signed values.
    DbuWriteSignedPlus(plus, 5);
    DbuWriteSignedPlus(plus, 0);
    DbuWriteSignedPlus(plus, -5);
    EXPECT_EQ(plus.str(), "+5+0-5");
}

}  // namespace
