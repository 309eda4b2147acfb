/*
 * Keeps the process-wide registries behind the IDE's user interface: idle chores, remembered
 * message box answers, the language, resource modules, dynamic command ids and menu parts. Chores
 * and menu parts enter their lists on construction and leave them on destruction; the other
 * entries are set and removed by plain calls. One mutex guards all the registries, and it is
 * released before a chore or a message box runs, since either may come back into these functions.
 */
#include "platform/ide/corvane_gui.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/ide/corvane_test_controls.h"
#include "platform/win32/win32_test_controls.h"

namespace {
// Not recursive: a function holding it must not call another one here that locks it, such as
// IfDontAskMgr::IsSuppressed.
std::mutex g_mutex;

// The framework outlives the modules it loads: registries that a module's
// objects leave at its unload are never destroyed.
std::vector<IfIdleChore*>& Chores() {
    static auto* chores = new std::vector<IfIdleChore*>;
    return *chores;
}

// Maps a category key to the answer to repeat. tickNext is the "don't ask again" tick waiting for
// the next box that has a category.
struct DontAsk {
    std::map<std::string, int> suppressed;
    bool tickNext = false;
};
DontAsk& DontAskState() {
    static DontAsk state;
    return state;
}

std::string& Language() {
    static std::string language = "ENU";
    return language;
}
std::map<void*, void*>& ResourceModules() {
    static std::map<void*, void*> modules;
    return modules;
}

// Covers the ids from first up to but not including first + count; firstLocal is the module's own
// number for first.
struct CmdRange {
    unsigned first, count, firstLocal;
    void* module;
};
std::vector<CmdRange>& CmdRanges() {
    static std::vector<CmdRange> ranges;
    return ranges;
}
// Dynamic ids start above every static resource id.
constexpr unsigned kFirstDynamicCmd = 0xE000;

// Allocated and never freed for the same reason as the chores: a part destroyed late still finds
// the list to remove itself from.
std::vector<const IfMenuPartImpl*>& MenuParts() {
    static auto* parts = new std::vector<const IfMenuPartImpl*>;
    return *parts;
}
}  // namespace

IfIdleChore::IfIdleChore(bool flag) : flag_(flag) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Chores().push_back(this);
}

IfIdleChore::~IfIdleChore() {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto& c = Chores();
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
}

// Walks a copy of the list, because a chore may add or remove chores while it runs. One added
// during the pass waits for the next pass. Returns true when at least one chore asked for more
// time.
bool IfRunIdleChores() {
    std::vector<IfIdleChore*> pass;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        pass = Chores();
    }
    bool again = false;
    for (IfIdleChore* chore : pass) {
        {
            // A chore removed by an earlier one in this pass is skipped.
            std::lock_guard<std::mutex> lock(g_mutex);
            auto& c = Chores();
            if (std::find(c.begin(), c.end(), chore) == c.end()) continue;
        }
        // OnIdle stands on the left so that it is called even when an earlier chore already set
        // again; the other way round, the short circuit would skip it.
        again = chore->OnIdle() || again;
    }
    return again;
}

int IfIdleChoreCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return static_cast<int>(Chores().size());
}

bool IfDontAskMgr::IsSuppressed(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return DontAskState().suppressed.count(key) != 0;
}

// Gives 0 for a key with no stored answer; IsSuppressed tells that apart from a stored 0.
int IfDontAskMgr::SuppressedAnswer(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = DontAskState().suppressed.find(key);
    return it == DontAskState().suppressed.end() ? 0 : it->second;
}

void IfDontAskTickNextBox(bool tick) {
    std::lock_guard<std::mutex> lock(g_mutex);
    DontAskState().tickNext = tick;
}

void IfDontAskReset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Clears a pending tick together with the stored answers.
    DontAskState() = DontAsk();
}

