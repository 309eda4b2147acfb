/*
 * Decides whether a halt at a break location stops the run, taking each answer from a scripted
 * queue. A decision begins with a reset, takes one call per matched record and is then read
 * through the two getters. The queue and the hit log outlive a reset; a new script replaces the
 * first and empties the second. One mutex guards them all.
 */
#include "low_level_stop_standin.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace {
struct State {
    std::mutex mutex;
    int verdict = 0;
    int systemHits = 0;
    std::deque<int> script;
    std::vector<TduBreakRequest> hits;
};

State& S() {
    static State state;
    return state;
}
}  // namespace

void DbuLowLevelResetHitState() {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().verdict = 0;
    S().systemHits = 0;
}

void DbuLowLevelProcessStop(const TduBreakRequest& hit) {
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.hits.push_back(hit);
    int answer = 2;
    if (!s.script.empty()) {
        answer = s.script.front();
        s.script.pop_front();
    }
    if (answer == 1) ++s.systemHits;
    // The largest answer wins: 1, 2, 0 leave verdict 2 and one system hit.
    s.verdict = std::max(s.verdict, answer);
}

int DbuLowLevelGetStopVerdict() {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().verdict;
}

int DbuLowLevelGetHitSystemBreakCount() {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().systemHits;
}

void DbuLowLevelStandinScript(const std::vector<int>& answers) {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().script.assign(answers.begin(), answers.end());
    S().hits.clear();
}

std::vector<TduBreakRequest> DbuLowLevelStandinHits() {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().hits;
}
