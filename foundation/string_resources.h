// String resources by number and the message formatter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include <boost/format.hpp>

// The string with that id, or "<id (failed: LoadStr)>"; never fails.
std::string LoadStr(int id);
std::wstring LoadStrW(int id);
// The lookup chain behind LoadStr: the module's own table, then the
// resource chain of the process. Empties out on failure.
bool LoadStringResource(int id, std::string& out);

// The system's text for an error code as GetLastError gives it, without
// the line break the system ends it with; empty when the system has none.
std::string SystemErrorText(uint32_t code);

// Message formatter with "%1%" placeholders that never throws: surplus
// arguments are ignored and missing ones format as empty text.
class MsgFormat {
public:
    explicit MsgFormat(int resourceId);
    explicit MsgFormat(const char* text);
    explicit MsgFormat(const std::string& text);
    explicit MsgFormat(const wchar_t* text);

    MsgFormat& operator%(const std::string& text);
    MsgFormat& operator%(const char* text);
    // Narrow text of any other type (char*, char[N], string views) is
    // widened as well: fed as it is, its bytes would spoil the whole message.
    template <class T>
    MsgFormat& operator%(const T& value) {
        if constexpr (std::is_convertible_v<const T&, const char*>) {
            return *this % static_cast<const char*>(value);
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            return *this % std::string(std::string_view(value));
        } else {
            format_ % value;
            return *this;
        }
    }

    std::string Str() const;
    std::wstring WStr() const;

private:
    void Init(const std::wstring& text);
    boost::wformat format_;
};
