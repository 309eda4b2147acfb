// Fuzz target for the text table's command parser and both writers. The
// first three bytes choose how the plain text is written (separator width,
// line-feed count, indent and caption); the rest is written to the table's stream.
// Whatever the input, the table stays within its caps and the writers end.
// Bit 6 of the second byte also sets the pending cell's alignment directly
// from the first byte (-1 .. 3), outside the commands: an unknown alignment
// must end a writer in the system's fatal error, before it writes anything,
// and so must the converters and an escape of a character that is no token.
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <streambuf>
#include <string>

#include "foundation/ge_fatal_error.h"
#include "foundation/ge_text_table.h"

namespace {
// Counts what the writers produce and keeps none of it.
class CountingBuffer : public std::streambuf {
public:
    uint64_t written = 0;

protected:
    int overflow(int c) override {
        ++written;
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        written += static_cast<uint64_t>(n);
        return n;
    }
};

void Check(bool ok) {
    if (!ok) std::abort();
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

    CountingBuffer sink;
    std::ostream out(&sink);
    // Only a pending cell with text joins the table, and only then is its
    // alignment seen.
    const bool refused = Fatal([&] { table.Write(out, separatorWidth, lineFeeds, indent); });
    Check(!refused || (direct && !known && sink.written == 0));
    Check(Fatal([&] { table.WriteHtml(out, 0xE0E0E0, 1, 2, data[0] % 3); }) == refused);
    return 0;
}
