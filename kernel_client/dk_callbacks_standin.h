// Stand-in entries of the callback table whose services are not built yet:
// each one says so on the error stream and answers a failure.
#pragma once

#include "dk_abi.h"

void DkFillStandInCallbacks(DkModuleCallbacks& table);
