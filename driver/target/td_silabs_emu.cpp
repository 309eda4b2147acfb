/*
 * Drives a Silicon Labs target through the TdSiDebug library: connection, download, breakpoints,
 * running and memory access. CODE, XDATA and IDATA go through write-back caches and the special
 * function registers through a filter, so FlushCaches must precede any run or step, or the target
 * would work with old values. Go and Step then poll the library until it halts, and Decide turns
 * the halt address into the answer. Two flags shape what is allowed: connected_ gates the running
 * query, and stepping_ refuses breakpoint changes and writes during a step. Stop only raises
 * g_stopRequested, which the polling loop notices.
 */
#include "driver/target/td_silabs_emu.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <boost/format.hpp>

#include "driver/core/dbu_error.h"
#include "driver/core/dbu_messages.h"
#include "driver/core/dbu_number_text.h"
#include "driver/core/dbu_target_argvars.h"
#include "driver/core/td_processor_options.h"
#include "driver/core/td_sidebug.h"
#include "driver/core/tdu_access_lock.h"
#include "driver/target/td_adapter_options.h"
#include "driver/target/td_runtime_model_check.h"
#include "driver/target/td_usb_serial_dlg.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_zones.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_storage.h"
#include "target_memory/td_download_image.h"

namespace {
// Set by Stop on any thread, taken by the next wait for the target: a Stop
// that arrives before a run halts that run at its first poll.
std::atomic<bool> g_stopRequested{false};

// Also the approximate time by which a halt or a Stop request can go unnoticed between two polls.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// Plain int copies of the zone kinds, because GetZoneId() is compared with them in switches and
// the caches take them as numbers.
enum : int {
    kIdata = static_cast<int>(TdZoneKind::kIdata),
    kXdata = static_cast<int>(TdZoneKind::kXdata),
    kSfr = static_cast<int>(TdZoneKind::kSfr),
    kCode = static_cast<int>(TdZoneKind::kCode),
    kBankedCode = static_cast<int>(TdZoneKind::kBankedCode),
    kPc = static_cast<int>(TdZoneKind::kPc),
    kDptr = static_cast<int>(TdZoneKind::kDptr),
    kZone11 = static_cast<int>(TdZoneKind::kZone11),
};

constexpr uint64_t kZone11Limit = 0x3FF;
constexpr uint32_t kPcBytes = 4;   // the PC zone moves at most a 32-bit value
constexpr uint32_t kDptrBytes = 3;  // low, high and extended byte

// A null status means the caller does not want answers for single bytes, so nothing is written.
void MarkUnserved(uint8_t* status, uint32_t length) {
    if (status) std::memset(status, kDbuByteNotAvailable, length);
}

int16_t Served(uint8_t* status, uint32_t length) {
    if (status) std::memset(status, kDbuByteDone, length);
    return 0;
}

// The last address of the IDATA and XDATA spaces.
constexpr uint64_t kIdataLimit = 0xFF;
constexpr uint64_t kXdataLimit = 0xFFFF;

// Refuses the whole access: no byte was served.
int16_t Refuse(uint8_t* status, uint32_t length) {
    MarkUnserved(status, length);
    return -1;
}

int16_t Status(int result) { return static_cast<int16_t>(result); }

// The SFR addresses of data pointer n's low, high and extended byte.
bool DataPointerSfrs(uint64_t address, uint8_t (&sfr)[kDptrBytes]) {
    // Pointer n sits at address 3 * n, for n from 0 to 3: address 6 names pointer 2, while 7 and
    // 12 are refused. The && chain also refuses when a byte of the pointer has no register.
    if (address > 9 || address % 3 != 0) return false;
    const size_t n = static_cast<size_t>(address / 3);
    return TdDataPointerSfr(n, TdDptrByte::kLow, sfr[0]) && TdDataPointerSfr(n, TdDptrByte::kHigh, sfr[1]) &&
           TdDataPointerSfr(n, TdDptrByte::kExt, sfr[2]);
}

// An access up to the highest address its zone serves; the bytes past it
// are not served and say so. The limit holds for writes too: past it the
// library would place the bytes somewhere else.
template <class Access>
int16_t WithinLimit(uint64_t limit, uint64_t address, uint32_t length, uint8_t* status, Access access) {
    // This test must come first: with address above limit, the subtraction in the next line would
    // wrap to a huge number.
    if (address > limit) return Refuse(status, length);
    // With limit 0xFF, address 0xF0 and length 0x20, 0x10 bytes are inside. They are transferred,
    // the other 0x10 are marked as not available, and the answer is -1 although the first part was
    // served.
    const uint32_t inside = static_cast<uint32_t>(std::min<uint64_t>(length, limit - address + 1));
    const int16_t result = Status(access(inside));
    if (inside == length) return result;
    MarkUnserved(status ? status + inside : nullptr, length - inside);
    return -1;
}

// The limit is asked for at each access, so a change in the code address width applies without
// rebuilding anything.
template <class Access>
int16_t WithinCodeLimit(uint64_t address, uint32_t length, uint8_t* status, Access access) {
    return WithinLimit(TdCodeAddressLimit(), address, length, status, access);
}

// A data pointer moves as three one-byte SFR transfers through the filter;
// each byte keeps its own status. transfer (SFR location, byte index)
// answers 0 or -1.
template <class Transfer>
int16_t DataPointerBytes(uint64_t address, uint32_t length, uint8_t* status, Transfer transfer) {
    uint8_t sfr[kDptrBytes];
    // Only a whole pointer can be moved, so any length other than 3 is refused before a register
    // is touched.
    if (length != kDptrBytes || !DataPointerSfrs(address, sfr)) return Refuse(status, length);
    DkLocation at;
    for (uint32_t i = 0; i < kDptrBytes; ++i) {
        TdFillLocation(at, kSfr, sfr[i]);
        // Stops at the first failing byte. Earlier bytes have already been transferred and are not
        // taken back; only those after byte i are marked here, as byte i got its status from the
        // transfer.
        if (transfer(at, i) != 0) {
            MarkUnserved(status ? status + i + 1 : nullptr, kDptrBytes - i - 1);
            return -1;
        }
    }
    return 0;
}
}  // namespace

