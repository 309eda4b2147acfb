// Processor and memory-model options ("--proc_..." and
// "--nr_of_extra_images") and the process-wide records that hold them. The
// records keep their values for the life of the library: an option that a
// later session leaves out keeps what earlier sessions (or the run-time
// model checks) set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kernel_client/dk_location.h"

struct TduMemoryConfig;

enum : uint8_t { kTdCorePlain = 0, kTdCoreExtended1 = 1, kTdCoreExtended2 = 2 };
enum : uint8_t { kTdCodeNear = 0, kTdCodeBanked = 1, kTdCodeFar = 2, kTdCodeBankedExt2 = 3 };
enum : uint8_t {
    kTdDataTiny = 0,
    kTdDataSmall = 1,
    kTdDataLarge = 2,
    kTdDataFar = 3,
    kTdDataGeneric = 4,
    kTdDataFarGeneric = 5
};

// Size of the data-pointer register arrays, and the most data pointers
// "--proc_dptr_nr_of" accepts. Index the arrays through TdDataPointersInUse
// or TdDataPointerSfr all the same: the record is writable by anyone.
constexpr size_t kTdMaxDataPointers = 8;

// The name that the system macro "__driverType" recognises.
constexpr const char kTdDriverTypeName[] = "ferrum";

struct TdProcessorConfig {
    uint8_t unused0 = 0;
    bool code24 = false;  // code addresses are 24 bits wide
    bool data24 = false;  // data addresses are 24 bits wide
    uint8_t core = kTdCorePlain;
    uint8_t codeModel = kTdCodeNear;
    uint8_t dataModel = kTdDataSmall;
    uint8_t codeBankReg = 0x90;   // SFR address of the code-bank register
    uint8_t codeBankMask = 0xFF;  // its bits that select the bank
    uint16_t codeBankStart = 0;
    uint16_t codeBankEnd = 0;
    uint8_t pdataBankReg = 0;
    uint8_t pdataBankExtReg = 0;
    uint8_t dptrCount = 1;  // 1 to kTdMaxDataPointers when set from options or the debug file
    uint8_t dpsAddr = 0;    // SFR address of the data-pointer select register
    uint8_t dptrSwitchXor = 1;  // 1 switched by XOR, 0 by INC
    uint8_t dptrShadowed = 0;   // 0 separate, 1 shadowed
    uint8_t dptrSelectMask = 0;
    std::array<uint8_t, 3> dptrSelect{};  // the mask's lowest three set bits
    std::array<uint8_t, kTdMaxDataPointers> DPL{0x82, 0x84, 0xF2, 0xF4, 0xFF, 0xF8, 0xFA, 0xFC};
    std::array<uint8_t, kTdMaxDataPointers> DPH{0x83, 0x85, 0xF3, 0xF5, 0xF7, 0xF9, 0xFB, 0xFD};
    std::array<uint8_t, kTdMaxDataPointers> DPX{0x93, 0x95, 0xEB, 0xED, 0xEE, 0xEF, 0xE1, 0xF1};
    bool banked = false;  // code models banked and banked_ext2
    bool extStack = false;
    std::array<bool, 7> extended1Flags{};  // set together by the extended1 core
};

struct TdRuntimeModelState {
    bool stackGuard = false;
    uint8_t unused0 = 0;
    bool knownDriver = false;
    uint32_t programStart = 0;
    uint8_t virtualRegCount = 32;
    uint8_t v0Addr = 0;
    bool hasV0 = false;
    uint8_t vbAddr = 0;
    bool hasVB = false;
    bool idataStack = true;
    uint8_t idataStackStart = 0;
    uint8_t idataStackSize = 0;
    uint8_t spAddr = 0x81;
    bool hasPsp = false;
    uint8_t unused1 = 0;
    uint32_t pdataStackStart = 0;
    uint8_t pdataStackSize = 0;
    uint8_t pspAddr = 0;
    uint8_t pdataBankReg = 0;
    uint8_t pdataBankExtReg = 0;
    bool hasXsp = false;
    uint32_t xdataStackStart = 0;
    uint32_t xdataStackSize = 0;
    uint8_t xspAddr = 0;
    uint8_t xspNextAddr = 0;
    bool extStackGiven = false;
    uint32_t extStackStart = 0;
    uint16_t extStackSize = 0;
    uint8_t unused2 = 0x81;
    uint8_t espAddr = 0x9B;
    std::array<uint8_t, 6> unused3{};
};

// Accepted and stored; nothing reads them.
struct TdExtraOptionValues {
    bool silent = false;     // "--proc_silent"
    uint8_t imageCount = 1;  // "--nr_of_extra_images" N gives N + 1
};

TdProcessorConfig& TdProcessor();
TdRuntimeModelState& TdRuntimeModel();
TdExtraOptionValues& TdExtraOptions();

// Applies the processor options of argv[0 .. argc-1] to the records.
// A number outside its option's range is refused, never cut to fit.
// Errors are fatal (thrown); options applied before the error keep their
// new values.
void TdParseProcessorOptions(int argc, const char* const* argv);

// The memory configuration the options select: code zone, PC width and
// mask; its configuration value is 1.
TduMemoryConfig TdMemoryConfigFromOptions();

void TdFillLocation(DkLocation& location, int zone, uint64_t address);
// codeBankStart <= low 16 bits of the address <= codeBankEnd.
bool TdIsInCodeBankRange(uint32_t address);

// dptrCount, but never more than the register arrays hold.
size_t TdDataPointersInUse();
enum class TdDptrByte { kLow, kHigh, kExt };
// The SFR address of one byte of data pointer n; false for a pointer the
// arrays do not hold.
bool TdDataPointerSfr(size_t n, TdDptrByte part, uint8_t& sfr);
