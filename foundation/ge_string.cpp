/*
 * Converts, splits, joins, replaces, trims, quotes, compares and tokenises strings in GeStringOps,
 * and gives callers global functions in front of those operations. Conversion underlies much of
 * the rest: several narrow forms turn UTF-8 into wide text, call the wide overload and convert
 * back, so they work on whole characters. Others, such as GeSplitFirst, GeCollapseRepeats, the
 * case functions and GeTokenize, go through the bytes directly. Nothing is kept between calls, but
 * case and printability follow the C locale of the process. GeQuoteArgument and GeTokenize belong
 * together, since the second reads the escapes that the first writes.
 */
#include "foundation/ge_string.h"

#include <cctype>
#include <cstdio>
#include <cwctype>
#include <locale>

#include <boost/format.hpp>

namespace {
// The conversions copy wchar_t to char32_t one for one; with a 16-bit wchar_t a character could
// take two units and that copy would be wrong.
static_assert(sizeof(wchar_t) == sizeof(char32_t), "wide text is UTF-32 here");

// The classic locale's UTF-8 facet, used as a plain object: converting never
// changes a locale that other threads see.
using Utf8Facet = std::codecvt<char32_t, char, std::mbstate_t>;
// The standard requires this facet in every locale, and the classic locale lasts as long as the
// program, so the reference stays valid.
const Utf8Facet& Utf8() { return std::use_facet<Utf8Facet>(std::locale::classic()); }

// Surrogates are the halves of UTF-16 pairs, which UTF-8 has no valid form for.
bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

template <class Char>
bool IsBlankOrTab(Char c) {
    return c == Char(' ') || c == Char('\t');
}
}  // namespace

