// The bridge through which the driver offers macro functions to the kernel.
#pragma once

#include <cstdint>

class DkValue;

// A row of a macro table; the table ends with a row whose name is null.
struct DkMacroFunctionEntry {
    const char* name;
    const char* parameters;
    int argumentCount;
    int16_t (*function)(int argc, DkValue* args, DkValue* result);
};

void DkSetMacroFunctions(const DkMacroFunctionEntry* table);
const DkMacroFunctionEntry* DkGetMacroFunctions();
