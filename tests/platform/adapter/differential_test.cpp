// The simulated device against ucsim (s51 -t 8052): instruction-level cases
// and the example programs must leave the same registers and memory.
#include <array>
#include <bitset>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/adapter/cpu8051.h"
#include "platform/adapter/intel_hex.h"
#include "platform/adapter/sidebug.h"
#include "platform/adapter/sidebug_sim.h"
#include "tests/common/ucsim.h"

namespace {

using Bytes = std::vector<uint8_t>;

// S51_PATH may be an empty string; toolsPresent then reports ucsim as absent and the tests that
// need it are skipped.
const std::string kS51 = S51_PATH;
const std::string kExamples = EXAMPLES_DIR;

bool fileExists(const std::string& p) { return std::ifstream(p).good(); }

// Prints without leading zeros, so 0xE0 gives "0xe0". The buffer holds at most five digits after
// the prefix, enough for the 16-bit addresses and small counts used here.
std::string hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

std::vector<std::string> runS51(const std::vector<std::string>& commands) { return ucsim::Run(kS51, commands); }

// Accepts one to eight hex digits and nothing else. The length limit keeps the value within 32
// bits and the digit check keeps std::stoul from throwing or stopping halfway. On failure v is
// left untouched.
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
  // Rows are collected first and decoded afterwards, because the length of a row is known only
  // once the address of the following one has been read.
  std::vector<std::pair<unsigned, std::vector<std::string>>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream toks(line);
    std::string first;
    unsigned addr;
    // Lines that do not begin with an 0x address, such as messages or blank lines, are not part of
    // the dump.
    if (!(toks >> first) || !parseAddress(first, addr)) continue;
    std::vector<std::string> t;
    for (std::string s; toks >> s;) t.push_back(s);
    rows.push_back({addr, t});
  }
  Bytes out;
  for (size_t i = 0; i < rows.size(); ++i) {
    // The last row runs up to end, which is inclusive: with end 0x3F, a row at 0x38 holds 0x40 -
    // 0x38 = 8 bytes. Tokens beyond the count, such as a text column, are not read as data.
    unsigned count = (i + 1 < rows.size() ? rows[i + 1].first : end + 1) - rows[i].first;
    for (unsigned k = 0; k < count && k < rows[i].second.size(); ++k) {
      unsigned v;
      // One malformed byte discards the whole dump. Callers assert the size of the result, so a
      // parsing problem shows up as a size failure and not as shifted data.
      if (!parseHexToken(rows[i].second[k], v)) return {};
      out.push_back(uint8_t(v));
    }
  }
  // A dump that begins at another address would put every byte at the wrong index, so it is
  // returned as empty too.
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
    // A length of 4 means 0x and two digits, the form of an SFR address; longer addresses belong
    // to other output.
    if (!(toks >> first >> second) || !parseAddress(first, addr) || first.size() != 4) continue;
    if (second.back() == ':') {
      // The first read into third takes the binary value and the second overwrites it with the hex
      // value that follows, which is the one kept.
      if (toks >> third >> third && parseAddress(third, v)) out[addr] = uint8_t(v);
    } else if (second.size() == 2 && parseHexToken(second, v)) {
      out[addr] = uint8_t(v);
    }
  }
  return out;
}

// Returns the address after "Stop at 0x", whose length is the 10 skipped below. Without that text
// the result is -1, which equals no 16-bit PC, so the caller's comparison fails.
int parseStopPc(const std::string& text) {
  size_t at = text.find("Stop at 0x");
  if (at == std::string::npos) return -1;
  return int(std::stoul(text.substr(at + 10), nullptr, 16));
}

// Writes image bytes from up to but excluding to, in records of at most 16 bytes. The image is
// indexed by the same absolute addresses, and no extended address records are written, so the
// range has to lie within 64K.
void writeHex(const std::string& path, const Bytes& image, uint32_t from, uint32_t to) {
  std::ofstream f(path);
  for (uint32_t a = from; a < to; a += 16) {
    uint32_t n = std::min<uint32_t>(16, to - a);
    // The sum starts with the count and both address bytes; the record type is 0 and adds nothing.
    // For 16 bytes at 0x1000 it starts as 0x10 + 0x10 + 0x00 = 0x20.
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
    // The checksum is the two's complement of the sum, so that all bytes of a record add up to 0
    // modulo 256.
    std::snprintf(cs, sizeof cs, "%02X", uint8_t(-sum));
    f << cs << "\n";
  }
  f << ":00000001FF\n";
}

// ACC, B, PSW, SP, DPL, DPH and P2: the SFRs that both sides must agree on. Both the ucsim query
// and the comparisons walk this list, so adding an address here extends them together.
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

// One instruction-level case: registers at its start and its code. steps 0
// runs the case until the PC reaches the end of its code (our core counts the
// instructions, ucsim is given the same count); a case that ends with a jump
// away gives its count.
struct InsnCase {
  std::string name;
  // Register values at the first byte of code. The bank bits in psw also decide which bank
  // receives kRegs, and its CY and AC bits serve as input flags for the case.
  uint8_t a, b, psw;
  Bytes code;
  int steps = 0;
};

