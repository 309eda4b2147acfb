#include "breakpoints/dbu_physical_breaks_dlg.h"

#include <cstdio>
#include <list>
#include <string>

#include "breakpoints/dbp_processor.h"
#include "breakpoints/dbu_low_level_break.h"
#include "platform/ide/corvane_desktop.h"
#include "platform/ide/corvane_dialogs.h"
#include "platform/win32/win32.h"

namespace {

const char kPlacementSection[] = "BreakpointUsageDialog";
const char kPlacementKey[] = "Placement";

// "left,top,right,bottom"; false for anything else or an inverted one.
bool ParsePlacement(const std::string& text, CRect& out) {
    int l, t, r, b;
    char tail;
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &l, &t, &r, &b, &tail) != 4) return false;
    if (r <= l || b <= t) return false;
    out = CRect(l, t, r, b);
    return true;
}

// The desktop the dialog may come back to: all monitors when the system
// tells of them, else the primary screen.
CRect DesktopArea() {
    if (GetSystemMetrics(SM_CMONITORS) > 0) {
        const int x = GetSystemMetrics(SM_XVIRTUALSCREEN);
        const int y = GetSystemMetrics(SM_YVIRTUALSCREEN);
        return CRect(x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN));
    }
    return CRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

bool Overlaps(const CRect& a, const CRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

LRESULT PhysBreakTree::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN) {
        const CPoint point(static_cast<short>(LOWORD(static_cast<uintptr_t>(lParam))),
                           static_cast<short>(HIWORD(static_cast<uintptr_t>(lParam))));
        if (HitTest(point) < 0) SelectItem(-1);
    }
    return CTreeCtrl::WindowProc(message, wParam, lParam);
}

DbuPhysicalBreaksDlg::DbuPhysicalBreaksDlg(CWnd* parent) : CDialog(IDD, parent), tree_(new PhysBreakTree) {}

DbuPhysicalBreaksDlg::~DbuPhysicalBreaksDlg() { delete tree_; }

void DbuPhysicalBreaksDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kTree, *tree_);
}

BOOL DbuPhysicalBreaksDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    RestorePlacement();
    PlaceTree();
    if (const IfFont* font = IfFontDb::GetFont("DefaultFixed"))
        tree_->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    FillTree();
    tree_->SelectItem(-1);
    return TRUE;
}

void DbuPhysicalBreaksDlg::RestorePlacement() {
    std::string text;
    CRect saved;
    if (!IfSessionStorage::Load(kPlacementSection, kPlacementKey, text) || !ParsePlacement(text, saved)) return;
    CRect area = DesktopArea();
    area.left += 20;
    area.top += 20;
    area.right -= 20;
    area.bottom -= 20;
    if (Overlaps(saved, area)) MoveWindow(saved.left, saved.top, saved.Width(), saved.Height(), TRUE);
}

void DbuPhysicalBreaksDlg::SavePlacement() {
    CRect r;
    GetWindowRect(&r);
    IfSessionStorage::Store(kPlacementSection, kPlacementKey,
                            std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
                                "," + std::to_string(r.bottom));
}

void DbuPhysicalBreaksDlg::PlaceTree() {
    CRect client;
    GetClientRect(&client);
    const int width = client.Width() - 2 * kMarginX;
    const int height = client.Height() - 2 * kMarginY;
    tree_->MoveWindow(kMarginX, kMarginY, width > 0 ? width : 0, height > 0 ? height : 0);
}

void DbuPhysicalBreaksDlg::FillTree() {
    std::list<DbuBreakUsageItem> items;
    if ((DbpIsProcessorMode() ? DbpBreakUsageTree(items) : DbuLowLevelBreakUsageTree(items)) != 0) return;
    for (const DbuBreakUsageItem& item : items) {
        const int parent = tree_->InsertItem(item.line);
        for (const std::string& record : item.records) tree_->InsertItem(record, parent);
    }
}

LRESULT DbuPhysicalBreaksDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            SavePlacement();
            break;
        case WM_WINDOWPOSCHANGING: {
            auto* position = reinterpret_cast<WINDOWPOS*>(lParam);
            if (position) {
                if (position->cx < kMinWidth) position->cx = kMinWidth;
                if (position->cy < kMinHeight) position->cy = kMinHeight;
            }
            break;
        }
        case WM_SIZE: {
            // The tree follows every resize: the user's drag and a move by code.
            const LRESULT result = CDialog::WindowProc(message, wParam, lParam);
            PlaceTree();
            return result;
        }
        default:
            break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

LRESULT DbuPhysicalBreaksDlg::OnCommandHelp(WPARAM, LPARAM) {
    IfHelpLauncher::Instance().ContextHelpLookup("DBU_DLG_PHYSICAL_BREAKPOINTS");
    return TRUE;
}

void DbuShowBreakpointUsageDialog() {
    DbuPhysicalBreaksDlg dialog(nullptr);
    dialog.DoModal();
}
