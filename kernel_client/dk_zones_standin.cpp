/*
 * Reports zone start-up as successful with 0, keeping no state.
 */
#include "dk_zones_standin.h"

int DkInitZones() { return 0; }
