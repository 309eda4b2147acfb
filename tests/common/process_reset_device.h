// The process reset with the simulated device: the driver level plus a
// rebuilt world behind the adapter library. Needs the driver's entry layer
// and the adapter library.
#pragma once

#include "platform/adapter/sidebug_sim.h"
#include "tests/common/process_reset_driver.h"

// How the rebuilt device runs: by itself, or only when a test advances it
// (runs then end where the test decides, not where a thread happens to be).
enum class DeviceClock { kAutoRun, kAdvancedByTest };

inline ::testing::AssertionResult ResetDeviceProcess(const ProcessReset& how = ProcessReset(),
                                                     const sisim::WorldConfig& world = sisim::WorldConfig(),
                                                     DeviceClock clock = DeviceClock::kAutoRun) {
    ::testing::AssertionResult reset = ResetDriverProcess(how);
    sisim::ResetWorld(world);
    if (clock == DeviceClock::kAdvancedByTest) sisim::SetAutoRun(false);
    return reset;
}

// At a test's end, once its driver is gone: the driver settled and a
// fresh device, so no run of this test goes on into the next.
inline void SettleDeviceProcess() {
    SettleDriverProcess();
    sisim::ResetWorld();
}
