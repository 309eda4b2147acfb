/*
 * Stores the macro table's address, not a copy; null until set.
 */
#include "kernel_client/dk_macros.h"

namespace {
const DkMacroFunctionEntry* g_table = nullptr;
}

void DkSetMacroFunctions(const DkMacroFunctionEntry* table) { g_table = table; }
const DkMacroFunctionEntry* DkGetMacroFunctions() { return g_table; }
