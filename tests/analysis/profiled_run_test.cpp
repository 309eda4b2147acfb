// The profiling report of a real run: the SDCC example "profile" loaded
// through the driver table onto the simulated device, function profiling
// armed by "--function_profiling" in command-line mode, the program run by
// the kernel through the driver until it loops for ever, and the report
// written from the live profilers. Its figures are checked against the
// profilers, against the log the session end writes, and against the count
// the program keeps itself.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include "analysis/dbu_function_profiling.h"
#include "analysis/dbu_profiling_report.h"
#include "driver/entry/driver_table.h"
#include "platform/adapter/sidebug_sim.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/kernel_run.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/process_reset_device.h"
#include "tests/common/profiled_session.h"

namespace {

const vkernel::KSymbol* Symbol(const std::string& name) {
    for (const vkernel::KSymbol* s : vkernel::Program().Symbols())
        if (s->name == name && s->hasLocation) return s;
    return nullptr;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Unescape(std::string text) {
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"<br>", "\n"}, {"&amp;", "&"}}) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}

// The report's rows, each a list of cell texts.
std::vector<std::vector<std::string>> ReportRows(const std::string& html) {
    static const boost::regex row(R"(<tr>\n((?:<t[hd][^>]*>.*?</t[hd]>\n)*)</tr>\n)");
    static const boost::regex cell(R"(<t[hd][^>]*>(.*?)</t[hd]>)");
    std::vector<std::vector<std::string>> rows;
    for (boost::sregex_iterator r(html.begin(), html.end(), row), end; r != end; ++r) {
        std::vector<std::string> cells;
        const std::string body = (*r)[1].str();
        for (boost::sregex_iterator c(body.begin(), body.end(), cell); c != end; ++c)
            cells.push_back(Unescape((*c)[1].str()));
        rows.push_back(cells);
    }
    return rows;
}

// The percentage as the report is to show it, computed here on its own.
std::string Percent(uint64_t value, uint64_t total) {
    char text[32];
    std::snprintf(text, sizeof text, "%5.2f", 100.0 * static_cast<double>(value) / static_cast<double>(total));
    return text;
}

class ProfiledRun : public ProfiledSession {
protected:
    uint8_t IdataByte(const std::string& name) {
        const vkernel::KSymbol* s = Symbol(name);
        uint8_t value = 0xFF;
        if (!s) return value;
        const DkLocationRecord at{s->zone, 0, s->address};
        EXPECT_EQ(T().ReadMemory(&at, 1, &value, nullptr), 0);
        return value;
    }

    std::string ReportPath() const { return (folder_ / "profile.html").string(); }
};

TEST_F(ProfiledRun, TheReportShowsTheProfilersFiguresOfTheRun) {
    const vkernel::RunOutcome run = RunToTheEndlessLoop();
    ASSERT_EQ(run.status, 0);
    ASSERT_TRUE(run.hostBreaks.empty());
    EXPECT_GT(run.passes, 20) << "every call and return of step was a stop of its own";
    EXPECT_EQ(IdataByte("step_calls"), 10) << "the program's own count of its calls";

    const uint64_t total = DbuGetElapsed();
    ASSERT_GT(total, 0u);
    WriteProfilingReport(ReportPath(), total);
    const std::string html = ReadFile(ReportPath());
    const auto rows = ReportRows(html);
    ASSERT_GE(rows.size(), 2u) << html;
    EXPECT_EQ(rows.front(), (std::vector<std::string>{"Function", "Callee", "#Calls", "Cycles", "Percent"}));
    EXPECT_EQ(rows.back(), (std::vector<std::string>{"Total", " ", " ", std::to_string(total)}));

    // Row by row against the live profilers, in registry order.
    std::vector<DbuProfiler*> registry;
    DbuCopyRegistry(registry);
    std::vector<std::vector<std::string>> expected;
    std::map<std::string, const DbuProfiler*> byName;
    for (const DbuProfiler* p : registry) {
        byName[p->Name()] = p;
        expected.push_back({p->Name(), " ", std::to_string(p->GetCalls()), std::to_string(p->GetFlatTime()),
                            Percent(p->GetFlatTime(), total)});
        for (int i = 0; i < p->GetCalleeCount(); ++i) {
            uint64_t calls = 0, cycles = 0;
            const DbuFunctionRecord* callee = p->GetCallee(i, &calls, &cycles);
            ASSERT_NE(callee, nullptr);
            expected.push_back({" ", callee->GetQualifiedNameText(), std::to_string(calls), std::to_string(cycles)});
        }
    }
    const std::vector<std::vector<std::string>> body(rows.begin() + 1, rows.end() - 1);
    EXPECT_EQ(body, expected) << html;

    // What the figures say about the program: main called step ten times,
    // and what main saw step take is step's own time.
    ASSERT_TRUE(byName.count("main") && byName.count("step") && byName.count("<Other>")) << html;
    const DbuProfiler& main = *byName.at("main");
    const DbuProfiler& step = *byName.at("step");
    EXPECT_EQ(main.GetCalls(), 1u);
    EXPECT_EQ(step.GetCalls(), 10u);
    ASSERT_EQ(main.GetCalleeCount(), 1);
    uint64_t calls = 0, cycles = 0;
    EXPECT_EQ(main.GetCallee(0, &calls, &cycles)->GetQualifiedNameText(), "step");
    EXPECT_EQ(calls, 10u);
    EXPECT_EQ(cycles, step.GetFlatTime());
    EXPECT_GT(step.GetFlatTime(), 0u);
    EXPECT_EQ(byName.at("<Other>")->GetFlatTime() + main.GetFlatTime() + step.GetFlatTime(), total)
        << "every cycle up to the last stop is charged to one function";

    // The session's end writes the log from the finished snapshot: the
    // calls are the report's. The profilers go with the session.
    const std::map<std::string, uint64_t> callsOf{{"main", main.GetCalls()}, {"step", step.GetCalls()}};
    EndSession();
    const std::string log = ReadFile(LogPath());
    for (const auto& [name, count] : callsOf) {
        const boost::regex line("(?m)^" + name + R"(\t(\d+)\t)");
        boost::smatch m;
        ASSERT_TRUE(boost::regex_search(log, m, line)) << name << "\n" << log;
        EXPECT_EQ(m[1].str(), std::to_string(count)) << name;
    }
    EXPECT_NE(log.find("+++ step\t10\t" + std::to_string(cycles) + "\t"), std::string::npos) << log;
}

}  // namespace
