// The substitute kernel's values: what a value handle holds, the stores that
// remember values, symbol look-up in a context, reading and writing the
// target objects values stand for, and calls of the macro functions that
// modules registered (callback entry 19).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel_abi/dk_abi.h"
#include "platform/kernel/debug_file.h"

namespace vkernel {

// Where a value lives in the target.
struct KHome {
    int zone = 0;
    uint64_t address = 0;
    std::vector<uint64_t> registerBytes;  // IDATA addresses byte by byte, for register variables
    int bit = -1;                         // a single bit of the byte at address
};

struct KValue {
    enum class Kind { kEmpty, kInteger, kString, kLocation, kObject };
    Kind kind = Kind::kEmpty;
    int64_t integer = 0;
    std::string text;              // kString
    DkLocationRecord location{};   // kLocation: the address the value holds
    const KType* type = nullptr;   // target type (integers, pointers, objects, functions)
    std::vector<uint8_t> bytes;    // kObject: its bytes when read
    bool hasHome = false;          // an lvalue: assignments write the target
    KHome home;

    static KValue Integer(int64_t n, const KType* type = nullptr);
    static KValue String(const std::string& text);
    static KValue Location(int zone, uint64_t address, const KType* type = nullptr);
    // The same value detached from the target.
    KValue Rvalue() const;
};

// The low bits of raw as a 64-bit integer, sign-extended when signed.
int64_t Extend(uint64_t raw, int bits, bool isSigned);

// Reading and writing the objects values stand for; false with error set
// when the target does not answer.
bool LoadValue(const KType* type, const KHome& home, KValue& out, std::string& error);
bool StoreInteger(const KValue& lvalue, int64_t value, KValue& result, std::string& error);
bool SymbolValue(const KSymbol& symbol, KValue& out, std::string& error);
bool ValueTruth(const KValue& v);
bool ValuesEqual(const KValue& a, const KValue& b);
// Formats: 0 natural, 1 hexadecimal, 2 signed decimal, 3 unsigned decimal,
// 4 octal, 5 binary, 6 character, 7 decimal with hexadecimal; the extended
// format 8 shows a char array as a string. elementFormat applies to the
// elements of aggregates. quote puts strings between double quotes.
bool ValueText(const KValue& v, int format, int elementFormat, bool quote, std::string& out);
// "XDATA:0x0100", as the kernel shows a location.
std::string LocationText(int zone, uint64_t address);

// Symbols in a context: locals of the function at the context's PC first,
// then that module's statics, then globals, then anything of that name (a
// registered resolver picks among several).
bool SymbolIsKind(const KSymbol& symbol, int kind);
const KSymbol* LookupSymbol(const std::string& name, int kind, DkHandle context);
const KSymbol* FunctionOfContext(DkHandle context);

struct ResolverRegistration {
    uint32_t plugin = 0;
    void* resolver = nullptr;
};
ResolverRegistration& SymbolResolver();

class ValueSpace {
public:
    static ValueSpace& Instance();
    void Reset();

    DkHandle NewValue(const KValue& value = KValue());
    // The value behind a live handle; null for anything else.
    const KValue* Get(DkHandle handle);
    bool Set(DkHandle handle, const KValue& value);
    void Release(DkHandle handle);
    int LiveValues() const { return static_cast<int>(cells_.size()); }
    int BadReleases() const { return badReleases_; }

    DkHandle NewStore();
    void FreeStore(DkHandle store);
    // A value bound to the store: reading it reads the store, assigning to
    // it fills the store.
    DkHandle StoreValue(DkHandle store);

    // Macro calls: a result handed through slot 136 under the call id.
    int BeginCall();
    bool HandResult(int callId, const KValue& value);
    bool EndCall(int callId, KValue& result);

private:
    struct Cell {
        KValue value;
        std::shared_ptr<KValue> store;
    };
    std::map<uintptr_t, std::unique_ptr<Cell>> cells_;
    std::map<uintptr_t, std::shared_ptr<KValue>> stores_;
    std::map<int, std::pair<bool, KValue>> calls_;
    int nextCall_ = 1;
    int badReleases_ = 0;
};

struct MacroCallResult {
    int status = -1;
    bool handed = false;  // the module handed a result through slot 136
    KValue result;
    std::string error;  // why the kernel did not call, or the call failed
};

// Calls a macro function a module registered, with typed arguments, as the
// kernel's macro language does.
MacroCallResult CallMacro(const std::string& name, const std::vector<KValue>& args);
// Asks every registered module to register its macro functions (entry 17).
void RegisterModuleMacros();

}  // namespace vkernel