TdSilabsEmu::TdSilabsEmu()
    : TduDriver(nullptr, 0),
      TduBreakpointManager(static_cast<TduDriver&>(*this)),
      library_(TdSiDebug::Instance()),
      codeMemory_(library_),
      xdataMemory_(library_),
      idataMemory_(library_),
      sfrMemory_(library_),
      codeCache_(kCode, 0xFFFFFF, &codeMemory_, 512),
      xdataCache_(kXdata, kXdataLimit, &xdataMemory_, 256),
      idataCache_(kXdata, kIdataLimit, &idataMemory_, 256),
      filter_(&sfrMemory_),
      hardware_(static_cast<TduDriver&>(*this)) {
    // Write-back means that a write may stay in the cache until a flush. The ranges cover the full
    // 24-bit code space, 64 KB of XDATA and 256 bytes of IDATA.
    codeCache_.AddRange(0, 0x1000000, DbuMemoryCache::kWriteBack);
    xdataCache_.AddRange(0, 0x10000, DbuMemoryCache::kWriteBack);
    idataCache_.AddRange(0, 256, DbuMemoryCache::kWriteBack);
    SetImageMode(true);
    SetMaxRecordSize(512);
    SetUsesAccessLock(true);
}

TdSilabsEmu::~TdSilabsEmu() {
    // Uses the link and port recorded at connection time, since the adapter settings may have
    // changed since then.
    if (connected_) library_.DisconnectIfConnected(usbLink_, serialPort_);
}

// --- connection

bool TdSilabsEmu::Connect() {
    // An existing connection is kept, so new adapter options have no effect on a driver that is
    // already connected.
    if (!connected_) ConnectAdapter();
    DbuDeferWarnings(true);
    return true;
}

