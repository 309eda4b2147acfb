// The register-description reader: the example description of the simulated
// device, numbers, register arrays, derivedFrom, name conflicts, field
// masks, and files it must refuse or read as empty.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "target_memory/dbu_ddf_handler.h"
#include "target_memory/dbu_svd_reader.h"
#include "tests/target_memory/ddf_test_support.h"

namespace {

using ddftest::Folder;
using ddftest::Kernel;

// Feeds small register descriptions to the reader and checks the flat list of registers and fields
// it makes, its interrupts, and what it logs. The data takes a fixed path: the helpers build the
// XML, a Folder writes it to a file, DbuDdfLoad makes that file the current one, and only then can
// the reader's Load pick it up. Log lines gather in the simulated kernel, so tests that count them
// for each case reset the kernel process first.
class SvdReader : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ResetKernelProcess()); }
    void TearDown() override { SettleKernelProcess(); }

    // The reader takes its file from the device description reader, which
    // answers a file without an include line as its own include file.
    bool Load(const std::string& path) {
        // Only the reader's own result is returned; how DbuDdfLoad fared is not seen here.
        DbuDdfLoad(path, false);
        return reader.Load();
    }

    // Walks the index until GetItem refuses it and compares the number with GetItemCount, so each
    // use also checks that the two agree. With fields switched on, the registers come first and
    // the fields of them all follow.
    std::vector<DbuSvdItem> Items(bool withFields = false) const {
        std::vector<DbuSvdItem> out;
        // One item is filled again and again, so a member that GetItem left alone would carry over
        // from the entry before.
        DbuSvdItem item;
        for (uint32_t i = 0; reader.GetItem(i, item, withFields); ++i) out.push_back(item);
        EXPECT_EQ(out.size(), reader.GetItemCount(withFields));
        return out;
    }

    std::vector<std::string> Names(bool withFields = false) const {
        std::vector<std::string> out;
        for (const DbuSvdItem& i : Items(withFields)) out.push_back(i.fullName);
        return out;
    }

    // In these tests severity 1 carries notes about renamed registers and severity 2 warnings
    // about something refused or left out.
    std::vector<std::string> LogTexts(int severity) const {
        std::vector<std::string> out;
        for (const vkernel::LogLine& l : Kernel().LogLines())
            if (l.severity == severity) out.push_back(l.text);
        return out;
    }

    // A new reader for each test, apart from DbuSvdReader::Instance(), so that no model is carried
    // from one test to the next.
    DbuSvdReader reader;
};

// The default head sets units of 8 bits and a size of 32, so a register without a size of its own
// has 4 bytes. Passing a head replaces both values, not just one.
std::string DeviceXml(const std::string& peripherals,
                      const std::string& head = "<addressUnitBits>8</addressUnitBits><size>32</size>") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<device><name>TEST</name>" + head + "<peripherals>" +
           peripherals + "</peripherals></device>\n";
}

// The base address is fixed, so expected addresses are 0x1000 plus an offset, and two peripherals
// made here share their addresses. attributes goes straight behind the tag's name and must start
// with a blank.
std::string PeripheralXml(const std::string& name, const std::string& registers, const std::string& extra = "",
                          const std::string& attributes = "") {
    return "<peripheral" + attributes + "><name>" + name + "</name><baseAddress>0x1000</baseAddress>" + extra +
           "<registers>" + registers + "</registers></peripheral>";
}

// Lines of one section of an .sfr file, tokens after the '='.
std::vector<std::vector<std::string>> SectionLines(const std::string& path, const std::string& section) {
    // A file that does not open gives an empty list, as getline then fails at once.
    std::ifstream in(path);
    std::vector<std::vector<std::string>> out;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // Any heading ends the section before it. The whole line is compared, so [SfrReset] is
            // not taken for [Sfr].
            inside = line == "[" + section + "]";
            continue;
        }
        const size_t eq = line.find('=');
        if (!inside || eq == std::string::npos) continue;
        std::istringstream words(line.substr(eq + 1));
        std::vector<std::string> tokens;
        for (std::string w; words >> w;) tokens.push_back(w);
        out.push_back(tokens);
    }
    return out;
}

TEST_F(SvdReader, ExampleFileDescribesTheSimulatedDevicesRegisters) {
    const std::string svd = std::string(DEVICES_DIR) + "/sim8051.svd";
    ASSERT_TRUE(Load(svd));
    EXPECT_EQ(reader.GetLoadedFile(), svd);
    EXPECT_TRUE(reader.IsSvdFile());
    EXPECT_TRUE(LogTexts(1).empty() && LogTexts(2).empty()) << "the example reads without a complaint";
    EXPECT_EQ(reader.Device().name, "SIM8051");

    // Every register of the I/O register file is there, by name, address
    // and size, with its reset value where the file gives one.
    const std::vector<DbuSvdItem> items = Items();
    const auto sfrs = SectionLines(std::string(DEVICES_DIR) + "/sim8051.sfr", "Sfr");
    // Equal counts, together with a match for each line below, mean that neither file has a
    // register the other lacks, as long as the names are unique.
    ASSERT_EQ(items.size(), sfrs.size());
    for (const auto& sfr : sfrs) {
        ASSERT_EQ(sfr.size(), 3u);
        auto it = std::find_if(items.begin(), items.end(), [&](const DbuSvdItem& i) { return i.fullName == sfr[0]; });
        ASSERT_NE(it, items.end()) << sfr[0];
        EXPECT_EQ(it->address, std::stoul(sfr[1], nullptr, 16)) << sfr[0];
        // The .sfr file gives sizes in bits and the item in bytes.
        EXPECT_EQ(it->size * 8, std::stoul(sfr[2])) << sfr[0];
        EXPECT_TRUE(it->resetValueGiven) << sfr[0];
    }
    for (const auto& reset : SectionLines(std::string(DEVICES_DIR) + "/sim8051.sfr", "SfrReset")) {
        auto it =
            std::find_if(items.begin(), items.end(), [&](const DbuSvdItem& i) { return i.fullName == reset[0]; });
        ASSERT_NE(it, items.end()) << reset[0];
        EXPECT_EQ(it->resetValue, std::stoul(reset[3], nullptr, 16)) << reset[0];
    }

    struct Expect {
        const char* fullName;
        const char* peripheral;
        const char* displayName;
        uint32_t address;
        uint32_t mask;
    } fields[] = {
        {"DPL", "CORE", "DPTR L", 0x82, 0},  // array element of a list index
        {"P2", "PORTS", "P2", 0xA0, 0},      // array element of a range index
        {"TH1", "TIMERS", "TH1", 0x8D, 0},   // array element without an index
        {"PCON.SMOD", "CORE", "SMOD", 0x87, 0x80},
        {"PSW.RS", "CORE", "RS", 0xD0, 0x18},
        {"TCON.TF1", "TIMERS", "TF1", 0x88, 0x80},
        {"TMOD.M1", "TIMERS", "M1", 0x89, 0x30},
        {"SCON.SM", "SERIAL", "SM", 0x98, 0xC0},
        {"IP.PS", "INTERRUPTS", "PS", 0xB8, 0x10},  // mask from the field it derives from
    };
    const std::vector<DbuSvdItem> all = Items(true);
    // The seven terms add up to 43 fields on top of the registers.
    EXPECT_EQ(all.size(), items.size() + 5 + 6 + 8 + 6 + 7 + 6 + 5);
    for (const Expect& e : fields) {
        auto it = std::find_if(all.begin(), all.end(), [&](const DbuSvdItem& i) { return i.fullName == e.fullName; });
        ASSERT_NE(it, all.end()) << e.fullName;
        EXPECT_EQ(it->peripheralName, e.peripheral) << e.fullName;
        EXPECT_EQ(it->displayName, e.displayName) << e.fullName;
        EXPECT_EQ(it->address, e.address) << e.fullName;
        // A field answers with the address and size of its register: PSW.RS is one byte at 0xD0,
        // though its mask 0x18 covers just two bits.
        EXPECT_EQ(it->size, 1u) << e.fullName;
        // A mask of 0 in the table stands for an item that must have none, as with the three plain
        // registers at its top.
        EXPECT_EQ(it->maskGiven, e.mask != 0) << e.fullName;
        if (e.mask) {
            EXPECT_EQ(it->mask, e.mask) << e.fullName;
        }
    }

    // Interrupt numbers n sit at vector 8n + 3, as the device description
    // lists them.
    ASSERT_EQ(reader.GetInterruptCount(), 5u);
    EXPECT_EQ(reader.GetInterruptText(0), "TF0 0x01");
    EXPECT_EQ(reader.GetInterruptText(4), "IE1 0x02");
    // Index 5 is one past the last interrupt and gives an empty text, not an error.
    EXPECT_EQ(reader.GetInterruptText(5), "");
    // This changes the current description only. The reader keeps the model of the .svd file,
    // because its Load is not called again.
    ASSERT_EQ(DbuDdfLoad(std::string(DEVICES_DIR) + "/sim8051.ddf", false), 0);
    for (uint32_t i = 0; i < reader.GetInterruptCount(); ++i) {
        const std::string text = reader.GetInterruptText(i);
        const std::string name = text.substr(0, text.find(' '));
        const unsigned number = std::stoul(text.substr(text.find(' ') + 1), nullptr, 16);
        bool found = false;
        std::string line;
        // The search goes by name, so the two files may list their interrupts in different orders.
        for (uint16_t n = 0; DbuDdfGetInterrupt(n, &line); ++n) {
            std::istringstream words(line);
            std::string ddfName, vector;
            words >> ddfName >> vector;
            if (ddfName != name) continue;
            found = true;
            // TF0 has number 1, so its vector must be 8 * 1 + 3 = 11, which is 0x0B.
            EXPECT_EQ(std::stoul(vector, nullptr, 16), 8 * number + 3) << name;
        }
        EXPECT_TRUE(found) << name;
    }
}

