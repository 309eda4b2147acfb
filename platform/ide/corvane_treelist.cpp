/*
 * Holds a process-wide set of strings and the row arithmetic for moving and scrolling in a list.
 */
#include "platform/ide/corvane_treelist.h"

#include <algorithm>

std::set<std::string>& IfTreeExpansionMemory() {
    static std::set<std::string>* memory = new std::set<std::string>;  // outlives every window
    return *memory;
}

int64_t IfListWindowProvider::KeyNavHelper(unsigned key, int64_t current, int64_t rows, int64_t page) {
    if (rows <= 0) return -1;
    // A page of 0 still moves by one row.
    const int64_t step = std::max<int64_t>(page, 1);
    int64_t next = current;
    switch (key) {
        case kKeyUp:
            next = current - 1;
            break;
        case kKeyDown:
            next = current + 1;
            break;
        case kKeyPageUp:
            next = current - step;
            break;
        case kKeyPageDown:
            next = current + step;
            break;
        case kKeyHome:
            next = 0;
            break;
        case kKeyEnd:
            next = rows - 1;
            break;
        default:
            // Other keys return current without clamping.
            return current;
    }
    // With 5 rows, page down from 3 by 10 gives 13, clamped to 4.
    return std::clamp<int64_t>(next, 0, rows - 1);
}

int64_t IfListWindowProvider::ScrollHelper(int64_t top, int64_t delta, int64_t rows, int64_t page) {
    // With 100 rows and a page of 20 the last top is 80; a list shorter than its page stays at 0.
    const int64_t last = std::max<int64_t>(rows - std::max<int64_t>(page, 1), 0);
    return std::clamp<int64_t>(top + delta, 0, last);
}
