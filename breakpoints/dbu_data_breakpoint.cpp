/*
 * Creates, stores, loads and arms breakpoints on data locations. A breakpoint comes from a
 * location kind, a macro call, a stored record or a dialog descriptor, and its access bits then
 * decide which low-level kinds CreateLowLevelBreakpoints arms. In a record the access is written
 * by WriteBeforeCondition and read back by ReadBeforeCondition, so the two must change together.
 * The AccessBreakpoint and AccessBreakpointDescr code is shared with the immediate breakpoints, so
 * a change there affects both categories.
 */
#include "breakpoints/dbu_data_breakpoint.h"

#include <memory>
#include <vector>

#include "breakpoints/dbu_data_bp_page.h"
#include "foundation/string_resources.h"
#include "platform/ide/corvane_streams.h"

namespace {
enum : int { kDataText = 25616 };

bool Reads(int access) { return (access & Dbu::kDbuAccessRead) != 0; }
bool Writes(int access) { return (access & Dbu::kDbuAccessWrite) != 0; }

// Read for a data-read location kind, write for data-write, else read/write.
int AccessOfKind(int kind) {
    return kind == kDbuUleDataRead    ? Dbu::kDbuAccessRead
           : kind == kDbuUleDataWrite ? Dbu::kDbuAccessWrite
                                      : Dbu::kDbuAccessReadWrite;
}
}  // namespace

