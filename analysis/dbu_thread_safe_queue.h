// A queue for handing items between threads: Push, blocking Pop, TryPop,
// Clear, and Drain, a Clear that hands the dropped items back; each runs its
// hook (Drain that of Clear) under the queue's lock. Size takes the lock too.
#pragma once

#include <deque>

#include "foundation/ge_thread.h"

template <class T>
class DbuThreadSafeQueue {
public:
    DbuThreadSafeQueue() = default;
    // Not virtual: queues are members or globals destroyed as their own type.
    ~DbuThreadSafeQueue() = default;
    DbuThreadSafeQueue(const DbuThreadSafeQueue&) = delete;
    DbuThreadSafeQueue& operator=(const DbuThreadSafeQueue&) = delete;

    void Push(const T& item) {
        GeScopedLock lock(mutex_);
        items_.push_back(item);
        OnPush(item);
        notEmpty_.NotifyOne();
    }

    // Waits without limit for an item.
    void Pop(T& out) {
        GeScopedLock lock(mutex_);
        while (items_.empty()) notEmpty_.Wait(lock);
        TakeFront(out);
    }

    bool TryPop(T& out) {
        GeScopedLock lock(mutex_);
        if (items_.empty()) return false;
        TakeFront(out);
        return true;
    }

    // Pointers held are not deleted.
    void Clear() {
        GeScopedLock lock(mutex_);
        items_.clear();
        OnClear();
    }

    // As Clear, handing the dropped items to the caller, who may free them
    // once the lock is let go.
    std::deque<T> Drain() {
        std::deque<T> dropped;
        GeScopedLock lock(mutex_);
        dropped.swap(items_);
        OnClear();
        return dropped;
    }

    size_t Size() {
        GeScopedLock lock(mutex_);
        return items_.size();
    }

protected:
    virtual void OnPush(const T&) {}
    virtual void OnPop(const T&) {}
    virtual void OnClear() {}

private:
    void TakeFront(T& out) {
        out = items_.front();
        items_.pop_front();
        OnPop(out);
    }

    std::deque<T> items_;
    GeMutex mutex_;
    GeCondition notEmpty_;
};
