/*
 * Carries out a person's desktop actions for the host and returns as text what they would see.
 * Opening a window, choosing a menu item and right-clicking a list row each drive the simulated
 * desktop, then collect the dialogs, windows and editor position that result. An action notes the
 * open windows first and runs its command under a dialog script, and Opened compares the windows
 * afterwards. Requests that cannot be met come back as an error, in most cases listing what is on
 * offer.
 */
#include "host/desktop_actions.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "platform/ide/corvane_desktop.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/mfc/mfc.h"
#include "platform/mfc/mfc_test_controls.h"

namespace vhost {

namespace {

std::string Joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
    return out.empty() ? "none" : out;
}

// The list of a dockable window of that factory that is open now; null
// when none is open or its view is not a list.
CListCtrl* OpenList(const std::string& factory) {
    // Visibility is tested first, so CreateWnd is asked only for a factory that already has a
    // window showing and a mere lookup does not open one.
    IfDesktop& desktop = IfDesktop::Instance();
    if (!desktop.FactoryHasVisibleWindows(factory)) return nullptr;
    IfDockableFrame* frame = desktop.CreateWnd(factory, true);
    auto* content = frame ? dynamic_cast<CFrameWnd*>(frame->GetContent()) : nullptr;
    return content ? dynamic_cast<CListCtrl*>(content->GetActiveView()) : nullptr;
}

// One item of a context menu as it was shown.
struct ShownItem {
    std::string text;
    bool enabled = true;
    bool popup = false;
    bool separator = false;
};

// The context menu a right-click on the list shows with its selection as it
// stands: its items, and its lines as the menu rendered them. Nothing is chosen.
std::vector<ShownItem> OpenContextMenu(CListCtrl& list, std::vector<std::string>& lines) {
    // Reset first, so that the front menu taken below belongs to this right-click and not to an
    // earlier one.
    AfxResetPopupMenus();
    AfxUserContextMenu(list, -1, -1);
    const std::vector<std::string> menus = AfxTakePopupMenus();
    std::vector<ShownItem> items;
    lines.clear();
    if (menus.empty()) return items;
    std::istringstream in(menus.front());
    std::string line;
    std::getline(in, line);  // "popup at X,Y:"
    static const std::string kDisabled = "  (disabled)";
    while (std::getline(in, line)) {
        lines.push_back(line);
        ShownItem item;
        // A line of blanks only makes find_first_not_of return npos; the min turns that into an
        // empty text, where substr alone would throw.
        item.text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
        if (item.text == "----") {
            item.separator = true;
        } else if (item.text.size() > 2 && item.text.compare(item.text.size() - 2, 2, " >") == 0) {
            item.popup = true;
            item.text.resize(item.text.size() - 2);
        } else if (item.text.size() > kDisabled.size() &&
                   item.text.compare(item.text.size() - kDisabled.size(), kDisabled.size(), kDisabled) == 0) {
            item.enabled = false;
            item.text.resize(item.text.size() - kDisabled.size());
        }
        items.push_back(item);
    }
    return items;
}

std::string ContextMenuText(CListCtrl& list) {
    std::vector<std::string> lines;
    OpenContextMenu(list, lines);
    if (lines.empty()) return std::string();
    std::string out = "  context menu:\n";
    for (const std::string& line : lines) out += "  " + line + "\n";
    return out;
}

// "Text (enabled), Text (disabled)", as a person reads the items.
std::string ItemStates(const std::vector<ShownItem>& items) {
    std::vector<std::string> named;
    for (const ShownItem& item : items)
        if (!item.separator && !item.popup) named.push_back(item.text + (item.enabled ? " (enabled)" : " (disabled)"));
    return Joined(named, ", ");
}

// Where Go to Source put the editor's caret, as the editor shows it.
std::string EditorText(const std::vector<std::string>& calls) {
    std::string out;
    static const std::string kCaret = "SetCaret ";
    for (const std::string& call : calls) {
        if (call.rfind(kCaret, 0) != 0) continue;
        const size_t line = call.rfind(" line ");
        const size_t column = call.rfind(" column ");
        if (line == std::string::npos || column == std::string::npos || column < line) continue;
        out = "=== Editor ===\n  " + call.substr(kCaret.size(), line - kCaret.size()) + ":" +
              call.substr(line + 6, column - line - 6) + "\n";
    }
    return out;
}

// The dialogs the action opened, as the person saw them, and then the
// windows it opened.
std::string Opened(const std::vector<std::string>& titlesBefore) {
    std::string out;
    for (const std::string& shot : IfTakeDialogSnapshots()) out += shot;
    // Each old title cancels one open window, so duplicates are counted: with one "Watch" before
    // and two now, the second is reported as new.
    std::vector<std::string> before = titlesBefore;
    for (const std::string& title : IfOpenWindowTitles()) {
        auto it = std::find(before.begin(), before.end(), title);
        if (it != before.end()) {
            before.erase(it);
            continue;
        }
        std::string text;
        if (ShowWindow(title, text)) out += text;
    }
    return out;
}

}  // namespace

// Renders the window as it stands and opens it only if that fails, then tries once more. False
// means it could be neither rendered nor opened. The title also serves as the factory name when
// looking for a list, whose context menu is then added.
bool ShowWindow(const std::string& title, std::string& out) {
    out.clear();
    if (!IfRenderOpenWindow(title, out)) {
        if (!IfUserOpensWindow(title) || !IfRenderOpenWindow(title, out)) return false;
    }
    if (CListCtrl* list = OpenList(title)) out += ContextMenuText(*list);
    return true;
}

std::string WindowsOnOffer() {
    const std::vector<std::string> open = IfOpenWindowTitles();
    std::vector<std::string> closed;
    for (const std::string& name : IfDockWindowFactoryNames())
        if (!IfDesktop::Instance().FactoryHasVisibleWindows(name)) closed.push_back(name);
    return "open: " + Joined(open, ", ") + "; can be opened: " + Joined(closed, ", ");
}

std::string MenuItemsOnOffer() {
    std::vector<std::string> items;
    for (const AfxMenuPartItem& item : AfxMenuPartItems()) {
        IfCmdUI ui(item.id);
        // An item whose command nobody answers counts as disabled, the same test ChooseMenuItem
        // applies before running one.
        const bool enabled = IfQueryCommand(item.id, ui) && ui.enabled;
        items.push_back(item.path + (enabled ? " (enabled)" : " (disabled)"));
    }
    return Joined(items, ", ");
}

DesktopOutcome ChooseMenuItem(const std::string& text) {
    DesktopOutcome outcome;
    unsigned id = 0;
    if (!AfxFindMenuPartCommand(text, id)) {
        outcome.error = "the driver's menus have no item " + text + "; they have: " + MenuItemsOnOffer();
        return outcome;
    }
    IfCmdUI ui(id);
    if (!IfQueryCommand(id, ui) || !ui.enabled) {
        outcome.error = "the menu item " + text + " is disabled";
        return outcome;
    }
    // Both steps must precede the command: the titles are the baseline for Opened, and the script
    // has to be waiting when a dialog comes up. It is reset at the end so that it does not carry
    // over into the next action.
    const std::vector<std::string> before = IfOpenWindowTitles();
    IfScriptAnyDialog({IfDialogAction::Snapshot()});
    IfRunCommand(id);
    outcome.shown = Opened(before);
    IfResetScriptedDialogs();
    return outcome;
}

DesktopOutcome ChooseFromContextMenu(const std::string& window, unsigned row, const std::string& item) {
    DesktopOutcome outcome;
    // Opened first if need be, as from the View menu.
    if (!IfDesktop::Instance().FactoryHasVisibleWindows(window)) IfUserOpensWindow(window);
    CListCtrl* list = OpenList(window);
    if (!list) {
        outcome.error = "--right-click: no list window " + window + " is open or can be opened (" + WindowsOnOffer() + ")";
        return outcome;
    }
    const int rows = list->GetItemCount();
    // Rows count from 1 as a person counts them: with 3 rows, 1 to 3 pass and 3 becomes index 2
    // below, while 0 is refused.
    if (row < 1 || static_cast<int>(row) > rows) {
        outcome.error = "--right-click: the window " + window + " has no row " + std::to_string(row) + " (it has " +
                        std::to_string(rows) + ")";
        return outcome;
    }
    // The click comes first because the context menu opens for the list's current selection. The
    // menu is then shown once just to check the item, and a second time to choose it.
    AfxUserClickItem(*list, static_cast<int>(row) - 1);
    std::vector<std::string> lines;
    const std::vector<ShownItem> items = OpenContextMenu(*list, lines);
    auto found = std::find_if(items.begin(), items.end(), [&](const ShownItem& shown) {
        // The item may be given as the menu shows it or in a form that IfPlainText turns into
        // that; separators and submenu headings never match.
        return !shown.separator && !shown.popup && (shown.text == item || shown.text == IfPlainText(item));
    });
    const std::string where = "the context menu of " + window + " row " + std::to_string(row);
    if (found == items.end()) {
        outcome.error = "--right-click: " + where + " has no item " + item + "; it has: " + ItemStates(items);
        return outcome;
    }
    if (!found->enabled) {
        outcome.error = "--right-click: " + where + " has " + item + " disabled; it has: " + ItemStates(items);
        return outcome;
    }
    const std::vector<std::string> before = IfOpenWindowTitles();
    // The result is dropped on purpose: editor calls recorded earlier must not be reported as the
    // outcome of this choice.
    IfTakeTextEditorCalls();
    IfScriptAnyDialog({IfDialogAction::Snapshot()});
    // Set before the menu opens again, and with the text the menu itself showed, since the
    // caller's spelling may differ from it.
    AfxScriptPopupChoice(found->text);
    AfxUserContextMenu(*list, -1, -1);
    AfxResetPopupMenus();
    outcome.shown = Opened(before) + EditorText(IfTakeTextEditorCalls());
    IfResetScriptedDialogs();
    return outcome;
}

void InstallTextEditor() { IfInstallTextEditor(); }

}  // namespace vhost
