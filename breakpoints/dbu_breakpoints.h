// What the driver calls of the breakpoint subsystem: the categories at
// start and end, the argument variables, the system macros, persistence at
// kernel events 10 and 11, and the breakpoint texts of entries 35 to 37.
#pragma once

#include "breakpoints/dbp_break_text.h"
#include "breakpoints/dbu_bp_persistence.h"
#include "breakpoints/dbu_bp_registry.h"
#include "breakpoints/dbu_bp_session.h"
#include "breakpoints/dbu_bp_window.h"
#include "breakpoints/dbu_system_macros.h"