// Connects from the present settings and records the link only after success. A failure is raised
// as a fatal error before connected_ is set, so the next Connect tries again.
void TdSilabsEmu::ConnectAdapter() {
    const TdAdapterSettings& s = TdAdapter();
    std::string serial;
    if (s.useUsb) {
        // One adapter is taken by the empty serial text; with none or
        // several the user chooses.
        int32_t count = 0;
        // When the count cannot be read, no dialog appears and the empty serial is used, just as
        // for a single adapter.
        if (library_.UsbAdapterCount(count) == 0 && count != 1) {
            TdUsbSerialDlg dialog(library_, nullptr);
            // A cancelled dialog also leaves the serial empty, and the connection is still
            // attempted.
            if (dialog.DoModal() == IDOK) serial = dialog.GetSerial();
        }
    }
    const TdDeviceChain chain{s.devicesBefore, s.devicesAfter, s.registersBefore, s.registersAfter};
    int32_t result;
    // Four ways to connect: a chain or a single device, each by USB or serial port. The chain
    // calls carry no two-wire choice and the serial chain no baud rate, so those settings are
    // unused there.
    if (s.multipleDevices)
        result = s.useUsb ? library_.ConnectUsbChain(serial, s.powerTarget, chain)
                          : library_.ConnectSerialChain(s.serialPort, chain);
    else
        result = s.useUsb ? library_.ConnectUsb(serial, s.twoWire != 0, s.powerTarget)
                          : library_.ConnectSerial(s.serialPort, s.twoWire != 0, s.baudRate);
    if (result != 0) DbuFatalErrorF("Failed to initialize connection.\nCheck hardware and cable connections.");

    char firmware[40];
    std::snprintf(firmware, sizeof firmware, "Firmware version : %X", library_.FirmwareVersion());
    DkPrintInfo(firmware);
    DkPrintInfo("DLL version : " + library_.LibraryVersion());
    connected_ = true;
    usbLink_ = s.useUsb;
    serialPort_ = s.serialPort;
}

// Before a connection exists the answer is false without asking the library.
bool TdSilabsEmu::IsRunning() { return connected_ && library_.TargetRunning(); }

// --- session

int16_t TdSilabsEmu::OnStart() {
    SetBlockMode(false);
    DbuSetLiveReadSupported(false);
    DbuSetResetWhileExecutingSupported(false);
    DbuSetLiveMemorySupported(false);
    // A second start of the same driver keeps the resource it has.
    if (!breakpoint_) {
        breakpoint_.reset(new TdHardwareBreakpoint(*this, hardware_, library_));
        // The manager gets a plain pointer while breakpoint_ keeps ownership, so the object must
        // not be replaced while it is registered.
        hardware_.AddResource(breakpoint_.get());
    }
    return 0;
}

namespace {
// The download's way to the chip: HEX files through the library, the
// rest through the memory zones.
class SilabsDownloadTarget : public TdDownloadTarget {
public:
    SilabsDownloadTarget(TdSilabsEmu& driver, TdSiDebug& library) : driver_(driver), library_(library) {}
    int32_t SendHexFile(const std::string& path, int32_t bank) override {
        return library_.DownloadHex(path, IfUsingModeIsCLI(), bank);
    }
    // Passes null for the status, as a download needs only the overall result.
    int16_t WriteNonCode(const DkLocation& location, uint32_t length, const uint8_t* data) override {
        return driver_.DoWriteMemory(location, length, data, nullptr);
    }

private:
    TdSilabsEmu& driver_;
    TdSiDebug& library_;
};
}  // namespace

int16_t TdSilabsEmu::DownloadImage() {
    int16_t word = 0;
    // The session error is taken in either case, but ends the download only when there is no
    // connection.
    if (DbuTakeSessionError(word, false) && !connected_) return -1;
    const TdProcessorConfig& p = TdProcessor();
    TdDownloadSettings settings;
    GetLoadFileName(settings.loadFileName);
    settings.banked = p.banked;
    settings.codeBankStart = p.codeBankStart;
    settings.codeBankEnd = p.codeBankEnd;
    settings.preserveHexFiles = TdAdapter().preserveHexFiles;
    settings.codeZone = kCode;
    // The HEX files program the flash behind the CODE cache: copies kept
    // from an earlier download of this driver would hide the new code.
    // Pending writes go out first, so nothing the user wrote is lost.
    codeCache_.Flush(2);
    SilabsDownloadTarget target(*this, library_);
    // By now the cache has been flushed. Writing it out after programming could put old bytes over
    // the new code.
    return TdDownloadImage(TdImageChunksOf(ImageRecords()), settings, target);
}

