/*
 * Builds the table of functions through which the kernel calls into this module. The entries
 * defined here turn untyped object pointers back into resolvers, expanders and executors, call
 * them, and convert their answers to kernel codes or copy their text into the kernel's buffer.
 * DkGetModuleCallbacks fills one static table, partly through the fill functions of other files,
 * and returns a wrapper around it, so a kernel call passes through the wrapper before it reaches
 * an entry here.
 */
#include "kernel_client/dk_callbacks.h"

#include <string>

#include "kernel_abi/dk_abi_data.h"
#include "kernel_abi/dk_abi_user.h"
#include "kernel_client/dk_callbacks_contain.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_executor.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_kernel_text.h"
#include "kernel_client/dk_macros.h"
#include "kernel_client/dk_remapper.h"
#include "kernel_client/dk_services.h"
#include "kernel_client/dk_symbol.h"
#include "kernel_client/dk_tasks.h"
#include "kernel_client/dk_userbp.h"
#include "kernel_client/dk_value.h"

namespace {
uint32_t MajorVersion() { return 1; }
uint32_t MinorVersion() { return 2; }

// Only the pointer is kept, so a text given to DkSetModuleDescription must live as long as it may
// be asked for.
const char* g_description = "";

DkModuleDescription Description() { return {g_description, 0}; }

// Entries 3 to 5 get no buffer size: the kernel's buffers hold
// kCallbackTextSize bytes, as for entries 22, 25 and 26.
uint8_t ResolveAlias(void* resolver, const char* text, char* out) {
    std::string result;
    // The void pointer carries no type, so the object must have been registered as exactly a
    // DkAliasResolver pointer. On failure the kernel's buffer is left untouched.
    bool ok = static_cast<DkAliasResolver*>(resolver)->Resolve(text ? text : "", result);
    if (ok) DkCopyText(result, out, DkUserSlots::kCallbackTextSize);
    return ok ? 1 : 0;
}

uint8_t ExpandPath(void* expander, const char* text, char* out) {
    std::string result;
    bool ok = static_cast<DkPathExpander*>(expander)->Expand(text ? text : "", result);
    if (ok) DkCopyText(result, out, DkUserSlots::kCallbackTextSize);
    return ok ? 1 : 0;
}

uint8_t ExpandPathWithExtra(void* expander, const char* text, const char* extra, char* out) {
    std::string result;
    bool ok = static_cast<DkPathExpander*>(expander)->Expand(text ? text : "", extra ? extra : "", result);
    // The copy happens whatever Expand answers, so this entry writes the buffer on failure too,
    // while ExpandPath does not.
    DkCopyText(result, out, DkUserSlots::kCallbackTextSize);
    return ok ? 1 : 0;
}

int ExecutorBreakpointHit(void* executor) {
    return DkToKernelRunCode(static_cast<DkExecutor*>(executor)->OnBreakpointHit());
}
int ExecutorStop(void* executor) { return DkToKernelRunCode(static_cast<DkExecutor*>(executor)->OnStop()); }
int ExecutorEvent(void* executor) {
    return DkToKernelRunCode(static_cast<DkExecutor*>(executor)->OnExecutorEvent());
}

void RegisterMacroFunctions() {
    auto reg = DkKernelSlot<DkDataSlots::RegisterMacro>(DkDataSlots::kRegisterMacro);
    // The walk ends at the row whose name is null, and a null table simply gives no rows.
    for (const DkMacroFunctionEntry* row = DkGetMacroFunctions(); row && row->name; ++row)
        reg(DkPluginHandle(), row->name, row->parameters, row->argumentCount, row);
}

void UnregisterMacroFunctions() {
    auto unreg = DkKernelSlot<DkDataSlots::UnregisterMacro>(DkDataSlots::kUnregisterMacro);
    // Removal goes by name alone, so the rows must carry the same names as when they were
    // registered.
    for (const DkMacroFunctionEntry* row = DkGetMacroFunctions(); row && row->name; ++row) unreg(row->name);
}

// Static storage lets the table outlive the wrapper's use of it, and starts every entry as null.
DkModuleCallbacks g_table;
}  // namespace

void DkSetModuleDescription(const char* text) { g_description = text ? text : ""; }
const char* DkGetModuleDescription() { return g_description; }

const DkModuleCallbacks* DkGetModuleCallbacks() {
    DkModuleCallbacks& t = g_table;
    // The assignments after the three fill calls set entries 0 to 10, 16 to 19 and 40 to 42. The
    // others depend on the fill functions; one that nobody set would stay null and crash when
    // called.
    DkFillTaskCallbacks(t);
    DkFillUserBreakpointCallbacks(t);
    DkFillRemapperCallbacks(t);
    t.GetMajorVersion = MajorVersion;
    t.GetMinorVersion = MinorVersion;
    t.GetDescription = Description;
    t.ResolveAlias = ResolveAlias;
    t.ExpandPath = ExpandPath;
    t.ExpandPathWithExtra = ExpandPathWithExtra;
    t.ResolveSymbol = DkResolveSymbolEntry;
    t.NotifyEvent = DkDispatchEvent;
    t.ExecutorBreakpointHit = ExecutorBreakpointHit;
    t.ExecutorStop = ExecutorStop;
    t.ExecutorEvent = ExecutorEvent;
    t.RegisterMacroFunctions = RegisterMacroFunctions;
    t.UnregisterMacroFunctions = UnregisterMacroFunctions;
    t.CallMacroFunction = DkCallMacroFunctionEntry;
    t.LogMessage = DkDispatchLog;
    t.GetServiceValues = DkCollectServiceValues;
    t.LibSupportCall = DkLibSupportCall;
    t.LibSupportQuery = DkLibSupportQuery;
    return DkContainCallbacks(&t);
}
