// Slots 257 and 271 to 280: user breakpoints and their categories, and the
// debugger's calls of callback entries 25 to 39.
#include <algorithm>
#include <cstring>

#include "kernel_abi/dk_abi_user.h"
#include "platform/kernel/kernel_ule.h"
#include "platform/kernel/kernel_userbp.h"
#include "platform/kernel/substitute_kernel.h"

namespace vkernel {

// Keeps the records of user breakpoints and their categories, and carries calls both ways between
// modules and the debugger. Modules register through the slot functions at the end, which forward
// to one shared registry. The debugger side looks a record up by handle, finds the callback table
// of the plugin that registered the category, and calls the module with its own provider or object
// pointer. A handle is the address of a heap record, so it stays the same while the lists grow.
// Refused or faulty calls are counted in a shared tally instead of being raised as errors.
UserBreakpoints& UserBreakpoints::Instance() {
    static UserBreakpoints registry;
    return registry;
}

// Frees every record, so handles given out earlier must not be used afterwards. Numbering starts
// again at 1 with id reuse off.
void UserBreakpoints::Reset() {
    categories_.clear();
    breakpoints_.clear();
    reuseIds_ = false;
    lastId_ = 0;
    registerCalls_ = unregisterCalls_ = badCalls_ = 0;
    outstandingArrays_ = 0;
}

// Compares addresses without reading through the handle, so null or a foreign pointer simply gives
// null. An unregistered category is treated as unknown although its record still exists.
UserBreakpoints::Category* UserBreakpoints::FindCategory(DkHandle handle) const {
    for (const auto& c : categories_)
        if (c.get() == handle && c->live) return c.get();
    return nullptr;
}

// Unlike FindCategory, this does not look at whether the category is live; callers that go on to
// the module get that check from CallbacksOf.
UserBreakpoints::Breakpoint* UserBreakpoints::FindBreakpoint(DkHandle handle) const {
    for (const auto& b : breakpoints_)
        if (b.get() == handle) return b.get();
    return nullptr;
}

// A non-null result implies that the category is non-null and live, which is why callers test only
// the callback table before using the category.
const DkModuleCallbacks* UserBreakpoints::CallbacksOf(const Category* category) const {
    return category && category->live ? SubstituteKernel::Instance().CallbacksOf(category->plugin) : nullptr;
}

// Example: ids 1, 2 and 3 were given and 2 was unregistered. Without reuse the next id is 4; with
// reuse it is 2, the lowest one free.
int UserBreakpoints::NextId() const {
    if (!reuseIds_) return lastId_ + 1;
    // The loop needs no upper bound: with n breakpoints, at least one of the ids 1 to n+1 is free.
    for (int id = 1;; ++id)
        if (std::none_of(breakpoints_.begin(), breakpoints_.end(), [&](const auto& b) { return b->id == id; }))
            return id;
}

// Nothing checks for duplicates, so registering the same provider twice gives two separate
// categories.
DkHandle UserBreakpoints::RegisterCategory(uint32_t plugin, void* provider) {
    if (!provider) {
        ++badCalls_;
        return nullptr;
    }
    categories_.push_back(std::make_unique<Category>(Category{plugin, provider, true}));
    return categories_.back().get();
}

void UserBreakpoints::UnregisterCategory(DkHandle handle) {
    // The record is only marked, not erased, because breakpoints keep a raw pointer to their
    // category. A second unregistration no longer finds it and counts as a bad call.
    if (Category* c = FindCategory(handle))
        c->live = false;
    else
        ++badCalls_;
}

// Every attempt is counted, including those refused for an unknown or unregistered category or a
// null object. The object pointer is stored for later callbacks and is not owned here.
DkHandle UserBreakpoints::RegisterBreakpoint(DkHandle category, void* object, bool withUle) {
    ++registerCalls_;
    Category* c = FindCategory(category);
    if (!c || !object) {
        ++badCalls_;
        return nullptr;
    }
    const int id = NextId();
    // With reuse on, the new id can be lower than the highest one given. If that was 5 and the new
    // id is 2, the maximum stays 5, so numbering without reuse goes on at 6.
    lastId_ = std::max(lastId_, id);
    breakpoints_.push_back(std::make_unique<Breakpoint>(Breakpoint{id, c, object, withUle}));
    return breakpoints_.back().get();
}

// The record is destroyed at once, so any Breakpoint pointer still held for this handle becomes
// invalid. This matters to Delete, during which a module may call back here.
void UserBreakpoints::UnregisterBreakpoint(DkHandle handle) {
    ++unregisterCalls_;
    auto it = std::find_if(breakpoints_.begin(), breakpoints_.end(), [&](const auto& b) { return b.get() == handle; });
    if (it == breakpoints_.end()) {
        ++badCalls_;
        return;
    }
    breakpoints_.erase(it);
}

// Ids start at 1, so 0 can stand for an unknown handle.
int UserBreakpoints::Id(DkHandle handle) const {
    const Breakpoint* b = FindBreakpoint(handle);
    if (!b) ++badCalls_;
    return b ? b->id : 0;
}

// Null has two causes: an unknown handle, which counts as a bad call, and a category unregistered
// before its breakpoint, which does not.
void* UserBreakpoints::ProviderOf(DkHandle handle) const {
    const Breakpoint* b = FindBreakpoint(handle);
    if (!b) ++badCalls_;
    return b && b->category->live ? b->category->provider : nullptr;
}

// A null provider selects every breakpoint, even those whose category is gone. A given provider
// matches only through live categories.
std::vector<void*> UserBreakpoints::BreakpointObjects(void* provider) const {
    std::vector<void*> out;
    for (const auto& b : breakpoints_)
        if (!provider || (b->category->live && b->category->provider == provider)) out.push_back(b->object);
    return out;
}

std::vector<void*> UserBreakpoints::CategoryObjects() const {
    std::vector<void*> out;
    for (const auto& c : categories_)
        if (c->live) out.push_back(c->provider);
    return out;
}

int UserBreakpoints::LiveCategories() const { return static_cast<int>(CategoryObjects().size()); }

std::vector<DkHandle> UserBreakpoints::Categories() const {
    std::vector<DkHandle> out;
    for (const auto& c : categories_)
        if (c->live) out.push_back(c.get());
    return out;
}

// Asks the modules for names in registration order and returns the first match. The loop runs over
// a copied list, so a callback that changes the registry does not disturb the iteration.
DkHandle UserBreakpoints::CategoryNamed(const std::string& name) const {
    for (DkHandle c : Categories())
        if (CategoryName(c) == name) return c;
    return nullptr;
}

// Filters by category handle without a liveness test, so breakpoints left behind by an
// unregistered category can still be listed.
std::vector<DkHandle> UserBreakpoints::Breakpoints(DkHandle category) const {
    std::vector<DkHandle> out;
    for (const auto& b : breakpoints_)
        if (!category || b->category == category) out.push_back(b.get());
    return out;
}

DkHandle UserBreakpoints::BreakpointWithId(int id) const {
    for (const auto& b : breakpoints_)
        if (b->id == id) return b.get();
    return nullptr;
}

bool UserBreakpoints::IsUleBreakpoint(DkHandle handle) const {
    const Breakpoint* b = FindBreakpoint(handle);
    return b && b->withUle;
}

namespace {
// The length is bounded by the buffer size, so text that fills the buffer without a terminator is
// not read beyond its end.
std::string FromBuffer(const std::vector<char>& buffer) {
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}
}  // namespace

// The member pointer selects which callback to run, so one body serves all entries that write into
// a caller's buffer.
std::string UserBreakpoints::CategoryText(DkHandle category, void (*DkModuleCallbacks::*entry)(void*, char*)) const {
    Category* c = FindCategory(category);
    const DkModuleCallbacks* cb = CallbacksOf(c);
    if (!cb) return std::string();
    // Zero filling makes the result an empty string if the module writes nothing.
    std::vector<char> buffer(DkUserSlots::kCallbackTextSize, 0);
    (cb->*entry)(c->provider, buffer.data());
    return FromBuffer(buffer);
}

// Serves the entries that return a pointer instead. The text is copied into the result and the
// pointer is not freed; null becomes an empty string.
std::string UserBreakpoints::CategoryText(DkHandle category, const char* (*DkModuleCallbacks::*entry)(void*)) const {
    Category* c = FindCategory(category);
    const DkModuleCallbacks* cb = CallbacksOf(c);
    const char* text = cb ? (cb->*entry)(c->provider) : nullptr;
    return text ? text : "";
}

std::string UserBreakpoints::CategoryName(DkHandle category) const {
    return CategoryText(category, &DkModuleCallbacks::CategoryGetName);
}

std::string UserBreakpoints::CategoryDescription(DkHandle category) const {
    return CategoryText(category, &DkModuleCallbacks::CategoryGetDescription);
}

bool UserBreakpoints::SupportsKind(DkHandle category, int kind) const {
    Category* c = FindCategory(category);
    const DkModuleCallbacks* cb = CallbacksOf(c);
    return cb && cb->CategorySupportsKind(c->provider, static_cast<uint32_t>(kind)) != 0;
}

// The location is parsed before the category is looked up, so a bad location is reported even for
// an unknown category. Kind 1 sets the code argument of the parser, as in SetLocation.
DkHandle UserBreakpoints::CreateAt(DkHandle category, const std::string& location, int kind, std::string* error) {
    std::string why;
    DkHandle ule = UleSpace::Instance().Parse(location, false, 0, kind == 1, why);
    // The caller's text is overwritten on success too, so the returned handle and not this string
    // tells whether it worked.
    if (error) *error = why;
    if (!ule) return nullptr;
    Category* c = FindCategory(category);
    const DkModuleCallbacks* cb = CallbacksOf(c);
    if (!cb) {
        // No module took the handle on this path, so it has to be released here or it would leak.
        UleSpace::Instance().Release(ule);
        return nullptr;
    }
    // The module owns the handle from here.
    return cb->CategoryCreateBreakpointAt(c->provider, ule, static_cast<uint32_t>(kind));
}

// The module receives a copy of the location, so the caller keeps its own handle and remains
// responsible for it.
DkHandle UserBreakpoints::CreateAt(DkHandle category, DkHandle ule, int kind) {
    Category* c = FindCategory(category);
    const DkModuleCallbacks* cb = CallbacksOf(c);
    if (!cb) return nullptr;
    return cb->CategoryCreateBreakpointAt(c->provider, UleSpace::Instance().Copy(ule), static_cast<uint32_t>(kind));
}

DkHandle UserBreakpoints::Create(DkHandle category) {
    Category* c = FindCategory(category);
    const DkModuleCallbacks* cb = CallbacksOf(c);
    return cb ? cb->CategoryCreateBreakpoint(c->provider) : nullptr;
}

// False covers an unknown breakpoint, an unregistered category and a refusal by the module. The
// record may be gone when the callback returns, so nothing may read it after the call.
bool UserBreakpoints::Delete(DkHandle breakpoint) {
    Breakpoint* b = FindBreakpoint(breakpoint);
    const DkModuleCallbacks* cb = b ? CallbacksOf(b->category) : nullptr;
    if (!cb) return false;
    // The module's destructor unregisters the record while the call runs.
    void* provider = b->category->provider;
    void* object = b->object;
    return cb->CategoryDeleteBreakpoint(provider, object) != 0;
}

std::string UserBreakpoints::LocationText(DkHandle breakpoint, bool full) const {
    Breakpoint* b = FindBreakpoint(breakpoint);
    const DkModuleCallbacks* cb = b ? CallbacksOf(b->category) : nullptr;
    if (!cb) return std::string();
    // The handle returned by the module is released below, so this entry has to hand over one that
    // the caller may release.
    DkHandle ule = cb->BreakpointGetUle(b->object);
    if (!ule) return std::string();
    UleSpace& ules = UleSpace::Instance();
    const KUle* u = ules.Get(ule);
    // The text is built before the release because u points into what the handle refers to.
    std::string text = u ? ules.Text(*u, full) : std::string();
    ules.Release(ule);
    return text;
}

// True means that the text parsed and was handed to the module; the setter reports nothing back
// that is checked here.
bool UserBreakpoints::SetLocation(DkHandle breakpoint, const std::string& location, std::string* error) {
    Breakpoint* b = FindBreakpoint(breakpoint);
    const DkModuleCallbacks* cb = b ? CallbacksOf(b->category) : nullptr;
    if (!cb) return false;
    std::string why;
    // The breakpoint's current kind decides how the new text is parsed, so an edit keeps a code
    // breakpoint's location a code location.
    const bool code = cb->BreakpointGetUleKind(b->object) == 1;
    DkHandle ule = UleSpace::Instance().Parse(location, false, 0, code, why);
    if (error) *error = why;
    if (!ule) return false;
    // As on creation, the handle passes to the module and is not released here.
    cb->BreakpointSetUle(b->object, ule);
    return true;
}

bool UserBreakpoints::IsEnabled(DkHandle breakpoint) const {
    Breakpoint* b = FindBreakpoint(breakpoint);
    const DkModuleCallbacks* cb = b ? CallbacksOf(b->category) : nullptr;
    return cb && cb->BreakpointIsEnabled(b->object) != 0;
}

// The result tells whether the module accepted the change, not the new state: a successful disable
// also returns true.
bool UserBreakpoints::SetEnabled(DkHandle breakpoint, bool enabled) {
    Breakpoint* b = FindBreakpoint(breakpoint);
    const DkModuleCallbacks* cb = b ? CallbacksOf(b->category) : nullptr;
    return cb && cb->BreakpointSetEnabled(b->object, enabled ? 1 : 0) != 0;
}

int UserBreakpoints::UleKind(DkHandle breakpoint) const {
    Breakpoint* b = FindBreakpoint(breakpoint);
    const DkModuleCallbacks* cb = b ? CallbacksOf(b->category) : nullptr;
    return cb ? cb->BreakpointGetUleKind(b->object) : 0;
}

bool UserBreakpoints::Edit(DkHandle breakpoint) {
    Breakpoint* b = FindBreakpoint(breakpoint);
    const DkModuleCallbacks* cb = b ? CallbacksOf(b->category) : nullptr;
    return cb && cb->CategoryEditBreakpoint(b->category->provider, b->object) != 0;
}

std::string UserBreakpoints::EnabledIcon(DkHandle category) const {
    return CategoryText(category, &DkModuleCallbacks::CategoryGetEnabledIcon);
}

std::string UserBreakpoints::DisabledIcon(DkHandle category) const {
    return CategoryText(category, &DkModuleCallbacks::CategoryGetDisabledIcon);
}

// Example: for length 10 the buffer has 26 bytes, all 0x7f. The module is told 10, and bytes 10 to
// 25 must still be 0x7f afterwards.
std::string UserBreakpoints::Describe(DkHandle breakpoint, bool detailed, int length) const {
    Breakpoint* b = FindBreakpoint(breakpoint);
    const DkModuleCallbacks* cb = b ? CallbacksOf(b->category) : nullptr;
    if (!cb || length < 0) return std::string();
    // Guard bytes after the buffer show a module writing past the length.
    constexpr int kGuard = 16;
    std::vector<char> buffer(static_cast<size_t>(length) + kGuard, '\x7f');
    cb->BreakpointGetDescription(b->object, buffer.data(), length, detailed ? 1 : 0);
    // An overrun is counted and logged, but the text within the given length is still returned.
    if (std::any_of(buffer.begin() + length, buffer.end(), [](char c) { return c != '\x7f'; })) {
        ++badCalls_;
        SubstituteKernel::Instance().Log(3, "substitute kernel: entry 39 wrote past its buffer");
    }
    // The callback has already run by now, so the guard check also covers a module that writes a
    // terminator despite a length of zero.
    if (length == 0) return std::string();
    return std::string(buffer.data(), strnlen(buffer.data(), static_cast<size_t>(length)));
}

namespace {
using U = DkUserSlots;
UserBreakpoints& R() { return UserBreakpoints::Instance(); }

// Gives the caller a new array that must come back through FreeArray. A null array pointer yields
// 0 even if there are objects.
int Answer(const std::vector<void*>& objects, void*** array) {
    if (!array) return 0;
    *array = nullptr;
    // An empty list leaves the array null and allocates nothing, so there is no array to count or
    // free.
    if (objects.empty()) return 0;
    *array = new void*[objects.size()];
    std::copy(objects.begin(), objects.end(), *array);
    R().NoteArray(1);
    return static_cast<int>(objects.size());
}

// Counterpart of Answer: each freed array lowers the outstanding count by one, and null is ignored
// so that an empty answer can be passed back unchanged.
void FreeArray(void** array) {
    if (!array) return;
    delete[] array;
    R().NoteArray(-1);
}

int BreakpointId(DkHandle breakpoint) { return R().Id(breakpoint); }
DkHandle RegisterCategory(uint32_t plugin, void* provider) { return R().RegisterCategory(plugin, provider); }
void UnregisterCategory(DkHandle category) { R().UnregisterCategory(category); }
void* CategoryOf(DkHandle breakpoint) { return R().ProviderOf(breakpoint); }
int Breakpoints(void*** array, void* provider) { return Answer(R().BreakpointObjects(provider), array); }
int Categories(void*** array) { return Answer(R().CategoryObjects(), array); }
DkHandle RegisterUle(DkHandle category, void* breakpoint) { return R().RegisterBreakpoint(category, breakpoint, true); }
DkHandle RegisterPlain(DkHandle category, void* breakpoint) {
    return R().RegisterBreakpoint(category, breakpoint, false);
}
void Unregister(DkHandle breakpoint) { R().UnregisterBreakpoint(breakpoint); }
}  // namespace

// Clears the registry before the slots are set, so a new kernel starts without records or counts
// from an earlier one. Both free slots share one function because Answer builds both kinds of
// array.
void InstallUserBreakpointSlots(SubstituteKernel& k) {
    R().Reset();
    k.SetSlot(U::kGetUserBreakpointId, As(&BreakpointId));
    k.SetSlot(U::kRegisterBreakCategory, As(&RegisterCategory));
    k.SetSlot(U::kUnregisterBreakCategory, As(&UnregisterCategory));
    k.SetSlot(U::kGetUserBreakpointCategory, As(&CategoryOf));
    k.SetSlot(U::kGetUserBreakpoints, As(&Breakpoints));
    k.SetSlot(U::kFreeUserBreakpoints, As(&FreeArray));
    k.SetSlot(U::kGetBreakCategories, As(&Categories));
    k.SetSlot(U::kFreeBreakCategories, As(&FreeArray));
    k.SetSlot(U::kRegisterUleUserBreakpoint, As(&RegisterUle));
    k.SetSlot(U::kRegisterUserBreakpoint, As(&RegisterPlain));
    k.SetSlot(U::kUnregisterUserBreakpoint, As(&Unregister));
}

}  // namespace vkernel
