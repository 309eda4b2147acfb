// The sample keeper: the PC-sample batches the sampling worker has counted,
// up to a million samples, oldest first. From them the profile of one time
// interval can be shown instead of the whole run: the sampling profilers
// are rebuilt and the kept samples of the interval counted again. The live
// profile is set aside meanwhile and can be brought back; the interval view
// can be set aside in turn and shown again.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

class DbuDelayedProgressBar;

// One PC sample of the target.
struct PcSample {
    uint64_t time;
    uint32_t pc;
    uint32_t unused;
};

// A batch of samples. The array is made with array new by the producer;
// whoever ends the batch's life frees it with array delete. A batch of 0
// samples (and no array) is the stop batch.
struct Samples {
    uint32_t count;
    PcSample* samples;
};

class SamplesKeeper {
public:
    static constexpr uint64_t kCapacity = 1000000;

    // A visitor of kept samples.
    class Worker {
    public:
        virtual ~Worker() = default;
        virtual void Visit(const PcSample& sample) = 0;
    };

    SamplesKeeper() = default;
    // Frees what is still kept.
    ~SamplesKeeper();
    SamplesKeeper(const SamplesKeeper&) = delete;
    SamplesKeeper& operator=(const SamplesKeeper&) = delete;

    // Takes the batch's array; the oldest batches go (and are freed) while
    // more than kCapacity samples are kept.
    void KeepBatch(const Samples& batch);
    void Clear();
    uint64_t Total() const { return total_; }
    size_t BatchCount() const { return batches_.size(); }
    // Hands the samples with from <= time < to to the visitor, stepping the
    // bar after every whole batch; answers how many were handed over.
    uint64_t Replay(uint64_t from, uint64_t to, Worker& visitor, DbuDelayedProgressBar* bar) const;

private:
    std::deque<Samples> batches_;
    uint64_t total_ = 0;
};

// --- the process's keeper and its interval views (host's thread)

// Holds the view lock, which serialises the operations that switch
// profiles among themselves and against the producer.
class DbuViewLock {
public:
    DbuViewLock();
    ~DbuViewLock();
    DbuViewLock(const DbuViewLock&) = delete;
    DbuViewLock& operator=(const DbuViewLock&) = delete;
};

// Keeps a batch the worker has counted; the caller holds DbuProfilingLock.
void DbuKeepBatch(const Samples& batch);
void DbuClearKeeper();
uint64_t DbuKeptSampleCount();
// Replays the kept samples of [from, to) into the visitor; the cycle clock
// then advances by the number handed over.
void DbuReplayInterval(uint64_t from, uint64_t to, SamplesKeeper::Worker& visitor, DbuDelayedProgressBar& bar);
// Shows the profile of [from, to) with the given label.
void DbuShowInterval(uint64_t from, uint64_t to, const char* label);
// Shows the interval view that ShowLive(true) set aside.
void DbuShowKeptView();
// Brings the live profile back, keeping the interval view for later or not.
void DbuShowLive(bool keepView);
// Ends any interval view, shown or kept.
void DbuDiscardView();
// The label of the view shown or kept, else empty. These three may be
// asked from any thread; they never wait for a profile switch.
std::string DbuGetViewLabel();
bool DbuIsViewShown();
bool DbuIsViewKept();
