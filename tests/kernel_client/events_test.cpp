// Kernel events fanned out to subscribers, and the debug-log functions.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <memory>
#include <vector>

#include "dk_callbacks.h"
#include "dk_events.h"
#include "dk_kernel.h"
#include "dk_executor.h"
#include "dk_macros.h"
#include "ge_thread.h"
#include "slots_macros.h"
#include "substitute_kernel.h"

namespace {

class Recorder : public DkNotifySubscriber {
public:
    Recorder(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    std::function<void(int)> hook;
    void OnNotify(int event) override {
        log_.push_back(name_ + ":" + std::to_string(event));
        if (hook) hook(event);
    }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

class Events : public ::testing::Test {
protected:
    void SetUp() override {
        k().Reset();
        ASSERT_EQ(DkAttachKernel(k().Table()), 0);
    }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
    std::vector<std::string> log;
};

TEST_F(Events, OnlyEventsZeroToThirtyAreDispatched) {
    Recorder a(log, "a");
    DkDispatchEvent(31);
    DkDispatchEvent(-1);
    DkDispatchEvent(30);
    EXPECT_EQ(log, (std::vector<std::string>{"a:30"}));
}

TEST_F(Events, SubscriberDestroyedByItsOwnHandlerIsNotCalledAgain) {
    auto* self = new Recorder(log, "self");
    Recorder after(log, "after");
    self->hook = [&](int) { delete self; };
    DkDispatchEvent(12);
    DkDispatchEvent(12);
    EXPECT_EQ(log, (std::vector<std::string>{"self:12", "after:12", "after:12"}));
}

TEST_F(Events, SubscriberBornDuringADispatchHearsThatEvent) {
    Recorder parent(log, "parent");
    std::unique_ptr<Recorder> child;
    parent.hook = [&](int) {
        if (!child) child = std::make_unique<Recorder>(log, "child");
    };
    DkDispatchEvent(7);
    EXPECT_EQ(log, (std::vector<std::string>{"parent:7", "child:7"}));
}

TEST_F(Events, NestedDispatchThroughTheKernelPurgesOnlyAtTheOuterEnd) {
    Recorder first(log, "first");
    auto* victim = new Recorder(log, "victim");
    Recorder last(log, "last");
    first.hook = [&](int e) {
        if (e == 1) {
            delete victim;
            DkPostEvent(9);  // delivered back through the registered table
        }
    };
    DkDispatchEvent(1);
    EXPECT_EQ(log, (std::vector<std::string>{"first:1", "first:9", "last:9", "last:1"}));
    EXPECT_EQ(k().PostedEvents(), (std::vector<int>{9}));
}

TEST_F(Events, DebugLogSeverities) {
    DkPrintMessage(9, "plain");
    DkPrintPlain("p");
    DkPrintInfo("i");
    DkPrintWarning("w");
    DkPrintError("e");
    std::vector<vkernel::LogLine> expected = {{0, "plain"}, {0, "p"}, {1, "i"}, {2, "w"}, {3, "e"}};
    EXPECT_EQ(k().LogLines(), expected);
    DkNotifyBreakpointsChanged();
    DkPostUpdateEvent();
    EXPECT_EQ(k().PostedEvents(), (std::vector<int>{9, 24}));
}

class LogRecorder : public DkLoggingSubscriber {
public:
    std::vector<std::pair<int, std::string>> lines;
    void OnLog(uint8_t severity, const std::string& text) override { lines.emplace_back(severity, text); }
};

TEST_F(Events, KernelLogOutputReachesLoggingSubscribers) {
    LogRecorder r;
    const DkModuleCallbacks* cb = DkGetModuleCallbacks();
    cb->LogMessage(7, "odd");
    cb->LogMessage(2, "warn");
    EXPECT_EQ(r.lines, (std::vector<std::pair<int, std::string>>{{0, "odd"}, {2, "warn"}}));
}

TEST_F(Events, ServiceEntriesWithoutServices) {
    const DkModuleCallbacks* cb = DkGetModuleCallbacks();
    int values[2] = {5, 5};
    EXPECT_EQ(cb->GetServiceValues(values, 0), 0);
    EXPECT_EQ(cb->LibSupportCall(1, 1), -1);
    EXPECT_EQ(cb->LibSupportQuery(1), 0);
}

}  // namespace

namespace {

TEST_F(Events, AFailingSubscriberIsLoggedAndTheOthersStillHearTheEvent) {
    Recorder thrower(log, "thrower");
    Recorder next(log, "next");
    thrower.hook = [](int) { throw std::runtime_error("bad state"); };
    DkDispatchEvent(3);
    thrower.hook = [](int) { throw 42; };
    DkDispatchEvent(4);
    EXPECT_EQ(log, (std::vector<std::string>{"thrower:3", "next:3", "thrower:4", "next:4"}));
    std::vector<vkernel::LogLine> expected = {{3, "Kernel event 3 failed: bad state"}, {3, "Kernel event 4 failed."}};
    EXPECT_EQ(k().LogLines(), expected);
}

// Posts events from a second thread; the kernel queues them for its host
// thread.
struct Poster : GeThread::Start {
    std::vector<int> events;
    void operator()() override {
        for (int e : events) DkPostEvent(e);
    }
};

TEST_F(Events, EventsPostedFromAnotherThreadWaitForTheHostThread) {
    Recorder r(log, "r");
    Poster poster;
    poster.events = {0, 1, 24};
    GeThread thread;
    thread.StartThread(&poster);
    thread.Join();
    EXPECT_TRUE(log.empty()) << "nothing is delivered on the posting thread";
    EXPECT_EQ(k().QueuedEvents(), 3u);
    EXPECT_EQ(k().DeliverQueuedEvents(), 3);
    EXPECT_EQ(log, (std::vector<std::string>{"r:0", "r:1", "r:24"}));
}

TEST_F(Events, QueuedEventsAreNotDeliveredInsideAnotherDelivery) {
    Recorder r(log, "r");
    Poster poster;
    poster.events = {5};
    r.hook = [&](int e) {
        if (e != 7) return;
        GeThread thread;
        thread.StartThread(&poster);
        thread.Join();
        EXPECT_EQ(k().DeliverQueuedEvents(), 0) << "inside a delivery";
    };
    DkPostEvent(7);
    // The outermost delivery ends and the queue follows it.
    EXPECT_EQ(log, (std::vector<std::string>{"r:7", "r:5"}));
}

}  // namespace

namespace {

struct AnsweringExecutor : DkExecutor {
    int answer = 0;
    int OnStop() override { return answer; }
    int OnExecutorEvent() override { return answer; }
    int OnBreakpointHit() override { return answer; }
};

TEST_F(Events, ExecutorAnswersBecomeKernelRunCodes) {
    const DkModuleCallbacks* cb = DkGetModuleCallbacks();
    struct Case {
        int answer, code;
    } cases[] = {{0, 0}, {1, 1}, {2, 3}, {4, 5}, {7, 8}, {8, 1}, {9, 1}, {-2, 1}};
    AnsweringExecutor executor;
    for (const Case& c : cases) {
        executor.answer = c.answer;
        EXPECT_EQ(cb->ExecutorBreakpointHit(&executor), c.code) << c.answer;
        EXPECT_EQ(cb->ExecutorStop(&executor), c.code) << c.answer;
        EXPECT_EQ(cb->ExecutorEvent(&executor), c.code) << c.answer;
    }
    DkExecutor plain;
    EXPECT_EQ(cb->ExecutorStop(&plain), 1);
}

int16_t NoMacro(int, DkValue*, DkValue*) { return 0; }

TEST_F(Events, MacroTableIsRegisteredRowByRowAndUnregisteredByName) {
    const DkModuleCallbacks* cb = DkGetModuleCallbacks();
    static const DkMacroFunctionEntry table[] = {
        {"__first", "(a)", 1, NoMacro},
        {"__second", "(a, b)", 2, NoMacro},
        {nullptr, nullptr, 0, nullptr},
    };
    DkSetMacroFunctions(nullptr);
    cb->RegisterMacroFunctions();
    EXPECT_TRUE(vkernel::RegisteredMacros().empty()) << "no table, nothing to register";
    DkSetMacroFunctions(table);
    cb->RegisterMacroFunctions();
    auto& macros = vkernel::RegisteredMacros();
    ASSERT_EQ(macros.size(), 2u);
    EXPECT_EQ(macros[0].name, "__first");
    EXPECT_EQ(macros[1].parameters, "(a, b)");
    EXPECT_EQ(macros[1].argumentCount, 2);
    EXPECT_EQ(macros[1].row, &table[1]);
    EXPECT_EQ(macros[0].pluginHandle, DkPluginHandle());
    cb->UnregisterMacroFunctions();
    EXPECT_TRUE(vkernel::RegisteredMacros().empty());
    DkSetMacroFunctions(nullptr);
}

}  // namespace
