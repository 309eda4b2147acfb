// The device description reader: the value store, the include file and its
// reset values, memory definitions, and the messages for missing files.
#include <optional>
#include <unistd.h>

#include <gtest/gtest.h>

#include "target_memory/dbu_ddf_handler.h"
#include "target_memory/tdu_memory_map.h"
#include "tests/target_memory/ddf_test_support.h"

namespace {

using ddftest::Boxes;
using ddftest::Folder;

// Feeds device descriptions to DbuDdfHandler, and to the DbuDdf functions that work on one shared
// description, and checks what is stored, refused and reported. The tests write files into a
// Folder, call Load with a path and a flag that asks for messages, then read back values by
// section and key, or memory and reset lines by index. Each Load replaces what the one before had
// stored. Boxes returns the messages shown since it was last called, so reading it also clears
// them for the next check.
class DdfReader : public ddftest::DdfTest {};

TEST_F(DdfReader, ValueLinesSectionsAndComments) {
    Folder dir("ddf_values");
    // Values split at the first equals sign, so "two = a = b" gives "a = b", and blanks and tabs
    // around key and value are dropped. Headers and comments count as such only from the first
    // column.
    const std::string path = dir.Write("chip.ddf",
                                       "top = before any section\n"
                                       "; a = comment\n"
                                       "\n"
                                       "[File]\n"
                                       "SfrInclude=io.sfr\n"
                                       "SfrInclude = second.sfr\n"
                                       "  [Indented] = value\n"
                                       " ; lead = blank first\n"
                                       "no equals sign here\n"
                                       "[Memory] trailing text is ignored\n"
                                       "Memory0 = A XDATA 0 0xFF RW ; not a comment\n"
                                       "\tkey\t=\t tabbed \t\n"
                                       "Case = upper\n"
                                       "case = lower\n"
                                       "two = a = b\n"
                                       "empty =\n"
                                       "[Sfr]\n"
                                       "P0 = 0x80\n"
                                       "[SfrReset]\n"
                                       "Reset0 = 0x80 8 0xFF\n"
                                       "[]\n"
                                       "nameless = section\n");
    DbuDdfHandler ddf;
    ddf.Load(path, false);
    EXPECT_TRUE(Boxes().empty());
    // A value of nullopt means the lookup must fail. That covers keys under [Sfr] and [SfrReset],
    // which the value store leaves out, and a section name written in another case.
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {"", "top", "before any section"},
        {"", "; a", std::nullopt},
        {"File", "SfrInclude", "io.sfr"},  // no blank before '='; the first line counts
        {"File", "[Indented]", "value"},   // an indented header is a value line
        {"File", "; lead", "blank first"},  // so is an indented comment
        {"Memory", "Memory0", "A XDATA 0 0xFF RW ; not a comment"},
        {"Memory", "key", "tabbed"},
        {"Memory", "Case", "upper"},
        {"Memory", "case", "lower"},
        {"memory", "Case", std::nullopt},
        {"Memory", "two", "a = b"},
        {"Memory", "empty", ""},
        {"Sfr", "P0", std::nullopt},
        {"SfrReset", "Reset0", std::nullopt},
        {"", "nameless", "section"},  // "[]" names the same section as no header
    };
    for (const Case& c : cases) {
        // Set anew for each case to show that a failed lookup does not write to the output.
        std::string value = "untouched";
        EXPECT_EQ(ddf.GetValue(c.section, c.key, &value), c.value.has_value()) << c.section << "/" << c.key;
        EXPECT_EQ(value, c.value.value_or("untouched")) << c.section << "/" << c.key;
    }
}

TEST_F(DdfReader, HeaderWithoutBracketEndsTheFile) {
    Folder dir("ddf_unclosed");
    DbuDdfHandler ddf;
    // The line "[B" has no closing bracket. Its y must not fall to section A, and the well-formed
    // [C] after it is no longer read. Passing null for the output asks only whether the key is
    // there.
    ddf.Load(dir.Write("chip.ddf", "[A]\nx = 1\n[B\ny = 2\n[C]\nz = 3\n"), false);
    EXPECT_TRUE(ddf.GetValue("A", "x", nullptr));
    EXPECT_FALSE(ddf.GetValue("A", "y", nullptr));
    EXPECT_FALSE(ddf.GetValue("C", "z", nullptr));
}

