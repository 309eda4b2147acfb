// The system macro "__driverType" (string): tells a debug script whether it
// runs on this driver's type.
#pragma once

#include <cstdint>

class DkValue;

// Result 1 when the argument is the driver type name in lower case, in
// upper case or with only its first letter in upper case, else 0. A bad
// argument answers -1.
int16_t TdDriverTypeMacro(int argc, DkValue* args, DkValue* result);
