// Records and function tables shared between the host debugger kernel and this
// module. Both sides include this header; layouts here are a binary contract.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The kernel's location record: {int zone; 4 bytes not read; u64 address}.
struct DkLocationRecord {
    int32_t zone;
    // The 64-bit address needs 8-byte alignment, so these 4 bytes would exist as padding anyway.
    // Because they are a named field, a braced initialiser has to list three values: zone, unused,
    // address.
    uint32_t unused;
    uint64_t address;
};
// A changed field type or order stops the build here instead of shifting what the other side
// reads.
static_assert(sizeof(DkLocationRecord) == 16, "location record is 16 bytes");
static_assert(offsetof(DkLocationRecord, address) == 8, "address sits after 8 bytes");

// Opaque pointer-sized handles.
typedef void* DkHandle;

// The host's break record handed to driver-table entry 7.
struct DkHostBreakRecord {
    // With 8-byte pointers the location fills bytes 0 to 15, access sits at 16, text at 24 after 4
    // bytes of padding, and trailing at 32, for 40 bytes in all. A field put in the middle moves
    // everything behind it.
    DkLocationRecord location;
    int32_t access;  // 0 fetch, 1 read, 2 write
    const char* text;
    int32_t trailing;
};

// GetDescription returns this by value, so its size and field types also decide how the platform's
// calling convention passes it back. Adding a field can change the call itself, not just the
// layout.
struct DkModuleDescription {
    const char* text;
    intptr_t reserved;
};

// ---------------------------------------------------------------------------
// Kernel function table: an array of untyped function pointers; every caller
// casts a slot to the signature that slot has.
// ---------------------------------------------------------------------------
enum { kDkKernelSlotCount = 309 };

// Declared early because the RegisterModule signature below needs a pointer to it before the full
// definition.
struct DkModuleCallbacks;

// The table is used by position: a caller pairs a slot number with the typedef for that slot and
// goes through DkSlot. For instance, DkSlot<GetMajorVersion>(table, kGetMajorVersion) reads
// slot[0] and yields a function taking nothing and returning uint32_t.
struct DkKernelFunctions_1 {
    // A function pointer may be stored as another function pointer type, but calling it through
    // the wrong one is undefined behaviour. A slot must therefore be cast back to its real
    // signature before the call.
    typedef void (*Slot)();
    Slot slot[kDkKernelSlotCount];

    // These are array positions fixed by the contract, so they must not be renumbered or packed
    // together. The gaps are slots this enum does not name, and a new value must stay below
    // kDkKernelSlotCount.
    enum SlotNumber : int {
        kGetMajorVersion = 0,
        kGetMinorVersion = 1,
        kStartKernel = 2,
        kShutDownKernel = 6,
        kRegisterModule = 7,
        kRegisterAliasResolver = 11,
        kUnregisterAliasResolver = 12,
        kRegisterPathExpander = 13,
        kUnregisterPathExpander = 14,
        kPostEvent = 19,
        kFreeText = 20,
        kGetNamedValueText = 37,
        kTranslateLocation = 71,
        kPrintMessage = 220,
    };

    // The compiler cannot check that a typedef belongs to the slot number it is used with; a wrong
    // pair still builds and then passes the wrong arguments.
    typedef uint32_t (*GetMajorVersion)();
    typedef uint32_t (*GetMinorVersion)();
    typedef int (*StartKernel)();
    typedef void (*ShutDownKernel)();
    typedef int (*RegisterModule)(const DkModuleCallbacks* callbacks, uint32_t* pluginHandle);
    typedef void (*PostEvent)(int event);
    typedef void (*FreeText)(char* text);
    typedef char* (*GetNamedValueText)(const char* name);
    typedef void (*PrintMessage)(int severity, const char* text);
};


