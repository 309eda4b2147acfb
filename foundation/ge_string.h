// String helpers over std::string and std::wstring: split, join, count,
// replace, trim, quote, case, compare, tokenise, and narrow/wide conversion.
// Narrow text is UTF-8. Most narrow forms convert to wide text, work there and
// convert back.
#pragma once

#include <string>
#include <vector>

// Splits at the first character of text that is in delimiters. head is the
// text before it (all of it when there is none); tail is the text after it
// (empty when there is none or it is the last character). Either may be null.
bool GeSplitFirst(const std::string& text, const std::string& delimiters, std::string* head, std::string* tail);
// Splits at the last delimiter. Found: head before, tail after it. Not found:
// head empty, tail the whole text.
bool GeSplitLast(const std::wstring& text, const std::wstring& delimiters, std::wstring* head, std::wstring* tail);
bool GeSplitLast(const std::string& text, const std::string& delimiters, std::string* head, std::string* tail);
// Appends every field to out (a trailing delimiter gives an empty last field;
// an empty text gives none); answers out's size.
size_t GeSplitAll(const std::string& text, const std::string& delimiters, std::vector<std::string>& out);
// Appends strings[first .. first + count) to out; between two of them the next
// character of separators, cycling. count -1 runs to the end; any other
// count of 0 or less joins nothing.
void GeJoin(const std::vector<std::string>& strings, const std::string& separators, std::string& out, int first = 0,
            int count = -1);
// Positions of text holding a delimiter; without countEdges the first and the
// last position do not count.
int GeCountOf(const std::wstring& text, const std::wstring& delimiters, bool countEdges);
int GeCountOf(const std::string& text, const std::string& delimiters, bool countEdges);
// Replaces every occurrence of search, left to right, never inside what was
// inserted; answers the count. An empty search changes nothing.
int GeReplaceAll(const std::wstring& search, const std::wstring& replacement, std::wstring& text);
int GeReplaceAll(const std::string& search, const std::string& replacement, std::string& text);
// Shrinks every run of repeated units to one unit; answers the number of
// units erased. An empty unit changes nothing.
int GeCollapseRepeats(const std::string& unit, std::string& text);
// Removes leading and trailing blanks and tabs. Bit 0: leading ones were
// removed, bit 1: trailing ones were.
int GeTrim(std::wstring& text);
int GeTrim(std::string& text);
// A command-line argument holding blanks, quoted so that GeTokenize gives it
// back; other texts unchanged.
std::string GeQuoteArgument(const std::string& text);

std::string GeToUpper(const std::string& text);
std::wstring GeToUpper(const std::wstring& text);
std::string GeToLower(const std::string& text);
std::wstring GeToLower(const std::wstring& text);
// Negative, 0 or positive, ignoring case.
int GeCompareNoCase(const std::string& a, const std::string& b);
int GeCompareNoCase(const std::wstring& a, const std::wstring& b);

// Splits a command line into arguments, appended to out; answers out's size.
// A quote opening an argument is removed with its closing quote; one opening
// inside an argument stays with its closing quote. Blanks inside quotes belong
// to the argument; outside quotes a backslash is an ordinary character.
size_t GeTokenize(const std::string& commandLine, std::vector<std::string>& out);

// UTF-8 <-> wide text. What cannot be converted becomes '?' and the
// conversion goes on after it. The process's locale is not touched.
std::wstring GeToWide(const std::string& text);
void GeToWide(const std::string& text, std::wstring& out);
std::string GeToNarrow(const std::wstring& text);
void GeToNarrow(const std::wstring& text, std::string& out);

std::string GeStripPrefix(const std::string& text, const std::string& prefix);
std::string GeStripSuffix(const std::string& text, const std::string& suffix);
// Every byte that is not printable becomes "<0xhh>" (when there is one).
void GeMakePrintable(std::string& text);
// Writes the text character by character to standard output, for debugging.
void GeDumpString(std::string text);
void GeDumpString(std::wstring text);

// Two functions that answer 0 and do nothing else.
int GeStringNothing1();
int GeStringNothing2();

// The operations behind the functions above that are not utilities: each of
// those only passes its arguments on to its namesake here.
namespace GeStringOps {
bool GeSplitFirst(const std::string& text, const std::string& delimiters, std::string* head, std::string* tail);
bool GeSplitLast(const std::wstring& text, const std::wstring& delimiters, std::wstring* head, std::wstring* tail);
bool GeSplitLast(const std::string& text, const std::string& delimiters, std::string* head, std::string* tail);
size_t GeSplitAll(const std::string& text, const std::string& delimiters, std::vector<std::string>& out);
void GeJoin(const std::vector<std::string>& strings, const std::string& separators, std::string& out, int first,
            int count);
int GeCountOf(const std::wstring& text, const std::wstring& delimiters, bool countEdges);
int GeCountOf(const std::string& text, const std::string& delimiters, bool countEdges);
int GeReplaceAll(const std::wstring& search, const std::wstring& replacement, std::wstring& text);
int GeReplaceAll(const std::string& search, const std::string& replacement, std::string& text);
int GeCollapseRepeats(const std::string& unit, std::string& text);
int GeTrim(std::wstring& text);
int GeTrim(std::string& text);
std::string GeQuoteArgument(const std::string& text);
std::string GeToUpper(const std::string& text);
std::wstring GeToUpper(const std::wstring& text);
std::string GeToLower(const std::string& text);
std::wstring GeToLower(const std::wstring& text);
int GeCompareNoCase(const std::string& a, const std::string& b);
int GeCompareNoCase(const std::wstring& a, const std::wstring& b);
size_t GeTokenize(const std::string& commandLine, std::vector<std::string>& out);
std::wstring GeToWide(const std::string& text);
void GeToWide(const std::string& text, std::wstring& out);
std::string GeToNarrow(const std::wstring& text);
void GeToNarrow(const std::wstring& text, std::string& out);
}  // namespace GeStringOps
