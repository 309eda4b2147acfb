// The framework substitute's desktop: dockable windows by factory, commands
// and menus, fonts, help, file dialogs, the position history, session
// storage, the text editor component and the open windows as text.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ide/corvane_argvars.h"
#include "platform/ide/corvane_components.h"
#include "platform/ide/corvane_desktop.h"
#include "platform/ide/corvane_dialogs.h"
#include "platform/ide/corvane_test_controls.h"

namespace {

// A window whose content says how many of its kind live.
class Pane : public IfShownWindow {
public:
    // The counter belongs to the caller and is shared by all panes given the same pointer. It goes
    // up here and down in the destructor, which is how the tests see that closing a window deletes
    // its content.
    Pane(std::string title, std::vector<std::string> rows, int* alive)
        : title_(std::move(title)), rows_(std::move(rows)), alive_(alive) {
        ++*alive_;
    }
    ~Pane() override { --*alive_; }
    std::string ShownTitle() const override { return title_; }
    // Rows are appended and out is not cleared, so several windows can be written one after the
    // other into the same string. Each row is indented by two blanks and ends its own line.
    void ShownContents(std::string& out) const override {
        for (const std::string& row : rows_) out += "  " + row + "\n";
    }

private:
    std::string title_;
    std::vector<std::string> rows_;
    int* alive_;
};

class PaneFactory : public IfPersistentDockWndFactory {
public:
    // The name goes to the base class and is what the desktop looks the factory up by. The title
    // is separate: it is handed to each pane and may carry an accelerator mark.
    PaneFactory(const std::string& name, std::string title, std::vector<std::string> rows = {})
        : IfPersistentDockWndFactory(name, IfPreferedPos(IfPreferedPos::kRight, 120, 80)),
          title_(std::move(title)),
          rows_(std::move(rows)) {}
    IfShownWindow* CreateContent() override {
        // Counted before the refusal is looked at, so made is the number of times content was
        // asked for, not the number of panes that came of it.
        ++made;
        // The factory keeps no pointer to the pane. Whoever receives it has to delete it, and
        // alive falls back when that happens.
        return refuse ? nullptr : new Pane(title_, rows_, &alive);
    }
    // Public so that a test can switch the refusal on and off between two calls.
    bool refuse = false;
    int made = 0;
    int alive = 0;

private:
    std::string title_;
    std::vector<std::string> rows_;
};

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        // The desktop and the scripted dialogs are reached without the fixture and so outlive it.
        // Both are reset before and after each test, so that nothing left behind changes which
        // windows, answers or records the next one sees.
        IfResetDesktop();
        IfResetScriptedDialogs();
    }
    void TearDown() override {
        IfResetDesktop();
        IfResetScriptedDialogs();
    }
    static IfDesktop& D() { return IfDesktop::Instance(); }
};

TEST_F(Desktop, AFactoryIsKnownByNameForItsLife) {
    {
        PaneFactory trace("Driver-Trace", "Trace");
        EXPECT_EQ(D().FindFactory("Driver-Trace"), &trace);
        EXPECT_EQ(trace.GetName(), "Driver-Trace");
        EXPECT_EQ(trace.GetPreferedPos().side, IfPreferedPos::kRight);
        EXPECT_EQ(trace.GetPreferedPos().width, 120);
        // The name differs from the registered one in its capitals only.
        EXPECT_EQ(D().FindFactory("driver-trace"), nullptr) << "names are exact";
    }
    EXPECT_EQ(D().FindFactory("Driver-Trace"), nullptr);
}

