// Tasks of a real-time system on the target: what the module asks the kernel
// about them, and the provider through which a module could tell the kernel
// about them (callback entries 20 to 24, 43 and 44).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel_abi/dk_abi.h"
#include "kernel_client/dk_context.h"
#include "kernel_client/dk_location.h"

// On status 0 out holds the kernel's task ids in its order; otherwise out is
// left as it was.
int16_t DkGetTaskList(std::vector<int>& out);
std::string DkGetTaskName(int task);
int DkGetCurrentTask();
bool DkIsCurrentTask(int task);

// What a task command hands over: an object with a virtual destructor, so
// that the provider that receives it can destroy it.
class DkTaskCommandValue {
public:
    virtual ~DkTaskCommandValue() = default;
};

// At most one provider lives at a time; it is known to the kernel from its
// construction to its destruction.
class DkTaskProvider {
public:
    DkTaskProvider();
    virtual ~DkTaskProvider();
    DkTaskProvider(const DkTaskProvider&) = delete;
    DkTaskProvider& operator=(const DkTaskProvider&) = delete;

    virtual int16_t GetTaskList(std::vector<int>& out) = 0;
    virtual void GetTaskName(std::string& out, int task) = 0;
    virtual int GetCurrentTask() = 0;
    virtual bool IsCurrentTask(int task) = 0;
    virtual int64_t Query(int task);
    // By default a value that is not null is taken as a DkTaskCommandValue
    // and destroyed.
    virtual void Command(void* value);

    static DkTaskProvider* Instance();
};

// A kernel task object (slots 281 to 286), shared by copying; the last copy
// releases it. No caller in this driver.
class DkTaskObject {
public:
    DkTaskObject();
    // Kinds 3 to 8 in the given context; any other kind gives an empty object.
    DkTaskObject(int kind, const DkContext& context);
    DkTaskObject(const DkTaskObject& other);
    DkTaskObject& operator=(const DkTaskObject& other);
    ~DkTaskObject();

    DkHandle GetHandle() const { return box_->handle; }
    int GetKind() const;  // 1 or 2; anything else reads as 0
    int Operation284(int value) const;
    int Operation285() const;
    std::vector<DkLocation> GetLocations() const;

private:
    struct Box {
        int count;
        DkHandle handle;
    };
    static void Unref(Box* box);
    Box* box_;
};

// Callback-table entries 20 to 24, 43 and 44.
void DkFillTaskCallbacks(DkModuleCallbacks& table);
