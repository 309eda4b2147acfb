// Slots 221 to 227 and 281 to 286: tasks and task objects.
#include <algorithm>
#include <cstring>

#include "kernel_abi/dk_abi_user.h"
#include "platform/kernel/kernel_tasks.h"
#include "platform/kernel/kernel_ule.h"
#include "platform/kernel/substitute_kernel.h"

namespace vkernel {

// Answers questions about tasks from a registered provider plugin when there is one, and otherwise
// from the model's own task table. The slot functions further down are thin wrappers that turn the
// answers of the one shared TaskSpace into C-style results. Task objects are a separate matter:
// they are handles owned by TaskSpace that hold just a kind and a context, valid from creation
// until they are released or the space is reset. Installing the slots resets the space first, so
// tasks, provider and objects start out empty.
TaskSpace& TaskSpace::Instance() {
    static TaskSpace space;
    return space;
}

void TaskSpace::Reset() {
    tasks_.clear();
    current_ = 0;
    listStatus_ = 0;
    providerPlugin_ = 0;
    objects_.clear();
    outstandingLists_ = 0;
    badReleases_ = 0;
}

// Plugin number 0 means no provider. The table is looked up again on each call, so only the number
// is kept; a null result sends the callers to the model's own data.
const DkModuleCallbacks* TaskSpace::ProviderCallbacks() const {
    return providerPlugin_ ? SubstituteKernel::Instance().CallbacksOf(providerPlugin_) : nullptr;
}

int TaskSpace::List(std::vector<int>& out) const {
    out.clear();
    if (const DkModuleCallbacks* cb = ProviderCallbacks()) {
        int count = 0;
        int* ids = nullptr;
        const int status = cb->TaskGetList(&count, &ids);
        // A negative count is taken as 0, which keeps the range given to assign from running
        // backwards.
        if (status == 0 && ids) out.assign(ids, ids + std::max(count, 0));
        // The provider's array goes back through its own FreeArray, also when the status reports a
        // failure.
        if (ids) cb->FreeArray(ids);
        return status;
    }
    if (listStatus_ != 0) return listStatus_;
    for (const KTask& t : tasks_) out.push_back(t.id);
    return 0;
}

std::string TaskSpace::Name(int task) const {
    if (const DkModuleCallbacks* cb = ProviderCallbacks()) {
        std::vector<char> buffer(DkUserSlots::kCallbackTextSize, 0);
        cb->TaskGetName(task, buffer.data());
        // The last byte is forced to zero so that a name filling the whole buffer still ends
        // inside it.
        buffer.back() = 0;
        return buffer.data();
    }
    for (const KTask& t : tasks_)
        if (t.id == task) return t.name;
    return std::string();
}

int TaskSpace::Current() const {
    if (const DkModuleCallbacks* cb = ProviderCallbacks()) return cb->TaskGetCurrent();
    return current_;
}

bool TaskSpace::IsCurrent(int task) const {
    if (const DkModuleCallbacks* cb = ProviderCallbacks()) return cb->TaskIsCurrent(task) != 0;
    return task == current_;
}

int64_t TaskSpace::Query(int task) const {
    const DkModuleCallbacks* cb = ProviderCallbacks();
    return cb ? cb->TaskQuery(task) : 0;
}

void TaskSpace::Command(void* value) const {
    if (const DkModuleCallbacks* cb = ProviderCallbacks()) cb->TaskCommand(value);
}

DkHandle TaskSpace::NewObject(int kind, DkHandle context) {
    auto object = std::make_unique<Object>(Object{kind, context});
    DkHandle h = object.get();
    // The map is keyed by the object's address, so a handle can be checked without being
    // dereferenced.
    objects_[reinterpret_cast<uintptr_t>(h)] = std::move(object);
    return h;
}

// An unknown handle, null or one already released is only counted, and nothing is freed.
bool TaskSpace::ReleaseObject(DkHandle object) {
    if (objects_.erase(reinterpret_cast<uintptr_t>(object))) return true;
    ++badReleases_;
    return false;
}

int TaskSpace::ObjectKind(DkHandle object) const {
    auto it = objects_.find(reinterpret_cast<uintptr_t>(object));
    if (it == objects_.end()) return 0;
    // Kinds up to 5 report 1 and higher ones 2, so 5 gives 1 and 6 gives 2; 0 is kept for an
    // unknown handle.
    return it->second->kind <= 5 ? 1 : 2;
}

DkHandle TaskSpace::ObjectContext(DkHandle object) const {
    auto it = objects_.find(reinterpret_cast<uintptr_t>(object));
    return it == objects_.end() ? nullptr : it->second->context;
}

namespace {
using U = DkUserSlots;
TaskSpace& T() { return TaskSpace::Instance(); }

void RegisterProvider(uint32_t plugin) { T().SetProvider(plugin); }
void UnregisterProvider() { T().SetProvider(0); }

// No array when there are no tasks.
int GetTaskList(int* count, int** tasks) {
    if (!count || !tasks) return -1;
    *count = 0;
    *tasks = nullptr;
    std::vector<int> ids;
    const int status = T().List(ids);
    // Both outputs were cleared above, so a failing list leaves the caller with count 0 and no
    // array to free.
    if (status != 0) return status;
    *count = static_cast<int>(ids.size());
    if (!ids.empty()) {
        *tasks = new int[ids.size()];
        std::copy(ids.begin(), ids.end(), *tasks);
        // Each array handed out adds one here and FreeTaskList takes one off, so the balance shows
        // arrays not yet returned.
        T().NoteList(1);
    }
    return 0;
}

void FreeTaskList(int* tasks) {
    if (!tasks) return;
    delete[] tasks;
    T().NoteList(-1);
}

char* GetTaskName(int task) { return SubstituteKernel::Instance().AllocText(T().Name(task)); }
int GetCurrentTask() { return T().Current(); }
int IsCurrentTask(int task) { return T().IsCurrent(task) ? 1 : 0; }

DkHandle NewTaskObject(int kind, DkHandle context, int) { return T().NewObject(kind, context); }
void ReleaseTaskObject(DkHandle object) { T().ReleaseObject(object); }
int TaskObjectKind(DkHandle object) { return T().ObjectKind(object); }

// Where the object's context stands.
int TaskObjectLocations(DkHandle object, DkLocationRecord** array) {
    if (!array) return 0;
    *array = nullptr;
    DkLocationRecord pc{};
    // The kind is checked first because an unknown object has a null context, which must not be
    // looked up as if it were the object's own.
    if (T().ObjectKind(object) == 0 ||
        SubstituteKernel::Instance().Target().GetLocation(T().ObjectContext(object), pc) != 0)
        return 0;
    *array = NewLocationArray({pc});
    return 1;
}

int TaskObject284(DkHandle object, int) { return T().ObjectKind(object) ? 0 : -1; }
int TaskObject285(DkHandle object) { return T().ObjectKind(object) ? 0 : -1; }
}  // namespace

void InstallTaskSlots(SubstituteKernel& k) {
    // The reset must come before use of the slots: it drops the old objects, so handles from
    // before it are unknown afterwards.
    T().Reset();
    k.SetSlot(U::kRegisterTaskProvider, As(&RegisterProvider));
    k.SetSlot(U::kUnregisterTaskProvider, As(&UnregisterProvider));
    k.SetSlot(U::kGetTaskList, As(&GetTaskList));
    k.SetSlot(U::kFreeTaskList, As(&FreeTaskList));
    k.SetSlot(U::kGetTaskName, As(&GetTaskName));
    k.SetSlot(U::kGetCurrentTask, As(&GetCurrentTask));
    k.SetSlot(U::kIsCurrentTask, As(&IsCurrentTask));
    k.SetSlot(U::kReleaseTaskObject, As(&ReleaseTaskObject));
    k.SetSlot(U::kTaskObjectKind, As(&TaskObjectKind));
    k.SetSlot(U::kTaskObjectLocations, As(&TaskObjectLocations));
    k.SetSlot(U::kTaskObject284, As(&TaskObject284));
    k.SetSlot(U::kTaskObject285, As(&TaskObject285));
    k.SetSlot(U::kNewTaskObject, As(&NewTaskObject));
}

}  // namespace vkernel
