/*
 * Implements the target-independent part of a debug driver: public calls take the access lock,
 * keep the shared state and pass the target work to virtual functions such as DoGo and
 * DoReadMemory. A session goes through Prepare, Load and Download, which set and clear the load
 * flags. In block mode the PC lives in a cached register block, fetched on first use, changed in
 * memory and written back before the next run. Step and Go bracket the target call with BeginRun
 * and EndRun, which flush and then drop that cache.
 */
#include "tdu_driver.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "breakpoints_standin.h"
#include "corvane.h"
#include "dbu_messages.h"
#include "dk_context.h"
#include "dk_describe.h"
#include "profiling_manager_standin.h"
#include "string_resources.h"
#include "target_memory_standin.h"
#include "td_progress_standin.h"
#include "tdu_access_lock.h"

namespace {
using Lock = TduAccessLock;

bool IsMetaId(int id) { return id == kTduCodeCoverageId || id == kTduInstructionProfilingId; }

// An option word begins with '-'; the words after it up to the next option
// word are its arguments.
bool HasArgument(int argc, const char* const* argv, int i) {
    // A following word that starts with '-' counts as the next option, so a file name beginning
    // with '-' can't be given as an argument.
    return i + 1 < argc && argv[i + 1] && argv[i + 1][0] != '-';
}

[[noreturn]] void OptionError(int textId, const std::string& option, const std::string& what) {
    DbuFatalErrorText((MsgFormat(textId) % option % what).Str());
}

enum : int {
    kMultiplyDefined = 26634,
    kSyntaxError = 26635,
    kMissingArgument = 26636,
    kDdfFileName = 26638,
    kMemoryMapName = 26639,
    kVerifying = 26710,
    kDownloading = 26711,
    kDownloadingAndVerifying = 26712,
    kLoadingSymbols = 26713,
    kDownloadComplete = 26714,
    kDownloadVerified = 26715,
};
}  // namespace

// The register block stays the caller's: the destructor deletes only the memory map, so the block
// must outlive its use here.
TduDriver::TduDriver(uint8_t* registerBlock, size_t blockSize) : block_(registerBlock), blockSize_(blockSize) {}

TduDriver::~TduDriver() { delete memoryMap_; }

void TduDriver::CreateMemoryMapIfMissing() {
    if (memoryMap_) return;
    // Stored in the member before the hook runs, so OnCreateMemoryMap can already work on the new
    // map.
    memoryMap_ = new TduMemoryMap;
    OnCreateMemoryMap();
}

// --- session phases

int16_t TduDriver::Prepare() {
    if (!DbuDdfCheckExists()) return -1;
    return AfterPrepare();
}

int16_t TduDriver::Load(const char* debugFile) {
    DbuFlushDeferred();
    DbuDeferInfo(true);
    DbuDeferWarnings(true);
    loadFileName_ = debugFile ? debugFile : "";
    if (!Connect()) {
        // The session error is set first and then taken back as the status word, so the caller
        // gets the session's own error code.
        DbuSetSessionError(true);
        int16_t word = 0;
        DbuTakeSessionError(word, true);
        return word;
    }
    if (!IfUsingModeIsCLI()) {
        int text = verifyAll_ ? (suppressDownload_ ? kVerifying : kDownloadingAndVerifying)
                              : (suppressDownload_ ? kLoadingSymbols : kDownloading);
        ProgressStartRes("Driver", text);
        if (!imageMode_) {
            // The size estimate takes three quarters of the file for each pass. A 4000 byte file
            // that is downloaded and verified gives 2 * 3000 = 6000; with either step alone it
            // gives 3000. If stat fails, -1 is stored.
            const int passes = verifyAll_ && !suppressDownload_ ? 2 : 1;
            struct stat st;
            expectedBytes_ =
                stat(loadFileName_.c_str(), &st) == 0 ? static_cast<int32_t>(passes * (st.st_size * 3 / 4)) : -1;
        }
    }
    loadPhase_ = true;
    mapLoadPhase_ = true;
    bytesWrittenDuringLoad_ = 0;
    // Cleared on each load, so an entry point from an earlier session is not kept when Download
    // gets a null entry.
    entryKnown_ = false;
    return AfterLoad();
}

