// The text table: the stream's in-band commands, the plain-text layout
// (alignment, spans, overflow modes, caption, headers and footers) and the
// HTML form, against golden texts.
#include "foundation/ge_text_table.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iomanip>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "foundation/ge_fatal_error.h"

namespace {

using namespace GeTextTable2;

const char C = '\x01';  // the command character

std::string Cmd(const std::string& rest) { return std::string(1, C) + rest; }

std::string Plain(TextTable& t, int separatorWidth = 1, int lineFeeds = 0, int indent = 0) {
    std::ostringstream out;
    t.Write(out, separatorWidth, lineFeeds, indent);
    return out.str();
}

std::string Html(TextTable& t) {
    std::ostringstream out;
    t.WriteHtml(out, 0xE0E0E0, 1, 2, 0);
    return out.str();
}

std::string CellText(TextTable& t, size_t row, size_t cell) {
    return t.Buffer().CellText(t.Buffer().Rows().at(row).cells.at(cell));
}

// --- the stream

TEST(TextTableStream, AHeaderRowOfFiveCellsAndTheNextRowStartsEmpty) {
    TextTable t;
    t << PutHeaderRow << "Function\tCallee\t#Calls\tCycles\tPercent\f";
    const auto& rows = t.Buffer().Rows();
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].cells.size(), 5u);
    for (const Cell& cell : rows[0].cells) EXPECT_EQ(cell.kind, kHeader);
    EXPECT_EQ(CellText(t, 0, 4), "Percent");
    EXPECT_EQ(rows[0].columnPos, 5u);
    EXPECT_TRUE(rows[1].cells.empty());
    EXPECT_EQ(t.Buffer().CurrentCell().kind, kNormal) << "a form feed ends the header row";
}

TEST(TextTableStream, ATabAlwaysAddsACellAFormFeedOnlyOneWithText) {
    struct Case {
        const char* input;
        std::vector<std::string> cells;
    } cases[] = {
        {"text\t\f", {"text"}}, {"a\t\tb\f", {"a", "", "b"}},         {"\f", {}},
        {"\t\f", {""}},         {"line1\nline2\f", {"line1\nline2"}},
    };
    for (const Case& c : cases) {
        TextTable t;
        t << c.input;
        std::vector<std::string> cells;
        for (const Cell& cell : t.Buffer().Rows()[0].cells) cells.push_back(t.Buffer().CellText(cell));
        EXPECT_EQ(cells, c.cells) << c.input;
    }
}

TEST(TextTableStream, CommandsSetTheCellAndTheColumn) {
    TextTable t;
    t << Cmd("12C") << Cmd("3R") << Cmd("r") << Cmd("b") << "x" << Cmd("3x") << "\t";
    const Cell& cell = t.Buffer().Rows()[0].cells[0];
    EXPECT_EQ(cell.colspan, 12u);
    EXPECT_EQ(cell.rowspan, 3u);
    EXPECT_EQ(cell.hAlign, kRight);
    EXPECT_EQ(cell.vAlign, kBottom);
    EXPECT_EQ(t.Buffer().CellText(cell), "x") << "0x01, 3 and a letter outside the table change nothing";
    EXPECT_EQ(t.Buffer().Rows()[0].columnPos, 12u);
    EXPECT_GT(t.Buffer().Columns().size(), 12u) << "the columns cover the row";

    t << Cmd("5i") << Cmd("B");
    const Column& col = t.Buffer().Columns()[12];
    EXPECT_EQ(col.minWidth, 5u);
    EXPECT_EQ(col.maxWidth, kNoLimit);
    EXPECT_EQ(col.mode, kBreak);
    t << Cmd("3a");
    EXPECT_EQ(col.maxWidth, 3u);
    EXPECT_EQ(col.minWidth, 3u) << "the minimum follows a smaller maximum";
    EXPECT_EQ(col.mode, kStandard) << "a maximum width resets the mode";
    t << Cmd("7i");
    EXPECT_EQ(col.maxWidth, 7u) << "the maximum follows a larger minimum";
    for (const char* mode : {"S", "O", "o", "B"}) {
        t << Cmd(mode);
        EXPECT_EQ(col.mode, std::string("SOoB").find(mode[0])) << mode;
    }
}

