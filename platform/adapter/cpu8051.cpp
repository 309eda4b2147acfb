/*
 * Interprets 8051 machine code over arrays that hold internal RAM, SFRs, code and external data.
 * The execute loop fetches an opcode through the current bank, adds its machine cycles and
 * dispatches on it. Operands reach memory through the direct and bit accessors, so a program store
 * to the bank register moves the upper code window at once. Breakpoints are kept as linear
 * addresses and mirrored in a map by 16-bit PC, which the loop looks at before each fetch. Members
 * are shared without a lock, so callers must not change breakpoints or memories while execute
 * runs.
 */
#include "platform/adapter/cpu8051.h"

#include <algorithm>

namespace sim8051 {

namespace {
inline uint8_t parity(uint8_t v) { return uint8_t(__builtin_parity(v)); }
// Inverse of the banked mapping with the bank number dropped: linear 0x1A123 has low 15 bits
// 0x2123 and so appears at PC 0xA123. Different banks therefore fold onto the same PC.
inline uint16_t pcOfLinear(uint32_t lin) { return uint16_t(lin < 0x8000 ? lin : 0x8000 | (lin & 0x7FFF)); }
}  // namespace

// Code starts as 0xFF, as erased flash reads, and external RAM as zero. The break map has one byte
// for each possible 16-bit PC, so the loop can index it without a range check.
Cpu::Cpu(const CoreConfig& cfg) : cfg_(cfg), code_(cfg.codeSize, 0xFF), xram_(cfg.xdataSize, 0), breakMap_(0x10000, 0) {
    reset();
}

void Cpu::reset() {
    sfr_.fill(0);
    for (uint8_t port : {kP0, kP1, kP2, kP3}) sfr_[port - 0x80] = 0xFF;
    sfr_[kSP - 0x80] = 0x07;
    // Stored straight into the array, past writeSfr, so the window offset is still stale here and
    // updateBank has to follow.
    if (banked()) sfr_[cfg_.bankSfr - 0x80] = cfg_.bankReset;
    updateBank();
    pc_ = 0;
}

// The unbanked answer is 1 because bank 1 is the one whose window maps 0x8000-0xFFFF onto itself.
// The modulo keeps a bank number beyond the fitted code inside the array: with codeSize 0x18000
// there are 3 banks, and a masked value of 3 selects bank 0.
unsigned Cpu::currentBank() const {
    if (!banked()) return 1;
    unsigned banks = cfg_.codeSize / 0x8000;
    return (sfr_[cfg_.bankSfr - 0x80] & cfg_.bankMask) % banks;
}

// Caches what linear() adds to upper addresses, so a fetch needs no bank arithmetic. Bank 0 gives
// -0x8000 (0x9000 reads linear 0x1000), bank 1 gives 0, and bank 3 gives 0x10000 (0x8000 reads
// linear 0x18000). Must be called again after a change of the bank register.
void Cpu::updateBank() { upperOffset_ = banked() ? int32_t(currentBank()) * 0x8000 - 0x8000 : 0; }

uint8_t Cpu::readSfr(uint8_t a) const {
    // Parity is worked out from ACC on reading, so instructions that change ACC need not maintain
    // it. The P bit stored in the array is meaningless, and a program's write to it has no lasting
    // effect.
    if (a == kPSW) return uint8_t((sfr_[kPSW - 0x80] & ~kP) | parity(sfr_[kACC - 0x80]));
    return sfr_[a - 0x80];
}

void Cpu::writeSfr(uint8_t a, uint8_t v) {
    sfr_[a - 0x80] = v;
    // The value is stored first because updateBank reads it back from the array.
    if (a == cfg_.bankSfr && banked()) updateBank();
}

bool Cpu::readBit(uint8_t bit) const {
    // Bits below 0x80 live in RAM bytes 0x20-0x2F, the others in SFRs whose address is a multiple
    // of 8. Bit 0x2B is bit 3 of RAM byte 0x25; bit 0xD7 is bit 7 of 0xD0, the carry.
    uint8_t a = bit < 0x80 ? uint8_t(0x20 + (bit >> 3)) : uint8_t(bit & 0xF8);
    return (readDirect(a) >> (bit & 7)) & 1;
}

void Cpu::writeBit(uint8_t bit, bool v) {
    uint8_t a = bit < 0x80 ? uint8_t(0x20 + (bit >> 3)) : uint8_t(bit & 0xF8);
    uint8_t m = uint8_t(1u << (bit & 7));
    uint8_t old = a < 0x80 ? iram_[a] : sfr_[a - 0x80];  // latch, not pins
    // Going through writeDirect keeps the bank offset right if the configured bank register is
    // bit-addressable.
    writeDirect(a, v ? uint8_t(old | m) : uint8_t(old & ~m));
}

// Flags each PC at which the linear address could show up, whatever bank is selected. The map may
// flag too much but must not miss one, since execute looks no further at an unflagged PC.
void Cpu::markBreak(uint32_t lin) {
    breakMap_[pcOfLinear(lin)] = 1;
    // Bank 0 in the upper window shows the common area again at 0x8000 and up.
    if (banked() && lin < 0x8000) breakMap_[0x8000 | lin] = 1;
}

void Cpu::armBreakpoint(uint32_t lin) {
    // An address is listed once, so arming it twice still takes a single disarm to remove.
    if (std::find(breaks_.begin(), breaks_.end(), lin) == breaks_.end()) breaks_.push_back(lin);
    markBreak(lin);
}

void Cpu::disarmBreakpoint(uint32_t lin) {
    breaks_.erase(std::remove(breaks_.begin(), breaks_.end(), lin), breaks_.end());
    // The map is rebuilt rather than cleared at one spot, because addresses share entries: linear
    // 0x9000 and 0x11000 both flag PC 0x9000, and removing one must leave the other working.
    std::fill(breakMap_.begin(), breakMap_.end(), 0);
    for (uint32_t b : breaks_) markBreak(b);
}

void Cpu::disarmAllBreakpoints() {
    breaks_.clear();
    std::fill(breakMap_.begin(), breakMap_.end(), 0);
}

// Settles a flagged PC by its linear address under the bank selected now, which rejects a
// breakpoint set in another bank.
bool Cpu::breakAt(uint16_t pc) const {
    uint32_t lin = linear(pc);
    return std::find(breaks_.begin(), breaks_.end(), lin) != breaks_.end();
}

// Case-label lists, kept on the lines they name.
// clang-format off
#define CASE2(b) case (b): case (b) + 1
// For opcodes that carry a register number in their low three bits. The last label has no colon,
// so the use supplies it.
#define CASE8(b) case (b): case (b) + 1: case (b) + 2: case (b) + 3: \
                 case (b) + 4: case (b) + 5: case (b) + 6: case (b) + 7
// For AJMP and ACALL, whose top three opcode bits are part of the target address and so spread
// each of them over eight opcodes.
#define CASE_EVERY_32(b) case (b): case (b) + 0x20: case (b) + 0x40: case (b) + 0x60: \
                 case (b) + 0x80: case (b) + 0xA0: case (b) + 0xC0: case (b) + 0xE0
// clang-format on

namespace {
// Machine cycles by opcode: 1 unless listed; jumps, calls, returns, MOVX,
// MOVC, PUSH, POP and the two-operand moves take 2; MUL and DIV take 4.
constexpr std::array<uint8_t, 256> MakeMachineCycles() {
    std::array<uint8_t, 256> t{};
    for (auto& c : t) c = 1;
    // Both jumps repeat every 0x20 opcodes, at 0x01, 0x21 up to 0xE1 and at 0x11, 0x31 up to 0xF1.
    for (int row = 0; row < 8; ++row) {
        t[row * 0x20 + 0x01] = 2;  // AJMP
        t[row * 0x20 + 0x11] = 2;  // ACALL
    }
    const uint8_t two[] = {0x02, 0x10, 0x12, 0x20, 0x22, 0x30, 0x32, 0x40, 0x43, 0x50, 0x53, 0x60, 0x63, 0x70, 0x72,
                           0x73, 0x75, 0x80, 0x82, 0x83, 0x85, 0x86, 0x87, 0x90, 0x92, 0x93, 0xA0, 0xA3, 0xA6, 0xA7,
                           0xB0, 0xB4, 0xB5, 0xB6, 0xB7, 0xC0, 0xD0, 0xD5, 0xE0, 0xE2, 0xE3, 0xF0, 0xF2, 0xF3};
    for (uint8_t op : two) t[op] = 2;
    for (int r = 0; r < 8; ++r) {
        t[0x88 + r] = 2;  // MOV direct,Rn
        t[0xA8 + r] = 2;  // MOV Rn,direct
        t[0xB8 + r] = 2;  // CJNE Rn,#imm,rel
        t[0xD8 + r] = 2;  // DJNZ Rn,rel
    }
    t[0x84] = 4;  // DIV AB
    t[0xA4] = 4;  // MUL AB
    return t;
}
constexpr std::array<uint8_t, 256> kMachineCycles = MakeMachineCycles();
}  // namespace

unsigned Cpu::machineCycles(uint8_t opcode) { return kMachineCycles[opcode]; }

ExecResult Cpu::execute(uint64_t maxInsns, bool ignoreBreakAtStart) {
    uint8_t* const ir = iram_.data();
    // Biased by 0x80, so an index below 0x80 would fall outside the array.
    uint8_t* const sfr = sfr_.data() - 0x80;  // indexed by SFR address
    // Sampled once per call, as is the PC below. While the loop runs pc_ is stale, and a
    // breakpoint armed into an empty list would go unnoticed until the next call.
    const bool anyBreak = !breaks_.empty();
    const uint8_t* const bmap = breakMap_.data();
    uint16_t pc = pc_;
    uint64_t n = 0;
    uint64_t cycles = 0;
    ExecResult res;

#define ACC sfr[kACC]
#define PSWR sfr[kPSW]
#define SPR sfr[kSP]
#define CY_SET() ((PSWR & kCY) != 0)
#define SET_CY(c) (PSWR = uint8_t((PSWR & ~kCY) | ((c) ? kCY : 0)))
// PSW bits 3 and 4 are already the bank's base address (0x00, 0x08, 0x10 or 0x18), so OR-ing in
// the register number gives the RAM address. It yields an lvalue, and PSW is read anew at each
// use.
#define RN(r) ir[(PSWR & 0x18) | (r)]
// Steps the 16-bit PC past the byte, wrapping from 0xFFFF to 0. Once the operands are fetched, pc
// is the address of the next instruction, which relative jumps, calls and MOVC A,@A+PC count from.
#define FETCH() fetchCode(pc++)
#define REL() int8_t(FETCH())
#define DPTR uint16_t(sfr[kDPL] | sfr[kDPH] << 8)
// SP is bumped before the store and lowered after the load, so it points at the last byte pushed.
// Being 8 bits wide it wraps within the 256 bytes of RAM.
#define PUSH(v) (ir[++SPR] = uint8_t(v))
#define POP() (ir[SPR--])
// With 0x12 in the page register and 0x34 in Ri the address is 0x1234.
#define XADDR_RI(op) uint16_t(sfr[cfg_.pageSfr] << 8 | RN((op)&1))

    // Source operand of the A-register ALU group: #imm, direct, @Ri, Rn.
    auto src = [&](uint8_t op) -> uint8_t {
        switch (op & 0x0F) {
            case 4:
                return FETCH();
            case 5:
                return readDirect(FETCH());
            case 6:
            case 7:
                // Indirect access reaches all 256 RAM bytes, while a direct address of 0x80 or
                // more means an SFR.
                return ir[RN(op & 1)];
            default:
                return RN(op & 7);
        }
    };
    auto add = [&](uint8_t v, unsigned c) {
        unsigned a = ACC, r = a + v + c;
        uint8_t f = PSWR & uint8_t(~(kCY | kAC | kOV));
        if (r > 0xFF) f |= kCY;
        if ((a & 0xF) + (v & 0xF) + c > 0xF) f |= kAC;
        // Signed overflow: both operands differ in sign from the result. 0x7F + 0x01 = 0x80 sets
        // OV and AC but leaves CY clear.
        if ((a ^ r) & (v ^ r) & 0x80) f |= kOV;
        PSWR = f;
        ACC = uint8_t(r);
    };
    auto subb = [&](uint8_t v) {
        unsigned c = CY_SET() ? 1 : 0;
        int a = ACC, r = a - v - int(c);
        uint8_t f = PSWR & uint8_t(~(kCY | kAC | kOV));
        if (r < 0) f |= kCY;
        if ((a & 0xF) - (v & 0xF) - int(c) < 0) f |= kAC;
        // Signed overflow on subtraction: the operands differ in sign and the result's sign
        // differs from A's. 0x80 - 0x01 = 0x7F sets OV and AC and leaves CY clear.
        if ((a ^ v) & (a ^ r) & 0x80) f |= kOV;
        PSWR = f;
        ACC = uint8_t(r);
    };
    // Addresses past the fitted external RAM read 0xFF, and writes there are dropped.
    auto xread = [&](uint16_t a) -> uint8_t { return a < cfg_.xdataSize ? xram_[a] : 0xFF; };
    auto xwrite = [&](uint16_t a, uint8_t v) {
        if (a < cfg_.xdataSize) xram_[a] = v;
    };

    for (; n < maxInsns; ++n) {
        // The cheap map test comes before the search through the list. A hit leaves before the
        // fetch, so pc stays on the armed instruction and neither n nor cycles counts it.
        if (anyBreak && bmap[pc] && !(n == 0 && ignoreBreakAtStart) && breakAt(pc)) {
            res.hitBreakpoint = true;
            break;
        }
        const uint8_t op = FETCH();
        cycles += kMachineCycles[op];
        // The dispatch reads as an opcode table, one short case a line.
        // clang-format off
        switch (op) {
            case 0x00: case 0xA5: break;  // NOP; A5 is undefined and does nothing here
            CASE_EVERY_32(0x01): {  // AJMP
                uint8_t lo = FETCH();
                // The target keeps the top five bits of the following instruction's address.
                // Opcode 0x61 with operand 0x34 at 0x1000: pc is 0x1002, 0x60 << 3 is 0x300, and
                // the jump goes to 0x1334.
                pc = uint16_t((pc & 0xF800) | ((op & 0xE0) << 3) | lo);
                break;
            }
            CASE_EVERY_32(0x11): {  // ACALL
                uint8_t lo = FETCH();
                // Low byte first, so the high byte ends on top; RET pops in the opposite order.
                // The operands must be fetched before this, or the return address would point into
                // the call.
                PUSH(pc & 0xFF);
                PUSH(pc >> 8);
                pc = uint16_t((pc & 0xF800) | ((op & 0xE0) << 3) | lo);
                break;
            }
            case 0x02: {  // LJMP
                uint8_t hi = FETCH(), lo = FETCH();
                pc = uint16_t(hi << 8 | lo);
                break;
            }
            case 0x12: {  // LCALL
                uint8_t hi = FETCH(), lo = FETCH();
                PUSH(pc & 0xFF);
                PUSH(pc >> 8);
                pc = uint16_t(hi << 8 | lo);
                break;
            }
            case 0x22: case 0x32: {  // RET, RETI (no interrupt state to clear)
                uint8_t hi = POP();
                uint8_t lo = POP();
                pc = uint16_t(hi << 8 | lo);
                break;
            }
            case 0x03: ACC = uint8_t(ACC >> 1 | ACC << 7); break;  // RR A
            case 0x13: {  // RRC A
                // The outgoing bit is saved first because the old carry is still needed to fill
                // the other end.
                bool c = ACC & 1;
                ACC = uint8_t(ACC >> 1 | (CY_SET() ? 0x80 : 0));
                SET_CY(c);
                break;
            }
            case 0x23: ACC = uint8_t(ACC << 1 | ACC >> 7); break;  // RL A
            case 0x33: {  // RLC A
                bool c = ACC & 0x80;
                ACC = uint8_t(ACC << 1 | (CY_SET() ? 1 : 0));
                SET_CY(c);
                break;
            }
            case 0x04: ++ACC; break;
            case 0x05: { uint8_t d = FETCH(); writeDirect(d, uint8_t(readDirect(d) + 1)); break; }
            CASE2(0x06): ++ir[RN(op & 1)]; break;
            CASE8(0x08): ++RN(op & 7); break;
            case 0x14: --ACC; break;
            case 0x15: { uint8_t d = FETCH(); writeDirect(d, uint8_t(readDirect(d) - 1)); break; }
            CASE2(0x16): --ir[RN(op & 1)]; break;
            CASE8(0x18): --RN(op & 7); break;
            case 0x10: {  // JBC
                uint8_t bit = FETCH();
                // The offset is fetched before the test, so pc is past the instruction whether or
                // not the jump is taken. The other conditional jumps do the same.
                int8_t rel = REL();
                if (readBit(bit)) { writeBit(bit, false); pc = uint16_t(pc + rel); }
                break;
            }
            case 0x20: { uint8_t bit = FETCH(); int8_t rel = REL(); if (readBit(bit)) pc = uint16_t(pc + rel); break; }
            case 0x30: { uint8_t bit = FETCH(); int8_t rel = REL(); if (!readBit(bit)) pc = uint16_t(pc + rel); break; }
            case 0x40: { int8_t rel = REL(); if (CY_SET()) pc = uint16_t(pc + rel); break; }
            case 0x50: { int8_t rel = REL(); if (!CY_SET()) pc = uint16_t(pc + rel); break; }
            case 0x60: { int8_t rel = REL(); if (ACC == 0) pc = uint16_t(pc + rel); break; }
            case 0x70: { int8_t rel = REL(); if (ACC != 0) pc = uint16_t(pc + rel); break; }
            case 0x80: { int8_t rel = REL(); pc = uint16_t(pc + rel); break; }
            case 0x24: case 0x25: CASE2(0x26): CASE8(0x28): add(src(op), 0); break;
            case 0x34: case 0x35: CASE2(0x36): CASE8(0x38): add(src(op), CY_SET() ? 1 : 0); break;
            case 0x94: case 0x95: CASE2(0x96): CASE8(0x98): subb(src(op)); break;
            case 0x44: case 0x45: CASE2(0x46): CASE8(0x48): ACC |= src(op); break;
            case 0x54: case 0x55: CASE2(0x56): CASE8(0x58): ACC &= src(op); break;
            case 0x64: case 0x65: CASE2(0x66): CASE8(0x68): ACC ^= src(op); break;
            case 0x42: { uint8_t d = FETCH(); writeDirect(d, readDirect(d) | ACC); break; }
            case 0x43: { uint8_t d = FETCH(), i = FETCH(); writeDirect(d, readDirect(d) | i); break; }
            case 0x52: { uint8_t d = FETCH(); writeDirect(d, readDirect(d) & ACC); break; }
            case 0x53: { uint8_t d = FETCH(), i = FETCH(); writeDirect(d, readDirect(d) & i); break; }
            case 0x62: { uint8_t d = FETCH(); writeDirect(d, readDirect(d) ^ ACC); break; }
            case 0x63: { uint8_t d = FETCH(), i = FETCH(); writeDirect(d, readDirect(d) ^ i); break; }
            // In these four, carry needs a write in one case only: OR can just raise it and AND
            // can just lower it.
            case 0x72: { bool b = readBit(FETCH()); if (b) SET_CY(true); break; }     // ORL C,bit
            case 0xA0: { bool b = readBit(FETCH()); if (!b) SET_CY(true); break; }    // ORL C,/bit
            case 0x82: { bool b = readBit(FETCH()); if (!b) SET_CY(false); break; }   // ANL C,bit
            case 0xB0: { bool b = readBit(FETCH()); if (b) SET_CY(false); break; }    // ANL C,/bit
            case 0x73: pc = uint16_t(DPTR + ACC); break;  // JMP @A+DPTR
            case 0x74: ACC = FETCH(); break;
            // Both operands are fetched before the write. If the destination is the bank register,
            // the new bank applies from the next instruction's fetch.
            case 0x75: { uint8_t d = FETCH(), i = FETCH(); writeDirect(d, i); break; }
            CASE2(0x76): { uint8_t i = FETCH(); ir[RN(op & 1)] = i; break; }
            CASE8(0x78): { uint8_t i = FETCH(); RN(op & 7) = i; break; }
            // Table reads go through the current bank as fetches do, and the sum wraps at 16 bits.
            case 0x83: ACC = fetchCode(uint16_t(pc + ACC)); break;    // MOVC A,@A+PC
            case 0x93: ACC = fetchCode(uint16_t(DPTR + ACC)); break;  // MOVC A,@A+DPTR
            case 0x84: {  // DIV AB
                uint8_t a = ACC, b = sfr[kB];
                uint8_t f = PSWR & uint8_t(~(kCY | kOV));
                if (b == 0) {
                    f |= kOV;  // result undefined; A and B are left alone
                } else {
                    // The quotient goes to A and the remainder to B: 100 / 7 leaves 14 and 2. Both
                    // were copied first, so overwriting ACC does not disturb the remainder.
                    ACC = uint8_t(a / b);
                    sfr[kB] = uint8_t(a % b);
                }
                PSWR = f;
                break;
            }
            case 0xA4: {  // MUL AB
                unsigned r = unsigned(ACC) * sfr[kB];
                ACC = uint8_t(r);
                sfr[kB] = uint8_t(r >> 8);
                // OV tells that the product needs B: 0x20 * 0x10 = 0x200 gives A = 0x00, B = 0x02
                // and OV set. Carry is cleared in either case.
                PSWR = uint8_t((PSWR & ~(kCY | kOV)) | (r > 0xFF ? kOV : 0));
                break;
            }
            case 0x85: { uint8_t s = FETCH(), d = FETCH(); writeDirect(d, readDirect(s)); break; }  // src first
            CASE2(0x86): { uint8_t d = FETCH(); writeDirect(d, ir[RN(op & 1)]); break; }
            CASE8(0x88): { uint8_t d = FETCH(); writeDirect(d, RN(op & 7)); break; }
            case 0x90: { uint8_t hi = FETCH(), lo = FETCH(); sfr[kDPH] = hi; sfr[kDPL] = lo; break; }
            case 0x92: writeBit(FETCH(), CY_SET()); break;
            case 0xA2: { bool b = readBit(FETCH()); SET_CY(b); break; }
            // Wraps from 0xFFFF to 0 and touches no flag.
            case 0xA3: { uint16_t d = uint16_t(DPTR + 1); sfr[kDPL] = uint8_t(d); sfr[kDPH] = uint8_t(d >> 8); break; }
            CASE2(0xA6): { uint8_t v = readDirect(FETCH()); ir[RN(op & 1)] = v; break; }
            CASE8(0xA8): { uint8_t v = readDirect(FETCH()); RN(op & 7) = v; break; }
            case 0xB2: { uint8_t bit = FETCH(); writeBit(bit, !readBit(bit)); break; }
            case 0xB3: PSWR ^= kCY; break;
            case 0xB4: case 0xB5: CASE2(0xB6): CASE8(0xB8): {  // CJNE
                uint8_t a, b;
                switch (op & 0x0F) {
                    case 4: a = ACC; b = FETCH(); break;
                    case 5: a = ACC; b = readDirect(FETCH()); break;
                    case 6: case 7: a = ir[RN(op & 1)]; b = FETCH(); break;
                    default: a = RN(op & 7); b = FETCH(); break;
                }
                int8_t rel = REL();
                // Carry is the unsigned "less than" and is written even when no jump follows: 5
                // against 9 sets it and jumps, 9 against 9 clears it and falls through.
                SET_CY(a < b);
                if (a != b) pc = uint16_t(pc + rel);
                break;
            }
            case 0xC0: {  // PUSH: SP moves first, so PUSH SP stores the new value
                uint8_t d = FETCH();
                ++SPR;
                ir[SPR] = readDirect(d);
                break;
            }
            // The pop finishes before the write, so POP SP leaves SP at the popped value rather
            // than one below it.
            case 0xD0: { uint8_t d = FETCH(); uint8_t v = POP(); writeDirect(d, v); break; }
            case 0xC2: writeBit(FETCH(), false); break;
            case 0xC3: SET_CY(false); break;
            case 0xD2: writeBit(FETCH(), true); break;
            case 0xD3: SET_CY(true); break;
            case 0xC4: ACC = uint8_t(ACC << 4 | ACC >> 4); break;
            case 0xC5: { uint8_t d = FETCH(); uint8_t t = readDirect(d); writeDirect(d, ACC); ACC = t; break; }
            CASE2(0xC6): { uint8_t& m = ir[RN(op & 1)]; uint8_t t = m; m = ACC; ACC = t; break; }
            CASE8(0xC8): { uint8_t& m = RN(op & 7); uint8_t t = m; m = ACC; ACC = t; break; }
            // Corrects a binary sum of two BCD bytes, using the AC and CY the addition left. 0x99
            // + 0x01 gives 0x9A; the low digit makes it 0xA0, the high digit 0x100, so A is 0x00
            // with carry set, meaning 100. Carry can be raised here but is not cleared.
            case 0xD4: {  // DA A
                unsigned a = ACC;
                bool c = CY_SET();
                if ((a & 0x0F) > 9 || (PSWR & kAC)) { a += 0x06; if (a > 0xFF) c = true; a &= 0xFF; }
                if ((a >> 4) > 9 || c) { a += 0x60; if (a > 0xFF) c = true; a &= 0xFF; }
                ACC = uint8_t(a);
                SET_CY(c);
                break;
            }
            // The count is lowered before the test, so starting from 0 it wraps to 0xFF and a loop
            // runs 256 times.
            case 0xD5: {  // DJNZ direct
                uint8_t d = FETCH();
                int8_t rel = REL();
                uint8_t v = uint8_t(readDirect(d) - 1);
                writeDirect(d, v);
                if (v) pc = uint16_t(pc + rel);
                break;
            }
            CASE2(0xD6): {  // XCHD A,@Ri
                uint8_t& m = ir[RN(op & 1)];
                uint8_t t = m;
                // Just the low nibbles change places: A = 0x12 and memory 0x34 become 0x14 and
                // 0x32.
                m = uint8_t((m & 0xF0) | (ACC & 0x0F));
                ACC = uint8_t((ACC & 0xF0) | (t & 0x0F));
                break;
            }
            CASE8(0xD8): { int8_t rel = REL(); if (--RN(op & 7)) pc = uint16_t(pc + rel); break; }
            case 0xE0: ACC = xread(DPTR); break;
            CASE2(0xE2): ACC = xread(XADDR_RI(op)); break;
            case 0xF0: xwrite(DPTR, ACC); break;
            CASE2(0xF2): xwrite(XADDR_RI(op), ACC); break;
            case 0xE4: ACC = 0; break;
            case 0xE5: ACC = readDirect(FETCH()); break;
            CASE2(0xE6): ACC = ir[RN(op & 1)]; break;
            CASE8(0xE8): ACC = RN(op & 7); break;
            case 0xF4: ACC = uint8_t(~ACC); break;
            case 0xF5: writeDirect(FETCH(), ACC); break;
            CASE2(0xF6): ir[RN(op & 1)] = ACC; break;
            CASE8(0xF8): RN(op & 7) = ACC; break;
        }
        // clang-format on
    }
    // Publishes the local PC for the next call. After a breakpoint it is the armed address, which
    // a resumed run leaves by ignoring the break on its first instruction.
    pc_ = pc;
    res.executed = n;
    res.cycles = cycles;
    return res;
}

}  // namespace sim8051
