#include "target_memory/td_silabs_memory.h"

#include <algorithm>
#include <cstring>

#include "driver/core/td_processor_options.h"
#include "driver/core/td_sidebug.h"

namespace {
// Pieces never cross a 32 KB line of linear code memory: the size of a
// bank, and well inside the library's limit of 65535 bytes per call.
constexpr uint32_t kPiece = 0x8000;

void SetStatus(uint8_t* status, uint32_t offset, uint32_t length, uint8_t value) {
    if (status) std::memset(status + offset, value, length);
}

// Runs op over [address, address + length) in pieces of size(at, left)
// bytes; the status bytes of each piece say whether it went through.
template <class Size, class Op>
int InPieces(uint64_t address, uint32_t length, uint8_t* status, Size size, Op op) {
    bool ok = true;
    for (uint32_t done = 0; done < length;) {
        const uint32_t n = size(address + done, length - done);
        const bool pieceOk = op(address + done, done, n);
        SetStatus(status, done, n, pieceOk ? kDbuByteDone : kDbuByteNotAvailable);
        ok = ok && pieceOk;
        done += n;
    }
    return ok ? 0 : -1;
}

uint32_t PlainPiece(uint64_t, uint32_t left) { return std::min(left, kPiece); }

// Bytes from address on whose linear addresses follow each other without a
// gap and stay inside one 32 KB line, at most max.
uint32_t LinearRun(uint64_t address, uint32_t max) {
    const uint32_t linear = TdLinearCode(address);
    const uint32_t line = kPiece - (linear & (kPiece - 1));
    const uint32_t limit = std::min(max, line);
    uint32_t n = 1;
    while (n < limit && TdLinearCode(address + n) == linear + n) ++n;
    return n;
}
}  // namespace

uint64_t TdCodeAddressLimit() { return TdProcessor().banked ? 0x3FFFF : 0xFFFF; }

uint32_t TdLinearCode(uint64_t address) {
    const TdProcessorConfig& p = TdProcessor();
    return TdLinearCodeAddress(address, p.banked, p.codeBankStart);
}

// --- plain address spaces

int TdSpaceMemory::Read(const DkLocation& location, uint32_t length, uint8_t* data, uint8_t* status) {
    return InPieces(location.GetAddress(), length, status, PlainPiece, [&](uint64_t at, uint32_t offset, uint32_t n) {
        return (library_.*read_)(data + offset, static_cast<uint32_t>(at), n) == 0;
    });
}

int TdSpaceMemory::Write(const DkLocation& location, uint32_t length, const uint8_t* data, uint8_t* status) {
    return InPieces(location.GetAddress(), length, status, PlainPiece, [&](uint64_t at, uint32_t offset, uint32_t n) {
        return (library_.*write_)(data + offset, static_cast<uint32_t>(at), n) == 0;
    });
}

XDataMemory::XDataMemory(TdSiDebug& library)
    : TdSpaceMemory(library, &TdSiDebug::ReadXdata, &TdSiDebug::WriteXdata) {}

IDataMemory::IDataMemory(TdSiDebug& library)
    : TdSpaceMemory(library, &TdSiDebug::ReadIdata, &TdSiDebug::WriteIdata) {}

SFRMemory::SFRMemory(TdSiDebug& library) : TdSpaceMemory(library, &TdSiDebug::ReadSfr, &TdSiDebug::WriteSfr) {}

// --- code

int CodeMemory::Read(const DkLocation& location, uint32_t length, uint8_t* data, uint8_t* status) {
    return InPieces(location.GetAddress(), length, status, LinearRun, [&](uint64_t at, uint32_t offset, uint32_t n) {
        return library_.ReadCode(data + offset, TdLinearCode(at), n) == 0;
    });
}

int CodeMemory::Write(const DkLocation& location, uint32_t length, const uint8_t* data, uint8_t* status) {
    return InPieces(location.GetAddress(), length, status, LinearRun, [&](uint64_t at, uint32_t offset, uint32_t n) {
        // The library takes the code address as the host has it, banked
        // form included; reads take the linear address.
        return library_.WriteCode(data + offset, static_cast<uint32_t>(at), n) == 0;
    });
}
