// The location record and the opaque handle that every group of kernel
// slots passes. Like dk_abi.h, a binary contract.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The kernel's location record: {int zone; 4 bytes not read; u64 address}.
struct DkLocationRecord {
    int32_t zone;
    uint32_t unused;
    uint64_t address;
};
static_assert(sizeof(DkLocationRecord) == 16, "location record is 16 bytes");
static_assert(offsetof(DkLocationRecord, address) == 8, "address sits after 8 bytes");

// Opaque pointer-sized handles.
typedef void* DkHandle;

}  // extern "C"
