// The substitute host debugger kernel: builds the kernel function table a
// host hands to a driver, behind a model that tests can script and read.
// Slot groups live in one file each (slots_*.cpp); a slot that no group
// implements fails loudly, naming its number.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kernel_abi/dk_abi.h"
#include "platform/kernel/target_model.h"

namespace vkernel {

// Thrown by a slot that is not implemented by this kernel.
class SlotNotImplemented : public std::runtime_error {
public:
    explicit SlotNotImplemented(int slot);
    int Slot() const { return slot_; }

private:
    int slot_;
};

struct LogLine {
    int severity;
    std::string text;
    bool operator==(const LogLine& o) const { return severity == o.severity && text == o.text; }
};

struct RegisteredModule {
    const DkModuleCallbacks* callbacks;
    uint32_t handle;
};

class SubstituteKernel {
public:
    // The one kernel of the process: slots are plain functions, so they
    // reach their model through it.
    static SubstituteKernel& Instance();

    // Clears every record and restores the default version (1.7).
    void Reset();

    const DkKernelFunctions_1* Table() const { return &table_; }

    // --- session group (slots 0, 1, 7)
    void SetVersion(uint32_t major, uint32_t minor) {
        major_ = major;
        minor_ = minor;
    }
    uint32_t Major() const { return major_; }
    uint32_t Minor() const { return minor_; }
    const std::vector<RegisteredModule>& Modules() const { return modules_; }
    // Drops every module registration and nothing else, as the kernel of a
    // new run of the host knows no module yet. Registrations are otherwise
    // never undone: a module that registers again is called once per
    // registration.
    void ForgetModules() { modules_.clear(); }
    int RegisterModule(const DkModuleCallbacks* callbacks, uint32_t* handle);
    // The callback table the module with that plug-in handle registered (the
    // latest registration wins); null when none.
    const DkModuleCallbacks* CallbacksOf(uint32_t plugin) const;

    // --- event group (slots 19, 220)
    // On the host thread an event is delivered at once (nesting inside a
    // delivery); from another thread it is queued until the host thread
    // delivers the queue, never inside another delivery.
    void PostEvent(int event);
    // Delivers queued events on the host thread; answers how many.
    int DeliverQueuedEvents();
    // The thread that counts as the host's (the one that built or reset
    // the kernel, unless set).
    void SetHostThread();
    // As a host's debug log window does, the kernel keeps only the latest
    // posted events and log lines, so a session of a billion steps needs no
    // more memory than one of ten. The counts are of everything since the
    // last reset; a reader that must not miss a line takes the lines since
    // its own count (or watches them through the echo).
    static constexpr size_t kKeptEvents = 65536;
    static constexpr size_t kKeptLogLines = 16384;
    static constexpr size_t kKeptLogBytes = size_t{4} << 20;  // of text; the latest line is always kept
    std::vector<int> PostedEvents() const;
    uint64_t PostedEventCount() const;
    size_t QueuedEvents() const;
    void Log(int severity, const char* text);
    std::vector<LogLine> LogLines() const;
    uint64_t LogLineCount() const;
    // The lines logged after the first `count` of the session, as far as
    // they are kept.
    std::vector<LogLine> LogLinesSince(uint64_t count) const;
    // Mirror log lines to a stream as they arrive (the command-line host).
    void SetLogEcho(void (*echo)(int severity, const std::string& text)) { echo_ = echo; }

    // --- text group (slot 20)
    char* AllocText(const std::string& text);
    void FreeString(char* text);
    int OutstandingTexts() const { return outstandingTexts_; }

    // --- registration group (slots 11-14, 298, 299): the objects a module
    // registered, and the kernel's calls back into them through the
    // module's callback table (entries 3 to 5), with buffers of 1024 bytes.
    struct Registration {
        void* object = nullptr;
        uint32_t plugin = 0;
    };
    const Registration& AliasResolver() const { return aliasResolver_; }
    const Registration& PathExpander() const { return pathExpander_; }
    const Registration& LibSupport() const { return libSupport_; }
    void SetAliasResolver(Registration r) { aliasResolver_ = r; }
    void SetPathExpander(Registration r) { pathExpander_ = r; }
    void SetLibSupport(Registration r) { libSupport_ = r; }
    // False when nothing is registered or the module answers false.
    bool ResolveAlias(const std::string& text, std::string& out) const;
    bool ExpandPath(const std::string& text, std::string& out) const;
    bool ExpandPath(const std::string& text, const std::string& extra, std::string& out) const;

    // --- zone, location and context groups (slots 59-73, 159-187, 195,
    // 200, 308)
    TargetModel& Target() { return target_; }

    // Slots that were called but are not implemented, in call order.
    const std::vector<int>& MissingSlotCalls() const { return missing_; }
    void NoteMissingSlot(int slot) { missing_.push_back(slot); }

    // Installs a function in a slot (slot groups and tests).
    void SetSlot(int slot, DkKernelFunctions_1::Slot fn) { table_.slot[slot] = fn; }

private:
    SubstituteKernel();
    void BuildTable();

    DkKernelFunctions_1 table_;
    uint32_t major_ = 1, minor_ = 7;
    uint32_t nextHandle_ = 1;
    std::vector<RegisteredModule> modules_;
    void Deliver(int event);
    mutable std::mutex eventMutex_;  // guards posted_, queue_, log_ and their counts
    std::thread::id hostThread_;
    std::deque<int> posted_;
    uint64_t postedCount_ = 0;
    std::deque<int> queue_;
    int deliveryDepth_ = 0;
    std::deque<LogLine> log_;
    uint64_t logCount_ = 0;
    size_t logBytes_ = 0;
    void (*echo_)(int, const std::string&) = nullptr;
    int outstandingTexts_ = 0;
    std::vector<int> missing_;
    TargetModel target_;
    Registration aliasResolver_, pathExpander_, libSupport_;
};

// A slot function as the table stores it.
template <class F>
DkKernelFunctions_1::Slot As(F f) {
    return reinterpret_cast<DkKernelFunctions_1::Slot>(f);
}

// Copies a text into a caller's buffer of size bytes, cut to fit and always
// ended; nothing for a null buffer or a size below 1.
void CopyText(const std::string& text, char* buffer, int size);

// Slot groups.
void InstallSessionSlots(SubstituteKernel& kernel);
void InstallEventSlots(SubstituteKernel& kernel);
void InstallTextSlots(SubstituteKernel& kernel);
void InstallMacroSlots(SubstituteKernel& kernel);
void InstallZoneSlots(SubstituteKernel& kernel);
void InstallLocationSlots(SubstituteKernel& kernel);
void InstallContextSlots(SubstituteKernel& kernel);
// Values, expressions, symbols (with the debug file's named values) and types.
void InstallValueSlots(SubstituteKernel& kernel);
void InstallSymbolSlots(SubstituteKernel& kernel);
void InstallTypeSlots(SubstituteKernel& kernel);
// Resolver, path expander and library-support registrations.
void InstallRegistrationSlots(SubstituteKernel& kernel);
// Code ranges, blocks and source texts (kernel_source.h); tasks
// (kernel_tasks.h); user locations and their text syntax (kernel_ule.h);
// user breakpoints and categories, and the debugger's calls of them
// (kernel_userbp.h).
void InstallSourceSlots(SubstituteKernel& kernel);
void InstallTaskSlots(SubstituteKernel& kernel);
void InstallUleSlots(SubstituteKernel& kernel);
void InstallUserBreakpointSlots(SubstituteKernel& kernel);
// Run control and kernel breakpoints (kernel_run.h).
void InstallRunSlots(SubstituteKernel& kernel);

}  // namespace vkernel
