#include "dbu_bp_session.h"

#include <atomic>
#include <mutex>

#include "corvane_argvars.h"
#include "dbu_common_breakpoint.h"
#include "dbu_low_level_break.h"
#include "dbu_messages.h"
#include "dk_events.h"
#include "dk_userbp.h"
#include "string_resources.h"
#include "win32.h"

namespace {
enum : int { kReapplyFailedText = 25617 };
enum : int { kTargetRunning = 1, kSessionReady = 7, kKernelShutdown = 12 };

std::atomic<bool> g_sessionStarted{false};

std::list<int>& HitList() {
    static std::list<int>* list = new std::list<int>;
    return *list;
}

class NotifySubscriber;
NotifySubscriber* g_subscriber = nullptr;

class NotifySubscriber : public DkNotifySubscriber {
public:
    void OnNotify(int event) override {
        switch (event) {
            case kTargetRunning:
                DbuClearBreakpointHitList();
                break;
            case kSessionReady:
                g_sessionStarted = true;
                DbuReapplyBreakpoints();
                break;
            case kKernelShutdown:
                g_subscriber = nullptr;
                delete this;
                break;
            default:
                break;
        }
    }
};
}  // namespace

void DbuEnsureBpNotifySubscriber() {
    if (!g_subscriber) g_subscriber = new NotifySubscriber;
}

bool DbuIsSessionStarted() { return g_sessionStarted; }

void DbuResetBreakpointSession() {
    g_sessionStarted = false;
    DbuClearBreakpointHitList();
}

void DbuRecordBreakpointHit(int id) {
    std::lock_guard<std::recursive_mutex> lock(DbuBreakLock());
    HitList().push_back(id);
}

void DbuClearBreakpointHitList() {
    std::lock_guard<std::recursive_mutex> lock(DbuBreakLock());
    HitList().clear();
}

void DbuCopyBreakpointHitList(std::list<int>& out) {
    std::lock_guard<std::recursive_mutex> lock(DbuBreakLock());
    out = HitList();
}

void DbuReapplyBreakpoints() {
    bool failed = false;
    for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints()) {
        auto* common = dynamic_cast<Dbu::CommonBreakpoint*>(bp);
        if (common && common->IsEnabled() && !common->Enable(true)) failed = true;
    }
    if (!failed) return;
    MessageBoxA(nullptr, LoadStr(kReapplyFailedText).c_str(), DbuGetCaption().c_str(), MB_ICONINFORMATION);
    DkNotifyBreakpointsChanged();
}

void DbuMakeRelativeBreakpointPath(const std::string& file, const std::string& projectVariable,
                                   const std::string& toolkitVariable, std::string& out) {
    std::string project, toolkit;
    const int p = IfMakeRelativePath(file, projectVariable, false, &project);
    const int t = IfMakeRelativePath(file, toolkitVariable, true, &toolkit);
    out = t < p ? toolkit : project;
}