TEST_F(Desktop, CreateWndOpensAWindowOfTheFactoryAndClosingDeletesIt) {
    PaneFactory trace("Driver-Trace", "&Trace", {"row 1", "row 2"});
    PaneFactory find("Find-In-Trace", "Find in Trace");
    EXPECT_FALSE(D().FactoryHasVisibleWindows(&trace));

    IfDockableFrame* frame = D().CreateWnd(&trace);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetFactory(), &trace);
    ASSERT_NE(frame->GetContent(), nullptr);
    EXPECT_EQ(frame->GetContent()->ShownTitle(), "&Trace");
    ASSERT_NE(D().CreateWnd(&find), nullptr);
    EXPECT_TRUE(D().FactoryHasVisibleWindows(&trace));
    // The list is in the order of opening and drops the accelerator mark, while the content's own
    // ShownTitle still has it.
    EXPECT_EQ(IfOpenWindowTitles(), (std::vector<std::string>{"Trace", "Find in Trace"}));
    EXPECT_EQ(IfRenderOpenWindows(),
              "=== Trace ===\n"
              "  row 1\n"
              "  row 2\n"
              "=== Find in Trace ===\n");
    // Both spellings of the title must find the same window, since a caller may hold either the
    // title as shown or the title as the content gives it.
    std::string one;
    EXPECT_TRUE(IfRenderOpenWindow("Trace", one)) << "found without its accelerator mark";
    EXPECT_EQ(one, "=== Trace ===\n  row 1\n  row 2\n");
    EXPECT_TRUE(IfRenderOpenWindow("&Trace", one)) << "or with it";
    EXPECT_FALSE(IfRenderOpenWindow("Nothing", one));

    // Only this factory's windows go. The Find window opened in between has to survive, which its
    // own alive counter confirms at the end.
    D().CloseWindowsFromFactory(&trace);
    EXPECT_EQ(trace.alive, 0) << "the content was deleted";
    EXPECT_FALSE(D().FactoryHasVisibleWindows(&trace));
    EXPECT_TRUE(D().FactoryHasVisibleWindows(&find)) << "another factory's window stays";
    EXPECT_EQ(IfOpenWindowTitles(), std::vector<std::string>{"Find in Trace"});
    D().CloseWindowsFromFactory(&trace);  // nothing left to close
    EXPECT_EQ(find.alive, 1);
}

TEST_F(Desktop, AFactoryThatGivesNoContentOpensNothing) {
    PaneFactory trace("Driver-Trace", "Trace");
    trace.refuse = true;
    EXPECT_EQ(D().CreateWnd(&trace), nullptr);
    EXPECT_EQ(D().CreateWnd(nullptr), nullptr);
    EXPECT_FALSE(D().FactoryHasVisibleWindows(&trace));
    EXPECT_TRUE(IfOpenWindowTitles().empty());
    // From here on the factory would give content, so a layout that remembered the failed attempt
    // would reopen it and raise made to 2. It stays at 1, the one refused call.
    trace.refuse = false;
    D().ReapplyDesktop();
    EXPECT_EQ(trace.made, 1) << "a refused window is not in the layout";
}

TEST_F(Desktop, ReapplyReopensWhatTheLayoutHasOpenButNotWhatTheUserClosed) {
    PaneFactory trace("Driver-Trace", "Trace");
    PaneFactory find("Find-In-Trace", "Find");
    // Registered but not opened at any point: reapplying must not open a factory just because it
    // exists.
    PaneFactory never("Extra-Trace", "Extra");
    D().CreateWnd(&trace);
    D().CreateWnd(&find);
    D().ReapplyDesktop();
    EXPECT_EQ(trace.made, 1) << "an open window is not opened again";

    // The two ways of closing differ in what the layout remembers. This one, made by the program,
    // keeps the entry, so the window returns on the next reapply; the user's closing of the other
    // window drops its entry.
    D().CloseWindowsFromFactory(&trace);
    IfUserClosesWindows("Find-In-Trace");
    EXPECT_FALSE(D().FactoryHasVisibleWindows(&find));
    D().ReapplyDesktop();
    EXPECT_TRUE(D().FactoryHasVisibleWindows(&trace)) << "closed by the program: the layout still has it";
    // One opening by CreateWnd and one by the reapply make 2, while alive is 1 below because the
    // first pane was deleted on closing.
    EXPECT_EQ(trace.made, 2);
    EXPECT_FALSE(D().FactoryHasVisibleWindows(&find)) << "closed by the user";
    EXPECT_EQ(never.made, 0);
    EXPECT_EQ(trace.alive, 1);
}

