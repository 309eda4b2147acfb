// Kernel-table slots of source positions, code ranges and blocks, tasks,
// user locations (ULEs) and user breakpoints with their categories. Both the
// kernel and this module include this header; like dk_abi.h it is a binary
// contract. Texts answered as char* are the kernel's and are freed through
// slot 20 unless said otherwise.
#pragma once

#include <cstdint>

#include "kernel_abi/dk_abi_location.h"

extern "C" {

// A source position as the kernel takes and gives it. A file text the kernel
// writes stays the kernel's and is valid while the record it came from lives.
struct DkSourcePositionRecord {
    int32_t line;
    int32_t column;
    const char* file;
};

// One end of a code range's source range; the file text is allocated by the
// kernel and belongs to the record (freed through slot 20).
struct DkCodeRangeSourceRecord {
    uint32_t line;
    uint32_t column;
    char* file;
};

// Slot 201: what the kernel knows about a code range (48 bytes in the 32-bit
// build).
struct DkCodeRangeInfoRecord {
    int32_t kind;  // 1 to 12
    int32_t flag;
    DkLocationRecord location;
    DkCodeRangeSourceRecord start;
    DkCodeRangeSourceRecord end;
};

}  // extern "C"

struct DkUserSlots {
    enum : int {
        kReadPath = 15,
        kReadPathPair = 16,

        kGetCodeRangeInfo = 201,
        kReleaseCodeRange = 202,
        kFreeCodeRangeArray = 203,
        kCodeRangeQuery204 = 204,
        kCodeRangeQuery205 = 205,
        kGetCodeRangeFunction = 206,
        kCodeRangeQuery207 = 207,
        kCodeRangeQuery208 = 208,
        kGetCodeRangeSymbol = 209,
        kCodeRangeType = 210,
        kNextFunctionRange = 211,
        kGetCodeRangesAtLocation = 212,
        kGetCodeRangesAtPosition = 213,
        kGetCodeRangeListItems = 214,
        kReleaseBlock = 215,
        kGetBlocksAtLocation = 216,
        kGetBlockListItems = 217,
        kGetBlockCodeRange = 218,
        kGetSourceText = 219,

        kRegisterTaskProvider = 221,
        kUnregisterTaskProvider = 222,
        kGetTaskList = 223,
        kFreeTaskList = 224,
        kGetTaskName = 225,
        kGetCurrentTask = 226,
        kIsCurrentTask = 227,
        kReleaseTaskObject = 281,
        kTaskObjectKind = 282,
        kTaskObjectLocations = 283,
        kTaskObject284 = 284,
        kTaskObject285 = 285,
        kNewTaskObject = 286,

        kCopyUle = 230,
        kReleaseUle = 231,
        kParseUle = 232,
        kGetUleKind = 233,
        kGetUleText = 234,
        kGetUleLocations = 235,
        kMakeSourceUle = 236,
        kMakeAbsoluteUle = 237,
        kGetUleSourcePosition = 238,
        kGetUleCodeRanges = 239,
        kGetUleExpressionLocation = 240,
        kEvaluateUle = 241,
        kFreeLocationArray = 242,
        kSetUleSize = 243,
        kGetUleSize = 244,
        kGetUleAutoSize = 245,
        kSetUleFunctionScope = 246,
        kGetUleFunctionScope = 247,

        kGetUserBreakpointId = 257,
        kRegisterBreakCategory = 271,
        kUnregisterBreakCategory = 272,
        kGetUserBreakpointCategory = 273,
        kGetUserBreakpoints = 274,
        kFreeUserBreakpoints = 275,
        kGetBreakCategories = 276,
        kFreeBreakCategories = 277,
        kRegisterUleUserBreakpoint = 278,
        kRegisterUserBreakpoint = 279,
        kUnregisterUserBreakpoint = 280,
    };

    // Buffers the module hands to the kernel.
    static constexpr int kPathBufferSize = 260;     // slots 15, 16
    static constexpr int kUleTextSize = 2048;       // slots 234, 247
    static constexpr int kUleErrorSize = 512;       // slot 232
    static constexpr int kFunctionRangeCapacity = 128;  // slot 211
    // The kernel's buffers for callback entries 22, 25 and 26, which carry no
    // length: the module writes at most this many bytes, zero included.
    static constexpr int kCallbackTextSize = 1024;

