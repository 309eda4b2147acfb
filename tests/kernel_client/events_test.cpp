// Kernel events fanned out to subscribers, and the debug-log functions.
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/ge_thread.h"
#include "kernel_abi/dk_abi_user.h"
#include "kernel_client/dk_callbacks.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_executor.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_macros.h"
#include "kernel_client/dk_remapper.h"
#include "kernel_client/dk_services.h"
#include "kernel_client/dk_value.h"
#include "platform/kernel/slots_macros.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/process_reset.h"

namespace {

// Checks the traffic between kernel and client objects in both directions: client functions that
// end in kernel slots, and callback table entries that reach subscribers, executors, resolvers,
// library support and macros. Subscribers and service objects register when constructed and
// unregister when destroyed, so declaration order and scope decide who is called and in what
// order. Most event tests let recorders append to one shared log, where a single comparison covers
// both who was called and when. Each test starts from a reset process.
class Recorder : public DkNotifySubscriber {
public:
    Recorder(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    // Optional action run inside the handler; tests use it to delete, create, post or throw in the
    // middle of a dispatch.
    std::function<void(int)> hook;
    void OnNotify(int event) override {
        log_.push_back(name_ + ":" + std::to_string(event));
        // The entry is logged first, so it stays even if the hook throws. The hook may delete this
        // recorder, so no member may be touched after the call.
        if (hook) hook(event);
    }

private:
    // A reference to the fixture's log, which outlives the recorders local to a test body.
    std::vector<std::string>& log_;
    std::string name_;
};

class Events : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ResetKernelProcess()); }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
    std::vector<std::string> log;
};

TEST_F(Events, OnlyEventsZeroToThirtyAreDispatched) {
    Recorder a(log, "a");
    // 31 and -1 lie just outside the accepted range and 30 is its upper end, so only the last of
    // the three calls may leave an entry.
    DkDispatchEvent(31);
    DkDispatchEvent(-1);
    DkDispatchEvent(30);
    EXPECT_EQ(log, (std::vector<std::string>{"a:30"}));
}

TEST_F(Events, SubscriberDestroyedByItsOwnHandlerIsNotCalledAgain) {
    // Allocated with new because the handler deletes it; an automatic object would be destroyed a
    // second time at the end of the test.
    auto* self = new Recorder(log, "self");
    Recorder after(log, "after");
    self->hook = [&](int) { delete self; };
    DkDispatchEvent(12);
    // The second dispatch shows that the deleted subscriber is gone for good, while the one behind
    // it was not skipped in the first round.
    DkDispatchEvent(12);
    EXPECT_EQ(log, (std::vector<std::string>{"self:12", "after:12", "after:12"}));
}

TEST_F(Events, SubscriberBornDuringADispatchHearsThatEvent) {
    Recorder parent(log, "parent");
    std::unique_ptr<Recorder> child;
    parent.hook = [&](int) {
        // Registers a subscriber while the list is being walked. The walk must cope with the list
        // growing and must reach the new end, since the child is expected to hear this same event
        // 7.
        if (!child) child = std::make_unique<Recorder>(log, "child");
    };
    DkDispatchEvent(7);
    EXPECT_EQ(log, (std::vector<std::string>{"parent:7", "child:7"}));
}

TEST_F(Events, NestedDispatchThroughTheKernelPurgesOnlyAtTheOuterEnd) {
    Recorder first(log, "first");
    auto* victim = new Recorder(log, "victim");
    Recorder last(log, "last");
    // Event 1 reaches first, which deletes victim and posts 9. The inner dispatch runs first and
    // last, skipping victim, and then the outer one goes on with last. Closing the gap during the
    // inner dispatch could shift last out from under the outer walk.
    first.hook = [&](int e) {
        if (e == 1) {
            delete victim;
            DkPostEvent(9);  // delivered back through the registered table
        }
    };
    DkDispatchEvent(1);
    EXPECT_EQ(log, (std::vector<std::string>{"first:1", "first:9", "last:9", "last:1"}));
    // Only event 9 went through the kernel; DkDispatchEvent(1) runs the subscribers directly and
    // posts nothing.
    EXPECT_EQ(k().PostedEvents(), (std::vector<int>{9}));
}

