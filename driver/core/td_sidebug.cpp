/*
 * Gives typed methods to the functions of SiDebug.dll, which are found by ordinal while the
 * program runs. A method fetches its function pointer through Get, converts its arguments and
 * calls it; when there is no pointer it reports failure, an empty result or nothing. Resolve loads
 * the library on first need and keeps each lookup in an atomic slot, so repeated calls take no
 * lock. A connection has to be made before the run-control and memory methods have a target to act
 * on. TdLinearCodeAddress stands apart and only computes an address.
 */
#include "driver/core/td_sidebug.h"

#include <cstring>

#include "foundation/string_resources.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_kernel.h"
#include "platform/win32/win32.h"

namespace {
// Every argument is a 32-bit value; pointers are passed as they are.
typedef int32_t (*Fn4)(uint32_t, uint32_t, uint32_t, uint32_t);
// The library is looked up at run time, so the compiler cannot check these types against it. An
// ordinal paired with the wrong type would pass wrong arguments without any diagnostic.
typedef int32_t (*Fn6)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
typedef int32_t (*TextFn4)(const char*, uint32_t, uint32_t, uint32_t);
typedef int32_t (*TextFn7)(const char*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
typedef int32_t (*VoidFn)();
typedef int32_t (*U32Fn)(uint32_t);
typedef int32_t (*IntOutFn)(int32_t*);
typedef int32_t (*SerialFn)(uint32_t, char**);
typedef uint32_t (*U32ResultFn)();
typedef const char* (*TextResultFn)();
typedef int32_t (*PcOutFn)(uint16_t*);
typedef int32_t (*U32U32Fn)(uint32_t, uint32_t);
typedef int32_t (*ReadFn)(uint8_t*, uint32_t, uint32_t);
typedef int32_t (*WriteFn)(const uint8_t*, uint32_t, uint32_t);
typedef int32_t (*Write4Fn)(const uint8_t*, uint32_t, uint32_t, uint32_t);
typedef int32_t (*DownloadFn)(const char*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

// Marks an ordinal the library does not have.
char g_missingMark;
// A slot needs three states: null for not looked up yet, this address for looked up and absent,
// and anything else for a usable function.
void* const kMissing = &g_missingMark;

uint32_t Flag(bool on) { return on ? 1u : 0u; }
}  // namespace

// The object is built once, on the first call, and that does not load the library yet; Load does
// so when a function is needed.
TdSiDebug& TdSiDebug::Instance() {
    static TdSiDebug library("SiDebug.dll");
    return library;
}

// Slots must start as null, because Resolve takes null to mean that no lookup was made. Relaxed
// order is enough while no other thread can see the object.
TdSiDebug::TdSiDebug(std::string libraryName) : name_(std::move(libraryName)) {
    for (auto& f : functions_) f.store(nullptr, std::memory_order_relaxed);
}

TdSiDebug::~TdSiDebug() {
    if (void* module = module_.load()) FreeLibrary(module);
}

// The first test avoids the mutex once the library is loaded, and its acquire pairs with the
// release store below. The second test catches a thread that finished loading while this one
// waited. A failure is not remembered, so each later call tries again.
bool TdSiDebug::Load() {
    if (module_.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (module_.load(std::memory_order_relaxed)) return true;
    HMODULE module = LoadLibraryA(name_.c_str());
    if (!module) {
        // Read at once, before another call can replace the thread's last error.
        const DWORD error = GetLastError();
        // Said once: every operation fails the same way after it.
        if (!reportedMissing_ && DkTable()) DkPrintError("Cannot load " + name_ + ": " + SystemErrorText(error));
        reportedMissing_ = true;
        return false;
    }
    module_.store(module, std::memory_order_release);
    return true;
}

// The range check must precede the use of the ordinal as an index. Two threads may look up the
// same ordinal in turn; both then store the same result.
void* TdSiDebug::Resolve(SiDebugOrdinal ordinal) {
    if (ordinal < 1 || ordinal > kHighestOrdinal) return nullptr;
    void* fn = functions_[ordinal].load(std::memory_order_acquire);
    if (fn) return fn == kMissing ? nullptr : fn;
    // Must stay ahead of the lock below: Load takes the same mutex, which is not recursive, so
    // calling it with the lock held would deadlock.
    if (!Load()) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    fn = reinterpret_cast<void*>(GetProcAddress(module_.load(), MAKEINTRESOURCEA(ordinal)));
    functions_[ordinal].store(fn ? fn : kMissing, std::memory_order_release);
    return fn;
}

// --- connection

int32_t TdSiDebug::ConnectSerial(uint32_t serialPort, bool twoWire, uint32_t baudRate) {
    auto f = Get<Fn4>(SIDEBUG_ORD_CONNECT_SERIAL);
    return f ? f(serialPort, 1, Flag(twoWire), baudRate) : kFailed;
}

int32_t TdSiDebug::ConnectSerialChain(uint32_t serialPort, const TdDeviceChain& c) {
    auto f = Get<Fn6>(SIDEBUG_ORD_CONNECT_SERIAL_CHAIN);
    return f ? f(serialPort, 1, c.devicesBefore, c.devicesAfter, c.registersBefore, c.registersAfter) : kFailed;
}

int32_t TdSiDebug::ConnectUsb(const std::string& adapterSerial, bool twoWire, bool powerTarget) {
    auto f = Get<TextFn4>(SIDEBUG_ORD_CONNECT_USB);
    return f ? f(adapterSerial.c_str(), Flag(twoWire), Flag(powerTarget), 0) : kFailed;
}

// Argument order differs from ConnectUsb: the power flag is the second argument here and the third
// there.
int32_t TdSiDebug::ConnectUsbChain(const std::string& adapterSerial, bool powerTarget, const TdDeviceChain& c) {
    auto f = Get<TextFn7>(SIDEBUG_ORD_CONNECT_USB_CHAIN);
    return f ? f(adapterSerial.c_str(), Flag(powerTarget), 1, c.devicesBefore, c.devicesAfter, c.registersBefore,
                 c.registersAfter)
             : kFailed;
}

// A function that cannot be found counts as not connected, so DisconnectIfConnected then does
// nothing.
bool TdSiDebug::IsConnected() {
    auto f = Get<VoidFn>(SIDEBUG_ORD_IS_CONNECTED);
    return f && f() != 0;
}

void TdSiDebug::DisconnectSerial(uint32_t serialPort) {
    if (auto f = Get<U32Fn>(SIDEBUG_ORD_DISCONNECT_SERIAL)) f(serialPort);
}

void TdSiDebug::DisconnectUsb() {
    if (auto f = Get<VoidFn>(SIDEBUG_ORD_DISCONNECT_USB)) f();
}

// The caller has to say which kind of link is open; serialPort matters only when usb is false.
void TdSiDebug::DisconnectIfConnected(bool usb, uint32_t serialPort) {
    if (!IsConnected()) return;
    if (usb)
        DisconnectUsb();
    else
        DisconnectSerial(serialPort);
}

int32_t TdSiDebug::UsbAdapterCount(int32_t& count) {
    auto f = Get<IntOutFn>(SIDEBUG_ORD_USB_ADAPTER_COUNT);
    return f ? f(&count) : kFailed;
}

// The library gets the address of the pointer, so it can fill our buffer or redirect the pointer.
// Its return code is not used: the buffer starts zeroed, so a call that writes nothing yields an
// empty string.
std::string TdSiDebug::UsbAdapterSerial(uint32_t index) {
    auto f = Get<SerialFn>(SIDEBUG_ORD_USB_ADAPTER_SERIAL);
    if (!f) return "";
    char buffer[128] = {};
    char* text = buffer;
    f(index, &text);
    if (!text) return "";
    // The library may point elsewhere; our own buffer is read no further than its end.
    return text == buffer ? std::string(buffer, strnlen(buffer, sizeof buffer)) : std::string(text);
}

// 0 also stands for a function that could not be found.
uint32_t TdSiDebug::FirmwareVersion() {
    auto f = Get<U32ResultFn>(SIDEBUG_ORD_FIRMWARE_VERSION);
    return f ? f() : 0;
}

std::string TdSiDebug::LibraryVersion() {
    auto f = Get<TextResultFn>(SIDEBUG_ORD_LIBRARY_VERSION);
    const char* text = f ? f() : nullptr;
    return text ? text : "";
}

// --- run control

int32_t TdSiDebug::Run() {
    auto f = Get<VoidFn>(SIDEBUG_ORD_RUN);
    return f ? f() : kFailed;
}

int32_t TdSiDebug::Step() {
    auto f = Get<VoidFn>(SIDEBUG_ORD_STEP);
    return f ? f() : kFailed;
}

// Nonzero counts as success here, while for RunState success is 0.
bool TdSiDebug::Halt() {
    auto f = Get<VoidFn>(SIDEBUG_ORD_HALT);
    return f && f() != 0;
}

int32_t TdSiDebug::RunState(int32_t& state) {
    auto f = Get<IntOutFn>(SIDEBUG_ORD_GET_RUN_STATE);
    return f ? f(&state) : kFailed;
}

bool TdSiDebug::TargetRunning() {
    // A poll that fails reports a halted target, so no wait outlives the link.
    int32_t state = 1;
    // Running needs both a successful call and a reported state of 0. Since state starts at 1, a
    // call that succeeds without writing it also reads as halted.
    return RunState(state) == 0 && state == 0;
}

int32_t TdSiDebug::Reset() {
    auto f = Get<VoidFn>(SIDEBUG_ORD_RESET);
    return f ? f() : kFailed;
}

int32_t TdSiDebug::ReadPc(uint16_t& pc) {
    auto f = Get<PcOutFn>(SIDEBUG_ORD_READ_PC);
    return f ? f(&pc) : kFailed;
}

int32_t TdSiDebug::WritePc(uint16_t pc) {
    auto f = Get<U32Fn>(SIDEBUG_ORD_WRITE_PC);
    return f ? f(pc) : kFailed;
}

// The address has to be in the linear form that TdLinearCodeAddress produces, not bank and offset.
int32_t TdSiDebug::SetCodeBreakpoint(bool set, uint32_t linearCodeAddress) {
    auto f = Get<U32U32Fn>(SIDEBUG_ORD_SET_CODE_BREAKPOINT);
    return f ? f(Flag(set), linearCodeAddress) : kFailed;
}

// --- memory

#define TD_READ(name, ordinal)                                                        \
    int32_t TdSiDebug::name(uint8_t* buffer, uint32_t address, uint32_t length) {     \
        auto f = Get<ReadFn>(ordinal);                                                \
        return f ? f(buffer, address, length) : kFailed;                              \
    }
// The two macros differ in the constness of the buffer and the function type that goes with it.
// Each use below expands to a whole method.
#define TD_WRITE(name, ordinal)                                                       \
    int32_t TdSiDebug::name(const uint8_t* buffer, uint32_t address, uint32_t length) { \
        auto f = Get<WriteFn>(ordinal);                                               \
        return f ? f(buffer, address, length) : kFailed;                              \
    }
TD_READ(ReadIdata, SIDEBUG_ORD_READ_IDATA)
TD_WRITE(WriteIdata, SIDEBUG_ORD_WRITE_IDATA)
TD_READ(ReadXdata, SIDEBUG_ORD_READ_XDATA)
TD_WRITE(WriteXdata, SIDEBUG_ORD_WRITE_XDATA)
TD_READ(ReadSfr, SIDEBUG_ORD_READ_SFR)
TD_WRITE(WriteSfr, SIDEBUG_ORD_WRITE_SFR)
TD_READ(ReadCode, SIDEBUG_ORD_READ_CODE)
TD_READ(ReadZone11, SIDEBUG_ORD_READ_ZONE11)
#undef TD_READ
#undef TD_WRITE

int32_t TdSiDebug::WriteCode(const uint8_t* buffer, uint32_t address, uint32_t length) {
    // Written out because this function takes a fourth argument, which TD_WRITE has no place for:
    // 1 here, 0 in WriteZone11.
    auto f = Get<Write4Fn>(SIDEBUG_ORD_WRITE_CODE);
    return f ? f(buffer, address, length, 1) : kFailed;
}

int32_t TdSiDebug::WriteZone11(const uint8_t* buffer, uint32_t address, uint32_t length) {
    auto f = Get<Write4Fn>(SIDEBUG_ORD_WRITE_ZONE11);
    return f ? f(buffer, address, length, 0) : kFailed;
}

// A negative bank passes through the cast as a large unsigned value: -1 arrives as 0xFFFFFFFF.
int32_t TdSiDebug::DownloadHex(const std::string& path, bool commandLine, int32_t codeBank) {
    auto f = Get<DownloadFn>(SIDEBUG_ORD_DOWNLOAD_HEX);
    return f ? f(path.c_str(), 0, Flag(commandLine), 0, static_cast<uint32_t>(codeBank), 0, 1) : kFailed;
}

// Folds bank and offset into one linear address, each bank adding 0x8000. With codeBankStart
// 0x8000, address 0x038123 keeps 0x0123 from its offset and gets 0x018000 from bank 3, giving
// 0x018123. Address 0x030100 lies below the window and becomes 0x0100 whatever its bank.
uint32_t TdLinearCodeAddress(uint64_t address, bool banked, uint32_t codeBankStart) {
    const uint32_t a = static_cast<uint32_t>(address);
    if (!banked) return a;
    const uint32_t offset = a & 0xFFFF;
    if (offset < codeBankStart) return offset;  // common area
    // Bank 0 is already linear, so the address is returned as it is.
    if ((a & 0xFF0000) == 0) return a;
    // With the whole 64 KB banked there is no common area to fold away: bank
    // b is linear b * 0x10000, which is the address itself.
    if (codeBankStart == 0) return a & 0xFFFFFF;
    return (a & (codeBankStart - 1)) | ((a >> 1) & 0x7F8000);
}
