// Texts crossing to and from the kernel: those it allocates for this module
// are copied, then handed back through slot 20 at once; those the module
// answers go into the kernel's buffers.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "kernel_client/dk_kernel.h"

inline std::string DkTakeKernelText(char* text) {
    if (!text) return std::string();
    std::string copy(text);
    DkKernelSlot<DkKernelFunctions_1::FreeString>(DkKernelFunctions_1::kFreeString)(text);
    return copy;
}

// The text with its terminating zero, cut to size - 1 characters; nothing
// for a buffer of no size.
inline void DkCopyText(const std::string& text, char* out, int size) {
    if (!out || size <= 0) return;
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}
