// Kernel queries that describe a location as display text or classify it.
#pragma once

#include <cstdint>
#include <string>

#include "kernel_client/dk_context.h"
#include "kernel_client/dk_location.h"

struct DkLocationDescribeOptions {
    uint16_t a = 0;
    uint16_t b = 0;
    uint8_t c = 0;
    uint16_t maxLength = 0;  // hundreds of characters; 0 gives 1024
};

// The kernel's text for the location and the location it is based on;
// both are taken whatever the status.
int16_t DkDescribeLocation(const DkLocation& location, const DkContext& context,
                           const DkLocationDescribeOptions& options, std::string& text, DkLocation& base);

// The same description with a kernel id in place of the context.
int16_t DkDescribeLocation(const DkLocation& location, int id, const DkLocationDescribeOptions& options,
                           std::string& text, DkLocation& base);

// Resolves a text relative to a location; out is written only on status 0.
int16_t DkResolveLocationText(const std::string& text, const DkLocation& location, const DkContext& context,
                              DkLocation& out);

struct DkLocationClass {
    int kind = 0;  // 0..7
    DkLocation first;
    DkLocation second;
};

// On a non-zero status out is left alone.
int16_t DkClassifyLocation(const DkLocation& location, DkLocationClass& out, const DkContext& context);
