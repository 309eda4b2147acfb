// The processor's share of the session: re-arming when the session becomes
// ready and the breakpoints in storage "Debug", section "Breakpoints2":
// "Count" records "Bp0", "Bp1", ..., each the enabled flag, the category's
// name and the breakpoint's own record.
#include <atomic>
#include <string>

#include "corvane.h"
#include "corvane_storage.h"
#include "corvane_streams.h"
#include "dbp_break_text.h"
#include "dbp_processor.h"
#include "dbu_bp_session.h"
#include "dbu_messages.h"
#include "dk_events.h"
#include "dk_userbp.h"
#include "string_resources.h"
#include "win32.h"

namespace {
enum : int { kReapplyFailedText = 25617 };
enum : int { kTargetRunning = 1, kSessionReady = 7, kLoadBreakpoints = 10, kSaveBreakpoints = 11 };

const char kStorage[] = "Debug";
const char kSection[] = "Breakpoints2";
const char kCount[] = "Count";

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
    g_started = true;
    bool failed = false;
    for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints())
        if (!bp->Reapply(true)) failed = true;
    if (!failed) return;
    const std::string text = LoadStr(kReapplyFailedText);
    DkPrintWarning(text);
    MessageBoxA(nullptr, text.c_str(), DbuGetCaption().c_str(), MB_ICONINFORMATION);
}

bool DbpSaveBreakpoints() {
    DbpClearMacroBreaks();
    DbuSyncSourceBreakpoints();
    IfPersistentStorage* storage = IfPersistentStorage::GetStorage(kStorage);
    if (!storage) return false;
    storage->DeleteSection(kSection);
    int index = 0;
    // The debugger server keeps no breakpoints of its own.
    if (!IfUsingModeIsVireoServer()) {
        for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints()) {
            DkUserBreakCategoryProvider* category = bp->GetCategory();
            IfPerOStream out(storage, kSection, RecordKey(index));
            out << bp->IsEnabled() << (category ? category->GetName() : std::string());
            bp->WriteTo(out);
            out.Close();
            ++index;
        }
    }
    storage->Store(kSection, kCount, index);
    return true;
}

bool DbpLoadBreakpoints() {
    IfPersistentStorage* storage = IfPersistentStorage::GetStorage(kStorage);
    int count = 0;
    if (!storage || !storage->Load(kSection, kCount, count)) return false;
    for (int index = 0; index < count; ++index) {
        IfPerIStream in(storage, kSection, RecordKey(index));
        DbpRestoreBreakpoint(in);
    }
    DkNotifyBreakpointsChanged();
    return true;
}
