/*
 * Collects a table written through a stream and lays it out as plain text or HTML. Characters
 * reach Buf::overflow, which stores all cell text in one string and lets tabs, form feeds and
 * commands shape cells, rows and columns; the manipulators at the end send those same commands.
 * Both output forms flush, end the pending cell and check alignments before writing. For plain
 * text, Writer walks the rows in several passes, measuring, widening for spans and then writing,
 * and each pass calls Place before and AfterRow after a row. HTML leaves that layout to the
 * browser.
 */
#include "foundation/ge_text_table.h"

#include <algorithm>
#include <string_view>

#include <boost/format.hpp>

#include "foundation/ge_fatal_error.h"

namespace GeTextTable2 {

namespace {
// The first four steer the table and are what the manipulators and Buf::overflow agree on. Cell
// text that contains a tab, form feed or command character is therefore read as an instruction.
const char kTab = '\t', kFormFeed = '\f', kLineFeed = '\n', kCommand = '\x01', kBlank = ' ';

// Lines are the pieces between line feeds; a final line feed adds no empty
// line, and an empty text has none.
struct Measure {
    // All widths are counted in bytes of the text, line feeds excluded.
    unsigned lines = 0;
    unsigned widest = 0;
    unsigned firstLine = 0;
};

// For "ab\ncde" this gives 2 lines, widest 3 and firstLine 2. The overflow test in EndCell and the
// layout in Writer both rely on it.
Measure MeasureText(const std::string& text, const Cell& cell) {
    Measure m;
    unsigned current = 0;
    bool first = true;
    const size_t end = static_cast<size_t>(cell.start) + cell.length;
    for (size_t i = cell.start; i < end; ++i) {
        if (text[i] == kLineFeed) {
            ++m.lines;
            m.widest = std::max(m.widest, current);
            if (first) m.firstLine = current;
            first = false;
            current = 0;
        } else {
            ++current;
        }
    }
    // The last piece has no line feed to close it in the loop. The length test also keeps end - 1
    // inside the cell.
    if (cell.length > 0 && text[end - 1] != kLineFeed) {
        ++m.lines;
        m.widest = std::max(m.widest, current);
        if (first) m.firstLine = current;
    }
    // The separator line of a header or footer is a line of its own.
    if (cell.kind == kHeader || cell.kind == kFooter) ++m.lines;
    return m;
}

// When low is above high, high wins.
unsigned Clamp(unsigned n, unsigned low, unsigned high) { return std::min(std::max(n, low), high); }

// The commands give only known alignments; a cell set directly may not.
void CheckAlignments(const Cell& cell) {
    // The same 0 to 2 that PutHAlign and PutVAlign use as an index into their three letters.
    const auto known = [](int align) { return align >= 0 && align <= 2; };
    if (!known(cell.hAlign) || !known(cell.vAlign)) GeFatalError("GeTextTable - unknown alignment");
}

// Every cell before anything is written: a refused table writes nothing.
void CheckAlignments(const std::vector<Row>& rows) {
    for (const Row& row : rows)
        for (const Cell& cell : row.cells) CheckAlignments(cell);
}
}  // namespace

// --- separators

unsigned HSeps::Size(size_t i) const {
    if (seps_.empty()) return 0;
    return static_cast<unsigned>(Text(i).size());
}

const std::string& HSeps::Text(size_t i) const {
    static const std::string kNone;
    if (seps_.empty()) return kNone;
    // The last separator serves every further gap: with "|" and " " gap 0 gets "|" and all later
    // ones get " ". The list must not be empty here, or size() - 1 would wrap.
    return seps_[std::min(i, seps_.size() - 1)];
}

// --- the buffer

Buf::Buf(const std::string& caption) : caption_(caption) {
    // One row and one column exist from the start, so rows_.back() and CurrentColumn have
    // something to refer to before any text arrives.
    rows_.emplace_back();
    columns_.emplace_back();
    ResetCell();
}

// The new cell begins where the text ends now and takes the kind of its row, which is how a header
// command reaches the cells after it. Alignment and spans go back to their defaults.
void Buf::ResetCell() {
    current_ = Cell();
    current_.start = static_cast<unsigned>(text_.size());
    current_.kind = rowKind_;
}

// Text and length grow together, because a cell is nothing but an offset and a length in text_.
void Buf::Append(char c) {
    text_ += c;
    ++current_.length;
}

// Valid because EndCell keeps columns_ one longer than the columns its row has filled.
Column& Buf::CurrentColumn() { return columns_[rows_.back().columnPos]; }

// Never shrinks, so what is set for a column in one row holds for the other rows too.
void Buf::GrowColumns(size_t needed) {
    if (columns_.size() < needed) columns_.resize(needed);
}

Buf::int_type Buf::overflow(int_type c) {
    // An end-of-file value carries no character; answering something other than eof reports
    // success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    // The flag outlives the call, so a command may arrive spread over several writes.
    if (command_) {
        if (ch >= '0' && ch <= '9') {
            // Saturates: no digit string grows a number without bounds.
            number_ = std::min(number_ * 10 + static_cast<unsigned>(ch - '0'), kMaxCommandNumber);
            return c;
        }
        // The first character that is no digit ends the command, whatever it is. After the command
        // character, "12C" builds 1, then 12, and runs C with 12.
        command_ = false;
        Execute(ch);
        return c;
    }
    switch (ch) {
        case kTab:
            EndCell();
            break;
        case kFormFeed:
            // Reset first, so that ResetCell starts the next row's cell as a plain one; the cell
            // being ended keeps its own kind.
            rowKind_ = kNormal;
            // A cell without text is dropped here, so a tab before the form feed adds no extra
            // cell. A tab, in contrast, ends even an empty cell.
            if (current_.length > 0) EndCell();
            rows_.emplace_back();
            ResetCell();
            linePos_ = 0;
            break;
        case kLineFeed:
            linePos_ = 0;
            Append(ch);
            break;
        case kCommand:
            command_ = true;
            number_ = 0;
            break;
        default: {
            const Column& column = CurrentColumn();
            // The break goes in before the character that would be too many: with maxWidth 3,
            // "abcdefg" is stored as "abc", "def" and "g". linePos_ then restarts at 1, as this
            // character already stands on the new line.
            if (column.mode == kBreak && linePos_ == column.maxWidth) {
                Append(kLineFeed);
                linePos_ = 1;
            } else {
                ++linePos_;
            }
            Append(ch);
            break;
        }
    }
    return c;
}

// Alignment, span and kind apply to the cell being filled, so they have to come before the tab
// that ends it. Modes and widths apply to the column that cell stands in. An unknown letter is
// swallowed without effect.
void Buf::Execute(char letter) {
    switch (letter) {
        case 'l':
            current_.hAlign = kLeft;
            break;
        case 'r':
            current_.hAlign = kRight;
            break;
        case 'c':
            current_.hAlign = kCentre;
            break;
        case 't':
            current_.vAlign = kTop;
            break;
        case 'b':
            current_.vAlign = kBottom;
            break;
        case 'v':
            current_.vAlign = kMiddle;
            break;
        case 'S':
            CurrentColumn().mode = kStandard;
            break;
        case 'O':
            CurrentColumn().mode = kOverflow;
            break;
        case 'o':
            CurrentColumn().mode = kOverflowFirstLine;
            break;
        case 'B':
            CurrentColumn().mode = kBreak;
            break;
        case 'C':
            current_.colspan = Clamp(number_, 1, kMaxColumns);
            // A command without digits has the number 0, which becomes a span of 1.
            break;
        case 'R':
            current_.rowspan = Clamp(number_, 1, kMaxRowSpan);
            break;
        case 'i':
            SetMinWidth(rows_.back().columnPos, number_);
            break;
        case 'a':
            SetMaxWidth(rows_.back().columnPos, number_);
            break;
        case 'h':
            SetHeader(true);
            break;
        case 'f':
            SetFooter(true);
            break;
        case 'F':
            // Only this cell is a fill cell; rowKind_ stays, so the next one is of the row's kind
            // again.
            current_.kind = kFill;
            break;
        default:
            break;
    }
}

void Buf::SetHeader(bool on) {
    // Sets the cell being filled and, through rowKind_, the later cells of the row. Cells already
    // ended do not change.
    current_.kind = on ? kHeader : kNormal;
    rowKind_ = on ? kHeader : kNormal;
}

// The rest of a footer row is header cells: only the first cell is the footer.
void Buf::SetFooter(bool on) {
    current_.kind = on ? kFooter : kNormal;
    rowKind_ = on ? kHeader : kNormal;
}

void Buf::SetMinWidth(size_t column, unsigned width) {
    // An index equal to kMaxColumns is let through, because columnPos has that value once a row is
    // full.
    if (column > kMaxColumns) return;
    GrowColumns(column + 1);
    Column& c = columns_[column];
    c.minWidth = std::min(width, kMaxWidth);
    // Keeps the minimum at or below the maximum: a minimum of 15 on a column with maximum 10 makes
    // both 15.
    c.maxWidth = std::max(c.maxWidth, c.minWidth);
}

void Buf::SetMaxWidth(size_t column, unsigned width) {
    if (column > kMaxColumns) return;
    GrowColumns(column + 1);
    Column& c = columns_[column];
    // A maximum only limits, so it cannot make the table grow.
    c.maxWidth = width;
    c.minWidth = std::min(c.minWidth, c.maxWidth);
    // Setting a maximum drops the column's mode, so a mode command has to come after the maximum
    // it works with.
    c.mode = kStandard;
}

void Buf::EndCell() {
    Row* row = &rows_.back();
    const size_t cells = row->cells.size();
    // Whether this cell can stay beside its neighbour depends on the previous cell, whose text is
    // complete only now.
    if (row->columnPos > 0 && cells > 0) {
        const Column& column = columns_[row->columnPos - 1];
        const Measure last = MeasureText(text_, row->cells.back());
        // With maxWidth 8, a previous cell with a line of 12 characters moves this one down in
        // mode kOverflow; in kOverflowFirstLine only its first line is looked at.
        const bool moves = (column.mode == kOverflow && last.widest > column.maxWidth) ||
                           (column.mode == kOverflowFirstLine && last.firstLine > column.maxWidth);
        if (moves) {
            // The cell goes below: a new row, empty up to where it stands.
            rows_.emplace_back();
            // Adding a row may move all rows in memory, so the pointer is fetched again; the cell
            // count was saved before that.
            row = &rows_.back();
            for (size_t i = 0; i < cells && row->columnPos < kMaxColumns; ++i) {
                Cell empty;
                empty.start = static_cast<unsigned>(text_.size());
                empty.kind = rowKind_;
                row->cells.push_back(empty);
                ++row->columnPos;
            }
        }
    }
    // Past the last column a cell has no place.
    if (row->columnPos < kMaxColumns) {
        // The span is cut at the table's last column, so columnPos never passes kMaxColumns.
        current_.colspan = std::min(current_.colspan, kMaxColumns - row->columnPos);
        row->cells.push_back(current_);
        row->columnPos += current_.colspan;
        // One more than is filled, so that the next cell's column exists before its first
        // character arrives.
        GrowColumns(row->columnPos + 1);
    }
    ResetCell();
    linePos_ = 0;
}

// Lets the last cell go without a tab. After it the current cell is empty, so writing the table
// again adds no second one.
void Buf::EndPendingCell() {
    if (current_.length > 0) EndCell();
}

// --- plain text

namespace {

// One column's place while a row is laid out.
struct Slot {
    const Cell* cell = nullptr;  // null: covered by a cell to the left
    bool startsHere = false;     // the cell starts in the row being laid out
    // The span as Place could fit it, which may be smaller than the one the cell asks for.
    unsigned colspan = 1;
    unsigned rowspan = 1;  // cut to the rows that are written
    // Counts the current row as well: 1 means the cell ends in this row, 0 that the slot is free
    // for a new cell.
    unsigned rowsRemaining = 0;
    unsigned startRow = 0;
    Measure measure;
    unsigned width = 0;  // the widest line within the column's limits
    long state = 0;      // offset of the next line, or minus the blank lines still due
    std::string fill;    // a fill cell's line, the same on each of its lines
};

// Stands in wherever a row has no cell of its own; it outlives every Writer, so slots may point to
// it.
const Cell kEmptyCell;

// Holds references to the buffer, the output and the separators, and its slots point into the
// rows, so the table must not change while it runs. It is made for a single Run, since writing a
// caption can alter the indent.
class Writer {
public:
    Writer(const Buf& buf, std::ostream& out, const HSeps& seps, int lineFeeds, int indent)
        : text_(buf.Text()),
          rows_(buf.Rows()),
          columns_(buf.Columns()),
          out_(out),
          seps_(seps),
          vseps_(lineFeeds),
          lineFeeds_(lineFeeds),
          indent_(std::max(indent, 0)) {
        rowCount_ = rows_.size();
        // A final form feed leaves an empty row behind, which is not written. A table with only
        // one row keeps it even when it is empty.
        if (rowCount_ > 1 && rows_.back().cells.empty()) --rowCount_;
    }

