// The substitute kernel's debug-file loader: SDCC programs (.ihx with the
// .cdb beside it), our run-time model file, and what it does with bad input.
#include "platform/kernel/debug_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_abi/dk_abi_data.h"
#include "kernel_client/dk_kernel.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/process_reset.h"

namespace {

namespace fs = std::filesystem;
using vkernel::DebugFile;
using vkernel::KLine;
using vkernel::KSymbol;
using vkernel::LoadReport;

const std::string kExamples = EXAMPLES_DIR;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const KSymbol* Find(const DebugFile& f, const std::string& qualified) {
    for (const KSymbol* s : f.Symbols())
        if (s->qualified == qualified) return s;
    return nullptr;
}

// "FILE:LINE" of the code at the address, or "none".
std::string CodeLineAt(const DebugFile& f, uint64_t address) {
    const KLine* l = f.LineAt(address);
    return l ? l->file + ":" + std::to_string(l->line) : "none";
}

class DebugFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ResetKernelProcess()); }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
    static bool Built(const std::string& name) { return fs::exists(kExamples + "/" + name + ".cdb"); }
    // A scratch directory of this test, removed afterwards.
    fs::path Scratch() {
        if (scratch_.empty()) {
            scratch_ = fs::temp_directory_path() /
                       ("vireo_cdb_" + std::to_string(::getpid()) + "_" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
            fs::create_directories(scratch_);
        }
        return scratch_;
    }
    void TearDown() override {
        if (!scratch_.empty()) fs::remove_all(scratch_);
    }
    fs::path scratch_;
};

#define SKIP_UNLESS_BUILT(name) \
    if (!Built(name)) GTEST_SKIP() << "the SDCC examples are not built"

class Examples : public DebugFiles, public ::testing::WithParamInterface<const char*> {};

TEST_P(Examples, LoadWithoutProblems) {
    SKIP_UNLESS_BUILT(GetParam());
    // Any of the program's files names it.
    for (const char* ext : {".ihx", ".cdb", ""}) {
        SCOPED_TRACE(ext);
        LoadReport r = vkernel::LoadProgram(kExamples + "/" + GetParam() + ext);
        ASSERT_TRUE(r.ok()) << r.problems.front();
        const DebugFile& f = vkernel::Program();
        EXPECT_TRUE(f.Loaded());
        EXPECT_FALSE(f.Image().empty());
        EXPECT_FALSE(f.Lines().empty());
        int functions = 0;
        for (const KSymbol* s : f.Symbols()) {
            if (s->kind != kDkFunctionSymbol) continue;
            ++functions;
            SCOPED_TRACE(s->qualified);
            EXPECT_TRUE(s->hasLocation && s->hasEnd);
            EXPECT_GE(s->end, s->address);
            EXPECT_EQ(f.FunctionAt(s->address), s);
        }
        EXPECT_GT(functions, 1);
        ASSERT_NE(Find(f, "done"), nullptr);
    }
    EXPECT_TRUE(k().LogLines().empty()) << "nothing to report";
}

INSTANTIATE_TEST_SUITE_P(Sdcc, Examples, ::testing::Values("arith", "calls", "memory", "cpubound", "banked"));

TEST_F(DebugFiles, SymbolsOfAnExample) {
    SKIP_UNLESS_BUILT("memory");
    ASSERT_TRUE(vkernel::LoadProgram(kExamples + "/memory.ihx").ok());
    const DebugFile& f = vkernel::Program();
    struct Case {
        const char* name;
        int kind, zone;
        uint64_t address;
        const char* type;
        int size;
    } cases[] = {
        {"d_counter", kDkCVariableSymbol, 0, 0x08, "unsigned char", 1},
        {"d_sum", kDkCVariableSymbol, 0, 0x09, "unsigned int", 2},
        {"i_table", kDkCVariableSymbol, 0, 0x11, "unsigned char[16]", 16},
        {"x_table", kDkCVariableSymbol, 1, 0x26, "unsigned int[8]", 16},
        {"p_bytes", kDkCVariableSymbol, 1, 0x01, "unsigned char[4]", 4},
        {"c_squares", kDkCVariableSymbol, 3, 0x186, "unsigned char[8]", 8},
        {"main::k", kDkCVariableSymbol, 0, 0x0B, "unsigned char", 1},
        {"main", kDkFunctionSymbol, 3, 0xA6, "void ()", 191},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KSymbol* s = Find(f, c.name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind, c.kind);
        EXPECT_TRUE(s->hasLocation);
        EXPECT_EQ(s->zone, c.zone);
        EXPECT_EQ(s->address, c.address);
        ASSERT_NE(s->type, nullptr);
        EXPECT_EQ(s->type->name, c.type);
        EXPECT_EQ(s->StorageSize(), c.size);
        EXPECT_EQ(s->module, "memory");
    }
    const KSymbol* init = Find(f, "memory::__xinit_x_table");
    ASSERT_NE(init, nullptr);
    EXPECT_TRUE(init->generated) << "compiler-made copies are flagged";
}

