// The base of the pages that edit the dialog's own descriptor in place (the
// Log, Immediate and trace start/stop pages) instead of a working copy: each
// change goes to the descriptor and the dialog hears of it at once, and
// typing the first character of a location makes the descriptor of a new
// breakpoint.
//
// A page passes its template, location edit and help topic to the
// constructor and fills in the descriptor hooks below; its other controls
// come through the page-data hooks and OnOwnCommand.
#pragma once

#include <string>

#include "breakpoints/bf_dialog.h"
#include "platform/mfc/mfc.h"

namespace Dbu {

class UleBreakpointDescr;

class InPlaceBreakpointPage : public CPropertyPage, public BfDialogClient {
public:
    enum : int { kPickButton = 11522 };

    ~InPlaceBreakpointPage() override;

    void ForgetDescr() override { descr_ = nullptr; }
    BfUserBreakpointDescr* GetClientDescr() override;

    BOOL OnSetActive() override;
    BOOL OnApply() override;
    // The dialog's OK asks OnApply, which does the one validation.
    BOOL OnKillActive() override { return TRUE; }

protected:
    // icon: the tab's icon resource.
    InPlaceBreakpointPage(const char* templateName, int locationEdit, const char* helpTopic, const char* icon);

    // --- descriptor hooks
    // The server's descriptor when it is of the page's kind, else null.
    virtual UleBreakpointDescr* OwnDescr(BfUserBreakpointDescr* descr) const = 0;
    // The descriptor of a new breakpoint, holding what the page's other
    // controls show: it was typed before the location and belongs to it.
    virtual UleBreakpointDescr* NewDescrFromControls() = 0;
    // After the page sent the new descriptor to the dialog.
    virtual void OnDescrCreated() {}

    // --- page-data hooks
    // OnSetActive, before the controls are filled: the page data from
    // descr_ (null for a new breakpoint).
    virtual void LoadOwn() {}
    // Inside DoDataExchange, after the location.
    virtual void ExchangeOwn(CDataExchange* dx) { (void)dx; }
    // Saving, before validation: the page data into descr_.
    virtual void SaveOwn() {}
    // A notification of the page's own controls (never while the page
    // fills them); false when it is not one of them.
    virtual bool OnOwnCommand(int id, unsigned code) {
        (void)id;
        (void)code;
        return false;
    }

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam) override;

    // The descriptor, the page and the dialog learn of a change
    // (kBfDescrNew or kBfDescrChanged).
    void Changed(int code);

    // The dialog's descriptor; the page only points at it.
    UleBreakpointDescr* descr_ = nullptr;
    std::string location_;

private:
    void OnLocationChanged();

    int locationEdit_;
    std::string helpTopic_;
    // Set while the page fills its own controls.
    bool filling_ = false;
};

}  // namespace Dbu
