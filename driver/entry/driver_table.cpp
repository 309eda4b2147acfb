/*
 * Gives the host a table of plain functions, and other subsystems the Tdu functions, both
 * forwarding to the one driver object. Init creates that object, SetOptions configures it, Start
 * opens the session and End deletes it; in between, the host loads, runs, steps and accesses
 * memory through it. Entries that do such target work run inside DbuGuarded, answer -1 without a
 * driver and otherwise pass on its status. Info and warnings are deferred from Init until Start or
 * the end of a download flushes them.
 */
#include "driver/entry/driver_table.h"

#include <cstring>
#include <list>

#include <boost/algorithm/string/predicate.hpp>

#include "breakpoints/dbp_processor.h"
#include "breakpoints/dbu_breakpoints.h"
#include "breakpoints/dbu_low_level_break.h"
#include "driver/core/dbu_messages.h"
#include "driver/core/dbu_target_argvars.h"
#include "driver/core/driver_guard.h"
#include "driver/core/td_processor_options.h"
#include "driver/core/td_progress.h"
#include "driver/core/tdu_access_lock.h"
#include "driver/entry/td_layer_wiring.h"
#include "driver/target/td_adapter_options.h"
#include "driver/target/td_hardware_breakpoint.h"
#include "driver/target/td_silabs_emu.h"
#include "kernel_client/dk_callbacks.h"
#include "kernel_client/dk_context.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_macros.h"
#include "kernel_client/dk_zones.h"
#include "platform/ide/corvane.h"

