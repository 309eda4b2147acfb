// What a person does at the IDE's desktop once the driver's GUI module runs:
// looks at its windows, chooses from the menus the driver adds and from a
// window's context menu, and reads what these open. Only with --gui: the
// desktop is the framework substitute's, headless, rendered as text.
#pragma once

#include <string>

namespace vhost {

// The open window or dialog titled so, as text: a "=== Title ===" line, its
// rows or controls and its menus; a list window also with the context menu
// a right-click on it shows now. A dockable window that is not open but
// that a factory of that name makes is opened first, as from the View menu.
// False when there is none.
bool ShowWindow(const std::string& title, std::string& out);
// "open: A, B; can be opened: C" ("none" for an empty list).
std::string WindowsOnOffer();

// The items of the menus the driver put into the menu bar, each with its
// state: "Silabs Emulator > Breakpoint Usage... (enabled), ...".
std::string MenuItemsOnOffer();

// What an action showed: dialogs and windows it opened, and where the
// editor went, as text; or why it could not be done.
struct DesktopOutcome {
    std::string shown;
    std::string error;  // empty when done
};

// --menu TEXT: the item is chosen; each dialog it opens is printed as the
// person saw it (and then cancelled), each window it opens as ShowWindow.
DesktopOutcome ChooseMenuItem(const std::string& text);

// --right-click WINDOW:ROW:ITEM: a click selects the row (from 1), the
// context menu opens on it and ITEM is chosen, as the person reads it.
DesktopOutcome ChooseFromContextMenu(const std::string& window, unsigned row, const std::string& item);

// The IDE's text editor, so that Go to Source has one to show the source in.
void InstallTextEditor();

}  // namespace vhost