TEST_F(Desktop, ADestroyedFactoryTakesItsWindowsWithIt) {
    // Held by pointer so that the factory can be destroyed in the middle of the test while the
    // desktop goes on.
    auto trace = std::make_unique<PaneFactory>("Driver-Trace", "Trace");
    D().CreateWnd(trace.get());
    D().CreateWnd(trace.get());
    EXPECT_EQ(trace->alive, 2) << "a factory may have several windows";
    EXPECT_EQ(IfOpenWindowTitles().size(), 2u);
    // Nothing closes the two windows first; the end of the factory alone has to remove them.
    trace.reset();
    EXPECT_TRUE(IfOpenWindowTitles().empty());
    // A factory of the same name later is opened again where the layout has it.
    PaneFactory again("Driver-Trace", "Trace");
    D().ReapplyDesktop();
    // The earlier factory had two windows open under this name, but reapplying opens one.
    EXPECT_EQ(again.made, 1);
    // Unlike CloseWindowsFromFactory, this also empties the layout, so the reapply that follows
    // has nothing to reopen.
    IfCloseAllDockWindows();
    EXPECT_EQ(again.alive, 0);
    D().ReapplyDesktop();
    EXPECT_EQ(again.made, 1) << "closing all forgets the layout";
}

// --- commands and menus

class Target : public IfGlobalCmdTarget {
public:
    // There is no separate registration call: constructing a target makes it answer for its
    // command, and the end of its life takes it out again.
    Target(unsigned id, bool enabled, bool checked = false) : enabled_(enabled), id_(id), checked_(checked) {}
    // False for a foreign id lets the search go on to other targets. enabled_ is not looked at
    // here, so a run counted for a disabled target would mean that IfRunCommand had not asked for
    // the state first.
    bool OnCommand(unsigned id) override {
        if (id != id_) return false;
        ++runs;
        return true;
    }
    bool OnUpdateCommand(IfCmdUI& ui) override {
        // Counted before the id is compared, so updates also includes questions about commands
        // that this target does not know.
        ++updates;
        if (ui.m_nID != id_) return false;
        ui.Enable(enabled_);
        if (checked_) ui.SetCheck();
        // True means that the question was answered, not that the command is enabled: a disabled
        // target returns true as well, and that ends the search.
        return true;
    }
    int runs = 0, updates = 0;
    bool enabled_;

private:
    unsigned id_;
    bool checked_;
};

TEST_F(Desktop, ACommandRunsOnlyWhenItsTargetEnablesIt) {
    Target go(100, true);
    Target stop(101, false);
    // The id given here does not matter, as the query fills in the one asked for. Each query gets
    // its own object, so that no earlier answer can show through.
    IfCmdUI ui(0);
    EXPECT_TRUE(IfQueryCommand(100, ui));
    EXPECT_TRUE(ui.enabled);
    EXPECT_EQ(ui.m_nID, 100u);
    IfCmdUI disabled(0);
    EXPECT_TRUE(IfQueryCommand(101, disabled)) << "answered, as disabled";
    EXPECT_FALSE(disabled.enabled);
    IfCmdUI unknown(0);
    EXPECT_FALSE(IfQueryCommand(999, unknown));

    EXPECT_TRUE(IfRunCommand(100));
    EXPECT_EQ(go.runs, 1);
    EXPECT_FALSE(IfRunCommand(101)) << "a disabled command does not run";
    EXPECT_EQ(stop.runs, 0);
    EXPECT_FALSE(IfRunCommand(999));
    // The state is asked for again at every run, so changing the target is enough to make the
    // command available.
    stop.enabled_ = true;
    EXPECT_TRUE(IfRunCommand(101));
    EXPECT_EQ(stop.runs, 1);
}

TEST_F(Desktop, TargetsAreAskedInTheOrderRegisteredAndLeaveWithTheirLife) {
    Target first(100, false);
    IfCmdUI ui(0);
    {
        Target second(100, true);
        ASSERT_TRUE(IfQueryCommand(100, ui));
        EXPECT_FALSE(ui.enabled) << "the older target answers first";
        EXPECT_EQ(second.updates, 0) << "no one is asked after the answer";
        // The older target's answer is final even though it says disabled. The run is refused and
        // is not passed on to the second target, which would have allowed it.
        EXPECT_FALSE(IfRunCommand(100));
        EXPECT_EQ(second.runs, 0);
    }
    // The older target does not know 200 and returns false, so this one gets to answer.
    Target third(200, true);
    EXPECT_TRUE(IfRunCommand(200));
    EXPECT_GT(first.updates, 0);
    EXPECT_EQ(third.runs, 1);
}

