// Find in trace: literal text and address-range searches over a window's
// rows, the search under its progress bar, the find dialog with its memory
// and history, the results windows, the editor's search by code location,
// and all of it over the trace of a real program on the simulated device.
#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "foundation/string_resources.h"
#include "listwindows/dbu_older_trace.h"
#include "listwindows/dbu_trace_find.h"
#include "listwindows/dbu_trace_find_dlg.h"
#include "listwindows/dbu_trace_find_older.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/kernel/debug_file.h"
#include "platform/mfc/mfc_test_controls.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/analysis/sim_trace_provider.h"
#include "tests/analysis/trace_test_support.h"
#include "tests/common/process_reset.h"

namespace {

// A window's rows: each shows an entry with its cells.
struct Row {
    // Several rows may name the same entry, as when an entry shows its source line and its
    // description. A search gives one result per matching row, so such an entry can appear twice.
    int32_t entry;
    std::vector<std::string> cells;
};

// Rows held in memory for the search to walk through. A test can add rows or act as the user in
// the middle of a search, through growAt with grown and through onRead.
class TableRows : public DbuTraceFindRows {
public:
    std::vector<Row> rows;
    // Keyed by entry and not by row, because row numbers shift when rows are inserted. An entry
    // missing here has no address, which is fine for searches by text alone.
    std::map<int32_t, std::pair<uint64_t, bool>> entries;  // address, skipped
    // Reading this row adds these rows after it, as expanding an entry does.
    int growAt = -1;
    // Emptied when it is inserted, so the rows go in once even if the same row is read again.
    std::vector<Row> grown;
    std::function<void(int)> onRead;  // a person acting while row n is read
    int insertedCalls = 0;

    int RowCount() override { return static_cast<int>(rows.size()); }
    // The hook runs first, then the rows are inserted, and then the entry is reported. Inserting
    // goes after the row being read, so that row keeps its number while the later ones move up:
    // with growAt 0 and one new row, old row 1 becomes row 2 and the count of the sample rows goes
    // from 9 to 10. A search that asked for the count just once would miss the last row.
    bool RowEntry(int row, int32_t* entry, bool* inserted) override {
        if (onRead) onRead(row);
        if (row == growAt && !grown.empty()) {
            rows.insert(rows.begin() + row + 1, grown.begin(), grown.end());
            grown.clear();
            *inserted = true;
        }
        *entry = rows.at(static_cast<size_t>(row)).entry;
        return true;
    }
    bool RowCells(int row, std::vector<std::string>* cells) override {
        *cells = rows.at(static_cast<size_t>(row)).cells;
        return true;
    }
    // Returns false for an entry without an address and leaves both outputs untouched.
    bool EntryAddress(int32_t entry, uint64_t* address, bool* skipped) override {
        auto it = entries.find(entry);
        if (it == entries.end()) return false;
        *address = it->second.first;
        *skipped = it->second.second;
        return true;
    }
    // Counts the calls, so a test can see that the list is told once per search and not once per
    // row.
    void RowsInserted() override { ++insertedCalls; }
};

class TraceFind : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ResetKernelProcess(ProcessReset().WithZones().InGuiMode()));
        // With the text emptied, a "No trace items found." seen later has to come from the test's
        // own search.
        AfxSetMessageText("");
        // The dialog's memory is shared by the whole process. Left as it is, a text typed in one
        // test would already stand in the box in the next.
        DbuTraceFindDialogMemory() = DbuTraceFindMemory();
    }
    // Takes back everything a test may have hung on the module: results windows, both providers,
    // the entry shower and scripted dialogs. Most providers are locals of a test, so their
    // pointers must not reach the next one. Refused dialog actions are taken too, so that they are
    // not counted later.
    void TearDown() override {
        DbuTeardownMainFindResults();
        DbuTeardownExtraFindResults();
        DbuSetMainTraceProvider(nullptr);
        DbuSetExtraTraceProvider(nullptr);
        DbuSetTraceEntryShower(nullptr);
        IfResetDesktop();
        IfResetScriptedDialogs();
        IfTakeRefusedDialogActions();
        SettleKernelProcess();
    }
};

// A column of -1 searches all columns. Text search is on by default in the options, so nothing is
// set for it here, while Range has to switch it off.
DbuTraceFindOptions Text(const std::string& text, bool matchCase = false, bool wholeWord = false, int column = -1) {
    DbuTraceFindOptions o;
    o.text = text;
    o.matchCase = matchCase;
    o.wholeWord = wholeWord;
    o.column = column;
    return o;
}

// Both ends belong to the range. They are taken as given: with from above to, nothing is found, as
// the ends are not swapped.
DbuTraceFindOptions Range(uint32_t from, uint32_t to) {
    DbuTraceFindOptions o;
    o.useText = false;
    o.useRange = true;
    o.rangeFrom = from;
    o.rangeTo = to;
    return o;
}

// Rows of entries 0..7; entry 2 has two rows (its source line and its
// description); entry 6 is skipped.
TableRows SampleRows() {
    TableRows t;
    t.rows = {{0, {"CODE:0x0100", "mov a,#1"}},     {1, {"CODE:0x0102", "axb"}},    {2, {"x = ret + 1;", ""}},
              {2, {"CODE:0x0104", "ret"}},          {3, {"CODE:0x0105", "return"}}, {4, {"CODE:0x0106", "ret x"}},
              {5, {"CODE:0x0108", "a.b \\E( RET"}}, {6, {"CODE:0x0109", "ret"}},    {7, {"CODE:0x010A", "(ret)"}}};
    const uint64_t addresses[] = {0x100, 0x102, 0x104, 0x105, 0x106, 0x108, 0x109, 0x10A};
    // The index is the entry number, so entry 3 lies at 0x105. Entry 6 is marked as skipped: a
    // range search leaves it out, while a text search still finds its row.
    for (int32_t e = 0; e < 8; ++e) t.entries[e] = {addresses[e], e == 6};
    return t;
}

