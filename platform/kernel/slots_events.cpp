// Slots 19 and 220: posting events and the debug log.
#include "substitute_kernel.h"

namespace vkernel {

void SubstituteKernel::PostEvent(int event) {
    posted_.push_back(event);
    // Every registered module hears the event, the poster included. A module
    // registered again keeps one delivery: the newest registration.
    std::vector<const DkModuleCallbacks*> seen;
    for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) {
        bool dup = false;
        for (auto* s : seen) dup = dup || s == it->callbacks;
        if (dup) continue;
        seen.push_back(it->callbacks);
    }
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) (*it)->NotifyEvent(event);
}

void SubstituteKernel::Log(int severity, const char* text) {
    log_.push_back({severity, text ? text : ""});
    if (echo_) echo_(severity, log_.back().text);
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
