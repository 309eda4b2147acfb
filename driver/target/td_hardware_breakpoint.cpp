/*
 * Keeps the device's code breakpoints and the list of records in step. Set asks the allocator for
 * a free number, arms the device and only then adds a record; Clear goes the other way, disarming
 * the device before it removes the record. Running is not done here but passed to the emulator
 * interface taken from the driver at construction.
 */
#include "driver/target/td_hardware_breakpoint.h"

#include "driver/core/td_sidebug.h"
#include "driver/target/tdu_breakpoint_manager.h"
#include "driver/target/tdu_driver.h"
#include "driver/target/tdu_emulator_api.h"
#include "kernel_client/dk_events.h"
#include "target_memory/td_silabs_memory.h"

TdHardwareBreakpoint::TdHardwareBreakpoint(TduDriver& driver, TduBreakpointManager& allocator, TdSiDebug& library)
    : emulator_(driver.GetEmulatorApi()), allocator_(allocator), library_(library) {}

// Only the records go; the device itself is not told to disarm anything.
TdHardwareBreakpoint::~TdHardwareBreakpoint() {
    // Left behind, they would hold resource numbers and match halts in the next session.
    for (const TduEmulatorBreakpoint& record : Copy())
        if (record.resourceKind == kResourceKind) Remove(record);
}

int16_t TdHardwareBreakpoint::Set(const TduBreakRequest& request, uint32_t) {
    if (request.access != TduBreakRequest::kFetch) return -1;
    const int number = allocator_.FindFreeResource(kResourceKind, kResourceKind);
    if (number < 0) return -1;
    // The device comes before the record: when it refuses, no record has been added and there is
    // nothing to undo.
    if (library_.SetCodeBreakpoint(true, TdLinearCode(request.location.GetAddress())) != 0) {
        DkPrintInfo("Failed to set hardware breakpoint");
        return -1;
    }
    TduEmulatorBreakpoint record;
    record.request.location = request.location;
    record.request.access = request.access;
    record.resourceKind = kResourceKind;
    record.kind = kResourceKind;
    record.resourceNumber = number;
    record.text = "Hardware breakpoint";
    Add(record);
    return 0;
}

int16_t TdHardwareBreakpoint::Clear(const TduEmulatorBreakpoint& record, uint32_t) {
    if (record.resourceKind != kResourceKind) return -1;
    // The device lost it at a reset and would refuse to clear it: only the
    // record, and with it the unit, is left to free.
    if (!record.armed) return static_cast<int16_t>(Remove(record));
    // When the library refuses, the record stays, so a breakpoint the device may still hold
    // remains listed and can be cleared later.
    if (library_.SetCodeBreakpoint(false, TdLinearCode(record.request.location.GetAddress())) != 0) return -1;
    return static_cast<int16_t>(Remove(record));
}

// Without an emulator interface the answer is -1 and hitCount is left untouched.
int16_t TdHardwareBreakpoint::StepOver(int& hitCount) { return emulator_ ? emulator_->Step(hitCount) : -1; }

int16_t TdHardwareBreakpoint::GoOver(int& hitCount) { return emulator_ ? emulator_->Go(hitCount) : -1; }
