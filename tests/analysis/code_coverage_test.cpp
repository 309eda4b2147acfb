// Code coverage: merging of executed addresses into ranges, the file format
// and its round trip, malformed files, and the file dialogs.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "analysis/dbu_code_coverage.h"
#include "platform/ide/corvane_test_controls.h"

namespace {

using Ranges = DbuCodeCoverage::Ranges;
// Complementing a 64-bit zero sets all the bits, so this is 0xffffffffffffffff, the largest
// address a range can hold.
constexpr uint64_t kTop = ~uint64_t(0);

// The process id keeps test processes that run at the same time from writing each other's files.
// Within one process the name alone tells files apart.
std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "coverage_" + std::to_string(getpid()) + "_" + name;
}

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed text
// comparison in the caller.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller loads it. Older text at the path is replaced.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// One call of Add: count consecutive addresses beginning at address, so {0x100, 3} covers 0x100,
// 0x101 and 0x102.
struct AddStep {
    uint64_t address;
    unsigned count;
};

// The expected ranges include both ends and are compared as a whole, so their order matters as
// well as their bounds.
struct MergeCase {
    const char* name;
    std::vector<AddStep> adds;
    Ranges expected;
};

TEST(CodeCoverage, AddMergesIntoDisjointRanges) {
    // Ranges join when they overlap or when one begins right after the other ends. In the spanning
    // case 0x10 and 0x14 stand alone until 0x11 to 0x13 is added; that run touches both, and one
    // range 0x10 to 0x14 is left.
    const std::vector<MergeCase> cases = {
        {"count 3 then the next address", {{0x100, 3}, {0x103, 1}}, {{0x100, 0x103}}},
        {"a gap of one stays two ranges", {{0x100, 3}, {0x103, 1}, {0x105, 1}}, {{0x100, 0x103}, {0x105, 0x105}}},
        {"filling the gap joins both", {{0x100, 3}, {0x103, 1}, {0x105, 1}, {0x104, 1}}, {{0x100, 0x105}}},
        {"an address before a range joins it", {{0x200, 1}, {0x1ff, 1}}, {{0x1ff, 0x200}}},
        {"an address already covered changes nothing", {{0x10, 4}, {0x12, 1}}, {{0x10, 0x13}}},
        {"count 0 adds nothing", {{0x10, 0}}, {}},
        {"a run spanning two ranges swallows them", {{0x10, 1}, {0x14, 1}, {0x11, 3}}, {{0x10, 0x14}}},
        {"carry into the high 32 bits", {{0xFFFFFFFFull, 2}}, {{0xFFFFFFFFull, 0x100000000ull}}},
        // The top address has no successor: no wrap onto address 0.
        {"the top address does not join address 0", {{0, 1}, {kTop, 1}}, {{0, 0}, {kTop, kTop}}},
        {"a range ending at the top stays apart from 0", {{kTop - 1, 1}, {kTop, 1}, {0, 1}},
         {{0, 0}, {kTop - 1, kTop}}},
        {"adding past the top wraps as an address does", {{kTop, 2}}, {{0, 0}, {kTop, kTop}}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        DbuCodeCoverage coverage(true);
        // Add answers 0 for a count of 0 and for a run that wraps past the top as well; neither is
        // an error.
        for (const AddStep& a : c.adds) EXPECT_EQ(coverage.Add(a.address, a.count), 0);
        EXPECT_EQ(coverage.GetRanges(), c.expected);
    }
}

TEST(CodeCoverage, IsCoveredAtTheEdgesOfARange) {
    DbuCodeCoverage coverage(true);
    // Asked before anything is added, so the lookup also has to cope with an empty set of ranges.
    EXPECT_FALSE(coverage.IsCovered(0x0ff));
    coverage.Add(0x100, 0x10);
    // 0x10 addresses from 0x100 end at 0x10f, which is still covered; 0x110 is the first one
    // outside.
    const std::vector<std::pair<uint64_t, bool>> cases = {
        {0x0ff, false}, {0x100, true}, {0x108, true}, {0x10f, true}, {0x110, false}, {0, false}, {kTop, false}};
    for (const auto& [address, covered] : cases) EXPECT_EQ(coverage.IsCovered(address), covered) << address;
}

TEST(CodeCoverage, DisabledRecordsNothingAndKeepsItsRanges) {
    DbuCodeCoverage coverage(true);
    coverage.Add(0x40, 2);
    coverage.Disable();
    EXPECT_FALSE(coverage.IsEnabled());
    EXPECT_EQ(coverage.Add(0x80, 1), 0);
    // While disabled, IsCovered answers false even for a recorded address, although GetRanges
    // still lists it.
    EXPECT_FALSE(coverage.IsCovered(0x40));
    // Clear reports success while disabled but leaves the ranges alone; the same call after Enable
    // below does empty them.
    EXPECT_EQ(coverage.Clear(), 0);
    EXPECT_EQ(coverage.GetRanges(), (Ranges{{0x40, 0x41}}));
    coverage.Enable();
    EXPECT_TRUE(coverage.IsCovered(0x41));
    // The address added while disabled was dropped, not held back until Enable.
    EXPECT_FALSE(coverage.IsCovered(0x80));
    coverage.Clear();
    EXPECT_TRUE(coverage.GetRanges().empty());
}

TEST(CodeCoverage, SavesLowerCaseHexPairsEndedByZeros) {
    DbuCodeCoverage coverage(true);
    // The second argument is a count, not an end: 0x100 addresses from 0x100 give the line "100
    // 1ff".
    coverage.Add(0x100, 0x100);
    coverage.Add(0x400, 1);
    // This address needs more than 32 bits, so a writer that cut it to 32 would fail the
    // comparison. Numbers are written without prefix or padding.
    coverage.Add(0xABCDEF012345ull, 1);
    const std::string path = TempPath("save.dat");
    ASSERT_EQ(coverage.SaveTo(path), 0);
    EXPECT_EQ(ReadFile(path), "100 1ff\n400 400\nabcdef012345 abcdef012345\n0 0\n");

    DbuCodeCoverage empty(false);
    // The path still holds the three ranges saved above, so the text read next also shows that
    // saving replaces the old file.
    ASSERT_EQ(empty.SaveTo(path), 0) << "saving works while disabled";
    EXPECT_EQ(ReadFile(path), "0 0\n");
    DbuCodeCoverage loaded(true);
    // Without a range here beforehand, an empty result after the load would prove nothing.
    loaded.Add(5, 1);
    EXPECT_EQ(loaded.LoadFrom(path), 0);
    EXPECT_TRUE(loaded.GetRanges().empty());
    std::remove(path.c_str());
}

TEST(CodeCoverage, RoundTripKeepsEveryRange) {
    DbuCodeCoverage coverage(true);
    // Neighbours merge while being added: 0 and 1, 7 and 8, 0xffff and 0x10000. The first range is
    // therefore saved as "0 1", which cannot be mistaken for the end line.
    for (uint64_t a : std::vector<uint64_t>{0x0, 0x1, 0x7, 0x8, 0x20, 0xFFFF, 0x10000, kTop}) coverage.Add(a, 1);
    coverage.Add(0x300, 0x40);
    const std::string path = TempPath("round.dat");
    ASSERT_EQ(coverage.SaveTo(path), 0);
    DbuCodeCoverage loaded(false);
    ASSERT_EQ(loaded.LoadFrom(path), 0) << "loading works while disabled";
    EXPECT_EQ(loaded.GetRanges(), coverage.GetRanges());
    std::remove(path.c_str());

    // The one range the format cannot hold: 0 to 0 reads as the end line.
    DbuCodeCoverage zero(true);
    zero.Add(0, 1);
    zero.Add(5, 1);
    ASSERT_EQ(zero.SaveTo(path), 0);
    EXPECT_EQ(ReadFile(path), "0 0\n5 5\n0 0\n");
    // The object still holds the ranges of the round trip, so the empty result shows that the load
    // cleared them and then stopped at the first line.
    ASSERT_EQ(loaded.LoadFrom(path), 0);
    EXPECT_TRUE(loaded.GetRanges().empty());
    std::remove(path.c_str());
}

struct LoadCase {
    const char* name;
    std::string text;
    int16_t status;
    Ranges expected;  // what the coverage holds after the load
};

// A file that opens empties the coverage; one that is not whole and well
// formed answers -1 and keeps the ranges read before the fault.
TEST(CodeCoverage, LoadEmptiesTheRangesAndKeepsThoseReadBeforeAFault) {
    // Both numbers of a pair are read as bare hexadecimal. Touching counts as joining here too: 1f
    // is followed directly by 20, so "10 1f" and "20 2f" become 0x10 to 0x2f. "0 zz" does not pass
    // as the end line, because both numbers must be valid zeros.
    const std::vector<LoadCase> cases = {
        {"empty file", "", 0, {}},
        {"only the end line", "0 0\n", 0, {}},
        {"upper case digits", "A0 AF\n0 0\n", 0, {{0xa0, 0xaf}}},
        {"text after the end line is not read", "1 2\n0 0\ngarbage\n", 0, {{1, 2}}},
        {"overlapping ranges merge", "10 20\n18 30\n0 0\n", 0, {{0x10, 0x30}}},
        {"touching ranges merge", "10 1f\n20 2f\n0 0\n", 0, {{0x10, 0x2f}}},
        {"a range covering others swallows them", "10 11\n20 21\n8 40\n0 0\n", 0, {{0x8, 0x40}}},
        {"same start twice keeps the union", "10 12\n10 11\n0 0\n", 0, {{0x10, 0x12}}},
        {"a range at the top", "fffffffffffffffe ffffffffffffffff\n0 0\n", 0, {{kTop - 1, kTop}}},
        {"no end line", "100 1ff\n", -1, {{0x100, 0x1ff}}},
        {"truncated inside a pair", "100 1ff\n200", -1, {{0x100, 0x1ff}}},
        {"bad end line", "100 1ff\n400 400\n0 zz\n", -1, {{0x100, 0x1ff}, {0x400, 0x400}}},
        {"not a number", "100 xyz\n0 0\n", -1, {}},
        {"number with a tail", "100z 1ff\n0 0\n", -1, {}},
        {"a bad pair after good ones", "100 1ff\n100z 1ff\n300 3ff\n0 0\n", -1, {{0x100, 0x1ff}}},
        {"hex prefix", "0x100 0x1ff\n0 0\n", -1, {}},
        {"negative", "-1 5\n0 0\n", -1, {}},
        {"start above end", "10 20\n200 100\n0 0\n", -1, {{0x10, 0x20}}},
        {"more than 64 bits", "10000000000000000 10000000000000001\n0 0\n", -1, {}},
    };
    const std::string path = TempPath("load.dat");
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.text);
        DbuCodeCoverage coverage(true);
        // No case expects this range, so a load that failed to empty the coverage first would show
        // in the comparison.
        coverage.Add(0x5000, 4);
        EXPECT_EQ(coverage.LoadFrom(path), c.status);
        EXPECT_EQ(coverage.GetRanges(), c.expected);
    }
    std::remove(path.c_str());

    // A place that cannot be opened leaves the ranges as they were.
    const Ranges before{{0x5000, 0x5003}};
    DbuCodeCoverage coverage(true);
    coverage.Add(0x5000, 4);
    EXPECT_EQ(coverage.LoadFrom(TempPath("missing.dat")), -1);
    EXPECT_EQ(coverage.GetRanges(), before);
    // A folder opens on Linux, and its failed read once looked like an
    // empty file: an empty coverage and 0.
    const std::string folder = TempPath("folder.dat");
    // create_directory answers false when the folder already exists, so a leftover from another
    // run stops the test here.
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    EXPECT_EQ(coverage.LoadFrom(folder), -1);
    EXPECT_EQ(coverage.GetRanges(), before);
    IfResetScriptedDialogs();
    IfScriptFileDialog(true, folder);
    EXPECT_EQ(coverage.Load(), -1) << "through the file dialog as well";
    EXPECT_EQ(coverage.GetRanges(), before);
    IfResetScriptedDialogs();
    std::filesystem::remove(folder);
}

