#include "win32.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <string>

namespace {
std::mutex g_mutex;
std::vector<W32MessageBoxRecord> g_boxes;
int g_answer = 0;  // 0: answer the dialog's default button
std::vector<W32PostedMessage> g_posted;
int g_beeps = 0;
thread_local std::string t_lastError;
thread_local DWORD t_lastErrorCode = 0;

void SetError(const char* text) {
    t_lastError = text ? text : "";
    t_lastErrorCode = text ? 126 : 0;  // "module not found"
}
}  // namespace

int MessageBoxA(HWND, const char* text, const char* caption, UINT flags) {
    return W32ShowMessageBox(text, caption, flags, "");
}

int W32ShowMessageBox(const char* text, const char* caption, UINT flags, const std::string& dontAskKey) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_boxes.push_back({caption ? caption : "", text ? text : "", flags, dontAskKey});
    if (g_answer != 0) return g_answer;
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

HMODULE LoadLibraryA(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    SetError(handle ? nullptr : dlerror());
    return handle;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name) return nullptr;
    if (IS_INTRESOURCE(name)) {
        // Libraries imported by ordinal export "<Base>Ord<N>" look-ups
        // through a resolver function; plain symbols otherwise.
        typedef void* (*Resolver)(int);
        auto resolver = reinterpret_cast<Resolver>(dlsym(module, "SiDebugGetOrdinal"));
        return resolver ? resolver(static_cast<int>(reinterpret_cast<uintptr_t>(name))) : nullptr;
    }
    void* sym = dlsym(module, name);
    SetError(sym ? nullptr : dlerror());
    return sym;
}

int FreeLibrary(HMODULE module) { return module && dlclose(module) == 0 ? 1 : 0; }

DWORD GetLastError() { return t_lastErrorCode; }
std::string W32LastErrorText() { return t_lastError; }

DWORD GetModuleFileNameOf(const void* address, char* buffer, DWORD size) {
    Dl_info info;
    if (!buffer || size == 0 || !dladdr(address, &info) || !info.dli_fname) return 0;
    size_t len = std::strlen(info.dli_fname);
    if (len >= size) {
        std::memcpy(buffer, info.dli_fname, size - 1);
        buffer[size - 1] = 0;
        return size;
    }
    std::memcpy(buffer, info.dli_fname, len + 1);
    return static_cast<DWORD>(len);
}

int PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_posted.push_back({window, message, wParam, lParam});
    return 1;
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
    int n = g_beeps;
    g_beeps = 0;
    return n;
}
