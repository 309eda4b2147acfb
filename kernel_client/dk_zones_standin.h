// Stand-in for the zone registry until it is built: loading it succeeds
// without asking the kernel.
#pragma once

int DkInitZones();
