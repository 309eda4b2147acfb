// The debug adapter library's operations as the driver calls them. The
// library is imported by ordinal only and loaded on first need; while it or
// an ordinal is missing, every operation answers its failure value.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/adapter/sidebug_ordinals.h"

// A device chain around the target (connects by chain).
struct TdDeviceChain {
    uint32_t devicesBefore = 0;
    uint32_t devicesAfter = 0;
    uint32_t registersBefore = 0;
    uint32_t registersAfter = 0;
};

class TdSiDebug {
public:
    static constexpr int kFailed = -1;
    static constexpr int kHighestOrdinal = SIDEBUG_ORD_HIGHEST;

    // The driver's library, "SiDebug.dll".
    static TdSiDebug& Instance();

    explicit TdSiDebug(std::string libraryName);
    ~TdSiDebug();
    TdSiDebug(const TdSiDebug&) = delete;
    TdSiDebug& operator=(const TdSiDebug&) = delete;

    // Loads the library when it is not loaded yet; true when it is.
    bool Load();
    const std::string& LibraryName() const { return name_; }

    // --- connection; 0 = connected
    int32_t ConnectSerial(uint32_t serialPort, bool twoWire, uint32_t baudRate);
    int32_t ConnectSerialChain(uint32_t serialPort, const TdDeviceChain& chain);
    int32_t ConnectUsb(const std::string& adapterSerial, bool twoWire, bool powerTarget);
    int32_t ConnectUsbChain(const std::string& adapterSerial, bool powerTarget, const TdDeviceChain& chain);
    bool IsConnected();
    void DisconnectSerial(uint32_t serialPort);
    void DisconnectUsb();
    // Is-connected first, then the disconnect that matches the link.
    void DisconnectIfConnected(bool usb, uint32_t serialPort);
    int32_t UsbAdapterCount(int32_t& count);
    std::string UsbAdapterSerial(uint32_t index);
    uint32_t FirmwareVersion();
    std::string LibraryVersion();

    // --- run control
    int32_t Run();                     // 0 = running
    int32_t Step();                    // 0 = step started
    bool Halt();                       // true = halted
    int32_t RunState(int32_t& state);  // state 0 = running
    // Run state while connected: true when the library reports running.
    bool TargetRunning();
    int32_t Reset();
    int32_t ReadPc(uint16_t& pc);
    int32_t WritePc(uint16_t pc);
    int32_t SetCodeBreakpoint(bool set, uint32_t linearCodeAddress);

    // --- memory; 0 = done
    int32_t ReadIdata(uint8_t* buffer, uint32_t address, uint32_t length);
    int32_t WriteIdata(const uint8_t* buffer, uint32_t address, uint32_t length);
    int32_t ReadXdata(uint8_t* buffer, uint32_t address, uint32_t length);
    int32_t WriteXdata(const uint8_t* buffer, uint32_t address, uint32_t length);
    int32_t ReadSfr(uint8_t* buffer, uint32_t address, uint32_t length);
    int32_t WriteSfr(const uint8_t* buffer, uint32_t address, uint32_t length);
    int32_t ReadCode(uint8_t* buffer, uint32_t linearCodeAddress, uint32_t length);
    int32_t WriteCode(const uint8_t* buffer, uint32_t address, uint32_t length);
    int32_t ReadZone11(uint8_t* buffer, uint32_t address, uint32_t length);         // negative = failure
    int32_t WriteZone11(const uint8_t* buffer, uint32_t address, uint32_t length);  // negative = failure

    // codeBank -1 for bank 0 (linear addresses)
    int32_t DownloadHex(const std::string& path, bool commandLine, int32_t codeBank);

private:
    // The ordinal's function, or null when the library or the ordinal is missing.
    void* Resolve(SiDebugOrdinal ordinal);
    template <class Fn>
    Fn Get(SiDebugOrdinal ordinal) {
        return reinterpret_cast<Fn>(Resolve(ordinal));
    }

    const std::string name_;
    std::mutex mutex_;  // loading and resolving
    std::atomic<void*> module_{nullptr};
    bool reportedMissing_ = false;
    // Resolved functions; a missing ordinal is remembered as the sentinel.
    std::array<std::atomic<void*>, kHighestOrdinal + 1> functions_{};
};

// The linear code address of a CODE address: unchanged without banking;
// with it, bank * bank size + offset in the bank window for banked
// addresses (bank size = start of the window).
uint32_t TdLinearCodeAddress(uint64_t address, bool banked, uint32_t codeBankStart);
