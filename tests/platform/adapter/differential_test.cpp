// The simulated device against ucsim (s51 -t 8052): instruction-level cases
// and the example programs must leave the same registers and memory.
#include "cpu8051.h"
#include "intel_hex.h"
#include "sidebug.h"
#include "sidebug_sim.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kS51 = S51_PATH;
const std::string kExamples = EXAMPLES_DIR;

bool fileExists(const std::string& p) { return std::ifstream(p).good(); }

std::string hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// Runs s51 on a command script; answers the output split by command: the
// text that follows the echo of command i, up to the echo of the next one.
std::vector<std::string> runS51(const std::vector<std::string>& commands) {
  // Per process: ctest runs the cases of this file in parallel.
  const std::string script = ::testing::TempDir() + "s51_commands_" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream f(script);
    for (const auto& c : commands) f << c << "\n";
    f << "quit\n";
  }
  std::string cmd = "'" + kS51 + "' -t 8052 -b -C '" + script + "' < /dev/null 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  std::remove(script.c_str());
  std::vector<std::string> sections(commands.size());
  std::istringstream in(out);
  std::string line;
  int current = -1;
  while (std::getline(in, line)) {
    if (current + 1 < int(commands.size()) && line == commands[current + 1]) {
      ++current;
      continue;
    }
    if (current >= 0) sections[current] += line + "\n";
  }
  return sections;
}

bool parseHexToken(const std::string& t, unsigned& v) {
  if (t.empty() || t.size() > 8) return false;
  for (char c : t)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  v = unsigned(std::stoul(t, nullptr, 16));
  return true;
}

// "0x1a" -> 0x1a; false for anything else.
bool parseAddress(const std::string& t, unsigned& v) {
  return t.size() > 2 && t.compare(0, 2, "0x") == 0 && parseHexToken(t.substr(2), v);
}

// "dump" prints a varying number of bytes per line; the next line's address
// tells how many belong to this one.
Bytes parseDump(const std::string& text, unsigned start, unsigned end) {
  std::vector<std::pair<unsigned, std::vector<std::string>>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream toks(line);
    std::string first;
    unsigned addr;
    if (!(toks >> first) || !parseAddress(first, addr)) continue;
    std::vector<std::string> t;
    for (std::string s; toks >> s;) t.push_back(s);
    rows.push_back({addr, t});
  }
  Bytes out;
  for (size_t i = 0; i < rows.size(); ++i) {
    unsigned count = (i + 1 < rows.size() ? rows[i + 1].first : end + 1) - rows[i].first;
    for (unsigned k = 0; k < count && k < rows[i].second.size(); ++k) {
      unsigned v;
      if (!parseHexToken(rows[i].second[k], v)) return {};
      out.push_back(uint8_t(v));
    }
  }
  if (!rows.empty() && rows[0].first != start) out.clear();
  return out;
}

// Named SFRs print "0xe0 ACC: 0b... 0x00 ...", unnamed ones "0x82   40 @".
std::map<unsigned, uint8_t> parseGetSfr(const std::string& text) {
  std::map<unsigned, uint8_t> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream toks(line);
    std::string first, second, third;
    unsigned addr, v;
    if (!(toks >> first >> second) || !parseAddress(first, addr) || first.size() != 4) continue;
    if (second.back() == ':') {
      if (toks >> third >> third && parseAddress(third, v)) out[addr] = uint8_t(v);
    } else if (second.size() == 2 && parseHexToken(second, v)) {
      out[addr] = uint8_t(v);
    }
  }
  return out;
}

int parseStopPc(const std::string& text) {
  size_t at = text.find("Stop at 0x");
  if (at == std::string::npos) return -1;
  return int(std::stoul(text.substr(at + 10), nullptr, 16));
}

