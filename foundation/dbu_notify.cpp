/*
 * Passes events to a changing set of subscribers through one shared primary object, which the
 * first subscriber creates and the last one destroys. OnNotify sorts each event by number: it is
 * delivered now, queued or dropped. Queued events leave in order, one distinct event per OnIdle
 * call. Deliver walks the subscriber list, in which a subscriber destroyed during a delivery
 * leaves a null entry until the outermost delivery ends.
 */
#include "foundation/dbu_notify.h"

#include <algorithm>

#include "platform/win32/win32.h"

namespace {
DbuPrimaryNotifySubscriber* g_primary = nullptr;
DbuKernelEventLinkFactory g_linkFactory = nullptr;
int g_subscriberCount = 0;

enum class Handling { kQueue, kGuiOnly, kIgnore, kImmediateOnGui };

Handling HandlingOf(int event) {
    switch (event) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 13: case 14: case 15: case 17: case 19: case 24:
            return Handling::kQueue;
        case 16:
            return Handling::kGuiOnly;
        case 18: case 21:
            return Handling::kIgnore;
        default:
            return Handling::kImmediateOnGui;
    }
}
}  // namespace

DbuNotifySubscriber::DbuNotifySubscriber() {
    if (g_subscriberCount == 0) g_primary = new DbuPrimaryNotifySubscriber;
    g_primary->subscribers_.push_back(this);
    ++g_subscriberCount;
}

DbuNotifySubscriber::~DbuNotifySubscriber() {
    auto& list = g_primary->subscribers_;
    auto it = std::find(list.begin(), list.end(), this);
    // The node is only cleared here, since erasing it during a delivery could invalidate the
    // iterator Deliver holds.
    if (it != list.end()) *it = nullptr;
    if (g_primary->deliveryDepth_ == 0) list.remove(nullptr);
    if (g_subscriberCount == 1) {
        // Queued events go with the last subscriber.
        delete g_primary;
        g_primary = nullptr;
    }
    --g_subscriberCount;
}

void DbuSetKernelEventLinkFactory(DbuKernelEventLinkFactory factory) {
    g_linkFactory = factory;
    // Fills an empty link only: a later factory does not replace a link already made, and null
    // does not remove one.
    if (g_primary && !g_primary->link_ && factory) g_primary->link_.reset(factory(*g_primary));
}

DbuPrimaryNotifySubscriber::DbuPrimaryNotifySubscriber() : IfIdleChore(false) {
    if (g_linkFactory) link_.reset(g_linkFactory(*this));
}

DbuPrimaryNotifySubscriber::~DbuPrimaryNotifySubscriber() = default;

DbuPrimaryNotifySubscriber* DbuPrimaryNotifySubscriber::Instance() { return g_primary; }

void DbuPrimaryNotifySubscriber::Enqueue(int event) {
    CSingleLock lock(queueLock_);
    queue_.push_back(event);
    // WM_NULL carries no work; posting it wakes the message loop so that idle processing can
    // follow.
    PostMessageA(AfxGetMainWndHandle(), WM_NULL, 0, 0);
}

void DbuPrimaryNotifySubscriber::OnNotify(int event) {
    // The cast turns negative numbers into large ones, so one test rejects everything outside
    // 0..30.
    if (static_cast<unsigned>(event) > 30) return;
    switch (HandlingOf(event)) {
        case Handling::kQueue:
            Enqueue(event);
            break;
        case Handling::kGuiOnly:
            // Raised on another thread, this kind is dropped, not queued.
            if (AfxIsGuiThread()) Deliver(event);
            break;
        case Handling::kIgnore:
            break;
        case Handling::kImmediateOnGui:
            if (AfxIsGuiThread())
                Deliver(event);
            else
                Enqueue(event);
            break;
    }
}

bool DbuPrimaryNotifySubscriber::OnIdle() {
    CSingleLock lock(queueLock_);
    if (queue_.empty()) return false;
    // Only neighbouring repeats fold: 5, 5, 7, 5 delivers one 5 and leaves 7, 5.
    int event = queue_.front();
    queue_.pop_front();
    while (!queue_.empty() && queue_.front() == event) queue_.pop_front();
    // Never deliver under the lock: subscribers may cause further events.
    lock.Unlock();
    Deliver(event);
    lock.Lock();
    return !queue_.empty();
}

void DbuPrimaryNotifySubscriber::Deliver(int event) {
    // A subscriber may raise an event that is delivered at once, so deliveries nest; only the
    // outermost one removes null entries.
    ++deliveryDepth_;
    for (auto it = subscribers_.begin(); it != subscribers_.end(); ++it) {
        if (*it) (*it)->OnNotify(event);
    }
    if (--deliveryDepth_ == 0) subscribers_.remove(nullptr);
}