// Every case starts from a cleared IDATA and XDATA 0..0x3F and these registers.
const uint8_t kRegs[8] = {0x30, 0x41, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
// Lies inside the XDATA range that the setup clears, so a case that uses DPTR without loading it
// reads a known 0.
constexpr uint16_t kDptr = 0x0005;

// Setup code and the number of instructions it runs.
int emitSetup(Bytes& out, const InsnCase& c) {
  // The count must match the emitted code exactly: the test runs that many instructions and then
  // asserts that the PC stands on the first byte of the case.
  int n = 0;
  auto put = [&](std::initializer_list<uint8_t> b, int insns) {
    out.insert(out.end(), b);
    n += insns;
  };
  // Bank 0 has to be selected before the clearing loop, because there R0 is IDATA 0, the one
  // address the loop body does not write. In bank 3 R0 is address 0x18: on reaching it the loop
  // would zero its own counter, and DJNZ would wrap to 0xFF and never finish.
  put({0x75, 0xD0, 0x00}, 1);                    // MOV PSW,#0
  // MOV R0,#0xFF ; CLR A ; then MOV @R0,A and DJNZ R0 for 0xFF down to 1, and a last MOV @R0,A for
  // address 0. That is 2 + 510 + 1 = 513 instructions.
  put({0x78, 0xFF, 0xE4, 0xF6, 0xD8, 0xFD, 0xF6}, 2 + 255 * 2 + 1);  // clear IDATA
  // Relies on A still being 0 from the loop above. Each of the 64 passes is MOVX @DPTR,A ; INC
  // DPTR ; DJNZ R7, giving 2 + 192 = 194 instructions.
  put({0x90, 0x00, 0x00, 0x7F, 0x40, 0xF0, 0xA3, 0xDF, 0xFC}, 2 + 64 * 3);  // clear XDATA 0..3F
  // P2 supplies the high address byte of MOVX @Ri, so 0 keeps those cases within the cleared
  // XDATA.
  put({0x75, 0xA0, 0x00, 0x75, 0x81, 0x07}, 2);  // P2 = 0, SP = 7
  // Only the bank bits are set here, so that the MOV Rn,#imm instructions that follow fill the
  // bank the case will use. The full PSW comes last.
  put({0x75, 0xD0, uint8_t(c.psw & 0x18)}, 1);
  for (int r = 0; r < 8; ++r) put({uint8_t(0x78 + r), kRegs[r]}, 1);
  // PSW before A: ucsim keeps P in PSW and recomputes it only when A changes.
  put({0x90, uint8_t(kDptr >> 8), uint8_t(kDptr), 0x75, 0xF0, c.b, 0x75, 0xD0, c.psw, 0x74, c.a}, 4);
  return n;
}

Bytes seq(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// PUSH ACC ; PUSH PSW: the stack keeps every intermediate result and flag set.
const Bytes kRecord = {0xC0, 0xE0, 0xC0, 0xD0};
// MOV SP,#0x5F: the records go to 0x60 and up, clear of banks and bit space.
const Bytes kStackHigh = {0x75, 0x81, 0x5F};

// Every source form of an A-register ALU group (base = its #imm opcode):
// #imm, direct 0x30, @R0 (0x30), @R1 (0x41), R0..R7, each recorded.
Bytes aluForms(uint8_t base, uint8_t imm, uint8_t at30, uint8_t at41) {
  // The indirect forms work because kRegs puts 0x30 in R0 and 0x41 in R1, the two addresses filled
  // here.
  Bytes out = seq({kStackHigh, {0x75, 0x30, at30, 0x75, 0x41, at41}});
  auto add = [&](Bytes b) {
    out.insert(out.end(), b.begin(), b.end());
    out.insert(out.end(), kRecord.begin(), kRecord.end());
  };
  // The forms are not independent: each one starts from the A and flags left by the one before.
  // Twelve forms push two bytes each, so the records fill 0x60 to 0x77.
  add({base, imm});
  // The opcodes of a group are consecutive. For ADD with base 0x24, direct is 0x25, @R0 is 0x26,
  // @R1 is 0x27 and R0 to R7 are 0x28 to 0x2F.
  add({uint8_t(base + 1), 0x30});
  add({uint8_t(base + 2)});
  add({uint8_t(base + 3)});
  for (uint8_t r = 0; r < 8; ++r) add({uint8_t(base + 4 + r)});
  return out;
}

// CJNE in every form, equal and not equal both ways: each branch of +2 skips
// an INC of its own marker byte at 0x50.., and PSW (CY) is recorded.
Bytes cjneForms() {
  Bytes out = seq({kStackHigh, {0x75, 0x30, 0x40, 0x75, 0x41, 0x07}});
  // There are eighteen forms, so the markers occupy 0x48 to 0x59, below the PSW records that start
  // at 0x60.
  uint8_t marker = 0x48;
  auto add = [&](Bytes b) {
    // The branch offset of 2 is exactly the length of the INC direct that follows. A marker
    // therefore stays 0 when the operands differ and becomes 1 when they are equal, while the PUSH
    // PSW runs either way.
    b.push_back(0x02);
    out.insert(out.end(), b.begin(), b.end());
    out.insert(out.end(), {0x05, marker++, 0xC0, 0xD0});
  };
  for (uint8_t imm : {0x40, 0x41, 0x3F}) add({0xB4, imm});  // A = 0x40
  // Address 0x08 still reads 0x00 because the stack was moved to 0x60; with the default SP the
  // first push would have landed there.
  for (uint8_t dir : {0x30, 0x41, 0x08}) add({0xB5, dir});   // A vs 0x40, 0x07, 0x00
  for (uint8_t imm : {0x40, 0x80}) add({0xB6, imm});         // @R0 = 0x40
  for (uint8_t imm : {0x07, 0x00}) add({0xB7, imm});         // @R1 = 0x07
  for (uint8_t r = 0; r < 8; ++r) {
    const uint8_t v = kRegs[r];
    // Cycles through equal, larger and smaller immediates. R0 = 0x30 meets 0x30; R1 = 0x41 meets
    // 0x42 and sets CY, as the register is lower; R2 = 0x12 meets 0x11 and clears CY.
    add({uint8_t(0xB8 + r), uint8_t(r % 3 == 0 ? v : r % 3 == 1 ? v + 1 : v - 1)});
  }
  return out;
}

// ORL/ANL C with a bit and its complement for every combination of C and the
// bit (20h.0), PSW recorded after each.
Bytes carryLogicTable() {
  Bytes out = kStackHigh;
  // The opcodes are ORL C,bit, ORL C,/bit, ANL C,bit and ANL C,/bit. C and the bit are set up
  // again before each one, so the 16 combinations do not influence each other, and their PSW bytes
  // land in 0x60 to 0x6F.
  for (uint8_t op : {0x72, 0xA0, 0x82, 0xB0})
    for (int c = 0; c < 2; ++c)
      for (int bit = 0; bit < 2; ++bit)
        out.insert(out.end(), {uint8_t(c ? 0xD3 : 0xC3), uint8_t(bit ? 0xD2 : 0xC2), 0x00, op, 0x00, 0xC0, 0xD0});
  return out;
}

const std::vector<InsnCase>& insnCases() {
  // Built once on first use; both simulators' results are matched to this list by index.
  static const std::vector<InsnCase> cases = [] {
    // A row is name, A, B, PSW, code and an optional step count. In PSW, 0x80 is CY, 0x40 is AC
    // and 0x18 masks the bank, so 0x88 starts with carry set in bank 1 and 0x98 with carry set in
    // bank 3.
    std::vector<InsnCase> v = {
        {"NOP and undefined A5", 0x11, 0, 0, {0x00, 0xA5}},
        {"parity", 0x07, 0, 0, {0x00}},
        {"ADD imm overflow", 0x7F, 0, 0, {0x24, 0x01}},
        {"ADD imm carry", 0x81, 0, 0, {0x24, 0x7F}},
        {"ADD every source, bank 0", 0x9C, 0, 0, aluForms(0x24, 0x7F, 0xA5, 0x3C)},
        {"ADDC every source, bank 1", 0x0F, 0, 0x88, aluForms(0x34, 0xF0, 0x00, 0x81)},
        {"SUBB every source, bank 2", 0x10, 0, 0x90, aluForms(0x94, 0x0F, 0x80, 0x7F)},
        {"SUBB every source, bank 3, borrow in", 0x80, 0, 0x98, aluForms(0x94, 0x01, 0x00, 0xFF)},
        {"ORL every source, bank 3", 0x00, 0, 0x18, aluForms(0x44, 0x81, 0x5A, 0x24)},
        {"ANL every source, bank 0", 0xFF, 0, 0, aluForms(0x54, 0xF7, 0xEF, 0xFE)},
        {"XRL every source, bank 1", 0x5A, 0, 0x08, aluForms(0x64, 0x3C, 0xFF, 0x81)},
        {"SUBB overflow", 0x80, 0, 0, {0x94, 0x01}},
        {"INC every form, bank 0", 0xFF, 0, 0,
         seq({kStackHigh, {0x04, 0xC0, 0xD0, 0x05, 0x30, 0x05, 0xF0, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                           0x0E, 0x0F}})},
        {"DEC every form, bank 2", 0x00, 0x00, 0x10,
         seq({kStackHigh, {0x14, 0xC0, 0xD0, 0x15, 0x41, 0x15, 0xE0, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D,
                           0x1E, 0x1F}})},
        {"INC DPTR carry", 0, 0, 0, {0x90, 0x12, 0xFF, 0xA3, 0x90, 0xFF, 0xFF, 0xA3}},
        {"logic on direct", 0x0F, 0, 0,
         {0x75, 0x30, 0xAA, 0x42, 0x30, 0x53, 0x30, 0xF3, 0x52, 0x30, 0x62, 0x30, 0x43, 0x31, 0x80, 0x63, 0x31, 0xFF,
          0x43, 0xE0, 0x80, 0x62, 0xF0}},
        {"rotates", 0x81, 0, 0x80,
         seq({kStackHigh, {0x03}, kRecord, {0x13}, kRecord, {0x23}, kRecord, {0x33}, kRecord, {0x33}, kRecord, {0x13},
              kRecord})},
        {"swap and complement", 0x1E, 0, 0, seq({kStackHigh, {0xC4}, kRecord, {0xF4}, kRecord, {0xE4}, kRecord})},
        {"DA after ADD", 0x19, 0, 0, {0x24, 0x28, 0xD4}},
        {"DA with carry out", 0x99, 0, 0, {0x24, 0x01, 0xD4}},
        {"DA half carry", 0x08, 0, 0, {0x24, 0x08, 0xD4}},
        {"DA high digit", 0x50, 0, 0, {0x24, 0x50, 0xD4}},
        {"DA carry in", 0x9A, 0, 0x80, {0xD4}},
        {"DA AC in", 0xAA, 0, 0x40, {0xD4}},
        {"DA after ADDC", 0x58, 0, 0x80, {0x34, 0x46, 0xD4}},
        {"MUL", 0x80, 0x04, 0x80, {0xA4}},
        {"MUL small", 12, 10, 0x84, {0xA4}},
        {"MUL largest", 0xFF, 0xFF, 0x00, {0xA4}},
        {"DIV", 251, 18, 0x84, {0x84}},
        {"DIV exact", 0xF0, 0x10, 0x80, {0x84}},
        {"DIV by zero", 77, 0, 0x80, {0x84}},
        {"bits in RAM", 0, 0, 0, {0xD2, 0x00, 0xD2, 0x7F, 0xB2, 0x00, 0xB2, 0x01, 0xC2, 0x00, 0xD2, 0x47}},
        {"bits in SFRs", 0x0F, 0, 0, {0xD2, 0xE7, 0xC2, 0xE0, 0xB2, 0xF3, 0xD2, 0xD5, 0xB2, 0xD1}},
        {"carry logic", 0, 0, 0,
         {0xD2, 0x08, 0xD3, 0x82, 0x08, 0x72, 0x09, 0xA0, 0x09, 0xB0, 0x08, 0xB3, 0xA2, 0x08, 0x92, 0x10, 0xC3, 0x92,
          0x11, 0xA2, 0xE7, 0x92, 0xF0}},
        {"carry logic truth table", 0, 0, 0, carryLogicTable()},
        {"JB JNB JBC taken", 0, 0, 0,
         {0xD2, 0x03, 0x20, 0x03, 0x02, 0x05, 0x50, 0x30, 0x04, 0x02, 0x05, 0x51, 0x10, 0x03, 0x02, 0x05, 0x52}},
        {"JB JNB JBC not taken", 0x80, 0x01, 0, {0x20, 0x03, 0x02, 0x05, 0x50, 0x30, 0xE7, 0x02, 0x05, 0x51, 0x10,
                                                 0x04, 0x02, 0x05, 0x52, 0x10, 0xF0, 0x02, 0x05, 0x53}},
        {"JC JNC JZ JNZ both ways", 0, 0, 0x80,
         {0x40, 0x02, 0x05, 0x50, 0x50, 0x02, 0x05, 0x51, 0x60, 0x02, 0x05, 0x52, 0x70, 0x02, 0x05, 0x53, 0xC3, 0x04,
          0x40, 0x02, 0x05, 0x54, 0x50, 0x02, 0x05, 0x55, 0x60, 0x02, 0x05, 0x56, 0x70, 0x02, 0x05, 0x57, 0x80, 0x02,
          0x05, 0x58}},
        {"SJMP back", 0, 0, 0, {0x00, 0x80, 0xFD}, 2},
        {"MOV immediates", 0x66, 0, 0,
         {0x74, 0x5A, 0x75, 0x30, 0x11, 0x76, 0x22, 0x77, 0x33, 0x78, 0x40, 0x79, 0x41, 0x7A, 0x42, 0x7B, 0x43, 0x7C,
          0x44, 0x7D, 0x45, 0x7E, 0x46, 0x7F, 0x47, 0x75, 0xF0, 0x99}},
        {"MOV to direct, bank 1", 0x66, 0, 0x08,
         {0x75, 0x30, 0x11, 0x75, 0x41, 0x22, 0x85, 0x30, 0x50, 0x85, 0xE0, 0xF0, 0x86, 0x51, 0x87, 0x52, 0x88, 0x53,
          0x89, 0x54, 0x8A, 0x55, 0x8B, 0x56, 0x8C, 0x57, 0x8D, 0x58, 0x8E, 0x59, 0x8F, 0x5A, 0xF5, 0x5B, 0x8F,
          0xE0}},
        {"MOV from direct, bank 3", 0x00, 0, 0x18,
         {0x75, 0x60, 0x61, 0x75, 0x61, 0x62, 0xA6, 0x60, 0xA7, 0x61, 0xA8, 0x60, 0xA9, 0x61, 0xAA, 0x60, 0xAB, 0x61,
          0xAC, 0xF0, 0xAD, 0x81, 0xAE, 0x60, 0xAF, 0x61, 0xE5, 0x61, 0xA8, 0xE0}},
        {"MOV A from every register, bank 2", 0x00, 0, 0x10,
         seq({kStackHigh, {0x75, 0x30, 0x77, 0x75, 0x41, 0x88, 0xE6}, kRecord, {0xE7}, kRecord, {0xE8}, kRecord,
              {0xE9}, kRecord, {0xEA}, kRecord, {0xEB}, kRecord, {0xEC}, kRecord, {0xED}, kRecord, {0xEE}, kRecord,
              {0xEF}, kRecord})},
        {"MOV every register from A", 0x10, 0, 0,
         {0xF6, 0x04, 0xF7, 0x04, 0xF8, 0x04, 0xF9, 0x04, 0xFA, 0x04, 0xFB, 0x04, 0xFC, 0x04, 0xFD, 0x04, 0xFE, 0x04,
          0xFF, 0x04, 0xF5, 0x70}},
        {"XCH every form XCHD", 0x12, 0, 0,
         {0x75, 0x30, 0xAB, 0x75, 0x41, 0xCD, 0xC5, 0x30, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
          0xD6, 0xD7, 0xC5, 0xF0}},
        {"PUSH POP", 0x21, 0x43, 0, {0xC0, 0xE0, 0xC0, 0xF0, 0xD0, 0x30, 0xD0, 0x31, 0xC0, 0x81, 0xD0, 0x81}},
        {"POP into A and into PSW", 0x00, 0, 0,
         {0x75, 0x18, 0x5A, 0x75, 0x60, 0x18, 0x75, 0x61, 0x3C, 0x75, 0x81, 0x61, 0xD0, 0xE0, 0xD0, 0xD0, 0xE8, 0xC0,
          0xE0, 0xD0, 0xF0}},
        // By byte writes of PSW: ucsim 0.6 ignores RS bits set by bit instructions
        // (the core's own tests cover those). INC A ; DEC A after the last write
        // has ucsim recompute P, which it keeps stored.
        {"register banks switched by PSW writes", 0x00, 0, 0,
         {0x75, 0xD0, 0x08, 0x78, 0x11, 0x75, 0xD0, 0x18, 0x79, 0x22, 0x75, 0xD0, 0x10, 0x7F, 0x33, 0xE8, 0x06, 0x75,
          0xD0, 0x00, 0xE8, 0x06, 0x75, 0xD0, 0x08, 0x0F, 0xC0, 0x08, 0x04, 0x14}},
        {"LCALL", 0, 0, 0, {0x12, 0x23, 0x45}, 1},
        {"LJMP", 0, 0, 0, {0x02, 0xBE, 0xEF}, 1},
        {"RET", 0, 0, 0, {0x74, 0x34, 0xC0, 0xE0, 0x74, 0x12, 0xC0, 0xE0, 0x22}, 5},
        {"RETI", 0, 0, 0, {0x74, 0x78, 0xC0, 0xE0, 0x74, 0x56, 0xC0, 0xE0, 0x32}, 5},
        {"JMP @A+DPTR", 0x10, 0, 0, {0x90, 0x20, 0x00, 0x73}, 2},
        {"MOVC @A+PC", 0x01, 0, 0, {0x83, 0x80, 0x01, 0x5C}},
        {"MOVC @A+DPTR", 0x00, 0, 0, {0x90, 0x00, 0x00, 0xE5, 0x82, 0x93}},
        {"MOVX DPTR", 0x9D, 0, 0, {0x90, 0x00, 0x21, 0xF0, 0xE4, 0xE0, 0xA3, 0xE0}},
        {"MOVX Ri", 0x3C, 0, 0, {0x79, 0x22, 0xF2, 0xF3, 0xE4, 0xE3, 0x04, 0xE2}},
        {"CJNE every form", 0x40, 0, 0, cjneForms()},
        {"DJNZ direct, through zero", 0, 0, 0, {0x75, 0x30, 0x02, 0xD5, 0x30, 0xFD, 0xD5, 0x31, 0xFD}},
        {"DJNZ every register, bank 1", 0, 0, 0x08,
         {0xD8, 0xFE, 0xD9, 0xFE, 0xDA, 0xFE, 0xDB, 0xFE, 0xDC, 0xFE, 0xDD, 0xFE, 0xDE, 0xFE, 0xDF, 0xFE}},
    };
    // The eight AJMP and ACALL forms, one per 256-byte page of the 2K block.
    for (uint8_t page = 0; page < 8; ++page) {
      // The page goes into the top three opcode bits and the second byte is the low part of the
      // target. Page 3 gives 0x61 0x13, which jumps to offset 0x313 of the 2K block holding the
      // next instruction. One step is given because the jump leaves the code of the case.
      v.push_back({"AJMP page " + std::to_string(page), 0, 0, 0, {uint8_t(0x01 | page << 5), uint8_t(0x10 + page)}, 1});
      v.push_back({"ACALL page " + std::to_string(page), 0, 0, 0, {uint8_t(0x11 | page << 5), uint8_t(0x20 + page)}, 1});
    }
    return v;
  }();
  return cases;
}

// What one case left behind on our core.
struct CaseState {
  uint16_t pc;
  std::map<unsigned, uint8_t> sfr;
  Bytes iram, xram;
  // Setup and case together, since ucsim is stepped from the start of the setup.
  uint64_t steps;
};

// Places all cases in one code image, runs them on our core while recording state and step counts,
// then replays the same image in ucsim with those counts and compares. Neither side is reset
// between cases, so emitSetup has to re-establish everything a case depends on.
TEST(Differential, InstructionCasesMatchUcsim) {
  std::string why;
  if (!toolsPresent(why)) GTEST_SKIP() << why;
  // Each case owns a slot of 0x200 bytes. From 0x1000 to the end of 64K there is room for 0xF000 /
  // 0x200 = 120 cases, which the assertion below enforces.
  constexpr uint32_t kBase = 0x1000, kStride = 0x0200;
  const auto& cases = insnCases();
  ASSERT_LE(kBase + cases.size() * kStride, 0x10000u);
  Bytes image(0x10000, 0xFF);
  std::vector<int> setupSteps;
  std::vector<uint32_t> caseStart, caseEnd;  // code addresses
  for (size_t i = 0; i < cases.size(); ++i) {
    Bytes code;
    setupSteps.push_back(emitSetup(code, cases[i]));
    const uint32_t at = uint32_t(kBase + i * kStride);
    caseStart.push_back(at + uint32_t(code.size()));
    code.insert(code.end(), cases[i].code.begin(), cases[i].code.end());
    caseEnd.push_back(at + uint32_t(code.size()));
    // A case that outgrew its slot would be overwritten by the setup of the next one.
    ASSERT_LT(code.size(), kStride) << cases[i].name;
    std::copy(code.begin(), code.end(), image.begin() + at);
  }

  // Ours first: the step counts of the run-to-end cases come from here.
  sim8051::Cpu cpu;
  std::memcpy(cpu.code(), image.data(), image.size());
  std::bitset<256> executed;  // opcodes the cases themselves ran, setup excluded
  std::vector<CaseState> ours;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    cpu.setPc(uint16_t(kBase + i * kStride));
    ASSERT_EQ(cpu.execute(uint64_t(setupSteps[i])).executed, uint64_t(setupSteps[i]));
    ASSERT_EQ(cpu.pc(), caseStart[i]);
    int n = 0;
    // The limit of 5000 turns a case that never reaches its end into a failure and not a hang.
    const int limit = cases[i].steps ? cases[i].steps : 5000;
    // With a given step count only the count ends the loop. Otherwise it ends when the PC reaches
    // caseEnd, so such a case must arrive at exactly that address.
    while (n < limit && (cases[i].steps || cpu.pc() != caseEnd[i])) {
      // Noted before executing, because afterwards the PC already points to the next instruction.
      executed.set(cpu.code()[cpu.linear(cpu.pc())]);
      ASSERT_EQ(cpu.execute(1).executed, 1u);
      ++n;
    }
    ASSERT_TRUE(cases[i].steps || cpu.pc() == caseEnd[i]) << "never reached the end of its code";
    // Taken before the next case's setup clears IDATA and XDATA on this shared core.
    CaseState s{cpu.pc(), {}, Bytes(cpu.idata(), cpu.idata() + 256), Bytes(cpu.xdata(), cpu.xdata() + 0x40),
                uint64_t(setupSteps[i] + n)};
    for (unsigned a : kSfrs) s.sfr[a] = cpu.readSfr(uint8_t(a));
    ours.push_back(std::move(s));
  }
  std::string missing;
  // A coverage check: removing a case that was the only one to run some opcode fails the test.
  // 0xA5 is exempt because it is undefined.
  for (unsigned op = 0; op < 256; ++op)
    if (op != 0xA5 && !executed.test(op)) missing += " " + hex2(op);
  EXPECT_TRUE(missing.empty()) << "opcodes no case runs:" << missing;

  const uint32_t end = uint32_t(kBase + cases.size() * kStride);
  // The process id keeps test processes that run at the same time from overwriting each other's
  // file.
  const std::string hexPath = ::testing::TempDir() + "insn_cases_" + std::to_string(getpid()) + ".hex";
  writeHex(hexPath, image, kBase, end);
  std::vector<std::string> cmds = {"file \"" + hexPath + "\""};
  // Five commands for each case, in a fixed order; the comparison below finds the replies by
  // position, so the two must change together.
  for (size_t i = 0; i < cases.size(); ++i) {
    cmds.push_back("pc " + hex2(uint32_t(kBase + i * kStride)));
    cmds.push_back("step " + std::to_string(ours[i].steps));
    cmds.push_back(getSfrCommand());
    cmds.push_back("dump iram 0 0xff");
    cmds.push_back("dump xram 0 0x3f");
  }
  std::vector<std::string> out = runS51(cmds);
  std::remove(hexPath.c_str());

  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Reply 0 belongs to the file command. For case 2 the replies start at 11: 11 is pc, 12 step,
    // 13 the SFRs, 14 IDATA and 15 XDATA.
    const size_t at = 1 + i * 5;
    const CaseState& s = ours[i];
    EXPECT_EQ(parseStopPc(out[at + 1]), s.pc);
    std::map<unsigned, uint8_t> sfr = parseGetSfr(out[at + 2]);
    for (unsigned a : kSfrs) {
      ASSERT_TRUE(sfr.count(a)) << "ucsim gave no value for SFR " << hex2(a);
      EXPECT_EQ(int(sfr[a]), int(s.sfr.at(a))) << "SFR " << hex2(a);
    }
    Bytes iram = parseDump(out[at + 3], 0, 0xFF);
    ASSERT_EQ(iram.size(), 256u);
    for (unsigned a = 0; a < 256; ++a) EXPECT_EQ(int(iram[a]), int(s.iram[a])) << "IDATA " << hex2(a);
    Bytes xram = parseDump(out[at + 4], 0, 0x3F);
    ASSERT_EQ(xram.size(), 0x40u);
    for (unsigned a = 0; a < 0x40; ++a) EXPECT_EQ(int(xram[a]), int(s.xram[a])) << "XDATA " << hex2(a);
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
    // A leading memory space such as "C:" is dropped by shifting the tokens: the address moves
    // into a and the name is read into b.
    if (a.size() == 2 && a[1] == ':') {
      a = b;
      if (!(toks >> b)) continue;
    }
    unsigned v;
    // Only eight-digit addresses count, which filters out headings and other text. If a name
    // occurs more than once, emplace keeps the first value.
    if (a.size() == 8 && parseHexToken(a, v)) syms.emplace(b, v);
  }
  return syms;
}