TEST(TextTableStream, AFooterRowIsAFooterCellThenHeaderCells) {
    TextTable t;
    t << PutFooterRow << "Total\t"
      << "\t\t" << 42 << "\f";
    const auto& cells = t.Buffer().Rows()[0].cells;
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells[0].kind, kFooter);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(cells[i].kind, kHeader) << i;
    EXPECT_EQ(CellText(t, 0, 3), "42");
}

// "0x01 4294967295 C" used to grow the columns by four thousand million.
TEST(TextTableStream, NumbersSpansWidthsAndColumnsAreCapped) {
    TextTable t;
    t << Cmd("4294967295C") << "wide\t" << Cmd("0C") << Cmd("0R") << "one\t" << Cmd("99999999999999999999i")
      << Cmd("4294967295R") << "x\f";
    const auto& cells = t.Buffer().Rows()[0].cells;
    ASSERT_EQ(cells.size(), 1u) << "after a cell as wide as the table there is no room";
    EXPECT_EQ(cells[0].colspan, kMaxColumns);
    EXPECT_LE(t.Buffer().Columns().size(), kMaxColumns + 1);

    TextTable spans;
    spans << Cmd("0C") << Cmd("0R") << "one\t" << Cmd("4294967295R") << Cmd("99999999999999999999i") << "x\f";
    const auto& two = spans.Buffer().Rows()[0].cells;
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].colspan, 1u) << "a span of 0 counts as 1";
    EXPECT_EQ(two[0].rowspan, 1u);
    EXPECT_EQ(two[1].rowspan, kMaxRowSpan);
    EXPECT_EQ(spans.Buffer().Columns()[1].minWidth, kMaxWidth);

    TextTable many;
    for (unsigned i = 0; i < kMaxColumns + 50; ++i) many << i << "\t";
    EXPECT_EQ(many.Buffer().Rows()[0].cells.size(), kMaxColumns) << "cells past the last column are dropped";
    EXPECT_LE(many.Buffer().Columns().size(), kMaxColumns + 1);
    // The writers stay bounded too.
    EXPECT_FALSE(Plain(spans).empty());
    EXPECT_FALSE(Plain(many).empty());
}

TEST(TextTableStream, Manipulators) {
    struct Case {
        std::function<void(std::ostream&)> put;
        std::string written;
    } cases[] = {
        {[](std::ostream& o) { o << PutHAlign(0) << PutHAlign(1) << PutHAlign(2) << PutHAlign(3); },
         Cmd("l") + Cmd("r") + Cmd("c")},
        {[](std::ostream& o) { o << PutVAlign(0) << PutVAlign(1) << PutVAlign(2) << PutVAlign(-1); },
         Cmd("t") + Cmd("b") + Cmd("v")},
        {[](std::ostream& o) { o << PutColumnMode(0) << PutColumnMode(1) << PutColumnMode(2) << PutColumnMode(3); },
         Cmd("S") + Cmd("O") + Cmd("o") + Cmd("B")},
        {[](std::ostream& o) { o << PutHeaderRow << PutFooterRow << PutFillCell << PutEndRow; },
         Cmd("h") + Cmd("f") + Cmd("F") + "\f"},
        {[](std::ostream& o) { o << PutColSpan(2) << PutRowSpan(3) << PutMinWidth(10) << PutMaxWidth(20); },
         Cmd("2C") + Cmd("3R") + Cmd("10i") + Cmd("20a")},
        {[](std::ostream& o) { o << PutCommand('x'); }, Cmd("x")},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        c.put(out);
        EXPECT_EQ(out.str(), c.written);
    }
}

// --- plain text

