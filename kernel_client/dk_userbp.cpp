/*
 * Connects breakpoint categories and user breakpoints with the kernel in both directions. Objects
 * register their own address and keep the handle they get back; the kernel later passes that
 * address to the callback entries, which cast it back and call the virtual methods. The list
 * functions work the same way, turning arrays of registered addresses into typed pointers. An
 * object must therefore stay at its address while it is registered, and the lists only lend
 * pointers to it.
 */
#include "kernel_client/dk_userbp.h"

#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_kernel_text.h"

namespace {
using U = DkUserSlots;

// Copies the addresses out before the kernel's array is released. The element type must be the one
// whose address was registered, because a static_cast from void* does not adjust a pointer to a
// different base. Categories and breakpoints have separate release slots, so freeSlot has to match
// the slot that produced the array.
template <class T>
std::vector<T*> PointerList(int raw, void** array, int freeSlot) {
    std::vector<T*> out;
    for (int i = 0, n = DkCountOf(raw, array); i < n; ++i) out.push_back(static_cast<T*>(array[i]));
    if (raw != 0 && array) DkKernelSlot<U::FreePointerArray>(freeSlot)(array);
    return out;
}
}  // namespace

// --- categories

DkUserBreakCategoryProvider::DkUserBreakCategoryProvider()
    : handle_(DkKernelSlot<U::RegisterBreakCategory>(U::kRegisterBreakCategory)(DkPluginHandle(), this)) {}

DkUserBreakCategoryProvider::~DkUserBreakCategoryProvider() {
    DkKernelSlot<U::UnregisterBreakCategory>(U::kUnregisterBreakCategory)(handle_);
}

// The defaults from here on let a category implement only what it supports. A null result reaches
// the kernel as a null handle, and a false from EditBreakpoint as 0.
DkUserBreakpointBase* DkUserBreakCategoryProvider::CreateBreakpoint() { return nullptr; }
DkUleUserBreakpointBase* DkUserBreakCategoryProvider::CreateBreakpoint(const DkUle&, uint16_t) { return nullptr; }
bool DkUserBreakCategoryProvider::EditBreakpoint(DkUserBreakpointBase*) { return false; }
DkUserBreakpointBase* DkUserBreakCategoryProvider::ReadBreakpoint(IfPerIStream&) { return nullptr; }
const char* DkUserBreakCategoryProvider::GetEnabledIconName() const { return "DEFAULT"; }
const char* DkUserBreakCategoryProvider::GetDisabledIconName() const { return "DEFAULT"; }

// --- breakpoints

DkUserBreakpointBase::DkUserBreakpointBase() : handle_(nullptr) {}

DkUserBreakpointBase::~DkUserBreakpointBase() {
    // Covers a breakpoint destroyed while still registered, so that the kernel does not keep its
    // address. After Unregister the handle is null and nothing is done twice.
    if (handle_) DkKernelSlot<U::UnregisterUserBreakpoint>(U::kUnregisterUserBreakpoint)(handle_);
}

// Null marks a breakpoint without a ULE. DkGetUleBreakpoints leaves such breakpoints out, and the
// ULE callbacks below have an answer of their own for them.
DkUleBreakpointInterface* DkUserBreakpointBase::GetUleInterface() { return nullptr; }
bool DkUserBreakpointBase::WriteTo(IfPerOStream&) { return false; }
bool DkUserBreakpointBase::Reapply(bool) { return true; }

void DkUserBreakpointBase::Register(DkUserBreakCategoryProvider* category) {
    RegisterThrough(U::kRegisterUserBreakpoint, category);
}

void DkUserBreakpointBase::RegisterThrough(int slot, DkUserBreakCategoryProvider* category) {
    // Registering again first ends the old registration, so one object holds at most one handle.
    // The handle may differ afterwards, and copies of the old one must not be used.
    if (handle_) Unregister();
    // The kernel keeps this subobject's address for the breakpoint.
    handle_ = DkKernelSlot<U::RegisterUserBreakpoint>(slot)(category ? category->GetHandle() : nullptr, this);
}

void DkUserBreakpointBase::Unregister() {
    if (handle_) DkKernelSlot<U::UnregisterUserBreakpoint>(U::kUnregisterUserBreakpoint)(handle_);
    // Clearing the handle makes a second call, and the destructor, do nothing.
    handle_ = nullptr;
}

