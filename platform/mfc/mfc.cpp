#include "mfc.h"

#include <map>
#include <mutex>

namespace {
std::mutex g_mutex;
std::map<unsigned, std::string>& AppStrings() {
    static std::map<unsigned, std::string> strings;
    return strings;
}
}  // namespace

bool AfxLoadStringFromChain(unsigned id, std::string& out) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = AppStrings().find(id);
    if (it == AppStrings().end()) {
        out.clear();
        return false;
    }
    out = it->second;
    return true;
}

void AfxRegisterAppString(unsigned id, const std::string& text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    AppStrings()[id] = text;
}

void AfxClearAppStrings() {
    std::lock_guard<std::mutex> lock(g_mutex);
    AppStrings().clear();
}