TEST_F(SvdReader, IsSvdFileLooksAtTheIncludeFilesExtension) {
    Folder dir("svd_extension");
    // The rule works by exclusion: .ddf and .sfr, in any case, are not register descriptions, and
    // other names are, even those without a dot.
    struct Case {
        const char* file;
        bool svd;
    } cases[] = {
        {"chip.svd", true}, {"chip.SVD", true},  {"chip.xml", true},  {"chip.ddf", false},
        {"chip.DDF", false}, {"io.Sfr", false},  {"chipddf", true},   {"x", true},
    };
    for (const Case& c : cases) {
        // These files hold nothing but a comment, so the name alone decides.
        DbuDdfLoad(dir.Write(c.file, "; no include line\n"), false);
        EXPECT_EQ(reader.IsSvdFile(), c.svd) << c.file;
    }
    // A description with an include line answers for its include file.
    dir.Write("io.svd", "");
    // The name named.ddf would give false by itself; the true comes from io.svd.
    DbuDdfLoad(dir.Write("named.ddf", "[File]\nSfrInclude = io.svd\n"), false);
    EXPECT_TRUE(reader.IsSvdFile());
    DbuDdfLoad(dir.Write("missing.ddf", "[File]\nSfrInclude = gone.svd\n"), false);
    EXPECT_FALSE(reader.IsSvdFile()) << "an include file that does not open leaves no include path";
}

TEST_F(SvdReader, SingletonAndFileFlag) {
    EXPECT_EQ(&DbuSvdReader::Instance(), &DbuSvdReader::Instance());
    // A reader starts switched off, and giving it a file name is what switches it on.
    EXPECT_FALSE(reader.IsEnabled());
    reader.SetFileName("chip.svd");
    EXPECT_TRUE(reader.IsEnabled());
    EXPECT_EQ(reader.GetLoadedFile(), "") << "setting the name loads nothing";
}

// The child's side of the test below: exits 0 when, with the reader switched
// on, the device description reader hands it a register-description file and
// reads ".ddf" and ".sfr" files itself; another code names the first check
// that failed.
[[noreturn]] void LoadWithTheReaderSwitchedOn() {
    // A failed EXPECT in the child would not count in the parent, so each check ends the process
    // with a code of its own: 2 for the set-up, 3 to 5 for the .svd file, 6 to 8 for the .ddf and
    // .sfr files.
    if (!ResetKernelProcess()) std::_Exit(2);
    Folder dir("svd_switched_on");
    // Read as a device description, the comment's lines would name an
    // include file that opens.
    dir.Write("other.sfr", "");
    const std::string svd = dir.Write(
        "chip.svd", "<?xml version=\"1.0\"?>\n<!--\n[File]\nSfrInclude = other.sfr\n-->\n"
                    "<device><name>T</name><addressUnitBits>8</addressUnitBits><size>8</size><peripherals>" +
                        PeripheralXml("P", "<register><name>CTRL</name><addressOffset>4</addressOffset></register>") +
                        "</peripherals></device>\n");
    DbuSvdReader& reader = DbuSvdReader::Instance();
    reader.SetFileName(svd);
    // No reader.Load() follows. With the reader switched on, DbuDdfLoad has to pass the file to it
    // by itself, which the checks on the loaded file and its one register confirm.
    DbuDdfLoad(svd, false);
    std::string value;
    // A value found here would mean that the lines inside the XML comment had been taken for
    // settings.
    if (DbuDdfGetValue("File", "SfrInclude", &value)) std::_Exit(3);
    if (DbuDdfGetSfrIncludePath() != svd || !DbuDdfHasSfrInclude()) std::_Exit(4);
    if (reader.GetLoadedFile() != svd || reader.GetItemCount(false) != 1) std::_Exit(5);
    // Any case of the two extensions is read here, the reader left alone.
    for (const char* name : {"chip.DDF", "io.sfr"}) {
        const std::string path = dir.Write(name, "[File]\nSfrInclude = other.sfr\n");
        DbuDdfLoad(path, false);
        if (!DbuDdfGetValue("File", "SfrInclude", &value) || value != "other.sfr") std::_Exit(6);
        if (DbuDdfGetSfrIncludePath() != dir.Path("other.sfr") || !DbuDdfHasSfrInclude()) std::_Exit(7);
        // The reader still holds chip.svd, so it was not asked about this file.
        if (reader.GetLoadedFile() != svd) std::_Exit(8);
    }
    // _Exit runs no destructors and no exit handlers, so nothing after this point can change the
    // code the parent sees.
    std::_Exit(0);
}

// Switching the reader on cannot be undone: in a process of its own.
TEST(SvdReaderSwitchedOn, TheDeviceDescriptionReaderHandsItOtherFiles) {
    // This style starts the test program anew for the child, so the child does not begin with
    // state that earlier tests left in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LoadWithTheReaderSwitchedOn(), ::testing::ExitedWithCode(0), "");
}

TEST_F(SvdReader, NumberTexts) {
    Folder dir("svd_numbers");
    // A leading # means binary and 0x or 0X means hex; the rest is decimal. Reading stops at the
    // first character that does not fit, so 12abc gives 12, while abc gives 0 and still counts as
    // read.
    struct Case {
        const char* text;  // null: no element
        bool read;
        uint32_t value;
    } cases[] = {
        {"#101", true, 5},
        {"0X1f", true, 31},
        {"010", true, 10},  // decimal, not octal
        {"0x1F", true, 31},
        {" \t0x10\t ", true, 16},
        {"#1x1", true, 1},  // binary digits up to the first other one
        {"12abc", true, 12},
        {"4294967295", true, 0xFFFFFFFF},
        {"4294967296", true, 0xFFFFFFFF},  // saturates
        {"0x123456789", true, 0xFFFFFFFF},
        {"0x", true, 0},
        {"#", true, 0},
        {"abc", true, 0},
        {"  ", true, 0},  // not empty before trimming
        {"", false, 0},
        {nullptr, false, 0},
    };
    std::string xml = "<n>";
    // The position in the table becomes the element's name. A null text makes no element at all,
    // which keeps "absent" and "empty" apart, though both must read as no value.
    for (size_t i = 0; i < std::size(cases); ++i)
        if (cases[i].text) xml += "<e" + std::to_string(i) + ">" + cases[i].text + "</e" + std::to_string(i) + ">";
    xml += "</n>";
    PxXmlFileLoader loader;
    ASSERT_TRUE(loader.Load(dir.Write("n.xml", xml)));
    const PxXmlNode root = loader.RootElement();
    for (size_t i = 0; i < std::size(cases); ++i) {
        // When nothing is read the output must stay as it was, so that a caller can set a default
        // beforehand.
        uint32_t value = 0xDEAD;
        EXPECT_EQ(DbuSvdReadNumber(root, "e" + std::to_string(i), value), cases[i].read) << i;
        EXPECT_EQ(value, cases[i].read ? cases[i].value : 0xDEAD) << (cases[i].text ? cases[i].text : "(none)");
    }
}

