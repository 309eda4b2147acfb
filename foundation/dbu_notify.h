// Kernel events handed over to the GUI thread for window-side subscribers.
#pragma once

#include <list>

#include "corvane_gui.h"
#include "dk_events.h"
#include "mfc.h"

class DbuNotifySubscriber {
public:
    DbuNotifySubscriber();
    virtual ~DbuNotifySubscriber();
    DbuNotifySubscriber(const DbuNotifySubscriber&) = delete;
    DbuNotifySubscriber& operator=(const DbuNotifySubscriber&) = delete;
    virtual void OnNotify(int event) = 0;
};

// The one receiver of kernel events for all window-side subscribers: it
// delivers some events at once on the GUI thread and queues the others for
// the GUI thread's idle time, folding repeats that follow each other.
class DbuPrimaryNotifySubscriber : public DkNotifySubscriber, public IfIdleChore {
public:
    DbuPrimaryNotifySubscriber();
    ~DbuPrimaryNotifySubscriber() override;

    void OnNotify(int event) override;
    bool OnIdle() override;
    void Deliver(int event);

    static DbuPrimaryNotifySubscriber* Instance();

private:
    friend class DbuNotifySubscriber;
    void Enqueue(int event);

    std::list<int> queue_;
    CCriticalSection queueLock_;
    std::list<DbuNotifySubscriber*> subscribers_;
    int deliveryDepth_ = 0;
};
