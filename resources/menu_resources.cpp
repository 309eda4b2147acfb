/*
 * Keeps the module's menus as one constant nested table, where a popup is an item holding further
 * items, and finds a menu in it by number. Callers get a pointer into the shared table, not a
 * copy.
 */
#include "resources/menu_resources.h"

namespace {
// Built on the first call and kept until the program ends, so pointers into it stay good and no
// start-up order matters.
const std::vector<MenuResource>& Table() {
    static const std::vector<MenuResource> table = {
        {5123,
         "Breakpoint context menu",
         {
             {0,
              "Breakpoint context menu",
              {
                  {37377, "Go to Source", {}},
                  {0, "", {}},
                  {37378, "Edit...", {}},
                  {0, "", {}},
                  {37379, "Delete", {}},
                  {37383, "[Enable/Disable]", {}},
                  {37380, "Enable All", {}},
                  {37381, "Disable All", {}},
                  {0, "", {}},
                  {0, "New Breakpoint", {{37382, "(empty)", {}}}},
              }},
         }},
        {5124, "Breakpoints window", {{37406, "Break&points", {}}}},
        {5130, "Find in Trace results", {{37424, "Find in Trace", {}}}},
        {28164, "Driver menu", {{0, "Silabs E&mulator", {{56837, "&Breakpoint Usage...", {}}}}}},
    };
    return table;
}
}  // namespace

const MenuResource* FindMenuResource(unsigned id) {
    for (const MenuResource& resource : Table())
        if (resource.id == id) return &resource;
    return nullptr;
}
