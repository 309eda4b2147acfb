/*
 * Puts the scripted target into its starting state, for a new model and for one used again alike,
 * since the constructor only runs the reset.
 */
#include "platform/kernel/target_model.h"

namespace vkernel {

TargetModel::TargetModel() { Reset(); }

// A member added to the class needs its line here too, or its value leaks from one test into the
// next.
void TargetModel::Reset() {
    zones_ = Default8051Zones();
    countHook_ = nullptr;
    zoneCountCalls_ = 0;
    banking_.reset();
    bank_ = 0;
    translateCalls_ = 0;
    describeStatus_ = 0;
    describeText_.clear();
    describeBase_.reset();
    describeCalls_.clear();
    classification_.reset();
    driver_ = nullptr;
    pc_.reset();
    frames_.clear();
    contexts_.clear();
    // The clear above also drops the three built-in contexts, so they are entered again under
    // their fixed handles.
    contexts_[reinterpret_cast<uintptr_t>(CurrentHandle())] = {Kind::kCurrent, 0, nullptr, 0, false};
    contexts_[reinterpret_cast<uintptr_t>(BaseHandle())] = {Kind::kBase, 0, nullptr, 0, false};
    contexts_[reinterpret_cast<uintptr_t>(ExecutionHandle())] = {Kind::kExecution, 0, nullptr, 0, false};
    nextHandle_ = 0x20000;
    memoryStatus_ = 0;
    releases_.clear();
    badReleases_ = 0;
    memoryCalls_.clear();
    view_ = nullptr;
    handedBack_.clear();
    scriptedMemory_.clear();
    sourceRanges_.clear();
    namedValues_.clear();
    badFrameFrees_ = 0;
}

}  // namespace vkernel
