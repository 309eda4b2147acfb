// Stand-ins for the device description reader and the memory map until
// they are built.
#pragma once

#include <cstdint>
#include <string>

#include "dk_location.h"

// The device description named by "-p": the stand-in remembers the path,
// whether the file opens, and its key = value lines by section. Always 0.
int16_t DbuDdfLoad(const std::string& path, bool report);
// Reports a missing device description and answers false.
bool DbuDdfCheckExists();
std::string DbuDdfGetPath();
// A device description file was opened at least once.
bool DbuDdfIsLoaded();
// Exact lookup; value is written only when found.
bool DbuDdfGetValue(const std::string& section, const std::string& key, std::string* value);

// The memory map: empty, so every location is mapped.
class TduMemoryMap {
public:
    bool IsUnmapped(const DkLocation&) const { return false; }
};
