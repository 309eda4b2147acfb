// Fuzz target for find in trace's text matching. The first byte chooses
// match case and whole word; the rest is the text searched for, a newline,
// then the cell searched in. Whatever the text, a matcher is made, nothing
// escapes, and with match case on a cell that holds the text word for word
// is found (unless whole word asks more).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "listwindows/dbu_trace_find.h"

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
    if (options.text.empty()) return 0;
    if (!matcher.IsValid()) std::abort();
    const bool found = matcher.Matches(cell);
    if (options.matchCase && !options.wholeWord && cell.find(options.text) != std::string::npos && !found)
        std::abort();
    if (options.matchCase && !found && cell == options.text && !options.wholeWord) std::abort();
    return 0;
}
