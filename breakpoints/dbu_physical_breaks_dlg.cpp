/*
 * Shows a modal tree of hardware breakpoint usage, with the records of each item as child rows,
 * and reopens where the window was last closed. Opening runs the base class first, because
 * placement, layout, font and rows all work on windows it has set up. After that WindowProc takes
 * over: it enforces the smallest size, lays out the tree again on a resize and stores the
 * rectangle on close. Loading and saving share one storage key and one field order.
 */
#include "breakpoints/dbu_physical_breaks_dlg.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <list>
#include <string>

#include "breakpoints/dbp_processor.h"
#include "breakpoints/dbu_low_level_break.h"
#include "platform/ide/corvane_desktop.h"
#include "platform/ide/corvane_dialogs.h"
#include "platform/ide/corvane_storage.h"
#include "platform/ide/corvane_streams.h"
#include "platform/win32/win32.h"

namespace {

const char kPlacementSection[] = "BreakpointUsageDialog";
const char kPlacementKey[] = "Placement";

// A rectangle the dialog can take: not inverted, and with a width and a
// height that an int holds.
bool UsablePlacement(int l, int t, int r, int b, CRect& out) {
    if (r <= l || b <= t) return false;
    // Subtracts in 64 bits because the difference can overflow an int: l = -2000000000 and r =
    // 2000000000 give 4000000000, above INT_MAX, so the rectangle is refused.
    if (int64_t{r} - l > INT_MAX || int64_t{b} - t > INT_MAX) return false;
    out = CRect(l, t, r, b);
    return true;
}

// The window rectangle kept at the last close: a RECT record, or the text
// "left,top,right,bottom" that earlier builds kept.
bool LoadPlacement(CRect& out) {
    IfPersistentStorage* storage = IfPersistentStorage::GetSessionOptionStorage();
    int l, t, r, b;
    IfPerIStream in(storage, kPlacementSection, kPlacementKey);
    in >> l >> t >> r >> b;
    // AtEnd refuses an entry with data after the four numbers. A record read whole settles the
    // matter: if its rectangle is unusable, the text form is not tried.
    if (in.good() && in.AtEnd()) return UsablePlacement(l, t, r, b, out);
    std::string text;
    char tail;
    // The trailing %c catches leftovers: "10,20,410,320" converts 4 fields and is accepted,
    // "10,20,410,320x" converts 5 and is refused.
    if (!storage->Load(kPlacementSection, kPlacementKey, text) ||
        std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &l, &t, &r, &b, &tail) != 4)
        return false;
    return UsablePlacement(l, t, r, b, out);
}

// The desktop the dialog may come back to: all monitors when the system
// tells of them, else the primary screen.
CRect DesktopArea() {
    if (GetSystemMetrics(SM_CMONITORS) > 0) {
        const int x = GetSystemMetrics(SM_XVIRTUALSCREEN);
        const int y = GetSystemMetrics(SM_YVIRTUALSCREEN);
        // The origin is negative when a monitor lies left of or above the primary one: x = -1920
        // with a width of 3840 gives a right edge of 1920.
        return CRect(x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN));
    }
    return CRect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

bool Overlaps(const CRect& a, const CRect& b) {
    // Strict comparisons, so rectangles that merely touch at an edge do not overlap.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

LRESULT PhysBreakTree::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN) {
        // The casts to short keep the sign: a low word of 0xFFFF is -1, not 65535.
        const CPoint point(static_cast<short>(LOWORD(static_cast<uintptr_t>(lParam))),
                           static_cast<short>(HIWORD(static_cast<uintptr_t>(lParam))));
        if (HitTest(point) < 0) SelectItem(-1);
    }
    return CTreeCtrl::WindowProc(message, wParam, lParam);
}

DbuPhysicalBreaksDlg::DbuPhysicalBreaksDlg(CWnd* parent) : CDialog(IDD, parent), tree_(new PhysBreakTree) {}

// The tree object lives exactly as long as the dialog, so a pointer from GetTree must not be kept
// beyond it.
DbuPhysicalBreaksDlg::~DbuPhysicalBreaksDlg() { delete tree_; }

void DbuPhysicalBreaksDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, kTree, *tree_);
}

BOOL DbuPhysicalBreaksDlg::OnInitDialog() {
    // Must come first: its data exchange binds tree_ to the control, and the steps below use that
    // control.
    CDialog::OnInitDialog();
    RestorePlacement();
    PlaceTree();
    if (const IfFont* font = IfFontDb::GetFont("DefaultFixed"))
        tree_->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    FillTree();
    ModifyStyleEx(0, WS_EX_DLGMODALFRAME);
    tree_->SelectItem(-1);
    return TRUE;
}

void DbuPhysicalBreaksDlg::RestorePlacement() {
    CRect saved;
    if (!LoadPlacement(saved)) return;
    CRect area = DesktopArea();
    // Shrinking the desktop by 20 on each side asks for more than a sliver in view. On a desktop
    // 1920 wide the area ends at 1900, so a window saved with left = 1905 is not moved back.
    area.left += 20;
    area.top += 20;
    area.right -= 20;
    area.bottom -= 20;
    if (Overlaps(saved, area)) MoveWindow(saved.left, saved.top, saved.Width(), saved.Height(), TRUE);
}

void DbuPhysicalBreaksDlg::SavePlacement() {
    IfPerOStream out(IfPersistentStorage::GetSessionOptionStorage(), kPlacementSection, kPlacementKey);
    if (!out.good()) return;
    CRect r;
    GetWindowRect(&r);
    out << r.left << r.top << r.right << r.bottom;
    out.Close();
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
    // A nonzero status from either source leaves the tree empty, without a message.
    if ((DbpIsProcessorMode() ? DbpBreakUsageTree(items) : DbuLowLevelBreakUsageTree(items)) != 0) return;
    for (const DbuBreakUsageItem& item : items) {
        const int parent = tree_->InsertItem(item.line);
        for (const std::string& record : item.records) tree_->InsertItem(record, parent);
    }
}

LRESULT DbuPhysicalBreaksDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // Saved before the base class handles the close, while the window still has a
            // rectangle to read.
            SavePlacement();
            break;
        case WM_WINDOWPOSCHANGING: {
            auto* position = reinterpret_cast<WINDOWPOS*>(lParam);
            if (position) {
                // Changes the proposed size in place before the window takes it, so moves by code
                // are held to the minimum as well.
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
