/*
 * Carries trace start and trace stop breakpoints from creation to display. The category base
 * creates, saves and loads them and serves macros, asking the virtual CreateTriggerBreakpoint and
 * IsOwnKind for what differs between the two kinds. g_start and g_stop point to the current
 * categories without owning them, so a category object has to exist before a descriptor or
 * DbuSetTraceBreak can make a breakpoint. When a breakpoint is armed, GetLowLevelKind tells which
 * kind to set.
 */
#include "breakpoints/dbu_trace_startstop_breakpoint.h"

#include <memory>

#include "breakpoints/dbu_trace_startstop_bp_page.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_events.h"
#include "platform/ide/corvane_streams.h"

namespace {
// Each text names its category and also begins the text its descriptors show.
enum : int { kTraceStartText = 25712, kTraceStopText = 25713 };

Dbu::TraceStartBpCategory* g_start = nullptr;
Dbu::TraceStopBpCategory* g_stop = nullptr;
}  // namespace

namespace Dbu {

// --- TraceTriggerBpCategory

TraceTriggerBpCategory::TraceTriggerBpCategory(const std::string& displayName, const CRuntimeClass* pageClass)
    : BfUserBreakCategoryProvider(pageClass, false, displayName) {}

DkUleUserBreakpointBase* TraceTriggerBpCategory::CreateBreakpoint(const DkUle& ule, uint16_t) {
    TraceTriggerBreakpoint* breakpoint = CreateTriggerBreakpoint(ule);
    // CreateTriggerBreakpoint only constructs the object; this registers it under the category
    // before the caller sees it.
    breakpoint->Register(this);
    return breakpoint;
}

bool TraceTriggerBpCategory::SaveBreakpoint(IfPerOStream& out, DkUserBreakpointBase* breakpoint) {
    // Keeps a trace stop breakpoint out of the start category's records and the reverse. Null is
    // turned away too, so the cast below cannot fail.
    if (!IsOwnKind(breakpoint)) return false;
    const auto* own = dynamic_cast<TraceTriggerBreakpoint*>(breakpoint);
    try {
        // The order is part of the record: location text first, then the enabled state.
        out << own->StoredLocationText() << own->IsEnabled();
        return out.good();
    } catch (...) {
        // A throwing stream counts as a failed save, just as a bad stream state does.
        return false;
    }
}

bool TraceTriggerBpCategory::LoadBreakpoint(IfPerIStream& in) {
    return TraceTriggerBreakpoint::LoadLocationRecord(*this, in,
                                                      [this](const DkUle& at) { return CreateTriggerBreakpoint(at); });
}

int TraceTriggerBpCategory::CreateFromMacro(const std::string& location) {
    const DkUle ule = DbuParseCodeLocation(location);
    // A location that gives no handle ends here, before a breakpoint is made.
    if (!ule.GetHandle()) return 0;
    // The unique_ptr hands the unregistered breakpoint over, so nothing is left to free here.
    return TraceTriggerBreakpoint::EnableFromMacro(std::unique_ptr<CommonUleBreakpoint>(CreateTriggerBreakpoint(ule)),
                                                   this);
}

// --- TraceStartBpCategory, TraceStopBpCategory

TraceStartBpCategory::TraceStartBpCategory()
    : TraceTriggerBpCategory(LoadStr(kTraceStartText), RUNTIME_CLASS(TraceStartBreakpointPage)) {
    g_start = this;
}

TraceStartBpCategory::~TraceStartBpCategory() {
    // If a second category was made meanwhile, that one is current, and the death of the older
    // must not clear it.
    if (g_start == this) g_start = nullptr;
}

TraceStartBpCategory* TraceStartBpCategory::Current() { return g_start; }

BfUserBreakpointDescr* TraceStartBpCategory::CreateDescr(DkUserBreakpointBase* breakpoint) {
    auto* own = dynamic_cast<TraceStartBreakpoint*>(breakpoint);
    // Null for a breakpoint of another kind, trace stop included.
    return own ? new TraceStartBreakpointDescr(own) : nullptr;
}

TraceTriggerBreakpoint* TraceStartBpCategory::CreateTriggerBreakpoint(const DkUle& location) {
    return new TraceStartBreakpoint(this, location);
}

bool TraceStartBpCategory::IsOwnKind(DkUserBreakpointBase* breakpoint) const {
    return dynamic_cast<TraceStartBreakpoint*>(breakpoint) != nullptr;
}

TraceStopBpCategory::TraceStopBpCategory()
    : TraceTriggerBpCategory(LoadStr(kTraceStopText), RUNTIME_CLASS(TraceStopBreakpointPage)) {
    g_stop = this;
}

TraceStopBpCategory::~TraceStopBpCategory() {
    if (g_stop == this) g_stop = nullptr;
}

TraceStopBpCategory* TraceStopBpCategory::Current() { return g_stop; }

BfUserBreakpointDescr* TraceStopBpCategory::CreateDescr(DkUserBreakpointBase* breakpoint) {
    auto* own = dynamic_cast<TraceStopBreakpoint*>(breakpoint);
    return own ? new TraceStopBreakpointDescr(own) : nullptr;
}

TraceTriggerBreakpoint* TraceStopBpCategory::CreateTriggerBreakpoint(const DkUle& location) {
    return new TraceStopBreakpoint(this, location);
}

bool TraceStopBpCategory::IsOwnKind(DkUserBreakpointBase* breakpoint) const {
    return dynamic_cast<TraceStopBreakpoint*>(breakpoint) != nullptr;
}

// --- breakpoints

bool TraceTriggerBreakpoint::CreateLowLevelBreakpoints(const DkLocation& location, uint32_t) {
    return ArmLowLevel(location, GetLowLevelKind(), 1, 0);
}

void TraceStartBreakpoint::Describe(std::string& out) const {
    // The descriptor takes a non-const pointer, but this temporary is only asked for its text,
    // "Trace Start @ " followed by the location.
    out = TraceStartBreakpointDescr(const_cast<TraceStartBreakpoint*>(this)).GetText();
}

void TraceStopBreakpoint::Describe(std::string& out) const {
    out = TraceStopBreakpointDescr(const_cast<TraceStopBreakpoint*>(this)).GetText();
}

// --- descriptors

std::string TraceTriggerBreakpointDescr::GetText() const { return LoadStr(GetNameId()) + " @ " + GetDisplayText(); }

TraceTriggerBreakpoint* TraceTriggerBreakpointDescr::CreateBreakpoint(const DkUle& location) const {
    TraceTriggerBpCategory* category = GetCategory();
    return category ? category->CreateTriggerBreakpoint(location) : nullptr;
}

int TraceStartBreakpointDescr::GetNameId() const { return kTraceStartText; }

std::unique_ptr<UleBreakpointDescr> TraceStartBreakpointDescr::Snapshot(CommonUleBreakpoint& breakpoint) const {
    // The cast is unchecked, so the breakpoint must be a trace start one.
    return std::make_unique<TraceStartBreakpointDescr>(static_cast<TraceStartBreakpoint*>(&breakpoint));
}

int TraceStopBreakpointDescr::GetNameId() const { return kTraceStopText; }

std::unique_ptr<UleBreakpointDescr> TraceStopBreakpointDescr::Snapshot(CommonUleBreakpoint& breakpoint) const {
    return std::make_unique<TraceStopBreakpointDescr>(static_cast<TraceStopBreakpoint*>(&breakpoint));
}

}  // namespace Dbu

int DbuSetTraceBreak(const std::string& location, bool start) {
    // Both arms are cast to the base because the conditional operator finds no common type for
    // pointers to two sibling classes.
    Dbu::TraceTriggerBpCategory* category =
        start ? static_cast<Dbu::TraceTriggerBpCategory*>(Dbu::TraceStartBpCategory::Current())
              : static_cast<Dbu::TraceTriggerBpCategory*>(Dbu::TraceStopBpCategory::Current());
    return category ? category->CreateFromMacro(location) : 0;
}