void writeHex(const std::string& path, const Bytes& image, uint32_t from, uint32_t to) {
  std::ofstream f(path);
  for (uint32_t a = from; a < to; a += 16) {
    uint32_t n = std::min<uint32_t>(16, to - a);
    uint8_t sum = uint8_t(n + (a >> 8) + a);
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X00", n, a & 0xFFFF);
    f << head;
    for (uint32_t i = 0; i < n; ++i) {
      char b[4];
      std::snprintf(b, sizeof b, "%02X", image[a + i]);
      f << b;
      sum = uint8_t(sum + image[a + i]);
    }
    char cs[4];
    std::snprintf(cs, sizeof cs, "%02X", uint8_t(-sum));
    f << cs << "\n";
  }
  f << ":00000001FF\n";
}

const unsigned kSfrs[] = {0xE0, 0xF0, 0xD0, 0x81, 0x82, 0x83, 0xA0};
std::string getSfrCommand() {
  std::string c = "get sfr";
  for (unsigned s : kSfrs) c += " " + hex2(s);
  return c;
}

bool toolsPresent(std::string& why) {
  if (kS51.empty() || !fileExists(kS51)) {
    why = "s51 (ucsim) not found";
    return false;
  }
  return true;
}

struct InsnCase {
  const char* name;
  uint8_t a, b, psw;
  Bytes code;
  int steps;
};