// The pointer is the one handed to IfRenderMenu, here a plain bool that decides whether 102 is
// enabled. False for every other id leaves the command to the global targets.
bool LocalUpdate(void* window, IfCmdUI& ui) {
    // The window's own handler knows command 102 only and disables it.
    if (ui.m_nID != 102) return false;
    // The cast is unchecked, so the caller must really have passed the address of a bool.
    ui.Enable(*static_cast<bool*>(window));
    return true;
}

TEST_F(Desktop, AMenuShowsItsEnabledCommandsOnly) {
    Target go(100, true);
    Target stop(101, false);
    Target trace(102, true, true);
    Target step(103, true, true);
    // Three entries must be missing from the result: the separator with id 0, 101 because it is
    // disabled, and 104 because no target answers for it. The marks go too, wherever they stand,
    // so "Ste&p" becomes "Step".
    const std::vector<IfMenuItem> items = {
        {100, "&Go"}, {0, "-"}, {101, "&Stop"}, {102, "&Trace"}, {103, "Ste&p"}, {104, "&Nobody's"}};
    std::string out;
    IfRenderMenu("&Debug", items, out);
    EXPECT_EQ(out,
              "  menu Debug:\n"
              "    Go\n"
              "    [x] Trace\n"
              "    [x] Step\n");

    bool localEnables = false;
    // The menu is appended to out, so the earlier text has to be removed before the next
    // comparison.
    out.clear();
    IfRenderMenu("&Debug", items, out, &localEnables, &LocalUpdate);
    EXPECT_EQ(out,
              "  menu Debug:\n"
              "    Go\n"
              "    [x] Step\n")
        << "the window's own handler decides before the global targets";
    localEnables = true;
    out.clear();
    // The global target for 102 would add a check mark, but it is not asked once the window has
    // answered. The heading is the same whether the menu's name has a mark or not.
    IfRenderMenu("Debug", {{102, "&Trace"}}, out, &localEnables, &LocalUpdate);
    EXPECT_EQ(out, "  menu Debug:\n    Trace\n") << "enabled by the window, not checked by it";
}

TEST_F(Desktop, AMenuPartLivesAtItsInsertionPointAndIsHiddenUntilShown) {
    int module = 0;
    // Menu parts may already be alive elsewhere in the program, so the test compares with this
    // count and does not expect zero.
    const size_t before = IfLiveMenuParts().size();
    {
        IfMenuPartImpl part(&module, "DebugMenuInsertionPoint", 37400);
        EXPECT_FALSE(part.IsShown());
        EXPECT_EQ(part.InsertionPoint(), "DebugMenuInsertionPoint");
        EXPECT_EQ(part.MenuId(), 37400);
        ASSERT_EQ(IfLiveMenuParts().size(), before + 1);
        // The newest part stands last in the list.
        EXPECT_EQ(IfLiveMenuParts().back(), &part);
        part.Show();
        EXPECT_TRUE(part.IsShown());
        part.Hide();
        EXPECT_FALSE(part.IsShown());
    }
    EXPECT_EQ(IfLiveMenuParts().size(), before);
}

// --- fonts, help, file dialogs

class FontWatcher : public IfFontDbEvent::Handler {
public:
    void OnFontChanged(const std::string& name) override { changed.push_back(name); }
    std::vector<std::string> changed;
};