TEST(TextTablePlain, AlignedColumnsWithIndentAndNoTrailingBlanks) {
    TextTable t;
    t << PutHeaderRow << "Name\t" << PutHAlign(1) << "Size\f";
    t << "a.c\t" << PutHAlign(1) << "12\f";
    t << "long_name.c\t" << PutHAlign(1) << "3\f";
    const std::string text = Plain(t, 2, 0, 2);
    EXPECT_EQ(text,
              "  Name         Size\n"
              "  ----         ----\n"
              "  a.c            12\n"
              "  long_name.c     3\n");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) EXPECT_NE(line.back(), ' ') << "'" << line << "'";
}

TEST(TextTablePlain, TheHeaderSeparatorIsAlignedLikeTheText) {
    struct Case {
        int align;
        const char* golden;
    } cases[] = {
        {0, "Name\n----\nlonger\n"},
        {1, "  Name\n  ----\nlonger\n"},
        {2, " Name\n ----\nlonger\n"},
    };
    for (const Case& c : cases) {
        TextTable t;
        t << PutHeaderRow << PutHAlign(c.align) << "Name\f"
          << "longer\f";
        EXPECT_EQ(Plain(t), c.golden) << c.align;
    }
}

TEST(TextTablePlain, CaptionCentredOverTheTableOrTheTableUnderIt) {
    TextTable narrow("Report");
    narrow << "Name\t" << PutHAlign(1) << "Size\f"
           << "long_name.c\t3\f";
    EXPECT_EQ(Plain(narrow, 2, 0, 2),
              "       Report\n\n"
              "  Name         Size\n"
              "  long_name.c  3\n");

    TextTable wide("Wide caption\nsecond line");
    wide << "ab\f";
    EXPECT_EQ(Plain(wide), "Wide caption\n\n     ab\n") << "only the first line; the table moves under it";

    TextTable spaced("Cap");
    spaced << "abc\tx\f";
    EXPECT_EQ(Plain(spaced, 1, 1), " Cap\n\n\nabc x\n\n") << "the line-feed count adds blank lines";
}

TEST(TextTablePlain, LineFeedCounts) {
    struct Case {
        int lineFeeds;
        const char* golden;
    } cases[] = {
        {0, " T\n\na b\nc d\n"},
        {1, " T\n\n\na b\n\nc d\n\n"},
        {-1, " T\na bc d"},
        {-2, " Ta b\nc d\n"},
    };
    for (const Case& c : cases) {
        TextTable t("T");
        t << "a\tb\fc\td\f";
        std::ostringstream out;
        t.Write(out, {" "}, c.lineFeeds, 0);
        EXPECT_EQ(out.str(), c.golden) << c.lineFeeds;
    }
}

TEST(TextTablePlain, ColumnSpansWidenTheirColumnsByAlignment) {
    struct Case {
        std::string align;
        const char* golden;
    } cases[] = {
        {"l", "a b\nwide cell\n"},        // all of it to the last column
        {"r", "a       b\nwide cell\n"},  // to the first
        {"c", "a    b\nwide cell\n"},     // spread
    };
    for (const Case& c : cases) {
        TextTable t;
        t << "a\tb\f" << Cmd(c.align) << PutColSpan(2) << "wide cell\f";
        EXPECT_EQ(Plain(t), c.golden) << c.align;
    }
    // Spread over three columns: 4, 4 and 5 of the missing 13.
    TextTable three;
    three << "a\tb\tc\f" << Cmd("c") << PutColSpan(3) << "centred over three\f"
          << "1\t2\t3\f";
    EXPECT_EQ(Plain(three),
              "a     b     c\n"
              "centred over three\n"
              "1     2     3\n");
    // Separators between the spanned columns count as room.
    TextTable fits;
    fits << "abc\tdef\f" << PutColSpan(2) << "abcdefg\f";
    std::ostringstream out;
    fits.Write(out, {" | "}, 0, 0);
    EXPECT_EQ(out.str(), "abc | def\nabcdefg\n");
}

