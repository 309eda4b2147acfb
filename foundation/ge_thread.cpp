#include "foundation/ge_thread.h"

#include <atomic>
#include <memory>
#include <pthread.h>

#include <boost/chrono.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

struct GeThread::Holder {
    boost::thread* thread = nullptr;
    // Shared with the running body so a thread let go at destruction never
    // unlocks a freed mutex.
    std::shared_ptr<boost::mutex> startMutex = std::make_shared<boost::mutex>();
    std::atomic<int> priority{0};
};

namespace {
// Runs the body while holding the start mutex, so the body never starts
// before StartThread has stored the thread object.
struct CallWrapper {
    GeThread::Start* body;
    std::shared_ptr<boost::mutex> startMutex;
    void operator()() const {
        boost::lock_guard<boost::mutex> hold(*startMutex);
        (*body)();
    }
};
}  // namespace

GeThread::GeThread() : holder_(new Holder) {}

GeThread::GeThread(Start* body) : holder_(new Holder) { StartThread(body); }

GeThread::~GeThread() {
    if (holder_->thread) {
        // Never wait here and never end the process: a thread that was not
        // joined is let go.
        if (holder_->thread->joinable()) holder_->thread->detach();
        delete holder_->thread;
    }
    delete holder_;
}

void GeThread::StartThread(Start* body) {
    // A second start waits for the first body to end. The wait comes before
    // the start mutex is taken: the first thread needs that mutex to begin.
    // From inside its own body the thread cannot wait for itself; it holds
    // the start mutex already, so the new thread begins once this body has
    // returned.
    const bool fromOwnBody = IsCurrent();
    if (holder_->thread && !fromOwnBody) Join();
    boost::unique_lock<boost::mutex> hold(*holder_->startMutex, boost::defer_lock);
    if (!fromOwnBody) hold.lock();
    if (holder_->thread) {
        if (holder_->thread->joinable()) holder_->thread->detach();
        delete holder_->thread;
    }
    holder_->thread = new boost::thread(CallWrapper{body, holder_->startMutex});
}

void GeThread::Join() {
    if (holder_->thread && holder_->thread->joinable() && !IsCurrent()) holder_->thread->join();
}

bool GeThread::IsCurrent() const {
    return holder_->thread && holder_->thread->get_id() == boost::this_thread::get_id();
}

bool GeThread::IsStarted() const { return holder_->thread != nullptr; }

int GeThread::SetPriority(int level) {
    int relative = level == 0 ? -1 : level == 2 ? 1 : 0;
    if (!holder_->thread || !holder_->thread->joinable()) return 0;
    // Linux keeps one scheduling priority for ordinary threads; the relative
    // level is recorded for the thread's users.
    holder_->priority = relative;
    return 1;
}

int GeThread::Priority() const { return holder_->priority; }

int GeThread::Terminate() {
    if (!holder_->thread || !holder_->thread->joinable()) return 0;
    return pthread_cancel(holder_->thread->native_handle()) == 0 ? 1 : 0;
}

void GeThread::Sleep(int milliseconds) {
    if (milliseconds <= 0) return;
    boost::this_thread::sleep_for(boost::chrono::milliseconds(milliseconds));
}

GeMutex::GeMutex() : mutex_(new boost::mutex) {}
GeMutex::~GeMutex() { delete mutex_; }
void GeMutex::Lock() { mutex_->lock(); }
void GeMutex::Unlock() { mutex_->unlock(); }

GeRecursiveMutex::GeRecursiveMutex() : mutex_(new boost::recursive_mutex) {}
GeRecursiveMutex::~GeRecursiveMutex() { delete mutex_; }
void GeRecursiveMutex::Lock() { mutex_->lock(); }
void GeRecursiveMutex::Unlock() { mutex_->unlock(); }

GeScopedLock::GeScopedLock(GeMutex& mutex) : lock_(new boost::unique_lock<boost::mutex>(*mutex.mutex_)) {}
GeScopedLock::~GeScopedLock() { delete lock_; }

GeRecursiveScopedLock::GeRecursiveScopedLock(GeRecursiveMutex& mutex)
    : lock_(new boost::unique_lock<boost::recursive_mutex>(*mutex.mutex_)) {}
GeRecursiveScopedLock::~GeRecursiveScopedLock() { delete lock_; }

GeCondition::GeCondition() : condition_(new boost::condition_variable_any) {}
GeCondition::~GeCondition() { delete condition_; }
void GeCondition::NotifyOne() { condition_->notify_one(); }
void GeCondition::NotifyAll() { condition_->notify_all(); }
void GeCondition::Wait(GeScopedLock& lock) { condition_->wait(*lock.lock_); }
void GeCondition::Wait(GeRecursiveScopedLock& lock) { condition_->wait(*lock.lock_); }
