// vireo-run end to end: the built program runs as a process on the SDCC
// examples; its stops are checked against the linker's map and the C
// sources, its dumps against what the programs compute and against ucsim.
// Also breakpoints kept in the debugger's storage file across runs, log
// breakpoints, macros, function profiling counted against ucsim, and the
// instruction budget against ucsim's stepping.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <boost/process.hpp>
#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include "platform/ide/corvane_storage.h"
#include "platform/ide/corvane_streams.h"

namespace {

namespace fs = std::filesystem;
namespace bp = boost::process;
using Args = std::vector<std::string>;

const std::string kVireoRun = VIREO_RUN_PATH;
const std::string kExamples = EXAMPLES_DIR;
const std::string kSources = EXAMPLES_SOURCE_DIR;
const std::string kS51 = S51_PATH;

struct Stop {
    int number = 0;
    uint32_t address = 0;
    std::string function, where, reason;
};

struct Output {
    int status = -1;
    std::string out, err;
    std::vector<Stop> stops;
    std::map<std::string, std::map<uint32_t, int>> dumps;  // zone -> address -> byte, -1 for "??"
    int strayLines = 0;                                    // neither a stop nor a dump line

    int Byte(const std::string& zone, uint32_t address) const {
        auto z = dumps.find(zone);
        if (z == dumps.end()) return -2;
        auto b = z->second.find(address);
        return b == z->second.end() ? -2 : b->second;
    }
    int Word(const std::string& zone, uint32_t address) const {
        return Byte(zone, address) | Byte(zone, address + 1) << 8;
    }
};

std::string ReadFile(const fs::path& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Hexadecimal digits in upper case, as the driver writes them in its
// windows and its log; a stop names as much of its place as the program's
// records tell (function, file and line), else its label, else nothing.
Output Parse(Output r) {
    static const boost::regex stop(
        R"(^stop (\d+) at CODE:0x([0-9A-F]{4,})((?: [^ (]\S*){0,2}) \((breakpoint|until|stopped|step|timeout|instruction limit)\)$)");
    static const boost::regex dump(R"(^(IDATA|XDATA|SFR|CODE):0x([0-9A-F]{4,}):((?: (?:[0-9A-F]{2}|\?\?)){1,16})$)");
    std::istringstream in(r.out);
    std::string line;
    boost::smatch m;
    while (std::getline(in, line)) {
        if (boost::regex_match(line, m, stop)) {
            std::istringstream place(m[3].str());
            std::string function, where;
            place >> function >> where;
            r.stops.push_back({std::stoi(m[1].str()), static_cast<uint32_t>(std::stoul(m[2].str(), nullptr, 16)),
                               function, where, m[4].str()});
        } else if (boost::regex_match(line, m, dump)) {
            uint32_t address = static_cast<uint32_t>(std::stoul(m[2].str(), nullptr, 16));
            std::istringstream bytes(m[3].str());
            for (std::string b; bytes >> b; ++address)
                r.dumps[m[1].str()][address] = b == "??" ? -1 : static_cast<int>(std::stoul(b, nullptr, 16));
        } else {
            ++r.strayLines;
        }
    }
    return r;
}

// "C:   0000007D  _done  module" and "     0000000B  _result_fib  calls".
std::map<std::string, uint32_t> ReadMap(const std::string& path) {
    std::map<std::string, uint32_t> symbols;
    std::ifstream f(path);
    std::string line;
    const boost::regex entry(R"(^(?:[A-Z]:)?\s+([0-9A-F]{8})\s+(\S+)\s.*$)");
    boost::smatch m;
    while (std::getline(f, line))
        if (boost::regex_match(line, m, entry))
            symbols.emplace(m[2].str(), static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16)));
    return symbols;
}

// The line of a C source that holds the text.
int LineOf(const std::string& source, const std::string& text) {
    std::ifstream f(kSources + "/" + source);
    std::string line;
    for (int n = 1; std::getline(f, line); ++n)
        if (line.find(text) != std::string::npos) return n;
    return 0;
}

class VireoRun : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = fs::path(::testing::TempDir()) / ("vireo_run_" + name + "_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // A private copy of an example: the download writes its HEX files
    // beside the program, and tests run in parallel.
    std::string Program(const std::string& name) {
        for (const char* ext : {".ihx", ".cdb"}) {
            const fs::path from = kExamples + "/" + name + ext;
            if (!fs::exists(from)) return {};
            fs::copy_file(from, dir_ / (name + ext), fs::copy_options::overwrite_existing);
        }
        map_ = ReadMap(kExamples + "/" + name + ".map");
        return (dir_ / (name + ".ihx")).string();
    }
    uint32_t Symbol(const std::string& name) {
        auto it = map_.find("_" + name);
        EXPECT_NE(it, map_.end()) << name;
        return it == map_.end() ? 0 : it->second;
    }

    // No clock decides a run: each ends at its --until, --max-stops or
    // --max-instructions, a hung one at the test's time limit. Only a test
    // of --timeout gives one; an empty command line stays empty.
    Output Vireo(Args args) {
        if (!args.empty() && std::find(args.begin(), args.end(), "--timeout") == args.end())
            args.insert(args.begin(), {"--timeout", "0"});
        const fs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
        // The redirection does not truncate what an earlier run left.
        fs::remove(out);
        fs::remove(err);
        Output r;
        bp::child child(kVireoRun, bp::args(args), bp::std_out > out.string(), bp::std_err > err.string(),
                        bp::std_in < bp::null, bp::start_dir(dir_.string()));
        // A hung run is ended by the test's time limit; wait_for of this
        // Boost version may miss an exit and wait out its whole time.
        child.wait();
        r.status = child.exit_code();
        r.out = ReadFile(out);
        r.err = ReadFile(err);
        // Under the sanitizers the program is checked as well.
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << r.err;
        return Parse(r);
    }

    fs::path dir_;
    std::map<std::string, uint32_t> map_;
};

#define PROGRAM_OR_SKIP(var, name)         \
    const std::string var = Program(name); \
    if (var.empty()) GTEST_SKIP() << name << " is not built (sdcc missing?)"

TEST_F(VireoRun, BreakpointsStopInTheOrderTheProgramRuns) {
    PROGRAM_OR_SKIP(calls, "calls");
    const Output r = Vireo({"--break", "twice", "--break", "inc", "--until", "done", "--dump", "IDATA:result_fib:2",
                            "--dump", "IDATA:result_apply:1", "--dump", "IDATA:depth:1", calls});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.strayLines, 0) << r.out;
    // apply(twice, 3, 4), then apply(inc, ., 5), then done.
    std::vector<Stop> expected;
    for (int i = 0; i < 4; ++i)
        expected.push_back(
            {0, Symbol("twice"), "twice", "calls.c:" + std::to_string(LineOf("calls.c", "twice(")), "breakpoint"});
    for (int i = 0; i < 5; ++i)
        expected.push_back(
            {0, Symbol("inc"), "inc", "calls.c:" + std::to_string(LineOf("calls.c", "inc(")), "breakpoint"});
    expected.push_back(
        {0, Symbol("done"), "done", "calls.c:" + std::to_string(LineOf("calls.c", "void done")), "until"});
    ASSERT_EQ(r.stops.size(), expected.size()) << r.out;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("stop " + std::to_string(i + 1));
        EXPECT_EQ(r.stops[i].number, static_cast<int>(i + 1));
        EXPECT_EQ(r.stops[i].address, expected[i].address);
        EXPECT_EQ(r.stops[i].function, expected[i].function);
        EXPECT_EQ(r.stops[i].where, expected[i].where);
        EXPECT_EQ(r.stops[i].reason, expected[i].reason);
    }
    EXPECT_EQ(r.Word("IDATA", Symbol("result_fib")), 34) << "fib(9)";
    EXPECT_EQ(r.Byte("IDATA", Symbol("result_apply")), 53) << "3 doubled four times, then five times incremented";
    EXPECT_EQ(r.Byte("IDATA", Symbol("depth")), 9);
}

TEST_F(VireoRun, BreakpointsBySourceLineAndByAddress) {
    PROGRAM_OR_SKIP(calls, "calls");
    char address[32];
    std::snprintf(address, sizeof address, "CODE:0x%x", Symbol("inc"));
    const int twiceLine = LineOf("calls.c", "twice(");
    const Output r =
        Vireo({"--break", "calls.c:" + std::to_string(twiceLine), "--break", address, "--max-stops", "6", calls});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.stops.size(), 6u) << r.out;
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(r.stops[i].function, i < 4 ? "twice" : "inc") << i;
    EXPECT_EQ(r.stops[4].address, Symbol("inc"));
}

// In profile.c main's opening line and its loop's line start at one
// address: the code there, and on to the next line's, is the loop's. A
// function's entry shows the line whose code it is. Before, such stops
// showed the opening line.
TEST_F(VireoRun, AStopShowsTheLineWhoseCodeItIs) {
    PROGRAM_OR_SKIP(profile, "profile");
    const int opening = LineOf("profile.c", "void main"), loop = LineOf("profile.c", "for (i = 0");
    ASSERT_EQ(loop, opening + 2);
    char inLoop[32];
    std::snprintf(inLoop, sizeof inLoop, "CODE:0x%04X", Symbol("main") + 0x0D);
    const struct {
        std::string location;
        uint32_t address;
        int line;
    } cases[] = {
        {"main", Symbol("main"), loop},
        {inLoop, Symbol("main") + 0x0D, loop},
        {"profile.c:" + std::to_string(opening), Symbol("main"), loop},
        {"profile.c:" + std::to_string(loop + 1), 0, loop + 1},
        {"step", Symbol("step"), LineOf("profile.c", "unsigned int step(")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        const Output r = Vireo({"--break", c.location, "--max-stops", "1", profile});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.stops.size(), 1u) << r.out;
        if (c.address) {
            EXPECT_EQ(r.stops[0].address, c.address);
        }
        EXPECT_EQ(r.stops[0].where, "profile.c:" + std::to_string(c.line));
    }
}

// At a for loop's step the code is the loop's line, though SDCC starts a
// label marked with the line after the loop's body at the same address.
TEST_F(VireoRun, AStopAtALoopsStepShowsTheLoopsLine) {
    PROGRAM_OR_SKIP(loops, "loops");
    for (const char* function : {"count_kinds", "clear_big"}) {
        SCOPED_TRACE(function);
        const int head = LineOf("loops.c", std::string("void ") + function) + 2;
        const std::string where = "loops.c:" + std::to_string(head);
        const Output r = Vireo({"--break", where, "--max-stops", "4", loops});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.stops.size(), 4u) << r.out;
        // The first stop is the loop's start, the others its step.
        EXPECT_NE(r.stops[1].address, r.stops[0].address);
        for (size_t i = 0; i < r.stops.size(); ++i) {
            EXPECT_EQ(r.stops[i].function + " " + r.stops[i].where, function + (" " + where)) << r.out;
            if (i > 0) {
                EXPECT_EQ(r.stops[i].address, r.stops[1].address);
            }
        }
    }
}

TEST_F(VireoRun, MaxStopsEndsTheRun) {
    PROGRAM_OR_SKIP(calls, "calls");
    const Output r = Vireo({"--break", "fib", "--max-stops", "5", calls});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.strayLines, 0) << r.out;
    ASSERT_EQ(r.stops.size(), 5u) << r.out;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r.stops[i].number, i + 1);
        EXPECT_EQ(r.stops[i].address, Symbol("fib"));
        EXPECT_EQ(r.stops[i].reason, "breakpoint");
    }
}

// calls loops for ever after done, a few thousand instructions in: only the
// Stop pressed once the budget is used up ends the run.
TEST_F(VireoRun, AnInstructionBudgetStopsAProgramThatLoopsForEver) {
    PROGRAM_OR_SKIP(calls, "calls");
    const Output r = Vireo({"--max-instructions", "100000", "--dump", "IDATA:result_fib:2", calls});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.strayLines, 0) << r.out;
    ASSERT_EQ(r.stops.size(), 1u) << r.out;
    EXPECT_EQ(r.stops[0].reason, "instruction limit");
    EXPECT_EQ(r.stops[0].function, "main");
    EXPECT_GT(r.stops[0].address, Symbol("done"));
    EXPECT_EQ(r.stops[0].where.rfind("calls.c:", 0), 0u) << r.stops[0].where;
    EXPECT_EQ(r.Word("IDATA", Symbol("result_fib")), 34) << "the program ran to its final loop";
}