int16_t TduDriver::Download(const DkLocation* entry) {
    int16_t word = 0;
    // An earlier session error skips the image transfer and the completion message, but
    // AfterDownload still runs.
    const bool failed = DbuTakeSessionError(word, false);
    Lock lock;
    if (usesLock_ && lock.Acquire(0x1, 0x1)) return Lock::kBusy;
    if (entry) {
        entryZone_ = entry->GetZoneId();
        entryAddress_ = entry->GetAddress();
        entryKnown_ = true;
    }
    loadPhase_ = false;
    if (!failed && imageMode_) {
        if (verifyAll_) imageBytes_ *= 2;
        const bool sendFailed = !suppressDownload_ && DownloadImage() != 0;
        // Verification is not attempted after a failed send. The progress window is closed before
        // the abort.
        if (sendFailed || (verifyAll_ && Verify() != 0)) {
            if (!IfUsingModeIsCLI()) ProgressFinish();
            DbuAbortQuietly();
        }
    }
    mapLoadPhase_ = false;
    const int16_t r = AfterDownload();
    // A -3 from AfterDownload counts as success for the completion message, yet is still returned
    // to the caller. Other nonzero results lead to the quiet abort.
    const int16_t c = r == -3 ? 0 : r;
    if (!failed) {
        if (!IfUsingModeIsCLI()) ProgressFinish();
        if (c == 0) DbuInfo(LoadStr(verifyAll_ ? kDownloadVerified : kDownloadComplete));
    }
    if (r == -3) return -3;
    if (c != 0) DbuAbortQuietly();
    return 0;
}

// --- run control

int16_t TduDriver::Reset() {
    Lock lock;
    if (usesLock_ && !resetWithoutLock_ && lock.Acquire(0x5, 0x5)) return Lock::kBusy;
    // Edits in the register block that were not yet written back are dropped, not stored, because
    // the reset makes the cached values obsolete.
    blockLoaded_ = false;
    blockDirty_ = false;
    execCount_ = 0;
    OnPcChanged();
    return DoReset();
}

int16_t TduDriver::Step(int* hitCount) {
    Lock lock;
    if (usesLock_ && lock.Acquire(0x5, 0x5)) return Lock::kBusy;
    int local = 0;
    BeginRun();
    ++execCount_;
    // A null hitCount is allowed; the local then takes the count, as DoStep needs a reference.
    int16_t status = DoStep(hitCount ? *hitCount : local);
    EndRun(0);
    return status;
}

int16_t TduDriver::Go(int* hitCount) {
    // Held for the whole run: other threads are answered busy at once.
    Lock lock;
    if (usesLock_ && !goWithoutLock_ && lock.Acquire(0x7, 0x7)) return Lock::kBusy;
    int local = 0;
    BeginRun();
    // Counted before the target is asked, so a run that fails counts too. Reset sets the count
    // back to zero.
    ++execCount_;
    int16_t status = DoGo(hitCount ? *hitCount : local);
    EndRun(0);
    return status;
}

int16_t TduDriver::Stop() {
    // No lock: the run that it ends holds it.
    int16_t status = DoStop();
    EndRun(0);
    return status;
}

// Pending register edits must reach the target before it runs. The cache is invalidated
// afterwards, so the first access after the halt fetches fresh values.
void TduDriver::BeginRun() {
    running_ = true;
    if (blockMode_ && blockDirty_) StoreBlock(block_);
    OnRunBegin();
    if (blockMode_) {
        blockLoaded_ = false;
        blockDirty_ = false;
    }
}

int TduDriver::EndRun(int n) {
    running_ = false;
    OnRunEnd(n);
    return 0;
}

// --- PC

int16_t TduDriver::GetPc(DkLocation& out) {
    Lock lock;
    if (usesLock_ && lock.Acquire(0x1, 0x1)) return Lock::kBusy;
    // Checked in addition to the lock, since a Go with goWithoutLock_ set runs without holding it.
    if (IsRunning()) return Lock::kBusy;
    if (!blockMode_) return DoGetPc(out);
    const uint32_t bytes = static_cast<uint32_t>(config_.pcWidthBits / 8);
    uint8_t raw[8] = {};
    uint8_t status[8];
    // The width must give 1 to 8 whole bytes, or the read would overrun raw.
    if (bytes == 0 || bytes > sizeof raw || ReadBlock(config_.pcBlockAddress, bytes, raw, status) != 0) return -1;
    uint64_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
        // Builds the value from its lowest byte up. Stored bytes 12 34 (hex) with pcAsStored off
        // are read from the end and give 0x1234; with it on they give 0x3412.
        const uint8_t b = config_.pcAsStored ? raw[i] : raw[bytes - 1 - i];
        value |= static_cast<uint64_t>(b) << (8 * i);
    }
    ValueToCodeLocation(value & config_.pcMask, out);
    return 0;
}

