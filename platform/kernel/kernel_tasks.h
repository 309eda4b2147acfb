// The substitute kernel's tasks: a fixed list that tests and hosts script,
// with one current task. While a module has a task provider registered
// (slot 221), the task slots ask that module instead (callback entries 20
// to 24), as a kernel does for an RTOS plug-in.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel_abi/dk_abi.h"

namespace vkernel {

struct KTask {
    int id;
    std::string name;
};

class TaskSpace {
public:
    static TaskSpace& Instance();
    // No tasks, current task 0, no provider.
    void Reset();

    void SetTasks(std::vector<KTask> tasks, int current) {
        tasks_ = std::move(tasks);
        current_ = current;
    }
    // Answered by slot 223 when set (a kernel that cannot list its tasks).
    void SetListStatus(int status) { listStatus_ = status; }

    // The provider a module registered; plugin 0 when none.
    uint32_t ProviderPlugin() const { return providerPlugin_; }
    void SetProvider(uint32_t plugin) { providerPlugin_ = plugin; }
    const DkModuleCallbacks* ProviderCallbacks() const;

    // What the slots answer, from the provider when one is registered.
    int List(std::vector<int>& out) const;
    std::string Name(int task) const;
    int Current() const;
    bool IsCurrent(int task) const;
    // Callback entries 43 and 44 of the provider's module.
    int64_t Query(int task) const;
    void Command(void* value) const;

    // Task objects (slots 281 to 286).
    DkHandle NewObject(int kind, DkHandle context);
    bool ReleaseObject(DkHandle object);
    int ObjectKind(DkHandle object) const;
    DkHandle ObjectContext(DkHandle object) const;
    int LiveObjects() const { return static_cast<int>(objects_.size()); }

    // Observations.
    int OutstandingLists() const { return outstandingLists_; }
    void NoteList(int delta) { outstandingLists_ += delta; }
    int BadReleases() const { return badReleases_; }

private:
    struct Object {
        int kind;
        DkHandle context;
    };
    std::vector<KTask> tasks_;
    int current_ = 0;
    int listStatus_ = 0;
    uint32_t providerPlugin_ = 0;
    std::map<uintptr_t, std::unique_ptr<Object>> objects_;
    int outstandingLists_ = 0;
    int badReleases_ = 0;
};

}  // namespace vkernel
