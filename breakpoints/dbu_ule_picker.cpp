/*
 * Lets the user state a code location in one of three forms, an expression, an absolute address in
 * a zone or a position in a source file, and returns it as text. OnInitDialog takes the initial
 * text apart to choose the form and fill its fields; the radio buttons then only show and hide
 * controls. On OK, DoDataExchange reads the fields, and Validate either sets result_ or refuses
 * through an exception, which keeps the dialog open. A second, separate dialog picks a task and
 * whether the choice is task-specific.
 */
#include "breakpoints/dbu_ule_picker.h"

#include <cctype>
#include <filesystem>
#include <vector>

#include "breakpoints/bf_user_break_category.h"
#include "driver/core/dbu_number_text.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_tasks.h"
#include "kernel_client/dk_ule.h"
#include "kernel_client/dk_value.h"
#include "kernel_client/dk_zones.h"
#include "platform/ide/corvane_dialogs.h"

namespace {
enum : int {
    kInvalidExpression = 25621,
    kInvalidAddress = 25622,
    kNoSuchFile = 25623,
    kRowColumn = 25624,
    kSelectFile = 25625,
    kSourceFilter = 25626,
};

// The index is the value of form_, which DDX_Radio also uses as the button index, so these rows,
// the form constants and the radio buttons must keep one order. Only 0 to 2 is valid.
const std::vector<int>& FormControls(int form) {
    static const std::vector<int> controls[3] = {
        {DbuUlePicker::kExpressionLabel, DbuUlePicker::kExpressionEdit},
        {DbuUlePicker::kAddressLabel, DbuUlePicker::kAddressEdit, DbuUlePicker::kZoneLabel, DbuUlePicker::kZoneList},
        {DbuUlePicker::kFileLabel, DbuUlePicker::kFileEdit, DbuUlePicker::kBrowseButton, DbuUlePicker::kRowLabel,
         DbuUlePicker::kRowEdit, DbuUlePicker::kColumnLabel, DbuUlePicker::kColumnEdit},
    };
    return controls[form];
}

std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::string();
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}
}  // namespace

bool DbuParseAddressText(const std::string& text, uint32_t& out) {
    // The bases of "%i": "0x" hexadecimal, a leading 0 octal, else decimal.
    const std::string t = Trim(text);
    // "0x10" goes to the parser whole with base 16, "010" loses its first digit and becomes 8 in
    // base 8, and "10" is decimal. A lone "0" is too short for octal and stays decimal.
    const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    const bool octal = !hex && t.size() > 1 && t[0] == '0';
    uint64_t value = 0;
    if (!DbuParseNumber(octal ? t.substr(1) : t, hex ? 16 : octal ? 8 : 10, 0xFFFFFFFF, value)) return false;
    // The limit passed above makes the cast lossless; on failure out is not touched.
    out = static_cast<uint32_t>(value);
    return true;
}

DbuUlePicker::DbuUlePicker(const std::string& initialText, CWnd*) : CDialog(IDD, nullptr), initial_(initialText) {}

