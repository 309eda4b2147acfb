/*
 * Turns resource ids and system error codes into text and fills message templates. An id is first
 * reduced to a module-local number if it is a dynamic command, then looked up in the current
 * resource module and last in the process chain; LoadStr and LoadStrW turn a miss into a visible
 * marker. MsgFormat works on wide text throughout and converts narrow text on the way in and out.
 */
#include "foundation/string_resources.h"

#include <cstdio>

#include "foundation/resource_module.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_gui.h"
#include "platform/mfc/mfc.h"
#include "platform/win32/win32.h"
#include "resources/string_table.h"

namespace {
// A string from one resource module: this module's own table, or the
// string entry of an attached language library.
const char* FindIn(void* resourceModule, unsigned id) {
    // Null gets here when resources are asked for before InitModuleInstance has run; it reads the
    // built-in table too.
    if (resourceModule == nullptr || resourceModule == GetModuleInstance()) return ResFindString(id);
    auto entry = reinterpret_cast<DbuLanguageStringFn>(GetProcAddress(resourceModule, DBU_LANGUAGE_STRING_ENTRY));
    return entry ? entry(id) : nullptr;
}
}  // namespace

bool LoadStringResource(int id, std::string& out) {
    unsigned local = static_cast<unsigned>(id);
    if (void* owner = IfDynamicCmdModule(local)) {
        // An id from another module's dynamic range is not ours to load.
        if (owner != GetResourceInstance()) {
            out.clear();
            return false;
        }
        // Both the table and the chain lookup below need the module's own number, not the dynamic
        // one.
        local = IfDynamicCmd2ModuleLocal(local);
    }
    if (const char* text = FindIn(GetResourceInstance(), local)) {
        out = text;
        return true;
    }
    return AfxLoadStringFromChain(local, out);
}

namespace {
std::string FailureText(int id, const char* who) {
    // The longest marker, "<-2147483648 (failed: LoadStrW)>", takes 32 characters and the
    // terminator.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "<%d (failed: %s)>", id, who);
    return buffer;
}
}  // namespace

std::string SystemErrorText(uint32_t code) {
    char* text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast and the
    // LocalFree below. Inserts are ignored because no arguments are passed for them.
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string out = n != 0 && text ? std::string(text, n) : std::string();
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::string LoadStr(int id) {
    std::string text;
    return LoadStringResource(id, text) ? text : FailureText(id, "LoadStr");
}

std::wstring LoadStrW(int id) {
    std::string text;
    return IfM2U(LoadStringResource(id, text) ? text : FailureText(id, "LoadStrW"));
}

// A missing id makes the marker the template; it holds no percent sign, so it shows unchanged and
// the arguments are dropped.
MsgFormat::MsgFormat(int resourceId) { Init(LoadStrW(resourceId)); }
MsgFormat::MsgFormat(const char* text) { Init(IfM2U(text ? text : "")); }
MsgFormat::MsgFormat(const std::string& text) { Init(IfM2U(text)); }
MsgFormat::MsgFormat(const wchar_t* text) { Init(text ? text : L""); }

void MsgFormat::Init(const std::wstring& text) {
    format_.exceptions(boost::io::no_error_bits);
    try {
        format_.parse(text);
    } catch (...) {
        // An ill-formed directive: show the text as it stands.
        format_ = boost::wformat();
        // A new wformat starts with its exceptions on, so they are switched off again.
        format_.exceptions(boost::io::no_error_bits);
        std::wstring escaped;
        // Doubling makes a percent sign literal: "50% done" is parsed as "50%% done" and shows as
        // "50% done".
        for (wchar_t c : text) {
            escaped += c;
            if (c == L'%') escaped += L'%';
        }
        format_.parse(escaped);
    }
}

MsgFormat& MsgFormat::operator%(const std::string& text) {
    format_ % IfM2U(text);
    return *this;
}

MsgFormat& MsgFormat::operator%(const char* text) {
    format_ % IfM2U(text ? text : "");
    return *this;
}

std::wstring MsgFormat::WStr() const { return format_.str(); }
std::string MsgFormat::Str() const { return IfU2M(format_.str()); }
