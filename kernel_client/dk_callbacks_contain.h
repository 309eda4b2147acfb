// The kernel calls this module through plain function pointers: an exception
// that unwound out of an entry would cross the kernel's frames. The table
// handed to the kernel therefore wraps every entry; a failure is written to
// the debug log and answered with the entry's failure value.
#pragma once

#include "kernel_abi/dk_abi.h"

// A table whose entries call the same entries of inner, which must outlive it.
const DkModuleCallbacks* DkContainCallbacks(const DkModuleCallbacks* inner);
