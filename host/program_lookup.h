// What the host looks up in the loaded program, through the kernel's view
// of its debug records: where a location text lies, what a stop shows.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "kernel_abi/dk_abi.h"
#include "platform/kernel/debug_file.h"

namespace vhost {

constexpr int kCodeZone = 3;

// "0x" and width hex digits at least.
std::string Hex(uint64_t value, int width);

// The code addresses a location text stands for, in the kernel's syntax;
// none when the text is no location or holds no code.
std::set<uint64_t> CodeAddresses(const std::string& location);

// A location text as the kernel writes it back (CODE:0x62 reads
// CODE:0x0062): what a breakpoint made at it answers for its location.
// Empty when the text is no location.
std::string KernelLocationText(const std::string& location);

// --log-break LOC:TEXT. LOC may hold ':' itself (calls.c:12, CODE:0x40), so
// it ends at the first ':' before which the text is a code location. False
// when there is none.
bool SplitLogBreak(const std::string& arg, std::string& location, std::string& text);

// "CODE:0xADDR FUNCTION FILE:LINE" of a stop, leaving out what the
// program's records do not tell; outside every function, the nearest
// assembler label at or below it ("LABEL+0xOFFSET"), if the program has one.
std::string DescribeStop(const DkLocationRecord& pc);
std::string NearestLabel(uint64_t address);

// The program's variable of that name, its global one if there are several;
// null when it has none with a location.
const vkernel::KSymbol* FindVariable(const std::string& name);

}  // namespace vhost
