// Substitute for the few operating-system calls the driver makes, under
// their own names and shapes. Message boxes are headless: what tests and
// hosts use to script and read them is in win32_test_controls.h.
#pragma once

#include <cstdarg>
#include <cstdint>

#define W32_API __attribute__((visibility("default")))

typedef void* HWND;
typedef void* HMODULE;
typedef void* HINSTANCE;
typedef void* HLOCAL;
typedef void* FARPROC;
typedef int BOOL;
typedef uint32_t UINT;
typedef uint32_t DWORD;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef const void* LPCVOID;
typedef intptr_t INT_PTR;

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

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

// Loaded modules, by name (null: the program) or by an address inside one.
// The handle is the one LoadLibraryA gives for the module; unless told to
// leave the reference count alone, the caller owns a reference to free.
enum : DWORD {
    GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2,
    GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4,
};
W32_API BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module);
// The module's file (null: the program). Answers the length copied; size
// when the name was cut short (still NUL-terminated), 0 on failure.
W32_API DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// The calling thread's last error and its text.
enum : DWORD {
    ERROR_SUCCESS = 0,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_MOD_NOT_FOUND = 126,
    ERROR_PROC_NOT_FOUND = 127,
    ERROR_MR_MID_NOT_FOUND = 317,
};
W32_API DWORD GetLastError();
W32_API void SetLastError(DWORD code);

// The system's text of an error code; other message sources are not kept.
// With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is a char** that
// receives a buffer for LocalFree, otherwise the text must fit in size with
// its NUL. The text ends with "\r\n", as the system's texts do; a loader
// failure of the calling thread reads as the loader put it.
enum : DWORD {
    FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100,
    FORMAT_MESSAGE_IGNORE_INSERTS = 0x200,
    FORMAT_MESSAGE_FROM_SYSTEM = 0x1000,
};
W32_API DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                             va_list* arguments);
// Null on success, as the system answers.
W32_API HLOCAL LocalFree(HLOCAL memory);

inline const char* MAKEINTRESOURCEA(uintptr_t ordinal) { return reinterpret_cast<const char*>(ordinal); }
inline bool IS_INTRESOURCE(const char* name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// Posted messages and beeps go nowhere; tests count them.
enum : UINT { WM_NULL = 0x0000 };
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
W32_API int PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
W32_API int MessageBeep(UINT type);

// The keyboard: a key's state has its high bit set (the value is negative)
// while the key is held down. Headless, a test holds keys with
// W32HoldKey (win32_test_controls.h).
typedef short SHORT;
enum : int { VK_CONTROL = 0x11, VK_UP = 0x26, VK_DOWN = 0x28 };
W32_API SHORT GetKeyState(int virtualKey);

// Colours as 0x00BBGGRR and the system's colours of window parts (the
// classic scheme; the substitute has no themes).
typedef DWORD COLORREF;
inline COLORREF RGB(unsigned r, unsigned g, unsigned b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }
inline unsigned GetRValue(COLORREF c) { return c & 0xFF; }
inline unsigned GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
inline unsigned GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }
enum : int {
    COLOR_WINDOW = 5,
    COLOR_WINDOWTEXT = 8,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_GRAYTEXT = 17,
};
W32_API COLORREF GetSysColor(int index);

// The screen: the primary monitor, and the virtual screen around all of
// them (one 1920 by 1080 monitor unless a test sets others).
enum : int {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
    SM_XVIRTUALSCREEN = 76,
    SM_YVIRTUALSCREEN = 77,
    SM_CXVIRTUALSCREEN = 78,
    SM_CYVIRTUALSCREEN = 79,
    SM_CMONITORS = 80,
};
W32_API int GetSystemMetrics(int index);
