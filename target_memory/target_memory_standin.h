// Stand-ins for the device description reader and the memory map until
// they are built.
#pragma once

#include <cstdint>
#include <string>

#include "dk_location.h"

// The device description named by "-p": the stand-in only remembers the path
// and whether the file opens; nothing is parsed. Always 0.
int16_t DbuDdfLoad(const std::string& path, bool report);
// Reports a missing device description and answers false.
bool DbuDdfCheckExists();
std::string DbuDdfGetPath();

// The memory map: empty, so every location is mapped.
class TduMemoryMap {
public:
    bool IsUnmapped(const DkLocation&) const { return false; }
};
