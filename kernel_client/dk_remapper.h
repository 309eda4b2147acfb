// A module-supplied context: the kernel asks the remapper for the context's
// location and memory through callback-table entries 11 to 15.
#pragma once

#include <cstdint>

#include "kernel_abi/dk_abi.h"
#include "kernel_client/dk_location.h"

class DkLocationRemapper {
public:
    virtual ~DkLocationRemapper() = default;
    virtual int16_t ReadMemory(const DkLocation& location, uint32_t a, uint32_t b, uint32_t c) = 0;
    virtual int16_t WriteMemory(const DkLocation& location, uint32_t a, uint32_t b, uint32_t c) = 0;
    virtual int16_t GetLocation(DkLocation& out) = 0;
    virtual int16_t SetLocation(const DkLocation& location) = 0;
    virtual bool IsValid() = 0;
};

// Writes callback-table entries 11 to 15.
void DkFillRemapperCallbacks(DkModuleCallbacks& table);
