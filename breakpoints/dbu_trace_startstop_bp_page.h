// The property pages of the trace start and trace stop categories: one
// location field. Like the Log page they edit the dialog's own descriptor
// in place and tell the dialog of every change as it happens.
#pragma once

#include <string>

#include "bf_dialog.h"
#include "mfc.h"

namespace Dbu {

class TraceTriggerBreakpointDescr;

class TraceTriggerBreakpointPage : public CPropertyPage, public BfDialogClient {
public:
    enum : int { kLocationEdit = 11633, kPickButton = 11522 };

    ~TraceTriggerBreakpointPage() override;

    void ForgetDescr() override { descr_ = nullptr; }
    BfUserBreakpointDescr* GetClientDescr() override;

    BOOL OnSetActive() override;
    BOOL OnApply() override;
    // The dialog's OK asks OnApply, which does the one validation.
    BOOL OnKillActive() override { return TRUE; }

    // A new descriptor of the page's kind.
    virtual TraceTriggerBreakpointDescr* CreateNewDescr() const = 0;

protected:
    explicit TraceTriggerBreakpointPage(const char* templateName);

    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam) override;

private:
    void OnLocationChanged();

    // The dialog's descriptor; the page only points at it.
    TraceTriggerBreakpointDescr* descr_ = nullptr;
    std::string location_;
    // Set while the page fills its own controls.
    bool filling_ = false;
};

class TraceStartBreakpointPage : public TraceTriggerBreakpointPage {
    DECLARE_DYNCREATE(TraceStartBreakpointPage)
public:
    TraceStartBreakpointPage() : TraceTriggerBreakpointPage("IDD_BPU_TRACE_START_BP") {}
    TraceTriggerBreakpointDescr* CreateNewDescr() const override;
};

class TraceStopBreakpointPage : public TraceTriggerBreakpointPage {
    DECLARE_DYNCREATE(TraceStopBreakpointPage)
public:
    TraceStopBreakpointPage() : TraceTriggerBreakpointPage("IDD_BPU_TRACE_STOP_BP") {}
    TraceTriggerBreakpointDescr* CreateNewDescr() const override;
};

}  // namespace Dbu