TEST_F(Desktop, FontsByNameAndNoneWhenTheDataBaseHasNone) {
    const IfFont* proportional = IfFontDb::GetFont("DefaultProportional");
    const IfFont* fixed = IfFontDb::GetFont("DefaultFixed");
    ASSERT_NE(proportional, nullptr);
    ASSERT_NE(fixed, nullptr);
    EXPECT_NE(proportional->face, fixed->face);
    EXPECT_GT(fixed->points, 0);
    EXPECT_EQ(IfFontDb::GetFont("NoSuchFont"), nullptr);
    // This takes away all fonts at once, including names that were found a moment ago, so code
    // that asks for a font must be ready for null.
    IfSetFontsAvailable(false);
    EXPECT_EQ(IfFontDb::GetFont("DefaultProportional"), nullptr);
    EXPECT_EQ(IfFontDb::GetFont("DefaultFixed"), nullptr);
    IfResetDesktop();
    EXPECT_NE(IfFontDb::GetFont("DefaultFixed"), nullptr) << "the reset brings them back";

    FontWatcher watcher;
    {
        // This watcher lives for the first notification only. The outer one must receive both,
        // which shows that a handler leaving does not disturb those that stay.
        FontWatcher gone;
        IfNotifyFontChanged("DefaultFixed");
        EXPECT_EQ(gone.changed, std::vector<std::string>{"DefaultFixed"});
    }
    IfNotifyFontChanged("DefaultProportional");
    EXPECT_EQ(watcher.changed, (std::vector<std::string>{"DefaultFixed", "DefaultProportional"}));
}

TEST_F(Desktop, HelpTopicsAreRecordedInOrderAndTakenOnce) {
    IfHelpLauncher::Instance().ContextHelpLookup("DBU_DLG_ULE");
    IfHelpLauncher::Instance().ContextHelpLookup("DBU_DLG_BP_TASK");
    // Taking hands over the list and empties it, which is why the second call finds nothing.
    EXPECT_EQ(IfTakeHelpLookups(), (std::vector<std::string>{"DBU_DLG_ULE", "DBU_DLG_BP_TASK"}));
    EXPECT_TRUE(IfTakeHelpLookups().empty());
    // Left untaken on purpose, so that the reset has something to forget.
    IfHelpLauncher::Instance().ContextHelpLookup("X");
    IfResetScriptedDialogs();
    EXPECT_TRUE(IfTakeHelpLookups().empty()) << "the reset forgets them";
}

TEST_F(Desktop, FileDialogsTakeTheirAnswersInOrderAndRecordEveryRun) {
    // GetCollapsedPath needs this variable: a path below /projects/demo is shortened to
    // $PROJ_DIR$, one elsewhere stays as it is.
    IfSetArgVar("$PROJ_DIR$", "/projects/demo");
    IfScriptFileDialog(true, "/projects/demo/src/main.c");
    // A cancelled answer with a path: the dialog must report an empty path and not this one.
    IfScriptFileDialog(false, "/ignored.c");
    IfScriptFileDialog(true, "/elsewhere/lib.c");
    struct Run {
        // 1 and 2 are the values of IDOK and IDCANCEL that a Windows dialog returns from DoModal.
        int answer;
        std::string path, collapsed;
    };
    const Run runs[] = {
        {1, "/projects/demo/src/main.c", "$PROJ_DIR$/src/main.c"},
        {2, "", ""},
        {1, "/elsewhere/lib.c", "/elsewhere/lib.c"},
        {2, "", ""},  // nothing scripted: cancelled
    };
    for (const Run& r : runs) {
        // Each run uses a new dialog and takes the next scripted answer. Three were scripted for
        // four runs, so the last finds none and counts as cancelled.
        IfFileDialog dialog(true, "c", "old.c", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, "C|*.c||", nullptr, "Select File");
        EXPECT_EQ(dialog.DoModal(), r.answer) << r.path;
        EXPECT_EQ(dialog.GetPathName(), r.path);
        EXPECT_EQ(dialog.GetCollapsedPath(), r.collapsed);
    }
    IfFileDialog save(false, "txt", "trace.txt", OFN_OVERWRITEPROMPT, "Text|*.txt||", nullptr, "Save As");
    // Nothing is scripted for this run either, but it is recorded all the same: four open dialogs
    // and this one make the five records below.
    save.DoModal();
    const std::vector<IfFileDialogRun> recorded = IfTakeFileDialogRuns();
    ASSERT_EQ(recorded.size(), 5u);
    EXPECT_TRUE(recorded[0].open);
    EXPECT_EQ(recorded[0].defaultExtension, "c");
    EXPECT_EQ(recorded[0].fileName, "old.c");
    // OFN_FILEMUSTEXIST is 0x1000 and OFN_HIDEREADONLY is 0x4, together 0x1004.
    EXPECT_EQ(recorded[0].flags, 0x1004u);
    EXPECT_EQ(recorded[0].filter, "C|*.c||");
    EXPECT_EQ(recorded[0].title, "Select File");
    EXPECT_FALSE(recorded[4].open);
    EXPECT_EQ(recorded[4].flags, static_cast<unsigned>(OFN_OVERWRITEPROMPT));
    EXPECT_EQ(recorded[4].title, "Save As");
    EXPECT_TRUE(IfTakeFileDialogRuns().empty());
    // The fixture resets the desktop and the dialogs; the argument variable set in this test is
    // cleared here.
    IfClearArgVars();
}

