// Intel HEX reader: the whole file is parsed and checked before anyone
// programs a byte, so a bad file leaves the flash untouched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim8051 {

struct HexChunk {
    uint32_t address;  // 32-bit address from the records (extended/segment base applied)
    std::vector<uint8_t> data;
};

struct HexImage {
    std::vector<HexChunk> chunks;  // one per data record, in file order
    std::string error;             // empty on success
    bool ok() const { return error.empty(); }
};

// Parses HEX text. Record types 00 and 01 are used, 04 and 02 set the base
// address, 03 and 05 (start addresses) are accepted and ignored.
HexImage ParseIntelHex(const std::string& text);
HexImage ReadIntelHexFile(const std::string& path);

}  // namespace sim8051