TEST_F(DdfReader, LinesEndedTheWindowsWay) {
    Folder dir("ddf_crlf");
    DbuDdfHandler ddf;
    // The carriage return must not stay on the line: it would turn the access into "RW\r", spoil
    // the last number and keep "[SfrReset]" from matching its header exactly.
    ddf.Load(dir.Write("chip.ddf", "[Memory]\r\nMemory0 = A XDATA 0 0xFF RW\r\n[SfrReset]\r\nReset0 = 0x80 8 0x07\r\n"),
             false);
    DbuDdfMemoryLine line;
    EXPECT_TRUE(ddf.GetMemory(0, &line, true));
    // Access code 0 stands for RW.
    EXPECT_EQ(line.access, 0);
    DbuDdfSfrReset reset;
    ASSERT_TRUE(ddf.GetSfrReset(0, &reset));
    EXPECT_EQ(reset.last, 0x07u);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(DdfReader, OverlongLinesAreSkippedWhole) {
    Folder dir("ddf_long");
    const size_t limit = DbuDdfHandler::kMaxLineLength;
    const std::string fits = "fits = " + std::string(limit - 8, 'a');  // one short of the limit
    // The prefix is 7 characters, so this line has exactly the limit's length and is already too
    // long; the longest line kept is one character shorter.
    const std::string tooLong = "long = " + std::string(limit - 7, 'b');
    // The short line after the huge one shows that reading picks up again at the next line break
    // and not somewhere inside the skipped text.
    const std::string huge = "huge = " + std::string(200000, 'c') + "\nafter = huge";
    DbuDdfHandler ddf;
    ddf.Load(dir.Write("chip.ddf", "[S]\n" + fits + "\n" + tooLong + "\n" + huge + "\nlast = 1\n"), false);
    std::string value;
    ASSERT_TRUE(ddf.GetValue("S", "fits", &value));
    EXPECT_EQ(value.size(), limit - 8);
    EXPECT_FALSE(ddf.GetValue("S", "long", nullptr)) << "no part of it becomes a line of its own";
    EXPECT_FALSE(ddf.GetValue("S", "huge", nullptr));
    EXPECT_TRUE(ddf.GetValue("S", "after", nullptr));
    EXPECT_TRUE(ddf.GetValue("S", "last", nullptr));
}

// One description and its include value, with the path the handler should build from them.
struct IncludeCase {
    const char* what;
    const char* ddf;      // where the description lies, inside the folder
    const char* value;    // SfrInclude
    const char* include;  // include path expected, inside the folder ("" none)
    // Decides three answers together: HasSfrInclude, a non-empty include path, and whether a reset
    // line can be read.
    bool found;
};

TEST_F(DdfReader, IncludePathIsTheValueInTheDescriptionsFolder) {
    const IncludeCase cases[] = {
        {"backslash folder", "dev\\chip.ddf", "io.sfr", "dev\\io.sfr", true},
        {"slash folder", "dev/chip.ddf", "io.sfr", "dev/io.sfr", true},
        {"subfolder with backslash", "dev/chip.ddf", "inc\\io.sfr", "dev/inc\\io.sfr", true},
        {"subfolder with slash", "dev\\chip.ddf", "inc/io.sfr", "dev\\inc/io.sfr", true},
        {"absolute value is still appended", "dev/chip.ddf", "/io.sfr", "dev//io.sfr", true},
        {"missing include file", "dev/chip.ddf", "none.sfr", "", false},
    };
    for (const IncludeCase& c : cases) {
        Folder dir("ddf_include");
        // On disk the folders are made with slashes, since a backslash is an ordinary character in
        // a file name here. Load still gets the spelling of the case and has to find the same
        // file.
        std::string ddfOnDisk = c.ddf;
        std::replace(ddfOnDisk.begin(), ddfOnDisk.end(), '\\', '/');
        // The description carries a reset line of its own at 0x11, while the include files have
        // 0x80, so the address read back tells which file was used.
        dir.Write(ddfOnDisk, std::string("[File]\nSfrInclude = ") + c.value + "\n[SfrReset]\nReset0 = 0x11 8 0x11\n");
        dir.Write("dev/io.sfr", "[SfrReset]\nReset0 = 0x80 8 0x07\n");
        dir.Write("dev/inc/io.sfr", "[SfrReset]\nReset0 = 0x80 8 0x07\n");
        const std::string root = dir.Root().string() + "/";
        DbuDdfHandler ddf;
        ddf.Load(root + c.ddf, false);
        EXPECT_TRUE(ddf.Exists()) << c.what;
        EXPECT_EQ(ddf.HasSfrInclude(), c.found) << c.what;
        // The include path is the description's folder as spelled, followed by the value
        // unchanged: "dev/chip.ddf" with "inc\\io.sfr" gives "dev/inc\\io.sfr", mixed separators
        // and all.
        EXPECT_EQ(ddf.GetSfrIncludePath(), c.found ? root + c.include : "") << c.what;
        DbuDdfSfrReset reset;
        // When the include file is missing there is no falling back to the description's own reset
        // lines, though it has one.
        EXPECT_EQ(ddf.GetSfrReset(0, &reset), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(reset.first, 0x80u) << c.what << ": the include file's resets, not the description's";
        }
        EXPECT_TRUE(Boxes().empty()) << c.what << ": nothing reported without report";
    }
}

TEST_F(DdfReader, IncludeOfADescriptionWithoutFolder) {
    Folder dir("ddf_nofolder");
    dir.Write("chip.ddf", "[File]\nSfrInclude = io.sfr\n");
    dir.Write("io.sfr", "[SfrReset]\nReset0 = ACC 0xE0 8 0x00\n");
    // With a null buffer getcwd allocates the string itself, which is why it is freed below.
    char* cwd = getcwd(nullptr, 0);
    // A bare file name resolves against the working directory, so the test moves into the folder
    // for the load and moves back before the checks, as the directory belongs to the whole
    // process.
    ASSERT_EQ(chdir(dir.Root().c_str()), 0);
    DbuDdfHandler ddf;
    ddf.Load("chip.ddf", false);
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);
    // A description path without a folder part adds nothing in front, so the include path is the
    // bare value.
    EXPECT_EQ(ddf.GetSfrIncludePath(), "io.sfr");
    EXPECT_TRUE(ddf.HasSfrInclude());
}

