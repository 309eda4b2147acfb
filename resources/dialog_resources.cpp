/*
 * Keeps the dialog templates as one constant table in memory and finds them by key, handing out
 * pointers into the table rather than copies.
 */
#include "dialog_resources.h"

namespace {
// Built once, on the first call, and never changed afterwards, so pointers to its entries stay
// valid until the program's statics are destroyed.
const std::vector<DlgResource>& Table() {
    static const std::vector<DlgResource> table = {
        {"5120",
         "Enter Location",
         {
             {11532, kDlgGroupBox, "Type"},
             {11533, kDlgRadio, "&Expression", true},
             {11535, kDlgRadio, "&Absolute address"},
             {11537, kDlgRadio, "&Source location"},
             {11538, kDlgStatic, "E&xpression:", true},
             {11539, kDlgEdit, ""},
             {11540, kDlgStatic, "A&ddress:"},
             {11541, kDlgEdit, ""},
             {11542, kDlgStatic, "&Zone:"},
             {11543, kDlgComboList, ""},
             {11544, kDlgStatic, "&File:"},
             {11551, kDlgEdit, ""},
             {11546, kDlgButton, "&..."},
             {11547, kDlgStatic, "&Row:"},
             {11548, kDlgEdit, ""},
             {11549, kDlgStatic, "&Column:"},
             {11550, kDlgEdit, ""},
             {1, kDlgButton, "OK"},
             {2, kDlgButton, "Cancel"},
         }},
        {"IDD_BPU_TS_BP_DLG",
         "Task specific",
         {
             {11525, kDlgCheck, "&Break only if selected task is active "},
             {11524, kDlgComboList, ""},
             {1, kDlgButton, "OK"},
             {2, kDlgButton, "Cancel"},
         }},
        {"IDD_BPU_CODE_BP",
         "Code",
         {
             {11519, kDlgStatic, "&Break at:"},
             {11520, kDlgEdit, ""},
             {11522, kDlgButton, "Edit&..."},
         }},
    };
    return table;
}
}  // namespace

// Compares keys exactly, including case, from the top of the table, so the first of two equal keys
// would win. A numbered template is found by its digits as text: "5120", not the integer. The
// caller must not delete the result.
const DlgResource* FindDlgResource(const std::string& key) {
    for (const DlgResource& resource : Table())
        if (resource.key == key) return &resource;
    return nullptr;
}
