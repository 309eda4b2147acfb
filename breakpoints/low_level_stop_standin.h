// Stand-in for the stop decision of the low-level break layer until that
// layer is built. Every break record at the halt location asks to stop,
// so a run never loops for ever; tests can script other answers.
#pragma once

#include <vector>

#include "tdu_break_request.h"

// Starts a stop decision: verdict 0, no host system break hit.
void DbuLowLevelResetHitState();
// One matched record of the current stop decision.
void DbuLowLevelProcessStop(const TduBreakRequest& hit);
// The largest answer of the current stop decision: 0 go on, 1 host break, 2 stop.
int DbuLowLevelGetStopVerdict();
// Host system breaks hit in the current stop decision.
int DbuLowLevelGetHitSystemBreakCount();

// --- test control of the stand-in
// Answers of the next stop matches, in order (an answer 1 counts as a host
// system break hit); once used up, every match answers 2.
void DbuLowLevelStandinScript(const std::vector<int>& answers);
// Stop matches since the last script, and the hits they were given.
std::vector<TduBreakRequest> DbuLowLevelStandinHits();
