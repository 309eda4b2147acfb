/*
 * Keeps the process-wide state behind the Afx functions and reads the menus of the live menu
 * parts. Texts come from one table that starts with the framework's own and is reached under a
 * mutex, while the GUI thread, resource handle and wait-cursor depth are atomics. Menu queries
 * walk the shown parts' resources recursively, either listing the commands with their paths or
 * finding one by its text.
 */
#include "platform/mfc/mfc.h"

#include <atomic>
#include <map>

#include "platform/ide/corvane_desktop.h"
#include "platform/ide/corvane_dialogs.h"
#include "platform/ide/corvane_gui.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/mfc/mfc_test_controls.h"
#include "resources/dialog_resources.h"
#include "resources/menu_resources.h"

namespace {
std::mutex g_mutex;

// Texts the framework supplies to every module of the process.
std::map<unsigned, std::string> FrameworkStrings() {
    return {
        {21573,
         "The library %1% cannot be used: %2% (expected %3%, found %4%). Entry point: %5%. Module: %6%"},
        {21574, "its minor version differs"},
        {21575, "its major version differs"},
        {21610, "Version mismatch"},
        {21611, "Library load failed"},
        {21658, "Entry point missing"},
        {21659, "The entry point %1% was not found in %2%."},
        {25096, "The value is not valid here; the cell keeps its old value."},
    };
}

// Returns a reference to the shared table, so callers hold g_mutex for as long as they use it.
std::map<unsigned, std::string>& AppStrings() {
    static std::map<unsigned, std::string> strings = FrameworkStrings();
    return strings;
}

// A default thread id equals that of no running thread, so AfxIsGuiThread answers false until a
// thread is set.
std::atomic<std::thread::id> g_guiThread{std::thread::id()};
// Only its address is used, as a handle that stays the same for the whole process.
int g_mainWindowToken;
}  // namespace

bool AfxLoadStringFromChain(unsigned id, std::string& out) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = AppStrings().find(id);
    if (it == AppStrings().end()) {
        out.clear();
        return false;
    }
    out = it->second;
    return true;
}

void AfxRegisterAppString(unsigned id, const std::string& text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Replaces a text already there, a framework one included, until AfxClearAppStrings.
    AppStrings()[id] = text;
}

void AfxClearAppStrings() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Goes back to the framework texts rather than to an empty table, so id 21573 is still found
    // afterwards.
    AppStrings() = FrameworkStrings();
}

void AfxSetGuiThread() { g_guiThread = std::this_thread::get_id(); }
void AfxClearGuiThread() { g_guiThread = std::thread::id(); }
bool AfxIsGuiThread() { return g_guiThread.load() == std::this_thread::get_id(); }
void* AfxGetMainWndHandle() { return &g_mainWindowToken; }

namespace {
std::atomic<void*> g_resourceHandle{nullptr};
}  // namespace

void AfxSetResourceHandle(void* module) { g_resourceHandle = module; }
void* AfxGetResourceHandle() { return g_resourceHandle.load(); }

namespace {
std::atomic<int> g_waitCursors{0};
}  // namespace

CWaitCursor::CWaitCursor() { ++g_waitCursors; }
CWaitCursor::~CWaitCursor() { --g_waitCursors; }
int AfxWaitCursorDepth() { return g_waitCursors; }

namespace {
// A popup adds its text to the path and is not listed itself: "Reset" inside "Tools" becomes
// "Tools > Reset". An entry with neither a popup nor an id is left out.
void ListIn(const std::vector<MenuItemResource>& items, const std::string& above, std::vector<AfxMenuPartItem>& out) {
    for (const MenuItemResource& item : items) {
        if (!item.popup.empty())
            ListIn(item.popup, above + IfPlainText(item.text) + " > ", out);
        else if (item.id != 0)
            out.push_back({above + IfPlainText(item.text), item.id});
    }
}

// Searches depth first and compares an item's own text, without the path that ListIn puts in
// front. The id is written only on a match.
bool FindIn(const std::vector<MenuItemResource>& items, const std::string& text, unsigned& id) {
    for (const MenuItemResource& item : items) {
        if (item.id != 0 && IfPlainText(item.text) == IfPlainText(text)) {
            id = item.id;
            return true;
        }
        // An item without a popup has an empty list here, which ends the recursion with false.
        if (FindIn(item.popup, text, id)) return true;
    }
    return false;
}
}  // namespace

std::vector<AfxMenuPartItem> AfxMenuPartItems() {
    std::vector<AfxMenuPartItem> out;
    for (const IfMenuPartImpl* part : IfLiveMenuParts()) {
        if (!part->IsShown()) continue;
        if (const MenuResource* menu = FindMenuResource(static_cast<unsigned>(part->MenuId())))
            ListIn(menu->items, std::string(), out);
    }
    return out;
}

// When several shown parts have a command of that text, the first part in IfLiveMenuParts order
// wins. Hidden parts are skipped, as in AfxMenuPartItems.
bool AfxFindMenuPartCommand(const std::string& text, unsigned& id) {
    for (const IfMenuPartImpl* part : IfLiveMenuParts()) {
        if (!part->IsShown()) continue;
        const MenuResource* menu = FindMenuResource(static_cast<unsigned>(part->MenuId()));
        if (menu && FindIn(menu->items, text, id)) return true;
    }
    return false;
}