namespace {
// Owned here: Init creates it, End deletes it, and other code only borrows it. A second Init
// replaces it, so a pointer kept across Init or End dangles.
TdSilabsEmu* g_driver = nullptr;

constexpr DbuGuardKind kStatusGuard = DbuGuardKind::kStatus;
constexpr DbuGuardKind kSessionGuard = DbuGuardKind::kSession;

// Entries that reach the target answer -1 when there is no driver object
// (before Init, after End).
constexpr int16_t kNoDriver = -1;

uint32_t GetMajorVersion() { return 1; }
uint32_t GetMinorVersion() { return 1; }

// Init and End replace or delete the driver: never under a run or another
// operation, on this thread or another.
int16_t HoldWholeDriver(TduAccessLock& lock) {
    // The access mutex alone would let the same thread in again. Testing and taking the control
    // kind makes a nested call answer 10, for example Init called while another guard on this
    // thread counts in control.
    return lock.Acquire(TduAccessLock::kAccess | TduAccessLock::kRun | TduAccessLock::kControl,
                        TduAccessLock::kAccess | TduAccessLock::kControl);
}

// The lock is taken before the kernel table is attached, so a busy answer leaves the session
// status and the present driver as they were.
int16_t Init(const DkKernelFunctions_1* kernel) {
    TdWireLayers();
    TduAccessLock lock;
    if (HoldWholeDriver(lock)) return TduAccessLock::kBusy;
    if (int16_t status = DkAttachKernel(kernel)) return status;
    IfUsingModeSetCLI();
    DbuClearSessionError();
    DbuDeferInfo(true);
    DbuDeferWarnings(true);
    // A second Init without End replaces the session's driver.
    delete g_driver;
    g_driver = new TdSilabsEmu;
    g_driver->CreateMemoryMapIfMissing();
    return 0;
}

// Needs Init first. TdMemoryConfigFromOptions takes no arguments and works from the options parsed
// just before it, so moving it up would configure memory from older settings.
int16_t SetOptions(int argc, const char* const* argv) {
    return DbuGuarded(kSessionGuard, "SD1", true, [&]() -> int16_t {
        if (!g_driver) return kNoDriver;
        g_driver->ParseOptions(argc, argv);
        if (!IfUsingModeIsCLI()) DbuInitBreakpointsWindow();
        // The Silicon Labs step: processor and adapter options, then the
        // memory configuration they select.
        TdParseAdapterOptions(*g_driver, argc, argv);
        g_driver->SetMemoryConfig(TdMemoryConfigFromOptions());
        g_driver->SetMemoryCheck(true);
        DbuSetCaption("Driver");
        return 0;
    });
}

int16_t Start() {
    return DbuGuarded(kSessionGuard, "SD2", false, []() -> int16_t {
        // Before Init there is no kernel table to load the zones from.
        if (!g_driver) return kNoDriver;
        if (int status = DkInitZones()) return static_cast<int16_t>(status);
        int16_t word = 0;
        // An error stored before Start ends it here. Passing true turns the stored word into busy:
        // a stored -4 is answered once, and later takes get 10 until the word is cleared.
        if (DbuTakeSessionError(word, true)) return word;
        if (int16_t status = g_driver->OnStart()) return status;
        DbuCreateBpCategory(kDbuBpCode, 0, 0);
        DbuCreateBpCategory(kDbuBpLog, 0, 0);
        DkSetMacroFunctions(DbuSystemMacroTable);
        DbuSetLiveReadSupported(false);
        DbuDeferInfo(false);
        DbuDeferWarnings(false);
        if (DbuFlushDeferred()) DbuWarningRes(26726);
        return 0;
    });
}

int16_t End() {
    TduAccessLock lock;
    if (HoldWholeDriver(lock)) return TduAccessLock::kBusy;
    int16_t word = 0;
    // The stored error is read before the clean-up but does not skip it. The host gets that word
    // instead of the clean-up's result, so a stored -2 is answered even if everything below gives
    // 0.
    bool failed = DbuTakeSessionError(word, true);
    int16_t result = DbuGuarded(kSessionGuard, "SD3", false, []() -> int16_t {
        DbuRemoveBpCategory(kDbuBpCode);
        DbuRemoveBpCategory(kDbuBpLog);
        DbuResetBreakpointSession();
        if (g_driver) {
            TdSilabsEmu* driver = g_driver;
            // Cleared before OnEnd so that a call coming back through the table or TdGetDriver
            // during the shutdown finds no driver, not one half taken down.
            g_driver = nullptr;
            driver->OnEnd();
            delete driver;
        }
        return 0;
    });
    return failed ? word : result;
}

int SupportsAccessKind(int kind) { return kind >= 0 && kind <= 2 ? 1 : 0; }

// The mode picks the processor or the low-level breakpoint module, and ClearSystemBreak picks by
// the same test, so the mode must not change while a handle is in use. Null text becomes an empty
// string.
int16_t SetSystemBreak(const DkHostBreakRecord* record, DkHandle* handle) {
    return DbuGuarded(kSessionGuard, "#E8", true, [&]() -> int16_t {
        if (!g_driver || !record) return kNoDriver;
        TduAccessLock lock;
        if (g_driver->UsesAccessLock()) {
            // 0x1 in both masks: the mutex is required, and it is kept until Release. With a take
            // mask of 0 it would be given back before the break is set.
            if (int16_t status = lock.Acquire(1, 1)) return status;
        }
        TduBreakRequest request;
        request.location = DkLocation(record->location);
        request.access = record->access;
        request.text = record->text ? record->text : "";
        request.trailing = record->trailing;
        int16_t status = DbpIsProcessorMode() ? DbpSetSystemBreak(request, handle)
                                              : DbuLowLevelSetSystemBreak(request, handle);
        lock.Release();
        return status;
    });
}

int16_t ClearSystemBreak(DkHandle handle) {
    return DbuGuarded(kSessionGuard, "#E9", true, [&]() -> int16_t {
        if (!g_driver) return kNoDriver;
        TduAccessLock lock;
        if (g_driver->UsesAccessLock()) {
            if (int16_t status = lock.Acquire(1, 1)) return status;
        }
        int16_t status = DbpIsProcessorMode() ? DbpClearSystemBreak(handle) : DbuLowLevelClearBreak(handle);
        lock.Release();
        return status;
    });
}

// A zero length succeeds before the other checks, so it answers 0 even without a driver or with
// null pointers.
int16_t ReadMemory(const DkLocationRecord* location, uint32_t length, uint8_t* buffer, uint8_t* status) {
    return DbuGuarded(kStatusGuard, "#M1", true, [&]() -> int16_t {
        if (length == 0) return 0;
        if (!g_driver || !location || !buffer) return kNoDriver;
        return g_driver->ReadMemory(DkLocation(*location), length, buffer, status);
    });
}

int16_t WriteMemory(const DkLocationRecord* location, uint32_t length, const uint8_t* buffer, uint8_t* status) {
    return DbuGuarded(kStatusGuard, "#M2", true, [&]() -> int16_t {
        if (length == 0) return 0;
        if (!g_driver || !location || !buffer) return kNoDriver;
        return g_driver->WriteMemory(DkLocation(*location), length, buffer, status);
    });
}

int16_t GetExecCount(uint64_t* count) {
    if (!g_driver || !count) return kNoDriver;
    *count = g_driver->GetExecCount();
    return 0;
}

int GetConfigValue(uint64_t* value) {
    if (!g_driver || !value) return kNoDriver;
    *value = g_driver->GetConfigValue();
    // The pointer gets all 64 bits and the answer only the low 32: 0x100000005 is stored whole and
    // answered as 5.
    return static_cast<int>(*value & 0xFFFFFFFF);
}

int16_t Prepare() {
    return DbuGuarded(kStatusGuard, "#E1", true, []() -> int16_t {
        if (!g_driver) return kNoDriver;
        return g_driver->Prepare();
    });
}

// Load and Download close the progress window before a failure marks the
// session.
template <class Fn>
int16_t GuardedLoadPhase(const char* marker, Fn&& fn) {
    return DbuGuarded(kStatusGuard, marker, false, [&]() -> int16_t {
        try {
            return fn();
        } catch (const DbuErrorException& e) {
            // Only codes 0 and 1 close the window here; other codes leave it as it is. The
            // exception goes on in each case, because the enclosing DbuGuarded has to see it.
            if ((e.Code() == 0 || e.Code() == 1) && !IfUsingModeIsCLI()) ProgressFinish();
            throw;
        } catch (...) {
            if (!IfUsingModeIsCLI()) ProgressFinish();
            throw;
        }
    });
}

int16_t Load(const char* debugFile) {
    return GuardedLoadPhase("#M3", [&]() -> int16_t {
        if (!g_driver) return kNoDriver;
        return g_driver->Load(debugFile);
    });
}

int16_t Unsupported() { return 0; }

// The download phase ends however the download ends, so nothing it held
// back stays queued behind a failure.
void EndDownloadPhase() {
    DbuDeferInfo(false);
    DbuDeferWarnings(false);
    if (DbuFlushDeferred()) DbuWarningRes(26727);
}

// A null entry stays null for the driver and does not become an empty location. If the driver
// throws, the deferred messages are flushed first, and only then does GuardedLoadPhase deal with
// the progress window.
int16_t Download(const DkLocationRecord* entry) {
    return GuardedLoadPhase("#M4", [&]() -> int16_t {
        if (!g_driver) return kNoDriver;
        DkLocation location;
        if (entry) location = DkLocation(*entry);
        int16_t status;
        try {
            status = g_driver->Download(entry ? &location : nullptr);
        } catch (...) {
            EndDownloadPhase();
            throw;
        }
        EndDownloadPhase();
        return status;
    });
}

int16_t Reset() {
    return DbuGuarded(kStatusGuard, "#E2", true, []() -> int16_t {
        if (!g_driver) return kNoDriver;
        return g_driver->Reset();
    });
}

int16_t Go(int* hitCount) {
    return DbuGuarded(kStatusGuard, "#E6", true, [&]() -> int16_t {
        if (!g_driver) return kNoDriver;
        return g_driver->Go(hitCount);
    });
}

int16_t Step(int* hitCount) {
    return DbuGuarded(kStatusGuard, "#E5", true, [&]() -> int16_t {
        if (!g_driver) return kNoDriver;
        return g_driver->Step(hitCount);
    });
}

// With two hits and a count of 4 the array becomes hit, hit, null, null. With three hits and a
// count of 2 the third is left out, and the answer is still 0.
int16_t GetSystemBreaks(int count, DkHandle* handles) {
    std::list<DkHandle> hits;
    if (DbpIsProcessorMode())
        DbpCopyHitSystemBreaks(hits);
    else
        DbuLowLevelCopyHitSystemBreaks(hits);
    if (count > 0 && handles) {
        // Never read past the hit list; the rest of the array is cleared.
        auto it = hits.begin();
        for (int i = 0; i < count; ++i) handles[i] = it != hits.end() ? *it++ : nullptr;
    }
    return 0;
}

int16_t Stop() {
    return DbuGuarded(kStatusGuard, "#E7", true, []() -> int16_t {
        if (!g_driver) return kNoDriver;
        return g_driver->Stop();
    });
}

// The record is input as well as output: the location is built from it first, so the caller must
// initialise it. It is written back even when the driver answers a failure.
int16_t GetPc(DkLocationRecord* out) {
    return DbuGuarded(kStatusGuard, "#E3", true, [&]() -> int16_t {
        if (!g_driver || !out) return kNoDriver;
        DkLocation location(*out);
        int16_t status = g_driver->GetPc(location);
        location.ToRecord(*out);
        return status;
    });
}

int16_t SetPc(const DkLocationRecord* location) {
    return DbuGuarded(kStatusGuard, "#E4", true, [&]() -> int16_t {
        if (!g_driver || !location) return kNoDriver;
        return g_driver->SetPc(DkLocation(*location));
    });
}

// The first two commands must match exactly, the shutdown one in any letter case. Null text counts
// as empty and, like an unknown command, answers -1. Without a driver, ShowCC still answers 0 and
// writes 0.
int16_t Command(const char* text, int, uint8_t* out) {
    const char* command = text ? text : "";
    if (std::strcmp(command, "ShowCC") == 0) {
        if (out) *out = g_driver && g_driver->ShowCodeCoverage() ? 1 : 0;
        return 0;
    }
    if (std::strcmp(command, "tevra_debug_without_download") == 0) {
        if (!g_driver) return kNoDriver;
        g_driver->SetSuppressDownload(true);
        g_driver->SetVerifyAll(false);
        return 0;
    }
    return boost::algorithm::iequals(command, "tevra_shutting_down") ? 0 : -1;
}

int GetMetaDataId(const char* name) { return g_driver ? g_driver->GetId(name) : kNoDriver; }
int ClearMetaData(int id) { return g_driver ? g_driver->Clear(id) : kNoDriver; }
int EnableMetaData(int id, int on) { return g_driver ? g_driver->Enable(id, on != 0) : kNoDriver; }
int IsMetaDataEnabled(int id) { return g_driver ? g_driver->IsEnabled(id) : kNoDriver; }

int GetMetaData(int id, const DkLocationRecord* location, uint32_t count, uintptr_t buffer) {
    if (!g_driver || !location) return kNoDriver;
    DkLocation where(*location);
    // The driver gets the translated copy and the host's record stays unchanged. A failed
    // translation answers -1, the same value as a missing driver.
    if (!where.Translate(DkExecutionContext())) return -1;
    return g_driver->GetData(id, where, count, buffer);
}

uint64_t MetaDataValue5(int id) { return g_driver ? g_driver->Value5(id) : 0; }
uint64_t MetaDataValue6(int id) { return g_driver ? g_driver->Value6(id) : static_cast<uint64_t>(-1); }
uint64_t MetaDataValue7(int id) { return g_driver ? g_driver->Value7(id) : static_cast<uint64_t>(-1); }

int16_t ExtensionA(int value) {
    return DbuGuarded(kSessionGuard, "SD4", false, [&]() -> int16_t {
        int16_t word = 0;
        // The result is ignored, so a stored error does not stop the call. Taking it still changes
        // it: a stored -2 becomes 10 for the next caller.
        DbuTakeSessionError(word, true);
        return g_driver ? g_driver->ExtensionA(value) : kNoDriver;
    });
}

int16_t ExtensionB(int value) {
    return DbuGuarded(kSessionGuard, "SD5", false, [&]() -> int16_t {
        int16_t word = 0;
        DbuTakeSessionError(word, true);
        return g_driver ? g_driver->ExtensionB(value) : kNoDriver;
    });
}

// Entries 35 to 37 read the kernel's breakpoint lists: before Init there is
// no kernel table to read them through.
int ListBreakHandles(int* ids, uint32_t count) { return DkTable() ? DbpListBreakIds(ids, count) : 0; }

int RestoreBreak(const char* text) {
    return DkTable() ? DbpRestoreBreakpoint(std::string(text ? text : "")) : -1;
}

// Answers the size the text needs, terminator included, or -1. The text is built anew on each
// call, so a size learnt with a null buffer can be outdated if the breakpoint changes before the
// second call.
int SaveBreak(int id, int size, char* buffer) {
    if (!DkTable()) return -1;
    std::string text;
    if (DbpSerializeBreakpoint(id, text) != 0) return -1;
    return TdCopyBreakText(text, size, buffer);
}

DkDriverFunctions_1 g_table;
bool g_tableUnfilled = true;
}  // namespace

