// Kernel events fanned out to subscribers, and the debug-log functions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "dk_callbacks.h"
#include "dk_events.h"
#include "dk_kernel.h"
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
