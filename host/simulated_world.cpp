#include "host/simulated_world.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>

#include "platform/adapter/sidebug_sim.h"
#include "platform/kernel/debug_file.h"

#ifndef VIREO_DEVICES_DIR
#define VIREO_DEVICES_DIR "examples/devices"
#endif

namespace vhost {

namespace {

// Banked flash: the common area and four banks of 32 KB, the bank register
// choosing among them by two bits. Banked code addresses carry the bank in
// bits 16 and up, so the last bank's window ends at 0x3FFFF.
constexpr uint32_t kBankedFlash = 0x20000;
constexpr uint64_t kCodeSpaceEnd = 0x40000;

// How often an idle clock looks whether the driver has started the target,
// and how many instructions it executes at a time.
constexpr auto kIdlePoll = std::chrono::milliseconds(1);
constexpr uint64_t kSlice = 4096;

bool Has(const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Flash the image needs: banked addresses carry the bank in bits 16 and up
// and occupy 32 KB of flash per bank.
uint32_t FlashSize(const vkernel::DebugFile& program) {
    uint64_t top = 0;
    for (const vkernel::KImageChunk& chunk : program.Image()) {
        if (chunk.data.empty()) continue;
        const uint64_t last = uint64_t{chunk.address} + chunk.data.size() - 1;
        const uint64_t bank = last >> 16, offset = last & 0xFFFF;
        const uint64_t linear = bank == 0 || offset < 0x8000 ? offset : bank * 0x8000 + (offset - 0x8000);
        top = std::max(top, linear);
    }
    uint64_t size = (top / 0x8000 + 1) * 0x8000;
    size = std::max<uint64_t>(size, IsBankedImage(program) ? kBankedFlash : 0x10000);
    // An image beyond the code space is refused before the device is made.
    return static_cast<uint32_t>(std::min<uint64_t>(size, kBankedFlash));
}

// The adapters attached to the simulated device: those named on the command
// line, then generated USB serials, by default one.
sisim::WorldConfig World(const RunOptions& o, uint32_t flashSize) {
    sisim::WorldConfig cfg;
    cfg.usbAdapters.clear();
    cfg.serialPorts.clear();
    for (const AdapterChoice& a : o.adapters) {
        if (a.usb)
            cfg.usbAdapters.push_back(a.serial);
        else
            cfg.serialPorts.push_back(sisim::SerialPort{a.port, true});
    }
    unsigned generated = o.usbAdapterCount.value_or(o.adapters.empty() ? 1 : 0);
    for (unsigned n = 1; generated > 0; ++n) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "SIM%05u", n);
        if (Has(cfg.usbAdapters, serial)) continue;
        cfg.usbAdapters.push_back(serial);
        --generated;
    }
    cfg.flashSize = flashSize;
    return cfg;
}

}  // namespace

bool IsBankedImage(const vkernel::DebugFile& program) {
    for (const vkernel::KImageChunk& chunk : program.Image())
        if (uint64_t{chunk.address} + chunk.data.size() > 0x10000) return true;
    return false;
}

std::string CodeBeyondTheDevice(const vkernel::DebugFile& program) {
    for (const vkernel::KImageChunk& chunk : program.Image()) {
        if (uint64_t{chunk.address} + chunk.data.size() <= kCodeSpaceEnd) continue;
        const uint64_t first = std::max<uint64_t>(chunk.address, kCodeSpaceEnd);
        char text[160];
        std::snprintf(text, sizeof text,
                      ":%d: code at 0x%llX lies beyond the code space of the simulated device "
                      "(0x0000-0xFFFF, banked 0x10000-0x%llX)",
                      chunk.line, static_cast<unsigned long long>(first),
                      static_cast<unsigned long long>(kCodeSpaceEnd - 1));
        return text;
    }
    return {};
}

void SetUpSimulatedWorld(const RunOptions& options, const vkernel::DebugFile& program) {
    sisim::ResetWorld(World(options, FlashSize(program)));
    // Nothing reads the call log; the counters stay.
    sisim::SetCallLogEnabled(false);
}

size_t AttachedUsbAdapters() { return sisim::Config().usbAdapters.size(); }

size_t ArmedHardwareBreakpoints() { return sisim::ArmedBreakpoints().size(); }

uint64_t MachineCycles() { return sisim::GetCounters().cycles; }

uint64_t ExecutedInstructions() { return sisim::GetCounters().instructions; }

std::string DefaultDeviceDescription(bool banked) {
    return std::string(VIREO_DEVICES_DIR) + (banked ? "/sim8051_banked.ddf" : "/sim8051.ddf");
}

std::vector<std::string> DriverArguments(const RunOptions& o, bool banked) {
    std::vector<std::string> args = o.driverOptions;
    // Appended, so that the user's words keep their meaning as they stand.
    auto add = [&](std::initializer_list<const char*> words) { args.insert(args.end(), words.begin(), words.end()); };
    if (!Has(o.driverOptions, "-p")) {
        const std::string ddf = DefaultDeviceDescription(banked);
        add({"-p", ddf.c_str()});
        if (!Has(args, "--proc_driver")) add({"--proc_driver", "silabs"});
        // MOVX @Ri takes the high address byte from P2.
        if (!Has(args, "--proc_pdata_bank_reg_addr")) add({"--proc_pdata_bank_reg_addr", "0xA0"});
        if (!Has(args, "--drv_silabs_page_size")) add({"--drv_silabs_page_size", "512"});
        if (banked && !Has(args, "--proc_code_model"))
            add({"--proc_code_model", "banked", "--proc_codebank_reg", "0xB1", "--proc_codebank_mask", "0x03",
                 "--proc_codebank_start", "0x8000", "--proc_codebank_end", "0xFFFF"});
        if (!Has(args, "--usb_interface") && !Has(args, "--serial_port")) {
            const sisim::WorldConfig world = World(o, 0x10000);
            if (world.usbAdapters.empty() && !world.serialPorts.empty()) {
                const std::string port = std::to_string(world.serialPorts.front().port);
                add({"--serial_port", port.c_str()});
            } else {
                add({"--usb_interface"});
            }
        }
    }
    if (o.profilingFile) add({"--function_profiling", o.profilingFile->c_str()});
    return args;
}

// --- the instruction budget

DeviceClock::DeviceClock(uint64_t instructions, std::function<void()> press)
    : budget_(instructions), press_(std::move(press)), left_(instructions) {}

void DeviceClock::Start() {
    if (budget_ == 0) return;
    // From now on a run of the driver only marks the target running; the
    // instructions are executed by Tick.
    sisim::SetAutoRun(false);
    thread_ = std::thread([this] { Tick(); });
}

void DeviceClock::Tick() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!cancelled_) {
        if (!sisim::Running()) {
            wake_.wait_for(lock, kIdlePoll, [this] { return cancelled_; });
            continue;
        }
        const uint64_t left = left_.load();
        if (left == 0) {
            // The target is still running, or was started again after it
            // halted on the budget's last instruction: it executes no more.
            lock.unlock();
            press_();
            return;
        }
        lock.unlock();
        left_ -= sisim::Advance(std::min(left, kSlice));
        lock.lock();
    }
}

void DeviceClock::Cancel() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // Cancelled between runs: the target is halted.
    if (budget_ != 0) sisim::SetAutoRun(true);
}

}  // namespace vhost
