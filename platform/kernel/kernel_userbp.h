// The substitute kernel's user breakpoints and breakpoint categories, as
// modules register them (slots 257 and 271 to 280), and the debugger's side
// of them: the calls a Breakpoints window or a breakpoint dialog makes
// through callback entries 25 to 39 (create, enable, describe, edit,
// delete). Both lists keep registration order. Breakpoint ids increase from
// 1; with id reuse on, a new breakpoint takes the lowest free id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel_abi/dk_abi.h"

namespace vkernel {

class UserBreakpoints {
public:
    static UserBreakpoints& Instance();
    void Reset();

    void SetIdReuse(bool reuse) { reuseIds_ = reuse; }

    // --- what modules register (slots 271 to 280)
    DkHandle RegisterCategory(uint32_t plugin, void* provider);
    void UnregisterCategory(DkHandle category);
    DkHandle RegisterBreakpoint(DkHandle category, void* breakpoint, bool withUle);
    void UnregisterBreakpoint(DkHandle breakpoint);
    int Id(DkHandle breakpoint) const;
    void* ProviderOf(DkHandle breakpoint) const;
    // The module's objects, in registration order; null: every category.
    std::vector<void*> BreakpointObjects(void* provider) const;
    std::vector<void*> CategoryObjects() const;

    // --- the debugger's side
    std::vector<DkHandle> Categories() const;
    // The live category whose name (entry 25) is the given one; null if none.
    DkHandle CategoryNamed(const std::string& name) const;
    std::vector<DkHandle> Breakpoints(DkHandle category = nullptr) const;
    DkHandle BreakpointWithId(int id) const;
    bool IsUleBreakpoint(DkHandle breakpoint) const;

    std::string CategoryName(DkHandle category) const;         // entry 25
    std::string CategoryDescription(DkHandle category) const;  // entry 26
    bool SupportsKind(DkHandle category, int kind) const;      // entry 27
    // Entry 28 with a fresh copy of a parsed text (null and error when it
    // does not parse); kind 1 parses a code location, others data.
    DkHandle CreateAt(DkHandle category, const std::string& location, int kind, std::string* error = nullptr);
    // Entry 28 with a fresh copy of the given ULE handle.
    DkHandle CreateAt(DkHandle category, DkHandle ule, int kind);
    DkHandle Create(DkHandle category);                                // entry 29
    bool Delete(DkHandle breakpoint);                                  // entry 30
    // Entry 31; the text of its ULE, empty when it has none.
    std::string LocationText(DkHandle breakpoint, bool full = false) const;
    // Entry 32 with a fresh copy of a parsed text.
    bool SetLocation(DkHandle breakpoint, const std::string& location, std::string* error = nullptr);
    bool IsEnabled(DkHandle breakpoint) const;                         // entry 33
    bool SetEnabled(DkHandle breakpoint, bool enabled);                // entry 34
    int UleKind(DkHandle breakpoint) const;                            // entry 35
    bool Edit(DkHandle breakpoint);                                    // entry 36
    std::string EnabledIcon(DkHandle category) const;                  // entry 37
    std::string DisabledIcon(DkHandle category) const;                 // entry 38
    // Entry 39 into a buffer of the given length.
    std::string Describe(DkHandle breakpoint, bool detailed, int length = 1024) const;

    // Observations.
    int LiveCategories() const;
    int LiveBreakpoints() const { return static_cast<int>(breakpoints_.size()); }
    int RegisterCalls() const { return registerCalls_; }
    int UnregisterCalls() const { return unregisterCalls_; }
    int BadCalls() const { return badCalls_; }  // unknown handles
    int OutstandingArrays() const { return outstandingArrays_; }
    void NoteArray(int delta) { outstandingArrays_ += delta; }

private:
    struct Category {
        uint32_t plugin;
        void* provider;
        bool live;
    };
    struct Breakpoint {
        int id;
        Category* category;
        void* object;
        bool withUle;
    };
    Category* FindCategory(DkHandle handle) const;
    Breakpoint* FindBreakpoint(DkHandle handle) const;
    const DkModuleCallbacks* CallbacksOf(const Category* category) const;
    // A category entry that writes its text into a buffer (25, 26) or
    // answers one (37, 38); empty when the category is gone.
    std::string CategoryText(DkHandle category, void (*DkModuleCallbacks::*entry)(void*, char*)) const;
    std::string CategoryText(DkHandle category, const char* (*DkModuleCallbacks::*entry)(void*)) const;
    int NextId() const;

    // Categories stay allocated until reset so stale handles are recognised.
    std::vector<std::unique_ptr<Category>> categories_;
    std::vector<std::unique_ptr<Breakpoint>> breakpoints_;
    bool reuseIds_ = false;
    int lastId_ = 0;
    int registerCalls_ = 0;
    int unregisterCalls_ = 0;
    mutable int badCalls_ = 0;
    int outstandingArrays_ = 0;
};

}  // namespace vkernel