TEST_F(DebugFiles, LineTable) {
    SKIP_UNLESS_BUILT("arith");
    ASSERT_TRUE(vkernel::LoadProgram(kExamples + "/arith.ihx").ok());
    const DebugFile& f = vkernel::Program();
    EXPECT_EQ(f.AddressesOf("arith.c", 8), std::vector<uint64_t>{0x64});
    EXPECT_EQ(f.AddressesOf(kExamples + "/../../examples/src/arith.c", 8), std::vector<uint64_t>{0x64});
    EXPECT_EQ(f.AddressesOf("C:\\work\\arith.c", 8), std::vector<uint64_t>{0x64});
    EXPECT_TRUE(f.AddressesOf("rith.c", 8).empty()) << "only whole file names match";
    EXPECT_TRUE(f.AddressesOf("arith.c", 2).empty()) << "a line without code";

    struct Case {
        uint64_t address;
        int line;  // 0: no line
    } cases[] = {{0x62, 7}, {0x63, 7}, {0x64, 8}, {0x8A, 8}, {0x8B, 9}, {0x10, 0}, {0x5000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const KLine* l = f.LineAt(c.address);
        if (!c.line) {
            EXPECT_EQ(l, nullptr);
            continue;
        }
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->line, c.line);
        EXPECT_EQ(l->file, "arith.c");
    }
    const KLine* eight = f.LineAt(0x64);
    ASSERT_NE(eight, nullptr);
    EXPECT_EQ(eight->level, "1_0");
    EXPECT_EQ(eight->block, 2);
    uint64_t first = 0, last = 0;
    ASSERT_TRUE(f.LineRange(*eight, first, last));
    EXPECT_EQ(first, 0x64u);
    EXPECT_EQ(last, 0x8Au);
    EXPECT_EQ(f.LinesAt(0x64).size(), 1u);
    EXPECT_EQ(Find(f, "classify")->line, 7);
}

// Where several C lines start at one address, the earlier ones (a function's
// opening line, a declaration) have no code of their own: the code there is
// the last line's, whatever order the records come in. A function's own
// line stays its opening line. The way from a line to its address is the
// same for all of them.
TEST_F(DebugFiles, OfLinesThatStartTogetherTheCodeIsTheLastLines) {
    DebugFile f;
    LoadReport r;
    // f's lines come in source order, g's the other way round (as SDCC's
    // linker may write them).
    f.ReadCdb("M:m\n"
              "F:G$f$0_0$0({2}DF,SV:S),C,0,0,0,0,0\nF:G$g$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
              "L:C$m.c$3$1_0$1:10\nL:C$m.c$5$2_0$1:10\nL:G$f$0$0:10\nL:C$m.c$6$1_0$1:18\nL:XG$f$0$0:1F\n"
              "L:C$m.c$12$5_0$2:20\nL:C$m.c$10$0_0$2:20\nL:G$g$0$0:20\nL:C$m.c$13$1_0$2:28\nL:XG$g$0$0:2F\n",
              "m.cdb", r);
    ASSERT_TRUE(r.problems.empty()) << r.problems.front();
    const struct {
        uint64_t address;
        int line;
    } cases[] = {{0x10, 5}, {0x17, 5}, {0x18, 6}, {0x1F, 6}, {0x20, 12}, {0x27, 12}, {0x28, 13}, {0x2F, 13}};
    for (const auto& c : cases) EXPECT_EQ(CodeLineAt(f, c.address), "m.c:" + std::to_string(c.line)) << c.address;
    EXPECT_EQ(Find(f, "f")->line, 3);
    EXPECT_EQ(Find(f, "g")->line, 10);
    for (int line : {3, 5}) EXPECT_EQ(f.AddressesOf("m.c", line), std::vector<uint64_t>{0x10}) << line;
    for (int line : {10, 12}) EXPECT_EQ(f.AddressesOf("m.c", line), std::vector<uint64_t>{0x20}) << line;
    EXPECT_EQ(f.LinesAt(0x10).size(), 2u);

    // profile.c: main's opening line 12 and the loop of line 14 both start
    // at main's entry; the loop's code runs on to line 15's.
    SKIP_UNLESS_BUILT("profile");
    ASSERT_TRUE(vkernel::LoadProgram(kExamples + "/profile.ihx").ok());
    const DebugFile& profile = vkernel::Program();
    const uint64_t main = Find(profile, "main")->address;
    ASSERT_EQ(profile.AddressesOf("profile.c", 12), std::vector<uint64_t>{main});
    ASSERT_EQ(profile.AddressesOf("profile.c", 14), std::vector<uint64_t>{main});
    const uint64_t fifteen = profile.AddressesOf("profile.c", 15).at(0);
    const struct {
        uint64_t address;
        int line;
    } inProfile[] = {{main, 14}, {0x8C, 14}, {fifteen - 1, 14}, {fifteen, 15}, {Find(profile, "step")->address, 7}};
    for (const auto& c : inProfile)
        EXPECT_EQ(CodeLineAt(profile, c.address), "profile.c:" + std::to_string(c.line)) << c.address;
    EXPECT_EQ(Find(profile, "main")->line, 12);
}

