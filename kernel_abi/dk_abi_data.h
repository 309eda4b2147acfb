// Kernel-table slots of the data services: symbol resolvers, the macro
// language, types, symbols, values, value stores and expressions. Both the
// kernel and this module include this header; like dk_abi.h it is a binary
// contract. Texts answered as char* are the kernel's and are freed through
// slot 20 unless said otherwise.
#pragma once

#include <cstdint>

#include "kernel_abi/dk_abi_location.h"

extern "C" {

// Slot 118: what the kernel knows about a symbol beyond its name and type
// (64 bytes in the 32-bit build).
struct DkSymbolInfoRecord {
    int32_t kind;
    const char* text;  // the kernel's, not freed: the symbol's source file
    DkLocationRecord start;
    DkLocationRecord end;
    // The 16-bit fields cap at 65535. In the 32-bit build this one sits at offset 40: 4 bytes of
    // kind, 4 of text pointer and two 16-byte locations come before it.
    uint16_t size;   // bytes of storage
    uint16_t line;   // first source line, 0 when unknown
    uint16_t level;  // scope nesting level
    uint8_t block;
    uint8_t space;  // the debug file's address-space letter
    // Holds offsets 48 to 53 of the 32-bit build, so that onStack falls on 54, registerBank on 55
    // and stackOffset on 56, which ends the record at 64 bytes. Removing or resizing it moves the
    // fields behind it.
    uint8_t reserved[6];
    uint8_t onStack;
    uint8_t registerBank;
    uint64_t stackOffset;
};

// Slot 56: one macro function as the kernel lists it; texts are the kernel's
// and stay valid until the macro table changes.
struct DkMacroInfoRecord {
    int32_t kind;  // 0 system macro of a module, 2 built-in of the kernel
    // Registering or unregistering a macro changes the table, so code that does either while it
    // walks the list has to copy these texts first.
    const char* name;
    const char* parameters;
    const char* module;
};

}  // extern "C"

// Holds only constants and function types, because the kernel table inherits from it and must
// consist of its slots and nothing else. A data member or a virtual function here would add to
// that table's size and break its size assertion. A name that also exists in DkUserSlots or
// DkRunSlots would become ambiguous when reached through the table type.
struct DkDataSlots {
    // The enum is unscoped, so its constants convert to the int that DkSlot takes:
    // DkSlot<DkKernelFunctions_1::TypeToInt>(table, DkKernelFunctions_1::kTypeSize) reads
    // slot[85]. The numbers are array indexes agreed with the kernel, so an entry cannot be
    // renumbered on one side alone.
    enum : int {
        kRegisterSymbolResolver = 17,
        kUnregisterSymbolResolver = 18,

        kCheckMacroText = 50,
        kRunMacroText = 51,
        kMacroLanguage52 = 52,
        kMacroLanguage53 = 53,
        kMacroName = 54,
        kMacroLanguage55 = 55,
        kMacroInfo = 56,
        kRegisterMacro = 57,
        kUnregisterMacro = 58,

        kTypeAsKind = 81,
        kTypeName = 82,
        kHostTypeName = 83,
        kPointerTo = 84,
        kTypeSize = 85,
        kScalarBits = 86,
        kScalarClass = 87,
        kPointerTarget = 88,
        kPointerAddressType = 89,
        kArrayElement = 90,
        kArrayCount = 91,
        kStructureTag = 92,
        kMemberCount = 93,
        kMemberType = 94,
        kMemberName = 95,
        kMemberOffset = 96,
        kFunctionReturn = 97,
        kParameterCount = 98,
        kParameterType = 99,
        kHostTypeAsKind = 100,
        kNewTypeInfo = 101,
        kReleaseTypeInfo = 102,
        kNewTypeLayout = 103,
        kLayoutSize = 104,
        kReleaseTypeLayout = 105,
        kLayoutAlignment = 106,
        kLayoutMembers = 107,
        kCopyTypeLayout = 108,

        kGetSymbolAsKind = 109,
        kSymbolName = 110,
        kSymbolQualifiedName = 111,
        kSymbolExtraText = 112,
        kSymbolFlag = 113,
        kSymbolType = 114,
        kSymbolLocation = 115,
        kSymbolValue = 116,
        kSymbolEnd = 117,
        kSymbolInfo = 118,
        kSymbolIsGlobal = 119,
        kSymbolScope = 120,
        kLookupSymbol = 121,
        kAllSymbols = 122,
        kFindSymbols = 123,
        kSymbolsAt = 124,
        kScopeLocation = 125,
        kFreeSymbolArray = 126,

        kNewValue = 127,
        kReleaseValue = 128,
        kValueType = 129,
        kValueIsTrue = 130,
        kValueHasContent = 131,
        kValueHome = 132,
        kValueShortText = 133,
        kAssignValue = 134,
        kValuesEqual = 135,
        kHandMacroResult = 136,
        kValueToInt64 = 137,
        kValueToLocation = 138,
        kValueElement = 139,
        kValueDereference = 140,
        kValueMember = 141,
        kValueText = 142,
        kValueTextExtended = 143,
        kSetLocationValue = 144,
        kSetIntegerValue = 145,
        kSetStringValue = 146,
        kStoreValue = 147,
        kNewValueStore = 148,
        kFreeValueStore = 149,
        kParseTypeName = 150,
        kValueAtLocation = 151,
        kCastValue = 152,
        kCombineValues = 153,
        kCombineInteger = 154,
        kFreeExpression = 155,
        kCompileExpression = 156,
        kEvaluateExpression = 157,
        kCheckExpression = 158,
    };