TEST_F(Events, DebugLogSeverities) {
    // Severity 9 is not one of the known levels and is logged as 0, like plain text. The other
    // functions use 0 to 3 in the order called.
    DkPrintMessage(9, "plain");
    DkPrintPlain("p");
    DkPrintInfo("i");
    DkPrintWarning("w");
    DkPrintError("e");
    std::vector<vkernel::LogLine> expected = {{0, "plain"}, {0, "p"}, {1, "i"}, {2, "w"}, {3, "e"}};
    EXPECT_EQ(k().LogLines(), expected);
    DkNotifyBreakpointsChanged();
    DkPostUpdateEvent();
    // The two notifications are ordinary posted events, number 9 for breakpoints and 24 for
    // updates.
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
    // The same rule holds for text coming from the kernel: severity 7 reaches the subscriber as 0,
    // while 2 passes unchanged.
    cb->LogMessage(7, "odd");
    cb->LogMessage(2, "warn");
    EXPECT_EQ(r.lines, (std::vector<std::pair<int, std::string>>{{0, "odd"}, {2, "warn"}}));
}

TEST_F(Events, ServiceEntriesWithoutServices) {
    const DkModuleCallbacks* cb = DkGetModuleCallbacks();
    int values[2] = {5, 5};
    EXPECT_EQ(cb->GetServiceValues(values, 0), 0);
    // With no library support object alive, a call answers -1 and a query 0. The query's answer
    // therefore looks the same as a plain no.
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
    // The first hook throws a standard exception, whose text ends up in the log line. This one
    // throws an int, which carries no text, so the line ends after "failed".
    thrower.hook = [](int) { throw 42; };
    DkDispatchEvent(4);
    EXPECT_EQ(log, (std::vector<std::string>{"thrower:3", "next:3", "thrower:4", "next:4"}));
    std::vector<vkernel::LogLine> expected = {{3, "Kernel event 3 failed: bad state"}, {3, "Kernel event 4 failed."}};
    EXPECT_EQ(k().LogLines(), expected);
}

// Posts events from a second thread; the kernel queues them for its host
// thread.
struct Poster : GeThread::Start {
    // Has to be filled before the thread starts, because the thread reads it without a lock.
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
    // The join comes before the log is looked at, so the posting thread has finished and the
    // checks cannot race with it.
    thread.Join();
    EXPECT_TRUE(log.empty()) << "nothing is delivered on the posting thread";
    EXPECT_EQ(k().QueuedEvents(), 3u);
    // Delivery happens on the calling thread, and the return value is the number of events taken
    // from the queue, here all 3 in posting order.
    EXPECT_EQ(k().DeliverQueuedEvents(), 3);
    EXPECT_EQ(log, (std::vector<std::string>{"r:0", "r:1", "r:24"}));
}

TEST_F(Events, QueuedEventsAreNotDeliveredInsideAnotherDelivery) {
    Recorder r(log, "r");
    Poster poster;
    poster.events = {5};
    r.hook = [&](int e) {
        // Only event 7 starts the thread. Event 5 comes back to this same hook later, and without
        // the guard it would post another 5.
        if (e != 7) return;
        GeThread thread;
        thread.StartThread(&poster);
        thread.Join();
        // The queue holds event 5 at this moment, but a delivery is under way, so the call refuses
        // and returns 0 instead of nesting.
        EXPECT_EQ(k().DeliverQueuedEvents(), 0) << "inside a delivery";
    };
    // Posted from the host thread, 7 is delivered before this call returns, and the queued 5
    // follows at the end of that delivery. Both are in the log without any explicit call to empty
    // the queue.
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
        // Answers 0 and 1 stay as they are, while 2, 4 and 7 become 3, 5 and 8. Answers outside
        // the range, such as 8 or -2, give 1, the code that stops the run.
        int answer, code;
    } cases[] = {{0, 0}, {1, 1}, {2, 3}, {4, 5}, {7, 8}, {8, 1}, {9, 1}, {-2, 1}};
    AnsweringExecutor executor;
    for (const Case& c : cases) {
        executor.answer = c.answer;
        // The three entries must translate the same answer alike, so each case goes through all of
        // them.
        EXPECT_EQ(cb->ExecutorBreakpointHit(&executor), c.code) << c.answer;
        EXPECT_EQ(cb->ExecutorStop(&executor), c.code) << c.answer;
        EXPECT_EQ(cb->ExecutorEvent(&executor), c.code) << c.answer;
    }
    // An executor that overrides nothing yields code 1.
    DkExecutor plain;
    EXPECT_EQ(cb->ExecutorStop(&plain), 1);
}

