/*
 * Shows the device's hardware breakpoints as a tree, with the requests each one serves as child
 * rows. Changes do not alter the rows directly: they issue an update, and the rows are rebuilt
 * when the latest update is acknowledged with the target stopped. While the target runs, the old
 * rows stay and are drawn grey. The running flag and the pointer to the current window are shared
 * by all windows and are atomic.
 */
#include "breakpoints/dbu_physical_bp_window.h"

#include <atomic>
#include <list>

#include "breakpoints/dbp_processor.h"
#include "driver/core/dbu_number_text.h"
#include "kernel_client/dk_executor.h"
#include "platform/ide/corvane.h"

namespace {
enum : int { kTargetStopped = 0, kTargetRunning = 1 };

std::atomic<DbuPhysicalBreakpointsWindow*> g_current{nullptr};
// Outlives the windows: the next one starts from it too.
std::atomic<bool> g_running{false};
}  // namespace

// --- rows

PhysBpItem::PhysBpItem(PhysBpItem* parent, std::string key, int position, std::string name,
                       std::vector<std::string> users)
    : IfListWindowTreeItem(parent, std::move(key), position), name_(std::move(name)), users_(std::move(users)) {}

// Children are given no users of their own, so they have no further children and an empty count
// cell. Their keys extend the parent's with /0, /1 and so on.
int PhysBpItem::CreateChildren() {
    for (size_t i = 0; i < users_.size(); ++i)
        AddChild(std::make_unique<PhysBpItem>(this, Key() + "/" + std::to_string(i),
                                              i + 1 == users_.size() ? kLastChild : kOtherChild, users_[i],
                                              std::vector<std::string>()));
    return static_cast<int>(users_.size());
}

void PhysBpItem::GetCell(int column, std::wstring& text, IfListModel2::CellFormat& format) const {
    format = IfListModel2::CellFormat();
    if (DbuPhysicalBreakpointsWindow::IsTargetRunning()) format.textColour = kGrey;
    if (column == 0)
        text = users_.empty() ? std::wstring() : IfM2U(DbuUnsignedToString(static_cast<uint32_t>(users_.size())));
    else if (column == 1)
        text = IfM2U(name_);
    else
        text.clear();
}

// --- window

DbuPhysicalBreakpointsWindow::DbuPhysicalBreakpointsWindow() {
    // Set before Rebuild; from then on the flag follows the kernel events in OnNotify.
    g_running = DkIsTargetRunning();
    g_current = this;
    Rebuild();
}

DbuPhysicalBreakpointsWindow::~DbuPhysicalBreakpointsWindow() {
    DbuPhysicalBreakpointsWindow* self = this;
    // Clears the pointer only if it still names this window, so closing an older window leaves a
    // newer one registered.
    g_current.compare_exchange_strong(self, nullptr);
}

DbuPhysicalBreakpointsWindow* DbuPhysicalBreakpointsWindow::Current() { return g_current; }
bool DbuPhysicalBreakpointsWindow::IsTargetRunning() { return g_running; }

int DbuPhysicalBreakpointsWindow::GetColumns(std::vector<Column>& out) {
    out = {{"#", 15, CellFormat()}, {"Breakpoint", 400, CellFormat()}};
    return 2;
}

void DbuPhysicalBreakpointsWindow::GetListSpec(ListSpec& out) const { out = ListSpec{{0, 1, 1, 0}, 0xEBFAFA}; }

void DbuPhysicalBreakpointsWindow::AcknowledgeUpdate(uint64_t update) {
    // Older updates are skipped, so several quick changes cost one rebuild. During a run the rows
    // stay as they were.
    if (update == LatestUpdate() && !g_running) Rebuild();
}

int DbuPhysicalBreakpointsWindow::GetToolTip(int64_t row, std::wstring& out) {
    const PhysBpItem* item = ItemAt(row);
    std::string text;
    // One line for each served request; an invalid row or a child row gives an empty text.
    if (item)
        for (const std::string& user : item->Users()) text += (text.empty() ? "" : "\n") + user;
    out = IfM2U(text);
    return 2;
}

void DbuPhysicalBreakpointsWindow::OnNotify(int event) {
    if (event != kTargetRunning && event != kTargetStopped) return;
    // The flag changes before the update is issued, because AcknowledgeUpdate and the cell colour
    // read it. A start therefore only greys the rows, while a stop also rebuilds them.
    g_running = event == kTargetRunning;
    IssueUpdate();
}

bool DbuPhysicalBreakpointsWindow::KeyDown(unsigned key) {
    const int64_t row = KeyNavHelper(key, GetCurrentRow(), GetRowCount(), 1);
    // An unchanged row means the key moved nothing, and false reports it as not handled.
    if (row == GetCurrentRow()) return false;
    SetCurrentRow(row);
    return true;
}

int64_t DbuPhysicalBreakpointsWindow::Scroll(int64_t top, int64_t delta, int64_t page) {
    return ScrollHelper(top, delta, GetRowCount(), page);
}

void DbuPhysicalBreakpointsWindow::PhysicalBreaksChanged() {
    // A change during a run needs no update here, as the stop event issues one.
    if (!g_running) IssueUpdate();
}

void DbuPhysicalBreakpointsWindow::Rebuild() {
    Clear();
    std::list<DbuBreakUsageItem> usage;
    // The old rows are already gone, so a failed listing leaves the window empty.
    if (DbpBreakUsageTree(usage) != 0) return;
    for (DbuBreakUsageItem& item : usage)
        AddRootItem(std::make_unique<PhysBpItem>(nullptr, "{PHB}:" + item.line, PhysBpItem::kRoot, item.line,
                                                 std::vector<std::string>(item.records.begin(), item.records.end())));
}

void DbuPhysicalBreaksChanged() {
    // Does nothing when no window is open.
    if (DbuPhysicalBreakpointsWindow* window = g_current.load()) window->PhysicalBreaksChanged();
}

DbuPhysicalBreakpointsWindow* DbuCreatePhysicalBreakpointsWindow() { return new DbuPhysicalBreakpointsWindow; }

IfUniversalTreeWrapper<DbuPhysicalBreakpointsWindow>* DbuCreatePhysicalBreakpointsTree() {
    return new IfUniversalTreeWrapper<DbuPhysicalBreakpointsWindow>(new DbuPhysicalBreakpointsWindow);
}
