// Fuzz target for the register-description reader: the input is the
// register description file, read through the device description reader's
// include path as the driver would. Every register, field and interrupt of
// the model is asked for.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <unistd.h>

#include "fuzz/fuzz_support.h"
#include "kernel_client/dk_kernel.h"
#include "platform/ide/corvane.h"
#include "platform/kernel/substitute_kernel.h"
#include "target_memory/dbu_ddf_handler.h"
#include "target_memory/dbu_svd_reader.h"

namespace {
std::filesystem::path g_dir;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    IfUsingModeSetCLI();
    g_dir = vfuzz::QuietStart("svd_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A fresh kernel each time, so the debug log the reader writes to does
    // not grow over the run.
    auto& kernel = vkernel::SubstituteKernel::Instance();
    kernel.Reset();
    DkAttachKernel(kernel.Table());

    const std::filesystem::path svd = g_dir / "chip.svd";
    {
        std::ofstream out(svd, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    DbuDdfLoad(svd.string(), false);

    // A reader of its own each time: the process-wide one would take the
    // same file name for loaded already.
    DbuSvdReader reader;
    reader.IsSvdFile();
    const bool loaded = reader.Load();
    if (!loaded && reader.GetItemCount(true) != 0) __builtin_trap();
    const uint32_t count = reader.GetItemCount(true);
    DbuSvdItem item;
    for (uint32_t i = 0; i < count; ++i)
        if (!reader.GetItem(i, item, true)) __builtin_trap();
    if (reader.GetItem(count, item, true)) __builtin_trap();
    for (uint32_t i = 0; i <= reader.GetInterruptCount(); ++i) reader.GetInterruptText(i);
    // A second load of the same file keeps the model.
    if (loaded && (!reader.Load() || reader.GetItemCount(true) != count)) __builtin_trap();
    return 0;
}
