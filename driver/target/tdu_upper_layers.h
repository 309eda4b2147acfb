// What the target side asks of the layers above it: the break records at a
// halt and the stored breakpoints (the breakpoint layer), and the target's
// meta data (the analysis layer). The driver's entry layer installs them;
// until then the target behaves as one with no breakpoint records, no
// stored breakpoints and no meta data.
#pragma once

#include <cstdint>
#include <string>

#include "driver/core/tdu_break_request.h"
#include "kernel_client/dk_location.h"

class TduBreakRecords {
public:
    virtual ~TduBreakRecords() = default;
    // The stop decision: the hit state is reset once per halt, then every
    // armed break matching the halt is handed over and the answer read.
    virtual void ResetHitState() = 0;
    virtual void ProcessStop(const TduBreakRequest& hit) = 0;
    virtual int StopVerdict() = 0;  // 0 go on, 1 host break, 2 stop
    virtual int HitSystemBreakCount() = 0;
    // Kernel events 10 and 11.
    virtual void LoadStored() = 0;
    virtual void SaveStored() = 0;
};

void TduInstallBreakRecords(TduBreakRecords* records);
TduBreakRecords& TduGetBreakRecords();

// What serves the driver's meta data (driver-table entries 25 to 32) and
// the "--function_profiling" option.
class TduMetaDataSource {
public:
    virtual ~TduMetaDataSource() = default;
    virtual bool OffersCodeCoverage() = 0;
    virtual bool OffersInstructionProfiling() = 0;
    virtual int Enable(int id, bool on) = 0;
    virtual int IsEnabled(int id) = 0;
    virtual void Clear(int id) = 0;
    virtual int GetData(int id, const DkLocation& location, uint32_t count, uintptr_t buffer) = 0;
    virtual void SetLogFile(const std::string& file) = 0;
};

// The provider creates what serves the meta data on its first call.
using TduMetaDataProvider = TduMetaDataSource& (*)();
void TduInstallMetaDataSource(TduMetaDataProvider provider);
// Null while no provider is installed.
TduMetaDataSource* TduGetMetaDataSource();
