/*
 * Holds the module's user-visible texts in one compile-time array ordered by id and looks them up
 * by binary search. The order is proved while compiling, so nothing has to be sorted or checked at
 * run time. Texts may carry numbered places such as %1% and %2%, which the look-up returns
 * untouched; whoever asks for the text has to fill them in. An answer points at constant text that
 * the caller must neither change nor free.
 */
#include "string_table.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {
// A plain pair of number and literal pointer, because kStrings is constexpr and a std::string
// could not hold the longer texts in such a constant.
struct Entry {
    // Strictly rising from row to row, with gaps allowed: 25630 is followed directly by 25634.
    // Other code names texts by these numbers, as the enum in target_memory/dbu_ddf_handler.cpp
    // does with 25675 to 25677, so renumbering a row means changing its users too.
    unsigned id;
    // Points to a string literal, so it lives as long as the program. Some command texts put the
    // status line before the \n and the short tool tip after it, and file filters separate names
    // and patterns with | and end in ||, both as MFC expects. An edited text must keep these marks
    // and its %1% and %2% places.
    const char* text;
};

// Sorted by id.
constexpr Entry kStrings[] = {
    {11634, "Enable/disable\nEnable/Disable"},
    {11635, "Show progress\nProgress"},
    {11637, "Clear window and restart measurement\nClear"},
    {11638, "Save profiling log\nSave"},
    {11639, "Show relative time as a graph or number\nGraph"},
    {11653, "Toggle between full profiling and timeline selection profiling\nTime-interval mode"},
    {11654, "Selection profiling time interval\nSelection profiling time interval"},
    {25603, "execute \"%1%\""},
    {25604, "execute (nothing)"},
    {25605, "when \"%1%\" is true"},
    {25606, "when \"%1%\" changes"},
    {25607, "skip %1% times (%2% left)"},
    {25608, "Code"},
    {25609, "[size %1%]"},
    {25610, "when \"%1%\" is active"},
    {25611, "Cannot set breakpoint: %1%"},
    {25612, "Invalid Breakpoint"},
    {25613, "Auto (%1%)"},
    {25614, "Breakpoint hit: %1%"},
    {25615, "Breakpoint condition error: %1%"},
    {25616, "Data"},
    {25617, "One or more breakpoints could not be set and have been disabled."},
    {25618, "Immediate"},
    {25619, "Log"},
    {25620, "<evaluation error>: %1%"},
    {25621, "Invalid Expression"},
    {25622, "The address is not valid in that zone"},
    {25623, "The file does not exist"},
    {25624, "Row and column must be > 0"},
    {25625, "Select File"},
    {25626, "C/C++ Source Files|*.c;*.cpp;*.cp|All Files (*.*)|*.*||"},
    {25627, "Failed to set breakpoint: Target busy."},
    {25628, "Failed to set breakpoint: Driver error."},
    {25629, "Failed to clear breakpoint: Target busy."},
    {25630, "Failed to clear breakpoint: Driver error."},
    {25634, "Edit Breakpoint"},
    {25635, "New Breakpoint"},
    {25636, "Enable"},
    {25637, "Disable"},
    {25638, "Breakpoints"},
    {25663, "<Unavailable while running>"},
    {25665, "Searching Trace Data"},
    {25666, "No trace items found."},
    {25667, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||"},
    {25668, "Save trace data"},
    {25670, "Working... (%1% remaining)"},
    {25671, "<unknown>"},
    {25672, "Warning: %1%"},
    {25673, "User error: %1%"},
    {25674, "Fatal error: %1% \n\nSession aborted!"},
    {25675, "The device description file: %1% \ndefined on the Project->Options->Debugger page does not exist."},
    {25676, "Unable to continue."},
    {25677,
     "The I/O register description file: %1% \ndefined in the selected device description file: %2% \ndoes not "
     "exist."},
    {25678, "Trace"},
    {25679, "Function Trace"},
    {25681, "Discarded breakpoint of type %1%, unknown to the current driver."},
    {25690, "Skipped a damaged breakpoint record of type %1%."},
    {25691, "Skipped the damaged breakpoint record %1%."},
    {25705, "Simple Code"},
    {25706,
     "The __setCodeBreak macro contains a condition and/or an action\nand that is not allowed for Simple Code "
     "breakpoints.\nThese things will be ignored."},
    {25707, "Retrieving code coverage information"},
    {25708, "Text Files (*.dat)|*.dat|All Files (*.*)|*.*||"},
    {25709, "Save Code Coverage Session Data"},
    {25710, "Restore Code Coverage Session Data"},
    {25711, "Find in Trace"},
    {25712, "Trace Start"},
    {25713, "Trace Stop"},
    {25715, "Text Files (*.log)|*.log|All Files (*.*)|*.*||"},
    {25720, "<Other>"},
    {25731, "Save Profiling Log"},
    {25732, "<No function>"},
    {25733, "Enable"},
    {25736, "Clear"},
    {25738, "Source: Breakpoints"},
    {25740, "Source: Sampling"},
    {25741, "Function"},
    {25742, "Calls"},
    {25743, "Flat Time"},
    {25744, "Flat Time (%)"},
    {25745, "Acc. Time"},
    {25746, "Acc. Time (%)"},
    {25784, "Function Profiler"},
    {25817, "Timeline Window Call Stack Graph"},
    {25818, "<unknown>"},
    {25824, "Trace-based instruction count"},
    {25825, "PC Sampling-based instruction count"},
    {25826, "PC Sampling-based profiling"},
    {25827, "Trace-based profiling"},
    {25828, "Code Coverage"},
    {25829, "Instruction Profiling"},
    {25830, "PC Sampling"},
    {25831, "Source: Trace (flat)"},
    {25832, "Source: Trace (calls)"},
    {25877, "PC Samples"},
    {25878, "PC Samples (%)"},
    {25881, "Find in Trace"},
    {25883, "<Idle>"},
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
    {37377, "Show the breakpoint's source location"},
    {37378, "Open the dialog for editing the selected breakpoint"},
    {37379, "Delete the selected breakpoint(s)"},
    {37380, "Enable all breakpoints"},
    {37381, "Disable all breakpoints"},
    {37382, "(empty)"},
    {37383, "Enable/Disable the selected breakpoint(s)"},
    {37406, "Open the Breakpoints window"},
    {37407, "Show the Trace Window"},
    {37416, "Show the Function Trace window"},
    {37424, "Find in Trace"},
};

// The look-up below is a binary search: an entry out of order would be lost.
constexpr bool SortedById() {
    // Starts at 1 because each step looks back at row i - 1. Comparing with >= also refuses equal
    // neighbours: 25678 entered twice would fail here, and so would 25663 followed by 25638.
    for (size_t i = 1; i < std::size(kStrings); ++i)
        if (kStrings[i - 1].id >= kStrings[i].id) return false;
    // Neighbours that all rise make the whole array rise, so comparing pairs is enough.
    return true;
}
// Stops the build on a misplaced or repeated id. Otherwise the first could make a text unfindable
// and the second would hide one of its two texts, both noticed only when the program runs.
static_assert(SortedById(), "kStrings must be sorted by id, each id once");
}  // namespace

// An unknown id is an ordinary result, so test for null before using the answer as text. The
// pointer may be kept, since it refers to constant storage.
const char* ResFindString(unsigned id) {
    // Finds the first row whose id is not below the one asked for. The lambda takes a row on the
    // left and a bare number on the right, the order in which std::lower_bound calls it, so no
    // dummy Entry is needed.
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const Entry& e, unsigned key) { return e.id < key; });
    // The row found may be the next larger one, so the id is compared again: 25631 lands on 25634
    // and answers null, while 25634 answers "Edit Breakpoint". The test against the end comes
    // first because an id above 37424, the last row, finds no row to read.
    return it != std::end(kStrings) && it->id == id ? it->text : nullptr;
}