DkUserBreakCategoryProvider* DkUserBreakpointBase::GetCategory() const {
    // The cast back fits because the category constructor registered its address under this same
    // type.
    return static_cast<DkUserBreakCategoryProvider*>(
        DkKernelSlot<U::GetUserBreakpointCategory>(U::kGetUserBreakpointCategory)(handle_));
}

int DkUserBreakpointBase::GetId() const {
    return DkKernelSlot<U::GetUserBreakpointId>(U::kGetUserBreakpointId)(handle_);
}

// Differs from the base version in the slot alone, which registers the object as a breakpoint with
// a ULE. The unregister slot is the same for both.
void DkUleUserBreakpointBase::Register(DkUserBreakCategoryProvider* category) {
    RegisterThrough(U::kRegisterUleUserBreakpoint, category);
}

// --- lists

std::vector<DkUserBreakCategoryProvider*> DkGetUserBreakCategoryProviders() {
    void** array = nullptr;
    const int raw = DkKernelSlot<U::GetBreakCategories>(U::kGetBreakCategories)(&array);
    return PointerList<DkUserBreakCategoryProvider>(raw, array, U::kFreeBreakCategories);
}

std::vector<DkUserBreakpointBase*> DkGetUserBreakpoints(DkUserBreakCategoryProvider* category) {
    void** array = nullptr;
    // The filter is the category's address, not its handle. Null stands for no filter, which is
    // how DkGetAllUserBreakpoints works.
    const int raw = DkKernelSlot<U::GetUserBreakpoints>(U::kGetUserBreakpoints)(&array, category);
    return PointerList<DkUserBreakpointBase>(raw, array, U::kFreeUserBreakpoints);
}

std::vector<DkUserBreakpointBase*> DkGetAllUserBreakpoints() { return DkGetUserBreakpoints(nullptr); }

std::vector<DkUleBreakpointInterface*> DkGetUleBreakpoints() {
    std::vector<DkUleBreakpointInterface*> out;
    // The interface pointers belong to the breakpoints in the list and stay usable only as long as
    // those live.
    for (DkUserBreakpointBase* b : DkGetAllUserBreakpoints())
        if (DkUleBreakpointInterface* ule = b->GetUleInterface()) out.push_back(ule);
    return out;
}

std::string DkGetLongDescription(const DkUserBreakpointBase& breakpoint) {
    std::string text;
    // The 1 requests the detailed text, the same argument the kernel supplies in
    // BreakpointGetDescription.
    breakpoint.GetDescription(text, 1);
    return text;
}

// --- callback entries

