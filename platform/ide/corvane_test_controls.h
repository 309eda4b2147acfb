// What tests and hosts use to script and read the headless framework
// substitute: dialog answers, idle passes, don't-ask boxes, the language,
// dynamic command ids, menu parts and what modeless dialogs show. Not for the
// system's own code.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ide/corvane.h"
#include "platform/ide/corvane_desktop.h"
#include "platform/ide/corvane_dialogs.h"
#include "platform/ide/corvane_gui.h"

// The IDE as the debugger server (IfUsingModeIsVireoServer).
IF_API void IfUsingModeSetVireoServer(bool on);

// --- modal dialogs (CDialog::DoModal): a run takes the oldest answer
// scripted for its template id; with none scripted it is cancelled. The
// text is what the user leaves in the dialog's text fields.
IF_API void IfScriptDialogAnswer(int dialogId, bool ok, const std::string& text = std::string());
// What a person does in the dialog, in order (corvane_dialogs.h). The key
// is the template's number as text ("5120") or its name ("IDD_...").
IF_API void IfScriptDialog(int dialogId, const std::vector<IfDialogAction>& actions);
IF_API void IfScriptDialog(const std::string& templateKey, const std::vector<IfDialogAction>& actions);
// For whichever dialog opens next that has nothing scripted of its own.
IF_API void IfScriptAnyDialog(const std::vector<IfDialogAction>& actions);
// Runs of the dialog since the last reset.
IF_API int IfScriptedDialogRuns(int dialogId);
IF_API int IfScriptedDialogRuns(const std::string& templateKey);
// How the dialog looked at each kSnapshot action, oldest first.
IF_API std::vector<std::string> IfTakeDialogSnapshots();
IF_API void IfRecordDialogSnapshot(const std::string& rendering);
// Actions a person could not have done (a hidden or disabled control, an
// unknown id), oldest first.
IF_API std::vector<std::string> IfTakeRefusedDialogActions();
IF_API void IfRecordRefusedDialogAction(const std::string& what);
// Forgets the answers, the runs, the snapshots and the file dialog script.
IF_API void IfResetScriptedDialogs();

// --- file dialogs (IfFileDialog): each run takes the oldest answer; with
// none it is cancelled.
IF_API void IfScriptFileDialog(bool ok, const std::string& path = std::string());
struct IfFileDialogRun {
    bool open;
    std::string defaultExtension, fileName;
    unsigned flags;
    std::string filter, title;
};
IF_API std::vector<IfFileDialogRun> IfTakeFileDialogRuns();

// --- context help looked up since the last call, oldest first.
IF_API std::vector<std::string> IfTakeHelpLookups();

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
// The module the framework loads a command's texts from: that of the
// global target that handles the command; null when none does.
IF_API void* IfCommandResourceModule(unsigned id);

// --- what an open modeless dialog shows
struct IfModelessView {
    int resourceId = 0;
    std::string caption;
    bool visible = false;
    int repaints = 0;
    std::map<int, bool> controls;      // every control by id: whether it is shown
    std::map<int, std::string> texts;  // the texts of the controls other than progress bars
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
// The session ends: its option storage is emptied (IfResetDesktop does it).
IF_API void IfClearSessionOptionStorage();

// --- the desktop as a person sees it
// Every open dialog and window, oldest first: a "=== Title ===" line, then
// its controls or rows and the enabled commands of its menus.
IF_API std::string IfRenderOpenWindows();
IF_API std::string IfRenderShownWindow(const IfShownWindow& window);
// The open window with that title (accelerator marks ignored).
IF_API bool IfRenderOpenWindow(const std::string& title, std::string& out);
IF_API std::vector<std::string> IfOpenWindowTitles();
// The user closes the factory's windows: the layout forgets them.
IF_API void IfUserClosesWindows(const std::string& factoryName);
IF_API void IfCloseAllDockWindows();
// Whether the font data base has fonts (true at start).
IF_API void IfSetFontsAvailable(bool available);
IF_API void IfNotifyFontChanged(const std::string& name);
// A person opens the factory's window as the View menu offers it: through
// the desktop, the window it has open coming to the front. False when no
// factory has that name or it made no window.
IF_API bool IfUserOpensWindow(const std::string& factoryName);
// The names of the dockable-window factories alive now, oldest first: the
// windows the View menu can open.
IF_API std::vector<std::string> IfDockWindowFactoryNames();
// Whether the recording editor fails to open files (false at start).
IF_API void IfSetTextEditorOpenFails(bool fails);
// Registers the recording "TextEditor" component; its calls since the last look.
IF_API void IfInstallTextEditor();
IF_API std::vector<std::string> IfTakeTextEditorCalls();
// A person at the recording editor. Opening a file not open yet opens a
// view of it, which the editor's plug-ins hear of; closing tells them first.
IF_API void IfUserOpensEditorView(const std::string& file);
IF_API bool IfUserClosesEditorView(const std::string& file);
IF_API bool IfUserPlacesEditorCaret(const std::string& file, int line, int column);
// The items the view's plug-ins give for its context menu over word, in
// the order the plug-ins registered, exactly as the editor receives them.
IF_API std::vector<IfEditorMenuItem> IfUserOpensEditorContextMenu(const std::string& file, const std::string& word);
// The files of the open views, oldest first.
IF_API std::vector<std::string> IfOpenEditorViews();
// Closes the windows and the editor's views and forgets the windows' kept
// content, fonts, history, session storage, editor calls and editor
// plug-ins.
IF_API void IfResetDesktop();
