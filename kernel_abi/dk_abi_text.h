// Text that came from a file or from storage, as a terminal is to show it:
// a damaged or hostile file must not move the cursor, recolour or clear the
// user's screen, nor cut a line short with a NUL. The kernel's messages and
// the hosts that print them share this one rule.
#pragma once

#include <string>
#include <string_view>

// The text with every control character written as a visible escape "\xNN"
// (two upper-case hex digits): the C0 controls but the tab, DEL, the C1
// controls in their UTF-8 form (each of their two bytes), and every byte
// that is not part of well-formed UTF-8 (a raw 0x9B is a control to an 8-bit
// terminal). Other UTF-8 text stays as it is; a backslash is not escaped, so
// a text escaped twice reads as once. A message of several lines may keep
// its line feeds.
inline std::string DkVisibleText(std::string_view text, bool keepLineFeeds = false) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    };
    auto continuation = [&](size_t at) {
        return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && !(keepLineFeeds && c == '\n')) || c == 0x7F)
                escape(c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The length of a well-formed sequence from here; 0 when it is not one.
        size_t length = 0;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            length = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            length = 4;
        for (size_t k = 1; k < length; ++k)
            if (!continuation(i + k)) length = 0;
        if (length > 0) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            // Overlong forms, surrogates and code points beyond U+10FFFF.
            if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90) ||
                (c == 0xF4 && second > 0x8F))
                length = 0;
        }
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (length == 0) {
            escape(c);
            ++i;
        } else if (c1) {
            escape(c);
            escape(static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}
