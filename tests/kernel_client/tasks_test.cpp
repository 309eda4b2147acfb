// Tasks: the module's questions to the kernel, and a task provider serving
// the kernel through callback entries 20 to 24, 43 and 44.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_client/dk_callbacks.h"
#include "kernel_client/dk_tasks.h"
#include "tests/kernel_client/user_fixture.h"

namespace {

using vkernel::TaskSpace;

// Exercises the task interface in both directions against the kernel's TaskSpace singleton.
// Without a provider, the DkGet calls answer from the tasks set in TaskSpace; while a
// DkTaskProvider object exists, the same calls and the kernel's Query and Command end in that
// object. A provider takes its place when constructed and gives it up when destroyed, so the tests
// hold providers as locals and their scope decides who answers. Two tests call the callback table
// directly to see the raw counts, arrays and buffers.
class Tasks : public UserFixture {
protected:
    static TaskSpace& T() { return TaskSpace::Instance(); }
};

TEST_F(Tasks, TheKernelsTaskList) {
    std::vector<int> ids{7, 8};
    ASSERT_EQ(DkGetTaskList(ids), 0);
    EXPECT_TRUE(ids.empty()) << "no tasks: the vector is emptied";

    // The second argument is the current task's id. The ids are out of numeric order, so a sorted
    // answer would fail the comparison.
    T().SetTasks({{3, "idle"}, {1, "radio"}, {9, "uart"}}, 1);
    ASSERT_EQ(DkGetTaskList(ids), 0);
    EXPECT_EQ(ids, (std::vector<int>{3, 1, 9})) << "the kernel's order";
    EXPECT_EQ(DkGetTaskName(9), "uart");
    EXPECT_EQ(DkGetTaskName(4), "");
    EXPECT_EQ(DkGetCurrentTask(), 1);
    EXPECT_TRUE(DkIsCurrentTask(1));
    EXPECT_FALSE(DkIsCurrentTask(3));

    // ids still holds the three tasks of the call before, which lets the check tell an untouched
    // vector from an emptied one.
    T().SetListStatus(-5);
    EXPECT_EQ(DkGetTaskList(ids), -5);
    EXPECT_EQ(ids, (std::vector<int>{3, 1, 9})) << "a refusal leaves the vector";
}

class ThreeTasks : public DkTaskProvider {
public:
    int16_t GetTaskList(std::vector<int>& out) override {
        // A nonzero status returns before out is written, so a refusing provider hands over no
        // ids.
        if (status) return status;
        out = {10, 20, 30};
        return 0;
    }
    void GetTaskName(std::string& out, int task) override { out = task == 20 ? std::string(2000, 'n') : "t"; }
    int GetCurrentTask() override { return 20; }
    bool IsCurrentTask(int task) override { return task == 20; }
    int16_t status = 0;
};

class Querying : public ThreeTasks {
public:
    int64_t Query(int task) override { return task * 100; }
    // Only the pointer is kept and nothing is deleted, so the caller still owns the value and may
    // pass the address of a local.
    void Command(void* value) override { commanded = value; }
    void* commanded = nullptr;
};

// A command value that tells when it is destroyed.
class Tracked : public DkTaskCommandValue {
public:
    // The flag is held by reference and written in the destructor, so it must outlive the object.
    explicit Tracked(bool& destroyed) : destroyed_(destroyed) {}
    ~Tracked() override { destroyed_ = true; }

private:
    bool& destroyed_;
};

TEST_F(Tasks, AProviderAnswersTheKernelWhileItLives) {
    {
        ThreeTasks provider;
        EXPECT_EQ(DkTaskProvider::Instance(), &provider);
        EXPECT_EQ(T().ProviderPlugin(), DkPluginHandle());
        std::vector<int> ids;
        ASSERT_EQ(DkGetTaskList(ids), 0) << "through entries 20 and 21";
        EXPECT_EQ(ids, (std::vector<int>{10, 20, 30}));
        EXPECT_EQ(DkGetCurrentTask(), 20);
        EXPECT_TRUE(DkIsCurrentTask(20));
        EXPECT_FALSE(DkIsCurrentTask(10));
        // One byte of the buffer goes to the terminating zero, so the 2000 letters are cut to the
        // buffer size less one.
        EXPECT_EQ(DkGetTaskName(20).size(), static_cast<size_t>(DkUserSlots::kCallbackTextSize - 1))
            << "a long name stops at the kernel's buffer";
        provider.status = 4;
        EXPECT_EQ(DkGetTaskList(ids), 4) << "the provider's status passed on";
        EXPECT_EQ(T().Query(20), 0) << "the base answers 0";
        bool destroyed = false;
        // The value must come from new here, because the base class's Command ends in its
        // deletion; the flag outside the object reports it.
        T().Command(new Tracked(destroyed));
        EXPECT_TRUE(destroyed) << "the base destroys the value through entry 44";
        T().Command(nullptr);  // nothing to destroy
    }
    EXPECT_EQ(DkTaskProvider::Instance(), nullptr);
    EXPECT_EQ(T().ProviderPlugin(), 0u);
}

TEST_F(Tasks, EntriesTwentyAndTwentyOneHandOutAndFreeTheIds) {
    const DkModuleCallbacks* cb = DkGetModuleCallbacks();
    ThreeTasks provider;
    int count = -1;
    int* ids = nullptr;
    ASSERT_EQ(cb->TaskGetList(&count, &ids), 0);
    ASSERT_EQ(count, 3);
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ((std::vector<int>(ids, ids + 3)), (std::vector<int>{10, 20, 30}));
    // The array stays with the caller until it goes back through FreeArray; it must not be read
    // after that.
    cb->FreeArray(ids);
}

TEST_F(Tasks, EntriesWithoutAProviderAnswerNothing) {
    const DkModuleCallbacks* cb = DkGetModuleCallbacks();
    ASSERT_EQ(DkTaskProvider::Instance(), nullptr);
    int count = 5;
    int* ids = nullptr;
    EXPECT_NE(cb->TaskGetList(&count, &ids), 0);
    EXPECT_EQ(ids, nullptr);
    // The buffer starts with text so that an empty result proves the entry wrote a terminator.
    char name[8] = "garbage";
    cb->TaskGetName(1, name);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(cb->TaskGetCurrent(), 0);
    EXPECT_EQ(cb->TaskIsCurrent(1), 0);
    EXPECT_EQ(cb->TaskQuery(1), 0);
    bool destroyed = false;
    // This value lives on the stack, so a Command that deleted it would be an error in itself,
    // besides setting the flag.
    Tracked value(destroyed);
    cb->TaskCommand(&value);
    EXPECT_FALSE(destroyed) << "without a provider entry 44 does nothing";
}

TEST_F(Tasks, QueryAndCommandReachTheProvider) {
    Querying provider;
    EXPECT_EQ(T().Query(7), 700);
    bool destroyed = false;
    Tracked value(destroyed);
    T().Command(&value);
    EXPECT_EQ(provider.commanded, &value) << "entry 44 passes the value through";
    EXPECT_FALSE(destroyed) << "the provider's own Command decides what becomes of it";
}

TEST_F(Tasks, TaskObjectsAreReleasedByTheirLastCopy) {
    {
        DkTaskObject none(2, DkContext());
        EXPECT_EQ(none.GetHandle(), nullptr) << "kinds 3 to 8 only";
        DkTaskObject a(3, DkContext());
        DkTaskObject b(8, DkContext());
        ASSERT_NE(a.GetHandle(), nullptr);
        EXPECT_EQ(a.GetKind(), 1);
        EXPECT_EQ(b.GetKind(), 2);
        // The copy shares a's kernel object, then lets it go and shares b's. Three DkTaskObject
        // variables therefore stand for two live objects, and leaving the scope must release each
        // object once.
        DkTaskObject c = a;
        c = b;
        EXPECT_EQ(T().LiveObjects(), 2);
        k().Target().SetPc({vkernel::kZoneCode, 0, 0x123});
        EXPECT_EQ(a.GetLocations(), std::vector<DkLocation>{DkLocation(vkernel::kZoneCode, 0x123)});
    }
    EXPECT_EQ(T().LiveObjects(), 0);
    EXPECT_EQ(T().BadReleases(), 0);
}

}  // namespace
