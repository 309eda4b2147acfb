// vireo-run: the command-line host. Loads the driver library, drives it in
// a debugger's order and debugs one 8051 program on the simulated device.
#include <iostream>
#include <string>
#include <vector>

#include "host/host_session.h"
#include "host/run_options.h"

int main(int argc, char** argv) {
    const vhost::ParseResult parsed = vhost::ParseRunOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok()) {
        std::cerr << "vireo-run: " << parsed.error << " (see vireo-run --help)\n";
        return 2;
    }
    const vhost::RunOptions& options = parsed.options;
    switch (options.mode) {
        case vhost::RunOptions::Mode::kHelp:
            std::cout << vhost::UsageText();
            return 0;
        case vhost::RunOptions::Mode::kDriverInfo:
            return vhost::PrintDriverInfo(options.driverPath, std::cout, std::cerr);
        case vhost::RunOptions::Mode::kRun:
            break;
    }
    return vhost::RunSession(options, std::cout, std::cerr).exitCode;
}