// Loads the register protections and switches the caches on.
int16_t TdSilabsEmu::AfterDownload() {
    filter_.LoadProtections();
    codeCache_.SetEnabled(true);
    xdataCache_.SetEnabled(true);
    idataCache_.SetEnabled(true);
    return 0;
}

int16_t TdSilabsEmu::SetPcToEntry() {
    // Without an entry point in the loaded program, execution starts at address 0 of the CODE
    // zone.
    const DkLocation entry = HasEntryLocation() ? DkLocation(GetEntryZone(), GetEntryAddress()) : DkLocation(kCode, 0);
    return SetPc(entry);
}

// --- breakpoints

int16_t TdSilabsEmu::SetBreak(const TduBreakRequest& request, uint32_t count) {
    // A step is under way on the device, so its breakpoints must not change now.
    if (stepping_) return -1;
    TduAccessLock lock;
    // A non-zero answer means the lock was not obtained. The lock object lives until the method
    // returns and so covers the call to the manager.
    if (UsesAccessLock() && lock.Acquire(0x1, 0x1)) return -1;
    return hardware_.SetBreak(request, count);
}

int16_t TdSilabsEmu::ClearBreak(const TduBreakRequest& request, uint32_t count) {
    if (stepping_) return -1;
    TduAccessLock lock;
    if (UsesAccessLock() && lock.Acquire(0x1, 0x1)) return -1;
    return hardware_.ClearBreak(request, count);
}

int16_t TdSilabsEmu::ListBreakUsage(std::string& text) {
    std::vector<TduBreakUsage> usage;
    const int result = hardware_.ListUsage(usage);
    // The text is built even when the listing failed, so the caller may receive a partial or empty
    // text along with the error.
    text = TduJoinBreakUsage(usage);
    return Status(result);
}

bool TdSilabsEmu::AccessKindCovers(int existing, int asked) const {
    return hardware_.AccessKindCovers(existing, asked);
}

int TdSilabsEmu::GetResourceRange(int& first, int& last, int resourceKind) {
    // The device has four units, numbered 0 to 3; other kinds of resource have no range and leave
    // first and last untouched.
    if (resourceKind != TdHardwareBreakpoint::kResourceKind) return -1;
    first = 0;
    last = 3;
    return 0;
}

int TdSilabsEmu::GetHitResource(uint8_t& flag) {
    // The device does not say which unit stopped it, so the flag is cleared and the answer is
    // always -1. The stop is matched by address in Decide instead.
    flag = 0;
    return -1;
}

void TdSilabsEmu::OnBreakpointsLoaded() { IfPersistentStorage::GetStorage("Debug"); }

void TdSilabsEmu::OnBreakpointsSaved() { IfPersistentStorage::GetStorage("Debug"); }

// --- run control

int16_t TdSilabsEmu::DoReset() {
    // Once per life of the library; a user error (thrown) fails this reset
    // and leaves the checks for the next one.
    TdRuntimeModelChecksAtReset();
    // A running target is halted first, and a failed halt ends the reset before the device is
    // touched further.
    if (IsRunning() && !library_.Halt()) return -1;
    if (library_.Reset() != 0) return -1;
    // The reset disarms the device's breakpoints: arm every record again.
    for (const TduEmulatorBreakpoint& record : Copy()) {
        const bool armed = library_.SetCodeBreakpoint(true, TdLinearCode(record.request.location.GetAddress())) >= 0;
        // Records the outcome either way: TdHardwareBreakpoint::Clear reads this mark to decide
        // whether the device has anything to disarm. One failure does not end the loop, nor does
        // it fail the reset.
        SetArmed(record, armed);
        if (armed) continue;
        DkPrintInfo("Failed to set hardware breakpoint when resetting the device");
        // Listed but no longer armed: the user must know it will not stop.
        DbuWarning((boost::format("The hardware breakpoint at %1% could not be armed again after the reset: it "
                                  "stays listed as not armed and does not stop the target.") %
                    DbuHexText(record.request.location.GetAddress()))
                       .str());
    }
    return 0;
}