// A 30-character text answers 31 whatever happens to the buffer. A 25-byte buffer gets the notice,
// which needs 20 bytes with its terminator; a 10-byte one is left untouched; a null one only asks
// for the size.
int TdCopyBreakText(const std::string& text, int size, char* buffer) {
    static const char kTooShort[] = "--- To short buffer";
    const int needed = static_cast<int>(text.size()) + 1;
    if (!buffer) return needed;
    if (size > needed)
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    else if (size > static_cast<int>(sizeof kTooShort - 1))
        std::memcpy(buffer, kTooShort, sizeof kTooShort);
    return needed;
}

const DkDriverFunctions_1* TdDriverTable() {
    if (g_tableUnfilled) {
        g_tableUnfilled = false;
        // Filled by position, so the order must match the fields of DkDriverFunctions_1. Several
        // entries share a signature: swapping Prepare and Reset would compile and send the host to
        // the wrong function.
        g_table = DkDriverFunctions_1{GetMajorVersion, GetMinorVersion, Init, SetOptions, Start, End,
                                      SupportsAccessKind, SetSystemBreak, ClearSystemBreak, ReadMemory,
                                      WriteMemory, GetExecCount, GetConfigValue, Prepare, Load, Unsupported,
                                      Download, Reset, Go, Step, GetSystemBreaks, Stop, GetPc, SetPc, Command,
                                      GetMetaDataId, ClearMetaData, EnableMetaData, IsMetaDataEnabled,
                                      GetMetaData, MetaDataValue5, MetaDataValue6, MetaDataValue7, ExtensionA,
                                      ExtensionB, ListBreakHandles, RestoreBreak, SaveBreak};
    }
    return &g_table;
}

