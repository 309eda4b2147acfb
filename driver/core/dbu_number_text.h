// Conversions between 64-bit numbers and text for the driver's messages and
// lists.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

// Parses a 64-bit number. Radix 0 takes it from the prefix: "0%" binary,
// "0x"/"0X" hexadecimal, another leading "0" octal, else decimal. A "-"
// sign wraps (two's complement). end, when given, points at the first
// character not used.
uint64_t DbuParseU64(const char* text, const char** end, int radix);
// 0-9 for digits, 10 and up for letters of either case, else -1.
int DbuDigitValue(char c);
// A number that is the whole token: digits of the base only, hexadecimal
// with an optional "0x"/"0X"; no sign, blanks or other prefix. False, with
// out untouched, when it is not one or exceeds limit.
bool DbuParseNumber(const std::string& token, int base, uint64_t limit, uint64_t& out);

struct DbuGroupedValue {
    uint64_t value;
    bool isSigned;
};
// Decimal digits in groups of three separated by a space: "-1 234 567".
std::ostream& DbuWriteGrouped(std::ostream& out, const DbuGroupedValue& value);
std::string DbuGroupedUnsigned(uint64_t value);
std::string DbuGroupedSigned(int64_t value);

struct DbuHexValue {
    enum : int { kSigned = 1, kFixedWidth = 2, kUpperCase = 4 };
    uint64_t value;
    int flags;
    int size;  // bytes; 0 means no width
};
std::ostream& DbuWriteHex(std::ostream& out, const DbuHexValue& value);
// "0x" and lower-case digits without leading zeros; "0x0" for 0.
std::string DbuHexText(uint64_t value);

std::string DbuUnsignedToString(uint32_t value);
// Writes "+" before a value that is not negative.
std::ostream& DbuWriteSignedPlus(std::ostream& out, int64_t value);

// A process-wide stack of stream states (flags, width, fill); host thread
// only.
void DbuPushStreamState(std::ostream& out);
void DbuPopStreamState(std::ostream& out);

std::ostream& DbuHex(std::ostream& out);
std::ostream& DbuDec(std::ostream& out);
std::ostream& DbuUpperCase(std::ostream& out);
std::ostream& DbuShowBase(std::ostream& out);
std::ostream& DbuNoShowBase(std::ostream& out);
