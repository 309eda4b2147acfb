// The driver access lock, on one thread and across real threads. The wait
// for the access mutex is injected so that a test knows when another thread
// waits, without sleeping.
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/tdu_access_lock.h"

namespace {

using Lock = TduAccessLock;

// The (require, take) pairs of the driver's operations.
struct Pair {
    const char* name;
    // Acquire() refuses with 10 when a kind in require is already held; the kinds in take are
    // counted as held until given back. Bit 0x1 stands for the access mutex, which the same thread
    // may take again, while the other bits are counted kinds.
    int require, take;
};
const Pair kBreak{"breakpoint", 0x1, 0x1};
const Pair kPc{"pc", 0x1, 0x1};
const Pair kStep{"step", 0x5, 0x5};
const Pair kReset{"reset", 0x5, 0x5};
const Pair kGo{"go", 0x7, 0x7};
// The two masks differ in 0x4: memory access does not mind that kind being held, so it can run
// inside a go or a step, but it takes it, so no step can start inside a memory access.
const Pair kMemory{"memory", 0x19, 0x1D};

// A one-shot signal between threads.
class Latch {
public:
    // The flag stays set, so a Wait() that comes after Open() returns at once, and opening twice
    // does no harm.
    void Open() {
        std::lock_guard<std::mutex> l(m_);
        open_ = true;
        cv_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> l(m_);
        // The predicate covers both a spurious wake-up and a signal given before the wait began.
        cv_.wait(l, [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

class AccessLockTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The hooks capture local variables of the test body by reference, and those are gone by
        // now.
        Lock::SetWaitHook(nullptr);
        // The counts are shared by the whole process, so a kind left held would make later tests
        // fail. Bit 0x1 has no count in this list; the ownership check below covers it for this
        // thread.
        for (int kind : {0x2, 0x4, 0x8, 0x10, 0x100, 0x8000}) EXPECT_EQ(Lock::HolderCount(kind), 0) << kind;
        EXPECT_FALSE(Lock::AccessOwnedByThisThread());
    }
};

using AccessLockSameThread = AccessLockTest;

TEST_F(AccessLockSameThread, NestedOperations) {
    // The status follows from the inner require mask and the kinds the outer guard took, leaving
    // out 0x1. Go holds 0x6: memory requires 0x18, no overlap, so 0; step requires 0x4, so 10.
    // Memory holds 0x1C, which overlaps its own 0x18, so memory inside memory is refused.
    struct Case {
        Pair outer, inner;
        int16_t status;
    } cases[] = {
        {kGo, kMemory, 0},  // a breakpoint condition reads memory during a run
        {kGo, kPc, 0},      // the run loop reads the PC
        {kGo, kBreak, 0},      {kGo, kStep, 10},    {kGo, kReset, 10},  {kGo, kGo, 10}, {kMemory, kMemory, 10},
        {kMemory, kStep, 10},  // memory takes the control kind too
        {kMemory, kReset, 10}, {kStep, kMemory, 0}, {kStep, kStep, 10}, {kPc, kGo, 0},  {kBreak, kMemory, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.inner.name) + " inside " + c.outer.name);
        Lock outer;
        ASSERT_EQ(outer.Acquire(c.outer.require, c.outer.take), 0);
        {
            // Ends with its block, so the checks below see what its destructor gave back, or that
            // a refused guard left nothing behind.
            Lock inner;
            EXPECT_EQ(inner.Acquire(c.inner.require, c.inner.take), c.status);
        }
        EXPECT_TRUE(Lock::AccessOwnedByThisThread()) << "the outer guard keeps the access mutex";
        EXPECT_EQ(Lock::HolderCount(0x4), (c.outer.take & 0x4) ? 1 : 0) << "the inner guard gave back its kinds";
        EXPECT_EQ(Lock::HolderCount(0x2), (c.outer.take & 0x2) ? 1 : 0);
        outer.Release();
        EXPECT_FALSE(Lock::AccessOwnedByThisThread());
    }
}

TEST_F(AccessLockSameThread, HolderCountsWhileHeld) {
    Lock go;
    ASSERT_EQ(go.Acquire(kGo.require, kGo.take), 0);
    EXPECT_EQ(Lock::HolderCount(0x2), 1);
    EXPECT_EQ(Lock::HolderCount(0x4), 1);
    EXPECT_EQ(Lock::HolderCount(0x8), 0);
    Lock memory;
    ASSERT_EQ(memory.Acquire(kMemory.require, kMemory.take), 0);
    // Both guards take 0x4, so it is counted twice; memory can join because it does not require
    // that kind to be free.
    EXPECT_EQ(Lock::HolderCount(0x4), 2);
    EXPECT_EQ(Lock::HolderCount(0x8), 1);
    EXPECT_EQ(Lock::HolderCount(0x10), 1);
    memory.Release();
    memory.Release();  // a second release gives back nothing more
    EXPECT_EQ(Lock::HolderCount(0x4), 1);
    EXPECT_EQ(Lock::HolderCount(0x8), 0);
}

TEST_F(AccessLockSameThread, SpareKindsConflictLikeTheOthers) {
    Lock a;
    ASSERT_EQ(a.Acquire(0x1, 0x101), 0);
    EXPECT_EQ(Lock::HolderCount(0x100), 1);
    Lock b;
    // Refused for requiring 0x100, which the first guard holds, although this one would take only
    // the mutex.
    EXPECT_EQ(b.Acquire(0x101, 0x1), 10);
    Lock c;
    EXPECT_EQ(c.Acquire(0x8001, 0x8001), 0);
    EXPECT_EQ(Lock::HolderCount(0x8000), 1);
}

TEST_F(AccessLockSameThread, EverythingIsGivenBackWhenUnwinding) {
    try {
        Lock go;
        ASSERT_EQ(go.Acquire(kGo.require, kGo.take), 0);
        Lock memory;
        ASSERT_EQ(memory.Acquire(kMemory.require, kMemory.take), 0);
        // Unwinding destroys the memory guard and then the go guard, which has to bring the count
        // of 0x4 from 2 down to 0.
        throw std::runtime_error("target lost");
    } catch (const std::runtime_error&) {
    }
    // TearDown checks the counts and the access mutex.
}

TEST_F(AccessLockSameThread, ReleasePart) {
    Lock go;
    ASSERT_EQ(go.Acquire(kGo.require, kGo.take), 0);
    // Gives back the run kind alone; the control kind and the mutex stay with the guard.
    go.ReleasePart(0x2);
    EXPECT_EQ(Lock::HolderCount(0x2), 0);
    EXPECT_EQ(Lock::HolderCount(0x4), 1);
    EXPECT_TRUE(Lock::AccessOwnedByThisThread());
    go.ReleasePart(0x4);
    EXPECT_EQ(Lock::HolderCount(0x4), 0);
    EXPECT_TRUE(Lock::AccessOwnedByThisThread());

    Lock again;
    // Succeeds because the first guard has no counted kind left, only the mutex, which this thread
    // may hold twice.
    ASSERT_EQ(again.Acquire(kGo.require, kGo.take), 0);
    go.ReleasePart(0x1);  // go kept the mutex; this gives it back once
    EXPECT_TRUE(Lock::AccessOwnedByThisThread()) << "the second guard still holds it";
    again.ReleasePart(0x1);
    EXPECT_EQ(Lock::HolderCount(0x2), 0) << "0x1 also gives back the run";
    EXPECT_EQ(Lock::HolderCount(0x4), 1);
    EXPECT_FALSE(Lock::AccessOwnedByThisThread());
    again.Release();
}

TEST_F(AccessLockSameThread, AGuardThatDoesNotTakeAccessLetsTheMutexGo) {
    Lock probe;
    // The mutex is needed to get in but is not in the take mask, so Acquire() returns without it
    // while 0x8 stays counted.
    ASSERT_EQ(probe.Acquire(0x1, 0x8), 0);
    EXPECT_FALSE(Lock::AccessOwnedByThisThread());
    EXPECT_EQ(Lock::HolderCount(0x8), 1);
    probe.Release();
}

// Holds one guard on a thread of its own until told to let go.
class Holder {
public:
    explicit Holder(Pair pair)
        : thread_([this, pair] {
              Lock lock;
              // Acquired and destroyed on this same thread, because the access mutex belongs to
              // the thread that took it.
              status_ = lock.Acquire(pair.require, pair.take);
              held_.Open();
              release_.Wait();
          }) {
        // The constructor returns only after Acquire() has finished, so the guard's state is
        // settled and Status() can be read without a race.
        held_.Wait();
    }
    ~Holder() {
        // Has to come before the join, as the thread ends only once the latch is open.
        Release();
        thread_.join();
    }
    void Release() { release_.Open(); }
    int16_t Status() const { return status_; }

private:
    Latch held_, release_;
    int16_t status_ = -99;
    // Declared last so that the latches and the status are constructed before the thread starts
    // using them.
    std::thread thread_;
};

using AccessLockThreads = AccessLockTest;

TEST_F(AccessLockThreads, ASecondThreadDuringGoIsBusyAtOnce) {
    Holder go(kGo);
    ASSERT_EQ(go.Status(), 0);
    bool waited = false;
    // Records any attempt to wait and answers it as timed out, so a wrong wait fails the test
    // without a delay.
    Lock::SetWaitHook([&](int, const std::function<bool(int)>&) {
        waited = true;
        return false;
    });
    // The PC and breakpoint operations are refused here too, though the thread that runs the go
    // may nest them.
    for (const Pair& p : {kMemory, kPc, kBreak, kStep, kReset, kGo}) {
        Lock lock;
        EXPECT_EQ(lock.Acquire(p.require, p.take), 10) << p.name;
    }
    EXPECT_FALSE(waited) << "no wait during a run";
    EXPECT_EQ(Lock::HolderCount(0x8), 0);
}

TEST_F(AccessLockThreads, ASecondThreadWaitsForAStepAndThenProceeds) {
    auto step = std::make_unique<Holder>(kStep);
    ASSERT_EQ(step->Status(), 0);
    int askedFor = 0;
    // The step ends while this thread waits. Giving the lock back needs the
    // state mutex: were it held during the wait, the wait would time out.
    Lock::SetWaitHook([&](int ms, const std::function<bool(int)>& wait) {
        askedFor = ms;
        step->Release();
        // The real wait, which succeeds once the holder's thread has destroyed its guard.
        return wait(ms);
    });
    Lock memory;
    EXPECT_EQ(memory.Acquire(kMemory.require, kMemory.take), 0);
    EXPECT_EQ(askedFor, 10000);
    EXPECT_TRUE(Lock::AccessOwnedByThisThread());
    EXPECT_EQ(Lock::HolderCount(0x8), 1);
    memory.Release();
    step.reset();
}

TEST_F(AccessLockThreads, ASecondThreadIsBusyWhenTheWaitTimesOut) {
    Holder step(kStep);
    ASSERT_EQ(step.Status(), 0);
    int askedFor = 0;
    Lock::SetWaitHook([&](int ms, const std::function<bool(int)>& wait) {
        askedFor = ms;
        // The step is never released during this wait, so trying for 0 ms fails at once and the
        // test does not spend the 10000 ms asked for.
        return wait(0);  // the time-out passes at once
    });
    Lock memory;
    EXPECT_EQ(memory.Acquire(kMemory.require, kMemory.take), 10);
    EXPECT_EQ(askedFor, 10000);
    EXPECT_FALSE(Lock::AccessOwnedByThisThread());
    EXPECT_EQ(Lock::HolderCount(0x8), 0) << "a refused guard counts in nowhere";
    // Memory takes 0x4 as well, so a refused guard that had been counted would show as 2.
    EXPECT_EQ(Lock::HolderCount(0x4), 1) << "the step still holds its kind";
}

TEST_F(AccessLockThreads, OperationsOnManyThreadsRunOneAtATime) {
    constexpr int kThreads = 4, kRounds = 300;
    // Plain ints on purpose: they are changed only while the lock is held, and two threads inside
    // together would raise the maximum to 2.
    int inside = 0, most = 0;
    long total = 0;  // guarded by the lock alone
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const Pair pairs[] = {kMemory, kStep, kPc, kBreak};
            for (int i = 0; i < kRounds; ++i) {
                Lock lock;
                // The offset by thread number gives the threads different operations in the same
                // round. Go is not among them, since the others would be refused at once during a
                // run and not wait.
                const Pair& p = pairs[(t + i) % 4];
                if (lock.Acquire(p.require, p.take) != 0) continue;
                ++inside;
                most = std::max(most, inside);
                ++total;
                --inside;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(most, 1);
    // A refused round skips the increment, so the full 4 * 300 = 1200 shows that every Acquire()
    // succeeded.
    EXPECT_EQ(total, kThreads * kRounds) << "nobody waits 10 s here, so nobody is refused";
}

}  // namespace
