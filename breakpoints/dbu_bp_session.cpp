/*
 * Carries the breakpoints through a debug session by reacting to kernel events. When the session
 * becomes ready, the subscriber sets the started flag, settles where each breakpoint belongs and
 * then arms the enabled ones; when the target runs, it empties the hit list. In processor mode
 * both events go to the breakpoint processor instead. The hit list is shared under DbuBreakLock,
 * while the started flag is atomic and is read without that lock.
 */
#include "breakpoints/dbu_bp_session.h"

#include <atomic>
#include <mutex>

#include "breakpoints/bf_user_break_category.h"
#include "breakpoints/dbp_processor.h"
#include "breakpoints/dbu_bp_registry.h"
#include "breakpoints/dbu_common_breakpoint.h"
#include "breakpoints/dbu_low_level_break.h"
#include "driver/core/dbu_messages.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_userbp.h"
#include "platform/ide/corvane_argvars.h"
#include "platform/ide/corvane_components.h"
#include "platform/win32/win32.h"

namespace {
enum : int { kReapplyFailedText = 25617 };
enum : int { kTargetRunning = 1, kSessionReady = 7, kKernelShutdown = 12 };

std::atomic<bool> g_sessionStarted{false};

// A new program may have what a breakpoint kept by its stored text stands
// for: it is placed there before anything is armed or shown.
void TakeKeptLocations() {
    for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints())
        if (auto* located = dynamic_cast<Dbu::CommonUleBreakpoint*>(bp)) located->TakeKeptLocation();
}

// Allocated at first use and never freed, so the list stays usable while other statics are
// destroyed at unload. The callers below hold DbuBreakLock around each use.
std::list<int>& HitList() {
    static std::list<int>* list = new std::list<int>;
    return *list;
}

class NotifySubscriber : public DkNotifySubscriber {
public:
    void OnNotify(int event) override {
        // The breakpoint processor takes these over while its mode is set.
        if ((event == kTargetRunning || event == kSessionReady) && DbpIsProcessorMode()) {
            // Returning here means that the steps below do not run in this mode: event 7 leaves
            // g_sessionStarted as it was.
            DbpOnKernelEvent(event);
            return;
        }
        switch (event) {
            case kTargetRunning:
                DbuClearBreakpointHitList();
                break;
            case kSessionReady:
                // The order matters. The flag comes first because enabling a breakpoint before it
                // is set only marks it. Both location steps come before the arming, so that
                // breakpoints are armed at their final places.
                g_sessionStarted = true;
                TakeKeptLocations();
                DbuSyncSourceBreakpoints();
                DbuReapplyBreakpoints();
                break;
            case kKernelShutdown:
                // Cleared before the delete, so that DbuEnsureBpNotifySubscriber sees null and
                // makes a new subscriber for a later session. Nothing may touch this object after
                // the delete.
                DbuGetBpCategoryRegistry().subscriber = nullptr;
                delete this;
                break;
            default:
                break;
        }
    }
};

// Releases a component interface when the scope ends.
template <class T>
class Ref {
public:
    Ref() = default;
    // Takes over a reference the caller already holds and adds none. With copying deleted, that
    // reference is released once.
    explicit Ref(T* p) : p_(p) {}
    ~Ref() {
        if (p_) p_->Release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* operator->() const { return p_; }
    T* Get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For calls that return an interface through a pointer. The old pointer is overwritten without
    // a release, so use it on an empty Ref only.
    T** Out() { return &p_; }

private:
    T* p_ = nullptr;
};

// The interface asked for, as a new reference; null when refused.
template <class T>
T* Query(IfUnknown* object, int iid) {
    void* raw = nullptr;
    if (!object || !object->QueryInterface(iid, &raw)) return nullptr;
    // The object comes back as a plain void pointer, so nothing checks that iid belongs to T; the
    // caller must pair them correctly.
    return static_cast<T*>(raw);
}

// The breakpoint's location moved to the editor's position; only source
// locations move.
void MoveTo(int id, const std::string& file, int line, int column) {
    DkUserBreakpointBase* bp = DbuUserBreakpointWithId(id);
    DkUleBreakpointInterface* located = bp ? bp->GetUleInterface() : nullptr;
    if (!located) return;
    DkUle old;
    located->GetUle(old);
    if (old.ToSourceUle().GetHandle())
        located->SetUle(DbuMovedSourceLocation(old, DkSourcePosition(file, line, column)));
}
}  // namespace

