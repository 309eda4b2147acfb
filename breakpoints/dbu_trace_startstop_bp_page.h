// The property pages of the trace start and trace stop categories: one
// location field. Like the Log page they edit the dialog's own descriptor
// in place and tell the dialog of every change as it happens.
#pragma once

#include "breakpoints/dbu_inplace_bp_page.h"

namespace Dbu {

class TraceTriggerBreakpointDescr;

class TraceTriggerBreakpointPage : public InPlaceBreakpointPage {
public:
    enum : int { kLocationEdit = 11633 };

    ~TraceTriggerBreakpointPage() override;

    // A new descriptor of the page's kind.
    virtual TraceTriggerBreakpointDescr* CreateNewDescr() const = 0;

protected:
    TraceTriggerBreakpointPage(const char* templateName, const char* icon);

    UleBreakpointDescr* OwnDescr(BfUserBreakpointDescr* descr) const override;
    UleBreakpointDescr* NewDescrFromControls() override;
};

class TraceStartBreakpointPage : public TraceTriggerBreakpointPage {
    DECLARE_DYNCREATE(TraceStartBreakpointPage)
public:
    TraceStartBreakpointPage() : TraceTriggerBreakpointPage("IDD_BPU_TRACE_START_BP", "IDI_TRACE_START_BP") {}
    TraceTriggerBreakpointDescr* CreateNewDescr() const override;
};

class TraceStopBreakpointPage : public TraceTriggerBreakpointPage {
    DECLARE_DYNCREATE(TraceStopBreakpointPage)
public:
    TraceStopBreakpointPage() : TraceTriggerBreakpointPage("IDD_BPU_TRACE_STOP_BP", "IDI_TRACE_STOP_BP") {}
    TraceTriggerBreakpointDescr* CreateNewDescr() const override;
};

}  // namespace Dbu