TEST(TextTablePlain, RowSpansTakeLinesFromTheirRowsByAlignment) {
    struct Case {
        std::string align;
        const char* golden;
    } cases[] = {
        {"t", "x 1\ny 2\nz\n"},  // the missing line goes to the last row
        {"b", "x 1\ny\nz 2\n"},  // to the first
        {"v", "x 1\ny 2\nz\n"},  // spread: the one line goes to the second half
    };
    for (const Case& c : cases) {
        TextTable t;
        t << Cmd(c.align) << PutRowSpan(2) << "x\ny\nz\t1\f"
          << "2\f";
        EXPECT_EQ(Plain(t), c.golden) << c.align;
    }
    // A cell shorter than its rows: bottom and middle move it down.
    struct Short {
        std::string align;
        const char* golden;
    } shorter[] = {
        {"t", "s 1\n  2\n  3\n"},
        {"b", "  1\n  2\ns 3\n"},
        {"v", "  1\ns 2\n  3\n"},
    };
    for (const Short& c : shorter) {
        TextTable t;
        t << Cmd(c.align) << PutRowSpan(3) << "s\t1\f"
          << "2\f"
          << "3\f";
        EXPECT_EQ(Plain(t), c.golden) << c.align;
    }
    // Past the last row a span is cut.
    TextTable cut;
    cut << PutRowSpan(5) << "a\nb\tc\f";
    EXPECT_EQ(Plain(cut), "a c\nb\n");
}

// With line feeds between rows, those of a cell's span are lines of that
// cell: what is aligned into them is written there, and nothing is lost.
TEST(TextTablePlain, RowSpansWriteIntoTheLineFeedsBetweenTheirRows) {
    struct Case {
        std::string table;
        int lineFeeds;
        const char* golden;
    } cases[] = {
        {Cmd("t") + Cmd("2R") + "x\ny\nz\t1\f2\f", 1, "x 1\ny\nz 2\n\n"},
        {Cmd("t") + Cmd("2R") + "s\t1\f2\f", 1, "s 1\n\n  2\n\n"},
        {Cmd("b") + Cmd("2R") + "s\t1\f2\f", 1, "  1\n\ns 2\n\n"},
        {Cmd("v") + Cmd("2R") + "s\t1\f2\f", 1, "  1\ns\n  2\n\n"},
        // Two line feeds between rows; the span runs on past a row the
        // cell's lines do not fill.
        {Cmd("t") + Cmd("3R") + "a\nb\nc\nd\ne\nf\t1\f2\f3\f", 2, "a 1\nb\nc\nd 2\ne\nf\n  3\n\n\n"},
        // A spanning cell right of others: the lines between rows keep its
        // column, the cell below starts in the row after them.
        {"a\t" + Cmd("2R") + "p\nq\nr\f" + "b\f", 1, "a p\n  q\nb r\n\n"},
        // A cell that ends in its row gives the lines after it to nobody.
        {"a\nb\t1\f2\f", 1, "a 1\n\nb\n\n2\n\n"},
    };
    for (const Case& c : cases) {
        TextTable t;
        t << c.table;
        EXPECT_EQ(Plain(t, 1, c.lineFeeds), c.golden) << c.table;
    }
}

// A cell spanning columns stops at a column that a cell from above still
// holds, so the holder keeps every one of its lines.
TEST(TextTablePlain, AWideCellStopsAtAColumnHeldFromAbove) {
    struct Case {
        std::string table;
        int lineFeeds;
        const char* golden;
    } cases[] = {
        {"a\t" + Cmd("2R") + "p\nq\nr\f" + Cmd("2C") + "wide\f", 0, "a    p\nwide q\n     r\n"},
        {"a\t" + Cmd("2R") + "p\nq\nr\f" + Cmd("2C") + "wide\f", 1, "a    p\n     q\nwide r\n\n"},
        // Held in the middle: the cells after it take the columns past it.
        {"a\t" + Cmd("2R") + "p\nq\tc\f" + Cmd("3C") + "wide\tz\f", 0, "a    p c\nwide q z\n"},
    };
    for (const Case& c : cases) {
        TextTable t;
        t << c.table;
        EXPECT_EQ(Plain(t, 1, c.lineFeeds), c.golden) << c.table;
    }
}