// --- history, session storage, the editor

TEST_F(Desktop, ThePositionHistoryIsNewestFirst) {
    IfPositionHistoryDB& history = IfPositionHistoryDB::Instance();
    EXPECT_TRUE(history.GetHistory().empty());
    history.Add({"a.c", 3, 1});
    history.Add({"b.c", 7, 2});
    // A copy of the list, with the entry added last in front: b.c at index 0, a.c at index 1.
    const std::vector<IfPosition> positions = history.GetHistory();
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].file, "b.c");
    EXPECT_EQ(positions[0].line, 7);
    EXPECT_EQ(positions[0].column, 2);
    EXPECT_EQ(positions[1].file, "a.c");
    IfResetDesktop();
    // The reference taken at the start is still good after the reset, which empties the history
    // and does not replace the object.
    EXPECT_TRUE(history.GetHistory().empty());
}

TEST_F(Desktop, SessionStorageKeepsPlacementsBySectionAndKey) {
    std::string value = "untouched";
    EXPECT_FALSE(IfSessionStorage::Load("BreakpointUsageDialog", "Placement", value));
    EXPECT_EQ(value, "untouched") << "a miss leaves the value alone";
    IfSessionStorage::Store("BreakpointUsageDialog", "Placement", "10 20 300 200");
    IfSessionStorage::Store("BreakpointUsageDialog", "Other", "x");
    IfSessionStorage::Store("OtherDialog", "Placement", "1 2 3 4");
    // Same section and key as the first store, so it replaces that value. The two stores between
    // differ in key or in section and must stay apart from it.
    IfSessionStorage::Store("BreakpointUsageDialog", "Placement", "11 21 300 200");
    ASSERT_TRUE(IfSessionStorage::Load("BreakpointUsageDialog", "Placement", value));
    EXPECT_EQ(value, "11 21 300 200") << "the last store wins";
    ASSERT_TRUE(IfSessionStorage::Load("OtherDialog", "Placement", value));
    EXPECT_EQ(value, "1 2 3 4");
    IfSessionStorage::Store("Empty", "Key", "");
    // Set to something else first, so that the empty string below can only have come from Load.
    // The return value, not the text, tells a stored empty value from a miss.
    value = "before";
    EXPECT_TRUE(IfSessionStorage::Load("Empty", "Key", value)) << "an empty value is still a value";
    EXPECT_EQ(value, "");
    IfResetDesktop();
    EXPECT_FALSE(IfSessionStorage::Load("BreakpointUsageDialog", "Placement", value)) << "one session only";
}

