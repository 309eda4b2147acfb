// The simulated device behind the driver library: a new one for each
// session, with the adapters the command line attaches and the flash the
// program needs, and what the host learns from it outside the driver. The
// driver reaches this same device through the adapter library. Every call
// into the simulation is made in simulated_world.cpp.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/run_options.h"

namespace vkernel {
class DebugFile;
}

namespace vhost {

// Breakpoints the device can arm at once.
constexpr unsigned kHardwareBreakpoints = 4;

// An image that reaches beyond 64 KB runs from banked flash.
bool IsBankedImage(const vkernel::DebugFile& program);
// Empty when the image fits the device's code space; else ":LINE: why",
// LINE that of the first record beyond it in the .ihx.
std::string CodeBeyondTheDevice(const vkernel::DebugFile& program);

// A new device, erased and halted, with the command line's adapters and the
// flash the program's image needs.
void SetUpSimulatedWorld(const RunOptions& options, const vkernel::DebugFile& program);

// What the driver cannot tell the host: why a connection or a breakpoint
// failed, and the machine cycles profiling charges.
size_t AttachedUsbAdapters();
size_t ArmedHardwareBreakpoints();
uint64_t MachineCycles();
// Instructions the device has executed since it was made.
uint64_t ExecutedInstructions();

// The examples' device descriptions.
std::string DefaultDeviceDescription(bool banked);

// The driver's option list for a session: the user's as it stands when it
// names a device description (-p); otherwise the user's followed by the
// defaults of the simulated device that the user did not give.
std::vector<std::string> DriverArguments(const RunOptions& options, bool banked);

// An instruction budget for the device. With one, the device executes on
// this object's thread instead of its own, exactly as many instructions as
// the budget holds, so that where it ends does not depend on the host's
// speed. Once the budget is used up while the target runs, press is called
// (it stops the target as the stop button does) and nothing more executes.
class DeviceClock {
public:
    // 0 instructions: no budget, the device runs on its own.
    DeviceClock(uint64_t instructions, std::function<void()> press);
    ~DeviceClock() { Cancel(); }
    DeviceClock(const DeviceClock&) = delete;
    DeviceClock& operator=(const DeviceClock&) = delete;

    void Start();
    bool UsedUp() const { return budget_ != 0 && left_.load() == 0; }
    // After this press is never called, and the device runs on its own again.
    void Cancel();

private:
    void Tick();

    const uint64_t budget_;
    std::function<void()> press_;
    std::atomic<uint64_t> left_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::thread thread_;
};

}  // namespace vhost
