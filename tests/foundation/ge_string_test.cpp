// The string helpers: splitting, joining, replacing, trimming, quoting,
// case, the command-line tokenizer and the UTF-8 conversions.
#include "foundation/ge_string.h"

#include <clocale>

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

TEST(GeSplit, FirstLastAndAll) {
    std::string head = "old", tail = "old";
    // The text is cut at the first delimiter and the answer tells whether there was one. "a," and
    // "a" leave the same head and tail, so the answer is what tells them apart.
    EXPECT_TRUE(GeSplitFirst("a,b,", ",", &head, &tail));
    EXPECT_EQ(head, "a");
    EXPECT_EQ(tail, "b,");
    EXPECT_TRUE(GeSplitFirst("a,", ",", &head, &tail));
    EXPECT_EQ(tail, "") << "a delimiter at the end leaves no tail";
    // The second argument is a set of characters, not one string. When none occurs, the whole text
    // goes to head and tail is emptied, so no old value survives.
    EXPECT_FALSE(GeSplitFirst("abc", ",;", &head, &tail));
    EXPECT_EQ(head, "abc");
    EXPECT_EQ(tail, "");
    // Either output may be null when just the answer is wanted.
    EXPECT_TRUE(GeSplitFirst("x;y", ",;", nullptr, nullptr));

    // Without a delimiter the whole text goes to tail here, the reverse of GeSplitFirst: "x" gives
    // an empty head and the tail "x". "/x" gives the same two parts, but answers true.
    struct LastCase {
        const char* text;
        bool found;
        const char* head;
        const char* tail;
    } lastCases[] = {
        {"/x", true, "", "x"},       {"x/", true, "x", ""}, {"x", false, "", "x"},
        {"a/b/c", true, "a/b", "c"}, {"", false, "", ""},
    };
    for (const LastCase& c : lastCases) {
        // Both outputs start as "old", so a case in which one is left unwritten fails.
        head = tail = "old";
        EXPECT_EQ(GeSplitLast(std::string(c.text), "/", &head, &tail), c.found) << c.text;
        EXPECT_EQ(head, c.head) << c.text;
        EXPECT_EQ(tail, c.tail) << c.text;
    }
    std::wstring wh, wt;
    EXPECT_TRUE(GeSplitLast(std::wstring(L"dir\\file.c"), L"/\\", &wh, &wt));
    EXPECT_EQ(wh, L"dir");
    EXPECT_EQ(wt, L"file.c");

    Strings all{"kept"};
    // The answer is the size of the whole vector, not the number of new fields: one kept plus "a",
    // "b" and "" make 4.
    EXPECT_EQ(GeSplitAll("a,b,", ",", all), 4u);
    EXPECT_EQ(all, (Strings{"kept", "a", "b", ""})) << "fields are appended; a trailing delimiter gives an empty one";
    Strings none;
    // An empty text has no fields at all, although an empty field between or after delimiters does
    // count.
    EXPECT_EQ(GeSplitAll("", ",", none), 0u);
    Strings mixed;
    GeSplitAll(",x;;y", ",;", mixed);
    EXPECT_EQ(mixed, (Strings{"", "x", "", "y"}));
}

// GeJoin has a body of its own besides the inner one: both are held to the
// same cases.
TEST(GeJoin, CyclesThroughTheSeparatorsAndClampsTheCount) {
    const Strings abc{"a", "b", "c"};
    // A count of -1 means up to the end, other negative counts join nothing, and 10 from index 1
    // is cut to the two items left. Separators are used in turn, one character per gap: ",;" gives
    // "a,b;c".
    struct Case {
        const char* separators;
        int first, count;
        const char* joined;
    } cases[] = {
        {",;", 0, -1, "a,b;c"}, {",", 0, -1, "a,b,c"}, {"", 0, -1, "abc"}, {",", 1, -1, "b,c"}, {",", 1, 10, "b,c"},
        {",", 0, 0, ""},        {",", 0, -5, ""}, {",", 1, -2, ""}, {",", 3, -1, ""},   {",", 0, 2, "a,b"},
    };
    using Join = void (*)(const Strings&, const std::string&, std::string&, int, int);
    // The casts pick the overload with this signature, so one loop can drive both functions.
    for (Join join : {static_cast<Join>(&GeJoin), static_cast<Join>(&GeStringOps::GeJoin)}) {
        for (const Case& c : cases) {
            // Starting from ">" shows that the result is appended to out, not assigned.
            std::string out = ">";
            join(abc, c.separators, out, c.first, c.count);
            EXPECT_EQ(out, std::string(">") + c.joined) << c.separators << " " << c.first << " " << c.count;
        }
    }
}

