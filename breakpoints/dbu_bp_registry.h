// The breakpoint categories by kind: each exists at most once, from its
// creation (the driver's start makes only Code and Log) until its removal
// (the driver's end), which takes its breakpoints with it.
#pragma once

#include <string>

class BfUserBreakCategoryProvider;
class DkNotifySubscriber;
class DkUserBreakCategoryProvider;
class DkUserBreakpointBase;

enum DbuBpCategoryKind : unsigned {
    kDbuBpCode = 0,
    kDbuBpSimpleCode = 1,
    kDbuBpData = 2,
    kDbuBpImmediate = 3,
    kDbuBpLog = 4,
    kDbuBpTraceStart = 5,
    kDbuBpTraceStop = 6,
    kDbuBpKindCount = 7,
};

// The categories by kind, null where none exists, and the breakpoints'
// kernel-event subscriber: null until the first category is made, and again
// once kernel event 12 took it. One process-wide registry.
struct DbuBpCategoryRegistry {
    BfUserBreakCategoryProvider* categories[kDbuBpKindCount];
    DkNotifySubscriber* subscriber;
};
DbuBpCategoryRegistry& DbuGetBpCategoryRegistry();

// Also sets up the breakpoints' event subscriber. a == 1 allows sizes for
// Code and Log; for Data, a == 1 lets a breakpoint cover more than one
// address unit and b == 1 arms read/write as one low-level breakpoint. The
// other kinds take no flags. Whether the category exists afterwards; false
// for an unknown kind.
bool DbuCreateBpCategory(unsigned kind, int a, int b);
// Discards the category's breakpoints, deletes it and posts kernel event 9
// (breakpoints changed). True also when it did not exist; false for an
// unknown kind.
bool DbuRemoveBpCategory(unsigned kind);
// At unload: every remaining category with its breakpoints.
void DbuDestroyAllBpCategories();

// Destroys, when it goes, whatever categories remain. The library holds one
// from its load to its unload.
class DbuBpUnloadHook {
public:
    DbuBpUnloadHook() = default;
    ~DbuBpUnloadHook() { DbuDestroyAllBpCategories(); }
    DbuBpUnloadHook(const DbuBpUnloadHook&) = delete;
    DbuBpUnloadHook& operator=(const DbuBpUnloadHook&) = delete;
};
// The category of that kind, or null.
BfUserBreakCategoryProvider* DbuGetBpCategory(unsigned kind);

// Disarms (whatever the answer), unregisters and deletes.
void DbuDiscardUserBreakpoint(DkUserBreakpointBase* breakpoint);

// Lookups in the kernel's lists: the first category with exactly that name,
// and the user breakpoint with that kernel id; null when there is none.
DkUserBreakCategoryProvider* DbuCategoryNamed(const std::string& name);
DkUserBreakpointBase* DbuUserBreakpointWithId(int id);