TEST_F(DdfReader, MissingFilesAreReportedOnlyWhenAsked) {
    Folder dir("ddf_missing");
    const std::string ddfPath = dir.Write("chip.ddf", "[File]\nSfrInclude = gone.sfr\n");
    DbuDdfHandler ddf;
    // The description is there and its include file is not, so the message names both paths.
    ddf.Load(ddfPath, true);
    const std::string include = dir.Path("gone.sfr");
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Warning: The I/O register description file: " + include +
                                                " \ndefined in the selected device description file: " + ddfPath +
                                                " \ndoes not exist."});
    EXPECT_TRUE(ddf.CheckExists()) << "the description itself is there";

    const std::string nowhere = dir.Path("nowhere.ddf");
    // Loading a path that does not exist still empties the store and makes Exists false, but
    // IsLoaded stays true from the earlier load.
    ddf.Load(nowhere, false);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(ddf.Exists());
    EXPECT_TRUE(ddf.IsLoaded()) << "a description was opened once";
    EXPECT_FALSE(ddf.GetValue("File", "SfrInclude", nullptr)) << "the old values are gone";
    // Load and CheckExists share this text. CheckExists adds that it cannot continue, and it
    // reports even though the load before it was a silent one.
    const std::string missing = "The device description file: " + nowhere +
                                " \ndefined on the Project->Options->Debugger page does not exist.";
    EXPECT_FALSE(ddf.CheckExists());
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Warning: " + missing + " Unable to continue."});
    ddf.Load(nowhere, true);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Warning: " + missing});

    ddf.Load(dir.Root().string(), true);
    EXPECT_FALSE(ddf.Exists()) << "a folder is not a description";
    // The handler must see that this is no regular file before it reads, or the load would not
    // return.
    ddf.Load("/dev/zero", false);
    EXPECT_FALSE(ddf.Exists()) << "nor is a device, which would never end";
    // Drops the message from loading the folder, so that the empty check at the end speaks for the
    // fresh handler alone.
    Boxes();

    DbuDdfHandler fresh;
    EXPECT_TRUE(fresh.Exists()) << "nothing named yet";
    EXPECT_FALSE(fresh.IsLoaded());
    EXPECT_TRUE(fresh.CheckExists());
    // An empty path counts as no description named, so nothing is missing and nothing is reported,
    // even when messages are asked for.
    fresh.Load("", true);
    EXPECT_TRUE(fresh.Exists());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(DdfReader, WithoutFileSectionTheDescriptionHoldsItsOwnResets) {
    Folder dir("ddf_resets");
    // The first reset line settles whether names are expected, and later lines are read by that
    // layout even when they do not fit. With names, "0x82 8 0x01" gives the name "0x82", address
    // 0x8 and two zeros. Without names, "SP 0x81 8 0x07" gives address 0, decimal 0 and last 0x8,
    // as "SP" is no hex number and "0x81" no decimal one.
    struct Case {
        const char* what;
        const char* section;
        // In file order: the index passed to GetSfrReset counts reset lines and ignores the key's
        // ending, so "ResetB" answers to index 1.
        std::vector<DbuDdfSfrReset> expected;
    } cases[] = {
        {"names decided by the first line",
         "[SfrReset]\nReset0 = ACC 0xE0 8 0x00\n; skipped\n\nResetB = SP 0x81 8 0x07\nReset2 = 0x82 8 0x01\n",
         {{"ACC", 0xE0, 0x00, 8}, {"SP", 0x81, 0x07, 8}, {"0x82", 0x8, 0, 0}}},
        {"no names", "[SfrReset]\nReset0 = 0xE0 8 0x00\nReset1 = x81 8 0x07\nReset2 = SP 0x81 8 0x07\n",
         {{"", 0xE0, 0x00, 8}, {"", 0, 0x07, 8}, {"", 0, 0x8, 0}}},
        {"a line that is not a reset line ends the section",
         "[SfrReset]\nReset0 = 0xE0 8 0x00\nOther = 0x81 8 0x07\nReset1 = 0x82 8 0x00\n", {{"", 0xE0, 0x00, 8}}},
        {"so does a section header", "[SfrReset]\nReset0 = 0xE0 8 0x01\n[Next]\nReset1 = 0x82 8 0x00\n",
         {{"", 0xE0, 0x01, 8}}},
        {"only a header written exactly counts", "[SfrReset] \nReset0 = 0xE0 8 0x01\n[SfrReset]\nReset0 = 0xF0 8 0x02\n",
         {{"", 0xF0, 0x02, 8}}},
        {"a reset line without '=' ends the section", "[SfrReset]\nReset0 = 0xE0 8 0x01\nReset1 0xF0\n"
                                                       "Reset2 = 0xF0 8 0x02\n",
         {{"", 0xE0, 0x01, 8}}},
    };
    for (const Case& c : cases) {
        DbuDdfHandler ddf;
        // There is no [File] section in front, which is what makes the description serve as its
        // own include file.
        ddf.Load(dir.Write("chip.ddf", std::string("[Memory]\nMemory0 = A B 0 1 RW\n") + c.section), false);
        EXPECT_TRUE(ddf.HasSfrInclude()) << c.what;
        EXPECT_EQ(ddf.GetSfrIncludePath(), dir.Path("chip.ddf")) << c.what;
        // Runs one step past the expected lines, so that a surplus line is noticed too.
        for (size_t i = 0; i <= c.expected.size(); ++i) {
            DbuDdfSfrReset r;
            const bool found = ddf.GetSfrReset(static_cast<uint16_t>(i), &r);
            EXPECT_EQ(found, i < c.expected.size()) << c.what << " line " << i;
            if (!found || i >= c.expected.size()) continue;
            const DbuDdfSfrReset& e = c.expected[i];
            EXPECT_EQ(r.name, e.name) << c.what << " line " << i;
            EXPECT_EQ(r.first, e.first) << c.what << " line " << i;
            EXPECT_EQ(r.last, e.last) << c.what << " line " << i;
            EXPECT_EQ(r.decimal, e.decimal) << c.what << " line " << i;
        }
        // Reset lines stay out of the value store, whichever way their header is written.
        EXPECT_FALSE(ddf.GetValue("SfrReset", "Reset0", nullptr)) << c.what;
    }
}