// Cells pushed right by spans from above stop at the stream's last column,
// as the stream's own cells do: a span is cut there and a cell that starts
// past it is left out of the plain text (the HTML keeps it).
TEST(TextTablePlain, SpansFromAboveDoNotPushCellsPastTheLastColumn) {
    // Each row's cell would start right of the one above: 65536 columns.
    std::string input;
    for (unsigned r = 0; r < kMaxRowSpan; ++r) input += Cmd(std::to_string(kMaxColumns) + "C") + Cmd("256R") + "x\f";
    TextTable t;
    t << input;
    const std::string plain = Plain(t);
    EXPECT_LE(plain.size(), input.size());
    EXPECT_EQ(plain, "x" + std::string(kMaxRowSpan, '\n'));
    const std::string html = Html(t);
    size_t cells = 0;
    for (size_t at = html.find(">x</td>"); at != std::string::npos; at = html.find(">x</td>", at + 1)) ++cells;
    EXPECT_EQ(cells, kMaxRowSpan) << "the HTML keeps every row's cell";

    // Pushed to the last column: the span is cut to it (a right-aligned
    // cell shows where its span ends), and the next cell has no column left.
    TextTable pushed;
    pushed << Cmd("2R") << Cmd("255C") << "a\f" << Cmd("r") << Cmd("3C") << "b\tc\f";
    EXPECT_EQ(Plain(pushed), "a\n" + std::string(255, ' ') + "b\n");
}

TEST(TextTablePlain, AMaximumWidthOnlyLimits) {
    const std::string wide(1500, 'w');
    TextTable t;
    t << Cmd("2000a") << Cmd("B") << wide << "\tx\f"
      << "1\ty\f";
    EXPECT_EQ(t.Buffer().Columns()[0].maxWidth, 2000u);
    EXPECT_EQ(CellText(t, 0, 0), wide) << "a line within the maximum is not broken";
    EXPECT_EQ(Plain(t), wide + " x\n1" + std::string(1500, ' ') + "y\n");
}

TEST(TextTablePlain, OverflowModesMoveACellBelowAWideOne) {
    struct Case {
        std::string setup;
        const char* first;
        const char* golden;
    } cases[] = {
        // Standard: the long cell pushes its neighbour, which takes the push back.
        {"", "toolong", "toolong next\n"},
        {Cmd("O"), "toolong", "toolong\n    next\n"},
        {Cmd("o"), "toolong", "toolong\n    next\n"},
        // By the first line only: a short first line keeps the neighbour.
        {Cmd("o"), "ab\nlonger", "ab  next\nlonger\n"},
        {Cmd("O"), "ab\nlonger", "ab\nlonger\n    next\n"},
    };
    for (const Case& c : cases) {
        TextTable t;
        t << Cmd("3a") << c.setup << c.first << "\tnext\f";
        EXPECT_EQ(Plain(t), c.golden) << c.setup << " " << c.first;
    }
}

TEST(TextTablePlain, BreakModeWrapsAtTheMaximumWidth) {
    TextTable t;
    t << Cmd("3a") << Cmd("B") << "abcdefg\tx\f";
    EXPECT_EQ(CellText(t, 0, 0), "abc\ndef\ng");
    EXPECT_EQ(Plain(t), "abc x\ndef\ng\n");
}

