// The breakpoints' view of the debug session: whether the session is ready
// (kernel event 7; before it, enabling a breakpoint only marks it), the
// re-arming of every enabled breakpoint when it becomes ready, the kernel
// ids of the breakpoints that stopped the target at the last stop, the
// editor's moved source breakpoints.
#pragma once

#include <list>
#include <string>

// Creates the kernel-event subscriber of the breakpoints when there is none
// (again after kernel event 12, at which it goes away).
void DbuEnsureBpNotifySubscriber();

// False at load, set by kernel event 7 and cleared at the driver's end, so
// that the next session's load only marks its breakpoints again.
bool DbuIsSessionStarted();
// Not started, no hits: at the driver's end.
void DbuResetBreakpointSession();

// Ids of the breakpoints that asked to stop, in hit order; emptied when
// the target runs (kernel event 1).
void DbuRecordBreakpointHit(int id);
void DbuClearBreakpointHitList();
void DbuCopyBreakpointHitList(std::list<int>& out);

// Disarms and arms every enabled breakpoint; failures are reported once.
void DbuReapplyBreakpoints();
// Moves every source breakpoint to where the editor's "SrcDriver"
// component shows it now; nothing without that component.
void DbuSyncSourceBreakpoints();

// The file relative to the project or the toolkit folder, whichever is
// shorter (the project on a tie).
void DbuMakeRelativeBreakpointPath(const std::string& file, const std::string& projectVariable,
                                   const std::string& toolkitVariable, std::string& out);

