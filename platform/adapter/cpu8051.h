// 8051 instruction-set core over flat memories.
//
// Speed notes: one switch-dispatch interpreter with the PC in a local, no
// virtual call and no lock per instruction. Breakpoints are a byte map indexed
// by the 16-bit PC, confirmed against the linear address only on a hit, so an
// unarmed instruction costs one load. Callers bound work by instruction count
// and look at their stop flags between calls.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sim8051 {

// SFR addresses the core itself uses.
enum Sfr : uint8_t {
    kP0 = 0x80,
    kSP = 0x81,
    kDPL = 0x82,
    kDPH = 0x83,
    kPCON = 0x87,
    kP1 = 0x90,
    kP2 = 0xA0,
    kP3 = 0xB0,
    kPSW = 0xD0,
    kACC = 0xE0,
    kB = 0xF0,
};

enum PswBit : uint8_t {
    kCY = 0x80,
    kAC = 0x40,
    kF0 = 0x20,
    kRS1 = 0x10,
    kRS0 = 0x08,
    kOV = 0x04,
    kF1 = 0x02,
    kP = 0x01,
};

struct CoreConfig {
    uint32_t codeSize = 0x10000;   // multiple of 0x8000; above 0x10000 means banked
    uint32_t xdataSize = 0x10000;  // 1 .. 0x10000
    uint8_t bankSfr = 0xB1;        // selects the bank seen at 0x8000-0xFFFF when banked
    uint8_t bankMask = 0x03;       // bits of bankSfr that hold the bank number
    uint8_t bankReset = 0x01;      // bank 1: the upper window shows linear 0x8000-0xFFFF
    uint8_t pageSfr = kP2;         // high address byte of MOVX @Ri
};

struct ExecResult {
    uint64_t executed = 0;
    uint64_t cycles = 0;         // machine cycles of the executed instructions
    bool hitBreakpoint = false;  // stopped before an armed instruction
};

class Cpu {
public:
    explicit Cpu(const CoreConfig& cfg = CoreConfig());

    bool banked() const { return cfg_.codeSize > 0x10000; }

    // PC 0, SFR reset values; RAM and flash keep their contents.
    void reset();

    // Executes up to maxInsns instructions. Stops before an instruction whose
    // linear address is armed, except for the very first one when
    // ignoreBreakAtStart is set (a run that starts on a breakpoint leaves it).
    ExecResult execute(uint64_t maxInsns, bool ignoreBreakAtStart = true);

    uint16_t pc() const { return pc_; }

    // Machine cycles of an instruction of the classic 8051 (12 clocks each).
    static unsigned machineCycles(uint8_t opcode);
    void setPc(uint16_t pc) { pc_ = pc; }

    // Linear flash address of a 16-bit code address under the current bank.
    uint32_t linear(uint16_t addr) const { return addr < 0x8000 ? addr : uint32_t(int32_t(addr) + upperOffset_); }
    unsigned currentBank() const;

    // Breakpoints on linear code addresses (any number here; the device limits them).
    void armBreakpoint(uint32_t linearAddr);
    void disarmBreakpoint(uint32_t linearAddr);
    void disarmAllBreakpoints();

    // Debugger view of the memories. SFR reads give PSW with parity filled in;
    // SFR writes go through the same path as the program's (bank select).
    uint8_t readSfr(uint8_t addr) const;
    void writeSfr(uint8_t addr, uint8_t v);
    uint8_t* idata() { return iram_.data(); }
    const uint8_t* idata() const { return iram_.data(); }
    uint8_t* xdata() { return xram_.data(); }
    const uint8_t* xdata() const { return xram_.data(); }
    uint8_t* code() { return code_.data(); }
    const uint8_t* code() const { return code_.data(); }
    uint32_t codeSize() const { return cfg_.codeSize; }
    uint32_t xdataSize() const { return cfg_.xdataSize; }

    uint8_t acc() const { return sfr_[kACC - 0x80]; }
    uint8_t psw() const { return readSfr(kPSW); }

private:
    uint8_t readDirect(uint8_t a) const { return a < 0x80 ? iram_[a] : readSfr(a); }
    void writeDirect(uint8_t a, uint8_t v) {
        if (a < 0x80)
            iram_[a] = v;
        else
            writeSfr(a, v);
    }
    bool readBit(uint8_t bit) const;
    void writeBit(uint8_t bit, bool v);
    uint8_t fetchCode(uint32_t addr16) const { return code_[linear(uint16_t(addr16))]; }
    void updateBank();
    void markBreak(uint32_t linearAddr);
    bool breakAt(uint16_t pc) const;

    CoreConfig cfg_;
    std::array<uint8_t, 256> iram_{};
    std::array<uint8_t, 128> sfr_{};
    std::vector<uint8_t> code_;
    std::vector<uint8_t> xram_;
    uint16_t pc_ = 0;
    int32_t upperOffset_ = 0;        // added to 0x8000-0xFFFF to get the linear address
    std::vector<uint32_t> breaks_;   // armed linear addresses
    std::vector<uint8_t> breakMap_;  // by 16-bit PC: non-zero when some break may be there
};

}  // namespace sim8051