TEST_F(Desktop, TheTextEditorComponentRecordsItsCalls) {
    IfInstallTextEditor();
    IfUnknown* component = IfComponentRegistry::Lookup("TextEditor");
    ASSERT_NE(component, nullptr);
    void* out = nullptr;
    ASSERT_TRUE(component->QueryInterface(kIfIidTextEditor, &out));
    auto* editor = static_cast<IfTextEditor*>(out);
    void* none = nullptr;
    // A component answers false for an interface it does not have. No reference comes with that,
    // so there is nothing to release for it.
    EXPECT_FALSE(component->QueryInterface(kIfIidSourceBreakpoints, &none));
    EXPECT_TRUE(editor->ShowPosition("main.c", 12, 3));
    int plugin = 0;
    EXPECT_TRUE(editor->RegisterPlugin(&plugin));
    EXPECT_TRUE(editor->UnregisterPlugin(&plugin));
    // The interface from QueryInterface and the component from Lookup are two references, and each
    // is given back once.
    editor->Release();
    component->Release();
    // A position is recorded as file, line and column, here "main.c:12.3"; the plugin calls are
    // recorded by name only, without their pointer.
    EXPECT_EQ(IfTakeTextEditorCalls(),
              (std::vector<std::string>{"ShowPosition main.c:12.3", "RegisterPlugin", "UnregisterPlugin"}));
    EXPECT_TRUE(IfTakeTextEditorCalls().empty());
    // Installing put the component into the registry under this name, and the test takes it out
    // again so that later lookups find nothing.
    IfComponentRegistry::Unregister("TextEditor");
    EXPECT_EQ(IfComponentRegistry::Lookup("TextEditor"), nullptr);
}

TEST_F(Desktop, TheEditorsViewsCanBeWalkedAndTellTheirFileAndCaret) {
    IfInstallTextEditor();
    IfUnknown* component = IfComponentRegistry::Lookup("TextEditor");
    ASSERT_NE(component, nullptr);
    void* out = nullptr;
    ASSERT_TRUE(component->QueryInterface(kIfIidTextEditor, &out));
    auto* editor = static_cast<IfTextEditor*>(out);
    // Opened first, so it must come first in the walk, before the view that OpenFile makes.
    IfUserOpensEditorView("first.c");
    IfUnknown* document = nullptr;
    // Only the low 16 bits of the answer are compared with 0; whatever stands above them is
    // ignored here.
    ASSERT_EQ(editor->OpenFile("second.c", 1, &document) & 0xFFFF, 0);

    std::vector<IfUnknown*> walked;
    IfUnknown* view = nullptr;
    // The walk starts with no view and then passes the previous one to get the next. The same
    // variable is input and output, so after the last view it is null and the call returns false,
    // which ends the loop.
    for (bool more = editor->EnumViews(kIfFirstView, nullptr, &view); more;
         more = editor->EnumViews(kIfNextView, view, &view))
        walked.push_back(view);
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_EQ(walked[1], document) << "the opened file's view, after the older one";
    EXPECT_EQ(view, nullptr) << "null after the last";

    void* found = nullptr;
    ASSERT_TRUE(document->QueryInterface(kIfIidEditorView, &found));
    auto* second = static_cast<IfEditorView*>(found);
    // Line first, then column. The flag 0x10000000 is combined with column 5, and GetCaretPosition
    // must give back 5 without it.
    const int caret[2] = {12, 0x10000000 | 5};
    second->SetCaret(caret);
    int line = 0, column = 0;
    ASSERT_TRUE(second->GetCaretPosition(&line, &column));
    EXPECT_EQ(line, 12);
    EXPECT_EQ(column, 5) << "bit 28 only says how to show the mark";
    // Deliberately too short for "second.c": five bytes hold four characters and the terminator.
    char name[5];
    ASSERT_TRUE(second->GetFileName(name, sizeof name));
    EXPECT_STREQ(name, "seco") << "cut to the buffer and terminated";
    // Giving back these references does not close the view: second.c is still listed as open
    // below.
    second->Release();
    document->Release();

    ASSERT_TRUE(IfUserClosesEditorView("first.c"));
    // The view is already gone, so a second closing finds nothing and says so.
    EXPECT_FALSE(IfUserClosesEditorView("first.c"));
    EXPECT_EQ(IfOpenEditorViews(), (std::vector<std::string>{"second.c"}));
    IfResetDesktop();
    EXPECT_TRUE(IfOpenEditorViews().empty());
    // The component is still held across the reset, which closes the views but leaves this
    // reference to be released here.
    component->Release();
    IfComponentRegistry::Unregister("TextEditor");
}

}  // namespace