    void Run(const std::string& caption) {
        MeasureColumnsAndRows();
        WidenForSpans();
        unsigned total = 0;
        // Separators stand between columns and not after the last: widths 3 and 5 with a separator
        // of 1 make 9.
        for (size_t j = 0; j < widths_.size(); ++j) total += widths_[j] + (j + 1 < widths_.size() ? Sep(j) : 0);
        if (!caption.empty()) WriteCaption(caption, total);
        WriteRows();
    }

private:
    unsigned Sep(size_t j) const { return seps_.Size(j); }

    // Cells pushed right by row spans can need more columns than the stream created; those get the
    // default settings.
    Column ColumnAt(size_t j) const { return j < columns_.size() ? columns_[j] : Column(); }

    // Places the cells of row r after the rows before it.
    void Place(size_t r) {
        // Only slots filled in this call count as starting here; the others still hold cells from
        // rows above. If the first cell of row 0 spans two rows, the first cell of row 1 skips
        // slot 0 and lands in slot 1.
        for (Slot& s : slots_) s.startsHere = false;
        const unsigned rowsLeft = static_cast<unsigned>(rowCount_ - r);
        size_t pos = 0;
        for (const Cell& cell : rows_[r].cells) {
            while (pos < slots_.size() && slots_[pos].rowsRemaining > 0) ++pos;
            // Cells from above push this row's cells right; past the last
            // column they have no place, as in the stream.
            if (pos >= kMaxColumns) break;
            // A span stops at a column that a cell from above still holds:
            // covering it would wipe out that cell's remaining lines.
            unsigned span = 1;
            while (span < cell.colspan && pos + span < kMaxColumns &&
                   (pos + span >= slots_.size() || slots_[pos + span].rowsRemaining == 0))
                ++span;
            // Grown before the reference below is taken, because resizing may move the slots.
            if (pos + span > slots_.size()) slots_.resize(pos + span);
            Slot& s = slots_[pos];
            s = Slot();
            s.cell = &cell;
            s.startsHere = true;
            s.colspan = span;
            // Cut to the rows that exist, so that sums over the span stay within heights_.
            s.rowspan = std::min(cell.rowspan, rowsLeft);
            s.rowsRemaining = s.rowspan;
            s.startRow = static_cast<unsigned>(r);
            s.measure = MeasureText(text_, cell);
            const Column column = ColumnAt(pos);
            s.width = Clamp(s.measure.widest, column.minWidth, column.maxWidth);
            for (unsigned k = 1; k < span; ++k) {
                // A covered slot has no cell but the same remaining rows, so later rows do not
                // place anything in it.
                slots_[pos + k] = Slot();
                slots_[pos + k].rowsRemaining = s.rowspan;
            }
            pos += span;
        }
        // Free slots get the empty cell, so a short row still has its separators and its columns
        // keep their minimum widths.
        for (size_t j = 0; j < slots_.size(); ++j) {
            Slot& s = slots_[j];
            if (s.rowsRemaining > 0) continue;
            s = Slot();
            s.cell = &kEmptyCell;
            s.startsHere = true;
            s.rowsRemaining = 1;
            s.startRow = static_cast<unsigned>(r);
            const Column column = ColumnAt(j);
            s.width = Clamp(0, column.minWidth, column.maxWidth);
        }
    }

