// Fuzz target for the text table's command parser and both writers. The
// first three bytes choose how the plain text is written (separator width,
// line-feed count, indent and caption); the rest is written to the table's stream.
// Whatever the input, the table stays within its caps and the writers end.
// Every word of a cell (a run of characters between blanks and line feeds)
// appears in the plain text, unless the cell is a fill cell (cut to its
// width) or spans from rows above may push it past the last column; the HTML
// holds every cell's escaped text, in order.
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
#include <unordered_set>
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

void CheckPlainHoldsTheWords(const GeTextTable2::Buf& buf, const std::string& plain) {
    size_t rowCount = buf.Rows().size();
    if (rowCount > 1 && buf.Rows().back().cells.empty()) --rowCount;
    const std::vector<bool> room = RowsWithRoom(buf, rowCount);
    const std::vector<std::string> written = Words(plain);
    const std::unordered_set<std::string> whole(written.begin(), written.end());
    std::unordered_set<std::string> seen;
    for (size_t r = 0; r < rowCount; ++r) {
        if (!room[r]) continue;
        for (const GeTextTable2::Cell& cell : buf.Rows()[r].cells) {
            if (cell.kind == GeTextTable2::kFill) continue;
            for (const std::string& word : Words(buf.CellText(cell))) {
                // Neighbours written without a blank between them join
                // their words, so a word may be part of a longer one.
                if (!seen.insert(word).second || whole.count(word)) continue;
                Check(plain.find(word) != std::string::npos);
            }
        }
    }
}

void CheckHtmlHoldsTheCells(const GeTextTable2::Buf& buf, const std::string& html) {
    size_t at = 0;
    for (const GeTextTable2::Row& row : buf.Rows()) {
        for (const GeTextTable2::Cell& cell : row.cells) {
            const std::string text = GeTextTable2::EscapeHtml(buf.CellText(cell));
            at = html.find(text, at);
            Check(at != std::string::npos);
            at += text.size();
        }
    }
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
    if (!refused && plain.KeptAll()) CheckPlainHoldsTheWords(buf, plain.kept);
    KeepingBuffer html;
    std::ostream htmlOut(&html);
    Check(Fatal([&] { table.WriteHtml(htmlOut, 0xE0E0E0, 1, 2, data[0] % 3); }) == refused);
    if (!refused && html.KeptAll()) CheckHtmlHoldsTheCells(buf, html.kept);
    return 0;
}
