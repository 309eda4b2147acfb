// Slots 0, 1 and 7: the table's version and module registration.
#include "platform/kernel/substitute_kernel.h"

namespace vkernel {
namespace {
// Answers version queries and module registration by forwarding to the one SubstituteKernel
// instance; no state is kept here.
uint32_t GetMajorVersion() { return SubstituteKernel::Instance().Major(); }
uint32_t GetMinorVersion() { return SubstituteKernel::Instance().Minor(); }
int RegisterModule(const DkModuleCallbacks* callbacks, uint32_t* handle) {
    return SubstituteKernel::Instance().RegisterModule(callbacks, handle);
}
}  // namespace

// The casts reduce each function to the common slot type, so the compiler cannot notice a
// signature that differs from what the slot's callers use.
void InstallSessionSlots(SubstituteKernel& k) {
    k.SetSlot(DkKernelFunctions_1::kGetMajorVersion, reinterpret_cast<DkKernelFunctions_1::Slot>(&GetMajorVersion));
    k.SetSlot(DkKernelFunctions_1::kGetMinorVersion, reinterpret_cast<DkKernelFunctions_1::Slot>(&GetMinorVersion));
    k.SetSlot(DkKernelFunctions_1::kRegisterModule, reinterpret_cast<DkKernelFunctions_1::Slot>(&RegisterModule));
}
}  // namespace vkernel
