// The macro functions modules registered with the kernel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vkernel {

struct RegisteredMacro {
    uint32_t pluginHandle;
    std::string name;
    std::string parameters;
    int argumentCount;
    const void* row;  // the module's table row, handed back on each call
};

// Emptied whenever the kernel is reset.
std::vector<RegisteredMacro>& RegisteredMacros();

}  // namespace vkernel
