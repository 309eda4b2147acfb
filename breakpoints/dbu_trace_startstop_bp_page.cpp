/*
 * Gives the trace start and trace stop pages their common behaviour: the shared base accepts
 * descriptors of either kind and gets new ones from CreateNewDescr, which each concrete page
 * overrides.
 */
#include "breakpoints/dbu_trace_startstop_bp_page.h"

#include "breakpoints/dbu_trace_startstop_breakpoint.h"

namespace Dbu {

IMPLEMENT_DYNCREATE(TraceStartBreakpointPage)
IMPLEMENT_DYNCREATE(TraceStopBreakpointPage)

TraceTriggerBreakpointDescr* TraceStartBreakpointPage::CreateNewDescr() const {
    return new TraceStartBreakpointDescr();
}

TraceTriggerBreakpointDescr* TraceStopBreakpointPage::CreateNewDescr() const { return new TraceStopBreakpointDescr(); }

TraceTriggerBreakpointPage::TraceTriggerBreakpointPage(const char* templateName, const char* icon)
    : InPlaceBreakpointPage(templateName, kLocationEdit, "DBU_PAGE_TRACE_START_STOP_BREAKPOINT", icon) {}

TraceTriggerBreakpointPage::~TraceTriggerBreakpointPage() = default;

UleBreakpointDescr* TraceTriggerBreakpointPage::OwnDescr(BfUserBreakpointDescr* descr) const {
    return dynamic_cast<TraceTriggerBreakpointDescr*>(descr);
}

// Reads no control, since the location is the page's only field.
UleBreakpointDescr* TraceTriggerBreakpointPage::NewDescrFromControls() { return CreateNewDescr(); }

}  // namespace Dbu
