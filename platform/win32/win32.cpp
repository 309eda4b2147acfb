/*
 * Answers Win32 calls on Linux: library and module calls go to the dynamic loader, while boxes,
 * posted messages, beeps, keys and the screen are state in memory that the W32 functions set or
 * drain. One mutex guards that state; last errors are kept per thread instead. A loader failure
 * stores its code together with the loader's text, GetLastError hands out the code, and
 * FormatMessageA turns it back into that text. Both must be asked on the thread that failed,
 * before a later call replaces them.
 */
#include "platform/win32/win32.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

#include "platform/win32/win32_test_controls.h"

namespace {
// Guards the boxes, the scripted answer, posted messages, beep count, screen and held keys. It is
// not recursive: code holding it must not call a function that locks it.
std::mutex g_mutex;
std::vector<W32MessageBoxRecord> g_boxes;
int g_answer = 0;  // 0: answer the dialog's default button
std::vector<W32PostedMessage> g_posted;
int g_beeps = 0;
thread_local DWORD t_lastError = ERROR_SUCCESS;
// The loader's own words for the thread's last loader failure, which says
// more than the system's text of its code.
thread_local DWORD t_loaderErrorCode = ERROR_SUCCESS;
thread_local std::string t_loaderErrorText;

// Code and text are stored as a pair, since FormatMessageA uses the text only for this very code.
// The text is copied because later loader calls may overwrite dlerror's buffer.
void SetLoaderError(DWORD code, const char* text) {
    t_lastError = code;
    t_loaderErrorCode = code;
    // dlerror may return null, as when dlsym finds a symbol whose value is null; the empty text
    // then sends FormatMessageA to SystemText.
    t_loaderErrorText = text ? text : "";
}

// A loader call's outcome: its failure text, or null for success.
void SetError(const char* text) {
    if (text)
        SetLoaderError(ERROR_MOD_NOT_FOUND, text);
    else
        t_lastError = ERROR_SUCCESS;
}

const char* SystemText(DWORD code) {
    switch (code) {
        case ERROR_SUCCESS: return "The operation completed successfully.";
        case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
        case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
        case ERROR_MOD_NOT_FOUND: return "The specified module could not be found.";
        case ERROR_PROC_NOT_FOUND: return "The specified procedure could not be found.";
        default: return nullptr;
    }
}
}  // namespace

int MessageBoxA(HWND, const char* text, const char* caption, UINT flags) {
    return W32ShowMessageBox(text, caption, flags, "");
}

int W32ShowMessageBox(const char* text, const char* caption, UINT flags, const std::string& dontAskKey) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_boxes.push_back({caption ? caption : "", text ? text : "", flags, dontAskKey});
    if (g_answer != 0) return g_answer;
    // The low four bits hold the button set, icon and modality bits lie above: MB_YESNO |
    // MB_ICONWARNING is 0x34, masks to 0x4 and answers IDYES.
    switch (flags & 0xF) {
        case MB_YESNO: return IDYES;
        default: return IDOK;
    }
}

std::vector<W32MessageBoxRecord> W32TakeMessageBoxes() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<W32MessageBoxRecord> out;
    out.swap(g_boxes);
    return out;
}

void W32SetMessageBoxAnswer(int answer) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_answer = answer;
}

