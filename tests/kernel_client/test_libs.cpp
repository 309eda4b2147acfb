// Small libraries for the loader tests: a kernel library and a plug-in.
#include <cstdint>
#include <cstdlib>

#include "kernel_abi/dk_abi.h"

namespace {
// Supplies two function tables, one for a plug-in and one for a kernel, through the C-named
// exports PluginApi_3 and KernelApi_4. Their init, end and start functions count calls in globals,
// which the Test exports read back. Two environment variables steer the plug-in's init result and
// the kernel's minor version.
int g_pluginInits = 0;
int g_pluginEnds = 0;
int g_kernelStarts = 0;

uint32_t PluginMajor() { return 0; }
uint32_t PluginMinor() { return 0; }
int PluginInit(const DkKernelFunctions_1*) {
    ++g_pluginInits;
    // The call is counted before it fails, and the variable only has to exist: even an empty value
    // gives 5.
    return std::getenv("TEST_PLUGIN_FAIL") ? 5 : 0;
}
void PluginEnd() { ++g_pluginEnds; }

struct PluginTable {
    uint32_t (*major)();
    uint32_t (*minor)();
    int (*init)(const DkKernelFunctions_1*);
    void (*end)();
} g_plugin = {PluginMajor, PluginMinor, PluginInit, PluginEnd};

uint32_t KernelMajor() { return 1; }
uint32_t KernelMinor() {
    const char* v = std::getenv("TEST_KERNEL_MINOR");
    // Unset gives 7; atoi turns text without a leading number into 0.
    return v ? static_cast<uint32_t>(std::atoi(v)) : 7;
}
int KernelStart() { return ++g_kernelStarts, 0; }
int KernelRegister(const DkModuleCallbacks*, uint32_t* handle) {
    *handle = 4242;
    return 0;
}
DkKernelFunctions_1 g_kernel;
}  // namespace

extern "C" __attribute__((visibility("default"))) void* PluginApi_3() { return &g_plugin; }
extern "C" __attribute__((visibility("default"))) int TestPluginInits() { return g_pluginInits; }
extern "C" __attribute__((visibility("default"))) int TestPluginEnds() { return g_pluginEnds; }
extern "C" __attribute__((visibility("default"))) int TestKernelStarts() { return g_kernelStarts; }

extern "C" __attribute__((visibility("default"))) void* KernelApi_4() {
    // The cast drops the signature, so a caller must cast each slot back to the function's real
    // type before calling it.
    g_kernel.slot[0] = reinterpret_cast<DkKernelFunctions_1::Slot>(&KernelMajor);
    g_kernel.slot[1] = reinterpret_cast<DkKernelFunctions_1::Slot>(&KernelMinor);
    g_kernel.slot[2] = reinterpret_cast<DkKernelFunctions_1::Slot>(&KernelStart);
    g_kernel.slot[7] = reinterpret_cast<DkKernelFunctions_1::Slot>(&KernelRegister);
    return &g_kernel;
}
