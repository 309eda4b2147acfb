// A table written as a stream of text with in-band control characters and
// rendered as aligned plain text or as HTML.
//
// A tab ends a cell, a form feed ends a row, a line feed breaks a line inside
// a cell. 0x01, an optional decimal number n and a letter set a property:
//   l r c   horizontal alignment of the cell (left, right, centre)
//   t b v   vertical alignment of the cell (top, bottom, middle)
//   S O o B mode of the current column: standard, overflow, overflow by the
//           first line, break (wrap at the maximum width)
//   nC nR   colspan, rowspan of the cell (0 counts as 1)
//   ni na   minimum, maximum width of the current column
//   h f F   header cell (and the rest of the row), footer cell (the rest of
//           the row header), fill cell
// Numbers, spans, minimum widths and the number of columns are capped (see the
// constants below), so no input makes the table grow without bounds. The
// plain text's layout keeps the stream's cap on columns: when cells spanning
// rows from above push a cell past the last column, the plain text leaves it
// out, as the stream leaves out a cell past it; the HTML keeps it.
#pragma once

#include <climits>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace GeTextTable2 {

constexpr unsigned kMaxCommandNumber = 1000000;
constexpr unsigned kMaxColumns = 256;
constexpr unsigned kMaxRowSpan = 256;
constexpr unsigned kMaxWidth = 1024;
constexpr unsigned kNoLimit = UINT_MAX;

enum HAlign : int { kLeft = 0, kRight = 1, kCentre = 2 };
enum VAlign : int { kTop = 0, kBottom = 1, kMiddle = 2 };
enum ColumnMode : int { kStandard = 0, kOverflow = 1, kOverflowFirstLine = 2, kBreak = 3 };
enum CellKind : int { kNormal = 0, kHeader = 1, kFooter = 2, kFill = 3 };

struct Cell {
    unsigned start = 0;   // offset in the table's text
    unsigned length = 0;  // characters of the text
    int hAlign = kLeft;
    int vAlign = kTop;
    unsigned colspan = 1;
    unsigned rowspan = 1;
    int kind = kNormal;
};

struct Row {
    std::vector<Cell> cells;
    unsigned columnPos = 0;  // the sum of the cells' colspans
};

struct Column {
    unsigned minWidth = 0;
    unsigned maxWidth = kNoLimit;
    int mode = kStandard;
};

// Separator policy: the size of separator i.
class Seps {
public:
    virtual ~Seps() = default;
    virtual unsigned Size(size_t i) const = 0;
};
// Column separators: separator i, the last one beyond the end.
class HSeps : public Seps {
public:
    explicit HSeps(std::vector<std::string> seps) : seps_(std::move(seps)) {}
    unsigned Size(size_t i) const override;
    const std::string& Text(size_t i) const;

private:
    std::vector<std::string> seps_;
};
// Extra line feeds after each output line: the same for every index.
class VSeps : public Seps {
public:
    explicit VSeps(int count) : count_(count) {}
    unsigned Size(size_t) const override { return count_ > 0 ? static_cast<unsigned>(count_) : 0; }

private:
    int count_;
};

// The stream buffer behind TextTable: every character arrives on its own.
class Buf : public std::streambuf {
public:
    explicit Buf(const std::string& caption);

    // Ends the pending cell, or drops it when it has no text.
    void EndPendingCell();

    const std::string& Caption() const { return caption_; }
    const std::string& Text() const { return text_; }
    const std::vector<Row>& Rows() const { return rows_; }
    const std::vector<Column>& Columns() const { return columns_; }
    const Cell& CurrentCell() const { return current_; }
    std::string CellText(const Cell& cell) const { return text_.substr(cell.start, cell.length); }

    // Direct settings, outside the stream.
    void SetHeader(bool on);
    void SetFooter(bool on);
    void SetCellKind(int kind) { current_.kind = kind; }
    // The internal numbering (HAlign, VAlign), taken as given: the writers
    // refuse other values.
    void SetCellHAlign(int align) { current_.hAlign = align; }
    void SetCellVAlign(int align) { current_.vAlign = align; }
    void SetMinWidth(size_t column, unsigned width);
    void SetMaxWidth(size_t column, unsigned width);

protected:
    int_type overflow(int_type c) override;

private:
    void Execute(char letter);
    void EndCell();
    void ResetCell();
    void Append(char c);
    Column& CurrentColumn();
    void GrowColumns(size_t needed);

    bool command_ = false;
    unsigned number_ = 0;
    std::string text_;
    std::string caption_;
    std::vector<Row> rows_;
    std::vector<Column> columns_;
    Cell current_;
    unsigned linePos_ = 0;
    int rowKind_ = kNormal;
};

class TextTable : public std::ostream {
public:
    TextTable();
    explicit TextTable(const std::string& caption);
    ~TextTable() override;
    TextTable(const TextTable&) = delete;
    TextTable& operator=(const TextTable&) = delete;

    // Plain text: separators between the columns (the last one repeats),
    // lineFeeds extra line feeds after each line (-1: none at all, -2: also
    // none after the caption; those between two rows carry the lines of the
    // cells that span both), every line indented by indent blanks.
    void Write(std::ostream& out, const std::vector<std::string>& separators, int lineFeeds = 0, int indent = 0);
    // The same with one separator of separatorWidth blanks.
    void Write(std::ostream& out, int separatorWidth = 1, int lineFeeds = 0, int indent = 0);
    // HTML: bgcolor="#rrggbb" border=.. cellpadding=.., and a font size
    // around every cell's text unless it is 0.
    void WriteHtml(std::ostream& out, uint32_t backgroundColour, int border, int cellpadding, int fontSize = 0);
    void WriteHtml(std::ostream& out, const std::string& attributes, int fontSize = 0);

    Buf& Buffer() { return *buf_; }

private:
    Buf* buf_;
};

// Manipulators: out << PutHeaderRow, out << PutColSpan(2), ...
std::ostream& PutHeaderRow(std::ostream& out);
std::ostream& PutFooterRow(std::ostream& out);
std::ostream& PutFillCell(std::ostream& out);
std::ostream& PutEndRow(std::ostream& out);

// 0x01, the number when there is one, the letter.
struct Command {
    char letter;
    long number;
    bool hasNumber;
};
std::ostream& operator<<(std::ostream& out, const Command& command);
Command PutCommand(char letter);
// 0 left, 1 right, 2 centre; other values write nothing.
Command PutHAlign(int align);
// 0 top, 1 bottom, 2 middle.
Command PutVAlign(int align);
// 0 standard, 1 overflow, 2 overflow by the first line, 3 break.
Command PutColumnMode(int mode);
Command PutColSpan(int n);
Command PutRowSpan(int n);
Command PutMinWidth(int n);
Command PutMaxWidth(int n);

// An alignment as callers outside the table number it: 0 left (top),
// 1 centre (middle), 2 right (bottom).
enum Alignment : int { kAlignStart = 0, kAlignCentre = 1, kAlignEnd = 2 };
// To the cell's numbering; any other value is a fatal error.
int ToHAlign(int alignment);
int ToVAlign(int alignment);

// The HTML form of a text: <, >, &, line feeds and blanks escaped.
std::string EscapeHtml(const std::string& text);
// The HTML form of one of those characters; any other is a fatal error.
std::string EscapeHtmlToken(char c);

}  // namespace GeTextTable2
