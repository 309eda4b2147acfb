// The hand-over queue and the extended provider's buffer and reader threads
// with producer and consumer threads; run under ThreadSanitizer too.
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "analysis/dbu_profiling_manager.h"
#include "analysis/dbu_thread_safe_queue.h"
#include "tests/analysis/trace_test_support.h"

namespace {

void NoDecodeListener() {}

TEST(TraceThreadsQueue, PopBlocksUntilAPush) {
    DbuThreadSafeQueue<int> q;
    std::mutex m;
    std::condition_variable cv;
    bool waiting = false;
    std::atomic<int> got{-1};
    std::thread consumer([&] {
        {
            std::lock_guard<std::mutex> g(m);
            waiting = true;
        }
        cv.notify_one();
        int v = 0;
        q.Pop(v);
        got = v;
    });
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return waiting; });
    }
    // Whether the consumer already waits or not, it can only take this item.
    EXPECT_EQ(got.load(), -1);
    q.Push(42);
    consumer.join();
    EXPECT_EQ(got.load(), 42);
}

// Every item pushed by several producers is popped exactly once by several
// consumers; each producer's items come out in its order.
TEST(TraceThreadsQueue, ProducersAndConsumers) {
    constexpr int kProducers = 4, kConsumers = 3, kItems = 5000;
    DbuThreadSafeQueue<int> q;
    std::vector<std::vector<int>> seen(kConsumers);
    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back([&, c] {
            for (;;) {
                int v = 0;
                if (c == 0 ? !q.TryPop(v) : (q.Pop(v), false)) continue;
                if (v < 0) return;
                seen[c].push_back(v);
            }
        });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i) q.Push(p * kItems + i);
        });
    for (auto& t : producers) t.join();
    for (int c = 0; c < kConsumers; ++c) q.Push(-1);
    for (auto& t : threads) t.join();

    std::vector<int> count(kProducers * kItems, 0);
    for (const auto& s : seen) {
        std::vector<int> last(kProducers, -1);
        for (int v : s) {
            ++count[v];
            EXPECT_GT(v % kItems, last[v / kItems]) << "a producer's items keep their order";
            last[v / kItems] = v % kItems;
        }
    }
    for (int v = 0; v < kProducers * kItems; ++v) ASSERT_EQ(count[v], 1) << v;
}

// A provider whose read step takes the producer's next batch, if any, and
// pushes it as raw buffers for the buffer thread.
class ReadingProvider : public SignallingProviderEx {
public:
    bool ReadStep() override {
        ++steps;
        if (batches == 0) return false;
        --batches;
        PushAnonymousBuffer(new FragmentBuffer(MakeFragment(next, 3)));
        next += 3;
        return true;  // more may be waiting
    }
    void Request(int n) {
        {
            DbuTraceDataLock lock(*this);
            batches += n;
        }
        RequestRead();
    }
    void DecodeAnonymousBuffer(DbuAnonymousTraceBuffer* buffer) override {
        {
            // A closed gate holds the buffer thread inside the decode.
            std::unique_lock<std::mutex> l(m);
            ++entered;
            cv.notify_all();
            cv.wait(l, [&] { return !gateClosed; });
        }
        // Or a shutdown that has begun lets it on.
        if (holdUntilShutdown)
            while (!IsShuttingDown()) std::this_thread::yield();
        SignallingProviderEx::DecodeAnonymousBuffer(buffer);
    }
    void WaitEntered(int n) {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return entered >= n; });
    }
    void OpenGate() {
        std::lock_guard<std::mutex> g(m);
        gateClosed = false;
        cv.notify_all();
    }
    int steps = 0;    // guarded by the data mutex
    int batches = 0;  // guarded by the data mutex
    uint32_t next = 0;
    std::mutex m;
    std::condition_variable cv;
    int entered = 0;
    bool gateClosed = false;
    bool holdUntilShutdown = false;  // set before the first buffer
};