TEST_F(TraceFind, SearchesByTextWholeWordColumnAndRange) {
    struct Case {
        const char* what;
        DbuTraceFindOptions options;
        std::vector<int32_t> found;
    };
    // Shows that both conditions have to hold. The whole word ret finds 2, 2, 4, 5, 6 and 7, the
    // range 0x105 to 0x10A allows 3, 4, 5 and 7, and what remains is 4, 5 and 7.
    DbuTraceFindOptions textAndRange = Text("ret", false, true);
    textAndRange.useRange = true;
    textAndRange.rangeFrom = 0x105;
    textAndRange.rangeTo = 0x10A;
    // Results come in row order with one number per matching row. Entry 2 therefore appears twice
    // when both its rows match, and also in a range, which looks at the entry's address. Limited
    // to column 1, the source line of entry 2 drops out, because its text stands in column 0, and
    // a single 2 remains.
    const std::vector<Case> cases = {
        {"a.b is three characters, not a pattern", Text("a.b"), {5}},
        {"a text holding \\E( is searched as it is", Text("\\E("), {5}},
        {"a lone backslash", Text("\\"), {5}},
        {"ret anywhere, any case", Text("ret"), {2, 2, 3, 4, 5, 6, 7}},
        {"ret with its case", Text("RET", true), {5}},
        {"ret as a whole word: not return, but ret x, (ret) and RET", Text("ret", false, true), {2, 2, 4, 5, 6, 7}},
        {"only the second column", Text("ret", false, true, 1), {2, 4, 5, 6, 7}},
        {"a column the rows do not have", Text("ret", false, false, 5), {}},
        {"nothing matches", Text("xyz"), {}},
        {"range, inclusive, skipped entries left out", Range(0x104, 0x10A), {2, 2, 3, 4, 5, 7}},
        {"range of one address", Range(0x106, 0x106), {4}},
        {"from above to finds nothing", Range(0x108, 0x100), {}},
        {"text and range both", textAndRange, {4, 5, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case searches a table of its own, since a search is allowed to add rows to the one
        // it reads.
        TableRows rows = SampleRows();
        const DbuTraceFindOutcome out = DbuSearchTraceRows(rows, c.options);
        EXPECT_EQ(out.entries, c.found);
        EXPECT_FALSE(out.cancelled);
    }
}

// The cast is needed because isalnum takes no negative values, and a byte such as 0xC3 is negative
// where char is signed.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// No character of a text has a meaning of its own: "\E" does not end a
// quote, "(" opens nothing, "\<" is no word boundary.
TEST_F(TraceFind, EveryTextIsFoundLiterally) {
    // The last text is built with its length because it holds a zero byte: made from the bare
    // literal, it would end after "a".
    const std::vector<std::string> texts = {"\\E(",      "\\E",  "\\Q",      "(",   "[",
                                            "{1,",       "\\x{", "*+?",      "$^|", "\\",
                                            "a\\Eb",     "(?<",  "\\k<x>",   "#x",  " ",
                                            "tab\there", "\x01", "\xC3\xA9", "\\1", ")",
                                            "a.b",       "\\d+", "\\<",      "\\>", std::string("a\0b", 3)};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        for (bool wholeWord : {false, true}) {
            DbuTraceTextMatcher matcher(Text(text, true, wholeWord));
            // A whole word begins and ends with word characters.
            const bool found = !wholeWord || (IsWordChar(text.front()) && IsWordChar(text.back()));
            // The whole-word check is left out for a text starting with a byte above 0x7F, because
            // isalnum's answer for such bytes depends on the locale. Its plain search is still
            // checked.
            if (!wholeWord || static_cast<unsigned char>(text.front()) < 0x80) {
                // Blanks on both sides give the text a word boundary at each end, so whether a
                // whole word is found depends on the text's own first and last characters: a\Eb is
                // one, \E( is not.
                EXPECT_EQ(matcher.Matches("xx " + text + " yy"), found) << wholeWord;
            }
        }
        DbuTraceTextMatcher plain(Text(text));
        EXPECT_TRUE(plain.Matches("<<" + text + ">>"));
        // Cutting the first character off a text of one character would leave an empty cell, so
        // those are passed over.
        if (text.size() > 1) {
            EXPECT_FALSE(plain.Matches(text.substr(1))) << "a part of the text is not the text";
        }
    }
    // The search over rows takes them too.
    TableRows rows = SampleRows();
    // Entry 5 shows "a.b \E( RET". The text crosses from punctuation into a word, and case is
    // ignored.
    EXPECT_EQ(DbuSearchTraceRows(rows, Text("\\E( R")).entries, std::vector<int32_t>{5});
}

// Texts that repeat themselves: a near miss must not hide a match that
// starts inside it, and a whole-word test that fails at one place goes on
// to the next.
TEST_F(TraceFind, RepeatsAndOverlapsAreFound) {
    struct Case {
        const char* text;
        const char* cell;
        bool matchCase, wholeWord, found;
    };
    // In "aaab" the try at 0 fails on its third character and the match starts at 1, inside the
    // part already compared; "abab" stands at 3 in "abaabab". For whole words, "aa" in "aaa aa"
    // fails at 0 and 1, where another a adjoins it, and succeeds at 4. An underscore counts as a
    // word character, so "_ret" and "ret_" do not hold the word. An empty text matches any cell,
    // but never as a whole word.
    const Case cases[] = {
        {"aab", "aaab", true, false, true},
        {"abab", "abaabab", true, false, true},
        {"abac", "ababac", true, false, true},
        {"aaa", "aa aa", true, false, false},
        {"ret", "rett ret", false, true, true},
        {"ret", "rett _ret ret_", false, true, false},
        {"aa", "aaa aa", true, true, true},
        {"aa", "aaa", true, true, false},
        {"a a", "a a a", true, true, true},
        {"RET", "ret", false, false, true},
        {"ret", "RET", true, false, false},
        {"r_1", "x=R_1;", false, true, true},
        {"", "anything", false, false, true},
        {"", "", false, false, true},
        {"", "x", false, true, false},
        {"-", "a - b", false, true, false},
        {"\xC3\xA9", "caf\xC3\x89", false, false, false},  // only ASCII letters fold
    };
    for (const Case& c : cases) {
        DbuTraceTextMatcher matcher(Text(c.text, c.matchCase, c.wholeWord));
        EXPECT_EQ(matcher.Matches(c.cell), c.found)
            << "\"" << c.text << "\" in \"" << c.cell << "\" case " << c.matchCase << " word " << c.wholeWord;
    }
    // A long text of punctuation, case ignored: found where it stands whole,
    // not where one character differs.
    std::string text;
    while (text.size() < 300000) text += "!\"#$%&'()*+,-./:;<=>?@[\\]^`{|}~";
    // The text is 31 characters repeated 9678 times, 300018 in all. Its beginning matches again at
    // every 31st place, so a matcher that starts over after each near miss has a great deal to
    // compare.
    DbuTraceTextMatcher matcher(Text(text));
    EXPECT_TRUE(matcher.Matches("<" + text + ">"));
    std::string nearMiss = text;
    nearMiss[nearMiss.size() / 2] = 'x';
    // The changed characters stand at 150009 and, in the second copy, at 450027. Between them the
    // pattern runs on unbroken for 300017 characters, one fewer than the text needs, so a matcher
    // that is off by one would report a match.
    EXPECT_FALSE(matcher.Matches(nearMiss + nearMiss));
}

TEST_F(TraceFind, RowsAddedDuringTheSearchAreSearchedAndTheListIsToldOnce) {
    TableRows rows = SampleRows();
    // When row 0 is read, a second row of entry 0 appears below it. It contains ret, while the
    // original row does not, so the leading 0 in the result can only come from the new row.
    rows.growAt = 0;
    rows.grown = {{0, {"int x = ret;", ""}}};
    const DbuTraceFindOutcome out = DbuSearchTraceRows(rows, Text("ret", false, true));
    EXPECT_EQ(out.entries, (std::vector<int32_t>{0, 2, 2, 4, 5, 6, 7}));
    EXPECT_TRUE(out.rowsInserted);
    // The list is told through RowsInserted, and the outcome carries the same fact in
    // rowsInserted. The plain table below shows that neither happens without an insertion.
    EXPECT_EQ(rows.insertedCalls, 1);
    TableRows plain = SampleRows();
    EXPECT_FALSE(DbuSearchTraceRows(plain, Text("ret")).rowsInserted);
    EXPECT_EQ(plain.insertedCalls, 0);
}

// A clock that moves a second at every look: the bar shows after two.
DbuDelayedProgressBar::Clock SteppingClock() {
    // The counter is held by a shared pointer because the clock is a function object that may be
    // copied. All copies move the same time forward, so no copy starts again from zero.
    auto now = std::make_shared<uint64_t>(0);
    return [now] { return *now += 1000; };
}

TEST_F(TraceFind, CancellingTheProgressKeepsWhatWasFoundSoFar) {
    TableRows rows;
    // Every tenth row is a hit, which lets the number of results tell how far the search came.
    for (int32_t e = 0; e < 1000; ++e) rows.rows.push_back({e, {e % 10 == 0 ? "hit" : "miss"}});
    std::string caption;
    // Plays the user during the search: while row 500 is read, the bar has to exist and be shown,
    // and Cancel is clicked. The caption is copied out because the bar is gone once the search
    // returns.
    rows.onRead = [&](int row) {
        DbuDelayedProgressBar* bar = DbuCurrentProgressBar();
        ASSERT_NE(bar, nullptr);
        if (row == 500) {
            caption = bar->Dialog().caption;
            EXPECT_TRUE(bar->IsShown()) << "a long search shows its bar";
            bar->PostClick(kDbuProgressCancel);
        }
    };
    const DbuTraceFindOutcome out = DbuFindInTrace(rows, Text("hit"), DbuFindTrace::kMain, SteppingClock());
    EXPECT_TRUE(out.cancelled);
    EXPECT_EQ(caption, "Searching Trace Data");
    ASSERT_FALSE(out.entries.empty());
    EXPECT_EQ(out.entries.front(), 0);
    // The click is seen at the next look at the clock, every hundred rows.
    EXPECT_EQ(out.entries.back(), 590);
    // The click came at row 500, yet rows up to 599 were still searched. With a hit at every tenth
    // row from 0 to 590, that makes 60.
    EXPECT_EQ(out.entries.size(), 60u);
    EXPECT_EQ(DbuCurrentProgressBar(), nullptr) << "the bar goes with the search";
    // The wait cursor is given back on the cancelled path too.
    EXPECT_EQ(AfxWaitCursorDepth(), 0);

    // Cancelled before anything was found: the nothing-found message.
    TableRows none;
    // The single hit lies at row 900, far behind the click at row 300, so the search ends with
    // nothing found.
    for (int32_t e = 0; e < 1000; ++e) none.rows.push_back({e, {e == 900 ? "hit" : "miss"}});
    none.onRead = [](int row) {
        if (row == 300) DbuCurrentProgressBar()->PostClick(kDbuProgressCancel);
    };
    // Resets the count, so the one beep expected below belongs to this search.
    W32TakeBeepCount();
    EXPECT_TRUE(DbuFindInTrace(none, Text("hit"), DbuFindTrace::kMain, SteppingClock()).cancelled);
    EXPECT_EQ(W32TakeBeepCount(), 1);
    EXPECT_EQ(AfxStatusBarText(), "No trace items found.");
}

// --- the dialog

std::string DialogSnapshot(const std::vector<IfDialogAction>& actions, const std::vector<std::string>& titles,
                           INT_PTR* result = nullptr, DbuTraceFindOptions* options = nullptr) {
    // Runs the dialog once and returns its text as it stood before the first given action, because
    // the snapshot is put at the front of the script. The options are copied on IDOK alone, so
    // after Cancel the caller's options keep what they held before.
    std::vector<IfDialogAction> all = actions;
    all.insert(all.begin(), IfDialogAction::Snapshot());
    IfScriptDialog(DbuTraceGenericFindDlg::IDD, all);
    DbuTraceGenericFindDlg dialog(titles);
    const INT_PTR r = dialog.DoModal();
    if (result) *result = r;
    if (options && r == IDOK) *options = dialog.Options();
    // Taking the snapshots also empties the store, so the next call finds its own first.
    const std::vector<std::string> shots = IfTakeDialogSnapshots();
    return shots.empty() ? std::string() : shots.front();
}

using A = IfDialogAction;
using Dlg = DbuTraceGenericFindDlg;
// The titles offered in the column box. A title's place here is the column number in the options,
// so "Cycles" gives 1.
const std::vector<std::string> kTitles = {"Trace", "Cycles", "Data"};

TEST_F(TraceFind, DialogStartsFromItsMemoryAndShowsTheControlRules) {
    // With text search on and no text typed, Find stays disabled. The column box is disabled as
    // well until one column is asked for, and so are the range fields until the range is.
    const std::string fresh = DialogSnapshot({A::Cancel()}, kTitles);
    EXPECT_EQ(fresh,
              "=== Find in Trace ===\n"
              "  [x] Text search\n"
              "* [ v]\n"
              "  [ ] Match case\n"
              "  [ ] Match whole word\n"
              "  [ ] Only search in one column\n"
              "  [Trace v]  (disabled)\n"
              "  [ ] Address range\n"
              "  [0]  (disabled)\n"
              "  [0]  (disabled)\n"
              "  <Find>  (disabled)\n"
              "  <Cancel>\n");

    // A reference to the dialog's own memory: what is set here is what the next dialog starts
    // from. The range appears in hexadecimal without a prefix, 0x1a00 as "1a00". The text controls
    // keep their remembered values although text search is off and disables them.
    DbuTraceFindMemory& memory = DbuTraceFindDialogMemory();
    memory.text = "ret";
    memory.useText = false;
    memory.useRange = true;
    memory.rangeFrom = 0x1a00;
    memory.rangeTo = 0x1aff;
    memory.oneColumn = true;
    memory.columnTitle = "Data";
    memory.history = {"ret", "mov"};
    INT_PTR result = 0;
    const std::string remembered = DialogSnapshot({A::Cancel()}, kTitles, &result);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(remembered,
              "=== Find in Trace ===\n"
              "  [ ] Text search\n"
              "  [ret v]  (disabled)\n"
              "  [ ] Match case  (disabled)\n"
              "  [ ] Match whole word  (disabled)\n"
              "  [x] Only search in one column  (disabled)\n"
              "  [Data v]  (disabled)\n"
              "  [x] Address range\n"
              "* [1a00]\n"
              "  [1aff]\n"
              "  <Find>\n"
              "  <Cancel>\n");
    EXPECT_EQ(memory.text, "ret") << "Cancel keeps the memory";
    EXPECT_EQ(memory.history, (std::list<std::string>{"ret", "mov"}));
}

TEST_F(TraceFind, DialogFlows) {
    struct Case {
        const char* what;
        std::vector<IfDialogAction> actions;
        INT_PTR result;
        bool refusedAction;  // a click on a disabled control was refused
        int boxes;           // refusal boxes shown
    };
    // Find is held back in two ways. With no text, or with a lone range from 200 to 100, the
    // button is disabled, and the dialog ends as cancelled once the script runs out. A bad number
    // leaves the button enabled and brings up the message box on the click, with the dialog still
    // open. Cut to 32 bits, 1ffffffff would become ffffffff and 100000000 would become 0, both of
    // which look valid.
    const std::vector<Case> cases = {
        {"a text and Find", {A::Type(Dlg::kTextCombo, "ret"), A::Ok()}, IDOK, false, 0},
        {"Find without a text is disabled", {A::Ok()}, IDCANCEL, true, 0},
        {"from above to with text search off: disabled",
         {A::Check(Dlg::kTextCheck, 0), A::Check(Dlg::kRangeCheck), A::Type(Dlg::kRangeFrom, "200"),
          A::Type(Dlg::kRangeTo, "100"), A::Ok()},
         IDCANCEL,
         true,
         0},
        {"a range alone",
         {A::Check(Dlg::kTextCheck, 0), A::Check(Dlg::kRangeCheck), A::Type(Dlg::kRangeTo, "ff"), A::Ok()},
         IDOK,
         false,
         0},
        {"Cancel", {A::Type(Dlg::kTextCombo, "ret"), A::Cancel()}, IDCANCEL, false, 0},
        {"a range above 32 bits is refused, not cut",
         {A::Type(Dlg::kTextCombo, "x"), A::Check(Dlg::kRangeCheck), A::Type(Dlg::kRangeTo, "1ffffffff"), A::Ok(),
          A::Cancel()},
         IDCANCEL,
         false,
         1},
        {"a range that is no number is refused",
         {A::Type(Dlg::kTextCombo, "x"), A::Check(Dlg::kRangeCheck), A::Type(Dlg::kRangeFrom, "12zz"), A::Ok(),
          A::Cancel()},
         IDCANCEL,
         false,
         1},
        {"a range alone above 32 bits is refused on Find",
         {A::Check(Dlg::kTextCheck, 0), A::Check(Dlg::kRangeCheck), A::Type(Dlg::kRangeTo, "1ffffffff"), A::Ok(),
          A::Cancel()},
         IDCANCEL,
         false,
         1},
        {"a refused range mended",
         {A::Type(Dlg::kTextCombo, "x"), A::Check(Dlg::kRangeCheck), A::Type(Dlg::kRangeTo, "100000000"), A::Ok(),
          A::Type(Dlg::kRangeTo, "FFFFFFFF"), A::Ok()},
         IDOK,
         false,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this reset the text of the first case would be remembered and Find would be
        // enabled in the second.
        DbuTraceFindDialogMemory() = DbuTraceFindMemory();
        IfScriptDialog(Dlg::IDD, c.actions);
        Dlg dialog(kTitles);
        EXPECT_EQ(dialog.DoModal(), c.result);
        // Takes the refused actions in every case, so one case's refusal is not counted for the
        // next.
        EXPECT_EQ(!IfTakeRefusedDialogActions().empty(), c.refusedAction);
        const std::vector<W32MessageBoxRecord> boxes = W32TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), static_cast<size_t>(c.boxes));
        for (const W32MessageBoxRecord& box : boxes)
            EXPECT_EQ(box.text, "Enter the address as a hexadecimal number from 0 to ffffffff.");
    }
}