TEST(CodeCoverage, SaveReportsWriteErrors) {
    DbuCodeCoverage coverage(true);
    coverage.Add(0x100, 1);
    EXPECT_EQ(coverage.SaveTo(TempPath("no_such_folder/x.dat")), -1) << "cannot be opened";
    // On Linux this device accepts being opened and refuses the data. Short output may sit in a
    // buffer, so the error can appear as late as the flush, and SaveTo has to notice it there. The
    // check is skipped where the device cannot be opened.
    if (std::ofstream("/dev/full").good()) {
        EXPECT_EQ(coverage.SaveTo("/dev/full"), -1) << "opens, but the data cannot be written";
    }
}

TEST(CodeCoverage, SaveAndLoadGoThroughTheFileDialog) {
    IfResetScriptedDialogs();
    const std::string path = TempPath("dialog.dat");
    DbuCodeCoverage coverage(true);
    coverage.Add(0x20, 3);

    IfScriptFileDialog(true, path);
    EXPECT_EQ(coverage.Save(), 0);
    EXPECT_EQ(ReadFile(path), "20 22\n0 0\n");
    IfScriptFileDialog(false);
    EXPECT_EQ(coverage.Save(), 0) << "a cancelled dialog is no error";

    DbuCodeCoverage loaded(true);
    IfScriptFileDialog(false);
    EXPECT_EQ(loaded.Load(), 0);
    EXPECT_TRUE(loaded.GetRanges().empty()) << "cancel loads nothing";
    IfScriptFileDialog(true, path);
    EXPECT_EQ(loaded.Load(), 0);
    EXPECT_EQ(loaded.GetRanges(), (Ranges{{0x20, 0x22}}));
    IfScriptFileDialog(true, TempPath("dialog_missing.dat"));
    EXPECT_EQ(loaded.Load(), -1);
    EXPECT_EQ(loaded.GetRanges(), (Ranges{{0x20, 0x22}}));

    // The five runs in order are: save accepted, save cancelled, load cancelled, load accepted,
    // load of a missing file. Hence indices 0 and 1 are save dialogs and 2 to 4 open dialogs,
    // which the loop tests with i >= 2.
    const std::vector<IfFileDialogRun> runs = IfTakeFileDialogRuns();
    ASSERT_EQ(runs.size(), 5u);
    const unsigned flags = 0x2 | 0x4 | 0x800 | 0x8000;  // overwrite prompt, no read-only box, folder must exist
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].open, i >= 2);
        EXPECT_EQ(runs[i].defaultExtension, "dat");
        EXPECT_EQ(runs[i].fileName, "CodeCoverageSession.dat");
        EXPECT_EQ(runs[i].flags, flags);
        EXPECT_EQ(runs[i].filter, "Text Files (*.dat)|*.dat|All Files (*.*)|*.*||");
        EXPECT_EQ(runs[i].title,
                  i >= 2 ? "Restore Code Coverage Session Data" : "Save Code Coverage Session Data");
    }
    std::remove(path.c_str());
    IfResetScriptedDialogs();
}

}  // namespace
