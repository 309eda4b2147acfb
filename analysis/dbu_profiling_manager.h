// The profiling manager: owner of function profiling for the process. It
// holds the profiling mode (which source feeds the profilers), the on/off
// state and the persisted settings, the snapshot of profilers that readers
// see with the background thread that refreshes it, the instruction-count
// feature with its execution counters, and the command-line profiling log.
// It listens to kernel events 0, 2, 7 and 11.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/dbu_profiler.h"
#include "kernel_client/dk_location.h"

class DbuExecutionCounters;

// Where the columns of the profiling window are added, in order; the first
// one draws the tree.
class DbuProfilingColumnSink {
public:
    virtual ~DbuProfilingColumnSink() = default;
    virtual void AddColumn(const std::string& title, int width) = 0;
};

// The PC-sampling companion object of an embedding driver: per-profiler
// graph objects with columns of their own in the profiling window, an
// option that shows them (the window's menu item), and its own state
// beside a set-aside profile. The operations are declared in the order
// the profiling side relies on.
class DbuSamplingSymbiont {
public:
    // What takes the target's PC samples for an embedding driver and hands
    // them over as batches (AddSamples); nothing in this driver makes one.
    class Sampler {
    public:
        virtual ~Sampler() = default;
        // Samples every period cycles from now on; false when the target
        // cannot sample.
        virtual bool Start(uint32_t period) = 0;
        virtual void Stop() = 0;
        virtual bool IsSampling() const = 0;
        // Hands the samples taken since the last call to AddSamples;
        // answers how many.
        virtual uint32_t Collect() = 0;
    };

    virtual ~DbuSamplingSymbiont() = default;
    // The per-profiler object of a sampling profiler; null for none.
    virtual DbuSamplingGraph* CreateGraph() { return nullptr; }
    // Adds its columns after the profiling window's own three.
    virtual void AddColumns(DbuProfilingColumnSink&) {}
    // The order of its column (counted from its first), descending or not;
    // null leaves the rows unsorted.
    virtual const DbuProfilerLess* GetColumn(int, bool) { return nullptr; }
    // The option shows its columns.
    virtual void SetOption(bool on) = 0;
    virtual bool GetOption() const = 0;
    // The text of the window's menu item that switches the option.
    virtual std::string GetMenuText() const = 0;
    // What the status bar says over that item.
    virtual std::string GetMenuPrompt() const { return std::string(); }
    // Its own state beside a set-aside profile (0 the live one, 1 the view).
    virtual int SaveState(int) { return 0; }
    virtual void RestoreState(int) {}
    virtual void IntervalProcessed(uint64_t, uint64_t) {}
};

// A profiling source other than the breakpoints (trace, PC sampling); a
// mode without one cannot be enabled.
class DbuProfilingSource {
public:
    virtual ~DbuProfilingSource() = default;
    virtual bool Enable(bool on, int zone) = 0;
    virtual void Reset() = 0;
    // The target was reset while this source runs.
    virtual void OnTargetReset() { Reset(); }
    // The function table was read afresh while this source runs; the
    // functions it knew already keep their profilers.
    virtual void OnNewFunctionTable() {}
    // Appends the source's profilers for the snapshot.
    virtual void Snapshot(std::vector<DbuProfiler*>& out) = 0;
    // The position counters that GetTimeInfo reports.
    virtual void GetProgress(uint32_t* a, uint32_t* b) {
        if (a) *a = 0;
        if (b) *b = 0;
    }
};
// Not owned; null removes. Modes 1 to 3.
void DbuSetProfilingSource(int mode, DbuProfilingSource* source);

// The profiling window, told when the profile changed (full: the columns
// may have too). Called from the manager's updater thread as well.
class DbuProfilingWindowSink {
public:
    virtual ~DbuProfilingWindowSink() = default;
    virtual void WindowUpdate(bool full) = 0;
};
// The one open window, or null; not owned. Once it returns, the window it
// replaced is called no more.
void DbuSetProfilingWindow(DbuProfilingWindowSink* window);

class DbuProfilingManager {
public:
    enum Mode : int { kBreakpoints = 0, kTraceCalls = 1, kTraceFlat = 2, kSampling = 3 };
    enum SourceKind : int { kBreakpointKind = 1, kTraceKind = 2, kSamplingKind = 3 };

