// What a dialog snapshot shows of the breakpoint pages, for the tests that
// compare whole snapshots of them.
#pragma once

#include <string>

// A new breakpoint's dialog down to the location and its "Edit..." button,
// on a page whose label reads "Break at:"; page: its tab, icon and title.
inline std::string NewBreakpointHead(const std::string& page) {
    return "=== New Breakpoint ===\n"
           "  [" +
           page +
           "]\n"
           "    Break at:\n"
           "    []\n"
           "    <Edit...>\n";
}

// The Code page's conditions, skip count and action with nothing typed (the
// pages built on it show them the same), then the dialog's buttons.
inline std::string EmptyCodeSettings() {
    return "    -- Conditions --\n"
           "    Expression:\n"
           "    []\n"
           "    (o) Condition true\n"
           "    ( ) Condition changed\n"
           "    Skip count:\n"
           "    [0]\n"
           "    -- Action --\n"
           "    Expression:\n"
           "    []\n"
           "  <OK> <Cancel>\n";
}

// The dialog of a new code breakpoint as it opens.
inline std::string NewCodeBreakpointSnapshot() { return NewBreakpointHead("(B) Code") + EmptyCodeSettings(); }
