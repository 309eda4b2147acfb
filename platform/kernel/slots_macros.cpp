// Slots 57 and 58: macro-function registration.
#include "platform/kernel/slots_macros.h"

#include <algorithm>

#include "platform/kernel/substitute_kernel.h"

namespace vkernel {

// Keeps the macro functions that modules register in one list shared by the whole process. The
// slot functions add and remove entries by name, and installing the slots empties the list.
std::vector<RegisteredMacro>& RegisteredMacros() {
    static std::vector<RegisteredMacro> macros;
    return macros;
}

namespace {
int RegisterMacro(uint32_t handle, const char* name, const char* parameters, int argc, const void* row) {
    if (!name) return -1;
    auto& m = RegisteredMacros();
    // A name occurs once at most: registering it again, even from another module, replaces the
    // earlier entry.
    m.erase(std::remove_if(m.begin(), m.end(), [&](const RegisteredMacro& r) { return r.name == name; }), m.end());
    m.push_back({handle, name, parameters ? parameters : "", argc, row});
    return 0;
}

int UnregisterMacro(const char* name) {
    auto& m = RegisteredMacros();
    auto before = m.size();
    // A null name matches nothing, so the size stays the same and the answer is -1.
    m.erase(std::remove_if(m.begin(), m.end(), [&](const RegisteredMacro& r) { return name && r.name == name; }),
            m.end());
    return m.size() < before ? 0 : -1;
}
}  // namespace

void InstallMacroSlots(SubstituteKernel& k) {
    RegisteredMacros().clear();
    k.SetSlot(57, reinterpret_cast<DkKernelFunctions_1::Slot>(&RegisterMacro));
    k.SetSlot(58, reinterpret_cast<DkKernelFunctions_1::Slot>(&UnregisterMacro));
}

}  // namespace vkernel