// A lower line takes the code from a higher one that starts with it only as
// a for loop's head does from the label SDCC marks with the line after the
// loop: the loop's body, with code of its own, lies between the two, and the
// label is nested at least as deep. SDCC's listings of real programs are the
// oracle of ListingLines; these records pin each condition on its own.
TEST_F(DebugFiles, ALoopsHeadTakesTheCodeFromTheLabelAfterTheLoop) {
    DebugFile f;
    LoadReport r;
    f.ReadCdb("M:m\n"
              "F:G$f$0_0$0({2}DF,SV:S),C,0,0,0,0,0\nF:G$g$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
              "F:G$h$0_0$0({2}DF,SV:S),C,0,0,0,0,0\nF:G$k$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
              // f: a loop from line 5 to 8; its step at 0x1A, after the label of line 9.
              "L:G$f$0$0:10\nL:C$m.c$3$0_0$1:10\nL:C$m.c$5$3_0$2:10\nL:C$m.c$6$3_0$2:14\n"
              "L:C$m.c$7$4_0$3:16\nL:C$m.c$9$3_0$2:1A\nL:C$m.c$5$2_0$1:1A\nL:C$m.c$10$1_0$1:1C\nL:XG$f$0$0:1F\n"
              // g: the loop's own record without code (nested deeper than the
              // line after the loop), then the line after the loop.
              "L:G$g$0$0:20\nL:C$m.c$20$0_0$4:20\nL:C$m.c$21$4_0$5:22\nL:C$m.c$22$5_0$6:24\n"
              "L:C$m.c$21$4_0$7:26\nL:C$m.c$25$2_0$4:26\nL:XG$g$0$0:2F\n"
              // h: at the entry a line between the opening line and the next
              // has code further on; the opening line still has none.
              "L:G$h$0$0:30\nL:C$m.c$30$0_0$8:30\nL:C$m.c$34$1_0$8:30\nL:C$m.c$32$1_0$8:34\nL:XG$h$0$0:3F\n"
              // k: lines of two files together keep to the highest; so do
              // lines with no code between them, however nested.
              "L:G$k$0$0:40\nL:C$m.c$40$0_0$9:40\nL:C$m.c$44$1_0$9:42\nL:C$m.h$2$1_0$9:44\nL:C$m.c$42$1_0$9:44\n"
              "L:C$m.c$46$1_0$9:46\nL:C$m.c$47$1_0$9:48\nL:C$m.c$48$2_0$10:48\nL:C$m.h$5$1_0$9:4A\nL:XG$k$0$0:4F\n",
              "m.cdb", r);
    ASSERT_TRUE(r.problems.empty()) << r.problems.front();
    const struct {
        uint64_t address;
        const char* line;
    } cases[] = {
        {0x10, "m.c:5"},  {0x19, "m.c:7"},  {0x1A, "m.c:5"},  {0x1B, "m.c:5"},  {0x1C, "m.c:10"}, {0x22, "m.c:21"},
        {0x26, "m.c:25"}, {0x30, "m.c:34"}, {0x34, "m.c:32"}, {0x44, "m.c:42"}, {0x48, "m.c:48"}, {0x4A, "m.h:5"},
    };
    for (const auto& c : cases) EXPECT_EQ(CodeLineAt(f, c.address), c.line) << c.address;
    EXPECT_EQ(f.LineStartingAt(0x1A)->line, 5);
    EXPECT_EQ(Find(f, "f")->line, 3);
    EXPECT_EQ(Find(f, "h")->line, 30);
}