int16_t TdSilabsEmu::DoStep(int& hitCount) { return hardware_.Step(hitCount); }

int16_t TdSilabsEmu::DoGo(int& hitCount) { return hardware_.Go(hitCount); }

int16_t TdSilabsEmu::DoStop() {
    // No library call is made here, which lets another thread call this while the run loop is
    // using the library.
    g_stopRequested = true;
    return 0;
}

bool TdSilabsEmu::StopPending() { return g_stopRequested; }

void TdSilabsEmu::PollPause() { std::this_thread::sleep_for(kPollInterval); }

// Writes back what the caches hold and raises a user error if any byte was lost. Go and Step call
// it before they start the target, so the error also prevents the run.
void TdSilabsEmu::FlushCaches() {
    struct Flushed {
        DbuMemoryCache& cache;
        int zone;
    } caches[] = {{codeCache_, kCode}, {xdataCache_, kXdata}, {idataCache_, kIdata}};
    std::string failed;
    // Every cache is flushed, so that none keeps a copy the run will change.
    for (Flushed& c : caches) {
        std::vector<DbuMemoryCache::LostWrite> lost;
        c.cache.Flush(1, &lost);
        // The message describes the first cache that lost something; later caches are still
        // flushed but not reported.
        if (lost.empty() || !failed.empty()) continue;
        const std::string zone = DkGetZoneName(DkZone(c.zone));
        uint64_t bytes = 0;
        // Two lost writes of 2 and 4 bytes, for example, are reported as 6 bytes at the address of
        // the first.
        for (const DbuMemoryCache::LostWrite& l : lost) bytes += l.length;
        failed = (boost::format("Failed to write %1% memory back to the target at %2% (%3% bytes): the target "
                                "keeps its own values and the run was not started.") %
                  (zone.empty() ? std::to_string(c.zone) : zone) % DbuHexText(lost.front().address) % bytes)
                     .str();
    }
    if (!failed.empty()) DbuUserError(2, failed);
}

TdSilabsEmu::Wait TdSilabsEmu::WaitWhileRunning() {
    for (;;) {
        int32_t state = 1;
        if (library_.RunState(state) != 0) return Wait::kPollFailed;
        // A state other than 0 means halted. It is tested before the stop request, so a target
        // that has already halted is not reported as needing a halt.
        if (state != 0) return Wait::kHalted;
        if (g_stopRequested) return Wait::kStopRequested;
        PollPause();
    }
}

// Judges by the run state, not by the answer of Halt. The state starts as 0, running, so only a
// successful query with a non-zero state counts as halted.
bool TdSilabsEmu::HaltChecked() {
    library_.Halt();
    int32_t state = 0;
    return library_.RunState(state) == 0 && state != 0;
}

// Reads the PC, normalizes it and lets the breakpoint manager match it against the known
// breakpoints. If either step fails the answer is -1, because a halt without a location cannot be
// judged.
int16_t TdSilabsEmu::Decide(int& hitCount) {
    DkLocation pc;
    if (TduDriver::GetPc(pc) != 0 || NormalizeLocation(pc) != 0) return -1;
    TduStopDecision decision;
    hardware_.MatchStop(decision, pc, hitCount);
    return Status(decision.answer);
}

