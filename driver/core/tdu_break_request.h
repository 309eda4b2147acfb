// A physical break request passed from the driver table and the breakpoints
// to the driver, and what the driver answers of the breaks it has armed.
#pragma once

#include <string>

#include "kernel_client/dk_location.h"

struct TduBreakRequest {
    enum Access { kFetch = 0, kRead = 1, kWrite = 2, kReadWrite = 3 };
    DkLocation location;
    int access = kFetch;
    int value1 = 0;
    int value2 = 0;
    int value3 = 0;
    int value4 = 0;
    std::string text;  // the host's text for system breaks
    int trailing = 0;
};

// One line of the breakpoint usage listing.
struct TduBreakUsage {
    DkLocation location;
    int access = 0;
    std::string text;
    std::string accessText;
};
