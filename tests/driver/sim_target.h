// The Silicon Labs driver on the simulated device, as tests and benchmarks
// drive it directly (without the driver table).
//
// The wait for a running target does not sleep: each poll hands the
// simulated device instructions to execute (with auto-run off). Download
// sends nothing, as after "tevra_debug_without_download": it ends the load
// phase and switches the caches on; the callers put their code on the
// device themselves.
#pragma once

#include <functional>

#include "corvane.h"
#include "dbu_error.h"
#include "dbu_messages.h"
#include "dk_kernel.h"
#include "dk_zones.h"
#include "sidebug_sim.h"
#include "substitute_kernel.h"
#include "td_adapter_options.h"
#include "td_processor_options.h"
#include "td_sidebug.h"
#include "td_silabs_emu.h"
#include "tdu_emulator_breakpoint.h"

namespace simtarget {

class SimEmu : public TdSilabsEmu {
public:
    SimEmu() { SetSuppressDownload(true); }

    // Runs in place of the 50 ms pause while the target runs.
    std::function<void()> onPoll = [] { sisim::Advance(100000); };
    int polls = 0;

protected:
    void PollPause() override {
        ++polls;
        onPoll();
    }
};

// A fresh kernel and device in command-line mode; the process-wide state a
// driver leaves behind (armed records, adapter and processor settings,
// deferred messages, the session word) is back at its start.
inline bool ResetWorld() {
    DbuDeferInfo(false);
    DbuDeferWarnings(false);
    DbuFlushDeferred();
    DbuClearSessionError();
    TduEmulatorBreakpointList::RemoveAll();
    TdAdapter() = TdAdapterSettings();
    TdProcessor() = TdProcessorConfig();
    auto& k = vkernel::SubstituteKernel::Instance();
    k.Reset();
    if (DkAttachKernel(k.Table()) != 0) return false;
    DkLoadZones();
    IfUsingModeSetCLI();
    sisim::ResetWorld();
    sisim::SetAutoRun(false);
    return true;
}

// Connects and starts the driver, then gives the caller a kernel whose log
// holds nothing of the connection (the adapter's version lines).
inline bool ConnectAndStart(SimEmu& emu) {
    if (!emu.Connect() || emu.OnStart() != 0) return false;
    auto& k = vkernel::SubstituteKernel::Instance();
    k.Reset();
    return DkAttachKernel(k.Table()) == 0;
}

}  // namespace simtarget