BOOL DbuUlePicker::OnInitDialog() {
    // Must come first: its data exchange attaches zones_ to the list that is filled next.
    CDialog::OnInitDialog();
    std::vector<DkZone> zones;
    DkGetZoneIds(zones);
    // Inserted at the end to keep the order of the ids, which AddString would not do in a sorted
    // list.
    for (const DkZone& zone : zones)
        if (DkZoneIsListed(zone)) zones_.InsertString(zones_.GetCount(), DkGetZoneName(zone));

    const DkUle ule = DkMakeUle(initial_, false, 1, nullptr);
    form_ = kSourceForm;
    if (ule.GetHandle()) {
        switch (ule.GetKind()) {
            case kDkExpressionUle:
                form_ = kExpressionForm;
                expression_ = initial_;
                break;
            case kDkAbsoluteUle: {
                form_ = kAbsoluteForm;
                const std::vector<DkLocation> at = ule.GetLocations(1);
                if (!at.empty()) {
                    char text[16];
                    // Written with "0x" so that DbuParseAddressText takes it as hexadecimal again.
                    // At most 10 characters and the terminator, which fits the buffer.
                    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(at[0].GetAddress() & 0xFFFFFFFFu));
                    address_ = text;
                    // The entry of exactly that name before one that merely begins with it.
                    const std::string name = DkGetZoneName(at[0].GetZone());
                    int chosen = -1;
                    for (int i = 0; i < zones_.GetCount() && chosen < 0; ++i)
                        if (zones_.GetLBText(i) == name) chosen = i;
                    // Runs only if no entry matched exactly: for "Data" in a list of "Data2" and
                    // "Data", the first loop has already chosen index 1.
                    for (int i = 0; i < zones_.GetCount() && chosen < 0; ++i)
                        if (!name.empty() && zones_.GetLBText(i).compare(0, name.size(), name) == 0) chosen = i;
                    if (chosen >= 0) zones_.SetCurSel(chosen);
                }
                break;
            }
            default: {
                const DkSourceUle source = ule.ToSourceUle();
                if (source.GetHandle()) {
                    const DkSourcePosition position = source.GetPosition();
                    file_ = position.GetFile();
                    row_ = static_cast<int>(position.GetLine());
                    column_ = static_cast<int>(position.GetColumn());
                }
                break;
            }
        }
    }
    // With no zone chosen the first entry is taken. An empty list stays without a selection, and
    // Validate then uses the default zone.
    if (zones_.GetCurSel() < 0) zones_.SetCurSel(0);
    // The exchange in the base call ran before the members were filled, so they are sent to the
    // controls again.
    UpdateData(FALSE);
    ShowForm(form_);
    return TRUE;
}

// Changes visibility only; form_ gets the clicked button's value at the next exchange, not here.
void DbuUlePicker::ShowForm(int form) {
    for (int f = 0; f < 3; ++f)
        for (int id : FormControls(f)) GetDlgItem(id)->ShowWindow(f == form ? SW_SHOW : SW_HIDE);
}

void DbuUlePicker::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kZoneList, zones_);
    DDX_Radio(dx, kExpressionRadio, form_);
    DDX_Text(dx, kExpressionEdit, expression_);
    DDX_Text(dx, kAddressEdit, address_);
    DDX_Text(dx, kFileEdit, file_);
    DDX_Text(dx, kRowEdit, row_);
    DDX_Text(dx, kColumnEdit, column_);
    if (dx->m_bSaveAndValidate) Validate(dx);
}

// Fail throws, so this does not return, and Validate can go on after each call as if the check had
// passed. PrepareEditCtrl must come before it, as it names the field that gets the focus.
void DbuUlePicker::Refuse(CDataExchange* dx, int textId, int control) {
    AfxMessageBox(LoadStr(textId), MB_ICONEXCLAMATION);
    dx->PrepareEditCtrl(control);
    dx->Fail();
}

bool DbuUlePicker::Validate(CDataExchange* dx) {
    switch (form_) {
        case kExpressionForm: {
            const std::string trimmed = Trim(expression_);
            DkExpression compiled;
            if (trimmed.empty() || compiled.Compile(trimmed, true, nullptr) != 0)
                Refuse(dx, kInvalidExpression, kExpressionEdit);
            result_ = trimmed;
            return true;
        }
        case kAbsoluteForm: {
            int zoneId = DkDefaultZoneId();
            const int selected = zones_.GetCurSel();
            if (selected >= 0) DkFindZoneByName(zones_.GetLBText(selected), zoneId);
            uint32_t address = 0;
            if (!DbuParseAddressText(address_, address) || !DkLocation(zoneId, address).IsValid())
                Refuse(dx, kInvalidAddress, kAddressEdit);
            result_ = DkAbsoluteUle(DkLocation(zoneId, address), 1).GetText();
            return true;
        }
        default: {
            // Browsing leaves "$PROJ_DIR$" and the like in the field; neither
            // the file system nor the kernel knows them.
            const std::string file = DbuExpandKnownArgVars(file_);
            // The overload with an error code does not throw; a path that cannot be examined
            // counts as missing.
            std::error_code error;
            if (file.empty() || !std::filesystem::exists(file, error)) Refuse(dx, kNoSuchFile, kFileEdit);
            // Rows and columns count from 1, so 0 is refused as well as a negative number.
            if (row_ <= 0) Refuse(dx, kRowColumn, kRowEdit);
            if (column_ <= 0) Refuse(dx, kRowColumn, kColumnEdit);
            result_ = DkSourceUle(DkSourcePosition(file, static_cast<uint32_t>(row_), static_cast<uint32_t>(column_)))
                          .GetText();
            return true;
        }
    }
}

