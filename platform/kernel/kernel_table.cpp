/*
 * Builds the kernel's function table and keeps the list of registered modules. Every slot first
 * gets a trap, and the Install functions run after that, so a slot none of them sets reports its
 * number and throws when called. Reset returns the shared instance to a starting state and builds
 * the table anew.
 */
#include <cstdio>
#include <utility>

#include "platform/kernel/substitute_kernel.h"

namespace vkernel {

SlotNotImplemented::SlotNotImplemented(int slot)
    : std::runtime_error("kernel slot " + std::to_string(slot) + " is not implemented"), slot_(slot) {}

namespace {
// The call passes no slot number, so each slot needs its own instantiation: Trap<5> reports 5.
template <int N>
void Trap() {
    std::fprintf(stderr, "substitute kernel: slot %d is not implemented\n", N);
    SubstituteKernel::Instance().NoteMissingSlot(N);
    throw SlotNotImplemented(N);
}

template <int... N>
void FillTraps(DkKernelFunctions_1& table, std::integer_sequence<int, N...>) {
    ((table.slot[N] = &Trap<N>), ...);
}
}  // namespace

SubstituteKernel& SubstituteKernel::Instance() {
    static SubstituteKernel kernel;
    return kernel;
}

SubstituteKernel::SubstituteKernel() : hostThread_(std::this_thread::get_id()) { BuildTable(); }

void SubstituteKernel::BuildTable() {
    // Must come first: run later, it would overwrite the installed slots with traps.
    FillTraps(table_, std::make_integer_sequence<int, kDkKernelSlotCount>());
    InstallSessionSlots(*this);
    InstallEventSlots(*this);
    InstallTextSlots(*this);
    InstallMacroSlots(*this);
    InstallZoneSlots(*this);
    InstallLocationSlots(*this);
    InstallContextSlots(*this);
    InstallValueSlots(*this);
    InstallSymbolSlots(*this);
    InstallTypeSlots(*this);
    InstallRegistrationSlots(*this);
    InstallSourceSlots(*this);
    InstallTaskSlots(*this);
    InstallUleSlots(*this);
    InstallUserBreakpointSlots(*this);
    InstallRunSlots(*this);
}

void SubstituteKernel::Reset() {
    major_ = 1;
    minor_ = 7;
    nextHandle_ = 1;
    modules_.clear();
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        posted_.clear();
        postedCount_ = 0;
        queue_.clear();
        log_.clear();
        logCount_ = 0;
        logBytes_ = 0;
    }
    deliveryDepth_ = 0;
    // The thread that calls Reset becomes the host thread.
    hostThread_ = std::this_thread::get_id();
    missing_.clear();
    outstandingTexts_ = 0;
    echo_ = nullptr;
    target_.Reset();
    aliasResolver_ = pathExpander_ = libSupport_ = Registration();
    // Drops any change made to the slots since the last build.
    BuildTable();
}

int SubstituteKernel::RegisterModule(const DkModuleCallbacks* callbacks, uint32_t* handle) {
    if (!callbacks || !handle) return -1;
    // After Reset the first module gets handle 1, the next 2; registering the same callbacks twice
    // gives two handles.
    uint32_t h = nextHandle_++;
    modules_.push_back({callbacks, h});
    *handle = h;
    return 0;
}

// Answers null for an unknown handle.
const DkModuleCallbacks* SubstituteKernel::CallbacksOf(uint32_t plugin) const {
    for (auto it = modules_.rbegin(); it != modules_.rend(); ++it)
        if (it->handle == plugin) return it->callbacks;
    return nullptr;
}

}  // namespace vkernel
