/*
 * Counts instructions and cycles under one mutex and collects a sample at every period_-th
 * instruction, passing the open batch to the callback when it fills or on flush.
 */
#include "platform/adapter/pc_sampler.h"

namespace sim8051 {

PcSampler::PcSampler(uint64_t period, size_t batchSize, Deliver deliver)
    : period_(period ? period : 1), batchSize_(batchSize ? batchSize : 1), deliver_(std::move(deliver)) {
    open_.reserve(batchSize_);
}

void PcSampler::onInstruction(uint32_t linearPc, uint32_t cycles) {
    std::lock_guard<std::mutex> g(mu_);
    if (++sinceLast_ == period_) {
        sinceLast_ = 0;
        open_.push_back(Sample{cycles_, linearPc});
        ++taken_;
        if (open_.size() >= batchSize_) deliverLocked();
    }
    // Added after sampling, so a sample's time leaves out its own instruction's cycles.
    cycles_ += cycles;
}

void PcSampler::flush() {
    std::lock_guard<std::mutex> g(mu_);
    if (!open_.empty()) deliverLocked();
}

uint64_t PcSampler::samplesTaken() const {
    std::lock_guard<std::mutex> g(mu_);
    return taken_;
}

void PcSampler::deliverLocked() {
    if (deliver_) deliver_(open_);
    open_.clear();
}

}  // namespace sim8051