// Starts the target, waits for it to halt and returns 1 for a requested stop or the decision about
// a breakpoint. Each failure gives -1.
int16_t TdSilabsEmu::Go(int& hitCount) {
    FlushCaches();
    if (library_.Run() != 0) return -1;
    const Wait wait = WaitWhileRunning();
    // Reads and clears the request in one operation, so a Stop from another thread cannot slip in
    // between and be lost. This also picks up a request that came just as the target halted by
    // itself.
    const bool stopRequested = g_stopRequested.exchange(false);
    stepping_ = false;
    // The run state is unknown: halt, so that no later call finds a target
    // that runs behind a failed Go.
    if (wait == Wait::kPollFailed) {
        HaltChecked();
        return -1;
    }
    if (stopRequested) {
        // A target that would not halt is not reported as stopped.
        if (wait == Wait::kStopRequested && !HaltChecked()) return -1;
        // A stop asked for by the user belongs to no breakpoint, so the hit count is 0 and Decide
        // is not called.
        hitCount = 0;
        return 1;
    }
    return Decide(hitCount);
}

// Runs a single step and judges where it ended. stepping_ is set only after the library accepted
// the step, so a failed flush or start does not leave the driver refusing writes.
int16_t TdSilabsEmu::Step(int& hitCount) {
    FlushCaches();
    if (library_.Step() != 0) return -1;
    stepping_ = true;
    const Wait wait = WaitWhileRunning();
    // A Stop only ends the wait: the step is not halted.
    g_stopRequested = false;
    // Cleared before the failure branch, so breakpoints and memory are usable again on every way
    // out.
    stepping_ = false;
    if (wait == Wait::kPollFailed) {
        HaltChecked();
        return -1;
    }
    // Unlike Go, a requested stop gets no answer of its own here: the location decides.
    return Decide(hitCount);
}

// --- PC

int16_t TdSilabsEmu::DoGetPc(DkLocation& out) {
    uint16_t pc = 0;
    if (library_.ReadPc(pc) != 0) return -1;
    // The device delivers only 16 bits, so the location carries no bank number from here.
    out = DkLocation(MemoryConfig().codeZone, pc);
    return 0;
}

int16_t TdSilabsEmu::DoSetExecLocation(const DkLocation& location) {
    const uint64_t address = location.GetAddress();
    const TdProcessorConfig& p = TdProcessor();
    // Addresses outside the banked range look the same in every bank and need no check, so they go
    // straight to the PC.
    if (p.banked && TdIsInCodeBankRange(static_cast<uint32_t>(address))) {
        const int zone = location.GetZoneId();
        if (zone == kCode) {
            // The PC holds 16 bits: the bank the device runs in must be the
            // location's.
            uint8_t bank = 0;
            uint8_t status = 0;
            if (DoReadMemory(DkLocation(kSfr, p.codeBankReg), 1, &bank, &status) != 0) return -1;
            // Compares the two low bits of the bank register with address bits 16 and 17. For
            // 0x28000 the bank is 2: a register value of 0x12 matches, 0x11 does not and is
            // refused with a warning.
            if ((bank & 0x3) != ((address >> 16) & 0x3)) {
                DbuWarningF(
                    "The 'Set Next Statement' functionality from one code bank to another code bank is not "
                    "supported by this device");
                return -1;
            }
        } else if (zone != kBankedCode) {
            DbuWarningF("Unknown zone in DoSetExecLocation().");
            return -1;
        }
    }
    // Only the low 16 bits are written, so 0x28000 sets the PC to 0x8000 and the bank register
    // stays as it was.
    return library_.WritePc(static_cast<uint16_t>(address & 0xFFFF)) == 0 ? 0 : -1;
}

// --- memory by zone

