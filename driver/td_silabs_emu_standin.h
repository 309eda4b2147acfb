// Stand-in for the Silicon Labs driver object until the target is built.
// It answers as the real driver does for a target that cannot be reached:
// the connection fails, target operations fail.
#pragma once

#include <cstdint>
#include <string>

#include "tdu_driver.h"

class TdSilabsEmu : public TduDriver {
public:
    TdSilabsEmu();

    bool Connect() override;
    int16_t OnStart() override;
    bool IsRunning() override { return false; }
    bool IsLocationFlagged(const DkLocation&) override { return false; }
    int16_t SetBreak(const TduBreakRequest&, uint32_t) override { return -1; }
    int16_t ClearBreak(const TduBreakRequest&, uint32_t) override { return -1; }
    int16_t ListBreakUsage(std::string& text) override;
    bool AccessKindCovers(int existing, int asked) const override { return existing == asked; }
    int16_t DoReset() override { return -1; }
    int16_t DoStep(int& hitCount) override;
    int16_t DoGo(int& hitCount) override;
    int16_t DoStop() override { return 0; }
    int16_t DoGetPc(DkLocation&) override { return -1; }
    int16_t DoSetExecLocation(const DkLocation&) override { return -1; }
    int16_t DoWriteMemory(const DkLocation&, uint32_t, const uint8_t*, uint8_t*) override { return -1; }
    int16_t DoReadMemory(const DkLocation&, uint32_t, uint8_t*, uint8_t*) override { return -1; }
};
