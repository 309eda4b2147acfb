/*
 * Turns kernel symbol queries into C++ values: each method picks a slot, passes the raw handle
 * through DkKernelSlot and wraps the answer. Single look-ups go through Lookup, kind conversions
 * through AsKind, and enumerations through All or Find, which give the kernel's array to Collect
 * to be copied and handed back. Overloads without a context use whatever DkCurrentContext()
 * answers at the time of the call. Resolvers run the other way: the constructor registers the
 * object with the kernel, and DkResolveSymbolEntry turns raw callback arguments into a call of the
 * virtual Resolve.
 */
#include "kernel_client/dk_symbol.h"

#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_kernel_text.h"

namespace {
using S = DkDataSlots;

// The kind must belong to the class the caller wraps the answer in; nothing checks that the two
// agree.
DkHandle AsKind(DkHandle symbol, int kind) {
    return DkKernelSlot<S::GetSymbolAsKind>(S::kGetSymbolAsKind)(symbol, kind);
}

// The name goes over as a C string, so an embedded NUL would cut it short.
DkHandle Lookup(const std::string& name, int kind, const DkContext& context) {
    return DkKernelSlot<S::LookupSymbol>(S::kLookupSymbol)(name.c_str(), kind, context.GetHandle());
}

// Fills symbols from a kernel array of count handles and hands the array
// back; an empty answer has no array to hand back.
template <class Symbol>
int Collect(int count, DkHandle* array, std::vector<Symbol>& symbols) {
    // Cleared before the check, so an empty or failed query never leaves earlier results in the
    // caller's vector.
    symbols.clear();
    // A positive count with a null array also answers 0, so the returned number equals
    // symbols.size().
    if (count <= 0 || !array) return 0;
    symbols.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) symbols.emplace_back(array[i]);
    // The kernel allocated the array, so it goes back through the kernel's slot and not through
    // delete. This must follow the loop, which still reads from it; the copied handles do not
    // depend on the array.
    DkKernelSlot<S::FreeSymbolArray>(S::kFreeSymbolArray)(array);
    return count;
}

// Variables and constants both read their value through slot 116.
int16_t ValueOf(DkHandle symbol, DkValue& value, const DkContext& context) {
    // The value itself arrives in the object behind value's handle; the return carries only the
    // status.
    return DkStatus(DkKernelSlot<S::SymbolValue>(S::kSymbolValue)(symbol, context.GetHandle(), value.GetHandle()));
}

// The vector's element type selects Symbol, so kind has to be the constant for that same class.
template <class Symbol>
int All(int kind, std::vector<Symbol>& symbols) {
    // Starts null so that a kernel call that leaves it unwritten reads as an empty answer in
    // Collect.
    DkHandle* array = nullptr;
    int count = DkKernelSlot<S::AllSymbols>(S::kAllSymbols)(kind, &array);
    return Collect(count, array, symbols);
}

// Like All, but narrowed by name; the same rule ties kind to the element type.
template <class Symbol>
int Find(const std::string& name, int kind, std::vector<Symbol>& symbols) {
    DkHandle* array = nullptr;
    int count = DkKernelSlot<S::FindSymbols>(S::kFindSymbols)(name.c_str(), kind, &array);
    return Collect(count, array, symbols);
}

}  // namespace

// The conversions differ only in the kind constant and the wrapping class, which must be changed
// together. This symbol keeps its own handle.
DkTypeNameSymbol DkSymbol::AsTypeNameSymbol() const {
    return DkTypeNameSymbol(AsKind(handle_, kDkTypeNameSymbol));
}
DkTypedefSymbol DkSymbol::AsTypedefSymbol() const { return DkTypedefSymbol(AsKind(handle_, kDkTypedefSymbol)); }
DkEnumTagSymbol DkSymbol::AsEnumTagSymbol() const { return DkEnumTagSymbol(AsKind(handle_, kDkEnumTagSymbol)); }
DkStructUnionTagSymbol DkSymbol::AsStructUnionTagSymbol() const {
    return DkStructUnionTagSymbol(AsKind(handle_, kDkStructUnionTagSymbol));
}
DkVariableSymbol DkSymbol::AsVariableSymbol() const { return DkVariableSymbol(AsKind(handle_, kDkVariableSymbol)); }
DkAsmVariableSymbol DkSymbol::AsAsmVariableSymbol() const {
    return DkAsmVariableSymbol(AsKind(handle_, kDkAsmVariableSymbol));
}
DkAsmLabelSymbol DkSymbol::AsAsmLabelSymbol() const { return DkAsmLabelSymbol(AsKind(handle_, kDkAsmLabelSymbol)); }
DkCVariableSymbol DkSymbol::AsCVariableSymbol() const {
    return DkCVariableSymbol(AsKind(handle_, kDkCVariableSymbol));
}
DkConstantSymbol DkSymbol::AsConstantSymbol() const { return DkConstantSymbol(AsKind(handle_, kDkConstantSymbol)); }
DkEnumSymbol DkSymbol::AsEnumSymbol() const { return DkEnumSymbol(AsKind(handle_, kDkEnumSymbol)); }
DkFunctionSymbol DkSymbol::AsFunctionSymbol() const { return DkFunctionSymbol(AsKind(handle_, kDkFunctionSymbol)); }
DkAsmConstantSymbol DkSymbol::AsAsmConstantSymbol() const {
    return DkAsmConstantSymbol(AsKind(handle_, kDkAsmConstantSymbol));
}