    // Has to follow every Place, once the row is dealt with; a count that reaches 0 frees the slot
    // for the next row.
    void AfterRow() {
        for (Slot& s : slots_)
            if (s.rowsRemaining > 0) --s.rowsRemaining;
    }

    // Begins with all columns, so that even a short first row gets its empty cells on the right.
    void StartPass() { slots_.assign(columnCount_, Slot()); }

    void MeasureColumnsAndRows() {
        // The number of columns the layout needs, spans included.
        slots_.clear();
        // This first walk only finds out how many slots are needed; the widths wait for the
        // second, when every row is placed with the full number of columns.
        for (size_t r = 0; r < rowCount_; ++r) {
            Place(r);
            AfterRow();
        }
        columnCount_ = slots_.size();
        widths_.assign(columnCount_, 0);
        heights_.assign(rowCount_, 1);
        StartPass();
        for (size_t r = 0; r < rowCount_; ++r) {
            Place(r);
            for (size_t j = 0; j < slots_.size(); ++j) {
                const Slot& s = slots_[j];
                if (!s.cell || !s.startsHere) continue;
                // A cell counts here only in a direction it does not span. A cell over three
                // columns and one row sets the height but leaves the widths to WidenForSpans.
                if (s.rowspan == 1) heights_[r] = std::max(heights_[r], s.measure.lines);
                if (s.colspan == 1) widths_[j] = std::max(widths_[j], s.width);
            }
            AfterRow();
        }
    }