// ---------------------------------------------------------------------------
// This module's callback table, version 1.2: 45 entries in this order.
// Object pointers are those the module registered with the kernel earlier.
// ---------------------------------------------------------------------------
struct DkModuleCallbacks {
    // Entry numbers used elsewhere count from 0 at this line: ResolveAlias is 3, LogMessage is 16
    // and TaskCommand is 44. An entry inserted or moved changes the number of those after it, and
    // the kernel would call the wrong function.
    uint32_t (*GetMajorVersion)();
    uint32_t (*GetMinorVersion)();
    DkModuleDescription (*GetDescription)();
    // No size comes with out, so the entry itself must know how much the buffer holds.
    // BreakpointGetDescription, entry 39, is given a length instead.
    uint8_t (*ResolveAlias)(void* resolver, const char* text, char* out);
    uint8_t (*ExpandPath)(void* expander, const char* text, char* out);
    uint8_t (*ExpandPathWithExtra)(void* expander, const char* text, const char* extra, char* out);
    int (*ResolveSymbol)(void* resolver, const char* name, int count, DkHandle* symbols);
    void (*NotifyEvent)(int event);
    int (*ExecutorBreakpointHit)(void* executor);
    int (*ExecutorStop)(void* executor);
    int (*ExecutorEvent)(void* executor);
    // An int16_t result in this table is a status, answered with -1 by the containing table when
    // the entry throws. A uint8_t result is a yes or no, answered with 0 in that case.
    int16_t (*RemapperReadMemory)(void* remapper, const DkLocationRecord* location, uint32_t a, uint32_t b, uint32_t c);
    int16_t (*RemapperWriteMemory)(void* remapper, const DkLocationRecord* location, uint32_t a, uint32_t b, uint32_t c);
    int16_t (*RemapperGetLocation)(void* remapper, DkLocationRecord* location);
    int16_t (*RemapperSetLocation)(void* remapper, const DkLocationRecord* location);
    uint8_t (*RemapperIsValid)(void* remapper);
    void (*LogMessage)(int severity, const char* text);
    void (*RegisterMacroFunctions)();
    void (*UnregisterMacroFunctions)();
    int16_t (*CallMacroFunction)(int argc, DkHandle* values, int entry, int callId);
    int16_t (*TaskGetList)(int* count, int** tasks);
    void (*FreeArray)(int* array);
    void (*TaskGetName)(int task, char* out);
    int (*TaskGetCurrent)();
    uint8_t (*TaskIsCurrent)(int task);
    void (*CategoryGetName)(void* provider, char* out);
    void (*CategoryGetDescription)(void* provider, char* out);
    uint8_t (*CategorySupportsKind)(void* provider, uint32_t kind);
    DkHandle (*CategoryCreateBreakpointAt)(void* provider, DkHandle ule, uint32_t kind);
    DkHandle (*CategoryCreateBreakpoint)(void* provider);
    uint8_t (*CategoryDeleteBreakpoint)(void* provider, void* breakpoint);
    DkHandle (*BreakpointGetUle)(void* breakpoint);
    void (*BreakpointSetUle)(void* breakpoint, DkHandle ule);
    uint8_t (*BreakpointIsEnabled)(void* breakpoint);
    uint8_t (*BreakpointSetEnabled)(void* breakpoint, int flag);
    int (*BreakpointGetUleKind)(void* breakpoint);
    uint8_t (*CategoryEditBreakpoint)(void* provider, void* breakpoint);
    const char* (*CategoryGetEnabledIcon)(void* provider);
    const char* (*CategoryGetDisabledIcon)(void* provider);
    void (*BreakpointGetDescription)(void* breakpoint, char* out, int length, int detail);
    int (*GetServiceValues)(int* out, int capacity);
    int (*LibSupportCall)(int kind, int flag);
    uint8_t (*LibSupportQuery)(int kind);
    int64_t (*TaskQuery)(int task);
    void (*TaskCommand)(int task);
};
// This catches an added or dropped entry, but not two entries that have swapped places, since all
// have the same size.
static_assert(sizeof(DkModuleCallbacks) == 45 * sizeof(void*), "45 callback entries");

// ---------------------------------------------------------------------------
// The driver table, 38 entries, returned by DriverApi_4.
// ---------------------------------------------------------------------------
struct DkDriverFunctions_1 {
    // Entries count from 0 here too, which makes SetSystemBreak entry 7. Init, entry 2, is where
    // the kernel's function table is handed over.
    uint32_t (*GetMajorVersion)();
    uint32_t (*GetMinorVersion)();
    int16_t (*Init)(const DkKernelFunctions_1* kernel);
    int16_t (*SetOptions)(int argc, const char* const* argv);
    int16_t (*Start)();
    int16_t (*End)();
    int (*SupportsAccessKind)(int kind);
    int16_t (*SetSystemBreak)(const DkHostBreakRecord* record, DkHandle* handle);
    int16_t (*ClearSystemBreak)(DkHandle handle);
    int16_t (*ReadMemory)(const DkLocationRecord* location, uint32_t length, uint8_t* buffer, uint8_t* status);
    int16_t (*WriteMemory)(const DkLocationRecord* location, uint32_t length, const uint8_t* buffer, uint8_t* status);
    int16_t (*GetExecCount)(uint64_t* count);
    int (*GetConfigValue)(uint64_t* value);
    int16_t (*Prepare)();
    int16_t (*Load)(const char* debugFile);
    int16_t (*Unsupported)();
    int16_t (*Download)(const DkLocationRecord* entry);
    int16_t (*Reset)();
    int16_t (*Go)(int* hitCount);
    int16_t (*Step)(int* hitCount);
    int16_t (*GetSystemBreaks)(int count, DkHandle* handles);
    int16_t (*Stop)();
    int16_t (*GetPc)(DkLocationRecord* location);
    int16_t (*SetPc)(const DkLocationRecord* location);
    int16_t (*Command)(const char* text, int argument, uint8_t* out);
    int (*GetMetaDataId)(const char* name);
    int (*ClearMetaData)(int id);
    int (*EnableMetaData)(int id, int on);
    int (*IsMetaDataEnabled)(int id);
    int (*GetMetaData)(int id, const DkLocationRecord* location, uint32_t a, uint32_t b);
    uint64_t (*MetaDataValue5)(int id);
    uint64_t (*MetaDataValue6)(int id);
    uint64_t (*MetaDataValue7)(int id);
    int16_t (*ExtensionA)(int value);
    int16_t (*ExtensionB)(int value);
    int (*ListBreakHandles)(int* ids, uint32_t count);
    int (*RestoreBreak)(const char* text);
    int (*SaveBreak)(int id, int size, char* buffer);
};
static_assert(sizeof(DkDriverFunctions_1) == 38 * sizeof(void*), "38 driver entries");

// The function returns a pointer and not a copy, so the table must stay in place after the call.
typedef const DkDriverFunctions_1* (*DriverApi_4_Fn)();

}  // extern "C"

// Reads one slot of a kernel table as the given function type.
template <class Fn>
inline Fn DkSlot(const DkKernelFunctions_1* table, int slot) {
    // Nothing is checked here: table must not be null, slot must lie between 0 and 308, and Fn
    // must be the signature of that very slot.
    return reinterpret_cast<Fn>(table->slot[slot]);
}
