// Stand-in for run control, which the kernel shut-down reaches before that
// module is built.
#pragma once

// Stops the target and waits up to the given time; nothing runs yet.
void DkStopTargetAndWait(int milliseconds);