BOOL DbuUlePicker::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED) {
        switch (static_cast<int>(LOWORD(wParam))) {
            case kExpressionRadio:
                ShowForm(kExpressionForm);
                return TRUE;
            case kAbsoluteRadio:
                ShowForm(kAbsoluteForm);
                return TRUE;
            case kSourceRadio:
                ShowForm(kSourceForm);
                return TRUE;
            case kBrowseButton:
                Browse();
                return TRUE;
            default:
                break;
        }
    }
    // Everything else, OK and Cancel included, is left to the base.
    return CDialog::OnCommand(wParam, lParam);
}

void DbuUlePicker::Browse() {
    IfFileDialog dialog(true, std::string(), GetDlgItemText(kFileEdit), OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                        LoadStr(kSourceFilter), nullptr, LoadStr(kSelectFile));
    // Only the control changes; file_ follows at the next exchange.
    if (dialog.DoModal() == IDOK) SetDlgItemText(kFileEdit, dialog.GetCollapsedPath());
}

LRESULT DbuUlePicker::OnCommandHelp(WPARAM, LPARAM) {
    IfHelpLauncher::Instance().ContextHelpLookup("DBU_DLG_ULE");
    return TRUE;
}

bool DbuPickLocation(std::string& text) {
    DbuUlePicker picker(text, nullptr);
    if (picker.DoModal() != IDOK) return false;
    text = picker.GetResultText();
    return true;
}

// --- task dialog

CDbuTaskSpecificDlg::CDbuTaskSpecificDlg() : CDialog("IDD_BPU_TS_BP_DLG", nullptr) {}

void CDbuTaskSpecificDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kTaskList, tasks_);
}

BOOL CDbuTaskSpecificDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    std::vector<int> ids;
    if (DkGetTaskList(ids) == 0) {
        for (int id : ids) {
            // AddString returns where the entry landed, so each name gets its own id even if the
            // list sorts.
            const int index = tasks_.AddString(DkGetTaskName(id));
            tasks_.SetItemData(index, static_cast<DWORD_PTR>(id));
        }
    }
    // The first task stays selected when m_taskId is not in the list.
    tasks_.SetCurSel(0);
    if (m_taskSpecific && tasks_.GetCount() > 0) {
        for (int i = 0; i < tasks_.GetCount(); ++i)
            if (static_cast<int>(tasks_.GetItemData(i)) == m_taskId) {
                tasks_.SetCurSel(i);
                break;
            }
    }
    CheckDlgButton(kTaskCheck, m_taskSpecific ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

// Reads the controls itself and ends the dialog without the base OnOK, so no data exchange runs
// here. The id is stored even with the box unticked; m_taskSpecific tells whether it counts.
void CDbuTaskSpecificDlg::OnOK() {
    m_taskSpecific = static_cast<int>(IsDlgButtonChecked(kTaskCheck));
    m_taskId = static_cast<int>(tasks_.GetItemData(tasks_.GetCurSel()));
    EndDialog(IDOK);
}

LRESULT CDbuTaskSpecificDlg::OnCommandHelp(WPARAM, LPARAM) {
    IfHelpLauncher::Instance().ContextHelpLookup("DBU_DLG_BP_TASK");
    return TRUE;
}