    // Spare room a spanning cell needs goes to its last, first or every
    // column (row) as it is aligned.
    static void Spread(std::vector<unsigned>& sizes, size_t first, unsigned span, unsigned need, unsigned available,
                       bool toLast, bool toFirst) {
        if (available >= need) return;
        const unsigned d = need - available;
        if (toLast) {
            sizes[first + span - 1] += d;
        } else if (toFirst) {
            sizes[first] += d;
        } else {
            // Taking differences of rounded totals hands out exactly d: 7 over 3 columns gives 2,
            // 2 and 3. The 64-bit product keeps large values from overflowing.
            for (unsigned i = 0; i < span; ++i)
                sizes[first + i] += static_cast<unsigned>((uint64_t(i + 1) * d) / span - (uint64_t(i) * d) / span);
        }
    }

    // Runs after the single cells are measured, so that a span adds only what they leave missing.
    // Later spans see the sizes already widened by earlier ones.
    void WidenForSpans() {
        StartPass();
        for (size_t r = 0; r < rowCount_; ++r) {
            Place(r);
            for (size_t j = 0; j < slots_.size(); ++j) {
                const Slot& s = slots_[j];
                if (!s.cell || !s.startsHere) continue;
                // A left-aligned cell has its spare room on the right, so its last column grows.
                // Columns of 4 and 5 with a separator of 1 offer 10; if 13 are needed, they become
                // 4 and 8.
                if (s.colspan > 1)
                    Spread(widths_, j, s.colspan, s.width, SpanWidth(j, s.colspan), s.cell->hAlign == kLeft,
                           s.cell->hAlign == kRight);
                if (s.rowspan > 1)
                    Spread(heights_, r, s.rowspan, s.measure.lines, SpanHeight(r, s.rowspan), s.cell->vAlign == kTop,
                           s.cell->vAlign == kBottom);
            }
            AfterRow();
        }
    }