TdSilabsEmu* TdGetDriver() { return g_driver; }

int16_t TduSetBreak(const TduBreakRequest& request, uint32_t count) {
    return DbuGuarded(kSessionGuard, "#E10", false, [&]() -> int16_t {
        return g_driver ? g_driver->SetBreak(request, count) : kNoDriver;
    });
}

int16_t TduClearBreak(const TduBreakRequest& request, uint32_t count) {
    return DbuGuarded(kSessionGuard, "#E11", false, [&]() -> int16_t {
        return g_driver ? g_driver->ClearBreak(request, count) : kNoDriver;
    });
}

int16_t TduListBreakUsage(std::string& text) {
    return DbuGuarded(kSessionGuard, "#E12", false, [&]() -> int16_t {
        return g_driver ? g_driver->ListBreakUsage(text) : kNoDriver;
    });
}

// This version asks the hardware manager directly, while the text version goes through the
// driver's ListBreakUsage.
int16_t TduListBreakUsage(std::vector<TduBreakUsage>& usage) {
    return DbuGuarded(kSessionGuard, "#E12", false, [&]() -> int16_t {
        return g_driver ? static_cast<int16_t>(g_driver->HardwareManager().ListUsage(usage)) : kNoDriver;
    });
}

bool TduAccessKindCovers(int existing, int asked) {
    return g_driver ? g_driver->AccessKindCovers(existing, asked) : false;
}