TEST(TextTablePlain, OvershootIsTakenBackFromLaterBlanks) {
    TextTable t;
    t << Cmd("2a") << "abcdef\t" << Cmd("r") << "x\tyy\f"
      << "1\t2\t3\f"
      << "\t" << Cmd("5i") << "\t"
      << "z\f";
    // "abcdef" is 4 over its column of 2: the blanks before x (a separator
    // and 4 of alignment) give the push back, so yy stays in its column.
    EXPECT_EQ(Plain(t),
              "abcdef x yy\n"
              "1  2     3\n"
              "         z\n");
}

TEST(TextTablePlain, MinimumWidthsAndFillCells) {
    TextTable t;
    t << Cmd("6i") << "a\t" << PutFillCell << "=-\tb\f"
      << "12345678\tcccccc\tlast\f";
    EXPECT_EQ(Plain(t),
              "a        =-=-=- b\n"
              "12345678 cccccc last\n");
}

TEST(TextTablePlain, FooterSeparatorComesFirst) {
    TextTable t;
    t << "apple\t3\f" << PutFooterRow << "Total\t" << PutHAlign(1) << "13\f";
    EXPECT_EQ(Plain(t),
              "apple 3\n"
              "----- 13\n"
              "Total --\n");
}

TEST(TextTablePlain, AnEmptyTableIsOneEmptyLine) {
    TextTable t;
    EXPECT_EQ(Plain(t), "\n");
    TextTable pending;
    pending << "no tab";
    EXPECT_EQ(Plain(pending), "no tab\n") << "the writer ends the pending cell";
}

// Random tables: a stream of words, blanks, line feeds, tabs, form feeds and
// commands, with a caption and a way of writing the plain text.
struct RandomTable {
    std::string caption;
    std::string input;
    std::vector<std::string> separators;
    int lineFeeds = 0;
    int indent = 0;
};

// The same numbers on every library: mt19937_64 is fixed by the standard,
// the distributions are not.
RandomTable MakeRandomTable(std::mt19937_64& rng) {
    const auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
    static const char* const kWords[] = {"a", "bb", "ccc", "x y", "long_word", "42", " lead", "trail ", "  ", "<&>"};
    static const char* const kSeps[] = {" ", "  ", "", " | ", "|", "- "};
    RandomTable t;
    if (pick(4) == 0) {
        for (size_t i = 0, n = 1 + pick(4); i < n; ++i) t.caption += pick(5) == 0 ? "\n" : kWords[pick(10)];
    }
    for (size_t i = 0, n = pick(80); i < n; ++i) {
        switch (pick(12)) {
            case 0:
            case 1:
            case 2:
                t.input += kWords[pick(10)];
                break;
            case 3:
            case 4:
                t.input += '\n';
                break;
            case 5:
            case 6:
                t.input += '\t';
                break;
            case 7:
                t.input += '\f';
                break;
            case 8:
                // A cell of many lines.
                for (size_t k = 0, lines = pick(40); k < lines; ++k) t.input += std::string(kWords[pick(10)]) + "\n";
                break;
            default: {
                const char letter = "lrctbvSOoBCRiahfFx"[pick(18)];
                t.input += C;
                if (pick(3) != 0) t.input += std::to_string(pick(letter == 'i' || letter == 'a' ? 12 : 5));
                t.input += letter;
                break;
            }
        }
    }
    if (pick(2) == 0) {
        t.separators.assign(1, std::string(pick(4), ' '));
    } else {
        for (size_t i = 0, n = pick(4); i < n; ++i) t.separators.push_back(kSeps[pick(6)]);
    }
    t.lineFeeds = static_cast<int>(pick(5)) - 2;
    t.indent = static_cast<int>(pick(5));
    return t;
}

std::string PlainOf(const RandomTable& r) {
    TextTable t(r.caption);
    t << r.input;
    std::ostringstream out;
    t.Write(out, r.separators, r.lineFeeds, r.indent);
    return out.str();
}

// FNV-1a: the same on every library.
uint64_t Digest(const std::string& text) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        }
    }
    return out;
}