// Every case starts from a cleared IDATA and XDATA 0..0x3F and these registers.
const uint8_t kRegs[8] = {0x30, 0x41, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
constexpr uint16_t kDptr = 0x0005;

int emitSetup(Bytes& out, const InsnCase& c) {
  int n = 0;
  auto put = [&](std::initializer_list<uint8_t> b, int insns) {
    out.insert(out.end(), b);
    n += insns;
  };
  put({0x75, 0xD0, 0x00}, 1);                    // MOV PSW,#0
  put({0x78, 0xFF, 0xE4, 0xF6, 0xD8, 0xFD, 0xF6}, 2 + 255 * 2 + 1);  // clear IDATA
  put({0x90, 0x00, 0x00, 0x7F, 0x40, 0xF0, 0xA3, 0xDF, 0xFC}, 2 + 64 * 3);  // clear XDATA 0..3F
  put({0x75, 0xA0, 0x00, 0x75, 0x81, 0x07}, 2);  // P2 = 0, SP = 7
  put({0x75, 0xD0, uint8_t(c.psw & 0x18)}, 1);
  for (int r = 0; r < 8; ++r) put({uint8_t(0x78 + r), kRegs[r]}, 1);
  // PSW before A: ucsim keeps P in PSW and recomputes it only when A changes.
  put({0x90, uint8_t(kDptr >> 8), uint8_t(kDptr), 0x75, 0xF0, c.b, 0x75, 0xD0, c.psw, 0x74, c.a}, 4);
  out.insert(out.end(), c.code.begin(), c.code.end());
  return n + c.steps;
}

const std::vector<InsnCase>& insnCases() {
  static const std::vector<InsnCase> cases = {
      {"NOP and undefined A5", 0x11, 0, 0, {0x00, 0xA5}, 2},
      {"parity", 0x07, 0, 0, {0x00}, 1},
      {"ADD imm overflow", 0x7F, 0, 0, {0x24, 0x01}, 1},
      {"ADD imm carry", 0x81, 0, 0, {0x24, 0x7F}, 1},
      {"ADD direct", 0x55, 0, 0, {0x75, 0x30, 0x9C, 0x25, 0x30}, 2},
      {"ADD @R0", 0x55, 0, 0, {0x76, 0xC8, 0x26}, 2},
      {"ADD Rn", 0xF0, 0, 0, {0x2A, 0x2B, 0x2F}, 3},
      {"ADDC with carry", 0x0F, 0, 0x80, {0x34, 0x00, 0x35, 0x31, 0x37, 0x3C}, 3},
      {"SUBB", 0x10, 0, 0x80, {0x94, 0x0F, 0x95, 0x41, 0x97, 0x9E}, 3},
      {"SUBB overflow", 0x80, 0, 0, {0x94, 0x01}, 1},
      {"INC DEC", 0xFF, 0, 0, {0x04, 0x14, 0x14, 0x05, 0x30, 0x15, 0x31, 0x06, 0x17, 0x0A, 0x1B}, 8},
      {"INC DPTR carry", 0, 0, 0, {0x90, 0x12, 0xFF, 0xA3}, 2},
      {"logic on A", 0x5A, 0, 0, {0x44, 0x81, 0x54, 0xF0, 0x64, 0x3C, 0x4A, 0x5B, 0x6C, 0x46, 0x57}, 8},
      {"logic on direct", 0x0F, 0, 0,
       {0x75, 0x30, 0xAA, 0x42, 0x30, 0x53, 0x30, 0xF3, 0x62, 0x30, 0x43, 0x31, 0x80, 0x63, 0x31, 0xFF}, 6},
      {"logic sources", 0xC3, 0, 0, {0x75, 0x30, 0x5A, 0x45, 0x30, 0x55, 0x30, 0x65, 0x30, 0x66, 0x4E}, 6},
      {"rotates", 0x81, 0, 0x80, {0x03, 0x13, 0x23, 0x33, 0x33}, 5},
      {"swap and complement", 0x1E, 0, 0, {0xC4, 0xF4, 0xE4}, 3},
      {"DA after ADD", 0x19, 0, 0, {0x24, 0x28, 0xD4}, 2},
      {"DA with carry out", 0x99, 0, 0, {0x24, 0x01, 0xD4}, 2},
      {"DA half carry", 0x08, 0, 0, {0x24, 0x08, 0xD4}, 2},
      {"DA high digit", 0x50, 0, 0, {0x24, 0x50, 0xD4}, 2},
      {"DA carry in", 0x9A, 0, 0x80, {0xD4}, 1},
      {"DA AC in", 0xAA, 0, 0x40, {0xD4}, 1},
      {"MUL", 0x80, 0x04, 0x80, {0xA4}, 1},
      {"MUL small", 12, 10, 0x84, {0xA4}, 1},
      {"DIV", 251, 18, 0x84, {0x84}, 1},
      {"DIV by zero", 77, 0, 0x80, {0x84}, 1},
      {"bits in RAM", 0, 0, 0, {0xD2, 0x00, 0xD2, 0x7F, 0xB2, 0x00, 0xB2, 0x01, 0xC2, 0x00}, 5},
      {"bits in SFRs", 0x0F, 0, 0, {0xD2, 0xE7, 0xC2, 0xE0, 0xB2, 0xF3, 0xD2, 0xD5}, 4},
      {"carry logic", 0, 0, 0,
       {0xD2, 0x08, 0xD3, 0x82, 0x08, 0x72, 0x09, 0xA0, 0x09, 0xB0, 0x08, 0xB3, 0xA2, 0x08, 0x92, 0x10, 0xC3}, 9},
      {"JB JNB JBC", 0, 0, 0,
       {0xD2, 0x03, 0x20, 0x03, 0x01, 0x00, 0x30, 0x03, 0x02, 0x10, 0x03, 0x00}, 4},
      {"JC JNC JZ JNZ", 0, 0, 0x80, {0x40, 0x01, 0x00, 0x50, 0x05, 0x60, 0x01, 0x00, 0x70, 0x7F}, 4},
      {"SJMP back", 0, 0, 0, {0x00, 0x80, 0xFD}, 2},
      {"MOV forms", 0x66, 0, 0,
       {0x75, 0x30, 0x11, 0x85, 0x30, 0x50, 0x86, 0x51, 0x8A, 0x52, 0xA6, 0x30, 0xA9, 0x50, 0xE6, 0xF5, 0x53, 0xF7,
        0xFC, 0xE5, 0x52, 0x76, 0x77, 0x7D, 0x99}, 12},
      {"MOV with bank 2", 0x42, 0, 0x10, {0xF8, 0xE9, 0x7F, 0x12, 0x88, 0x60, 0xA8, 0x60}, 5},
      {"XCH XCHD", 0x12, 0, 0, {0x75, 0x30, 0xAB, 0xC5, 0x30, 0xC6, 0xC9, 0xD6}, 5},
      {"PUSH POP", 0x21, 0x43, 0, {0xC0, 0xE0, 0xC0, 0xF0, 0xD0, 0x30, 0xD0, 0x31, 0xC0, 0x81, 0xD0, 0x81}, 6},
      {"LCALL", 0, 0, 0, {0x12, 0x23, 0x45}, 1},
      {"ACALL", 0, 0, 0, {0xF1, 0x23}, 1},
      {"AJMP", 0, 0, 0, {0x41, 0x99}, 1},
      {"LJMP", 0, 0, 0, {0x02, 0xBE, 0xEF}, 1},
      {"RET", 0, 0, 0, {0x74, 0x34, 0xC0, 0xE0, 0x74, 0x12, 0xC0, 0xE0, 0x22}, 5},
      {"RETI", 0, 0, 0, {0x74, 0x78, 0xC0, 0xE0, 0x74, 0x56, 0xC0, 0xE0, 0x32}, 5},
      {"JMP @A+DPTR", 0x10, 0, 0, {0x90, 0x20, 0x00, 0x73}, 2},
      {"MOVC @A+PC", 0x01, 0, 0, {0x83, 0x00, 0x5C}, 1},
      {"MOVC @A+DPTR", 0x03, 0, 0, {0x90, 0x00, 0x00, 0x93}, 2},
      {"MOVX DPTR", 0x9D, 0, 0, {0x90, 0x00, 0x21, 0xF0, 0xE4, 0xE0}, 4},
      {"MOVX Ri", 0x3C, 0, 0, {0xF2, 0xF3, 0xE4, 0xE3}, 4},
      {"CJNE forms", 0x40, 0, 0,
       {0xB4, 0x40, 0x00, 0xB4, 0x41, 0x00, 0xB5, 0x30, 0x00, 0xB6, 0x00, 0x01, 0x00, 0xBA, 0x20, 0x00}, 5},
      {"DJNZ", 0, 0, 0, {0x75, 0x30, 0x02, 0xD5, 0x30, 0xFD, 0xDF, 0xFE}, 6},
  };
  return cases;
}

TEST(Differential, InstructionCasesMatchUcsim) {
  std::string why;
  if (!toolsPresent(why)) GTEST_SKIP() << why;
  constexpr uint32_t kBase = 0x1000, kStride = 0x0400;
  Bytes image(0x10000, 0xFF);
  std::vector<int> steps;
  const auto& cases = insnCases();
  for (size_t i = 0; i < cases.size(); ++i) {
    Bytes code;
    steps.push_back(emitSetup(code, cases[i]));
    ASSERT_LT(code.size(), kStride);
    std::copy(code.begin(), code.end(), image.begin() + kBase + i * kStride);
  }
  const uint32_t end = uint32_t(kBase + cases.size() * kStride);
  const std::string hexPath = ::testing::TempDir() + "insn_cases_" + std::to_string(getpid()) + ".hex";
  writeHex(hexPath, image, kBase, end);

  std::vector<std::string> cmds = {"file \"" + hexPath + "\""};
  for (size_t i = 0; i < cases.size(); ++i) {
    cmds.push_back("pc " + hex2(uint32_t(kBase + i * kStride)));
    cmds.push_back("step " + std::to_string(steps[i]));
    cmds.push_back(getSfrCommand());
    cmds.push_back("dump iram 0 0xff");
    cmds.push_back("dump xram 0 0x3f");
  }
  std::vector<std::string> out = runS51(cmds);

  sim8051::Cpu cpu;
  std::memcpy(cpu.code(), image.data(), image.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const size_t at = 1 + i * 5;
    cpu.setPc(uint16_t(kBase + i * kStride));
    ASSERT_EQ(cpu.execute(uint64_t(steps[i])).executed, uint64_t(steps[i]));
    EXPECT_EQ(parseStopPc(out[at + 1]), cpu.pc());
    std::map<unsigned, uint8_t> sfr = parseGetSfr(out[at + 2]);
    for (unsigned s : kSfrs) {
      ASSERT_TRUE(sfr.count(s)) << "ucsim gave no value for SFR " << hex2(s);
      EXPECT_EQ(int(sfr[s]), int(cpu.readSfr(uint8_t(s)))) << "SFR " << hex2(s);
    }
    Bytes iram = parseDump(out[at + 3], 0, 0xFF);
    ASSERT_EQ(iram.size(), 256u);
    for (unsigned a = 0; a < 256; ++a) EXPECT_EQ(int(iram[a]), int(cpu.idata()[a])) << "IDATA " << hex2(a);
    Bytes xram = parseDump(out[at + 4], 0, 0x3F);
    ASSERT_EQ(xram.size(), 0x40u);
    for (unsigned a = 0; a < 0x40; ++a) EXPECT_EQ(int(xram[a]), int(cpu.xdata()[a])) << "XDATA " << hex2(a);
  }
}

// Symbols and segment bounds from an SDCC .map file: "C:   0000007D  _done  module".
std::map<std::string, uint32_t> readMap(const std::string& path) {
  std::map<std::string, uint32_t> syms;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream toks(line);
    std::string a, b;
    if (!(toks >> a >> b)) continue;
    if (a.size() == 2 && a[1] == ':') {
      a = b;
      if (!(toks >> b)) continue;
    }
    unsigned v;
    if (a.size() == 8 && parseHexToken(a, v)) syms.emplace(b, v);
  }
  return syms;
}

class ExampleProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(ExampleProgram, MatchesUcsimAtDone) {
  std::string why;
  if (!toolsPresent(why)) GTEST_SKIP() << why;
  const std::string name = GetParam();
  const std::string ihx = kExamples + "/" + name + ".ihx";
  if (!fileExists(ihx)) GTEST_SKIP() << ihx << " not built (sdcc missing?)";
  auto syms = readMap(kExamples + "/" + name + ".map");
  ASSERT_TRUE(syms.count("_done"));
  const uint32_t done = syms["_done"];
  // XDATA that the startup code initialises: the cleared, copied and paged segments.
  std::vector<std::pair<uint32_t, uint32_t>> xRanges;
  uint32_t xEnd = 0;
  for (const char* seg : {"XSEG", "XISEG", "PSEG"}) {
    std::string s = std::string("s_") + seg, l = std::string("l_") + seg;
    if (syms.count(s) && syms.count(l) && syms[l]) {
      xRanges.push_back({syms[s], syms[s] + syms[l]});
      xEnd = std::max(xEnd, syms[s] + syms[l]);
    }
  }

  // Ours, through the library as the driver uses it.
  sisim::ResetWorld();
  ASSERT_EQ(SiDebugOrd30("", 0, 0, 0), 0);
  ASSERT_EQ(SiDebugOrd2(ihx.c_str(), 0, 1, 0, uint32_t(-1), 0, 1), 0);
  ASSERT_EQ(SiDebugOrd28(), 0);
  ASSERT_EQ(SiDebugOrd26(1, done), 0);
  ASSERT_EQ(SiDebugOrd5(), 0);
  ASSERT_TRUE(sisim::WaitHalted(std::chrono::seconds(30)));
  uint16_t pc = 0;
  ASSERT_EQ(SiDebugOrd24(&pc), 0);
  EXPECT_EQ(pc, done);
  Bytes iram(256), xram(std::max<uint32_t>(xEnd, 1)), sfr(0x80);
  ASSERT_EQ(SiDebugOrd7(iram.data(), 0, 256), 0);
  ASSERT_EQ(SiDebugOrd6(xram.data(), 0, uint32_t(xram.size())), 0);
  ASSERT_EQ(SiDebugOrd21(sfr.data(), 0x80, 0x80), 0);
  sisim::ResetWorld();

