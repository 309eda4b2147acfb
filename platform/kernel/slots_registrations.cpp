// Slots 11 to 14, 298 and 299: a module registers its alias resolver, its
// path expander and its library-support object; the kernel calls them back
// through the module's callback table.
#include <vector>

#include "kernel_abi/dk_abi_user.h"
#include "platform/kernel/substitute_kernel.h"

namespace vkernel {

namespace {
// The buffer size modules bound their answers by.
constexpr size_t kTextBuffer = DkUserSlots::kCallbackTextSize;

// Remembers which module registered an alias resolver, a path expander or library support, and
// asks the first two to convert text. AskModule looks up the module's callback table on each call,
// so a module that is no longer registered simply yields false. It lends the callback a zeroed
// buffer of the agreed size and copies the text to out only on success. The slot functions store
// or clear the registrations.
template <class Call>
bool AskModule(const SubstituteKernel& k, const SubstituteKernel::Registration& r, std::string& out, Call call) {
    const DkModuleCallbacks* callbacks = r.object ? k.CallbacksOf(r.plugin) : nullptr;
    if (!callbacks) return false;
    std::vector<char> buffer(kTextBuffer, 0);
    const bool ok = call(*callbacks, buffer.data()) != 0;
    // Forces an end to the string, so that an answer filling the whole buffer can still be read as
    // text.
    buffer.back() = 0;
    if (ok) out = buffer.data();
    return ok;
}
}  // namespace

// False means that no resolver is registered or that it declined; out then keeps its old value.
bool SubstituteKernel::ResolveAlias(const std::string& text, std::string& out) const {
    return AskModule(*this, aliasResolver_, out, [&](const DkModuleCallbacks& cb, char* buffer) {
        return cb.ResolveAlias(aliasResolver_.object, text.c_str(), buffer);
    });
}

bool SubstituteKernel::ExpandPath(const std::string& text, std::string& out) const {
    return AskModule(*this, pathExpander_, out, [&](const DkModuleCallbacks& cb, char* buffer) {
        return cb.ExpandPath(pathExpander_.object, text.c_str(), buffer);
    });
}

// Uses the same registered expander as the shorter form, but through the callback entry that also
// takes the extra text.
bool SubstituteKernel::ExpandPath(const std::string& text, const std::string& extra, std::string& out) const {
    return AskModule(*this, pathExpander_, out, [&](const DkModuleCallbacks& cb, char* buffer) {
        return cb.ExpandPathWithExtra(pathExpander_.object, text.c_str(), extra.c_str(), buffer);
    });
}

namespace {
SubstituteKernel& K() { return SubstituteKernel::Instance(); }

void RegisterAliasResolver(uint32_t plugin, void* resolver) { K().SetAliasResolver({resolver, plugin}); }
// An empty registration has no object, which makes AskModule answer false without calling a
// module.
void UnregisterAliasResolver() { K().SetAliasResolver({}); }
void RegisterPathExpander(uint32_t plugin, void* expander) { K().SetPathExpander({expander, plugin}); }
void UnregisterPathExpander() { K().SetPathExpander({}); }
// The library-support object itself is reached through entries 41 and 42.
void RegisterLibSupport(uint32_t plugin) { K().SetLibSupport({nullptr, plugin}); }
void UnregisterLibSupport() { K().SetLibSupport({}); }
}  // namespace

void InstallRegistrationSlots(SubstituteKernel& k) {
    using K = DkKernelFunctions_1;
    k.SetSlot(K::kRegisterAliasResolver, reinterpret_cast<K::Slot>(&RegisterAliasResolver));
    k.SetSlot(K::kUnregisterAliasResolver, reinterpret_cast<K::Slot>(&UnregisterAliasResolver));
    k.SetSlot(K::kRegisterPathExpander, reinterpret_cast<K::Slot>(&RegisterPathExpander));
    k.SetSlot(K::kUnregisterPathExpander, reinterpret_cast<K::Slot>(&UnregisterPathExpander));
    k.SetSlot(K::kRegisterLibSupport, reinterpret_cast<K::Slot>(&RegisterLibSupport));
    k.SetSlot(K::kUnregisterLibSupport, reinterpret_cast<K::Slot>(&UnregisterLibSupport));
}
}  // namespace vkernel