TEST_F(TraceFind, DialogYieldsItsOptionsAndRemembersThem) {
    DbuTraceFindOptions options;
    INT_PTR result = 0;
    DialogSnapshot({A::Type(Dlg::kTextCombo, "ret"), A::Check(Dlg::kMatchCase), A::Check(Dlg::kWholeWord),
                    A::Check(Dlg::kOneColumn), A::SelectText(Dlg::kColumnCombo, "Cycles"), A::Check(Dlg::kRangeCheck),
                    A::Type(Dlg::kRangeFrom, " 0x1A0 "), A::Type(Dlg::kRangeTo, "ffffffff"), A::Ok()},
                   kTitles, &result, &options);
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(options.text, "ret");
    EXPECT_TRUE(options.useText);
    EXPECT_TRUE(options.matchCase);
    EXPECT_TRUE(options.wholeWord);
    EXPECT_EQ(options.column, 1);
    EXPECT_TRUE(options.useRange);
    // The field was typed as " 0x1A0 ": blanks around the number, a 0x prefix and capital digits
    // are accepted.
    EXPECT_EQ(options.rangeFrom, 0x1A0u);
    EXPECT_EQ(options.rangeTo, 0xFFFFFFFFu);
    // Held as a reference, so the checks further down see the memory as the later dialogs leave
    // it.
    const DbuTraceFindMemory& memory = DbuTraceFindDialogMemory();
    EXPECT_EQ(memory.columnTitle, "Cycles");
    EXPECT_EQ(memory.rangeFrom, 0x1A0u);
    EXPECT_EQ(memory.history, std::list<std::string>{"ret"});

    // One column off: all columns, though the title is remembered.
    DialogSnapshot({A::Check(Dlg::kOneColumn, 0), A::Ok()}, kTitles, &result, &options);
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(options.column, -1);
    EXPECT_EQ(memory.columnTitle, "Cycles");

    // A history entry chosen from the list is the text.
    DialogSnapshot({A::Type(Dlg::kTextCombo, "mov"), A::Ok()}, kTitles, &result, &options);
    // After "mov" was searched the history is mov, ret, so entry 1 of the list is ret. Searching
    // it again moves it to the front.
    DialogSnapshot({A::Select(Dlg::kTextCombo, 1), A::Ok()}, kTitles, &result, &options);
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(options.text, "ret");
    EXPECT_EQ(memory.history, (std::list<std::string>{"ret", "mov"})) << "moved to the front, not repeated";

    // A search by the range alone puts its empty text into the history too.
    DialogSnapshot({A::Type(Dlg::kTextCombo, ""), A::Check(Dlg::kTextCheck, 0), A::Ok()}, kTitles, &result, &options);
    // Find is enabled here without a text because the range check from the first dialog is still
    // remembered, so a valid range search remains.
    ASSERT_EQ(result, IDOK);
    EXPECT_FALSE(options.useText);
    EXPECT_EQ(memory.text, "");
    EXPECT_EQ(memory.history, (std::list<std::string>{"", "ret", "mov"}));
}

