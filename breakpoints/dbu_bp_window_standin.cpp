/*
 * Lets callers link and call the initialiser, which returns at once.
 */
#include "dbu_bp_window_standin.h"

void DbuInitBreakpointsWindow() {}
