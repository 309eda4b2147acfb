/*
 * Turns a user breakpoint's settings into armed low-level records and carries a hit back to a stop
 * decision. SetEnabled resolves the location and lets the kind create the records, each owned by a
 * UserLowLevelBreakpoint; a hit comes back through that owner to CommonBreakpoint::OnHit. Load,
 * save and editing share the kept text, which stands in for a location the loaded program does not
 * have. The descriptor works on copies of the settings until Apply, which for an existing
 * breakpoint takes a snapshot before it changes and re-arms it.
 */
#include "breakpoints/dbu_common_breakpoint.h"

#include "breakpoints/bf_user_break_category.h"
#include "breakpoints/dbu_bp_session.h"
#include "breakpoints/dbu_system_macros.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_tasks.h"
#include "platform/ide/corvane_streams.h"
#include "platform/win32/win32.h"

namespace {
// Resource numbers of the texts. The busy and driver error texts are loaded as they stand; the
// others are formats that take one argument.
enum : int {
    kHitText = 25614,
    kConditionErrorText = 25615,
    kSetBusyText = 25627,
    kSetDriverErrorText = 25628,
    kClearBusyText = 25629,
    kClearDriverErrorText = 25630,
    kSizeText = 25609,
    kTaskText = 25610,
    kDamagedRecordText = 25690,
};

// Status shared by the set and clear calls of the low-level layer. Zero is success, and a status
// other than these two is reported as a driver error.
constexpr int16_t kBusy = 10;
}  // namespace