// The parameter is the base name shared by the .ihx and .map files of one example.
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
    // s_ and l_ are a segment's start and length. Empty segments are left out; one at 0x0001 with
    // length 0x20 becomes the half-open range 0x0001 to 0x0021.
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
  // Set before the program starts, so that the run ends at _done; without a stop there WaitHalted
  // would run into its 30 seconds.
  ASSERT_EQ(SiDebugOrd26(1, done), 0);
  ASSERT_EQ(SiDebugOrd5(), 0);
  ASSERT_TRUE(sisim::WaitHalted(std::chrono::seconds(30)));
  uint16_t pc = 0;
  ASSERT_EQ(SiDebugOrd24(&pc), 0);
  EXPECT_EQ(pc, done);
  // At least one XDATA byte is requested, because with a size of 0 the end address size - 1 in the
  // ucsim dump command would wrap around. sfr covers 0x80 to 0xFF, hence the index s - 0x80
  // further down.
  Bytes iram(256), xram(std::max<uint32_t>(xEnd, 1)), sfr(0x80);
  ASSERT_EQ(SiDebugOrd7(iram.data(), 0, 256), 0);
  ASSERT_EQ(SiDebugOrd6(xram.data(), 0, uint32_t(xram.size())), 0);
  ASSERT_EQ(SiDebugOrd21(sfr.data(), 0x80, 0x80), 0);
  // The simulated device is shared by the tests of this process, so its state is dropped once
  // everything has been copied out.
  sisim::ResetWorld();

  std::vector<std::string> cmds = {"file \"" + ihx + "\"", "break " + hex2(done), "run", getSfrCommand(),
                                   "dump iram 0 0xff", "dump xram 0 " + hex2(uint32_t(xram.size() - 1))};
  std::vector<std::string> out = runS51(cmds);
  // Reply 2 is that of run, the third command; 3, 4 and 5 are the SFR, IDATA and XDATA replies.
  EXPECT_EQ(parseStopPc(out[2]), int(done));
  std::map<unsigned, uint8_t> theirs = parseGetSfr(out[3]);
  for (unsigned s : kSfrs) {
    ASSERT_TRUE(theirs.count(s));
    EXPECT_EQ(int(theirs[s]), int(sfr[s - 0x80])) << "SFR " << hex2(s);
  }
  Bytes tIram = parseDump(out[4], 0, 0xFF);
  ASSERT_EQ(tIram.size(), 256u);
  for (unsigned a = 0; a < 256; ++a) EXPECT_EQ(int(tIram[a]), int(iram[a])) << "IDATA " << hex2(a);
  // XDATA outside the collected ranges is not compared, since the startup code does not define its
  // contents there.
  if (xEnd) {
    Bytes tXram = parseDump(out[5], 0, xEnd - 1);
    ASSERT_EQ(tXram.size(), xEnd);
    for (auto [from, to] : xRanges)
      for (unsigned a = from; a < to; ++a) EXPECT_EQ(int(tXram[a]), int(xram[a])) << "XDATA " << hex2(a);
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleProgram, ::testing::Values("calls", "memory", "arith", "cpubound"));

