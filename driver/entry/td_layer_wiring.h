// Connects the layers that call upward to the layers that serve them: the
// break layer to the driver table's access functions, the target's stop
// decision and breakpoint persistence to the break layer, the target's meta
// data to the profiling manager, and the callback table to the driver's
// description. Init does it; doing it again changes nothing.
#pragma once

void TdWireLayers();

// The driver's one-line description.
void TdGetDriverDescription(const char** text);