    // --- source positions, code ranges and blocks
    typedef uint8_t (*ReadPath)(const char* path, char* buffer);
    typedef uint8_t (*ReadPathPair)(const char* path, const char* second, char* buffer);
    typedef void (*GetCodeRangeInfo)(DkHandle range, DkCodeRangeInfoRecord* out);
    typedef void (*ReleaseCodeRange)(DkHandle range);
    typedef void (*FreeCodeRangeArray)(DkHandle* array);
    typedef DkHandle (*HandleToHandle)(DkHandle handle);  // 204, 205, 210
    typedef DkHandle (*GetCodeRangeFunction)(DkHandle range);
    typedef int (*CodeRangeArray)(DkHandle range, DkHandle** array);  // 207
    typedef DkHandle (*CodeRangeAndLocation)(DkHandle range, DkLocationRecord* out);  // 208
    typedef DkHandle (*GetCodeRangeSymbol)(DkHandle range);
    typedef DkHandle (*NextFunctionRange)(DkHandle iterator, DkLocationRecord* start, DkLocationRecord* end,
                                          DkHandle* functions, int* count, int capacity);
    typedef int (*GetCodeRangesAtLocation)(const DkLocationRecord* location, int* count, DkHandle* list);
    typedef int (*GetCodeRangesAtPosition)(const DkSourcePositionRecord* position, int* count, DkHandle* list);
    typedef void (*ListItems)(DkHandle list, DkHandle* array);  // 214, 217
    typedef void (*GetCodeRangeListItems)(DkHandle list, DkHandle* array);
    typedef void (*ReleaseBlock)(DkHandle block);
    typedef int (*GetBlocksAtLocation)(const DkLocationRecord* location, int* count, DkHandle* list);
    typedef void (*GetBlockListItems)(DkHandle list, DkHandle* array);
    typedef void (*GetBlockCodeRange)(DkHandle block, DkHandle* range);
    typedef char* (*GetSourceText)(const char* file, int firstLine, int firstColumn, int lastLine, int lastColumn);

    // --- tasks
    typedef void (*RegisterTaskProvider)(uint32_t pluginHandle);
    typedef void (*UnregisterTaskProvider)();
    typedef int (*GetTaskList)(int* count, int** tasks);
    typedef void (*FreeTaskList)(int* tasks);
    typedef char* (*GetTaskName)(int task);
    typedef int (*GetCurrentTask)();
    typedef int (*IsCurrentTask)(int task);
    typedef void (*ReleaseTaskObject)(DkHandle object);
    typedef int (*TaskObjectKind)(DkHandle object);
    typedef int (*TaskObjectLocations)(DkHandle object, DkLocationRecord** array);
    typedef int (*TaskObject284)(DkHandle object, int value);
    typedef int (*TaskObject285)(DkHandle object);
    typedef DkHandle (*NewTaskObject)(int kind, DkHandle context, int flag);

    // --- user locations
    typedef DkHandle (*CopyUle)(DkHandle ule);
    typedef void (*ReleaseUle)(DkHandle ule);
    typedef DkHandle (*ParseUle)(const char* text, DkHandle context, uint8_t hasZone, int zone, uint8_t code,
                                 uint8_t flags, char* error, int size);
    typedef int (*GetUleKind)(DkHandle ule);
    typedef void (*GetUleText)(DkHandle ule, char* buffer, int full);
    typedef int (*GetUleLocations)(DkHandle ule, DkLocationRecord** array, uint8_t flag);
    typedef DkHandle (*MakeSourceUle)(const DkSourcePositionRecord* position);
    typedef DkHandle (*MakeAbsoluteUle)(const DkLocationRecord* location);
    typedef void (*GetUleSourcePosition)(DkHandle ule, DkSourcePositionRecord* out);
    typedef int (*GetUleCodeRanges)(DkHandle ule, DkHandle** array);
    typedef void (*GetUleExpressionLocation)(DkHandle ule, DkLocationRecord* out);
    typedef int (*EvaluateUle)(DkHandle ule, DkHandle value);
    typedef void (*FreeLocationArray)(DkLocationRecord* array);
    typedef void (*SetUleSize)(DkHandle ule, uint32_t size);
    typedef uint32_t (*GetUleSize)(DkHandle ule, uint8_t effective);
    typedef uint32_t (*GetUleAutoSize)(DkHandle ule);
    typedef int (*SetUleFunctionScope)(DkHandle ule, const char* function);
    typedef DkHandle (*GetUleFunctionScope)(DkHandle ule, char* buffer);

    // --- user breakpoints and categories; the pointers are the module's
    // objects, handed back unchanged.
    typedef int (*GetUserBreakpointId)(DkHandle breakpoint);
    typedef DkHandle (*RegisterBreakCategory)(uint32_t pluginHandle, void* provider);
    typedef void (*UnregisterBreakCategory)(DkHandle category);
    typedef void* (*GetUserBreakpointCategory)(DkHandle breakpoint);
    typedef int (*GetUserBreakpoints)(void*** array, void* provider);
    typedef void (*FreeUserBreakpoints)(void** array);
    typedef int (*GetBreakCategories)(void*** array);
    typedef void (*FreeBreakCategories)(void** array);
    typedef void (*FreePointerArray)(void** array);  // 275, 277
    typedef DkHandle (*RegisterUleUserBreakpoint)(DkHandle category, void* breakpoint);
    typedef DkHandle (*RegisterUserBreakpoint)(DkHandle category, void* breakpoint);
    typedef void (*UnregisterUserBreakpoint)(DkHandle breakpoint);
};

// Kernel kinds of a user location (slot 233).
enum DkKernelUleKind : int { kDkKernelSourceUle = 0, kDkKernelAbsoluteUle = 1, kDkKernelExpressionUle = 2 };