// Linear flash address of a linker address with the bank in bits 16-23.
uint32_t linearOfBanked(uint32_t a) {
  // Addresses below 0x8000 are common to all banks and map to themselves. 0x28010 is bank 2,
  // offset 0x8010, and becomes 0x10000 + 0x10 = 0x10010.
  const uint32_t bank = a >> 16, off = a & 0xFFFF;
  return bank == 0 || off < 0x8000 ? off : bank * 0x8000 + (off - 0x8000);
}

// The banked program, loaded as the driver would: by code writes with the
// bank in bits 16-23, or as one HEX file per bank with 16-bit addresses.
enum class BankedLoad { CodeWrites, HexPerBank };

// Returns 0 or the first nonzero result of a load call, and stops at that call.
int32_t loadBanked(const sim8051::HexImage& img, BankedLoad how) {
  if (how == BankedLoad::CodeWrites) {
    // Chunk addresses are passed on unchanged, with the bank still in the upper bits.
    for (const auto& ch : img.chunks)
      if (int32_t r = SiDebugOrd9(ch.data.data(), ch.address, uint32_t(ch.data.size()), 1)) return r;
    return 0;
  }
  std::map<uint32_t, std::pair<Bytes, std::pair<uint32_t, uint32_t>>> banks;  // bank -> image, range
  for (const auto& ch : img.chunks) {
    auto& [image, range] = banks[ch.address >> 16];
    if (image.empty()) {
      image.assign(0x10000, 0xFF);
      // The range starts inverted, so the first chunk sets both ends through min and max. Gaps
      // between chunks stay 0xFF and are written out as such.
      range = {0xFFFF, 0};
    }
    const uint32_t at = ch.address & 0xFFFF;
    std::copy(ch.data.begin(), ch.data.end(), image.begin() + at);
    range = {std::min(range.first, at), std::max(range.second, at + uint32_t(ch.data.size()))};
  }
  for (const auto& [bank, file] : banks) {
    const std::string path =
        ::testing::TempDir() + "banked_" + std::to_string(getpid()) + "_bank" + std::to_string(bank) + ".hex";
    writeHex(path, file.first, file.second.first, file.second.second);
    // Bank 0 is passed as uint32_t(-1), the same value the unbanked example programs are loaded
    // with.
    const int32_t r = SiDebugOrd2(path.c_str(), 0, 1, 0, bank == 0 ? uint32_t(-1) : bank, 0, 1);
    // Removed before the result is checked, so a failed load leaves no file behind either.
    std::remove(path.c_str());
    if (r) return r;
  }
  return 0;
}

