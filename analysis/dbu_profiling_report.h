// The breakpoint profiling report: an HTML table of the live function
// profilers, one row per function and one per callee under it, with the
// total cycles in its last row.
#pragma once

#include <cstdint>
#include <string>

// Percentages are of total. A file that cannot be opened is skipped.
void WriteProfilingReport(const std::string& path, uint64_t total);
