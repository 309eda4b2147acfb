/*
 * Does nothing and returns at once, whatever wait is given.
 */
#include "dk_kernel_host_standin.h"

void DkStopTargetAndWait(int) {}
