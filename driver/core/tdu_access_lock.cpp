/*
 * Serialises driver operations with one process-wide re-entrant mutex and a holder count for each
 * kind of operation. Acquire first gets the access mutex, waiting if another thread has it, then
 * answers 10 if a required kind is already counted, and only then counts the taken kinds. Release,
 * ReleasePart and the destructor undo this. The mutex cannot stop nesting within one thread, so
 * the counts do that. They change only under the state mutex, which is not held during the timed
 * wait.
 */
#include "driver/core/tdu_access_lock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
// A mutex its owner may lock again, as a Windows mutex: each lock needs its
// unlock.
class ReentrantMutex {
public:
    bool TryLock() {
        std::lock_guard<std::mutex> lock(m_);
        return TakeLocked();
    }
    // A time of zero or less only tries. TakeLocked decides after the wait, so a time-out with
    // another owner answers false.
    bool LockFor(int milliseconds) {
        std::unique_lock<std::mutex> lock(m_);
        const auto me = std::this_thread::get_id();
        cv_.wait_for(lock, std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0),
                     [&] { return depth_ == 0 || owner_ == me; });
        return TakeLocked();
    }
    // Does nothing on a thread that is not the owner, so a guard must be released on the thread
    // that acquired it. After two locks the first unlock leaves depth 1 and wakes nobody.
    void Unlock() {
        std::lock_guard<std::mutex> lock(m_);
        if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
        if (--depth_ == 0) {
            owner_ = std::thread::id();
            cv_.notify_all();
        }
    }
    bool OwnedByThisThread() {
        std::lock_guard<std::mutex> lock(m_);
        return depth_ > 0 && owner_ == std::this_thread::get_id();
    }

private:
    bool TakeLocked() {
        const auto me = std::this_thread::get_id();
        if (depth_ > 0 && owner_ != me) return false;
        owner_ = me;
        ++depth_;
        return true;
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::thread::id owner_;
    int depth_ = 0;
};

struct Shared {
    std::mutex state;
    ReentrantMutex access;
    int counts[16] = {};  // by kind bit; bits 1..4 and 8..15 are used
    std::mutex hookMutex;
    TduAccessLock::WaitHook hook;
};

Shared& Locks() {
    static Shared shared;
    return shared;
}

// Kinds that a require mask can be refused for, in the order they are tested.
const int kTestedKinds[] = {0x4, 0x8, 0x10, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};
// Kinds that a take mask can count in.
const int kTakenKinds[] = {0x2, 0x4, 0x8, 0x10, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};

// The kind must be exactly one bit, and the caller must hold the state mutex. 0x100 gives index 8.
int& Count(int kind) {
    int bit = 0;
    while ((1 << bit) != kind) ++bit;
    return Locks().counts[bit];
}

bool WaitForAccess() {
    TduAccessLock::WaitHook hook;
    {
        std::lock_guard<std::mutex> lock(Locks().hookMutex);
        hook = Locks().hook;
    }
    std::function<bool(int)> wait = [](int ms) { return Locks().access.LockFor(ms); };
    return hook ? hook(TduAccessLock::kWaitMilliseconds, wait) : wait(TduAccessLock::kWaitMilliseconds);
}
}  // namespace

TduAccessLock::TduAccessLock() = default;

TduAccessLock::~TduAccessLock() { Release(); }

int16_t TduAccessLock::Acquire(int require, int take) {
    Shared& s = Locks();
    std::unique_lock<std::mutex> state(s.state);
    if (!owns_) owns_ = s.access.TryLock();
    if (!owns_) {
        // Another thread holds the access mutex. During its run there is no
        // point in waiting.
        if (Count(kRun) > 0) return kBusy;
        // The holder needs the state mutex to release its guard, so waiting with it held would
        // block both until the time-out.
        state.unlock();
        owns_ = WaitForAccess();
        if (!owns_ && (require & kAccess)) return kBusy;
        state.lock();
    }
    for (int kind : kTestedKinds) {
        if (!(require & kind)) continue;
        const bool mine = (holds_ & kind) != 0;
        const int count = Count(kind);
        // A kind this guard already holds is counted once on its own account, so count 1 passes
        // when it is mine, and count 2 means another holder and is refused.
        if ((count >= 1 && !mine) || (count >= 2 && mine)) {
            if (!keeps_ && owns_) {
                s.access.Unlock();
                owns_ = false;
            }
            return kBusy;
        }
    }
    if (!keeps_) {
        // Without 0x1 in take, the mutex covers only the test and the counts outlive it.
        if (take & kAccess) {
            keeps_ = owns_;
        } else if (owns_) {
            s.access.Unlock();
            owns_ = false;
        }
    }
    for (int kind : kTakenKinds) {
        if ((take & kind) && !(holds_ & kind)) {
            holds_ |= kind;
            ++Count(kind);
        }
    }
    return 0;
}

void TduAccessLock::Release() {
    std::lock_guard<std::mutex> state(Locks().state);
    ReleaseLocked(~0);
}

void TduAccessLock::ReleasePart(int mask) {
    std::lock_guard<std::mutex> state(Locks().state);
    int kinds = mask;
    if (mask & kAccess) kinds |= kAccess | kRun;
    ReleaseLocked(kinds);
}

void TduAccessLock::ReleaseLocked(int mask) {
    if ((mask & kAccess) && keeps_) {
        keeps_ = false;
        owns_ = false;
        Locks().access.Unlock();
    }
    for (int kind : kTakenKinds) {
        if ((mask & kind) && (holds_ & kind)) {
            holds_ &= ~kind;
            --Count(kind);
        }
    }
}

void TduAccessLock::SetWaitHook(WaitHook hook) {
    std::lock_guard<std::mutex> lock(Locks().hookMutex);
    Locks().hook = std::move(hook);
}

int TduAccessLock::HolderCount(int kind) {
    std::lock_guard<std::mutex> state(Locks().state);
    for (int k : kTakenKinds)
        if (k == kind) return Count(kind);
    return 0;
}

bool TduAccessLock::AccessOwnedByThisThread() { return Locks().access.OwnedByThisThread(); }