// A suppressed category returns its stored answer without showing a box. For example, with the
// tick set and a box answered 6, later boxes of that category return 6 at once.
int IfMessageBox(const char* text, const char* caption, unsigned flags, const IfDontAskMgr::Category* category) {
    if (category && IfDontAskMgr::IsSuppressed(category->key)) return IfDontAskMgr::SuppressedAnswer(category->key);
    int answer = W32ShowMessageBox(text, caption, flags, category ? category->key : std::string());
    if (category) {
        std::lock_guard<std::mutex> lock(g_mutex);
        DontAsk& state = DontAskState();
        if (state.tickNext) state.suppressed[category->key] = answer;
        // The tick serves one box only. Boxes without a category, and suppressed ones that
        // returned above, leave it pending.
        state.tickNext = false;
    }
    return answer;
}

std::string IfGetCurrentLanguage() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Language();
}

void IfSetCurrentLanguage(const std::string& language) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Language() = language;
}

void IfRegisterResourceModuleHandle(void* module, void* resourceModule) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Registering a module again replaces its earlier resource module.
    ResourceModules()[module] = resourceModule;
}

void IfUnregisterResourceModuleHandle(void* module) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ResourceModules().erase(module);
}

void* IfResourceModuleOf(void* module) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = ResourceModules().find(module);
    return it == ResourceModules().end() ? nullptr : it->second;
}

// Hands out a block of consecutive ids just past the highest range in use, so blocks don't
// overlap. The first block of 3 gets 0xE000 to 0xE002, and the next one starts at 0xE003.
unsigned IfAllocateDynamicCmds(void* module, unsigned firstLocal, unsigned count) {
    std::lock_guard<std::mutex> lock(g_mutex);
    unsigned first = kFirstDynamicCmd;
    for (const CmdRange& r : CmdRanges()) first = std::max(first, r.first + r.count);
    CmdRanges().push_back({first, count, firstLocal, module});
    return first;
}

void* IfDynamicCmdModule(unsigned id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const CmdRange& r : CmdRanges())
        if (id >= r.first && id < r.first + r.count) return r.module;
    return nullptr;
}

// Turns a dynamic id back into the module's own by its offset in the range: with first 0xE003 and
// firstLocal 200, id 0xE004 becomes 201. An id outside all ranges comes back unchanged.
unsigned IfDynamicCmd2ModuleLocal(unsigned id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const CmdRange& r : CmdRanges())
        if (id >= r.first && id < r.first + r.count) return r.firstLocal + (id - r.first);
    return id;
}

void IfResetDynamicCmds() {
    std::lock_guard<std::mutex> lock(g_mutex);
    CmdRanges().clear();
}

IfMenuPartImpl::IfMenuPartImpl(void* instance, const std::string& ip, int menuId)
    : instance_(instance), insertionPoint_(ip), menuId_(menuId) {
    Register();
}
// The unnamed last argument only selects this overload; its value is not kept.
IfMenuPartImpl::IfMenuPartImpl(void* instance, const std::string& ip, void*) : instance_(instance), insertionPoint_(ip) {
    Register();
}
IfMenuPartImpl::IfMenuPartImpl(void* instance, const std::string& ip, const std::string&)
    : instance_(instance), insertionPoint_(ip) {
    Register();
}

void IfMenuPartImpl::Register() {
    std::lock_guard<std::mutex> lock(g_mutex);
    MenuParts().push_back(this);
}

IfMenuPartImpl::~IfMenuPartImpl() {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto& p = MenuParts();
    p.erase(std::remove(p.begin(), p.end(), this), p.end());
}

// Only the flag changes: a hidden part stays registered and is still listed by IfLiveMenuParts.
void IfMenuPartImpl::Show() { shown_ = true; }
void IfMenuPartImpl::Hide() { shown_ = false; }

// The list is a copy in order of registration, but its pointers are borrowed and hold only while
// the parts live.
std::vector<const IfMenuPartImpl*> IfLiveMenuParts() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return MenuParts();
}
