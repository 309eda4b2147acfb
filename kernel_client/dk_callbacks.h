// This module's callback table, handed to the kernel at every attach.
#pragma once

#include "dk_abi.h"

const DkModuleCallbacks* DkGetModuleCallbacks();

// The driver's one-line description, answered by callback entry 2.
void TdGetDriverDescription(const char** text);
