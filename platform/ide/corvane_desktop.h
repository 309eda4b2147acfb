// Substitute for the framework's desktop: dockable windows made by named
// factories, global command targets, fonts, the position history, session
// storage and the text editor component. Headless: every open window and
// dialog says what a person would see in it, and tests and hosts read that
// through corvane_test_controls.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "platform/ide/corvane.h"
#include "platform/ide/corvane_components.h"

// A window as a person sees it. Open windows and dialogs announce
// themselves (IfWindowOpened) until they close.
class IF_API IfShownWindow {
public:
    virtual ~IfShownWindow();
    virtual std::string ShownTitle() const = 0;
    // The lines below the title: controls or rows, menus.
    virtual void ShownContents(std::string& out) const = 0;
};
IF_API void IfWindowOpened(IfShownWindow* window);
// A menu item's or label's text as a person reads it: each "&" mark
// dropped, "&&" read as "&".
IF_API std::string IfPlainText(const std::string& text);
IF_API void IfWindowClosed(IfShownWindow* window);

// One command of a menu or tool bar, asked whether it can run now.
class IF_API IfCmdUI {
public:
    explicit IfCmdUI(unsigned id) : m_nID(id) {}
    void Enable(bool on = true) {
        enabled = on;
        answered = true;
    }
    void SetCheck(int state = 1) { checked = state; }
    unsigned m_nID;
    bool enabled = false;
    bool answered = false;
    int checked = 0;
};

// A module's handler of commands wherever the focus is; asked in the order
// registered (the newest last) until one handles the command.
class IF_API IfGlobalCmdTarget {
public:
    IfGlobalCmdTarget();
    virtual ~IfGlobalCmdTarget();
    IfGlobalCmdTarget(const IfGlobalCmdTarget&) = delete;
    IfGlobalCmdTarget& operator=(const IfGlobalCmdTarget&) = delete;
    // True when the command was this target's.
    virtual bool OnCommand(unsigned id) = 0;
    virtual bool OnUpdateCommand(IfCmdUI& ui) = 0;
    // The module the texts of its commands come from; null: the IDE's own.
    virtual void* GetResourceModule() const { return nullptr; }
};
// The enabled state of a menu's commands, rendered one a line:
// "  &Text" becomes "  Text", disabled ones are left out.
struct IfMenuItem {
    unsigned id;  // 0: a separator
    std::string text;
};
// A command is enabled when a window's own handler or a global target
// enables it.
using IfLocalUpdate = bool (*)(void* window, IfCmdUI& ui);
IF_API void IfRenderMenu(const std::string& title, const std::vector<IfMenuItem>& items, std::string& out,
                         void* window = nullptr, IfLocalUpdate local = nullptr);
IF_API bool IfQueryCommand(unsigned id, IfCmdUI& ui);
IF_API bool IfRunCommand(unsigned id);

// Where a new dockable window goes.
class IF_API IfPreferedPos {
public:
    enum Side { kFloating, kLeft, kTop, kRight, kBottom };
    explicit IfPreferedPos(Side side = kBottom, int width = 300, int height = 200)
        : side(side), width(width), height(height) {}
    Side side;
    int width, height;
};

class IfPersistentDockWndFactory;
class IfContentStorage;

// The frame around a dockable window's content, docked where its factory
// asked when the desktop opened it.
class IF_API IfDockableFrame {
public:
    IfDockableFrame(IfPersistentDockWndFactory* factory, IfShownWindow* content);
    IfPersistentDockWndFactory* GetFactory() const { return factory_; }
    IfShownWindow* GetContent() const { return content_; }
    const IfPreferedPos& GetDockedPosition() const { return position_; }
    // The windows it was docked beside, by factory name.
    const std::list<std::string>& GetNeighbours() const { return neighbours_; }
    // Where the frame's resources were loaded from (the factory's module).
    void* GetResourceModule() const { return resourceModule_; }

private:
    IfPersistentDockWndFactory* factory_;
    IfShownWindow* content_;
    IfPreferedPos position_;
    std::list<std::string> neighbours_;
    void* resourceModule_ = nullptr;
};

