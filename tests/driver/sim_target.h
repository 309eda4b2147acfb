// The real Silicon Labs driver on the simulated device, as tests drive it
// directly (without the driver table).
//
// Only its pause between two polls of a running target is injected: each
// poll hands the simulated device instructions to execute (with auto-run
// off) instead of sleeping, so a run ends where the test decides.
#pragma once

#include <functional>

#include "driver/core/td_sidebug.h"
#include "driver/target/td_silabs_emu.h"
#include "kernel_client/dk_kernel.h"
#include "platform/adapter/sidebug_sim.h"
#include "platform/kernel/substitute_kernel.h"

namespace simtarget {

class PacedSilabsEmu : public TdSilabsEmu {
public:
    // Runs in place of the 50 ms pause while the target runs.
    std::function<void()> onPoll = [] { sisim::Advance(100000); };
    int polls = 0;

protected:
    void PollPause() override {
        ++polls;
        onPoll();
    }
};

// The driver benchmark's target: the benchmark puts its code on the device
// itself, so a download only ends the load phase, as with
// "--suppress_download".
class SimEmu : public PacedSilabsEmu {
public:
    SimEmu() { SetSuppressDownload(true); }
};

// Connects and starts the driver, then gives the caller a kernel whose log
// holds nothing of the connection (the adapter's version lines).
inline bool ConnectAndStart(TdSilabsEmu& emu) {
    if (!emu.Connect() || emu.OnStart() != 0) return false;
    auto& k = vkernel::SubstituteKernel::Instance();
    k.Reset();
    return DkAttachKernel(k.Table()) == 0;
}

}  // namespace simtarget
