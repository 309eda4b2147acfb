// Stand-ins for the breakpoint subsystem until it is built. They answer as
// the finished subsystem does when no breakpoint and no category exist.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "dk_abi.h"
#include "dk_macros.h"
#include "tdu_break_request.h"

bool DbuCreateBpCategory(unsigned kind, int a, int b);
bool DbuRemoveBpCategory(unsigned kind);
void DbuSetLiveReadSupported(bool on);
void DbuInitBreakpointsWindow();
const DkMacroFunctionEntry* DbuSystemMacroTable();

int16_t DbuLowLevelSetSystemBreak(const TduBreakRequest& request, DkHandle* handle);
int16_t DbuLowLevelClearBreak(DkHandle handle);
void DbuGetHitSystemBreaks(std::list<DkHandle>& handles);

// Breakpoint persistence in the IDE's storage "Debug"; without that storage
// both answer false and do nothing.
bool DbuLoadBreakpoints();
bool DbuSaveBreakpoints();

int DbpListBreakIds(int* ids, uint32_t count);
int DbpRestoreBreakpoint(const std::string& text);
int DbpSerializeBreakpoint(int id, std::string& text);
