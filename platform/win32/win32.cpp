#include "win32.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <string>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>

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

namespace {
// "SiDebug.dll" -> "libsidebug.so"; empty for anything but a bare ".dll" name.
std::string LinuxLibraryName(const std::string& name) {
    if (name.find_first_of("/\\") != std::string::npos || name.size() <= 4) return "";
    if (!boost::algorithm::iends_with(name, ".dll")) return "";
    return "lib" + boost::algorithm::to_lower_copy(name.substr(0, name.size() - 4)) + ".so";
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The directories the caller's own dependencies are searched in: its
// RUNPATH or RPATH, LD_LIBRARY_PATH and the system directories.
std::vector<std::string> SearchPathOf(const char* callerFile) {
    std::vector<std::string> dirs;
    void* self = callerFile ? dlopen(callerFile, RTLD_LAZY | RTLD_NOLOAD) : nullptr;
    if (!self) self = dlopen(nullptr, RTLD_LAZY);  // the main program
    if (!self) return dirs;
    Dl_serinfo size;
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
    void* handle = soName.empty() ? dlopen(path, RTLD_NOW | RTLD_LOCAL)
                                  : LoadMappedLibrary(soName, __builtin_return_address(0));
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
