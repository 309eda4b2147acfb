/*
 * Keeps one session status word: the first error (-4 fatal, else -2) sticks until cleared, though
 * taking it may leave 10.
 */
#include "dbu_error.h"

namespace {
int16_t g_sessionStatus = 0;
}

void DbuSetSessionError(bool fatal) {
    if (g_sessionStatus == 0) g_sessionStatus = fatal ? -4 : -2;
}

bool DbuTakeSessionError(int16_t& status, bool turnBusy) {
    status = g_sessionStatus;
    if (g_sessionStatus == 0) return false;
    if (g_sessionStatus != 10 && turnBusy) g_sessionStatus = 10;
    return true;
}

void DbuClearSessionError() { g_sessionStatus = 0; }
