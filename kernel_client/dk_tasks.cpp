/*
 * Deals with target tasks in both directions. The free functions ask the kernel's task slots,
 * while a DkTaskProvider answers the kernel: its constructor stores it in one shared pointer, and
 * the Task callback entries read that pointer on each call and forward to it. DkTaskObject is
 * separate from both, a counted box around one kernel handle that is released with the last copy.
 */
#include "kernel_client/dk_tasks.h"

#include <algorithm>

#include "kernel_abi/dk_abi_user.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_kernel_text.h"

namespace {
using U = DkUserSlots;

// Returns a reference, so callers can also assign the pointer. There is one slot, and the provider
// constructed last holds it.
DkTaskProvider*& Provider() {
    static DkTaskProvider* provider = nullptr;
    return provider;
}
}  // namespace

int16_t DkGetTaskList(std::vector<int>& out) {
    int count = 0;
    int* tasks = nullptr;
    const int16_t status = DkStatus(DkKernelSlot<U::GetTaskList>(U::kGetTaskList)(&count, &tasks));
    // On a failure status out keeps its earlier contents; on 0 they are replaced.
    if (status != 0) return status;
    const int n = DkCountOf(count, tasks);
    out.assign(tasks, tasks + n);
    // Only after the ids have been copied out, as the array belongs to the kernel.
    if (tasks) DkKernelSlot<U::FreeTaskList>(U::kFreeTaskList)(tasks);
    return 0;
}

std::string DkGetTaskName(int task) { return DkTakeKernelText(DkKernelSlot<U::GetTaskName>(U::kGetTaskName)(task)); }

int DkGetCurrentTask() { return DkKernelSlot<U::GetCurrentTask>(U::kGetCurrentTask)(); }

bool DkIsCurrentTask(int task) { return DkKernelSlot<U::IsCurrentTask>(U::kIsCurrentTask)(task) != 0; }

// --- provider

DkTaskProvider::DkTaskProvider() {
    DkKernelSlot<U::RegisterTaskProvider>(U::kRegisterTaskProvider)(DkPluginHandle());
    Provider() = this;
}

DkTaskProvider::~DkTaskProvider() {
    DkKernelSlot<U::UnregisterTaskProvider>(U::kUnregisterTaskProvider)();
    // Clears the pointer only if it is still ours: when B was constructed after A, destroying A
    // leaves B in place.
    if (Provider() == this) Provider() = nullptr;
}

int64_t DkTaskProvider::Query(int) { return 0; }
// Takes ownership: value must be a DkTaskCommandValue made with new.
void DkTaskProvider::Command(void* value) { delete static_cast<DkTaskCommandValue*>(value); }
DkTaskProvider* DkTaskProvider::Instance() { return Provider(); }

// --- task objects

DkTaskObject::DkTaskObject() : box_(new Box{1, nullptr}) {}

// Only kinds 3 to 8 reach the kernel; 2 or 9 leaves the handle null.
DkTaskObject::DkTaskObject(int kind, const DkContext& context) : box_(new Box{1, nullptr}) {
    if (kind >= 3 && kind <= 8)
        box_->handle = DkKernelSlot<U::NewTaskObject>(U::kNewTaskObject)(kind, context.GetHandle(), 1);
}

DkTaskObject::DkTaskObject(const DkTaskObject& other) : box_(other.box_) { ++box_->count; }

DkTaskObject& DkTaskObject::operator=(const DkTaskObject& other) {
    // Counting up before Unref keeps the box alive in self-assignment: a count of 1 goes to 2 and
    // back to 1.
    ++other.box_->count;
    Unref(box_);
    box_ = other.box_;
    return *this;
}

DkTaskObject::~DkTaskObject() { Unref(box_); }

void DkTaskObject::Unref(Box* box) {
    if (--box->count != 0) return;
    if (box->handle) DkKernelSlot<U::ReleaseTaskObject>(U::kReleaseTaskObject)(box->handle);
    delete box;
}

int DkTaskObject::GetKind() const {
    const int kind = DkKernelSlot<U::TaskObjectKind>(U::kTaskObjectKind)(box_->handle);
    // Any answer other than 1 or 2 reads as 0.
    return kind == 1 || kind == 2 ? kind : 0;
}

int DkTaskObject::Operation284(int value) const {
    return DkKernelSlot<U::TaskObject284>(U::kTaskObject284)(box_->handle, value);
}

int DkTaskObject::Operation285() const { return DkKernelSlot<U::TaskObject285>(U::kTaskObject285)(box_->handle); }

std::vector<DkLocation> DkTaskObject::GetLocations() const {
    DkLocationRecord* array = nullptr;
    const int raw = DkKernelSlot<U::TaskObjectLocations>(U::kTaskObjectLocations)(box_->handle, &array);
    const int count = DkCountOf(raw, array);
    std::vector<DkLocation> out;
    for (int i = 0; i < count; ++i) out.emplace_back(array[i]);
    if (array) DkKernelSlot<U::FreeLocationArray>(U::kFreeLocationArray)(array);
    return out;
}

// --- callback entries

namespace {
// The kernel asks only while a provider is registered; without one the
// entries answer a failure rather than reach through a null pointer.
int16_t TaskGetList(int* count, int** tasks) {
    DkTaskProvider* p = Provider();
    if (!p || !count || !tasks) return -1;
    std::vector<int> ids;
    const int16_t status = p->GetTaskList(ids);
    // The out parameters are written only on status 0.
    if (status != 0) return status;
    *count = static_cast<int>(ids.size());
    *tasks = new int[ids.size()];
    // The array now belongs to the caller, to be given back through FreeArray.
    std::copy(ids.begin(), ids.end(), *tasks);
    return status;
}

// Must stay delete[], matching the new[] in TaskGetList.
void FreeArray(int* array) { delete[] array; }

// Without a provider the kernel receives an empty name.
void TaskGetName(int task, char* out) {
    std::string name;
    if (DkTaskProvider* p = Provider()) p->GetTaskName(name, task);
    DkCopyText(name, out, U::kCallbackTextSize);
}

int TaskGetCurrent() {
    DkTaskProvider* p = Provider();
    return p ? p->GetCurrentTask() : 0;
}

uint8_t TaskIsCurrent(int task) {
    DkTaskProvider* p = Provider();
    return p && p->IsCurrentTask(task) ? 1 : 0;
}

int64_t TaskQuery(int task) {
    DkTaskProvider* p = Provider();
    return p ? p->Query(task) : 0;
}

void TaskCommand(void* value) {
    if (DkTaskProvider* p = Provider()) p->Command(value);
}
}  // namespace

// The entries are plain functions that look up the provider when called, so the table can be
// filled before one exists.
void DkFillTaskCallbacks(DkModuleCallbacks& t) {
    t.TaskGetList = TaskGetList;
    t.FreeArray = FreeArray;
    t.TaskGetName = TaskGetName;
    t.TaskGetCurrent = TaskGetCurrent;
    t.TaskIsCurrent = TaskIsCurrent;
    t.TaskQuery = TaskQuery;
    t.TaskCommand = TaskCommand;
}
