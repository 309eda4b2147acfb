// Fuzz target for the text table's command parser and both writers. The
// first three bytes choose how the plain text is written (separator width,
// line-feed count, indent and caption); the rest is written to the table's stream.
// Whatever the input, the table stays within its caps and the writers end.
// Every word of a cell (a run of characters between blanks and line feeds)
// is a whole word of the plain text, after the cell's words before it, and
// each written word stands for one word of the table only; fill cells (cut
// to their width) and rows that spans from above may push past the last
// column are left out. Where the plain text may join neighbours without a
// blank (no separator; no line feeds and no indent), it is written again
// with a blank between them, which moves blanks only, and that is checked.
// In the HTML every cell, in order, has a line of its own whose content
// between its opening and closing tag is exactly its escaped text.
// Bit 6 of the second byte also sets the pending cell's alignment directly
// from the first byte (-1 .. 3), outside the commands: an unknown alignment
// must end a writer in the system's fatal error, before it writes anything,
// and so must the converters and an escape of a character that is no token.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/ge_fatal_error.h"
#include "foundation/ge_text_table.h"

namespace {
void Check(bool ok) {
    if (!ok) std::abort();
}

// Counts what the writers produce and keeps its first part: a table may
// be written far wider and longer than its input.
class KeepingBuffer : public std::streambuf {
public:
    static constexpr uint64_t kKept = 1 << 20;
    uint64_t written = 0;
    std::string kept;

    bool KeptAll() const { return written == kept.size(); }

protected:
    int overflow(int c) override {
        if (written < kKept) kept += traits_type::to_char_type(c);
        ++written;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (written < kKept)
            kept.append(s, static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(n), kKept - written)));
        written += static_cast<uint64_t>(n);
        return n;
    }
};

bool Space(char c) { return c == ' ' || c == '\n'; }

// The runs of characters between blanks and line feeds.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && Space(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !Space(text[i])) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// The rows whose cells the plain text's layout has room for whatever it
// does: the columns that cells from rows above can still hold, plus the
// row's own, stay within the cap.
std::vector<bool> RowsWithRoom(const GeTextTable2::Buf& buf, size_t rowCount) {
    std::vector<uint64_t> starts(rowCount + 1, 0), ends(rowCount + 1, 0);
    for (size_t r = 0; r < rowCount; ++r) {
        for (const GeTextTable2::Cell& cell : buf.Rows()[r].cells) {
            const size_t span = std::min<size_t>(cell.rowspan, rowCount - r);
            if (span < 2) continue;
            starts[r + 1] += cell.colspan;
            ends[r + span] += cell.colspan;
        }
    }
    std::vector<bool> room(rowCount);
    uint64_t held = 0;
    for (size_t r = 0; r < rowCount; ++r) {
        held += starts[r];
        held -= ends[r];
        room[r] = held + buf.Rows()[r].columnPos <= GeTextTable2::kMaxColumns;
    }
    return room;
}

size_t Widest(const std::string& text) {
    size_t widest = 0, current = 0;
    for (char c : text) {
        current = c == '\n' ? 0 : current + 1;
        widest = std::max(widest, current);
    }
    return widest;
}

// For a plain text written with a blank between neighbours: every word of
// a cell is a whole word of it, each cell's words in order, and no written
// word counts for two. Besides the cells' words the plain text holds the
// caption's first line and a line of '-' for each header and footer cell;
// those take their words too.
void CheckPlainHoldsTheWords(const GeTextTable2::Buf& buf, const std::string& plain) {
    size_t rowCount = buf.Rows().size();
    if (rowCount > 1 && buf.Rows().back().cells.empty()) --rowCount;
    const std::vector<bool> room = RowsWithRoom(buf, rowCount);
    std::unordered_map<std::string, std::vector<size_t>> at;  // where each word is written
    std::unordered_map<std::string, long> unclaimed;
    const std::vector<std::string> written = Words(plain);
    for (size_t i = 0; i < written.size(); ++i) {
        at[written[i]].push_back(i);
        ++unclaimed[written[i]];
    }
    const std::string& caption = buf.Caption();
    for (const std::string& word : Words(caption.substr(0, caption.find('\n')))) --unclaimed[word];
    for (size_t r = 0; r < rowCount; ++r) {
        if (!room[r]) continue;
        for (const GeTextTable2::Cell& cell : buf.Rows()[r].cells) {
            if (cell.kind == GeTextTable2::kFill) continue;
            const std::string text = buf.CellText(cell);
            const size_t widest = Widest(text);
            if ((cell.kind == GeTextTable2::kHeader || cell.kind == GeTextTable2::kFooter) && widest > 0)
                --unclaimed[std::string(widest, '-')];
            size_t next = 0;  // the first written word the cell's next word may be
            for (const std::string& word : Words(text)) {
                const auto found = at.find(word);
                Check(found != at.end());
                const std::vector<size_t>& places = found->second;
                const auto place = std::lower_bound(places.begin(), places.end(), next);
                Check(place != places.end());
                next = *place + 1;
                --unclaimed[word];
            }
        }
    }
    for (const auto& word : unclaimed) Check(word.second >= 0);
}

