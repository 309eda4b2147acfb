/*
 * Runs the 8051 core on behalf of several threads, guarding it with one mutex. A run goes in
 * chunks on the caller's thread, on a worker thread started when first needed, or by explicit
 * advance calls when automatic running is off. Each way goes through executeSome, which counts
 * work and says when the run is over, and endRun, which tells waiters. The worker holds the mutex
 * while executing and gives it up between chunks to callers that announced themselves through
 * Lock. Memory access, breakpoints and halting therefore take effect between chunks.
 */
#include "platform/adapter/device.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/adapter/pc_trace.h"

namespace sim8051 {

namespace {
// Marks a budget that is not counted down.
constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();
// Instructions between looks at the stop flag and pending callers.
constexpr uint64_t kChunk = 4096;
}  // namespace

Device::Lock::Lock(const Device& d) : lk_(d.mu_, std::try_to_lock) {
    // Only a caller that has to wait tells the run thread so.
    if (!lk_.owns_lock()) {
        // Raised before blocking, since the worker looks at this count between chunks and would
        // otherwise keep the mutex.
        d.pending_.fetch_add(1, std::memory_order_acq_rel);
        lk_.lock();
        d.pending_.fetch_sub(1, std::memory_order_acq_rel);
    }
    // Changed under the mutex. A yielding worker compares it with an earlier value to see that
    // somebody got in.
    ++d.served_;
    // The run thread gave way to this caller: it takes its next chunk once the
    // mutex is free, even if this caller goes on to wait on a condition of its own.
    if (d.yielding_) d.wakeWorker();
}

Device::Lock::~Lock() = default;

Device::Device(const CoreConfig& cfg) : cpu_(cfg), zone11_(kZone11Size, 0xFF) {}

Device::~Device() {
    {
        // Through Lock: a running worker only lets go of the mutex to pending callers.
        Lock l(*this);
        quit_ = true;
        if (worker_.joinable()) wakeWorker();
    }
    // Joined outside the block above, because the worker needs the mutex to wake up and return.
    if (worker_.joinable()) worker_.join();
}

// Called with the mutex held, so the signal cannot fall between the worker's check of its
// condition and its sleep.
void Device::wakeWorker() const {
    wakeups_.fetch_add(1, std::memory_order_relaxed);
    cv_.notify_one();
}

// Returns false if a run is already in progress. With automatic running off it just marks the
// device running and leaves execution to advance.
bool Device::run(std::chrono::nanoseconds onCallersThread) {
    Lock l(*this);
    if (running()) return false;
    leaveBreak_ = true;
    budget_ = runLimit_ ? runLimit_ : kUnlimited;
    running_.store(true, std::memory_order_release);
    if (!autoRun_) return true;
    if (onCallersThread.count() > 0) {
        // A run that halts soon costs no thread switch.
        const auto until = std::chrono::steady_clock::now() + onCallersThread;
        // At least one chunk runs here, even with a caller waiting. If the run has not ended, the
        // worker carries on with the remaining budget.
        do {
            if (executeSome(kChunk)) {
                endRun();
                return true;
            }
        } while (pending_.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < until);
    }
    // Set before the worker is woken or created: its wait condition tests this flag, so a new
    // thread that finds it set does not sleep.
    workerBusy_ = true;
    if (worker_.joinable())
        wakeWorker();
    else
        worker_ = std::thread([this] { workerMain(); });
    return true;
}

bool Device::step() {
    Lock l(*this);
    if (running()) return false;
    // With automatic running off, a step becomes a run of one instruction that advance carries
    // out.
    if (!autoRun_) {
        leaveBreak_ = true;
        budget_ = 1;
        running_.store(true, std::memory_order_release);
        return true;
    }
    ExecResult r = trace_ ? executeTraced(cpu_, 1, true, *trace_) : cpu_.execute(1, true);
    instructions_.fetch_add(r.executed, std::memory_order_relaxed);
    cycles_.fetch_add(r.cycles, std::memory_order_relaxed);
    return true;
}

void Device::workerMain() {
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
        cv_.wait(lk, [&] { return quit_ || workerBusy_; });
        if (quit_) return;
        while (!stopReq_ && !quit_) {
            if (pending_.load(std::memory_order_acquire) > 0) {
                // Let at least one waiting caller in, then take the next chunk, so
                // neither side starves the other.
                const uint64_t seen = served_;
                yielding_ = true;
                cv_.wait(lk, [&] {
                    return served_ != seen || pending_.load(std::memory_order_acquire) == 0 || stopReq_ || quit_;
                });
                yielding_ = false;
                if (stopReq_ || quit_) break;
            }
            if (executeSome(kChunk)) break;
        }
        // Reached on a stop request as well as a natural end, and clears the busy flag haltLocked
        // waits for.
        endRun();
    }
}