TEST(TraceThreadsProvider, ReaderAndBufferThreadsDeliverFragments) {
    DbuSetDecodeListener(&NoDecodeListener);
    ReadingProvider p;
    p.SetCollecting(true);
    EXPECT_FALSE(p.ReaderStarted());
    // Requests from several producer threads at once.
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&] {
            for (int i = 0; i < 25; ++i) p.Request(1);
        });
    for (auto& t : producers) t.join();
    p.WaitDecoded(100);
    EXPECT_TRUE(p.ReaderStarted());
    // The GUI side takes the fragments in.
    p.ProcessFragments();
    EXPECT_EQ(p.GetEntryCount(), 300);
    std::vector<bool> present(300, false);
    for (uint32_t i = 0; i < 300; ++i) {
        DkLocation at;
        ASSERT_TRUE(p.GetEntry(i, &at, nullptr, nullptr));
        present[at.GetAddress()] = true;
    }
    EXPECT_EQ(std::count(present.begin(), present.end(), true), 300);
    {
        DbuTraceDataLock lock(p);
        EXPECT_GE(p.steps, 100);
    }
    p.Shutdown();
    EXPECT_EQ(p.GetEntryCount(), 0);
    DbuSetDecodeListener(nullptr);
}

// A producer that keeps reading: its first step goes on until some thread
// asks for the data mutex; the step after records whether that thread had
// the mutex in between.
class BusyReader : public TestProviderEx {
public:
    bool ReadStep() override {
        if (++steps == 1) {
            {
                std::lock_guard<std::mutex> g(m);
                reading = true;
            }
            cv.notify_all();
            while (!DataLockWanted()) std::this_thread::yield();
            return true;  // more to read
        }
        lockedBetween = lockTaken;
        {
            std::lock_guard<std::mutex> g(m);
            secondStepDone = true;
        }
        cv.notify_all();
        return false;
    }
    void WaitReading() {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return reading; });
    }
    void WaitSecondStep() {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return secondStepDone; });
    }
    int steps = 0;               // guarded by the data mutex
    bool lockTaken = false;      // guarded by the data mutex
    bool lockedBetween = false;  // guarded by the data mutex
    std::mutex m;
    std::condition_variable cv;
    bool reading = false;
    bool secondStepDone = false;
};

// The data mutex is let go between read steps, and a thread that asks for
// it while the producer keeps reading has it before the next step.
TEST(TraceThreadsProvider, LocksGetInBetweenReadSteps) {
    DbuSetDecodeListener(&NoDecodeListener);
    {
        BusyReader p;
        p.RequestRead();
        p.WaitReading();
        {
            DbuTraceDataLock lock(p);
            p.lockTaken = true;
        }
        p.WaitSecondStep();
        DbuTraceDataLock lock(p);
        EXPECT_EQ(p.steps, 2);
        EXPECT_TRUE(p.lockedBetween) << "the lock waited for the whole read";
    }
    {
        // A shutdown during a long read ends it after the step under way.
        BusyReader p;
        p.RequestRead();
        p.WaitReading();
        p.Shutdown();
        EXPECT_EQ(p.steps, 1) << "no step after the shutdown asked for the mutex";
    }
    DbuSetDecodeListener(nullptr);
}

// Start and shutdown in quick succession, with and without a reader, with
// requests racing the shutdown: every shutdown returns.
TEST(TraceThreadsProvider, ThousandsOfStartShutdownCycles) {
    DbuSetDecodeListener(&NoDecodeListener);
    for (int i = 0; i < 2000; ++i) {
        ReadingProvider p;
        p.SetCollecting(true);
        switch (i % 4) {
            case 0:
                break;  // buffer thread only
            case 1:
                p.RequestRead();  // reader with nothing to read: it sleeps at once
                break;
            case 2:
                p.Request(2);
                break;
            case 3: {
                // A producer thread still requesting while we shut down.
                std::thread producer([&] {
                    for (int k = 0; k < 3; ++k) p.Request(1);
                });
                p.Shutdown();
                producer.join();
                EXPECT_TRUE(p.IsShuttingDown());
                break;
            }
        }
        p.Shutdown();
        p.Shutdown();  // a second shutdown does nothing
    }
    DbuSetDecodeListener(nullptr);
}

