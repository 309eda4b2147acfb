// "Breakpoint Usage": the target's hardware breakpoints and, under each,
// the user breakpoints and system breaks that share it.
#pragma once

#include "platform/mfc/mfc.h"

// A press outside every item takes the selection away, so that nothing
// looks chosen in a tree that offers no action.
class PhysBreakTree : public CTreeCtrl {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class DbuPhysicalBreaksDlg : public CDialog {
public:
    enum : int { IDD = 5122, kTree = 11589, kMarginX = 15, kMarginY = 15, kMinWidth = 300, kMinHeight = 200 };

    explicit DbuPhysicalBreaksDlg(CWnd* parent = nullptr);
    ~DbuPhysicalBreaksDlg() override;

    PhysBreakTree* GetTree() const { return tree_; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam) override;

private:
    void PlaceTree();
    void RestorePlacement();
    void SavePlacement();
    void FillTree();

    PhysBreakTree* tree_;
};

// Runs the dialog modally, without a parent.
void DbuShowBreakpointUsageDialog();
