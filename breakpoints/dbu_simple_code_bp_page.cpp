#include "breakpoints/dbu_simple_code_bp_page.h"

namespace Dbu {

IMPLEMENT_DYNCREATE(SimpleCodeBreakpointPage)

CodeBreakpointPage::ControlIds SimpleCodeBreakpointPage::SimpleIds() {
    ControlIds ids;
    ids.location = kSimpleLocationEdit;
    ids.settings = false;
    return ids;
}

// No help topic: F1 does nothing. The Code page's icon.
SimpleCodeBreakpointPage::SimpleCodeBreakpointPage()
    : CodeBreakpointPageFor("IDD_BPU_SIMPLE_CODE_BP", SimpleIds(), "", "IDI_CODE_BP") {}

}  // namespace Dbu