    // Size of the caller's buffer for slot 133, terminating zero included.
    static constexpr int kShortTextSize = 256;
    // Size of the error buffers of slots 50, 156 and 157.
    static constexpr int kErrorTextSize = 512;

    // The resolver pointer comes back as the first argument of the ResolveSymbol callback, so the
    // object has to live until it is unregistered.
    typedef int (*RegisterSymbolResolver)(uint32_t pluginHandle, void* resolver);
    typedef void (*UnregisterSymbolResolver)();

    typedef int (*CheckMacroText)(const char* text, uint8_t flag, char* error, int size);
    typedef int (*RunMacroText)(const char* text);
    // This text follows the slot 20 rule, while the texts slot 56 writes into its record stay with
    // the kernel and must not be freed.
    typedef char* (*MacroName)(int index);
    typedef int (*MacroInfo)(int index, DkMacroInfoRecord* out);
    // The row is handed back unchanged to callback entry 19.
    typedef int (*RegisterMacro)(uint32_t pluginHandle, const char* name, const char* parameters, int argumentCount,
                                 const void* row);
    // The name is the key here; neither the row nor the plugin handle is passed.
    typedef int (*UnregisterMacro)(const char* name);

    typedef DkHandle (*TypeAsKind)(DkHandle type, int kind);  // 81, 100
    typedef char* (*TypeName)(DkHandle type, uint8_t flag);   // 82, 83
    // One type serves five slots, so the slot number alone decides the direction: 84 goes from a
    // type to a pointer to it, 88 from a pointer to its target. DkSlot casts without a check, and
    // a wrong number still compiles.
    typedef DkHandle (*TypeToType)(DkHandle type);            // 84, 88, 89, 90, 97
    typedef int (*TypeToInt)(DkHandle type);                  // 85, 86, 87, 91, 93, 98
    typedef char* (*TypeToText)(DkHandle type);               // 92
    typedef DkHandle (*TypeIndexToType)(DkHandle type, int index);  // 94, 99
    typedef char* (*TypeIndexToText)(DkHandle type, int index);     // 95
    typedef int (*TypeIndexToInt)(DkHandle type, int index);        // 96
    typedef DkHandle (*NewTypeObject)(DkHandle type);               // 101, 103
    // Type infos and type layouts share this signature but not their release slot: an object from
    // 101 goes to 102, a layout from 103 or 108 to 105.
    typedef void (*ReleaseTypeObject)(DkHandle object);             // 102, 105
    typedef int (*TypeObjectToInt)(DkHandle object);                // 104, 106, 107
    typedef DkHandle (*CopyTypeObject)(DkHandle object);            // 108
    typedef DkHandle (*ParseTypeName)(const char* name, DkHandle context);

    typedef DkHandle (*GetSymbolAsKind)(DkHandle symbol, int kind);
    typedef char* (*SymbolText)(DkHandle symbol);  // 110, 111, 112
    typedef int (*SymbolToInt)(DkHandle symbol);   // 113, 119, 120
    typedef DkHandle (*SymbolType)(DkHandle symbol);
    typedef int (*SymbolLocation)(DkHandle symbol, DkHandle context, DkLocationRecord* out);
    // The value is passed as a plain handle, not as a pointer to one, so the kernel cannot hand
    // out a new value here. The caller makes one through slot 127 first and releases it through
    // 128.
    typedef int (*SymbolValue)(DkHandle symbol, DkHandle context, DkHandle value);
    typedef int (*SymbolEnd)(DkHandle symbol, DkLocationRecord* out);
    typedef int (*SymbolInfo)(DkHandle symbol, DkSymbolInfoRecord* out);
    typedef DkHandle (*LookupSymbol)(const char* name, int kind, DkHandle context);
    // The kernel allocates the array and writes its address through the second pointer level; like
    // those of slots 123 and 124 it goes back through slot 126.
    typedef int (*AllSymbols)(int kind, DkHandle** array);
    typedef int (*FindSymbols)(const char* name, int kind, DkHandle** array);
    typedef int (*SymbolsAt)(const DkLocationRecord* location, DkHandle** array);
    typedef int (*ScopeLocation)(const DkLocationRecord* location, uint8_t a, uint8_t b, DkLocationRecord* out);
    typedef void (*FreeSymbolArray)(DkHandle* array);

