// What the driver calls of the breakpoint subsystem: the categories at
// start and end, the argument variables, the system macros, persistence at
// kernel events 10 and 11, and the breakpoint texts of entries 35 to 37.
#pragma once

#include "dbp_break_text.h"
#include "dbu_bp_persistence.h"
#include "dbu_bp_registry.h"
#include "dbu_bp_session.h"
#include "dbu_bp_window.h"
#include "dbu_system_macros.h"
