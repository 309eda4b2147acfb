// The driver table and the access functions other subsystems use to reach
// the one driver object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/core/tdu_break_request.h"
#include "kernel_abi/dk_abi.h"

class TdSilabsEmu;

const DkDriverFunctions_1* TdDriverTable();
// The live driver object, or null before Init and after End.
TdSilabsEmu* TdGetDriver();

int16_t TduSetBreak(const TduBreakRequest& request, uint32_t count);
int16_t TduClearBreak(const TduBreakRequest& request, uint32_t count);
int16_t TduListBreakUsage(std::string& text);
// The same listing, one entry per armed hardware breakpoint.
int16_t TduListBreakUsage(std::vector<TduBreakUsage>& usage);
bool TduAccessKindCovers(int existing, int asked);
// Whether every hardware breakpoint of the device is armed; count: how many
// it has. False without a driver.
bool TduHardwareBreakpointsFull(int& count);
// How many hardware breakpoints the device has and how many are armed.
// False without a driver.
bool TduHardwareBreakpointUse(int& count, int& armed);
int16_t TduNormalizeLocation(TduBreakRequest& request);
void TduSetPcSampling(bool on);
bool TduSampleToLocation(const void* labelSymbol, const DkLocation& location);
bool TduIsLocationFlagged(const DkLocation& location);
int16_t TduGetLocationKind(const DkLocation& location, int& kind);
// The driver's four reserved slots; nothing calls them.
void TduReserved1();
void TduReserved2();
void TduReserved3();
void TduReserved4();
// Driver-table entry 12 once more: the memory configuration's value written
// to value, its low word answered; -1 without a driver.
int TduGetConfigValue(uint64_t* value);

// Copies a breakpoint's text into the host's buffer; answers its length + 1.
int TdCopyBreakText(const std::string& text, int size, char* buffer);