    unsigned SpanWidth(size_t j, unsigned span) const {
        unsigned w = 0;
        // The separators inside the span count as room, since the spanning cell covers them.
        for (unsigned k = 0; k < span; ++k) w += widths_[j + k] + (k + 1 < span ? Sep(j + k) : 0);
        return w;
    }

    unsigned SpanHeight(size_t r, unsigned span) const {
        unsigned h = 0;
        for (unsigned k = 0; k < span; ++k) h += heights_[r + k] + (k + 1 < span ? vseps_.Size(r + k) : 0);
        return h;
    }

    void WriteCaption(const std::string& caption, unsigned total) {
        // Only the first line of the caption is written.
        const std::string line = caption.substr(0, caption.find(kLineFeed));
        const unsigned width = static_cast<unsigned>(line.size());
        const unsigned over = std::max(total, width);
        out_ << std::string(static_cast<size_t>(indent_) + (over - width) / 2, kBlank) << line;
        // A caption wider than the table moves the table instead: 20 characters over a table of 10
        // add 5 to the indent of every row.
        if (width > total) indent_ += static_cast<int>((width - total) / 2);
        // The value -2 writes nothing after the caption, -1 ends its line, and 0 leaves one blank
        // line below it.
        if (lineFeeds_ != -2) out_ << std::string(static_cast<size_t>(std::max(lineFeeds_, -1) + 2), kLineFeed);
    }

    void WriteRows() {
        StartPass();
        for (size_t r = 0; r < rowCount_; ++r) {
            Place(r);
            for (unsigned line = 0; line < heights_[r]; ++line) {
                WriteSlots(line, heights_[r], false);
                // With -1 no line feed is written at all, so the rows run on in one line.
                if (lineFeeds_ == -1) continue;
                // The line feeds between two rows are lines of every cell
                // that spans them: its height counted them as its room.
                const unsigned gap = line + 1 == heights_[r] && r + 1 < rowCount_ && SpansOn() ? vseps_.Size(r) : 0;
                // The feeds taken off here are written in the loop below, so their total stays the
                // same whether or not a cell spans on.
                out_ << std::string(static_cast<size_t>(std::max(lineFeeds_, 0) + 1) - gap, kLineFeed);
                for (unsigned g = 0; g < gap; ++g) {
                    WriteSlots(line, heights_[r], true);
                    out_ << kLineFeed;
                }
            }
            AfterRow();
        }
    }

    // Whether a cell of the row being written goes on into the next row.
    bool SpansOn() const {
        // AfterRow has not run yet for this row, so a cell that goes on has at least 2 rows
        // remaining.
        for (const Slot& s : slots_)
            if (s.cell && s.rowsRemaining > 1) return true;
        return false;
    }