DkCType DkSymbol::GetType() const { return DkCType(DkKernelSlot<S::SymbolType>(S::kSymbolType)(handle_)); }
std::string DkSymbol::GetName() const { return DkTakeKernelText(DkKernelSlot<S::SymbolText>(S::kSymbolName)(handle_)); }
std::string DkSymbol::GetQualifiedName() const {
    return DkTakeKernelText(DkKernelSlot<S::SymbolText>(S::kSymbolQualifiedName)(handle_));
}
std::string DkSymbol::GetExtraText() const {
    return DkTakeKernelText(DkKernelSlot<S::SymbolText>(S::kSymbolExtraText)(handle_));
}
bool DkSymbol::GetFlag() const { return DkKernelSlot<S::SymbolToInt>(S::kSymbolFlag)(handle_) != 0; }

// The record is seeded from out, so the kernel sees the caller's present location, and it is
// copied back only on success.
bool DkSymbol::GetLocation(DkLocation& out, const DkContext& context) const {
    DkLocationRecord r = out.Record();
    if (!DkKernelSlot<S::SymbolLocation>(S::kSymbolLocation)(handle_, context.GetHandle(), &r)) return false;
    out = DkLocation(r);
    return true;
}

// Calls the virtual two-argument form, so an override of that form in a derived class also serves
// this one.
bool DkSymbol::GetLocation(DkLocation& out) const { return GetLocation(out, DkCurrentContext()); }

// A null out is allowed: the kernel then gets a null record pointer and only the yes or no counts.
bool DkSymbol::GetEnd(DkLocation* out) const {
    DkLocationRecord r{};
    bool ok = DkKernelSlot<S::SymbolEnd>(S::kSymbolEnd)(handle_, out ? &r : nullptr) != 0;
    if (ok && out) *out = DkLocation(r);
    return ok;
}

bool DkSymbol::IsGlobal() const { return DkKernelSlot<S::SymbolToInt>(S::kSymbolIsGlobal)(handle_) != 0; }

// Folds the kernel's answer to three values: 0 and 1 pass through, while 5 or -1 becomes 2.
int DkSymbol::GetScope() const {
    int scope = DkKernelSlot<S::SymbolToInt>(S::kSymbolScope)(handle_);
    return scope == 0 || scope == 1 ? scope : 2;
}

// The record is zeroed first and the slot's own result is not examined, so fields the kernel does
// not fill read as 0 or null.
DkSymbolInfoRecord DkSymbol::Info() const {
    DkSymbolInfoRecord r{};
    DkKernelSlot<S::SymbolInfo>(S::kSymbolInfo)(handle_, &r);
    return r;
}

// This getter and those below fetch the whole record for one field, so reading kind and line costs
// two kernel calls.
int DkSymbol::GetInfoKind() const { return Info().kind; }
std::string DkSymbol::GetInfoText() const {
    // A null text has to be caught here, because building a std::string from a null pointer is
    // undefined.
    const char* text = Info().text;
    return text ? text : "";
}
DkLocation DkSymbol::GetInfoStart() const { return DkLocation(Info().start); }
DkLocation DkSymbol::GetInfoEnd() const { return DkLocation(Info().end); }
uint16_t DkSymbol::GetInfoSize() const { return Info().size; }
uint16_t DkSymbol::GetInfoLine() const { return Info().line; }
uint16_t DkSymbol::GetInfoLevel() const { return Info().level; }
uint8_t DkSymbol::GetInfoBlock() const { return Info().block; }
uint8_t DkSymbol::GetInfoSpace() const { return Info().space; }
uint8_t DkSymbol::GetInfoOnStack() const { return Info().onStack; }
uint8_t DkSymbol::GetInfoRegisterBank() const { return Info().registerBank; }
uint64_t DkSymbol::GetInfoStackOffset() const { return Info().stackOffset; }

int16_t DkVariableSymbol::GetValue(DkValue& value, const DkContext& context) const {
    return ValueOf(handle_, value, context);
}
int16_t DkVariableSymbol::GetValue(DkValue& value) const { return GetValue(value, DkCurrentContext()); }

int16_t DkConstantSymbol::GetValue(DkValue& value, const DkContext& context) const {
    return ValueOf(handle_, value, context);
}
int16_t DkConstantSymbol::GetValue(DkValue& value) const { return GetValue(value, DkCurrentContext()); }

// --- look-ups and enumerations

DkSymbol DkLookupSymbol(const std::string& name, const DkContext& context) {
    return DkSymbol(Lookup(name, kDkAnySymbol, context));
}
DkSymbol DkLookupSymbol(const std::string& name) { return DkLookupSymbol(name, DkCurrentContext()); }

