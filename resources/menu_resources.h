// The module's menus: items by command id, in order, with their popups.
// Plain data; the MFC substitute makes menus from them. A menu's status
// texts are the string table's entries under the command ids.
#pragma once

#include <string>
#include <vector>

struct MenuItemResource {
    unsigned id;  // 0: a separator, or a popup when it has items
    std::string text;
    std::vector<MenuItemResource> popup;
};

struct MenuResource {
    unsigned id;
    std::string name;
    std::vector<MenuItemResource> items;
};

// Null when the module has no such menu.
const MenuResource* FindMenuResource(unsigned id);