// ucsim has no bank-select register; the banked program is checked against
// the values its C source computes.
TEST(BankedExample, RunsAcrossBanks) {
  const std::string ihx = kExamples + "/banked.ihx";
  if (!fileExists(ihx)) GTEST_SKIP() << ihx << " not built (sdcc missing?)";
  sim8051::HexImage img = sim8051::ReadIntelHexFile(ihx);
  ASSERT_TRUE(img.ok()) << img.error;
  auto syms = readMap(kExamples + "/banked.map");
  ASSERT_TRUE(syms.count("_done") && syms.count("_results") && syms.count("_bank2_mix"));
  ASSERT_EQ(syms["_bank2_mix"] >> 16, 2u) << "bank2_mix is linked into bank 2";

  for (BankedLoad how : {BankedLoad::CodeWrites, BankedLoad::HexPerBank}) {
    SCOPED_TRACE(how == BankedLoad::CodeWrites ? "loaded by code writes" : "loaded by HEX files per bank");
    sisim::WorldConfig cfg;
    // 0x20000 bytes are four banks of 32K, numbered 0 to 3.
    cfg.flashSize = 0x20000;
    sisim::ResetWorld(cfg);
    ASSERT_EQ(SiDebugOrd30("", 0, 0, 0), 0);
    ASSERT_EQ(loadBanked(img, how), 0);
    ASSERT_EQ(SiDebugOrd28(), 0);
    uint16_t pc = 0;

    // A hardware breakpoint in bank 2 stops there with bank 2 selected.
    const uint32_t inBank2 = linearOfBanked(syms["_bank2_mix"]);
    ASSERT_EQ(SiDebugOrd26(1, inBank2), 0);
    ASSERT_EQ(SiDebugOrd5(), 0);
    ASSERT_TRUE(sisim::WaitHalted(std::chrono::seconds(30)));
    ASSERT_EQ(SiDebugOrd24(&pc), 0);
    EXPECT_EQ(pc, syms["_bank2_mix"] & 0xFFFF);
    uint8_t bankSfr = 0;
    ASSERT_EQ(SiDebugOrd21(&bankSfr, 0xB1, 1), 0);
    // Two bits are enough to tell four banks apart, so the others are masked off.
    EXPECT_EQ(bankSfr & 3, 2);
    // The program calls bank2_mix more than once, so a breakpoint left here would stop the next
    // run before it reached _done.
    ASSERT_EQ(SiDebugOrd26(0, inBank2), 0);

    ASSERT_EQ(SiDebugOrd26(1, syms["_done"]), 0);
    ASSERT_EQ(SiDebugOrd5(), 0);
    ASSERT_TRUE(sisim::WaitHalted(std::chrono::seconds(30)));
    ASSERT_EQ(SiDebugOrd24(&pc), 0);
    EXPECT_EQ(pc, syms["_done"]);
    uint8_t r[8] = {};
    ASSERT_EQ(SiDebugOrd6(r, syms["_results"], 8), 0);
    // Results are 16-bit words stored low byte first, so word(1) is r[2] | r[3] << 8, and 175 is
    // stored as 0xAF 0x00.
    auto word = [&](int i) { return r[2 * i] | r[2 * i + 1] << 8; };
    EXPECT_EQ(word(0), 110) << "bank1_sum(10)";
    EXPECT_EQ(word(1), 175) << "bank2_mix(7), calling into bank 1";
    EXPECT_EQ(word(2), 56) << "bank1_sum(bank2_mix(3) & 15)";
    EXPECT_EQ(word(3), 1) << "the bank register is back to its reset value";
  }
  sisim::ResetWorld();
}

}  // namespace
