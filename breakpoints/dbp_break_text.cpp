/*
 * Turns one breakpoint into text and back. The enabled flag and the category's name come first and
 * the breakpoint's own record last, because the name decides which provider can read that record.
 * Failures give -1, and a successful restore gives the kernel id.
 */
#include "breakpoints/dbp_break_text.h"

#include <set>

#include "breakpoints/dbu_bp_registry.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_userbp.h"
#include "platform/ide/corvane_streams.h"

namespace {
enum : int { kUnknownCategoryText = 25681 };

// Break ids of the breakpoint processor; nothing in this driver adds any.
std::set<int>& BreakIds() {
    static std::set<int>* ids = new std::set<int>;
    return *ids;
}
}  // namespace

int DbpListBreakIds(int* ids, uint32_t count) {
    const std::set<int>& known = BreakIds();
    // With ids 3, 5 and 9 known, a null array gives 3, while an array with count 2 receives 3 and
    // 5 and gives 2.
    if (!ids || count == 0) return static_cast<int>(known.size());
    int copied = 0;
    for (int id : known) {
        if (static_cast<uint32_t>(copied) == count) break;
        ids[copied++] = id;
    }
    return copied;
}

void DbpClearBreakIds() { BreakIds().clear(); }

int DbpRestoreBreakpoint(const std::string& text) {
    IfPerIStream in(IfTextForm{}, text);
    return DbpRestoreBreakpoint(in);
}

int DbpRestoreBreakpoint(IfPerIStream& in) {
    bool enabled = false;
    std::string name;
    in >> enabled >> name;
    if (!in.good()) return -1;
    DkUserBreakCategoryProvider* category = DbuCategoryNamed(name);
    if (!category) {
        DkPrintWarning((MsgFormat(kUnknownCategoryText) % name).Str());
        return -1;
    }
    DkUserBreakpointBase* breakpoint = category->ReadBreakpoint(in);
    if (!breakpoint) return -1;
    // The flag was read before the breakpoint existed, so it can be applied only now, ahead of the
    // notification.
    breakpoint->SetEnabled(enabled);
    DkNotifyBreakpointsChanged();
    return breakpoint->GetId();
}

int DbpSerializeBreakpoint(int id, std::string& text) {
    text.clear();
    DkUserBreakpointBase* breakpoint = DbuUserBreakpointWithId(id);
    if (!breakpoint) {
        text = "---Id not found";
        return -1;
    }
    IfPerOStream out;
    DkUserBreakCategoryProvider* category = breakpoint->GetCategory();
    out << breakpoint->IsEnabled() << (category ? category->GetName() : std::string());
    breakpoint->WriteTo(out);
    // On failure the text holds a message instead of a record, so callers must check the result
    // before storing it.
    if (!out.Get(text)) {
        text = "---Could not serialize";
        return -1;
    }
    return 0;
}