namespace GeStringOps {

// --- conversion

void GeToWide(const std::string& text, std::wstring& out) {
    // One slot for each byte is enough: a character takes at least one byte, and a '?' stands for
    // exactly one.
    std::u32string result(text.size(), U'\0');
    const Utf8Facet& facet = Utf8();
    const char* from = text.data();
    const char* const end = text.data() + text.size();
    char32_t* to = result.data();
    while (from < end) {
        // Each round starts with a fresh state, so that nothing of a failed character is carried
        // into the next attempt.
        std::mbstate_t state{};
        const char* fromNext = from;
        char32_t* toNext = to;
        const auto r = facet.in(state, from, end, fromNext, to, result.data() + result.size(), toNext);
        to = toNext;
        from = fromNext;
        // With ok the whole rest has been converted. Otherwise the facet stopped at a bad byte:
        // for 'a', 0xFF, 'b' the first round gives "a", the byte gives '?', and the second round
        // gives "b".
        if (r == Utf8Facet::ok || r == Utf8Facet::noconv) break;
        // A byte that starts no character (or a character cut short at the
        // end): shown as '?', and the conversion goes on after it.
        *to++ = U'?';
        ++from;
    }
    // Multi-byte characters leave slots unused at the end, so the text is cut to what was written.
    result.resize(static_cast<size_t>(to - result.data()));
    out.assign(result.begin(), result.end());
}

std::wstring GeToWide(const std::string& text) {
    std::wstring out;
    GeToWide(text, out);
    return out;
}

// Works in its own buffer and swaps it into out at the end, so out keeps its old value if an
// allocation throws on the way.
void GeToNarrow(const std::wstring& text, std::string& out) {
    const Utf8Facet& facet = Utf8();
    std::u32string wide(text.begin(), text.end());
    // Surrogates are no characters; the facet would encode them anyway.
    for (char32_t& c : wide)
        if (IsSurrogate(c)) c = U'?';
    // max_length is the most bytes that one character can need, so neither an encoded character
    // nor a '?' can run past the buffer.
    std::string result(wide.size() * static_cast<size_t>(facet.max_length()), '\0');
    const char32_t* from = wide.data();
    const char32_t* const end = wide.data() + wide.size();
    char* to = result.data();
    while (from < end) {
        std::mbstate_t state{};
        const char32_t* fromNext = from;
        char* toNext = to;
        const auto r = facet.out(state, from, end, fromNext, to, result.data() + result.size(), toNext);
        to = toNext;
        from = fromNext;
        // Any other result means the facet stopped at a character it cannot encode, such as one
        // above U+10FFFF; that one becomes '?' and the next round starts behind it.
        if (r == Utf8Facet::ok || r == Utf8Facet::noconv) break;
        *to++ = '?';
        ++from;
    }
    result.resize(static_cast<size_t>(to - result.data()));
    out.swap(result);
}

std::string GeToNarrow(const std::wstring& text) {
    std::string out;
    GeToNarrow(text, out);
    return out;
}

// --- splitting and joining

bool GeSplitFirst(const std::string& text, const std::string& delimiters, std::string* head, std::string* tail) {
    // Searches bytes, so delimiters should be ASCII: a longer UTF-8 character would match on any
    // one of its bytes.
    const size_t pos = text.find_first_of(delimiters);
    // Without a delimiter pos is npos, which substr takes as "to the end". head is written before
    // tail is cut from text, so head must not point to text itself.
    if (head) *head = text.substr(0, pos);
    if (tail) {
        if (pos == std::string::npos || pos + 1 >= text.size())
            tail->clear();
        else
            *tail = text.substr(pos + 1);
    }
    return pos != std::string::npos;
}

bool GeSplitLast(const std::wstring& text, const std::wstring& delimiters, std::wstring* head, std::wstring* tail) {
    // Both outputs are emptied before the search, so neither may be the text or the delimiters.
    if (head) head->clear();
    if (tail) tail->clear();
    const size_t pos = text.find_last_of(delimiters);
    if (pos == std::wstring::npos) {
        if (tail) *tail = text;
        return false;
    }
    if (head) *head = text.substr(0, pos);
    // A delimiter in the last position makes pos + 1 equal to the size, which substr accepts and
    // answers with an empty string.
    if (tail) *tail = text.substr(pos + 1);
    return true;
}

bool GeSplitLast(const std::string& text, const std::string& delimiters, std::string* head, std::string* tail) {
    std::wstring h, t;
    // Searching wide text makes a delimiter match as a whole character. The price is that bytes
    // which are not UTF-8 come back as '?' in head and tail.
    const bool found = GeSplitLast(GeToWide(text), GeToWide(delimiters), &h, &t);
    if (head) *head = GeToNarrow(h);
    if (tail) *tail = GeToNarrow(t);
    return found;
}

size_t GeSplitAll(const std::string& text, const std::string& delimiters, std::vector<std::string>& out) {
    if (text.empty()) return out.size();
    std::string rest = text, head, tail;
    // For "a,b," the rounds give "a" with rest "b,", then "b" with an empty rest. The last call
    // finds no delimiter but still sets head to the whole rest, which is the field pushed after
    // the loop.
    while (GeSplitFirst(rest, delimiters, &head, &tail)) {
        out.push_back(head);
        rest = tail;
    }
    out.push_back(head);
    return out.size();
}

void GeJoin(const std::vector<std::string>& strings, const std::string& separators, std::string& out, int first,
            int count) {
    // A start outside the list leaves out as it was; this also covers an empty list.
    if (first < 0 || static_cast<size_t>(first) >= strings.size()) return;
    const int available = static_cast<int>(strings.size()) - first;
    if (count == -1 || count > available) count = available;
    if (count <= 0) return;
    size_t sep = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !separators.empty()) {
            // The separator index moves on only when one is used: four strings a, b, c, d with
            // ",;" give "a,b;c,d".
            out += separators[sep];
            sep = (sep + 1) % separators.size();
        }
        out += strings[static_cast<size_t>(first + i)];
    }
}

int GeCountOf(const std::wstring& text, const std::wstring& delimiters, bool countEdges) {
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // For ";a;b;" and the delimiter ";" the answer is 3 with the edges and 1 without them.
        if (!countEdges && (i == 0 || i + 1 == text.size())) continue;
        if (delimiters.find(text[i]) != std::wstring::npos) ++count;
    }
    return count;
}

int GeCountOf(const std::string& text, const std::string& delimiters, bool countEdges) {
    return GeCountOf(GeToWide(text), GeToWide(delimiters), countEdges);
}

