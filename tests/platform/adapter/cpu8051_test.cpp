#include "platform/adapter/cpu8051.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace sim8051 {
namespace {

// Loads code at addr and sets PC there.
void load(Cpu& cpu, uint16_t addr, const std::vector<uint8_t>& code) {
  std::memcpy(cpu.code() + addr, code.data(), code.size());
  cpu.setPc(addr);
}

// Length of every opcode (0xA5, undefined, executes as one byte).
constexpr uint8_t kLength[256] = {
    1, 2, 3, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x00
    3, 2, 3, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x10
    3, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x20
    3, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x30
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x40
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x50
    2, 2, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x60
    2, 2, 2, 1, 2, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0x70
    2, 2, 2, 1, 1, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0x80
    3, 2, 2, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x90
    2, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xA0
    2, 2, 2, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // 0xB0
    2, 2, 2, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xC0
    2, 2, 2, 1, 1, 3, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,  // 0xD0
    1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xE0
    1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0xF0
};

bool transfersControl(uint8_t op) {
  return (op & 0x1F) == 0x01 || (op & 0x1F) == 0x11 || op == 0x02 || op == 0x12 || op == 0x22 ||
         op == 0x32 || op == 0x73;
}

TEST(Cpu8051, EveryOpcodeConsumesItsOperands) {
  // Operand bytes of 0 make every relative branch land on the next instruction.
  for (int op = 0; op < 256; ++op) {
    if (transfersControl(uint8_t(op))) continue;
    Cpu cpu;
    load(cpu, 0x0100, {uint8_t(op), 0x00, 0x00});
    ExecResult r = cpu.execute(1);
    EXPECT_EQ(r.executed, 1u);
    EXPECT_EQ(cpu.pc(), 0x0100 + kLength[op]) << "opcode " << std::hex << op;
  }
}

TEST(Cpu8051, ControlTransfers) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;
    uint16_t at;
    uint16_t target;
    uint8_t sp;  // after
  };
  const Case cases[] = {
      {"AJMP in the next 2K page", {0xE1, 0x23}, 0x07FE, 0x0F23, 0x07},
      {"ACALL", {0x51, 0x10}, 0x1200, 0x1210, 0x09},
      {"LJMP", {0x02, 0xAB, 0xCD}, 0x0100, 0xABCD, 0x07},
      {"LCALL", {0x12, 0x40, 0x00}, 0x0100, 0x4000, 0x09},
      {"SJMP backwards", {0x80, 0xFE}, 0x0100, 0x0100, 0x07},
  };
  for (const auto& c : cases) {
    Cpu cpu;
    load(cpu, c.at, c.code);
    cpu.execute(1);
    EXPECT_EQ(cpu.pc(), c.target) << c.name;
    EXPECT_EQ(cpu.readSfr(kSP), c.sp) << c.name;
  }
  // The call pushed the return address low byte first; RET comes back to it.
  Cpu cpu;
  load(cpu, 0x0100, {0x12, 0x40, 0x00});
  load(cpu, 0x4000, {0x22});
  cpu.setPc(0x0100);
  cpu.execute(1);
  EXPECT_EQ(cpu.idata()[0x08], 0x03);
  EXPECT_EQ(cpu.idata()[0x09], 0x01);
  cpu.execute(1);
  EXPECT_EQ(cpu.pc(), 0x0103);
  EXPECT_EQ(cpu.readSfr(kSP), 0x07);
}