// Returns true when the run has to end, by breakpoint or spent budget. A budget of 5000 with
// chunks of 4096 runs 4096, then 904, and then reports the end.
bool Device::executeSome(uint64_t n) {
    // Tracing steps one instruction at a time; untraced runs keep whole chunks.
    ExecResult r = trace_ ? executeTraced(cpu_, std::min(n, budget_), leaveBreak_, *trace_)
                          : cpu_.execute(std::min(n, budget_), leaveBreak_);
    // Kept until something has executed, so that a run starting on a breakpoint can get off it and
    // later chunks stop normally.
    if (r.executed) leaveBreak_ = false;
    instructions_.fetch_add(r.executed, std::memory_order_relaxed);
    cycles_.fetch_add(r.cycles, std::memory_order_relaxed);
    if (budget_ != kUnlimited) budget_ -= r.executed;
    return r.hitBreakpoint || budget_ == 0;
}

void Device::endRun() {
    workerBusy_ = false;
    running_.store(false, std::memory_order_release);
    stoppedCv_.notify_all();
    // Taken once so that a waiter between its check and its wait is not missed.
    { std::lock_guard<std::mutex> g(haltMu_); }
    haltedCv_.notify_all();
}

void Device::haltLocked(Lock& l) {
    if (!running()) return;
    if (workerBusy_) {
        stopReq_ = true;
        wakeWorker();
        // Waiting releases the mutex, which lets the worker see the request and finish. The
        // request is cleared afterwards, or the next run would stop at once.
        stoppedCv_.wait(l.lk(), [&] { return !workerBusy_; });
        stopReq_ = false;
    } else {
        endRun();
    }
}

void Device::halt() {
    Lock l(*this);
    haltLocked(l);
}

void Device::reset() {
    Lock l(*this);
    haltLocked(l);
    cpu_.reset();
    // The core's own reset keeps its breakpoints, so they are disarmed here along with the slots
    // to keep both in step. Memory contents stay.
    cpu_.disarmAllBreakpoints();
    slots_.fill(std::nullopt);
}

bool Device::waitHalted(std::chrono::nanoseconds timeout) {
    if (!running()) return true;
    // Uses its own mutex, so a thread waiting here does not make the worker yield. Returns false
    // if the time runs out first.
    std::unique_lock<std::mutex> lk(haltMu_);
    return haltedCv_.wait_for(lk, timeout, [&] { return !running(); });
}

void Device::setAutoRun(bool on) {
    Lock l(*this);
    // A run started in one mode is ended before the mode changes.
    haltLocked(l);
    autoRun_ = on;
}

void Device::setRunLimit(uint64_t n) {
    Lock l(*this);
    // Read when run starts; a run in progress keeps its budget. Zero means no limit.
    runLimit_ = n;
}

// Executes up to n instructions on the caller's thread and returns how many ran. It returns 0 when
// nothing is running or the worker has the run.
uint64_t Device::advance(uint64_t n) {
    Lock l(*this);
    if (!running() || workerBusy_) return 0;
    uint64_t before = instructions();
    if (executeSome(n)) endRun();
    return instructions() - before;
}

uint16_t Device::pc() const {
    Lock l(*this);
    return cpu_.pc();
}

bool Device::setPc(uint16_t pc) {
    Lock l(*this);
    if (running()) return false;
    cpu_.setPc(pc);
    return true;
}

