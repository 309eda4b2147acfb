#include "string_table.h"

#include <algorithm>
#include <iterator>

namespace {
struct Entry {
    unsigned id;
    const char* text;
};

// Sorted by id.
const Entry kStrings[] = {
    {25672, "Warning: %1%"},
    {25673, "User error: %1%"},
    {25674, "Fatal error: %1% \n\nSession aborted!"},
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
    {26710, "Verifying application ..."},
    {26711, "Downloading application ..."},
    {26712, "Downloading and verifying application ..."},
    {26713, "Loading symbol table ..."},
    {26714, "Download complete."},
    {26715, "Download completed and verification successful."},
    {26726, "There were warnings during initialization, see Debug Log window for more information"},
    {26727, "There were warnings during download, see Debug Log window for more information"},
    {26739, "Read/Write"},
};
}  // namespace

const char* ResFindString(unsigned id) {
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const Entry& e, unsigned key) { return e.id < key; });
    return it != std::end(kStrings) && it->id == id ? it->text : nullptr;
}