  std::vector<std::string> cmds = {"file \"" + ihx + "\"", "break " + hex2(done), "run", getSfrCommand(),
                                   "dump iram 0 0xff", "dump xram 0 " + hex2(uint32_t(xram.size() - 1))};
  std::vector<std::string> out = runS51(cmds);
  EXPECT_EQ(parseStopPc(out[2]), int(done));
  std::map<unsigned, uint8_t> theirs = parseGetSfr(out[3]);
  for (unsigned s : kSfrs) {
    ASSERT_TRUE(theirs.count(s));
    EXPECT_EQ(int(theirs[s]), int(sfr[s - 0x80])) << "SFR " << hex2(s);
  }
  Bytes tIram = parseDump(out[4], 0, 0xFF);
  ASSERT_EQ(tIram.size(), 256u);
  for (unsigned a = 0; a < 256; ++a) EXPECT_EQ(int(tIram[a]), int(iram[a])) << "IDATA " << hex2(a);
  if (xEnd) {
    Bytes tXram = parseDump(out[5], 0, xEnd - 1);
    ASSERT_EQ(tXram.size(), xEnd);
    for (auto [from, to] : xRanges)
      for (unsigned a = from; a < to; ++a) EXPECT_EQ(int(tXram[a]), int(xram[a])) << "XDATA " << hex2(a);
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleProgram, ::testing::Values("calls", "memory", "arith", "cpubound"));

// ucsim has no bank-select register; the banked program is checked against
// the values its C source computes.
TEST(BankedExample, RunsAcrossBanks) {
  const std::string ihx = kExamples + "/banked.ihx";
  if (!fileExists(ihx)) GTEST_SKIP() << ihx << " not built (sdcc missing?)";
  sim8051::HexImage img = sim8051::ReadIntelHexFile(ihx);
  ASSERT_TRUE(img.ok()) << img.error;
  auto syms = readMap(kExamples + "/banked.map");
  ASSERT_TRUE(syms.count("_done") && syms.count("_results"));

  sisim::WorldConfig cfg;
  cfg.flashSize = 0x20000;
  sisim::ResetWorld(cfg);
  ASSERT_EQ(SiDebugOrd30("", 0, 0, 0), 0);
  // The linker's addresses carry the bank in bits 16-23, as code writes take them.
  for (const auto& ch : img.chunks)
    ASSERT_EQ(SiDebugOrd9(ch.data.data(), ch.address, uint32_t(ch.data.size()), 1), 0) << std::hex << ch.address;
  ASSERT_EQ(SiDebugOrd28(), 0);
  ASSERT_EQ(SiDebugOrd26(1, syms["_done"]), 0);
  ASSERT_EQ(SiDebugOrd5(), 0);
  ASSERT_TRUE(sisim::WaitHalted(std::chrono::seconds(30)));
  uint16_t pc = 0;
  ASSERT_EQ(SiDebugOrd24(&pc), 0);
  EXPECT_EQ(pc, syms["_done"]);
  uint8_t r[8] = {};
  ASSERT_EQ(SiDebugOrd6(r, syms["_results"], 8), 0);
  auto word = [&](int i) { return r[2 * i] | r[2 * i + 1] << 8; };
  EXPECT_EQ(word(0), 110) << "bank1_sum(10)";
  EXPECT_EQ(word(1), 175) << "bank2_mix(7), calling into bank 1";
  EXPECT_EQ(word(2), 56) << "bank1_sum(bank2_mix(3) & 15)";
  EXPECT_EQ(word(3), 1) << "the bank register is back to its reset value";
  sisim::ResetWorld();
}

}  // namespace