std::string WithoutBlanks(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

bool HasFillCell(const GeTextTable2::Buf& buf) {
    for (const GeTextTable2::Row& row : buf.Rows())
        for (const GeTextTable2::Cell& cell : row.cells)
            if (cell.kind == GeTextTable2::kFill) return true;
    return false;
}

// Without a separator, or without line feeds between lines (only after the
// caption with -2) and without an indent, the last word of one cell line
// may run into the first of the next.
bool MayJoin(int separatorWidth, int lineFeeds, int indent, bool caption) {
    return separatorWidth == 0 || (indent == 0 && (lineFeeds == -1 || (lineFeeds == -2 && caption)));
}

// The HTML lines that start with "<td" or "<th". The writer puts each cell
// on a line of its own, and escaped text holds no line feed and no '<' but
// that of "<br>", so these are the cells' lines and only they.
std::vector<std::string> CellLines(const std::string& html) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < html.size()) {
        const size_t end = std::min(html.find('\n', start), html.size());
        if (html.compare(start, 3, "<td") == 0 || html.compare(start, 3, "<th") == 0)
            lines.push_back(html.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Each cell, in order, has its own line, and what stands between the end of
// its opening tag (attributes hold no '>') and its closing tag is exactly
// its escaped text, a blank for an empty cell, in the font tag when a size
// is given.
void CheckHtmlHoldsTheCells(const GeTextTable2::Buf& buf, const std::string& html, int fontSize) {
    const std::vector<std::string> lines = CellLines(html);
    size_t next = 0;
    for (const GeTextTable2::Row& row : buf.Rows()) {
        for (const GeTextTable2::Cell& cell : row.cells) {
            Check(next < lines.size());
            const std::string& line = lines[next++];
            const bool th = cell.kind == GeTextTable2::kHeader || cell.kind == GeTextTable2::kFooter;
            const std::string tag = th ? "th" : "td";
            std::string text = GeTextTable2::EscapeHtml(cell.length > 0 ? buf.CellText(cell) : std::string(" "));
            if (fontSize != 0) text = "<font size=" + std::to_string(fontSize) + ">" + text + "</font>";
            const size_t open = line.find('>');
            Check(line.compare(1, 2, tag) == 0 && open != std::string::npos);
            Check(line.compare(open + 1, std::string::npos, text + "</" + tag + ">") == 0);
        }
    }
    Check(next == lines.size());
}

// Whether body ended in the system's fatal error (any other end aborts).
template <typename Body>
bool Fatal(Body body) {
    try {
        body();
        return false;
    } catch (const DbuErrorException& e) {
        Check(e.Code() == DbuErrorException::kFatal);
        return true;
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int separatorWidth = data[0] % 5;
    const int lineFeeds = static_cast<int>(data[1] % 5) - 2;  // -2 .. 2
    const int indent = data[2] % 8;
    const std::string input(reinterpret_cast<const char*>(data) + 3, size - 3);

    // Bit 3 of the indent byte gives the table a caption from the input.
    const std::string caption = (data[2] & 8) ? input.substr(0, 12) : std::string();
    GeTextTable2::TextTable table(caption);
    table << input;
    const int alignment = static_cast<int>(data[0] % 5) - 1;
    const bool known = alignment >= 0 && alignment <= 2;
    const bool direct = (data[1] & 0x40) != 0;
    if (direct) table.Buffer().SetCellHAlign(alignment);
    Check(Fatal([&] { GeTextTable2::ToHAlign(alignment); }) == !known);
    Check(Fatal([&] { GeTextTable2::ToVAlign(alignment); }) == !known);
    const char c = static_cast<char>(data[2]);
    const bool token = c == '<' || c == '>' || c == '&' || c == '\n' || c == ' ';
    Check(Fatal([&] { GeTextTable2::EscapeHtmlToken(c); }) == !token);

    const GeTextTable2::Buf& buf = table.Buffer();
    Check(buf.Columns().size() <= GeTextTable2::kMaxColumns + 1);
    for (const GeTextTable2::Row& row : buf.Rows()) {
        Check(row.columnPos <= GeTextTable2::kMaxColumns);
        for (const GeTextTable2::Cell& cell : row.cells) {
            Check(cell.colspan >= 1 && cell.colspan <= GeTextTable2::kMaxColumns);
            Check(cell.rowspan >= 1 && cell.rowspan <= GeTextTable2::kMaxRowSpan);
            Check(static_cast<size_t>(cell.start) + cell.length <= buf.Text().size());
        }
    }
    for (const GeTextTable2::Column& column : buf.Columns())
        Check(column.minWidth <= column.maxWidth && column.minWidth <= GeTextTable2::kMaxWidth);

    KeepingBuffer plain;
    std::ostream out(&plain);
    // Only a pending cell with text joins the table, and only then is its
    // alignment seen.
    const bool refused = Fatal([&] { table.Write(out, separatorWidth, lineFeeds, indent); });
    Check(!refused || (direct && !known && plain.written == 0));
    if (!refused && plain.KeptAll()) {
        if (!MayJoin(separatorWidth, lineFeeds, indent, !caption.empty())) {
            CheckPlainHoldsTheWords(buf, plain.kept);
        } else {
            KeepingBuffer apart;
            std::ostream apartOut(&apart);
            table.Write(apartOut, std::max(separatorWidth, 1), lineFeeds, std::max(indent, 1));
            if (apart.KeptAll()) {
                CheckPlainHoldsTheWords(buf, apart.kept);
                // A fill cell is as wide as its columns and the separators
                // between them.
                if (separatorWidth > 0 || !HasFillCell(buf))
                    Check(WithoutBlanks(plain.kept) == WithoutBlanks(apart.kept));
            }
        }
    }
    KeepingBuffer html;
    std::ostream htmlOut(&html);
    const int fontSize = data[0] % 3;
    Check(Fatal([&] { table.WriteHtml(htmlOut, 0xE0E0E0, 1, 2, fontSize); }) == refused);
    if (!refused && html.KeptAll()) CheckHtmlHoldsTheCells(buf, html.kept, fontSize);
    return 0;
}
