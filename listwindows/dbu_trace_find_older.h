// Find in trace for the older trace windows: their Find command searches
// their rows, and the main results ("Find-In-Trace") are set up, torn down
// and cleared with their trace.
#pragma once

// Hands the older trace windows their find link; before their set-up.
void DbuConnectFindToOlderTrace();