TEST_F(SvdReader, RegisterArrays) {
    struct Element {
        std::string fullName;
        std::string displayName;
        uint32_t address;
    };
    // Where a dimIndex is given, it sets the number of elements and dim does not. Addresses are
    // summed modulo 32 bits: 0x1000 + 0xFFFFFFFC gives 0x0FFC, and the next element, 4 further on,
    // is at 0x1000 again.
    struct Case {
        const char* label;
        std::string reg;
        std::vector<Element> elements;
        // Tells two kinds of empty result apart: dim 0 is a silent way to have no elements, while
        // an unusable range or count is logged.
        bool warned;
    } cases[] = {
        {"dim without an index",
         "<dim>3</dim><dimIncrement>4</dimIncrement><name>REG%s</name><addressOffset>0x10</addressOffset>",
         {{"REG0", "REG0", 0x1010}, {"REG1", "REG1", 0x1014}, {"REG2", "REG2", 0x1018}},
         false},
        {"list index",
         "<dim>2</dim><dimIncrement>1</dimIncrement><dimIndex>A,B</dimIndex><name>REG%s</name>",
         {{"REGA", "REGA", 0x1000}, {"REGB", "REGB", 0x1001}},
         false},
        {"range index",
         "<dim>3</dim><dimIncrement>2</dimIncrement><dimIndex>3-5</dimIndex><name>REG%s</name>",
         {{"REG3", "REG3", 0x1000}, {"REG4", "REG4", 0x1002}, {"REG5", "REG5", 0x1004}},
         false},
        {"list cut at blanks and commas",
         "<dim>3</dim><dimIncrement>1</dimIncrement><dimIndex> A, B ,,C </dimIndex><name>R_%s</name>",
         {{"R_A", "R_A", 0x1000}, {"R_B", "R_B", 0x1001}, {"R_C", "R_C", 0x1002}},
         false},
        {"the index decides the count, not dim",
         "<dim>5</dim><dimIncrement>1</dimIncrement><dimIndex>X,Y</dimIndex><name>R%s</name>",
         {{"RX", "RX", 0x1000}, {"RY", "RY", 0x1001}},
         false},
        {"displayName and every %s replaced",
         "<dim>2</dim><dimIncrement>8</dimIncrement><name>CH%s_%s</name><displayName>Channel %s</displayName>",
         {{"CH0_0", "Channel 0", 0x1000}, {"CH1_1", "Channel 1", 0x1008}},
         false},
        {"one-number range", "<dim>1</dim><dimIndex>7-7</dimIndex><name>R%s</name>", {{"R7", "R7", 0x1000}}, false},
        {"blanks before the numbers of a range",
         "<dim>2</dim><dimIncrement>1</dimIncrement><dimIndex> 1- 2</dimIndex><name>R%s</name>",
         {{"R1", "R1", 0x1000}, {"R2", "R2", 0x1001}},
         false},
        {"offsets wrap at 32 bits",
         "<dim>2</dim><dimIncrement>4</dimIncrement><name>W%s</name><addressOffset>0xFFFFFFFC</addressOffset>",
         {{"W0", "W0", 0x0FFC}, {"W1", "W1", 0x1000}},
         false},
        {"dim 0 gives nothing", "<dim>0</dim><name>R%s</name>", {}, false},
        {"reversed range", "<dim>3</dim><dimIndex>5-3</dimIndex><name>R%s</name>", {}, true},
        {"huge range", "<dim>3</dim><dimIndex>0-4294967295</dimIndex><name>R%s</name>", {}, true},
        {"range beyond 32 bits", "<dim>3</dim><dimIndex>0-99999999999</dimIndex><name>R%s</name>", {}, true},
        {"range that is no numbers", "<dim>3</dim><dimIndex>A-C</dimIndex><name>R%s</name>", {}, true},
        {"huge dim", "<dim>0xFFFFFFFF</dim><dimIncrement>1</dimIncrement><name>R%s</name>", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Empties the log, so the number of warnings at the end of the loop belongs to this case
        // alone.
        ASSERT_TRUE(ResetKernelProcess());
        Folder dir("svd_dim");
        // A new reader is needed because the file is called a.svd in each case, and a reader does
        // not read again the file it loaded last.
        DbuSvdReader fresh;
        DbuDdfLoad(dir.Write("a.svd", DeviceXml(PeripheralXml("P", "<register>" + c.reg + "</register>"))), false);
        // This holds for the unusable arrays too: a bad array costs its own registers and not the
        // whole file.
        ASSERT_TRUE(fresh.Load());
        std::vector<Element> got;
        DbuSvdItem item;
        for (uint32_t i = 0; fresh.GetItem(i, item, false); ++i)
            got.push_back({item.fullName, item.displayName, item.address});
        // An ASSERT, because the loop below indexes both lists up to this size.
        ASSERT_EQ(got.size(), c.elements.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].fullName, c.elements[i].fullName);
            EXPECT_EQ(got[i].displayName, c.elements[i].displayName);
            EXPECT_EQ(got[i].address, c.elements[i].address) << got[i].fullName;
        }
        EXPECT_EQ(LogTexts(2).size(), c.warned ? 1u : 0u);
    }
}

TEST_F(SvdReader, ArrayBoundsAreInclusive) {
    Folder dir("svd_dim_bounds");
    const std::string max = std::to_string(DbuSvdReader::kMaxDimElements);
    const std::string last = std::to_string(DbuSvdReader::kMaxDimElements - 1);
    // A range counts last - first + 1 names. 1-65536 therefore has exactly the longest length, and
    // 0-65536 is one too many, although both end at the same number.
    struct Case {
        std::string reg;
        uint32_t count;
    } cases[] = {
        {"<dim>" + max + "</dim><dimIncrement>1</dimIncrement><name>R%s</name>", DbuSvdReader::kMaxDimElements},
        {"<dim>" + std::to_string(DbuSvdReader::kMaxDimElements + 1) + "</dim><name>R%s</name>", 0},
        {"<dim>1</dim><dimIndex>1-" + max + "</dimIndex><name>R%s</name>", DbuSvdReader::kMaxDimElements},
        {"<dim>1</dim><dimIndex>0-" + max + "</dimIndex><name>R%s</name>", 0},
    };
    for (const Case& c : cases) {
        DbuSvdReader fresh;
        DbuDdfLoad(dir.Write("a.svd", DeviceXml(PeripheralXml("P", "<register>" + c.reg + "</register>"))), false);
        ASSERT_TRUE(fresh.Load()) << c.reg;
        EXPECT_EQ(fresh.GetItemCount(false), c.count) << c.reg;
    }
    DbuSvdItem item;
    DbuSvdReader fresh;
    DbuDdfLoad(dir.Write("b.svd", DeviceXml(PeripheralXml("P", "<register>" + cases[0].reg + "</register>"))), false);
    ASSERT_TRUE(fresh.Load());
    ASSERT_TRUE(fresh.GetItem(DbuSvdReader::kMaxDimElements - 1, item, false));
    EXPECT_EQ(item.fullName, "R" + last);
    // The last element has index 65535, so with an increment of 1 it sits at 0x1000 + 0xFFFF =
    // 0x10FFF.
    EXPECT_EQ(item.address, 0x1000 + DbuSvdReader::kMaxDimElements - 1);
}