TEST(Cpu8051, ArithmeticFlags) {
  struct Case {
    const char* name;
    uint8_t op, a, v, cyIn, result, flags;  // flags: CY|AC|OV
  };
  const Case cases[] = {
      {"ADD no flags", 0x24, 0x12, 0x34, 0, 0x46, 0},
      {"ADD carry and half carry", 0x24, 0xFF, 0x01, 0, 0x00, kCY | kAC},
      {"ADD signed overflow", 0x24, 0x7F, 0x01, 0, 0x80, kAC | kOV},
      {"ADD negative overflow", 0x24, 0x80, 0x80, 0, 0x00, kCY | kOV},
      {"ADDC uses carry", 0x34, 0x0F, 0x00, 1, 0x10, kAC},
      {"SUBB borrow", 0x94, 0x00, 0x01, 0, 0xFF, kCY | kAC},
      {"SUBB with borrow in", 0x94, 0x10, 0x0F, 1, 0x00, kAC},
      {"SUBB overflow", 0x94, 0x80, 0x01, 0, 0x7F, kAC | kOV},
  };
  for (const auto& c : cases) {
    Cpu cpu;
    load(cpu, 0, {0x74, c.a, 0x75, 0xD0, uint8_t(c.cyIn ? kCY : 0), c.op, c.v});
    cpu.execute(3);
    EXPECT_EQ(cpu.acc(), c.result) << c.name;
    EXPECT_EQ(cpu.psw() & (kCY | kAC | kOV), c.flags) << c.name;
    EXPECT_EQ(cpu.psw() & kP, __builtin_parity(c.result)) << c.name;
  }
}

TEST(Cpu8051, DecimalAdjust) {
  struct Case {
    uint8_t a, v, result;
    bool cy;
  };
  const Case cases[] = {
      {0x19, 0x28, 0x47, false}, {0x56, 0x67, 0x23, true}, {0x99, 0x01, 0x00, true},
      {0x09, 0x01, 0x10, false}, {0x50, 0x50, 0x00, true}, {0x08, 0x08, 0x16, false},
  };
  for (const auto& c : cases) {
    Cpu cpu;
    load(cpu, 0, {0x74, c.a, 0x24, c.v, 0xD4});
    cpu.execute(3);
    EXPECT_EQ(cpu.acc(), c.result) << std::hex << int(c.a) << "+" << int(c.v);
    EXPECT_EQ((cpu.psw() & kCY) != 0, c.cy) << std::hex << int(c.a) << "+" << int(c.v);
  }
}

TEST(Cpu8051, MultiplyAndDivide) {
  struct Case {
    const char* name;
    uint8_t op, a, b, resA, resB;
    bool ov;
  };
  const Case cases[] = {
      {"MUL small", 0xA4, 12, 10, 120, 0, false},
      {"MUL wide sets OV", 0xA4, 0x80, 0x04, 0x00, 0x02, true},
      {"DIV", 0x84, 251, 18, 13, 17, false},
      {"DIV by zero sets OV and keeps A, B", 0x84, 77, 0, 77, 0, true},
  };
  for (const auto& c : cases) {
    Cpu cpu;
    load(cpu, 0, {0xD3, 0x74, c.a, 0x75, 0xF0, c.b, c.op});  // SETB C first: both clear CY
    cpu.execute(4);
    EXPECT_EQ(cpu.acc(), c.resA) << c.name;
    EXPECT_EQ(cpu.readSfr(kB), c.resB) << c.name;
    EXPECT_EQ((cpu.psw() & kOV) != 0, c.ov) << c.name;
    EXPECT_EQ(cpu.psw() & kCY, 0) << c.name;
  }
}

TEST(Cpu8051, RegisterBanksFollowPsw) {
  Cpu cpu;
  // MOV PSW,#0x18 ; MOV R7,#0x5A ; MOV PSW,#0x08 ; MOV R0,#0x11
  load(cpu, 0, {0x75, 0xD0, 0x18, 0x7F, 0x5A, 0x75, 0xD0, 0x08, 0x78, 0x11});
  cpu.execute(4);
  EXPECT_EQ(cpu.idata()[0x1F], 0x5A);
  EXPECT_EQ(cpu.idata()[0x08], 0x11);
  EXPECT_EQ(cpu.idata()[0x00], 0x00);
}

TEST(Cpu8051, RegisterBanksFollowRsBitsSetOneByOne) {
  Cpu cpu;
  // SETB RS1 ; MOV R1,#0x22 ; CLR RS1 ; SETB RS0 ; MOV R2,#0x33 ; POP PSW (0) ; MOV R3,#0x44
  load(cpu, 0, {0xD2, 0xD4, 0x79, 0x22, 0xC2, 0xD4, 0xD2, 0xD3, 0x7A, 0x33, 0xD0, 0xD0, 0x7B, 0x44});
  cpu.idata()[0x08] = 0x00;
  cpu.writeSfr(kSP, 0x08);
  cpu.execute(7);
  EXPECT_EQ(cpu.idata()[0x11], 0x22) << "bank 2";
  EXPECT_EQ(cpu.idata()[0x0A], 0x33) << "bank 1";
  EXPECT_EQ(cpu.idata()[0x03], 0x44) << "bank 0 after POP PSW";
}

