// vireo-run: a command-line host for the 8051 driver library.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "driver_loader.h"
#include "substitute_kernel.h"

#ifndef VIREO_DEFAULT_DRIVER
#define VIREO_DEFAULT_DRIVER "libvireo_silabs.so"
#endif

namespace {
void Usage() {
    std::cerr << "usage: vireo-run [--driver LIB] --driver-info\n"
                 "  --driver LIB    the driver library to load (default: the one built beside this host)\n"
                 "  --driver-info   load the driver, attach it to the kernel and print its table version\n"
                 "                  and description\n";
}

void EchoLog(int severity, const std::string& text) {
    static const char* const kNames[] = {"", "info: ", "warning: ", "error: "};
    std::cerr << "[log] " << kNames[severity >= 0 && severity <= 3 ? severity : 0] << text << "\n";
}
}  // namespace

int main(int argc, char** argv) {
    std::string driverPath = VIREO_DEFAULT_DRIVER;
    bool info = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--driver" && i + 1 < argc) {
            driverPath = argv[++i];
        } else if (a == "--driver-info") {
            info = true;
        } else if (a == "-h" || a == "--help") {
            Usage();
            return 0;
        } else {
            Usage();
            return 2;
        }
    }
    if (!info) {
        Usage();
        return 2;
    }

    DriverLibrary driver;
    if (!driver.Open(driverPath)) {
        std::cerr << "vireo-run: " << driver.Error() << "\n";
        return 1;
    }
    auto& kernel = vkernel::SubstituteKernel::Instance();
    kernel.SetLogEcho(EchoLog);
    const DkDriverFunctions_1* table = driver.Table();
    // The kernel reads target memory and the PC through the driver.
    kernel.Target().SetDriver(table);
    if (int16_t status = table->Init(kernel.Table())) {
        std::cerr << "vireo-run: driver initialisation failed with status " << status << "\n";
        return 1;
    }
    std::printf("driver table %u.%u\n", table->GetMajorVersion(), table->GetMinorVersion());
    if (!kernel.Modules().empty()) {
        const DkModuleCallbacks* callbacks = kernel.Modules().back().callbacks;
        DkModuleDescription d = callbacks->GetDescription();
        std::printf("module callbacks %u.%u\n", callbacks->GetMajorVersion(), callbacks->GetMinorVersion());
        std::printf("%s\n", d.text ? d.text : "");
    }
    table->End();
    return 0;
}
