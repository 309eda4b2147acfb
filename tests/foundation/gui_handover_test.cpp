// Kernel events handed over to window-side subscribers on the GUI thread.
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/dbu_notify.h"
#include "foundation/ge_thread.h"
#include "kernel_client/dk_events.h"
#include "platform/ide/corvane_gui.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/mfc/mfc_test_controls.h"
#include "platform/win32/win32_test_controls.h"

namespace {

// Logs into a vector that belongs to the test, so the log can still be read after the window is
// deleted.
class Window : public DbuNotifySubscriber {
public:
    explicit Window(std::vector<int>& seen) : seen_(seen) {}
    std::function<void(int)> hook;
    void OnNotify(int event) override {
        // Logged before the hook runs, because a hook may delete this very window and its members
        // are gone after that.
        seen_.push_back(event);
        if (hook) hook(event);
    }

private:
    std::vector<int>& seen_;
};

// Dispatches kernel events on a thread of its own, as the kernel may.
void DispatchFromAnotherThread(std::vector<int> events) {
    struct Body : GeThread::Start {
        std::vector<int> events;
        void operator()() override {
            for (int e : events) DkDispatchEvent(e);
        }
    } body;
    body.events = std::move(events);
    GeThread thread;
    thread.StartThread(&body);
    // The join keeps the local body alive while the thread uses it, and every event has been
    // through the dispatch when the caller looks at the queue.
    thread.Join();
}

class GuiHandover : public ::testing::Test {
protected:
    // Makes the test's own thread the GUI thread, so a plain DkDispatchEvent in a test counts as a
    // dispatch on it. Taking the posted messages empties their list, which keeps wake-ups of an
    // earlier test out of the counts.
    void SetUp() override {
        AfxSetGuiThread();
        W32TakePostedMessages();
    }
    void TearDown() override { AfxClearGuiThread(); }
    std::vector<int> seen;
};

TEST_F(GuiHandover, RepeatsInARowAreFoldedOverIdleCalls) {
    Window w(seen);
    DispatchFromAnotherThread({0, 0, 0, 1, 0});
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(W32TakePostedMessages().size(), 5u) << "each queued event wakes the GUI thread";
    auto* primary = DbuPrimaryNotifySubscriber::Instance();
    ASSERT_NE(primary, nullptr);
    // The five events form three runs, 0 0 0, then 1, then 0, and three calls must get through
    // them, with false from the last. The closing 0 stays because 1 lies between it and the
    // earlier ones.
    EXPECT_TRUE(primary->OnIdle());
    EXPECT_TRUE(primary->OnIdle());
    EXPECT_FALSE(primary->OnIdle());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 0}));
}

TEST_F(GuiHandover, ImmediateOnTheGuiThreadQueuedElsewhere) {
    Window w(seen);
    DkDispatchEvent(7);
    EXPECT_EQ(seen, (std::vector<int>{7})) << "delivered before the dispatch returns";
    EXPECT_TRUE(W32TakePostedMessages().empty());
    DispatchFromAnotherThread({7});
    EXPECT_EQ(seen.size(), 1u);
    auto posted = W32TakePostedMessages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, unsigned(WM_NULL));
    EXPECT_EQ(posted[0].window, AfxGetMainWndHandle());
    EXPECT_FALSE(IfRunIdleChores());
    EXPECT_EQ(seen, (std::vector<int>{7, 7}));
}

TEST_F(GuiHandover, EventsByHandling) {
    Window w(seen);
    DispatchFromAnotherThread({16, 18, 21, 31});
    DkDispatchEvent(18);
    DkDispatchEvent(-1);
    // The idle chores run before the check, because an event that was merely queued would also
    // have left the log empty up to here.
    EXPECT_FALSE(IfRunIdleChores());
    EXPECT_TRUE(seen.empty()) << "16 off the GUI thread, 18, 21 and out-of-range events are dropped";
    DkDispatchEvent(16);
    EXPECT_EQ(seen, (std::vector<int>{16}));
    DkDispatchEvent(2);
    EXPECT_EQ(seen.size(), 1u) << "2 is queued even on the GUI thread";
    IfRunIdleChores();
    EXPECT_EQ(seen, (std::vector<int>{16, 2}));
}

// Every event number, dispatched on the GUI thread and from another one:
// whether it is delivered before the dispatch returns, queued for the idle
// time (with a wake-up) or dropped.
TEST_F(GuiHandover, EveryEventByItsHandlingOnEitherThread) {
    enum Handling { kQueued, kGuiOnly, kIgnored, kAtOnceOnGui };
    auto handling = [](int e) {
        switch (e) {
            case 0: case 1: case 2: case 3: case 4: case 5: case 13: case 14: case 15: case 17: case 19: case 24:
                return kQueued;
            case 16:
                return kGuiOnly;
            case 18: case 21:
                return kIgnored;
            default:
                // This leaves 6 to 12, 20, 22, 23 and 25 to 30 for kAtOnceOnGui; the loop's -1, 31
                // and 32 are dropped.
                return e >= 6 && e <= 30 ? kAtOnceOnGui : kIgnored;
        }
    };
    for (int e = -1; e <= 32; ++e) {
        const Handling h = handling(e);
        for (bool onGui : {true, false}) {
            std::vector<int> got;
            Window w(got);
            if (onGui)
                DkDispatchEvent(e);
            else
                DispatchFromAnotherThread({e});
            const bool atOnce = onGui && (h == kGuiOnly || h == kAtOnceOnGui);
            // Event 7 from another thread makes atOnce false and queued true: an empty log and one
            // wake-up, then {7} after the idle run. Event 16 from there makes both false, so
            // nothing arrives.
            const bool queued = h == kQueued || (!onGui && h == kAtOnceOnGui);
            EXPECT_EQ(got, atOnce ? std::vector<int>{e} : std::vector<int>{})
                << "event " << e << (onGui ? " on the GUI thread" : " from another thread") << ", before the idle time";
            EXPECT_EQ(W32TakePostedMessages().size(), queued ? 1u : 0u) << "event " << e << " wakes the GUI thread";
            IfRunIdleChores();
            EXPECT_EQ(got, atOnce || queued ? std::vector<int>{e} : std::vector<int>{})
                << "event " << e << (onGui ? " on the GUI thread" : " from another thread") << ", after the idle time";
        }
    }
}

TEST_F(GuiHandover, SubscriberLeavingInsideItsHandlerDoesNotStopTheOthers) {
    std::vector<int> other;
    auto* first = new Window(seen);
    Window second(other);
    // The window deletes itself during the delivery, so it lives on the heap and the test must not
    // delete it again. The second dispatch shows that it has left the subscribers.
    first->hook = [&](int) { delete first; };
    DkDispatchEvent(9);
    EXPECT_EQ(seen, (std::vector<int>{9}));
    EXPECT_EQ(other, (std::vector<int>{9}));
    DkDispatchEvent(9);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(other.size(), 2u);
}

TEST_F(GuiHandover, QueueGoesWithTheLastSubscriber) {
    {
        // The block ends with 3 and 4 still undelivered, so a queue that outlived its last
        // subscriber would hand them to the next window.
        Window w(seen);
        DispatchFromAnotherThread({3, 4});
        EXPECT_EQ(IfIdleChoreCount(), 1);
    }
    EXPECT_EQ(DbuPrimaryNotifySubscriber::Instance(), nullptr);
    EXPECT_EQ(IfIdleChoreCount(), 0);
    Window fresh(seen);
    EXPECT_FALSE(IfRunIdleChores()) << "a new primary starts with an empty queue";
    EXPECT_TRUE(seen.empty());
}

}  // namespace
