// Slot 20: texts the kernel allocated are freed through it; the model counts
// them so a test can see a leak.
#include <algorithm>
#include <cstring>

#include "platform/kernel/substitute_kernel.h"

namespace vkernel {

char* SubstituteKernel::AllocText(const std::string& text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    ++outstandingTexts_;
    return copy;
}

void SubstituteKernel::FreeString(char* text) {
    if (!text) return;
    delete[] text;
    --outstandingTexts_;
}

void CopyText(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

namespace {
void FreeString(char* text) { SubstituteKernel::Instance().FreeString(text); }
}  // namespace

void InstallTextSlots(SubstituteKernel& k) {
    k.SetSlot(DkKernelFunctions_1::kFreeString, reinterpret_cast<DkKernelFunctions_1::Slot>(&FreeString));
}
}  // namespace vkernel