bool TduHardwareBreakpointUse(int& count, int& armed) {
    count = armed = 0;
    if (!g_driver) return false;
    const int kind = TdHardwareBreakpoint::kResourceKind;
    // These starting values describe an empty range. The range includes both ends: first 0 and
    // last 3 give a count of 4, and if two of those numbers are not free, armed is 2. On a false
    // answer both outputs are 0.
    int first = 0, last = -1;
    if (g_driver->GetResourceRange(first, last, kind) != 0 || last < first) return false;
    count = last - first + 1;
    for (int number = first; number <= last; ++number)
        if (!g_driver->HardwareManager().IsResourceFree(number, kind, kind)) ++armed;
    return true;
}

bool TduHardwareBreakpointsFull(int& count) {
    int armed = 0;
    // An empty range already makes the first call false, so 0 armed of 0 is not reported as full.
    return TduHardwareBreakpointUse(count, armed) && armed == count;
}

int16_t TduNormalizeLocation(TduBreakRequest& request) {
    return g_driver ? g_driver->NormalizeLocation(request.location) : kNoDriver;
}

void TduSetPcSampling(bool on) {
    if (g_driver) g_driver->SetPcSampling(on);
}

bool TduSampleToLocation(const void* labelSymbol, const DkLocation& location) {
    return g_driver ? g_driver->SampleToLocation(labelSymbol, location) : false;
}

bool TduIsLocationFlagged(const DkLocation& location) {
    return g_driver ? g_driver->IsLocationFlagged(location) : false;
}

int16_t TduGetLocationKind(const DkLocation& location, int& kind) {
    return g_driver ? g_driver->GetLocationKind(location, kind) : kNoDriver;
}

void TduReserved1() {
    if (g_driver) g_driver->Reserved1();
}

void TduReserved2() {
    if (g_driver) g_driver->Reserved2();
}

void TduReserved3() {
    if (g_driver) g_driver->Reserved3();
}

void TduReserved4() {
    if (g_driver) g_driver->Reserved4();
}

// Forwards to the table entry, which the unnamed namespace hides from other source files.
int TduGetConfigValue(uint64_t* value) { return GetConfigValue(value); }
