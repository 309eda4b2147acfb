// Stand-ins for run control, contexts and the zone registry, which the
// kernel shut-down reaches before those modules are built.
#pragma once

// Stops the target and waits up to the given time; nothing runs yet.
void DkStopTargetAndWait(int milliseconds);
// Hands the execution context back to the kernel; none is held yet.
void DkReleaseExecutionContext();
// Empties the zone registry; it is empty until zones are loaded.
void DkClearZones();
