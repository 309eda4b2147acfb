/*
 * Answers three IDE argument variables with "TRUE" or "FALSE" from flags the setters can change.
 * Each expander compares the whole text with its own name and replaces it in place, or returns
 * false and leaves it untouched.
 */
#include "driver/core/dbu_target_argvars.h"

#include <atomic>
#include <string>

#include "platform/ide/corvane_argvars.h"

namespace {
// One argument variable that answers "TRUE" or "FALSE".
class FeatureExpander : public IfArgVarExpander {
public:
    FeatureExpander(const char* name, bool value) : name_(name), value_(value) {}
    bool ExpandArgVar(std::string& text) override {
        if (text != name_) return false;
        text = value_ ? "TRUE" : "FALSE";
        return true;
    }
    void Set(bool on) { value_ = on; }

private:
    std::string name_;
    // Atomic, so Set and ExpandArgVar may run on different threads without a lock.
    std::atomic<bool> value_;
};

FeatureExpander g_liveRead("$LIVE_READ_SUPPORTED$", true);
FeatureExpander g_liveMemory("$LIVE_MEMORY_SUPPORTED$", true);
FeatureExpander g_resetWhileExecuting("$RESET_WHILE_EXECUTING_SUPPORTED$", false);

}  // namespace

void DbuSetLiveReadSupported(bool on) { g_liveRead.Set(on); }
void DbuSetLiveMemorySupported(bool on) { g_liveMemory.Set(on); }
void DbuSetResetWhileExecutingSupported(bool on) { g_resetWhileExecuting.Set(on); }