namespace {
DkUserBreakCategoryProvider* Category(void* p) { return static_cast<DkUserBreakCategoryProvider*>(p); }
DkUserBreakpointBase* Breakpoint(void* p) { return static_cast<DkUserBreakpointBase*>(p); }

void CategoryGetName(void* provider, char* out) {
    // The kernel gives no length with this buffer, so the fixed callback text size is the limit
    // here and in CategoryGetDescription.
    DkCopyText(Category(provider)->GetName(), out, U::kCallbackTextSize);
}

void CategoryGetDescription(void* provider, char* out) {
    DkCopyText(Category(provider)->GetDescription(), out, U::kCallbackTextSize);
}

uint8_t CategorySupportsKind(void* provider, uint32_t kind) {
    // The kind is narrowed to its low 16 bits before the category sees it, so 0x10002 would be
    // tested as 2. CategoryCreateBreakpointAt narrows in the same way, which keeps both answers
    // consistent.
    return Category(provider)->SupportsKind(static_cast<uint16_t>(kind)) ? 1 : 0;
}

DkHandle CategoryCreateBreakpointAt(void* provider, DkHandle ule, uint32_t kind) {
    // Takes over the kernel's handle and releases it on return, whether or not a breakpoint is
    // created. A category that wants to keep the location must copy the DkUle.
    const DkUle location(ule);
    DkUleUserBreakpointBase* created = Category(provider)->CreateBreakpoint(location, static_cast<uint16_t>(kind));
    if (!created) return nullptr;
    // The handle is kept in the base part, where registration stores it. The category has to
    // register the new breakpoint before returning it, or the kernel gets a null handle.
    DkUserBreakpointBase* base = created;
    return base->GetHandle();
}

DkHandle CategoryCreateBreakpoint(void* provider) {
    DkUserBreakpointBase* created = Category(provider)->CreateBreakpoint();
    return created ? created->GetHandle() : nullptr;
}

uint8_t CategoryDeleteBreakpoint(void* provider, void* breakpoint) {
    // The category may destroy the breakpoint in this call, so the pointer must not be touched
    // afterwards.
    return Category(provider)->DeleteBreakpoint(Breakpoint(breakpoint)) ? 1 : 0;
}

DkHandle BreakpointGetUle(void* breakpoint) {
    DkUleBreakpointInterface* ule = Breakpoint(breakpoint)->GetUleInterface();
    if (!ule) return nullptr;
    DkUle location;
    ule->GetUle(location);
    // The local location releases its own handle on return, so the kernel is given a separate
    // copy.
    return DkKernelSlot<U::CopyUle>(U::kCopyUle)(location.GetHandle());
}

// The handle is ours for the call whatever the breakpoint does with it.
void BreakpointSetUle(void* breakpoint, DkHandle handle) {
    const DkUle location(handle);
    // A breakpoint without a ULE ignores the request. The location is still released when this
    // function ends.
    if (DkUleBreakpointInterface* ule = Breakpoint(breakpoint)->GetUleInterface()) ule->SetUle(location);
}

uint8_t BreakpointIsEnabled(void* breakpoint) { return Breakpoint(breakpoint)->IsEnabled() ? 1 : 0; }

uint8_t BreakpointSetEnabled(void* breakpoint, int flag) {
    return Breakpoint(breakpoint)->SetEnabled(flag != 0) ? 1 : 0;
}

int BreakpointGetUleKind(void* breakpoint) {
    DkUleBreakpointInterface* ule = Breakpoint(breakpoint)->GetUleInterface();
    // Without a ULE interface the kernel still needs a kind, and the code kind is the fallback.
    return ule ? ule->GetUleKind() : kDbuUleCode;
}

uint8_t CategoryEditBreakpoint(void* provider, void* breakpoint) {
    return Category(provider)->EditBreakpoint(Breakpoint(breakpoint)) ? 1 : 0;
}

// The pointer goes to the kernel without a copy, so an override must return text that outlives the
// call, as the default literals do.
const char* CategoryGetEnabledIcon(void* provider) { return Category(provider)->GetEnabledIconName(); }
const char* CategoryGetDisabledIcon(void* provider) { return Category(provider)->GetDisabledIconName(); }

void BreakpointGetDescription(void* breakpoint, char* out, int length, int detailed) {
    std::string text;
    Breakpoint(breakpoint)->GetDescription(text, detailed);
    DkCopyText(text, out, length);
    // The kernel's buffer always ends in its last byte.
    if (out && length > 0) out[length - 1] = 0;
}
}  // namespace

// Fills the category and breakpoint entries and leaves the rest of the table alone, so it can be
// combined with other fill functions in any order.
void DkFillUserBreakpointCallbacks(DkModuleCallbacks& t) {
    t.CategoryGetName = CategoryGetName;
    t.CategoryGetDescription = CategoryGetDescription;
    t.CategorySupportsKind = CategorySupportsKind;
    t.CategoryCreateBreakpointAt = CategoryCreateBreakpointAt;
    t.CategoryCreateBreakpoint = CategoryCreateBreakpoint;
    t.CategoryDeleteBreakpoint = CategoryDeleteBreakpoint;
    t.BreakpointGetUle = BreakpointGetUle;
    t.BreakpointSetUle = BreakpointSetUle;
    t.BreakpointIsEnabled = BreakpointIsEnabled;
    t.BreakpointSetEnabled = BreakpointSetEnabled;
    t.BreakpointGetUleKind = BreakpointGetUleKind;
    t.CategoryEditBreakpoint = CategoryEditBreakpoint;
    t.CategoryGetEnabledIcon = CategoryGetEnabledIcon;
    t.CategoryGetDisabledIcon = CategoryGetDisabledIcon;
    t.BreakpointGetDescription = BreakpointGetDescription;
}
