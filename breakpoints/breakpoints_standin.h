// Old name of dbu_breakpoints.h, kept only until every driver file includes
// that one.
#pragma once

#include "dbu_breakpoints.h"