// Makes the windows of one kind; known to the desktop by name while it
// lives.
class IF_API IfPersistentDockWndFactory {
public:
    IfPersistentDockWndFactory(const std::string& name, const IfPreferedPos& position);
    virtual ~IfPersistentDockWndFactory();
    IfPersistentDockWndFactory(const IfPersistentDockWndFactory&) = delete;
    IfPersistentDockWndFactory& operator=(const IfPersistentDockWndFactory&) = delete;

    const std::string& GetName() const { return name_; }
    const IfPreferedPos& GetPreferedPos() const { return position_; }
    // A new window's content; the desktop deletes it when it closes.
    virtual IfShownWindow* CreateContent() = 0;
    // Where the factory wants its windows: true when it says; neighbours
    // are the windows to dock beside, by factory name.
    virtual bool GetPreferedPosition(IfPreferedPos& position, std::list<std::string>& neighbours) const {
        (void)position;
        (void)neighbours;
        return false;
    }
    // The module the windows' resources come from; null: the IDE's own.
    virtual void* GetResourceModule() const { return nullptr; }
    // The window's content as the desktop layout keeps it: saved when the
    // desktop closes the window, restored when it opens one. False when
    // the window is not one of the factory's kind (or keeps nothing).
    virtual bool SaveContent(IfShownWindow* window, IfContentStorage* storage) {
        (void)window;
        (void)storage;
        return false;
    }
    virtual bool RestoreContent(IfShownWindow* window, IfContentStorage* storage) {
        (void)window;
        (void)storage;
        return false;
    }

private:
    std::string name_;
    IfPreferedPos position_;
};

class IF_API IfDesktop {
public:
    static IfDesktop& Instance();
    // Opens a window of the factory; null when the factory gives none.
    IfDockableFrame* CreateWnd(IfPersistentDockWndFactory* factory);
    // Opens again the windows the desktop layout had open whose factory
    // has none now.
    void ReapplyDesktop();
    bool FactoryHasVisibleWindows(IfPersistentDockWndFactory* factory) const;
    void CloseWindowsFromFactory(IfPersistentDockWndFactory* factory);
    IfPersistentDockWndFactory* FindFactory(const std::string& name) const;
    // The same by factory name. CreateWnd with activate brings a window
    // the factory has open to the front instead of opening another.
    IfDockableFrame* CreateWnd(const std::string& factoryName, bool activate);
    bool FactoryHasVisibleWindows(const std::string& factoryName) const;
    void CloseWindowsFromFactory(const std::string& factoryName, bool destroy);
};

// Fonts by name ("DefaultProportional", "DefaultFixed"); the framework may
// have none, and then GetFont answers null.
struct IfFont {
    std::string face;
    int points;
};
class IF_API IfFontDb {
public:
    static const IfFont* GetFont(const std::string& name);
};
class IF_API IfFontDbEvent {
public:
    class IF_API Handler {
    public:
        Handler();
        virtual ~Handler();
        Handler(const Handler&) = delete;
        Handler& operator=(const Handler&) = delete;
        virtual void OnFontChanged(const std::string& name) = 0;
    };
};

// Places the user went to in the editor, newest first.
struct IfPosition {
    std::string file;
    int line, column;
};
// A named history (one per editor kind) records the current place before
// a jump, so that the user can go back.
class IF_API IfPositionHistory {
public:
    virtual ~IfPositionHistory() = default;
    virtual void AddCurrentPosition() = 0;
};
class IF_API IfPositionHistoryDB {
public:
    static IfPositionHistoryDB& Instance();
    std::vector<IfPosition> GetHistory() const;
    void Add(const IfPosition& position);
    // Null when there is no history of that name.
    IfPositionHistory* GetHistory(const std::string& name);
};

// Texts the IDE keeps for one session only: those of its session option
// storage (IfPersistentStorage::GetSessionOptionStorage).
class IF_API IfSessionStorage {
public:
    static bool Load(const std::string& section, const std::string& key, std::string& value);
    static void Store(const std::string& section, const std::string& key, const std::string& value);
};

