#include "resources/image_resources.h"

namespace {
const std::vector<BitmapResource>& Table() {
    static const std::vector<BitmapResource> table = {
        // A blank and a green arrow pointing right.
        {"IDR_CURRENT_BP_ICONS", 16, 16, 4, 8, {"  ", "=>"}},
    };
    return table;
}

const std::vector<IconResource>& Icons() {
    static const std::vector<IconResource> icons = {
        // The tabs of the breakpoint pages.
        {"IDI_CODE_BP", "(B)"},         // Code and Simple code
        {"IDI_TRACE_BP", "(L)"},        // Log
        {"IDI_DATA_BP", "(D)"},         // Data
        {"IDI_IMM_BP", "(I)"},          // Immediate
        {"IDI_TRACE_START_BP", "(>)"},  // Trace start
        {"IDI_TRACE_STOP_BP", "(|)"},   // Trace stop
        // The profiling window's buttons.
        {"IDI_DBU_PROF_CLOCK", "(@)"},  // Enable/Disable: a clock
        {"IDI_DBU_PROF_RESET", "(0)"},  // Clear: back to zero
        {"IDI_DBU_PROF_GRAPH", "(=)"},  // Graph: bars
        {"IDI_DBU_PROF_SAVE", "(v)"},   // Save: into a disk
        {"IDI_DBU_PROF_SNAP", "(:)"},   // Time-interval mode: a span of time
    };
    return icons;
}

const std::vector<ToolBarResource>& ToolBars() {
    static const std::vector<ToolBarResource> toolBars = {
        // The trace windows, without and with the IDE's "TRACEEXPRESSIONS"
        // window; then the function-trace windows, with and without it.
        {5126, {37418, 37430, 37408, 37419, 37420, 37421, 0, 37431, 0, 37442}},
        {5133, {37418, 37430, 37408, 37419, 37420, 37421, 0, 37431, 37409, 0, 37442}},
        {5134, {37430, 37419, 37420, 37421, 0, 37431, 37409}},
        {5135, {37430, 37419, 37420, 37421, 0, 37431}},
    };
    return toolBars;
}
}  // namespace

const BitmapResource* FindBitmapResource(const std::string& name) {
    for (const BitmapResource& resource : Table())
        if (resource.name == name) return &resource;
    return nullptr;
}

const IconResource* FindIconResource(const std::string& name) {
    for (const IconResource& icon : Icons())
        if (icon.name == name) return &icon;
    return nullptr;
}

const ToolBarResource* FindToolBarResource(unsigned id) {
    for (const ToolBarResource& toolBar : ToolBars())
        if (toolBar.id == id) return &toolBar;
    return nullptr;
}
