/*
 * Converts between 64-bit numbers and text in both directions. DbuParseNumber is strict and
 * refuses a token that is not wholly a number within the limit, while DbuParseU64 stops at the
 * first character it cannot use and wraps on overflow. The writers work on a stream, and the
 * string versions run them over a temporary one. DbuWriteHex changes the stream's format and
 * restores it through a shared stack, so pushes and pops must nest.
 */
#include "driver/core/dbu_number_text.h"

#include <cctype>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <vector>

namespace {
struct StreamState {
    std::ios::fmtflags flags;
    std::streamsize width;
    char fill;
};

// An entry does not record its stream, so a pop must be given the same stream as the matching
// push.
std::vector<StreamState>& States() {
    static std::vector<StreamState> states;
    return states;
}

// Pops the stream state on every way out.
class StatePop {
public:
    explicit StatePop(std::ostream& out) : out_(out) { DbuPushStreamState(out_); }
    ~StatePop() { DbuPopStreamState(out_); }
    StatePop(const StatePop&) = delete;
    StatePop& operator=(const StatePop&) = delete;

private:
    std::ostream& out_;
};
}  // namespace

int DbuDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // 'A' is 65, so letters start at 10 and 'z' gives 35. The casts matter because the character
    // functions are undefined for negative char values.
    if (std::isalpha(static_cast<unsigned char>(c))) return std::toupper(static_cast<unsigned char>(c)) - 55;
    return -1;
}

bool DbuParseNumber(const std::string& token, int base, uint64_t limit, uint64_t& out) {
    if (base < 2 || base > 36) return false;
    size_t i = 0;
    // The prefix counts only when something follows it. A bare "0x" is read from its start and
    // refused at the 'x', whose value 33 is not a base 16 digit.
    if (base == 16 && token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) i = 2;
    if (i >= token.size()) return false;
    // With base 16 and limit 255, "ff" is accepted as 255, but "100" is refused at its last digit,
    // because 16 exceeds (255 - 0) / 16 = 15.
    uint64_t value = 0;
    for (; i < token.size(); ++i) {
        const int d = DbuDigitValue(token[i]);
        if (d < 0 || d >= base) return false;
        const uint64_t digit = static_cast<uint64_t>(d);
        // value * base + digit <= limit, without overflow.
        if (digit > limit || value > (limit - digit) / static_cast<uint64_t>(base)) return false;
        value = value * static_cast<uint64_t>(base) + digit;
    }
    out = value;
    return true;
}

uint64_t DbuParseU64(const char* text, const char** end, int radix) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (radix == 0) {
        // The two-character prefixes are tested before the lone zero, which would otherwise take
        // them for octal.
        if (p[0] == '0' && p[1] == '%')
            radix = 2;
        else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
            radix = 16;
        else if (p[0] == '0')
            radix = 8;
        else
            radix = 10;
    }
    // An explicit radix of 2 or 16 accepts its prefix as well.
    if (radix == 2 && p[0] == '0' && p[1] == '%') p += 2;
    if (radix == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    uint64_t value = 0;
    for (int d; (d = DbuDigitValue(*p)) >= 0 && d < radix; ++p) {
        const uint64_t digit = static_cast<uint64_t>(d);
        // Subtracting each digit builds a negative value directly: "-12" gives -1, then -1 * 10 -
        // 2 = -12, modulo 2^64.
        value = value * static_cast<uint64_t>(radix) + (negative ? 0 - digit : digit);
    }
    if (end) *end = p;
    return value;
}

std::ostream& DbuWriteGrouped(std::ostream& out, const DbuGroupedValue& v) {
    const bool negative = v.isSigned && static_cast<int64_t>(v.value) < 0;
    // Negating the unsigned value is well defined even for the smallest int64_t, whose magnitude
    // 2^63 has no signed form.
    const uint64_t magnitude = negative ? 0 - v.value : v.value;
    const std::string digits = std::to_string(magnitude);
    std::string text = negative ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        // A space goes in when the digits left are a multiple of three: 1234567 has seven digits,
        // so before positions 1 and 4.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ' ';
        text += digits[i];
    }
    // Written in one piece, so that a width set on the stream pads the whole text and not just its
    // first part.
    return out << text;
}

std::string DbuGroupedUnsigned(uint64_t value) {
    std::ostringstream out;
    DbuWriteGrouped(out, {value, false});
    return out.str();
}

std::string DbuGroupedSigned(int64_t value) {
    std::ostringstream out;
    DbuWriteGrouped(out, {static_cast<uint64_t>(value), true});
    return out.str();
}

std::ostream& DbuWriteHex(std::ostream& out, const DbuHexValue& v) {
    StatePop pop(out);
    const bool isSigned = (v.flags & DbuHexValue::kSigned) != 0;
    out << std::hex;
    if (v.flags & DbuHexValue::kUpperCase) out << std::uppercase;
    // Two digits per byte, two characters for "0x" and one for a sign: size 4 gives 10, or 11 when
    // signed. Size 0 keeps the caller's width.
    if (v.size != 0) out.width(2 * v.size + 2 + (isSigned ? 1 : 0));
    uint64_t value = v.value;
    const bool negative = isSigned && static_cast<int64_t>(value) < 0;
    if (negative) value = 0 - value;
    if (v.flags & DbuHexValue::kFixedWidth) {
        // The width is taken off the stream so that the sign and "0x" are not padded; what remains
        // counts the zero-filled digits. Size 4 and value 0x1f give 10 - 2 = 8, hence
        // "0x0000001f".
        std::streamsize w = out.width();
        out.width(0);
        const std::streamsize prefix = isSigned ? 3 : 2;
        if (w > prefix) w -= prefix;
        if (negative)
            out << '-';
        else if (isSigned && w != 0)
            out << ' ';
        out << "0x" << std::noshowbase << std::setfill('0') << std::setw(static_cast<int>(w)) << value;
        return out;
    }
    out << std::showbase;
    // The showbase flag adds no prefix to zero, so it is spelled out.
    if (value == 0) return out << "0x0";
    if (negative) {
        if (out.width() != 0) {
            // With a width pending, a separate '-' would take all the padding, so sign and digits
            // are joined first.
            std::ostringstream text;
            text.flags(out.flags());
            text << '-' << value;
            return out << text.str();
        }
        return out << '-' << value;
    }
    return out << value;
}

std::string DbuHexText(uint64_t value) {
    std::ostringstream out;
    DbuWriteHex(out, {value, 0, 0});
    return out.str();
}

std::string DbuUnsignedToString(uint32_t value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::ostream& DbuWriteSignedPlus(std::ostream& out, int64_t value) {
    if (value >= 0) out << '+';
    return out << value;
}

void DbuPushStreamState(std::ostream& out) { States().push_back({out.flags(), out.width(), out.fill()}); }

void DbuPopStreamState(std::ostream& out) {
    auto& states = States();
    if (states.empty()) return;
    const StreamState s = states.back();
    states.pop_back();
    out.flags(s.flags);
    out.width(s.width);
    out.fill(s.fill);
}

std::ostream& DbuHex(std::ostream& out) { return out << std::hex; }
std::ostream& DbuDec(std::ostream& out) { return out << std::dec; }
std::ostream& DbuUpperCase(std::ostream& out) { return out << std::uppercase; }
std::ostream& DbuShowBase(std::ostream& out) { return out << std::showbase; }
std::ostream& DbuNoShowBase(std::ostream& out) { return out << std::noshowbase; }
