/*
 * Loads the kernel and plug-in libraries, checks their versions and registers this module's
 * callbacks with the kernel. The library helper finds an exported entry point and calls it to
 * obtain a function table, which the rest of the code works through. A kernel table can also be
 * handed in directly, without a library load. Plug-ins live in a process-wide map keyed by path
 * and receive a table in Init. Loading or unloading one posts kernel events, so the kernel must be
 * in place first.
 */
#include "kernel_client/dk_kernel.h"

#include <iostream>

#include "foundation/resource_module.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_callbacks.h"
#include "kernel_client/dk_events.h"
#include "platform/ide/corvane.h"
#include "platform/win32/win32.h"

// A table handed in through SetRawTable leaves module null, so IsLoaded then answers false and
// Unload has nothing to free.
struct DcDynamicLibHelper::Record {
    HMODULE module = nullptr;
    std::string lastPath;
    std::string defaultFileName;
    void* entryPoint = nullptr;
    void* table = nullptr;
};

namespace {
void ShowLoaderMessage(const std::string& caption, const std::string& text, UINT icon) {
    // A message box would hold up a command-line run until someone closed it, so the text goes to
    // the error stream there.
    if (IfUsingModeIsCLI())
        std::cerr << caption << ": " << text << "\n";
    else
        MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | icon);
}

std::string OwnModulePath() {
    // The address of a static object lies inside this module, which lets the lookup name the
    // library or program this code is linked into.
    static const int anchor = 0;
    const std::string path = ModuleFileName(&anchor);
    return path.empty() ? std::string("<unknown>") : path;
}
}  // namespace

DcDynamicLibHelper::DcDynamicLibHelper(const std::string& defaultFileName) : record_(new Record) {
    record_->defaultFileName = defaultFileName;
}

DcDynamicLibHelper::~DcDynamicLibHelper() {
    Unload();
    delete record_;
}

void* DcDynamicLibHelper::RawTable() const { return record_->table; }
void DcDynamicLibHelper::SetRawTable(void* table) { record_->table = table; }
bool DcDynamicLibHelper::IsLoaded() const { return record_->module != nullptr; }

int DcDynamicLibHelper::CheckVersion(int mode) const {
    const uint32_t am = ActualMajor(), an = ActualMinor();
    const uint32_t em = ExpectedMajor(), en = ExpectedMinor();
    int textId;
    uint32_t expected, actual;
    if (am == em) {
        if (an == en) return 0;
        textId = 21574;
        expected = en;
        actual = an;
    } else if (am < em) {
        if (mode == kLowerMajorAccepted) return 0;
        textId = 21575;
        expected = em;
        actual = am;
    } else {
        if (mode == kHigherMajorAccepted) return 0;
        textId = 21575;
        expected = em;
        actual = am;
    }
    // No path has been recorded when the table was handed in directly, so the default name stands
    // in.
    const std::string& name = record_->lastPath.empty() ? record_->defaultFileName : record_->lastPath;
    std::string text = (MsgFormat(21573) % name % LoadStr(textId) % expected % actual % EntryPointName() %
                        OwnModulePath())
                           .Str();
    ShowLoaderMessage(LoadStr(21610), text, 0);
    return -13;
}

int DcDynamicLibHelper::Load(const char* path, const char* entryPoint) {
    if (!path || !*path) return -1;
    record_->lastPath = path;
    if (record_->module) return 0;
    HMODULE module = LoadLibraryA(path);
    if (!module) {
        // Read at once, because later Windows calls can overwrite the thread's last error.
        std::string system = SystemErrorText(GetLastError());
        if (!system.empty())
            ShowLoaderMessage(LoadStr(21611), "\"" + std::string(path) + "\": " + system, MB_ICONERROR);
        return -10;
    }
    record_->module = module;
    if (void* entry = reinterpret_cast<void*>(GetProcAddress(module, entryPoint))) {
        record_->entryPoint = entry;
        record_->table = reinterpret_cast<void* (*)()>(entry)();
        return 0;
    }
    // The library is still held at this point; the caller's Unload or the destructor lets it go.
    ShowLoaderMessage(LoadStr(21658), (MsgFormat(21659) % entryPoint % path).Str(), MB_ICONERROR);
    return -11;
}

