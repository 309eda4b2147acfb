#include "resource_module.h"

#include "corvane.h"
#include "corvane_gui.h"
#include "win32.h"

namespace {
void* g_moduleInstance = nullptr;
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

bool& DbuLanguageSwitch() {
    static bool on = false;
    return on;
}

void* LoadLanguageDll(const std::string& modulePath) {
    const std::string language = IfGetCurrentLanguage();
    auto slash = modulePath.find_last_of("/\\");
    auto dot = modulePath.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = modulePath.size();
    const std::string stem = modulePath.substr(0, dot);
    const std::string ext = dot < modulePath.size() ? modulePath.substr(dot) : ".dll";
    if (void* dll = LoadLibraryA((stem + "." + language + ext).c_str())) return dll;
    if (language == "ENU") return nullptr;
    return LoadLibraryA((stem + ".ENU" + ext).c_str());
}

void AttachLanguageDll(DbuExtensionModule& record) {
    g_attached = &record;
    char path[260];
    DWORD n = GetModuleFileNameOf(reinterpret_cast<const void*>(&AttachLanguageDll), path, sizeof path);
    if (n == 0 || n == sizeof path) return;
    if (void* dll = LoadLanguageDll(path)) {
        IfRegisterResourceModuleHandle(record.module, dll);
        record.resource = dll;
    }
}

void FreeLanguageDll(DbuExtensionModule& record) {
    g_attached = nullptr;
    if (record.resource != record.module) {
        IfUnregisterResourceModuleHandle(record.module);
        FreeLibrary(record.resource);
        record.resource = record.module;
    }
}

bool DbuAttachModule(void* module) {
    InitModuleInstance(module);
    DbuExtensionModule& record = DbuThisExtensionModule();
    record.initialised = true;
    record.module = module;
    record.resource = module;
    if (DbuLanguageSwitch()) AttachLanguageDll(record);
    return true;
}

void DbuDetachModule() {
    DbuExtensionModule& record = DbuThisExtensionModule();
    if (DbuLanguageSwitch()) FreeLanguageDll(record);
    record.initialised = false;
}
