// Symbols of the loaded application as the kernel knows them. A symbol value
// holds one kernel handle and asks the kernel for everything else; handles
// belong to the kernel, so copies and destruction make no kernel call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel_abi/dk_abi_data.h"
#include "kernel_client/dk_context.h"
#include "kernel_client/dk_location.h"
#include "kernel_client/dk_type.h"
#include "kernel_client/dk_value.h"

// Declared ahead because DkSymbol's conversions return these classes by value while each of them
// derives from DkSymbol. Incomplete return types are fine in declarations; the bodies are in
// dk_symbol.cpp, where all the classes are complete.
class DkTypeNameSymbol;
class DkTypedefSymbol;
class DkEnumTagSymbol;
class DkStructUnionTagSymbol;
class DkVariableSymbol;
class DkAsmVariableSymbol;
class DkAsmLabelSymbol;
class DkCVariableSymbol;
class DkConstantSymbol;
class DkEnumSymbol;
class DkFunctionSymbol;
class DkAsmConstantSymbol;

// The handle is the only state in the whole family, and derived classes add just a static kind and
// some methods. Copying a derived symbol into a plain DkSymbol therefore keeps the full identity
// and loses only the derived interface.
class DkSymbol {
public:
    // Explicit, so a raw handle never turns into a symbol unnoticed. The default null handle
    // stands for no symbol.
    explicit DkSymbol(DkHandle handle = nullptr) : handle_(handle) {}
    DkSymbol(const DkSymbol& other) = default;
    DkSymbol& operator=(const DkSymbol& other) = default;
    virtual ~DkSymbol() = default;

    // The same symbol viewed as one kind; a null handle when it is not.
    virtual DkTypeNameSymbol AsTypeNameSymbol() const;
    // These conversions ask the kernel and are not C++ casts: even a DkTypedefSymbol makes the
    // query again when asked for its own kind.
    virtual DkTypedefSymbol AsTypedefSymbol() const;
    virtual DkEnumTagSymbol AsEnumTagSymbol() const;
    virtual DkStructUnionTagSymbol AsStructUnionTagSymbol() const;
    virtual DkVariableSymbol AsVariableSymbol() const;
    virtual DkAsmVariableSymbol AsAsmVariableSymbol() const;
    virtual DkAsmLabelSymbol AsAsmLabelSymbol() const;
    virtual DkCVariableSymbol AsCVariableSymbol() const;
    virtual DkConstantSymbol AsConstantSymbol() const;
    virtual DkEnumSymbol AsEnumSymbol() const;
    virtual DkFunctionSymbol AsFunctionSymbol() const;
    virtual DkAsmConstantSymbol AsAsmConstantSymbol() const;
    virtual DkCType GetType() const;
    virtual std::string GetName() const;
    virtual std::string GetQualifiedName() const;
    // The handle is borrowed, so the caller must not release it. Testing it for null is how to
    // tell whether a look-up or a conversion succeeded.
    virtual DkHandle GetHandle() const { return handle_; }
    // out is written only on true.
    virtual bool GetLocation(DkLocation& out, const DkContext& context) const;
    // Uses the current context. A derived class that overrides only one of the two overloads hides
    // the other from callers using the derived type.
    virtual bool GetLocation(DkLocation& out) const;
    virtual std::string GetExtraText() const;
    virtual bool GetFlag() const;

    // Further kernel queries (slots 117 to 120); no caller in this driver.
    bool GetEnd(DkLocation* out) const;
    bool IsGlobal() const;
    int GetScope() const;  // 0, 1, or 2 for any other answer
    // Fields of the kernel's information record, each asked afresh.
    int GetInfoKind() const;
    // Empty when the kernel's record has no text.
    std::string GetInfoText() const;
    DkLocation GetInfoStart() const;
    DkLocation GetInfoEnd() const;
    uint16_t GetInfoSize() const;
    uint16_t GetInfoLine() const;
    uint16_t GetInfoLevel() const;
    uint8_t GetInfoBlock() const;
    uint8_t GetInfoSpace() const;
    uint8_t GetInfoOnStack() const;
    uint8_t GetInfoRegisterBank() const;
    // Zero can mean a real offset of 0 or a record the kernel did not fill, since the record
    // starts zeroed.
    uint64_t GetInfoStackOffset() const;

