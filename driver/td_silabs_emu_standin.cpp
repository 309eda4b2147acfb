/*
 * A driver whose connection and runs fail; a failed step or go still zeroes the hit count, so no
 * stale count is left behind.
 */
#include "td_silabs_emu_standin.h"

#include "dbu_messages.h"

// With a null block of size 0, ReadBlock and WriteBlock answer -1.
TdSilabsEmu::TdSilabsEmu() : TduDriver(nullptr, 0) {
    SetImageMode(true);
    SetMaxRecordSize(512);
    SetUsesAccessLock(true);
}

bool TdSilabsEmu::Connect() {
    // No adapter library is reachable from this build.
    DbuShowFatalError("Failed to initialize connection.\nCheck hardware and cable connections.");
    return false;
}

int16_t TdSilabsEmu::OnStart() {
    SetBlockMode(false);
    return 0;
}

int16_t TdSilabsEmu::ListBreakUsage(std::string& text) {
    text.clear();
    return 0;
}

int16_t TdSilabsEmu::DoStep(int& hitCount) {
    hitCount = 0;
    return -1;
}

int16_t TdSilabsEmu::DoGo(int& hitCount) {
    hitCount = 0;
    return -1;
}
