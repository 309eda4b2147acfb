// Where this module's resources come from: its own string table, or a
// language library attached in its place.
#pragma once

#include <functional>
#include <string>

// The extension-module record of this library.
struct DbuExtensionModule {
    bool initialised = false;
    void* module = nullptr;
    void* resource = nullptr;
};

DbuExtensionModule& DbuThisExtensionModule();

// First step of the library's attach: remembers the module and checks the
// framework generation.
void InitModuleInstance(void* module);
void* GetModuleInstance();
// The module to load resources from.
void* GetResourceInstance();

// Off in this driver: resources always come from the module itself.
bool& DbuLanguageSwitch();
// Loads the language library beside the record's module and takes the
// record's resources from it from then on; resources stay where they were
// when there is none.
void AttachLanguageDll(DbuExtensionModule& record);
// The same for a record of the host process (module null, so the library
// beside the executable; resource handle preset to this module), whose
// resource handle then becomes the current resource handle.
void AttachHostLanguageDll(DbuExtensionModule& record);
void FreeLanguageDll(DbuExtensionModule& record);
// The file of the module that holds the address; empty when unknown.
std::string ModuleFileName(const void* address);
// The file of the module; of the executable for null; empty when unknown.
std::string ModuleFileOf(void* module);
// Loads the language library beside the module: NAME.LANG.EXT, falling back
// to NAME.ENU.EXT. Null when neither loads.
void* LoadLanguageDll(const std::string& modulePath);
// The same through the given loader (LoadLibraryA above).
void* LoadLanguageDll(const std::string& modulePath, const std::function<void*(const std::string& path)>& load);
// The module attach and detach steps.
bool DbuAttachModule(void* module);
void DbuDetachModule();

// A language library exports this to serve its string table.
extern "C" typedef const char* (*DbuLanguageStringFn)(unsigned id);
#define DBU_LANGUAGE_STRING_ENTRY "DbuLanguageString"