TEST_F(TraceFind, DialogHistoryKeepsEveryTextOnce) {
    DbuTraceFindMemory& memory = DbuTraceFindDialogMemory();
    // Each text goes to the front, so the last one remembered stands first. All 40 stay, as the
    // history has no limit at this size.
    for (int i = 0; i < 40; ++i) memory.Remember("text " + std::to_string(i));
    ASSERT_EQ(memory.history.size(), 40u);
    EXPECT_EQ(memory.history.front(), "text 39");
    EXPECT_EQ(memory.history.back(), "text 0") << "the oldest text is kept";
    memory.Remember("text 20");
    EXPECT_EQ(memory.history.front(), "text 20");
    EXPECT_EQ(memory.history.size(), 40u) << "moved to the front, not repeated";
    // Through the dialog too.
    for (int i = 0; i < 3; ++i) {
        IfScriptDialog(Dlg::IDD, {A::Type(Dlg::kTextCombo, "more " + std::to_string(i)), A::Ok()});
        Dlg dialog(kTitles);
        ASSERT_EQ(dialog.DoModal(), IDOK);
    }
    // The 40 texts from above and three new ones. Searching through the dialog pushes no old text
    // out either.
    EXPECT_EQ(memory.history.size(), 43u);
    EXPECT_EQ(memory.history.front(), "more 2");
    EXPECT_EQ(memory.history.back(), "text 0");
}

