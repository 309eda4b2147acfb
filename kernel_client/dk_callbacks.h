// This module's callback table, handed to the kernel at every attach.
#pragma once

#include "kernel_abi/dk_abi.h"

const DkModuleCallbacks* DkGetModuleCallbacks();

// The module's one-line description, answered by callback entry 2 and
// naming unnamed kernel breakpoints; the driver sets it when it attaches.
void DkSetModuleDescription(const char* text);
const char* DkGetModuleDescription();
