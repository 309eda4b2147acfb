#include "host_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "corvane_storage.h"
#include "debug_file.h"
#include "driver_loader.h"
#include "expression.h"
#include "kernel_run.h"
#include "kernel_ule.h"
#include "kernel_userbp.h"
#include "sidebug_sim.h"
#include "substitute_kernel.h"
#include "target_model.h"
#include "win32.h"

#ifndef VIREO_DEFAULT_DRIVER
#define VIREO_DEFAULT_DRIVER "libvireo_silabs.so"
#endif
#ifndef VIREO_DEVICES_DIR
#define VIREO_DEVICES_DIR "examples/devices"
#endif

namespace vhost {

namespace {

// Kernel events a debugger posts.
enum : int {
    kEventStopped = 0,
    kEventRunning = 1,
    kEventReset = 2,
    kEventSessionReady = 7,
    kEventLoadBreakpoints = 10,
    kEventSaveBreakpoints = 11,
    kEventShutdown = 12,
    kEventRebuildWindows = 20,
};

constexpr int kCodeZone = 3;
constexpr int kCodeKind = 1;  // a code location for a breakpoint category
constexpr const char* kCodeCategory = "STD_CODE";
constexpr unsigned kHardwareBreakpoints = 4;

// The simulated device's code banking: the window 0x8000-0xFFFF, selected by
// the low bits of SFR 0xB1.
constexpr uint16_t kBankStart = 0x8000;
constexpr uint16_t kBankEnd = 0xFFFF;
constexpr uint8_t kBankSfr = 0xB1;
constexpr uint32_t kBankedFlash = 0x20000;

// --- the debug log: to the error stream and, with --log, to a file. The
// kernel calls the echo without context, from whichever thread logs.
struct LogSink {
    std::mutex mutex;
    std::ostream* err = nullptr;
    std::ofstream file;
};
LogSink g_log;

void EchoLog(int severity, const std::string& text) {
    static const char* const kNames[] = {"", "info: ", "warning: ", "error: "};
    const char* name = kNames[severity >= 0 && severity <= 3 ? severity : 0];
    std::lock_guard<std::mutex> lock(g_log.mutex);
    if (g_log.err) *g_log.err << "[log] " << name << text << std::endl;
    if (g_log.file.is_open()) g_log.file << name << text << std::endl;
}

// The kernel's debug log echoed to err, and with AlsoTo to a file, for as
// long as this lives.
class LogEcho {
public:
    LogEcho(vkernel::SubstituteKernel& kernel, std::ostream& err) : kernel_(kernel) {
        {
            std::lock_guard<std::mutex> lock(g_log.mutex);
            g_log.err = &err;
        }
        kernel_.SetLogEcho(EchoLog);
    }
    ~LogEcho() {
        kernel_.SetLogEcho(nullptr);
        std::lock_guard<std::mutex> lock(g_log.mutex);
        g_log.err = nullptr;
        if (g_log.file.is_open()) g_log.file.close();
    }
    LogEcho(const LogEcho&) = delete;
    LogEcho& operator=(const LogEcho&) = delete;