TEST_F(TraceFind, FindCommandRunsTheSearchOnlyWhenTheProviderLetsIt) {
    // A provider whose answer to BlocksFind can be switched, so the same command can be tried in
    // both states.
    struct Blocking : ListProvider {
        bool BlocksFind() override { return blocks; }
        bool blocks = true;
    } provider;
    provider.entries = {{0x10}, {0x11}};
    DbuSetMainTraceProvider(&provider);
    DbuSetupMainFindResults();
    TableRows rows = SampleRows();
    // The first command opens no dialog and so leaves this script unused. It then serves the
    // second command.
    IfScriptDialog(Dlg::IDD, {A::Type(Dlg::kTextCombo, "a.b"), A::Ok()});
    EXPECT_FALSE(DbuRunTraceFindCommand(&provider, kTitles, rows, DbuFindTrace::kMain));
    EXPECT_EQ(IfScriptedDialogRuns(Dlg::IDD), 0) << "no dialog while the provider blocks finding";
    provider.blocks = false;
    EXPECT_TRUE(DbuRunTraceFindCommand(&provider, kTitles, rows, DbuFindTrace::kMain));
    ASSERT_NE(DbuGetFindResultsModel(DbuFindTrace::kMain), nullptr);
    // The entry number comes from the rows searched and is stored as it is. It is 5 although this
    // provider holds just two entries.
    EXPECT_EQ(DbuGetFindResultsModel(DbuFindTrace::kMain)->Results(), std::vector<int32_t>{5});
}

// --- the results windows

// Provider columns "Cycles" (bold) and "Data", the location column between them.
class ColumnProvider : public ListProvider {
public:
    // The base class gets no cell vector, so it delivers the location and the skipped flag, and
    // the cells are made here: entry 3 gives "30" and "d3". A caller may pass null for the cells.
    bool GetEntry(uint32_t index, DkLocation* location, std::vector<std::string>* cells, bool* skipped) override {
        if (!ListProvider::GetEntry(index, location, nullptr, skipped)) return false;
        if (cells) *cells = {std::to_string(index * 10), "d" + std::to_string(index)};
        return true;
    }
    int32_t GetColumns(std::vector<DbuTraceColumn>* out) override {
        out->push_back({"Cycles", 60, true});
        out->push_back({"Data", 80, false});
        return 2;
    }
    // Position 1 puts the location between the provider's two columns. The title is left alone, so
    // the window shows its own, "Trace".
    void GetLocationColumn(DkLocationDescribeOptions*, int32_t* position, std::string*, int32_t* width) override {
        *position = 1;
        *width = 250;
    }
};