int16_t NoMacro(int, DkValue*, DkValue*) { return 0; }

TEST_F(Events, MacroTableIsRegisteredRowByRowAndUnregisteredByName) {
    const DkModuleCallbacks* cb = DkGetModuleCallbacks();
    // The row with the null name ends the table. The table is static because a registration keeps
    // the address of its row, as the comparison with &table[1] shows.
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
    // Two registrations for three rows: the closing row is not registered.
    ASSERT_EQ(macros.size(), 2u);
    EXPECT_EQ(macros[0].name, "__first");
    EXPECT_EQ(macros[1].parameters, "(a, b)");
    EXPECT_EQ(macros[1].argumentCount, 2);
    EXPECT_EQ(macros[1].row, &table[1]);
    EXPECT_EQ(macros[0].pluginHandle, DkPluginHandle());
    cb->UnregisterMacroFunctions();
    EXPECT_TRUE(vkernel::RegisteredMacros().empty());
    // Leaves no table set behind, so a later registration in this process does not pick up these
    // rows.
    DkSetMacroFunctions(nullptr);
}

}  // namespace

namespace {

// Resolver and expander answering what the kernel asks; a false answer
// still leaves a result behind, which only entry 5 passes on.
class Aliases : public DkAliasResolver {
public:
    bool Resolve(const std::string& text, std::string& result) override {
        // The refused case still produces "partial", so an entry that copied the result regardless
        // of the answer would be caught.
        result = text == "$TOOLS$" ? "/opt/tools" : "partial";
        return text == "$TOOLS$";
    }
};

class Paths : public DkPathExpander {
public:
    bool Expand(const std::string& text, std::string& result) override {
        result = "/home/" + text;
        return text != "bad";
    }
    bool Expand(const std::string& text, const std::string& extra, std::string& result) override {
        // Joining with a bar shows where one text ends, so an empty extra text remains visible as
        // a trailing bar.
        result = text + "|" + extra;
        return text != "bad";
    }
};

TEST_F(Events, ResolverAndExpanderAnswerTheKernelThroughTheirEntries) {
    std::string out = "before";
    EXPECT_FALSE(k().ResolveAlias("$TOOLS$", out)) << "nothing registered";
    {
        Aliases aliases;
        Paths paths;
        // The kernel holds the address of the base object, so the comparison converts to that same
        // base instead of using the derived address.
        EXPECT_EQ(k().AliasResolver().object, static_cast<DkAliasResolver*>(&aliases));
        EXPECT_EQ(k().AliasResolver().plugin, DkPluginHandle());
        EXPECT_EQ(k().PathExpander().object, static_cast<DkPathExpander*>(&paths));
        EXPECT_TRUE(k().ResolveAlias("$TOOLS$", out));
        EXPECT_EQ(out, "/opt/tools");
        EXPECT_TRUE(k().ExpandPath("src", out));
        EXPECT_EQ(out, "/home/src");
        EXPECT_TRUE(k().ExpandPath("a", "b", out));
        EXPECT_EQ(out, "a|b");

        // On false entries 3 and 4 leave the kernel's buffer alone; entry 5
        // copies its result whatever the answer.
        const DkModuleCallbacks* cb = DkGetModuleCallbacks();
        // Entries are now called directly with a local buffer, so its content after a refusal can
        // be inspected without the substitute's own handling in between.
        char buffer[32] = "untouched";
        EXPECT_EQ(cb->ResolveAlias(static_cast<DkAliasResolver*>(&aliases), "$NONE$", buffer), 0);
        EXPECT_STREQ(buffer, "untouched");
        EXPECT_EQ(cb->ExpandPath(static_cast<DkPathExpander*>(&paths), "bad", buffer), 0);
        EXPECT_STREQ(buffer, "untouched");
        // The answer is 0 and yet the buffer changes to "bad|x", so a caller of this entry cannot
        // read an unchanged buffer as the sign of refusal.
        EXPECT_EQ(cb->ExpandPathWithExtra(static_cast<DkPathExpander*>(&paths), "bad", "x", buffer), 0);
        EXPECT_STREQ(buffer, "bad|x");
        // A null extra text is treated as empty, which gives "ok|" and a positive answer.
        EXPECT_EQ(cb->ExpandPathWithExtra(static_cast<DkPathExpander*>(&paths), "ok", nullptr, buffer), 1);
        EXPECT_STREQ(buffer, "ok|");
    }
    EXPECT_EQ(k().AliasResolver().object, nullptr) << "unregistered by the destructor";
    EXPECT_EQ(k().PathExpander().object, nullptr);
}

class Provider : public DkServiceProvider {
public:
    explicit Provider(int value) : value_(value) {}
    int Value() override { return value_; }

private:
    int value_;
};

class LibSupport : public DkLibSupport {
public:
    std::vector<std::pair<int, bool>> actions;
    std::vector<int> queries;
    int Action(uint8_t kind, bool flag) override {
        actions.emplace_back(kind, flag);
        // The result encodes the kind that actually arrived: 41 for kind 1, 40 when the entry
        // replaced the kind by 0.
        return 40 + kind;
    }
    bool Query(uint8_t kind) override {
        queries.push_back(kind);
        return kind == 2;
    }
};

TEST_F(Events, ServiceValuesStopAtTheCapacity) {
    const DkModuleCallbacks* cb = DkGetModuleCallbacks();
    // Construction registers the providers, so the values are expected in the order 11, 22, 33.
    Provider a(11), b(22), c(33);
    int values[4] = {-1, -1, -1, -1};
    EXPECT_EQ(cb->GetServiceValues(values, 0), 0);
    EXPECT_EQ(values[0], -1);
    // Three providers but room for two: the result is the number written, not the number
    // available.
    EXPECT_EQ(cb->GetServiceValues(values, 2), 2);
    EXPECT_EQ(values[0], 11);
    EXPECT_EQ(values[1], 22);
    EXPECT_EQ(values[2], -1) << "never past the capacity";
    // With more room than providers the count stops at 3.
    EXPECT_EQ(cb->GetServiceValues(values, 4), 3);
    EXPECT_EQ(values[2], 33);
}

TEST_F(Events, LibrarySupportEntriesPassOnlyTheKnownKinds) {
    const DkModuleCallbacks* cb = DkGetModuleCallbacks();
    {
        LibSupport lib;
        EXPECT_EQ(k().LibSupport().plugin, DkPluginHandle()) << "registered through the kernel";
        // passedKind is what the object should see. Kinds 1 and 2 pass, while 3, -1 and 0 arrive
        // as 0; a flag of 7 arrives as true.
        struct Case {
            int kind, flag;
            int passedKind;
        } calls[] = {{1, 1, 1}, {2, 0, 2}, {3, 7, 0}, {-1, 0, 0}, {0, 1, 0}};
        for (const Case& c : calls) EXPECT_EQ(cb->LibSupportCall(c.kind, c.flag), 40 + c.passedKind) << c.kind;
        EXPECT_EQ(lib.actions, (std::vector<std::pair<int, bool>>{{1, true}, {2, false}, {0, true}, {0, false},
                                                                   {0, true}}));
        // Queries accept one kind more than calls: 3 passes here, while 4 and -7 become 0. Only
        // kind 2 gets a yes from the object.
        const std::pair<int, uint8_t> queries[] = {{1, 0}, {2, 1}, {3, 0}, {4, 0}, {-7, 0}};
        for (auto [kind, answer] : queries) EXPECT_EQ(cb->LibSupportQuery(kind), answer) << kind;
        EXPECT_EQ(lib.queries, (std::vector<int>{1, 2, 3, 0, 0}));
    }
    // With the object destroyed the kernel no longer holds a registration, and the entries fall
    // back to their answers for an absent object.
    EXPECT_EQ(k().LibSupport().plugin, 0u);
    EXPECT_EQ(cb->LibSupportCall(1, 1), -1);
    EXPECT_EQ(cb->LibSupportQuery(2), 0);
}

// Every kind of object the kernel calls back, failing at every call.
struct Failing : DkExecutor, DkLocationRemapper, DkAliasResolver, DkPathExpander, DkLibSupport, DkServiceProvider {
    // Marked noreturn so that the overrides which call it need no return statement.
    [[noreturn]] static void Fail() { throw std::runtime_error("boom"); }
    int OnStop() override { Fail(); }
    int OnExecutorEvent() override { Fail(); }
    int OnBreakpointHit() override { Fail(); }
    int16_t ReadMemory(const DkLocation&, uint32_t, uint32_t, uint32_t) override { Fail(); }
    int16_t WriteMemory(const DkLocation&, uint32_t, uint32_t, uint32_t) override { Fail(); }
    int16_t GetLocation(DkLocation&) override { Fail(); }
    int16_t SetLocation(const DkLocation&) override { Fail(); }
    // Throws an int instead of an exception object, so entry 15 covers the log line without a
    // text.
    bool IsValid() override { throw 7; }
    bool Resolve(const std::string&, std::string&) override { Fail(); }
    bool Expand(const std::string&, std::string&) override { Fail(); }
    bool Expand(const std::string&, const std::string&, std::string&) override { Fail(); }
    int Action(uint8_t, bool) override { Fail(); }
    bool Query(uint8_t) override { Fail(); }
    int Value() override { Fail(); }
};

TEST_F(Events, NoExceptionUnwindsOutOfTheCallbackTable) {
    const DkModuleCallbacks* cb = DkGetModuleCallbacks();
    // One object plays all six roles. Entries 40 to 42 take no object argument and reach it only
    // because its construction registered it.
    Failing f;
    // Each conversion picks the part of the object that belongs to that base. With several bases
    // these addresses differ, so an entry has to be given the pointer for its own base.
    DkExecutor* executor = &f;
    DkLocationRemapper* remapper = &f;
    DkAliasResolver* resolver = &f;
    DkPathExpander* expander = &f;
    char buffer[16] = "";
    int values[2] = {};
    DkLocationRecord where{1, 0, 0x10};
    struct Case {
        int entry;
        // Wraps entries with different parameters and result types into one shape, with each
        // result widened to long for the comparison.
        std::function<long()> call;
        long answer;
        const char* log;
    } cases[] = {
        {3, [&] { return long(cb->ResolveAlias(resolver, "a", buffer)); }, 0, "boom"},
        {4, [&] { return long(cb->ExpandPath(expander, "a", buffer)); }, 0, "boom"},
        {5, [&] { return long(cb->ExpandPathWithExtra(expander, "a", "b", buffer)); }, 0, "boom"},
        {8, [&] { return long(cb->ExecutorBreakpointHit(executor)); }, 1, "boom"},  // the run stops
        {9, [&] { return long(cb->ExecutorStop(executor)); }, 1, "boom"},
        {10, [&] { return long(cb->ExecutorEvent(executor)); }, 1, "boom"},
        {11, [&] { return long(cb->RemapperReadMemory(remapper, &where, 1, 2, 3)); }, -1, "boom"},
        {12, [&] { return long(cb->RemapperWriteMemory(remapper, &where, 1, 2, 3)); }, -1, "boom"},
        {13, [&] { return long(cb->RemapperGetLocation(remapper, &where)); }, -1, "boom"},
        {14, [&] { return long(cb->RemapperSetLocation(remapper, &where)); }, -1, "boom"},
        {15, [&] { return long(cb->RemapperIsValid(remapper)); }, 0, nullptr},
        {40, [&] { return long(cb->GetServiceValues(values, 2)); }, 0, "boom"},
        {41, [&] { return long(cb->LibSupportCall(1, 0)); }, -1, "boom"},
        {42, [&] { return long(cb->LibSupportQuery(1)); }, 0, "boom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        long answer = 0;
        // The answer is assigned inside the macro, so the value survives and can be checked after
        // it is known that nothing was thrown.
        EXPECT_NO_THROW(answer = c.call());
        EXPECT_EQ(answer, c.answer);
        ASSERT_FALSE(k().LogLines().empty());
        // Builds for example "Callback entry 3 failed: boom", or "Callback entry 15 failed." where
        // no text is expected.
        const std::string expected =
            "Callback entry " + std::to_string(c.entry) + " failed" + (c.log ? std::string(": ") + c.log : ".");
        // Lines from earlier cases are still in the log, so only the last one is compared;
        // severity 3 is the error level.
        EXPECT_EQ(k().LogLines().back(), (vkernel::LogLine{3, expected}));
    }
    EXPECT_EQ(where.zone, 1) << "a failed entry 13 writes nothing";
}

TEST_F(Events, AFailingLoggerDoesNotKeepTheLineFromTheOthers) {
    struct FailingLogger : DkLoggingSubscriber {
        void OnLog(uint8_t, const std::string&) override { throw std::runtime_error("disk full"); }
    } failing;
    // Declared after the failing logger and so registered behind it. If the exception ended the
    // round, this one would miss the line.
    LogRecorder after;
    EXPECT_NO_THROW(DkGetModuleCallbacks()->LogMessage(1, "line"));
    EXPECT_EQ(after.lines, (std::vector<std::pair<int, std::string>>{{1, "line"}}));
}

// These two stand for the kinds of failure a macro function can raise: an exception object, which
// becomes -1, and a short, which is taken as the status itself.
int16_t Throws(int, DkValue*, DkValue*) { throw std::runtime_error("macro failed"); }
int16_t ThrowsShort(int, DkValue*, DkValue*) { throw static_cast<short>(-7); }

TEST_F(Events, AMacroFunctionThatThrowsAnswersAFailureStatus) {
    const DkModuleCallbacks* cb = DkGetModuleCallbacks();
    const DkMacroFunctionEntry failing{"__fails", "()", 0, Throws};
    const DkMacroFunctionEntry shorts{"__short", "()", 0, ThrowsShort};
    int16_t status = 0;
    EXPECT_NO_THROW(status = cb->CallMacroFunction(0, nullptr, &failing, 1));
    EXPECT_EQ(status, -1);
    EXPECT_NO_THROW(status = cb->CallMacroFunction(0, nullptr, &shorts, 2));
    EXPECT_EQ(status, -7) << "a thrown short is the function's status";
    // Handling the two failures must not have called any slot the substitute leaves out.
    EXPECT_TRUE(k().MissingSlotCalls().empty());
}

}  // namespace

namespace {

// Shared by both switch functions because slots are plain functions without state of their own.
std::vector<int> g_switches;
void Switch76(int on) { g_switches.push_back(on); }
// The offset of 100 keeps the two slots apart in one list: a byte switch of 3 is recorded as 103.
void Switch77(uint8_t value) { g_switches.push_back(100 + value); }

TEST_F(Events, KernelSwitches) {
    using K = DkKernelFunctions_1;
    k().SetSlot(K::kKernelSwitch, reinterpret_cast<K::Slot>(&Switch76));
    k().SetSlot(K::kKernelSwitchByte, reinterpret_cast<K::Slot>(&Switch77));
    // The list is global and not part of the process reset, so a repeated run of this test would
    // otherwise start with old entries.
    g_switches.clear();
    {
        // The constructor sends 1 and the destructor 0, so the byte switch set inside the block
        // must be recorded between them.
        DkKernelSwitchScope scope;
        EXPECT_EQ(g_switches, std::vector<int>{1});
        DkSetKernelSwitch(3);
    }
    EXPECT_EQ(g_switches, (std::vector<int>{1, 103, 0}));
}

}  // namespace

namespace {

TEST_F(Events, ARegistrationMadeTwiceHearsEachEventTwice) {
    Recorder a(log, "a");
    DkPostEvent(3);
    EXPECT_EQ(log, std::vector<std::string>{"a:3"});
    // A second initialisation registers the callback table again, under a
    // new plug-in handle; the kernel keeps both registrations.
    const uint32_t first = DkPluginHandle();
    // Attaching again does not replace the earlier registration. The subscriber list is shared, so
    // each of the two registrations delivers event 3 to the same recorder.
    ASSERT_EQ(DkAttachKernel(k().Table()), 0);
    EXPECT_NE(DkPluginHandle(), first);
    EXPECT_EQ(k().Modules().size(), 2u);
    log.clear();
    DkPostEvent(3);
    EXPECT_EQ(log, (std::vector<std::string>{"a:3", "a:3"}));

    // A new run of the host starts from a kernel without registrations.
    k().ForgetModules();
    // After both registrations are dropped, one attach leaves exactly one, and the same recorder,
    // still subscribed, hears the event once again.
    ASSERT_EQ(DkAttachKernel(k().Table()), 0);
    log.clear();
    DkPostEvent(3);
    EXPECT_EQ(log, std::vector<std::string>{"a:3"});
}

// Answers longer than any buffer the kernel passes.
struct LongAliases : DkAliasResolver {
    bool Resolve(const std::string&, std::string& result) override {
        // The tests on the cut text hold only while this length exceeds the size of the kernel's
        // buffer.
        result.assign(3000, 'a');
        return true;
    }
};
struct LongPaths : DkPathExpander {
    bool Expand(const std::string&, std::string& result) override {
        result.assign(3000, 'p');
        return true;
    }
    bool Expand(const std::string&, const std::string&, std::string& result) override {
        result.assign(3000, 'q');
        return false;  // copied whatever the answer
    }
};

TEST_F(Events, ResolverAndExpanderAnswersStayInsideTheKernelsBuffer) {
    const DkModuleCallbacks* cb = DkGetModuleCallbacks();
    LongAliases aliases;
    LongPaths paths;
    void* const resolver = static_cast<DkAliasResolver*>(&aliases);
    void* const expander = static_cast<DkPathExpander*>(&paths);
    // The size is taken from the constant shared with the callback interface, since the entries
    // receive only a pointer and no length.
    const size_t size = DkUserSlots::kCallbackTextSize;
    const std::string guard(64, '#');
    // The common signature lets one loop run all three entries; the order here must match the
    // letters below.
    const std::function<uint8_t(char*)> entries[] = {
        [&](char* out) { return cb->ResolveAlias(resolver, "$X$", out); },
        [&](char* out) { return cb->ExpandPath(expander, "x", out); },
        [&](char* out) { return cb->ExpandPathWithExtra(expander, "x", "y", out); },
    };
    const char letters[] = {'a', 'p', 'q'};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 3);  // the entry
        // Dots fill the buffer and differ from both the answer letters and the guard, so untouched
        // bytes can be told from written ones.
        std::string buffer(size, '.');
        // The guard sits directly behind the buffer in the same string, so a write past the end
        // changes it and shows up in the comparison.
        buffer += guard;
        entries[i](&buffer[0]);
        // The terminator must be the last byte of the buffer: size - 1 letters, then the zero,
        // then the guard intact.
        EXPECT_EQ(std::strlen(buffer.c_str()), size - 1) << "cut to the buffer, ended";
        EXPECT_EQ(buffer.substr(0, size - 1), std::string(size - 1, letters[i]));
        EXPECT_EQ(buffer.substr(size), guard) << "nothing written past the kernel's buffer";
    }
}

}  // namespace