// The budget counts instructions, not runs: stopping at breakpoints on the
// way leaves the end where it is, short of the final loop.
TEST_F(VireoRun, BreakpointsOnTheWayDoNotMoveWhereTheBudgetEnds) {
    PROGRAM_OR_SKIP(calls, "calls");
    const std::vector<std::pair<Args, std::string>> cases = {
        {{"--break", "fib"}, "700"},  // in fib's recursion
        {{"--break", "twice", "--break", "inc"}, "2700"},
    };
    for (const auto& [breaks, budget] : cases) {
        SCOPED_TRACE(::testing::PrintToString(breaks) + " --max-instructions " + budget);
        const Output alone = Vireo({"--max-instructions", budget, "--dump", "IDATA:0:256", calls});
        Args args = breaks;
        args.insert(args.end(), {"--max-instructions", budget, "--dump", "IDATA:0:256", calls});
        const Output stopping = Vireo(args);
        ASSERT_EQ(alone.status, 0) << alone.err;
        ASSERT_EQ(stopping.status, 0) << stopping.err;
        ASSERT_EQ(alone.stops.size(), 1u) << alone.out;
        EXPECT_EQ(alone.stops[0].reason, "instruction limit");
        EXPECT_NE(alone.stops[0].function, "main") << "the budget ends before the final loop";
        ASSERT_GE(stopping.stops.size(), 2u) << stopping.out;
        for (size_t i = 0; i + 1 < stopping.stops.size(); ++i) {
            const Stop& stop = stopping.stops[i];
            EXPECT_EQ(stop.reason, "breakpoint") << i;
            EXPECT_NE(std::find(breaks.begin(), breaks.end(), stop.function), breaks.end()) << stop.function;
            EXPECT_EQ(stop.address, Symbol(stop.function)) << i;
        }
        EXPECT_EQ(stopping.stops.back().reason, "instruction limit");
        EXPECT_EQ(stopping.stops.back().address, alone.stops[0].address);
        ASSERT_EQ(alone.dumps.count("IDATA"), 1u) << alone.out;
        EXPECT_EQ(alone.dumps.at("IDATA").size(), 256u);
        EXPECT_EQ(stopping.dumps, alone.dumps);
    }
}

// calls never gets past its final loop, wherever the time runs out: the run
// ends by the Stop that the timer's thread sends, and its line says so.
TEST_F(VireoRun, TimeoutStopsAProgramThatLoopsForEver) {
    PROGRAM_OR_SKIP(calls, "calls");
    const Output r = Vireo({"--timeout", "0.5", calls});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.strayLines, 0) << r.out;
    ASSERT_EQ(r.stops.size(), 1u) << r.out;
    EXPECT_EQ(r.stops[0].reason, "timeout");
}

// An --until the run never reaches is an error that names what ended the
// run; before, the run ended "(stopped)" with exit status 0. The reset
// vector is never reached again, so only the time-out can end that run.
TEST_F(VireoRun, AnUntilThatIsNotReachedFailsTheRun) {
    PROGRAM_OR_SKIP(calls, "calls");
    const struct {
        Args args;
        const char* reason;
        const char* message;
    } cases[] = {
        {{"--until", "done", "--max-instructions", "500"}, "instruction limit",
         "vireo-run: --until done was not reached: the instruction limit ended the run (--max-instructions 500)\n"},
        {{"--until", "CODE:0x0000", "--timeout", "0.2"}, "timeout",
         "vireo-run: --until CODE:0x0000 was not reached: the time-out ended the run (--timeout 0.2)\n"},
        {{"--until", "done", "--break", "fib", "--max-stops", "3"}, "breakpoint",
         "vireo-run: --until done was not reached: the run ended after 3 stops (--max-stops 3)\n"},
    };
    for (const auto& c : cases) {
        Args args = c.args;
        args.push_back(calls);
        SCOPED_TRACE(::testing::PrintToString(args));
        const Output r = Vireo(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.strayLines, 0) << r.out;
        ASSERT_FALSE(r.stops.empty()) << r.out;
        EXPECT_EQ(r.stops.back().reason, c.reason);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// The bank register selects which 32 KB of flash the window 0x8000-0xFFFF
// shows; stops in banked code name the bank in bits 16 and up.
TEST_F(VireoRun, BankedProgramStopsInItsBanks) {
    PROGRAM_OR_SKIP(banked, "banked");
    const std::string devices = fs::path(kSources).parent_path().string() + "/devices";
    const Output r = Vireo({"--break",
                            "bank2_mix",
                            "--until",
                            "done",
                            "--dump",
                            "XDATA:results:8",
                            banked,
                            "-p",
                            devices + "/sim8051_banked.ddf",
                            "--proc_driver",
                            "silabs",
                            "--proc_pdata_bank_reg_addr",
                            "0xA0",
                            "--drv_silabs_page_size",
                            "512",
                            "--proc_code_model",
                            "banked",
                            "--proc_codebank_reg",
                            "0xB1",
                            "--proc_codebank_mask",
                            "0x03",
                            "--proc_codebank_start",
                            "0x8000",
                            "--proc_codebank_end",
                            "0xFFFF",
                            "--usb_interface"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_EQ(r.strayLines, 0) << r.out;
    ASSERT_EQ(r.stops.size(), 3u) << r.out;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.stops[i].address, Symbol("bank2_mix"));
        EXPECT_EQ(r.stops[i].address >> 16, 2u) << "bank 2";
        EXPECT_EQ(r.stops[i].function, "bank2_mix");
        EXPECT_EQ(r.stops[i].where.rfind("bank2.c:", 0), 0u) << r.stops[i].where;
    }
    EXPECT_EQ(r.stops[2].address, Symbol("done"));
    EXPECT_EQ(r.stops[2].reason, "until");
    const uint32_t results = Symbol("results");
    EXPECT_EQ(r.Word("XDATA", results), 110) << "bank1_sum(10)";
    EXPECT_EQ(r.Word("XDATA", results + 2), 175) << "bank2_mix(7), calling into bank 1";
    EXPECT_EQ(r.Word("XDATA", results + 4), 56) << "bank1_sum(bank2_mix(3) & 15)";
    EXPECT_EQ(r.Word("XDATA", results + 6), 1) << "the bank register is back to its reset value";
}

// --- ucsim runs the same program to done; the memory must agree.

std::vector<std::string> RunS51(const fs::path& dir, const std::vector<std::string>& commands) {
    const fs::path script = dir / "s51_commands.txt";
    {
        std::ofstream f(script);
        for (const auto& c : commands) f << c << "\n";
        f << "quit\n";
    }
    const fs::path output = dir / "s51_output.txt";
    fs::remove(output);
    bp::child child(kS51, "-t", "8052", "-b", "-C", script.string(),
                    bp::std_in<bp::null, (bp::std_out & bp::std_err)> output.string());
    child.wait();
    // The text after the echo of command i, up to the echo of the next one.
    std::vector<std::string> sections(commands.size());
    std::istringstream in(ReadFile(output));
    std::string line;
    int current = -1;
    while (std::getline(in, line)) {
        if (current + 1 < static_cast<int>(commands.size()) && line == commands[current + 1]) {
            ++current;
            continue;
        }
        if (current >= 0) sections[current] += line + "\n";
    }
    return sections;
}

// "dump" prints a varying number of bytes a line; the next line's address
// says how many belong to this one.
std::map<uint32_t, int> ParseS51Dump(const std::string& text, uint32_t last) {
    std::vector<std::pair<uint32_t, std::vector<std::string>>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream tokens(line);
        std::string first;
        if (!(tokens >> first) || first.rfind("0x", 0) != 0) continue;
        std::vector<std::string> t;
        for (std::string s; tokens >> s;) t.push_back(s);
        rows.push_back({static_cast<uint32_t>(std::stoul(first, nullptr, 16)), t});
    }
    std::map<uint32_t, int> bytes;
    for (size_t i = 0; i < rows.size(); ++i) {
        const uint32_t count = (i + 1 < rows.size() ? rows[i + 1].first : last + 1) - rows[i].first;
        for (uint32_t k = 0; k < count && k < rows[i].second.size(); ++k)
            bytes[rows[i].first + k] = static_cast<int>(std::stoul(rows[i].second[k], nullptr, 16));
    }
    return bytes;
}

class VireoRunAgainstUcsim : public VireoRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(VireoRunAgainstUcsim, DumpedMemoryMatchesAtUntil) {
    if (kS51.empty() || !fs::exists(kS51)) GTEST_SKIP() << "s51 (ucsim) not found";
    PROGRAM_OR_SKIP(program, GetParam());
    // XDATA that the startup code initialises: the cleared, copied and paged segments.
    std::vector<std::pair<uint32_t, uint32_t>> xdata;
    uint32_t xdataEnd = 1;
    for (const char* segment : {"XSEG", "XISEG", "PSEG"}) {
        const auto start = map_.find(std::string("s_") + segment), length = map_.find(std::string("l_") + segment);
        if (start != map_.end() && length != map_.end() && length->second) {
            xdata.push_back({start->second, start->second + length->second});
            xdataEnd = std::max(xdataEnd, start->second + length->second);
        }
    }
    const Output r = Vireo({"--until", "done", "--dump", "IDATA:0:256", "--dump", "XDATA:0:" + std::to_string(xdataEnd),
                            program});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.strayLines, 0) << r.out;
    ASSERT_EQ(r.stops.size(), 1u) << r.out;
    EXPECT_EQ(r.stops[0].address, Symbol("done"));
    EXPECT_EQ(r.stops[0].reason, "until");

    char done[16], last[16];
    std::snprintf(done, sizeof done, "0x%x", Symbol("done"));
    std::snprintf(last, sizeof last, "0x%x", xdataEnd - 1);
    const auto theirs = RunS51(dir_, {"file \"" + program + "\"", std::string("break ") + done, "run",
                                      "dump iram 0 0xff", std::string("dump xram 0 ") + last});
    const auto iram = ParseS51Dump(theirs[3], 0xFF);
    ASSERT_EQ(iram.size(), 256u) << theirs[3];
    for (uint32_t a = 0; a < 256; ++a) EXPECT_EQ(r.Byte("IDATA", a), iram.at(a)) << "IDATA " << a;
    const auto xram = ParseS51Dump(theirs[4], xdataEnd - 1);
    for (auto [from, to] : xdata)
        for (uint32_t a = from; a < to; ++a)
            EXPECT_EQ(r.Byte("XDATA", a), xram.count(a) ? xram.at(a) : -3) << "XDATA " << a;
}

INSTANTIATE_TEST_SUITE_P(Examples, VireoRunAgainstUcsim, ::testing::Values("calls", "memory", "arith"));

// The budget is exact: the device stops where ucsim is after stepping as
// many instructions from reset, with the same IDATA.
TEST_F(VireoRun, AnInstructionBudgetEndsWhereUcsimStepsTo) {
    if (kS51.empty() || !fs::exists(kS51)) GTEST_SKIP() << "s51 (ucsim) not found";
    PROGRAM_OR_SKIP(calls, "calls");
    // ucsim leaves IDATA as it finds it: from where the startup code has
    // cleared it.
    for (const char* budget : {"536", "1000", "2222", "2700"}) {
        SCOPED_TRACE(std::string("--max-instructions ") + budget);
        const Output r = Vireo({"--max-instructions", budget, "--dump", "IDATA:0:256", calls});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.stops.size(), 1u) << r.out;
        EXPECT_EQ(r.stops[0].reason, "instruction limit");

        const auto theirs =
            RunS51(dir_, {"file \"" + calls + "\"", std::string("step ") + budget, "pc", "dump iram 0 0xff"});
        std::istringstream pc(theirs[2]);
        std::string at;
        pc >> at;
        ASSERT_EQ(at.rfind("0x", 0), 0u) << theirs[2];
        EXPECT_EQ(r.stops[0].address, std::stoul(at, nullptr, 16)) << theirs[2];
        const auto iram = ParseS51Dump(theirs[3], 0xFF);
        ASSERT_EQ(iram.size(), 256u) << theirs[3];
        for (uint32_t a = 0; a < 256; ++a) EXPECT_EQ(r.Byte("IDATA", a), iram.at(a)) << "IDATA " << a;
    }
}

