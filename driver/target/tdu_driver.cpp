/*
 * Carries a debug session from preparation through loading to run control, placing access locking,
 * state checks and bookkeeping around the Do... operations that a concrete driver implements. Load
 * raises two phase flags, and while the first is up WriteMemory may collect the program's bytes
 * instead of sending them. Download lowers that flag, replays the collected bytes through the same
 * WriteMemory, verifies them if asked, and then lowers the second flag. A cached register block
 * answers PC accesses in block mode; it is filled on first use, written back before the target
 * runs and dropped afterwards. Option parsing, profiling meta data and kernel events are passed on
 * to the concrete driver or to the profiling manager.
 */
#include "driver/target/tdu_driver.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "driver/core/dbu_messages.h"
#include "driver/core/dbu_number_text.h"
#include "driver/core/dbu_target_argvars.h"
#include "driver/core/td_progress.h"
#include "driver/core/tdu_access_lock.h"
#include "driver/target/tdu_upper_layers.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_context.h"
#include "kernel_client/dk_describe.h"
#include "kernel_client/dk_zones.h"
#include "platform/ide/corvane.h"
#include "platform/mfc/mfc.h"
#include "target_memory/dbu_ddf_handler.h"
#include "target_memory/dbu_real_memory.h"
#include "target_memory/tdu_memory_map.h"

