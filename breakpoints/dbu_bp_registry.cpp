/*
 * Keeps the driver's breakpoint categories in a table indexed by kind and takes them down in a
 * fixed order: the breakpoints are discarded first, while their category still exists, and the
 * category is deleted after them. Creating a kind that is already there leaves the existing object
 * in place. The two lookups at the end search the kernel's lists instead of this table, so what
 * they return need not have been made here.
 */
#include "breakpoints/dbu_bp_registry.h"

#include "breakpoints/dbu_bp_session.h"
#include "breakpoints/dbu_code_breakpoint.h"
#include "breakpoints/dbu_data_breakpoint.h"
#include "breakpoints/dbu_immediate_breakpoint.h"
#include "breakpoints/dbu_log_breakpoint.h"
#include "breakpoints/dbu_simple_code_breakpoint.h"
#include "breakpoints/dbu_trace_startstop_breakpoint.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_userbp.h"

namespace {
// Never destroyed at exit: the kernel they are registered with may be gone.
DbuBpCategoryRegistry g_registry = {};

// The caller owns the new category. A flag counts as set at exactly 1, so a == 2 gives the same
// category as a == 0.
BfUserBreakCategoryProvider* Make(unsigned kind, int a, int b) {
    switch (kind) {
        case kDbuBpCode:
            return new Dbu::CodeBpCategory(a == 1);
        case kDbuBpSimpleCode:
            return new Dbu::SimpleCodeBpCategory();
        case kDbuBpData:
            return new Dbu::DataBpCategory(a == 1, b == 1);
        case kDbuBpImmediate:
            return new Dbu::ImmBpCategory();
        case kDbuBpLog:
            return new Dbu::TraceBpCategory(a == 1);
        case kDbuBpTraceStart:
            return new Dbu::TraceStartBpCategory();
        case kDbuBpTraceStop:
            return new Dbu::TraceStopBpCategory();
        default:
            return nullptr;
    }
}

// Made at load. A host that ends its sessions leaves no category behind,
// and the hook then has nothing to do at unload.
const DbuBpUnloadHook g_unloadHook;

void DiscardAll(BfUserBreakCategoryProvider* category) {
    for (DkUserBreakpointBase* bp : DkGetUserBreakpoints(category)) DbuDiscardUserBreakpoint(bp);
}
}  // namespace

bool DbuCreateBpCategory(unsigned kind, int a, int b) {
    DbuEnsureBpNotifySubscriber();
    if (kind >= kDbuBpKindCount) return false;
    // The flags matter at the first creation alone: Data made with (0, 0) and asked for again with
    // (1, 1) keeps its first settings, and the call still returns true.
    if (!g_registry.categories[kind]) g_registry.categories[kind] = Make(kind, a, b);
    return g_registry.categories[kind] != nullptr;
}

bool DbuRemoveBpCategory(unsigned kind) {
    if (kind >= kDbuBpKindCount) return false;
    BfUserBreakCategoryProvider* category = g_registry.categories[kind];
    if (!category) return true;
    DiscardAll(category);
    // Emptied before the delete, so that a lookup by kind made from the destructor finds null and
    // not a dying object.
    g_registry.categories[kind] = nullptr;
    delete category;
    // Its breakpoints left the lists; a window showing them must rebuild.
    DkNotifyBreakpointsChanged();
    return true;
}

void DbuDestroyAllBpCategories() {
    // Two passes, so that no category is deleted while another still has breakpoints. Unlike
    // DbuRemoveBpCategory, this posts no event 9.
    for (BfUserBreakCategoryProvider* category : g_registry.categories)
        if (category) DiscardAll(category);
    for (BfUserBreakCategoryProvider*& category : g_registry.categories) {
        delete category;
        category = nullptr;
    }
}

DbuBpCategoryRegistry& DbuGetBpCategoryRegistry() { return g_registry; }

BfUserBreakCategoryProvider* DbuGetBpCategory(unsigned kind) {
    return kind < kDbuBpKindCount ? g_registry.categories[kind] : nullptr;
}

void DbuDiscardUserBreakpoint(DkUserBreakpointBase* breakpoint) {
    if (!breakpoint) return;
    breakpoint->PrepareDelete();
    // Must precede the delete, or the kernel's lists would keep a dangling pointer.
    breakpoint->Unregister();
    delete breakpoint;
}

DkUserBreakCategoryProvider* DbuCategoryNamed(const std::string& name) {
    for (DkUserBreakCategoryProvider* category : DkGetUserBreakCategoryProviders())
        if (category->GetName() == name) return category;
    return nullptr;
}

DkUserBreakpointBase* DbuUserBreakpointWithId(int id) {
    for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints())
        if (bp->GetId() == id) return bp;
    return nullptr;
}
