// Thread and lock wrappers. Users see no Boost header: each wrapper owns one
// heap object of the Boost type.
#pragma once

namespace boost {
class thread;
class mutex;
class recursive_mutex;
class condition_variable_any;
template <class> class unique_lock;
}  // namespace boost

class GeScopedLock;
class GeRecursiveScopedLock;

class GeThread {
public:
    // A thread body. The creator owns it; the thread only borrows it.
    class Start {
    public:
        virtual void operator()() = 0;
    };

    GeThread();
    explicit GeThread(Start* body);
    ~GeThread();
    GeThread(const GeThread&) = delete;
    GeThread& operator=(const GeThread&) = delete;

    void StartThread(Start* body);
    void Join();
    bool IsCurrent() const;
    // 0 below normal, 2 above normal, anything else normal. Answers the
    // platform's result (non-zero on success).
    int SetPriority(int level);
    // Last-resort stop; the body gets no chance to clean up.
    int Terminate();
    bool IsStarted() const;

    static void Sleep(int milliseconds);

    // Priority as last set through SetPriority: -1, 0 or +1.
    int Priority() const;

private:
    struct Holder;
    Holder* holder_;
};

class GeMutex {
public:
    GeMutex();
    ~GeMutex();
    GeMutex(const GeMutex&) = delete;
    GeMutex& operator=(const GeMutex&) = delete;
    void Lock();
    void Unlock();

private:
    friend class GeScopedLock;
    boost::mutex* mutex_;
};

class GeRecursiveMutex {
public:
    GeRecursiveMutex();
    ~GeRecursiveMutex();
    GeRecursiveMutex(const GeRecursiveMutex&) = delete;
    GeRecursiveMutex& operator=(const GeRecursiveMutex&) = delete;
    void Lock();
    void Unlock();

private:
    friend class GeRecursiveScopedLock;
    boost::recursive_mutex* mutex_;
};

class GeScopedLock {
public:
    explicit GeScopedLock(GeMutex& mutex);
    ~GeScopedLock();
    GeScopedLock(const GeScopedLock&) = delete;
    GeScopedLock& operator=(const GeScopedLock&) = delete;

private:
    friend class GeCondition;
    boost::unique_lock<boost::mutex>* lock_;
};

class GeRecursiveScopedLock {
public:
    explicit GeRecursiveScopedLock(GeRecursiveMutex& mutex);
    ~GeRecursiveScopedLock();
    GeRecursiveScopedLock(const GeRecursiveScopedLock&) = delete;
    GeRecursiveScopedLock& operator=(const GeRecursiveScopedLock&) = delete;

private:
    friend class GeCondition;
    boost::unique_lock<boost::recursive_mutex>* lock_;
};

class GeCondition {
public:
    GeCondition();
    ~GeCondition();
    GeCondition(const GeCondition&) = delete;
    GeCondition& operator=(const GeCondition&) = delete;
    void NotifyOne();
    void NotifyAll();
    // Releases the lock while waiting and holds it again on return.
    void Wait(GeScopedLock& lock);
    void Wait(GeRecursiveScopedLock& lock);

private:
    boost::condition_variable_any* condition_;
};
