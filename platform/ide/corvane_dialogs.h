// Substitute for the framework's modal dialogs: headless, so a script
// answers them. A dialog run takes the oldest answer scripted for its
// resource id; with none scripted it is cancelled.
#pragma once

#include <string>

#include "corvane.h"

struct IfDialogAnswer {
    bool ok = false;
    std::string text;  // what the user chose or typed
};

IF_API void IfScriptDialogAnswer(int dialogId, bool ok, const std::string& text = std::string());
// Runs the dialog: its next scripted answer, or cancel.
IF_API IfDialogAnswer IfRunScriptedDialog(int dialogId);
// Runs of the dialog since the last reset.
IF_API int IfScriptedDialogRuns(int dialogId);
// Forgets the answers and the runs.
IF_API void IfResetScriptedDialogs();
