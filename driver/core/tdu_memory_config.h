// How the driver lays out the code, PC and configuration zones for the
// processor options in force.
#pragma once

#include <cstdint>

struct TduMemoryConfig {
    int codeZone = 3;  // 4 with the banked code model
    int pcZone = 5;
    int thirdZone = 7;
    int unset = 0;
    uint64_t pcBlockAddress = 0;  // where the PC sits in the register block
    int pcWidthBits = 16;         // 24 with 24-bit addresses
    uint32_t pcMask = 0xFFFF;
    uint64_t configValue = 1;
    uint8_t flag = 1;
    bool pcAsStored = true;  // false: the PC's bytes are reversed in the block
    int last = 0;
};