int16_t TdSilabsEmu::DoReadMemory(const DkLocation& location, uint32_t length, uint8_t* buffer, uint8_t* status) {
    // Every byte counts as not served until its zone serves it.
    MarkUnserved(status, length);
    // Refused before any cache is asked, so not even cached bytes are given out while the target
    // runs.
    if (IsRunning()) return TduAccessLock::kBusy;
    const uint64_t address = location.GetAddress();
    switch (location.GetZoneId()) {
        case kIdata:
            return WithinLimit(kIdataLimit, address, length, status,
                               [&](uint32_t n) { return idataCache_.Read(address, n, buffer, status); });
        case kXdata:
            return WithinLimit(kXdataLimit, address, length, status,
                               [&](uint32_t n) { return xdataCache_.Read(address, n, buffer, status); });
        case kSfr:
            return Status(filter_.Read(location, length, buffer, status));
        case kCode:
            return WithinCodeLimit(address, length, status,
                                   [&](uint32_t n) { return codeCache_.Read(address, n, buffer, status); });
        case kPc: {
            if (address != 0 || length > kPcBytes) return Refuse(status, length);
            uint16_t pc = 0;
            if (library_.ReadPc(pc) != 0) return Refuse(status, length);
            // Low byte first, padded with zeros: a PC of 0x1234 reads as 0x34, 0x12, 0, 0. The
            // check above keeps length within these four bytes.
            const uint8_t value[kPcBytes] = {static_cast<uint8_t>(pc), static_cast<uint8_t>(pc >> 8), 0, 0};
            std::memcpy(buffer, value, length);
            return Served(status, length);
        }
        case kDptr:
            // Each register goes through the filter by itself, so its protections apply and every
            // byte has its own status.
            return DataPointerBytes(address, length, status, [&](const DkLocation& sfr, uint32_t i) {
                return filter_.Read(sfr, 1, buffer + i, status ? status + i : nullptr);
            });
        case kZone11:
            if (address > kZone11Limit) return Refuse(status, length);
            if (library_.ReadZone11(buffer, static_cast<uint32_t>(address), length) < 0)
                return Refuse(status, length);
            return Served(status, length);
        // Banked code lands here as well, as it has no case of its own.
        default:
            return Refuse(status, length);
    }
}

int16_t TdSilabsEmu::DoWriteMemory(const DkLocation& location, uint32_t length, const uint8_t* buffer,
                                   uint8_t* status) {
    MarkUnserved(status, length);
    // The target is in the middle of a step, so the write is turned away with every byte marked as
    // not served.
    if (stepping_) return Refuse(status, length);
    const uint64_t address = location.GetAddress();
    switch (location.GetZoneId()) {
        case kIdata:
            // A successful answer may mean only that the cache took the bytes; a write the target
            // later refuses shows up in FlushCaches.
            return WithinLimit(kIdataLimit, address, length, status,
                               [&](uint32_t n) { return idataCache_.Write(address, n, buffer, status); });
        case kXdata:
            return WithinLimit(kXdataLimit, address, length, status,
                               [&](uint32_t n) { return xdataCache_.Write(address, n, buffer, status); });
        case kSfr:
            return Status(filter_.Write(location, length, buffer, status));
        case kCode:
            return WithinCodeLimit(address, length, status,
                                   [&](uint32_t n) { return codeCache_.Write(address, n, buffer, status); });
        case kPc: {
            if (address != 0 || length > kPcBytes) return Refuse(status, length);
            uint32_t value = 0;
            // Assembles the bytes low first: 0x34, 0x12 gives 0x1234. A single byte sets the high
            // half of the PC to 0, and bytes beyond the second are dropped by the mask.
            for (uint32_t i = 0; i < length; ++i) value |= static_cast<uint32_t>(buffer[i]) << (8 * i);
            if (library_.WritePc(static_cast<uint16_t>(value & 0xFFFF)) != 0) return Refuse(status, length);
            return Served(status, length);
        }
        case kDptr:
            // Written low, high, then extended byte. A failure part way leaves the pointer with a
            // mixture of new and old bytes.
            return DataPointerBytes(address, length, status, [&](const DkLocation& sfr, uint32_t i) {
                return filter_.Write(sfr, 1, buffer + i, status ? status + i : nullptr);
            });
        case kZone11:
            if (address > kZone11Limit) return Refuse(status, length);
            if (library_.WriteZone11(buffer, static_cast<uint32_t>(address), length) < 0)
                return Refuse(status, length);
            return Served(status, length);
        // An unknown zone changes nothing and marks all bytes as not served.
        default:
            return Refuse(status, length);
    }
}