// --step N: single steps through the driver, each a stop line, from the
// reset or after the run's stops; every PC is where ucsim's steps go.
TEST_F(VireoRun, StepsGoWhereUcsimStepsGo) {
    if (kS51.empty() || !fs::exists(kS51)) GTEST_SKIP() << "s51 (ucsim) not found";
    PROGRAM_OR_SKIP(calls, "calls");
    const int kSteps = 40;
    const Output r = Vireo({"--step", std::to_string(kSteps), calls});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.stops.size(), static_cast<size_t>(kSteps)) << r.out;
    std::vector<std::string> commands = {"file \"" + calls + "\""};
    for (int i = 0; i < kSteps; ++i) {
        commands.push_back("step");
        commands.push_back("pc");
    }
    const auto theirs = RunS51(dir_, commands);
    for (int i = 0; i < kSteps; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.stops[i].reason, "step");
        std::istringstream pc(theirs[2 + 2 * i]);
        std::string at;
        pc >> at;
        ASSERT_EQ(at.rfind("0x", 0), 0u) << theirs[2 + 2 * i];
        EXPECT_EQ(r.stops[i].address, std::stoul(at, nullptr, 16));
    }

    // After a breakpoint stop the steps go on from there.
    const Output after = Vireo({"--break", "twice", "--max-stops", "1", "--step", "2", calls});
    ASSERT_EQ(after.status, 0) << after.err;
    ASSERT_EQ(after.stops.size(), 3u) << after.out;
    EXPECT_EQ(after.stops[0].reason, "breakpoint");
    EXPECT_EQ(after.stops[1].reason, "step");
    EXPECT_GT(after.stops[1].address, after.stops[0].address);
}

// The instruction budget and the time-out end single steps as they end a
// run: before, --step ignored both and a large N ran until it was killed.
TEST_F(VireoRun, LimitsEndTheSteps) {
    PROGRAM_OR_SKIP(calls, "calls");
    const std::string forEver = "9999999999999999";
    const Output budget = Vireo({"--step", forEver, "--max-instructions", "5", calls});
    ASSERT_EQ(budget.status, 0) << budget.err;
    EXPECT_EQ(budget.strayLines, 0) << budget.out;
    ASSERT_EQ(budget.stops.size(), 5u) << budget.out;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(budget.stops[i].reason, "step") << i;
    EXPECT_EQ(budget.stops[4].reason, "instruction limit");

    // Steps count with the run's instructions: after a stop at main the
    // steps end where the budget alone ends the run, with the same IDATA.
    const Output alone = Vireo({"--max-instructions", "1200", "--dump", "IDATA:0:256", calls});
    const Output after = Vireo({"--break", "main", "--max-stops", "1", "--step", forEver, "--max-instructions", "1200",
                                "--dump", "IDATA:0:256", calls});
    ASSERT_EQ(alone.status, 0) << alone.err;
    ASSERT_EQ(after.status, 0) << after.err;
    ASSERT_EQ(alone.stops.size(), 1u) << alone.out;
    ASSERT_GE(after.stops.size(), 3u) << after.out;
    EXPECT_EQ(after.stops.front().reason, "breakpoint");
    EXPECT_EQ(after.stops[1].reason, "step");
    EXPECT_EQ(after.stops.back().reason, "instruction limit");
    EXPECT_EQ(after.stops.back().address, alone.stops[0].address);
    EXPECT_EQ(after.dumps, alone.dumps);

    // Every step asked for is a step, however much budget is left.
    const Output exact = Vireo({"--step", "5", "--max-instructions", "5", calls});
    ASSERT_EQ(exact.stops.size(), 5u) << exact.out;
    EXPECT_EQ(exact.stops[4].reason, "step");

    // Only the time-out can end these steps; the test's time limit ends
    // them otherwise.
    const Output timed = Vireo({"--step", forEver, "--timeout", "0.2", calls});
    ASSERT_EQ(timed.status, 0) << timed.err;
    EXPECT_EQ(timed.strayLines, 0) << timed.out;
    ASSERT_FALSE(timed.stops.empty()) << timed.out;
    EXPECT_EQ(timed.stops.back().reason, "timeout");
    for (size_t i = 0; i + 1 < timed.stops.size(); ++i) EXPECT_EQ(timed.stops[i].reason, "step") << i;
}

// arith's results as its C source computes them (int 16 bits, long 32).
TEST_F(VireoRun, ArithResultsAreWhatTheSourceComputes) {
    PROGRAM_OR_SKIP(arith, "arith");
    const Output r = Vireo({"--until", "done", "--dump", "XDATA:products:24", "--dump", "XDATA:quotients:12", "--dump",
                            "XDATA:signed_results:12", "--dump", "XDATA:classes:12", arith});
    ASSERT_EQ(r.status, 0) << r.err;
    int32_t acc = 1;
    int16_t s = -300;
    for (int i = 0; i < 6; ++i) {
        acc = static_cast<int32_t>(acc * static_cast<int32_t>(i + 7) - 3);
        const uint16_t quotient = static_cast<uint16_t>(static_cast<uint16_t>(acc / (i + 3)) % 1000u);
        s = static_cast<int16_t>(s < 0 ? -s / 3 - i : s * -2 + i);
        uint32_t product = 0;
        for (int b = 0; b < 4; ++b)
            product |= static_cast<uint32_t>(r.Byte("XDATA", Symbol("products") + 4 * i + b)) << (8 * b);
        EXPECT_EQ(product, static_cast<uint32_t>(acc)) << "products[" << i << "]";
        EXPECT_EQ(r.Word("XDATA", Symbol("quotients") + 2 * i), quotient) << "quotients[" << i << "]";
        EXPECT_EQ(static_cast<int16_t>(r.Word("XDATA", Symbol("signed_results") + 2 * i)), s)
            << "signed_results[" << i << "]";
    }
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(r.Byte("XDATA", Symbol("classes") + i), 'a' + static_cast<uint8_t>(i * 37 + 5) % 7)
            << "classes[" << i << "]";
}

// --- what a user gets wrong

// One line that names the problem and where the options are described;
// before, the whole help text followed it.
TEST_F(VireoRun, BadUsageIsOneLineThatPointsToTheHelp) {
    PROGRAM_OR_SKIP(calls, "calls");
    const std::vector<std::pair<Args, std::string>> cases = {
        {{}, "no program given"},
        {{"--bogus", calls}, "unknown option '--bogus'"},
        {{"--break"}, "--break needs an argument"},
        {{"--max-stops", "0", calls}, "--max-stops wants a number of at least 1, not '0'"},
        {{"--timeout", "soon", calls}, "--timeout wants seconds (0 to 86400), not 'soon'"},
        {{"--dump", "PDATA:0:1", calls}, "--dump: unknown zone 'PDATA' (IDATA, XDATA, SFR or CODE)"},
        {{"--adapter", "tcp:1", calls}, "--adapter wants usb:SERIAL or serial:PORT, not 'tcp:1'"},
        {{"--adapter", "serial:COM1", calls},
         "--adapter serial:PORT wants PORT a port number from 1 to 65535, not 'COM1'"},
        // Ended by the budget should it run.
        {{"--adapter", "usb:" + std::string(128, 'S'), "--max-instructions", "10", calls},
         "--adapter usb:SERIAL: the serial has 128 characters; the adapter library holds at most 127"},
        {{"--menu", "Breakpoints", calls}, "--menu needs --gui"},
    };
    for (const auto& [args, problem] : cases) {
        const Output r = Vireo(args);
        SCOPED_TRACE(r.err);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "vireo-run: " + problem + " (see vireo-run --help)\n");
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// A --dump name the debug file lacks is refused before the run, like a
// --break name; before, the whole run went first.
TEST_F(VireoRun, DumpsOfUnknownVariablesAreRefusedBeforeTheRun) {
    PROGRAM_OR_SKIP(calls, "calls");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"IDATA:nosuch:1", "vireo-run: --dump: the program has no variable 'nosuch'\n"},
        {"XDATA:depth:1", "vireo-run: --dump: 'depth' is not in XDATA\n"},
    };
    for (const auto& [dump, message] : cases) {
        const Output r = Vireo({"--dump", "IDATA:result_fib:2", "--dump", dump, "--max-instructions", "100000", calls});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message);
        EXPECT_TRUE(r.out.empty()) << "nothing ran: " << r.out;
    }
}

// Code outside every function and line, the startup code, shows its
// nearest assembler label, or nothing; before, "? ?".
TEST_F(VireoRun, StopsInTheStartupCodeShowTheirLabel) {
    PROGRAM_OR_SKIP(calls, "calls");
    const Output bare = Vireo({"--step", "2", calls});
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_EQ(bare.strayLines, 0) << bare.out;
    ASSERT_EQ(bare.stops.size(), 2u) << bare.out;
    EXPECT_EQ(bare.out.find('?'), std::string::npos) << bare.out;
    EXPECT_EQ(bare.stops[1].function, "") << "no label in the debug file";

    // The run-time model file names two labels of the startup code.
    const uint32_t startup = Symbol("_sdcc_gsinit_startup");
    {
        std::ofstream model(dir_ / "calls.rtm");
        model << "[symbols]\n__program_start = CODE:0\n__sdcc_gsinit_startup = CODE:0x" << std::hex << startup
              << "\n";
    }
    const Output labelled = Vireo({"--step", "2", calls});
    ASSERT_EQ(labelled.status, 0) << labelled.err;
    ASSERT_EQ(labelled.stops.size(), 2u) << labelled.out;
    EXPECT_EQ(labelled.stops[0].address, startup) << "the reset vector jumps there";
    EXPECT_EQ(labelled.stops[0].function, "__sdcc_gsinit_startup");
    char offset[16];
    std::snprintf(offset, sizeof offset, "+0x%X", labelled.stops[1].address - startup);
    EXPECT_EQ(labelled.stops[1].function, "__sdcc_gsinit_startup" + std::string(offset));
    EXPECT_EQ(labelled.stops[1].where, "");
}

TEST_F(VireoRun, MissingProgramIsAnError) {
    const Output r = Vireo({"nowhere.ihx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nowhere.ihx: no such program"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << "not a usage error";
    EXPECT_TRUE(r.out.empty()) << r.out;
}

// --- programs that are damaged or do not fit the device

// An Intel HEX record with its checksum.
std::string HexRecord(uint16_t address, int type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                                  static_cast<uint8_t>(address), static_cast<uint8_t>(type)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    std::string text = ":";
    for (uint8_t b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
        sum = static_cast<uint8_t>(sum + b);
    }
    char check[3];
    std::snprintf(check, sizeof check, "%02X", static_cast<uint8_t>(-sum));
    return text + check;
}

// The lines of a program's .ihx, changed and written back.
void EditHex(const std::string& program, const std::function<void(std::vector<std::string>&)>& edit) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(program));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    edit(lines);
    std::ofstream out(program, std::ios::trunc);
    for (const std::string& line : lines) out << line << "\n";
}

std::vector<std::string> HexFilesIn(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".hex") found.push_back(entry.path().filename().string());
    return found;
}

// A damaged image is refused before anything runs, with the line and the
// reason of its first damage; before, the good records were downloaded and
// the program ran with holes.
TEST_F(VireoRun, DamagedProgramsAreRefused) {
    using Lines = std::vector<std::string>;
    const struct {
        const char* what;
        std::function<void(Lines&)> edit;
        int line;  // 0: the edited file's last line, -1: one past it
        const char* problem;
    } cases[] = {
        {"bad checksum", [](Lines& l) { l[1].back() = l[1].back() == '0' ? '1' : '0'; }, 2, "bad HEX checksum: "},
        {"record cut short", [](Lines& l) { l[3].resize(l[3].size() - 6); }, 4, "bad HEX record length: "},
        {"malformed record", [](Lines& l) { l[2][5] = 'x'; }, 3, "bad HEX digits: "},
        {"not a record", [](Lines& l) { l[2] = "garbage"; }, 3, "not a HEX record: garbage"},
        {"unknown record type", [](Lines& l) { l.insert(l.begin() + 1, HexRecord(0, 7, {})); }, 2,
         "unknown HEX record type: :00000007F9"},
        {"no end record", [](Lines& l) { l.pop_back(); }, -1, "no end record"},
        {"data after the end record", [](Lines& l) { l.push_back(HexRecord(0x100, 0, {0xAA})); }, 0,
         "data after the end record: :01010000AA54"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PROGRAM_OR_SKIP(calls, "calls");
        size_t count = 0;
        EditHex(calls, [&](Lines& l) {
            c.edit(l);
            count = l.size();
        });
        const size_t line = c.line > 0 ? static_cast<size_t>(c.line) : count + (c.line < 0 ? 1 : 0);
        const Output r = Vireo({"--until", "done", "--max-instructions", "100000", calls});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("vireo-run: " + calls + ":" + std::to_string(line) + ": " + c.problem),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("vireo-run: " + calls + ": the program is damaged; nothing was loaded"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("Firmware version"), std::string::npos) << "the driver never ran";
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_TRUE(HexFilesIn(dir_).empty());
    }
}

// The control bytes of a text, but the line ends: none may reach a terminal.
std::string ControlBytes(const std::string& text) {
    std::string found;
    for (char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) found += c;
    return found;
}

// A record of the image and a line added to the debug records each carry an
// escape sequence (a colour; a window title ended by a bell) and a NUL byte:
// the refusal and the log show them as "\xNN" instead of sending them to
// the terminal.
TEST_F(VireoRun, DamagedProgramFilesShowTheirControlCharacters) {
    using namespace std::string_literals;
    PROGRAM_OR_SKIP(calls, "calls");
    std::string record;
    EditHex(calls, [&](std::vector<std::string>& l) {
        record = l.at(1);
        l[1].insert(5, "\x1B[31m\0"s);  // six bytes: the record keeps its odd length
    });
    const fs::path cdb = dir_ / "calls.cdb";
    { std::ofstream(cdb, std::ios::binary | std::ios::app) << "\x1B]0;owned\x07\0:x\n"s; }
    const Output r = Vireo({"--until", "done", calls});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ControlBytes(r.err), "") << r.err;
    EXPECT_NE(r.err.find("vireo-run: " + calls + ":2: bad HEX digits: " + record.substr(0, 5) + "\\x1B[31m\\x00" +
                         record.substr(5, 20)),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("[log] warning: debug file: " + cdb.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": not a debug record: \\x1B]0;owned\\x07\\x00:x\n"), std::string::npos) << r.err;
}

