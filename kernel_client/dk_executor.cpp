/*
 * Hands executor objects to the kernel as callback targets for breakpoints, stops and run
 * commands, and narrows most kernel answers to 16-bit statuses. A breakpoint enters a
 * mutex-guarded list when built and leaves it when destroyed; in between, Set and Clear trade its
 * kernel handles, and its location and type are frozen while it is set. The waiting stop polls an
 * object it shares with the kernel instead of blocking on a callback. The remaining functions wrap
 * one kernel slot each, with the default executor standing in where the caller names none.
 */
#include "kernel_client/dk_executor.h"

#include <list>
#include <mutex>

#include "foundation/ge_thread.h"
#include "kernel_abi/dk_abi_run.h"
#include "kernel_abi/dk_abi_user.h"
#include "kernel_client/dk_callbacks.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_source.h"

namespace {
using R = DkRunSlots;

// The mutex covers the list alone; the state inside each breakpoint has no lock of its own.
struct BreakpointList {
    std::mutex mutex;
    std::list<DkBreakpoint*> items;
};
// Built on first use, so a static breakpoint in another source file finds it ready whatever the
// initialisation order, and it outlives that breakpoint at exit.
BreakpointList& Breakpoints() {
    static BreakpointList list;
    return list;
}

void DefaultSleep(int milliseconds) { GeThread::Sleep(milliseconds); }
// Atomic because the pause can be replaced while another thread is inside the polling loop.
std::atomic<void (*)(int)> g_pollSleep{&DefaultSleep};
}  // namespace

DkExecutor& DkDefaultExecutor() {
    static DkExecutor executor;
    return executor;
}

struct DkBreakpoint::State {
    DkLocation location;
    int type = 0;
    // Kernel handles held; null once cleared.
    DkHandle handles[2] = {nullptr, nullptr};
    // True once the whole breakpoint is placed. It can be false while a handle is still held,
    // after a failed roll-back, so HoldsAny and not this flag decides whether there is something
    // to clear.
    bool set = false;
    bool hasName = false;
    std::string name;
    uint8_t kernelFlag = 0;

    bool HoldsAny() const { return handles[0] || handles[1]; }
};

DkBreakpoint::DkBreakpoint() : state_(new State) {
    std::lock_guard<std::mutex> lock(Breakpoints().mutex);
    Breakpoints().items.push_back(this);
}

DkBreakpoint::DkBreakpoint(const DkLocation& location, int type) : DkBreakpoint() {
    state_->location = location;
    state_->type = type;
}

// The state goes last because Clear works on the handles in it. The list lock is taken after
// Clear, so it is not held across the kernel call.
DkBreakpoint::~DkBreakpoint() {
    if (state_->HoldsAny()) Clear();
    {
        std::lock_guard<std::mutex> lock(Breakpoints().mutex);
        Breakpoints().items.remove(this);
    }
    delete state_;
}

int DkBreakpoint::SetLocation(const DkLocation& location) {
    // The kernel was given the old location when the breakpoint was placed, so a change has to
    // wait for a successful Clear.
    if (state_->set || !location.IsValid()) return -1;
    state_->location = location;
    return 0;
}

DkLocation DkBreakpoint::GetLocation() const { return state_->location; }

int DkBreakpoint::SetType(int type) {
    if (state_->set) return -1;
    state_->type = type;
    return 0;
}

int DkBreakpoint::GetType() const { return state_->type; }

void DkBreakpoint::SetName(const std::string& name) {
    state_->name = name;
    // A separate flag, so that an empty name still counts as given and does not fall back to the
    // module description.
    state_->hasName = true;
}

std::string DkBreakpoint::GetName() const {
    if (state_->hasName) return state_->name;
    return DkGetModuleDescription();
}

void DkBreakpoint::SetKernelFlag(uint8_t flag) { state_->kernelFlag = flag; }
uint8_t DkBreakpoint::GetKernelFlag() const { return state_->kernelFlag; }

bool DkBreakpoint::IsSet() const { return state_->set; }