// The trace window the desktop opens on a double click.
class FakeTraceWindow : public IfShownWindow {
public:
    std::string ShownTitle() const override { return "Fake Trace"; }
    void ShownContents(std::string&) const override {}
};
// Constructing one is enough for the desktop to find it by its name. The tests declare it as a
// local before the double click that should open its window.
class FakeTraceFactory : public IfPersistentDockWndFactory {
public:
    explicit FakeTraceFactory(const std::string& name) : IfPersistentDockWndFactory(name, IfPreferedPos()) {}
    IfShownWindow* CreateContent() override { return new FakeTraceWindow; }
};

TEST_F(TraceFind, ResultsWindowListsTheEntriesAndShowsOneOnDoubleClick) {
    ColumnProvider provider;
    provider.entries = {{0x100}, {0x101}, {0x102, true}, {0x103}};
    DbuSetMainTraceProvider(&provider);
    DbuSetupMainFindResults();
    EXPECT_EQ(DbuGetFindResultsWindow(DbuFindTrace::kMain), nullptr);
    // Of these two lines the results window shows just the second, "main + 0x3", in its location
    // column.
    vkernel::SubstituteKernel::Instance().Target().SetDescription(0, "main.c:12\nmain + 0x3", std::nullopt);

    // The rows keep the order in which the results are handed over and are not sorted by entry.
    // Entry 2 is a skipped one, so its location cell stays empty while the provider's own cells
    // are still filled.
    DbuShowMainFindResults({3, 2, 0});
    DbuTraceFindResults* window = DbuGetFindResultsWindow(DbuFindTrace::kMain);
    ASSERT_NE(window, nullptr) << "showing results opens the window";
    std::string shown;
    ASSERT_TRUE(IfRenderOpenWindow("Find in Trace", shown));
    EXPECT_EQ(shown,
              "=== Find in Trace ===\n"
              "  Cycles | Trace | Data\n"
              "    30 | main + 0x3 | d3\n"
              "    20 |  | d2\n"
              "    0 | main + 0x3 | d0\n");
    // The background alternates with the row number and not with the entry: row 0 is grey and
    // shows entry 3.
    const DpRenderedRow even = window->RenderRow(0), odd = window->RenderRow(1);
    EXPECT_EQ(even.cells[0].backColour, 0xE6E6E6u);
    EXPECT_EQ(odd.cells[0].backColour, 0xFFFFFFu);
    EXPECT_EQ(even.cells[0].font, kDpFontNormal) << "bold provider column";
    EXPECT_EQ(even.cells[1].font, kDpFontFixed) << "location column";
    EXPECT_EQ(even.cells[2].font, kDpFontFixed);
    EXPECT_EQ(even.cells[1].textColour, 0u);
    EXPECT_EQ(window->GetColumnWidth(1), 250);

    // A failed description shows the location's own text.
    vkernel::SubstituteKernel::Instance().Target().SetDescription(3, "", std::nullopt);
    std::vector<std::string> cells;
    // The row is asked for again without any refresh, and the changed description already counts.
    // The location text is therefore made when a row is read and not when the results arrive.
    ASSERT_TRUE(window->GetRow(0, &cells, nullptr));
    EXPECT_EQ(cells[1], DkLocation(kCodeZone, 0x103).ToString());

    // More results append; a double click shows the entry in the trace window.
    DbuShowMainFindResults({1});
    EXPECT_EQ(window->GetRowCount(), 4);
    FakeTraceFactory trace("Driver-Trace");
    std::vector<std::pair<DbuTraceDataProvider*, int32_t>> shownEntries;
    DbuSetTraceEntryShower([&](DbuTraceDataProvider* p, int32_t e) { shownEntries.push_back({p, e}); });
    // The vertical position is one pixel into row 3, the row just appended, which holds entry 1.
    // The horizontal position does not matter as long as it lies within the row.
    window->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 3 * window->RowHeight() + 1));
    EXPECT_EQ(shownEntries, (std::vector<std::pair<DbuTraceDataProvider*, int32_t>>{{&provider, 1}}));
    EXPECT_TRUE(IfDesktop::Instance().FactoryHasVisibleWindows("Driver-Trace"));

    window->SendMessage(WM_HELP);
    EXPECT_EQ(IfTakeHelpLookups(), std::vector<std::string>{"KOB_DBU_WND_FIND_IN_TRACE"});

    // Clearing empties the window but leaves it open. The teardown below closes it, and the window
    // pointer must not be used after that.
    DbuClearMainFindResults();
    EXPECT_EQ(window->GetRowCount(), 0);
    DbuTeardownMainFindResults();
    EXPECT_EQ(DbuGetFindResultsWindow(DbuFindTrace::kMain), nullptr) << "the factory's windows close with it";
    EXPECT_EQ(DbuGetFindResultsModel(DbuFindTrace::kMain), nullptr);
}

TEST_F(TraceFind, ResultsWindowFollowsTheEndWhenItWasInView) {
    ListProvider provider;
    for (int i = 0; i < 100; ++i) provider.entries.push_back({uint64_t(i)});
    DbuSetMainTraceProvider(&provider);
    DbuSetupMainFindResults();
    DbuShowMainFindResults({0, 1, 2});
    DbuTraceFindResults* window = DbuGetFindResultsWindow(DbuFindTrace::kMain);
    ASSERT_NE(window, nullptr);
    std::vector<int32_t> more;
    for (int i = 3; i < 50; ++i) more.push_back(i);
    // The end of the list was in view with three rows, so adding 47 more scrolls along with it.
    DbuShowMainFindResults(more);
    EXPECT_EQ(window->GetTopIndex(), 50 - DbuTraceFindResults::kRowsPerPage) << "the last row stays in view";
    window->ScrollTo(0);  // the person looks at the top rows
    // Now the list holds 50 rows and its end is out of view from row 0, so the two new rows must
    // not move it.
    DbuShowMainFindResults({50, 51});
    EXPECT_EQ(window->GetTopIndex(), 0) << "a person reading elsewhere is left there";
}