// A definition holds a name, a space, start, end and access, then nothing more, two numbers, or
// four numbers and a width; other counts are refused. Addresses are hexadecimal with or without
// the prefix, so FFFF reads as 0xFFFF. A start equal to the end is accepted.
struct MemoryCase {
    const char* value;
    bool ok;
    // Which of the three forms was used: 0 for no numbers, 1 for two, 2 for four with a width.
    int kind;
    // Width 8 gives 0, 16 gives 1 and 32 gives 2; 3 means that the line names no width.
    int widthCode;
    DbuDdfMemoryLine fields;  // checked when ok
};

TEST_F(DdfReader, MemoryDefinitions) {
    const MemoryCase cases[] = {
        {"XRAM XDATA 0 0xFF RW", true, 0, 3, {"XRAM", "XDATA", 0, 0xFF, 0, 0, {0, 0, 0, 0}, 3}},
        {"ROM CODE 0x100 FFFF R 1 2", true, 1, 3, {"ROM", "CODE", 0x100, 0xFFFF, 1, 1, {1, 2, 0, 0}, 3}},
        {"IO XDATA 0x0 0xfffe W 1 2 3 4 16", true, 2, 1, {"IO", "XDATA", 0, 0xFFFE, 2, 2, {1, 2, 3, 4}, 1}},
        {"A B 0 0 RW 1 2 3 4 8", true, 2, 0, {"A", "B", 0, 0, 0, 2, {1, 2, 3, 4}, 0}},
        {"A B 0 0xFFFFFFFF RW 1 2 3 4 32", true, 2, 2, {"A", "B", 0, 0xFFFFFFFF, 0, 2, {1, 2, 3, 4}, 2}},
        {"A B 0 0xFF RW 1 2 3 4 12", false, 0, 0, {}},
        {"A B 0 0xFF RW 1", false, 0, 0, {}},
        {"A B 0 0xFF RW 1 2 3", false, 0, 0, {}},
        {"A B 0 0xFF RW 1 2 3 4 8 9", false, 0, 0, {}},
        {"A B 0 0xFF RW x 2", false, 0, 0, {}},
        {"A B 0 0xFF RX", false, 0, 0, {}},
        {"A B 0 0xFF rw", false, 0, 0, {}},
        {"A B 0 0xFF", false, 0, 0, {}},
        {"A", false, 0, 0, {}},
        {"A B 0x 0xFF RW", false, 0, 0, {}},
        {"A B 0g 0xFF RW", false, 0, 0, {}},
        {"A B 0 0x100000000 RW", false, 0, 0, {}},
        {"A B 0x100 0xFF RW", false, 0, 0, {}},  // ends before it starts
    };
    Folder dir("ddf_memory");
    std::string text = "[Memory]\n";
    // The number in the key is the table index, so GetMemory(i) below reads exactly case i.
    for (size_t i = 0; i < std::size(cases); ++i) text += "Memory" + std::to_string(i) + " = " + cases[i].value + "\n";
    const std::string path = dir.Write("chip.ddf", text);
    DbuDdfHandler ddf;
    // Messages are asked for here, yet the check after the loop finds none: a malformed memory
    // line is reported by GetMemory and not at load time.
    ddf.Load(path, true);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const MemoryCase& c = cases[i];
        DbuDdfMemoryLine line;
        EXPECT_EQ(ddf.GetMemory(static_cast<int>(i), &line, false), c.ok) << c.value;
        // A refused line promises nothing about its fields, so they are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(line.name, c.fields.name) << c.value;
        EXPECT_EQ(line.space, c.fields.space) << c.value;
        EXPECT_EQ(line.start, c.fields.start) << c.value;
        EXPECT_EQ(line.end, c.fields.end) << c.value;
        EXPECT_EQ(line.access, c.fields.access) << c.value;
        EXPECT_EQ(line.formatKind, c.kind) << c.value;
        EXPECT_EQ(line.widthCode, c.widthCode) << c.value;
        for (int n = 0; n < 4; ++n) EXPECT_EQ(line.numbers[n], c.fields.numbers[n]) << c.value;
    }
    EXPECT_TRUE(Boxes().empty()) << "silent unless asked";
    EXPECT_FALSE(ddf.GetMemory(static_cast<int>(std::size(cases)), nullptr, true)) << "no such line";
    EXPECT_FALSE(ddf.GetMemory(-1, nullptr, true));
    EXPECT_TRUE(Boxes().empty()) << "a missing line is not malformed";
    // Index 5 is the line with width 12, the first malformed one in the table. The message quotes
    // its value as written, so the user can find it in the file.
    EXPECT_FALSE(ddf.GetMemory(5, nullptr, true));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Warning: The memory information:   'A B 0 0xFF RW 1 2 3 4 12'\n"
                                                "defined in the selected device description file: " +
                                                path +
                                                "\nis illegal and will be ignored together with the remaining "
                                                "definitions.\nPlease correct the syntax, see definition in the "
                                                "file."});
}