namespace {
// "SiDebug.dll" -> "libsidebug.so"; empty for anything but a bare ".dll" name.
std::string LinuxLibraryName(const std::string& name) {
    // More than four characters leaves a stem before the extension and keeps size() - 4 below from
    // wrapping. The empty answer makes callers pass the name to dlopen unchanged.
    if (name.find_first_of("/\\") != std::string::npos || name.size() <= 4) return "";
    if (!boost::algorithm::iends_with(name, ".dll")) return "";
    return "lib" + boost::algorithm::to_lower_copy(name.substr(0, name.size() - 4)) + ".so";
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A file in the root directory, such as "/liba.so", gives an empty string; the "/" the caller
    // adds makes it the root again.
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The directories the caller's own dependencies are searched in: its
// RUNPATH or RPATH, LD_LIBRARY_PATH and the system directories.
std::vector<std::string> SearchPathOf(const char* callerFile) {
    std::vector<std::string> dirs;
    // RTLD_NOLOAD yields a handle only for a module already loaded. It still takes a reference,
    // which the dlclose below returns.
    void* self = callerFile ? dlopen(callerFile, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
    if (!self) self = dlopen(nullptr, RTLD_LAZY);  // the main program
    if (!self) return dirs;
    Dl_serinfo size;
    // The loader is asked twice: first for size and count, then, with both copied into a buffer
    // that large, for the list. The names are copied out as strings before the buffer goes.
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        std::vector<unsigned char> raw(size.dls_size);
        auto* info = reinterpret_cast<Dl_serinfo*>(raw.data());
        info->dls_size = size.dls_size;
        info->dls_cnt = size.dls_cnt;
        if (dlinfo(self, RTLD_DI_SERINFO, info) == 0)
            for (unsigned i = 0; i < info->dls_cnt; ++i)
                if (info->dls_serpath[i].dls_name && *info->dls_serpath[i].dls_name)
                    dirs.push_back(info->dls_serpath[i].dls_name);
    }
    dlclose(self);
    return dirs;
}

// A Windows library name is looked for beside the module that asks for it,
// then where that module's own dependencies would be found, then through
// the loader's usual search.
void* LoadMappedLibrary(const std::string& soName, const void* caller) {
    Dl_info info{};
    const bool known = caller && dladdr(caller, &info) && info.dli_fname && *info.dli_fname;
    if (known) {
        // With a slash in the path dlopen tries just that file. RTLD_NOW makes a library with
        // unresolved functions fail here, so the search moves on instead of a later call failing.
        if (void* h = dlopen((DirectoryOf(info.dli_fname) + "/" + soName).c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    }
    for (const std::string& dir : SearchPathOf(known ? info.dli_fname : nullptr))
        if (void* h = dlopen((dir + "/" + soName).c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    return dlopen(soName.c_str(), RTLD_NOW | RTLD_LOCAL);
}
}  // namespace

HMODULE LoadLibraryA(const char* path) {
    if (!path) {
        SetError("no library name");
        return nullptr;
    }
    const std::string soName = LinuxLibraryName(path);
    // The return address lies in the calling module and lets LoadMappedLibrary find its directory.
    // It must be taken in this function: in a helper it would point back into this library.
    void* handle = soName.empty() ? dlopen(path, RTLD_NOW | RTLD_LOCAL)
                                  : LoadMappedLibrary(soName, __builtin_return_address(0));
    SetError(handle ? nullptr : dlerror());
    return handle;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name) {
        // Ordinal 0 is the same pointer as a null name, so it is refused here too.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (IS_INTRESOURCE(name)) {
        // Libraries imported by ordinal export "<Base>Ord<N>" look-ups
        // through a resolver function; plain symbols otherwise.
        typedef void* (*Resolver)(int);
        auto resolver = reinterpret_cast<Resolver>(dlsym(module, "SiDebugGetOrdinal"));
        // The ordinal is the pointer's own value: MAKEINTRESOURCEA(12) arrives as address 12 and
        // asks the resolver for 12. Such a name must not be dereferenced.
        void* fn = resolver ? resolver(static_cast<int>(reinterpret_cast<uintptr_t>(name))) : nullptr;
        if (!fn) SetLastError(ERROR_PROC_NOT_FOUND);
        return fn;
    }
    void* sym = dlsym(module, name);
    if (sym)
        t_lastError = ERROR_SUCCESS;
    else
        SetLoaderError(ERROR_PROC_NOT_FOUND, dlerror());
    return sym;
}

// dlclose answers 0 for success, the reverse of this result.
int FreeLibrary(HMODULE module) { return module && dlclose(module) == 0 ? 1 : 0; }

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module) {
    if (!module) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *module = nullptr;
    // The program's handle comes from dlopen(null) and holds no reference.
    void* handle = nullptr;
    bool program = false;
    if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        Dl_info info;
        void* extra = nullptr;
        if (!moduleName || !dladdr1(moduleName, &info, &extra, RTLD_DL_LINKMAP) || !extra) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        const char* file = static_cast<link_map*>(extra)->l_name;
        // The main program has an empty name in its link map; that is how an address inside it is
        // told from one in a library.
        program = !file || !*file;
        handle = program ? dlopen(nullptr, RTLD_LAZY) : dlopen(file, RTLD_LAZY | RTLD_NOLOAD);
    } else if (!moduleName) {
        program = true;
        handle = dlopen(nullptr, RTLD_LAZY);
    } else {
        const std::string soName = LinuxLibraryName(moduleName);
        handle = dlopen(soName.empty() ? moduleName : soName.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    }
    if (!handle) {
        SetLoaderError(ERROR_MOD_NOT_FOUND, dlerror());
        return 0;
    }
    // The module stays loaded without our reference: something holds it.
    if (!program && (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) dlclose(handle);
    *module = handle;
    return 1;
}

namespace {
std::atomic<bool> g_failModuleFileNames{false};
}  // namespace

void W32FailModuleFileNames(bool on) { g_failModuleFileNames = on; }

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (g_failModuleFileNames) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::string path;
    link_map* map = nullptr;
    // A null module leaves map null, which leads to the program's path below. So does the
    // program's own handle, whose link map has an empty name.
    if (module && dlinfo(module, RTLD_DI_LINKMAP, &map) != 0) {
        SetLoaderError(ERROR_MOD_NOT_FOUND, dlerror());
        return 0;
    }
    if (map && map->l_name && *map->l_name) {
        path = map->l_name;
    } else {
        // The program: its file as the kernel knows it.
        std::vector<char> link(4096);
        const ssize_t n = readlink("/proc/self/exe", link.data(), link.size());
        // readlink neither terminates the text nor reports a cut, so a completely filled buffer
        // counts as failure.
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        path.assign(link.data(), static_cast<size_t>(n));
    }
    // A path of 10 characters with size 10 is cut to 9 plus the NUL and answers 10; with size 11
    // it fits and also answers 10. Only a result equal to size means a cut.
    if (path.size() >= size) {
        std::memcpy(fileName, path.data(), size - 1);
        fileName[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, va_list*) {
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string text;
    // The loader's text comes before the fixed one, but only for the code it was stored with.
    if (messageId != ERROR_SUCCESS && messageId == t_loaderErrorCode && !t_loaderErrorText.empty()) {
        text = t_loaderErrorText;
    } else if (const char* known = SystemText(messageId)) {
        text = known;
    } else {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    text += "\r\n";
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // size is then the least the buffer must hold.
        char* out = static_cast<char*>(std::malloc(std::max<size_t>(text.size() + 1, size)));
        if (!out) return 0;
        std::memcpy(out, text.c_str(), text.size() + 1);
        *reinterpret_cast<char**>(buffer) = out;
        return static_cast<DWORD>(text.size());
    }
    // The line end and the NUL both count: "The parameter is incorrect." has 27 characters, so it
    // needs a size of 30 and answers 29.
    if (text.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

HLOCAL LocalFree(HLOCAL memory) {
    // Pairs with the malloc in FormatMessageA; free ignores null.
    std::free(memory);
    return nullptr;
}

int PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_posted.push_back({window, message, wParam, lParam});
    return 1;
}

namespace {
W32Screen& Screen() {
    // Built with its defaults on first use, before any W32SetScreen. The reference leads to shared
    // state, so use it only while holding g_mutex.
    static W32Screen screen;
    return screen;
}
}  // namespace

void W32SetScreen(const W32Screen& screen) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Screen() = screen;
}

int GetSystemMetrics(int index) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const W32Screen& s = Screen();
    switch (index) {
        case SM_CXSCREEN: return s.width;
        case SM_CYSCREEN: return s.height;
        case SM_XVIRTUALSCREEN: return s.monitors ? s.virtualX : 0;
        case SM_YVIRTUALSCREEN: return s.monitors ? s.virtualY : 0;
        case SM_CXVIRTUALSCREEN: return s.monitors ? s.virtualWidth : 0;
        case SM_CYVIRTUALSCREEN: return s.monitors ? s.virtualHeight : 0;
        case SM_CMONITORS: return s.monitors;
        default: return 0;
    }
}

namespace {
std::set<int>& HeldKeys() {
    static std::set<int> keys;
    return keys;
}
}  // namespace

// The set holds a key once, so one release undoes repeated presses.
void W32HoldKey(int virtualKey, bool down) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (down)
        HeldKeys().insert(virtualKey);
    else
        HeldKeys().erase(virtualKey);
}

SHORT GetKeyState(int virtualKey) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // -0x8000 sets just the high bit of the 16 bits, so the result is negative and the low bit
    // stays 0.
    return HeldKeys().count(virtualKey) ? SHORT(-0x8000) : SHORT(0);
}

int MessageBeep(UINT) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_beeps;
    return 1;
}

std::vector<W32PostedMessage> W32TakePostedMessages() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<W32PostedMessage> out;
    out.swap(g_posted);
    return out;
}

int W32TakeBeepCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Read and reset under one lock, so a beep from another thread falls into this count or the
    // next.
    int n = g_beeps;
    g_beeps = 0;
    return n;
}

// Red sits in the low byte: RGB(0, 120, 215) is 0x00D77800. An index not listed gives 0, the same
// value as black.
COLORREF GetSysColor(int index) {
    switch (index) {
        case COLOR_WINDOW:
            return RGB(255, 255, 255);
        case COLOR_WINDOWTEXT:
            return RGB(0, 0, 0);
        case COLOR_HIGHLIGHT:
            return RGB(0, 120, 215);
        case COLOR_HIGHLIGHTTEXT:
            return RGB(255, 255, 255);
        case COLOR_BTNFACE:
            return RGB(240, 240, 240);
        case COLOR_GRAYTEXT:
            return RGB(109, 109, 109);
        default:
            return 0;
    }
}