// Buffers pushed after shutdown has begun are not decoded, and their bytes
// are freed with the provider.
TEST(TraceThreadsProvider, BuffersAfterShutdownAreNotDecoded) {
    DbuSetDecodeListener(&NoDecodeListener);
    auto* p = new ReadingProvider();
    p->SetCollecting(true);
    p->Shutdown();
    p->PushAnonymousBuffer(new FragmentBuffer(MakeFragment(0, 3)));
    EXPECT_EQ(p->PendingRawBytes(), 24u);
    EXPECT_EQ(p->DecodedCount(), 0);
    delete p;  // frees the queued buffer (checked by the leak checker of sanitised builds)
    DbuSetDecodeListener(nullptr);
}

// The child's side: exits 0 when decoding a buffer left the profiling
// manager unbuilt.
[[noreturn]] void DecodeWithoutAManager() {
    if (DbuProfilingManager::IfCreated()) std::_Exit(2);
    {
        ReadingProvider p;
        p.SetCollecting(true);
        p.PushAnonymousBuffer(new FragmentBuffer(MakeFragment(0, 2)));
        p.WaitDecoded(1);
        p.Shutdown();
    }
    std::_Exit(DbuProfilingManager::IfCreated() ? 3 : 0);
}

// Decoding marks the profiling manager dirty when there is one; it never
// builds one on the buffer thread. Run in a process of its own.
TEST(TraceThreadsProvider, DecodingBuildsNoProfilingManager) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DecodeWithoutAManager(), ::testing::ExitedWithCode(0), "");
}

// Holds the buffer thread inside a trace window's MarkDirty until opened,
// and tells whether a mark is under way.
class MarkGate {
public:
    void Pass() {
        inside_ = true;
        std::unique_lock<std::mutex> l(m_);
        entered_ = true;
        cv_.notify_all();
        cv_.wait(l, [&] { return open_; });
    }
    void Leave() { inside_ = false; }
    void WaitEntered() {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return entered_; });
    }
    void Open() {
        std::lock_guard<std::mutex> g(m_);
        open_ = true;
        cv_.notify_all();
    }
    bool Inside() const { return inside_.load(); }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool open_ = false;
    std::atomic<bool> inside_{false};
};

// A trace window whose mark writes to its own memory after the hold.
class HeldWindow : public DbuTraceWindowLink {
public:
    explicit HeldWindow(MarkGate& gate) : gate_(gate) {}
    void MarkDirty(bool) override {
        gate_.Pass();
        ++marks;
        gate_.Leave();
    }
    int marks = 0;

private:
    MarkGate& gate_;
};