namespace {
using Lock = TduAccessLock;

// Gate for the meta-data calls: with another id Enable, Clear and GetData answer -1 and IsEnabled
// answers 0, without asking the manager.
bool IsMetaId(int id) { return id == kTduCodeCoverageId || id == kTduInstructionProfilingId; }

// An option word begins with '-'; the words after it up to the next option
// word are its arguments.
bool HasArgument(int argc, const char* const* argv, int i) {
    // The end of the array and a null entry both count as no argument. A file name that itself
    // starts with '-' cannot be passed, because it reads as the next option.
    return i + 1 < argc && argv[i + 1] && argv[i + 1][0] != '-';
}

// Does not return, so the checks in ParseOptions carry on without an else branch after calling it.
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

TduDriver::TduDriver(uint8_t* registerBlock, size_t blockSize) : block_(registerBlock), blockSize_(blockSize) {}

TduDriver::~TduDriver() { delete memoryMap_; }

void TduDriver::CreateMemoryMapIfMissing() {
    if (memoryMap_) return;
    memoryMap_ = new TduMemoryMap;
    // The hook runs after the member is set, so an override can reach the new map through
    // GetMemoryMap and fill it.
    OnCreateMemoryMap();
}

// --- session phases

int16_t TduDriver::Prepare() {
    // The wait cursor belongs to the GUI only. It lives until the function returns and so also
    // covers AfterPrepare.
    std::unique_ptr<CWaitCursor> wait(IfUsingModeIsCLI() ? nullptr : new CWaitCursor);
    if (!DbuDdfCheckExists()) return -1;
    return AfterPrepare();
}

int16_t TduDriver::Load(const char* debugFile) {
    DbuFlushDeferred();
    DbuDeferInfo(true);
    DbuDeferWarnings(true);
    loadFileName_ = debugFile ? debugFile : "";
    // A failed connection leaves before the phase flags, the counters and the image are touched,
    // so they still describe the previous load.
    if (!Connect()) {
        DbuSetSessionError(true);
        int16_t word = 0;
        DbuTakeSessionError(word, true);
        return word;
    }
    if (!IfUsingModeIsCLI()) {
        int text = verifyAll_ ? (suppressDownload_ ? kVerifying : kDownloadingAndVerifying)
                              : (suppressDownload_ ? kLoadingSymbols : kDownloading);
        ProgressStartRes("Driver", text);
        // Writes sent straight to the target have no known total, so the file size gives an
        // estimate: 4000 bytes count as 3000, and as 6000 when each write is also read back. An
        // unreadable size gives -1, which ShowProgress ignores. In image mode imageBytes_ supplies
        // the total instead.
        if (!imageMode_) {
            const int passes = verifyAll_ && !suppressDownload_ ? 2 : 1;
            boost::system::error_code error;
            const boost::uintmax_t size = boost::filesystem::file_size(loadFileName_, error);
            expectedBytes_ = error ? -1 : static_cast<int32_t>(passes * (size * 3 / 4));
        }
    }
    // The two flags rise together but fall separately in Download. loadPhase_ decides whether
    // WriteMemory collects bytes; mapLoadPhase_ makes the memory map warn instead of trim, and
    // stays up while the collected image is sent.
    loadPhase_ = true;
    mapLoadPhase_ = true;
    bytesWrittenDuringLoad_ = 0;
    bytesProcessed_ = 0;
    entryKnown_ = false;
    // A reload brings a new image: the last one's bytes must be neither sent
    // again nor compared against the new program.
    imageRecords_.clear();
    imageBytes_ = 0;
    // A fresh buffer for each load, so writes left from the previous program are not sent with
    // this one.
    if (downloadBufferMode_) downloadBuffer_.reset(new DbuDownloadBuffer);
    return AfterLoad();
}

int16_t TduDriver::Download(const DkLocation* entry) {
    int16_t word = 0;
    const bool failed = DbuTakeSessionError(word, false);
    Lock lock;
    // A busy answer leaves both phase flags as they were, so the download can be asked for again.
    // DownloadImage reaches WriteMemory, which requests the lock once more while this one is held.
    if (usesLock_ && lock.Acquire(0x1, 0x1)) return Lock::kBusy;
    if (entry) {
        entryZone_ = entry->GetZoneId();
        entryAddress_ = entry->GetAddress();
        entryKnown_ = true;
    }
    // Must be lowered before DownloadImage: with the flag still up, WriteMemory would collect the
    // bytes again instead of sending them.
    loadPhase_ = false;
    const bool collected = !failed && (imageMode_ || downloadBufferMode_);
    if (collected) {
        if (verifyAll_) imageBytes_ *= 2;
        if (!suppressDownload_ && DownloadImage() != 0) {
            if (!IfUsingModeIsCLI()) ProgressFinish();
            DbuAbortQuietly();
        }
        // Also reached when the download is suppressed; the target's existing contents are then
        // compared with the collected image.
        if (verifyAll_ && !verifyAfterDownloadStep_) VerifyDownload();
    }
    // From here on the memory map trims accesses, which already applies to those made by
    // AfterDownload.
    mapLoadPhase_ = false;
    const int16_t r = AfterDownload();
    // -3 counts as success for the late verification and the closing message, yet is still handed
    // to the caller unchanged.
    const int16_t c = r == -3 ? 0 : r;
    if (collected && verifyAll_ && verifyAfterDownloadStep_ && c == 0) VerifyDownload();
    if (!failed) {
        if (!IfUsingModeIsCLI()) ProgressFinish();
        if (c == 0) DbuInfo(LoadStr(verifyAll_ ? kDownloadVerified : kDownloadComplete));
    }
    if (r == -3) return -3;
    if (c != 0) DbuAbortQuietly();
    return 0;
}

void TduDriver::VerifyDownload() {
    if (Verify() == 0) return;
    if (!IfUsingModeIsCLI()) ProgressFinish();
    DbuAbortQuietly();
}

std::vector<TduDriver::Piece> TduDriver::CollectedPieces() {
    // A piece holds a pointer to its bytes, not a copy. The image records must therefore stay
    // unchanged while the list is in use.
    std::vector<Piece> pieces;
    // An existing download buffer takes precedence over the image records. It is sorted before its
    // writes are fetched by index, and the first null ends the list.
    if (downloadBuffer_) {
        downloadBuffer_->Sort();
        DkLocation at;
        uint32_t length = 0;
        for (uint32_t i = 0; const uint8_t* data = downloadBuffer_->GetWrite(i, &at, &length); ++i)
            pieces.push_back({at, length, data});
    } else {
        for (const TduImageRecord& r : imageRecords_)
            pieces.push_back({DkLocation(r.zone, r.start), static_cast<uint32_t>(r.data.size()), r.data.data()});
    }
    return pieces;
}

void TduDriver::ShowProgress(int32_t total) const {
    if (!IfUsingModeIsCLI() && total > 0) ProgressSetPos(bytesProcessed_, total);
}

int16_t TduDriver::DownloadImage() {
    bytesProcessed_ = 0;
    for (const Piece& p : CollectedPieces()) {
        // Handing over a status array matters: mapLoadPhase_ is still up, and without one
        // WriteMemory would end a refused byte in the fatal LoadWriteRefused. Here the refusal is
        // found in the statuses and becomes -1.
        std::vector<uint8_t> status(p.length, 0xFF);
        if (WriteMemory(p.at, p.length, p.data, status.data()) != 0) return -1;
        // A byte the map or the target refused is a download that failed.
        for (uint8_t s : status)
            if (s != kDbuByteDone) return -1;
        bytesProcessed_ += static_cast<int32_t>(p.length);
        // Against the image total, which a verification to follow doubles.
        ShowProgress(imageBytes_);
    }
    return 0;
}

// --- run control

void TduDriver::SetResetWithoutLock(bool on) {
    resetWithoutLock_ = on;
    DbuSetResetWhileExecutingSupported(on);
}

int16_t TduDriver::Reset() {
    Lock lock;
    if (usesLock_ && !resetWithoutLock_ && lock.Acquire(0x5, 0x5)) return Lock::kBusy;
    // Register edits not yet stored are discarded, and the next block access loads the registers
    // afresh. This happens after the lock, so a busy answer loses nothing.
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
    // Declared after the lock and so destroyed before it: EndRun, with its OnRunEnd hook, still
    // runs inside the lock, even when DoStep throws.
    RunBracket run(*this);
    // Counted before the step is carried out, so a step that fails is included.
    ++execCount_;
    return DoStep(hitCount ? *hitCount : local);
}

int16_t TduDriver::Go(int* hitCount) {
    // Held for the whole run: other threads are answered busy at once.
    Lock lock;
    if (usesLock_ && !goWithoutLock_ && lock.Acquire(0x7, 0x7)) return Lock::kBusy;
    int local = 0;
    RunBracket run(*this);
    ++execCount_;
    return DoGo(hitCount ? *hitCount : local);
}

int16_t TduDriver::Stop() {
    // No lock: the run that it ends holds it.
    int16_t status = DoStop();
    // The interrupted Go calls EndRun again through its RunBracket when it returns, so an OnRunEnd
    // override has to cope with two calls for one run.
    EndRun(0);
    return status;
}

void TduDriver::BeginRun() {
    // Set before anything else, so that PC accesses from other threads are answered busy while the
    // block is being stored.
    running_ = true;
    // Edited registers have to reach the target before it starts, since the cached copy is
    // declared stale below.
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
    // While the target runs, a cached register block would not show where it is.
    if (IsRunning()) return Lock::kBusy;
    if (!blockMode_) return DoGetPc(out);
    const uint32_t bytes = static_cast<uint32_t>(config_.pcWidthBits / 8);
    uint8_t raw[8] = {};
    uint8_t status[8];
    // The PC must be one to eight bytes wide, as raw holds no more; a width under eight bits
    // divides to zero and fails here.
    if (bytes == 0 || bytes > sizeof raw || ReadBlock(config_.pcBlockAddress, bytes, raw, status) != 0) return -1;
    uint64_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i) {
        // pcAsStored means that the first byte is the least significant. The bytes 12 34 then give
        // 0x3412, and 0x1234 without it.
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
    // A location outside the code zone is refused before the block is touched.
    if (!CodeLocationToValue(location, value)) return -1;
    const uint32_t bytes = static_cast<uint32_t>(config_.pcWidthBits / 8);
    uint8_t raw[8] = {};
    uint8_t status[8];
    if (bytes == 0 || bytes > sizeof raw) return -1;
    // Mirrors the byte order of GetPc. Address bits above the PC's width are dropped: with 16
    // bits, 0x12345 is written as 0x2345.
    for (uint32_t i = 0; i < bytes; ++i) {
        const uint8_t b = static_cast<uint8_t>(value >> (8 * i));
        raw[config_.pcAsStored ? i : bytes - 1 - i] = b;
    }
    // This changes only the cached block. The target receives the new PC when BeginRun stores the
    // block or block mode is turned off.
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
    // BeginRun stores the block only in block mode, so pending edits would not reach the target if
    // they were left until after the switch.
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
    // The length is compared with the room behind the address, so no sum can wrap around. In a
    // block of 16 bytes, address 12 takes a length of 4, while 5 gives -1.
    if (!block_ || address > blockSize_ || length > blockSize_ - address) return -1;
    // The block is later stored as a whole, so the bytes around this write must hold the target's
    // values first.
    LoadBlockOnce();
    // The hook runs while the block still holds the old PC.
    if (address == config_.pcBlockAddress) OnPcChanged();
    std::memcpy(block_ + address, buffer, length);
    blockDirty_ = true;
    if (status) std::memset(status, 0, length);
    return 0;
}

// --- memory

namespace {
// Statuses of the caller, or of the call when the caller gave none.
class StatusArray {
public:
    StatusArray(uint8_t* callers, uint32_t length) : data_(callers) {
        if (!data_) {
            own_.resize(length);
            data_ = own_.data();
        }
        // Start from 0xFF, not served: a byte that the target operation leaves unreported then
        // counts as bad.
        std::memset(data_, 0xFF, length);
    }
    uint8_t* Data() const { return data_; }
    bool Own() const { return !own_.empty(); }
    // The first byte that was not served, or null.
    const uint8_t* FirstBad(uint32_t length) const {
        const uint8_t* begin = data_;
        const uint8_t* end = begin + length;
        const uint8_t* bad = std::find_if(begin, end, [](uint8_t s) { return s != 0; });
        return bad == end ? nullptr : bad;
    }
    // Without the caller's array, a byte that was not served fails the call.
    int16_t Result(int16_t result, uint32_t length) const {
        // An error already in the result is passed on as it is; only a success can be turned into
        // -1.
        return Own() && result == 0 && FirstBad(length) ? -1 : result;
    }

private:
    uint8_t* data_;
    std::vector<uint8_t> own_;
};

enum : int {
    kVerifyErrorAt = 26716,
    kVerifyValues = 26717,
    kVerifyErrorsFound = 26718,
    kOutsideZone = 26720,
    kUnableToLoad = 26735,
    kNoMemoryThere = 26736,
    kMemoryProtected = 26737,
};

// The warning about verification errors is given once in the library's life.
std::atomic<bool> g_verifyErrorWarned{false};
}  // namespace

void TduDriver::SetMemoryMap(TduMemoryMap* map) {
    // Setting the current map again must not delete it. A null map is accepted and flags no
    // address.
    if (map == memoryMap_) return;
    delete memoryMap_;
    memoryMap_ = map;
}

bool TduDriver::CheckMemoryMap(DkLocation& location, uint8_t*& status, uint32_t& skipped, uint32_t& length,
                               int16_t& result) {
    skipped = 0;
    result = 0;
    if (!memoryCheck_) return true;
    // Translates the caller's location in place, because the map lookup and the access that
    // follows both need the translated zone and address.
    if (!location.Translate(DkExecutionContext())) {
        result = -1;
        return false;
    }
    auto flagged = [&](uint64_t address) {
        return memoryMap_ && memoryMap_->IsUnmapped(DkLocation(location.GetZoneId(), address));
    };
    uint64_t first = location.GetAddress();
    // Needs a length of at least one; ReadMemory and WriteMemory return early for zero.
    uint64_t last = first + length - 1;
    if (mapLoadPhase_) {
        // Only the two end bytes are looked up, so a gap inside the range gives no warning. The
        // access goes ahead at full length either way.
        if (!flagged(first) && !flagged(last)) return true;
        char range[64];
        std::snprintf(range, sizeof range, "0x%.6" PRIX64 " - 0x%.6" PRIX64, first, last);
        DbuWarning((MsgFormat(kOutsideZone) % DkGetZoneName(DkZone(location.GetZoneId())) % range).Str());
        return true;
    }
    // With 0x0FFE and 0x0FFF flagged, six bytes at 0x0FFE become four at 0x1000, with skipped 2
    // and two statuses marked. If all bytes are flagged the length reaches zero and nothing is
    // left to access.
    while (flagged(first)) {
        if (!status) {
            result = -1;
            return false;
        }
        *status++ = kDbuByteNotAvailable;
        ++skipped;
        ++first;
        if (--length == 0) return false;
    }
    // The first byte is known to be unflagged by now, so this loop stops there at the latest.
    // Flagged bytes between the two ends stay in the access.
    while (flagged(last)) {
        status[length - 1] = kDbuByteNotAvailable;
        --last;
        if (--length == 0) return false;
    }
    location.SetAddress(first);
    return true;
}

int16_t TduDriver::ReadMemory(const DkLocation& location, uint32_t length, uint8_t* buffer, uint8_t* status) {
    int16_t word = 0;
    if (DbuTakeSessionError(word, true)) return word;
    if (length == 0) return 0;
    Lock lock;
    if (UsesMemoryLock() && usesLock_ && lock.Acquire(0x19, 0x1D)) return Lock::kBusy;
    StatusArray statuses(status, length);
    if (location.GetZoneId() == config_.pcZone && blockMode_) {
        if (IsRunning()) return Lock::kBusy;
        // The start address alone decides whether the block serves the read; ReadBlock then
        // refuses a range that runs past its end.
        if (location.GetAddress() <= highestBlockAddress_)
            return statuses.Result(ReadBlock(location.GetAddress(), length, buffer, statuses.Data()), length);
    }
    DkLocation where = location;
    uint8_t* trimmedStatus = statuses.Data();
    uint32_t skipped = 0, trimmed = length;
    int16_t mapResult = 0;
    int16_t result = -1;
    // The buffer moves on by the trimmed bytes, so data keeps its offset from the requested
    // address. When the map leaves nothing to read the result stays -1, whereas WriteMemory
    // returns the map's own result.
    if (CheckMemoryMap(where, trimmedStatus, skipped, trimmed, mapResult))
        result = DoReadMemory(where, trimmed, buffer + skipped, trimmedStatus);
    return statuses.Result(result, length);
}

int16_t TduDriver::WriteMemory(const DkLocation& location, uint32_t length, const uint8_t* buffer, uint8_t* status) {
    int16_t word = 0;
    if (DbuTakeSessionError(word, true)) return word;
    if (length == 0) return 0;
    Lock lock;
    if (usesLock_ && lock.Acquire(0x19, 0x1D)) return Lock::kBusy;
    StatusArray statuses(status, length);
    if (location.GetZoneId() == config_.pcZone) {
        // Writes to the PC zone are refused during a run even outside block mode, where reads are
        // not.
        if (IsRunning()) return Lock::kBusy;
        if (blockMode_ && location.GetAddress() <= highestBlockAddress_)
            return statuses.Result(WriteBlock(location.GetAddress(), length, buffer, statuses.Data()), length);
    }
    if (loadPhase_) {
        bytesWrittenDuringLoad_ += length;
        // With neither download nor verification wanted, the bytes are dropped but reported as
        // done, so that loading can continue.
        if (suppressDownload_ && !verifyAll_) {
            std::memset(statuses.Data(), kDbuByteDone, length);
            return 0;
        }
        if (downloadBufferMode_ && downloadBuffer_) {
            imageBytes_ += static_cast<int32_t>(length);
            downloadBuffer_->AddWrite(location, length, buffer);
            std::memset(statuses.Data(), kDbuByteDone, length);
            return 0;
        }
        if (imageMode_) {
            imageBytes_ += static_cast<int32_t>(length);
            if (!AddToImage(location, length, buffer)) return -1;
            std::memset(statuses.Data(), kDbuByteDone, length);
            return 0;
        }
        // A verification without a download needs collected bytes to compare, and neither
        // collecting mode is on.
        if (suppressDownload_) return -1;
    }
    DkLocation where = location;
    uint8_t* trimmedStatus = statuses.Data();
    uint32_t skipped = 0, trimmed = length;
    int16_t result = 0;
    if (!CheckMemoryMap(where, trimmedStatus, skipped, trimmed, result)) {
        // The map's answer stands; the caller's statuses show the bytes
        // it took away.
        if (statuses.Own() && result == 0 && statuses.FirstBad(length)) return -1;
        return result;
    }
    // The trimmed status pointer still points into the full array, so each status keeps the index
    // of its byte in the original request.
    result = DoWriteMemory(where, trimmed, buffer + skipped, trimmedStatus);
    if (loadPhase_) {
        // Outside image mode the load's own writes are the download.
        bytesProcessed_ += static_cast<int32_t>(length);
        // Each byte counts a second time once it has been read back, matching the two passes in
        // the estimate made by Load.
        if (verifyAll_ && result == 0) {
            VerifyWrite(where, trimmed, buffer + skipped);
            bytesProcessed_ += static_cast<int32_t>(length);
        }
        ShowProgress(expectedBytes_);
    }
    if (statuses.Own() && result == 0) {
        if (const uint8_t* bad = statuses.FirstBad(length)) {
            // The index of the bad status gives the exact address: the third byte of a write at
            // 0x8000 is reported as 0x8002. A caller with its own status array does not get here
            // and must inspect it.
            if (loadPhase_ || mapLoadPhase_) LoadWriteRefused(location.GetAddress() + (bad - statuses.Data()), *bad);
            return -1;
        }
    }
    return result;
}

bool TduDriver::AddToImage(const DkLocation& location, uint32_t length, const uint8_t* buffer) {
    const int zone = location.GetZoneId();
    uint32_t address = static_cast<uint32_t>(location.GetAddress());
    // A limit of zero leaves the write uncut, and the size test below then gives each write its
    // own record.
    const uint32_t chunkMax = maxRecordSize_ ? maxRecordSize_ : length;
    try {
        // With a limit of 512, 700 bytes at 0x1000 become records of 512 at 0x1000 and 188 at
        // 0x1200. A following write of 100 at 0x12BC extends the second to 288. One of 400 would
        // exceed the limit and starts a new record; it is not split to fill the old one.
        for (uint32_t done = 0; done < length;) {
            const uint32_t c = std::min(length - done, chunkMax);
            // A chunk that continues the last record in its zone extends it
            // up to the record size; anything else starts a new record.
            if (imageRecords_.empty() || imageRecords_.back().next != address ||
                imageRecords_.back().zone != zone ||
                static_cast<uint64_t>(imageRecords_.back().length) + c > maxRecordSize_) {
                TduImageRecord record;
                record.start = address;
                record.next = address;
                record.zone = zone;
                imageRecords_.push_back(std::move(record));
            }
            TduImageRecord& record = imageRecords_.back();
            record.data.insert(record.data.end(), buffer + done, buffer + done + c);
            record.length += static_cast<int>(c);
            ++record.pieces;
            record.next = address + c;
            address += c;
            done += c;
        }
    } catch (const std::bad_alloc&) {
        // Turned into a plain failure, so WriteMemory answers -1 instead of throwing into the
        // load.
        return false;
    }
    return true;
}

namespace {
// One differing byte, to the debug log.
void LogVerifyError(uint64_t address, uint8_t should, uint8_t is) {
    char where[32], expected[8], found[8];
    std::snprintf(where, sizeof where, "0x%" PRIX64, address);
    std::snprintf(expected, sizeof expected, "0x%.2X", should);
    std::snprintf(found, sizeof found, "0x%.2X", is);
    DkPrintInfo((MsgFormat(kVerifyErrorAt) % where).Str() + " " +
                (MsgFormat(kVerifyValues) % expected % found).Str());
}
}  // namespace

void TduDriver::VerifyWrite(const DkLocation& location, uint32_t length, const uint8_t* buffer) {
    std::vector<uint8_t> back(length), status(length);
    // A failed read back ends the check without a message, and differences do not alter the result
    // of the write; they only show in the log and the warning.
    if (DoReadMemory(location, length, back.data(), status.data()) != 0) return;
    for (uint32_t i = 0; i < length; ++i) {
        if (back[i] == buffer[i]) continue;
        // The atomic exchange lets exactly one caller see false, even when several threads find
        // differences together.
        if (!g_verifyErrorWarned.exchange(true)) DbuWarningRes(kVerifyErrorsFound);
        LogVerifyError(location.GetAddress() + i, buffer[i], back[i]);
    }
}

int16_t TduDriver::Verify() {
    bool found = false;
    bytesProcessed_ = 0;
    for (const Piece& piece : CollectedPieces()) {
        std::vector<uint8_t> back(piece.length), status(piece.length);
        // Reads through the target operation directly, so neither the memory map nor the register
        // block stands between the comparison and the target.
        const int16_t read = DoReadMemory(piece.at, piece.length, back.data(), status.data());
        if (read != 0) return read;
        // Counts down to index 0 without the unsigned index wrapping, so the differences of a
        // piece are logged from its highest address.
        for (uint32_t i = piece.length; i-- > 0;) {
            if (back[i] == piece.data[i]) continue;
            // Each verification warns once, whatever an earlier one found.
            if (!found) DbuWarningRes(kVerifyErrorsFound);
            found = true;
            LogVerifyError(piece.at.GetAddress() + i, piece.data[i], back[i]);
        }
        bytesProcessed_ += static_cast<int32_t>(piece.length);
        ShowProgress(imageBytes_);
    }
    return found ? -1 : 0;
}

void TduDriver::LoadWriteRefused(uint64_t address, uint8_t status) {
    if (!IfUsingModeIsCLI()) ProgressClose();
    // Recorded first, because the fatal error below does not return.
    DbuSetSessionError(true);
    DbuFatalErrorText((MsgFormat(kUnableToLoad) % DbuHexText(address)).Str() +
                      LoadStr(status == kDbuByteNotAvailable ? kNoMemoryThere : kMemoryProtected));
}

// --- options

int16_t TduDriver::ParseOptions(int argc, const char* const* argv) {
    bool ddfGiven = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (arg == "--mapu") {
            // mapu_ outlives the call, so the option is also rejected if an earlier parse or
            // SetMapu turned it on. The -p check uses a local flag and covers one call.
            if (mapu_) OptionError(kMultiplyDefined, "--mapu", LoadStr(kMemoryMapName));
            mapu_ = true;
        } else if (arg == "--function_profiling") {
            if (!HasArgument(argc, argv, i)) OptionError(kMissingArgument, "--function_profiling file", "");
            ++i;
            // The file name is consumed in both modes but takes effect only on the command line.
            if (IfUsingModeIsCLI())
                if (TduMetaDataSource* metaData = TduGetMetaDataSource()) metaData->SetLogFile(argv[i]);
        } else if (arg.compare(0, 2, "-p") == 0) {
            const std::string what = LoadStr(kDdfFileName);
            if (ddfGiven) OptionError(kMultiplyDefined, "-p file", what);
            // Words that merely begin with -p arrive here too, so a file name joined to the
            // option, as in -pfile, is a syntax error.
            if (arg.size() > 2) OptionError(kSyntaxError, "-p file", what);
            if (!HasArgument(argc, argv, i)) OptionError(kMissingArgument, "-p file", what);
            ddfGiven = true;
            ++i;
            DbuDdfLoad(argv[i], false);
        }
    }
    // The second pass covers all words, including the generic options handled above. An override
    // must step over those and advance the index each time, or the loop does not end.
    for (int i = 0; i < argc;) ParseDriverOption(argc - i, argv, i);
    return 0;
}