int DkGetAllSymbols(std::vector<DkSymbol>& symbols) { return All(kDkAnySymbol, symbols); }
int DkFindSymbols(const std::string& name, std::vector<DkSymbol>& symbols) {
    return Find(name, kDkAnySymbol, symbols);
}
// The count is dropped because it equals the size of the returned vector.
std::vector<DkSymbol> DkFindSymbols(const std::string& name) {
    std::vector<DkSymbol> symbols;
    DkFindSymbols(name, symbols);
    return symbols;
}

// Pastes Kind into the class, the function names and the constant. Enum, for example, gives
// DkLookupEnumSymbol, DkGetAllEnumSymbols and DkFindEnumSymbols, all working with DkEnumSymbol and
// kDkEnumSymbol, which keeps class and constant paired.
#define DK_SYMBOL_KIND_QUERIES(Kind)                                                                  \
    Dk##Kind##Symbol DkLookup##Kind##Symbol(const std::string& name, const DkContext& context) {      \
        return Dk##Kind##Symbol(Lookup(name, kDk##Kind##Symbol, context));                            \
    }                                                                                                 \
    Dk##Kind##Symbol DkLookup##Kind##Symbol(const std::string& name) {                                \
        return DkLookup##Kind##Symbol(name, DkCurrentContext());                                      \
    }                                                                                                 \
    int DkGetAll##Kind##Symbols(std::vector<Dk##Kind##Symbol>& symbols) {                             \
        return All(kDk##Kind##Symbol, symbols);                                                       \
    }                                                                                                 \
    int DkFind##Kind##Symbols(const std::string& name, std::vector<Dk##Kind##Symbol>& symbols) {      \
        return Find(name, kDk##Kind##Symbol, symbols);                                                \
    }
// Keep this list equal to the one in the header: a kind declared there but absent here compiles
// and then fails at link time once it is used.
DK_SYMBOL_KIND_QUERIES(TypeName)
DK_SYMBOL_KIND_QUERIES(Typedef)
DK_SYMBOL_KIND_QUERIES(EnumTag)
DK_SYMBOL_KIND_QUERIES(StructUnionTag)
DK_SYMBOL_KIND_QUERIES(Variable)
DK_SYMBOL_KIND_QUERIES(AsmVariable)
DK_SYMBOL_KIND_QUERIES(CVariable)
DK_SYMBOL_KIND_QUERIES(Constant)
DK_SYMBOL_KIND_QUERIES(Enum)
DK_SYMBOL_KIND_QUERIES(Function)
DK_SYMBOL_KIND_QUERIES(AsmLabel)
DK_SYMBOL_KIND_QUERIES(AsmConstant)
#undef DK_SYMBOL_KIND_QUERIES

std::vector<DkSymbol>& DkGetSymbolsAt(std::vector<DkSymbol>& symbols, const DkLocation& location) {
    // The kernel wants a pointer to a record, so it gets a local copy and the caller's location
    // stays unchanged.
    DkLocationRecord r = location.Record();
    DkHandle* array = nullptr;
    int count = DkKernelSlot<S::SymbolsAt>(S::kSymbolsAt)(&r, &array);
    Collect(count, array, symbols);
    return symbols;
}

// Unlike DkSymbol::GetLocation, this overwrites out even when the answer is false. With flag1 true
// and flag2 false the kernel receives 0 and 1.
bool DkGetScopeLocation(const DkLocation& from, bool flag1, bool flag2, DkLocation& out) {
    DkLocationRecord r = from.Record();
    DkLocationRecord o = out.Record();
    bool ok = DkKernelSlot<S::ScopeLocation>(S::kScopeLocation)(&r, flag1 ? 0 : 1, flag2 ? 0 : 1, &o) != 0;
    out = DkLocation(o);
    return ok;
}

// --- resolvers

DkSymbolResolver::DkSymbolResolver() {
    // The kernel gets this raw pointer, so the object must stay at its address until the
    // destructor unregisters. The pointer has the base type here, which matches the cast in
    // DkResolveSymbolEntry.
    DkKernelSlot<S::RegisterSymbolResolver>(S::kRegisterSymbolResolver)(DkPluginHandle(), this);
}

DkSymbolResolver::~DkSymbolResolver() { DkKernelSlot<S::UnregisterSymbolResolver>(S::kUnregisterSymbolResolver)(); }

// The resolver must be a live DkSymbolResolver, as it is cast and used without a check. A null
// name becomes an empty string and a null array gives no candidates. Resolve works on a local
// vector, so only its int result goes back to the caller.
int DkResolveSymbolEntry(void* resolver, const char* name, int count, DkHandle* symbols) {
    std::vector<DkSymbol> candidates;
    for (int i = 0; i < count && symbols; ++i) candidates.emplace_back(symbols[i]);
    return static_cast<DkSymbolResolver*>(resolver)->Resolve(name ? name : "", candidates);
}