// Whether a thread of this process sleeps (as on a lock it waits for), by
// its state in the kernel's process table: the state follows the command
// name, which is in parentheses.
bool ThreadSleeps(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

// A window closed while a fragment arrives: once the provider has let it
// go, the buffer thread is done with it and it may be freed.
TEST(TraceThreadsProvider, AWindowLetGoIsNoLongerMarked) {
    DbuSetDecodeListener(&NoDecodeListener);
    MarkGate gate;
    ReadingProvider p;
    p.SetCollecting(true);
    auto* window = new HeldWindow(gate);
    p.SetTraceWindow(window);
    p.PushAnonymousBuffer(new FragmentBuffer(MakeFragment(0, 2)));
    gate.WaitEntered();  // the buffer thread is marking the window
    std::atomic<bool> letGo{false};
    std::atomic<bool> markedMeanwhile{false};
    std::atomic<pid_t> closing{0};
    std::thread closer([&] {
        closing = pid_t(syscall(SYS_gettid));
        p.SetTraceWindow(nullptr);  // the window closes
        markedMeanwhile = gate.Inside();
        letGo = true;
    });
    // The mark is held under way until the closer has let the window go or
    // sleeps in SetTraceWindow, waiting for the mark to end. The provider
    // has no word for that wait: the test reads the closer's state.
    while (closing.load() == 0) std::this_thread::yield();
    while (!letGo.load() && !ThreadSleeps(closing.load())) std::this_thread::yield();
    gate.Open();
    closer.join();
    EXPECT_FALSE(markedMeanwhile.load()) << "the window was let go while the mark was under way";
    delete window;  // a mark after this is a use after free
    p.Shutdown();
    DbuSetDecodeListener(nullptr);
}

// The extra trace's buffer thread reads the published main provider (the
// call-stack log names functions through it) while the host's thread
// publishes; ThreadSanitizer sees any access that is not synchronised.
TEST(TraceThreadsProvider, PublishedProvidersAreReadFromABufferThread) {
    DbuSetDecodeListener(&NoDecodeListener);
    ListProvider main, extra;
    struct Reader : ReadingProvider {
        void DecodeAnonymousBuffer(DbuAnonymousTraceBuffer* buffer) override {
            // Until both publications are seen: nothing else orders them.
            while (DbuGetMainTraceProvider() != main || DbuGetExtraTraceProvider() != extra) std::this_thread::yield();
            ReadingProvider::DecodeAnonymousBuffer(buffer);
        }
        DbuTraceDataProvider* main = nullptr;
        DbuTraceDataProvider* extra = nullptr;
    } reader;
    reader.main = &main;
    reader.extra = &extra;
    reader.SetCollecting(true);
    reader.PushAnonymousBuffer(new FragmentBuffer(MakeFragment(0, 2)));
    DbuSetMainTraceProvider(&main);
    DbuSetExtraTraceProvider(&extra);
    reader.WaitDecoded(1);
    reader.Shutdown();
    DbuSetMainTraceProvider(nullptr);
    DbuSetExtraTraceProvider(nullptr);
    DbuSetDecodeListener(nullptr);
}

struct Progress {
    bool busy;
    int32_t done, total;
    bool operator==(const Progress& o) const { return busy == o.busy && done == o.done && total == o.total; }
};
std::ostream& operator<<(std::ostream& out, const Progress& p) {
    return out << "{" << (p.busy ? "busy" : "idle") << ", done " << p.done << ", total " << p.total << "}";
}
Progress ProgressNow() {
    const DbuDecodeProgress d = DbuGetDecodeProgress();
    return Progress{d.busy, d.done, d.total};
}

// The progress as each buffer thread sees it after each buffer, in order.
class ProgressLog {
public:
    ProgressLog() {
        log_ = this;
        DbuSetDecodeListener([] { log_->Add(ProgressNow()); });
    }
    ~ProgressLog() {
        DbuSetDecodeListener(nullptr);
        log_ = nullptr;
    }
    void WaitSize(size_t n) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return seen_.size() >= n; });
    }
    std::vector<Progress> Seen() {
        std::lock_guard<std::mutex> g(m_);
        return seen_;
    }

private:
    void Add(const Progress& p) {
        std::lock_guard<std::mutex> g(m_);
        seen_.push_back(p);
        cv_.notify_all();
    }
    static ProgressLog* log_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Progress> seen_;
};
ProgressLog* ProgressLog::log_ = nullptr;

// A shutdown while one buffer is decoded and another waits: the waiting one
// is dropped, and the burst ends all the same.
TEST(TraceThreadsProvider, AShutdownDuringABurstEndsIt) {
    DbuSetDecodeListener(&NoDecodeListener);
    {
        ReadingProvider p;
        p.SetCollecting(true);
        p.holdUntilShutdown = true;
        p.PushAnonymousBuffer(new FragmentBuffer(MakeFragment(0, 2)));  // 16 bytes
        p.WaitEntered(1);
        p.PushAnonymousBuffer(new FragmentBuffer(MakeFragment(0, 1)));  // waits behind it
        p.Shutdown();
        EXPECT_EQ(p.DecodedCount(), 1);
        EXPECT_EQ(ProgressNow(), (Progress{false, 0, 0}));
    }
    DbuSetDecodeListener(nullptr);
}