int DkBreakpoint::HeldHandles() const { return (state_->handles[0] ? 1 : 0) + (state_->handles[1] ? 1 : 0); }

int16_t DkBreakpoint::Set() {
    if (state_->set) return 0;
    // A pair whose roll-back failed still holds a kernel handle: give it up
    // before placing anew, so no handle is lost.
    if (state_->HoldsAny()) {
        const int16_t status = Clear();
        if (status != 0) return status;
    }
    const int type = state_->type;
    // A breakpoint built without a type still holds 0 and ends here with -1, before anything is
    // placed.
    if (type < kCode || type > kDataReadWrite) return -1;

    // The record keeps a bare pointer into this string, so it must live until the last place call
    // below.
    const std::string name = GetName();
    DkKernelBreakpointRecord record{};
    state_->location.ToRecord(record.location);
    record.name = name.c_str();
    record.flag = state_->kernelFlag;
    // Places one kernel breakpoint with this object as its executor. The handle is stored on
    // status 0 alone, so a failed placement leaves its entry null.
    auto place = [&](int kind, DkHandle& handle) {
        record.kind = kind;
        DkHandle out = nullptr;
        const int16_t status =
            DkStatus(DkKernelSlot<R::SetBreakpoint>(R::kSetBreakpoint)(&record, DkPluginHandle(), this, &out));
        if (status == 0) handle = out;
        return status;
    };

    if (type != kDataReadWrite) {
        // Kernel kinds run one below the types: kCode 1 is kind 0, kDataRead 2 is kind 1 and
        // kDataWrite 3 is kind 2.
        const int16_t status = place(type - 1, state_->handles[0]);
        if (status == 0) state_->set = true;
        return status;
    }
    int16_t status = place(1, state_->handles[0]);
    if (status != 0) return status;
    status = place(2, state_->handles[1]);
    if (status != 0) {
        // Undo the read half; should that fail too, the handle stays held
        // and the next Set or Clear retries it.
        if (DkStatus(DkKernelSlot<R::ClearBreakpoint>(R::kClearBreakpoint)(state_->handles[0])) == 0)
            state_->handles[0] = nullptr;
        return status;
    }
    state_->set = true;
    return 0;
}

int16_t DkBreakpoint::Clear() {
    if (!state_->HoldsAny()) {
        state_->set = false;
        return 0;
    }
    // Stops at the first failure with the set flag unchanged. If the first handle of a placed pair
    // clears and the second does not, HeldHandles answers 1, IsSet stays true, and location and
    // type stay locked until a later Clear succeeds.
    for (DkHandle& handle : state_->handles) {
        if (!handle) continue;
        const int16_t status = DkStatus(DkKernelSlot<R::ClearBreakpoint>(R::kClearBreakpoint)(handle));
        if (status != 0) return status;
        handle = nullptr;
    }
    state_->set = false;
    return 0;
}

std::vector<DkBreakpoint*> DkListBreakpoints() {
    std::lock_guard<std::mutex> lock(Breakpoints().mutex);
    // A copy, so the caller walks it without the lock and may build breakpoints meanwhile. The
    // pointers are borrowed and hold good only while their breakpoints live.
    return std::vector<DkBreakpoint*>(Breakpoints().items.begin(), Breakpoints().items.end());
}

bool DkIsBreakpointTypeSupported(int type) {
    auto supports = [](int kind) {
        return DkKernelSlot<R::SupportsBreakpointKind>(R::kSupportsBreakpointKind)(kind) != 0;
    };
    switch (type) {
        case DkBreakpoint::kCode:
        case DkBreakpoint::kDataRead:
        case DkBreakpoint::kDataWrite:
            return supports(type - 1);
        case DkBreakpoint::kDataReadWrite:
            return supports(1) && supports(2);
        default:
            return false;
    }
}

int SyncronousStopper::OnStop() {
    // Stored before Release, since Release may delete this object and no member may be touched
    // after it.
    stopped_.store(true, std::memory_order_release);
    Release();
    return 1;
}