    typedef DkHandle (*NewValue)();
    typedef void (*ReleaseValue)(DkHandle value);
    typedef void (*ValueType)(DkHandle value, DkHandle* targetType, DkHandle* hostType);
    typedef int (*ValueToInt)(DkHandle value);  // 130, 131
    typedef int (*ValueHome)(DkHandle value, DkLocationRecord* out);
    // No size is passed, so the kernel cannot adapt to a smaller buffer. With 256 bytes there is
    // room for 255 characters and the terminating zero.
    typedef char* (*ValueShortText)(DkHandle value, char* buffer);  // the caller's buffer, kShortTextSize
    // Slot 134 assigns and slot 135 compares through the same signature, so a mixed-up slot number
    // changes a value where a test was meant.
    typedef int (*ValuePair)(DkHandle value, DkHandle other, DkHandle context);  // 134, 135
    // The callId is the one the kernel passed to the CallMacroFunction callback; it ties the
    // result to that call, since the callback itself returns only a status.
    typedef int (*HandMacroResult)(int callId, DkHandle value);
    typedef int (*ValueToInt64)(DkHandle value, int64_t* out);
    typedef int (*ValueToLocation)(DkHandle value, DkLocationRecord* out);
    // The out handle must already name a value, because the kernel gets the handle itself and not
    // its address.
    typedef int (*ValueIndexed)(DkHandle value, int index, DkHandle out, DkHandle context);  // 139, 141
    typedef int (*ValueDereference)(DkHandle value, DkHandle out, DkHandle context);
    typedef int (*ValueText)(DkHandle value, uint8_t format, uint8_t flag, DkHandle context, char** text);
    typedef int (*ValueTextExtended)(DkHandle value, uint8_t format, uint8_t elementFormat, uint8_t flag,
                                     DkHandle context, char** text);
    typedef int (*SetWords)(DkHandle value, uint32_t a, uint32_t b);  // 144, 145
    typedef int (*SetStringValue)(DkHandle value, const char* text);
    typedef DkHandle (*StoreValue)(DkHandle store);
    typedef DkHandle (*NewValueStore)();
    typedef void (*FreeValueStore)(DkHandle store);
    typedef int (*ValueAtLocation)(const DkLocationRecord* location, DkHandle type, DkHandle out);
    typedef int (*CastValue)(DkHandle value, DkHandle type, DkHandle out);
    // Unlike slot 152 there is no out handle, so the result can only land in a value passed in.
    // Copy an operand first if it is still needed.
    typedef int (*CombineValues)(DkHandle value, DkHandle other, uint8_t op, DkHandle context);
    // A 64-bit operand travels as two halves: 0x100000002 is passed as low 2 and high 1, and -1 as
    // 0xFFFFFFFF in both.
    typedef int (*CombineInteger)(DkHandle value, uint8_t op, uint32_t low, uint32_t high, DkHandle context);
    typedef void (*FreeExpression)(DkHandle expression);
    // Here the kernel does create the object and writes its handle through the pointer. The order
    // is compile (156), evaluate (157) as needed, then free (155).
    typedef int (*CompileExpression)(const char* text, DkHandle* expression, DkHandle context, uint8_t flag,
                                     char* error, int size);
    // Takes the handle from slot 156 and an existing value for the result. The error buffer is the
    // caller's, with kErrorTextSize, 512, passed as size.
    typedef int (*EvaluateExpression)(DkHandle expression, DkHandle value, DkHandle context, int flags, char* error,
                                      int size);
    // Answers without a handle or an error text, so it leaves nothing to free.
    typedef int (*CheckExpression)(const char* text, uint8_t flag);
};

// Kind numbers of symbols (slots 109, 121, 122, 123); 0 stands for any kind.
enum DkSymbolKind : int {
    // As a filter, 0 leaves the kind open, while 10 asks slots 121 to 123 for functions only.
    kDkAnySymbol = 0,
    kDkTypeNameSymbol = 1,
    kDkTypedefSymbol = 2,
    kDkEnumTagSymbol = 3,
    kDkStructUnionTagSymbol = 4,
    kDkVariableSymbol = 5,
    kDkAsmVariableSymbol = 6,
    kDkCVariableSymbol = 7,
    kDkConstantSymbol = 8,
    kDkEnumSymbol = 9,
    // Symbol and type kinds are separate number ranges that both travel as plain int: 10 is a
    // function among symbols but kDkStructureType among types, where a function is 13. The
    // compiler does not catch a constant from the wrong enum.
    kDkFunctionSymbol = 10,
    kDkAsmLabelSymbol = 11,
    kDkAsmConstantSymbol = 12,
};

// Kind numbers of types (slots 81 and 100).
enum DkTypeKind : int {
    // Type kinds start at 1; there is no entry for any kind as symbols have.
    kDkDataType = 1,
    kDkScalarType = 2,
    kDkIntegerType = 3,
    kDkEnumType = 4,
    kDkFloatType = 5,
    kDkTargetType = 6,
    kDkPointerType = 7,
    kDkAggregateType = 8,
    kDkArrayType = 9,
    kDkStructureType = 10,
    kDkStructType = 11,
    kDkUnionType = 12,
    kDkFunctionType = 13,
    kDkVoidType = 14,
    kDkHostStringType = 15,
    kDkHostFunctionType = 16,
    kDkHostPointerType = 17,
    kDkHostFileType = 18,
};
