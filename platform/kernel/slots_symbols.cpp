// Slots 17, 18, 37 and 109 to 126: symbol resolvers, the debug file's named
// values and its symbols.
#include <algorithm>
#include <set>

#include "kernel_abi/dk_abi_data.h"
#include "platform/kernel/data_slots.h"
#include "platform/kernel/kernel_values.h"
#include "platform/kernel/substitute_kernel.h"

namespace vkernel {

namespace {
using S = DkDataSlots;

// Answers symbol queries from the loaded program's symbol table. A symbol handle is the address of
// the program's own KSymbol, and Sym() checks it against the program before it is followed, so a
// null or outdated handle gives an empty answer. Searches gather their matches and pass them to
// AnswerSymbols(), which allocates an array that the caller gives back through FreeArray().
// Installing the slots frees leftover arrays and clears the program, so a program must be loaded
// afterwards.
SubstituteKernel& K() { return SubstituteKernel::Instance(); }

// Records the arrays handed out and not yet returned, so that FreeArray() can tell them from
// foreign pointers.
std::set<DkHandle*>& Arrays() {
    static std::set<DkHandle*> arrays;
    return arrays;
}

const KSymbol* Sym(DkHandle handle) {
    return handle && Program().IsSymbol(handle) ? static_cast<const KSymbol*>(handle) : nullptr;
}

DkHandle H(const KSymbol* s) { return const_cast<KSymbol*>(s); }

// There is room for one resolver; a new registration replaces the last.
int RegisterResolver(uint32_t plugin, void* resolver) {
    SymbolResolver() = ResolverRegistration{plugin, resolver};
    return 0;
}

void UnregisterResolver() { SymbolResolver() = ResolverRegistration(); }

// The text is the debug file's own; it stays valid until the next load.
char* NamedValue(const char* name) {
    const std::string* value = name ? Program().Attribute(name) : nullptr;
    return value ? const_cast<char*>(value->c_str()) : nullptr;
}

// A test rather than a conversion: the same handle comes back if the symbol is of that kind, else
// null.
DkHandle AsKind(DkHandle symbol, int kind) {
    const KSymbol* s = Sym(symbol);
    return s && SymbolIsKind(*s, kind) ? symbol : nullptr;
}

char* Name(DkHandle symbol) {
    const KSymbol* s = Sym(symbol);
    return s ? K().AllocText(s->name) : nullptr;
}

char* QualifiedName(DkHandle symbol) {
    const KSymbol* s = Sym(symbol);
    return s ? K().AllocText(s->qualified) : nullptr;
}

// The module the symbol comes from.
char* ExtraText(DkHandle symbol) {
    const KSymbol* s = Sym(symbol);
    return s ? K().AllocText(s->module) : nullptr;
}

// Compiler-made symbols (initialiser copies, spill locations).
int Flag(DkHandle symbol) {
    const KSymbol* s = Sym(symbol);
    return s && s->generated ? 1 : 0;
}

DkHandle Type(DkHandle symbol) {
    const KSymbol* s = Sym(symbol);
    return s ? const_cast<KType*>(s->type) : nullptr;
}

int Location(DkHandle symbol, DkHandle, DkLocationRecord* out) {
    const KSymbol* s = Sym(symbol);
    if (!s || !s->hasLocation || !out) return 0;
    out->zone = s->zone;
    out->address = s->address;
    return 1;
}

// The target value is checked before the symbol is evaluated and written only once that has
// worked, so a failure leaves it as it was.
int Value(DkHandle symbol, DkHandle, DkHandle value) {
    const KSymbol* s = Sym(symbol);
    KValue v;
    std::string error;
    if (!s || !ValueSpace::Instance().Get(value) || !SymbolValue(*s, v, error)) return -1;
    return ValueSpace::Instance().Set(value, v) ? 0 : -1;
}

// The last address the symbol occupies.
int End(DkHandle symbol, DkLocationRecord* out) {
    const KSymbol* s = Sym(symbol);
    if (!s || !s->hasLocation) return 0;
    if (out) {
        out->zone = s->zone;
        out->address = s->address + static_cast<uint64_t>(std::max(s->StorageSize(), 1) - 1);
    }
    return 1;
}

int Info(DkHandle symbol, DkSymbolInfoRecord* out) {
    const KSymbol* s = Sym(symbol);
    if (!s || !out) return -1;
    *out = DkSymbolInfoRecord{};
    out->kind = s->kind;
    // Points into the symbol itself instead of an allocated copy, so it must not be used after the
    // program is cleared.
    out->text = s->module.c_str();
    out->start = DkLocationRecord{s->zone, 0, s->address};
    DkLocationRecord end{};
    End(symbol, &end);
    // Without a location End() writes nothing, so the start address is repeated in place of a
    // zero.
    out->end = DkLocationRecord{s->zone, 0, s->hasLocation ? end.address : s->address};
    out->size = static_cast<uint16_t>(s->StorageSize());
    out->line = static_cast<uint16_t>(s->line);
    out->level = static_cast<uint16_t>(std::atoi(s->level.c_str()));
    out->block = static_cast<uint8_t>(s->block);
    out->space = static_cast<uint8_t>(s->space);
    out->onStack = s->onStack ? 1 : 0;
    out->registerBank = static_cast<uint8_t>(s->registerBank);
    // A negative offset goes out in 64-bit two's complement, -3 as 0xFFFFFFFFFFFFFFFD, and has to
    // be read back as signed.
    out->stackOffset = static_cast<uint64_t>(static_cast<int64_t>(s->stackOffset));
    return 0;
}

int IsGlobal(DkHandle symbol) {
    const KSymbol* s = Sym(symbol);
    return s && s->scope == 'G' ? 1 : 0;
}

// Gives 0 for scope 'G', 1 for 'F', 2 for whatever else the symbol carries, and -1 for an unknown
// handle.
int Scope(DkHandle symbol) {
    const KSymbol* s = Sym(symbol);
    if (!s) return -1;
    return s->scope == 'G' ? 0 : s->scope == 'F' ? 1 : 2;
}

DkHandle Lookup(const char* name, int kind, DkHandle context) {
    return name ? H(LookupSymbol(name, kind, context)) : nullptr;
}

int All(int kind, DkHandle** array) {
    std::vector<const KSymbol*> found;
    for (const KSymbol* s : Program().Symbols())
        if (SymbolIsKind(*s, kind)) found.push_back(s);
    return AnswerSymbols(found, array);
}

// Either the plain or the qualified name may match, so one plain name can return several symbols.
// A null name matches nothing and answers 0.
int Find(const char* name, int kind, DkHandle** array) {
    std::vector<const KSymbol*> found;
    for (const KSymbol* s : Program().Symbols())
        if (name && (s->name == name || s->qualified == name) && SymbolIsKind(*s, kind)) found.push_back(s);
    return AnswerSymbols(found, array);
}

// Code zones count as one, so a symbol and a location given in different code zones can still
// match.
bool SameZone(int a, int b) { return a == b || (IsCodeZone(a) && IsCodeZone(b)); }

// Symbols whose storage holds the location: those starting there first,
// then the narrowest.
int At(const DkLocationRecord* location, DkHandle** array) {
    std::vector<const KSymbol*> found;
    if (location)
        for (const KSymbol* s : Program().Symbols()) {
            // Symbols in space 'R' are skipped, so their addresses are not compared with the
            // location.
            if (!s->hasLocation || s->space == 'R' || !SameZone(s->zone, location->zone)) continue;
            const uint64_t last = s->address + static_cast<uint64_t>(std::max(s->StorageSize(), 1) - 1);
            if (location->address >= s->address && location->address <= last) found.push_back(s);
        }
    // At 0x21, a 2-byte symbol starting there comes first, then a 4-byte one from 0x20, then a
    // 16-byte one from 0x20. Ties keep program order.
    std::stable_sort(found.begin(), found.end(), [&](const KSymbol* a, const KSymbol* b) {
        const bool aStarts = a->address == location->address, bStarts = b->address == location->address;
        if (aStarts != bStarts) return aStarts;
        return a->StorageSize() < b->StorageSize();
    });
    return AnswerSymbols(found, array);
}

// Scopes are the functions. With inclusive set, the function holding the
// location; without it, only a function that starts before the location,
// so a walk outward from a function's start ends there.
int ScopeLocation(const DkLocationRecord* location, uint8_t, uint8_t inclusive, DkLocationRecord* out) {
    if (!location || !out || !SameZone(location->zone, kZoneCode)) return 0;
    const KSymbol* f = Program().FunctionAt(location->address);
    // For a function at 0x200, location 0x210 gives 0x200 either way, while 0x200 itself gives it
    // only with inclusive set.
    if (!f || (!inclusive && f->address == location->address)) return 0;
    out->zone = kZoneCode;
    out->address = f->address;
    return 1;
}

// Null, foreign and already freed pointers are not in the set and are ignored. The symbols named
// in the array belong to the program and stay.
void FreeArray(DkHandle* array) {
    if (Arrays().erase(array)) delete[] array;
}
}  // namespace

// The caller's pointer is set to null first, so an empty answer leaves nothing to free. With a
// null array the result is 0 even if symbols were found, as they could not be delivered.
int AnswerSymbols(const std::vector<const KSymbol*>& found, DkHandle** array) {
    if (array) *array = nullptr;
    if (found.empty() || !array) return 0;
    DkHandle* a = new DkHandle[found.size()];
    for (size_t i = 0; i < found.size(); ++i) a[i] = H(found[i]);
    Arrays().insert(a);
    *array = a;
    return static_cast<int>(found.size());
}

int OutstandingSymbolArrays() { return static_cast<int>(Arrays().size()); }

void InstallSymbolSlots(SubstituteKernel& k) {
    for (DkHandle* a : Arrays()) delete[] a;
    Arrays().clear();
    SymbolResolver() = ResolverRegistration();
    // Makes symbol handles from before unknown to Sym(), and ends the life of texts returned by
    // NamedValue().
    Program().Clear();
    k.SetSlot(S::kRegisterSymbolResolver, As(&RegisterResolver));
    k.SetSlot(S::kUnregisterSymbolResolver, As(&UnregisterResolver));
    k.SetSlot(DkKernelFunctions_1::kGetNamedValueText, As(&NamedValue));
    k.SetSlot(S::kGetSymbolAsKind, As(&AsKind));
    k.SetSlot(S::kSymbolName, As(&Name));
    k.SetSlot(S::kSymbolQualifiedName, As(&QualifiedName));
    k.SetSlot(S::kSymbolExtraText, As(&ExtraText));
    k.SetSlot(S::kSymbolFlag, As(&Flag));
    k.SetSlot(S::kSymbolType, As(&Type));
    k.SetSlot(S::kSymbolLocation, As(&Location));
    k.SetSlot(S::kSymbolValue, As(&Value));
    k.SetSlot(S::kSymbolEnd, As(&End));
    k.SetSlot(S::kSymbolInfo, As(&Info));
    k.SetSlot(S::kSymbolIsGlobal, As(&IsGlobal));
    k.SetSlot(S::kSymbolScope, As(&Scope));
    k.SetSlot(S::kLookupSymbol, As(&Lookup));
    k.SetSlot(S::kAllSymbols, As(&All));
    k.SetSlot(S::kFindSymbols, As(&Find));
    k.SetSlot(S::kSymbolsAt, As(&At));
    k.SetSlot(S::kScopeLocation, As(&ScopeLocation));
    k.SetSlot(S::kFreeSymbolArray, As(&FreeArray));
}

}  // namespace vkernel
