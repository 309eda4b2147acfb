// The line the kernel names for each code address, held against SDCC's own
// listing of the same build: in a .rst file every instruction belongs to the
// last C line record written above it. Every example program is checked at
// every instruction inside a function, and so is each function's own line.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_abi/dk_abi_data.h"
#include "platform/kernel/debug_file.h"
#include "tests/common/process_reset.h"

namespace {

namespace fs = std::filesystem;
using vkernel::DebugFile;
using vkernel::KLine;
using vkernel::KSymbol;

const std::string kExamples = EXAMPLES_DIR;

struct Owner {
    std::string record;  // C$file$line$level$block
    std::string file;
    int line = 0;
    uint64_t start = 0;  // where the record's code starts
};

// What the listings say: the record that owns each instruction, and each
// function's first record (its opening line).
struct Listing {
    std::map<uint64_t, Owner> owners;
    std::map<std::string, int> functionLines;
};

Owner Parse(const std::string& record) {
    Owner o;
    o.record = record;
    std::vector<std::string> p;
    std::stringstream in(record);
    for (std::string part; std::getline(in, part, '$');) p.push_back(part);
    if (p.size() == 5) {
        o.file = p[1];
        o.line = std::stoi(p[2]);
    }
    return o;
}

void ReadListing(const std::string& path, Listing& out) {
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    // An instruction: its address within the first columns, then its bytes.
    static const std::regex code(R"(^\s{1,8}([0-9A-F]{6,8})((?: [0-9A-F]{2})+)\s)");
    static const std::regex record(R"(\s(C\$\S+)\s*==\.)");
    static const std::regex function(R"(\s(?:G|F\w+)\$(\w+)\$0\$0\s*==\.)");
    static const std::regex area(R"(^[^;]*\.area\s)");
    std::vector<Owner> pending;  // records with no code below them yet
    bool owned = false;
    Owner current;
    std::string opening;  // function whose first record comes next
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, m, code)) {
            const uint64_t address = std::stoull(m[1].str(), nullptr, 16);
            for (Owner& p : pending) p.start = address;
            if (!pending.empty()) current = pending.back();
            pending.clear();
            if (owned) out.owners.emplace(address, current);
        } else if (std::regex_search(line, m, record)) {
            pending.push_back(Parse(m[1].str()));
            owned = true;
            if (!opening.empty()) out.functionLines[opening] = pending.back().line;
            opening.clear();
        } else if (std::regex_search(line, m, function) && line.find("XG$") == std::string::npos &&
                   line.find("XF") == std::string::npos) {
            opening = m[1].str();
        } else if (std::regex_search(line, area)) {
            owned = false;
            pending.clear();
        }
    }
}

// The address the .cdb holds for each C line record: the linker keeps a
// record name once, with its last address.
std::map<std::string, uint64_t> CdbRecords(const std::string& path) {
    std::map<std::string, uint64_t> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("L:C$", 0) != 0) continue;
        const size_t colon = line.rfind(':');
        out[line.substr(2, colon - 2)] = std::stoull(line.substr(colon + 1), nullptr, 16);
    }
    return out;
}

struct Program {
    const char* name;
    std::vector<const char*> listings;
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

class ListingLines : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override { ASSERT_TRUE(ResetKernelProcess()); }
};

TEST_P(ListingLines, EveryInstructionNamesTheLineTheListingGivesIt) {
    const Program& p = GetParam();
    if (!fs::exists(kExamples + "/" + p.name + ".cdb")) GTEST_SKIP() << p.name << " was not built";
    Listing listing;
    for (const char* l : p.listings) ASSERT_NO_FATAL_FAILURE(ReadListing(kExamples + "/" + l + ".rst", listing));
    ASSERT_FALSE(listing.owners.empty());
    const std::map<std::string, uint64_t> held = CdbRecords(kExamples + "/" + p.name + ".cdb");
    ASSERT_TRUE(vkernel::LoadProgram(kExamples + "/" + p.name + ".ihx").ok());
    const DebugFile& program = vkernel::Program();

    int checked = 0;
    std::vector<std::string> unheld;
    for (const auto& [address, owner] : listing.owners) {
        if (!program.FunctionAt(address)) continue;
        // Where SDCC wrote one record name at two places, the .cdb keeps only
        // the later one: the code after the earlier has no record there.
        auto h = held.find(owner.record);
        if (h == held.end() || h->second != owner.start) {
            std::ostringstream s;
            s << std::hex << std::uppercase << "0x" << address << " " << owner.record;
            unheld.push_back(s.str());
            continue;
        }
        ++checked;
        const KLine* line = program.LineAt(address);
        ASSERT_NE(line, nullptr) << std::hex << address;
        EXPECT_EQ(line->file + ":" + std::to_string(line->line), owner.file + ":" + std::to_string(owner.line))
            << p.name << " at 0x" << std::hex << std::uppercase << address << " (" << owner.record << ")";
    }
    EXPECT_GT(checked, 0);
    std::ostringstream lost;
    for (const std::string& u : unheld) lost << " " << u;
    RecordProperty("unheld", lost.str());

    ASSERT_FALSE(listing.functionLines.empty());
    for (const KSymbol* s : program.Symbols()) {
        if (s->kind != kDkFunctionSymbol || !s->hasLocation) continue;
        auto opening = listing.functionLines.find(s->name);
        if (opening == listing.functionLines.end()) continue;
        EXPECT_EQ(s->line, opening->second) << p.name << ": " << s->qualified;
    }
}

const Program kPrograms[] = {
    {"calls", {"calls"}},       {"memory", {"memory"}},     {"arith", {"arith"}},
    {"cpubound", {"cpubound"}}, {"profile", {"profile"}},   {"profile3", {"profile3"}},
    {"stops", {"stops"}},       {"hotspot", {"hotspot"}},   {"loops", {"loops"}},
    {"joins", {"joins"}},       {"naked", {"naked"}},       {"banked", {"banked_main", "bank1", "bank2"}},
};

INSTANTIATE_TEST_SUITE_P(Examples, ListingLines, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