// --- replacing

int GeReplaceAll(const std::wstring& search, const std::wstring& replacement, std::wstring& text) {
    // An empty search would be found again at every position for ever.
    if (search.empty()) return 0;
    int count = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        pos = text.find(search, pos);
        if (pos == std::wstring::npos) break;
        text.replace(pos, search.size(), replacement);
        // Going on behind the inserted text is what ends the loop when the replacement contains
        // the search, as when "a" becomes "aa".
        pos += replacement.size();
        ++count;
    }
    return count;
}

int GeReplaceAll(const std::string& search, const std::string& replacement, std::string& text) {
    std::wstring wide = GeToWide(text);
    const int count = GeReplaceAll(GeToWide(search), GeToWide(replacement), wide);
    // The text is written back only after a replacement, so one without a match keeps its exact
    // bytes, even those that are not UTF-8.
    if (count > 0) text = GeToNarrow(wide);
    return count;
}

int GeCollapseRepeats(const std::string& unit, std::string& text) {
    if (unit.empty()) return 0;
    const std::string twice = unit + unit;
    int count = 0;
    size_t pos = 0;
    while ((pos = text.find(twice, pos)) != std::string::npos) {
        // pos stays where it is, because the unit left there may pair with the next one: "a///b"
        // becomes "a//b" and then "a/b", with a count of 2.
        text.erase(pos, unit.size());
        ++count;
    }
    return count;
}

int GeTrim(std::wstring& text) {
    int result = 0;
    size_t begin = 0;
    while (begin < text.size() && IsBlankOrTab(text[begin])) ++begin;
    if (begin > 0) {
        text.erase(0, begin);
        result |= 1;
    }
    // Measured after the leading part has gone. A text of blanks alone is empty by now, so it
    // answers 1 and not 3.
    size_t end = text.size();
    while (end > 0 && IsBlankOrTab(text[end - 1])) --end;
    if (end < text.size()) {
        text.erase(end);
        result |= 2;
    }
    return result;
}

int GeTrim(std::string& text) {
    std::wstring wide = GeToWide(text);
    const int result = GeTrim(wide);
    // As in GeReplaceAll, an untouched text is not sent through the conversion.
    if (result) text = GeToNarrow(wide);
    return result;
}

std::string GeQuoteArgument(const std::string& text) {
    // A text that already begins with a quote is taken as quoted, and one without a blank needs no
    // quotes to stay one argument.
    if (text.empty() || text[0] == '"' || text.find(' ') == std::string::npos) return text;
    std::string quoted = text;
    // A final backslash would escape the closing quote.
    if (quoted.back() == '\\') quoted += '\\';
    // Done before the outer quotes are added, or those would be escaped too. The text say "hi" now
    // becomes "say \"hi\" now", and GeTokenize turns each \" back into a plain quote.
    GeReplaceAll(std::string("\""), std::string("\\\""), quoted);
    return "\"" + quoted + "\"";
}

// --- case

std::string GeToUpper(const std::string& text) {
    std::string out = text;
    // The cast matters: toupper is undefined for negative values, which a plain char holding a
    // UTF-8 byte can have. In the "C" locale only ASCII letters change.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::wstring GeToUpper(const std::wstring& text) {
    std::wstring out = text;
    // Each character is mapped to one character, so the length never changes; which letters have a
    // case depends on the C locale.
    for (wchar_t& c : out) c = static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
    return out;
}

std::string GeToLower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::wstring GeToLower(const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    return out;
}

// Both sides are lowered, not raised, which also settles the order against other characters: '_'
// sorts before the letters here, while it would sort after them in upper case.
int GeCompareNoCase(const std::string& a, const std::string& b) { return GeToLower(a).compare(GeToLower(b)); }

int GeCompareNoCase(const std::wstring& a, const std::wstring& b) { return GeToLower(a).compare(GeToLower(b)); }

// --- command lines

