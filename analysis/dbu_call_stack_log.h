// The call-stack log: every call, interrupt-like entry and return seen in
// the trace, with its cycle, depth and a display name, so that a timeline
// can draw the call stack over time as one row per call depth. It records
// only while its feature client "CALL_STACK" on "FULL_TRACE1" is active.
//
// The trace consumer feeds it on the trace provider's buffer thread, holding
// the log's lock for a whole fragment; the reading operations take the same
// lock, so a reader sees whole fragments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ge_thread.h"
#include "kernel_client/dk_location.h"

class DbuFunctionRecord;

struct DbuCallStackRecord {
    enum Kind : int16_t { kCall = 0, kOtherEntry = 1, kReturn = 2 };
    uint64_t cycle;
    int32_t parent;  // the enclosing open call, -1 none
    int32_t match;   // the record that closed this call, -1 while open
    uint32_t pc;
    int16_t depth;
    uint16_t name;  // index into the name table
    int16_t kind;
};
static_assert(sizeof(DbuCallStackRecord) == 32, "call-stack records are kept packed");

// What a timeline row holds; a gap between calls is named ":".
struct DbuCallStackSegment {
    uint64_t start = 0;
    uint64_t end = 0;  // 0 while open
    std::string name;
    bool known = false;  // the name came from a function record
    bool isCall = false;

    bool operator==(const DbuCallStackSegment& o) const {
        return start == o.start && end == o.end && name == o.name && known == o.known && isCall == o.isCall;
    }
};
using DbuCallStackRow = std::vector<DbuCallStackSegment>;

class DbuCallStackLog {
public:
    // The process's log, built on first use; it takes the stored "Enabled"
    // setting then. Host's thread: the main trace's set-up (once the
    // provider's own settings are loaded) and the trace zone's setting build
    // it before any fragment is fed.
    static DbuCallStackLog& Instance();
    // The process's log when it has been built and records, else null: the
    // trace consumer's test for each fragment. Any thread; never builds.
    static DbuCallStackLog* IfRecording();

    DbuCallStackLog(const DbuCallStackLog&) = delete;
    DbuCallStackLog& operator=(const DbuCallStackLog&) = delete;

    // --- settings and control (host's thread)
    bool Enable(bool on);
    bool IsEnabled() const;
    bool GetChanged() const;
    void SetChanged(bool changed);
    void LoadSettings();
    void SaveSettings();

    // --- feeding (the trace consumer, under Mutex())
    GeRecursiveMutex& Mutex();
    // The name table takes the zone and the current trace data provider.
    void SetZone(int zone);
    void Reset();
    void OnCall(uint64_t cycle, uint32_t pc, int16_t depth);
    void OnOtherEntry(uint64_t cycle, uint32_t pc, int16_t depth);
    void OnReturn(uint64_t cycle, uint32_t pc, int16_t depth);
    void OnFunctionEntry(const DbuFunctionRecord* record);
    // Kernel events: 2 (reset or reload) empties the log.
    void OnNotify(int event);

    // --- reading (any thread)
    bool IsEmpty();
    int GetDepthSpan();
    void GetBounds(uint64_t* first, uint64_t* last);
    bool NextEventCycle(uint64_t t, uint64_t* out, bool inclusive);
    bool PreviousEventCycle(uint64_t t, uint64_t* out, bool inclusive);
    bool EventAt(uint64_t t, uint64_t* cycle, DkLocation* location);
    // One row per call depth from the outermost; answers the row count.
    int GetGraphRows(uint64_t from, uint64_t to, std::vector<DbuCallStackRow>& rows, uint64_t* last);
    // The name of an index; "<?>" outside the table.
    std::string NameText(int index, bool* known);
    // A copy of the records, for diagnostics and tests.
    std::vector<DbuCallStackRecord> Records();

    struct Impl;

private:
    DbuCallStackLog();
    ~DbuCallStackLog();
    Impl* impl_;
};
