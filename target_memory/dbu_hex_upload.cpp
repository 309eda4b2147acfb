/*
 * Splits a run of memory into Intel HEX records and writes them to an open file. WriteRange copies
 * each piece into buffer_, Write turns it into text in record_, and Put sends that text on. A
 * failed Put only sets failed_, so the caller learns of it from Close.
 */
#include "target_memory/dbu_hex_upload.h"

#include <algorithm>
#include <cstring>

namespace {
const char kHex[] = "0123456789ABCDEF";

void AppendByte(std::string& s, uint8_t b) {
    s += kHex[b >> 4];
    s += kHex[b & 0xF];
}
}  // namespace

HexUpload::HexUpload(FILE* file, int bytesPerRecord)
    // A record's byte count is one byte; the buffer holds 1024.
    : file_(file), bytesPerRecord_(std::clamp(bytesPerRecord, 1, 255)) {}

HexUpload::~HexUpload() {
    if (file_) std::fclose(file_);
}

void HexUpload::Put(const std::string& text) {
    if (!file_ || std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
}

int HexUpload::Close() {
    if (!file_) return -1;
    const bool bad = std::ferror(file_) != 0;
    const bool closeFailed = std::fclose(file_) != 0;
    // Null keeps the destructor from closing the file again and makes a later Put count as failed.
    file_ = nullptr;
    return failed_ || bad || closeFailed ? -1 : 0;
}

SaveAsIntel::SaveAsIntel(FILE* file, int bytesPerRecord) : HexUpload(file, bytesPerRecord) {}

void SaveAsIntel::Write(uint32_t address, int count) {
    record_.clear();
    const uint16_t upper = static_cast<uint16_t>(address >> 16);
    // upper_ begins at 0, as the start record says, so addresses below 0x10000 need no extended
    // record.
    if (upper != upper_) {
        upper_ = upper;
        const uint8_t hi = static_cast<uint8_t>(upper >> 8), lo = static_cast<uint8_t>(upper);
        record_ += ":02000004";
        AppendByte(record_, hi);
        AppendByte(record_, lo);
        // The checksum is the negated byte sum: upper 0x0800 gives 2 + 4 + 8 + 0 = 0x0E, hence F2.
        AppendByte(record_, static_cast<uint8_t>(-(2 + 4 + hi + lo)));
        record_ += '\n';
    }
    count = std::clamp(count, 0, kBufferSize);
    const uint8_t hi = static_cast<uint8_t>(address >> 8), lo = static_cast<uint8_t>(address);
    unsigned sum = static_cast<unsigned>(count) + hi + lo;
    record_ += ':';
    AppendByte(record_, static_cast<uint8_t>(count));
    AppendByte(record_, hi);
    AppendByte(record_, lo);
    record_ += "00";
    for (int i = 0; i < count; ++i) {
        AppendByte(record_, buffer_[i]);
        sum += buffer_[i];
    }
    AppendByte(record_, static_cast<uint8_t>(-sum));
    record_ += '\n';
}

void SaveAsIntel::WriteRange(const DkLocation& location, uint64_t length, const uint8_t* data) {
    uint64_t address = location.GetAddress();
    while (length > 0) {
        // At 0xFFF8 only 8 bytes remain, so a 16-byte piece is cut to 8 and the next starts at
        // 0x10000.
        const uint64_t toBoundary = 0x10000 - (address & 0xFFFF);
        const int n = static_cast<int>(std::min<uint64_t>({length, static_cast<uint64_t>(bytesPerRecord_), toBoundary}));
        std::memcpy(buffer_, data, static_cast<size_t>(n));
        Write(static_cast<uint32_t>(address), n);
        Put(record_);
        address += static_cast<uint64_t>(n);
        data += n;
        length -= static_cast<uint64_t>(n);
    }
}
