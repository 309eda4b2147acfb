/*
 * Supplies small adapter objects through which one layer calls another without knowing it, and
 * installs them all in TdWireLayers. The adapter classes hold no data: each override passes its
 * arguments straight to a free function or to the profiling manager and hands back the answer.
 * Break requests, location kinds and sampling go down to the Tdu functions, while stop handling,
 * stored breakpoints and meta data go up to the Dbp and Dbu functions. The adapters are
 * function-local statics, so the addresses handed out stay valid after wiring ends.
 */
#include "driver/entry/td_layer_wiring.h"

#include "analysis/dbu_function_profiling.h"
#include "analysis/dbu_profiling_manager.h"
#include "analysis/dbu_profiling_sampling.h"
#include "analysis/dbu_profiling_trace.h"
#include "breakpoints/dbp_processor.h"
#include "breakpoints/dbu_breakpoints.h"
#include "breakpoints/dbu_low_level_break.h"
#include "driver/entry/driver_table.h"
#include "driver/target/tdu_upper_layers.h"
#include "kernel_client/dk_callbacks.h"
#include "listwindows/dbu_trace_find_older.h"

namespace {
class DriverBreakTarget : public DbuBreakTarget {
public:
    int16_t SetBreak(const TduBreakRequest& request, uint32_t count) override { return TduSetBreak(request, count); }
    int16_t ClearBreak(const TduBreakRequest& request, uint32_t count) override {
        return TduClearBreak(request, count);
    }
    int16_t NormalizeLocation(TduBreakRequest& request) override { return TduNormalizeLocation(request); }
    int16_t ListBreakUsage(std::vector<TduBreakUsage>& usage) override { return TduListBreakUsage(usage); }
    bool AccessKindCovers(int existing, int asked) override { return TduAccessKindCovers(existing, asked); }
    bool HardwareBreakpointsFull(int& count) override { return TduHardwareBreakpointsFull(count); }
};

// The mode is asked anew in every call and never remembered here, so a change of mode takes effect
// at the next call. A hit state reset in one mode and a verdict read in the other would come from
// different stores.
class BreakpointRecords : public TduBreakRecords {
public:
    // Each duty goes to the breakpoint processor while its mode is set.
    void ResetHitState() override {
        if (DbpIsProcessorMode())
            DbpResetHitState();
        else
            DbuLowLevelResetHitState();
    }
    void ProcessStop(const TduBreakRequest& hit) override {
        if (DbpIsProcessorMode())
            DbpProcessStop(hit);
        else
            DbuLowLevelProcessStop(hit);
    }
    int StopVerdict() override { return DbpIsProcessorMode() ? DbpGetStopVerdict() : DbuLowLevelGetStopVerdict(); }
    int HitSystemBreakCount() override {
        return DbpIsProcessorMode() ? DbpGetHitSystemBreakCount() : DbuLowLevelGetHitSystemBreakCount();
    }
    void LoadStored() override {
        if (DbpIsProcessorMode())
            DbpLoadBreakpoints();
        else
            DbuLoadBreakpoints();
    }
    void SaveStored() override {
        if (DbpIsProcessorMode())
            DbpSaveBreakpoints();
        else
            DbuSaveBreakpoints();
    }
};

class ProfilingMetaData : public TduMetaDataSource {
public:
    bool OffersCodeCoverage() override { return Manager().OffersCodeCoverage(); }
    bool OffersInstructionProfiling() override { return Manager().OffersInstructionProfiling(); }
    int Enable(int id, bool on) override { return Manager().Enable(id, on); }
    int IsEnabled(int id) override { return Manager().IsEnabled(id); }
    void Clear(int id) override { Manager().Clear(id); }
    int GetData(int id, const DkLocation& location, uint32_t count, uintptr_t buffer) override {
        return Manager().GetData(id, location, count, buffer);
    }
    void SetLogFile(const std::string& file) override { Manager().SetLogFile(file); }

private:
    // Looked up on every call instead of being kept in a member, so constructing ProfilingMetaData
    // does not yet touch the manager.
    static DbuProfilingManager& Manager() { return DbuProfilingManager::Instance(); }
};

class SamplingDriver : public DbuSamplingDriver {
public:
    void SetPcSampling(bool on) override { TduSetPcSampling(on); }
    // The label travels on as a pointer to the caller's object, which this method does not copy.
    bool SampleToLocation(const DkSymbol& label, const DkLocation& location) override {
        return TduSampleToLocation(&label, location);
    }
};

class LocationKinds : public DbuLocationKindSource {
public:
    int16_t GetLocationKind(const DkLocation& location, int& kind) override {
        return TduGetLocationKind(location, kind);
    }
    bool IsLocationFlagged(const DkLocation& location) override { return TduIsLocationFlagged(location); }
};

// The manager is created on the first meta-data request, not at Init.
TduMetaDataSource& MetaData() {
    // Built when MetaData() first runs and the same object afterwards, so every caller gets a
    // reference to one instance.
    static ProfilingMetaData metaData;
    return metaData;
}
}  // namespace

// A second call finds the statics already built and installs the same addresses again. Making the
// adapters plain locals would leave dangling pointers behind once this function returned.
void TdWireLayers() {
    static DriverBreakTarget target;
    static BreakpointRecords records;
    DbuInstallDriverBreakTarget(&target);
    DbuInstallHardwareBreakpointProbe(TduHardwareBreakpointUse);
    TduInstallBreakRecords(&records);
    // The function itself is passed, not its result: calling MetaData() here would build the
    // source during wiring.
    TduInstallMetaDataSource(MetaData);
    static SamplingDriver sampling;
    DbuInstallSamplingDriver(&sampling);
    DbuProfilingSampling::InstallSamplingSource();
    static LocationKinds kinds;
    DbuInstallLocationKindSource(&kinds);
    DbuConnectFindToOlderTrace();
    const char* description = nullptr;
    TdGetDriverDescription(&description);
    DkSetModuleDescription(description);
}

// The array is static, so the pointer stored in *text remains valid after the return and the
// caller has nothing to free. text must not be null, as it is written without a check.
void TdGetDriverDescription(const char** text) {
    static const char kDescription[] = "8051 SiLabs ROM-monitor module for Tevra Debugger";
    *text = kDescription;
}