    // Compares handles and nothing else, so two null symbols are equal, and so are a
    // DkVariableSymbol and a DkSymbol holding the same handle.
    bool operator==(const DkSymbol& other) const { return handle_ == other.handle_; }
    bool operator!=(const DkSymbol& other) const { return handle_ != other.handle_; }
    // Orders by handle value, which suits sorted containers but has nothing to do with names, and
    // the order may differ from run to run.
    bool operator<(const DkSymbol& other) const { return handle_ < other.handle_; }

protected:
    // The methods pass this on without testing for null, so check a look-up's result before asking
    // it for more.
    DkHandle handle_;

private:
    // Fetches a fresh record on each call; nothing is cached in the symbol.
    DkSymbolInfoRecord Info() const;
};

// Adds no state or methods: the class only puts the kind into the static type. As with its
// siblings, constructing it from a handle does not check the kind; AsTypeNameSymbol does, through
// the kernel.
class DkTypeNameSymbol : public DkSymbol {
public:
    explicit DkTypeNameSymbol(DkHandle handle = nullptr) : DkSymbol(handle) {}
    DkTypeNameSymbol(const DkTypeNameSymbol& other) = default;
    DkTypeNameSymbol& operator=(const DkTypeNameSymbol& other) = default;
    ~DkTypeNameSymbol() override = default;
};

class DkTypedefSymbol : public DkSymbol {
public:
    explicit DkTypedefSymbol(DkHandle handle = nullptr) : DkSymbol(handle) {}
    DkTypedefSymbol(const DkTypedefSymbol& other) = default;
    DkTypedefSymbol& operator=(const DkTypedefSymbol& other) = default;
    ~DkTypedefSymbol() override = default;
};

class DkEnumTagSymbol : public DkSymbol {
public:
    explicit DkEnumTagSymbol(DkHandle handle = nullptr) : DkSymbol(handle) {}
    DkEnumTagSymbol(const DkEnumTagSymbol& other) = default;
    DkEnumTagSymbol& operator=(const DkEnumTagSymbol& other) = default;
    ~DkEnumTagSymbol() override = default;
};

class DkStructUnionTagSymbol : public DkSymbol {
public:
    explicit DkStructUnionTagSymbol(DkHandle handle = nullptr) : DkSymbol(handle) {}
    DkStructUnionTagSymbol(const DkStructUnionTagSymbol& other) = default;
    DkStructUnionTagSymbol& operator=(const DkStructUnionTagSymbol& other) = default;
    ~DkStructUnionTagSymbol() override = default;
};

// Base of the symbols whose value is read as a variable's: assembler variables, C variables and
// assembler labels inherit both GetValue forms.
class DkVariableSymbol : public DkSymbol {
public:
    explicit DkVariableSymbol(DkHandle handle = nullptr) : DkSymbol(handle) {}
    DkVariableSymbol(const DkVariableSymbol& other) = default;
    DkVariableSymbol& operator=(const DkVariableSymbol& other) = default;
    ~DkVariableSymbol() override = default;
    // The value is written through the DkValue's handle, and the return is the kernel's status, so
    // check for 0 before using value.
    virtual int16_t GetValue(DkValue& value, const DkContext& context) const;
    // Forwards to the virtual form above with the current context, so overriding that one is
    // enough to change both.
    virtual int16_t GetValue(DkValue& value) const;
};

class DkAsmVariableSymbol : public DkVariableSymbol {
public:
    explicit DkAsmVariableSymbol(DkHandle handle = nullptr) : DkVariableSymbol(handle) {}
    DkAsmVariableSymbol(const DkAsmVariableSymbol& other) = default;
    DkAsmVariableSymbol& operator=(const DkAsmVariableSymbol& other) = default;
    ~DkAsmVariableSymbol() override = default;
};

class DkCVariableSymbol : public DkVariableSymbol {
public:
    explicit DkCVariableSymbol(DkHandle handle = nullptr) : DkVariableSymbol(handle) {}
    DkCVariableSymbol(const DkCVariableSymbol& other) = default;
    DkCVariableSymbol& operator=(const DkCVariableSymbol& other) = default;
    ~DkCVariableSymbol() override = default;
};

// Derives from the variable class and so has GetValue, yet it has its own kind constant for
// look-ups and enumerations.
class DkAsmLabelSymbol : public DkVariableSymbol {
public:
    explicit DkAsmLabelSymbol(DkHandle handle = nullptr) : DkVariableSymbol(handle) {}
    DkAsmLabelSymbol(const DkAsmLabelSymbol& other) = default;
    DkAsmLabelSymbol& operator=(const DkAsmLabelSymbol& other) = default;
    ~DkAsmLabelSymbol() override = default;
};