TEST_F(SvdReader, PrependAndAppendToNameWrapEveryRegister) {
    Folder dir("svd_prepend");
    ASSERT_TRUE(Load(dir.Write(
        "a.svd", DeviceXml(PeripheralXml("P",
                                         "<register><name>CTRL</name></register>"
                                         "<register><dim>2</dim><dimIncrement>1</dimIncrement><name>D%s</name>"
                                         "<displayName>Data %s</displayName><addressOffset>4</addressOffset></register>",
                                         "<prependToName>U1_</prependToName><appendToName>_X</appendToName>")))));
    // The wrap goes round the name with its index already filled in, so D%s becomes U1_D0_X. The
    // peripheral's name is not put in front, because no register name occurs twice.
    const std::vector<DbuSvdItem> items = Items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].fullName, "U1_CTRL_X");
    EXPECT_EQ(items[0].displayName, "U1_CTRL_X") << "the display name defaults to the whole name";
    EXPECT_EQ(items[1].fullName, "U1_D0_X");
    EXPECT_EQ(items[1].displayName, "Data 0") << "a given display name is not wrapped";
    EXPECT_EQ(items[2].fullName, "U1_D1_X");
    EXPECT_EQ(items[2].address, 0x1005u);
    const uint32_t both = DbuSvdPeripheral::kPrependToNameGiven | DbuSvdPeripheral::kAppendToNameGiven;
    // Masked before comparing, so other flags may be set as well.
    EXPECT_EQ(reader.Device().peripherals.front().flags & both, both);
}

