#include "mfc.h"

#include <atomic>
#include <map>

#include "corvane_dialogs.h"
#include "mfc_test_controls.h"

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
        {25096, "Do not show this message again"},
    };
}

std::map<unsigned, std::string>& AppStrings() {
    static std::map<unsigned, std::string> strings = FrameworkStrings();
    return strings;
}

std::atomic<std::thread::id> g_guiThread{std::thread::id()};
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
    AppStrings()[id] = text;
}

void AfxClearAppStrings() {
    std::lock_guard<std::mutex> lock(g_mutex);
    AppStrings() = FrameworkStrings();
}

void AfxSetGuiThread() { g_guiThread = std::this_thread::get_id(); }
void AfxClearGuiThread() { g_guiThread = std::thread::id(); }
bool AfxIsGuiThread() { return g_guiThread.load() == std::this_thread::get_id(); }
void* AfxGetMainWndHandle() { return &g_mainWindowToken; }

CDialog::CDialog(UINT templateId, CWnd*) : templateId_(templateId) {}

INT_PTR CDialog::DoModal() {
    texts_.clear();
    result_ = IDCANCEL;
    OnInitDialog();
    // The application's modal loop stands in for the user.
    const IfDialogAnswer answer = IfRunScriptedDialog(static_cast<int>(templateId_));
    if (answer.ok) {
        for (auto& control : texts_) control.second = answer.text;
        OnOK();
    } else {
        OnCancel();
    }
    return result_;
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::EndDialog(int result) { result_ = result; }

std::string CDialog::GetDlgItemText(int controlId) const {
    auto it = texts_.find(controlId);
    return it == texts_.end() ? std::string() : it->second;
}

void CDialog::SetDlgItemText(int controlId, const std::string& text) { texts_[controlId] = text; }

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

void DDX_Text(CDataExchange* dx, int controlId, std::string& value) {
    auto* dialog = dx ? dynamic_cast<CDialog*>(dx->m_pDlgWnd) : nullptr;
    if (!dialog) return;
    if (dx->m_bSaveAndValidate)
        value = dialog->GetDlgItemText(controlId);
    else
        dialog->SetDlgItemText(controlId, value);
}

namespace {
std::atomic<int> g_waitCursors{0};
}  // namespace

CWaitCursor::CWaitCursor() { ++g_waitCursors; }
CWaitCursor::~CWaitCursor() { --g_waitCursors; }
int AfxWaitCursorDepth() { return g_waitCursors; }