void SyncronousStopper::Release() {
    // fetch_sub answers the count before the subtraction: the first holder sees 2 and leaves, the
    // second sees 1 and deletes. acq_rel makes the first holder's writes visible before the
    // delete.
    if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void DkSetStopPollSleep(void (*sleep)(int)) { g_pollSleep = sleep ? sleep : &DefaultSleep; }

int16_t DkStopTargetAndWait(int seconds) {
    SyncronousStopper* stopper = SyncronousStopper::Create();
    const int16_t status = DkStatus(DkKernelSlot<R::StopTarget>(R::kStopTarget)(DkPluginHandle(), stopper));
    if (status == -1) {
        // The target stands already: the kernel kept nothing, both holds
        // are ours.
        stopper->Release();
        stopper->Release();
        return 0;
    }
    // Kept in a local because the answer is still needed after Release, when the stopper may be
    // gone.
    bool stopped = stopper->Stopped();
    // Two seconds give 20 pauses of 100 ms, with a look after each; zero or negative seconds leave
    // just the look above.
    for (int ms = seconds * 1000; !stopped && ms > 0; ms -= 100) {
        g_pollSleep.load()(100);
        stopped = stopper->Stopped();
    }
    stopper->Release();
    return stopped ? 0 : -1;
}

int16_t DkStopTarget(DkExecutor& executor) {
    return DkStatus(DkKernelSlot<R::StopTarget>(R::kStopTarget)(DkPluginHandle(), &executor));
}

int16_t DkStopTarget() { return DkStopTarget(DkDefaultExecutor()); }

int DkRunFlagCommand(int slot, bool flag, DkExecutor& executor) {
    // Slots outside this range may have another signature, and calling one through this function
    // type would be undefined.
    if (slot < R::kRunFlagCommand22 || slot > R::kRunFlagCommand25) return -1;
    return DkKernelSlot<R::RunFlagCommand>(slot)(flag ? 1 : 0, DkPluginHandle(), &executor);
}

int DkRunFlagCommand(int slot, bool flag) { return DkRunFlagCommand(slot, flag, DkDefaultExecutor()); }

int DkRunCommand(DkExecutor& executor) {
    return DkKernelSlot<R::RunCommand>(R::kRunCommand26)(DkPluginHandle(), &executor);
}

int DkRunCommand() { return DkRunCommand(DkDefaultExecutor()); }

uint64_t DkRunQuery(DkExecutor& executor) {
    return DkKernelSlot<R::RunQuery>(R::kRunQuery27)(DkPluginHandle(), &executor);
}

uint64_t DkRunQuery() { return DkRunQuery(DkDefaultExecutor()); }

int16_t DkRunAtLocations(const std::vector<DkLocation>& locations) {
    std::vector<DkLocationRecord> records;
    records.reserve(locations.size());
    for (const DkLocation& location : locations) records.push_back(location.Record());
    // An empty list still reaches the kernel, as count 0 with a null pointer.
    return DkStatus(DkKernelSlot<R::RunAtLocations>(R::kRunAtLocations28)(static_cast<int>(records.size()),
                                                                          records.empty() ? nullptr : records.data()));
}

int16_t DkRunAtLocation(const DkLocation& location) { return DkRunAtLocations({location}); }

int16_t DkRunAtSourcePosition(const DkSourcePosition& position) {
    const DkSourcePositionRecord record = position.Record();
    return DkStatus(DkKernelSlot<R::RunAtSourcePosition>(R::kRunAtSourcePosition29)(&record));
}

bool DkRunFlag() { return DkKernelSlot<R::RunFlag>(R::kRunFlag33)() != 0; }

uint64_t DkRunValue() {
    uint64_t value = 0;
    DkKernelSlot<R::RunValue>(R::kRunValue35)(&value);
    return value;
}

bool DkIsTargetRunning() { return DkKernelSlot<R::IsTargetRunning>(R::kIsTargetRunning)() != 0; }

int16_t DkGetCycleCounter(uint64_t* out) {
    return DkStatus(DkKernelSlot<R::GetCycleCounter>(R::kGetCycleCounter)(out));
}
