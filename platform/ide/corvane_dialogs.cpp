/*
 * Plays the person at modal dialogs, file dialogs and help from one process-wide script. Tests
 * queue answers first; a dialog run then counts itself, takes the oldest matching answer and hands
 * it to the caller, which carries it out. What happens on the way is appended to lists that the
 * take functions empty. Each function that touches this state holds its one mutex from start to
 * end, so none of them may call another that locks it too.
 */
#include "platform/ide/corvane_dialogs.h"

#include <deque>
#include <map>
#include <mutex>

#include "platform/ide/corvane_argvars.h"
#include "platform/ide/corvane_test_controls.h"

namespace {
// Answers for any dialog are kept under the empty key.
const std::string kAnyDialog;

// Answers wait in one queue per template key, oldest at the front. The run counts are kept apart
// from the queues, so using up an answer doesn't change them.
struct Script {
    std::mutex mutex;
    std::map<std::string, std::deque<IfDialogAnswer>> answers;
    std::map<std::string, int> runs;
    std::vector<std::string> snapshots;
    std::vector<std::string> refused;
    std::deque<std::pair<bool, std::string>> files;
    std::vector<IfFileDialogRun> fileRuns;
    std::vector<std::string> helpTopics;
};

Script& State() {
    static Script script;
    return script;
}

// Numbered templates share the text-keyed maps: dialog 129 is kept under "129", so scripting it by
// number or by that text fills the same queue.
std::string Key(int dialogId) { return std::to_string(dialogId); }
}  // namespace

// Leaves the answer's actions empty, which marks it as the plain form where ok and text count.
void IfScriptDialogAnswer(int dialogId, bool ok, const std::string& text) {
    Script& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    IfDialogAnswer answer;
    answer.ok = ok;
    answer.text = text;
    s.answers[Key(dialogId)].push_back(answer);
}

void IfScriptDialog(const std::string& templateKey, const std::vector<IfDialogAction>& actions) {
    Script& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    IfDialogAnswer answer;
    answer.actions = actions;
    // An empty script still closes the dialog, as Cancel.
    if (actions.empty()) answer.actions.push_back(IfDialogAction::Cancel());
    s.answers[templateKey].push_back(answer);
}

void IfScriptDialog(int dialogId, const std::vector<IfDialogAction>& actions) {
    IfScriptDialog(Key(dialogId), actions);
}

void IfScriptAnyDialog(const std::vector<IfDialogAction>& actions) { IfScriptDialog(kAnyDialog, actions); }

// The run is counted before an answer is looked for, so a dialog that ends up cancelled counts
// too.
IfDialogAnswer IfRunScriptedDialog(const std::string& templateKey) {
    Script& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.runs[templateKey];
    // The dialog's own queue goes first and the shared one is only a fallback. With one answer in
    // each, the first run takes its own and the second the shared one.
    for (const std::string& key : {templateKey, kAnyDialog}) {
        auto it = s.answers.find(key);
        // A queue that was used up stays in the map, so an empty one has to be passed over like a
        // missing one.
        if (it == s.answers.end() || it->second.empty()) continue;
        IfDialogAnswer answer = it->second.front();
        it->second.pop_front();
        return answer;
    }
    // A default answer has ok false and no actions, which is how an unscripted dialog gets
    // cancelled.
    return IfDialogAnswer{};
}

IfDialogAnswer IfRunScriptedDialog(int dialogId) { return IfRunScriptedDialog(Key(dialogId)); }

int IfScriptedDialogRuns(int dialogId) { return IfScriptedDialogRuns(Key(dialogId)); }

int IfScriptedDialogRuns(const std::string& templateKey) {
    Script& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.runs.find(templateKey);
    return it == s.runs.end() ? 0 : it->second;
}

void IfRecordDialogSnapshot(const std::string& rendering) {
    Script& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.snapshots.push_back(rendering);
}

// Swapping with an empty list hands over the snapshots and clears them under one lock, so a second
// call returns only what was recorded since.
std::vector<std::string> IfTakeDialogSnapshots() {
    Script& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<std::string> out;
    out.swap(s.snapshots);
    return out;
}

void IfRecordRefusedDialogAction(const std::string& what) {
    Script& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.refused.push_back(what);
}

std::vector<std::string> IfTakeRefusedDialogActions() {
    Script& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<std::string> out;
    out.swap(s.refused);
    return out;
}

// Drops unused answers along with the counts and records; otherwise a leftover answer would be
// taken by a later run of the same dialog.
void IfResetScriptedDialogs() {
    Script& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.answers.clear();
    s.runs.clear();
    s.snapshots.clear();
    s.refused.clear();
    s.files.clear();
    s.fileRuns.clear();
    s.helpTopics.clear();
}

// --- file dialogs

void IfScriptFileDialog(bool ok, const std::string& path) {
    Script& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.files.emplace_back(ok, path);
}

std::vector<IfFileDialogRun> IfTakeFileDialogRuns() {
    Script& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<IfFileDialogRun> out;
    out.swap(s.fileRuns);
    return out;
}

IfFileDialog::IfFileDialog(bool open, const std::string& defaultExtension, const std::string& fileName,
                           unsigned flags, const std::string& filter, void*, const std::string& title)
    : open_(open),
      defaultExtension_(defaultExtension),
      fileName_(fileName),
      filter_(filter),
      title_(title),
      flags_(flags) {}

// The run is recorded before the script is consulted, so cancelled dialogs show up in the records
// as well.
int IfFileDialog::DoModal() {
    Script& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.fileRuns.push_back(IfFileDialogRun{open_, defaultExtension_, fileName_, flags_, filter_, title_});
    if (s.files.empty()) return 2;
    const auto answer = s.files.front();
    s.files.pop_front();
    // A scripted cancel is used up like any other answer, and path_ keeps what it held before.
    if (!answer.first) return 2;
    path_ = answer.second;
    return 1;
}

std::string IfFileDialog::GetCollapsedPath() const {
    // Works on a copy, so GetPathName still returns the path as it was chosen.
    std::string path = path_;
    IfReverseExpandSingleArgVars(path);
    return path;
}

// --- help

IfHelpLauncher& IfHelpLauncher::Instance() {
    static IfHelpLauncher launcher;
    return launcher;
}

void IfHelpLauncher::ContextHelpLookup(const std::string& topic) {
    Script& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.helpTopics.push_back(topic);
}

std::vector<std::string> IfTakeHelpLookups() {
    Script& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<std::string> out;
    out.swap(s.helpTopics);
    return out;
}