// The IDE's text editor, found as component "TextEditor" in the component
// registry (corvane_components.h) once a host installed it.
enum : int { kIfIidTextEditor = 0x5401, kIfIidEditorView = 0x5402 };
inline int IfTextEditorCLSID() { return kIfIidTextEditor; }
inline int IfEditorViewCLSID() { return kIfIidEditorView; }
class IfEditorView;
class IfEditorViewPlugIn;
// What IfTextEditor::EnumViews is asked for.
enum : int { kIfFirstView = 0, kIfNextView = 4 };
class IF_API IfTextEditor : public IfUnknown {
public:
    // Shows the file with the caret at line and column.
    virtual bool ShowPosition(const std::string& file, int line, int column) = 0;
    // plugin: an IfTextEditorPlugIn, told of every view from then on.
    virtual bool RegisterPlugin(void* plugin) = 0;
    virtual bool UnregisterPlugin(void* plugin) = 0;
    // The first view (view ignored) or the one after view; false and a
    // null out after the last. The view is lent, not referenced: it lives
    // while the editor shows it.
    virtual bool EnumViews(int what, IfUnknown* view, IfUnknown** out) {
        (void)what;
        (void)view;
        if (out) *out = nullptr;
        return false;
    }
    // Opens the file (or finds it open); the document comes with a
    // reference for the caller. A status whose low 16 bits are not 0 is a
    // failure.
    virtual int OpenFile(const std::string& path, int flags, IfUnknown** document) {
        (void)path;
        (void)flags;
        if (document) *document = nullptr;
        return 1;
    }
};
// A document's view in the editor (interface IfEditorViewCLSID()).
class IF_API IfEditorView : public IfUnknown {
public:
    // caret: {line, column}; null clears the mark.
    virtual void SetCaret(const int* caret) = 0;
    // Brings the view to the front.
    virtual void Activate() = 0;
    virtual bool GetCaretPosition(int* line, int* column) {
        (void)line;
        (void)column;
        return false;
    }
    // The file shown, cut to fit the buffer of size bytes and terminated.
    virtual bool GetFileName(char* buffer, int size) {
        (void)buffer;
        (void)size;
        return false;
    }
    virtual bool RegisterPlugin(IfEditorViewPlugIn* plugin) {
        (void)plugin;
        return false;
    }
    virtual bool UnregisterPlugin(IfEditorViewPlugIn* plugin) {
        (void)plugin;
        return false;
    }
};

// Modules plug into the editor as a whole and into each of its views.
// Neither kind of plug-in is reference counted: its module owns it and
// unregisters it before deleting it.
enum : int { kIfIidTextEditorPlugIn = 0x5403, kIfIidEditorViewPlugIn = 0x5404 };
inline int IfTextEditorPlugInCLSID() { return kIfIidTextEditorPlugIn; }
inline int IfEditorViewPlugInCLSID() { return kIfIidEditorViewPlugIn; }

class IF_API IfTextEditorPlugIn : public IfUnknown {
public:
    // view: the new view's object, lent for the call.
    virtual void OnViewCreated(IfUnknown* view) = 0;
    // view: the closing view's editor-view interface.
    virtual void OnViewDestroyed(IfEditorView* view) = 0;
};

// An item of a view's context menu as the editor's array holds it.
struct IfEditorMenuItem {
    uint32_t flags;  // 0 a command, 1 a separator; 2 and 4 the editor's other kinds
    uint32_t commandId;
    char text[256];  // terminated
};
// Arrays a plug-in hands to the editor come from here; the editor frees
// them. Fresh items are not zeroed.
IF_API IfEditorMenuItem* IfAllocEditorMenuItems(size_t count);
IF_API void IfFreeEditorMenuItems(IfEditorMenuItem* items);

class IF_API IfEditorViewPlugIn : public IfUnknown {
public:
    virtual void OnTextChanged(int line, int column, int length) = 0;
    virtual void OnSaved(const char* file) = 0;
    virtual void OnCaretMoved(int line, int column) = 0;
    virtual void OnScrolled(int firstLine, int lastLine) = 0;
    // Text the plug-in has for the place, if any.
    virtual bool QueryToolTip(int line, int column, std::string* text) = 0;
    virtual bool QueryCompletion(int line, int column, std::string* text) = 0;
    virtual void OnMouseEvent(int message, int x, int y, int line, int column) = 0;
    // What the plug-in adds to the context menu opened over word: *items
    // from IfAllocEditorMenuItems (null with none) holding *count items.
    virtual bool GetContextMenuItems(const char* word, uint16_t* count, IfEditorMenuItem** items) = 0;
};
