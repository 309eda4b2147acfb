// The property page of the Simple code category: the Code page reduced to
// the location. It edits a private working copy of the descriptor and hands
// it back to the dialog only when the user presses OK; an emptied location
// deletes the edited breakpoint.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bf_dialog.h"
#include "mfc.h"

namespace Dbu {

class SimpleCodeBreakpointDescr;

class SimpleCodeBreakpointPage : public CPropertyPage, public BfDialogClient {
    DECLARE_DYNCREATE(SimpleCodeBreakpointPage)
public:
    enum : int { kLocationEdit = 11632, kPickButton = 11522 };
    enum SizeMode : int { kSizeAuto = 0, kSizeManual = 1 };

    SimpleCodeBreakpointPage();
    ~SimpleCodeBreakpointPage() override;

    void ForgetDescr() override;
    BfUserBreakpointDescr* GetClientDescr() override;

    BOOL OnSetActive() override;
    // Saves and validates; an invalid page answers false and stays open.
    BOOL OnApply() override;
    // The dialog's OK asks OnApply, which does the one validation.
    BOOL OnKillActive() override { return TRUE; }

    bool IsChanged() const { return changed_; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // No help topic: F1 does nothing.
    LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam) override;

private:
    bool changed_ = false;
    uint32_t autoSize_ = 0;
    std::unique_ptr<SimpleCodeBreakpointDescr> working_;
    SimpleCodeBreakpointDescr* edited_ = nullptr;
    std::string location_;
    // Kept like the Code page's, without controls: an edit keeps the size.
    int sizeMode_ = kSizeAuto;
    uint32_t sizeValue_ = 0;
    // Set while the page fills its own controls.
    bool filling_ = false;
};

}  // namespace Dbu
