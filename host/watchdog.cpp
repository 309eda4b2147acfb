/*
 * A thread sleeps until the deadline or a cancellation, and only an uncancelled deadline leads to
 * the callback.
 */
#include "host/watchdog.h"

#include <chrono>

namespace vhost {

void Watchdog::Start() {
    if (seconds_ <= 0) return;
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds_));
    thread_ = std::thread([this, deadline] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_until(lock, deadline, [this] { return cancelled_; })) return;
        fired_ = true;
        // Lets Cancel take the mutex while press_ runs; Cancel then waits in join until it
        // returns.
        lock.unlock();
        press_();
    });
}

void Watchdog::Cancel() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
    // Not joinable when Start made no thread or an earlier Cancel joined it.
    if (thread_.joinable()) thread_.join();
}

}  // namespace vhost