TEST(Cpu8051, IndirectReachesUpperIdataDirectReachesSfr) {
  Cpu cpu;
  // MOV R0,#0x90 ; MOV @R0,#0x77 ; MOV 0x90,#0x33 (P1)
  load(cpu, 0, {0x78, 0x90, 0x76, 0x77, 0x75, 0x90, 0x33});
  cpu.execute(3);
  EXPECT_EQ(cpu.idata()[0x90], 0x77);
  EXPECT_EQ(cpu.readSfr(kP1), 0x33);
}

TEST(Cpu8051, StackGrowsIntoUpperIdata) {
  Cpu cpu;
  // MOV SP,#0xFE ; MOV A,#0x42 ; PUSH ACC ; POP B
  load(cpu, 0, {0x75, 0x81, 0xFE, 0x74, 0x42, 0xC0, 0xE0, 0xD0, 0xF0});
  cpu.execute(3);
  EXPECT_EQ(cpu.idata()[0xFF], 0x42);
  cpu.execute(1);
  EXPECT_EQ(cpu.readSfr(kB), 0x42);
  EXPECT_EQ(cpu.readSfr(kSP), 0xFE);
}

TEST(Cpu8051, MovxByDptrAndByPagedRegister) {
  Cpu cpu;
  // MOV DPTR,#0x1234 ; MOV A,#0xAB ; MOVX @DPTR,A ; MOV P2,#0x12 ; MOV R1,#0x34 ; MOVX A,@R1 -> reads 0xAB
  load(cpu, 0, {0x90, 0x12, 0x34, 0x74, 0xAB, 0xF0, 0x74, 0x00, 0x75, 0xA0, 0x12, 0x79, 0x34, 0xE3});
  cpu.execute(7);
  EXPECT_EQ(cpu.xdata()[0x1234], 0xAB);
  EXPECT_EQ(cpu.acc(), 0xAB);
}

TEST(Cpu8051, BitAddressing) {
  Cpu cpu;
  // SETB 0x07 (20h.7) ; SETB 0xE0 (ACC.0) ; MOV C,0x07 ; CPL 0xE0 ; JBC 0x07,+0
  load(cpu, 0, {0xD2, 0x07, 0xD2, 0xE0, 0xA2, 0x07, 0xB2, 0xE0, 0x10, 0x07, 0x00});
  cpu.execute(4);
  EXPECT_EQ(cpu.idata()[0x20], 0x80);
  EXPECT_EQ(cpu.acc(), 0x00);
  EXPECT_TRUE(cpu.psw() & kCY);
  cpu.execute(1);
  EXPECT_EQ(cpu.idata()[0x20], 0x00) << "JBC clears the bit it jumps on";
}

TEST(Cpu8051, ParityIsComputedNotStored) {
  Cpu cpu;
  // MOV A,#0x07 ; MOV PSW,#0x00 (cannot clear P) ; PUSH PSW
  load(cpu, 0, {0x74, 0x07, 0x75, 0xD0, 0x00, 0xC0, 0xD0});
  cpu.execute(3);
  EXPECT_EQ(cpu.psw() & kP, kP);
  EXPECT_EQ(cpu.idata()[0x08], kP);
}

TEST(Cpu8051, ResetKeepsRamAndRestoresSfrs) {
  Cpu cpu;
  load(cpu, 0, {0x75, 0x81, 0x40, 0x75, 0x30, 0x99, 0x75, 0x80, 0x00});
  cpu.execute(3);
  cpu.reset();
  EXPECT_EQ(cpu.pc(), 0);
  EXPECT_EQ(cpu.readSfr(kSP), 0x07);
  EXPECT_EQ(cpu.readSfr(kP0), 0xFF);
  EXPECT_EQ(cpu.idata()[0x30], 0x99);
}