// The main and the extra trace decode at once, each on its buffer thread:
// the progress is the sum of both, busy while either decodes, and done
// never passes total.
TEST(TraceThreadsProvider, TwoTracesDecodingAtOnceAddUp) {
    ProgressLog log;
    {
        ReadingProvider main, extra;
        for (ReadingProvider* p : {&main, &extra}) {
            p->SetCollecting(true);
            p->gateClosed = true;
        }
        main.PushAnonymousBuffer(new FragmentBuffer(MakeFragment(0, 2)));  // 16 bytes
        main.WaitEntered(1);
        extra.PushAnonymousBuffer(new FragmentBuffer(MakeFragment(0, 1)));  // 8 bytes
        extra.WaitEntered(1);
        EXPECT_EQ(ProgressNow(), (Progress{true, 0, 24}));
        main.PushAnonymousBuffer(new FragmentBuffer(MakeFragment(0, 2)));  // 16 more while the first decodes
        main.OpenGate();
        log.WaitSize(2);  // both main buffers decoded; the extra one still is
        extra.OpenGate();
        log.WaitSize(3);
        main.Shutdown();
        extra.Shutdown();
    }
    const std::vector<Progress> expected = {{true, 16, 24}, {true, 0, 8}, {false, 0, 0}};
    EXPECT_EQ(log.Seen(), expected);
    for (const Progress& p : log.Seen()) EXPECT_LE(p.done, p.total) << p;
}

// A raw buffer may hold more records than bytes: the records counted while
// it decodes take done to the buffer's end at most, never past total.
TEST(TraceThreadsProvider, RecordsCountedInABufferStopAtItsEnd) {
    class DenseProvider : public SignallingProviderEx {
    public:
        void DecodeAnonymousBuffer(DbuAnonymousTraceBuffer* buffer) override {
            DbuAddDecodeProgress(3);
            afterSome.push_back(ProgressNow());
            DbuAddDecodeProgress(100);
            afterMany.push_back(ProgressNow());
            SignallingProviderEx::DecodeAnonymousBuffer(buffer);
        }
        std::vector<Progress> afterSome, afterMany;  // the buffer thread's, read after Shutdown
    };
    DbuSetDecodeListener(&NoDecodeListener);
    {
        DenseProvider p;
        p.SetCollecting(true);
        // One burst or two, as the thread takes them: the last buffer ends
        // at the burst's total.
        p.PushAnonymousBuffer(new FragmentBuffer(MakeFragment(0, 1)));  // 8 bytes
        p.PushAnonymousBuffer(new FragmentBuffer(MakeFragment(1, 1)));
        p.WaitDecoded(2);
        p.Shutdown();
        ASSERT_EQ(p.afterMany.size(), 2u);
        for (const Progress& seen : p.afterMany) EXPECT_LE(seen.done, seen.total) << seen;
        EXPECT_EQ(p.afterSome.back(), (Progress{true, p.afterSome.back().total - 8 + 3, p.afterSome.back().total}));
        EXPECT_EQ(p.afterMany.back(), (Progress{true, p.afterMany.back().total, p.afterMany.back().total}));
    }
    DbuSetDecodeListener(nullptr);
}

TEST(TraceThreadsProvider, DecodeProgressFollowsABurst) {
    std::vector<Progress> log;
    {
        ProgressLog seen;
        ReadingProvider p;
        p.SetCollecting(true);
        p.gateClosed = true;
        p.PushAnonymousBuffer(new FragmentBuffer(MakeFragment(0, 2)));  // 16 bytes
        p.WaitEntered(1);
        // Two more arrive while the first is being decoded.
        p.PushAnonymousBuffer(new FragmentBuffer(MakeFragment(0, 1)));  // 8 bytes
        p.PushAnonymousBuffer(new FragmentBuffer(MakeFragment(0, 3)));  // 24 bytes
        p.OpenGate();
        p.WaitDecoded(3);
        p.Shutdown();
        EXPECT_EQ(p.DecodedCount(), 3);
        log = seen.Seen();
    }
    // The total grows as buffers are taken; the burst ends with an empty queue.
    const std::vector<Progress> expected = {{true, 16, 16}, {true, 24, 48}, {false, 0, 0}};
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_TRUE(log[i] == expected[i]) << i << ": busy " << log[i].busy << " done " << log[i].done << " total "
                                           << log[i].total;
    }
    EXPECT_FALSE(DbuGetDecodeProgress().busy);
}

}  // namespace
