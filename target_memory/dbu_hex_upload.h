// File writers for code images; SaveAsIntel writes the Intel HEX format
// (32-bit linear addresses, data in upper-case hexadecimal).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "kernel_client/dk_location.h"

class HexUpload {
public:
    // Takes the open file; the destructor closes it.
    HexUpload(FILE* file, int bytesPerRecord);
    virtual ~HexUpload();
    HexUpload(const HexUpload&) = delete;
    HexUpload& operator=(const HexUpload&) = delete;

    // Formats one record from the first count bytes of the buffer.
    virtual void Write(uint32_t address, int count) = 0;

    int BytesPerRecord() const { return bytesPerRecord_; }
    // Writes text to the file; a short write is remembered.
    void Put(const std::string& text);
    // Closes the file; -1 when any write or the close failed.
    int Close();

protected:
    FILE* file_;
    int bytesPerRecord_;
    bool failed_ = false;
};

class SaveAsIntel : public HexUpload {
public:
    static constexpr const char* kStartText = ":020000040000FA\n";
    static constexpr const char* kEndText = ":00000001FF";
    static constexpr int kBufferSize = 1024;

    SaveAsIntel(FILE* file, int bytesPerRecord);

    void WriteStart() { Put(kStartText); }
    void WriteEnd() { Put(kEndText); }
    // Data records for [address, address + length) in pieces of at most
    // the record size; a piece never crosses a 64 KB boundary, so every
    // byte lands where its address says.
    void WriteRange(const DkLocation& location, uint64_t length, const uint8_t* data);
    void Write(uint32_t address, int count) override;

private:
    uint8_t buffer_[kBufferSize] = {};
    // The text of the record built last (with its extended address record
    // in front when the upper address bits changed).
    std::string record_;
    uint16_t upper_ = 0;
};
