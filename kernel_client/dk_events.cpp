#include "kernel_client/dk_events.h"

#include <algorithm>
#include <exception>
#include <list>
#include <string>

#include "foundation/dbu_notify.h"
#include "kernel_client/dk_kernel.h"

namespace {
std::list<DkNotifySubscriber*>& Subscribers() {
    static std::list<DkNotifySubscriber*> list;
    return list;
}
int g_dispatchDepth = 0;

std::list<DkLoggingSubscriber*>& Loggers() {
    static std::list<DkLoggingSubscriber*> list;
    return list;
}
// The GUI hand-over in the layer below receives kernel events through this.
class PrimaryLink : public DbuKernelEventLink, public DkNotifySubscriber {
public:
    explicit PrimaryLink(DbuPrimaryNotifySubscriber& primary) : primary_(primary) {}
    void OnNotify(int event) override { primary_.OnNotify(event); }

private:
    DbuPrimaryNotifySubscriber& primary_;
};

DbuKernelEventLink* LinkPrimary(DbuPrimaryNotifySubscriber& primary) { return new PrimaryLink(primary); }

// Installed at load, before any window-side subscriber can exist.
const bool g_primaryLinked = (DbuSetKernelEventLinkFactory(LinkPrimary), true);
}  // namespace

DkNotifySubscriber::DkNotifySubscriber() { Subscribers().push_back(this); }

DkNotifySubscriber::~DkNotifySubscriber() {
    // The entry stays (nulled) until the outermost dispatch ends, so a walk
    // in progress never loses its place.
    auto& list = Subscribers();
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end()) *it = nullptr;
    if (g_dispatchDepth == 0) list.remove(nullptr);
}

void DkDispatchEvent(int event) {
    if (static_cast<unsigned>(event) > 30) return;
    auto& list = Subscribers();
    ++g_dispatchDepth;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (!*it) continue;
        // A failing subscriber must not unwind into the kernel or keep the
        // event from the others.
        try {
            (*it)->OnNotify(event);
        } catch (const std::exception& e) {
            DkPrintError("Kernel event " + std::to_string(event) + " failed: " + e.what());
        } catch (...) {
            DkPrintError("Kernel event " + std::to_string(event) + " failed.");
        }
    }
    if (--g_dispatchDepth == 0) list.remove(nullptr);
}

DkLoggingSubscriber::DkLoggingSubscriber() { Loggers().push_back(this); }
DkLoggingSubscriber::~DkLoggingSubscriber() { Loggers().remove(this); }

void DkDispatchLog(int severity, const char* text) {
    uint8_t s = (severity >= 1 && severity <= 3) ? static_cast<uint8_t>(severity) : 0;
    std::string line = text ? text : "";
    for (DkLoggingSubscriber* logger : Loggers()) {
        // A failing logger must not keep the line from the others. It is not
        // reported to the debug log, which may come back here.
        try {
            logger->OnLog(s, line);
        } catch (...) {
        }
    }
}

void DkPostEvent(int event) {
    DkKernelSlot<DkKernelFunctions_1::PostEvent>(DkKernelFunctions_1::kPostEvent)(event);
}

void DkNotifyBreakpointsChanged() { DkPostEvent(9); }
void DkPostUpdateEvent() { DkPostEvent(24); }

void DkPrintMessage(int severity, const std::string& text) {
    int s = (severity >= 1 && severity <= 3) ? severity : 0;
    DkKernelSlot<DkKernelFunctions_1::PrintMessage>(DkKernelFunctions_1::kPrintMessage)(s, text.c_str());
}

void DkPrintPlain(const std::string& text) { DkPrintMessage(0, text); }
void DkPrintInfo(const std::string& text) { DkPrintMessage(1, text); }
void DkPrintWarning(const std::string& text) { DkPrintMessage(2, text); }
void DkPrintError(const std::string& text) { DkPrintMessage(3, text); }

DkKernelSwitchScope::DkKernelSwitchScope() {
    DkKernelSlot<DkKernelFunctions_1::KernelSwitch>(DkKernelFunctions_1::kKernelSwitch)(1);
}

DkKernelSwitchScope::~DkKernelSwitchScope() {
    DkKernelSlot<DkKernelFunctions_1::KernelSwitch>(DkKernelFunctions_1::kKernelSwitch)(0);
}

void DkSetKernelSwitch(uint8_t value) {
    DkKernelSlot<DkKernelFunctions_1::KernelSwitchByte>(DkKernelFunctions_1::kKernelSwitchByte)(value);
}
