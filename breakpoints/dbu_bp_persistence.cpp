/*
 * Saves the user breakpoints to persistent storage as numbered records plus a count, and loads
 * them back. Each record starts with the category name, which picks the category that reads the
 * rest, so both directions must keep the same order. Saving replaces the whole section; loading
 * reports bad records as warnings and carries on where it can.
 */
#include "breakpoints/dbu_bp_persistence.h"

#include <string>

#include "breakpoints/bf_user_break_category.h"
#include "breakpoints/dbu_bp_registry.h"
#include "breakpoints/dbu_bp_session.h"
#include "breakpoints/dbu_system_macros.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_userbp.h"
#include "platform/ide/corvane_storage.h"
#include "platform/ide/corvane_streams.h"

namespace {
enum : int { kUnknownCategoryText = 25681, kDamagedRecordText = 25691 };
}  // namespace

bool DbuSaveBreakpoints() {
    // Done before the storage is looked up, so macro breakpoints are cleared even when the save
    // then returns false.
    DbuClearAllMacroBreaks();
    IfPersistentStorage* storage = IfPersistentStorage::GetStorage(DbuBreakpointStore::kStorage);
    if (!storage) return false;
    // Without this, records left from a longer earlier list would remain behind the new ones.
    storage->DeleteSection(DbuBreakpointStore::kSection);
    DbuSyncSourceBreakpoints();
    int index = 0;
    for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints()) {
        auto* category = dynamic_cast<BfUserBreakCategoryProvider*>(bp->GetCategory());
        // A macro breakpoint whose delete was refused is still not saved.
        if (!category || DbuIsMacroBreak(bp)) continue;
        IfPerOStream out(storage, DbuBreakpointStore::kSection, DbuBreakpointStore::RecordKey(index));
        out << category->GetName();
        category->SaveBreakpoint(out, bp);
        out.Close();
        // Advances only for saved breakpoints, so the keys have no gaps: of three breakpoints with
        // the second left out, records 0 and 1 are written and the count is 2.
        ++index;
    }
    // Written last, when the number of records is known. It is stored even for 0, which lets a
    // load tell an empty list from no saved list.
    storage->Store(DbuBreakpointStore::kSection, DbuBreakpointStore::kCount, index);
    return true;
}

bool DbuLoadBreakpoints() {
    IfPersistentStorage* storage = IfPersistentStorage::GetStorage(DbuBreakpointStore::kStorage);
    int count = 0;
    // False means there is no storage or no count; nothing is loaded and no notification is sent.
    if (!storage || !storage->Load(DbuBreakpointStore::kSection, DbuBreakpointStore::kCount, count)) return false;
    for (int index = 0; index < count; ++index) {
        const std::string key = DbuBreakpointStore::RecordKey(index);
        // A count larger than the records stops at the first missing one.
        if (!storage->HasKey(DbuBreakpointStore::kSection, key)) {
            DkPrintWarning((MsgFormat(kDamagedRecordText) % key).Str());
            break;
        }
        IfPerIStream in(storage, DbuBreakpointStore::kSection, key);
        std::string name;
        in >> name;
        // An unreadable name costs this record alone, since each record has its own key and
        // stream.
        if (!in.good()) {
            DkPrintWarning((MsgFormat(kDamagedRecordText) % key).Str());
            continue;
        }
        if (auto* category = dynamic_cast<BfUserBreakCategoryProvider*>(DbuCategoryNamed(name)))
            category->LoadBreakpoint(in);
        else
            DkPrintWarning((MsgFormat(kUnknownCategoryText) % name).Str());
    }
    // One notification after the loop covers all the records, including those that were skipped.
    DkNotifyBreakpointsChanged();
    return true;
}
