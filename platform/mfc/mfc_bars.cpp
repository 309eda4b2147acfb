// Tool bars, dialog bars and progress bars of the MFC substitute, and the
// main frame's message pane.
#include <algorithm>
#include <mutex>

#include "platform/mfc/mfc.h"
#include "platform/mfc/mfc_test_controls.h"
#include "resources/dialog_resources.h"

namespace {
std::mutex g_statusMutex;
std::string g_statusText;
}  // namespace

void AfxSetMessageText(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_statusMutex);
    g_statusText = text;
}

std::string AfxStatusBarText() {
    std::lock_guard<std::mutex> lock(g_statusMutex);
    return g_statusText;
}

// --- progress bars

void CProgressCtrl::SetRange32(int low, int high) {
    low_ = low;
    high_ = high;
}

void CProgressCtrl::GetRange(int& low, int& high) const {
    low = low_;
    high = high_;
}

int CProgressCtrl::SetPos(int pos) {
    const int old = pos_;
    pos_ = pos;
    return old;
}

std::string CProgressCtrl::ShownLine() const {
    if (!IsWindowVisible()) return std::string();
    std::string line =
        "progress " + std::to_string(pos_) + " of " + std::to_string(low_) + ".." + std::to_string(high_);
    if (!IsWindowEnabled()) line += "  (disabled)";
    return line;
}

// --- tool bars

BOOL CToolBar::CreateEx(CWnd* parentFrame, UINT ctrlStyle, UINT style, UINT id) {
    (void)parentFrame;
    style_ = ctrlStyle | style;
    id_ = static_cast<int>(id);
    created_ = true;
    return TRUE;
}

BOOL CToolBar::LoadToolBar(UINT resourceId) {
    if (!created_ || resourceId == 0) return FALSE;
    resourceId_ = resourceId;
    return TRUE;
}

// --- dialog bars

BOOL CDialogBar::Create(CWnd* parentFrame, const char* templateName, UINT style, UINT id) {
    (void)parentFrame;
    (void)style;
    id_ = static_cast<int>(id);
    const DlgResource* resource = templateName ? FindDlgResource(templateName) : nullptr;
    if (!resource) return FALSE;
    SetWindowText(resource->caption);
    for (const DlgItemResource& item : resource->items)
        AddControl(item.id, static_cast<CWndKind>(item.kind + 1), item.text, item.group);
    created_ = true;
    return TRUE;
}

void CDialogBar::SetOwnerHandlers(CommandHandler command, UpdateHandler update) {
    command_ = std::move(command);
    update_ = std::move(update);
}

void CDialogBar::UpdateDialogControls() {
    if (!update_) return;
    for (int id : ControlOrder()) {
        IfCmdUI ui(static_cast<unsigned>(id));
        if (!update_(ui) || !ui.answered) continue;
        CWnd* control = GetDlgItem(id);
        control->EnableWindow(ui.enabled);
        control->SetCheck(ui.checked);
    }
}

BOOL CDialogBar::ClickButton(int id) {
    const std::vector<int>& order = ControlOrder();
    if (std::find(order.begin(), order.end(), id) == order.end()) return FALSE;
    CWnd* control = GetDlgItem(id);
    if (control->Kind() != kWndButton || !control->IsWindowVisible() || !control->IsWindowEnabled()) return FALSE;
    return command_ && command_(static_cast<unsigned>(id));
}

void CDialogBar::SetButtonIcon(int id, const std::string& icon) { icons_[id] = icon; }

std::string CDialogBar::GetButtonIcon(int id) const {
    auto it = icons_.find(id);
    return it == icons_.end() ? std::string() : it->second;
}

void CDialogBar::ShownLines(std::string& out) const {
    for (int id : ControlOrder()) {
        const CWnd* control = GetDlgItem(id);
        const std::string line = control->ShownLine();
        if (line.empty()) continue;
        const bool checked = control->Kind() == kWndButton && control->GetCheck();
        out += std::string("  ") + (checked ? "[x] " : "") + line + "\n";
    }
}
