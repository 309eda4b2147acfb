// The modal sheet in which one breakpoint of one category is created or
// edited: the category's one page, the descriptor it edits, and the apply
// when the user presses OK.
#pragma once

#include <memory>

#include "breakpoints/bf_dialog.h"
#include "platform/mfc/mfc.h"

class DkUserBreakCategoryProvider;

class DbuBpDialog : public CPropertySheet, public BfDialogServer {
public:
    // descr null: a new breakpoint. The dialog does not own descr.
    DbuBpDialog(DkUserBreakCategoryProvider* category, BfUserBreakpointDescr* descr, CWnd* parent = nullptr);
    ~DbuBpDialog() override;

    void NotifyDescr(int code, BfUserBreakpointDescr* descr) override;
    BfUserBreakpointDescr* GetDescr() override { return descr_; }

    CPropertyPage* GetBreakpointPage() const { return page_.get(); }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam) override;

private:
    std::unique_ptr<CPropertyPage> page_;
    BfUserBreakpointDescr* descr_;
    // A new descriptor handed over by the page; the dialog owns it.
    std::unique_ptr<BfUserBreakpointDescr> ownDescr_;
};

// Forgets the remembered placement of breakpoint dialogs.
void DbuForgetBpDialogPlacement();
