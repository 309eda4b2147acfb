/*
 * Keeps a snapshot of the breakpoints as rows for a window and carries out enable, disable and
 * delete on them through their descriptors. Rebuild takes the snapshot; RefreshIfChanged, run from
 * idle time, compares the present texts and hit list with it and fires the change event on a
 * difference. The commands notify the kernel side once per call and leave the row list as it is,
 * so indices hold until the next Rebuild. The rows own their descriptors, which are freed together
 * in Clear.
 */
#include "breakpoints/dbu_bp_abstract_view.h"

#include <algorithm>

#include "breakpoints/bf_user_break_category.h"
#include "breakpoints/dbu_bp_session.h"
#include "breakpoints/dbu_code_bp_page.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_ule.h"
#include "kernel_client/dk_userbp.h"

namespace {
int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// The descriptor of every breakpoint of this module's categories, in the
// kernel's order; the caller owns them.
template <class Visit>
void ForEachBreakpoint(Visit visit) {
    for (DkUserBreakCategoryProvider* category : DkGetUserBreakCategoryProviders()) {
        auto* bf = dynamic_cast<BfUserBreakCategoryProvider*>(category);
        // Categories of other kinds are passed over. Rebuild and RefreshIfChanged both walk
        // through here, and both drop null descriptors, so their results can be compared position
        // by position.
        if (!bf) continue;
        for (DkUserBreakpointBase* breakpoint : DkGetUserBreakpoints(category)) visit(bf, breakpoint);
    }
}
}  // namespace

DbuBpAbstractView::DbuBpAbstractView(Clock clock) : IfIdleChore(true), clock_(clock ? clock : Clock(Now)) {
    // Counts as a refresh, so the first idle check waits until the clock has moved on by a second.
    // The rows are empty until then unless Rebuild is called.
    state_.lastRefresh = clock_();
}

DbuBpAbstractView::~DbuBpAbstractView() { Clear(); }

void DbuBpAbstractView::Clear() {
    // Descriptor pointers given out by GetRow die here. Rows and texts are emptied together
    // because they are parallel lists.
    for (State::Entry& row : state_.rows) delete row.descr;
    state_.rows.clear();
    state_.texts.clear();
}

bool DbuBpAbstractView::GetRow(unsigned index, Row& out) const {
    if (index >= state_.rows.size()) return false;
    const State::Entry& row = state_.rows[index];
    // The descriptor is lent, not given. The enabled state and text are read from it now, but the
    // hit flag dates from the last Rebuild.
    out = Row{row.descr->GetEnable(), row.descr->GetText(), row.descr, row.category, row.hit};
    return true;
}

bool DbuBpAbstractView::IsRowEnabled(unsigned index) const {
    return index < state_.rows.size() && state_.rows[index].descr->GetEnable();
}

bool DbuBpAbstractView::Enable(unsigned index, bool on) {
    if (index >= state_.rows.size()) return false;
    BfUserBreakpointDescr* descr = state_.rows[index].descr;
    // False means nothing was changed, which lets the callers leave out the notification.
    if (descr->GetEnable() == on) return false;
    descr->SetEnable(on);
    descr->SetModified(true);
    // An enable that its page would refuse (a location this program cannot
    // place) is refused in the page's words: the row alone does not say why.
    if (!descr->Apply() && on && !descr->Validate()) Dbu::DbuReportInvalidBreakpoint(*descr);
    // True even if Apply failed: the descriptor was altered, so listeners still have to look
    // again.
    return true;
}

void DbuBpAbstractView::SetRowEnabled(unsigned index, bool on) {
    if (Enable(index, on)) DkNotifyBreakpointsChanged();
}

void DbuBpAbstractView::SetRowsEnabled(const std::vector<unsigned>& indices, bool on) {
    bool changed = false;
    // Enable stands on the left of the || on purpose. The other way round, the first change would
    // short-circuit the calls for the remaining rows.
    for (unsigned index : indices) changed = Enable(index, on) || changed;
    if (changed) DkNotifyBreakpointsChanged();
}

void DbuBpAbstractView::SetAllEnabled(bool on) {
    bool changed = false;
    for (unsigned index = 0; index < state_.rows.size(); ++index) changed = Enable(index, on) || changed;
    if (changed) DkNotifyBreakpointsChanged();
}

void DbuBpAbstractView::ToggleRow(unsigned index) {
    if (index >= state_.rows.size()) return;
    SetRowEnabled(index, !state_.rows[index].descr->GetEnable());
}