    // One output line of the row: its line `line` of `height`, or a line
    // between it and the next row, where only the cells that span on write.
    void WriteSlots(unsigned line, unsigned height, bool between) {
        // The indent is held back like other blanks, so a line with nothing visible stays empty.
        pending_ = static_cast<unsigned>(indent_);
        overshoot_ = 0;
        for (size_t j = 0; j < slots_.size(); ++j) {
            Slot& s = slots_[j];
            // A covered column is skipped together with the separator before it, as the spanning
            // cell's width includes both.
            if (!s.cell) continue;
            if (j > 0) WriteSeparator(seps_.Text(j - 1));
            const unsigned w = SpanWidth(j, s.colspan);
            if (between && s.rowsRemaining <= 1) {
                pending_ += w;
                continue;
            }
            if (!between && line == 0 && s.startsHere) {
                // Set once, in the cell's first line, and carried through all its lines and rows.
                // A bottom cell of 1 line in a height of 3 starts at -2, leaves two blank lines
                // and begins its text at 0.
                s.state = -VerticalOffset(s);
                if (s.cell->kind == kFill) s.fill = FillLine(*s.cell, w);
            }
            // The dashes under a header go into the last line of its last row, so cells of
            // different heights in a row still share one rule.
            if (!between && s.cell->kind == kHeader && s.rowsRemaining == 1 && line + 1 == height) {
                WriteLine(std::string(s.measure.widest, '-'), w, s.cell->hAlign);
            } else if (s.state < 0) {
                pending_ += w;
                ++s.state;
            } else {
                WriteCellLine(s, w);
            }
        }
    }

    long VerticalOffset(const Slot& s) const {
        // The height of the whole span, because a cell over several rows is aligned within all of
        // them.
        const unsigned height = SpanHeight(s.startRow, s.rowspan);
        const unsigned spare = height > s.measure.lines ? height - s.measure.lines : 0;
        if (s.cell->vAlign == kBottom) return spare;
        if (s.cell->vAlign == kMiddle) return spare / 2;
        return 0;
    }

    void WriteSeparator(const std::string& sep) {
        // The blanks at the end of a separator are held back: " | " writes " |" and leaves one
        // blank pending.
        const size_t last = sep.find_last_not_of(kBlank);
        if (last != std::string::npos) {
            FlushPending();
            out_ << sep.substr(0, last + 1);
        }
        pending_ += static_cast<unsigned>(sep.size() - (last == std::string::npos ? 0 : last + 1));
    }

    // A view into the buffer's text, so that reading a line copies nothing.
    std::string_view TextOf(const Cell& cell) const { return std::string_view(text_).substr(cell.start, cell.length); }

    // The cell's text without its line feeds, repeated to w characters.
    std::string FillLine(const Cell& cell, unsigned w) const {
        std::string fill;
        for (char c : TextOf(cell))
            if (c != kLineFeed) fill += c;
        std::string line;
        while (!fill.empty() && line.size() < w) line += fill;
        // The line grew in whole repeats and is cut to size: "=-" at width 5 gives "=-=-=". A fill
        // without characters gives an empty line, and the test above keeps its loop from running
        // for ever.
        line.resize(fill.empty() ? 0 : w);
        return line;
    }

    // Reads only the line it writes: a cell of many lines costs no more
    // than its text.
    void WriteCellLine(Slot& s, unsigned w) {
        const Cell& cell = *s.cell;
        const std::string_view text = TextOf(cell);
        if (cell.kind == kFill) {
            WriteLine(s.fill, w, cell.hAlign);
            s.state = static_cast<long>(text.size());
            return;
        }
        const bool footer = cell.kind == kFooter;
        // A footer's state is one ahead of the text offset, with 0 for the dashes. For "12\n5" the
        // states are 0 for the dashes, 1 for "12", 4 for "5" and 5 for the blank lines below.
        if (footer && s.state == 0) {
            WriteLine(std::string(s.measure.widest, '-'), w, cell.hAlign);
            s.state = 1;
            return;
        }
        const size_t from = static_cast<size_t>(s.state) - (footer ? 1 : 0);
        std::string_view line;
        // At the end of the text the offset stays there, so the lines left in the row come out
        // empty.
        size_t next = text.size();
        if (from < text.size()) {
            const size_t feed = text.find(kLineFeed, from);
            line = text.substr(from, feed == std::string_view::npos ? std::string_view::npos : feed - from);
            next = feed == std::string_view::npos ? text.size() : feed + 1;
        }
        WriteLine(line, w, cell.hAlign);
        s.state = static_cast<long>(next + (footer ? 1 : 0));
    }

