/*
 * Ties the lifetime of host objects to their registration: constructors register, destructors
 * withdraw, either through kernel slots or in the provider list kept here. The resolver and
 * expander hand the kernel their own address, so they must not be moved or copied over while
 * registered. The functions at the end pass calls on to the registered objects.
 */
#include "kernel_client/dk_services.h"

#include <list>

#include "kernel_client/dk_kernel.h"

namespace {
DkLibSupport* g_libSupport = nullptr;

std::list<DkServiceProvider*>& Providers() {
    static std::list<DkServiceProvider*> list;
    return list;
}
}  // namespace

DkLibSupport::DkLibSupport() {
    g_libSupport = this;
    DkKernelSlot<void (*)(uint32_t)>(298)(DkPluginHandle());
}

// The pointer is cleared before slot 299 runs, so a support call arriving meanwhile gets the
// answer for no object.
DkLibSupport::~DkLibSupport() {
    g_libSupport = nullptr;
    DkKernelSlot<void (*)()>(299)();
}

DkLibSupport* DkLibSupport::Instance() { return g_libSupport; }

DkServiceProvider::DkServiceProvider() { Providers().push_back(this); }
DkServiceProvider::~DkServiceProvider() { Providers().remove(this); }

using K = DkKernelFunctions_1;

DkAliasResolver::DkAliasResolver() {
    DkKernelSlot<K::RegisterAliasResolver>(K::kRegisterAliasResolver)(DkPluginHandle(), this);
}
DkAliasResolver::~DkAliasResolver() { DkKernelSlot<K::UnregisterAliasResolver>(K::kUnregisterAliasResolver)(); }

DkPathExpander::DkPathExpander() {
    DkKernelSlot<K::RegisterPathExpander>(K::kRegisterPathExpander)(DkPluginHandle(), this);
}
DkPathExpander::~DkPathExpander() { DkKernelSlot<K::UnregisterPathExpander>(K::kUnregisterPathExpander)(); }

// Values come in order of provider construction; providers beyond capacity are not asked.
int DkCollectServiceValues(int* out, int capacity) {
    int stored = 0;
    for (DkServiceProvider* provider : Providers()) {
        if (stored >= capacity) break;
        out[stored++] = provider->Value();
    }
    return stored;
}

int DkLibSupportCall(int kind, int flag) {
    if (!g_libSupport) return -1;
    // Only 1 and 2 pass here, so 3 becomes 0, whereas the query below lets 3 through.
    uint8_t k = (kind == 1 || kind == 2) ? static_cast<uint8_t>(kind) : 0;
    return g_libSupport->Action(k, flag != 0);
}

uint8_t DkLibSupportQuery(int kind) {
    if (!g_libSupport) return 0;
    uint8_t k = (kind >= 1 && kind <= 3) ? static_cast<uint8_t>(kind) : 0;
    return g_libSupport->Query(k) ? 1 : 0;
}