TEST(Cpu8051, BankedFetchFollowsBankSfr) {
  CoreConfig cfg;
  cfg.codeSize = 0x20000;
  Cpu cpu(cfg);
  EXPECT_EQ(cpu.currentBank(), 1u);
  cpu.code()[0x8000] = 0x74;  // bank 1 at 0x8000: MOV A,#0x11
  cpu.code()[0x8001] = 0x11;
  cpu.code()[0x18000] = 0x74;  // bank 3 at 0x8000: MOV A,#0x33
  cpu.code()[0x18001] = 0x33;
  // Common area: MOV 0xB1,#3 ; LJMP 0x8000
  load(cpu, 0, {0x75, 0xB1, 0x03, 0x02, 0x80, 0x00});
  cpu.execute(3);
  EXPECT_EQ(cpu.acc(), 0x33);
  EXPECT_EQ(cpu.linear(0x8000), 0x18000u);
  cpu.writeSfr(0xB1, 0x01);
  cpu.setPc(0x8000);
  cpu.execute(1);
  EXPECT_EQ(cpu.acc(), 0x11);
  EXPECT_EQ(cpu.linear(0x1234), 0x1234u) << "the common area ignores the bank";
}

TEST(Cpu8051, BreakpointsStopBeforeTheArmedInstruction) {
  Cpu cpu;
  load(cpu, 0, {0x04, 0x04, 0x04, 0x80, 0xFB});  // INC A x3 ; SJMP back to 0
  cpu.armBreakpoint(0x0002);
  ExecResult r = cpu.execute(100);
  EXPECT_TRUE(r.hitBreakpoint);
  EXPECT_EQ(r.executed, 2u);
  EXPECT_EQ(cpu.pc(), 0x0002);
  // Starting on the break executes it first and stops on the next round.
  r = cpu.execute(100);
  EXPECT_TRUE(r.hitBreakpoint);
  EXPECT_EQ(r.executed, 4u);
  EXPECT_EQ(cpu.acc(), 5);
  // Unless asked to stop on it at once.
  r = cpu.execute(100, false);
  EXPECT_EQ(r.executed, 0u);
  cpu.disarmBreakpoint(0x0002);
  r = cpu.execute(100);
  EXPECT_FALSE(r.hitBreakpoint);
  EXPECT_EQ(r.executed, 100u);
}

TEST(Cpu8051, CommonBreakpointSeenThroughBankZeroInTheUpperWindow) {
  CoreConfig cfg;
  cfg.codeSize = 0x20000;
  Cpu cpu(cfg);
  cpu.code()[0x0100] = 0x80;  // SJMP $ in the common area
  cpu.code()[0x0101] = 0xFE;
  cpu.writeSfr(0xB1, 0x00);  // bank 0 in 0x8000-0xFFFF shows linear 0x0000-0x7FFF
  cpu.armBreakpoint(0x0100);
  cpu.setPc(0x8100);
  ExecResult r = cpu.execute(10, false);
  EXPECT_TRUE(r.hitBreakpoint);
  EXPECT_EQ(r.executed, 0u);
  cpu.writeSfr(0xB1, 0x01);
  EXPECT_FALSE(cpu.execute(10, false).hitBreakpoint) << "bank 1 has other code there";
}

TEST(Cpu8051, BankedBreakpointOnlyInItsBank) {
  CoreConfig cfg;
  cfg.codeSize = 0x20000;
  Cpu cpu(cfg);
  for (uint32_t lin : {0x08000u, 0x10000u}) {
    cpu.code()[lin] = 0x80;  // SJMP $ in banks 1 and 2
    cpu.code()[lin + 1] = 0xFE;
  }
  cpu.armBreakpoint(0x10000);  // bank 2, 0x8000
  cpu.setPc(0x8000);
  EXPECT_FALSE(cpu.execute(10, false).hitBreakpoint) << "bank 1 is selected";
  cpu.writeSfr(0xB1, 0x02);
  EXPECT_TRUE(cpu.execute(10, false).hitBreakpoint);
}

}  // namespace
}  // namespace sim8051