// Has the same GetValue pair as DkVariableSymbol but no common base for it, so code that reads
// either kind needs two paths or a template.
class DkConstantSymbol : public DkSymbol {
public:
    explicit DkConstantSymbol(DkHandle handle = nullptr) : DkSymbol(handle) {}
    DkConstantSymbol(const DkConstantSymbol& other) = default;
    DkConstantSymbol& operator=(const DkConstantSymbol& other) = default;
    ~DkConstantSymbol() override = default;
    virtual int16_t GetValue(DkValue& value, const DkContext& context) const;
    virtual int16_t GetValue(DkValue& value) const;
};

// An enumerator is a constant here, so its value is read through the inherited GetValue.
class DkEnumSymbol : public DkConstantSymbol {
public:
    explicit DkEnumSymbol(DkHandle handle = nullptr) : DkConstantSymbol(handle) {}
    DkEnumSymbol(const DkEnumSymbol& other) = default;
    DkEnumSymbol& operator=(const DkEnumSymbol& other) = default;
    ~DkEnumSymbol() override = default;
};

// A function counts as a constant, with its value read the same way. The implicit conversion below
// accepts any DkConstantSymbol, a DkEnumSymbol included, without asking the kernel about the kind;
// AsFunctionSymbol is the checked route.
class DkFunctionSymbol : public DkConstantSymbol {
public:
    explicit DkFunctionSymbol(DkHandle handle = nullptr) : DkConstantSymbol(handle) {}
    DkFunctionSymbol(const DkFunctionSymbol& other) = default;
    DkFunctionSymbol& operator=(const DkFunctionSymbol& other) = default;
    // Converts implicitly, keeping the handle.
    DkFunctionSymbol(const DkConstantSymbol& other) : DkConstantSymbol(other.GetHandle()) {}
    ~DkFunctionSymbol() override = default;
};

class DkAsmConstantSymbol : public DkConstantSymbol {
public:
    explicit DkAsmConstantSymbol(DkHandle handle = nullptr) : DkConstantSymbol(handle) {}
    DkAsmConstantSymbol(const DkAsmConstantSymbol& other) = default;
    DkAsmConstantSymbol& operator=(const DkAsmConstantSymbol& other) = default;
    ~DkAsmConstantSymbol() override = default;
};

// Look-up by name in a context (the current one when none is given); a null
// handle when the kernel finds nothing.
DkSymbol DkLookupSymbol(const std::string& name, const DkContext& context);
DkSymbol DkLookupSymbol(const std::string& name);

// Enumerations: the vector holds only the symbols found; the count is
// answered.
int DkGetAllSymbols(std::vector<DkSymbol>& symbols);
// Earlier contents of symbols are discarded, even when nothing is found.
int DkFindSymbols(const std::string& name, std::vector<DkSymbol>& symbols);
std::vector<DkSymbol> DkFindSymbols(const std::string& name);

// Declares four functions for each kind. The macro is undefined again after the list because
// dk_symbol.cpp defines one of the same name with bodies.
#define DK_SYMBOL_KIND_QUERIES(Kind)                                                        \
    Dk##Kind##Symbol DkLookup##Kind##Symbol(const std::string& name, const DkContext& context); \
    Dk##Kind##Symbol DkLookup##Kind##Symbol(const std::string& name);                        \
    int DkGetAll##Kind##Symbols(std::vector<Dk##Kind##Symbol>& symbols);                     \
    int DkFind##Kind##Symbols(const std::string& name, std::vector<Dk##Kind##Symbol>& symbols);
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

std::vector<DkSymbol>& DkGetSymbolsAt(std::vector<DkSymbol>& symbols, const DkLocation& location);

// The location of the scope around from; both flags reach the kernel
// negated. out is meaningful only on true.
bool DkGetScopeLocation(const DkLocation& from, bool flag1, bool flag2, DkLocation& out);

// Resolves names for the kernel while it lives (callback entry 6).
class DkSymbolResolver {
public:
    // Registers with the kernel at once, and the destructor undoes it, so the object's lifetime is
    // the span of registration.
    DkSymbolResolver();
    virtual ~DkSymbolResolver();
    // A copy would never have been registered, yet its destructor would still unregister, ending
    // the service while the original lives.
    DkSymbolResolver(const DkSymbolResolver&) = delete;
    DkSymbolResolver& operator=(const DkSymbolResolver&) = delete;
    // Called through DkResolveSymbolEntry with the kernel's candidates. The name is empty when the
    // kernel passes none, and the int is returned to the kernel unchanged.
    virtual int Resolve(const std::string& name, std::vector<DkSymbol>& symbols) = 0;
};

// Callback-table entry 6.
int DkResolveSymbolEntry(void* resolver, const char* name, int count, DkHandle* symbols);
