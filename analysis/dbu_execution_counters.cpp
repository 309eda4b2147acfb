/*
 * Counts executions per address in sparse blocks and answers counts or executed flags for address
 * ranges. Increment creates a block on first use and remembers it, so runs of nearby addresses
 * skip the map lookup. Both range reads go through one template that splits the range at block
 * borders and yields zeros where no block exists. The store keeps one counter set per zone and
 * forwards reads by the location's zone. The feature manager registers its two source rows on
 * construction and erases them on destruction.
 */
#include "analysis/dbu_execution_counters.h"

#include <algorithm>

#include "foundation/string_resources.h"

DbuExecutionCounters::DbuExecutionCounters() {
    auto block = std::make_unique<Block>(Block{0, std::vector<uint32_t>(kBlockSize, 0)});
    // The cached pointer is never null after this, so Increment can test it directly. Blocks are
    // held by pointer and not removed, which keeps it valid as the map grows.
    cached_ = block.get();
    blocks_[0] = std::move(block);
}

void DbuExecutionCounters::Increment(uint64_t address) {
    std::lock_guard<std::mutex> lock(lock_);
    // Offsets, not end addresses: the block at the top of the address space
    // ends past 2^64.
    if (address < cached_->start || address - cached_->start >= kBlockSize) {
        // Rounds down to the block start: 5000 gives 4096, and the count then sits at offset 904.
        const uint64_t start = address - address % kBlockSize;
        auto& slot = blocks_[start];
        if (!slot) slot = std::make_unique<Block>(Block{start, std::vector<uint32_t>(kBlockSize, 0)});
        cached_ = slot.get();
    }
    uint32_t& count = cached_->counts[address - cached_->start];
    ++count;
    if (count > highest_) highest_ = count;
}

// The caller must hold the lock, which is not recursive. A read of 10 addresses from 4090 takes 6
// from block 0, then 4 from block 4096.
template <class Out, class Convert>
void DbuExecutionCounters::Read(uint64_t address, uint32_t count, Out* out, Convert convert) const {
    while (count > 0) {
        const uint64_t start = address - address % kBlockSize;
        const uint64_t n = std::min<uint64_t>(kBlockSize - (address - start), count);
        auto it = blocks_.find(start);
        if (it == blocks_.end()) {
            // Reading does not create blocks.
            std::fill(out, out + n, Out(0));
        } else {
            const uint32_t* counts = it->second->counts.data() + (address - start);
            for (uint64_t i = 0; i < n; ++i) out[i] = convert(counts[i]);
        }
        out += n;
        count -= static_cast<uint32_t>(n);
        address += n;
        if (address == 0) {  // past the top of the address space
            std::fill(out, out + count, Out(0));
            return;
        }
    }
}

int DbuExecutionCounters::ReadCounts(uint64_t start, uint32_t count, uint32_t* out) const {
    std::lock_guard<std::mutex> lock(lock_);
    if (start == kHighestCountAddress) {
        // Just the first element is written, however large count is.
        if (count > 0) out[0] = highest_;
        return 0;
    }
    Read(start, count, out, [](uint32_t c) { return c; });
    return 0;
}

int DbuExecutionCounters::ReadCoverage(uint64_t start, uint32_t count, uint8_t* out) const {
    std::lock_guard<std::mutex> lock(lock_);
    Read(start, count, out, [](uint32_t c) { return uint8_t(c != 0 ? 1 : 0); });
    return 0;
}

void DbuExecutionCounters::Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    // Zeroing in place keeps the cached block pointer valid.
    for (auto& entry : blocks_) std::fill(entry.second->counts.begin(), entry.second->counts.end(), 0u);
    highest_ = 0;
}

uint32_t DbuExecutionCounters::HighestCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return highest_;
}

size_t DbuExecutionCounters::BlockCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return blocks_.size();
}

DbuExecutionCounters* DbuCounterStore::FindCounters(uint32_t zone) const {
    auto it = zones_.find(zone);
    return it == zones_.end() ? nullptr : it->second.get();
}

// The pointer stays valid for the store's lifetime, since ClearAll zeroes counters without
// removing them.
DbuExecutionCounters* DbuCounterStore::GetOrCreateCounters(uint32_t zone) {
    auto& slot = zones_[zone];
    if (!slot) slot = std::make_unique<DbuExecutionCounters>();
    return slot.get();
}

void DbuCounterStore::ClearAll() {
    for (auto& entry : zones_) entry.second->Clear();
}

int DbuCounterStore::ReadCounts(const DkLocation& start, uint32_t count, uint32_t* out) const {
    const DbuExecutionCounters* counters = FindCounters(static_cast<uint32_t>(start.GetZoneId()));
    // A null buffer is refused too, unless count is 0.
    if (!counters || (count > 0 && !out)) return -1;
    return counters->ReadCounts(start.GetAddress(), count, out);
}

int DbuCounterStore::ReadCoverage(const DkLocation& start, uint32_t count, uint8_t* out) const {
    const DbuExecutionCounters* counters = FindCounters(static_cast<uint32_t>(start.GetZoneId()));
    if (!counters || (count > 0 && !out)) return -1;
    return counters->ReadCoverage(start.GetAddress(), count, out);
}

namespace {
const char* const kTraceFeature = "FULL_TRACE1";
const char* const kTraceRow = "TRACE_FOR_IC";
const char* const kSamplingFeature = "PC_SAMPLING";
const char* const kSamplingRow = "SAMPLING_FOR_IC";
}  // namespace

DbuInstrCountFeatureManager::DbuInstrCountFeatureManager() : DbuFeatureManager(kFeature, "Instruction Count") {
    DbuRegisterFeatureRow(kTraceFeature, kTraceRow, this, LoadStr(25824));
    DbuRegisterFeatureRow(kSamplingFeature, kSamplingRow, this, LoadStr(25825));
}

DbuInstrCountFeatureManager::~DbuInstrCountFeatureManager() {
    // The rows were registered with this object, so they are erased before it goes.
    DbuEraseFeatureRow(kTraceFeature, kTraceRow);
    DbuEraseFeatureRow(kSamplingFeature, kSamplingRow);
}
