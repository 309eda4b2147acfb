// Periodic program-counter samples of the simulated device: attached as the
// device's trace sink, the sampler records the PC of every N-th executed
// instruction with the machine-cycle count at which it started, and hands
// the samples over in batches.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/adapter/pc_trace.h"

namespace sim8051 {

class PcSampler : public PcTraceSink {
public:
    struct Sample {
        uint64_t time;  // machine cycles counted before the instruction
        uint32_t pc;    // linear
    };
    // Called with each full batch (and the last, partial one at flush), on
    // the thread that runs the target with the device locked: it must not
    // call back into the device.
    using Deliver = std::function<void(std::vector<Sample>& batch)>;

    // One sample every period instructions (at least 1), batchSize samples
    // a batch (at least 1).
    PcSampler(uint64_t period, size_t batchSize, Deliver deliver);

    void onInstruction(uint32_t linearPc, uint32_t cycles) override;
    // Hands over the samples of the open batch, if any.
    void flush();
    uint64_t samplesTaken() const;

private:
    void deliverLocked();

    mutable std::mutex mu_;
    uint64_t period_;
    size_t batchSize_;
    Deliver deliver_;
    uint64_t cycles_ = 0;
    uint64_t sinceLast_ = 0;
    uint64_t taken_ = 0;
    std::vector<Sample> open_;
};

}  // namespace sim8051