int16_t TduDriver::SetPc(const DkLocation& location) {
    Lock lock;
    if (usesLock_ && lock.Acquire(0x1, 0x1)) return Lock::kBusy;
    if (IsRunning()) return Lock::kBusy;
    if (!blockMode_) return DoSetExecLocation(location);
    uint64_t value = 0;
    // Only addresses in the configured code zone can become a PC value; others are refused before
    // the block is touched.
    if (!CodeLocationToValue(location, value)) return -1;
    const uint32_t bytes = static_cast<uint32_t>(config_.pcWidthBits / 8);
    uint8_t raw[8] = {};
    uint8_t status[8];
    if (bytes == 0 || bytes > sizeof raw) return -1;
    for (uint32_t i = 0; i < bytes; ++i) {
        const uint8_t b = static_cast<uint8_t>(value >> (8 * i));
        raw[config_.pcAsStored ? i : bytes - 1 - i] = b;
    }
    // Changes the cached block only. The target gets the new PC when BeginRun or leaving block
    // mode stores the block.
    return WriteBlock(config_.pcBlockAddress, bytes, raw, status);
}

void TduDriver::ValueToCodeLocation(uint64_t value, DkLocation& out) const {
    out = DkLocation(config_.codeZone, value);
}

bool TduDriver::CodeLocationToValue(const DkLocation& location, uint64_t& value) const {
    if (location.GetZoneId() != config_.codeZone) return false;
    value = location.GetAddress();
    return true;
}

// --- register block

void TduDriver::SetBlockMode(bool on) {
    // Leaving block mode writes pending edits back first, since later PC calls go directly to the
    // target.
    if (!on && blockMode_ && blockDirty_) StoreBlock(block_);
    blockMode_ = on;
}

void TduDriver::LoadBlockOnce() {
    if (blockLoaded_) return;
    LoadBlock(block_);
    blockLoaded_ = true;
    blockDirty_ = false;
}

int16_t TduDriver::ReadBlock(uint64_t address, uint32_t length, uint8_t* buffer, uint8_t* status) {
    // A driver without a block of its own, or a range past its end, must not
    // reach memory outside it.
    if (!block_ || address > blockSize_ || length > blockSize_ - address) return -1;
    LoadBlockOnce();
    std::memcpy(buffer, block_ + address, length);
    if (status) std::memset(status, 0, length);
    return 0;
}

int16_t TduDriver::WriteBlock(uint64_t address, uint32_t length, const uint8_t* buffer, uint8_t* status) {
    if (!block_ || address > blockSize_ || length > blockSize_ - address) return -1;
    // Loaded before the change, because the block is stored as a whole and the bytes around the
    // edit must hold the target's values.
    LoadBlockOnce();
    // Recognised by the start address alone: a write that starts below the PC bytes and runs over
    // them does not call OnPcChanged.
    if (address == config_.pcBlockAddress) OnPcChanged();
    std::memcpy(block_ + address, buffer, length);
    blockDirty_ = true;
    if (status) std::memset(status, 0, length);
    return 0;
}

// --- memory

int16_t TduDriver::ReadMemory(const DkLocation& location, uint32_t length, uint8_t* buffer, uint8_t* status) {
    int16_t word = 0;
    // A pending session error is returned in place of a memory access, even for zero length.
    if (DbuTakeSessionError(word, true)) return word;
    if (length == 0) return 0;
    Lock lock;
    if (UsesMemoryLock() && usesLock_ && lock.Acquire(0x19, 0x1D)) return Lock::kBusy;
    std::vector<uint8_t> own;
    if (!status) {
        own.resize(length);
        status = own.data();
    }
    // Each byte starts as failed, so bytes that DoReadMemory leaves unreported are not taken as
    // read.
    std::memset(status, 0xFF, length);
    int16_t result = DoReadMemory(location, length, buffer, status);
    // Without a status buffer the caller can't see single bytes, so one failed byte turns the
    // result into -1. A caller that passes a buffer gets the plain result and has to check the
    // bytes itself.
    if (!own.empty() && result == 0) {
        for (uint8_t s : own)
            if (s != 0) return -1;
    }
    return result;
}

int16_t TduDriver::WriteMemory(const DkLocation& location, uint32_t length, const uint8_t* buffer, uint8_t* status) {
    int16_t word = 0;
    if (DbuTakeSessionError(word, true)) return word;
    if (length == 0) return 0;
    Lock lock;
    if (usesLock_ && lock.Acquire(0x19, 0x1D)) return Lock::kBusy;
    // Same status rule as in ReadMemory: a private buffer stands in for a missing one, and one bad
    // byte then fails the whole write.
    std::vector<uint8_t> own;
    if (!status) {
        own.resize(length);
        status = own.data();
    }
    std::memset(status, 0xFF, length);
    int16_t result = DoWriteMemory(location, length, buffer, status);
    if (!own.empty() && result == 0) {
        for (uint8_t s : own)
            if (s != 0) return -1;
    }
    return result;
}

// --- options

