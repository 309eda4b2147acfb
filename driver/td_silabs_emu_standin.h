// Stand-in for the Silicon Labs driver object until the generic driver base
// and the target are built. It answers as the real driver does for a target
// that cannot be reached: the connection fails, target operations fail.
#pragma once

#include <cstdint>
#include <string>

#include "dk_events.h"
#include "dk_location.h"
#include "tdu_break_request.h"

class TdSilabsEmu : public DkNotifySubscriber {
public:
    TdSilabsEmu();
    ~TdSilabsEmu() override;

    void OnNotify(int event) override;

    // Driver-table operations.
    int16_t ParseOptions(int argc, const char* const* argv);
    int16_t ParseSilabsOptions(int argc, const char* const* argv);
    int16_t OnStart();
    int16_t OnEnd();
    int16_t Prepare();
    int16_t Load(const char* debugFile);
    int16_t Download(const DkLocation* entry);
    int16_t Reset();
    int16_t Go(int* hitCount);
    int16_t Step(int* hitCount);
    int16_t Stop();
    int16_t GetPc(DkLocation& location);
    int16_t SetPc(const DkLocation& location);
    int16_t ReadMemory(const DkLocation& location, uint32_t length, uint8_t* buffer, uint8_t* status);
    int16_t WriteMemory(const DkLocation& location, uint32_t length, const uint8_t* buffer, uint8_t* status);
    int16_t ExtensionA(int) { return -1; }
    int16_t ExtensionB(int) { return -1; }
    bool UsesMemoryLock() const { return true; }
    void CreateMemoryMapIfMissing() {}
    void SetMemoryCheck(bool on) { memoryCheck_ = on; }

    int16_t SetBreak(const TduBreakRequest& request, uint32_t count);
    int16_t ClearBreak(const TduBreakRequest& request, uint32_t count);
    int16_t ListBreakUsage(std::string& text);
    bool AccessKindCovers(int existing, int asked) const { return existing == asked; }
    int16_t NormalizeLocation(TduBreakRequest& request);
    void SetPcSampling(bool) {}
    bool SampleToLocation(const void* labelSymbol, const DkLocation& location) {
        (void)labelSymbol;
        (void)location;
        return true;
    }
    bool IsLocationFlagged(const DkLocation&) const { return false; }
    int16_t GetLocationKind(const DkLocation& location, int& kind);

    void SetSuppressDownload(bool on) { suppressDownload_ = on; }
    void SetVerifyAll(bool on) { verifyAll_ = on; }
    bool SuppressDownload() const { return suppressDownload_; }
    bool VerifyAll() const { return verifyAll_; }
    uint64_t GetExecCount() const { return execCount_; }
    uint64_t GetConfigValue() const { return 1; }

private:
    bool suppressDownload_ = false;
    bool verifyAll_ = false;
    bool memoryCheck_ = false;
    uint64_t execCount_ = 0;
    std::string loadFileName_;
};
