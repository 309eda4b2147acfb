// Fuzz target for the driver's option list: the input is the list given to
// the driver table's options entry, one word per line (a line holding only
// a zero byte is a null word). The entry groups the words, reads the
// generic, processor and adapter options and picks the memory
// configuration; every fatal error is caught by the entry and answered -4.
// Any other answer means an exception of an unknown type got out of the
// parse, which is a failure. Each input starts from a fresh driver object
// and the option records at their defaults, so a finding replays alone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/core/dbu_messages.h"
#include "driver/core/td_processor_options.h"
#include "driver/entry/driver_table.h"
#include "driver/target/td_adapter_options.h"
#include "fuzz/fuzz_support.h"
#include "platform/kernel/substitute_kernel.h"

namespace {
// "-p" loads the word after it as a device description: names are taken
// in a folder of the target's own, where one small description is at hand.
std::string g_dir;
const char kDescription[] =
    "[File]\n"
    "[Memory]\n"
    "Memory0 = IRAM IDATA 0x00 0xFF RW\n"
    "Memory1 = XRAM XDATA 0x0000 0xFFFF RW\n"
    "Memory2 = FLASH CODE 0x0000 0xFFFF R\n"
    "Protect0 = SFR 0x99 1\n";

std::vector<std::string> Lines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(static_cast<char>(data[i]));
    }
    if (lines.back().empty()) lines.pop_back();  // a closing line feed ends the last word
    return lines;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const auto dir = vfuzz::QuietStart("options_fuzz");
    std::ofstream(dir / "chip.ddf") << kDescription;
    g_dir = dir.string() + "/";
    vkernel::SubstituteKernel::Instance().Reset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words = Lines(data, size);
    std::vector<const char*> argv;
    for (size_t i = 0; i < words.size(); ++i) {
        // A device description is read to its end: never a device or a
        // kernel file, only names in the target's folder. Option words and
        // null words stay as they are.
        const std::string& w = words[i];
        if (i > 0 && words[i - 1] == "-p" && !w.empty() && w[0] != '-' && w != std::string(1, '\0')) {
            if (w.find('/') != std::string::npos) return -1;
            words[i] = g_dir + words[i];
        }
    }
    for (const std::string& w : words) argv.push_back(w == std::string(1, '\0') ? nullptr : w.c_str());

    TdProcessor() = TdProcessorConfig();
    TdRuntimeModel() = TdRuntimeModelState();
    TdExtraOptions() = TdExtraOptionValues();
    TdAdapter() = TdAdapterSettings();
    const DkDriverFunctions_1& table = *TdDriverTable();
    // A fresh driver object and no failed session from the input before.
    if (table.Init(vkernel::SubstituteKernel::Instance().Table()) != 0) std::abort();
    // Held-back messages would pile up in the kernel's log.
    DbuDeferInfo(false);
    DbuDeferWarnings(false);

    const int16_t status = table.SetOptions(static_cast<int>(argv.size()), argv.data());
    if (status != 0 && status != -4) {
        std::fprintf(stderr, "options entry answered %d\n", status);
        std::abort();
    }
    if (status == 0) {
        // What was accepted fits what it describes.
        const TdProcessorConfig& p = TdProcessor();
        if (p.dptrCount < 1 || p.dptrCount > kTdMaxDataPointers) std::abort();
        if (TdRuntimeModel().extStackStart > 0xFFFFFF) std::abort();
    }
    return 0;
}
