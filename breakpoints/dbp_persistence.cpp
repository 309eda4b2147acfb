// The processor's share of the session: re-arming when the session becomes
// ready and the breakpoints in storage "Debug", section "Breakpoints2":
// "Count" records "Bp0", "Bp1", ..., each the enabled flag, the category's
// name and the breakpoint's own record.
#include <atomic>
#include <string>

#include "breakpoints/dbp_break_text.h"
#include "breakpoints/dbp_processor.h"
#include "breakpoints/dbu_bp_session.h"
#include "driver/core/dbu_messages.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_userbp.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_storage.h"
#include "platform/ide/corvane_streams.h"
#include "platform/win32/win32.h"

namespace {
enum : int { kReapplyFailedText = 25617, kDamagedRecordText = 25691 };
enum : int { kTargetRunning = 1, kSessionReady = 7, kLoadBreakpoints = 10, kSaveBreakpoints = 11 };

const char kStorage[] = "Debug";
const char kSection[] = "Breakpoints2";
const char kCount[] = "Count";

// Atomic because DbpIsStarted reads it without a lock. Nothing in this file sets it back to false.
std::atomic<bool> g_started{false};

std::string RecordKey(int index) { return "Bp" + std::to_string(index); }
}  // namespace

bool DbpIsStarted() { return g_started; }

void DbpOnKernelEvent(int event) {
    switch (event) {
        case kTargetRunning:
            DbpClearBreakIds();
            break;
        case kSessionReady:
            DbpReapplyBreakpoints();
            break;
        case kLoadBreakpoints:
            DbpLoadBreakpoints();
            break;
        case kSaveBreakpoints:
            DbpSaveBreakpoints();
            break;
        default:
            break;
    }
}

void DbpReapplyBreakpoints() {
    DbuSyncSourceBreakpoints();
    // Set before the loop, so code reached from Reapply already sees the processor as started. It
    // stays true when a reapply fails.
    g_started = true;
    bool failed = false;
    // One failure does not end the loop: each breakpoint gets its attempt, and the user sees a
    // single message however many failed.
    for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints())
        if (!bp->Reapply(true)) failed = true;
    if (!failed) return;
    const std::string text = LoadStr(kReapplyFailedText);
    DkPrintWarning(text);
    MessageBoxA(nullptr, text.c_str(), DbuGetCaption().c_str(), MB_ICONINFORMATION);
}

bool DbpSaveBreakpoints() {
    // Macro breakpoints are deleted before the list is walked, so they never reach the saved
    // section.
    DbpClearMacroBreaks();
    DbuSyncSourceBreakpoints();
    IfPersistentStorage* storage = IfPersistentStorage::GetStorage(kStorage);
    if (!storage) return false;
    // Dropping the whole section keeps stale records out: going from five breakpoints to three
    // would otherwise leave "Bp3" and "Bp4" behind.
    storage->DeleteSection(kSection);
    int index = 0;
    // The debugger server keeps no breakpoints of its own.
    if (!IfUsingModeIsVireoServer()) {
        for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints()) {
            DkUserBreakCategoryProvider* category = bp->GetCategory();
            IfPerOStream out(storage, kSection, RecordKey(index));
            // The order must match what DbpRestoreBreakpoint reads: flag, name, record. A
            // breakpoint without a category is written with an empty name.
            out << bp->IsEnabled() << (category ? category->GetName() : std::string());
            bp->WriteTo(out);
            out.Close();
            ++index;
        }
    }
    // Written after the records, so the count equals the number of keys from "Bp0" on. In server
    // mode the loop is skipped and 0 is stored.
    storage->Store(kSection, kCount, index);
    return true;
}

bool DbpLoadBreakpoints() {
    IfPersistentStorage* storage = IfPersistentStorage::GetStorage(kStorage);
    int count = 0;
    if (!storage || !storage->Load(kSection, kCount, count)) return false;
    for (int index = 0; index < count; ++index) {
        const std::string key = RecordKey(index);
        // A count larger than the records stops at the first missing one.
        if (!storage->HasKey(kSection, key)) {
            DkPrintWarning((MsgFormat(kDamagedRecordText) % key).Str());
            break;
        }
        IfPerIStream in(storage, kSection, key);
        // The result is ignored on purpose of the loop: a record that cannot be restored costs
        // only itself, whereas a missing key ends the load.
        DbpRestoreBreakpoint(in);
    }
    // Sent even when no record was restored, in addition to the notification DbpRestoreBreakpoint
    // sends for each success.
    DkNotifyBreakpointsChanged();
    return true;
}