// A function with no line record at its entry takes the lowest line up to
// its end; an end below the start, or at the top of the address space, is
// read as it stands without reaching past the records.
TEST_F(DebugFiles, AFunctionWithoutARecordAtItsEntryTakesOneUpToItsEnd) {
    const struct {
        const char* end;
        int line;
    } cases[] = {{"1F", 7}, {"5", 0}, {"FFFFFFFFFFFFFFFF", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        DebugFile f;
        LoadReport r;
        f.ReadCdb(std::string("M:m\nF:G$f$0_0$0({2}DF,SV:S),C,0,0,0,0,0\nL:G$f$0$0:10\nL:XG$f$0$0:") + c.end +
                      "\nL:C$m.c$8$1_0$1:12\nL:C$m.c$7$1_0$1:14\nL:C$m.c$2$1_0$1:30\n",
                  "m.cdb", r);
        ASSERT_TRUE(r.problems.empty()) << r.problems.front();
        EXPECT_EQ(Find(f, "f")->line, c.line);
    }
}

TEST_F(DebugFiles, ModelFileGivesAttributesAndLinkerSymbols) {
    SKIP_UNLESS_BUILT("calls");
    for (const char* ext : {".ihx", ".cdb"}) fs::copy_file(kExamples + "/calls" + ext, Scratch() / (std::string("calls") + ext));
    std::ofstream(Scratch() / "calls.rtm") << "# run-time model of calls\n"
                                              "[attributes]\n"
                                              "__core = plain\n"
                                              "__rt_version=1\n"
                                              "__extended_stack =\n"
                                              "[symbols]\n"
                                              "?DPS = SFR:0x86   # data-pointer select\n"
                                              "__program_start = CODE:0\n"
                                              "_NR_OF_VIRTUAL_REGISTERS = 8\n"
                                              "?BAD = NOWHERE:1\n"
                                              "?WORSE = 12x\n"
                                              "just words\n"
                                              "[other]\n"
                                              "a = b\n";
    LoadReport r = vkernel::LoadProgram((Scratch() / "calls.ihx").string());
    ASSERT_EQ(r.problems.size(), 5u);
    EXPECT_NE(r.problems[0].find("calls.rtm:10: bad symbol location"), std::string::npos) << r.problems[0];
    EXPECT_NE(r.problems[1].find("calls.rtm:11: bad symbol value"), std::string::npos) << r.problems[1];
    EXPECT_NE(r.problems[2].find("calls.rtm:12: not a key = value line"), std::string::npos) << r.problems[2];
    EXPECT_NE(r.problems[3].find("calls.rtm:13: unknown section"), std::string::npos) << r.problems[3];
    EXPECT_NE(r.problems[4].find("calls.rtm:14: line outside a section"), std::string::npos) << r.problems[4];
    ASSERT_EQ(k().LogLines().size(), 5u) << "each problem is logged";
    EXPECT_EQ(k().LogLines()[0].severity, 2);

    const DebugFile& f = vkernel::Program();
    auto named = DkSlot<char* (*)(const char*)>(k().Table(), DkKernelFunctions_1::kGetNamedValueText);
    EXPECT_STREQ(named("__core"), "plain");
    EXPECT_STREQ(named("__rt_version"), "1");
    EXPECT_STREQ(named("__extended_stack"), "");
    EXPECT_EQ(named("__dptr_size"), nullptr);
    EXPECT_EQ(named(nullptr), nullptr);

    struct Case {
        const char* name;
        int kind, zone;
        uint64_t address;
    } cases[] = {
        {"?DPS", kDkAsmVariableSymbol, 2, 0x86},
        {"__program_start", kDkAsmLabelSymbol, 3, 0},
        {"_NR_OF_VIRTUAL_REGISTERS", kDkAsmConstantSymbol, 3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KSymbol* s = Find(f, c.name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind, c.kind);
        EXPECT_EQ(s->zone, c.zone);
        EXPECT_EQ(s->address, c.address);
    }
    EXPECT_EQ(Find(f, "?BAD"), nullptr);

    // Tests may add what the file would give.
    vkernel::Program().SetAttribute("__dptr_size", "24");
    vkernel::Program().AddExtraSymbol("?DPX", 2, 0x93);
    EXPECT_STREQ(named("__dptr_size"), "24");
    EXPECT_EQ(Find(f, "?DPX")->zone, 2);

    // A new load replaces everything.
    ASSERT_TRUE(vkernel::LoadProgram(kExamples + "/calls.ihx").ok());
    EXPECT_EQ(named("__core"), nullptr);
    EXPECT_EQ(Find(f, "?DPS"), nullptr);
}

TEST_F(DebugFiles, MissingFilesAreReported) {
    LoadReport r = vkernel::LoadProgram((fs::temp_directory_path() / "vireo_no_such_program.ihx").string());
    ASSERT_EQ(r.problems.size(), 2u);
    EXPECT_NE(r.problems[0].find("vireo_no_such_program.cdb: cannot be read"), std::string::npos);
    EXPECT_NE(r.problems[1].find("vireo_no_such_program.ihx: cannot be read"), std::string::npos);
    EXPECT_EQ(r.imageProblems, std::vector<std::string>{r.problems[1]}) << "no code";
    EXPECT_TRUE(vkernel::Program().Symbols().empty());
}

// Bad records among good ones: each bad one is reported with its line, the
// good ones load.
TEST_F(DebugFiles, MalformedRecordsAreReportedTheRestLoads) {
    struct Case {
        const char* line;
        const char* problem;
    } cases[] = {
        {"garbage", "not a debug record"},
        {"S", "not a debug record"},
        {"Q:whatever", "unknown record type 'Q'"},
        {"M: ", "module without a name"},
        {"S:G$x$0_0$0", "no type chain"},
        {"S:G$x$0_0$0({1}SC:U", "no type chain"},
        {"S:G$x$0_0({1}SC:U),E,0,0", "bad symbol name"},
        {"S:Q$x$0_0$0({1}SC:U),E,0,0", "unknown scope 'Q'"},
        {"S:F$x$0_0$0({1}SC:U),E,0,0", "scope without its module or function"},
        {"S:G$x$$0({1}SC:U),E,0,0", "bad level or block"},
        {"S:G$x$0_0$z({1}SC:U),E,0,0", "bad level or block"},
        {"S:S$x$0_0$0({1}SC:U),E,0,0", "member record outside a structure"},
        {"S:G$x$0_0$0(SC:U),E,0,0", "bad type chain"},
        {"S:G$x$0_0$0({a}SC:U),E,0,0", "bad type size"},
        {"S:G$x$0_0$0({1}SC:Q),E,0,0", "bad sign"},
        {"S:G$x$0_0$0({1}SQ:U),E,0,0", "unknown type 'SQ'"},
        {"S:G$x$0_0$0({1}DQ,SC:U),E,0,0", "unknown declarator 'DQ'"},
        {"S:G$x$0_0$0({1}DA0d,SC:U),E,0,0", "bad array declarator"},
        {"S:G$x$0_0$0({4}DA2147483647d,DA2147483647d,SL:S),E,0,0", "array too large"},
        {"S:G$x$0_0$0({4}SB3$70:U),E,0,0", "bad bit-field"},
        {"S:G$x$0_0$0({100}SB0$3:U),E,0,0", "bad bit-field"},
        {"S:G$x$0_0$0({1}SC:U)", "bad fields after the type"},
        {"S:G$x$0_0$0({1}SC:U),e,0,0", "bad fields after the type"},
        {"S:G$x$0_0$0({1}SC:U),E,x,0", "bad stack fields"},
        {"S:G$x$0_0$0({1}SC:U),R,0,0,[r7", "unterminated register list"},
        {"S:G$x$0_0$0({1}SC:U),R,0,0,[r9]", "bad register 'r9'"},
        {"F:G$f$0_0$0({2}DF,SV:S),C,0,0,0,0", "bad fields after the type"},
        {"F:G$f$0_0$0({2}DF,SV:S),C,0,0,0,0,9", "bad function fields"},
        {"T:Fm$t", "bad structure record"},
        {"T:Fm[({0}S:S$a$0_0$0({1}SC:U),Z,0,0)]", "bad structure name"},
        {"T:Fm$t[(x)]", "bad structure member"},
        {"T:Fm$t[({99999999}S:S$a$0_0$0({1}SC:U),Z,0,0)]", "bad member offset"},
        {"T:Fm$t[({0}S:S$a$0_0$0({1}SC:U),Z,0,0]", "bad structure member"},
        {"L:G$x$0_0$0", "bad address"},
        {"L:G$x$0_0$0:zz", "bad address"},
        {"L:C$a.c$x$0_0$1:10", "bad line record"},
        {"L:C$a.c$3:10", "bad line record"},
        {"L:A$a$x:10", "bad line record"},
        {"L:S$x$0_0$0:10", "member in a link record"},
    };
    const std::string good = "M:m\nS:G$kept$0_0$0({2}SI:S),E,0,0\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        k().Reset();
        DebugFile f;
        LoadReport r;
        f.ReadCdb(good + c.line + "\nS:G$after$0_0$0({1}SC:U),F,0,0\nL:G$kept$0_0$0:20\nL:G$after$0_0$0:7\n",
                  "t.cdb", r);
        ASSERT_EQ(r.problems.size(), 1u);
        EXPECT_EQ(r.problems[0].rfind(std::string("t.cdb:3: ") + c.problem + ": ", 0), 0u) << r.problems[0];
        EXPECT_EQ(r.records, 5);
        const KSymbol* kept = Find(f, "kept");
        const KSymbol* after = Find(f, "after");
        ASSERT_TRUE(kept && after);
        EXPECT_EQ(kept->address, 0x20u);
        EXPECT_EQ(after->address, 7u);
        EXPECT_EQ(after->zone, 1);
    }
}

// Every record of every example cut short anywhere: never a crash, and what
// is reported names the record.
TEST_F(DebugFiles, TruncatedRecordsNeverCrash) {
    SKIP_UNLESS_BUILT("arith");
    size_t cuts = 0;
    for (const char* name : {"arith", "calls", "memory", "cpubound", "banked"}) {
        std::istringstream in(ReadText(kExamples + "/" + name + ".cdb"));
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        for (const std::string& l : lines) {
            for (size_t n = 0; n < l.size(); ++n) {
                DebugFile f;
                LoadReport r;
                f.ReadCdb("M:x\n" + l.substr(0, n) + "\n", "cut.cdb", r);
                for (const std::string& p : r.problems) EXPECT_EQ(p.rfind("cut.cdb:2: ", 0), 0u) << p;
                ++cuts;
            }
        }
        // The whole file cut at many places: the records before the cut load.
        const std::string text = ReadText(kExamples + "/" + name + ".cdb");
        for (size_t at = 0; at < text.size(); at += 37) {
            DebugFile f;
            LoadReport r;
            f.ReadCdb(text.substr(0, at), "cut.cdb", r);
            EXPECT_LE(r.problems.size(), 1u) << name << " cut at " << at;
        }
    }
    EXPECT_GT(cuts, 1000u);
}

TEST_F(DebugFiles, HexRecords) {
    struct Case {
        const char* text;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> image;
    } cases[] = {
        {":0300000002000AF1\n:00000001FF\n", {{0, {0x02, 0x00, 0x0A}}}},
        {":020000040001F9\n:01800000AAD5\n:00000001FF\n", {{0x18000, {0xAA}}}},
        {":020000021000EC\n:01001000559A\n:00000001FF\n", {{0x10010, {0x55}}}},
        {"\n\n:01000000AA55\n\r\n:00000001FF", {{0, {0xAA}}}},
        // Records without data, and start addresses, load nothing.
        {":0000000000\n:00010000FF\n:01000000AA55\n:00FFFF0002\n:00000001FF\n", {{0, {0xAA}}}},
        {":0400000300001234B3\n:04000005000000FFF8\n:01000000AA55\n:00000001FF\n", {{0, {0xAA}}}},
        {":00000001FF\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DebugFile f;
        LoadReport r;
        f.ReadHex(c.text, "t.ihx", r);
        EXPECT_TRUE(r.problems.empty()) << r.problems.front();
        EXPECT_TRUE(r.imageProblems.empty());
        ASSERT_EQ(f.Image().size(), c.image.size());
        for (size_t i = 0; i < c.image.size(); ++i) {
            EXPECT_EQ(f.Image()[i].address, c.image[i].first);
            EXPECT_EQ(f.Image()[i].data, c.image[i].second);
        }
    }
}

// A damaged image loads no code at all, and says where and why: the good
// records around the damage must not run with a hole among them.
TEST_F(DebugFiles, ADamagedImageLoadsNothing) {
    const std::string good = ":0300000002000AF1\n";
    struct Case {
        std::string text;
        const char* problem;  // "LINE: reason"
    } cases[] = {
        {good + ":0300000002000AF2\n:00000001FF\n", "2: bad HEX checksum: :0300000002000AF2"},
        {good + "0300000002000AF1\n:00000001FF\n", "2: not a HEX record"},
        {good + ":0300000002000AF\n:00000001FF\n", "2: not a HEX record"},
        {good + ":03000000020\n:00000001FF\n", "2: not a HEX record"},
        {good + ":0400000002000AF1\n:00000001FF\n", "2: bad HEX record length"},
        {good + ":0300000002000A\n:00000001FF\n", "2: bad HEX record length"},
        {good + ":03000000020G0AF1\n:00000001FF\n", "2: bad HEX digits"},
        {good + ":03000000 2000AF1\n:00000001FF\n", "2: bad HEX digits"},
        {good + ":00000007F9\n:00000001FF\n", "2: unknown HEX record type"},
        {good + ":0100000155A9\n", "2: bad end record"},
        {good + ":0100000401FA\n:00000001FF\n", "2: bad extended address record"},
        {good + ":03000002000100FA\n:00000001FF\n", "2: bad extended address record"},
        {good + ":020000030000FB\n:00000001FF\n", "2: bad start address record"},
        {good + ":00000001FF\n:0100000055AA\n", "3: data after the end record"},
        {good, "2: no end record"},
        {good + ":0300030002", "2: bad HEX record length"},
        {"", "1: no end record"},
        // Data that would wrap the 32-bit address round.
        {":02000004FFFFFC\n:10FFF800000102030405060708090A0B0C0D0E0F81\n:00000001FF\n", "2: data beyond 4 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DebugFile f;
        LoadReport r;
        f.ReadHex(c.text, "t.ihx", r);
        ASSERT_EQ(r.imageProblems.size(), 1u) << "the first damage only";
        EXPECT_EQ(r.imageProblems[0].rfind(std::string("t.ihx:") + c.problem, 0), 0u) << r.imageProblems[0];
        EXPECT_EQ(r.problems, r.imageProblems);
        EXPECT_TRUE(f.Image().empty());
    }
}

// The kernel leaves a damaged image to its caller: the log gets only the
// debug records' warnings, and the program has no code.
TEST_F(DebugFiles, LoadingADamagedProgram) {
    const fs::path dir = Scratch();
    std::ofstream(dir / "p.ihx") << ":0300000002000AF1\n:0300000002000AF2\n:00000001FF\n";
    std::ofstream(dir / "p.cdb") << "M:m\nS:G$x$0_0$0({1}SQ:U),E,0,0\n";
    const LoadReport r = vkernel::LoadProgram((dir / "p.ihx").string());
    ASSERT_EQ(r.imageProblems.size(), 1u);
    EXPECT_NE(r.imageProblems[0].find("p.ihx:2: bad HEX checksum"), std::string::npos) << r.imageProblems[0];
    EXPECT_TRUE(vkernel::Program().Image().empty());
    ASSERT_EQ(k().LogLines().size(), 1u);
    EXPECT_EQ(k().LogLines()[0].severity, 2);
    EXPECT_NE(k().LogLines()[0].text.find("p.cdb:2: unknown type 'SQ'"), std::string::npos);
}

// A damaged record is quoted in the problem, which the host prints and the
// log echoes: its control characters and NUL bytes are shown, not sent on.
TEST_F(DebugFiles, ProblemsShowTheControlCharactersOfTheirRecords) {
    using namespace std::string_literals;
    const fs::path dir = Scratch();
    std::ofstream(dir / "p.ihx", std::ios::binary) << ":03000000\x1B[2J\0AF1\n:00000001FF\n"s;
    std::ofstream(dir / "p.cdb", std::ios::binary) << "M:m\n\x1B]0;owned\x07\0:x\nS\x1B:G$x$0_0$0({1}SC:U),E,0,0\n"s;
    const LoadReport r = vkernel::LoadProgram((dir / "p.ihx").string());
    const std::string where = (dir / "p").string();
    EXPECT_EQ(r.imageProblems,
              std::vector<std::string>{where + ".ihx:1: bad HEX digits: :03000000\\x1B[2J\\x00AF1"});
    ASSERT_EQ(r.problems.size(), 3u);
    EXPECT_EQ(r.problems[0], where + ".cdb:2: not a debug record: \\x1B]0;owned\\x07\\x00:x");
    EXPECT_EQ(r.problems[1], where + ".cdb:3: not a debug record: S\\x1B:G$x$0_0$0({1}SC:U),E,0,0");
    // The log gets the same, whole: a NUL no longer ends the line early.
    ASSERT_EQ(k().LogLines().size(), 2u);
    EXPECT_EQ(k().LogLines()[0].text, "debug file: " + r.problems[0]);
    for (const std::string& p : r.problems)
        for (char c : p) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << p;
}

// SDCC gives its bit-sized temporaries a bit-field type of no width: a bit.
TEST_F(DebugFiles, BitSizedTemporariesAreBits) {
    DebugFile f;
    LoadReport r;
    f.ReadCdb("M:m\nF:G$f$0_0$0({2}DF,SB0$0:S),C,0,0,0,0,0\nS:Lm.f$sloc0$0_1$0({1}SB0$0:S),J,0,0\n"
              "S:G$flag$0_0$0({1}SB0$0:U),J,0,0\nL:Lm.f$sloc0$0_1$0:3\nL:G$flag$0_0$0:9\n",
              "t.cdb", r);
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    EXPECT_EQ(r.records, 6);
    const KSymbol* temporary = Find(f, "f::sloc0");
    const KSymbol* flag = Find(f, "flag");
    const KSymbol* function = Find(f, "f");
    ASSERT_TRUE(temporary && flag && function);
    for (const KSymbol* s : {temporary, flag}) {
        EXPECT_EQ(s->type, f.Builtin("__bit")) << s->name;
        EXPECT_EQ(s->StorageSize(), 1);
    }
    EXPECT_EQ(temporary->bit, 3);
    EXPECT_EQ(temporary->address, 0x20u);
    EXPECT_EQ(flag->bit, 1);
    EXPECT_EQ(flag->address, 0x21u);
    EXPECT_EQ(function->type->target, f.Builtin("__bit"));
}

}  // namespace

// Many modules reusing the same static names: each link record, local and
// function line must land on its own module's symbol, however many there are.
TEST_F(DebugFiles, SameStaticNamesInManyModulesResolveToTheirOwnModule) {
    const int kModules = 300;
    std::ostringstream cdb;
    for (int m = 0; m < kModules; ++m) {
        const std::string mod = "m" + std::to_string(m);
        const unsigned at = 0x1000 + m * 0x10;
        cdb << "M:" << mod << "\n"
            << "S:F" << mod << "$counter$0_0$0({2}SI:U),E,0,0\n"
            << "F:F" << mod << "$helper$0_0$0({2}DF,SI:S),C,0,0,0,0,0\n"
            << "S:L" << mod << ".helper$x$1_0$1({2}SI:S),E,0,0\n";
        cdb << std::hex << std::uppercase;
        cdb << "L:F" << mod << "$counter$0_0$0:" << (0x20 + m % 0x40) << "\n"
            << "L:L" << mod << ".helper$x$1_0$1:" << (0x60 + m % 0x20) << "\n"
            << "L:A$" << mod << "$3:" << at << "\n"
            << "L:C$" << mod << ".c$" << std::dec << (m + 5) << std::hex << "$1_0$1:" << at << "\n"
            << "L:C$" << mod << ".c$" << std::dec << (m + 6) << std::hex << "$1_0$1:" << at << "\n"
            << "L:F" << mod << "$helper$0$0:" << at << "\n"
            << "L:XF" << mod << "$helper$0$0:" << (at + 0xF) << "\n";
        cdb << std::dec;
    }
    DebugFile f;
    LoadReport report;
    f.ReadCdb(cdb.str(), "many.cdb", report);
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    EXPECT_EQ(report.records, kModules * 11);
    for (int m : {0, 1, 150, kModules - 1}) {
        const std::string mod = "m" + std::to_string(m);
        const KSymbol* counter = Find(f, mod + "::counter");
        const KSymbol* helper = Find(f, mod + "::helper");
        const KSymbol* x = Find(f, mod + "::helper::x");
        ASSERT_TRUE(counter && helper && x) << mod;
        EXPECT_EQ(counter->address, 0x20u + m % 0x40) << mod;
        EXPECT_EQ(helper->address, 0x1000u + m * 0x10) << mod;
        EXPECT_TRUE(helper->hasEnd);
        EXPECT_EQ(helper->end, 0x1000u + m * 0x10 + 0xF) << mod;
        // Its opening line: the lowest of the C line records at its address.
        EXPECT_EQ(helper->line, m + 5) << mod;
        EXPECT_EQ(x->address, 0x60u + m % 0x20) << mod;
        EXPECT_TRUE(f.IsSymbol(x));
        EXPECT_FALSE(f.IsType(x));
        EXPECT_TRUE(f.IsType(x->type));
        EXPECT_FALSE(f.IsSymbol(x->type));
    }
    int counters = 0;
    for (const KSymbol* s : f.Symbols()) counters += s->name == "counter";
    EXPECT_EQ(counters, kModules);
}