    // False when the file cannot be written.
    bool AlsoTo(const std::string& file) {
        std::lock_guard<std::mutex> lock(g_log.mutex);
        g_log.file.open(file, std::ios::out | std::ios::trunc);
        return static_cast<bool>(g_log.file);
    }

private:
    vkernel::SubstituteKernel& kernel_;
};

std::string Hex(uint64_t value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*llx", width, static_cast<unsigned long long>(value));
    return text;
}

bool Has(const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The argument of an option in a driver option list; empty when absent.
std::string ValueOf(const std::vector<std::string>& words, const std::string& name) {
    auto it = std::find(words.begin(), words.end(), name);
    if (it == words.end() || ++it == words.end() || (!it->empty() && (*it)[0] == '-')) return {};
    return *it;
}

bool IsBankedImage(const vkernel::DebugFile& program) {
    for (const vkernel::KImageChunk& chunk : program.Image())
        if (chunk.address + chunk.data.size() > 0x10000) return true;
    return false;
}

// Flash the image needs: banked addresses carry the bank in bits 16 and up
// and occupy 32 KB of flash per bank.
uint32_t FlashSize(const vkernel::DebugFile& program) {
    uint64_t top = 0;
    for (const vkernel::KImageChunk& chunk : program.Image()) {
        const uint64_t last = chunk.address + chunk.data.size() - 1;
        const uint64_t bank = last >> 16, offset = last & 0xFFFF;
        const uint64_t linear = bank == 0 || offset < 0x8000 ? offset : bank * 0x8000 + (offset - 0x8000);
        top = std::max(top, linear);
    }
    uint64_t size = (top / 0x8000 + 1) * 0x8000;
    size = std::max<uint64_t>(size, IsBankedImage(program) ? kBankedFlash : 0x10000);
    return static_cast<uint32_t>(size);
}

// The adapters attached to the simulated device.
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

// Stops the target through the driver's Stop entry from a thread of its own
// once the time is up, as a debugger's stop button does.
class Watchdog {
public:
    Watchdog(const DkDriverFunctions_1* table, double seconds) : table_(table), seconds_(seconds) {}
    ~Watchdog() { Cancel(); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void Start() {
        if (seconds_ <= 0) return;
        const auto deadline =
            std::chrono::steady_clock::now() +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds_));
        thread_ = std::thread([this, deadline] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (wake_.wait_until(lock, deadline, [this] { return cancelled_; })) return;
            fired_ = true;
            lock.unlock();
            table_->Stop();
        });
    }
    bool Fired() const { return fired_; }
    // After this the driver's Stop is never called again.
    void Cancel() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cancelled_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    const DkDriverFunctions_1* table_;
    double seconds_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

class Session {
public:
    Session(const RunOptions& options, std::ostream& out, std::ostream& err)
        : o_(options), out_(out), err_(err), kernel_(vkernel::SubstituteKernel::Instance()) {}
    SessionResult Run();

private:
    enum class Reason { kBreakpoint, kUntil, kStopped };

    int Fail(const std::string& message) {
        err_ << "vireo-run: " << message << std::endl;
        return 1;
    }
    // The driver has written its own message; the host names the step.
    int DriverFailed(const char* step, int16_t status) {
        return Fail(std::string(step) + " failed (driver status " + std::to_string(status) + ")");
    }
    int LoadProgram();
    int OpenDriver();
    int StartSession();
    void WarnOfAnUnreadableBank();
    int UseStorage();
    int SetBreakpoints();
    int SetLogBreakpoints();
    int CallMacros();
    int RunTarget();
    int Dump();
    int EndSession();
    int SetBreakpointFailed(const std::string& what, const std::string& location);
    void ShowMessageBoxes();
    std::set<uint64_t> CodeAddresses(const std::string& location);
    bool ReadPc(DkLocationRecord& pc);
    std::string Describe(const DkLocationRecord& pc) const;

