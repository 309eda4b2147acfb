#include "resources/image_resources.h"

namespace {
const std::vector<BitmapResource>& Table() {
    static const std::vector<BitmapResource> table = {
        // A blank and a green arrow pointing right.
        {"IDR_CURRENT_BP_ICONS", 16, 16, 4, 8, {"  ", "=>"}},
    };
    return table;
}
}  // namespace

const BitmapResource* FindBitmapResource(const std::string& name) {
    for (const BitmapResource& resource : Table())
        if (resource.name == name) return &resource;
    return nullptr;
}