// A record without data is valid; code where the device has no flash is
// refused before the device is made (it once sized the flash by it).
TEST_F(VireoRun, CodeMustFitTheDevice) {
    const struct {
        const char* what;
        std::vector<std::string> records;  // put in front of the program's own
        const char* refusal;               // null: the program runs
    } cases[] = {
        {"a record without data", {HexRecord(0, 0, {})}, nullptr},
        {"data at the top of the 4 GB",
         {HexRecord(0, 4, {0xFF, 0xFF}), HexRecord(0x8000, 0, {0x55}), HexRecord(0, 4, {0, 0})},
         ":2: code at 0xFFFF8000 lies beyond the code space of the simulated device (0x0000-0xFFFF, banked "
         "0x10000-0x3FFFF)"},
        {"data past the last bank", {HexRecord(0, 4, {0, 4}), HexRecord(0x8000, 0, {0x55}), HexRecord(0, 4, {0, 0})},
         ":2: code at 0x48000 lies beyond the code space"},
        {"data across the end of the last bank", {HexRecord(0, 4, {0, 3}), HexRecord(0xFFFF, 0, {1, 2}),
                                                  HexRecord(0, 4, {0, 0})},
         ":2: code at 0x40000 lies beyond the code space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PROGRAM_OR_SKIP(calls, "calls");
        EditHex(calls, [&](std::vector<std::string>& l) { l.insert(l.begin(), c.records.begin(), c.records.end()); });
        const Output r = Vireo({"--until", "done", "--max-instructions", "100000", calls});
        if (!c.refusal) {
            EXPECT_EQ(r.status, 0) << r.err;
            ASSERT_EQ(r.stops.size(), 1u) << r.out;
            EXPECT_EQ(r.stops[0].reason, "until");
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("vireo-run: " + calls + c.refusal), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Firmware version"), std::string::npos) << "the driver never ran";
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// The download of code across the 64 KB boundary fails with the driver's
// reason, and leaves no HEX file behind.
TEST_F(VireoRun, AFailedDownloadSaysWhyAndLeavesNoHexFiles) {
    PROGRAM_OR_SKIP(calls, "calls");
    EditHex(calls, [](std::vector<std::string>& l) {
        l.insert(l.end() - 1, HexRecord(0xFFF8, 0, std::vector<uint8_t>(16, 0)));
    });
    const Output r = Vireo({"--until", "done", "--max-instructions", "100000", calls});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Code from address 0xFFF8 to 0x10007 crosses the 64 KB boundary at 0x10000"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("vireo-run: the download failed"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_TRUE(HexFilesIn(dir_).empty());
}

TEST_F(VireoRun, DriverInfoNamesTheTableAndTheModule) {
    const Output r = Vireo({"--driver-info"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("driver table 1.1\nmodule callbacks 1.2\n", 0), 0u) << r.out;
    const Output missing = Vireo({"--driver", (dir_ / "nosuch.so").string(), "--driver-info"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("nosuch.so"), std::string::npos) << missing.err;
    EXPECT_TRUE(missing.out.empty()) << missing.out;
}

TEST_F(VireoRun, MissingDeviceDescriptionGivesTheDriversMessage) {
    PROGRAM_OR_SKIP(calls, "calls");
    const Output r = Vireo({calls, "-p", "missing.ddf", "--proc_driver", "silabs", "--proc_pdata_bank_reg_addr", "0xA0",
                            "--drv_silabs_page_size", "512", "--usb_interface"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("The device description file: missing.ddf"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
}

TEST_F(VireoRun, AdaptersTheDriverCannotConnectTo) {
    PROGRAM_OR_SKIP(calls, "calls");
    const std::map<std::string, Args> cases = {
        {"no USB adapter is attached", {"--adapters", "0", calls}},
        {"2 USB adapters are attached and none was chosen", {"--adapters", "2", calls}},
        // A serial adapter on another port than the one the driver is told.
        {"Failed to initialize connection", {"--adapter", "serial:4", calls, "--serial_port", "3"}},
    };
    for (const auto& [message, args] : cases) {
        const Output r = Vireo(args);
        SCOPED_TRACE(r.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(message), std::string::npos);
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// Several USB adapters: the first one named answers the driver's adapter
// dialog, and the dialog is printed as the person saw it when choosing.
TEST_F(VireoRun, TheAdapterDialogIsAnsweredFromTheAdapterNamed) {
    PROGRAM_OR_SKIP(calls, "calls");
    const Output r = Vireo({"--adapter", "usb:AAA", "--adapter", "usb:BBB", "--until", "done", calls, "--usb_interface"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "=== USB Device Selection ===\n"
              "* list:\n"
              "      BBB\n"
              "    > AAA\n"
              "  <Select>\n"
              "  <Cancel>\n"
              "stop 1 at CODE:0x00DC done calls.c:20 (until)\n");
}

TEST_F(VireoRun, AdaptersTheDriverConnectsTo) {
    PROGRAM_OR_SKIP(calls, "calls");
    // The longest serial the adapter library holds is chosen in the
    // adapter dialog like any other.
    const std::string longest = "usb:" + std::string(127, 'L');
    for (const Args& args : {Args{"--adapter", "serial:3", "--until", "done", calls},
                             Args{"--adapter", "usb:PROBE-7", "--until", "done", calls},
                             Args{"--adapter", "usb:BBB", "--adapter", longest, "--until", "done", calls}}) {
        const Output r = Vireo(args);
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.stops.size(), 1u) << r.out;
        EXPECT_EQ(r.stops[0].reason, "until");
    }
}

// --- GUI mode: the driver's GUI module started as an IDE starts it

TEST_F(VireoRun, GuiModeStopsWhereTheCommandLineStops) {
    PROGRAM_OR_SKIP(calls, "calls");
    const Output cli = Vireo({"--break", "twice", "--max-stops", "1", calls});
    ASSERT_EQ(cli.status, 0) << cli.err;
    ASSERT_EQ(cli.stops.size(), 1u) << cli.out;
    const Output gui = Vireo({"--gui", "--break", "twice", "--max-stops", "1", calls});
    ASSERT_EQ(gui.status, 0) << gui.err;
    EXPECT_EQ(gui.strayLines, 0) << gui.out;
    EXPECT_EQ(gui.out, cli.out);
}

TEST_F(VireoRun, InGuiModeTheDriversMessagesAreShownAsMessageBoxes) {
    PROGRAM_OR_SKIP(calls, "calls");
    const Args args = {calls, "-p", "missing.ddf", "--proc_driver", "silabs", "--proc_pdata_bank_reg_addr", "0xA0",
                       "--drv_silabs_page_size", "512", "--usb_interface"};
    const std::string box = "vireo-run: message: Warning: The device description file: missing.ddf";
    const Output cli = Vireo(args);
    EXPECT_EQ(cli.status, 1);
    EXPECT_EQ(cli.err.find(box), std::string::npos) << "no box on the command line: " << cli.err;
    Args guiArgs = args;
    guiArgs.insert(guiArgs.begin(), "--gui");
    const Output gui = Vireo(guiArgs);
    EXPECT_EQ(gui.status, 1);
    EXPECT_NE(gui.err.find(box), std::string::npos) << gui.err;
    EXPECT_TRUE(gui.out.empty()) << gui.out;
}

// The options' warnings wait for Start in GUI mode, then one box says so.
TEST_F(VireoRun, InGuiModeWarningsOfARunThatGoesOnAreShown) {
    PROGRAM_OR_SKIP(calls, "calls");
    const Output r = Vireo({"--gui", "--until", "done", calls, "-p", std::string(VIREO_DEVICES_DIR) + "/sim8051.ddf",
                            "--proc_driver", "silabs", "--proc_pdata_bank_reg_addr", "0xA0", "--usb_interface"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.stops.size(), 1u) << r.out;
    EXPECT_EQ(r.stops[0].reason, "until");
    EXPECT_NE(r.err.find("vireo-run: message: Warning: There were warnings during initialization"),
              std::string::npos)
        << r.err;
}

// The refusal lists what there is: the windows open and those the View
// menu can open.
TEST_F(VireoRun, ShowingAWindowThatIsNotOpenFails) {
    PROGRAM_OR_SKIP(calls, "calls");
    const Output r = Vireo({"--gui", "--show", "No Such Window", "--break", "twice", "--max-stops", "1", calls});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\nvireo-run: no window No Such Window is open or can be opened (open: none; can be "
                         "opened: Breakpoints)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << "not a usage error";
    ASSERT_EQ(r.stops.size(), 1u) << "the run came first: " << r.out;
    EXPECT_EQ(r.stops[0].function, "twice");

    // Once the window is open it is listed as open.
    const Output open = Vireo({"--gui", "--show", "Breakpoints", "--show", "Nothing", "--max-instructions", "10", calls});
    EXPECT_EQ(open.status, 1);
    EXPECT_NE(open.err.find("vireo-run: no window Nothing is open or can be opened (open: Breakpoints; can be "
                            "opened: none)\n"),
              std::string::npos)
        << open.err;

    const Output withoutGui = Vireo({"--show", "No Such Window", calls});
    EXPECT_EQ(withoutGui.status, 2);
    EXPECT_EQ(withoutGui.err, "vireo-run: --show needs --gui (see vireo-run --help)\n");
    EXPECT_TRUE(withoutGui.out.empty()) << withoutGui.out;
}

// The Breakpoints window is not open after a GUI-mode run; --show opens it
// as the View menu would: a row per breakpoint with its check box, and the
// arrow on the one the run stopped at.
TEST_F(VireoRun, ShowingTheBreakpointsWindowAfterAStop) {
    PROGRAM_OR_SKIP(calls, "calls");
    const Output r = Vireo({"--gui", "--break", "twice", "--break", "inc", "--max-stops", "1", "--show",
                            "Breakpoints", calls});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.stops.size(), 1u) << r.out;
    EXPECT_EQ(r.stops[0].address, Symbol("twice"));
    const size_t window = r.out.find("=== Breakpoints ===\n");
    ASSERT_NE(window, std::string::npos) << r.out;
    // Its context menu as a right-click with nothing selected shows it.
    EXPECT_EQ(r.out.substr(window),
              "=== Breakpoints ===\n"
              "    [x] => Code @ twice\n"
              "    [x]    Code @ inc\n"
              "  context menu:\n"
              "    Go to Source  (disabled)\n"
              "    ----\n"
              "    Edit...  (disabled)\n"
              "    ----\n"
              "    Delete  (disabled)\n"
              "    Enable  (disabled)\n"
              "    Enable All\n"
              "    Disable All\n"
              "    ----\n"
              "    New Breakpoint >\n"
              "      Code...\n"
              "      Log...\n")
        << "after the stop line";
    EXPECT_EQ(r.out.find("stop 1 at "), 0u) << r.out;
}

TEST_F(VireoRun, BreakpointOnAnUnknownFunction) {
    PROGRAM_OR_SKIP(calls, "calls");
    const Output r = Vireo({"--break", "fib", "--break", "nosuch", calls});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no breakpoint at 'nosuch'"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << "the program never ran: " << r.out;
}

TEST_F(VireoRun, MoreBreakpointsThanTheDeviceHas) {
    PROGRAM_OR_SKIP(calls, "calls");
    // The device has four hardware breakpoints: four fit.
    const Output four = Vireo({"--break", "fib", "--break", "twice", "--break", "inc", "--until", "done", calls});
    EXPECT_EQ(four.status, 0) << four.err;
    ASSERT_EQ(four.stops.size(), 109u + 4 + 5 + 1) << four.out;
    EXPECT_EQ(four.stops.front().function, "fib");
    EXPECT_EQ(four.stops.back().reason, "until");

    const Output five =
        Vireo({"--break", "fib", "--break", "twice", "--break", "inc", "--break", "apply", "--until", "done", calls});
    EXPECT_EQ(five.status, 1);
    EXPECT_NE(five.err.find("no breakpoint at 'done': all 4 hardware breakpoints of the device are in use"),
              std::string::npos)
        << five.err;
    EXPECT_TRUE(five.out.empty()) << five.out;
}

TEST_F(VireoRun, LogFileHoldsTheDebugLog) {
    PROGRAM_OR_SKIP(calls, "calls");
    const std::string log = (dir_ / "debug.log").string();
    const Output r = Vireo({"--log", log, "--break", "twice", "--until", "done", calls});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("Firmware version : 2A"), std::string::npos) << text;
    EXPECT_NE(text.find("Breakpoint hit: "), std::string::npos) << text;
    EXPECT_NE(r.err.find("Firmware version : 2A"), std::string::npos) << "the log goes to the error stream as well";
}

// --- breakpoints in the debugger's storage file, log breakpoints, macros

struct StoredBreakpoint {
    std::string category, location;
    bool enabled = false;
    bool operator==(const StoredBreakpoint& o) const {
        return category == o.category && location == o.location && enabled == o.enabled;
    }
};

std::ostream& operator<<(std::ostream& out, const StoredBreakpoint& b) {
    return out << b.category << " " << b.location << (b.enabled ? " enabled" : " disabled");
}

// A storage file as the debugger leaves it: Code breakpoint records in
// section "Breakpoints" of the "Debug" storage.
void WriteStorage(const std::string& file, const std::vector<StoredBreakpoint>& breakpoints) {
    std::string error;
    ASSERT_TRUE(IfPersistentStorage::UseFile(file, &error)) << error;
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    int count = 0;
    for (const StoredBreakpoint& b : breakpoints) {
        IfPerOStream out(debug, "Breakpoints", "Bp" + std::to_string(count++));
        // Location, enabled, task-specific, task; condition (skip count,
        // expression, mode); action.
        out << b.category << b.location << b.enabled << false << 0ul << 0u << "" << 0 << "";
    }
    debug->Store("Breakpoints", "Count", count);
    IfPersistentStorage::RemoveStorages();
}

// Category, location and enabled flag of every record, in record order.
std::vector<StoredBreakpoint> ReadStorage(const std::string& file) {
    std::vector<StoredBreakpoint> out;
    std::string error;
    EXPECT_TRUE(IfPersistentStorage::UseFile(file, &error)) << error;
    int count = -1;
    const IfPersistentStorage* debug = IfPersistentStorage::GetStorage("Debug");
    EXPECT_NE(debug, nullptr) << "no Debug storage in " << file;
    if (debug) {
        EXPECT_TRUE(debug->Load("Breakpoints", "Count", count)) << "no breakpoint count";
    }
    for (int i = 0; i < count; ++i) {
        IfPerIStream in(debug, "Breakpoints", "Bp" + std::to_string(i));
        StoredBreakpoint b;
        in >> b.category >> b.location >> b.enabled;
        EXPECT_TRUE(in.good()) << "record " << i;
        out.push_back(b);
    }
    IfPersistentStorage::RemoveStorages();
    return out;
}

// "[log] [LOC] #N TEXT" lines of the error stream, or "[LOC] #N TEXT" of a
// log file: location, number and text.
std::vector<std::tuple<std::string, int, std::string>> LogBreakLines(const std::string& text) {
    static const boost::regex line(R"(^(?:\[log\] )?\[([^\]]*)\] #(\d+) (.*)$)");
    std::vector<std::tuple<std::string, int, std::string>> out;
    std::istringstream in(text);
    boost::smatch m;
    for (std::string l; std::getline(in, l);)
        if (boost::regex_match(l, m, line)) out.emplace_back(m[1].str(), std::stoi(m[2].str()), m[3].str());
    return out;
}

// Run one finds an enabled and a disabled breakpoint in the storage, next to
// a stop at the end, a log breakpoint, a breakpoint from a macro and a
// --break where the storage has one. The storage's two are saved back as
// they were, with the log breakpoint and without a second one at inc; the
// stop at the end and the macro's breakpoint last one run. Run two finds
// them again, once each.
TEST_F(VireoRun, BreakpointsOfTheStorageAreKeptAcrossRuns) {
    PROGRAM_OR_SKIP(calls, "calls");
    const std::string storage = (dir_ / "debug.storage").string();
    const std::vector<StoredBreakpoint> stored = {{"STD_CODE", "inc", true}, {"STD_CODE", "twice", false}};
    WriteStorage(storage, stored);

    const Output first =
        Vireo({"--storage", storage, "--until", "done", "--log-break", "fib:fib", "--break", "inc", "--macro",
               R"(__setCodeBreak("twice", 0, "", "TRUE", ""))", calls});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.strayLines, 0) << first.out;
    // twice stops through the macro's breakpoint, not the stored disabled one.
    std::vector<std::string> functions;
    for (const Stop& s : first.stops) functions.push_back(s.function + " " + s.reason);
    std::vector<std::string> expected(4, "twice breakpoint");
    expected.insert(expected.end(), 5, "inc breakpoint");
    expected.push_back("done until");
    EXPECT_EQ(functions, expected) << first.out;
    EXPECT_EQ(LogBreakLines(first.err).size(), 109u) << "fib(9) makes 109 calls";
    std::vector<StoredBreakpoint> saved = stored;
    saved.push_back({"STD_LOG", "fib", true});
    EXPECT_EQ(ReadStorage(storage), saved) << "--until and --macro last one run";

    const Output second = Vireo({"--storage", storage, "--until", "done", "--break", "inc", calls});
    ASSERT_EQ(second.status, 0) << second.err;
    functions.clear();
    for (const Stop& s : second.stops) functions.push_back(s.function + " " + s.reason);
    expected.assign(5, "inc breakpoint");
    expected.push_back("done until");
    EXPECT_EQ(functions, expected) << second.out;
    EXPECT_EQ(LogBreakLines(second.err).size(), 109u) << "the stored log breakpoint";
    EXPECT_EQ(ReadStorage(storage), saved) << "loaded once, saved once";
}

// The breakpoints of --break and --log-break are a debugger's user
// breakpoints: a new storage keeps them (before, it only ever held Count
// 0), and the next run has them, shows them and stops at them.
TEST_F(VireoRun, BreakpointsOfTheCommandLineAreSavedInTheStorage) {
    PROGRAM_OR_SKIP(calls, "calls");
    const std::string storage = (dir_ / "new.storage").string();
    const Output first =
        Vireo({"--storage", storage, "--break", "twice", "--log-break", "inc:one more", "--until", "done", calls});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.stops.size(), 5u) << first.out;
    const std::vector<StoredBreakpoint> saved = {{"STD_CODE", "twice", true}, {"STD_LOG", "inc", true}};
    EXPECT_EQ(ReadStorage(storage), saved) << "not the --until one";

    const Output second = Vireo({"--gui", "--storage", storage, "--until", "done", "--show", "Breakpoints", calls});
    ASSERT_EQ(second.status, 0) << second.err;
    std::vector<std::string> functions;
    for (const Stop& s : second.stops) functions.push_back(s.function + " " + s.reason);
    std::vector<std::string> expected(4, "twice breakpoint");
    expected.push_back("done until");
    EXPECT_EQ(functions, expected) << second.out;
    const auto lines = LogBreakLines(second.err);
    ASSERT_EQ(lines.size(), 5u) << second.err;
    EXPECT_EQ(std::get<2>(lines[0]), "one more");
    EXPECT_NE(second.out.find("=== Breakpoints ===\n"
                              "    [x]    Code @ twice\n"
                              "    [x] => Code @ done\n"
                              "    [x]    Log @ inc <one more>\n"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(ReadStorage(storage), saved);
}

// Five stored breakpoints on a device with four hardware breakpoints: the
// one that finds none is disabled, said so, and kept.
TEST_F(VireoRun, StoredBreakpointsBeyondTheHardwareComeBackDisabled) {
    PROGRAM_OR_SKIP(calls, "calls");
    const std::string storage = (dir_ / "debug.storage").string();
    std::vector<StoredBreakpoint> stored;
    for (const char* f : {"fib", "twice", "inc", "apply", "done"}) stored.push_back({"STD_CODE", f, true});
    WriteStorage(storage, stored);
    const Output r = Vireo({"--storage", storage, "--max-stops", "1", calls});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.stops.size(), 1u) << r.out;
    EXPECT_EQ(r.stops[0].function, "fib");
    EXPECT_NE(r.err.find("vireo-run: message: One or more breakpoints could not be set and have been disabled."),
              std::string::npos)
        << r.err;
    // The debug log names the breakpoint and why, after the driver's line.
    EXPECT_NE(r.err.find("[log] info: Failed to set breakpoint: Driver error.\n"
                         "[log] info: Breakpoint Code @ done was not set: all 4 hardware breakpoints of the device "
                         "are in use.\n"),
              std::string::npos)
        << r.err;
    stored.back().enabled = false;
    EXPECT_EQ(ReadStorage(storage), stored);
}

TEST_F(VireoRun, StorageFilesThatCannotBeUsedAreRefused) {
    PROGRAM_OR_SKIP(calls, "calls");
    const std::string garbage = (dir_ / "garbage.storage").string();
    {
        std::ofstream f(garbage);
        f << "Bp0 = inc\n";
    }
    const std::map<std::string, std::string> cases = {
        {garbage, ": not a vireo storage file"},
        {(dir_ / "no-such-dir" / "debug.storage").string(), "cannot write"},
    };
    for (const auto& [file, message] : cases) {
        const Output r = Vireo({"--storage", file, "--until", "done", calls});
        SCOPED_TRACE(r.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("vireo-run: --storage: "), std::string::npos);
        EXPECT_NE(r.err.find(message), std::string::npos);
        EXPECT_TRUE(r.out.empty()) << "the program never ran: " << r.out;
    }
    EXPECT_EQ(ReadFile(garbage), "Bp0 = inc\n") << "a file that is not ours is left alone";
}

// The connection fails before the breakpoints are loaded: the save at the
// session's end must not write an empty list over the stored one.
TEST_F(VireoRun, ASessionThatFailsBeforeTheLoadLeavesTheStorageAlone) {
    PROGRAM_OR_SKIP(calls, "calls");
    const std::string storage = (dir_ / "debug.storage").string();
    const std::vector<StoredBreakpoint> stored = {{"STD_CODE", "inc", true}, {"STD_CODE", "twice", false}};
    WriteStorage(storage, stored);
    const Output r = Vireo({"--storage", storage, "--adapters", "0", calls});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no USB adapter is attached"), std::string::npos) << r.err;
    EXPECT_EQ(ReadStorage(storage), stored);
}

// The storage is read, the run goes as usual, and the save at the end
// cannot replace the file: the run fails rather than lose the breakpoints
// without a word, and the file keeps what it had.
TEST_F(VireoRun, AStorageThatCannotBeWrittenBackFailsTheRun) {
    PROGRAM_OR_SKIP(calls, "calls");
    const std::string storage = (dir_ / "debug.storage").string();
    const std::vector<StoredBreakpoint> stored = {{"STD_CODE", "inc", true}};
    WriteStorage(storage, stored);
    // Where the new contents are written before they replace the file; not
    // empty, so that nothing removes it.
    fs::create_directories(storage + ".tmp/in-the-way");
    const Output r = Vireo({"--storage", storage, "--until", "done", calls});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stops.size(), 6u) << r.out;
    EXPECT_NE(r.err.find("vireo-run: --storage: the breakpoints were not saved: cannot write"), std::string::npos)
        << r.err;
    EXPECT_EQ(ReadStorage(storage), stored);
}

// The rows of the Breakpoints window as --show printed them.
std::string BreakpointRows(const std::string& out) {
    const size_t begin = out.find("=== Breakpoints ===\n");
    const size_t end = out.find("  context menu:\n", begin);
    if (begin == std::string::npos || end == std::string::npos) return "(no Breakpoints window)";
    const size_t rows = begin + std::string("=== Breakpoints ===\n").size();
    return out.substr(rows, end - rows);
}

// The Breakpoints window's commands chosen from the command line on a row,
// as a person right-clicks it: the window shows the effect, the storage
// keeps it, and the next run stops accordingly.
TEST_F(VireoRun, TheBreakpointsWindowsCommandsOnARow) {
    PROGRAM_OR_SKIP(calls, "calls");
    const std::string storage = (dir_ / "debug.storage").string();
    const std::vector<StoredBreakpoint> before = {{"STD_CODE", "twice", true}, {"STD_CODE", "inc", false}};
    const std::vector<std::string> both = {"twice", "twice", "twice", "twice", "inc", "inc", "inc", "inc", "inc"};
    const struct {
        const char* click;
        const char* rows;
        std::vector<StoredBreakpoint> after;
        std::vector<std::string> stops;  // the next run's breakpoint stops before done
    } cases[] = {
        {"Breakpoints:1:Disable", "  > [ ]    Code @ twice\n    [ ]    Code @ inc\n",
         {{"STD_CODE", "twice", false}, {"STD_CODE", "inc", false}}, {}},
        {"Breakpoints:2:Enable", "    [x]    Code @ twice\n  > [x]    Code @ inc\n",
         {{"STD_CODE", "twice", true}, {"STD_CODE", "inc", true}}, both},
        {"Breakpoints:1:Delete", "  > [ ]    Code @ inc\n", {{"STD_CODE", "inc", false}}, {}},
        {"Breakpoints:2:Enable All", "    [x]    Code @ twice\n  > [x]    Code @ inc\n",
         {{"STD_CODE", "twice", true}, {"STD_CODE", "inc", true}}, both},
        {"Breakpoints:1:Disable All", "  > [ ]    Code @ twice\n    [ ]    Code @ inc\n",
         {{"STD_CODE", "twice", false}, {"STD_CODE", "inc", false}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.click);
        WriteStorage(storage, before);
        const Output r = Vireo({"--gui", "--storage", storage, "--max-instructions", "10", "--right-click", c.click,
                                "--show", "Breakpoints", calls});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(BreakpointRows(r.out), c.rows) << r.out;
        EXPECT_EQ(ReadStorage(storage), c.after);
        const Output next = Vireo({"--storage", storage, "--until", "done", calls});
        ASSERT_EQ(next.status, 0) << next.err;
        std::vector<std::string> stops;
        for (const Stop& stop : next.stops)
            if (stop.reason == "breakpoint") stops.push_back(stop.function);
        EXPECT_EQ(stops, c.stops) << next.out;
    }

    // Go to Source shows the breakpoint's line in the editor; Edit... opens
    // its dialog, printed as the person saw it and cancelled.
    const int line = LineOf("calls.c", "twice(");
    const Output source = Vireo({"--gui", "--break", "calls.c:" + std::to_string(line), "--max-stops", "1",
                                 "--right-click", "Breakpoints:1:Go to Source", calls});
    ASSERT_EQ(source.status, 0) << source.err;
    EXPECT_NE(source.out.find("=== Editor ===\n  calls.c:" + std::to_string(line) + "\n"), std::string::npos)
        << source.out;
    WriteStorage(storage, before);
    const Output edit = Vireo({"--gui", "--storage", storage, "--max-instructions", "10", "--right-click",
                               "Breakpoints:2:Edit...", calls});
    ASSERT_EQ(edit.status, 0) << edit.err;
    EXPECT_NE(edit.out.find("=== Edit Breakpoint ===\n  [(B) Code]\n    Break at:\n    [inc]\n"), std::string::npos)
        << edit.out;
    EXPECT_EQ(ReadStorage(storage), before) << "cancelled";
}

// What cannot be right-clicked says what there is.
TEST_F(VireoRun, RightClicksThatCannotBeDone) {
    PROGRAM_OR_SKIP(calls, "calls");
    const std::string menu =
        "; it has: Go to Source (disabled), Edit... (enabled), Delete (enabled), Disable (enabled), Enable All "
        "(enabled), Disable All (enabled), Code... (enabled), Log... (enabled)\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Breakpoints:2:Delete", "vireo-run: --right-click: the window Breakpoints has no row 2 (it has 1)\n"},
        {"Breakpoints:1:Enable",
         "vireo-run: --right-click: the context menu of Breakpoints row 1 has no item Enable" + menu},
        {"Breakpoints:1:Go to Source",
         "vireo-run: --right-click: the context menu of Breakpoints row 1 has Go to Source disabled" + menu},
        {"Memory:1:Delete",
         "vireo-run: --right-click: no list window Memory is open or can be opened (open: none; can be opened: "
         "Breakpoints)\n"},
    };
    for (const auto& [click, message] : cases) {
        const Output r = Vireo({"--gui", "--break", "twice", "--max-stops", "1", "--right-click", click, calls});
        SCOPED_TRACE(r.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(message), std::string::npos) << message;
    }
}

// Breakpoints that a run of another program stored, at functions this one
// lacks: the debug log names each by its stored text and says why it was
// not set, the window and the Edit dialog show that text, and the storage
// keeps it for the program it belongs to.
TEST_F(VireoRun, StoredBreakpointsAtAnotherProgramsFunctionsAreShownByTheirText) {
    PROGRAM_OR_SKIP(calls, "calls");
    PROGRAM_OR_SKIP(arith, "arith");
    const std::string storage = (dir_ / "debug.storage").string();
    const Output first =
        Vireo({"--storage", storage, "--break", "twice", "--log-break", "inc:m", "--max-stops", "1", calls});
    ASSERT_EQ(first.status, 0) << first.err;
    std::vector<StoredBreakpoint> saved = {{"STD_CODE", "twice", true}, {"STD_LOG", "inc", true}};
    ASSERT_EQ(ReadStorage(storage), saved);

    const Output r = Vireo({"--gui", "--storage", storage, "--max-instructions", "10", "--right-click",
                            "Breakpoints:1:Edit...", "--show", "Breakpoints", arith});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("[log] info: Breakpoint Code @ twice was not set: its location is not in this program.\n"
                         "[log] info: Breakpoint Log @ inc <m> was not set: its location is not in this program.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Failed to set breakpoint"), std::string::npos) << "nothing was armed: " << r.err;
    EXPECT_EQ(BreakpointRows(r.out), "  > [ ]    Code @ twice\n    [ ]    Log @ inc <m>\n");
    EXPECT_NE(r.out.find("=== Edit Breakpoint ===\n  [(B) Code]\n    Break at:\n    [twice]\n"), std::string::npos)
        << r.out;
    // Disabled, as the message box says, and kept.
    saved[0].enabled = saved[1].enabled = false;
    EXPECT_EQ(ReadStorage(storage), saved);
}

// One storage for the runs of two programs, calls, arith, then calls again:
// each run keeps the other program's breakpoints (a function and a source
// line alike), disabled and shown by their text, and the next run of calls
// has its own again, where a --break finds them stored and stops at them.
TEST_F(VireoRun, OneStorageKeepsTheBreakpointsOfTwoProgramsRunInTurn) {
    PROGRAM_OR_SKIP(arith, "arith");
    const std::string arithLine = "arith.c:" + std::to_string(LineOf("arith.c", "  done();"));
    PROGRAM_OR_SKIP(calls, "calls");
    const std::string callsLine = "calls.c:" + std::to_string(LineOf("calls.c", "result_apply = apply(twice"));
    const std::string storage = (dir_ / "debug.storage").string();
    // Once at the line, four times at twice, then at done.
    const auto expectCallsStops = [this](const Output& r) {
        ASSERT_EQ(r.stops.size(), 6u) << r.out;
        EXPECT_NE(r.stops[0].address, Symbol("twice"));
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(r.stops[i].reason, "breakpoint") << r.out;
        for (size_t i = 1; i < 5; ++i) EXPECT_EQ(r.stops[i].address, Symbol("twice")) << r.out;
        EXPECT_EQ(r.stops[5].reason, "until");
    };
    const auto notSet = [](const std::string& description) {
        return "[log] info: Breakpoint Code @ " + description + " was not set: its location is not in this program.\n";
    };

    const Output first = Vireo({"--storage", storage, "--break", "twice", "--break", callsLine, "--until", "done", calls});
    ASSERT_EQ(first.status, 0) << first.err;
    expectCallsStops(first);
    ASSERT_EQ(ReadStorage(storage),
              (std::vector<StoredBreakpoint>{{"STD_CODE", "twice", true}, {"STD_CODE", callsLine, true}}));

    const Output second = Vireo({"--gui", "--storage", storage, "--break", arithLine, "--until", "done", "--show",
                                 "Breakpoints", arith});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find(notSet("twice") + notSet(callsLine + ".0")), std::string::npos) << second.err;
    ASSERT_EQ(second.stops.size(), 2u) << second.out;
    EXPECT_EQ(second.stops[0].reason, "breakpoint");
    EXPECT_EQ(BreakpointRows(second.out), "    [ ]    Code @ twice\n    [ ]    Code @ " + callsLine +
                                              ".0\n    [x]    Code @ " + arithLine +
                                              ".0\n    [x] => Code @ done\n");
    ASSERT_EQ(ReadStorage(storage), (std::vector<StoredBreakpoint>{{"STD_CODE", "twice", false},
                                                                    {"STD_CODE", callsLine, false},
                                                                    {"STD_CODE", arithLine, true}}));

    const Output third = Vireo({"--gui", "--storage", storage, "--break", "twice", "--break", callsLine, "--until",
                                "done", "--show", "Breakpoints", "--right-click", "Breakpoints:3:Edit...", calls});
    ASSERT_EQ(third.status, 0) << third.err;
    expectCallsStops(third);
    EXPECT_NE(third.err.find(notSet(arithLine + ".0")), std::string::npos) << third.err;
    EXPECT_EQ(BreakpointRows(third.out), "    [x]    Code @ twice\n    [x]    Code @ " + callsLine +
                                             ".0\n  > [ ]    Code @ " + arithLine +
                                             ".0\n    [x] => Code @ done\n");
    EXPECT_NE(third.out.find("=== Edit Breakpoint ===\n  [(B) Code]\n    Break at:\n    [" + arithLine + "]\n"),
              std::string::npos)
        << third.out;
    EXPECT_EQ(ReadStorage(storage), (std::vector<StoredBreakpoint>{{"STD_CODE", "twice", true},
                                                                   {"STD_CODE", callsLine, true},
                                                                   {"STD_CODE", arithLine, false}}));
}

// A --break or --log-break is a stored breakpoint only when the storage
// loaded one with its location text (and its message); otherwise it is a
// new one, as the Breakpoints window makes one, even where another stops
// already. Before, any breakpoint at the same address was taken for it, one
// set moments before in the same run among them.
TEST_F(VireoRun, BreakpointsAtOneAddressAreOneOnlyWhereTheStorageHoldsTheirText) {
    PROGRAM_OR_SKIP(arith, "arith");
    char classify[32];
    std::snprintf(classify, sizeof classify, "CODE:0x%04X", Symbol("classify"));
    const Output r = Vireo({"--gui", "--break", "classify", "--break", classify, "--max-stops", "1", "--show",
                            "Breakpoints", "--menu", "&Breakpoint Usage...", arith});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(BreakpointRows(r.out), "    [x] => Code @ classify\n    [x] => Code @ " + std::string(classify) + "\n");
    // Both on the one hardware breakpoint.
    EXPECT_NE(r.out.find("  tree:\n    " + std::string(classify) +
                         "          [Fetch           ] Hardware breakpoint\n      Code @ classify\n      Code @ " +
                         classify + "\n=== Breakpoints ===\n"),
              std::string::npos)
        << r.out;

    PROGRAM_OR_SKIP(calls, "calls");
    char twice[32];
    std::snprintf(twice, sizeof twice, "CODE:0x%04X", Symbol("twice"));
    const std::string storage = (dir_ / "debug.storage").string();
    WriteStorage(storage, {{"STD_CODE", "twice", false}});
    // The stored twice is enabled; the one at its address and the log
    // breakpoint are new.
    const Output first =
        Vireo({"--storage", storage, "--break", "twice", "--break", twice, "--log-break", "inc:a", "--until", "done",
               calls});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.stops.size(), 4u + 1) << "one stop where both stop: " << first.out;
    std::vector<StoredBreakpoint> saved = {{"STD_CODE", "twice", true}, {"STD_CODE", twice, true}, {"STD_LOG", "inc", true}};
    EXPECT_EQ(ReadStorage(storage), saved);

    // The first three are the stored ones, each taken once: a second
    // --break twice, and a message the storage lacks, are new breakpoints.
    const Output second = Vireo({"--storage", storage, "--break", "twice", "--break", twice, "--break", "twice",
                                 "--log-break", "inc:a", "--log-break", "inc:b", "--until", "done", calls});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.stops.size(), 4u + 1) << second.out;
    saved.push_back({"STD_CODE", "twice", true});
    saved.push_back({"STD_LOG", "inc", true});
    EXPECT_EQ(ReadStorage(storage), saved);
    std::vector<std::tuple<std::string, int, std::string>> expected;
    for (int i = 0; i < 5; ++i) {
        expected.emplace_back("inc", i, "a");
        expected.emplace_back("inc", i, "b");
    }
    EXPECT_EQ(LogBreakLines(second.err), expected) << second.err;
}

// The breakpoint holds a message of any length whole: every hit writes it,
// the storage keeps it, and the next run's --log-break with it is the
// stored one. Before, one whose description passed 1,023 characters was
// refused, "its dialog did not take the message", and so was an empty one.
TEST_F(VireoRun, LogBreakpointMessagesOfAnyLength) {
    PROGRAM_OR_SKIP(calls, "calls");
    const std::string storage = (dir_ / "debug.storage").string();
    for (size_t length : {size_t{0}, size_t{1010}, size_t{120000}}) {
        SCOPED_TRACE(length);
        fs::remove(storage);
        // Digits of the place, so that a message cut or shifted shows.
        std::string message;
        for (size_t i = 0; i < length; ++i) message += static_cast<char>('0' + i % 10);
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const Output r = Vireo({"--storage", storage, "--log-break", "twice:" + message, "--until", "done", calls});
            ASSERT_EQ(r.status, 0) << r.err.substr(r.err.size() > 2000 ? r.err.size() - 2000 : 0);
            const auto lines = LogBreakLines(r.err);
            ASSERT_EQ(lines.size(), 4u);
            for (const auto& line : lines) EXPECT_TRUE(std::get<2>(line) == message) << "the whole message";
            EXPECT_EQ(ReadStorage(storage), (std::vector<StoredBreakpoint>{{"STD_LOG", "twice", true}}));
        }
    }
}

// apply loops over twice four times, then over inc five times: every pass
// writes a numbered line, and only --until stops.
TEST_F(VireoRun, LogBreakpointsWriteNumberedLinesAndNeverStop) {
    PROGRAM_OR_SKIP(calls, "calls");
    const std::string log = (dir_ / "debug.log").string();
    const std::string incLine = "calls.c:" + std::to_string(LineOf("calls.c", "inc("));
    const Output r = Vireo({"--log", log, "--log-break", "twice:doubling v", "--log-break",
                            incLine + ":v: one more", "--until", "done", "--dump", "IDATA:result_apply:1", calls});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.stops.size(), 1u) << r.out;
    EXPECT_EQ(r.stops[0].reason, "until");
    EXPECT_EQ(r.Byte("IDATA", Symbol("result_apply")), 53) << "the program ran as without them";

    std::vector<std::tuple<std::string, int, std::string>> expected;
    for (int i = 0; i < 4; ++i) expected.emplace_back("twice", i, "doubling v");
    // LOC ends at the first ':' that closes a location; the rest is text.
    for (int i = 0; i < 5; ++i) expected.emplace_back(incLine + ".0", i, "v: one more");
    EXPECT_EQ(LogBreakLines(r.err), expected) << r.err;
    EXPECT_EQ(LogBreakLines(ReadFile(log)), expected) << "and in the --log file";
}

TEST_F(VireoRun, LogBreakpointsAndMacrosThatCannotBeSet) {
    PROGRAM_OR_SKIP(calls, "calls");
    const std::vector<std::pair<Args, std::string>> cases = {
        {{"--log-break", "nosuch:text"}, "--log-break 'nosuch:text': no code location before any ':'"},
        {{"--log-break", "calls.c:1:text"}, "no log breakpoint at 'calls.c:1': it holds no code"},
        {{"--log-break", "fib:a", "--log-break", "twice:b", "--log-break", "inc:c", "--log-break", "apply:d",
          "--log-break", "done:e"},
         "no log breakpoint at 'done': all 4 hardware breakpoints of the device are in use"},
        {{"--macro", "nosuch(1)"}, "--macro nosuch(1): "},
        {{"--macro", R"(__setCodeBreak("fib", -1, "", "TRUE", ""))"}, "failed with status -1"},
        {{"--macro", R"(__setCodeBreak("fib", 0, "", "true", ""))"}, "failed with status -1"},
        {{"--macro", R"(__setCodeBreak("nosuch", 0, "", "TRUE", ""))"}, "no breakpoint was set"},
        {{"--macro", R"(__setDataBreak("depth", 0, "", "TRUE", "W", ""))"}, "no breakpoint was set"},
        {{"--macro", R"(__setLogBreak("twice", "m", "HTML", "", "TRUE"))"}, "failed with status -1"},
    };
    for (auto [args, message] : cases) {
        args.push_back(calls);
        const Output r = Vireo(args);
        SCOPED_TRACE(r.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("\nvireo-run: "), std::string::npos);
        EXPECT_NE(r.err.find(message), std::string::npos) << message;
        EXPECT_TRUE(r.out.empty()) << "the program never ran: " << r.out;
    }
}

TEST_F(VireoRun, MacrosRunWhenTheSessionIsReady) {
    PROGRAM_OR_SKIP(calls, "calls");
    const Output r =
        Vireo({"--macro", R"(__setLogBreak("inc", "\"depth=\", depth", "ARGS", "", "TRUE"))", "--macro",
               R"(__setCodeBreak("apply", 1, "", "TRUE", ""))", "--macro", R"(__driverType("Ferrum"))", "--until",
               "done", calls});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("vireo-run: __driverType(\"Ferrum\") = 1\n"), std::string::npos) << r.err;
    ASSERT_EQ(r.stops.size(), 2u) << r.out;
    EXPECT_EQ(r.stops[0].function, "apply") << "the skip count passed the first call";
    EXPECT_EQ(r.stops[1].reason, "until");
    const auto lines = LogBreakLines(r.err);
    ASSERT_EQ(lines.size(), 5u) << r.err;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(std::get<1>(lines[i]), i);
        EXPECT_EQ(std::get<2>(lines[i]), "depth=" + std::to_string(4 + i)) << "after the four calls of twice";
    }
}