    const RunOptions& o_;
    std::ostream& out_;
    std::ostream& err_;
    vkernel::SubstituteKernel& kernel_;
    std::string program_;
    bool banked_ = false;
    std::optional<uint8_t> bankRegister_;
    std::vector<std::string> driverArgs_;
    DriverLibrary library_;
    const DkDriverFunctions_1* table_ = nullptr;
    bool initialised_ = false;
    bool breakpointsLoaded_ = false;  // kernel event 10 was posted
    // The --break and --until breakpoints: deleted before the save, so that
    // the storage keeps only the breakpoints it gave.
    std::vector<DkHandle> ownBreakpoints_;
    std::set<uint64_t> until_;
    uint64_t stops_ = 0;
};

int Session::LoadProgram() {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(o_.program, ec)) return Fail(o_.program + ": no such program");
    program_ = std::filesystem::absolute(o_.program, ec).string();
    // What the debug records lack is logged as warnings; the code is needed.
    vkernel::LoadProgram(program_);
    if (vkernel::Program().Image().empty())
        return Fail(o_.program + ": no code to load (an SDCC .ihx file is expected)");
    banked_ = IsBankedImage(vkernel::Program());
    return 0;
}

int Session::OpenDriver() {
    sisim::ResetWorld(World(o_, FlashSize(vkernel::Program())));
    // Nothing reads the call log; the counters stay.
    sisim::SetCallLogEnabled(false);
    if (!library_.Open(o_.driverPath.empty() ? DefaultDriverPath() : o_.driverPath)) return Fail(library_.Error());
    table_ = library_.Table();
    // The kernel reads the PC and target memory through the driver, and
    // runs the target through it.
    kernel_.Target().SetDriver(table_);
    vkernel::RunControl::Instance().Reset();
    vkernel::RunControl::Instance().SetDriver(table_);
    if (!o_.profilingFile.empty()) {
        // Profiling charges the device's machine cycles, and returns to the
        // caller whose address the call pushed.
        vkernel::RunControl::Instance().SetCycleSource([](uint64_t& cycles) {
            cycles = sisim::GetCounters().cycles;
            return true;
        });
        vkernel::RunControl::Instance().SetFrameProvider(vkernel::Entry8051CallerFrames);
    }
    driverArgs_ = DriverArguments(o_, banked_);
    if (ValueOf(driverArgs_, "--proc_code_model") == "banked") {
        uint64_t start = kBankStart, end = kBankEnd, reg = kBankSfr;
        ParseNumber(ValueOf(driverArgs_, "--proc_codebank_start"), start);
        ParseNumber(ValueOf(driverArgs_, "--proc_codebank_end"), end);
        ParseNumber(ValueOf(driverArgs_, "--proc_codebank_reg"), reg);
        kernel_.Target().SetCodeBanking(static_cast<uint16_t>(start), static_cast<uint16_t>(end),
                                        static_cast<uint8_t>(reg));
        bankRegister_ = static_cast<uint8_t>(reg);
    }
    return 0;
}

// Init, options, start, prepare, load with the image written, download,
// reset: the host's order up to a ready session.
int Session::StartSession() {
    if (int16_t s = table_->Init(kernel_.Table())) return DriverFailed("driver initialisation", s);
    initialised_ = true;
    std::vector<const char*> argv;
    for (const std::string& a : driverArgs_) argv.push_back(a.c_str());
    if (int16_t s = table_->SetOptions(static_cast<int>(argv.size()), argv.data()))
        return DriverFailed("the driver options", s);
    if (int16_t s = table_->Start()) return DriverFailed("the session start", s);
    // The kernel learns the driver's macros only when asked.
    vkernel::RegisterModuleMacros();
    if (int16_t s = table_->Prepare()) return DriverFailed("preparing the device description", s);
    if (int16_t s = table_->Load(program_.c_str())) {
        const int code = DriverFailed("the program load", s);
        const size_t usb = sisim::Config().usbAdapters.size();
        if (usb == 0 && Has(driverArgs_, "--usb_interface"))
            Fail("no USB adapter is attached to the simulated device (see --adapter and --adapters)");
        else if (usb > 1 && Has(driverArgs_, "--usb_interface"))
            Fail(std::to_string(usb) +
                 " USB adapters are attached and none was chosen: the driver's adapter "
                 "dialog has no answer in command-line mode");
        return code;
    }
    // While the driver loads, the program's code written to CODE becomes
    // its load image.
    for (const vkernel::KImageChunk& chunk : vkernel::Program().Image()) {
        const DkLocationRecord at{kCodeZone, 0, chunk.address};
        if (int16_t s = table_->WriteMemory(&at, static_cast<uint32_t>(chunk.data.size()), chunk.data.data(), nullptr))
            return DriverFailed(("writing the program's code at " + Hex(chunk.address, 4)).c_str(), s);
    }
    const DkLocationRecord entry{kCodeZone, 0, 0};
    if (int16_t s = table_->Download(&entry)) return DriverFailed("the download", s);
    kernel_.PostEvent(kEventLoadBreakpoints);
    breakpointsLoaded_ = true;
    if (int16_t s = table_->Reset()) return DriverFailed("the reset", s);
    kernel_.PostEvent(kEventReset);
    kernel_.PostEvent(kEventSessionReady);
    WarnOfAnUnreadableBank();
    return 0;
}

// Stops in banked code are placed in their bank by reading the bank
// register; a description that protects it hides the bank.
void Session::WarnOfAnUnreadableBank() {
    if (!bankRegister_) return;
    const DkLocationRecord at{2, 0, *bankRegister_};
    uint8_t value = 0, status = 0xFF;
    if (table_->ReadMemory(&at, 1, &value, &status) == 0 && status == 0) return;
    err_ << "vireo-run: warning: the code-bank register SFR " << Hex(*bankRegister_, 2)
         << " cannot be read (the device description protects it?); breakpoints in banked code will not stop"
         << std::endl;
}

// The storage file is read before the driver starts; every change is
// written back at once.
int Session::UseStorage() {
    if (o_.storageFile.empty()) return 0;
    std::string error;
    if (!IfPersistentStorage::UseFile(o_.storageFile, &error)) return Fail("--storage: " + error);
    IfPersistentStorage::CreateStorage("Debug");
    // A new file is written at once: an unwritable place shows before the run.
    const std::string written = IfPersistentStorage::FileError();
    if (!written.empty()) return Fail("--storage: " + written);
    return 0;
}

// The code addresses a location text stands for, in the kernel's syntax.
std::set<uint64_t> Session::CodeAddresses(const std::string& location) {
    std::set<uint64_t> out;
    vkernel::UleSpace& space = vkernel::UleSpace::Instance();
    std::string why;
    DkHandle ule = space.Parse(location, false, 0, true, why);
    if (!ule) return out;
    if (const vkernel::KUle* record = space.Get(ule))
        for (const DkLocationRecord& r : space.Locations(*record))
            if (r.zone == kCodeZone) out.insert(r.address);
    space.Release(ule);
    return out;
}

// Code breakpoints as a debugger's Breakpoints window makes them: through
// the driver's Code category, then enabled (armed, the session being ready).
int Session::SetBreakpoints() {
    std::vector<std::string> locations = o_.breaks;
    if (o_.until) locations.push_back(*o_.until);
    if (locations.empty()) return 0;
    vkernel::UserBreakpoints& breakpoints = vkernel::UserBreakpoints::Instance();
    DkHandle category = breakpoints.CategoryNamed(kCodeCategory);
    if (!category) return Fail("the driver offers no Code breakpoint category");
    for (const std::string& location : locations) {
        std::string why;
        DkHandle bp = breakpoints.CreateAt(category, location, kCodeKind, &why);
        if (!bp) return Fail("no breakpoint at '" + location + "': " + (why.empty() ? "refused by the driver" : why));
        ownBreakpoints_.push_back(bp);
        if (CodeAddresses(location).empty()) return Fail("no breakpoint at '" + location + "': it holds no code");
        if (!breakpoints.SetEnabled(bp, true)) return SetBreakpointFailed("breakpoint", location);
    }
    if (o_.until) until_ = CodeAddresses(*o_.until);
    return 0;
}

int Session::SetBreakpointFailed(const std::string& what, const std::string& location) {
    const size_t armed = sisim::ArmedBreakpoints().size();
    if (armed >= kHardwareBreakpoints)
        return Fail("no " + what + " at '" + location + "': all " + std::to_string(armed) +
                    " hardware breakpoints of the device are in use");
    return Fail("no " + what + " at '" + location + "': the driver could not set it");
}

// Log breakpoints as a debug script makes them, through the driver's macro:
// plain text, no condition. LOC may hold ':' itself (calls.c:12, CODE:0x40),
// so it ends at the first ':' before which the text is a code location.
int Session::SetLogBreakpoints() {
    vkernel::UleSpace& space = vkernel::UleSpace::Instance();
    for (const std::string& arg : o_.logBreaks) {
        std::string location, text;
        for (auto colon = arg.find(':'); colon != std::string::npos; colon = arg.find(':', colon + 1)) {
            std::string why;
            if (DkHandle ule = space.Parse(arg.substr(0, colon), false, 0, true, why)) {
                space.Release(ule);
                location = arg.substr(0, colon);
                text = arg.substr(colon + 1);
                break;
            }
        }
        if (location.empty()) return Fail("--log-break '" + arg + "': no code location before any ':'");
        if (CodeAddresses(location).empty())
            return Fail("no log breakpoint at '" + location + "': it holds no code");
        using vkernel::KValue;
        const vkernel::MacroCallResult r =
            vkernel::CallMacro("__setLogBreak", {KValue::String(location), KValue::String(text),
                                                 KValue::String("TEXT"), KValue::String(""), KValue::String("TRUE")});
        if (r.status != 0)
            return Fail("no log breakpoint at '" + location + "': " + (r.error.empty() ? "refused" : r.error));
        if (r.result.kind != KValue::Kind::kInteger || r.result.integer == 0)
            return SetBreakpointFailed("log breakpoint", location);
    }
    return 0;
}

// Each --macro as the kernel's macro language calls it. A set-breakpoint
// macro answers the new breakpoint's id, 0 when it set none.
int Session::CallMacros() {
    for (const std::string& text : o_.macros) {
        std::unique_ptr<vkernel::Expression> expression;
        std::string error;
        vkernel::KValue value;
        if (vkernel::CompileExpression(text, vkernel::TargetModel::CurrentHandle(), false, expression, error) != 0 ||
            vkernel::EvaluateExpression(*expression, vkernel::TargetModel::CurrentHandle(), value, error) != 0)
            return Fail("--macro " + text + ": " + (error.empty() ? "failed" : error));
        std::string shown;
        if (!vkernel::ValueText(value, 0, 0, true, shown)) shown = "(no value)";
        if (text.rfind("__set", 0) == 0 && value.kind == vkernel::KValue::Kind::kInteger && value.integer == 0)
            return Fail("--macro " + text + ": no breakpoint was set");
        err_ << "vireo-run: " << text << " = " << shown << std::endl;
    }
    return 0;
}

// Nobody sits at a screen: the boxes the driver raised go to the error
// stream, answered with their default.
void Session::ShowMessageBoxes() {
    for (const W32MessageBoxRecord& box : W32TakeMessageBoxes())
        err_ << "vireo-run: message: " << box.text << std::endl;
}

bool Session::ReadPc(DkLocationRecord& pc) {
    DkLocationRecord raw{};
    if (table_->GetPc(&raw) != 0) return false;
    // Banked code: the kernel adds the bank the device runs in.
    if (!kernel_.Target().Translate(vkernel::TargetModel::ExecutionHandle(), raw, pc)) pc = raw;
    return true;
}

std::string Session::Describe(const DkLocationRecord& pc) const {
    // A banked PC the kernel could not place in its bank keeps its 16 bits.
    std::string text = "CODE:" + Hex(pc.address, 4);
    const vkernel::KSymbol* function = pc.zone == kCodeZone ? vkernel::Program().FunctionAt(pc.address) : nullptr;
    const vkernel::KLine* line = pc.zone == kCodeZone ? vkernel::Program().LineAt(pc.address) : nullptr;
    // SDCC may give a function's first line only after its prologue: the
    // entry then belongs to that line.
    if (!line && function) {
        const uint64_t last = function->hasEnd ? function->end : function->address;
        for (const vkernel::KLine& l : vkernel::Program().Lines())
            if (!l.assembler && l.address >= function->address && l.address <= last &&
                (!line || l.address < line->address))
                line = &l;
    }
    text += " " + (function ? function->name : std::string("?"));
    text += " " + (line ? line->file + ":" + std::to_string(line->line) : std::string("?"));
    return text;
}

int Session::RunTarget() {
    Watchdog watchdog(table_, o_.timeoutSeconds);
    watchdog.Start();
    for (;;) {
        if (watchdog.Fired()) return 0;  // time ran out between two runs
        kernel_.PostEvent(kEventRunning);
        const vkernel::RunOutcome run = vkernel::RunControl::Instance().Go();
        kernel_.PostEvent(kEventStopped);
        ShowMessageBoxes();
        if (run.status != 0 && run.status != 2) {
            watchdog.Cancel();
            return DriverFailed("the run", run.status);
        }
        DkLocationRecord pc{};
        if (!ReadPc(pc)) {
            watchdog.Cancel();
            return Fail("the program counter could not be read after the run");
        }
        Reason reason = Reason::kStopped;
        if (run.status == 2)
            reason = pc.zone == kCodeZone && until_.count(pc.address) ? Reason::kUntil : Reason::kBreakpoint;
        static const char* const kReasons[] = {"(breakpoint)", "(until)", "(stopped)"};
        ++stops_;
        out_ << "stop " << stops_ << " at " << Describe(pc) << " " << kReasons[static_cast<int>(reason)] << std::endl;
        if (reason == Reason::kUntil || stops_ >= o_.maxStops || watchdog.Fired()) return 0;
    }
}

int Session::Dump() {
    int result = 0;
    for (DumpRequest d : o_.dumps) {
        const DumpZone* zone = FindDumpZone(d.zone);
        if (!d.address) {
            const vkernel::KSymbol* found = nullptr;
            for (const vkernel::KSymbol* s : vkernel::Program().Symbols())
                if (s->name == d.addressText && s->hasLocation && (!found || s->scope == 'G')) found = s;
            if (!found) {
                result = Fail("--dump: the program has no variable '" + d.addressText + "'");
                continue;
            }
            if (found->zone != d.zoneId) {
                result = Fail("--dump: '" + d.addressText + "' is not in " + d.zone);
                continue;
            }
            d.address = found->address;
            if (*d.address < zone->low || *d.address > zone->high || d.length > zone->high - *d.address + 1) {
                result = Fail("--dump: " + d.zone + ":" + d.addressText + " reaches outside " + d.zone);
                continue;
            }
        }
        std::vector<uint8_t> bytes(d.length, 0), status(d.length, 0xFF);
        const DkLocationRecord at{d.zoneId, 0, *d.address};
        const int16_t s = table_->ReadMemory(&at, d.length, bytes.data(), status.data());
        size_t unread = 0;
        for (uint32_t i = 0; i < d.length; i += 16) {
            out_ << d.zone << ":" << Hex(*d.address + i, 4) << ":";
            for (uint32_t k = i; k < std::min<uint32_t>(i + 16, d.length); ++k) {
                char byte[4];
                std::snprintf(byte, sizeof byte, "%02x", bytes[k]);
                const bool read = status[k] == 0;
                out_ << ' ' << (read ? byte : "??");
                unread += read ? 0 : 1;
            }
            out_ << '\n';
        }
        out_.flush();
        if (s != 0)
            result = Fail("reading " + d.zone + ":" + Hex(*d.address, 4) + " failed (driver status " +
                          std::to_string(s) + "); " + std::to_string(unread) + " bytes shown as ?? were not read");
        else if (unread)
            err_ << "vireo-run: " << unread << " bytes of " << d.zone << ":" << Hex(*d.address, 4)
                 << " are protected by the device description and shown as ??" << std::endl;
    }
    return result;
}

int Session::EndSession() {
    int result = 0;
    if (initialised_) {
        vkernel::UserBreakpoints& breakpoints = vkernel::UserBreakpoints::Instance();
        for (DkHandle bp : ownBreakpoints_) {
            const std::string where = breakpoints.LocationText(bp);
            if (!breakpoints.Delete(bp) && !o_.storageFile.empty())
                err_ << "vireo-run: warning: the breakpoint at '" << where
                     << "' could not be removed; the storage keeps it" << std::endl;
        }
        ownBreakpoints_.clear();
        // A session that failed before the load would save an empty list
        // over the stored one: without a storage the save changes nothing.
        if (!breakpointsLoaded_) IfPersistentStorage::RemoveStorages();
        kernel_.PostEvent(kEventRebuildWindows);
        kernel_.PostEvent(kEventSaveBreakpoints);
        if (!o_.storageFile.empty()) {
            const std::string error = IfPersistentStorage::FileError();
            if (!error.empty()) result = Fail("--storage: the breakpoints were not saved: " + error);
        }
        table_->End();
        kernel_.PostEvent(kEventShutdown);
    }
    kernel_.Target().SetDriver(nullptr);
    vkernel::RunControl::Instance().SetDriver(nullptr);
    for (int slot : kernel_.MissingSlotCalls())
        err_ << "vireo-run: the driver called kernel slot " << slot << ", which this kernel lacks" << std::endl;
    return result;
}

SessionResult Session::Run() {
    SessionResult result;
    kernel_.Reset();
    vkernel::UserBreakpoints::Instance().Reset();
    vkernel::UleSpace::Instance().Reset();
    // No "Debug" storage unless --storage gives one: nothing saved or loaded.
    IfPersistentStorage::RemoveStorages();
    LogEcho echo(kernel_, err_);
    if (!o_.logFile.empty() && !echo.AlsoTo(o_.logFile)) {
        result.exitCode = Fail(o_.logFile + ": cannot write the log");
        return result;
    }
    W32TakeMessageBoxes();  // none of an earlier session
    int code = 0;
    for (int (Session::*step)() : {&Session::LoadProgram, &Session::OpenDriver, &Session::UseStorage,
                                   &Session::StartSession, &Session::SetBreakpoints, &Session::SetLogBreakpoints,
                                   &Session::CallMacros, &Session::RunTarget, &Session::Dump}) {
        code = (this->*step)();
        ShowMessageBoxes();
        if (code) break;
    }
    if (table_) {
        const int ended = EndSession();
        ShowMessageBoxes();
        if (!code) code = ended;
    }
    // The file is not written by anything after this session.
    IfPersistentStorage::RemoveStorages();
    result.exitCode = code;
    result.stops = stops_;
    return result;
}

}  // namespace

