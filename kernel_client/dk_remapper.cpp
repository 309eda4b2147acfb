/*
 * Turns callback-table entries into virtual calls on a DkLocationRemapper. The object arrives as
 * an untyped pointer that R casts back, so it must have been handed over as a DkLocationRemapper
 * pointer. Incoming records are unpacked into DkLocation values first.
 */
#include "kernel_client/dk_remapper.h"

namespace {
DkLocationRemapper* R(void* remapper) { return static_cast<DkLocationRemapper*>(remapper); }

int16_t ReadMemory(void* remapper, const DkLocationRecord* location, uint32_t a, uint32_t b, uint32_t c) {
    return R(remapper)->ReadMemory(DkLocation(location->zone, location->address), a, b, c);
}

int16_t WriteMemory(void* remapper, const DkLocationRecord* location, uint32_t a, uint32_t b, uint32_t c) {
    return R(remapper)->WriteMemory(DkLocation(location->zone, location->address), a, b, c);
}

int16_t GetLocation(void* remapper, DkLocationRecord* location) {
    // Starts as address 0 in the default zone, which is what the kernel receives when the remapper
    // sets nothing.
    DkLocation where;
    int16_t status = R(remapper)->GetLocation(where);
    // Written whatever the status; the record's padding stays the kernel's.
    where.ToRecord(*location);
    return status;
}

int16_t SetLocation(void* remapper, const DkLocationRecord* location) {
    return R(remapper)->SetLocation(DkLocation(location->zone, location->address));
}

uint8_t IsValid(void* remapper) { return R(remapper)->IsValid() ? 1 : 0; }
}  // namespace

void DkFillRemapperCallbacks(DkModuleCallbacks& t) {
    t.RemapperReadMemory = ReadMemory;
    t.RemapperWriteMemory = WriteMemory;
    t.RemapperGetLocation = GetLocation;
    t.RemapperSetLocation = SetLocation;
    t.RemapperIsValid = IsValid;
}