TEST(DdfNumbers, TheWholeTokenIsTheNumberAndItMustFit) {
    // The limit is the largest value accepted: 4294967295 passes with u32 and 4294967296 does not.
    // The u64 cases go one past what the type can hold, where unchecked arithmetic would wrap
    // round to 0 and look valid.
    const uint64_t u32 = UINT32_MAX, u64 = UINT64_MAX;
    const struct {
        const char* token;
        // Base 16 takes an optional 0x or 0X but needs at least one digit after it. Signs and
        // blanks are refused.
        int base;
        uint64_t limit;
        std::optional<uint64_t> value;
    } cases[] = {
        {"1F", 16, u32, 0x1F},
        {"0x1f", 16, u32, 0x1F},
        {"0X00ff", 16, u32, 0xFF},
        {"0x", 16, u32, std::nullopt},
        {"", 16, u32, std::nullopt},
        {"0xg", 16, u32, std::nullopt},
        {"1G", 16, u32, std::nullopt},
        {"0x10", 10, u32, std::nullopt},  // no prefix in decimal
        {"1A", 10, u32, std::nullopt},
        {"-1", 10, u32, std::nullopt},
        {"+1", 10, u32, std::nullopt},
        {" 1", 10, u32, std::nullopt},
        {"4294967295", 10, u32, u32},
        {"4294967296", 10, u32, std::nullopt},
        {"FFFFFFFF", 16, u32, u32},
        {"100000000", 16, u32, std::nullopt},
        {"0xFFFFFFFFFFFFFFFF", 16, u64, u64},
        {"0x10000000000000000", 16, u64, std::nullopt},
        {"18446744073709551616", 10, u64, std::nullopt},
    };
    for (const auto& c : cases) {
        // A value that no case expects, so that a refused token which still wrote something would
        // show.
        uint64_t value = 12345;
        EXPECT_EQ(DbuDdfParseNumber(c.token, c.base, c.limit, value), c.value.has_value()) << c.token;
        EXPECT_EQ(value, c.value.value_or(12345)) << c.token << ": untouched when refused";
    }
}

