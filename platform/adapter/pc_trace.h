// Program-counter trace of the simulated device: while a sink is attached,
// the device executes one instruction at a time and reports each one. With
// no sink the interpreter runs its chunks untouched.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/adapter/cpu8051.h"

namespace sim8051 {

class PcTraceSink {
public:
    virtual ~PcTraceSink() = default;
    // On the thread that runs the target, with the device locked.
    virtual void onInstruction(uint32_t linearPc, uint32_t cycles) = 0;
};

// Cpu::execute with the same stop rules, reporting every instruction.
ExecResult executeTraced(Cpu& cpu, uint64_t maxInsns, bool ignoreBreakAtStart, PcTraceSink& sink);

// Collects the executed instructions into fragments of a bounded size.
class PcTraceRecorder : public PcTraceSink {
public:
    struct Record {
        uint32_t pc;
        uint32_t cycles;  // machine cycles of the instruction
    };
    struct Fragment {
        bool continuesPrevious = false;  // no gap (reset, PC change) before it
        uint64_t startCycle = 0;         // cycles recorded before its first entry
        std::vector<Record> records;
    };

    explicit PcTraceRecorder(size_t fragmentSize = 4096) : fragmentSize_(fragmentSize ? fragmentSize : 1) {}

    void onInstruction(uint32_t linearPc, uint32_t cycles) override;
    // The next instruction does not follow the last one recorded.
    void markGap();
    // The fragments recorded so far, the open one included, oldest first.
    std::vector<Fragment> take();
    uint64_t recorded() const;

private:
    mutable std::mutex mu_;
    size_t fragmentSize_;
    std::vector<Fragment> done_;
    Fragment open_;
    bool gap_ = true;
    uint64_t cycles_ = 0;
    uint64_t recorded_ = 0;
};

}  // namespace sim8051
