// Control of the simulated world behind libsidebug: which adapters and ports
// exist, the device, fault injection, latency, and what happened. The state is
// process-wide inside the library, so a host and a driver in one process see
// one device. Every function is thread-safe.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/adapter/memory_space.h"
#include "platform/adapter/sidebug.h"

#if defined(__GNUC__)
#define SISIM_API __attribute__((visibility("default")))
#else
#define SISIM_API
#endif

namespace sisim {

constexpr uint32_t kFirmwareVersion = 0x2A;
constexpr const char* kLibraryVersion = "SiDebug simulator 1.0";

struct SerialPort {
    uint32_t port = 1;
    bool adapterAttached = true;  // false: the port exists but nothing answers on it
};

// The JTAG chain the target sits in; single-device connects need no devices
// before or after it, chain connects must give exactly these values.
struct DeviceChain {
    uint32_t devicesBefore = 0, devicesAfter = 0, registersBefore = 0, registersAfter = 0;
};

struct WorldConfig {
    std::vector<std::string> usbAdapters{"SIM00001"};
    std::vector<SerialPort> serialPorts{SerialPort{}};
    DeviceChain chain;
    uint32_t xdataSize = 0x10000;  // 1 .. 0x10000
    uint32_t flashSize = 0x10000;  // multiple of 0x8000; above 0x10000 the flash is banked
    uint8_t bankSfr = 0xB1;        // bank seen at 0x8000-0xFFFF = (SFR & bankMask)
    uint8_t bankMask = 0x03;
    uint8_t bankReset = 0x01;
    // Where the bank window of a banked code address begins as the library's
    // code write reads it (bank in bits 16 and up): the device's layout,
    // which the driver's "--proc_codebank_start" describes.
    uint32_t codeBankStart = 0x8000;
    // How long a run or step command takes to answer at most: it answers as
    // soon as the target has halted, or once this much wall time has passed
    // with the target still running. A real adapter answers after a USB round
    // trip, during which the target already runs, so a breakpoint hit that
    // soon is halted by the first run-state query. Zero: answers at once.
    std::chrono::microseconds commandRoundTrip{1000};
};

using sim8051::kSpaceCount;
using sim8051::Space;

enum class Link { None, Serial, Usb };

struct Connection {
    Link link = Link::None;
    uint32_t serialPort = 0;
    std::string adapterSerial;
    bool twoWire = false;
    bool powerTarget = false;
    bool chain = false;
};

// One library call, by its SiDebugOrdinal. Pointer arguments are logged as 0
// (null) or 1; the text argument (adapter serial, HEX path) goes to text. A
// text result (the library version) is logged as 0 or 1 likewise.
struct CallRecord {
    int ordinal = 0;
    std::vector<long long> args;
    std::string text;
    long long result = 0;
};

struct Counters {
    std::array<uint64_t, kSpaceCount> bytesRead{};     // indexed by Space
    std::array<uint64_t, kSpaceCount> bytesWritten{};  // HEX downloads count as Code writes
    uint64_t instructions = 0;
    uint64_t cycles = 0;  // machine cycles executed
    uint64_t calls = 0;
    std::array<uint64_t, SIDEBUG_ORD_HIGHEST + 1> callsByOrdinal{};
    uint64_t runningAnswers = 0;    // run-state queries that found the target running
    uint64_t runThreadWakeups = 0;  // times the device woke its waiting run thread
};

// Rebuilds the world: a new device (flash erased to 0xFF, RAM cleared, reset,
// halted), no connection, no faults, no latency, empty log and counters.
SISIM_API void ResetWorld(const WorldConfig& cfg = WorldConfig());
SISIM_API WorldConfig Config();

// Plugging adapters in and out; the device and the connection stay.
SISIM_API void SetUsbAdapters(const std::vector<std::string>& serials);
SISIM_API void SetSerialPorts(const std::vector<SerialPort>& ports);
SISIM_API void SetDeviceChain(const DeviceChain& chain);

// Fault injection by ordinal: the next count calls, or every call, answer
// result without doing anything (the library version then answers null).
SISIM_API void FailNext(int ordinal, int count, long long result = -1);
// The same after skip calls of that ordinal that go through.
SISIM_API void FailAfter(int ordinal, int skip, int count, long long result = -1);
SISIM_API void ForceResult(int ordinal, long long result);
SISIM_API void ClearFaults();

// A slow link: a delay added to every call and per byte moved. Off (zero) by default.
SISIM_API void SetLatency(std::chrono::microseconds perCall, std::chrono::nanoseconds perByte);
// Changes WorldConfig::commandRoundTrip of the world as it stands.
SISIM_API void SetCommandRoundTrip(std::chrono::microseconds roundTrip);

// The newest kCallLogCapacity calls, oldest first.
constexpr size_t kCallLogCapacity = 100000;
SISIM_API std::vector<CallRecord> CallLog();
SISIM_API void ClearCallLog();
SISIM_API void SetCallLogEnabled(bool on);  // on by default
SISIM_API Counters GetCounters();

SISIM_API Connection GetConnection();

// Deterministic driving. With auto-run off, run and step only mark the target
// running and Advance executes on the caller's thread; a run limit halts
// every run after n instructions (0: none).
SISIM_API void SetAutoRun(bool on);
SISIM_API void SetRunLimit(uint64_t n);
SISIM_API uint64_t Advance(uint64_t n);
SISIM_API bool WaitHalted(std::chrono::milliseconds timeout);
SISIM_API bool Running();

// Back door to the device, outside the log, the counters and the connection.
SISIM_API bool ReadMemory(Space s, uint32_t address, uint8_t* buffer, uint32_t length);
SISIM_API bool WriteMemory(Space s, uint32_t address, const uint8_t* buffer, uint32_t length);
SISIM_API uint16_t Pc();
SISIM_API std::vector<uint32_t> ArmedBreakpoints();  // linear code addresses
// Programs a HEX file as the HEX download would (bank -1: linear). Answers 0 or an error.
SISIM_API int LoadHex(const std::string& path, int bank = -1);

}  // namespace sisim
