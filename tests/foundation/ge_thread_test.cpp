#include "foundation/ge_thread.h"

#include <atomic>

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

namespace {

struct FlagBody : GeThread::Start {
    GeThread* self = nullptr;
    std::atomic<bool> ran{false};
    std::atomic<bool> sawItself{false};
    void operator()() override {
        // The thread object is stored before the body may run.
        sawItself = self->IsCurrent();
        ran = true;
    }
};

TEST(GeThread, BodyRunsAfterStartThreadHasStoredTheThread) {
    for (int i = 0; i < 50; ++i) {
        GeThread thread;
        FlagBody body;
        body.self = &thread;
        thread.StartThread(&body);
        thread.Join();
        EXPECT_TRUE(body.ran);
        EXPECT_TRUE(body.sawItself) << "round " << i;
        EXPECT_FALSE(thread.IsCurrent());
    }
}

TEST(GeThread, JoinAfterAnImmediateReturnAndTwice) {
    GeThread thread;
    FlagBody body;
    body.self = &thread;
    thread.StartThread(&body);
    thread.Join();
    thread.Join();
    EXPECT_TRUE(body.ran);
}

TEST(GeThread, UnstartedThreadJoinsAndDestroysQuietly) {
    GeThread thread;
    EXPECT_FALSE(thread.IsStarted());
    thread.Join();
    EXPECT_EQ(thread.SetPriority(2), 0);
}

// A body that waits until released, so the test controls when it ends.
struct GatedBody : GeThread::Start {
    GeMutex mutex;
    GeCondition condition;
    bool open = false;
    bool started = false;
    std::atomic<bool> finished{false};
    void operator()() override {
        GeScopedLock lock(mutex);
        started = true;
        condition.NotifyAll();
        while (!open) condition.Wait(lock);
        finished = true;
        condition.NotifyAll();
    }
    void WaitStarted() {
        GeScopedLock lock(mutex);
        while (!started) condition.Wait(lock);
    }
    void Release() {
        GeScopedLock lock(mutex);
        open = true;
        condition.NotifyAll();
    }
};

TEST(GeThread, DestroyingARunningThreadNeitherWaitsNorEndsTheProcess) {
    // The body outlives its thread object, so it must outlive the test too.
    static GatedBody* body = new GatedBody;
    auto* thread = new GeThread;
    thread->StartThread(body);
    body->WaitStarted();
    delete thread;  // must return while the body still waits
    EXPECT_FALSE(body->finished);
    body->Release();
    GeScopedLock lock(body->mutex);
    while (!body->finished) body->condition.Wait(lock);
    EXPECT_TRUE(body->finished);
}

TEST(GeThread, PriorityLevels) {
    GatedBody body;
    GeThread thread;
    thread.StartThread(&body);
    body.WaitStarted();
    struct Case {
        int level;
        int expected;
    } cases[] = {{0, -1}, {2, 1}, {1, 0}, {7, 0}};
    for (const Case& c : cases) {
        EXPECT_NE(thread.SetPriority(c.level), 0);
        EXPECT_EQ(thread.Priority(), c.expected) << "level " << c.level;
    }
    body.Release();
    thread.Join();
}

// A real sleep is an interruption point of its thread: with an
// interruption pending it throws at once. A sleep of 0 must not wait at all,
// so it returns and leaves the interruption pending.
TEST(GeThread, SleepZeroReturns) {
    struct Outcome {
        bool threw = false;
        bool stillPending = false;
    };
    auto sleepInterrupted = [](int milliseconds) {
        Outcome out;
        boost::thread thread([&] {
            while (!boost::this_thread::interruption_requested()) boost::this_thread::yield();
            try {
                GeThread::Sleep(milliseconds);
                out.stillPending = boost::this_thread::interruption_requested();
            } catch (const boost::thread_interrupted&) {
                out.threw = true;
            }
        });
        thread.interrupt();
        thread.join();
        return out;
    };
    const Outcome zero = sleepInterrupted(0);
    EXPECT_FALSE(zero.threw) << "a sleep of 0 went into a wait";
    EXPECT_TRUE(zero.stillPending);
    EXPECT_TRUE(sleepInterrupted(1).threw) << "the probe: a real sleep waits";
}

// Each body notes whether the body it must follow had ended when it began.
struct OrderedBody : GeThread::Start {
    const std::atomic<bool>* follows = nullptr;
    std::atomic<bool> followedAnEndedBody{false};
    std::atomic<bool> ended{false};
    void operator()() override {
        followedAnEndedBody = follows == nullptr || *follows;
        ended = true;
    }
};

TEST(GeThread, ASecondStartWaitsForTheFirstBodyToEnd) {
    // The first thread may not have begun yet when the second start comes:
    // it needs the start mutex to begin, so the second start must not hold
    // it while waiting.
    for (int round = 0; round < 50; ++round) {
        GeThread thread;
        OrderedBody first, second;
        second.follows = &first.ended;
        thread.StartThread(&first);
        thread.StartThread(&second);
        thread.Join();
        EXPECT_TRUE(first.ended);
        EXPECT_TRUE(second.ended);
        EXPECT_TRUE(second.followedAnEndedBody) << "round " << round;
    }
}

TEST(GeThread, AStartFromTheRunningBodyBeginsWhenThatBodyHasEnded) {
    struct Restarting : GeThread::Start {
        GeThread* thread = nullptr;
        OrderedBody* next = nullptr;
        GeMutex mutex;
        GeCondition condition;
        bool restarted = false;
        std::atomic<bool> ended{false};
        void operator()() override {
            thread->StartThread(next);
            {
                GeScopedLock lock(mutex);
                restarted = true;
                condition.NotifyAll();
            }
            ended = true;
        }
    };
    GeThread thread;
    Restarting body;
    OrderedBody next;
    next.follows = &body.ended;
    body.thread = &thread;
    body.next = &next;
    thread.StartThread(&body);
    {
        GeScopedLock lock(body.mutex);
        while (!body.restarted) body.condition.Wait(lock);
    }
    thread.Join();  // the thread of the second body
    EXPECT_TRUE(next.ended);
    EXPECT_TRUE(next.followedAnEndedBody);
}

TEST(GeLocks, RecursiveMutexCanBeTakenTwiceByOneThread) {
    GeRecursiveMutex mutex;
    GeRecursiveScopedLock outer(mutex);
    GeRecursiveScopedLock inner(mutex);
    mutex.Lock();
    mutex.Unlock();
}

TEST(GeLocks, ConditionWaitReturnsWithTheLockHeldAfterNotifyFromAnotherThread) {
    struct Producer : GeThread::Start {
        GeMutex* mutex;
        GeCondition* condition;
        int* value;
        void operator()() override {
            GeScopedLock lock(*mutex);
            *value = 42;
            condition->NotifyOne();
        }
    };
    GeMutex mutex;
    GeCondition condition;
    int value = 0;
    Producer producer;
    producer.mutex = &mutex;
    producer.condition = &condition;
    producer.value = &value;
    GeThread thread;
    thread.StartThread(&producer);
    {
        GeScopedLock lock(mutex);
        while (value == 0) condition.Wait(lock);
        EXPECT_EQ(value, 42);
        // Held again: a write here cannot race with the producer.
        value = 7;
    }
    thread.Join();
    EXPECT_EQ(value, 7);
}

TEST(GeLocks, ScopedLockExcludesOtherThreads) {
    struct Adder : GeThread::Start {
        GeMutex* mutex;
        long* total;
        void operator()() override {
            for (int i = 0; i < 20000; ++i) {
                GeScopedLock lock(*mutex);
                ++*total;
            }
        }
    };
    GeMutex mutex;
    long total = 0;
    Adder a, b;
    a.mutex = b.mutex = &mutex;
    a.total = b.total = &total;
    GeThread ta, tb;
    ta.StartThread(&a);
    tb.StartThread(&b);
    ta.Join();
    tb.Join();
    EXPECT_EQ(total, 40000);
}

}  // namespace