// The plain text of many random tables, held against the digests of what
// the writer wrote when they were recorded: a change to the writer keeps
// every byte. VIREO_RECORD_TEXT_TABLE=path writes the digests anew.
TEST(TextTablePlain, RandomTablesWriteTheRecordedText) {
    constexpr size_t kTables = 1500;
    std::mt19937_64 rng(20261215);
    std::vector<uint64_t> digests;
    std::vector<RandomTable> tables;
    for (size_t i = 0; i < kTables; ++i) {
        tables.push_back(MakeRandomTable(rng));
        digests.push_back(Digest(PlainOf(tables.back())));
    }
    if (const char* path = std::getenv("VIREO_RECORD_TEXT_TABLE")) {
        std::ofstream out(path);
        for (uint64_t d : digests) out << std::hex << std::setw(16) << std::setfill('0') << d << "\n";
        GTEST_SKIP() << "recorded " << path;
    }
    std::ifstream in(TEXT_TABLE_DIGESTS);
    ASSERT_TRUE(in) << TEXT_TABLE_DIGESTS;
    std::vector<uint64_t> recorded;
    for (std::string line; std::getline(in, line);) recorded.push_back(std::stoull(line, nullptr, 16));
    ASSERT_EQ(recorded.size(), kTables);
    size_t differ = 0;
    for (size_t i = 0; i < kTables; ++i) {
        if (digests[i] == recorded[i]) continue;
        if (++differ > 5) continue;
        const RandomTable& r = tables[i];
        ADD_FAILURE() << "table " << i << ": caption \"" << Printable(r.caption) << "\", input \"" << Printable(r.input)
                      << "\", " << r.separators.size() << " separators, line feeds " << r.lineFeeds << ", indent "
                      << r.indent << " now writes\n"
                      << PlainOf(r);
    }
    EXPECT_EQ(differ, 0u) << "of " << kTables << " tables";
}

// --- HTML

TEST(TextTableHtml, GoldenTable) {
    TextTable t("A & B");
    t << PutHeaderRow << "Name\t" << PutHAlign(1) << "Size\t" << PutHAlign(2) << "Mid\f";
    t << "a<b\t" << PutHAlign(2) << PutColSpan(2) << "x\ny\f";
    t << PutVAlign(1) << PutRowSpan(2) << "r\t" << PutVAlign(2) << "m>n\t" << PutFillCell << "=\f";
    t << "\t\f";
    EXPECT_EQ(Html(t),
              "<table bgcolor=\"#e0e0e0\" border=1 cellpadding=2>\n"
              "<caption><em>A&nbsp;&amp;&nbsp;B</em></caption>\n"
              "<tr>\n"
              "<th align=left valign=top>Name</th>\n"
              "<th align=right valign=top>Size</th>\n"
              "<th valign=top>Mid</th>\n"
              "</tr>\n"
              "<tr>\n"
              "<td valign=top>a&lt;b</td>\n"
              "<td colspan=2 align=center valign=top>x<br>y</td>\n"
              "</tr>\n"
              "<tr>\n"
              "<td rowspan=2 valign=bottom>r</td>\n"
              "<td>m&gt;n</td>\n"
              "<td valign=top>=</td>\n"
              "</tr>\n"
              "<tr>\n"
              "<td valign=top>&nbsp;</td>\n"
              "</tr>\n"
              "</table>\n");
}

TEST(TextTableHtml, FontSizeAttributesAndFooter) {
    TextTable t;
    t << "a\f" << PutFooterRow << PutHAlign(1) << "Total\t7\f";
    std::ostringstream out;
    t.WriteHtml(out, 0x00FF00, 0, 5, 2);
    EXPECT_EQ(out.str(),
              "<table bgcolor=\"#ff00\" border=0 cellpadding=5>\n"
              "<tr>\n"
              "<td valign=top><font size=2>a</font></td>\n"
              "</tr>\n"
              "<tr>\n"
              "<th align=right valign=top><font size=2>Total</font></th>\n"
              "<th align=left valign=top><font size=2>7</font></th>\n"
              "</tr>\n"
              "</table>\n");
    std::ostringstream ready;
    TextTable empty;
    empty.WriteHtml(ready, "border=0");
    EXPECT_EQ(ready.str(), "<table border=0>\n<tr>\n</tr>\n</table>\n") << "the one row of an empty table";
}