TEST_F(TraceFind, ExtraResultsAndMenusFollowTheirTrace) {
    IfUsingModeSetQN();
    ListProvider mainProvider, extraProvider;
    mainProvider.entries = {{0x10}};
    extraProvider.entries = {{0x20}, {0x21}};
    DbuSetMainTraceProvider(&mainProvider);
    DbuSetExtraTraceProvider(&extraProvider);
    DbuSetupMainFindResults("Find in Trace");
    DbuSetupExtraFindResults("Find in Extra Trace");
    // Counts the menu parts that are shown at this one insertion point. Parts of other windows or
    // places are passed over.
    auto shownParts = [] {
        int shown = 0;
        for (const IfMenuPartImpl* part : IfLiveMenuParts())
            if (part->IsShown() && part->InsertionPoint() == "IP_VIEW_MESSAGES") ++shown;
        return shown;
    };
    EXPECT_EQ(shownParts(), 0);
    DkDispatchEvent(7);
    EXPECT_EQ(shownParts(), 2) << "both menus once the session is ready";
    unsigned id = 0;
    ASSERT_TRUE(AfxFindMenuPartCommand("Find in Trace", id));
    EXPECT_EQ(id, 37424u);

    EXPECT_TRUE(IfRunCommand(37439)) << "the extra results window's menu command opens it";
    DbuTraceFindResults* extra = DbuGetFindResultsWindow(DbuFindTrace::kExtra);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->GetWindowText(), "Find in Extra Trace");
    DbuShowExtraFindResults({1});
    EXPECT_EQ(extra->GetRowCount(), 1);
    EXPECT_EQ(DbuGetFindResultsWindow(DbuFindTrace::kMain), nullptr) << "the main results are apart";

    FakeTraceFactory trace("Extra-Trace");
    std::vector<int32_t> shownEntries;
    // One shower serves both traces, so the provider it receives tells which trace the entry
    // belongs to. Here it has to be the extra one.
    DbuSetTraceEntryShower([&](DbuTraceDataProvider* p, int32_t e) {
        EXPECT_EQ(p, &extraProvider);
        shownEntries.push_back(e);
    });
    extra->OnRowActivated(0);
    EXPECT_EQ(shownEntries, std::vector<int32_t>{1});
    EXPECT_TRUE(IfDesktop::Instance().FactoryHasVisibleWindows("Extra-Trace"));

    DbuTeardownExtraFindResults();
    DbuTeardownMainFindResults();
    // Tearing both down takes their menu entries away again.
    EXPECT_EQ(shownParts(), 0);
}

// The older trace windows search through the link find in trace gives them.
TEST_F(TraceFind, OlderTraceWindowsFindThroughTheirLink) {
    AfxSetGuiThread();
    // Connected before the trace is set up, because the setup then brings the main results window
    // with it, as the factory check below shows.
    DbuConnectFindToOlderTrace();
    auto* provider = new ListProvider;  // the module's from the set-up on
    // Entry i lies at 0x10 + i, so the text "0012" searched below stands in the row of entry 2.
    for (uint64_t a = 0x10; a < 0x18; ++a) provider->entries.push_back({a});
    DbuSetupOlderTrace(provider, false);
    EXPECT_NE(IfDesktop::Instance().FindFactory("Find-In-Trace"), nullptr) << "the main results come with the trace";
    ASSERT_TRUE(IfRunCommand(37428));
    DbuTraceWindow* window = DbuGetOlderTraceWindow();
    ASSERT_NE(window, nullptr);
    // The window takes in the trace during idle work, so a few rounds run before its rows are
    // counted.
    for (int i = 0; i < 3; ++i) IfRunIdleChores();
    ASSERT_EQ(window->GetRowCount(), 8);

    IfScriptDialog(Dlg::IDD, {A::Type(Dlg::kTextCombo, "0012"), A::Ok()});
    ASSERT_TRUE(window->OnWindowCommand(37420));
    DbuTraceFindResultsModel* model = DbuGetFindResultsModel(DbuFindTrace::kMain);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->Provider(), provider);
    EXPECT_EQ(model->Results(), std::vector<int32_t>{2});
    DbuGetFindResultsWindow(DbuFindTrace::kMain)->OnRowActivated(0);
    EXPECT_EQ(window->GetSelectedRow(), 2) << "the double-clicked result shows in the trace window";

    DbuTeardownOlderTrace();
    EXPECT_EQ(IfDesktop::Instance().FindFactory("Find-In-Trace"), nullptr) << "and go with it";
    // An empty link is put back, since the connection belongs to the module and would outlive this
    // test.
    DbuSetOlderTraceFindLink(DbuOlderTraceFindLink());
    AfxClearGuiThread();
}

// --- the editor's search

TEST_F(TraceFind, EditorLocationsFindEveryUnskippedEntryOnceEach) {
    TestProviderEx provider;
    provider.SetCollecting(true);
    DbuTraceDataProviderFragment* first = MakeFragment(0x100, 4);  // entries 0..3 at 0x100..0x103
    // The record is changed while the fragment is still in the test's hands, before it is given to
    // the provider.
    first->records[2] = TraceRecord::Make(0x102, 1, true);         // entry 2 skipped
    provider.AddFragment(first);
    provider.AddFragment(MakeFragment(0x101, 3, false));  // entries 4..6 at 0x101..0x103
    provider.ProcessFragments();
    DbuSetMainTraceProvider(&provider);
    DbuSetupMainFindResults();

    // The address 0x101 is listed twice and after 0x102. It is held by entries 1 and 4, and 0x102
    // by entries 2 and 5, of which 2 is skipped. The result is 1, 4, 5: in trace order whatever
    // the order of the locations, with no entry repeated.
    const std::vector<DkLocation> locations = {DkLocation(kCodeZone, 0x102), DkLocation(kCodeZone, 0x101),
                                               DkLocation(kCodeZone, 0x101)};
    EXPECT_EQ(DbuFindEditorLocationsInTrace(locations), (std::vector<int32_t>{1, 4, 5}));
    ASSERT_NE(DbuGetFindResultsModel(DbuFindTrace::kMain), nullptr);
    EXPECT_EQ(DbuGetFindResultsModel(DbuFindTrace::kMain)->Results(), (std::vector<int32_t>{1, 4, 5}));

    W32TakeBeepCount();
    EXPECT_TRUE(DbuFindEditorLocationsInTrace({DkLocation(kCodeZone, 0x200)}).empty());
    EXPECT_EQ(W32TakeBeepCount(), 1);
    EXPECT_EQ(AfxStatusBarText(), "No trace items found.");
    EXPECT_TRUE(DbuGetFindResultsModel(DbuFindTrace::kMain)->Results().empty()) << "the old results are cleared";

    // Without a main trace the call returns an empty result before any message, so unlike the
    // search above it neither beeps nor reports.
    DbuSetMainTraceProvider(nullptr);
    EXPECT_TRUE(DbuFindEditorLocationsInTrace(locations).empty());
    EXPECT_EQ(W32TakeBeepCount(), 0) << "no main trace: nothing happens";
}

