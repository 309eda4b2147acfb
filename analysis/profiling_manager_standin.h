// Stand-in for the profiling manager until it is built: it offers neither
// code coverage nor instruction profiling.
#pragma once

#include <cstdint>
#include <string>

#include "dk_location.h"

class DbuProfilingManager {
public:
    static DbuProfilingManager& Instance();
    bool OffersCodeCoverage() const { return false; }
    bool OffersInstructionProfiling() const { return false; }
    int Enable(int, bool) { return -1; }
    int IsEnabled(int) { return 0; }
    int Clear(int) { return 0; }
    int GetData(int, const DkLocation&, uint32_t, uint32_t) { return -1; }
    // Arms the command-line profiling log.
    void SetLogFile(const std::string& path) {
        logPath_ = path;
        logArmed_ = true;
    }
    bool LogArmed() const { return logArmed_; }
    const std::string& LogFile() const { return logPath_; }

private:
    std::string logPath_;
    bool logArmed_ = false;
};