TEST(TextTableHtml, Escaping) {
    struct Case {
        const char *text, *escaped;
    } cases[] = {
        {"a<b", "a&lt;b"},   {"x>y", "x&gt;y"},      {"&", "&amp;"},
        {"a b", "a&nbsp;b"}, {"l1\nl2", "l1<br>l2"}, {"plain\t", "plain\t"},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeHtml(c.text), c.escaped) << c.text;
}

// --- values the commands cannot give

// Records the fatal error's text and throws as the driver's raiser does.
class FatalErrors : public testing::Test {
protected:
    void SetUp() override { GeInstallFatalErrorRaiser(&Record); }
    void TearDown() override { GeInstallFatalErrorRaiser(nullptr); }
    static void Record(const std::string& text) {
        Shown() = text;
        throw DbuErrorException(DbuErrorException::kFatal);
    }
    static std::string& Shown() {
        static std::string shown;
        return shown;
    }
    // The text shown by the fatal error that body raised; "" when none.
    static std::string Raised(const std::function<void()>& body) {
        Shown().clear();
        try {
            body();
        } catch (const DbuErrorException& e) {
            EXPECT_EQ(e.Code(), DbuErrorException::kFatal);
            return Shown();
        }
        return "";
    }
};

TEST_F(FatalErrors, AlignmentConvertersKnowThreeValues) {
    EXPECT_EQ(ToHAlign(kAlignStart), kLeft);
    EXPECT_EQ(ToHAlign(kAlignCentre), kCentre);
    EXPECT_EQ(ToHAlign(kAlignEnd), kRight);
    EXPECT_EQ(ToVAlign(kAlignStart), kTop);
    EXPECT_EQ(ToVAlign(kAlignCentre), kMiddle);
    EXPECT_EQ(ToVAlign(kAlignEnd), kBottom);
    for (int bad : {-1, 3}) {
        EXPECT_EQ(Raised([&] { ToHAlign(bad); }), "Unknown alignment") << bad;
        EXPECT_EQ(Raised([&] { ToVAlign(bad); }), "Unknown alignment") << bad;
    }
}

TEST_F(FatalErrors, WritersRefuseACellWithAnUnknownAlignment) {
    for (int which = 0; which < 2; ++which) {
        TextTable t;
        t << "ok\t";
        if (which == 0)
            t.Buffer().SetCellHAlign(3);
        else
            t.Buffer().SetCellVAlign(-1);
        t << "bad\t\f";
        std::ostringstream plain, html;
        EXPECT_EQ(Raised([&] { t.Write(plain); }), "GeTextTable - unknown alignment") << which;
        EXPECT_EQ(Raised([&] { t.WriteHtml(html, 0, 0, 0); }), "GeTextTable - unknown alignment") << which;
        EXPECT_EQ(plain.str(), "") << "nothing is written";
        EXPECT_EQ(html.str(), "");
    }
}

TEST_F(FatalErrors, OnlyTheFiveEscapedCharactersAreTokens) {
    EXPECT_EQ(EscapeHtmlToken('<'), "&lt;");
    EXPECT_EQ(EscapeHtmlToken(' '), "&nbsp;");
    EXPECT_EQ(EscapeHtmlToken('\n'), "<br>");
    EXPECT_EQ(Raised([] { EscapeHtmlToken('x'); }), "Unknown token");
}

TEST(FatalErrorWithoutRaiser, IsThrownUnseen) {
    try {
        GeFatalError("text");
        FAIL() << "returned";
    } catch (const DbuErrorException& e) {
        EXPECT_EQ(e.Code(), DbuErrorException::kFatal);
    }
}

}  // namespace
