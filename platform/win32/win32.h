// Substitute for the few operating-system calls the driver makes. Message
// boxes are headless: each call is recorded and answered from a script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define W32_API __attribute__((visibility("default")))

typedef void* HWND;
typedef void* HMODULE;
typedef void* HINSTANCE;
typedef void* FARPROC;
typedef uint32_t UINT;
typedef uint32_t DWORD;

enum : UINT {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONWARNING = 0x30,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_TASKMODAL = 0x2000,
    MB_SETFOREGROUND = 0x10000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

W32_API int MessageBoxA(HWND owner, const char* text, const char* caption, UINT flags);

// Dynamic libraries. Ordinal look-ups pass a small integer as the name, as
// MAKEINTRESOURCE does. A bare Windows name ("SiDebug.dll") stands for the
// Linux library "libsidebug.so", looked for beside the calling module, then
// on that module's library search path, then by the loader's usual search.
W32_API HMODULE LoadLibraryA(const char* path);
W32_API FARPROC GetProcAddress(HMODULE module, const char* name);
W32_API int FreeLibrary(HMODULE module);
W32_API DWORD GetLastError();
// Text of the last loader failure; empty when there is none.
W32_API std::string W32LastErrorText();
// File name of the module holding the given address; 0 when unknown.
W32_API DWORD GetModuleFileNameOf(const void* address, char* buffer, DWORD size);

inline const char* MAKEINTRESOURCEA(uintptr_t ordinal) { return reinterpret_cast<const char*>(ordinal); }
inline bool IS_INTRESOURCE(const char* name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// Headless message-box model for tests.
struct W32MessageBoxRecord {
    std::string caption;
    std::string text;
    UINT flags;
    std::string dontAskKey;  // set for boxes the user may suppress
};
// Records a box and answers it from the script; the framework's own boxes
// come through here too.
W32_API int W32ShowMessageBox(const char* text, const char* caption, UINT flags, const std::string& dontAskKey);
W32_API std::vector<W32MessageBoxRecord> W32TakeMessageBoxes();
W32_API void W32SetMessageBoxAnswer(int answer);

// Posted messages and beeps, counted for tests.
enum : UINT { WM_NULL = 0x0000 };
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
W32_API int PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
W32_API int MessageBeep(UINT type);
struct W32PostedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
W32_API std::vector<W32PostedMessage> W32TakePostedMessages();
W32_API int W32TakeBeepCount();
