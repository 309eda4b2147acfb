// Records and function tables shared between the host debugger kernel and this
// module. Both sides include this header; layouts here are a binary contract.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel_abi/dk_abi_data.h"
#include "kernel_abi/dk_abi_location.h"
#include "kernel_abi/dk_abi_run.h"
#include "kernel_abi/dk_abi_user.h"

extern "C" {

// The host's break record handed to driver-table entry 7.
struct DkHostBreakRecord {
    DkLocationRecord location;
    int32_t access;  // 0 fetch, 1 read, 2 write
    const char* text;
    int32_t trailing;
};

// The kernel's description of one memory zone (offsets of the 32-bit build:
// id 0, name 4, two u64 at 8 and 16, flags at 24, 28 and 32, bits at 36).
struct DkZoneRecord {
    int32_t id;
    const char* name;  // owned by the kernel
    uint64_t value8;
    uint64_t value16;
    int32_t flag24;
    int32_t listed;  // offered by the location picker
    int32_t flag32;
    uint16_t bitsPerUnit;
};

// Options of a location description; the first three fields go to the
// kernel unchanged.
struct DkDescribeOptionsRecord {
    uint16_t a;
    uint16_t b;
    uint8_t c;
    uint16_t maxLength;  // in hundreds of characters; 0 means 1024
};

// The kernel's classification of a location.
struct DkLocationClassRecord {
    int32_t kind;
    uint32_t unused;
    DkLocationRecord a;
    DkLocationRecord b;
};

struct DkModuleDescription {
    const char* text;
    intptr_t reserved;
};

// Slot 171: the named values of a context. The names are the kernel's and go
// with the record (slot 172); each value handle is the module's to release.
struct DkNamedValuesRecord {
    int32_t count;
    const char* const* names;
    DkHandle* values;
};

struct DkCodeRangeSourceRecord;

// ---------------------------------------------------------------------------
// Kernel function table: an array of untyped function pointers; every caller
// casts a slot to the signature that slot has. The slot numbers and
// signatures of source, task, user-location and user-breakpoint slots, of run
// control and of the data services are kept by area (dk_abi_user.h,
// dk_abi_run.h, dk_abi_data.h) and reached through the table's type as well.
// ---------------------------------------------------------------------------
enum { kDkKernelSlotCount = 309 };

struct DkModuleCallbacks;

struct DkKernelFunctions_1 : DkUserSlots, DkRunSlots, DkDataSlots {
    typedef void (*Slot)();
    Slot slot[kDkKernelSlotCount];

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
        kFreeString = 20,
        kGetNamedValueText = 37,
        kGetZoneCount = 59,
        kGetZoneRecord = 60,
        kIsLocationValid = 67,
        kLocationEqual = 68,
        kLocationLess = 69,
        kConvertLocation = 70,
        kTranslateLocation = 71,
        kLocationToText = 72,
        kGetZoneOfKind = 73,
        kNewContext = 159,
        kReleaseContext = 160,
        kContextsEqual = 161,
        kGetContextLocation = 162,
        kSetContextLocation = 163,
        kGetParentContext = 164,
        kGetContextSourceRanges = 165,
        kGetContextCodeRange = 166,
        kFreeContextSourceRanges = 167,
        kGetContextFunction = 168,
        kGetFrameVariables = 169,
        kGetFrameVariables2 = 170,
        kGetNamedValues = 171,
        kFreeNamedValues = 172,
        kGetCurrentContext = 173,
        kGetBaseContext = 174,
        kGetExecutionContext = 175,
        kSetViewContext = 176,
        kHandBackContext = 177,
        kContextIsValid = 178,
        kGetContextMemory = 179,
        kContextMemoryFirst = 180,  // eight operations, 180 to 187; 180 reads
        kKernelSwitch = 76,
        kKernelSwitchByte = 77,
        kDescribeLocation = 195,
        kDescribeLocationById = 196,
        kResolveLocationText = 197,
        kClassifyLocation = 200,
        kGetContextById = 308,
        kPrintMessage = 220,
        kRegisterLibSupport = 298,
        kUnregisterLibSupport = 299,
    };

    typedef uint32_t (*GetMajorVersion)();
    typedef uint32_t (*GetMinorVersion)();
    typedef int (*StartKernel)();
    typedef void (*ShutDownKernel)();
    typedef int (*RegisterModule)(const DkModuleCallbacks* callbacks, uint32_t* pluginHandle);
    typedef void (*RegisterAliasResolver)(uint32_t pluginHandle, void* resolver);
    typedef void (*UnregisterAliasResolver)();
    typedef void (*RegisterPathExpander)(uint32_t pluginHandle, void* expander);
    typedef void (*UnregisterPathExpander)();
    typedef void (*PostEvent)(int event);
    typedef void (*FreeString)(char* text);
    typedef char* (*GetNamedValueText)(const char* name);
    typedef void (*PrintMessage)(int severity, const char* text);

    typedef uint16_t (*GetZoneCount)();
    typedef int (*GetZoneRecord)(int index, DkZoneRecord* out);
    typedef int (*IsLocationValid)(const DkLocationRecord* location);
    typedef int (*LocationCompare)(const DkLocationRecord* a, const DkLocationRecord* b);  // 68, 69
    typedef int (*ConvertLocation)(const DkLocationRecord* location, int zone, DkLocationRecord* out);
    typedef int (*TranslateLocation)(DkHandle context, const DkLocationRecord* location, DkLocationRecord* out);
    typedef void (*LocationToText)(const DkLocationRecord* location, int size, char* buffer);
    typedef void (*GetZoneOfKind)(DkLocationRecord* location, uint8_t kind);
    typedef DkHandle (*NewContext)(uint32_t pluginHandle, void* remapper);
    typedef void (*ReleaseContext)(DkHandle context);
    typedef int (*ContextsEqual)(DkHandle a, DkHandle b);
    typedef int (*GetContextLocation)(DkHandle context, DkLocationRecord* out);
    typedef int (*SetContextLocation)(DkHandle context, const DkLocationRecord* location);
    typedef DkHandle (*GetParentContext)(DkHandle context);
    // Answers 0 (nothing, no array), 1 or 2; the array holds count source
    // ends, a range's start and end after each other; each file text is
    // freed through slot 20, the array through slot 167.
    typedef int (*GetContextSourceRanges)(DkHandle context, int* count, DkCodeRangeSourceRecord** array);
    typedef void (*FreeContextSourceRanges)(DkCodeRangeSourceRecord* array);
    typedef DkHandle (*ContextToHandle)(DkHandle context);  // 166 (a code range), 168 (a function symbol)
    // Symbol handles; the array is freed through slot 126.
    typedef int (*GetFrameVariables)(DkHandle context, DkHandle** array);  // 169, 170
    typedef DkNamedValuesRecord* (*GetNamedValues)(DkHandle context);
    typedef void (*FreeNamedValues)(DkNamedValuesRecord* record);
    typedef DkHandle (*GetContext)();            // 173, 174, 175
    typedef int (*ContextCall)(DkHandle context);  // 176, 177
    typedef DkHandle (*GetContextMemory)(DkHandle context);
    typedef int (*ContextMemoryOperation)(DkHandle memory, const DkLocationRecord* location, uint32_t w1,
                                          uint32_t w2, uint32_t w3, uint32_t w4, DkHandle context);
    typedef int (*DescribeLocation)(const DkLocationRecord* location, DkHandle context,
                                    const DkDescribeOptionsRecord* options, char* buffer, int size,
                                    DkLocationRecord* base);
    typedef int (*DescribeLocationById)(const DkLocationRecord* location, int id,
                                        const DkDescribeOptionsRecord* options, char* buffer, int size,
                                        DkLocationRecord* base);
    typedef int (*ResolveLocationText)(const char* text, const DkLocationRecord* location, DkHandle context,
                                       DkLocationRecord* out);
    typedef void (*KernelSwitch)(int on);
    typedef void (*KernelSwitchByte)(uint8_t value);
    typedef int (*ClassifyLocation)(DkHandle context, const DkLocationRecord* location, DkLocationClassRecord* out);
    typedef DkHandle (*GetContextById)(int id);
};
static_assert(sizeof(DkKernelFunctions_1) == kDkKernelSlotCount * sizeof(void*), "the slots and nothing else");


