/*
 * Turns Intel HEX text into chunks tagged with addresses, or into an image that carries only an
 * error. The file reader loads everything into a string and hands it to the parser, which takes
 * one line at a time, decodes it into bytes, checks length and checksum, and then acts on the
 * record type. A failure returns a fresh image, so chunks gathered before the bad line never reach
 * the caller.
 */
#include "platform/adapter/intel_hex.h"

#include <fstream>
#include <sstream>

namespace sim8051 {

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

HexImage fail(size_t line, const std::string& why) {
    HexImage img;
    img.error = "line " + std::to_string(line) + ": " + why;
    return img;
}
}  // namespace

HexImage ParseIntelHex(const std::string& text) {
    HexImage img;
    uint32_t base = 0;
    bool sawEnd = false;
    size_t lineNo = 0;
    std::istringstream in(text);
    std::string line;
    while (!sawEnd && std::getline(in, line)) {
        ++lineNo;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (line.empty()) continue;
        if (line[0] != ':') return fail(lineNo, "record does not start with ':'");
        // An even digit count also guarantees that line[i + 1] exists in the loop below.
        if ((line.size() - 1) % 2 != 0) return fail(lineNo, "odd number of hex digits");
        std::vector<uint8_t> bytes;
        for (size_t i = 1; i < line.size(); i += 2) {
            int h = hexDigit(line[i]), l = hexDigit(line[i + 1]);
            if (h < 0 || l < 0) return fail(lineNo, "not a hex digit");
            bytes.push_back(uint8_t(h << 4 | l));
        }
        if (bytes.size() < 5) return fail(lineNo, "record too short");
        size_t count = bytes[0];
        // Count, two address bytes, type and checksum frame the data, so a count of 16 needs 21
        // bytes.
        if (bytes.size() != count + 5) return fail(lineNo, "byte count does not match the record length");
        uint8_t sum = 0;
        for (uint8_t b : bytes) sum = uint8_t(sum + b);
        // The checksum byte brings the sum to 0 modulo 256: 00 00 00 01 FF adds up to 0x100, which
        // wraps to 0.
        if (sum != 0) return fail(lineNo, "bad checksum");
        uint16_t addr = uint16_t(bytes[1] << 8 | bytes[2]);
        const uint8_t* data = bytes.data() + 4;
        switch (bytes[3]) {
            case 0x00:
                img.chunks.push_back({base + addr, std::vector<uint8_t>(data, data + count)});
                break;
            case 0x01:
                sawEnd = true;
                break;
            case 0x02:
                if (count != 2) return fail(lineNo, "bad extended segment address record");
                // Data 12 00 gives base 0x12000, so a record at 0x0010 lands at 0x12010.
                base = uint32_t(data[0] << 8 | data[1]) << 4;
                break;
            case 0x04:
                if (count != 2) return fail(lineNo, "bad extended linear address record");
                base = uint32_t(data[0] << 8 | data[1]) << 16;
                break;
            case 0x03:
            case 0x05:
                break;
            default:
                return fail(lineNo, "unknown record type");
        }
    }
    if (!sawEnd) return fail(lineNo, "missing end-of-file record");
    return img;
}

HexImage ReadIntelHexFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        HexImage img;
        // downloadHex looks for this "cannot open" prefix to tell a file error from a format
        // error.
        img.error = "cannot open " + path;
        return img;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    return ParseIntelHex(ss.str());
}

}  // namespace sim8051
