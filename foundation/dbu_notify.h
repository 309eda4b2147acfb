// Kernel events handed over to the GUI thread for window-side subscribers.
#pragma once

#include <list>
#include <memory>

#include "platform/ide/corvane_gui.h"
#include "platform/mfc/mfc.h"

class DbuNotifySubscriber {
public:
    DbuNotifySubscriber();
    virtual ~DbuNotifySubscriber();
    DbuNotifySubscriber(const DbuNotifySubscriber&) = delete;
    DbuNotifySubscriber& operator=(const DbuNotifySubscriber&) = delete;
    virtual void OnNotify(int event) = 0;
};

class DbuPrimaryNotifySubscriber;

// What feeds the primary subscriber with kernel events while it lives. The
// kernel client, which sits above this layer, installs the factory.
class DbuKernelEventLink {
public:
    virtual ~DbuKernelEventLink() = default;
};
using DbuKernelEventLinkFactory = DbuKernelEventLink* (*)(DbuPrimaryNotifySubscriber& primary);
// A primary subscriber that already exists is linked at once.
void DbuSetKernelEventLinkFactory(DbuKernelEventLinkFactory factory);

// The one receiver of kernel events for all window-side subscribers: it
// delivers some events at once on the GUI thread and queues the others for
// the GUI thread's idle time, folding repeats that follow each other.
class DbuPrimaryNotifySubscriber : public IfIdleChore {
public:
    DbuPrimaryNotifySubscriber();
    ~DbuPrimaryNotifySubscriber() override;

    void OnNotify(int event);
    bool OnIdle() override;
    void Deliver(int event);

    static DbuPrimaryNotifySubscriber* Instance();

private:
    friend class DbuNotifySubscriber;
    friend void DbuSetKernelEventLinkFactory(DbuKernelEventLinkFactory factory);
    void Enqueue(int event);

    std::unique_ptr<DbuKernelEventLink> link_;

    std::list<int> queue_;
    CCriticalSection queueLock_;
    std::list<DbuNotifySubscriber*> subscribers_;
    int deliveryDepth_ = 0;
};
