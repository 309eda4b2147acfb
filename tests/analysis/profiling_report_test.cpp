// The breakpoint profiling report against golden HTML, over profilers that
// function profiling filled from a scripted run.
#include <initializer_list>
#include <map>

#include "analysis/dbu_profiling_report.h"
#include "tests/analysis/profiling_fixture.h"

namespace {

// A plain char pointer, so an expression that starts with it needs a std::string on its right, as
// Row and Tail give.
const char* const kHead =
    "<table bgcolor=\"#e0e0e0\" border=1 cellpadding=2>\n"
    "<caption><em>Breakpoint&nbsp;Profiling&nbsp;Report</em></caption>\n"
    "<tr>\n"
    "<th align=left valign=top>Function</th>\n"
    "<th align=left valign=top>Callee</th>\n"
    "<th align=left valign=top>#Calls</th>\n"
    "<th align=left valign=top>Cycles</th>\n"
    "<th align=left valign=top>Percent</th>\n"
    "</tr>\n";

// A body row, its cells as HTML.
std::string Row(std::initializer_list<const char*> cells) {
    std::string row = "<tr>\n";
    // Cells go in unescaped, so a caller writes the entities itself, as in "&lt;Other&gt;" for a
    // name in angle brackets.
    for (const char* cell : cells) row += std::string("<td valign=top>") + cell + "</td>\n";
    return row + "</tr>\n";
}

std::string Tail(const char* total) {
    return std::string(
               "<tr>\n"
               "<th align=left valign=top>Total</th>\n"
               "<th align=left valign=top>&nbsp;</th>\n"
               "<th align=left valign=top>&nbsp;</th>\n"
               "<th align=left valign=top>") +
           total +
           "</th>\n"
           "</tr>\n"
           "</table>\n";
}

class ProfilingReport : public ProfilingFixture {
protected:
    std::string Report(uint64_t total) {
        const std::string path = TempPath("report.html");
        // A report left by an earlier call would otherwise be read back as if it were new when
        // nothing gets written.
        std::remove(path.c_str());
        WriteProfilingReport(path, total);
        return ReadFile(path);
    }
};

TEST_F(ProfilingReport, AnEmptyRegistryGivesTheHeaderAndTheTotalOnly) {
    std::vector<DbuProfiler*> registry;
    ASSERT_EQ(DbuCopyRegistry(registry), 0);
    EXPECT_EQ(Report(42), kHead + Tail("42"));
}

TEST_F(ProfilingReport, AZeroTotalShowsEveryPercentAsADash) {
    Function("main", 0x100);
    // Enabling the source is what brings the "<Other>" row, for which the test makes no function.
    ASSERT_TRUE(DbuEnableBreakpointSource(true, 3));
    EXPECT_EQ(Report(0), kHead + Row({"main", "&nbsp;", "0", "0", "-"}) +
                             Row({"&lt;Other&gt;", "&nbsp;", "0", "0", "-"}) + Tail("0"));
}

// main calls c2, c3, then c1 twice; the callee rows come in the order of
// the function table, not of the calls. The functions' own rows come in
// registry order, which is the table's order by kernel handle.
TEST_F(ProfilingReport, AFunctionWithThreeCalleesGivesFourRows) {
    // The map is keyed by symbol pointer, so walking it gives the rows in handle order, wherever
    // the symbols were allocated. Own cycles exclude callees: main is open from 10 to 150, which
    // is 140, less 30 for c2, 40 for c3 and 5 + 10 for c1, leaving 55. Of a total of 150 that is
    // 36.67 percent.
    const std::map<const vkernel::KSymbol*, std::string> rows = {
        {Function("main", 0x100), Row({"main", "&nbsp;", "1", "55", "36.67"}) + Row({"&nbsp;", "c1", "2", "15"}) +
                                      Row({"&nbsp;", "c2", "1", "30"}) + Row({"&nbsp;", "c3", "1", "40"})},
        {Function("c1", 0x200), Row({"c1", "&nbsp;", "2", "15", "10.00"})},
        {Function("c2", 0x300), Row({"c2", "&nbsp;", "1", "30", "20.00"})},
        {Function("c3", 0x400), Row({"c3", "&nbsp;", "1", "40", "26.67"})},
    };
    Driver().units = 8;
    ASSERT_TRUE(DbuEnableBreakpointSource(true, 3));
    // The second argument pairs a Return with its Call and the third is the time: c2 runs from 20
    // to 50, so it gets 30.
    Driver().Call(0x100, 0x010, 10);
    Driver().Call(0x300, 0x110, 20);
    Driver().Return(0x110, 50);
    Driver().Call(0x400, 0x120, 60);
    Driver().Return(0x120, 100);
    Driver().Call(0x200, 0x130, 110);
    Driver().Return(0x130, 115);
    Driver().Call(0x200, 0x140, 120);
    Driver().Return(0x140, 130);
    Driver().Return(0x010, 150);
    ASSERT_EQ(RC().Go().status, 0);
    ASSERT_EQ(DbuGetElapsed(), 150u);

    std::string expected = kHead;
    // The "<Other>" row follows the functions. Its 10 cycles are the time before main was called,
    // 10 / 150 = 6.67 percent, and its callee row gives main's whole 140.
    for (const auto& row : rows) expected += row.second;
    // The root is still running: its open time is not counted.
    expected += Row({"&lt;Other&gt;", "&nbsp;", "0", "10", "&nbsp;6.67"}) + Row({"&nbsp;", "main", "1", "140"}) +
                Tail("150");
    EXPECT_EQ(Report(150), expected);
}

TEST_F(ProfilingReport, SamplingProfilersWriteNoRow) {
    DbuRegisterProfiler(new DbuSamplingProfiler("0x100-0x1FF"));
    std::vector<DbuProfiler*> registry;
    // A count of 1 proves the profiler is registered, so the missing row is the report's doing and
    // not that of an empty registry.
    ASSERT_EQ(DbuCopyRegistry(registry), 1);
    EXPECT_EQ(Report(7), kHead + Tail("7"));
    DbuDeleteProfilers();
}

TEST_F(ProfilingReport, AFileThatCannotBeOpenedIsSkipped) {
    // Opening a file for writing creates no directories, so the missing one makes the open fail.
    const std::string path = TempPath("no_such_dir/report.html");
    WriteProfilingReport(path, 1);
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST_F(ProfilingReport, AnExistingFileIsReplaced) {
    const std::string path = TempPath("replaced.html");
    // The temporary stream closes at the end of the statement, so the old text is on disk before
    // the report opens the file. A report appended to it would fail the comparison of the whole
    // file.
    std::ofstream(path) << "old text that is longer than nothing\n";
    WriteProfilingReport(path, 3);
    EXPECT_EQ(ReadFile(path), kHead + Tail("3"));
}

}  // namespace