void DbuEnsureBpNotifySubscriber() {
    DkNotifySubscriber*& subscriber = DbuGetBpCategoryRegistry().subscriber;
    if (!subscriber) subscriber = new NotifySubscriber;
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

namespace {
// The arming failure's own line names neither the breakpoint nor why; one
// loaded from storage would be disabled without the user knowing which.
void ReportNotArmed(const Dbu::CommonBreakpoint& breakpoint) {
    std::string description;
    breakpoint.GetDescription(description, 0);
    int count = 0;
    // One that resolves to no place had nothing armed.
    const auto* located = dynamic_cast<const Dbu::CommonUleBreakpoint*>(&breakpoint);
    // The location is tested first, because a breakpoint without a place never got as far as
    // needing hardware. The hardware test fills count before the text reads it: with 4 in use the
    // reason reads "all 4 hardware breakpoints of the device are in use".
    const std::string why = located && located->ProgramLacksLocation() ? "its location is not in this program"
                            : located && located->LocationIsNowhere()  ? "its line has no code"
                            : DbuGetBreakTarget().HardwareBreakpointsFull(count)
                                ? "all " + std::to_string(count) + " hardware breakpoints of the device are in use"
                                : "the driver could not arm it";
    DkPrintInfo("Breakpoint " + description + " was not set: " + why + ".");
}
}  // namespace

void DbuReapplyBreakpoints() {
    bool failed = false;
    for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints()) {
        auto* common = dynamic_cast<Dbu::CommonBreakpoint*>(bp);
        // Breakpoints of other classes and disabled ones are passed over. Enable(true) is called
        // although the breakpoint is already marked enabled, since the mark alone does not mean it
        // is armed.
        if (common && common->IsEnabled() && !common->Enable(true)) {
            failed = true;
            ReportNotArmed(*common);
        }
    }
    if (!failed) return;
    // One box however many breakpoints failed; the details are in the lines printed above. The
    // event afterwards lets windows that show the enabled state rebuild.
    MessageBoxA(nullptr, LoadStr(kReapplyFailedText).c_str(), DbuGetCaption().c_str(), MB_ICONINFORMATION);
    DkNotifyBreakpointsChanged();
}

void DbuSyncSourceBreakpoints() {
    Ref<IfUnknown> component(IfComponentRegistry::Lookup("SrcDriver"));
    if (!component) return;
    Ref<IfSourceBreakpoints> breakpoints(Query<IfSourceBreakpoints>(component.Get(), kIfIidSourceBreakpoints));
    if (!breakpoints) return;
    Ref<IfUnknown> enumerator;
    if (!breakpoints->EnumBreakpoints(enumerator.Out()) || !enumerator) return;
    Ref<IfSourceBreakpointEnum> items(Query<IfSourceBreakpointEnum>(enumerator.Get(), kIfIidSourceBreakpointEnum));
    if (!items) return;
    for (;;) {
        Ref<IfUnknown> next;
        // A failed call and a null item both end the walk, whereas an item without the expected
        // interface is merely skipped.
        if (!items->Next(next.Out()) || !next) break;
        Ref<IfSourceBreakpointItem> item(Query<IfSourceBreakpointItem>(next.Get(), kIfIidSourceBreakpointItem));
        if (!item) continue;
        int id = 0, line = 0, column = 0;
        std::string file;
        // All three answers are needed; if one fails, the breakpoint keeps its present location.
        if (item->GetBreakpointId(&id) && item->GetPosition(&line, &column) && item->GetFileName(&file))
            MoveTo(id, file, line, column);
    }
}

void DbuMakeRelativeBreakpointPath(const std::string& file, const std::string& projectVariable,
                                   const std::string& toolkitVariable, std::string& out) {
    std::string project, toolkit;
    const int p = IfMakeRelativePath(file, projectVariable, false, &project);
    const int t = IfMakeRelativePath(file, toolkitVariable, true, &toolkit);
    // The smaller result wins: 9 for the toolkit against 12 for the project picks the toolkit
    // path, while 9 against 9 keeps the project path.
    out = t < p ? toolkit : project;
}

