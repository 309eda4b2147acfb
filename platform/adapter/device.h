// The simulated chip as the debug adapter sees it: the core, its memories,
// four hardware code breakpoints and a run thread.
//
// Every member is thread-safe. The run thread executes in chunks under the
// device mutex and gives way between chunks to any caller waiting for it, so
// memory and breakpoint operations stay consistent while the target runs. It
// is woken only for work: a run, a stop, a caller it gives way to, or quitting.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/adapter/cpu8051.h"
#include "platform/adapter/memory_space.h"

namespace sim8051 {

class PcTraceSink;

class Device {
public:
    static constexpr int kHardwareBreakpoints = 4;
    static constexpr uint32_t kZone11Size = 0x400;

    explicit Device(const CoreConfig& cfg = CoreConfig());
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Run control.
    bool running() const { return running_.load(std::memory_order_acquire); }
    // False when already running. With auto-run on, the caller's thread
    // executes the run until the target halts, this much wall time has
    // passed or another caller waits for the device; the run thread goes on
    // from there.
    bool run(std::chrono::nanoseconds onCallersThread = std::chrono::nanoseconds::zero());
    bool step();   // one instruction; false while running
    void halt();   // returns once the target is halted
    void reset();  // halts; PC 0, SFR reset values, hardware breakpoints cleared
    bool waitHalted(std::chrono::nanoseconds timeout);
    // Times the device has woken its waiting run thread.
    uint64_t runThreadWakeups() const { return wakeups_.load(std::memory_order_relaxed); }

    // Deterministic driving. With auto-run off, run and step only mark the
    // target running and advance() executes on the caller's thread. A run limit
    // ends every run after that many instructions (0: no limit).
    void setAutoRun(bool on);
    void setRunLimit(uint64_t n);
    uint64_t advance(uint64_t n);
    uint64_t instructions() const { return instructions_.load(std::memory_order_relaxed); }
    uint64_t cycles() const { return cycles_.load(std::memory_order_relaxed); }  // machine cycles

    uint16_t pc() const;
    bool setPc(uint16_t pc);  // false while running

    int setBreakpoint(uint32_t linear);    // 0, or -1: no free slot or past the flash
    int clearBreakpoint(uint32_t linear);  // 0, or -1: not armed
    std::vector<uint32_t> breakpoints() const;

    uint32_t spaceSize(Space s) const;
    // Bounds are checked against the space; SFR addresses are 0x80..0xFF.
    bool read(Space s, uint32_t addr, uint8_t* buf, uint32_t len) const;
    bool write(Space s, uint32_t addr, const uint8_t* buf, uint32_t len);

    // Reports every executed instruction to sink while set (null: off); the
    // sink must outlive its attachment.
    void setTraceSink(PcTraceSink* sink);

    // Runs f(Cpu&) under the device lock.
    template <class F>
    auto withCpu(F&& f) {
        Lock l(*this);
        return f(cpu_);
    }
    template <class F>
    auto withCpu(F&& f) const {
        Lock l(*this);
        return f(cpu_);
    }

private:
    // Takes the device mutex; the run thread yields to pending holders.
    class Lock {
    public:
        explicit Lock(const Device& d);
        ~Lock();
        std::unique_lock<std::mutex>& lk() { return lk_; }

    private:
        std::unique_lock<std::mutex> lk_;
    };

    void workerMain();
    bool executeSome(uint64_t n);  // true when the current run has ended
    void endRun();
    void haltLocked(Lock& l);

    // Notifies the run thread of work: a run, a stop, quitting, or a caller it
    // yields to. With mu_ held.
    void wakeWorker() const;

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;  // the run thread's alone
    std::condition_variable stoppedCv_;   // the run thread has let go of a run (with mu_)
    // Waiting for the halt needs no device mutex, which a run holds until a
    // caller asks for it through Lock.
    mutable std::mutex haltMu_;
    mutable std::condition_variable haltedCv_;
    mutable std::atomic<int> pending_{0};
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> instructions_{0};
    std::atomic<uint64_t> cycles_{0};
    mutable std::atomic<uint64_t> wakeups_{0};
    mutable uint64_t served_ = 0;    // lock acquisitions by callers, guarded by mu_
    mutable bool yielding_ = false;  // the run thread waits for a caller to be served, guarded by mu_
    bool stopReq_ = false;
    bool quit_ = false;
    bool workerBusy_ = false;
    bool leaveBreak_ = true;
    bool autoRun_ = true;
    uint64_t budget_ = 0;
    uint64_t runLimit_ = 0;
    std::thread worker_;
    Cpu cpu_;
    std::vector<uint8_t> zone11_;
    std::array<std::optional<uint32_t>, kHardwareBreakpoints> slots_;
    PcTraceSink* trace_ = nullptr;  // guarded by mu_
};

}  // namespace sim8051
