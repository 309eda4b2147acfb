// What tests and hosts use to script and read the headless framework
// substitute: dialog answers, idle passes, don't-ask boxes, the language,
// dynamic command ids, menu parts and what modeless dialogs show. Not for the
// system's own code.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "corvane.h"
#include "corvane_gui.h"

// --- modal dialogs (CDialog::DoModal): a run takes the oldest answer
// scripted for its template id; with none scripted it is cancelled. The
// text is what the user leaves in the dialog's text fields.
IF_API void IfScriptDialogAnswer(int dialogId, bool ok, const std::string& text = std::string());
// Runs of the dialog since the last reset.
IF_API int IfScriptedDialogRuns(int dialogId);
// Forgets the answers and the runs.
IF_API void IfResetScriptedDialogs();

// --- idle time, as the framework's message loop would give it
// One idle pass on the calling (GUI) thread: every registered chore once.
// Answers whether any chore asked to be called again.
IF_API bool IfRunIdleChores();
IF_API int IfIdleChoreCount();

// --- boxes the user may suppress
// The next box with a category is answered with "don't ask again" ticked.
IF_API void IfDontAskTickNextBox(bool tick);
// Forgets every suppressed box.
IF_API void IfDontAskReset();

// --- modules and resources
IF_API void IfSetCurrentLanguage(const std::string& language);
IF_API void* IfResourceModuleOf(void* module);
// The module last handed to the framework's generation check.
IF_API void* IfLastRegisteredModule();
IF_API void IfResetDynamicCmds();
// The menu parts alive now.
IF_API std::vector<const IfMenuPartImpl*> IfLiveMenuParts();

// --- what an open modeless dialog shows
struct IfModelessView {
    int resourceId = 0;
    std::string caption;
    bool visible = false;
    int repaints = 0;
    std::map<int, std::string> texts;  // by control id
    struct Bar {
        int low = 0, high = 100, pos = 0;
    };
    std::map<int, Bar> bars;  // progress bars by control id
};
// The dialogs now open, oldest first.
IF_API std::vector<IfModelessView> IfOpenModelessDialogs();
// Windows created since the start of the process.
IF_API int IfModelessDialogsCreated();

// --- storage
// How often a module asked for the storage of that name.
IF_API int IfStorageLookups(const std::string& name);
