// Texts the kernel allocates for this module: copied, then handed back to
// the kernel through slot 20 at once.
#pragma once

#include <string>

#include "dk_kernel.h"

inline std::string DkTakeKernelText(char* text) {
    if (!text) return std::string();
    std::string copy(text);
    DkSlot<DkKernelFunctions_1::FreeText>(DkTable(), DkKernelFunctions_1::kFreeText)(text);
    return copy;
}
