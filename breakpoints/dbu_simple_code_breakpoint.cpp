/*
 * Implements a breakpoint category whose breakpoints carry a location and an enabled state. The
 * category is the entry point: it creates breakpoints from saved records or macro calls and writes
 * them back to a stream. Descriptors supply the display text and create or wrap breakpoints for
 * editing. Source paths are rewritten with a folder variable during saving, in a copy, so the live
 * breakpoint keeps its own location.
 */
#include "breakpoints/dbu_simple_code_breakpoint.h"

#include <memory>

#include "breakpoints/dbu_simple_code_bp_page.h"
#include "driver/core/dbu_messages.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_events.h"
#include "platform/ide/corvane_argvars.h"
#include "platform/ide/corvane_streams.h"

namespace {
enum : int { kSimpleCodeText = 25705, kMacroWarningText = 25706, kSizeText = 25609 };

const char kProject[] = "$PROJ_DIR$";
const char kToolkit[] = "$TOOLKIT_DIR$";

// The folder a variable stands for; empty when it has none.
std::string Folder(const std::string& variable) {
    std::string folder = variable;
    // A failed expansion gives an empty string rather than the unexpanded variable, whose length
    // would otherwise count in the comparison of folder depths.
    return IfExpandSingleArgVars(folder) ? folder : std::string();
}
}  // namespace

namespace Dbu {

std::string DbuSimpleCodeStoredFile(const std::string& file) {
    std::string project = file;
    std::string toolkit = file;
    const bool inProject = IfReverseExpandSingleArgVars(project, kProject);
    const bool inToolkit = IfReverseExpandSingleArgVars(toolkit, kToolkit);
    // Both folders contain the same file, so the longer path is the deeper one. With the project
    // at C:\work\app (11 characters) and the toolkit at C:\work (7), 11 < 7 is false and the
    // project form is returned.
    if (inProject && inToolkit) return Folder(kProject).size() < Folder(kToolkit).size() ? toolkit : project;
    if (inProject) return project;
    if (inToolkit) return toolkit;
    return file;
}

// --- SimpleCodeBpCategory

SimpleCodeBpCategory::SimpleCodeBpCategory()
    : UleBpCategory(false, LoadStr(kSimpleCodeText), RUNTIME_CLASS(SimpleCodeBreakpointPage)) {}

bool SimpleCodeBpCategory::SaveBreakpoint(IfPerOStream& out, DkUserBreakpointBase* breakpoint) {
    // The cast gives null for a null pointer and for another category's breakpoint; both answer
    // false with nothing written.
    auto* own = dynamic_cast<SimpleCodeBreakpoint*>(breakpoint);
    if (!own) return false;
    try {
        std::string location = own->StoredLocationText();
        const DkUle& ule = own->Location();
        const DkSourceUle source = ule.ToSourceUle();
        // Without a source position there is no file name to rewrite, and the stored location text
        // goes out as it is. Otherwise just the file changes; line and column are carried over.
        if (source.GetHandle()) {
            const DkSourcePosition position = source.GetPosition();
            const DkSourcePosition stored(DbuSimpleCodeStoredFile(position.GetFile()), position.GetLine(),
                                          position.GetColumn());
            location = DbuMovedSourceLocation(ule, stored).GetFullText();
        }
        // The order is part of the saved format: location first, then the enabled state.
        out << location << own->IsEnabled();
        return out.good();
    } catch (...) {
        // Any exception on the way becomes an ordinary failure, so none leaves this method.
        return false;
    }
}

bool SimpleCodeBpCategory::LoadBreakpoint(IfPerIStream& in) {
    // The shared record reader gets the location; the lambda lets it build this category's own
    // breakpoint type.
    return SimpleCodeBreakpoint::LoadLocationRecord(
        *this, in, [this](const DkUle& at) { return new SimpleCodeBreakpoint(this, at); });
}

int SimpleCodeBpCategory::CreateFromMacro(const std::string& location, uint32_t, const std::string& condition, bool,
                                          const std::string& action) {
    const DkUle ule = DbuParseCodeLocation(location);
    if (!ule.GetHandle()) return 0;
    // Owned until registered: a breakpoint that cannot be armed is deleted.
    std::unique_ptr<SimpleCodeBreakpoint> breakpoint(new SimpleCodeBreakpoint(this, ule));
    // The warning does not stop the call: the breakpoint is still made, and stops without the
    // condition or action.
    if (!condition.empty() || !action.empty())
        DbuWarningDontAsk("DBU_WARN_SIMPLE_CODE_MACRO", LoadStr(kMacroWarningText));
    return SimpleCodeBreakpoint::EnableFromMacro(std::move(breakpoint), this);
}

// --- SimpleCodeBreakpoint

void SimpleCodeBreakpoint::Describe(std::string& out) const {
    out = SimpleCodeBreakpointDescr(const_cast<SimpleCodeBreakpoint*>(this)).GetText();
}

bool SimpleCodeBreakpoint::CreateLowLevelBreakpoints(const DkLocation& location, uint32_t) {
    return ArmLowLevel(location, kDbuBreakCode, 1, 0);
}

// --- SimpleCodeBreakpointDescr

std::string SimpleCodeBreakpointDescr::GetText() const {
    std::string text = LoadStr(kSimpleCodeText) + " @ " + GetDisplayText();
    // A size of 0 or 1 is left out of the text; a size of 4 is appended after the location.
    if (GetSize() > 1) text += " " + (MsgFormat(kSizeText) % GetSize()).Str();
    return text;
}

CommonUleBreakpoint* SimpleCodeBreakpointDescr::NewBreakpoint() const {
    // Null when no such category is current, so the result has to be tested before use.
    SimpleCodeBpCategory* category = SimpleCodeBpCategory::Current();
    return category ? new SimpleCodeBreakpoint(category, DkUle()) : nullptr;
}

std::unique_ptr<UleBreakpointDescr> SimpleCodeBreakpointDescr::Snapshot(CommonUleBreakpoint& breakpoint) const {
    // The cast is unchecked: the caller must pass a SimpleCodeBreakpoint.
    return std::make_unique<SimpleCodeBreakpointDescr>(static_cast<SimpleCodeBreakpoint*>(&breakpoint));
}

}  // namespace Dbu
