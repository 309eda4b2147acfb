/*
 * Runs the breakpoint dialog on a temporary descriptor and converts code locations between their
 * parsed, displayed and stored forms. A location is stored with its file path made relative to
 * argument variables, and reading it back expands them again. Both directions swap only the file
 * and keep line and column, through the same helper. Locations that do not resolve to a source
 * position pass through unchanged.
 */
#include "breakpoints/bf_user_break_category.h"

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "breakpoints/dbu_bp_dialog.h"
#include "breakpoints/dbu_bp_session.h"
#include "platform/ide/corvane_argvars.h"

namespace {
// The same source position with another file.
DkUle WithFile(const DkUle& ule, const DkSourceUle& source, const std::string& file) {
    const DkSourcePosition position = source.GetPosition();
    return DbuMovedSourceLocation(ule, DkSourcePosition(file, position.GetLine(), position.GetColumn()));
}
}  // namespace

BfUserBreakCategoryProvider::BfUserBreakCategoryProvider(const CRuntimeClass* pageClass, bool sizesAllowed,
                                                         const std::string& displayName)
    : pageClass_(pageClass), sizesAllowed_(sizesAllowed), displayName_(displayName) {}

BfUserBreakCategoryProvider::~BfUserBreakCategoryProvider() = default;

bool BfUserBreakCategoryProvider::EditBreakpoint(DkUserBreakpointBase* breakpoint) {
    // The dialog works on this descriptor; it is released when the dialog ends.
    std::unique_ptr<BfUserBreakpointDescr> descr(CreateDescr(breakpoint));
    // Declared after the descriptor, so it is destroyed first and its pointer never dangles.
    DbuBpDialog dialog(this, descr.get(), nullptr);
    dialog.DoModal();
    return true;
}

// A new descriptor counts as modified from the start, while one made with a given enabled state
// starts unmodified.
BfUserBreakpointDescr::BfUserBreakpointDescr() : modified_(true), enabled_(true), new_(true) {}

BfUserBreakpointDescr::BfUserBreakpointDescr(bool enabled) : modified_(false), enabled_(enabled), new_(false) {}

DkUle DbuParseCodeLocation(const std::string& text) { return DkMakeUle(text, false, 1, nullptr); }

std::string DbuUleLocationText(const DkUle& ule) {
    const DkSourceUle source = ule.ToSourceUle();
    if (!source.GetHandle()) return ule.GetText();
    const DkSourcePosition position = source.GetPosition();
    const std::string& file = position.GetFile();
    const size_t slash = file.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    return name + ":" + std::to_string(position.GetLine()) + "." + std::to_string(position.GetColumn());
}

// Text that does not parse to a location comes back as it was typed.
std::string DbuLocationTextFromString(const std::string& text) {
    const DkUle ule = DbuParseCodeLocation(text);
    return ule.GetHandle() ? DbuUleLocationText(ule) : text;
}

std::string DbuLocationTextFromCString(const char* text) { return DbuLocationTextFromString(text ? text : ""); }

DkUle DbuMovedSourceLocation(const DkUle& ule, const DkSourcePosition& to) {
    DkSourceUle moved(ule, to);
    // An automatic size is set again on the moved location so that it stays automatic.
    if (ule.IsAutoSize()) moved.SetAutoSize();
    return moved;
}

// Takes each source line that has code and asks whether the same line number in the location's
// file also has a location. The first match answers true; a location without a source position
// answers false.
bool DbuProgramHasSourceFile(const DkUle& ule) {
    const DkSourceUle source = ule.ToSourceUle();
    if (!source.GetHandle()) return false;
    const std::string file = source.GetPosition().GetFile();
    // A line with code in one of the program's files is placed at the
    // location's file only when the kernel takes the two for one file.
    std::set<std::pair<std::string, uint32_t>> asked;
    std::vector<DkFunctionRange> functions;
    DkGetFunctionRanges(functions);
    for (const DkFunctionRange& function : functions) {
        std::vector<DkCodeRange> ranges;
        // A function whose ranges cannot be had is skipped, and the search goes on with the
        // others.
        if (DkGetCodeRangesAtLocation(function.start, ranges) != 0) continue;
        for (const DkCodeRange& range : ranges) {
            DkSourceRange lines;
            if (!range.GetSourceRange(lines)) continue;
            const uint32_t line = lines.GetStart().GetLine();
            // Several code ranges can come from one line, so each file and line pair is looked up
            // only once.
            if (!asked.emplace(lines.GetStart().GetFile(), line).second) continue;
            if (!DkSourceUle(DkSourcePosition(file, line, 0)).GetLocations(1).empty()) return true;
        }
    }
    return false;
}

DkUle DbuStoredLocation(const DkUle& ule) {
    const DkSourceUle source = ule.ToSourceUle();
    if (!source.GetHandle()) return ule;
    std::string relative;
    DbuMakeRelativeBreakpointPath(source.GetPosition().GetFile(), "$PROJ_DIR$", "$TOOLKIT_DIR$", relative);
    return WithFile(ule, source, relative);
}

DkUle DbuLocationFromStored(const std::string& text) {
    const DkUle location = DbuParseCodeLocation(text);
    const DkSourceUle source = location.ToSourceUle();
    if (!source.GetHandle()) return location;
    const std::string file = source.GetPosition().GetFile();
    const std::string expanded = DbuExpandKnownArgVars(file);
    // With nothing expanded, the parsed location is returned as it is instead of being rebuilt.
    return expanded == file ? location : WithFile(location, source, expanded);
}

// Takes pairs of dollar signs from left to right: in "$PROJ_DIR$/main.c" the token spans positions
// 0 to 9 and the scan resumes at 10. Expanded text is not scanned again.
std::string DbuExpandKnownArgVars(const std::string& text) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        const size_t open = text.find('$', pos);
        // Without an opening sign the second search must not run: npos + 1 wraps to 0 and would
        // find signs already handled.
        const size_t close = open == std::string::npos ? open : text.find('$', open + 1);
        if (close == std::string::npos) break;
        std::string token = text.substr(open, close - open + 1);
        // One nobody knows is left as it was: the framework does not touch
        // what it cannot expand.
        IfExpandSingleArgVars(token);
        out.append(text, pos, open - pos);
        out += token;
        pos = close + 1;
    }
    // Copies the rest, including a last dollar sign that has no partner.
    out.append(text, pos, std::string::npos);
    return out;
}
