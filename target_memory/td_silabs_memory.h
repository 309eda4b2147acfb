// The memories of a Silicon Labs 8051 device as the adapter library serves
// them: code, external RAM (XDATA), internal RAM (IDATA) and the special
// function registers. Each transfer answers 0 with every status byte 0, or
// -1 with the status bytes of the failed part set to 1. Transfers are cut
// into pieces the library accepts (at most 0x8000 bytes each).
#pragma once

#include <cstdint>

#include "target_memory/dbu_real_memory.h"

class TdSiDebug;

// Highest CODE address the driver serves: 0xFFFF, or 0x3FFFF with the
// banked code model.
uint64_t TdCodeAddressLimit();

// The linear code address of a CODE address under the processor options
// (unchanged without the banked code model).
uint32_t TdLinearCode(uint64_t address);

// One address space of the library with a plain read and write.
class TdSpaceMemory : public DbuRealMemory {
public:
    using ReadOp = int32_t (TdSiDebug::*)(uint8_t*, uint32_t, uint32_t);
    using WriteOp = int32_t (TdSiDebug::*)(const uint8_t*, uint32_t, uint32_t);

    int Read(const DkLocation& location, uint32_t length, uint8_t* data, uint8_t* status) override;
    int Write(const DkLocation& location, uint32_t length, const uint8_t* data, uint8_t* status) override;

protected:
    TdSpaceMemory(TdSiDebug& library, ReadOp read, WriteOp write)
        : library_(library), read_(read), write_(write) {}

private:
    TdSiDebug& library_;
    ReadOp read_;
    WriteOp write_;
};

class XDataMemory : public TdSpaceMemory {
public:
    explicit XDataMemory(TdSiDebug& library);
};

class IDataMemory : public TdSpaceMemory {
public:
    explicit IDataMemory(TdSiDebug& library);
};

class SFRMemory : public TdSpaceMemory {
public:
    explicit SFRMemory(TdSiDebug& library);
};

// Code memory by CODE address: reads and writes both go to the linear code
// address, so a banked write lands where a banked read finds it.
class CodeMemory : public DbuRealMemory {
public:
    explicit CodeMemory(TdSiDebug& library) : library_(library) {}

    int Read(const DkLocation& location, uint32_t length, uint8_t* data, uint8_t* status) override;
    int Write(const DkLocation& location, uint32_t length, const uint8_t* data, uint8_t* status) override;

private:
    TdSiDebug& library_;
};
