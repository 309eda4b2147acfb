// A small emulator driver over the simulated device, for tests and
// benchmarks of the caches, the adapter operations and the breakpoint
// manager until the Silicon Labs driver is built: CODE, XDATA and IDATA
// behind their caches, SFR behind the filter, a hardware breakpoint
// manager, and go and step that flush, run and take the stop decision.
//
// The wait for a running target does not sleep: it hands the simulated
// device instructions to execute (with auto-run off) through a hook.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "dbu_memory_cache.h"
#include "dbu_memory_filter.h"
#include "sidebug_sim.h"
#include "td_hardware_breakpoint.h"
#include "td_sidebug.h"
#include "tdu_access_lock.h"
#include "tdu_breakpoint_manager.h"
#include "tdu_driver.h"
#include "tdu_emulator_api.h"

namespace simtarget {

// One memory space of the library; whole transfers, statuses 0 or 1.
class SpaceMemory : public DbuRealMemory {
public:
    using ReadOp = int32_t (TdSiDebug::*)(uint8_t*, uint32_t, uint32_t);
    using WriteOp = int32_t (TdSiDebug::*)(const uint8_t*, uint32_t, uint32_t);
    SpaceMemory(TdSiDebug& lib, ReadOp read, WriteOp write) : lib_(lib), read_(read), write_(write) {}

    int Read(const DkLocation& at, uint32_t length, uint8_t* data, uint8_t* status) override {
        return Done((lib_.*read_)(data, static_cast<uint32_t>(at.GetAddress()), length) == 0, length, status);
    }
    int Write(const DkLocation& at, uint32_t length, const uint8_t* data, uint8_t* status) override {
        return Done((lib_.*write_)(data, static_cast<uint32_t>(at.GetAddress()), length) == 0, length, status);
    }

private:
    static int Done(bool ok, uint32_t length, uint8_t* status) {
        if (status) std::memset(status, ok ? 0 : 1, length);
        return ok ? 0 : -1;
    }
    TdSiDebug& lib_;
    ReadOp read_;
    WriteOp write_;
};

class SimEmu : public TduDriver, public TduEmulatorApi {
    TdSiDebug& lib_;
    bool connected_ = false;
    std::atomic<bool> stop_{false};
    bool stepping_ = false;
    SpaceMemory codeMemory_, xdataMemory_, idataMemory_, sfrMemory_;

public:
    TduBreakpointManager hardware;
    std::unique_ptr<TdHardwareBreakpoint> breakpoint;
    DbuMemoryCache code, xdata, idata;
    DbuMemoryFilter filter;
    // Called while the target runs, in place of a 50 ms sleep.
    std::function<void()> whileRunning = [] { sisim::Advance(100000); };

    explicit SimEmu(TdSiDebug& lib = TdSiDebug::Instance())
        : TduDriver(nullptr, 0),
          lib_(lib),
          codeMemory_(lib, &TdSiDebug::ReadCode, &TdSiDebug::WriteCode),
          xdataMemory_(lib, &TdSiDebug::ReadXdata, &TdSiDebug::WriteXdata),
          idataMemory_(lib, &TdSiDebug::ReadIdata, &TdSiDebug::WriteIdata),
          sfrMemory_(lib, &TdSiDebug::ReadSfr, &TdSiDebug::WriteSfr),
          hardware(*this),
          code(3, 0xFFFFFF, &codeMemory_, 512),
          xdata(1, 0xFFFF, &xdataMemory_, 256),
          idata(1, 0xFF, &idataMemory_, 256),
          filter(&sfrMemory_) {
        code.AddRange(0, 0x1000000, 0);
        xdata.AddRange(0, 0x10000, 0);
        idata.AddRange(0, 256, 0);
        SetUsesAccessLock(true);
    }

    // The driver table's step and go; the emulator's own are below.
    using TduDriver::Go;
    using TduDriver::Step;