// Deletes through the descriptor but leaves the entry in state_.rows. DeleteRows relies on this:
// removing rows 1 and 3 needs no index correction. The result says only that the index was in
// range, not that Apply succeeded.
bool DbuBpAbstractView::Remove(unsigned index) {
    if (index >= state_.rows.size()) return false;
    BfUserBreakpointDescr* descr = state_.rows[index].descr;
    descr->SetModified(!descr->IsNew());
    descr->RequestDelete();
    descr->SetModified(true);
    descr->Apply();
    return true;
}

void DbuBpAbstractView::DeleteRow(unsigned index) {
    if (Remove(index)) DkNotifyBreakpointsChanged();
}

void DbuBpAbstractView::DeleteRows(const std::vector<unsigned>& indices) {
    if (indices.empty()) return;
    for (unsigned index : indices) Remove(index);
    // Sent once after the loop, because a listener that rebuilds the rows in response would
    // invalidate the indices still to be handled.
    DkNotifyBreakpointsChanged();
}

bool DbuBpAbstractView::GetRowSourcePosition(unsigned index, DbuSourcePosition* out) const {
    if (index >= state_.rows.size()) return false;
    const DkUle ule = state_.rows[index].descr->GetUle();
    if (!ule.GetHandle()) return false;
    const DkSourceUle source = ule.ToSourceUle();
    if (!source.GetHandle()) return false;
    // A null out is allowed and just asks whether the row has a source position. When the answer
    // is false, out is left untouched.
    if (out) {
        const DkSourcePosition position = source.GetPosition();
        out->file = position.GetFile();
        out->line = static_cast<int32_t>(position.GetLine());
        out->column = static_cast<int32_t>(position.GetColumn());
    }
    return true;
}

void DbuBpAbstractView::Rebuild() {
    Clear();
    // The hit list is copied before the walk so that every row is marked from the same list, and
    // kept so that RefreshIfChanged can tell when it changes.
    DbuCopyBreakpointHitList(state_.hits);
    const std::list<int>& hits = state_.hits;
    ForEachBreakpoint([&](BfUserBreakCategoryProvider* category, DkUserBreakpointBase* breakpoint) {
        BfUserBreakpointDescr* descr = category->CreateDescr(breakpoint);
        if (!descr) return;
        const bool hit = std::find(hits.begin(), hits.end(), breakpoint->GetId()) != hits.end();
        state_.rows.push_back(State::Entry{descr, category, hit});
        // Pushed in step with the row; texts[i] must belong to rows[i]. Rebuild itself does not
        // fire the change event.
        state_.texts.push_back(descr->GetText());
    });
}

void DbuBpAbstractView::RefreshIfChanged() {
    // Has to precede the walk, so that the texts compared below are those after the
    // synchronisation.
    DbuSyncSourceBreakpoints();
    std::vector<std::string> texts;
    ForEachBreakpoint([&](BfUserBreakCategoryProvider* category, DkUserBreakpointBase* breakpoint) {
        BfUserBreakpointDescr* descr = category->CreateDescr(breakpoint);
        if (!descr) return;
        texts.push_back(descr->GetText());
        // This descriptor was made just to get the text; the rows keep their own.
        delete descr;
    });
    // Breakpoints went or came without kernel event 9 (a category removed,
    // breakpoints discarded at the driver's end): the rows may point at
    // freed breakpoints, so they are rebuilt before anyone reads them.
    if (texts.size() != state_.rows.size()) {
        Rebuild();
        Fire();
        return;
    }
    // The sizes are equal here, so one index serves both lists. The saved texts are renewed only
    // in Rebuild, so a difference fires again at each refresh until the rows are rebuilt.
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i] != state_.texts[i]) {
            Fire();
            return;
        }
    std::list<int> hits;
    DbuCopyBreakpointHitList(hits);
    if (hits == state_.hits) return;
    // Remembered at once, unlike the texts, so one change of the hit list fires one event. The hit
    // flags in the rows wait for Rebuild.
    state_.hits = hits;
    Fire();
}

void DbuBpAbstractView::Fire() { DbuBpAbstractViewSubject::Fire(this, DbuBpAbstractViewEvent{}); }

void DbuBpAbstractView::OnNotify(int event) {
    if (event == 9) Fire();
}

bool DbuBpAbstractView::OnIdle() {
    const int64_t now = clock_();
    // Limits the work to once per clock second: after a refresh at 100, idle calls during 100 do
    // nothing and the first one at 101 refreshes.
    if (now >= state_.lastRefresh + 1) {
        // Set before the refresh, so an idle call made while the event is being handled does not
        // start another one in the same second.
        state_.lastRefresh = now;
        RefreshIfChanged();
    }
    return false;
}