void DcDynamicLibHelper::Unload() {
    if (record_->module) {
        FreeLibrary(record_->module);
        record_->module = nullptr;
    }
}

DkKernelLib& DkKernel() {
    static DkKernelLib kernel;
    return kernel;
}

// Stays 0 until registration, when the kernel writes the handle through the pointer it is given.
// Executor and breakpoint calls pass it back to the kernel.
uint32_t& DkPluginHandle() {
    static uint32_t handle = 0;
    return handle;
}

std::map<std::string, DkPlugin*>& DkPluginMap() {
    static std::map<std::string, DkPlugin*> plugins;
    return plugins;
}

namespace {
int16_t RegisterCallbacks() {
    auto reg = DkKernelSlot<DkKernelFunctions_1::RegisterModule>(DkKernelFunctions_1::kRegisterModule);
    return DkStatus(reg(DkGetModuleCallbacks(), &DkPluginHandle()));
}
}  // namespace

// Unlike DkLoadKernel, this neither loads a library nor calls StartKernel, and it accepts a higher
// major version where that one wants an exact match.
int16_t DkAttachKernel(const DkKernelFunctions_1* table) {
    DkKernel().SetTable(table);
    if (int status = DkKernel().CheckVersion(DcDynamicLibHelper::kHigherMajorAccepted)) return DkStatus(status);
    return RegisterCallbacks();
}

int16_t DkLoadKernel(const char* path) {
    DkKernelLib& kernel = DkKernel();
    int16_t status = DkStatus(kernel.Load(path, "KernelApi_4"));
    // Each step runs only while the status is 0. A version mismatch, for example, skips both the
    // start and the registration, and the library is unloaded below.
    if (status == 0) status = DkStatus(kernel.CheckVersion(DcDynamicLibHelper::kExact));
    if (status == 0) status = DkStatus(DkKernelSlot<DkKernelFunctions_1::StartKernel>(2)());
    if (status == 0) status = RegisterCallbacks();
    if (status != 0) kernel.Unload();
    return status;
}

int16_t DkLoadPlugin(const char* path) {
    DkPostEvent(25);
    auto* plugin = new DkPlugin;
    int16_t status = DkStatus(plugin->Load(path, "PluginApi_3"));
    if (status == 0) status = DkStatus(plugin->CheckVersion(DcDynamicLibHelper::kLowerMajorAccepted));
    auto& map = DkPluginMap();
    // Looking up only after success also keeps a null path, which Load refuses with -1, from being
    // turned into a map key.
    const auto it = status == 0 ? map.find(path) : map.end();
    if (it != map.end() && it->second->GetTable() == plugin->GetTable()) {
        // The same library again: the plug-in stored under the path is the
        // live one. Only the second hold on the library goes.
        delete plugin;
        DkPostEvent(26);
        return 0;
    }
    // The new plug-in is initialised before an old one under the same path is ended, so a failed
    // Init leaves the old one running and in the map.
    if (status == 0) status = DkStatus(plugin->GetTable()->Init(DkTable()));
    if (status != 0) {
        delete plugin;
        return status;
    }
    if (it != map.end()) {
        // Another library under the same path replaces the plug-in: it is
        // ended before it goes.
        it->second->GetTable()->End();
        delete it->second;
    }
    map[path] = plugin;
    DkPostEvent(26);
    return 0;
}

int16_t DkUnloadPlugin(const char* path) {
    auto& map = DkPluginMap();
    // DkLoadPlugin stores nothing under an empty path, so a null path finds no entry and answers
    // -1.
    auto it = map.find(path ? path : "");
    if (it == map.end()) return -1;
    DkPostEvent(27);
    // End is code inside the library, and the delete gives up the hold on that library, so this
    // order is fixed.
    it->second->GetTable()->End();
    delete it->second;
    map.erase(it);
    DkPostEvent(28);
    return 0;
}

int16_t DkUnloadKernelLibrary() {
    DkKernel().Unload();
    return 0;
}
