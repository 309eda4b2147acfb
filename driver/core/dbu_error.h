// The system's one exception type and the session status word.
#pragma once

#include <cstdint>

#include "foundation/dbu_error_exception.h"

// Marks the session failed: -4 when fatal, else -2; only while it is healthy.
void DbuSetSessionError(bool fatal);
// Copies the word to status; answers whether the session is failed. With
// turnBusy a stored failure becomes 10 (busy) for every later caller.
bool DbuTakeSessionError(int16_t& status, bool turnBusy);
void DbuClearSessionError();