// Returns 0 on success, also for an address already set, which takes no second slot. Returns -1
// for an address past the code or when the slots are full.
int Device::setBreakpoint(uint32_t linear) {
    Lock l(*this);
    if (linear >= cpu_.codeSize()) return -1;
    for (auto& s : slots_)
        if (s == linear) return 0;
    for (auto& s : slots_) {
        if (!s) {
            s = linear;
            cpu_.armBreakpoint(linear);
            return 0;
        }
    }
    return -1;
}

int Device::clearBreakpoint(uint32_t linear) {
    Lock l(*this);
    for (auto& s : slots_) {
        if (s == linear) {
            s.reset();
            cpu_.disarmBreakpoint(linear);
            return 0;
        }
    }
    return -1;
}

std::vector<uint32_t> Device::breakpoints() const {
    Lock l(*this);
    std::vector<uint32_t> out;
    // Slot order, not the order of setting, since a freed slot is filled again by a later
    // breakpoint.
    for (auto& s : slots_)
        if (s) out.push_back(*s);
    return out;
}

uint32_t Device::spaceSize(Space s) const {
    switch (s) {
        case Space::Idata:
            return 0x100;
        case Space::Xdata:
            return cpu_.xdataSize();
        case Space::Sfr:
            return 0x100;  // addresses 0x80..0xFF
        case Space::Code:
            return cpu_.codeSize();
        case Space::Zone11:
            return kZone11Size;
    }
    return 0;
}

namespace {
bool inRange(uint32_t addr, uint32_t len, uint32_t lo, uint32_t end) {
    // Compares against the space left instead of adding, so a huge length cannot wrap round. For
    // SFRs (0x80 to 0x100), address 0xF0 takes 0x10 bytes but not 0x11.
    return addr >= lo && addr <= end && len <= end - addr;
}
}  // namespace

bool Device::read(Space s, uint32_t addr, uint8_t* buf, uint32_t len) const {
    if (!buf) return false;
    uint32_t lo = s == Space::Sfr ? 0x80 : 0;
    if (!inRange(addr, len, lo, spaceSize(s))) return false;
    Lock l(*this);
    switch (s) {
        case Space::Idata:
            std::memcpy(buf, cpu_.idata() + addr, len);
            break;
        case Space::Xdata:
            std::memcpy(buf, cpu_.xdata() + addr, len);
            break;
        case Space::Code:
            std::memcpy(buf, cpu_.code() + addr, len);
            break;
        case Space::Zone11:
            std::memcpy(buf, zone11_.data() + addr, len);
            break;
        case Space::Sfr:
            // Read one by one through the core, so PSW comes with its parity bit worked out.
            for (uint32_t i = 0; i < len; ++i) buf[i] = cpu_.readSfr(uint8_t(addr + i));
            break;
    }
    return true;
}

bool Device::write(Space s, uint32_t addr, const uint8_t* buf, uint32_t len) {
    if (!buf) return false;
    uint32_t lo = s == Space::Sfr ? 0x80 : 0;
    if (!inRange(addr, len, lo, spaceSize(s))) return false;
    Lock l(*this);
    switch (s) {
        case Space::Idata:
            std::memcpy(cpu_.idata() + addr, buf, len);
            break;
        case Space::Xdata:
            std::memcpy(cpu_.xdata() + addr, buf, len);
            break;
        case Space::Code:
            std::memcpy(cpu_.code() + addr, buf, len);
            break;
        case Space::Zone11:
            std::memcpy(zone11_.data() + addr, buf, len);
            break;
        case Space::Sfr:
            // Goes through the core's SFR write, so storing the bank register also moves the code
            // window.
            for (uint32_t i = 0; i < len; ++i) cpu_.writeSfr(uint8_t(addr + i), buf[i]);
            break;
    }
    return true;
}

void Device::setTraceSink(PcTraceSink* sink) {
    Lock l(*this);
    // The pointer is used by later steps and chunks, so the sink must outlive them or be replaced
    // first. Null turns tracing off.
    trace_ = sink;
}

}  // namespace sim8051
