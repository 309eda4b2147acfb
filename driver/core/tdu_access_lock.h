// The driver access lock: serialises driver operations across threads and,
// within one thread, refuses nested operations of kinds that must not
// overlap, answering busy (10) instead of waiting for ever.
//
// A guard lives on the stack of one driver operation, over two process-wide
// mutexes: the state mutex that guards the holder counts, and the access
// mutex (re-entrant) that an operation holds while it runs.
#pragma once

#include <cstdint>
#include <functional>

class TduAccessLock {
public:
    // Kind bits of the require and take masks.
    enum : int {
        kAccess = 0x1,   // the access mutex itself
        kRun = 0x2,      // a run is in progress: other threads get busy at once
        kControl = 0x4,  // reset, step, go
        kMemory8 = 0x8,
        kMemory10 = 0x10,
        // 0x100 .. 0x8000: spare kinds
    };
    static constexpr int16_t kBusy = 10;
    static constexpr int kWaitMilliseconds = 10000;

    TduAccessLock();
    // Gives back whatever the guard still holds, also when unwinding.
    ~TduAccessLock();
    TduAccessLock(const TduAccessLock&) = delete;
    TduAccessLock& operator=(const TduAccessLock&) = delete;

    // 0 when the operation may go on, 10 when it must answer busy.
    int16_t Acquire(int require, int take);
    void Release();
    // Gives back the held kinds named in the mask; 0x1 also gives back the
    // access mutex and the run kind.
    void ReleasePart(int mask);

    // How a guard waits for an access mutex held on another thread: the
    // function gets the time-out and the real wait, and answers whether the
    // mutex was got. Tests inject one; an empty function restores the plain
    // wait. Never called with the state mutex held.
    using WaitHook = std::function<bool(int milliseconds, const std::function<bool(int)>& wait)>;
    static void SetWaitHook(WaitHook hook);

    // Holder count of one kind bit (0x2 .. 0x8000), read under the state mutex.
    static int HolderCount(int kind);
    // Whether the calling thread owns the access mutex.
    static bool AccessOwnedByThisThread();

private:
    void ReleaseLocked(int mask);

    bool owns_ = false;   // this guard has locked the access mutex
    bool keeps_ = false;  // ... and holds it beyond Acquire
    int holds_ = 0;       // kind bits this guard counts in
};
