// The driver's system macros: the table handed to the kernel at the
// driver's start, with which a debug script sets and clears breakpoints.
// Breakpoints made by these macros are remembered by id, with the
// breakpoint that carries it, and removed before breakpoints are saved, so
// script-made breakpoints never reach the saved list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel_client/dk_macros.h"

class DkUserBreakpointBase;

// "__driverType", "__setCodeBreak", "__setDataBreak", "__clearBreak" and
// "__setLogBreak", ended by an empty row.
extern const DkMacroFunctionEntry DbuSystemMacroTable[];

// The macro bodies. Bad arguments answer -1 and leave the result alone; a
// breakpoint that cannot be made gives result 0 and status 0.
int16_t DbuSetCodeBreakMacro(int argc, DkValue* args, DkValue* result);
int16_t DbuSetDataBreakMacro(int argc, DkValue* args, DkValue* result);
int16_t DbuClearBreakMacro(int argc, DkValue* args, DkValue* result);
int16_t DbuSetLogBreakMacro(int argc, DkValue* args, DkValue* result);
// Bodies no table row names: an immediate breakpoint (location, access
// "R" or "W", action) and a trace start or stop breakpoint (location,
// "START" or "STOP").
int16_t DbuSetImmBreakMacro(int argc, DkValue* args, DkValue* result);
int16_t DbuSetTraceBreakMacro(int argc, DkValue* args, DkValue* result);

// A code breakpoint through the current Code category, else the current
// Simple code category: its kernel id, or 0.
int DbuSetCodeBreak(const std::string& location, uint32_t skipCount, const std::string& condition,
                    bool conditionIsTrueMode, const std::string& action);

// Deletes the macro-made breakpoint with that id (after the stop match when
// called from inside one). An id no macro made, or whose breakpoint is gone,
// deletes nothing. The id stays remembered until its breakpoint is really
// deleted, so a refused delete is tried again by the next clear.
void DbuClearMacroBreak(int id);
// Every remembered id once, smallest first (the save does this first).
void DbuClearAllMacroBreaks();
// Whether the breakpoint was made by a macro and not yet cleared.
bool DbuIsMacroBreak(const DkUserBreakpointBase* breakpoint);
// The remembered ids, ascending.
std::vector<int> DbuMacroBreakIds();
// Called by a dying breakpoint: its id is forgotten.
void DbuForgetMacroBreak(const DkUserBreakpointBase* breakpoint);
