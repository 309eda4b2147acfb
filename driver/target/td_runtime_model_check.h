// The run-time model checks: the debug file's run-time model attributes
// and linker symbols are compared with the processor options once per life
// of the library, at the first reset; where they disagree the user is
// warned and the debug file's values are taken into TdProcessorConfig and
// TdRuntimeModelState.
#pragma once

#include <cstdint>
#include <string>

// Runs the checks; kind "drv" adds the checks only the driver makes. A
// mismatching ?DPMASK is a user error (thrown, code 2); the checks end
// there.
void TdCheckRuntimeModel(const std::string& kind);
// The debug file has a non-empty "__core" attribute.
bool TdHasRuntimeModel();
// Low 32 bits of the address of the first symbol of that name; 0 when there
// is none or it has no location.
uint32_t TdSymbolValue(const std::string& name);
bool TdSymbolExists(const std::string& name);
// "0x%X" for base 16, else decimal.
std::string TdNumberText(uint32_t value, int base);
// Outside command-line mode, a warning with " ORVEX value will be used."
// after the text.
void TdWarnOrvexValueUsed(const std::string& text);

// For the reset: while the checks are pending (from the load of the
// library on), runs them when the debug file has a run-time model and
// marks them done. When they throw they stay pending, so the next reset
// runs them again.
void TdRuntimeModelChecksAtReset();
bool TdRuntimeModelChecksPending();
// Makes the checks pending again, as at the load of the library.
void TdRearmRuntimeModelChecks();

// Kernel shim: the text bound to a name in the debug file, or null.
const char* TdGetNamedValueText(const char* name);
