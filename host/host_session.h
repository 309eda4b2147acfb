// One debug session of vireo-run: the simulated device set up, the driver
// library loaded and driven in the host's order, the program run from stop
// to stop, memory dumped, the session ended.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "run_options.h"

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

// The driver library built with this host, and the examples' device
// descriptions.
std::string DefaultDriverPath();
std::string DefaultDeviceDescription(bool banked);

// The driver's option list for a session: the user's as it stands when it
// names a device description (-p); otherwise the user's followed by the
// defaults of the simulated device that the user did not give.
std::vector<std::string> DriverArguments(const RunOptions& options, bool banked);

}  // namespace vhost
