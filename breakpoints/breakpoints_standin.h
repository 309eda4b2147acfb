// Stand-ins for the breakpoint subsystem until it is built. They answer as
// the finished subsystem does when no breakpoint and no category exist.
#pragma once

#include <cstdint>
#include <string>

#include "dk_abi.h"
#include "dk_macros.h"

// Creates no category yet, but sets up the breakpoints' session subscriber
// as the registry does with its first category.
bool DbuCreateBpCategory(unsigned kind, int a, int b);
bool DbuRemoveBpCategory(unsigned kind);
void DbuSetLiveReadSupported(bool on);
void DbuSetLiveMemorySupported(bool on);
void DbuSetResetWhileExecutingSupported(bool on);
void DbuInitBreakpointsWindow();
const DkMacroFunctionEntry* DbuSystemMacroTable();

// Breakpoint persistence in the IDE's storage "Debug"; without that storage
// both answer false and do nothing.
bool DbuLoadBreakpoints();
bool DbuSaveBreakpoints();

int DbpListBreakIds(int* ids, uint32_t count);
int DbpRestoreBreakpoint(const std::string& text);
int DbpSerializeBreakpoint(int id, std::string& text);
