// Stand-in for the Code category's page until the real page is built: it
// edits only the location ("&Break at:", with the picker behind "Edit&...")
// and follows the page protocol of the real one: a private working copy,
// handed to the dialog on OK, and the "Cannot set breakpoint" refusal.
#pragma once

#include <memory>
#include <string>

#include "bf_dialog.h"
#include "mfc.h"

namespace Dbu {

class CodeBreakpointDescr;

class CodeBreakpointPage : public CPropertyPage, public BfDialogClient {
    DECLARE_DYNCREATE(CodeBreakpointPage)
public:
    enum : int { kLocationEdit = 11520, kPickButton = 11522 };
    CodeBreakpointPage();
    ~CodeBreakpointPage() override;

    void ForgetDescr() override { working_.reset(); }
    BfUserBreakpointDescr* GetClientDescr() override;

    BOOL OnSetActive() override;
    BOOL OnApply() override;
    BOOL OnKillActive() override { return TRUE; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam) override;

private:
    bool changed_ = false;
    bool filling_ = false;
    std::unique_ptr<CodeBreakpointDescr> working_;
    CodeBreakpointDescr* edited_ = nullptr;
    std::string location_;
};

}  // namespace Dbu
