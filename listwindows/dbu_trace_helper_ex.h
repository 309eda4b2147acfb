// The model behind the windows of one execution trace: the trace window's
// rows (an entry's source lines and its location description, worked out
// lazily), the function trace (one row per function entered, with its call
// depth) built in idle time, both kept in step with the provider's appended
// and dropped entries, the browse context and the trace's settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/dbu_feature.h"
#include "analysis/dbu_trace_data_provider_ex.h"
#include "listwindows/dbu_trace_helper_base.h"
#include "listwindows/dp_window_factory.h"
#include "platform/ide/corvane_gui.h"

class DbuTraceWindowEx;
class DbuFuncTraceWindowEx;
class DbuNotifySubscriber;

class DbuTraceHelperEx : public IfIdleChore, public DbuTraceHelperBase {
public:
    using FunctionRow = DbuFunctionTraceRow;
    // The lines of one entry's rows.
    struct EntryText {
        std::vector<std::string> lines;
        int sourceLines = 0;  // the first lines are source text
    };

    // Background of shaded rows.
    static constexpr uint32_t kShade = 0xE6E6E6;
    static constexpr uint32_t kNoShade = 0xFFFFFF;

    // Reads the trace's settings from the "Debug" storage.
    DbuTraceHelperEx(DbuTraceDataProviderEx* provider, bool extra, const std::string& caption);
    // Stores the settings again; deletes the factories and the subscriber.
    ~DbuTraceHelperEx() override;

    DbuTraceDataProviderEx* Provider() const { return provider_; }
    bool IsExtra() const { return extra_; }
    DbuFeatureClient& Client() { return client_; }

    // --- trace-window rows
    // The last row whose entry is at most the entry; -1 without rows.
    int RowOfEntry(int32_t entry) const { return static_cast<int>(RowsUpTo(entry)) - 1; }
    int SourceRowCount(const DkLocation& location) { return EntryLines(location, nullptr); }
    // Rows of an entry at the location; fills the texts when asked.
    int EntryLines(const DkLocation& location, EntryText* text);

    // --- the function trace
    // One idle step of building; true while more remains.
    bool BuildStep();

    // --- following the provider
    // Polls the provider; true when the rows changed (find results of the
    // trace are cleared then).
    bool Update();
    void IncrementalUpdate(int32_t added, int32_t dropped);
    // Processes fragments, or takes a building step.
    bool OnIdle() override;
    // Reads and clears whether fragments arrived.
    bool TakeFragmentsProcessed();

    // --- the windows and what the module gives the model
    DbuTraceWindowEx* TraceWindow() const { return traceWindow_; }
    DbuFuncTraceWindowEx* FunctionWindow() const { return functionWindow_; }
    void SetTraceWindow(DbuTraceWindowEx* window);
    void SetFunctionWindow(DbuFuncTraceWindowEx* window) { functionWindow_ = window; }
    void SetFactories(std::unique_ptr<DpWindowFactoryBase> trace, std::unique_ptr<DpWindowFactoryBase> function);
    void SetSubscriber(std::unique_ptr<DbuNotifySubscriber> subscriber);
    // Clears the find results of this trace.
    void ClearFindResults();

protected:
    bool ReadEntry(int32_t entry, DkLocation* location, bool* skipped) override;
    int EntryRowCount(const DkLocation& location) override { return SourceRowCount(location); }

private:
    const char* Section() const { return extra_ ? "TraceHelperExtra" : "TraceHelper"; }
    void FinishBuilding();

    DbuTraceDataProviderEx* provider_;
    DbuFeatureClient client_;
    bool fragmentsProcessed_ = false;
    std::unique_ptr<DpWindowFactoryBase> traceFactory_;
    std::unique_ptr<DpWindowFactoryBase> functionFactory_;
    DbuTraceWindowEx* traceWindow_ = nullptr;
    DbuFuncTraceWindowEx* functionWindow_ = nullptr;
    std::unique_ptr<DbuNotifySubscriber> subscriber_;
    bool extra_;
};

// The module's target-running flag (kernel events 1 and 0), kept by the
// trace windows' event subscriber.
bool DbuTraceTargetRunning();
