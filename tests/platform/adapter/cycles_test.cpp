// Machine cycles of the simulated core, the clock behind the kernel's cycle
// counter.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/adapter/cpu8051.h"

namespace sim8051 {
namespace {

// Each row starts on a fresh Cpu at address 0 and runs an exact instruction count. The DIV row
// first loads a nonzero divisor, so its total also shows that cycles add up across instructions: 2
// + 4 = 6.
TEST(MachineCycles, EachInstructionCountsItsClassicCycles) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint64_t instructions, cycles;
  } cases[] = {
      {"NOP", {0x00}, 1, 1},
      {"MOV A,#imm", {0x74, 0x05}, 1, 1},
      {"MOV direct,#imm", {0x75, 0x30, 0x01}, 1, 2},
      {"MOV R0,direct", {0xA8, 0x30}, 1, 2},
      {"MOVX A,@DPTR", {0xE0}, 1, 2},
      {"LJMP", {0x02, 0x01, 0x00}, 1, 2},
      {"AJMP", {0x21, 0x00}, 1, 2},
      {"MUL AB", {0xA4}, 1, 4},
      {"MOV B,#2; DIV AB", {0x75, 0xF0, 0x02, 0x84}, 2, 2 + 4},
      {"LCALL", {0x12, 0x01, 0x00}, 1, 2},
  };
  for (const Case& c : cases) {
    Cpu cpu;
    std::memcpy(cpu.code(), c.code.data(), c.code.size());
    cpu.setPc(0);
    const ExecResult r = cpu.execute(c.instructions);
    EXPECT_EQ(r.executed, c.instructions) << c.what;
    EXPECT_EQ(r.cycles, c.cycles) << c.what;
  }
}

TEST(MachineCycles, ALoopCountsEveryPass) {
  // MOV R7,#3; loop: DJNZ R7,loop; NOP  ->  1 + 3 x 2 + 1
  Cpu cpu;
  // The offset 0xFE is -2, so DJNZ jumps back to its own first byte.
  const std::vector<uint8_t> code = {0x7F, 0x03, 0xDF, 0xFE, 0x00};
  std::memcpy(cpu.code(), code.data(), code.size());
  cpu.setPc(0);
  // Five instructions are the MOV, three DJNZ passes and the NOP. The last DJNZ falls through and
  // still costs 2 cycles.
  const ExecResult r = cpu.execute(5);
  EXPECT_EQ(r.executed, 5u);
  EXPECT_EQ(r.cycles, 8u);
  EXPECT_EQ(Cpu::machineCycles(0xDF), 2u);
}

}  // namespace
}  // namespace sim8051