void TduDriver::ParseDriverOption(int, const char* const*, int& index) { ++index; }

// --- meta data, served by the profiling manager

int TduDriver::GetId(const char* name) {
    // Fetched anew in each call, as there may be no manager; 0 then means that the name has no id,
    // the same answer as for an unknown or null name.
    TduMetaDataSource* metaData = TduGetMetaDataSource();
    if (!metaData) return 0;
    const std::string n = name ? name : "";
    if (n == "tevra_code_coverage" && metaData->OffersCodeCoverage()) return kTduCodeCoverageId;
    if (n == "tevra_instruction_profiling" && metaData->OffersInstructionProfiling()) return kTduInstructionProfilingId;
    return 0;
}

int TduDriver::Enable(int id, bool on) {
    TduMetaDataSource* metaData = TduGetMetaDataSource();
    return IsMetaId(id) && metaData ? metaData->Enable(id, on) : -1;
}

int TduDriver::IsEnabled(int id) {
    TduMetaDataSource* metaData = TduGetMetaDataSource();
    return IsMetaId(id) && metaData ? metaData->IsEnabled(id) : 0;
}

int TduDriver::Clear(int id) {
    TduMetaDataSource* metaData = TduGetMetaDataSource();
    if (!IsMetaId(id) || !metaData) return -1;
    metaData->Clear(id);
    return 0;
}

int TduDriver::GetData(int id, const DkLocation& location, uint32_t count, uintptr_t buffer) {
    TduMetaDataSource* metaData = TduGetMetaDataSource();
    return IsMetaId(id) && metaData ? metaData->GetData(id, location, count, buffer) : -1;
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
    // A class outside 0 to 7 leaves kind as the caller set it although the status is 0, so callers
    // should initialise it.
    if (status == 0 && c.kind >= 0 && c.kind <= 7) {
        kind = c.kind >= 3 && c.kind <= 5 ? 0 : c.kind == 6 ? 1 : 2;
    }
    return status;
}

bool TduDriver::SampleToLocation(const void*, const DkLocation&) { return true; }

// --- kernel events

void TduDriver::OnNotify(int event) {
    Lock lock;
    // An event that meets a busy lock is dropped, not queued.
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
            // The stored records are loaded before the hook, so an override finds them in place.
            TduGetBreakRecords().LoadStored();
            OnBreakpointsLoaded();
            break;
        case 11:
            // Saving comes before the hook, so record changes made by an override are not part of
            // this save.
            TduGetBreakRecords().SaveStored();
            OnBreakpointsSaved();
            break;
        default:
            OnOtherEvent(event);
            break;
    }
}
