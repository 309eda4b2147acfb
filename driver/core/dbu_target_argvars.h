// What the target can do while it runs, as IDE argument variables.
#pragma once

// "$LIVE_READ_SUPPORTED$" and "$LIVE_MEMORY_SUPPORTED$" expand to "TRUE"
// and "$RESET_WHILE_EXECUTING_SUPPORTED$" to "FALSE" from load; the
// driver's start sets all three to false.
void DbuSetLiveReadSupported(bool on);
void DbuSetLiveMemorySupported(bool on);
void DbuSetResetWhileExecutingSupported(bool on);
