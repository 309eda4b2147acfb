/*
 * Steps the core one instruction at a time for a sink, and gathers such steps into fragments. The
 * recorder fills one open fragment and moves it to the finished list when it is full, at a gap or
 * when the caller takes the trace. The cycle count runs on across fragments.
 */
#include "platform/adapter/pc_trace.h"

namespace sim8051 {

ExecResult executeTraced(Cpu& cpu, uint64_t maxInsns, bool ignoreBreakAtStart, PcTraceSink& sink) {
    ExecResult total;
    for (uint64_t i = 0; i < maxInsns; ++i) {
        // Linear before the instruction runs: it may switch the bank.
        const uint32_t pc = cpu.linear(cpu.pc());
        // Only the first step may pass over a breakpoint; a loop that comes back to the same
        // address stops there.
        const ExecResult r = cpu.execute(1, i == 0 && ignoreBreakAtStart);
        if (r.hitBreakpoint) {
            total.hitBreakpoint = true;
            break;
        }
        if (r.executed == 0) break;
        total.executed += r.executed;
        total.cycles += r.cycles;
        sink.onInstruction(pc, uint32_t(r.cycles));
    }
    return total;
}

void PcTraceRecorder::onInstruction(uint32_t linearPc, uint32_t cycles) {
    std::lock_guard<std::mutex> g(mu_);
    if (open_.records.empty()) {
        open_.continuesPrevious = !gap_;
        open_.startCycle = cycles_;
        gap_ = false;
    }
    open_.records.push_back(Record{linearPc, cycles});
    cycles_ += cycles;
    ++recorded_;
    if (open_.records.size() >= fragmentSize_) {
        done_.push_back(std::move(open_));
        open_ = Fragment();
    }
}

void PcTraceRecorder::markGap() {
    std::lock_guard<std::mutex> g(mu_);
    if (!open_.records.empty()) {
        done_.push_back(std::move(open_));
        open_ = Fragment();
    }
    // Set even with nothing open, so the next fragment does not claim to continue the last.
    gap_ = true;
}

std::vector<PcTraceRecorder::Fragment> PcTraceRecorder::take() {
    std::lock_guard<std::mutex> g(mu_);
    if (!open_.records.empty()) {
        done_.push_back(std::move(open_));
        open_ = Fragment();
    }
    std::vector<Fragment> out;
    out.swap(done_);
    return out;
}

uint64_t PcTraceRecorder::recorded() const {
    std::lock_guard<std::mutex> g(mu_);
    return recorded_;
}

}  // namespace sim8051
