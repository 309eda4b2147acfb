// The text form of single breakpoints that the host fetches and gives back
// through driver-table entries 35 to 37.
#pragma once

#include <cstdint>
#include <string>

class IfPerIStream;

// Entry 35: with no array (or count 0) the number of break ids, otherwise
// how many were copied, ascending. This driver reports none.
int DbpListBreakIds(int* ids, uint32_t count);
// Entry 36: a breakpoint from its text ("b<enabled> s<category> ..."); its
// kernel id, or -1. An unknown category is warned about.
int DbpRestoreBreakpoint(const std::string& text);
// Entry 37: the text of the breakpoint with that kernel id: 0, or -1 with
// "---Id not found" or "---Could not serialize".
int DbpSerializeBreakpoint(int id, std::string& text);

// Entry 36 over a stream: enabled flag, category name, then the category's
// own record.
int DbpRestoreBreakpoint(IfPerIStream& in);
// Kernel event 1 in processor mode.
void DbpClearBreakIds();
