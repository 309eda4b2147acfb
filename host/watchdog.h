// The --timeout of vireo-run: presses the stop button from a thread of its
// own once the time is up, as a debugger's user does.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vhost {

class Watchdog {
public:
    // 0 seconds or less: never.
    Watchdog(double seconds, std::function<void()> press) : seconds_(seconds), press_(std::move(press)) {}
    ~Watchdog() { Cancel(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void Start();
    bool Fired() const { return fired_; }
    // After this press is never called again.
    void Cancel();

private:
    const double seconds_;
    std::function<void()> press_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

}  // namespace vhost