TEST_F(DdfReader, InterruptsAndRenamedSections) {
    Folder dir("ddf_interrupts");
    DbuDdfHandler ddf;
    ddf.Load(dir.Write("chip.ddf", "[InterruptList]\nInterrupt0 = IE0 0x0003 1\nInterrupt1 = TF0  0x000B\n"
                                   "[Vectors]\nInterrupt0 = other\n[Areas]\nMemory0 = A XDATA 0 1 RW\n"),
             false);
    std::string value;
    ASSERT_TRUE(ddf.GetInterrupt(0, &value));
    EXPECT_EQ(value, "IE0 0x0003 1");
    EXPECT_TRUE(ddf.GetInterrupt(1, &value));
    EXPECT_FALSE(ddf.GetInterrupt(2, &value));
    // The description has no [Memory] section, and that is where memory lines are looked for until
    // another name is set.
    EXPECT_FALSE(ddf.GetMemory(0, nullptr, false));
    // No new load follows: the section name is applied when a line is asked for, so index 0 now
    // gives the line under [Vectors].
    ddf.SetInterruptSection("Vectors");
    ddf.SetMemorySection("Areas");
    ASSERT_TRUE(ddf.GetInterrupt(0, &value));
    EXPECT_EQ(value, "other");
    EXPECT_TRUE(ddf.GetMemory(0, nullptr, false));
}