namespace Dbu {

// --- CommonBreakpoint

CommonBreakpoint::CommonBreakpoint(BfUserBreakCategoryProvider* category) : category_(category) {}

// A macro's id must not outlive its breakpoint: the kernel may give the id
// to another one.
CommonBreakpoint::~CommonBreakpoint() { DbuForgetMacroBreak(this); }

// The result is written to out and out itself is returned; without a category it becomes empty.
std::string& CommonBreakpoint::GetCategoryName(std::string& out) const {
    out = category_ ? category_->GetName() : std::string();
    return out;
}

bool CommonBreakpoint::Enable(bool on) {
    if (on) {
        // SetEnabled(true) returns at once for an enabled breakpoint, so without this disarm a
        // changed location or size would not reach the records. A refused disarm ends the call
        // before anything is armed again.
        if (enabled_ && !SetEnabled(false)) return false;
        return SetEnabled(true);
    }
    // Disabling what is already disabled counts as success.
    return !enabled_ || SetEnabled(false);
}

// The order matters: a hit in another task leaves the condition unevaluated, and the action runs
// and the hit is recorded only when the breakpoint really stops. The result of the action does not
// change the decision.
bool CommonBreakpoint::OnHit() {
    if (!TaskMatches()) return false;
    if (!CheckCondition()) return false;
    RunAction();
    DbuRecordBreakpointHit(GetId());
    return true;
}

void CommonBreakpoint::SetCondition(const DbuBpConditionValue& value) { condition_.Assign(value); }

bool CommonBreakpoint::CheckCondition() {
    const int answer = condition_.Evaluate();
    // Leaves before the description is built, as a condition may let many hits pass.
    if (answer == kDbuConditionGoOn) return false;
    std::string description;
    Describe(description);
    // A condition that cannot be evaluated stops too, so that the user learns of it; it differs
    // from a real hit by the beep, the text and the message level, 3 instead of 1.
    if (answer == kDbuConditionError) {
        MessageBeep(MB_ICONEXCLAMATION);
        DkPrintMessage(3, (MsgFormat(kConditionErrorText) % description).Str());
    } else {
        DkPrintMessage(1, (MsgFormat(kHitText) % description).Str());
    }
    return true;
}

void CommonBreakpoint::SetAction(const DbuBpActionValue& value) { action_.Assign(value); }

bool CommonBreakpoint::RunAction() { return action_.Run(); }

void CommonBreakpoint::SetTask(int task) {
    taskSpecific_ = true;
    taskId_ = task;
}

// taskId_ counts only while taskSpecific_ is set: ClearTask leaves the old number in place.
bool CommonBreakpoint::TaskMatches() const { return !taskSpecific_ || DkIsCurrentTask(taskId_); }

// The value is built and checked apart from the breakpoint, so a text that is not valid leaves the
// present condition untouched.
bool CommonBreakpoint::SetConditionFromMacro(uint32_t skipCount, const std::string& text, bool trueMode) {
    DbuBpConditionValue value;
    value.SetSkipCount(skipCount);
    value.SetExpression(text, trueMode ? kDbuConditionTrue : kDbuConditionChanged);
    if (!value.IsValid()) return false;
    SetCondition(value);
    return true;
}

bool CommonBreakpoint::SetActionFromMacro(const std::string& text) {
    const DbuBpActionValue value(text);
    if (!value.IsValid()) return false;
    SetAction(value);
    return true;
}

void CommonBreakpoint::GetDescription(std::string& out, int) const { Describe(out); }

// --- UserLowLevelBreakpoint

UserLowLevelBreakpoint::~UserLowLevelBreakpoint() {
    // A breakpoint that dies armed (its disarm was refused) must not leave
    // a record whose owner is gone; the base drops what the clear left.
    if (handle_) Clear();
}

// The record's handle is not needed: a hit on one of the breakpoint's records counts as a hit of
// the whole breakpoint.
int UserLowLevelBreakpoint::OnHit(DkHandle) { return breakpoint_->OnHit() ? kDbuHitStop : kDbuHitGoOn; }

bool UserLowLevelBreakpoint::Set(const DkLocation& location, DbuLowLevelBreakKind kind, uint32_t count, int extra) {
    TduBreakRequest request;
    // Only zone and address go into the request; whatever else the resolved location carries is
    // left out.
    request.location = DkLocation(location.GetZoneId(), location.GetAddress());
    request.access = kind;
    request.value1 = extra;
    // The record gets the description as it reads at arming, so a later change of settings shows
    // there only after re-arming.
    breakpoint_->Describe(request.text);
    const int16_t status = DbuLowLevelSetBreak(this, request, count, &handle_);
    if (status == 0) return true;
    DkPrintInfo(LoadStr(status == kBusy ? kSetBusyText : kSetDriverErrorText));
    return false;
}

bool UserLowLevelBreakpoint::Clear() {
    // A refused clear leaves handle_ set, so the call can be repeated and the destructor still
    // knows of the record. Success resets it, which keeps the destructor from clearing a second
    // time.
    const int16_t status = DbuLowLevelClearBreak(handle_);
    if (status == 0) {
        handle_ = nullptr;
        return true;
    }
    DkPrintInfo(LoadStr(status == kBusy ? kClearBusyText : kClearDriverErrorText));
    return false;
}

void UserLowLevelBreakpoint::UsageText(std::list<std::string>& out) const {
    if (handle_) DbuLowLevelBreakUsage(handle_, out);
}

// --- CommonUleBreakpoint

CommonUleBreakpoint::CommonUleBreakpoint(BfUserBreakCategoryProvider* category, const DkUle& location)
    : CommonBreakpoint(category), location_(location) {}

// Records still in lowLevel_ are cleared as the list is destroyed, but a refusal can no longer be
// returned to anyone. That is why the delete paths disarm through PrepareDelete first.
CommonUleBreakpoint::~CommonUleBreakpoint() = default;

// The order of the fields is the storage format and must match ReadRecord step by step. An
// exception from a writer becomes the same false as a failed stream.
bool CommonUleBreakpoint::SaveRecord(IfPerOStream& out, const std::string& location) const {
    try {
        // The step through unsigned int keeps a negative id from being widened with its sign: -1
        // is stored as 4294967295 whatever the width of long, and LoadRecord casts it back to int.
        out << location << IsEnabled() << IsTaskSpecific()
            << static_cast<unsigned long>(static_cast<unsigned int>(GetTaskId()));
        WriteBeforeCondition(out);
        condition_.Write(out);
        WriteOwnRecord(out);
        return out.good();
    } catch (...) {
        return false;
    }
}

namespace {
// A record that cannot be read whole.
void WarnDamagedRecord(const BfUserBreakCategoryProvider& category) {
    DkPrintWarning((MsgFormat(kDamagedRecordText) % category.GetName()).Str());
}
}  // namespace

std::unique_ptr<CommonUleBreakpoint> CommonUleBreakpoint::ReadRecord(BfUserBreakCategoryProvider& category,
                                                                     IfPerIStream& in,
                                                                     DkUle (*parse)(const std::string&),
                                                                     const Maker& make, StoredState& state) {
    std::string location;
    in >> location >> state.enabled >> state.taskSpecific >> state.task;
    std::unique_ptr<CommonUleBreakpoint> breakpoint;
    // Nothing is built from a record whose head could not be read.
    if (in.good()) {
        breakpoint.reset(make(parse(location)));
        breakpoint->KeepStoredLocation(location, parse);
        breakpoint->ReadBeforeCondition(in);
        breakpoint->condition_.Read(in);
        breakpoint->ReadOwnRecord(in);
    }
    // Checked again after the kind's own part: a record cut short anywhere drops the half-filled
    // breakpoint, which has not been registered yet.
    if (in.good()) return breakpoint;
    WarnDamagedRecord(category);
    return nullptr;
}

bool CommonUleBreakpoint::LoadRecord(BfUserBreakCategoryProvider& category, IfPerIStream& in, const Maker& make) {
    StoredState state;
    std::unique_ptr<CommonUleBreakpoint> breakpoint = ReadRecord(category, in, DbuLocationFromStored, make, state);
    if (!breakpoint) return false;
    // The result is ignored on purpose of the flow: a breakpoint that cannot be armed now is still
    // loaded, as a disabled one. Before a session starts only the flag is set.
    breakpoint->SetEnabled(state.enabled);
    if (state.taskSpecific) breakpoint->SetTask(static_cast<int>(state.task));
    breakpoint.release()->Register(&category);
    return true;
}

bool CommonUleBreakpoint::LoadLocationRecord(BfUserBreakCategoryProvider& category, IfPerIStream& in,
                                             const Maker& make) {
    std::string location;
    bool enabled = false;
    in >> location >> enabled;
    if (!in.good()) {
        WarnDamagedRecord(category);
        return false;
    }
    // Task, condition and action stay at their defaults, as this short record holds none of them.
    std::unique_ptr<CommonUleBreakpoint> breakpoint(make(DbuLocationFromStored(location)));
    breakpoint->KeepStoredLocation(location, DbuLocationFromStored);
    breakpoint->SetEnabled(enabled);
    breakpoint.release()->Register(&category);
    return true;
}

int CommonUleBreakpoint::EnableFromMacro(std::unique_ptr<CommonUleBreakpoint> breakpoint,
                                         BfUserBreakCategoryProvider* category) {
    // On refusal the unique_ptr still owns the breakpoint and deletes it on return.
    if (!breakpoint->SetEnabled(true)) return 0;
    CommonUleBreakpoint* registered = breakpoint.release();
    registered->Register(category);
    DkNotifyBreakpointsChanged();
    return registered->GetId();
}

bool DeleteUleBreakpoint(DkUserBreakpointBase* breakpoint) {
    // A refused disarm keeps the object alive, since records still armed call back into it.
    if (!breakpoint || !breakpoint->PrepareDelete()) return false;
    delete breakpoint;
    return true;
}

void CommonUleBreakpoint::SetUle(const DkUle& ule) {
    // Must run before the assignment below, as it compares with the old location. A location
    // without a handle does not end the kept text.
    if (ule.GetHandle() && ule.GetFullText() != location_.GetFullText()) kept_.clear();
    location_ = ule;
}

void CommonUleBreakpoint::KeepStoredLocation(const std::string& text, DkUle (*parse)(const std::string&)) {
    parseKept_ = parse;
    // Tests location_, so the breakpoint must already have been built at the parsed location. A
    // location that resolves to at least one place leaves kept_ empty.
    kept_ = LocationIsNowhere() ? text : std::string();
}

DkUle CommonUleBreakpoint::KeptLocationHere() const {
    if (kept_.empty() || !parseKept_) return DkUle();
    DkUle location = parseKept_(kept_);
    // Parsing is not enough: a text that parses but resolves to no place is treated as still
    // absent.
    return location.GetHandle() && !location.GetLocations(1).empty() ? location : DkUle();
}

void CommonUleBreakpoint::TakeKeptLocation() {
    DkUle location = KeptLocationHere();
    // Neither location_ nor kept_ changes while the place is missing, so a later enabling can try
    // again.
    if (!location.GetHandle()) return;
    location_ = location;
    kept_.clear();
}

bool CommonUleBreakpoint::LocationIsNowhere() const {
    return !location_.GetHandle() || location_.GetLocations(1).empty();
}

bool CommonUleBreakpoint::ProgramLacksLocation() const {
    return LocationIsNowhere() && !DbuProgramHasSourceFile(location_);
}

std::string CommonUleBreakpoint::StoredLocationText() const {
    if (!kept_.empty()) return kept_;
    return DbuStoredLocation(location_).GetFullText();
}

void CommonUleBreakpoint::GetDescription(std::string& out, int withUsage) const {
    Describe(out);
    if (!withUsage) return;
    for (const auto& low : lowLevel_) {
        std::list<std::string> lines;
        low->UsageText(lines);
        // Each line brings its own leading break, so out does not end in one.
        for (const std::string& line : lines) out += "\n    " + line;
    }
}

bool CommonUleBreakpoint::SetEnabled(bool on) {
    if (!on) {
        if (!enabled_) return true;
        // Records go one at a time from the front, and enabled_ falls only when none is left. If
        // the second of three is refused, the first is gone, two stay owned and the breakpoint
        // still counts as enabled; the next attempt goes on from there.
        while (!lowLevel_.empty()) {
            if (!lowLevel_.front()->Clear()) return false;
            lowLevel_.pop_front();
        }
        enabled_ = false;
        return true;
    }
    if (enabled_) return true;
    // Without a session there is nothing to arm, so only the wish is noted. Arming it later needs
    // a disable first, as Enable does, because the check above returns early for an enabled
    // breakpoint.
    if (!DbuIsSessionStarted()) {
        enabled_ = true;
        return true;
    }
    TakeKeptLocation();
    const DkExpressionUle expression = location_.ToExpressionUle();
    if (expression.GetHandle()) {
        DkExpression compiled;
        // An expression that compiles but cannot be evaluated refuses the arming here. One that
        // does not compile is passed on, and the places found below decide.
        if (compiled.Compile(location_.GetText(), true, nullptr) == 0) {
            DkValue value;
            if (compiled.Evaluate(value, true, nullptr, false, false) != 0) return false;
        }
    }
    uint32_t size = location_.GetSize();
    // The kinds are not handed a size of 0.
    if (size == 0) size = 1;
    for (const DkLocation& where : location_.GetLocations(1)) {
        // One armed place is enough: with two places and one refusal the breakpoint is enabled at
        // the other. No place at all, or refusals everywhere, leave it disabled and return false.
        if (CreateLowLevelBreakpoints(where, size)) enabled_ = true;
    }
    return enabled_;
}

bool CommonUleBreakpoint::ArmLowLevel(const DkLocation& location, DbuLowLevelBreakKind kind, uint32_t count,
                                      int extra) {
    std::unique_ptr<UserLowLevelBreakpoint> low(new UserLowLevelBreakpoint(this));
    if (!low->Set(location, kind, count, extra)) return false;
    // Only a low-level breakpoint that was set enters the list, as disarming calls Clear on each
    // entry.
    lowLevel_.push_back(std::move(low));
    return true;
}

bool CommonUleBreakpoint::ArmLowLevelAll(const DkLocation& location, const std::vector<DbuLowLevelBreakKind>& kinds,
                                         uint32_t count, int extra) {
    // Held apart from lowLevel_ until the last kind is set: if the third of three is refused, the
    // first two go with this list and what was armed earlier is not touched.
    std::list<std::unique_ptr<UserLowLevelBreakpoint>> armed;
    for (DbuLowLevelBreakKind kind : kinds) {
        std::unique_ptr<UserLowLevelBreakpoint> low(new UserLowLevelBreakpoint(this));
        // The ones already armed are cleared as they go.
        if (!low->Set(location, kind, count, extra)) return false;
        armed.push_back(std::move(low));
    }
    // Splicing moves the list nodes, so the objects registered as handlers keep their addresses.
    lowLevel_.splice(lowLevel_.end(), armed);
    return true;
}

// --- UleBreakpointDescr

UleBreakpointDescr::UleBreakpointDescr(CommonUleBreakpoint* breakpoint)
    : BfUserBreakpointDescr(breakpoint->IsEnabled()),
      breakpoint_(breakpoint),
      taskId_(breakpoint->GetTaskId()),
      taskSpecific_(breakpoint->IsTaskSpecific()),
      condition_(breakpoint->GetCondition()) {
    const DkUle& location = breakpoint->Location();
    if (location.GetHandle()) {
        locationText_ = location.GetText();
        displayText_ = DbuUleLocationText(location);
        // An automatic size is shown as 0, the same value Apply hands back to SetSize.
        size_ = location.IsAutoSize() ? 0 : location.GetSize();
    } else {
        // Stored for another program: shown and edited as it was stored.
        locationText_ = displayText_ = breakpoint->KeptLocationText();
    }
    // Remembered to tell an edited text from an untouched one; SetLocationText does not change it,
    // so typing the first text again counts as no edit.
    initialText_ = locationText_;
}

bool UleBreakpointDescr::LeavesKeptText() const {
    // Asked when it is needed: another program may have been loaded since.
    return breakpoint_ && !initialText_.empty() && locationText_ == initialText_ && breakpoint_->ProgramLacksLocation();
}

void UleBreakpointDescr::SetLocationText(const std::string& text) {
    locationText_ = text;
    displayText_ = DbuLocationTextFromString(text);
}

bool UleBreakpointDescr::AcceptsLocationKind(int kind) const {
    return kind == kDkSourceUle || kind == kDkAbsoluteUle || kind == kDkExpressionUle;
}

bool UleBreakpointDescr::Validate() {
    // Kept by its text while this program lacks the location, or taken
    // where it has it (Apply): what else changed is checked. One to be armed
    // now must be placed now.
    if (LeavesKeptText() && !(GetEnable() && DbuIsSessionStarted())) return condition_.IsValid() && ValidateOwn();
    const DkUle location = ParseLocation(locationText_);
    if (!location.GetHandle()) return false;
    if (!AcceptsLocationKind(location.GetKind())) return false;
    if (!condition_.IsValid() || !ValidateOwn()) return false;
    // During a session the text must resolve to at least one place, even for a breakpoint left
    // disabled; before it, a text that parses is enough.
    return !DbuIsSessionStarted() || !location.GetLocations(1).empty();
}

std::string UleBreakpointDescr::SettingsText() const {
    std::string text;
    // Sizes 0 and 1 are not mentioned; a size of 4 is.
    if (size_ > 1) text += " " + (MsgFormat(kSizeText) % size_).Str();
    if (taskSpecific_) text += " " + (MsgFormat(kTaskText) % DkGetTaskName(taskId_)).Str();
    const std::string condition = condition_.GetDescription();
    if (!condition.empty()) text += " " + condition;
    return text;
}

// Arms nothing: the settings reach the low-level records when the caller enables the breakpoint
// afterwards.
void UleBreakpointDescr::SettleShared(CommonUleBreakpoint& breakpoint, const DkUle& location) const {
    breakpoint.SetUle(location);
    if (taskSpecific_)
        breakpoint.SetTask(taskId_);
    else
        breakpoint.ClearTask();
    breakpoint.SetCondition(condition_);
}

void UleBreakpointDescr::Settle(CommonUleBreakpoint& breakpoint, const DkUle& location) const {
    SettleShared(breakpoint, location);
    ApplyOwn(breakpoint);
}

bool UleBreakpointDescr::Apply() {
    if (IsNew()) {
        // Created and deleted in the same edit, so there is nothing to build.
        if (IsDeleteRequested()) return true;
        CommonUleBreakpoint* created = NewBreakpoint();
        if (!created) return false;
        DkUle location = ParseLocation(locationText_);
        location.SetSize(size_);
        Settle(*created, location);
        // The breakpoint exists even when it could not be armed.
        const bool armed = created->SetEnabled(GetEnable());
        created->Register(created->GetBfCategory());
        return armed;
    }
    // An earlier Apply has already deleted the breakpoint.
    if (!breakpoint_) return true;
    if (IsDeleteRequested()) {
        // A refused disarm leaves the breakpoint registered and whole.
        if (!breakpoint_->PrepareDelete()) return false;
        breakpoint_->Unregister();
        delete breakpoint_;
        breakpoint_ = nullptr;
        return true;
    }
    // Unmodified settings return here, which spares the breakpoint a needless disarm and re-arm.
    if (!IsModified()) return true;

    // An unchanged text keeps the breakpoint's own location: parsed again
    // it would lose what its text does not say (a function scope). The text
    // a breakpoint is kept by is taken where this program has it, else kept
    // as it stands.
    const std::string kept = breakpoint_->KeptLocationText();
    DkUle location;
    if (LeavesKeptText()) {
        // The size shown is the location's only when it parsed.
        const bool sized = breakpoint_->Location().GetHandle() != nullptr;
        location = breakpoint_->KeptLocationHere();
        if (!location.GetHandle()) location = breakpoint_->Location();
        if (sized) location.SetSize(size_);
    } else {
        location = locationText_ == breakpoint_->Location().GetText() ? breakpoint_->Location()
                                                                      : ParseLocation(locationText_);
        // Nothing has been changed yet, so a text that does not parse leaves the breakpoint armed
        // as it was.
        if (!location.GetHandle()) return false;
        location.SetSize(size_);
    }
    // Both copies must be taken before Settle overwrites the breakpoint. The location is held as
    // an object because the snapshot has only its text.
    const DkUle oldLocation = breakpoint_->Location();
    const std::unique_ptr<UleBreakpointDescr> old = Snapshot(*breakpoint_);
    Settle(*breakpoint_, location);
    if (breakpoint_->Enable(GetEnable())) return true;

    // The settings go back; the breakpoint stays as the failed arming left
    // it (disabled), for the user to see and enable again.
    old->SettleShared(*breakpoint_, oldLocation);
    // Has to follow SettleShared, whose SetUle may clear the kept text.
    breakpoint_->RestoreKeptLocation(kept);
    if (RestoresOwnOnFailedEdit()) old->ApplyOwn(*breakpoint_);
    return false;
}

DkUle UleBreakpointDescr::GetUle() const { return breakpoint_ ? breakpoint_->Location() : DkUle(); }

}  // namespace Dbu
