#include "dk_callbacks.h"

#include <cstring>
#include <string>

#include "dk_callbacks_standin.h"
#include "dk_events.h"
#include "dk_services.h"

namespace {
uint32_t MajorVersion() { return 1; }
uint32_t MinorVersion() { return 2; }

DkModuleDescription Description() {
    const char* text = nullptr;
    TdGetDriverDescription(&text);
    return {text, 0};
}

uint8_t ResolveAlias(void* resolver, const char* text, char* out) {
    std::string result;
    bool ok = static_cast<DkAliasResolver*>(resolver)->Resolve(text ? text : "", result);
    if (ok) std::memcpy(out, result.c_str(), result.size() + 1);
    return ok ? 1 : 0;
}

uint8_t ExpandPath(void* expander, const char* text, char* out) {
    std::string result;
    bool ok = static_cast<DkPathExpander*>(expander)->Expand(text ? text : "", result);
    if (ok) std::memcpy(out, result.c_str(), result.size() + 1);
    return ok ? 1 : 0;
}

uint8_t ExpandPathWithExtra(void* expander, const char* text, const char* extra, char* out) {
    std::string result;
    bool ok = static_cast<DkPathExpander*>(expander)->Expand(text ? text : "", extra ? extra : "", result);
    std::memcpy(out, result.c_str(), result.size() + 1);
    return ok ? 1 : 0;
}

DkModuleCallbacks g_table;
}  // namespace

const DkModuleCallbacks* DkGetModuleCallbacks() {
    DkModuleCallbacks& t = g_table;
    DkFillStandInCallbacks(t);
    t.GetMajorVersion = MajorVersion;
    t.GetMinorVersion = MinorVersion;
    t.GetDescription = Description;
    t.ResolveAlias = ResolveAlias;
    t.ExpandPath = ExpandPath;
    t.ExpandPathWithExtra = ExpandPathWithExtra;
    t.NotifyEvent = DkDispatchEvent;
    t.LogMessage = DkDispatchLog;
    t.GetServiceValues = DkCollectServiceValues;
    t.LibSupportCall = DkLibSupportCall;
    t.LibSupportQuery = DkLibSupportQuery;
    return &t;
}