std::string DefaultDriverPath() { return VIREO_DEFAULT_DRIVER; }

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
    if (!o.profilingFile.empty()) add({"--function_profiling", o.profilingFile.c_str()});
    return args;
}

SessionResult RunSession(const RunOptions& options, std::ostream& out, std::ostream& err) {
    return Session(options, out, err).Run();
}

int PrintDriverInfo(const std::string& driverPath, std::ostream& out, std::ostream& err) {
    DriverLibrary driver;
    if (!driver.Open(driverPath.empty() ? DefaultDriverPath() : driverPath)) {
        err << "vireo-run: " << driver.Error() << std::endl;
        return 1;
    }
    auto& kernel = vkernel::SubstituteKernel::Instance();
    kernel.Reset();
    LogEcho echo(kernel, err);
    const DkDriverFunctions_1* table = driver.Table();
    kernel.Target().SetDriver(table);
    if (int16_t status = table->Init(kernel.Table())) {
        // The library goes with this call: the kernel must not keep its table.
        kernel.Target().SetDriver(nullptr);
        err << "vireo-run: driver initialisation failed with status " << status << std::endl;
        return 1;
    }
    out << "driver table " << table->GetMajorVersion() << "." << table->GetMinorVersion() << "\n";
    if (!kernel.Modules().empty()) {
        const DkModuleCallbacks* callbacks = kernel.Modules().back().callbacks;
        DkModuleDescription d = callbacks->GetDescription();
        out << "module callbacks " << callbacks->GetMajorVersion() << "." << callbacks->GetMinorVersion() << "\n";
        out << (d.text ? d.text : "") << "\n";
    }
    table->End();
    kernel.Target().SetDriver(nullptr);
    return 0;
}

}  // namespace vhost
