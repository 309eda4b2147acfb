// One debug session of vireo-run: the simulated device set up, the driver
// library loaded and driven in the host's order, the program run from stop
// to stop, memory dumped, the session ended.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/run_options.h"
#include "host/simulated_world.h"  // DefaultDeviceDescription, DriverArguments

namespace vhost {

struct SessionResult {
    int exitCode = 0;
    uint64_t stops = 0;
};

// Stop lines and dumps go to out, the host's messages and the debug log to
// err (the driver writes its own messages to the standard error stream).
SessionResult RunSession(const RunOptions& options, std::ostream& out, std::ostream& err);

// --driver-info: the driver's table version and description.
int PrintDriverInfo(const std::string& driverPath, std::ostream& out, std::ostream& err);

// The driver library built with this host.
std::string DefaultDriverPath();

}  // namespace vhost