int16_t TduDriver::ParseOptions(int argc, const char* const* argv) {
    // Local to this call, while mapu_ is a member: a second ParseOptions on the same driver may
    // give -p again but not --mapu.
    bool ddfGiven = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (arg == "--mapu") {
            if (mapu_) OptionError(kMultiplyDefined, "--mapu", LoadStr(kMemoryMapName));
            mapu_ = true;
        } else if (arg == "--function_profiling") {
            if (!HasArgument(argc, argv, i)) OptionError(kMissingArgument, "--function_profiling file", "");
            ++i;
            // Outside command-line mode the file name is still required and skipped, but has no
            // effect.
            if (IfUsingModeIsCLI()) DbuProfilingManager::Instance().SetLogFile(argv[i]);
        } else if (arg.compare(0, 2, "-p") == 0) {
            const std::string what = LoadStr(kDdfFileName);
            if (ddfGiven) OptionError(kMultiplyDefined, "-p file", what);
            // The file must be a separate word: "-pfile" is a syntax error, as is any other longer
            // word starting with "-p".
            if (arg.size() > 2) OptionError(kSyntaxError, "-p file", what);
            if (!HasArgument(argc, argv, i)) OptionError(kMissingArgument, "-p file", what);
            ddfGiven = true;
            ++i;
            DbuDdfLoad(argv[i], false);
        }
    }
    // Second pass for the derived driver, which is offered the common options as well. The array
    // is not shifted, so index counts from its start, while the first argument is the number of
    // words left.
    for (int i = 0; i < argc;) ParseDriverOption(argc - i, argv, i);
    return 0;
}

// An override has to advance index at least by one, or the loop in ParseOptions does not end.
void TduDriver::ParseDriverOption(int, const char* const*, int& index) { ++index; }

// --- meta data, served by the profiling manager

int TduDriver::GetId(const char* name) {
    // The answer 0 covers unknown and null names as well as data that the manager doesn't offer.
    auto& manager = DbuProfilingManager::Instance();
    const std::string n = name ? name : "";
    if (n == "tevra_code_coverage" && manager.OffersCodeCoverage()) return kTduCodeCoverageId;
    if (n == "tevra_instruction_profiling" && manager.OffersInstructionProfiling()) return kTduInstructionProfilingId;
    return 0;
}

int TduDriver::Enable(int id, bool on) { return IsMetaId(id) ? DbuProfilingManager::Instance().Enable(id, on) : -1; }

int TduDriver::IsEnabled(int id) { return IsMetaId(id) ? DbuProfilingManager::Instance().IsEnabled(id) : 0; }

int TduDriver::Clear(int id) {
    if (!IsMetaId(id)) return -1;
    DbuProfilingManager::Instance().Clear(id);
    return 0;
}

int TduDriver::GetData(int id, const DkLocation& location, uint32_t a, uint32_t b) {
    return IsMetaId(id) ? DbuProfilingManager::Instance().GetData(id, location, a, b) : -1;
}

uint64_t TduDriver::Value5(int) { return 0; }
uint64_t TduDriver::Value6(int) { return static_cast<uint64_t>(-1); }
uint64_t TduDriver::Value7(int) { return static_cast<uint64_t>(-1); }

// --- locations

int16_t TduDriver::NormalizeLocation(DkLocation& location) {
    location.Translate(DkExecutionContext());
    return 0;
}

int16_t TduDriver::GetLocationKind(const DkLocation& location, int& kind) {
    DkLocationClass c;
    int16_t status = DkClassifyLocation(location, c, DkExecutionContext());
    // Classes 3 to 5 become 0, class 6 becomes 1, and 0, 1, 2 and 7 become 2. For other classes,
    // or on failure, kind keeps the caller's value.
    if (status == 0 && c.kind >= 0 && c.kind <= 7) {
        kind = c.kind >= 3 && c.kind <= 5 ? 0 : c.kind == 6 ? 1 : 2;
    }
    return status;
}

bool TduDriver::SampleToLocation(const void*, const DkLocation&) { return true; }

// --- kernel events

void TduDriver::OnNotify(int event) {
    Lock lock;
    // An event that arrives while the lock is busy is dropped, not queued.
    if (usesLock_ && lock.Acquire(0x1, 0x1)) return;
    switch (event) {
        case 0:
            OnTargetStopped();
            break;
        case 1:
            OnTargetRunning();
            break;
        case 3:
            OnEvent3();
            break;
        case 6:
            OnEvent6();
            break;
        case 7:
            OnEvent7();
            break;
        case 10:
            // The stored breakpoints are loaded before the hook runs, so OnBreakpointsLoaded can
            // rely on that step being done; event 11 keeps the same order for saving.
            DbuLoadBreakpoints();
            OnBreakpointsLoaded();
            break;
        case 11:
            DbuSaveBreakpoints();
            OnBreakpointsSaved();
            break;
        default:
            OnOtherEvent(event);
            break;
    }
}