TEST(GeCountOf, EdgesCountOnlyWhenAsked) {
    // Delimiters are counted, not fields. Of the three commas in ",a,b," the first and last are
    // edges, which leaves 1; a lone "," is itself an edge and leaves 0.
    EXPECT_EQ(GeCountOf(std::string(",a,b,"), ",", false), 1);
    EXPECT_EQ(GeCountOf(std::string(",a,b,"), ",", true), 3);
    EXPECT_EQ(GeCountOf(std::string(""), ",", true), 0);
    EXPECT_EQ(GeCountOf(std::string(","), ",", false), 0);
    EXPECT_EQ(GeCountOf(std::wstring(L"a;b,c"), L",;", false), 2);
}

TEST(GeReplaceAll, ReplacesLeftToRightNeverInsideWhatWasInserted) {
    // In "banana" the three "a" become "aa", giving "baanaanaa" and the answer 3. The search has
    // to go on behind the inserted text, or it would find its own "a" again without end.
    struct Case {
        const char *search, *replacement, *text, *result;
        int count;
    } cases[] = {
        {"a", "aa", "banana", "baanaanaa", 3},
        {"ab", "", "abab", "", 2},
        {"x", "y", "abc", "abc", 0},
        {"\"", "\\\"", "say \"hi\"", "say \\\"hi\\\"", 2},
        {"\xc3\xa9", "e", "caf\xc3\xa9 \xc3\xa9t\xc3\xa9", "cafe ete", 3},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(GeReplaceAll(std::string(c.search), std::string(c.replacement), text), c.count) << c.text;
        EXPECT_EQ(text, c.result);
    }
}

// An empty pattern used to be found again at the same place for ever.
TEST(GeReplaceAll, EmptyPatternLeavesTheTextUnchanged) {
    std::string narrow = "abc";
    EXPECT_EQ(GeReplaceAll(std::string(), std::string("x"), narrow), 0);
    EXPECT_EQ(narrow, "abc");
    std::wstring wide = L"abc";
    EXPECT_EQ(GeReplaceAll(std::wstring(), std::wstring(L"x"), wide), 0);
    EXPECT_EQ(wide, L"abc");
    std::string text = "aaa";
    // An empty unit would match at any place too, so it has to count as no match and leave the
    // text alone.
    EXPECT_EQ(GeCollapseRepeats("", text), 0);
    EXPECT_EQ(text, "aaa");
}

TEST(GeCollapseRepeats, EveryRunShrinksToOneUnit) {
    // The answer counts the units dropped, not the runs: "a//b///c" loses one slash and then two,
    // so 3. A unit may be longer than one character, as "ab" shows.
    struct Case {
        const char *unit, *text, *result;
        int count;
    } cases[] = {
        {"x", "axxxb", "axb", 2},
        {"/", "a//b///c", "a/b/c", 3},
        {"ab", "ababab-ab", "ab-ab", 2},
        {"x", "abc", "abc", 0},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(GeCollapseRepeats(c.unit, text), c.count) << c.text;
        EXPECT_EQ(text, c.result);
    }
}

TEST(GeTrim, AnswersWhichEndsWereTrimmed) {
    // The answer is a sum of 1 for the front and 2 for the back, so 3 means both. A text of blanks
    // alone answers 1: trimming the front uses it up and leaves nothing for the back.
    struct Case {
        const char *text, *result;
        int answer;
    } cases[] = {
        {" \tx ", "x", 3}, {"x", "x", 0}, {"  x", "x", 1},     {"x\t", "x", 2},
        {"   ", "", 1},    {"", "", 0},   {" a b ", "a b", 3},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(GeTrim(text), c.answer) << "'" << c.text << "'";
        EXPECT_EQ(text, c.result);
    }
    std::wstring wide = L"\t w \t";
    EXPECT_EQ(GeTrim(wide), 3);
    EXPECT_EQ(wide, L"w");
}

TEST(GeQuoteArgument, QuotesOnlyTextsWithBlanks) {
    // A text already in quotes is returned as it is, even with a blank inside. The final backslash
    // of "a b\" is doubled, since a single one would escape the closing quote; those within
    // "C:\Program Files\x" stay single because the tokenizer keeps them before ordinary
    // characters.
    struct Case {
        const char *text, *quoted;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"\"already quoted\"", "\"already quoted\""},
        {"a b\\", "\"a b\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\Program Files\\x", "\"C:\\Program Files\\x\""},
    };
    for (const Case& c : cases) EXPECT_EQ(GeQuoteArgument(c.text), c.quoted) << c.text;
}

