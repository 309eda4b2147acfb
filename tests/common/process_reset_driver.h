// The process reset at driver level: the kernel level plus what the driver
// keeps process-wide (deferred messages, the session word, the message
// caption, option records, armed emulator records) and the wiring of the
// layers that Init would do. Needs the driver's entry layer.
#pragma once

#include "driver/core/dbu_error.h"
#include "driver/core/dbu_messages.h"
#include "driver/core/td_processor_options.h"
#include "driver/core/td_progress.h"
#include "driver/entry/td_layer_wiring.h"
#include "driver/target/td_adapter_options.h"
#include "driver/target/td_runtime_model_check.h"
#include "driver/target/tdu_emulator_breakpoint.h"
#include "tests/common/process_reset.h"

// For ProgressSetWaitHook: the progress window shows at once, no clock
// decides when.
inline void NoProgressWait(int) {}

// What a driver session leaves behind for the next one: armed records and
// the adapter and processor settings.
inline void ResetDriverSettings() {
    TduEmulatorBreakpointList::RemoveAll();
    TdAdapter() = TdAdapterSettings();
    TdProcessor() = TdProcessorConfig();
}

// At a test's end, and first thing in the reset: nothing held back or
// failed, records back at their start. The kernel is left alone, so the
// held-back texts reach the kernel the test ran with.
inline void SettleDriverProcess() {
    DbuDeferInfo(false);
    DbuDeferWarnings(false);
    DbuFlushDeferred();
    DbuClearSessionError();
    DbuSetCaption("Driver");
    ResetDriverSettings();
    TdRuntimeModel() = TdRuntimeModelState();
    TdExtraOptions() = TdExtraOptionValues();
    TdRearmRuntimeModelChecks();
    ProgressSetWaitHook(nullptr);
    SettleKernelProcess();
}

inline ::testing::AssertionResult ResetDriverProcess(const ProcessReset& how = ProcessReset()) {
    TdWireLayers();
    SettleDriverProcess();
    return ResetKernelProcess(how);
}