namespace Dbu {

DkUle DbuParseDataLocation(const std::string& text) { return DkMakeUle(text, true, 1, nullptr); }

std::string DbuAccessBracket(int access) {
    // The std::string around the first literal makes the whole chain string concatenation. The
    // bracket keeps its width: access 1 gives " @ [R ] ", 2 gives " @ [ W] " and 3 gives " @ [RW]
    // ".
    return std::string(" @ [") + (Reads(access) ? "R" : " ") + (Writes(access) ? "W" : " ") + "] ";
}

// --- DataBpCategory

DataBpCategory::DataBpCategory(bool multiUnit, bool combinedAccess)
    : UleBpCategory(multiUnit, LoadStr(kDataText), RUNTIME_CLASS(DataBreakpointPage)),
      combinedAccess_(combinedAccess) {}

DkUleUserBreakpointBase* DataBpCategory::CreateBreakpoint(const DkUle& ule, uint16_t kind) {
    auto* breakpoint = new DataBreakpoint(this, ule);
    // The constructor starts with read/write, so the access asked for is set before the category
    // gets the breakpoint.
    breakpoint->SetAccess(AccessOfKind(kind));
    breakpoint->Register(this);
    return breakpoint;
}

bool DataBpCategory::SaveBreakpoint(IfPerOStream& out, DkUserBreakpointBase* breakpoint) {
    auto* own = dynamic_cast<DataBreakpoint*>(breakpoint);
    // A breakpoint of another class is refused before anything is written to the stream.
    if (!own) return false;
    // As the kernel writes it: no relative file.
    const DkUle& location = own->Location();
    // With handle 0 there is no parsed location to print, so the text kept from the record is
    // written back and the breakpoint's location is not lost on saving.
    return own->SaveRecord(out, location.GetHandle() ? location.GetFullText() : own->StoredLocationText());
}

bool DataBpCategory::LoadBreakpoint(IfPerIStream& in) {
    // The lambda only chooses the class to build; parsing the location, reading the fields and
    // registering happen in LoadAccessRecord.
    return DataBreakpoint::LoadAccessRecord(*this, in,
                                            [this](const DkUle& at) { return new DataBreakpoint(this, at); });
}

int DataBpCategory::CreateFromMacro(const std::string& location, uint32_t skipCount, const std::string& condition,
                                    bool conditionIsTrueMode, int access, const std::string& action) {
    const DkUle ule = DbuParseDataLocation(location);
    if (!ule.GetHandle()) return 0;
    // Held by a unique_ptr so that the early return below frees it when the condition or the
    // action is refused.
    std::unique_ptr<DataBreakpoint> breakpoint(new DataBreakpoint(this, ule));
    // Only 1 and 2 pass unchanged: 0, 3 and 7 all become 3, read/write.
    breakpoint->SetAccess(access == kDbuAccessRead || access == kDbuAccessWrite ? access : kDbuAccessReadWrite);
    if (!breakpoint->SetConditionFromMacro(skipCount, condition, conditionIsTrueMode) ||
        !breakpoint->SetActionFromMacro(action))
        return 0;
    // Ownership moves into EnableFromMacro, so the breakpoint must not be touched here afterwards.
    return DataBreakpoint::EnableFromMacro(std::move(breakpoint), this);
}

// --- DataBreakpoint

void DataBreakpoint::Describe(std::string& out) const {
    // The descriptor's constructor takes a non-const pointer, hence the cast. The descriptor is a
    // temporary that is used just to build the text.
    out = DataBreakpointDescr(const_cast<DataBreakpoint*>(this)).GetText();
}

// The inverse of AccessOfKind. The default also takes in values outside the enum, which can occur
// because ReadBeforeCondition stores what the record holds.
int DataBreakpoint::GetUleKind() const {
    switch (access_) {
        case kDbuAccessRead:
            return kDbuUleDataRead;
        case kDbuAccessWrite:
            return kDbuUleDataWrite;
        default:
            return kDbuUleDataReadWrite;
    }
}

bool DataBreakpoint::CreateLowLevelBreakpoints(const DkLocation& location, uint32_t size) {
    // The category is null here when it is not a Data category; the code then falls back to one
    // address unit and separate read and write kinds.
    auto* category = dynamic_cast<DataBpCategory*>(GetBfCategory());
    // For a size of 4 this is 4 with the multi-unit option and 1 without it.
    const uint32_t count = category && category->MultiUnit() ? size : 1;
    std::vector<DbuLowLevelBreakKind> kinds;
    if (category && category->CombinedAccess()) {
        const struct {
            int access;
            DbuLowLevelBreakKind kind;
            uint16_t uleKind;
        } table[] = {
            {kDbuAccessReadWrite, kDbuBreakDataReadWrite, kDbuUleDataReadWrite},
            {kDbuAccessRead, kDbuBreakDataRead, kDbuUleDataRead},
            {kDbuAccessWrite, kDbuBreakDataWrite, kDbuUleDataWrite},
        };
        // The access values in the table differ, so at most one row matches: access 3 yields the
        // single read/write kind, not a pair.
        for (const auto& row : table)
            if (access_ == row.access && category->SupportsKind(row.uleKind)) kinds.push_back(row.kind);
    } else {
        // Without the combined option read/write needs two low-level breakpoints, so access 3
        // pushes the read kind and then the write kind.
        if (Reads(access_)) kinds.push_back(kDbuBreakDataRead);
        if (Writes(access_)) kinds.push_back(kDbuBreakDataWrite);
    }
    // A read half must not stay armed when its write half is refused.
    return ArmLowLevelAll(location, kinds, count, 0);
}

// --- AccessBreakpoint

void AccessBreakpoint::WriteOwnRecord(IfPerOStream& out) const { action_.Write(out); }

void AccessBreakpoint::ReadOwnRecord(IfPerIStream& in) { action_.Read(in); }

void AccessBreakpoint::WriteBeforeCondition(IfPerOStream& out) const {
    // Going through unsigned int first keeps a negative value from being sign-extended where
    // unsigned long is wider than int: -1 is written as 4294967295 with a 32-bit int.
    out << static_cast<unsigned long>(static_cast<unsigned int>(access_));
}

void AccessBreakpoint::ReadBeforeCondition(IfPerIStream& in) {
    unsigned long access = 0;
    in >> access;
    access_ = static_cast<int>(access);
}

// ReadRecord parses the location with DbuParseDataLocation, builds the object through make and
// fills it by way of the virtual read hooks. Enabled flag and task come back in state, because
// they are applied here and not by ReadRecord.
bool AccessBreakpoint::LoadAccessRecord(BfUserBreakCategoryProvider& category, IfPerIStream& in, const Maker& make) {
    StoredState state;
    std::unique_ptr<CommonUleBreakpoint> breakpoint = ReadRecord(category, in, DbuParseDataLocation, make, state);
    if (!breakpoint) return false;
    // Unlike the code kinds' record the task comes before the arming.
    if (state.taskSpecific) breakpoint->SetTask(static_cast<int>(state.task));
    breakpoint->SetEnabled(state.enabled);
    // The unique_ptr gives up the breakpoint in the same statement that registers it, so this
    // function no longer frees it.
    breakpoint.release()->Register(&category);
    return true;
}

// --- DataBreakpointDescr

// --- AccessBreakpointDescr

DkUle AccessBreakpointDescr::ParseLocation(const std::string& text) const { return DbuParseDataLocation(text); }

bool AccessBreakpointDescr::AcceptsLocationKind(int kind) const {
    return kind == kDkExpressionUle || kind == kDkAbsoluteUle;
}

void AccessBreakpointDescr::ApplyOwn(CommonUleBreakpoint& breakpoint) const {
    // The unchecked cast holds as long as each derived descriptor's NewBreakpoint makes an
    // AccessBreakpoint, as the data and immediate ones do.
    auto& own = static_cast<AccessBreakpoint&>(breakpoint);
    own.SetAccess(access_);
    own.SetAction(action_);
}

// --- DataBreakpointDescr

DataBreakpointDescr::DataBreakpointDescr(DataBreakpoint* breakpoint)
    : AccessBreakpointDescr(breakpoint, AccessOfKind(breakpoint->GetUleKind())) {}

std::string DataBreakpointDescr::GetText() const {
    std::string text = LoadStr(kDataText) + DbuAccessBracket(access_) + GetDisplayText() + SettingsText();
    // The action is tested first so that a breakpoint without one gets no trailing blank.
    if (!action_.GetText().empty()) text += " " + action_.GetDescription();
    return text;
}

CommonUleBreakpoint* DataBreakpointDescr::NewBreakpoint() const {
    DataBpCategory* category = DataBpCategory::Current();
    // The new breakpoint starts with an empty location; its access and action come later through
    // ApplyOwn. Without a current category the result is null.
    return category ? new DataBreakpoint(category, DkUle()) : nullptr;
}

std::unique_ptr<UleBreakpointDescr> DataBreakpointDescr::Snapshot(CommonUleBreakpoint& breakpoint) const {
    // A descriptor built from the breakpoint copies its present access and action, so later
    // changes to the breakpoint do not alter those copies.
    return std::make_unique<DataBreakpointDescr>(static_cast<DataBreakpoint*>(&breakpoint));
}

}  // namespace Dbu

int DbuSetDataBreak(const std::string& location, uint32_t skipCount, const std::string& condition,
                    bool conditionIsTrueMode, int access, const std::string& action) {
    Dbu::DataBpCategory* category = Dbu::DataBpCategory::Current();
    return category ? category->CreateFromMacro(location, skipCount, condition, conditionIsTrueMode, access, action)
                    : 0;
}
