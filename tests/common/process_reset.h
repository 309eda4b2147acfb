// The process-wide state every fixture starts from, kernel level: a fresh
// substitute kernel, the usage mode, and no captured message boxes, beeps or
// dialog scripts. Tests of one binary share the process, so nothing a test
// leaves behind may reach the next one.
//
// Layered as the libraries are: this header needs only the kernel client
// and the substitute kernel; process_reset_driver.h adds the driver's state
// and process_reset_device.h the simulated device.
#pragma once

#include <gtest/gtest.h>

#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_zones.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_dialogs.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_test_controls.h"

// What a fixture asks of the reset beyond the fresh kernel.
struct ProcessReset {
    bool attachKernel = true;  // off where the driver's Init attaches it
    bool loadZones = false;    // off where a test loads or counts zones itself
    bool guiMode = false;      // else command-line mode

    ProcessReset& WithoutAttach() {
        attachKernel = false;
        return *this;
    }
    ProcessReset& WithZones() {
        loadZones = true;
        return *this;
    }
    ProcessReset& InGuiMode() {
        guiMode = true;
        return *this;
    }
};

inline ::testing::AssertionResult ResetKernelProcess(const ProcessReset& how = ProcessReset()) {
    vkernel::SubstituteKernel& k = vkernel::SubstituteKernel::Instance();
    k.Reset();
    if (how.attachKernel && DkAttachKernel(k.Table()) != 0)
        return ::testing::AssertionFailure() << "the substitute kernel was refused";
    if (how.loadZones) DkLoadZones();
    if (how.guiMode)
        IfUsingModeSetGUI();
    else
        IfUsingModeSetCLI();
    W32TakeMessageBoxes();
    W32TakeBeepCount();
    IfResetScriptedDialogs();
    return ::testing::AssertionSuccess();
}

// At a test's end: back to command-line mode, no box left captured. The
// kernel stays as the test left it, for the checks that follow.
inline void SettleKernelProcess() {
    IfUsingModeSetCLI();
    W32TakeMessageBoxes();
}
