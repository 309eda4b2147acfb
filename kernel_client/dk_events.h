// Kernel events fanned out to subscribers, and the debug log.
#pragma once

#include <cstdint>
#include <string>

// Receiver of kernel events; registers itself for its whole life.
class DkNotifySubscriber {
public:
    DkNotifySubscriber();
    virtual ~DkNotifySubscriber();
    DkNotifySubscriber(const DkNotifySubscriber&) = delete;
    DkNotifySubscriber& operator=(const DkNotifySubscriber&) = delete;
    virtual void OnNotify(int event) = 0;
};

// Receiver of the kernel's log output. Must not be destroyed while a line
// is being delivered.
class DkLoggingSubscriber {
public:
    DkLoggingSubscriber();
    virtual ~DkLoggingSubscriber();
    DkLoggingSubscriber(const DkLoggingSubscriber&) = delete;
    DkLoggingSubscriber& operator=(const DkLoggingSubscriber&) = delete;
    virtual void OnLog(uint8_t severity, const std::string& text) = 0;
};

// Callback-table entries 7 and 16.
void DkDispatchEvent(int event);
void DkDispatchLog(int severity, const char* text);

void DkPostEvent(int event);
void DkNotifyBreakpointsChanged();
void DkPostUpdateEvent();

void DkPrintMessage(int severity, const std::string& text);
void DkPrintPlain(const std::string& text);
void DkPrintInfo(const std::string& text);
void DkPrintWarning(const std::string& text);
void DkPrintError(const std::string& text);

// Two kernel switches: slot 76 is on while a DkKernelSwitchScope lives;
// slot 77 takes a byte.
class DkKernelSwitchScope {
public:
    DkKernelSwitchScope();
    ~DkKernelSwitchScope();
    DkKernelSwitchScope(const DkKernelSwitchScope&) = delete;
    DkKernelSwitchScope& operator=(const DkKernelSwitchScope&) = delete;
};
void DkSetKernelSwitch(uint8_t value);