    // One line in a cell of width w. Blanks are held back until something
    // visible follows, so no line ends in blanks; a line longer than its
    // cell pushes what follows, and later blanks take the push back.
    void WriteLine(std::string_view line, unsigned w, int align) {
        const unsigned length = static_cast<unsigned>(line.size());
        const unsigned spare = w > length ? w - length : 0;
        // A centred line with odd spare room gets the smaller half in front: 5 characters in a
        // width of 10 have 2 blanks before and 3 after.
        const unsigned before = align == kRight ? spare : align == kCentre ? spare / 2 : 0;
        pending_ += before;
        const size_t last = line.find_last_not_of(kBlank);
        const size_t visible = last == std::string_view::npos ? 0 : last + 1;
        if (visible > 0) {
            FlushPending();
            out_.write(line.data(), static_cast<std::streamsize>(visible));
        }
        pending_ += static_cast<unsigned>(length - visible) + (spare - before);
        if (length > w) overshoot_ += length - w;
    }

    void FlushPending() {
        // With 5 blanks pending and an overshoot of 2, 3 are written and the line is back in its
        // column. With 2 pending and an overshoot of 5, one blank still parts the texts and an
        // overshoot of 4 is left for later.
        const unsigned r = pending_;
        if (r == 0) return;
        if (overshoot_ == 0) {
            out_ << std::string(r, kBlank);
        } else if (overshoot_ < r) {
            out_ << std::string(r - overshoot_, kBlank);
            overshoot_ = 0;
        } else {
            out_ << kBlank;
            overshoot_ = overshoot_ - r + 1;
        }
        pending_ = 0;
    }

