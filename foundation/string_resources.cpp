#include "string_resources.h"

#include <cstdio>

#include "corvane.h"
#include "mfc.h"
#include "string_table.h"

bool LoadStringResource(int id, std::string& out) {
    if (const char* text = ResFindString(static_cast<unsigned>(id))) {
        out = text;
        return true;
    }
    return AfxLoadStringFromChain(static_cast<unsigned>(id), out);
}

namespace {
std::string FailureText(int id, const char* who) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "<%d (failed: %s)>", id, who);
    return buffer;
}
}  // namespace

std::string LoadStr(int id) {
    std::string text;
    return LoadStringResource(id, text) ? text : FailureText(id, "LoadStr");
}

std::wstring LoadStrW(int id) {
    std::string text;
    return IfM2U(LoadStringResource(id, text) ? text : FailureText(id, "LoadStrW"));
}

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
        format_.exceptions(boost::io::no_error_bits);
        std::wstring escaped;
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
