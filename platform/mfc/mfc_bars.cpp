// Tool bars, dialog bars and progress bars of the MFC substitute, and the
// main frame's message pane.
#include <algorithm>
#include <mutex>

#include "platform/mfc/mfc.h"
#include "platform/mfc/mfc_test_controls.h"
#include "resources/dialog_resources.h"
#include "resources/image_resources.h"

namespace {
// Keeps bar state in plain members and reports it as lines of text. A dialog bar is built from its
// resource by Create, then given a command and an update handler; UpdateDialogControls copies the
// update handler's answers into the controls, and ClickButton and ShownLines work from the state
// that leaves. A tool bar must be created before its buttons can load. The status text is one
// string for the whole process, reached under its own mutex.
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

// Stores the position as given, even outside low_..high_, and hands back the previous one.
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
    const ToolBarResource* resource = FindToolBarResource(resourceId);
    // On failure the buttons and resource id loaded earlier stay as they were.
    if (!created_ || !resource) return FALSE;
    resourceId_ = resourceId;
    buttons_.assign(resource->buttons.begin(), resource->buttons.end());
    return TRUE;
}

UINT CToolBar::GetItemID(int index) const {
    return index >= 0 && index < GetCount() ? buttons_[static_cast<size_t>(index)] : 0;
}

// --- dialog bars

BOOL CDialogBar::Create(CWnd* parentFrame, const char* templateName, UINT style, UINT id) {
    (void)parentFrame;
    (void)style;
    id_ = static_cast<int>(id);
    const DlgResource* resource = templateName ? FindDlgResource(templateName) : nullptr;
    // A null or unknown name ends here with created_ untouched, though id_ has already been set.
    if (!resource) return FALSE;
    SetWindowText(resource->caption);
    // Resource kinds are numbered one below CWndKind, so kind 0 becomes the CWndKind of value 1.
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
        // A command nobody answered keeps the enabled and checked state its control already had.
        if (!update_(ui) || !ui.answered) continue;
        CWnd* control = GetDlgItem(id);
        control->EnableWindow(ui.enabled);
        control->SetCheck(ui.checked);
    }
}

BOOL CDialogBar::ClickButton(int id) {
    const std::vector<int>& order = ControlOrder();
    // Only ids of this bar go on, so the GetDlgItem result below is used without a null test.
    if (std::find(order.begin(), order.end(), id) == order.end()) return FALSE;
    CWnd* control = GetDlgItem(id);
    if (control->Kind() != kWndButton || !control->IsWindowVisible() || !control->IsWindowEnabled()) return FALSE;
    // A bar with no command handler returns FALSE; otherwise the handler's own result is passed
    // on.
    return command_ && command_(static_cast<unsigned>(id));
}

void CDialogBar::SetButtonIcon(int id, const std::string& icon) {
    // A name the module has no icon for leaves the button without one.
    const IconResource* resource = FindIconResource(icon);
    if (resource)
        icons_[id] = resource->glyph;
    else
        icons_.erase(id);
}

std::string CDialogBar::GetButtonIcon(int id) const {
    auto it = icons_.find(id);
    return it == icons_.end() ? std::string() : it->second;
}

void CDialogBar::ShownLines(std::string& out) const {
    for (int id : ControlOrder()) {
        const CWnd* control = GetDlgItem(id);
        const std::string line = control->ShownLine();
        if (line.empty()) continue;
        const bool button = control->Kind() == kWndButton;
        const bool checked = button && control->GetCheck();
        // A button's icon shows before its text: "<icon text>".
        auto icon = icons_.find(id);
        // The line is not empty here, so substr(1) can drop its opening bracket: "<Open>" with
        // icon "##" becomes "<## Open>".
        const std::string shown = button && icon != icons_.end() ? "<" + icon->second + " " + line.substr(1) : line;
        out += std::string("  ") + (checked ? "[x] " : "") + shown + "\n";
    }
}