TEST(GeQuoteArgument, TheTokenizerGivesTheArgumentBack) {
    // Quoting and tokenizing have to agree on the escapes: a final backslash, inner quotes and a
    // double blank must come back unchanged as one token.
    for (const char* text : {"a b\\", "say \"hi\" now", "two  blanks"}) {
        Strings out;
        // Stops the test on a wrong count, because out[0] does not exist when no token was found.
        ASSERT_EQ(GeTokenize(GeQuoteArgument(text), out), 1u) << text;
        EXPECT_EQ(out[0], text);
    }
}

TEST(GeTokenize, QuotesBackslashesAndTheLineEnd) {
    // A quote opens a quoted argument just at the start of a token, and its quotes are then
    // removed. Inside a token, as in x="1 2", the quotes are kept but still hold the blank
    // together. Two quotes alone make one empty token, while a blank line makes none, and a
    // missing closing quote is made up for by the line end.
    struct Case {
        const char* line;
        Strings tokens;
    } cases[] = {
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"x=\"1 2\" y", {"x=\"1 2\"", "y"}},  // a quote inside an argument stays
        {"  lead   trail  ", {"lead", "trail"}},
        {"", {}},
        {"   ", {}},
        {"\"\"", {""}},
        {"a\\b c\\", {"a\\b", "c\\"}},  // outside quotes a backslash is ordinary
        {"\"a\\\"b\"", {"a\"b"}},       // an escaped quote inside quotes
        {"\"a\\\\b\"", {"a\\b"}},       // an escaped backslash
        {"\"a\\xb\"", {"a\\xb"}},       // a backslash before anything else stays
        {"\"a\\ b\"", {"a\\ b"}},
        {"\"unterminated arg", {"unterminated arg"}},
        {"k=\"unterminated inside", {"k=\"unterminated inside"}},
        {"\"ends in backslash\\", {"ends in backslash\\"}},
        {"k=\"ends\\", {"k=\"ends\\"}},
        {"\"x\"\\tail", {"x\\tail"}},  // a backslash right after a closing quote is taken with it
    };
    for (const Case& c : cases) {
        // As with GeSplitAll, tokens are appended and the answer is the total size, hence the
        // extra 1 for "kept".
        Strings out{"kept"};
        EXPECT_EQ(GeTokenize(c.line, out), c.tokens.size() + 1) << c.line;
        Strings expected{"kept"};
        expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
        EXPECT_EQ(out, expected) << c.line;
    }
}

TEST(GeCase, ConvertsAndComparesWithoutCase) {
    EXPECT_EQ(GeToUpper(std::string("Ab1_z")), "AB1_Z");
    EXPECT_EQ(GeToLower(std::string("Ab1_Z")), "ab1_z");
    EXPECT_EQ(GeToUpper(std::wstring(L"ab")), L"AB");
    EXPECT_EQ(GeToLower(std::wstring(L"AB")), L"ab");
    EXPECT_EQ(GeCompareNoCase(std::string("Main"), std::string("mAIN")), 0);
    // The sign of the answer carries the order; the letters differ at 'c' and 'D' once case is
    // ignored.
    EXPECT_LT(GeCompareNoCase(std::string("abc"), std::string("ABD")), 0);
    EXPECT_GT(GeCompareNoCase(std::wstring(L"b"), std::wstring(L"A")), 0);
}

// Bytes above 0x7F are negative chars: the classification must see them
// as the unsigned values they are.
TEST(GeCase, BytesAboveAsciiPassUnchanged) {
    // The first two bytes form a small accented letter in UTF-8. It is not converted, since the
    // bytes are looked at one by one.
    const std::string high = "\xc3\xa9\xff\x80";
    EXPECT_EQ(GeToUpper(high), high);
    EXPECT_EQ(GeToLower(high), high);
    std::string printable = "\xff";
    // A sign-extended 0xFF would print as ffffffff instead of two digits.
    GeMakePrintable(printable);
    EXPECT_EQ(printable, "<0xff>");
}