    bool Connect() override { return connected_ || (connected_ = lib_.ConnectUsb("", false, false) == 0); }
    int16_t OnStart() override {
        SetBlockMode(false);
        breakpoint.reset(new TdHardwareBreakpoint(*this, hardware, lib_));
        hardware.AddResource(breakpoint.get());
        return 0;
    }
    bool IsRunning() override { return connected_ && lib_.TargetRunning(); }
    bool IsLocationFlagged(const DkLocation&) override { return false; }
    int16_t SetBreak(const TduBreakRequest& request, uint32_t count) override {
        if (stepping_) return -1;
        TduAccessLock lock;
        if (lock.Acquire(0x1, 0x1)) return -1;
        return hardware.SetBreak(request, count);
    }
    int16_t ClearBreak(const TduBreakRequest& request, uint32_t count) override {
        if (stepping_) return -1;
        TduAccessLock lock;
        if (lock.Acquire(0x1, 0x1)) return -1;
        return hardware.ClearBreak(request, count);
    }
    int16_t ListBreakUsage(std::string& text) override {
        std::vector<TduBreakUsage> usage;
        const int r = hardware.ListUsage(usage);
        text = TduJoinBreakUsage(usage);
        return static_cast<int16_t>(r);
    }
    bool AccessKindCovers(int existing, int asked) const override {
        return hardware.AccessKindCovers(existing, asked);
    }
    TduEmulatorApi* GetEmulatorApi() override { return this; }
    int16_t AfterDownload() override {
        filter.LoadProtections();
        code.SetEnabled(true);
        xdata.SetEnabled(true);
        idata.SetEnabled(true);
        return 0;
    }
    int16_t DoReset() override {
        if (IsRunning() && !lib_.Halt()) return -1;
        return lib_.Reset() == 0 ? 0 : -1;
    }
    int16_t DoStep(int& hitCount) override { return hardware.Step(hitCount); }
    int16_t DoGo(int& hitCount) override { return hardware.Go(hitCount); }
    int16_t DoStop() override {
        stop_ = true;
        return 0;
    }
    int16_t DoGetPc(DkLocation& out) override {
        uint16_t pc = 0;
        if (lib_.ReadPc(pc) != 0) return -1;
        out = DkLocation(3, pc);
        return 0;
    }
    int16_t DoSetExecLocation(const DkLocation& at) override {
        return lib_.WritePc(static_cast<uint16_t>(at.GetAddress())) == 0 ? 0 : -1;
    }
    int16_t DoReadMemory(const DkLocation& at, uint32_t length, uint8_t* buffer, uint8_t* status) override {
        if (status) std::memset(status, 0, length);
        if (IsRunning()) return 10;
        switch (at.GetZoneId()) {
            case 0: return static_cast<int16_t>(idata.Read(at.GetAddress(), length, buffer, status));
            case 1: return static_cast<int16_t>(xdata.Read(at.GetAddress(), length, buffer, status));
            case 2: return static_cast<int16_t>(filter.Read(at, length, buffer, status));
            case 3:
                if (at.GetAddress() > 0xFFFF) return -1;
                return static_cast<int16_t>(code.Read(at.GetAddress(), length, buffer, status));
            default: return -1;
        }
    }
    int16_t DoWriteMemory(const DkLocation& at, uint32_t length, const uint8_t* buffer, uint8_t* status) override {
        if (status) std::memset(status, 0, length);
        if (stepping_) return -1;
        switch (at.GetZoneId()) {
            case 0: return static_cast<int16_t>(idata.Write(at.GetAddress(), length, buffer, status));
            case 1: return static_cast<int16_t>(xdata.Write(at.GetAddress(), length, buffer, status));
            case 2: return static_cast<int16_t>(filter.Write(at, length, buffer, status));
            case 3: return static_cast<int16_t>(code.Write(at.GetAddress(), length, buffer, status));
            default: return -1;
        }
    }

    // --- the emulator
    int16_t Step(int& hitCount) override {
        FlushCaches();
        if (lib_.Step() != 0) return -1;
        stepping_ = true;
        Wait();
        stop_ = false;
        stepping_ = false;
        return Decide(hitCount);
    }
    int16_t Go(int& hitCount) override {
        FlushCaches();
        if (lib_.Run() != 0) return -1;
        Wait();
        if (stop_) {
            if (IsRunning()) {
                lib_.Halt();
                stepping_ = false;
            }
            hitCount = 0;
            stop_ = false;
            return 1;
        }
        stepping_ = false;
        return Decide(hitCount);
    }
    int GetResourceRange(int& first, int& last, int kind) override {
        if (kind != TdHardwareBreakpoint::kResourceKind) return -1;
        first = 0;
        last = 3;
        return 0;
    }
    int GetHitResource(uint8_t& flag) override {
        flag = 0;
        return -1;
    }

private:
    void FlushCaches() {
        code.Flush(1);
        xdata.Flush(1);
        idata.Flush(1);
    }
    void Wait() {
        while (IsRunning()) {
            if (stop_) break;
            whileRunning();
        }
    }
    int16_t Decide(int& hitCount) {
        DkLocation pc;
        if (GetPc(pc) != 0 || NormalizeLocation(pc) != 0) return -1;
        TduStopDecision decision;
        hardware.MatchStop(decision, pc, hitCount);
        return static_cast<int16_t>(decision.answer);
    }

};

}  // namespace simtarget
