/*
 * Keeps track of the module that resources are loaded from. Attaching stores the module handle and
 * points the static record at it; with the language switch on, a language library found beside the
 * module becomes the record's resource instead. GetResourceInstance reads through the attached
 * record, so later calls answer the library. Detaching undoes this, and the switch must read the
 * same at both ends or the library stays loaded.
 */
#include "foundation/resource_module.h"

#include <vector>

#include "platform/ide/corvane.h"
#include "platform/ide/corvane_gui.h"
#include "platform/mfc/mfc.h"
#include "platform/win32/win32.h"

namespace {
void* g_moduleInstance = nullptr;
// Borrowed from the caller of AttachLanguageDll: that record has to live until FreeLanguageDll
// clears this pointer.
DbuExtensionModule* g_attached = nullptr;
}  // namespace

DbuExtensionModule& DbuThisExtensionModule() {
    static DbuExtensionModule record;
    return record;
}

void InitModuleInstance(void* module) {
    g_moduleInstance = module;
    IfCompareStubFrameworkGeneration(module, kIfFrameworkGeneration);
}

void* GetModuleInstance() { return g_moduleInstance; }

void* GetResourceInstance() { return g_attached ? g_attached->resource : g_moduleInstance; }

std::string ModuleFileName(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return "";
    return ModuleFileOf(module);
}

std::string ModuleFileOf(void* module) {
    // Paths here often pass 260 characters: a name that fills the buffer is
    // asked for again with more room rather than given up.
    for (DWORD size = 260; size <= 32768; size *= 2) {
        std::vector<char> path(size);
        const DWORD n = GetModuleFileNameA(module, path.data(), size);
        if (n == 0) return "";
        // A truncated name makes the call answer the full buffer size, so only a smaller count
        // proves the name complete. The size goes from 260 to 520, 1040 and on up to 16640.
        if (n < size) return std::string(path.data(), n);
    }
    return "";
}

bool& DbuLanguageSwitch() {
    static bool on = false;
    return on;
}

void* LoadLanguageDll(const std::string& modulePath) {
    return LoadLanguageDll(modulePath, [](const std::string& path) { return LoadLibraryA(path.c_str()); });
}

void* LoadLanguageDll(const std::string& modulePath, const std::function<void*(const std::string& path)>& load) {
    const std::string language = IfGetCurrentLanguage();
    auto slash = modulePath.find_last_of("/\\");
    auto dot = modulePath.find_last_of('.');
    // A dot before the last slash belongs to a folder: "C:\v1.2\name" counts as having no
    // extension, and with language DEU the first try is "C:\v1.2\name.DEU.dll".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = modulePath.size();
    const std::string stem = modulePath.substr(0, dot);
    const std::string ext = dot < modulePath.size() ? modulePath.substr(dot) : ".dll";
    if (void* dll = load(stem + "." + language + ext)) return dll;
    if (language == "ENU") return nullptr;
    return load(stem + ".ENU" + ext);
}

void AttachLanguageDll(DbuExtensionModule& record) {
    // Set even if no library is found: GetResourceInstance then answers the handle preset in the
    // record.
    g_attached = &record;
    const std::string path = ModuleFileOf(record.module);
    if (path.empty()) return;
    if (void* dll = LoadLanguageDll(path)) {
        IfRegisterResourceModuleHandle(record.module, dll);
        record.resource = dll;
    }
}

void AttachHostLanguageDll(DbuExtensionModule& record) {
    AttachLanguageDll(record);
    AfxSetResourceHandle(record.resource);
}

void FreeLanguageDll(DbuExtensionModule& record) {
    g_attached = nullptr;
    // A host record's resource handle is preset to this module, which no
    // attach loaded: it is not freed.
    if (record.resource != record.module && record.resource != g_moduleInstance) {
        // Unregistered while the library is still loaded, so the registration never outlives the
        // handle.
        IfUnregisterResourceModuleHandle(record.module);
        FreeLibrary(record.resource);
        // No handle of a freed library is left for a later attach to free again.
        record.resource = record.module;
    }
}

bool DbuAttachModule(void* module) {
    InitModuleInstance(module);
    DbuExtensionModule& record = DbuThisExtensionModule();
    record.initialised = true;
    record.module = module;
    // FreeLanguageDll takes this equality as the sign that no library was loaded.
    record.resource = module;
    if (DbuLanguageSwitch()) AttachLanguageDll(record);
    return true;
}

void DbuDetachModule() {
    DbuExtensionModule& record = DbuThisExtensionModule();
    if (DbuLanguageSwitch()) FreeLanguageDll(record);
    record.initialised = false;
}
