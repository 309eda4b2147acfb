// Target memory as the caches and the filter reach it. Every transfer
// carries one status byte per data byte: 0 done, 1 not available, 2 write
// refused (read-only), 4 protected.
#pragma once

#include <cstdint>

#include "kernel_client/dk_location.h"

enum : uint8_t {
    kDbuByteDone = 0,
    kDbuByteNotAvailable = 1,
    kDbuByteRefused = 2,
    kDbuByteProtected = 4,
};

class DbuRealMemory {
public:
    virtual ~DbuRealMemory() = default;
    // 0 when done, -1 when the transfer failed. Only the address of the
    // location is read; status may be null.
    virtual int Read(const DkLocation& location, uint32_t length, uint8_t* data, uint8_t* status) = 0;
    virtual int Write(const DkLocation& location, uint32_t length, const uint8_t* data, uint8_t* status) = 0;
};
