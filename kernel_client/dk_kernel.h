// The kernel function table held for the life of the module, its version
// check and the loaders of kernel and plug-in libraries.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "kernel_abi/dk_abi.h"

// Loader of a library and its function table.
class DcDynamicLibHelper {
public:
    explicit DcDynamicLibHelper(const std::string& defaultFileName);
    virtual ~DcDynamicLibHelper();
    DcDynamicLibHelper(const DcDynamicLibHelper&) = delete;
    DcDynamicLibHelper& operator=(const DcDynamicLibHelper&) = delete;

    virtual const char* EntryPointName() const = 0;
    virtual uint32_t ExpectedMajor() const = 0;
    virtual uint32_t ExpectedMinor() const = 0;
    virtual uint32_t ActualMajor() const = 0;
    virtual uint32_t ActualMinor() const = 0;

    enum Mode { kExact = 0, kLowerMajorAccepted = 1, kHigherMajorAccepted = 2 };
    // 0 when the table's version fits the mode, else reports and answers -13.
    int CheckVersion(int mode) const;
    // 0, -1 (no path), -10 (not loadable) or -11 (entry point missing).
    int Load(const char* path, const char* entryPoint);
    void Unload();
    bool IsLoaded() const;

protected:
    void* RawTable() const;
    void SetRawTable(void* table);

private:
    struct Record;
    Record* record_;
};

template <class Table>
class DcDynamicLib : public DcDynamicLibHelper {
public:
    using DcDynamicLibHelper::DcDynamicLibHelper;
    const Table* GetTable() const { return static_cast<const Table*>(RawTable()); }
    void SetTable(const Table* table) { SetRawTable(const_cast<Table*>(table)); }
    uint32_t ActualMajor() const override {
        return DkSlot<uint32_t (*)()>(reinterpret_cast<const DkKernelFunctions_1*>(GetTable()), 0)();
    }
    uint32_t ActualMinor() const override {
        return DkSlot<uint32_t (*)()>(reinterpret_cast<const DkKernelFunctions_1*>(GetTable()), 1)();
    }
};

class DkKernelLib : public DcDynamicLib<DkKernelFunctions_1> {
public:
    DkKernelLib() : DcDynamicLib("kernel.dll") {}
    const char* EntryPointName() const override { return "KernelApi_4"; }
    uint32_t ExpectedMajor() const override { return 1; }
    uint32_t ExpectedMinor() const override { return 7; }
};

// A plug-in's table: [0] major, [1] minor, [2] initialise (kernel table), [3] end.
struct DkPluginFunctions_1 {
    uint32_t (*GetMajorVersion)();
    uint32_t (*GetMinorVersion)();
    int (*Init)(const DkKernelFunctions_1* kernel);
    void (*End)();
};

class DkPlugin : public DcDynamicLib<DkPluginFunctions_1> {
public:
    DkPlugin() : DcDynamicLib("") {}
    const char* EntryPointName() const override { return "PluginApi_3"; }
    uint32_t ExpectedMajor() const override { return 0; }
    uint32_t ExpectedMinor() const override { return 0; }
    uint32_t ActualMajor() const override { return GetTable()->GetMajorVersion(); }
    uint32_t ActualMinor() const override { return GetTable()->GetMinorVersion(); }
};

// The process-wide kernel object; its table is null until DkAttachKernel.
DkKernelLib& DkKernel();
inline const DkKernelFunctions_1* DkTable() { return DkKernel().GetTable(); }
// A slot of the attached kernel's table, typed as Fn.
template <class Fn>
inline Fn DkKernelSlot(int slot) {
    return DkSlot<Fn>(DkTable(), slot);
}

// Plug-in handle written by kernel slot 7.
uint32_t& DkPluginHandle();

int16_t DkAttachKernel(const DkKernelFunctions_1* table);
int16_t DkLoadKernel(const char* path);
int16_t DkLoadPlugin(const char* path);
int16_t DkUnloadPlugin(const char* path);
int16_t DkUnloadKernelLibrary();
std::map<std::string, DkPlugin*>& DkPluginMap();

// The kernel's low 16 bits of a status word.
inline int16_t DkStatus(int word) { return static_cast<int16_t>(word & 0xFFFF); }

// A count the kernel answered with its array: a negative count, or any
// count without an array, is taken as 0.
inline int DkCountOf(int count, const void* array) { return count > 0 && array ? count : 0; }
