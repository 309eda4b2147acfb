// Stand-in for the device description reader: no description is loaded, so
// the prepare step reports it missing.
#pragma once

bool DbuDdfCheckExists();