// --- a real program on the simulated device

// One row per entry, its cells as the results window gives them.
class ProviderRows : public DbuTraceFindRows {
public:
    explicit ProviderRows(DbuTraceDataProvider& provider) : provider_(provider) {}
    int RowCount() override { return provider_.GetEntryCount(); }
    // Row and entry number are the same here. No rows are ever added, so the flag for inserted
    // rows is left as it was.
    bool RowEntry(int row, int32_t* entry, bool*) override {
        *entry = row;
        return true;
    }
    bool RowCells(int row, std::vector<std::string>* cells) override {
        DkLocation location;
        if (!provider_.GetEntry(static_cast<uint32_t>(row), &location, nullptr, nullptr)) return false;
        cells->push_back(location.ToString());
        return true;
    }
    // The skipped flag is passed straight through to the provider, which keeps the range search's
    // rule on skipped entries the same as for a real window.
    bool EntryAddress(int32_t entry, uint64_t* address, bool* skipped) override {
        DkLocation location;
        if (!provider_.GetEntry(static_cast<uint32_t>(entry), &location, nullptr, skipped)) return false;
        *address = location.GetAddress();
        return true;
    }

private:
    DbuTraceDataProvider& provider_;
};

// The SDCC example "profile": main calls step ten times, then loops for ever.
TEST_F(TraceFind, TraceFindDeviceFindsTheCallsOfARealProgram) {
    const std::string ihx = std::string(EXAMPLES_DIR) + "/profile.ihx";
    if (!std::ifstream(ihx).good()) GTEST_SKIP() << "the SDCC examples are not built";
    ASSERT_TRUE(vkernel::LoadProgram(ihx).ok());
    const std::vector<uint8_t> code = LoadedCodeImage();
    const vkernel::KSymbol *main = nullptr, *step = nullptr;
    for (const vkernel::KSymbol* s : vkernel::Program().Symbols()) {
        if (s->name == "main" && s->hasLocation) main = s;
        if (s->name == "step" && s->hasLocation) step = s;
    }
    ASSERT_NE(main, nullptr);
    ASSERT_NE(step, nullptr);
    // The range search below runs up to the end address of step, so a symbol without one would be
    // of no use.
    ASSERT_TRUE(step->hasEnd);
    uint32_t loop = 0;  // SJMP to itself: the endless loop
    // The bytes 80 FE are a two-byte jump with the offset -2, counted from the following
    // instruction: at 0x120 that is 0x122 - 2, the jump itself. The search stops at the first one.
    // Zero stands for not found, which the check below turns into a failure.
    for (uint64_t a = main->address; a < main->end && !loop; ++a)
        if (code[a] == 0x80 && code[a + 1] == 0xFE) loop = uint32_t(a);
    ASSERT_NE(loop, 0u);

    sim8051::Device device;
    ASSERT_TRUE(device.write(sim8051::Space::Code, 0, code.data(), uint32_t(code.size())));
    SimTraceProvider provider(device, 256);
    provider.SetCollecting(true);
    // Without this breakpoint the program would circle in its last loop and never halt. It stops
    // there with all ten calls of step done.
    ASSERT_EQ(device.setBreakpoint(loop), 0);
    ASSERT_TRUE(device.run());
    ASSERT_TRUE(device.waitHalted(std::chrono::seconds(60)));
    // The trace is fetched after the halt, so nothing is added any more. Draining comes first, as
    // ProcessFragments can make entries only of what has arrived.
    provider.Drain();
    provider.ProcessFragments();
    ASSERT_GT(provider.GetEntryCount(), 0);
    DbuSetMainTraceProvider(&provider);
    DbuSetupMainFindResults();

    // What the trace holds, counted directly.
    int32_t inStep = 0, atStepStart = 0;
    for (int32_t e = 0; e < provider.GetEntryCount(); ++e) {
        DkLocation location;
        ASSERT_TRUE(provider.GetEntry(uint32_t(e), &location, nullptr, nullptr));
        // Each comparison adds 1 or 0. The end address is included because the range search
        // includes both its ends.
        inStep += location.GetAddress() >= step->address && location.GetAddress() <= step->end;
        atStepStart += location.GetAddress() == step->address;
    }
    EXPECT_EQ(atStepStart, 10) << "step runs ten times";

    ProviderRows rows(provider);
    const DbuTraceFindOutcome byRange =
        DbuFindInTrace(rows, Range(uint32_t(step->address), uint32_t(step->end)), DbuFindTrace::kMain);
    EXPECT_EQ(static_cast<int32_t>(byRange.entries.size()), inStep);

    // The address's text as the location column shows it.
    const std::string stepText = DkLocation(kCodeZone, step->address).ToString();
    // The whole-word test keeps the address from matching inside a longer run of digits. Only the
    // first instruction of step has this text, so there is one hit per call.
    const DbuTraceFindOutcome byText = DbuFindInTrace(rows, Text(stepText, true, true), DbuFindTrace::kMain);
    EXPECT_EQ(byText.entries.size(), 10u);

    const std::vector<int32_t> byEditor = DbuFindEditorLocationsInTrace({DkLocation(kCodeZone, step->address)});
    EXPECT_EQ(byEditor, byText.entries);
    // The model holds the entries of this last search alone, although the two before it stored
    // theirs too.
    EXPECT_EQ(DbuGetFindResultsModel(DbuFindTrace::kMain)->Results(), byEditor);
    // Taken down here, while the provider and the device still exist. Both are locals and would be
    // gone by the time TearDown runs.
    DbuTeardownMainFindResults();
    DbuSetMainTraceProvider(nullptr);
}

}  // namespace