// ---------------------------------------------------------------------------
// This module's callback table, version 1.2: 45 entries in this order.
// Object pointers are those the module registered with the kernel earlier.
// ---------------------------------------------------------------------------
struct DkModuleCallbacks {
    uint32_t (*GetMajorVersion)();
    uint32_t (*GetMinorVersion)();
    DkModuleDescription (*GetDescription)();
    uint8_t (*ResolveAlias)(void* resolver, const char* text, char* out);
    uint8_t (*ExpandPath)(void* expander, const char* text, char* out);
    uint8_t (*ExpandPathWithExtra)(void* expander, const char* text, const char* extra, char* out);
    int (*ResolveSymbol)(void* resolver, const char* name, int count, DkHandle* symbols);
    void (*NotifyEvent)(int event);
    int (*ExecutorBreakpointHit)(void* executor);
    int (*ExecutorStop)(void* executor);
    int (*ExecutorEvent)(void* executor);
    int16_t (*RemapperReadMemory)(void* remapper, const DkLocationRecord* location, uint32_t a, uint32_t b, uint32_t c);
    int16_t (*RemapperWriteMemory)(void* remapper, const DkLocationRecord* location, uint32_t a, uint32_t b, uint32_t c);
    int16_t (*RemapperGetLocation)(void* remapper, DkLocationRecord* location);
    int16_t (*RemapperSetLocation)(void* remapper, const DkLocationRecord* location);
    uint8_t (*RemapperIsValid)(void* remapper);
    void (*LogMessage)(int severity, const char* text);
    void (*RegisterMacroFunctions)();
    void (*UnregisterMacroFunctions)();
    int16_t (*CallMacroFunction)(int argc, DkHandle* values, const void* entry, int callId);  // entry: the row given to slot 57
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
    void (*TaskCommand)(void* value);
};
static_assert(sizeof(DkModuleCallbacks) == 45 * sizeof(void*), "45 callback entries");

// ---------------------------------------------------------------------------
// The driver table, 38 entries, returned by DriverApi_4.
// ---------------------------------------------------------------------------
struct DkDriverFunctions_1 {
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
    int (*GetMetaData)(int id, const DkLocationRecord* location, uint32_t count, uintptr_t buffer);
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

typedef const DkDriverFunctions_1* (*DriverApi_4_Fn)();

}  // extern "C"

// Reads one slot of a kernel table as the given function type.
template <class Fn>
inline Fn DkSlot(const DkKernelFunctions_1* table, int slot) {
    return reinterpret_cast<Fn>(table->slot[slot]);
}