size_t GeTokenize(const std::string& line, std::vector<std::string>& out) {
    // The quoted states come in two families: kQuotedArg for quotes that open an argument and are
    // dropped, kQuotedInside for quotes that open within one and are kept. The escape states
    // remember that the last character was a backslash.
    enum State { kOutside, kQuotedArg, kQuotedArgEscape, kQuotedInside, kQuotedInsideEscape };
    const char kQuote = '"', kBackslash = '\\', kBlank = ' ';
    State state = kOutside;
    std::string token;
    // Tells an argument that is empty so far from no argument at all, so that "" on the command
    // line still gives an empty argument.
    bool started = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        switch (state) {
            case kOutside:
                if (c == kQuote) {
                    if (started) {
                        token += c;
                        state = kQuotedInside;
                    } else {
                        started = true;
                        state = kQuotedArg;
                    }
                } else if (c == kBlank) {
                    // Without this test each blank in a run of blanks would add an empty argument.
                    if (started) {
                        out.push_back(token);
                        token.clear();
                        started = false;
                    }
                } else {
                    started = true;
                    token += c;
                }
                break;
            case kQuotedArg:
                if (c == kQuote) {
                    // started stays true, so text straight after the closing quote joins the same
                    // argument: "a b"c gives a bc.
                    state = kOutside;
                    if (i + 1 < line.size() && line[i + 1] == kBackslash) {
                        token += kBackslash;
                        ++i;
                    }
                } else if (c == kBackslash) {
                    state = kQuotedArgEscape;
                } else {
                    token += c;
                }
                break;
            case kQuotedInside:
                // The argument goes on after this quote as well; /x:"a b" comes out as one
                // argument with both quotes in it.
                if (c == kQuote) {
                    token += c;
                    state = kOutside;
                } else if (c == kBackslash) {
                    state = kQuotedInsideEscape;
                } else {
                    token += c;
                }
                break;
            case kQuotedArgEscape:
            case kQuotedInsideEscape:
                // Only a quote or a backslash is escaped; before anything
                // else the backslash stays.
                if (c != kQuote && c != kBackslash) token += kBackslash;
                token += c;
                state = state == kQuotedArgEscape ? kQuotedArg : kQuotedInside;
                break;
        }
    }
    // The line ended right after a backslash inside quotes, so there was nothing to escape and the
    // backslash is kept. An argument whose quote is never closed is still added.
    if (state == kQuotedArgEscape || state == kQuotedInsideEscape) {
        token += kBackslash;
        out.push_back(token);
    } else if (started) {
        out.push_back(token);
    }
    return out.size();
}

}  // namespace GeStringOps

// --- small utilities

std::string GeStripPrefix(const std::string& text, const std::string& prefix) {
    if (text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0) return text.substr(prefix.size());
    return text;
}

std::string GeStripSuffix(const std::string& text, const std::string& suffix) {
    // The size test comes first because the subtraction would wrap around for a suffix longer than
    // the text.
    if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
        return text.substr(0, text.size() - suffix.size());
    return text;
}

void GeMakePrintable(std::string& text) {
    // isprint needs the cast for the same reason as toupper. In the "C" locale every byte of a
    // non-ASCII character counts as unprintable.
    auto printable = [](char c) { return std::isprint(static_cast<unsigned char>(c)) != 0; };
    bool all = true;
    for (char c : text) all = all && printable(c);
    if (all) return;
    std::string out;
    for (char c : text) {
        // A line feed becomes "<0x0a>". The inner cast keeps a high byte from being sign-extended;
        // the outer one makes boost::format print a number and not a character.
        if (printable(c))
            out += c;
        else
            out += (boost::format("<0x%02x>") % static_cast<unsigned>(static_cast<unsigned char>(c))).str();
    }
    text.swap(out);
}

void GeDumpString(std::string text) {
    std::fputs("--- string ---\n", stdout);
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::printf("char[%d] = %c (%04X)\n", static_cast<int>(i), c, static_cast<unsigned>(c));
    }
    std::fputs("\n", stdout);
    // Flushed at once, so that the dump is out before whatever the program does next.
    std::fflush(stdout);
}