    const std::string& text_;
    const std::vector<Row>& rows_;
    const std::vector<Column>& columns_;
    std::ostream& out_;
    const HSeps& seps_;
    VSeps vseps_;
    int lineFeeds_;
    // Raised by WriteCaption when the caption is wider than the table, so the caption must be
    // written before the rows.
    int indent_;
    size_t rowCount_ = 0;
    size_t columnCount_ = 0;
    std::vector<Slot> slots_;
    // Characters for each column and lines for each row; final only after WidenForSpans.
    std::vector<unsigned> widths_, heights_;
    unsigned pending_ = 0;
    unsigned overshoot_ = 0;
};

}  // namespace

// --- the stream

TextTable::TextTable() : TextTable(std::string()) {}

// The base is built before the buffer exists, so it starts with none, which marks the stream bad.
// Setting the buffer afterwards clears that state.
TextTable::TextTable(const std::string& caption) : std::ostream(nullptr), buf_(new Buf(caption)) { rdbuf(buf_); }

TextTable::~TextTable() {
    // Detached first, so that the stream base never holds a pointer to the deleted buffer.
    rdbuf(nullptr);
    delete buf_;
}

void TextTable::Write(std::ostream& out, const std::vector<std::string>& separators, int lineFeeds, int indent) {
    flush();
    buf_->EndPendingCell();
    CheckAlignments(buf_->Rows());
    // Needs a name of its own: Writer keeps only a reference to it.
    const HSeps seps(separators);
    Writer(*buf_, out, seps, lineFeeds, indent).Run(buf_->Caption());
}

void TextTable::Write(std::ostream& out, int separatorWidth, int lineFeeds, int indent) {
    // A negative width counts as 0. The one separator in the list serves all gaps, as HSeps
    // repeats its last.
    Write(out, {std::string(static_cast<size_t>(std::max(separatorWidth, 0)), kBlank)}, lineFeeds, indent);
}

// --- HTML

namespace {
// The HTML form of a character that has one; null for any other.
const char* HtmlToken(char c) {
    switch (c) {
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '&':
            return "&amp;";
        case kLineFeed:
            return "<br>";
        // Keeps runs of blanks visible, which a browser would otherwise fold into one.
        case kBlank:
            return "&nbsp;";
        default:
            return nullptr;
    }
}
}  // namespace

std::string EscapeHtmlToken(char c) {
    const char* token = HtmlToken(c);
    // Fails for a character without a token, while EscapeHtml copies such a character unchanged.
    if (!token) GeFatalError("Unknown token");
    return token;
}

std::string EscapeHtml(const std::string& text) {
    std::string out;
    // One pass over the source, so the '&' of an inserted token is not escaped again: "<a b>"
    // becomes "&lt;a&nbsp;b&gt;".
    for (char c : text) {
        if (const char* token = HtmlToken(c))
            out += token;
        else
            out += c;
    }
    return out;
}

void TextTable::WriteHtml(std::ostream& out, uint32_t backgroundColour, int border, int cellpadding, int fontSize) {
    WriteHtml(
        out,
        (boost::format("bgcolor=\"#%x\" border=%d cellpadding=%d") % backgroundColour % border % cellpadding).str(),
        fontSize);
}

void TextTable::WriteHtml(std::ostream& out, const std::string& attributes, int fontSize) {
    flush();
    buf_->EndPendingCell();
    CheckAlignments(buf_->Rows());
    const Buf& b = *buf_;
    // The attributes go into the tag as they stand, so the caller has to pass valid HTML.
    out << "<table " << attributes << ">\n";
    if (!b.Caption().empty()) out << "<caption><em>" << EscapeHtml(b.Caption()) << "</em></caption>\n";
    size_t rowCount = b.Rows().size();
    // The same rule as in Writer, so both forms show the same rows.
    if (rowCount > 1 && b.Rows().back().cells.empty()) --rowCount;
    for (size_t r = 0; r < rowCount; ++r) {
        out << "<tr>\n";
        // Cells go out in stream order and the browser places the spans. A fill cell shows its
        // text once, and no dashes are drawn.
        for (const Cell& cell : b.Rows()[r].cells) {
            const bool th = cell.kind == kHeader || cell.kind == kFooter;
            out << (th ? "<th" : "<td");
            if (cell.colspan > 1) out << " colspan=" << cell.colspan;
            if (cell.rowspan > 1) out << " rowspan=" << cell.rowspan;
            // An alignment is written only where it differs from the browser's default, which is
            // left for td and centre for th. The middle is the vertical default and gets no
            // attribute below.
            if (cell.hAlign == kRight)
                out << " align=right";
            else if (th && cell.hAlign == kLeft)
                out << " align=left";
            else if (!th && cell.hAlign == kCentre)
                out << " align=center";
            if (cell.vAlign == kTop)
                out << " valign=top";
            else if (cell.vAlign == kBottom)
                out << " valign=bottom";
            out << ">";
            if (fontSize != 0) out << "<font size=" << fontSize << ">";
            // An empty cell gets one non-breaking space, so that it is not left without content.
            out << EscapeHtml(cell.length > 0 ? b.CellText(cell) : std::string(1, kBlank));
            if (fontSize != 0) out << "</font>";
            out << (th ? "</th>" : "</td>") << "\n";
        }
        out << "</tr>\n";
    }
    out << "</table>\n";
}

// --- manipulators

std::ostream& PutHeaderRow(std::ostream& out) { return out << kCommand << 'h'; }
// Like the other commands this only writes characters; they take effect when a Buf reads them, and
// show up as plain characters in any other stream.
std::ostream& PutFooterRow(std::ostream& out) { return out << kCommand << 'f'; }
std::ostream& PutFillCell(std::ostream& out) { return out << kCommand << 'F'; }
std::ostream& PutEndRow(std::ostream& out) { return out << kFormFeed; }

std::ostream& operator<<(std::ostream& out, const Command& command) {
    if (command.letter == '\0') return out;
    // A column span of 3 goes out as the command character, '3' and 'C'. boost::format makes the
    // digits, so a stream set to hexadecimal still sends decimal ones.
    if (command.hasNumber) return out << (boost::format("%c%d%c") % kCommand % command.number % command.letter);
    return out << kCommand << command.letter;
}

Command PutCommand(char letter) { return Command{letter, 0, false}; }

namespace {
Command Pick(int value, const char* letters) {
    // A value outside the letters gives the letter '\0', for which the output operator writes
    // nothing, so the setting stays as it was.
    if (value < 0 || value > static_cast<int>(std::char_traits<char>::length(letters)) - 1)
        return Command{'\0', 0, false};
    return PutCommand(letters[value]);
}
}  // namespace

int ToHAlign(int alignment) {
    switch (alignment) {
        case kAlignStart:
            return kLeft;
        case kAlignCentre:
            return kCentre;
        case kAlignEnd:
            return kRight;
        default:
            // No value is returned after this call, so the function relies on it not coming back.
            GeFatalError("Unknown alignment");
    }
}

int ToVAlign(int alignment) {
    switch (alignment) {
        case kAlignStart:
            return kTop;
        case kAlignCentre:
            return kMiddle;
        case kAlignEnd:
            return kBottom;
        default:
            GeFatalError("Unknown alignment");
    }
}

Command PutHAlign(int align) { return Pick(align, "lrc"); }
Command PutVAlign(int align) { return Pick(align, "tbv"); }
// The order of the letters must match the numbers of the modes, as the value is used as the index.
Command PutColumnMode(int mode) { return Pick(mode, "SOoB"); }
// A minus sign would end the command before its digits.
Command PutColSpan(int n) { return Command{'C', std::max(n, 0), true}; }
// A 0 is sent as it is; Buf raises it to a span of 1.
Command PutRowSpan(int n) { return Command{'R', std::max(n, 0), true}; }
Command PutMinWidth(int n) { return Command{'i', std::max(n, 0), true}; }
Command PutMaxWidth(int n) { return Command{'a', std::max(n, 0), true}; }

}  // namespace GeTextTable2
