// The Silicon Labs target: an 8051 device reached through a debug adapter
// on a serial port or USB. It connects, resets, runs (polling the target
// every 50 ms until it halts or the user stops it), steps, gets and sets
// the PC, arms the adapter's hardware code breakpoints and serves the
// memory zones of the device.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "driver/target/td_hardware_breakpoint.h"
#include "driver/target/tdu_breakpoint_manager.h"
#include "driver/target/tdu_driver.h"
#include "driver/target/tdu_emulator_api.h"
#include "target_memory/dbu_memory_cache.h"
#include "target_memory/dbu_memory_filter.h"
#include "target_memory/td_silabs_memory.h"

class TdSiDebug;

// Zones of the debugger's locations as this driver numbers them.
enum class TdZoneKind : int {
    kIdata = 0,
    kXdata = 1,
    kSfr = 2,
    kCode = 3,
    kBankedCode = 4,
    kPc = 5,
    kDptr = 6,
    kZone11 = 11,
};

class TdSilabsEmu : public TduDriver, public TduEmulatorApi, public TduBreakpointManager {
public:
    TdSilabsEmu();
    // Disconnects the link this driver made.
    ~TdSilabsEmu() override;
    TdSilabsEmu(const TdSilabsEmu&) = delete;
    TdSilabsEmu& operator=(const TdSilabsEmu&) = delete;

    // The driver table's run control; the emulator's own Step and Go below.
    using TduDriver::Go;
    using TduDriver::Step;

    // --- TduDriver
    // Connects when not connected yet; a failed connection is a fatal error
    // (thrown).
    bool Connect() override;
    bool IsRunning() override;
    bool IsLocationFlagged(const DkLocation&) override { return false; }
    TduEmulatorApi* GetEmulatorApi() override { return this; }
    int16_t OnStart() override;
    // -1 while a step waits for the target or while the lock is busy.
    int16_t SetBreak(const TduBreakRequest& request, uint32_t count) override;
    int16_t ClearBreak(const TduBreakRequest& request, uint32_t count) override;
    int16_t ListBreakUsage(std::string& text) override;
    bool AccessKindCovers(int existing, int asked) const override;
    // The image to the chip: the code as Intel HEX files, one per code bank,
    // sent through the adapter library; every other zone by plain writes.
    int16_t DownloadImage() override;
    int16_t AfterDownload() override;
    // Kernel events 10 and 11: the device keeps nothing of its own there,
    // but it opens the "Debug" storage as every driver does.
    void OnBreakpointsLoaded() override;
    void OnBreakpointsSaved() override;
    int16_t DoReset() override;
    int16_t DoStep(int& hitCount) override;
    int16_t DoGo(int& hitCount) override;
    int16_t DoStop() override;
    int16_t DoGetPc(DkLocation& out) override;
    int16_t DoSetExecLocation(const DkLocation& location) override;
    int16_t DoWriteMemory(const DkLocation& location, uint32_t length, const uint8_t* buffer,
                          uint8_t* status) override;
    int16_t DoReadMemory(const DkLocation& location, uint32_t length, uint8_t* buffer, uint8_t* status) override;

    // The PC to the entry location when known, else to CODE address 0.
    virtual int16_t SetPcToEntry();

    // --- TduEmulatorApi: 1 stopped by Stop, else the stop decision (0 or 2),
    // -1 when the adapter fails.
    int16_t Step(int& hitCount) override;
    int16_t Go(int& hitCount) override;
    int GetResourceRange(int& first, int& last, int resourceKind) override;
    int GetHitResource(uint8_t& flag) override;

    // --- state
    bool Connected() const { return connected_; }
    bool Stepping() const { return stepping_; }
    // A Stop that no run has taken yet.
    static bool StopPending();
    TduBreakpointManager& HardwareManager() { return hardware_; }
    DbuMemoryCache& CodeCache() { return codeCache_; }
    DbuMemoryCache& XdataCache() { return xdataCache_; }
    DbuMemoryCache& IdataCache() { return idataCache_; }
    DbuMemoryFilter& SfrFilter() { return filter_; }

protected:
    // The pause between two polls of a running target.
    virtual void PollPause();

private:
    void ConnectAdapter();
    // Writes the caches back and forgets their copies before a run; a byte
    // that does not go through fails the run with a user error.
    void FlushCaches();
    // Polls until the target halts, the poll fails or Stop arrives.
    enum class Wait { kHalted, kStopRequested, kPollFailed };
    // Polls the run state every poll pause until the target halts, a Stop
    // arrives or a poll fails.
    Wait WaitWhileRunning();
    // Halts the target; whether it is known to be halted afterwards.
    bool HaltChecked();
    // PC, normalisation and the stop match after a halt.
    int16_t Decide(int& hitCount);

    TdSiDebug& library_;
    bool connected_ = false;
    bool usbLink_ = false;       // what the destructor disconnects
    uint32_t serialPort_ = 0;
    std::atomic<bool> stepping_{false};  // read by other threads' SetBreak and writes

    CodeMemory codeMemory_;
    XDataMemory xdataMemory_;
    IDataMemory idataMemory_;
    SFRMemory sfrMemory_;
    DbuMemoryCache codeCache_;
    DbuMemoryCache xdataCache_;
    DbuMemoryCache idataCache_;
    DbuMemoryFilter filter_;

    TduBreakpointManager hardware_;
    std::unique_ptr<TdHardwareBreakpoint> breakpoint_;
};
