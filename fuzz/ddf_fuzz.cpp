// Fuzz target for the device description reader: the input is a device
// description file, optionally followed by "\n\0\0" and the text of the I/O
// register include file it may name as "inc.sfr". Every question the driver
// asks of a description is asked, and the memory map and the protection
// filter are built from it.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <unistd.h>

#include "fuzz/fuzz_support.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_zones.h"
#include "platform/ide/corvane.h"
#include "platform/kernel/substitute_kernel.h"
#include "target_memory/dbu_ddf_handler.h"
#include "target_memory/dbu_memory_filter.h"
#include "target_memory/tdu_memory_map.h"

namespace {
std::filesystem::path g_dir;

void WriteFile(const std::filesystem::path& p, const uint8_t* data, size_t size) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    auto& kernel = vkernel::SubstituteKernel::Instance();
    kernel.Reset();
    DkAttachKernel(kernel.Table());
    DkLoadZones();
    IfUsingModeSetCLI();
    g_dir = vfuzz::QuietStart("ddf_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint8_t kSplit[] = {'\n', 0, 0};
    const uint8_t* split = static_cast<const uint8_t*>(memmem(data, size, kSplit, sizeof kSplit));
    const size_t ddfSize = split ? static_cast<size_t>(split - data) : size;
    const std::filesystem::path ddf = g_dir / "chip.ddf", include = g_dir / "inc.sfr";
    WriteFile(ddf, data, ddfSize);
    if (split)
        WriteFile(include, split + sizeof kSplit, size - ddfSize - sizeof kSplit);
    else
        std::filesystem::remove(include);

    DbuDdfLoad(ddf.string(), true);
    DbuDdfCheckExists();
    std::string value;
    for (const char* key : {"SfrInclude", "Memory0", "Protect0", "Interrupt0", ""}) {
        DbuDdfGetValue("File", key, &value);
        DbuDdfGetValue("Memory", key, &value);
    }
    for (uint16_t n = 0; n < 16; ++n) {
        DbuDdfMemoryLine line;
        DbuDdfGetMemory(n, &line, true);
        DbuDdfGetInterrupt(n, &value);
        DbuDdfSfrReset reset;
        DbuDdfGetSfrReset(n, &reset);
    }
    DbuDdfGetSfrIncludePath();
    for (int kind = 0; kind < 3; ++kind) {
        TduMemoryMap map;
        map.Reset(kind);
        map.IsUnmapped(DkLocation(1, 0x100));
        map.IsUnmapped(DkLocation(3, 0xFFFF));
    }
    DbuMemoryFilter filter(nullptr);
    filter.LoadProtections();
    filter.IsFiltered(DkLocation(2, 0x80), 0x80, nullptr);
    return 0;
}
