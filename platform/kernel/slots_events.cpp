// Slots 19 and 220: posting events and the debug log.
#include "platform/kernel/substitute_kernel.h"

namespace vkernel {

void SubstituteKernel::SetHostThread() { hostThread_ = std::this_thread::get_id(); }

std::vector<int> SubstituteKernel::PostedEvents() const {
    std::lock_guard<std::mutex> lock(eventMutex_);
    return posted_;
}

size_t SubstituteKernel::QueuedEvents() const {
    std::lock_guard<std::mutex> lock(eventMutex_);
    return queue_.size();
}

std::vector<LogLine> SubstituteKernel::LogLines() const {
    std::lock_guard<std::mutex> lock(eventMutex_);
    return log_;
}

void SubstituteKernel::Deliver(int event) {
    // Every registration hears the event, the poster's included: the kernel
    // keeps one record per registration, so a module registered twice hears
    // it twice.
    std::vector<const DkModuleCallbacks*> targets;
    for (const RegisteredModule& m : modules_) targets.push_back(m.callbacks);
    ++deliveryDepth_;
    for (auto* t : targets) t->NotifyEvent(event);
    --deliveryDepth_;
}

void SubstituteKernel::PostEvent(int event) {
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        posted_.push_back(event);
        if (std::this_thread::get_id() != hostThread_) {
            queue_.push_back(event);
            return;
        }
    }
    Deliver(event);
    if (deliveryDepth_ == 0) DeliverQueuedEvents();
}

int SubstituteKernel::DeliverQueuedEvents() {
    if (std::this_thread::get_id() != hostThread_ || deliveryDepth_ != 0) return 0;
    int delivered = 0;
    for (;;) {
        int event;
        {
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
