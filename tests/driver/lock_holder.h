// Holds the driver access lock on a thread of its own. Outside a run (the
// default masks) a driver operation on the test's thread waits for it
// through the injected wait, and the test decides how that wait ends; with
// the run masks of Go (0x7) it is answered busy at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "driver/core/tdu_access_lock.h"

class LockHolder {
public:
    explicit LockHolder(int require = 0x1, int take = 0x1)
        : thread_([this, require, take] {
              TduAccessLock lock;
              status_ = lock.Acquire(require, take);
              std::unique_lock<std::mutex> l(m_);
              held_ = true;
              cv_.notify_all();
              cv_.wait(l, [&] { return release_; });
          }) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return held_; });
    }
    ~LockHolder() {
        {
            std::lock_guard<std::mutex> l(m_);
            release_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    int16_t Status() const { return status_; }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false, release_ = false;
    int16_t status_ = -99;
    std::thread thread_;  // last: starts once the members above exist
};
