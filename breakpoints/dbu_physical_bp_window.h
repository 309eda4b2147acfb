// The physical breakpoints window: a tree list of the hardware breakpoints
// the breakpoint processor has set, one row each with the number of
// breakpoints sharing it, and below it one row per such breakpoint. While
// the target runs its texts are grey and it does not rebuild; the stop
// issues an update that rebuilds it.
#pragma once

#include <string>
#include <vector>

#include "kernel_client/dk_events.h"
#include "platform/ide/corvane_treelist.h"

class DbuPhysicalBreakpointsWindow;

class PhysBpItem : public IfListWindowTreeItem<PhysBpItem, IfTreeListWindowProvider<PhysBpItem>> {
public:
    enum : uint32_t { kGrey = 0x808080 };
    PhysBpItem(PhysBpItem* parent, std::string key, int position, std::string name, std::vector<std::string> users);

    bool HasChildren() const override { return !users_.empty(); }
    int CreateChildren() override;
    // "#": the number of users, empty without; "Breakpoint": the name.
    void GetCell(int column, std::wstring& text, IfListModel2::CellFormat& format) const override;

    const std::string& Name() const { return name_; }
    const std::vector<std::string>& Users() const { return users_; }

private:
    std::string name_;
    std::vector<std::string> users_;
};

class DbuPhysicalBreakpointsWindow : public IfTreeListWindowProvider<PhysBpItem>, public DkNotifySubscriber {
public:
    // Becomes the current window and builds its rows.
    DbuPhysicalBreakpointsWindow();
    ~DbuPhysicalBreakpointsWindow() override;

    int GetColumns(std::vector<Column>& out) override;
    void GetListSpec(ListSpec& out) const override;
    // The latest update, taken in while the target is stopped, rebuilds.
    void AcknowledgeUpdate(uint64_t update) override;
    void Detach() override { delete this; }
    // The row's users, one a line.
    int GetToolTip(int64_t row, std::wstring& out) override;
    // Kernel events 1 (running) and 0 (stopped).
    void OnNotify(int event) override;
    // Keys and scrolling move over the rows shown, the expanded ones among them.
    bool KeyDown(unsigned key) override;
    int64_t Scroll(int64_t top, int64_t delta, int64_t page) override;

    // The live window; null without one.
    static DbuPhysicalBreakpointsWindow* Current();
    static bool IsTargetRunning();
    // A change of the whole model, when the target is stopped.
    void PhysicalBreaksChanged();

private:
    void Rebuild();
};

// The processor set or cleared a hardware breakpoint.
void DbuPhysicalBreaksChanged();

// What the framework's factories would make.
DbuPhysicalBreakpointsWindow* DbuCreatePhysicalBreakpointsWindow();
IfUniversalTreeWrapper<DbuPhysicalBreakpointsWindow>* DbuCreatePhysicalBreakpointsTree();
