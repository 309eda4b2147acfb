// The module's dialog templates: controls by id, in tab order, with their
// kind and text. Plain data; the MFC substitute makes dialogs from them.
#pragma once

#include <string>
#include <vector>

enum DlgItemKind : int {
    kDlgStatic,
    kDlgEdit,
    kDlgButton,
    kDlgCheck,
    kDlgRadio,
    kDlgGroupBox,
    kDlgComboList,  // drop-down list
    kDlgListBox,
    kDlgListView,
    kDlgTreeView,
    kDlgCombo,     // drop-down list with an edit field
    kDlgProgress,  // progress bar ("msctls_progress32")
};

struct DlgItemResource {
    int id;
    DlgItemKind kind;
    std::string text;
    bool group = false;  // starts a group (radio buttons)
};

struct DlgResource {
    std::string key;  // the number as text ("5120") or the name ("IDD_...")
    std::string caption;
    std::vector<DlgItemResource> items;
    int width = 0, height = 0;  // the template's size in dialog units; 0: none given
};

// Null when the module has no such template.
const DlgResource* FindDlgResource(const std::string& key);
