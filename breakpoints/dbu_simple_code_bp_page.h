// The property page of the Simple code category: the Code page reduced to
// the location. It edits a private working copy of the descriptor and hands
// it back to the dialog only when the user presses OK; an emptied location
// deletes the edited breakpoint. Size mode and value are kept like the Code
// page's, without controls: an edit keeps the size.
#pragma once

#include <string>

#include "breakpoints/dbu_code_bp_page.h"
#include "breakpoints/dbu_simple_code_breakpoint.h"

namespace Dbu {

class SimpleCodeBreakpointPage : public CodeBreakpointPageFor<SimpleCodeBreakpointDescr> {
    DECLARE_DYNCREATE(SimpleCodeBreakpointPage)
public:
    enum : int { kSimpleLocationEdit = 11632 };

    SimpleCodeBreakpointPage();

protected:
    // No action.
    std::string ActionText(const UleBreakpointDescr&) const override { return std::string(); }
    void SetActionText(UleBreakpointDescr&, const std::string&) const override {}
    bool SizesAllowed() const override { return false; }

private:
    static ControlIds SimpleIds();
};

}  // namespace Dbu