// --- function profiling

struct ProfileRow {
    uint64_t calls = 0, flat = 0, acc = 0;
    std::string flatPercent, accPercent;
    std::map<std::string, std::pair<uint64_t, uint64_t>> callees;  // name -> calls, cycles
};

// The profiling log: a header, then per function its line, its callees'
// "+++ " lines and an empty line; every value ends with a tab.
std::map<std::string, ProfileRow> ParseProfile(const std::string& text, std::string& error) {
    std::map<std::string, ProfileRow> rows;
    const std::string header = "Function\tCalls\tFlat Time\tFlat Time (%)\tAcc. Time\tAcc. Time (%)\n\n\n";
    if (text.rfind(header, 0) != 0) {
        error = "no header";
        return rows;
    }
    static const boost::regex row(R"(^([^\t+][^\t]*)\t(\d+)\t(\d+)\t( *[0-9.]+|-)\t(\d+)\t( *[0-9.]+|-)\t$)");
    static const boost::regex callee(R"(^\+\+\+ ([^\t]+)\t(\d+)\t(\d+)\t$)");
    std::istringstream in(text.substr(header.size()));
    ProfileRow* current = nullptr;
    boost::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            current = nullptr;
        } else if (!current && boost::regex_match(line, m, row)) {
            current = &rows[m[1].str()];
            current->calls = std::stoull(m[2].str());
            current->flat = std::stoull(m[3].str());
            current->flatPercent = m[4].str();
            current->acc = std::stoull(m[5].str());
            current->accPercent = m[6].str();
        } else if (current && boost::regex_match(line, m, callee)) {
            current->callees[m[1].str()] = {std::stoull(m[2].str()), std::stoull(m[3].str())};
        } else {
            error = "unexpected line '" + line + "'";
            return rows;
        }
    }
    return rows;
}