void GeDumpString(std::wstring text) {
    std::fputs("--- wstring --- \n", stdout);
    for (size_t i = 0; i < text.size(); ++i)
        std::printf("char[%d] = %04X\n", static_cast<int>(i), static_cast<unsigned>(text[i]));
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

// --- the functions callers reach, each passing its arguments on

void GeToWide(const std::string& text, std::wstring& out) { GeStringOps::GeToWide(text, out); }
// The GeStringOps qualifier is essential here and below: without it each function would call
// itself, having the same name and parameters.
std::wstring GeToWide(const std::string& text) { return GeStringOps::GeToWide(text); }
void GeToNarrow(const std::wstring& text, std::string& out) { GeStringOps::GeToNarrow(text, out); }
std::string GeToNarrow(const std::wstring& text) { return GeStringOps::GeToNarrow(text); }

bool GeSplitFirst(const std::string& text, const std::string& delimiters, std::string* head, std::string* tail) {
    return GeStringOps::GeSplitFirst(text, delimiters, head, tail);
}
bool GeSplitLast(const std::wstring& text, const std::wstring& delimiters, std::wstring* head, std::wstring* tail) {
    return GeStringOps::GeSplitLast(text, delimiters, head, tail);
}
bool GeSplitLast(const std::string& text, const std::string& delimiters, std::string* head, std::string* tail) {
    return GeStringOps::GeSplitLast(text, delimiters, head, tail);
}
size_t GeSplitAll(const std::string& text, const std::string& delimiters, std::vector<std::string>& out) {
    return GeStringOps::GeSplitAll(text, delimiters, out);
}

// The one function with a body of its own, the same as the inner one's.
void GeJoin(const std::vector<std::string>& strings, const std::string& separators, std::string& out, int first,
            int count) {
    // The checks and the loop must stay the same as in GeStringOps::GeJoin, or the two would join
    // differently.
    if (first < 0 || static_cast<size_t>(first) >= strings.size()) return;
    const int available = static_cast<int>(strings.size()) - first;
    if (count == -1 || count > available) count = available;
    if (count <= 0) return;
    size_t sep = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !separators.empty()) {
            out += separators[sep];
            sep = (sep + 1) % separators.size();
        }
        out += strings[static_cast<size_t>(first + i)];
    }
}

int GeCountOf(const std::wstring& text, const std::wstring& delimiters, bool countEdges) {
    return GeStringOps::GeCountOf(text, delimiters, countEdges);
}
int GeCountOf(const std::string& text, const std::string& delimiters, bool countEdges) {
    return GeStringOps::GeCountOf(text, delimiters, countEdges);
}
int GeReplaceAll(const std::wstring& search, const std::wstring& replacement, std::wstring& text) {
    return GeStringOps::GeReplaceAll(search, replacement, text);
}
int GeReplaceAll(const std::string& search, const std::string& replacement, std::string& text) {
    return GeStringOps::GeReplaceAll(search, replacement, text);
}
int GeCollapseRepeats(const std::string& unit, std::string& text) { return GeStringOps::GeCollapseRepeats(unit, text); }
int GeTrim(std::wstring& text) { return GeStringOps::GeTrim(text); }
int GeTrim(std::string& text) { return GeStringOps::GeTrim(text); }
std::string GeQuoteArgument(const std::string& text) { return GeStringOps::GeQuoteArgument(text); }
std::string GeToUpper(const std::string& text) { return GeStringOps::GeToUpper(text); }
std::wstring GeToUpper(const std::wstring& text) { return GeStringOps::GeToUpper(text); }
std::string GeToLower(const std::string& text) { return GeStringOps::GeToLower(text); }
std::wstring GeToLower(const std::wstring& text) { return GeStringOps::GeToLower(text); }
int GeCompareNoCase(const std::string& a, const std::string& b) { return GeStringOps::GeCompareNoCase(a, b); }
int GeCompareNoCase(const std::wstring& a, const std::wstring& b) { return GeStringOps::GeCompareNoCase(a, b); }
size_t GeTokenize(const std::string& commandLine, std::vector<std::string>& out) {
    return GeStringOps::GeTokenize(commandLine, out);
}

int GeStringNothing1() { return 0; }
int GeStringNothing2() { return 0; }