TEST_F(DdfReader, ASecondDescriptionReplacesTheFirst) {
    Folder dir("ddf_replace");
    // Two reset lines here against one in the second description, so index 1 tells whose list is
    // in use.
    dir.Write("io.sfr", "[SfrReset]\nReset0 = 0xE0 8 0x00\nReset1 = 0xF0 8 0x00\n");
    const std::string first = dir.Write("first.ddf", "[File]\nSfrInclude = io.sfr\n[Memory]\nProtect0 = SFR 0x80 1\n");
    const std::string second = dir.Write("second.ddf", "[Memory]\nProtect1 = SFR 0x90 1\n[SfrReset]\nReset0 = 0x81 8 7\n");
    // These functions take no handler: they work on one description that stays loaded between
    // calls.
    DbuDdfLoad(first, false);
    EXPECT_TRUE(DbuDdfGetSfrReset(1, nullptr));
    DbuDdfLoad(second, false);
    EXPECT_EQ(DbuDdfGetPath(), second);
    // The two descriptions use different Protect keys, which shows that the new values replace the
    // old ones and are not merged with them.
    EXPECT_FALSE(DbuDdfGetValue("Memory", "Protect0", nullptr));
    EXPECT_TRUE(DbuDdfGetValue("Memory", "Protect1", nullptr));
    EXPECT_FALSE(DbuDdfGetValue("File", "SfrInclude", nullptr));
    // The second description has no [File] section, so its own path takes the place of the first
    // one's include file.
    EXPECT_EQ(DbuDdfGetSfrIncludePath(), second);
    EXPECT_TRUE(DbuDdfGetSfrReset(0, nullptr));
    EXPECT_FALSE(DbuDdfGetSfrReset(1, nullptr));
    EXPECT_TRUE(DbuDdfIsLoaded());
    EXPECT_TRUE(DbuDdfExists());
    EXPECT_TRUE(DbuDdfHasSfrInclude());
    EXPECT_TRUE(DbuDdfCheckExists());
}

// The descriptions shipped for the simulated device read cleanly and give
// a memory map without overlaps.
TEST_F(DdfReader, ExampleDevicesReadCleanly) {
    struct Case {
        const char* file;
        const char* include;
        // How many Memory, Protect and reset lines the shipped file holds; a change to a
        // description has to be matched here.
        int areas;
        int protects;
        int resets;
    } cases[] = {
        {"sim8051.ddf", "sim8051.sfr", 4, 1, 16},
        {"sim8051_banked.ddf", "include\\sim8051_banked.sfr", 5, 2, 17},
    };
    for (const Case& c : cases) {
        const std::string path = std::string(DEVICES_DIR) + "/" + c.file;
        // Messages are asked for here and in the memory loop, so the check of Boxes at the end of
        // the round covers both.
        DbuDdfLoad(path, true);
        EXPECT_TRUE(DbuDdfExists()) << path;
        EXPECT_TRUE(DbuDdfHasSfrInclude()) << path;
        EXPECT_EQ(DbuDdfGetSfrIncludePath(), std::string(DEVICES_DIR) + "/" + c.include);
        // Counts up from 0 until a line is missing or malformed. A gap in the numbering would
        // therefore give too small a count, and a malformed line would leave a message as well.
        int areas = 0;
        while (DbuDdfGetMemory(areas, nullptr, true)) ++areas;
        EXPECT_EQ(areas, c.areas) << path;
        int protects = 0;
        while (DbuDdfGetValue("Memory", "Protect" + std::to_string(protects), nullptr)) ++protects;
        EXPECT_EQ(protects, c.protects) << path;
        // The reset count comes from the include file, which for the banked device lies in a
        // subfolder named with a backslash.
        int resets = 0;
        while (DbuDdfGetSfrReset(static_cast<uint16_t>(resets), nullptr)) ++resets;
        EXPECT_EQ(resets, c.resets) << path;
        DbuDdfSfrReset sp;
        // Index 1 is the second reset line, which is SP for both devices.
        ASSERT_TRUE(DbuDdfGetSfrReset(1, &sp));
        EXPECT_EQ(sp.name, "SP");
        EXPECT_EQ(sp.first, 0x81u);
        EXPECT_EQ(sp.last, 0x07u);
        // The map is given no description, so its areas come from the shared one loaded above. One
        // entry for each Memory line means that none was dropped or joined with another.
        TduMemoryMap map;
        map.Reset(0);
        EXPECT_EQ(map.Lookup().size(), static_cast<size_t>(c.areas)) << path;
        EXPECT_TRUE(Boxes().empty()) << path;
    }
}

}  // namespace
