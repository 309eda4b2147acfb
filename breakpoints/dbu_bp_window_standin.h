// Stand-in for the Breakpoints window until it is built: making it
// available does nothing yet.
#pragma once

void DbuInitBreakpointsWindow();