std::string Percent(uint64_t value, uint64_t total) {
    char text[32];
    std::snprintf(text, sizeof text, "%5.2f", 100.0 * static_cast<double>(value) / static_cast<double>(total));
    return text;
}

// ucsim's count of reads of one code address: every execution of the
// instruction there fetches it once.
uint64_t S51Reads(const std::string& statistic) {
    static const boost::regex reads(R"(reads=\s*(\d+))");
    boost::smatch m;
    return boost::regex_search(statistic, m, reads) ? std::stoull(m[1].str()) : UINT64_MAX;
}

// profile's main and step fit the device's four hardware breakpoints; the
// calls in the log are those ucsim sees executed on the same program, and
// those step counts itself.
TEST_F(VireoRun, FunctionProfilingCountsTheCallsTheProgramMakes) {
    if (kS51.empty() || !fs::exists(kS51)) GTEST_SKIP() << "s51 (ucsim) not found";
    PROGRAM_OR_SKIP(program, "profile");
    const std::string log = (dir_ / "prof.log").string();
    // The program ends in a loop for ever, a few thousand instructions in:
    // the instruction budget ends the run there.
    const Output r =
        Vireo({"--function-profiling", log, "--max-instructions", "100000", "--dump", "IDATA:step_calls:1", program});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    ASSERT_EQ(r.stops.size(), 1u) << r.out;
    EXPECT_EQ(r.stops[0].function, "main");
    const int selfCounted = r.Byte("IDATA", Symbol("step_calls"));
    EXPECT_EQ(selfCounted, 10);

    std::string error;
    const auto rows = ParseProfile(ReadFile(log), error);
    ASSERT_TRUE(error.empty()) << error << "\n" << ReadFile(log);
    ASSERT_EQ(rows.size(), 3u) << ReadFile(log);
    ASSERT_TRUE(rows.count("main") && rows.count("step") && rows.count("<Other>")) << ReadFile(log);
    const ProfileRow &main = rows.at("main"), &step = rows.at("step"), &other = rows.at("<Other>");

    char stop[16], stepAt[16], mainAt[16];
    std::snprintf(stop, sizeof stop, "0x%x", r.stops[0].address);
    std::snprintf(stepAt, sizeof stepAt, "0x%x", Symbol("step"));
    std::snprintf(mainAt, sizeof mainAt, "0x%x", Symbol("main"));
    const auto theirs = RunS51(dir_, {"file \"" + program + "\"", std::string("break ") + stop, "run",
                                      std::string("statistic rom ") + stepAt + " " + stepAt,
                                      std::string("statistic rom ") + mainAt + " " + mainAt});
    EXPECT_EQ(step.calls, S51Reads(theirs[3])) << theirs[3];
    EXPECT_EQ(main.calls, S51Reads(theirs[4])) << theirs[4];
    EXPECT_EQ(step.calls, static_cast<uint64_t>(selfCounted));
    EXPECT_EQ(main.calls, 1u);

    // Who called whom, and the cycles: step's calls are main's, and what
    // main saw step take is step's own time.
    EXPECT_EQ(other.calls, 0u);
    EXPECT_EQ(other.callees, (std::map<std::string, std::pair<uint64_t, uint64_t>>{{"main", {1, 0}}}))
        << "main never returns";
    ASSERT_EQ(main.callees.size(), 1u);
    EXPECT_EQ(main.callees.at("step").first, step.calls);
    EXPECT_EQ(main.callees.at("step").second, step.flat);
    EXPECT_TRUE(step.callees.empty());
    EXPECT_GT(step.flat, 0u) << "the cycles are counted";
    EXPECT_EQ(step.acc, step.flat);
    EXPECT_EQ(main.acc, main.flat + step.flat);
    // Every cycle counted belongs to one function: the percentages are of
    // the flat times' sum.
    const uint64_t total = other.flat + main.flat + step.flat;
    for (const auto& [name, row] : rows) {
        EXPECT_EQ(row.flatPercent, Percent(row.flat, total)) << name;
        EXPECT_EQ(row.accPercent, Percent(row.acc, total)) << name;
    }
}

