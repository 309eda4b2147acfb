// Fuzz target for find in trace's text matching. The first byte chooses
// match case and whole word; the rest is the text searched for, a newline,
// then the cell searched in. The matcher must agree with a plain search
// position by position, and on short inputs with the regular expression
// that quotes the text character by character; any text, however long or
// odd, is matched in time linear in the text and the cell.
#include <cstdint>
#include <cstdio>
#include <string>

#include <boost/regex.hpp>

#include "fuzz/fuzz_support.h"
#include "listwindows/dbu_trace_find.h"

namespace {

bool IsWord(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_';
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Every position tried in turn.
bool PlainSearch(const DbuTraceFindOptions& o, const std::string& cell) {
    const std::string& t = o.text;
    if (t.empty()) return !o.wholeWord;
    for (size_t p = 0; p + t.size() <= cell.size(); ++p) {
        size_t i = 0;
        while (i < t.size() && (o.matchCase ? cell[p + i] == t[i] : Lower(cell[p + i]) == Lower(t[i]))) ++i;
        if (i < t.size()) continue;
        if (!o.wholeWord) return true;
        const size_t end = p + t.size();
        // \< and \> as Perl-syntax expressions read them.
        if (IsWord(t.front()) && IsWord(t.back()) && (p == 0 || !IsWord(cell[p - 1])) &&
            (end == cell.size() || !IsWord(cell[end])))
            return true;
    }
    return false;
}

// Each character quoted by its code, so that no text can end the quote;
// bytes from 0x80, which have no code escape in a narrow expression, stand
// for themselves.
bool RegexSearch(const DbuTraceFindOptions& o, const std::string& cell) {
    std::string pattern;
    for (char c : o.text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            pattern += c;
            continue;
        }
        char code[8];
        std::snprintf(code, sizeof code, "\\x{%02x}", static_cast<unsigned char>(c));
        pattern += code;
    }
    if (o.wholeWord) pattern = "\\<" + pattern + "\\>";
    boost::regex::flag_type flags = boost::regex::perl;
    if (!o.matchCase) flags |= boost::regex::icase;
    return boost::regex_search(cell, boost::regex(pattern, flags));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t split = input.find('\n');
    DbuTraceFindOptions options;
    options.matchCase = data[0] & 1;
    options.wholeWord = data[0] & 2;
    options.text = input.substr(0, split);
    const std::string cell = split == std::string::npos ? std::string() : input.substr(split + 1);
    DbuTraceTextMatcher matcher(options);
    const bool found = matcher.Matches(cell);
    // The plain search takes (cell - text) * text steps: only where that is small.
    const size_t positions = cell.size() >= options.text.size() ? cell.size() - options.text.size() + 1 : 0;
    if (positions * (options.text.size() + 1) <= 4000000) vfuzz::Check(found == PlainSearch(options, cell));
    if (options.text.size() <= 64 && cell.size() <= 1024) vfuzz::Check(found == RegexSearch(options, cell));
    return 0;
}
