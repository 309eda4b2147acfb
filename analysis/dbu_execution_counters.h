// Execution counts per code address, per memory zone, in aligned blocks of
// 4096 addresses created as addresses are counted; and the instruction-count
// feature that decides whether they come from trace or from PC sampling.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "analysis/dbu_feature.h"
#include "kernel_client/dk_location.h"

// The trace's buffer thread and the sampling worker count while the host's
// thread reads and clears: every operation takes the counters' own lock.
class DbuExecutionCounters {
public:
    static constexpr uint64_t kBlockSize = 4096;
    // A start address with every bit set asks ReadCounts for the highest count.
    static constexpr uint64_t kHighestCountAddress = ~uint64_t(0);

    // One block [0, 4096), which is the cached block.
    DbuExecutionCounters();
    DbuExecutionCounters(const DbuExecutionCounters&) = delete;
    DbuExecutionCounters& operator=(const DbuExecutionCounters&) = delete;

    void Increment(uint64_t address);
    // One u32 per address from start on, 0 where nothing was counted.
    int ReadCounts(uint64_t start, uint32_t count, uint32_t* out) const;
    // One byte per address: 1 when executed, else 0.
    int ReadCoverage(uint64_t start, uint32_t count, uint8_t* out) const;
    // Every count and the highest count back to 0; blocks stay.
    void Clear();
    uint32_t HighestCount() const;
    size_t BlockCount() const;

private:
    struct Block {
        uint64_t start;
        std::vector<uint32_t> counts;  // kBlockSize of them
    };
    template <class Out, class Convert>
    void Read(uint64_t start, uint32_t count, Out* out, Convert convert) const;

    std::map<uint64_t, std::unique_ptr<Block>> blocks_;  // by start address, aligned
    Block* cached_ = nullptr;
    uint32_t highest_ = 0;
    mutable std::mutex lock_;
};

// The execution counters of every zone.
class DbuCounterStore {
public:
    DbuExecutionCounters* FindCounters(uint32_t zone) const;
    DbuExecutionCounters* GetOrCreateCounters(uint32_t zone);
    void ClearAll();
    // -1 when the location's zone has no counters, else 0.
    int ReadCounts(const DkLocation& start, uint32_t count, uint32_t* out) const;
    int ReadCoverage(const DkLocation& start, uint32_t count, uint8_t* out) const;

private:
    std::map<uint32_t, std::unique_ptr<DbuExecutionCounters>> zones_;
};

// The "INSTRUCTION_COUNT" feature, also a (nameless) feature client. It
// owns the rows "TRACE_FOR_IC" of "FULL_TRACE1" and "SAMPLING_FOR_IC" of
// "PC_SAMPLING"; its Enable is the profiling manager's.
class DbuInstrCountFeatureManager : public DbuFeatureManager, public DbuFeatureClient {
public:
    static constexpr const char* kFeature = "INSTRUCTION_COUNT";
    DbuInstrCountFeatureManager();
    ~DbuInstrCountFeatureManager() override;
    int AppendStatus(std::vector<DbuFeatureStatusRow>& rows) override {
        return DbuFeatureManager::AppendStatus(rows);
    }
};
