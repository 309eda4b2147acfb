// Profilers: one row of profiling data each. A full profiler counts the calls
// and cycles of one function with a breakdown by callee; a sampling profiler
// counts the PC samples of one address range. Readers never see the live
// profilers, only clones finished at the last cycle stamp. Also the
// percentage text shared by the log, the window and the report, and the
// sort orders by column.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis/dbu_function_record.h"
#include "kernel_client/dk_symbol.h"

class DbuProfiler {
public:
    virtual ~DbuProfiler() = default;
    virtual DbuProfiler* Clone() const = 0;
    virtual void GetName(std::string& out) const = 0;
    virtual void Reset() = 0;
    virtual void GetRowCells(std::vector<std::string>& cells, uint64_t total, bool graph) const = 0;
    virtual void WriteReportLine(std::ostream& out, uint64_t total) const = 0;
    virtual uint64_t GetCalls() const = 0;
    virtual uint64_t GetFlatTime() const = 0;
    virtual uint64_t GetAccTime() const = 0;
    virtual void Finish(uint64_t) {}
    virtual int GetCalleeCount() const { return 0; }
    virtual const DbuFunctionRecord* GetCallee(int, uint64_t*, uint64_t*) const { return nullptr; }

    std::string Name() const {
        std::string name;
        GetName(name);
        return name;
    }
};

class DbuFullProfiler : public DbuProfiler {
public:
    static constexpr uint64_t kNotRunning = ~uint64_t(0);

    // Binds itself to the record; built for the root record it becomes the
    // root profiler, running from cycle 0.
    explicit DbuFullProfiler(DbuFunctionRecord* record);
    // A copy shares the record but neither binds to it nor becomes the root.
    DbuFullProfiler(const DbuFullProfiler& other);
    DbuFullProfiler& operator=(const DbuFullProfiler&) = delete;
    ~DbuFullProfiler() override;

    DbuProfiler* Clone() const override { return new DbuFullProfiler(*this); }
    void GetName(std::string& out) const override;
    void Reset() override;
    void GetRowCells(std::vector<std::string>& cells, uint64_t total, bool graph) const override;
    void WriteReportLine(std::ostream& out, uint64_t total) const override;
    uint64_t GetCalls() const override { return calls_; }
    uint64_t GetFlatTime() const override { return flat_; }
    uint64_t GetAccTime() const override { return acc_; }
    // acc := own + the cycles of every closed callee entry; then an open
    // interval is added to flat.
    void Finish(uint64_t now) override;
    int GetCalleeCount() const override { return static_cast<int>(callees_.size()); }
    const DbuFunctionRecord* GetCallee(int index, uint64_t* calls, uint64_t* cycles) const override;

    void OnEntry(uint64_t now);
    void OnSuspend(uint64_t now);
    void OnReturn(uint64_t now);
    void OnResume(uint64_t now);
    void CalleeCall(const DbuFunctionRecord* callee, uint64_t now);
    void CalleeReturn(const DbuFunctionRecord* callee, uint64_t now);
    // The function table was read afresh: the records named here move to
    // their new ones (one without a new one stays), and a live profiler
    // binds itself to its new record.
    void MoveRecords(const std::map<const DbuFunctionRecord*, DbuFunctionRecord*>& moved);

    DbuFunctionRecord* GetRecord() const { return record_; }
    uint64_t GetEntryStamp() const { return entry_; }
    void SetEntryStamp(uint64_t stamp) { entry_ = stamp; }
    int GetDepth() const { return depth_; }
    void SetDepth(int depth) { depth_ = depth; }
    uint64_t GetOwnTime() const { return own_; }

private:
    struct Callee {
        uint64_t calls = 0;
        uint64_t start = 0;
        uint64_t cycles = 0;
        int depth = 0;
    };
    uint64_t calls_ = 0;
    uint64_t entry_ = kNotRunning;
    uint64_t flat_ = 0;
    int depth_ = 0;
    uint64_t own_ = 0;
    uint64_t acc_ = 0;
    std::map<const DbuFunctionRecord*, Callee, DbuRecordOrder> callees_;
    DbuFunctionRecord* record_;
    bool bound_;  // the live profiler the record points to
};

// The full profiler of the root record, or null.
DbuFullProfiler* DbuRootProfiler();

// The sampling side's per-row companion (a graph of the samples).
class DbuSamplingGraph {
public:
    virtual ~DbuSamplingGraph() = default;
    virtual DbuSamplingGraph* Clone() const = 0;
    virtual void Reset() = 0;
    virtual void AddCells(std::vector<std::string>& cells, uint64_t total, bool graph) const = 0;
    virtual void TakeFrom(const DbuSamplingGraph& other) = 0;
};

class DbuSamplingProfiler : public DbuProfiler {
public:
    // Named by the qualified names of the symbols, joined by ", ".
    explicit DbuSamplingProfiler(const std::set<DkSymbol>& symbols);
    explicit DbuSamplingProfiler(const std::string& name);
    DbuSamplingProfiler(const DbuSamplingProfiler& other);
    DbuSamplingProfiler& operator=(const DbuSamplingProfiler&) = delete;
    ~DbuSamplingProfiler() override;

    DbuProfiler* Clone() const override { return new DbuSamplingProfiler(*this); }
    void GetName(std::string& out) const override { out = name_; }
    void Reset() override;
    void GetRowCells(std::vector<std::string>& cells, uint64_t total, bool graph) const override;
    void WriteReportLine(std::ostream&, uint64_t) const override {}
    uint64_t GetCalls() const override { return 0; }
    uint64_t GetFlatTime() const override { return samples_; }
    uint64_t GetAccTime() const override { return 0; }

    void AddSamples(uint64_t n) { samples_ += n; }
    void CopyCounts(const DbuSamplingProfiler& from);
    // Takes ownership.
    void SetGraph(DbuSamplingGraph* graph);
    DbuSamplingGraph* GetGraph() const { return graph_; }
    const std::set<DkSymbol>& Symbols() const { return symbols_; }

private:
    std::set<DkSymbol> symbols_;
    std::string name_;
    uint64_t samples_ = 0;
    DbuSamplingGraph* graph_ = nullptr;
};

// value / total x 100, fixed with 2 decimals, right-aligned in 5; "-" for a
// zero total.
std::string DbuPercentText(uint64_t value, uint64_t total);
// A double in the stream's default format.
std::string DbuFractionText(double value);
// The percentage cell, with the window's bar prefix "{{fraction}}" when graph.
std::string DbuPercentCell(uint64_t value, uint64_t total, bool graph);

// Comparison of two profilers by one column.
class DbuProfilerLess {
public:
    virtual ~DbuProfilerLess() = default;
    virtual bool operator()(const DbuProfiler* a, const DbuProfiler* b) const = 0;
};
enum DbuProfilerColumn { kDbuByName = 0, kDbuByCalls = 1, kDbuByFlat = 2, kDbuByAcc = 3 };
// One of the eight orders; an unknown column orders by name.
const DbuProfilerLess& DbuGetProfilerLess(int column, bool descending);
