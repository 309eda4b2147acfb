// The user breakpoints in the IDE's storage "Debug", section "Breakpoints":
// "Count" records "Bp0", "Bp1", ..., each the category's name followed by
// that category's own record. Saved at kernel event 11, loaded at kernel
// event 10.
#pragma once

#include <string>

// Where and under which keys the records are kept.
struct DbuBreakpointStore {
    static constexpr char kStorage[] = "Debug";
    static constexpr char kSection[] = "Breakpoints";
    static constexpr char kCount[] = "Count";
    static std::string RecordKey(int index) { return "Bp" + std::to_string(index); }
};

// Deletes the macro-made breakpoints, then replaces the section with one
// record per breakpoint of this module's categories. False without the
// storage.
bool DbuSaveBreakpoints();
// Recreates the breakpoints of the section and posts kernel event 9. A
// record of a category this driver lacks, or one that cannot be read, is
// skipped with a warning. False without the storage or the section.
bool DbuLoadBreakpoints();
