#include "driver/core/dbu_error.h"

#include <atomic>

namespace {
// Read by Stop on another host thread while a run goes on.
std::atomic<int16_t> g_sessionStatus{0};
}  // namespace

void DbuSetSessionError(bool fatal) {
    int16_t healthy = 0;
    g_sessionStatus.compare_exchange_strong(healthy, static_cast<int16_t>(fatal ? -4 : -2));
}

bool DbuTakeSessionError(int16_t& status, bool turnBusy) {
    int16_t word = g_sessionStatus.load();
    status = word;
    if (word == 0) return false;
    if (word != 10 && turnBusy) g_sessionStatus.compare_exchange_strong(word, 10);
    return true;
}

void DbuClearSessionError() { g_sessionStatus = 0; }
