#include "host/driver_loader.h"

#include <dlfcn.h>

DriverLibrary::~DriverLibrary() {
    // The library stays mapped: its exit-time destructors run at process end,
    // as they do under a real host.
}

bool DriverLibrary::Open(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = dlerror();
        error_ = e ? e : "cannot load " + path;
        return false;
    }
    auto entry = reinterpret_cast<DriverApi_4_Fn>(dlsym(handle_, "DriverApi_4"));
    if (!entry) {
        error_ = path + ": no entry point DriverApi_4";
        return false;
    }
    table_ = entry();
    return table_ != nullptr;
}

void* DriverLibrary::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }
