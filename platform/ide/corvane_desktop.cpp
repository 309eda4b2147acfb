/*
 * Models an IDE's desktop without a screen: windows and menus rendered as text, commands, dockable
 * windows, fonts, position history and editor views. Most state sits in one Desktop behind a
 * recursive mutex. Command targets, window factories and font handlers enter its lists when
 * constructed and leave them when destroyed. Commands, font changes and view events copy the list
 * under the lock and call out after releasing it, whereas rendering and closing windows call out
 * with it held. Functions named IfUser play the user's part, and many editor calls are logged as
 * text for IfTakeTextEditorCalls.
 */
#include "platform/ide/corvane_desktop.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "platform/ide/corvane_listwindow.h"
#include "platform/ide/corvane_storage.h"
#include "platform/ide/corvane_test_controls.h"

namespace {
class Document;
struct Desktop {
    // Recursive because locked functions call each other: a factory's destructor locks, then
    // CloseWindowsFromFactory, then IfWindowClosed through Close.
    std::recursive_mutex mutex;
    std::vector<IfShownWindow*> open;  // oldest first
    std::vector<IfGlobalCmdTarget*> targets;
    std::vector<IfPersistentDockWndFactory*> factories;
    std::vector<std::unique_ptr<IfDockableFrame>> frames;
    // Holds names, not pointers, so an entry outlasts its factory: when a factory of that name is
    // registered again, ReapplyDesktop can reopen its window.
    std::set<std::string> layout;  // factories whose windows the layout has open
    bool fonts = true;
    std::vector<IfFontDbEvent::Handler*> fontHandlers;
    std::vector<IfPosition> history;
    std::vector<std::string> editorCalls;
    bool openFails = false;
    std::vector<Document*> views;  // oldest first, each with the editor's reference
    std::vector<IfTextEditorPlugIn*> editorPlugins;
};
// Never destroyed: modules close their windows and leave the desktop as
// they unload, after the framework's own statics may have gone.
Desktop& D() {
    static auto* desktop = new Desktop;
    return *desktop;
}
using Lock = std::lock_guard<std::recursive_mutex>;


// Saves the content while it still exists, then deletes it and leaves a null slot in the frames
// vector. The caller holds the lock and sweeps the null slots afterwards.
void Close(std::unique_ptr<IfDockableFrame>& frame) {
    IfShownWindow* content = frame->GetContent();
    if (IfPersistentDockWndFactory* factory = frame->GetFactory())
        factory->SaveContent(content, &IfLayoutContent(factory->GetName()));
    // The window's base destructor does this too, but only after the derived parts are gone;
    // leaving the list first keeps a render during destruction from reaching it.
    IfWindowClosed(content);
    delete content;
    frame.reset();
}

void RecordEditorCall(const std::string& call) {
    Lock lock(D().mutex);
    D().editorCalls.push_back(call);
}

std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// A document open in the editor and its one view; it goes with its last
// reference.
class Document : public IfEditorView {
public:
    // The count starts at one, and OpenView gives that reference to the list of views.
    explicit Document(std::string file) : file_(std::move(file)) {}
    const std::string& File() const { return file_; }
    bool QueryInterface(int iid, void** out) override {
        if (iid != kIfIidEditorView && iid != kIfIidUnknown) {
            *out = nullptr;
            return false;
        }
        AddRef();
        *out = static_cast<IfEditorView*>(this);
        return true;
    }
    unsigned long AddRef() override { return ++refs_; }
    unsigned long Release() override {
        const unsigned long left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    // Takes line and column as a pair. A column of 0x10000005 is logged in full, while the caret
    // goes to column 5. Null is logged as clearing the mark and leaves the caret where it was.
    void SetCaret(const int* caret) override {
        RecordEditorCall(caret ? "SetCaret " + file_ + " line " + std::to_string(caret[0]) + " column " +
                                     Hex(static_cast<unsigned>(caret[1]))
                               : "SetCaret " + file_ + " cleared");
        // Bit 28 of the column only says how to show the mark.
        if (caret) PlaceCaret(caret[0], static_cast<int>(static_cast<unsigned>(caret[1]) & 0x0FFFFFFFu));
    }
    void Activate() override { RecordEditorCall("Activate " + file_); }
    bool GetCaretPosition(int* line, int* column) override {
        Lock lock(D().mutex);
        if (line) *line = line_;
        if (column) *column = column_;
        return true;
    }
    bool GetFileName(char* buffer, int size) override {
        if (!buffer || size <= 0) return false;
        // A longer name is cut to fit and still answers true: "main.c" in a buffer of 5 becomes
        // "main" and the closing zero.
        const size_t n = std::min(file_.size(), static_cast<size_t>(size) - 1);
        std::memcpy(buffer, file_.data(), n);
        buffer[n] = '\0';
        return true;
    }
    bool RegisterPlugin(IfEditorViewPlugIn* plugin) override {
        RecordEditorCall("RegisterViewPlugin " + file_);
        Lock lock(D().mutex);
        plugins_.push_back(plugin);
        return true;
    }
    // Drops one entry per call, so a plug-in registered twice is still told of events until its
    // second removal.
    bool UnregisterPlugin(IfEditorViewPlugIn* plugin) override {
        RecordEditorCall("UnregisterViewPlugin " + file_);
        Lock lock(D().mutex);
        auto it = std::find(plugins_.begin(), plugins_.end(), plugin);
        if (it == plugins_.end()) return false;
        plugins_.erase(it);
        return true;
    }

    void PlaceCaret(int line, int column) {
        Lock lock(D().mutex);
        line_ = line;
        column_ = column;
    }
    // Gives out a copy, so a plug-in may register or unregister during its callback without
    // upsetting the caller's loop.
    std::vector<IfEditorViewPlugIn*> Plugins() const {
        Lock lock(D().mutex);
        return plugins_;
    }

private:
    std::string file_;
    std::atomic<unsigned long> refs_{1};
    int line_ = 1, column_ = 0;
    std::vector<IfEditorViewPlugIn*> plugins_;
};

// The open view of the file, or a new one the plug-ins hear of; with a
// reference for the caller.
Document* OpenView(const std::string& path) {
    Document* document = nullptr;
    std::vector<IfTextEditorPlugIn*> plugins;
    {
        Lock lock(D().mutex);
        for (Document* open : D().views)
            if (open->File() == path) {
                // Taken under the lock, while the list's own reference still keeps the document
                // alive against a CloseView on another thread.
                open->AddRef();
                return open;
            }
        document = new Document(path);
        D().views.push_back(document);
        plugins = D().editorPlugins;
    }
    // The view is already in the list here, so a plug-in that opens the same file from its
    // callback gets this document, not a second one.
    for (IfTextEditorPlugIn* plugin : plugins) plugin->OnViewCreated(document);
    // A second reference, for the caller; the first stays with the list until CloseView releases
    // it.
    document->AddRef();
    return document;
}

// With a reference for the caller; null when no view shows the file.
Document* FindView(const std::string& path) {
    Lock lock(D().mutex);
    for (Document* open : D().views)
        if (open->File() == path) {
            open->AddRef();
            return open;
        }
    return nullptr;
}

// The view leaves the list first, so FindView no longer finds it. The plug-ins are then told while
// the list's reference still keeps it alive, and only then is that reference dropped. A holder of
// another reference keeps the document beyond that.
bool CloseView(const std::string& path) {
    Document* document = nullptr;
    std::vector<IfTextEditorPlugIn*> plugins;
    {
        Lock lock(D().mutex);
        auto& views = D().views;
        auto it = std::find_if(views.begin(), views.end(), [&](Document* d) { return d->File() == path; });
        if (it == views.end()) return false;
        document = *it;
        views.erase(it);
        plugins = D().editorPlugins;
    }
    for (IfTextEditorPlugIn* plugin : plugins) plugin->OnViewDestroyed(document);
    document->Release();
    return true;
}

// Only logs the request; the positions IfPositionHistoryDB stores are not touched.
class EditorHistory : public IfPositionHistory {
public:
    explicit EditorHistory(std::string name) : name_(std::move(name)) {}
    void AddCurrentPosition() override { RecordEditorCall("AddCurrentPosition " + name_); }

private:
    std::string name_;
};

// One object serves the whole process, so its reference calls count nothing. ShowPosition only
// logs: it opens no view and moves no caret, whereas OpenFile can open a view.
class TextEditor : public IfTextEditor {
public:
    bool QueryInterface(int iid, void** out) override {
        if (iid != kIfIidTextEditor && iid != kIfIidUnknown) return false;
        *out = this;
        return true;
    }
    // Lives as long as the process.
    unsigned long AddRef() override { return 1; }
    unsigned long Release() override { return 1; }
    bool ShowPosition(const std::string& file, int line, int column) override {
        Record("ShowPosition " + file + ":" + std::to_string(line) + "." + std::to_string(column));
        return true;
    }
    bool RegisterPlugin(void* plugin) override {
        Record("RegisterPlugin");
        Lock lock(D().mutex);
        // The pointer comes as void*, so the caller must have converted it from an
        // IfTextEditorPlugIn pointer; one from a derived class could be off by the base's offset.
        // Views already open are not announced to the new plug-in.
        D().editorPlugins.push_back(static_cast<IfTextEditorPlugIn*>(plugin));
        return true;
    }
    bool UnregisterPlugin(void* plugin) override {
        Record("UnregisterPlugin");
        Lock lock(D().mutex);
        auto& plugins = D().editorPlugins;
        auto it = std::find(plugins.begin(), plugins.end(), static_cast<IfTextEditorPlugIn*>(plugin));
        if (it == plugins.end()) return false;
        plugins.erase(it);
        return true;
    }
    // Walks the views oldest first: with A and B open, the first view is A, next after A is B, and
    // next after B answers false with null. A view that has left the list also ends the walk.
    bool EnumViews(int what, IfUnknown* view, IfUnknown** out) override {
        Lock lock(D().mutex);
        const auto& views = D().views;
        IfUnknown* found = nullptr;
        if (what == kIfFirstView && !views.empty()) found = views.front();
        if (what == kIfNextView)
            for (size_t i = 0; i + 1 < views.size(); ++i)
                if (views[i] == view) found = views[i + 1];
        if (out) *out = found;
        return found != nullptr;
    }
    int OpenFile(const std::string& path, int flags, IfUnknown** document) override {
        bool fails = false;
        {
            // Only the flag is read under the lock, so the plug-ins OpenView calls run without it.
            Lock lock(D().mutex);
            fails = D().openFails;
        }
        Record("OpenFile " + path + " " + std::to_string(flags) + (fails ? " failed" : ""));
        if (document) *document = fails ? nullptr : OpenView(path);
        // Zero is success. On failure the mask keeps the low 16 bits, 0x4005, so the answer is a
        // positive int.
        return fails ? 0x80004005 & 0xFFFF : 0;
    }

private:
    static void Record(const std::string& call) {
        Lock lock(D().mutex);
        D().editorCalls.push_back(call);
    }
};
}  // namespace

IfShownWindow::~IfShownWindow() { IfWindowClosed(this); }

void IfWindowOpened(IfShownWindow* window) {
    Lock lock(D().mutex);
    auto& open = D().open;
    // A window reported twice keeps its first place and is rendered once.
    if (std::find(open.begin(), open.end(), window) == open.end()) open.push_back(window);
}

void IfWindowClosed(IfShownWindow* window) {
    Lock lock(D().mutex);
    auto& open = D().open;
    open.erase(std::remove(open.begin(), open.end(), window), open.end());
}

std::string IfRenderShownWindow(const IfShownWindow& window) {
    std::string out = "=== " + IfPlainText(window.ShownTitle()) + " ===\n";
    window.ShownContents(out);
    return out;
}

std::string IfRenderOpenWindows() {
    // Held for the whole rendering, so no other thread can take a window off the list while it is
    // being drawn.
    Lock lock(D().mutex);
    std::string out;
    for (const IfShownWindow* window : D().open) out += IfRenderShownWindow(*window);
    return out;
}

// Matches the title with or without its ampersand marks: "&Watch" is found as "Watch" and as
// "&Watch". Of equal titles the oldest window wins, and out stays as it was when none matches.
bool IfRenderOpenWindow(const std::string& title, std::string& out) {
    Lock lock(D().mutex);
    for (const IfShownWindow* window : D().open)
        if (IfPlainText(window->ShownTitle()) == title || window->ShownTitle() == title) {
            out = IfRenderShownWindow(*window);
            return true;
        }
    return false;
}

std::vector<std::string> IfOpenWindowTitles() {
    Lock lock(D().mutex);
    std::vector<std::string> titles;
    for (const IfShownWindow* window : D().open) titles.push_back(IfPlainText(window->ShownTitle()));
    return titles;
}

// --- commands

IfGlobalCmdTarget::IfGlobalCmdTarget() {
    Lock lock(D().mutex);
    // Targets are asked in the order they were built, so the earlier one wins a command id that
    // two of them answer.
    D().targets.push_back(this);
}

IfGlobalCmdTarget::~IfGlobalCmdTarget() {
    Lock lock(D().mutex);
    auto& t = D().targets;
    t.erase(std::remove(t.begin(), t.end(), this), t.end());
}

// A target counts only when it returns true and also sets ui.answered; otherwise the next one is
// asked.
bool IfQueryCommand(unsigned id, IfCmdUI& ui) {
    ui.m_nID = id;
    std::vector<IfGlobalCmdTarget*> targets;
    {
        Lock lock(D().mutex);
        targets = D().targets;
    }
    for (IfGlobalCmdTarget* target : targets)
        if (target->OnUpdateCommand(ui) && ui.answered) return true;
    return false;
}

void* IfCommandResourceModule(unsigned id) {
    IfCmdUI ui(id);
    std::vector<IfGlobalCmdTarget*> targets;
    {
        Lock lock(D().mutex);
        targets = D().targets;
    }
    for (IfGlobalCmdTarget* target : targets)
        if (target->OnUpdateCommand(ui) && ui.answered) return target->GetResourceModule();
    return nullptr;
}

// The query comes first, so a disabled or unknown command reaches no OnCommand. The target that
// runs it need not be the one that answered: the first whose OnCommand returns true ends the
// search.
bool IfRunCommand(unsigned id) {
    IfCmdUI ui(id);
    if (!IfQueryCommand(id, ui) || !ui.enabled) return false;
    std::vector<IfGlobalCmdTarget*> targets;
    {
        Lock lock(D().mutex);
        targets = D().targets;
    }
    for (IfGlobalCmdTarget* target : targets)
        if (target->OnCommand(id)) return true;
    return false;
}

// Writes only the items that are answered and enabled, so a checked "&Stop" becomes "    [x] Stop"
// and a disabled one leaves no line.
void IfRenderMenu(const std::string& title, const std::vector<IfMenuItem>& items, std::string& out, void* window,
                  IfLocalUpdate local) {
    out += "  menu " + IfPlainText(title) + ":\n";
    for (const IfMenuItem& item : items) {
        if (item.id == 0) continue;
        IfCmdUI ui(item.id);
        // The window's own update function goes first; the global targets are asked only when it
        // is missing or gives no answer.
        const bool answered = (local && local(window, ui) && ui.answered) || IfQueryCommand(item.id, ui);
        if (!answered || !ui.enabled) continue;
        out += std::string("    ") + (ui.checked ? "[x] " : "") + IfPlainText(item.text) + "\n";
    }
}

// --- dockable windows

IfDockableFrame::IfDockableFrame(IfPersistentDockWndFactory* factory, IfShownWindow* content)
    : factory_(factory), content_(content) {
    if (!factory) return;
    // The desktop docks a new window where its factory says, else where the
    // factory was registered to put its windows.
    if (!factory->GetPreferedPosition(position_, neighbours_)) {
        position_ = factory->GetPreferedPos();
        // Drops whatever the factory may have filled in before declining, so the fallback position
        // carries no neighbours.
        neighbours_.clear();
    }
    resourceModule_ = factory->GetResourceModule();
}

IfPersistentDockWndFactory::IfPersistentDockWndFactory(const std::string& name, const IfPreferedPos& position)
    : name_(name), position_(position) {
    Lock lock(D().mutex);
    D().factories.push_back(this);
}

IfPersistentDockWndFactory::~IfPersistentDockWndFactory() {
    Lock lock(D().mutex);
    // Has to happen while the factory still exists, because Close calls it to save each content.
    IfDesktop::Instance().CloseWindowsFromFactory(this);
    auto& f = D().factories;
    f.erase(std::remove(f.begin(), f.end(), this), f.end());
}

IfDesktop& IfDesktop::Instance() {
    static IfDesktop desktop;
    return desktop;
}

// Adds a window even when the factory already has one. The content is created and restored before
// the lock is taken, so that module code runs without it. The desktop owns the returned frame,
// whose address stays the same while the vector grows, until the window is closed.
IfDockableFrame* IfDesktop::CreateWnd(IfPersistentDockWndFactory* factory) {
    if (!factory) return nullptr;
    IfShownWindow* content = factory->CreateContent();
    if (!content) return nullptr;
    factory->RestoreContent(content, &IfLayoutContent(factory->GetName()));
    Lock lock(D().mutex);
    D().frames.push_back(std::make_unique<IfDockableFrame>(factory, content));
    D().layout.insert(factory->GetName());
    IfWindowOpened(content);
    return D().frames.back().get();
}

// Collects first and creates afterwards, since CreateContent is module code that could register or
// remove factories during the walk. Factories with a window are skipped, so a second call opens
// nothing more for them.
void IfDesktop::ReapplyDesktop() {
    std::vector<IfPersistentDockWndFactory*> reopen;
    {
        Lock lock(D().mutex);
        for (IfPersistentDockWndFactory* factory : D().factories)
            if (D().layout.count(factory->GetName()) && !FactoryHasVisibleWindows(factory)) reopen.push_back(factory);
    }
    for (IfPersistentDockWndFactory* factory : reopen) CreateWnd(factory);
}

bool IfDesktop::FactoryHasVisibleWindows(IfPersistentDockWndFactory* factory) const {
    Lock lock(D().mutex);
    // Slots can be null while CloseWindowsFromFactory is at work and a dying window asks back on
    // the same thread.
    for (const auto& frame : D().frames)
        if (frame && frame->GetFactory() == factory) return true;
    return false;
}

// Closes in place and sweeps afterwards, so the vector does not shift during the loop: [a1, b, a2]
// becomes [null, b, null] and then [b]. The layout keeps the factory's name.
void IfDesktop::CloseWindowsFromFactory(IfPersistentDockWndFactory* factory) {
    Lock lock(D().mutex);
    for (auto& frame : D().frames)
        if (frame && frame->GetFactory() == factory) Close(frame);
    auto& frames = D().frames;
    frames.erase(std::remove(frames.begin(), frames.end(), nullptr), frames.end());
}

IfPersistentDockWndFactory* IfDesktop::FindFactory(const std::string& name) const {
    Lock lock(D().mutex);
    for (IfPersistentDockWndFactory* factory : D().factories)
        if (factory->GetName() == name) return factory;
    return nullptr;
}

// With activate, the first window the factory already has is returned; without it, or when there
// is none, a new one is made.
IfDockableFrame* IfDesktop::CreateWnd(const std::string& factoryName, bool activate) {
    IfPersistentDockWndFactory* factory = FindFactory(factoryName);
    if (!factory) return nullptr;
    if (activate) {
        Lock lock(D().mutex);
        for (const auto& frame : D().frames)
            if (frame && frame->GetFactory() == factory) return frame.get();
    }
    return CreateWnd(factory);
}

bool IfDesktop::FactoryHasVisibleWindows(const std::string& factoryName) const {
    IfPersistentDockWndFactory* factory = FindFactory(factoryName);
    return factory && FactoryHasVisibleWindows(factory);
}

// Headless, closing always destroys; the layout keeps the windows for the
// next start.
void IfDesktop::CloseWindowsFromFactory(const std::string& factoryName, bool destroy) {
    (void)destroy;
    if (IfPersistentDockWndFactory* factory = FindFactory(factoryName)) CloseWindowsFromFactory(factory);
}

bool IfUserOpensWindow(const std::string& factoryName) {
    return IfDesktop::Instance().CreateWnd(factoryName, true) != nullptr;
}

std::vector<std::string> IfDockWindowFactoryNames() {
    Lock lock(D().mutex);
    std::vector<std::string> names;
    for (const IfPersistentDockWndFactory* factory : D().factories) names.push_back(factory->GetName());
    return names;
}

// Unlike a module closing its own windows, this also takes the name out of the layout, so
// ReapplyDesktop does not bring them back. An unknown factory name changes nothing.
void IfUserClosesWindows(const std::string& factoryName) {
    IfDesktop& desktop = IfDesktop::Instance();
    IfPersistentDockWndFactory* factory = desktop.FindFactory(factoryName);
    if (!factory) return;
    desktop.CloseWindowsFromFactory(factory);
    Lock lock(D().mutex);
    D().layout.erase(factoryName);
}

void IfCloseAllDockWindows() {
    Lock lock(D().mutex);
    for (auto& frame : D().frames)
        if (frame) Close(frame);
    D().frames.clear();
    D().layout.clear();
}

// --- fonts

const IfFont* IfFontDb::GetFont(const std::string& name) {
    // Static, so the returned pointers stay valid after the lock is gone. Callers must expect
    // null, for an unknown name or while fonts are switched off.
    static const IfFont proportional{"Segoe UI", 9};
    static const IfFont fixed{"Consolas", 10};
    Lock lock(D().mutex);
    if (!D().fonts) return nullptr;
    if (name == "DefaultProportional") return &proportional;
    if (name == "DefaultFixed") return &fixed;
    return nullptr;
}

IfFontDbEvent::Handler::Handler() {
    Lock lock(D().mutex);
    D().fontHandlers.push_back(this);
}

IfFontDbEvent::Handler::~Handler() {
    Lock lock(D().mutex);
    auto& h = D().fontHandlers;
    h.erase(std::remove(h.begin(), h.end(), this), h.end());
}

// Handlers are not told of this; they hear only of IfNotifyFontChanged.
void IfSetFontsAvailable(bool available) {
    Lock lock(D().mutex);
    D().fonts = available;
}

void IfNotifyFontChanged(const std::string& name) {
    std::vector<IfFontDbEvent::Handler*> handlers;
    {
        Lock lock(D().mutex);
        handlers = D().fontHandlers;
    }
    for (IfFontDbEvent::Handler* handler : handlers) handler->OnFontChanged(name);
}

// --- position history and session storage

IfPositionHistoryDB& IfPositionHistoryDB::Instance() {
    static IfPositionHistoryDB db;
    return db;
}

std::vector<IfPosition> IfPositionHistoryDB::GetHistory() const {
    Lock lock(D().mutex);
    return D().history;
}

IfPositionHistory* IfPositionHistoryDB::GetHistory(const std::string& name) {
    // The IDE keeps one history, its text editor's.
    static EditorHistory editor("TevraTextEditor");
    return name == "TevraTextEditor" ? &editor : nullptr;
}

void IfPositionHistoryDB::Add(const IfPosition& position) {
    Lock lock(D().mutex);
    // Newest first: adding A and then B gives [B, A].
    D().history.insert(D().history.begin(), position);
}

bool IfSessionStorage::Load(const std::string& section, const std::string& key, std::string& value) {
    return IfPersistentStorage::GetSessionOptionStorage()->Load(section, key, value);
}

void IfSessionStorage::Store(const std::string& section, const std::string& key, const std::string& value) {
    IfPersistentStorage::GetSessionOptionStorage()->Store(section, key, value);
}

// --- text editor

void IfInstallTextEditor() {
    // Never destroyed, as the desktop: plug-ins may let go of it at unload.
    static auto* editor = new TextEditor;
    IfComponentRegistry::Register("TextEditor", editor);
}

IfEditorMenuItem* IfAllocEditorMenuItems(size_t count) {
    auto* items = new IfEditorMenuItem[count];
    // Fields a plug-in does not set hold this pattern, not zeros. It overwrites whole objects, so
    // IfEditorMenuItem must stay plain data; a std::string member would be destroyed by it.
    std::memset(static_cast<void*>(items), 0xCD, count * sizeof(IfEditorMenuItem));
    return items;
}

void IfFreeEditorMenuItems(IfEditorMenuItem* items) { delete[] items; }

// Drops the caller's reference at once; the one in the list keeps the view open.
void IfUserOpensEditorView(const std::string& file) { OpenView(file)->Release(); }

bool IfUserClosesEditorView(const std::string& file) { return CloseView(file); }

bool IfUserPlacesEditorCaret(const std::string& file, int line, int column) {
    Document* document = FindView(file);
    if (!document) return false;
    // Stored before the plug-ins are told, so one that asks GetCaretPosition in its callback gets
    // the new place. The reference from FindView keeps the document alive meanwhile.
    document->PlaceCaret(line, column);
    for (IfEditorViewPlugIn* plugin : document->Plugins()) plugin->OnCaretMoved(line, column);
    document->Release();
    return true;
}

// Gathers the items in the order the plug-ins registered. Each array is copied and then freed here
// with delete[], so a plug-in must get it from IfAllocEditorMenuItems and must not keep it.
std::vector<IfEditorMenuItem> IfUserOpensEditorContextMenu(const std::string& file, const std::string& word) {
    std::vector<IfEditorMenuItem> out;
    Document* document = FindView(file);
    if (!document) return out;
    for (IfEditorViewPlugIn* plugin : document->Plugins()) {
        uint16_t count = 0;
        IfEditorMenuItem* items = nullptr;
        if (plugin->GetContextMenuItems(word.c_str(), &count, &items) && items)
            out.insert(out.end(), items, items + count);
        // Runs even when the plug-in answered false, so an array it had already set does not leak;
        // null is fine for delete[].
        IfFreeEditorMenuItems(items);
    }
    document->Release();
    return out;
}

std::vector<std::string> IfOpenEditorViews() {
    Lock lock(D().mutex);
    std::vector<std::string> files;
    for (const Document* document : D().views) files.push_back(document->File());
    return files;
}

std::vector<std::string> IfTakeTextEditorCalls() {
    Lock lock(D().mutex);
    std::vector<std::string> out;
    // The swap empties the log, so the next call gives only what was recorded since.
    out.swap(D().editorCalls);
    return out;
}

// The order matters: closing a window saves its content, so the saved contents are forgotten after
// that. Views close while the plug-ins are still registered, so they hear of it, and the log is
// emptied later to drop what they caused. Targets, factories and font handlers stay, since they
// belong to living objects.
void IfResetDesktop() {
    IfCloseAllDockWindows();
    IfForgetLayoutContents();
    // Walks a copy of the names, because CloseView removes entries from the list itself.
    for (const std::string& file : IfOpenEditorViews()) CloseView(file);
    Lock lock(D().mutex);
    D().editorPlugins.clear();
    D().fonts = true;
    D().history.clear();
    IfClearSessionOptionStorage();
    D().editorCalls.clear();
    D().openFails = false;
}

void IfSetTextEditorOpenFails(bool fails) {
    Lock lock(D().mutex);
    D().openFails = fails;
}

std::string IfPlainText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Skips the mark and takes the next character as it is: "&File" gives "File" and "R&&D"
        // gives "R&D". An ampersand at the very end has nothing to mark and stays.
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}