TEST_F(SvdReader, DerivedFromAndInheritedValues) {
    struct Reg {
        std::string fullName;
        uint32_t address;
        uint32_t size;
        bool resetGiven;
        uint32_t reset;
    };
    const std::string regR = "<registers><register><name>R</name><addressOffset>2</addressOffset></register></registers>";
    // Unlike PeripheralXml this takes the base address, and it adds no registers element of its
    // own, so a derived peripheral can do without one. The address is written in decimal: 0x100
    // becomes 256.
    auto per = [](const std::string& name, uint32_t base, const std::string& inner, const std::string& attr = "") {
        return "<peripheral" + attr + "><name>" + name + "</name><baseAddress>" + std::to_string(base) +
               "</baseAddress>" + inner + "</peripheral>";
    };
    // In the chain case C derives from B and B from A, and C stands first in the file. B must have
    // received R from A before C copies B, or C would end up with S alone instead of S at 0x300
    // and R at 0x302.
    struct Case {
        const char* label;
        std::string peripherals;
        // Expected in item order: peripherals as in the file, and within one its own registers
        // before the inherited ones. The names carry their peripheral, as in A_R, where the
        // copying made a register name occur twice.
        std::vector<Reg> regs;
        // Has a default, so only the case about device values needs to give it.
        std::string head = "<addressUnitBits>8</addressUnitBits><size>32</size>";
    } cases[] = {
        {"a derived peripheral copies the registers and values of its base",
         per("A", 0x100, "<size>16</size><resetValue>0x55</resetValue>" + regR) +
             per("B", 0x200, "", " derivedFrom=\"A\""),
         {{"A_R", 0x102, 2, true, 0x55}, {"B_R", 0x202, 2, true, 0x55}}},
        {"its own values win",
         per("A", 0x100, "<size>16</size><resetValue>0x55</resetValue>" + regR) +
             per("B", 0x200, "<size>8</size>", " derivedFrom=\"A\""),
         {{"A_R", 0x102, 2, true, 0x55}, {"B_R", 0x202, 1, true, 0x55}}},
        {"a chain resolves from its far end, whatever the file order",
         per("C", 0x300, "", " derivedFrom=\"B\"") + per("A", 0x100, regR) +
             per("B", 0x200, "<registers><register><name>S</name></register></registers>", " derivedFrom=\"A\""),
         {{"C_S", 0x300, 4, false, 0},
          {"C_R", 0x302, 4, false, 0},
          {"A_R", 0x102, 4, false, 0},
          {"B_S", 0x200, 4, false, 0},
          {"B_R", 0x202, 4, false, 0}}},
        {"an unknown base is ignored", per("A", 0x100, regR, " derivedFrom=\"NOPE\""), {{"R", 0x102, 4, false, 0}}},
        {"device values reach every register without its own",
         per("A", 0x100,
             "<registers><register><name>R</name></register><register><name>S</name><size>8</size>"
             "<resetValue>1</resetValue></register></registers>"),
         {{"R", 0x100, 2, true, 0x11}, {"S", 0x100, 1, true, 1}},
         "<size>16</size><resetValue>0x11</resetValue>"},
        {"a register takes its base chain's values before its peripheral's",
         per("A", 0x100,
             "<size>8</size><resetValue>0x44</resetValue><registers>"
             "<register><name>BASE</name><size>16</size><resetValue>0xAA</resetValue></register>"
             "<register derivedFrom=\"BASE\"><name>D</name></register>"
             "<register derivedFrom=\"D\"><name>E</name><resetValue>1</resetValue></register>"
             "<register><name>F</name></register></registers>"),
         {{"BASE", 0x100, 2, true, 0xAA}, {"D", 0x100, 2, true, 0xAA}, {"E", 0x100, 2, true, 1},
          {"F", 0x100, 1, true, 0x44}}},
        {"a base register of another peripheral brings that peripheral's values",
         per("Q", 0x200, "<resetValue>0x33</resetValue><registers><register><name>X</name></register></registers>") +
             per("P", 0x100,
                 "<resetValue>0x44</resetValue><registers><register derivedFrom=\"X\"><name>Y</name></register>"
                 "</registers>"),
         {{"X", 0x200, 4, true, 0x33}, {"Y", 0x100, 4, true, 0x33}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Folder dir("svd_derived");
        DbuSvdReader fresh;
        DbuDdfLoad(dir.Write("a.svd", DeviceXml(c.peripherals, c.head)), false);
        ASSERT_TRUE(fresh.Load());
        ASSERT_EQ(fresh.GetItemCount(false), c.regs.size());
        for (uint32_t i = 0; i < c.regs.size(); ++i) {
            DbuSvdItem item;
            ASSERT_TRUE(fresh.GetItem(i, item, false));
            const Reg& r = c.regs[i];
            EXPECT_EQ(item.fullName, r.fullName);
            EXPECT_EQ(item.address, r.address) << r.fullName;
            // A copied register is judged in its new peripheral: a size of 8 on B makes B_R one
            // byte, while A_R keeps its two.
            EXPECT_EQ(item.size, r.size) << r.fullName;
            EXPECT_EQ(item.resetValueGiven, r.resetGiven) << r.fullName;
            // The search for a value goes from the register to its base chain, then to its
            // peripheral, then to the device. E keeps its own reset value 1 but takes 16 bits from
            // BASE through D, not the 8 of the peripheral. Y takes 0x33 from the peripheral of its
            // base X before the 0x44 of its own.
            EXPECT_EQ(item.resetValue, r.reset) << r.fullName;
        }
    }
}

TEST_F(SvdReader, DerivedFromCyclesRefuseTheFile) {
    const std::string reg = "<registers><register><name>R</name></register></registers>";
    struct Case {
        const char* label;
        std::string peripherals;
        // The message names the element where the walk began and the one it met twice. R1 leads to
        // R2, R2 to R3 and R3 back to R2, so that walk starts at R1 but closes at R2.
        const char* message;
    } cases[] = {
        {"peripheral derived from itself", PeripheralXml("A", "", "", " derivedFrom=\"A\""),
         "derivedFrom of peripheral 'A' leads back to 'A'."},
        {"two peripherals", PeripheralXml("A", "", "", " derivedFrom=\"B\"") + PeripheralXml("B", "", "", " derivedFrom=\"A\""),
         "derivedFrom of peripheral 'A' leads back to 'A'."},
        {"register derived from itself", PeripheralXml("A", "<register derivedFrom=\"R\"><name>R</name></register>"),
         "derivedFrom of register 'R' leads back to 'R'."},
        {"a chain that runs into a cycle",
         PeripheralXml("A",
                       "<register derivedFrom=\"R2\"><name>R1</name></register>"
                       "<register derivedFrom=\"R3\"><name>R2</name></register>"
                       "<register derivedFrom=\"R2\"><name>R3</name></register>"),
         "derivedFrom of register 'R1' leads back to 'R2'."},
        {"two fields",
         PeripheralXml("A",
                       "<register><name>R</name><fields><field derivedFrom=\"G\"><name>F</name></field>"
                       "<field derivedFrom=\"F\"><name>G</name><bitRange>[1:0]</bitRange></field></fields></register>"),
         "derivedFrom of field 'F' leads back to 'F'."},
    };
    Folder dir("svd_cycles");
    const std::string good = dir.Write("good.svd", DeviceXml(PeripheralXml("A", "<register><name>R</name></register>")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(ResetKernelProcess());
        DbuSvdReader fresh;
        // A good file goes first, so the checks below show that a refused file clears an earlier
        // model; on an unused reader they would prove nothing. The lambda lets both calls stand in
        // one ASSERT.
        ASSERT_TRUE([&] {
            DbuDdfLoad(good, false);
            return fresh.Load();
        }());
        const std::string path = dir.Write("cycle.svd", DeviceXml(c.peripherals));
        DbuDdfLoad(path, false);
        EXPECT_FALSE(fresh.Load());
        EXPECT_EQ(fresh.GetItemCount(true), 0u);
        EXPECT_TRUE(fresh.Device().peripherals.empty());
        // An empty name also means that asking for the refused file again makes a new attempt.
        EXPECT_EQ(fresh.GetLoadedFile(), "");
        EXPECT_EQ(LogTexts(2), std::vector<std::string>{"The register description '" + path +
                                                         "' cannot be used: " + c.message});
    }
}

TEST_F(SvdReader, DuplicateRegisterNames) {
    // Two rules meet here. Inside one peripheral a repeated name gets _conflict and a number.
    // Besides that, a peripheral with a register name that occurs more than once in the device has
    // its own name put in front of all its registers: Q_STAT gets the prefix though STAT is
    // unique, and OTHER in S does not.
    struct Case {
        const char* label;
        std::string peripherals;
        std::vector<std::pair<std::string, std::string>> regs;  // full name, display name
        // One note for each name found taken. In the third case CTRL is taken, so CTRL_conflict1
        // is tried; the second register has that name, so it is extended once more, and both tries
        // are noted.
        std::vector<std::string> notes;
    } cases[] = {
        {"two in one peripheral",
         PeripheralXml("P", "<register><name>CTRL</name></register><register><name>CTRL</name></register>"),
         {{"P_CTRL", "CTRL"}, {"P_CTRL_conflict1", "CTRL"}},
         {"Register 'CTRL' is not unique within peripheral 'P'."}},
        {"three count up",
         PeripheralXml("P",
                       "<register><name>CTRL</name></register><register><name>CTRL</name></register>"
                       "<register><name>CTRL</name><displayName>Third</displayName></register>"),
         {{"P_CTRL", "CTRL"}, {"P_CTRL_conflict1", "CTRL"}, {"P_CTRL_conflict2", "Third"}},
         {"Register 'CTRL' is not unique within peripheral 'P'.",
          "Register 'CTRL' is not unique within peripheral 'P'."}},
        {"a new name that is taken is renamed in turn",
         PeripheralXml("P",
                       "<register><name>CTRL</name></register><register><name>CTRL_conflict1</name></register>"
                       "<register><name>CTRL</name></register>"),
         {{"P_CTRL", "CTRL"}, {"P_CTRL_conflict1", "CTRL_conflict1"}, {"P_CTRL_conflict1_conflict1", "CTRL"}},
         {"Register 'CTRL' is not unique within peripheral 'P'.",
          "Register 'CTRL_conflict1' is not unique within peripheral 'P'."}},
        {"in two peripherals names are only qualified",
         PeripheralXml("P", "<register><name>CTRL</name></register>") +
             PeripheralXml("Q", "<register><name>CTRL</name></register><register><name>STAT</name></register>") +
             PeripheralXml("S", "<register><name>OTHER</name></register>"),
         {{"P_CTRL", "CTRL"}, {"Q_CTRL", "CTRL"}, {"Q_STAT", "STAT"}, {"OTHER", "OTHER"}},
         {}},
        {"an array without %s",
         PeripheralXml("P", "<register><dim>2</dim><dimIncrement>1</dimIncrement><name>R</name></register>"),
         {{"P_R", "R"}, {"P_R_conflict1", "R"}},
         {"Register 'R' is not unique within peripheral 'P'."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(ResetKernelProcess());
        Folder dir("svd_conflicts");
        DbuSvdReader fresh;
        DbuDdfLoad(dir.Write("a.svd", DeviceXml(c.peripherals)), false);
        ASSERT_TRUE(fresh.Load());
        ASSERT_EQ(fresh.GetItemCount(false), c.regs.size());
        for (uint32_t i = 0; i < c.regs.size(); ++i) {
            DbuSvdItem item;
            ASSERT_TRUE(fresh.GetItem(i, item, false));
            EXPECT_EQ(item.fullName, c.regs[i].first);
            // Renaming leaves the display name alone, so two registers may show the same one.
            EXPECT_EQ(item.displayName, c.regs[i].second) << item.fullName;
        }
        // A rename is a note of severity 1, and the load still succeeds.
        EXPECT_EQ(LogTexts(1), c.notes);
    }
}

TEST_F(SvdReader, FieldsOfARenamedRegisterFollowItsName) {
    Folder dir("svd_conflict_fields");
    ASSERT_TRUE(Load(dir.Write(
        "a.svd", DeviceXml(PeripheralXml("P",
                                         "<register><name>CTRL</name><addressOffset>1</addressOffset></register>"
                                         "<register><name>CTRL</name><addressOffset>2</addressOffset><fields>"
                                         "<field><name>EN</name><bitOffset>0</bitOffset><bitWidth>1</bitWidth></field>"
                                         "</fields></register>")))));
    DbuSvdItem item;
    // The two registers take items 0 and 1, which puts the only field at 2. Item 3 is past the
    // end, and without fields item 2 already is.
    ASSERT_TRUE(reader.GetItem(2, item, true));
    EXPECT_EQ(item.fullName, "P_CTRL_conflict1.EN");
    EXPECT_EQ(item.displayName, "EN");
    EXPECT_EQ(item.peripheralName, "P");
    // Offset 2 belongs to the second CTRL; the first one, with the same name in the file, would
    // give 0x1001.
    EXPECT_EQ(item.address, 0x1002u);
    EXPECT_EQ(item.size, 4u);
    EXPECT_FALSE(item.resetValueGiven);
    EXPECT_FALSE(reader.GetItem(3, item, true));
    EXPECT_FALSE(reader.GetItem(2, item, false)) << "fields only when asked";
}

TEST_F(SvdReader, FieldMasks) {
    // The bits may be given as offset and width, as lsb and msb, or as a range with the high bit
    // first. The mask is a run of ones moved up to the lowest bit: offset 4 with width 4 gives 0xF
    // shifted by 4, which is 0xF0.
    struct Case {
        std::string field;
        bool given;
        // Without a usable range the mask has every bit set, so a caller that applies it without
        // asking maskGiven gets the whole register value.
        uint32_t mask;
        // No bit range at all is fine and stays silent; one that is given but cannot be used is
        // logged, and even an empty bitRange element counts as given.
        bool warned;
    } cases[] = {
        {"<bitOffset>4</bitOffset><bitWidth>4</bitWidth>", true, 0xF0, false},
        {"<lsb>4</lsb><msb>7</msb>", true, 0xF0, false},
        {"<bitRange>[7:4]</bitRange>", true, 0xF0, false},
        {"<bitRange> [ 7: 4] </bitRange>", true, 0xF0, false},
        {"<bitRange>[31:0]</bitRange>", true, 0xFFFFFFFF, false},
        {"<bitOffset>0</bitOffset><bitWidth>32</bitWidth>", true, 0xFFFFFFFF, false},
        {"<bitOffset>31</bitOffset><bitWidth>1</bitWidth>", true, 0x80000000, false},
        {"<bitOffset>3</bitOffset><lsb>0</lsb><msb>1</msb>", true, 0x03, false},  // an offset alone is no pair
        {"<lsb>2</lsb><msb>2</msb><bitRange>[7:0]</bitRange>", true, 0x04, false},
        {"", false, 0xFFFFFFFF, false},
        {"<bitRange>[32:0]</bitRange>", false, 0xFFFFFFFF, true},
        {"<bitRange>[4:7]</bitRange>", false, 0xFFFFFFFF, true},
        {"<bitRange>[4294967295:0]</bitRange>", false, 0xFFFFFFFF, true},
        {"<bitRange>7:4</bitRange>", false, 0xFFFFFFFF, true},
        {"<bitRange></bitRange>", false, 0xFFFFFFFF, true},
        {"<bitOffset>30</bitOffset><bitWidth>4</bitWidth>", false, 0xFFFFFFFF, true},
        {"<bitOffset>0</bitOffset><bitWidth>0</bitWidth>", false, 0xFFFFFFFF, true},
        {"<bitOffset>0xFFFFFFFF</bitOffset><bitWidth>0xFFFFFFFF</bitWidth>", false, 0xFFFFFFFF, true},
        {"<lsb>40</lsb><msb>50</msb>", false, 0xFFFFFFFF, true},
    };
    // The extreme numbers guard the arithmetic. For [4294967295:0] the width, msb - lsb + 1, wraps
    // to 0 in 32 bits. A width of 32 is valid, but shifting a 32-bit one by 32 is undefined in
    // C++, so the full mask needs a way of its own. Offset 30 with width 4 would end at bit 33.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        ASSERT_TRUE(ResetKernelProcess());
        Folder dir("svd_masks");
        DbuSvdReader fresh;
        DbuDdfLoad(dir.Write("a.svd", DeviceXml(PeripheralXml(
                                          "P", "<register><name>R</name><fields><field><name>F</name>" + c.field +
                                                   "</field></fields></register>"))),
                   false);
        // A bad range costs the field its mask, not the file its load.
        ASSERT_TRUE(fresh.Load());
        DbuSvdItem item;
        ASSERT_TRUE(fresh.GetItem(1, item, true));
        EXPECT_EQ(item.fullName, "R.F");
        EXPECT_EQ(item.maskGiven, c.given);
        EXPECT_EQ(item.mask, c.mask);
        EXPECT_EQ(LogTexts(2).size(), c.warned ? 1u : 0u);
    }
}

TEST_F(SvdReader, FieldMasksFromTheBaseChain) {
    Folder dir("svd_field_base");
    ASSERT_TRUE(Load(dir.Write(
        "a.svd", DeviceXml(PeripheralXml("P", "<register><name>R</name><fields>"
                                              "<field derivedFrom=\"F1\"><name>F3</name></field>"
                                              "<field><name>F1</name><bitRange>[3:2]</bitRange></field>"
                                              "<field derivedFrom=\"F3\"><name>F2</name></field>"
                                              "<field derivedFrom=\"F1\"><name>F4</name><bitRange>[0:0]</bitRange></field>"
                                              "<field derivedFrom=\"NONE\"><name>F5</name></field>"
                                              "</fields></register>")))));
    // [3:2] is 0x0C. F3 names a base that comes later in the file, and F2 reaches the same base in
    // two steps through F3. F4 keeps its own range over that of its base. F5 names an unknown
    // base, which is ignored and leaves it without a mask.
    struct Expect {
        const char* name;
        bool given;
        uint32_t mask;
    } expected[] = {{"R.F3", true, 0x0C}, {"R.F1", true, 0x0C}, {"R.F2", true, 0x0C},
                    {"R.F4", true, 0x01}, {"R.F5", false, 0xFFFFFFFF}};
    const std::vector<DbuSvdItem> items = Items(true);
    // The register itself is item 0, so the expected fields start at item 1.
    ASSERT_EQ(items.size(), 1 + std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(items[i + 1].fullName, expected[i].name);
        EXPECT_EQ(items[i + 1].maskGiven, expected[i].given) << expected[i].name;
        EXPECT_EQ(items[i + 1].mask, expected[i].mask) << expected[i].name;
    }
}

TEST_F(SvdReader, AddressUnitBitsMissingOrZeroMeansBytes) {
    struct Case {
        const char* head;
        // The size counts address units, as a whole quotient: 32 / 16 = 2 and 4 / 8 = 0. A unit of
        // 0 would be a division by zero, so it is taken as 8, like a missing or empty one.
        uint32_t size;
    } cases[] = {
        {"<size>32</size>", 4},
        {"<addressUnitBits>0</addressUnitBits><size>32</size>", 4},
        {"<addressUnitBits></addressUnitBits><size>32</size>", 4},
        {"<addressUnitBits>16</addressUnitBits><size>32</size>", 2},
        {"<addressUnitBits>8</addressUnitBits><size>4</size>", 0},  // less than a unit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        Folder dir("svd_units");
        DbuSvdReader fresh;
        DbuDdfLoad(dir.Write("a.svd", DeviceXml(PeripheralXml("P", "<register><name>R</name></register>"), c.head)),
                   false);
        ASSERT_TRUE(fresh.Load());
        DbuSvdItem item;
        ASSERT_TRUE(fresh.GetItem(0, item, false));
        EXPECT_EQ(item.size, c.size);
    }
}

// Each is refused with a warning naming the file and why: for a file that
// is not well-formed XML, the parser's reason and where it stopped.
TEST_F(SvdReader, FilesThatDoNotLoad) {
    Folder dir("svd_bad_xml");
    const std::string good = dir.Write("good.svd", DeviceXml(PeripheralXml("P", "<register><name>R</name></register>")));
    struct Case {
        const char* label;
        // The files are written while the table is built, so all of them exist before the first
        // case runs.
        std::string path;
        const char* reason;
        bool removed = false;  // after the device description reader took it
    } cases[] = {
        {"unclosed element", dir.Write("a.svd", "<device><name>X</name><peripherals></device>"),
         "it is not well-formed XML: Start-end tags mismatch at line 1, column 38"},  // at the name of </device>
        {"two root elements", dir.Write("b.svd", "<device/><device/>"), "it has more than one root element"},
        {"empty file", dir.Write("c.svd", ""),
         "it is not well-formed XML: No document element found at line 1, column 1"},
        {"only a comment", dir.Write("d.svd", "<?xml version=\"1.0\"?><!-- nothing -->"),
         "it is not well-formed XML: No document element found at line 1, column 38"},
        {"not XML", dir.Write("e.svd", "just some text\n"),
         "it is not well-formed XML: No document element found at line 2, column 1"},
        {"mismatched end tag", dir.Write("f.svd", "<device>\n  <name>X</nam>\n</device>"),
         "it is not well-formed XML: Start-end tags mismatch at line 2, column 12"},
        {"gone before the read", dir.Write("g.svd", DeviceXml("")), "there is no such file", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(ResetKernelProcess());
        DbuSvdReader fresh;
        DbuDdfLoad(good, false);
        ASSERT_TRUE(fresh.Load());
        ASSERT_EQ(fresh.GetItemCount(false), 1u);
        DbuDdfLoad(c.path, false);
        // The description reader has accepted the path, so the failure below can come only from
        // the register reader.
        ASSERT_EQ(DbuDdfGetSfrIncludePath(), c.path);
        // The file goes away between the two loads: its path is already stored, and the reader is
        // the first to find it missing.
        if (c.removed) std::filesystem::remove(c.path);
        EXPECT_FALSE(fresh.Load());
        EXPECT_EQ(fresh.GetItemCount(true), 0u) << "the old model is gone";
        EXPECT_EQ(fresh.GetInterruptCount(), 0u);
        EXPECT_EQ(fresh.GetLoadedFile(), "");
        EXPECT_EQ(LogTexts(2), std::vector<std::string>{"The register description '" + c.path +
                                                         "' cannot be used: " + c.reason + "."});
        // The failed name is not taken for loaded: the good file loads again.
        DbuDdfLoad(good, false);
        EXPECT_TRUE(fresh.Load());
        EXPECT_EQ(fresh.GetItemCount(false), 1u);
    }
}

TEST_F(SvdReader, AFileMendedUnderTheSameNameLoads) {
    Folder dir("svd_mended");
    const std::string path = dir.Write("a.svd", "<device><peripherals>");
    EXPECT_FALSE(Load(path));
    // The name stays the same and only the content changes. A repeated load is skipped by the name
    // of the file loaded last, and a failed load must leave no such name, or this text would never
    // be read.
    dir.Write("a.svd", DeviceXml(PeripheralXml("P", "<register><name>R</name></register>")));
    EXPECT_TRUE(Load(path));
    EXPECT_EQ(reader.GetItemCount(false), 1u);
}

TEST_F(SvdReader, RootOtherThanDeviceLoadsEmpty) {
    Folder dir("svd_root");
    const std::string regs = PeripheralXml("P", "<register><name>R</name></register>");
    // A wrong root is not a failure: the load succeeds, the file's name is kept and there are no
    // items. Only the root itself is looked at, so a device element inside an svd element is not
    // found.
    struct Case {
        std::string xml;
        uint32_t count;
    } cases[] = {
        {"<peripherals>" + regs + "</peripherals>", 0},
        {"<svd><device><peripherals>" + regs + "</peripherals></device></svd>", 0},
        {"<DEVICE><peripherals>" + regs + "</peripherals></DEVICE>", 1},  // the root's name ignores case
        {"<Device><peripherals>" + regs + "</peripherals></Device>", 1},
    };
    // Gives each case a file name of its own. The fixture's one reader serves them all, and it
    // would skip a name it had just loaded and answer with the counts of the case before.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const std::string path = dir.Write("r" + std::to_string(n++) + ".svd", c.xml);
        EXPECT_TRUE(Load(path));
        EXPECT_EQ(reader.GetLoadedFile(), path);
        EXPECT_EQ(reader.GetItemCount(true), c.count);
    }
}

TEST_F(SvdReader, MissingElementsTakeDefaults) {
    Folder dir("svd_missing");
    struct Case {
        const char* label;
        std::string xml;
        // Counts the registers alone. With fields switched on, GetItemCount must give this number
        // plus the next one.
        uint32_t registers;
        uint32_t fields;
    } cases[] = {
        {"no peripherals", "<device><name>D</name></device>", 0, 0},
        {"empty peripherals", "<device><peripherals/></device>", 0, 0},
        {"peripheral without registers", "<device><peripherals><peripheral><name>P</name></peripheral>"
                                          "</peripherals></device>", 0, 0},
        {"registers outside their container", "<device><peripherals><peripheral><name>P</name>"
                                               "<register><name>R</name></register></peripheral></peripherals></device>", 0, 0},
        {"other elements are skipped", "<device><peripherals><!-- c --><cluster/><peripheral><name>P</name>"
                                        "<registers>text<register><name>R</name></register><cluster/>"
                                        "<register><name>S</name><fields><field><name>F</name></field>"
                                        "</fields></register></registers></peripheral></peripherals></device>",
         2, 1},
        {"bare register", "<device><peripherals><peripheral><registers><register/></registers></peripheral>"
                          "</peripherals></device>", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DbuSvdReader fresh;
        DbuDdfLoad(dir.Write("a.svd", c.xml), false);
        ASSERT_TRUE(fresh.Load());
        EXPECT_EQ(fresh.GetItemCount(false), c.registers);
        EXPECT_EQ(fresh.GetItemCount(true), c.registers + c.fields);
    }
    // A register with nothing but its element: no name, at the peripheral's
    // base address, no size, no reset value.
    ASSERT_TRUE(Load(dir.Write("bare.svd", "<device><peripherals><peripheral><baseAddress>0x40</baseAddress>"
                                           "<registers><register/></registers></peripheral></peripherals></device>")));
    DbuSvdItem item;
    ASSERT_TRUE(reader.GetItem(0, item, true));
    EXPECT_EQ(item.fullName, "");
    EXPECT_EQ(item.peripheralName, "");
    EXPECT_EQ(item.address, 0x40u);
    // Neither register, peripheral nor device gives a size, so it stays 0. The address unit is
    // different: it falls back to 8 bits, as checked below.
    EXPECT_EQ(item.size, 0u);
    EXPECT_FALSE(item.resetValueGiven);
    EXPECT_EQ(reader.Device().addressUnitBits, 8u);
}

TEST_F(SvdReader, TheSameFileIsReadOnce) {
    Folder dir("svd_once");
    const std::string a = dir.Write("a.svd", DeviceXml(PeripheralXml("P", "<register><name>R</name></register>")));
    const std::string b = dir.Write("b.svd", DeviceXml(PeripheralXml("Q", "<register><name>S</name></register>")));
    ASSERT_TRUE(Load(a));
    // A second reading of this text could not succeed, so a true result with R still listed shows
    // that the file was not parsed again.
    dir.Write("a.svd", "not xml any more");
    EXPECT_TRUE(Load(a)) << "a load of the file loaded last does nothing";
    ASSERT_EQ(Names(), std::vector<std::string>{"R"});
    // Another name replaces the model and adds nothing to it. Only the file loaded last is
    // remembered.
    EXPECT_TRUE(Load(b));
    EXPECT_EQ(Names(), std::vector<std::string>{"S"});
    EXPECT_EQ(reader.GetLoadedFile(), b);
}

TEST_F(SvdReader, InterruptsInFileOrder) {
    Folder dir("svd_interrupts");
    ASSERT_TRUE(Load(dir.Write(
        "a.svd", DeviceXml(PeripheralXml("P", "", "<interrupt><name>A</name><value>0x1F</value></interrupt>"
                                                  "<interrupt><name>B</name><value>300</value></interrupt>") +
                           PeripheralXml("Q", "", "<interrupt><name>C</name></interrupt>")))));
    ASSERT_EQ(reader.GetInterruptCount(), 3u);
    // The index is the position in the file, counted on across peripherals, and not the
    // interrupt's number. The number is written in hex with at least two digits: 300 becomes
    // 0x12C, and a missing value becomes 0x00.
    EXPECT_EQ(reader.GetInterruptText(0), "A 0x1F");
    EXPECT_EQ(reader.GetInterruptText(1), "B 0x12C");
    EXPECT_EQ(reader.GetInterruptText(2), "C 0x00");
    // The model also keeps the interrupts by peripheral: A and B belong to P, and C does not.
    EXPECT_EQ(reader.Device().peripherals.front().interrupts.size(), 2u);
}

TEST_F(SvdReader, TooManyItemsRefuseTheFile) {
    Folder dir("svd_budget");
    // Each copy of a peripheral brings every register of its base: a chain
    // of derived peripherals grows quadratically, and must stop somewhere.
    const std::string fields = "<fields><field><name>A</name></field><field><name>B</name></field>"
                               "<field><name>C</name></field></fields>";
    // One element in the text stands for 65536 registers. Each of them counts as four items,
    // itself and its three fields, which makes 262144.
    const std::string array = "<register><dim>" + std::to_string(DbuSvdReader::kMaxDimElements) +
                              "</dim><dimIncrement>1</dimIncrement><name>R%s</name>" + fields + "</register>";
    // Exactly at the limit: 65536 registers with three fields each.
    ASSERT_EQ(DbuSvdReader::kMaxDimElements * 4, DbuSvdReader::kMaxItems);
    ASSERT_TRUE(Load(dir.Write("limit.svd", DeviceXml(PeripheralXml("P", array)))));
    // The limit itself is still accepted; refusal starts above it.
    EXPECT_EQ(reader.GetItemCount(true), DbuSvdReader::kMaxItems);

    // Q adds a single line to the file but inherits the whole array, which would make 524288
    // items. Inherited registers count in full, even though they share their texts and fields with
    // the base.
    const std::string path = dir.Write(
        "over.svd", DeviceXml(PeripheralXml("P", array) + PeripheralXml("Q", "", "", " derivedFrom=\"P\"")));
    EXPECT_FALSE(Load(path));
    // The model of limit.svd is gone as well, although that file was loaded without trouble.
    EXPECT_EQ(reader.GetItemCount(true), 0u);
    EXPECT_EQ(LogTexts(2), std::vector<std::string>{"The register description '" + path +
                                                     "' cannot be used: it describes more than 262144 registers "
                                                     "and fields."});
}

// Array elements and the registers a derived peripheral inherits share
// their template's texts and fields: a dimIndex list of n names once made n
// copies of itself, and a derived peripheral copied every text again.
TEST_F(SvdReader, CopiesShareWhatTheyDoNotChange) {
    Folder dir("svd_shared");
    const std::string fields = "<fields><field><name>LO</name><bitRange>[3:0]</bitRange></field>"
                               "<field derivedFrom=\"LO\"><name>HI</name></field></fields>";
    ASSERT_TRUE(Load(dir.Write(
        "a.svd",
        DeviceXml(PeripheralXml("P", "<register><dim>3</dim><dimIncrement>1</dimIncrement><dimIndex>A,B,C</dimIndex>"
                                     "<name>R%s</name><displayName>Reg</displayName>" +
                                         fields + "</register>") +
                  PeripheralXml("Q", "", "", " derivedFrom=\"P\"")))));
    // These references point into the reader's model, so they hold only as long as no other file
    // is loaded.
    const auto& peripherals = reader.Device().peripherals;
    ASSERT_EQ(peripherals.size(), 2u);
    const auto& p = peripherals.front().registers;
    const auto& q = peripherals.back().registers;
    ASSERT_EQ(p.size(), 3u);
    ASSERT_EQ(q.size(), 3u);
    const DbuSvdRegister& first = p.front();
    for (const DbuSvdRegister& r : p) {
        EXPECT_TRUE(r.dimIndex.empty()) << r.name.str() << ": an element keeps no copy of the list";
        // Compares addresses and not contents, because a copy with equal fields would pass a
        // comparison by value.
        EXPECT_EQ(r.fields.get(), first.fields.get()) << r.name.str();
        EXPECT_EQ(&r.displayName.str(), &first.displayName.str()) << "a display name without %s is shared";
    }
    // The two lists are walked in step; b has no end check of its own and relies on the equal
    // sizes asserted above.
    for (auto a = p.begin(), b = q.begin(); a != p.end(); ++a, ++b) {
        // The shared text is the element's name as made from the array, such as RA. The P_ and Q_
        // prefixes belong to the full names and are not part of it.
        EXPECT_EQ(&a->name.str(), &b->name.str()) << a->name.str();
        EXPECT_EQ(a->fields.get(), b->fields.get()) << a->name.str();
        // The link to the peripheral is what a copy must not share: through it the same register
        // text gives Q its own full names.
        EXPECT_EQ(b->peripheral, &peripherals.back());
    }
    // What is shared still answers for each register.
    EXPECT_EQ(Names(true),
              (std::vector<std::string>{"P_RA", "P_RB", "P_RC", "Q_RA", "Q_RB", "Q_RC", "P_RA.LO", "P_RA.HI",
                                        "P_RB.LO", "P_RB.HI", "P_RC.LO", "P_RC.HI", "Q_RA.LO", "Q_RA.HI",
                                        "Q_RB.LO", "Q_RB.HI", "Q_RC.LO", "Q_RC.HI"}));
    for (const DbuSvdItem& i : Items(true)) {
        SCOPED_TRACE(i.fullName);
        // In P_RA as in P_RA.LO the letter at index 3 is the array element, so B stands for
        // address 0x1000 + 1.
        const char element = i.fullName[3];  // both peripherals sit at 0x1000
        EXPECT_EQ(i.address, 0x1000u + static_cast<uint32_t>(element - 'A'));
        // A plain register name has four characters, so anything longer is a field. HI has no
        // range of its own and must show the mask of LO, [3:0], in both peripherals.
        if (i.fullName.size() > 4) {
            EXPECT_EQ(i.mask, 0x0Fu);
        }
    }
}

// A list index is counted before anything is made: past the longest array
// it is left out like a range, and an array past the item cap refuses the
// file without having grown.
TEST_F(SvdReader, LongDimIndexLists) {
    Folder dir("svd_long_list");
    // Makes the names 0 to n - 1, separated by commas and without one at the end, so the list has
    // exactly n names.
    auto list = [](uint32_t n) {
        std::string text;
        for (uint32_t i = 0; i < n; ++i) text += (i ? "," : "") + std::to_string(i);
        return text;
    };
    // dim stays 1 whatever n is, so the number of elements can come only from the list.
    auto arrayOf = [&](uint32_t n, const std::string& extra = "") {
        return DeviceXml(PeripheralXml("P", "<register><dim>1</dim><dimIncrement>1</dimIncrement><dimIndex>" +
                                                list(n) + "</dimIndex><name>R%s</name>" + extra + "</register>"));
    };
    ASSERT_TRUE(Load(dir.Write("longest.svd", arrayOf(DbuSvdReader::kMaxDimElements))));
    EXPECT_EQ(reader.GetItemCount(false), DbuSvdReader::kMaxDimElements);
    DbuSvdItem item;
    ASSERT_TRUE(reader.GetItem(DbuSvdReader::kMaxDimElements - 1, item, false));
    EXPECT_EQ(item.fullName, "R" + std::to_string(DbuSvdReader::kMaxDimElements - 1));
    EXPECT_TRUE(LogTexts(2).empty());

    ASSERT_TRUE(Load(dir.Write("longer.svd", arrayOf(DbuSvdReader::kMaxDimElements + 1))));
    // The load itself succeeds. A list that is too long drops its own array, and since that was
    // the only register, nothing is left to count.
    EXPECT_EQ(reader.GetItemCount(true), 0u);
    EXPECT_EQ(LogTexts(2), std::vector<std::string>{"Register array 'R%s' of peripheral 'P' is left out: its dimIndex "
                                                     "lists 65537 names, more than 65536."});

    // 65536 registers with four fields each: 327680 items.
    const std::string path = dir.Write(
        "over.svd", arrayOf(DbuSvdReader::kMaxDimElements,
                            "<fields><field><name>A</name></field><field><name>B</name></field>"
                            "<field><name>C</name></field><field><name>D</name></field></fields>"));
    EXPECT_FALSE(Load(path));
    EXPECT_EQ(reader.GetItemCount(true), 0u);
    // The warning about longer.svd is still in the log, because the kernel is not reset within
    // this test, so only the last entry is compared.
    EXPECT_EQ(LogTexts(2).back(), "The register description '" + path +
                                      "' cannot be used: it describes more than 262144 registers and fields.");
}

// The names an array makes are bounded too: a long name times the longest
// array would pass what a file of any sensible size describes.
TEST_F(SvdReader, NamesThatArraysMakeAreBounded) {
    Folder dir("svd_long_names");
    // 1100 letters in 65536 elements make 72089600 bytes, above the bound of 67108864. With 1000
    // letters it would be 65536000, and the file would pass.
    const std::string longName(1100, 'N');
    const std::string dim = "<dim>" + std::to_string(DbuSvdReader::kMaxDimElements) + "</dim>";
    struct Case {
        const char* label;
        // The bound covers each way an array makes text: names filled in, display names filled in,
        // and the new names given to elements that would otherwise clash. In the second case the
        // names themselves are short, so the display names must be counted too.
        std::string reg;
    } cases[] = {
        {"each element's name made anew", dim + "<name>" + longName + "%s</name>"},
        {"each element's display name made anew", dim + "<name>R%s</name><displayName>" + longName +
                                                      "%s</displayName>"},
        // Without %s the elements share one name, and each is renamed.
        {"each element renamed", dim + "<name>" + longName + "</name>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(ResetKernelProcess());
        DbuSvdReader fresh;
        const std::string path =
            dir.Write("a.svd", DeviceXml(PeripheralXml("P", "<register>" + c.reg + "</register>")));
        DbuDdfLoad(path, false);
        EXPECT_FALSE(fresh.Load());
        EXPECT_EQ(fresh.GetItemCount(true), 0u);
        const std::vector<std::string> warnings = LogTexts(2);
        // Renames are logged with severity 1, so even the third case has just the one warning
        // about the file.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], "The register description '" + path +
                                   "' cannot be used: its register arrays and renamed registers make more than "
                                   "67108864 bytes of names.");
    }
    // A short name in the longest array is far from the bound.
    ASSERT_TRUE(Load(dir.Write("b.svd", DeviceXml(PeripheralXml("P", "<register>" + dim + "<name>REG%s</name>"
                                                                     "</register>")))));
    // The longest name here is REG65535 with eight characters, so the whole array makes at most
    // 65536 * 8 = 524288 bytes.
    EXPECT_EQ(reader.GetItemCount(false), DbuSvdReader::kMaxDimElements);
}

}  // namespace
