// The application's modal loop, headless: MFC's CDialog::DoModal runs its
// dialogs here, and a script answers them (corvane_test_controls.h). A run
// takes the oldest answer scripted for the dialog's template id; with none
// scripted the dialog is cancelled.
#pragma once

#include <string>

#include "corvane.h"

struct IfDialogAnswer {
    bool ok = false;
    std::string text;  // what the user leaves in the dialog's text fields
};

// Runs the dialog: its next scripted answer, or cancel.
IF_API IfDialogAnswer IfRunScriptedDialog(int dialogId);
