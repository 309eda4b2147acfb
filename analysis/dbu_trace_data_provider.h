// Trace data providers: the one interface through which trace windows, find
// in trace and code coverage read an execution trace, a numbered sequence of
// executed locations (index 0 the oldest still held), polled for changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/dbu_notify.h"
#include "kernel_client/dk_context.h"
#include "kernel_client/dk_describe.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_location.h"
#include "kernel_client/dk_remapper.h"
#include "kernel_client/dk_symbol.h"

class DbuCodeCoverage;
class IfPersistentStorage;

struct DbuTraceColumn {
    std::string title;
    int32_t width = 0;  // pixels
    bool bold = false;
};

struct DbuTraceWindowOptions {
    int32_t functionTraceStep = 0;  // entries the function-trace model takes per idle step
    bool settingsEditable = false;
};

// Shows the program state at a chosen trace entry through a remapped
// context; read-only.
class DbuSimpleTraceRemapper : public DkLocationRemapper {
public:
    DbuSimpleTraceRemapper();
    int16_t ReadMemory(const DkLocation& location, uint32_t w1, uint32_t w2, uint32_t w3) override;
    int16_t WriteMemory(const DkLocation& location, uint32_t w1, uint32_t w2, uint32_t w3) override;
    int16_t GetLocation(DkLocation& out) override;
    int16_t SetLocation(const DkLocation& location) override;
    bool IsValid() override;

private:
    DkLocation location_;
    DkContext context_;
};

class DbuTraceDataProvider {
public:
    // Answers of Poll.
    enum PollResult : int32_t { kIncremental = 0, kReload = 1, kUnknown = 2 };
    // Answers of GetEntryKind.
    enum EntryKind : int32_t { kCall = 0, kReturn = 1, kPlain = 2, kOpensLevel = 3, kSameLevel = 4 };

    DbuTraceDataProvider() = default;
    virtual ~DbuTraceDataProvider() = default;
    DbuTraceDataProvider(const DbuTraceDataProvider&) = delete;
    DbuTraceDataProvider& operator=(const DbuTraceDataProvider&) = delete;

    virtual int32_t GetEntryCount() = 0;
    // False when the index is not held; cells and skipped may be null.
    virtual bool GetEntry(uint32_t index, DkLocation* location, std::vector<std::string>* cells, bool* skipped) = 0;
    virtual void GetWindowOptions(DbuTraceWindowOptions* out) = 0;
    // Answers the number of entries discarded.
    virtual int32_t Clear() = 0;
    // What changed since the last Poll: kIncremental with *added entries
    // appended and *dropped removed from the front, kReload, or kUnknown.
    virtual int32_t Poll(int32_t* added, int32_t* dropped);
    virtual bool CanUserEnable() { return false; }
    virtual bool IsEnabled() { return true; }
    virtual bool Enable(bool on);
    // The remapper is remembered, not owned: the caller keeps it alive as
    // long as a context made from it exists.
    virtual DbuSimpleTraceRemapper* CreateRemapper();
    virtual bool RemapEntry(uint32_t index);
    // Appends the provider's own columns; answers their number.
    virtual int32_t GetColumns(std::vector<DbuTraceColumn>* out);
    virtual void GetLocationColumn(DkLocationDescribeOptions* options, int32_t* position, std::string* title,
                                   int32_t* width);
    virtual bool HasFunctionTrace() { return false; }
    virtual int32_t GetEntryKind(uint32_t index);
    // An empty symbol when none.
    virtual DkSymbol GetFunctionSymbolAt(const DkLocation& location);
    virtual bool IsFunctionNameHidden(const std::string& qualifiedName);
    // The nearest entry after / before index that is not skipped; index
    // itself when there is none or an entry cannot be read.
    virtual uint32_t NextUnskippedEntry(uint32_t index);
    virtual uint32_t PrevUnskippedEntry(uint32_t index);
    virtual bool BlocksFind() { return false; }
    virtual bool BlocksSave() { return false; }
    virtual bool EditSettings() { return false; }
    virtual void SaveSettings(IfPersistentStorage* storage);
    virtual void LoadSettings(IfPersistentStorage* storage);

protected:
    DbuSimpleTraceRemapper* remapper_ = nullptr;
};

// Wraps a provider (owned) and takes in its changes at every Poll and at
// every target stop, feeding the executed, unskipped entries to a code
// coverage it owns while that coverage is on. One
// wrapper exists at a time; it publishes itself, the wrapped provider and
// the coverage process-wide.
// It polls at a stop on the GUI thread, where the trace windows read the
// same provider; the kernel's thread only hands the event over.
class DbuTraceDataProviderWithCodeCoverage : public DbuTraceDataProvider, public DbuNotifySubscriber {
public:
    explicit DbuTraceDataProviderWithCodeCoverage(DbuTraceDataProvider* wrapped);
    ~DbuTraceDataProviderWithCodeCoverage() override;

    int32_t GetEntryCount() override;
    bool GetEntry(uint32_t index, DkLocation* location, std::vector<std::string>* cells, bool* skipped) override;
    void GetWindowOptions(DbuTraceWindowOptions* out) override;
    int32_t Clear() override;
    int32_t Poll(int32_t* added, int32_t* dropped) override;
    bool CanUserEnable() override;
    bool IsEnabled() override;
    bool Enable(bool on) override;
    DbuSimpleTraceRemapper* CreateRemapper() override;
    bool RemapEntry(uint32_t index) override;
    int32_t GetColumns(std::vector<DbuTraceColumn>* out) override;
    void GetLocationColumn(DkLocationDescribeOptions* options, int32_t* position, std::string* title,
                           int32_t* width) override;
    bool HasFunctionTrace() override;
    int32_t GetEntryKind(uint32_t index) override;
    DkSymbol GetFunctionSymbolAt(const DkLocation& location) override;
    bool IsFunctionNameHidden(const std::string& qualifiedName) override;
    uint32_t NextUnskippedEntry(uint32_t index) override;
    uint32_t PrevUnskippedEntry(uint32_t index) override;
    bool BlocksFind() override;
    bool BlocksSave() override;
    bool EditSettings() override;
    void SaveSettings(IfPersistentStorage* storage) override;
    void LoadSettings(IfPersistentStorage* storage) override;

    void OnNotify(int event) override;

    DbuCodeCoverage* GetCoverage() const { return coverage_; }
    int32_t Position() const { return position_; }

private:
    void Feed(int64_t first, int64_t end);

    DbuTraceDataProvider* wrapped_;
    DbuCodeCoverage* coverage_;
    bool resetPending_ = false;
    int32_t position_ = 0;
    int32_t pendingAdded_ = 0;
    int32_t pendingDropped_ = 0;
};

// The published objects of the current wrapper; null when none exists.
DbuCodeCoverage* DbuGetCodeCoverage();
DbuTraceDataProviderWithCodeCoverage* DbuGetCoverageTraceProvider();
DbuTraceDataProvider* DbuGetCoverageWrappedProvider();
