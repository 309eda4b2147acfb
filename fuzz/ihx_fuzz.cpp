// Fuzz target for the substitute kernel's Intel HEX reader and for what the
// command-line host and the driver's download do with the image it reads:
// the input is a program's .ihx. A damaged file must give no code at all;
// an image the host accepts must fit the simulated device made for it, and
// the HEX files the download writes for it must read back as Intel HEX
// with 16-bit addresses, and be gone afterwards.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/run_options.h"
#include "host/simulated_world.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_zones.h"
#include "platform/adapter/intel_hex.h"
#include "platform/adapter/sidebug_sim.h"
#include "platform/ide/corvane.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/substitute_kernel.h"
#include "target_memory/td_download_image.h"

namespace {
std::filesystem::path g_dir;

// Reads each file back as the adapter would before programming it.
class ReadBack : public TdDownloadTarget {
public:
    int32_t SendHexFile(const std::string& path, int32_t) override {
        const sim8051::HexImage image = sim8051::ReadIntelHexFile(path);
        vfuzz::Check(image.ok());
        for (const sim8051::HexChunk& chunk : image.chunks) vfuzz::Check(chunk.address + chunk.data.size() <= 0x10000);
        return 0;
    }
    int16_t WriteNonCode(const DkLocation&, uint32_t, const uint8_t*) override { return 0; }
};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    auto& kernel = vkernel::SubstituteKernel::Instance();
    kernel.Reset();
    DkAttachKernel(kernel.Table());
    DkLoadZones();
    IfUsingModeSetCLI();
    g_dir = vfuzz::QuietStart("ihx_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vkernel::DebugFile program;
    vkernel::LoadReport report;
    program.ReadHex(std::string(reinterpret_cast<const char*>(data), size), "f.ihx", report);
    vfuzz::Check(report.problems == report.imageProblems);
    vfuzz::Check(report.imageProblems.size() <= 1);
    if (!report.imageProblems.empty()) {
        vfuzz::Check(program.Image().empty());
        return 0;
    }
    for (const vkernel::KImageChunk& chunk : program.Image())
        vfuzz::Check(!chunk.data.empty() && chunk.address + uint64_t{chunk.data.size()} <= 0x100000000);

    if (!vhost::CodeBeyondTheDevice(program).empty()) return 0;
    const bool banked = vhost::IsBankedImage(program);
    vhost::SetUpSimulatedWorld(vhost::RunOptions(), program);
    vfuzz::Check(sisim::Config().flashSize <= 0x20000);

    std::vector<TdImageChunk> chunks;
    for (const vkernel::KImageChunk& chunk : program.Image())
        chunks.push_back({3, chunk.address, chunk.data.data(), static_cast<uint32_t>(chunk.data.size())});
    TdDownloadSettings settings;
    settings.loadFileName = (g_dir / "f.ihx").string();
    settings.banked = banked;
    settings.codeBankStart = 0x8000;
    settings.codeBankEnd = 0xFFFF;
    ReadBack target;
    TdDownloadImage(chunks, settings, target);
    vfuzz::Check(std::filesystem::is_empty(g_dir));
    return 0;
}
