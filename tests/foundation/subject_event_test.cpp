// The subject-event registry: handlers by subject, in subscription order,
// and handlers that go while an event is delivered.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/ge_subject_event.h"

namespace {

using Subject = GeSubjectEvent<int, const void*>;

// Shared by all recorders and kept outside them, so that the entries outlive a recorder that is
// deleted during an event. Each test empties it first.
std::vector<std::string> g_calls;

class Recorder : public Subject::Handler {
public:
    explicit Recorder(std::string name) : name_(std::move(name)) {}
    void OnSubjectEvent(const void*, const int& event) override {
        // The entry is made before onCall runs, so the log shows this handler ahead of anything
        // the callback sets off.
        g_calls.push_back(name_ + ":" + std::to_string(event));
        if (onCall) onCall();
    }
    std::function<void()> onCall;

private:
    std::string name_;
};

TEST(SubjectEvent, EachSubjectsHandlersInTheOrderTheySubscribed) {
    g_calls.clear();
    // Both hold 0, so only their addresses can tell the two subjects apart.
    const int a = 0, b = 0;
    Recorder first("first"), second("second"), other("other");
    second.Subscribe(&a);
    other.Subscribe(&b);
    first.Subscribe(&a);
    Subject::Fire(&a, 1);
    Subject::Fire(&b, 2);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"second:1", "first:1", "other:2"}));
    // A handler follows one subject at a time.
    g_calls.clear();
    // Subscribing again moves the handler: it leaves a and joins b at the end, behind other.
    second.Subscribe(&b);
    Subject::Fire(&a, 3);
    Subject::Fire(&b, 4);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"first:3", "other:4", "second:4"}));
}

TEST(SubjectEvent, HandlersThatGoDuringAnEventAreNotCalledAfterwards) {
    g_calls.clear();
    const int subject = 0;
    auto* late = new Recorder("late");
    Recorder early("early");
    early.onCall = [&] {
        delete late;
        late = nullptr;
    };
    // early has to subscribe first: it is then called first and deletes late while Fire still has
    // late ahead of it.
    early.Subscribe(&subject);
    late->Subscribe(&subject);
    Subject::Fire(&subject, 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"early:1"}));
    early.onCall = nullptr;
    {
        Recorder gone("gone");
        gone.Subscribe(&subject);
    }
    g_calls.clear();
    Subject::Fire(&subject, 2);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"early:2"})) << "the destructor unsubscribed";
    early.Unsubscribe();
    // A second Unsubscribe must do nothing, even with no handler left at all.
    early.Unsubscribe();
    Subject::Fire(&subject, 3);
    // The log was not cleared after event 2, so a size of 1 means that event 3 added nothing.
    EXPECT_EQ(g_calls.size(), 1u) << "nobody left; the map is gone and firing is harmless";
    // A new subscription after the map went makes it again.
    early.Subscribe(&subject);
    Subject::Fire(&subject, 4);
    EXPECT_EQ(g_calls.back(), "early:4");
}

}  // namespace
