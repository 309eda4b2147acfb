// The application's modal loop, headless: MFC's CDialog::DoModal runs its
// dialogs here, and a script answers them (corvane_test_controls.h). A run
// takes the oldest answer scripted for the dialog's template, else the
// oldest one scripted for any dialog; with none scripted the dialog is
// cancelled.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ide/corvane.h"

// One thing a person does in an open dialog.
struct IfDialogAction {
    enum Kind {
        kType,      // replaces the text of an edit field
        kCheck,     // sets a check box, or chooses a radio button
        kSelect,    // chooses the entry of a list, drop-down list or tree (by index)
        kClick,     // presses a button (IDOK and IDCANCEL end the dialog)
        kSnapshot,  // records how the dialog looks now (corvane_test_controls.h)
        kRun,       // something happens outside while the dialog is open (run)
        kMessage,   // the system sends the dialog a message (value)
        kResize,    // drags the dialog's frame to value by height pixels
    };
    Kind kind = kClick;
    int control = 0;
    std::string text;
    int value = 0;

    static IfDialogAction Make(Kind kind, int control, const std::string& text, int value) {
        IfDialogAction a;
        a.kind = kind;
        a.control = control;
        a.text = text;
        a.value = value;
        return a;
    }
    static IfDialogAction Type(int control, const std::string& text) { return Make(kType, control, text, 0); }
    static IfDialogAction Check(int control, int state = 1) { return Make(kCheck, control, std::string(), state); }
    static IfDialogAction Select(int control, int index) { return Make(kSelect, control, std::string(), index); }
    static IfDialogAction Click(int control) { return Make(kClick, control, std::string(), 0); }
    static IfDialogAction Ok() { return Click(1); }
    static IfDialogAction Cancel() { return Click(2); }
    static IfDialogAction Snapshot() { return Make(kSnapshot, 0, std::string(), 0); }
    // Chooses the entry of a list or drop-down list that reads text.
    static IfDialogAction SelectText(int control, const std::string& text) { return Make(kSelect, control, text, -1); }
    static IfDialogAction Run(std::function<void()> what) {
        IfDialogAction a = Make(kRun, 0, std::string(), 0);
        a.run = std::move(what);
        return a;
    }
    static IfDialogAction Message(unsigned message) { return Make(kMessage, 0, std::string(), static_cast<int>(message)); }
    static IfDialogAction Resize(int width, int height) {
        IfDialogAction a = Make(kResize, 0, std::string(), width);
        a.height = height;
        return a;
    }
    std::function<void()> run;
    int height = 0;
};

struct IfDialogAnswer {
    bool ok = false;
    std::string text;  // what the user leaves in the dialog's text fields
    // When not empty, the answer is these actions instead; a script that
    // ends while the dialog is open closes it as Cancel does.
    std::vector<IfDialogAction> actions;
};

// Runs the dialog: its next scripted answer, or cancel.
IF_API IfDialogAnswer IfRunScriptedDialog(int dialogId);
// The same for a template named by text ("IDD_..."), or by its number.
IF_API IfDialogAnswer IfRunScriptedDialog(const std::string& templateKey);

// A modal file dialog: Open or Save As, answered from the script
// (corvane_test_controls.h); with nothing scripted it is cancelled.
class IF_API IfFileDialog {
public:
    IfFileDialog(bool open, const std::string& defaultExtension, const std::string& fileName, unsigned flags,
                 const std::string& filter, void* parent, const std::string& title);
    // IDOK (1) or IDCANCEL (2).
    int DoModal();
    // The chosen file, as typed or picked.
    std::string GetPathName() const { return path_; }
    // The chosen file with the framework's argument variables put back in
    // where a folder they stand for begins it.
    std::string GetCollapsedPath() const;

private:
    bool open_;
    std::string defaultExtension_, fileName_, filter_, title_;
    unsigned flags_;
    std::string path_;
};
enum : unsigned { OFN_HIDEREADONLY = 0x4, OFN_OVERWRITEPROMPT = 0x2, OFN_FILEMUSTEXIST = 0x1000 };

// Context help: topics looked up are recorded (corvane_test_controls.h).
class IF_API IfHelpLauncher {
public:
    static IfHelpLauncher& Instance();
    void ContextHelpLookup(const std::string& topic);
};