// The driver writes the log as the session ends and can only warn then: a
// log that cannot be written fails the run, before it when the place is
// wrong, after it when the writing failed.
TEST_F(VireoRun, AProfilingLogThatCannotBeWrittenFailsTheRun) {
    PROGRAM_OR_SKIP(program, "profile");
    const struct {
        std::string log;
        const char* error;
        bool runs;
    } cases[] = {
        {(dir_ / "missing" / "prof.log").string(), ": cannot write the profiling log", false},
        {dir_.string(), ": cannot write the profiling log", false},
        // Refused as the driver's own option with an empty name is; before,
        // the run went on without profiling and exited 0.
        {"", ": cannot write the profiling log", false},
        {"/dev/full", ": the profiling log could not be written", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        const Output r = Vireo({"--function-profiling", c.log, "--max-instructions", "100000", program});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("vireo-run: --function-profiling " + c.log + c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.stops.size(), c.runs ? 1u : 0u) << r.out;
    }
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// profile3's main calls f 5 times and g 7 times: the entries of the three
// and main's return into the startup code take the device's four hardware
// breakpoints, and neither f's nor g's return finds one. The log keeps its
// format and shows what was counted; the debug log says, once for each,
// that their calls stopped being counted and why, and the run fails naming
// them. Before, the log said f 0 and g 0 and the run exited 0.
TEST_F(VireoRun, FunctionProfilingThatLosesCallsFailsTheRun) {
    PROGRAM_OR_SKIP(program, "profile3");
    const std::string log = (dir_ / "prof.log").string();
    const Output r = Vireo({"--function-profiling", log, "--max-instructions", "100000", "--dump",
                            "IDATA:f_calls:1", "--dump", "IDATA:g_calls:1", program});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.stops.size(), 1u) << r.out;
    EXPECT_EQ(r.Byte("IDATA", Symbol("f_calls")), 5) << "the program made its calls";
    EXPECT_EQ(r.Byte("IDATA", Symbol("g_calls")), 7);
    for (const char* f : {"f", "g"}) {
        const std::string line = std::string("[log] warning: Function profiling no longer counts the calls of ") + f +
                                 ": no hardware breakpoint is left for its return (all 4 of the device are in use).\n";
        const size_t at = r.err.find(line);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << "once: " << r.err;
    }
    EXPECT_NE(r.err.find("vireo-run: --function-profiling " + log +
                         ": the calls of f, g stopped being counted during the run, and the log shows too few: no "
                         "hardware breakpoint is left for its return (all 4 of the device are in use)\n"),
              std::string::npos)
        << r.err;
    std::string error;
    const auto rows = ParseProfile(ReadFile(log), error);
    ASSERT_TRUE(error.empty()) << error << "\n" << ReadFile(log);
    ASSERT_TRUE(rows.count("main") && rows.count("f") && rows.count("g")) << ReadFile(log);
    EXPECT_EQ(rows.at("main").calls, 1u);
    EXPECT_EQ(rows.at("f").calls, 0u);
}

// The kernel keeps only the latest lines of the debug log (16,384 of them,
// at most 4 MB of text). Calls whose counting was lost before that much more
// was logged fail the run all the same: here a log breakpoint in main's
// final loop, which also takes the unit main's return would have had,
// writes long lines after the losses. Before, the run exited 0.
TEST_F(VireoRun, LostProfiledCallsAreFoundHoweverMuchIsLoggedAfterThem) {
    PROGRAM_OR_SKIP(program, "profile3");
    const std::string log = (dir_ / "prof.log").string();
    // The program is in its final loop when the budget ends it.
    const Output plain = Vireo({"--function-profiling", log, "--max-instructions", "1000", program});
    ASSERT_EQ(plain.stops.size(), 1u) << plain.out;
    char loop[32];
    std::snprintf(loop, sizeof loop, "CODE:0x%04X", plain.stops[0].address);
    const std::string message(60000, 'x');
    const Output r = Vireo({"--function-profiling", log, "--log-break", std::string(loop) + ":" + message,
                            "--max-instructions", "1000", program});
    ASSERT_GT(LogBreakLines(r.err).size() * message.size(), size_t{4} << 20) << "more than the kernel keeps";
    // The error stream but the log breakpoint's lines.
    std::string said;
    std::istringstream err(r.err);
    for (std::string line; std::getline(err, line);)
        if (line.rfind("[log] [", 0) != 0) said += line + "\n";
    EXPECT_EQ(r.status, 1) << said;
    EXPECT_NE(said.find("vireo-run: --function-profiling " + log +
                        ": the calls of main, f, g stopped being counted during the run, and the log shows too "
                        "few: no hardware breakpoint is left for its return (all 4 of the device are in use)\n"),
              std::string::npos)
        << said;
}

// calls has six functions: their entries alone need more than the device's
// four hardware breakpoints. The driver's warning is followed by its cause,
// and the run does not start: it would profile nothing. The cause says how
// many the device has; before, it said all four were in use, where no
// breakpoint but the profiling's own entries held them.
TEST_F(VireoRun, FunctionProfilingThatCannotBeEnabledSaysWhy) {
    PROGRAM_OR_SKIP(calls, "calls");
    const std::string log = (dir_ / "prof.log").string();
    const Output r = Vireo({"--function-profiling", log, "--until", "done", calls});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    const std::string cause =
        "Function profiling needs a hardware breakpoint at the entry of each of the program's 6 functions; the "
        "device has 4.";
    EXPECT_NE(r.err.find("[log] warning: Cannot enable function profiling for the default source.\n"
                         "[log] warning: " + cause + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("vireo-run: --function-profiling " + log + ": the driver cannot profile this program: " +
                         cause + "\n"),
              std::string::npos)
        << r.err;
}

// The driver ignores the option in GUI mode: no log, no word, exit 0. The
// host refuses the two together before anything runs.
TEST_F(VireoRun, FunctionProfilingIsRefusedInGuiMode) {
    PROGRAM_OR_SKIP(program, "profile");
    const std::string log = (dir_ / "prof.log").string();
    const Output r = Vireo({"--gui", "--function-profiling", log, "--max-instructions", "100000", program});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vireo-run: --function-profiling " + log +
                         ": the driver profiles only in command-line mode; with --gui it writes no log\n");
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(fs::exists(log));
}

// The driver's own option among the DRIVER-OPTIONs profiles as the host's
// --function-profiling does: the host gives the driver the device's cycles
// and the call frames either way, and the two logs are the same. Before,
// the driver lost every call for want of the caller's resume location and
// wrote a log of zeros, and the run exited 0.
TEST_F(VireoRun, TheDriversProfilingOptionCountsAsTheHostsDoes) {
    PROGRAM_OR_SKIP(program, "profile");
    const std::string hosts = (dir_ / "host.log").string(), drivers = (dir_ / "driver.log").string();
    const Output byHost = Vireo({"--function-profiling", hosts, "--max-instructions", "100000", program});
    const Output byDriver = Vireo({"--max-instructions", "100000", program, "--function_profiling", drivers});
    for (const Output* r : {&byHost, &byDriver}) {
        EXPECT_EQ(r->status, 0) << r->err;
        EXPECT_EQ(r->err.find("warning"), std::string::npos) << r->err;
    }
    EXPECT_EQ(byDriver.out, byHost.out);
    std::string error;
    const auto rows = ParseProfile(ReadFile(drivers), error);
    ASSERT_TRUE(error.empty()) << error << "\n" << ReadFile(drivers);
    ASSERT_TRUE(rows.count("main") && rows.count("step")) << ReadFile(drivers);
    EXPECT_EQ(rows.at("main").calls, 1u);
    EXPECT_EQ(rows.at("step").calls, 10u);
    EXPECT_GT(rows.at("step").flat, 0u);
    EXPECT_EQ(ReadFile(drivers), ReadFile(hosts));
}

// And every check of --function-profiling holds for it, with its exit
// status, the message naming the option as it was given.
TEST_F(VireoRun, TheDriversProfilingOptionFailsAsTheHostsDoes) {
    PROGRAM_OR_SKIP(profile, "profile");
    PROGRAM_OR_SKIP(profile3, "profile3");
    PROGRAM_OR_SKIP(calls, "calls");
    const std::string log = (dir_ / "prof.log").string(), missing = (dir_ / "missing" / "prof.log").string();
    const struct {
        Args before;
        std::string program, log;
        std::string error;
        size_t stops;
    } cases[] = {
        {{}, profile3, log,
         ": the calls of f, g stopped being counted during the run, and the log shows too few: no hardware "
         "breakpoint is left for its return (all 4 of the device are in use)\n",
         1},
        {{}, profile, missing, ": cannot write the profiling log\n", 0},
        {{}, profile, "", ": cannot write the profiling log\n", 0},
        {{}, profile, "/dev/full", ": the profiling log could not be written\n", 1},
        {{}, calls, log,
         ": the driver cannot profile this program: Function profiling needs a hardware breakpoint at the entry of "
         "each of the program's 6 functions; the device has 4.\n",
         0},
        {{"--gui"}, profile, log, ": the driver profiles only in command-line mode; with --gui it writes no log\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + " " + c.log);
        Args args = c.before;
        args.insert(args.end(), {"--max-instructions", "100000", c.program, "--function_profiling", c.log});
        const Output r = Vireo(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("vireo-run: --function_profiling " + c.log + c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.stops.size(), c.stops) << r.out;
    }
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// A command line that is refused writes no profiling log: none is left
// behind, and one that was there keeps what it held. The driver arms its log
// with the option before it refuses a later one; before, it wrote the log's
// header at the session's end. The option joined to its file by "=" is not
// the driver's: the host refuses it, naming the two words.
TEST_F(VireoRun, ARefusedCommandLineWritesNoProfilingLog) {
    PROGRAM_OR_SKIP(program, "profile");
    const std::string a = (dir_ / "a.log").string(), b = (dir_ / "b.log").string();
    const std::string twice = "Fatal error: The option --function_profiling defined more than once";
    const std::string refused = "vireo-run: the driver options failed (driver status -4)\n";
    const struct {
        Args before, after;
        int status;
        std::vector<std::string> said;
    } cases[] = {
        {{}, {"--function_profiling", a, "--function_profiling", b}, 1, {twice, refused}},
        {{"--function-profiling", a}, {"--function_profiling", b}, 1, {twice, refused}},
        {{"--function-profiling", a}, {"--function_profiling", a}, 1, {twice, refused}},
        {{}, {"--function_profiling", a, "--proc_core", "tinier"}, 1,
         {"Fatal error: Option: '--proc_core N', N is an unknown core", refused}},
        {{}, {"--function_profiling=" + a}, 2,
         {"vireo-run: --function_profiling=" + a +
          ": the driver takes the option and its file as two words, --function_profiling " + a +
          " (see vireo-run --help)\n"}},
    };
    for (const bool existed : {false, true}) {
        for (const auto& c : cases) {
            Args args = c.before;
            args.insert(args.end(), {"--max-instructions", "100000", program});
            args.insert(args.end(), c.after.begin(), c.after.end());
            SCOPED_TRACE(::testing::PrintToString(args) + (existed ? " over a log" : ""));
            for (const std::string& log : {a, b}) {
                fs::remove(log);
                if (existed) std::ofstream(log) << "an earlier log\n";
            }
            const Output r = Vireo(args);
            EXPECT_EQ(r.status, c.status);
            for (const std::string& line : c.said) EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty()) << r.out;
            for (const std::string& log : {a, b}) {
                EXPECT_EQ(fs::exists(log), existed) << log;
                if (existed) {
                    EXPECT_EQ(ReadFile(log), "an earlier log\n") << log;
                }
            }
        }
    }
}

// --menu: the driver's menu item chosen after the run, in GUI mode; the
// usage dialog it opens shows the hardware breakpoints the run left set.
TEST_F(VireoRun, TheBreakpointUsageMenuItemShowsTheHardwareInUse) {
    PROGRAM_OR_SKIP(calls, "calls");
    const Output r = Vireo({"--gui", "--break", "twice", "--max-stops", "1", "--menu", "&Breakpoint Usage...", calls});
    EXPECT_EQ(r.status, 0) << r.err;
    // The stop line writes the address as the usage dialog does.
    EXPECT_EQ(r.out,
              "stop 1 at CODE:0x009F twice calls.c:9 (breakpoint)\n"
              "=== Breakpoint Usage ===\n"
              "  tree:\n"
              "    CODE:0x009F          [Fetch           ] Hardware breakpoint\n"
              "      Code @ twice\n");
    const Output plain = Vireo({"--gui", "--menu", "Breakpoint Usage...", "--max-instructions", "10", calls});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("=== Breakpoint Usage ===\n  tree:\n"), std::string::npos) << plain.out;
}

// The refusal lists the items there are and whether each can be chosen now.
TEST_F(VireoRun, MenuItemsThatCannotBeChosen) {
    PROGRAM_OR_SKIP(calls, "calls");
    const Output none = Vireo({"--gui", "--menu", "&Nothing", "--max-instructions", "10", calls});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("vireo-run: the driver's menus have no item &Nothing; they have: Silabs Emulator > "
                            "Breakpoint Usage... (enabled), Breakpoints (enabled)\n"),
              std::string::npos)
        << none.err;
    const Output cli = Vireo({"--menu", "&Breakpoint Usage...", calls});
    EXPECT_EQ(cli.status, 2);
    EXPECT_NE(cli.err.find("--menu needs --gui"), std::string::npos) << cli.err;
}

// The View menu's item opens the Breakpoints window: it is printed as
// --show prints it. Before, nothing was printed.
TEST_F(VireoRun, AMenuItemThatOpensAWindowPrintsIt) {
    PROGRAM_OR_SKIP(calls, "calls");
    const Output shown = Vireo({"--gui", "--break", "twice", "--max-stops", "1", "--show", "Breakpoints", calls});
    const Output chosen = Vireo({"--gui", "--break", "twice", "--max-stops", "1", "--menu", "Breakpoints", calls});
    ASSERT_EQ(shown.status, 0) << shown.err;
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_NE(chosen.out.find("=== Breakpoints ===\n    [x] => Code @ twice\n  context menu:\n"), std::string::npos)
        << chosen.out;
    EXPECT_EQ(chosen.out, shown.out);
}

}  // namespace
