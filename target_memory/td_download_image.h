// Puts a load image on the chip: code as one Intel HEX file per code bank,
// each handed to the adapter library's HEX download, and every other zone
// by plain writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel_client/dk_location.h"

// One image record as the download reads it (the bytes stay the driver's).
struct TdImageChunk {
    int zone = 0;
    uint32_t start = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

// Views of a driver's image records (anything with zone, start, length
// and a data vector).
template <class Records>
std::vector<TdImageChunk> TdImageChunksOf(const Records& records) {
    std::vector<TdImageChunk> chunks;
    chunks.reserve(records.size());
    for (const auto& r : records)
        chunks.push_back({r.zone, r.start, r.data.data(), static_cast<uint32_t>(r.length)});
    return chunks;
}

struct TdDownloadSettings {
    std::string loadFileName;  // the HEX files are named after it
    bool banked = false;       // banked code model
    uint32_t codeBankStart = 0;
    uint32_t codeBankEnd = 0;
    bool preserveHexFiles = false;
    int codeZone = 3;
};

// What the download needs from the driver.
class TdDownloadTarget {
public:
    virtual ~TdDownloadTarget() = default;
    // Programs one HEX file (bank -1 stands for bank 0); 0 when done.
    virtual int32_t SendHexFile(const std::string& path, int32_t bank) = 0;
    // Writes memory outside CODE; 0 when done.
    virtual int16_t WriteNonCode(const DkLocation& location, uint32_t length, const uint8_t* data) = 0;
};

struct TdHexFile {
    int32_t bank;  // -1 for bank 0
    std::string path;
};

// The load file's name up to the last '.' of its last path component;
// false when that component has none.
bool TdHexBaseName(const std::string& loadFileName, std::string& base);
// The code bank of a code address under the settings' code model. With
// the whole 64 KB banked (bank start 0) every address goes to bank 0, whose
// file then holds linear addresses.
int TdCodeBank(uint32_t address, const TdDownloadSettings& settings);

// 0, or -1 with a warning that says why: code the files cannot hold, a
// file that cannot be written, a send the adapter refused (nothing more is
// sent then), data that could not be written. The HEX files made go with
// a failure unless they are to be preserved. files, when given, receives
// the files made.
int16_t TdDownloadImage(const std::vector<TdImageChunk>& records, const TdDownloadSettings& settings,
                        TdDownloadTarget& target, std::vector<TdHexFile>* files = nullptr);