    // The process's manager, built on first use with its updater thread;
    // DestroyInstance runs at exit.
    static DbuProfilingManager& Instance();
    // The process's manager once built, else null; builds nothing (for
    // threads other than the host's).
    static DbuProfilingManager* IfCreated();
    // Ends the process's manager (at unload): stops and joins the updater
    // first, saves the settings unless the log is armed. The next Instance
    // builds a new one.
    static void DestroyInstance();

    DbuProfilingManager(const DbuProfilingManager&) = delete;
    DbuProfilingManager& operator=(const DbuProfilingManager&) = delete;

    // --- control (host's thread)
    bool Enable(bool on);
    bool IsEnabled() const;
    int GetMode() const;
    bool SetMode(int mode);
    void Clear();
    int GetDefaultMode() const;
    void SetDefaultMode(int mode);
    void Attach(int zone);
    // Kinds 2 and 3 answer the profiled zone's counters (created); others null.
    DbuExecutionCounters* AddSourceKind(int kind);
    bool HasSourceKind(int kind) const;
    bool IsSourceSupported(int mode) const;
    bool IsSamplingSupported() const { return HasSourceKind(kSamplingKind); }
    bool GetGraph() const;
    void SetGraph(bool on);
    DbuSamplingSymbiont* GetSymbiont() const;
    // Takes ownership.
    void SetSymbiont(DbuSamplingSymbiont* symbiont);
    // Arms the command-line log.
    void SetLogFile(const std::string& path);
    bool LogArmed() const;
    std::string LogFile() const;
    void EnableWithCurrentSource();
    void LoadSettings();
    void SaveSettings();
    bool SettingsLoaded() const;

    // --- snapshot (any thread)
    void MarkDirty();
    void Update();
    // Appends clones the caller owns; answers the new size of out.
    int GetSnapshot(std::vector<DbuProfiler*>& out) const;
    // Stops the updater and waits for it; does nothing the second time.
    void StopUpdater();
    bool UpdaterRunning() const;
    // A refresh is asked for and not yet taken up by the updater.
    bool UpdaterDirty() const;

    // --- target meta data
    bool HasCodeCoverage() const;
    bool HasInstructionProfiling() const;
    int EnableCodeCoverage(bool on);
    int EnableInstructionProfiling(bool on);
    bool IsCodeCoverageOn() const;
    bool IsInstructionProfilingOn() const;
    void ClearCodeCoverage();
    void ClearInstructionProfile();
    int GetCodeCoverage(const DkLocation& start, uint32_t count, uint8_t* buffer) const;
    int GetInstructionCounts(const DkLocation& start, uint32_t count, uint32_t* buffer) const;

    // The driver's meta-data entries for ids 100 (code coverage) and 102
    // (instruction profiling); other ids are the driver's business.
    bool OffersCodeCoverage() const { return HasCodeCoverage(); }
    bool OffersInstructionProfiling() const { return HasInstructionProfiling(); }
    int Enable(int id, bool on);
    int IsEnabled(int id) const;
    int Clear(int id);
    // The buffer arrives as the host's word; null is refused.
    int GetData(int id, const DkLocation& location, uint32_t count, uintptr_t buffer) const;

    // --- for the other sources and windows
    DbuExecutionCounters* GetSamplingCounters() const;
    DbuExecutionCounters* GetTraceCounters() const;
    void OnTargetReset();
    // Hands the profiled zone to profiling by trace.
    void SetTraceZone();
    void GetTimeInfo(uint32_t* a, uint32_t* b) const;
    // The window's columns in modes 2 and 3 (the symbiont's too while its
    // option is on); none in the other modes. Answers how many.
    int AddColumns(DbuProfilingColumnSink& window) const;
    // The order of a window column in the current mode; null: unsorted.
    const DbuProfilerLess* GetSortComparator(int column, bool descending) const;
    bool IsSamplingActive() const;

    // --- the log
    void WriteLogFile(const std::string& path);
    void WriteLog(std::ostream& out) const;

    // Kernel events (through the manager's subscriber).
    void OnNotify(int event);

    struct Impl;

private:
    // Its updater thread starts at once.
    DbuProfilingManager();
    ~DbuProfilingManager() = default;

    Impl* impl_;
};
