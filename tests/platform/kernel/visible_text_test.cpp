// Text from files and storage as a terminal is to show it: control
// characters become visible escapes, other text stays as it is.
#include <string>

#include <gtest/gtest.h>

#include "kernel_abi/dk_abi_text.h"

namespace {

TEST(VisibleText, ControlCharactersAreEscaped) {
    using namespace std::string_literals;
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"plain text: 0x1F [ok]", "plain text: 0x1F [ok]"},
        {"\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
        {"a\0b"s, "a\\x00b"},
        {"line\nbreak\rreturn", "line\\x0Abreak\\x0Dreturn"},
        {"tab\tstays", "tab\tstays"},
        {"del\x7F", "del\\x7F"},
        {"\x01\x1F", "\\x01\\x1F"},
        {"back\\slash", "back\\slash"},  // not escaped: escaping twice changes nothing
        // UTF-8 text stays; the C1 controls in UTF-8 form are escaped.
        {"\xC2\xB5s \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC2\xB5s \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"csi \xC2\x9B[31m", "csi \\xC2\\x9B[31m"},
        {"\xC2\x80\xC2\x9F\xC2\xA0", "\\xC2\\x80\\xC2\\x9F\xC2\xA0"},
        // Bytes that are no UTF-8: a raw C1 control, a lone lead byte, an
        // overlong form, a surrogate, a code point beyond U+10FFFF, a cut
        // sequence at the end.
        {"\x9B[31m", "\\x9B[31m"},
        {"\xC3 x", "\\xC3 x"},
        {"\xC0\xAF", "\\xC0\\xAF"},
        {"\xE0\x80\x80", "\\xE0\\x80\\x80"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
        {"end \xE2\x82", "end \\xE2\\x82"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DkVisibleText(c.text), c.shown) << c.shown;
        EXPECT_EQ(DkVisibleText(DkVisibleText(c.text)), c.shown) << "escaped twice: " << c.shown;
    }
}

// A message of several lines keeps its line feeds, and only those.
TEST(VisibleText, MessagesMayKeepTheirLineFeeds) {
    EXPECT_EQ(DkVisibleText("one\ntwo \x1B[2J\r\n", true), "one\ntwo \\x1B[2J\\x0D\n");
    EXPECT_EQ(DkVisibleText("one\ntwo"), "one\\x0Atwo");
}

TEST(VisibleText, NothingUnsafeIsLeft) {
    // Every byte value, alone and after a lead byte: what is shown has no C0
    // control but the tab and no DEL, and showing it again changes nothing,
    // so it holds no byte that is not well-formed UTF-8 and no C1 control.
    for (int a = 0; a < 256; ++a) {
        for (int lead : {-1, 0xC2, 0xE2, 0xF0}) {
            std::string text;
            if (lead >= 0) text += static_cast<char>(lead);
            text += static_cast<char>(a);
            const std::string shown = DkVisibleText(text);
            for (char ch : shown) {
                const auto c = static_cast<unsigned char>(ch);
                ASSERT_FALSE((c < 0x20 && c != '\t') || c == 0x7F) << a << " after " << lead;
            }
            ASSERT_EQ(DkVisibleText(shown), shown) << a << " after " << lead;
        }
    }
}

}  // namespace
