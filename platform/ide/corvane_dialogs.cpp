#include "corvane_dialogs.h"

#include <deque>
#include <map>
#include <mutex>

#include "corvane_test_controls.h"

namespace {
struct Script {
    std::mutex mutex;
    std::map<int, std::deque<IfDialogAnswer>> answers;
    std::map<int, int> runs;
};

Script& State() {
    static Script script;
    return script;
}
}  // namespace

void IfScriptDialogAnswer(int dialogId, bool ok, const std::string& text) {
    Script& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.answers[dialogId].push_back(IfDialogAnswer{ok, text});
}

IfDialogAnswer IfRunScriptedDialog(int dialogId) {
    Script& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.runs[dialogId];
    auto it = s.answers.find(dialogId);
    if (it == s.answers.end() || it->second.empty()) return IfDialogAnswer{};
    IfDialogAnswer answer = it->second.front();
    it->second.pop_front();
    return answer;
}

int IfScriptedDialogRuns(int dialogId) {
    Script& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.runs.find(dialogId);
    return it == s.runs.end() ? 0 : it->second;
}

void IfResetScriptedDialogs() {
    Script& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.answers.clear();
    s.runs.clear();
}