TEST(GeConvert, Utf8RoundTripAndQuestionMarksForWhatCannotBeConverted) {
    // The cases cover characters of one, two, three and four bytes. The last one becomes a single
    // wide character, which needs the 32-bit wchar_t of this platform.
    struct Case {
        const char* narrow;
        const wchar_t* wide;
    } cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"caf\xc3\xa9", L"caf\u00e9"},
        {"\xe2\x82\xac 5", L"\u20ac 5"},
        {"\xf0\x9f\x98\x80", L"\U0001F600"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GeToWide(c.narrow), c.wide) << c.narrow;
        EXPECT_EQ(GeToNarrow(c.wide), c.narrow) << c.narrow;
    }
    // The literal is split because a 'b' straight after \xff would be read as another hex digit.
    EXPECT_EQ(GeToWide("a\xff"
                       "b"),
              L"a?b")
        << "a byte that starts no character";
    // Bad bytes are replaced one for one, so the result shows how many there were. The cut
    // character below likewise gives two marks for its two bytes.
    EXPECT_EQ(GeToWide("\xff\xfe"), L"??");
    EXPECT_EQ(GeToWide("ab\xe2\x82"), L"ab??") << "a character cut short at the end";
    EXPECT_EQ(GeToNarrow(std::wstring(L"x") + wchar_t(0xD800) + L"y"), "x?y") << "a lone surrogate";
    // Unicode ends at 0x10FFFF, so this value is one past the last that UTF-8 may encode.
    EXPECT_EQ(GeToNarrow(std::wstring(L"x") + wchar_t(0x110000)), "x?");
    std::wstring wide = L"old";
    // The forms with an output argument replace its content, unlike GeSplitAll and GeTokenize,
    // which append.
    GeToWide("new", wide);
    EXPECT_EQ(wide, L"new");
    std::string narrow = "old";
    GeToNarrow(L"new", narrow);
    EXPECT_EQ(narrow, "new");
}

// The conversions used to set the process's locale at every call, under
// the feet of every other thread. Under the "C" locale a conversion through
// the locale could not read UTF-8 at all.
TEST(GeConvert, SameResultsWhateverTheLocaleAndTheLocaleStays) {
    // Copied into a string because the pointer from setlocale refers to storage that a later call
    // may overwrite.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    EXPECT_EQ(GeToWide("caf\xc3\xa9"), L"caf\u00e9");
    EXPECT_EQ(GeToNarrow(L"caf\u00e9"), "caf\xc3\xa9");
    // Asked after the conversions and before the restore: this is what shows that they left the
    // locale alone.
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, before.c_str());
}

TEST(GeStringNothing, BothAnswerZero) {
    EXPECT_EQ(GeStringNothing1(), 0);
    EXPECT_EQ(GeStringNothing2(), 0);
}

TEST(GeStrip, PrefixAndSuffix) {
    EXPECT_EQ(GeStripPrefix("--proc_core", "--"), "proc_core");
    EXPECT_EQ(GeStripPrefix("-p", "--"), "-p");
    // A text shorter than the prefix has to come back whole. For the suffix the same case matters
    // more: the start position, size minus suffix length, would wrap around below zero.
    EXPECT_EQ(GeStripPrefix("x", "longer"), "x");
    EXPECT_EQ(GeStripSuffix("prog.hex", ".hex"), "prog");
    EXPECT_EQ(GeStripSuffix("prog.ihx", ".hex"), "prog.ihx");
    EXPECT_EQ(GeStripSuffix("x", "longer"), "x");
}

TEST(GeMakePrintable, ShowsOtherBytesInHex) {
    // Printable runs from the blank, 0x20, to '~', 0x7E, so 0x7F is shown in hex. The text is a
    // std::string with an explicit length because a plain literal would end at its NUL.
    struct Case {
        std::string text, shown;
    } cases[] = {
        {"all printable ~", "all printable ~"},
        {"a\nb", "a<0x0a>b"},
        {std::string("nul\0", 4), "nul<0x00>"},
        {"\x01\x7f", "<0x01><0x7f>"},
    };
    // The loop takes a non-const reference because the text is rewritten in place.
    for (Case& c : cases) {
        GeMakePrintable(c.text);
        EXPECT_EQ(c.text, c.shown);
    }
}

TEST(GeDumpString, OneLinePerCharacter) {
    // The dump goes straight to standard output, so the test captures it; reading the captured
    // text below also ends the capture.
    testing::internal::CaptureStdout();
    GeDumpString(std::string("A\xff"));
    GeDumpString(std::wstring(L"\u20ac"));
    // The narrow form writes the raw byte and a four-digit code, where 0xFF must read 00FF and not
    // FFFF. The wide form gives the code alone, and the blank after its heading is part of the
    // expected text.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "--- string ---\nchar[0] = A (0041)\nchar[1] = \xff (00FF)\n\n"
              "--- wstring --- \nchar[0] = 20AC\n\n");
}

}  // namespace
