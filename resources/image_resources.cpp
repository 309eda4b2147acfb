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
    };
    return icons;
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
