// The zone registry: the kernel's zone list, copied at every session start
// so that zones can be found by name and listed in the kernel's order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel_abi/dk_abi.h"
#include "kernel_client/dk_location.h"

// Session start: loads the registry; always 0.
int DkInitZones();
// Refills the registry from the kernel. A kernel reporting no zone leaves it
// as it was.
void DkLoadZones();
void DkClearZones();

// Id of the first zone of the latest load; 0 before any load.
int DkDefaultZoneId();

// Exact, case-sensitive. On failure id is left untouched.
bool DkFindZoneByName(const std::string& name, int& id);
// Appends every zone id in the kernel's order.
void DkGetZoneIds(std::vector<DkZone>& out);

// Look-ups by zone. A zone the kernel never reported answers an empty name,
// false or 0.
std::string DkGetZoneName(const DkZone& zone);
bool DkZoneIsListed(const DkZone& zone);
uint64_t DkGetZoneValue8(const DkZone& zone);
uint64_t DkGetZoneValue16(const DkZone& zone);
bool DkGetZoneFlag24(const DkZone& zone);
bool DkGetZoneFlag24(const DkLocation& location);
bool DkGetZoneFlag32(const DkZone& zone);
int DkGetZoneBitsPerUnit(const DkZone& zone);
int DkGetZoneBytesPerUnit(const DkZone& zone);

// Bytes needed for a memory unit of the given width in bits (0..64); 0 for
// any other width.
int DkBytesPerUnit(int bits);
