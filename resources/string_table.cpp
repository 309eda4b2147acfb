#include "string_table.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {
struct Entry {
    unsigned id;
    const char* text;
};

// Sorted by id.
constexpr Entry kStrings[] = {
    {25603, "execute \"%1%\""},
    {25604, "execute (nothing)"},
    {25605, "when \"%1%\" is true"},
    {25606, "when \"%1%\" changes"},
    {25607, "skip %1% times (%2% left)"},
    {25608, "Code"},
    {25609, "[size %1%]"},
    {25610, "when \"%1%\" is active"},
    {25614, "Breakpoint hit: %1%"},
    {25615, "Breakpoint condition error: %1%"},
    {25617, "One or more breakpoints could not be set and have been disabled."},
    {25619, "Log"},
    {25620, "<evaluation error>: %1%"},
    {25627, "Failed to set breakpoint: Target busy."},
    {25628, "Failed to set breakpoint: Driver error."},
    {25629, "Failed to clear breakpoint: Target busy."},
    {25630, "Failed to clear breakpoint: Driver error."},
    {25672, "Warning: %1%"},
    {25673, "User error: %1%"},
    {25674, "Fatal error: %1% \n\nSession aborted!"},
    {25675, "The device description file: %1% \ndefined on the Project->Options->Debugger page does not exist."},
    {25676, "Unable to continue."},
    {25677,
     "The I/O register description file: %1% \ndefined in the selected device description file: %2% \ndoes not "
     "exist."},
    {25681, "Discarded breakpoint of type %1%, unknown to the current driver."},
    {25690, "Skipped a damaged breakpoint record of type %1%."},
    {25691, "Skipped the damaged breakpoint record %1%."},
    {25720, "<Other>"},
    {25741, "Function"},
    {25742, "Calls"},
    {25743, "Flat Time"},
    {25744, "Flat Time (%)"},
    {25745, "Acc. Time"},
    {25746, "Acc. Time (%)"},
    {25824, "Trace-based instruction count"},
    {25825, "PC Sampling-based instruction count"},
    {25826, "PC Sampling-based profiling"},
    {25827, "Trace-based profiling"},
    {25828, "Code Coverage"},
    {25829, "Instruction Profiling"},
    {25830, "PC Sampling"},
    {25884, "\n\nThe definition was found in the selected device description file: %1%"},
    {25885,
     "The memory protection definition:\n\n%1%\n\nis illegal and will be ignored. Please correct the syntax, see "
     "definition in the file."},
    {25886,
     "The address space '%1%' used in the memory protection definition:\n\n%2%\n\nis illegal and the definition "
     "will be ignored."},
    {26624, "Fetch"},
    {26625, "Read"},
    {26627, "Write"},
    {26629, "<unknown>"},
    {26630, "No breakpoints set."},
    {26632, "Unknown exception in driver (%1%)"},
    {26634, "Option: '%1%' %2% multiply defined"},
    {26635, "Option: '%1%' %2% syntax error"},
    {26636, "Option: '%1%' %2% missing argument"},
    {26638, "(device description file name)"},
    {26639, "(memory map ORVEX)"},
    {26640, "Wrong memory definition format used in the selected device description file: %1% \nThe settings will be "
            "ignored."},
    {26710, "Verifying application ..."},
    {26711, "Downloading application ..."},
    {26712, "Downloading and verifying application ..."},
    {26713, "Loading symbol table ..."},
    {26714, "Download complete."},
    {26715, "Download completed and verification successful."},
    {26716, "Verify error at address %1%."},
    {26717, "Value should be %1%  but is %2%."},
    {26718, "One or more verification errors have been found, see Debug Log window for more information."},
    {26720, "Reading outside defined memory zone, %1%, at %2%.\nCompare the memory definitions (ddf file) with the "
     "linker command file."},
    {26726, "There were warnings during initialization, see Debug Log window for more information"},
    {26727, "There were warnings during download, see Debug Log window for more information"},
    {26735, "Unable to load program code into the memory location at address %1%"},
    {26736, "\nbecause there is no memory at that location."},
    {26737, "\nbecause the memory at that location is protected."},
    {26739, "Read/Write"},
};

// The look-up below is a binary search: an entry out of order would be lost.
constexpr bool SortedById() {
    for (size_t i = 1; i < std::size(kStrings); ++i)
        if (kStrings[i - 1].id >= kStrings[i].id) return false;
    return true;
}
static_assert(SortedById(), "kStrings must be sorted by id, each id once");
}  // namespace

const char* ResFindString(unsigned id) {
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const Entry& e, unsigned key) { return e.id < key; });
    return it != std::end(kStrings) && it->id == id ? it->text : nullptr;
}
