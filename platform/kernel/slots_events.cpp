// Slots 19 and 220: posting events and the debug log.
#include <algorithm>
#include <cstddef>

#include "platform/kernel/substitute_kernel.h"

namespace vkernel {

// Delivers posted events to the registered modules and keeps a bounded history of events and log
// lines. An event posted on the host thread is delivered at once; one from another thread waits in
// queue_ until the host thread drains it. The host thread therefore has to call SetHostThread
// itself before posting starts. eventMutex_ guards the histories, the queue and the counters, and
// is not held while modules or the echo function run.
void SubstituteKernel::SetHostThread() { hostThread_ = std::this_thread::get_id(); }

std::vector<int> SubstituteKernel::PostedEvents() const {
    std::lock_guard<std::mutex> lock(eventMutex_);
    return std::vector<int>(posted_.begin(), posted_.end());
}

uint64_t SubstituteKernel::PostedEventCount() const {
    std::lock_guard<std::mutex> lock(eventMutex_);
    return postedCount_;
}

size_t SubstituteKernel::QueuedEvents() const {
    std::lock_guard<std::mutex> lock(eventMutex_);
    return queue_.size();
}

std::vector<LogLine> SubstituteKernel::LogLines() const {
    std::lock_guard<std::mutex> lock(eventMutex_);
    return std::vector<LogLine>(log_.begin(), log_.end());
}

uint64_t SubstituteKernel::LogLineCount() const {
    std::lock_guard<std::mutex> lock(eventMutex_);
    return logCount_;
}

// With logCount_ 10 and four lines kept, first is 6. A count of 8 returns the last two lines, 3
// returns all four, and 12 is cut to 10 and returns none.
std::vector<LogLine> SubstituteKernel::LogLinesSince(uint64_t count) const {
    std::lock_guard<std::mutex> lock(eventMutex_);
    // log_ holds the lines logCount_ - log_.size() up to logCount_.
    const uint64_t first = logCount_ - log_.size();
    const uint64_t from = std::min<uint64_t>(std::max(count, first), logCount_) - first;
    return std::vector<LogLine>(log_.begin() + static_cast<std::ptrdiff_t>(from), log_.end());
}

void SubstituteKernel::Deliver(int event) {
    // Every registration hears the event, the poster's included: the kernel
    // keeps one record per registration, so a module registered twice hears
    // it twice.
    std::vector<const DkModuleCallbacks*> targets;
    // Copied first, so a module that registers or unregisters while being notified does not
    // disturb the loop.
    for (const RegisteredModule& m : modules_) targets.push_back(m.callbacks);
    ++deliveryDepth_;
    for (auto* t : targets) t->NotifyEvent(event);
    --deliveryDepth_;
}

void SubstituteKernel::PostEvent(int event) {
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        posted_.push_back(event);
        ++postedCount_;
        if (posted_.size() > kKeptEvents) posted_.pop_front();
        if (std::this_thread::get_id() != hostThread_) {
            queue_.push_back(event);
            return;
        }
    }
    // The lock is released by now. A module may post again from NotifyEvent, and locking the same
    // mutex twice would deadlock.
    Deliver(event);
    // Only the outermost post drains the queue; a nested one leaves it to the post that encloses
    // it.
    if (deliveryDepth_ == 0) DeliverQueuedEvents();
}

int SubstituteKernel::DeliverQueuedEvents() {
    if (std::this_thread::get_id() != hostThread_ || deliveryDepth_ != 0) return 0;
    int delivered = 0;
    for (;;) {
        int event;
        {
            // Held just long enough to take one event, so other threads can post during delivery.
            std::lock_guard<std::mutex> lock(eventMutex_);
            if (queue_.empty()) break;
            event = queue_.front();
            queue_.pop_front();
        }
        Deliver(event);
        ++delivered;
    }
    return delivered;
}

void SubstituteKernel::Log(int severity, const char* text) {
    LogLine line{severity, text ? text : ""};
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        log_.push_back(line);
        ++logCount_;
        logBytes_ += line.text.size();
        // The newest line stays even if it alone exceeds the byte limit.
        while (log_.size() > 1 && (log_.size() > kKeptLogLines || logBytes_ > kKeptLogBytes)) {
            logBytes_ -= log_.front().text.size();
            log_.pop_front();
        }
    }
    if (echo_) echo_(line.severity, line.text);
}

namespace {
void PostEvent(int event) { SubstituteKernel::Instance().PostEvent(event); }
void PrintMessage(int severity, const char* text) { SubstituteKernel::Instance().Log(severity, text); }
}  // namespace

void InstallEventSlots(SubstituteKernel& k) {
    k.SetSlot(DkKernelFunctions_1::kPostEvent, reinterpret_cast<DkKernelFunctions_1::Slot>(&PostEvent));
    k.SetSlot(DkKernelFunctions_1::kPrintMessage, reinterpret_cast<DkKernelFunctions_1::Slot>(&PrintMessage));
}
}  // namespace vkernel
