// How vireo-run drives the driver library: the calls a debugger makes
// through the table that DriverApi_4 answers, in a debugger's order, from
// loading the library to ending the session. The driver calls back into the
// substitute kernel; the device behind the driver is set up in
// simulated_world.cpp.
#include "host/host_session.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include "host/debug_log_echo.h"
#include "host/desktop_actions.h"
#include "host/driver_loader.h"
#include "host/program_lookup.h"
#include "host/simulated_world.h"
#include "host/watchdog.h"
#include "kernel_abi/dk_abi_text.h"
#include "platform/ide/corvane_storage.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/expression.h"
#include "platform/kernel/kernel_run.h"
#include "platform/kernel/kernel_ule.h"
#include "platform/kernel/kernel_userbp.h"
#include "platform/kernel/kernel_values.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/kernel/target_model.h"
#include "platform/mfc/mfc_test_controls.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_test_controls.h"

#ifndef VIREO_DEFAULT_DRIVER
#define VIREO_DEFAULT_DRIVER "libvireo_silabs.so"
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

constexpr int kSfrZone = 2;
constexpr int kCodeKind = 1;  // a code location for a breakpoint category
constexpr const char* kCodeCategory = "STD_CODE";
constexpr const char* kLogCategory = "STD_LOG";
// The Log breakpoint page's message field.
constexpr int kLogMessageField = 11615;
// The driver's USB adapter dialog, as a person sees it: its list and button.
constexpr int kUsbAdapterDialog = 28166;
constexpr int kUsbAdapterList = 56066;
constexpr int kUsbSelectButton = 56064;

// The simulated device's code banking, where the driver options leave it
// out: the window 0x8000-0xFFFF, selected by the low bits of SFR 0xB1.
constexpr uint16_t kBankStart = 0x8000;
constexpr uint16_t kBankEnd = 0xFFFF;
constexpr uint8_t kBankSfr = 0xB1;

bool Has(const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The argument of an option in a driver option list; empty when absent.
std::string ValueOf(const std::vector<std::string>& words, const std::string& name) {
    auto it = std::find(words.begin(), words.end(), name);
    if (it == words.end() || ++it == words.end() || (!it->empty() && (*it)[0] == '-')) return {};
    return *it;
}

class Session {
public:
    Session(const RunOptions& options, std::ostream& out, std::ostream& err)
        : o_(options),
          profiling_(ProfilingLogOf(options)),
          out_(out),
          err_(err),
          kernel_(vkernel::SubstituteKernel::Instance()) {}
    SessionResult Run();

private:
    enum class Reason { kBreakpoint, kUntil, kStopped, kStep, kTimeout, kInstructionLimit };

    // The steps of Run, in their order.
    int CheckProfilingLog();
    int LoadProgram();
    int CheckDumps();
    int OpenDriver();
    int UseStorage();
    int StartSession();
    int CheckProfilingEnabled();
    int SetBreakpoints();
    int SetLogBreakpoints();
    int CallMacros();
    int RunTarget();
    int StepTarget();
    int Dump();
    int UseDesktop();
    int ShowWindows();
    int EndSession();

    // What the steps are made of.
    void ConnectKernel();
    void UseCodeBanking();
    int InitialiseDriver();
    int StartGuiModule();
    void ShutDownGuiModule();
    int LoadIntoDriver();
    void AnswerAdapterDialog();
    void PrintDialogSnapshots();
    int LoadFailed(int16_t status);
    int WriteLoadImage();
    int ResetTarget();
    void WarnOfAnUnreadableBank();
    int SetBreakpoint(DkHandle category, const std::string& location, bool temporary);
    DkHandle TakeStoredBreakpoint(DkHandle category, const std::string& location, const std::string* logText);
    int UseStoredBreakpoint(DkHandle bp, const std::string& what, const std::string& location);
    void StartTimer();
    vkernel::RunOutcome Go();
    void PressStop();
    bool ReadPc(DkLocationRecord& pc);
    Reason ReasonOf(const vkernel::RunOutcome& run, const DkLocationRecord& pc, const DeviceClock& clock) const;
    Reason StepLimit() const;
    std::string RunEnd(Reason last) const;
    void ReportStop(const DkLocationRecord& pc, Reason reason);
    int DumpOne(const DumpRequest& d);
    int ResolveDumpAddress(DumpRequest& d);
    void PrintDumpRows(const DumpRequest& d, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& status);
    void DeleteOwnBreakpoints();
    int SaveBreakpoints();
    int ProfilingLogWritten(uint64_t logLinesBefore);
    void WatchForLostCalls(const std::string& line);
    int ProfiledCallsLost();
    void ShowMessageBoxes();

    int Fail(const std::string& message) {
        err_ << "vireo-run: " << message << std::endl;
        return 1;
    }
    // The driver has written its own message; the host names the step.
    int DriverFailed(const std::string& step, int16_t status) {
        return Fail(step + " failed (driver status " + std::to_string(status) + ")");
    }
    int SetBreakpointFailed(const std::string& what, const std::string& location);

    const RunOptions& o_;
    // Asked for either way, the driver profiles the same and the host checks
    // the same.
    const ProfilingLog profiling_;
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
    bool started_ = false;  // the driver took its options and started the session
    bool guiStarted_ = false;
    bool breakpointsLoaded_ = false;  // kernel event 10 was posted
    // What the storage loaded that no --break or --log-break has been yet.
    std::vector<DkHandle> stored_;
    // The --until breakpoint: temporary, deleted before the save.
    std::vector<DkHandle> ownBreakpoints_;
    std::set<uint64_t> until_;
    std::vector<DumpRequest> dumps_;  // their addresses resolved
    // --timeout, over the run and the steps.
    std::unique_ptr<Watchdog> watchdog_;
    std::atomic<bool> stepping_{false};
    std::once_flag stopPressed_;
    std::optional<Reason> runEnd_;  // the reason of the run's last stop
    uint64_t stops_ = 0;
    // The driver's lines saying that a function's calls stopped being
    // counted, as they were logged.
    std::mutex lostMutex_;
    std::vector<std::string> lostCalls_;
};

// "Log @ LOC <TEXT>" and more: a breakpoint's whole description, in a
// buffer as large as it takes (a kernel asks with 1,024 bytes, and a log
// message can be longer).
std::string WholeDescription(DkHandle bp) {
    vkernel::UserBreakpoints& breakpoints = vkernel::UserBreakpoints::Instance();
    for (int length = 1024;; length *= 2) {
        std::string described = breakpoints.Describe(bp, false, length);
        if (described.size() + 1 < static_cast<size_t>(length) || length > (1 << 29)) return described;
    }
}

// Whether a log breakpoint holds this plain message: its description's
// message, between the first " <" and the closing ">", is the text. An
// empty message is not described.
bool HoldsMessage(DkHandle bp, const std::string& text) {
    const std::string described = WholeDescription(bp);
    if (text.empty()) return described.find(" <") == std::string::npos;
    const std::string tail = " <" + text + ">";
    return described.size() >= tail.size() && described.find(" <") == described.size() - tail.size() &&
           described.compare(described.size() - tail.size(), tail.size(), tail) == 0;
}

// The whole session. The first step that fails ends it, with its reason
// said; a driver that was opened is ended in any case.
SessionResult Session::Run() {
    SessionResult result;
    kernel_.Reset();
    vkernel::UserBreakpoints::Instance().Reset();
    vkernel::UleSpace::Instance().Reset();
    // No "Debug" storage unless --storage gives one: nothing saved or loaded.
    IfPersistentStorage::RemoveStorages();
    DebugLogEcho echo(kernel_, err_, o_.logFile);
    if (!echo.FileOpen()) {
        result.exitCode = Fail(o_.logFile + ": cannot write the log");
        return result;
    }
    // The kernel keeps only the latest lines: a loss logged early in a long
    // run would be gone by the end.
    if (profiling_.Asked()) echo.Watch([this](int, const std::string& line) { WatchForLostCalls(line); });
    W32TakeMessageBoxes();  // none of an earlier session
    int code = 0;
    for (int (Session::*step)() :
         {&Session::CheckProfilingLog, &Session::LoadProgram, &Session::CheckDumps, &Session::OpenDriver,
          &Session::UseStorage, &Session::StartSession, &Session::CheckProfilingEnabled, &Session::SetBreakpoints,
          &Session::SetLogBreakpoints, &Session::CallMacros, &Session::RunTarget, &Session::StepTarget, &Session::Dump,
          &Session::UseDesktop, &Session::ShowWindows}) {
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

// --- before the driver

// The driver writes the profiling log only as the session ends, and can then
// do no more than warn: a place it cannot write is refused before the run.
int Session::CheckProfilingLog() {
    if (!profiling_.Asked()) return 0;
    // The driver profiles only in command-line mode: in GUI mode it would
    // ignore the option and write nothing.
    if (o_.gui)
        return Fail(profiling_.Named() + ": the driver profiles only in command-line mode; with --gui it writes no log");
    std::error_code ec;
    const bool existed = std::filesystem::exists(profiling_.file, ec);
    const bool writable = static_cast<bool>(std::ofstream(profiling_.file, std::ios::app));
    if (!existed) std::filesystem::remove(profiling_.file, ec);
    if (!writable) return Fail(profiling_.Named() + ": cannot write the profiling log");
    return 0;
}

int Session::LoadProgram() {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(o_.program, ec)) return Fail(o_.program + ": no such program");
    program_ = std::filesystem::absolute(o_.program, ec).string();
    // What the debug records lack is logged as warnings; the code is needed
    // whole: a damaged image would run with holes in it.
    const vkernel::LoadReport report = vkernel::LoadProgram(program_);
    if (!report.imageProblems.empty()) {
        for (const std::string& problem : report.imageProblems) Fail(problem);
        return Fail(o_.program + ": the program is damaged; nothing was loaded");
    }
    if (vkernel::Program().Image().empty())
        return Fail(o_.program + ": no code to load (an SDCC .ihx file is expected)");
    const std::string beyond = CodeBeyondTheDevice(vkernel::Program());
    if (!beyond.empty()) return Fail(report.hexPath + beyond);
    banked_ = IsBankedImage(vkernel::Program());
    return 0;
}

// Variables named by --dump are looked up before anything runs: a name the
// program lacks fails at once, not after the whole run.
int Session::CheckDumps() {
    for (DumpRequest d : o_.dumps) {
        if (int code = ResolveDumpAddress(d)) return code;
        dumps_.push_back(d);
    }
    return 0;
}

// The device comes first: the driver finds its adapters when it connects.
int Session::OpenDriver() {
    SetUpSimulatedWorld(o_, vkernel::Program());
    if (!library_.Open(o_.driverPath.empty() ? DefaultDriverPath() : o_.driverPath)) return Fail(library_.Error());
    table_ = library_.Table();
    ConnectKernel();
    driverArgs_ = DriverArguments(o_, banked_);
    UseCodeBanking();
    return 0;
}

// The kernel reads the PC and target memory through the driver, and runs
// the target through it.
void Session::ConnectKernel() {
    kernel_.Target().SetDriver(table_);
    vkernel::RunControl& run = vkernel::RunControl::Instance();
    run.Reset();
    run.SetDriver(table_);
    if (profiling_.Asked()) {
        // Profiling charges the device's machine cycles, and returns to the
        // caller whose address the call pushed.
        run.SetCycleSource([](uint64_t& cycles) {
            cycles = MachineCycles();
            return true;
        });
        run.SetFrameProvider(vkernel::Entry8051CallerFrames);
    }
}

// The kernel places banked stops in their bank as the driver options
// describe the banking.
void Session::UseCodeBanking() {
    if (ValueOf(driverArgs_, "--proc_code_model") != "banked") return;
    uint64_t start = kBankStart, end = kBankEnd, reg = kBankSfr;
    ParseNumber(ValueOf(driverArgs_, "--proc_codebank_start"), start);
    ParseNumber(ValueOf(driverArgs_, "--proc_codebank_end"), end);
    ParseNumber(ValueOf(driverArgs_, "--proc_codebank_reg"), reg);
    kernel_.Target().SetCodeBanking(static_cast<uint16_t>(start), static_cast<uint16_t>(end),
                                    static_cast<uint8_t>(reg));
    bankRegister_ = static_cast<uint8_t>(reg);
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

// --- up to a ready session

int Session::StartSession() {
    if (int code = InitialiseDriver()) return code;
    if (int code = LoadIntoDriver()) return code;
    return ResetTarget();
}

// Init, the option list, Start; then the device description.
int Session::InitialiseDriver() {
    if (int16_t s = table_->Init(kernel_.Table())) return DriverFailed("driver initialisation", s);
    initialised_ = true;
    if (int code = StartGuiModule()) return code;
    std::vector<const char*> argv;
    for (const std::string& a : driverArgs_) argv.push_back(a.c_str());
    if (int16_t s = table_->SetOptions(static_cast<int>(argv.size()), argv.data()))
        return DriverFailed("the driver options", s);
    if (int16_t s = table_->Start()) return DriverFailed("the session start", s);
    started_ = true;
    // The kernel learns the driver's macros only when asked.
    vkernel::RegisterModuleMacros();
    if (int16_t s = table_->Prepare()) return DriverFailed("preparing the device description", s);
    return 0;
}

// --gui: the IDE starts the module's GUI once Init has run (Init puts the
// framework back into command-line mode).
int Session::StartGuiModule() {
    if (!o_.gui) return 0;
    using GuiFn = int (*)();
    auto start = reinterpret_cast<GuiFn>(library_.Symbol("IfStartGuiModule"));
    if (!start) return Fail("--gui: the driver has no IfStartGuiModule export");
    guiStarted_ = true;
    // This thread is the IDE's GUI thread: window-side events are delivered
    // at once. The editor is there for the windows' Go to Source.
    AfxSetGuiThread();
    InstallTextEditor();
    start();
    return 0;
}

void Session::ShutDownGuiModule() {
    if (!guiStarted_) return;
    using GuiFn = int (*)();
    // The library stays mapped after End: its module is shut down as in an IDE.
    auto shutDown = reinterpret_cast<GuiFn>(library_.Symbol("IfShutDownGuiModule"));
    if (shutDown)
        shutDown();
    else
        err_ << "vireo-run: warning: the driver has no IfShutDownGuiModule export" << std::endl;
    guiStarted_ = false;
    AfxClearGuiThread();
}

// Load connects to the device; Download programs what was written to CODE
// in between.
int Session::LoadIntoDriver() {
    AnswerAdapterDialog();
    const int16_t loaded = table_->Load(program_.c_str());
    PrintDialogSnapshots();
    if (loaded) return LoadFailed(loaded);
    if (int code = WriteLoadImage()) return code;
    const DkLocationRecord entry{kCodeZone, 0, 0};
    if (int16_t s = table_->Download(&entry)) return DriverFailed("the download", s);
    // The stored breakpoints are set once the code is on the device.
    const std::vector<DkHandle> before = vkernel::UserBreakpoints::Instance().Breakpoints();
    kernel_.PostEvent(kEventLoadBreakpoints);
    breakpointsLoaded_ = true;
    for (DkHandle bp : vkernel::UserBreakpoints::Instance().Breakpoints())
        if (std::find(before.begin(), before.end(), bp) == before.end()) stored_.push_back(bp);
    return 0;
}

// With several USB adapters the driver asks the user which one: the first
// one named on the command line is picked, as a person would from the list.
void Session::AnswerAdapterDialog() {
    if (AttachedUsbAdapters() < 2) return;
    for (const AdapterChoice& a : o_.adapters) {
        if (!a.usb) continue;
        IfScriptDialog(kUsbAdapterDialog, {IfDialogAction::SelectText(kUsbAdapterList, a.serial),
                                           IfDialogAction::Snapshot(), IfDialogAction::Click(kUsbSelectButton)});
        return;
    }
}

// The dialogs as they were answered.
void Session::PrintDialogSnapshots() {
    for (const std::string& shot : IfTakeDialogSnapshots()) out_ << shot;
    out_.flush();
}

// The driver cannot tell which adapter was missing; the device can.
int Session::LoadFailed(int16_t status) {
    const int code = DriverFailed("the program load", status);
    const size_t usb = AttachedUsbAdapters();
    if (usb == 0 && Has(driverArgs_, "--usb_interface"))
        Fail("no USB adapter is attached to the simulated device (see --adapter and --adapters)");
    else if (usb > 1 && Has(driverArgs_, "--usb_interface"))
        Fail(std::to_string(usb) +
             " USB adapters are attached and none was chosen: name the one to use with "
             "--adapter usb:SERIAL");
    return code;
}

// While the driver loads, the program's code written to CODE becomes its
// load image.
int Session::WriteLoadImage() {
    for (const vkernel::KImageChunk& chunk : vkernel::Program().Image()) {
        const DkLocationRecord at{kCodeZone, 0, chunk.address};
        if (int16_t s = table_->WriteMemory(&at, static_cast<uint32_t>(chunk.data.size()), chunk.data.data(), nullptr))
            return DriverFailed("writing the program's code at " + Hex(chunk.address, 4), s);
    }
    return 0;
}

int Session::ResetTarget() {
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
    const DkLocationRecord at{kSfrZone, 0, *bankRegister_};
    uint8_t value = 0, status = 0xFF;
    if (table_->ReadMemory(&at, 1, &value, &status) == 0 && status == 0) return;
    err_ << "vireo-run: warning: the code-bank register SFR " << Hex(*bankRegister_, 2)
         << " cannot be read (the device description protects it?); breakpoints in banked code will not stop"
         << std::endl;
}

// --- breakpoints and macros, the session being ready

// The driver writes why it cannot profile right after its warning.
int Session::CheckProfilingEnabled() {
    if (!profiling_.Asked()) return 0;
    const std::vector<vkernel::LogLine> lines = kernel_.LogLines();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].text != "Cannot enable function profiling for the default source.") continue;
        const std::string cause = i + 1 < lines.size() && lines[i + 1].severity == 2 ? lines[i + 1].text : "";
        return Fail(profiling_.Named() + ": the driver cannot profile this program" +
                    (cause.empty() ? std::string() : ": " + cause));
    }
    return 0;
}

// Code breakpoints as a debugger's Breakpoints window makes them: through
// the driver's Code category, then enabled (armed, the session being
// ready). Those of --break are the user's, saved with the storage like any
// other; that of --until is temporary.
int Session::SetBreakpoints() {
    if (o_.breaks.empty() && !o_.until) return 0;
    DkHandle category = vkernel::UserBreakpoints::Instance().CategoryNamed(kCodeCategory);
    if (!category) return Fail("the driver offers no Code breakpoint category");
    for (const std::string& location : o_.breaks)
        if (int code = SetBreakpoint(category, location, false)) return code;
    if (o_.until) {
        if (int code = SetBreakpoint(category, *o_.until, true)) return code;
        until_ = CodeAddresses(*o_.until);
    }
    return 0;
}

int Session::SetBreakpoint(DkHandle category, const std::string& location, bool temporary) {
    vkernel::UserBreakpoints& breakpoints = vkernel::UserBreakpoints::Instance();
    const std::set<uint64_t> addresses = CodeAddresses(location);
    // One the storage gave with the same location text is that breakpoint,
    // not a second one beside it. Any other is new, even where another
    // breakpoint stops already.
    if (!temporary && !addresses.empty())
        if (DkHandle stored = TakeStoredBreakpoint(category, location, nullptr))
            return UseStoredBreakpoint(stored, "breakpoint", location);
    std::string why;
    DkHandle bp = breakpoints.CreateAt(category, location, kCodeKind, &why);
    if (!bp) return Fail("no breakpoint at '" + location + "': " + (why.empty() ? "refused by the driver" : why));
    int code = 0;
    if (addresses.empty())
        code = Fail("no breakpoint at '" + location + "': it holds no code");
    else if (!breakpoints.SetEnabled(bp, true))
        code = SetBreakpointFailed("breakpoint", location);
    // One that does not stop is not kept, nor saved.
    if (code)
        breakpoints.Delete(bp);
    else if (temporary)
        ownBreakpoints_.push_back(bp);
    return code;
}

// A breakpoint of the category that the storage loaded with this location
// text (a log breakpoint also with this message), and that no other option
// has been yet; null when there is none.
DkHandle Session::TakeStoredBreakpoint(DkHandle category, const std::string& location, const std::string* logText) {
    vkernel::UserBreakpoints& breakpoints = vkernel::UserBreakpoints::Instance();
    const std::vector<DkHandle> ofCategory = breakpoints.Breakpoints(category);
    const std::string text = KernelLocationText(location);
    for (auto it = stored_.begin(); it != stored_.end(); ++it) {
        const DkHandle bp = *it;
        if (std::find(ofCategory.begin(), ofCategory.end(), bp) == ofCategory.end()) continue;
        if (breakpoints.LocationText(bp) != text) continue;
        if (logText && !HoldsMessage(bp, *logText)) continue;
        stored_.erase(it);
        return bp;
    }
    return nullptr;
}

int Session::UseStoredBreakpoint(DkHandle bp, const std::string& what, const std::string& location) {
    vkernel::UserBreakpoints& breakpoints = vkernel::UserBreakpoints::Instance();
    if (breakpoints.IsEnabled(bp) || breakpoints.SetEnabled(bp, true)) return 0;
    return SetBreakpointFailed(what, location);
}

// The driver only says that it could not; the device says whether all its
// hardware breakpoints are taken.
int Session::SetBreakpointFailed(const std::string& what, const std::string& location) {
    const size_t armed = ArmedHardwareBreakpoints();
    if (armed >= kHardwareBreakpoints)
        return Fail("no " + what + " at '" + location + "': all " + std::to_string(armed) +
                    " hardware breakpoints of the device are in use");
    return Fail("no " + what + " at '" + location + "': the driver could not set it");
}

// Log breakpoints as a person makes them: one at the location, its message
// typed into its dialog. Plain text, no condition; saved with the storage
// like any other.
int Session::SetLogBreakpoints() {
    if (o_.logBreaks.empty()) return 0;
    vkernel::UserBreakpoints& breakpoints = vkernel::UserBreakpoints::Instance();
    DkHandle category = breakpoints.CategoryNamed(kLogCategory);
    if (!category) return Fail("the driver offers no Log breakpoint category");
    for (const std::string& arg : o_.logBreaks) {
        std::string location, text;
        if (!SplitLogBreak(arg, location, text))
            return Fail("--log-break '" + arg + "': no code location before any ':'");
        const std::set<uint64_t> addresses = CodeAddresses(location);
        if (addresses.empty()) return Fail("no log breakpoint at '" + location + "': it holds no code");
        if (DkHandle stored = TakeStoredBreakpoint(category, location, &text)) {
            if (int code = UseStoredBreakpoint(stored, "log breakpoint", location)) return code;
            continue;
        }
        // At the location, then its message typed into its dialog.
        std::string why;
        DkHandle bp = breakpoints.CreateAt(category, location, kCodeKind, &why);
        if (!bp) return Fail("no log breakpoint at '" + location + "': " + (why.empty() ? "refused by the driver" : why));
        using A = IfDialogAction;
        IfScriptDialog("Edit Breakpoint", {A::Type(kLogMessageField, text), A::Ok()});
        breakpoints.Edit(bp);
        const int runs = IfScriptedDialogRuns("Edit Breakpoint");
        IfResetScriptedDialogs();
        ShowMessageBoxes();
        int code = 0;
        // What it holds, not its description as a kernel's buffer cuts it.
        if (runs != 1 || !HoldsMessage(bp, text))
            code = Fail("no log breakpoint at '" + location + "': its dialog did not take the message");
        else if (!breakpoints.SetEnabled(bp, true))
            code = SetBreakpointFailed("log breakpoint", location);
        if (code) {
            breakpoints.Delete(bp);
            return code;
        }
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

// --- the run

// The stop button, pressed from a thread of its own once the time is up,
// for the run and the steps after it. A step is short: the time only keeps
// the next one from starting.
void Session::StartTimer() {
    if (watchdog_) return;
    watchdog_ = std::make_unique<Watchdog>(o_.timeoutSeconds, [this] {
        if (!stepping_) PressStop();
    });
    watchdog_->Start();
}

// Go from stop to stop, a line for each, until --until is reached, after
// --max-stops, or once the time or the instruction budget is used up.
int Session::RunTarget() {
    StartTimer();
    // Steps alone start from the reset.
    if (o_.steps && o_.breaks.empty() && !o_.until) return 0;
    // The device's clock presses the button too, from its thread, when the
    // device has executed the budget. Neither may press it once a run has
    // failed.
    DeviceClock clock(o_.maxInstructions, [this] { PressStop(); });
    clock.Start();
    for (;;) {
        // A button pressed between two runs ends the next one at once; the
        // stop is reported with the limit that pressed it.
        const vkernel::RunOutcome run = Go();
        if (run.status != 0 && run.status != 2) {
            clock.Cancel();
            watchdog_->Cancel();
            return DriverFailed("the run", run.status);
        }
        DkLocationRecord pc{};
        if (!ReadPc(pc)) {
            clock.Cancel();
            watchdog_->Cancel();
            return Fail("the program counter could not be read after the run");
        }
        const Reason reason = ReasonOf(run, pc, clock);
        ReportStop(pc, reason);
        if (reason == Reason::kUntil || reason == Reason::kTimeout || reason == Reason::kInstructionLimit ||
            stops_ >= o_.maxStops) {
            clock.Cancel();
            runEnd_ = reason;
            break;
        }
    }
    if (o_.until && runEnd_ != Reason::kUntil)
        return Fail("--until " + *o_.until + " was not reached: " + RunEnd(*runEnd_));
    return 0;
}

// What ended a run whose last stop had this reason.
std::string Session::RunEnd(Reason last) const {
    switch (last) {
        case Reason::kTimeout: {
            std::ostringstream seconds;
            seconds << o_.timeoutSeconds;
            return "the time-out ended the run (--timeout " + seconds.str() + ")";
        }
        case Reason::kInstructionLimit:
            return "the instruction limit ended the run (--max-instructions " + std::to_string(o_.maxInstructions) + ")";
        case Reason::kStopped:
            return "the target stopped";
        default:
            return "the run ended after " + std::to_string(stops_) + " stops (--max-stops " +
                   std::to_string(o_.maxStops) + ")";
    }
}

// --step N: single steps through the driver's step entry, as a debugger's
// Step button would press them. The time-out and the instruction budget
// end them as they end a run: the last line says which.
int Session::StepTarget() {
    // A limit that ended the run ends the session's execution.
    if (runEnd_ == Reason::kTimeout || runEnd_ == Reason::kInstructionLimit) return 0;
    stepping_ = true;
    for (uint64_t i = 0; i < o_.steps; ++i) {
        // Used up between the run and the first step.
        if (i == 0 && StepLimit() != Reason::kStep) {
            DkLocationRecord pc{};
            if (!ReadPc(pc)) return Fail("the program counter could not be read");
            ReportStop(pc, StepLimit());
            break;
        }
        int hits = 0;
        kernel_.PostEvent(kEventRunning);
        const int16_t status = table_->Step(&hits);
        kernel_.PostEvent(kEventStopped);
        ShowMessageBoxes();
        if (status != 0 && status != 2) return DriverFailed("the step", status);
        DkLocationRecord pc{};
        if (!ReadPc(pc)) return Fail("the program counter could not be read after the step");
        // The last step asked for is a step, whatever is used up with it.
        const Reason reason = i + 1 < o_.steps ? StepLimit() : Reason::kStep;
        ReportStop(pc, reason);
        if (reason != Reason::kStep) break;
    }
    watchdog_->Cancel();
    return 0;
}

// kStep while neither the instruction budget nor the time is used up.
Session::Reason Session::StepLimit() const {
    if (o_.maxInstructions && ExecutedInstructions() >= o_.maxInstructions) return Reason::kInstructionLimit;
    if (watchdog_ && watchdog_->Fired()) return Reason::kTimeout;
    return Reason::kStep;
}

// One press of a debugger's Go: the kernel runs the target through the
// driver, on past the breakpoints of its own (log breakpoints, profiling).
vkernel::RunOutcome Session::Go() {
    kernel_.PostEvent(kEventRunning);
    const vkernel::RunOutcome run = vkernel::RunControl::Instance().Go();
    kernel_.PostEvent(kEventStopped);
    ShowMessageBoxes();
    return run;
}

// The timer and the clock may both come to press it: the driver is asked once.
void Session::PressStop() {
    std::call_once(stopPressed_, [this] { table_->Stop(); });
}

bool Session::ReadPc(DkLocationRecord& pc) {
    DkLocationRecord raw{};
    if (table_->GetPc(&raw) != 0) return false;
    // Banked code: the kernel adds the bank the device runs in.
    if (!kernel_.Target().Translate(vkernel::TargetModel::ExecutionHandle(), raw, pc)) pc = raw;
    return true;
}

// The driver answers 2 when a breakpoint of the host's stopped the run;
// otherwise the button stopped it, pressed by the budget or the timer.
Session::Reason Session::ReasonOf(const vkernel::RunOutcome& run, const DkLocationRecord& pc,
                                  const DeviceClock& clock) const {
    if (run.status == 2) return pc.zone == kCodeZone && until_.count(pc.address) ? Reason::kUntil : Reason::kBreakpoint;
    if (clock.UsedUp()) return Reason::kInstructionLimit;
    if (watchdog_ && watchdog_->Fired()) return Reason::kTimeout;
    return Reason::kStopped;
}

void Session::ReportStop(const DkLocationRecord& pc, Reason reason) {
    static const char* const kReasons[] = {"(breakpoint)", "(until)", "(stopped)", "(step)", "(timeout)",
                                           "(instruction limit)"};
    ++stops_;
    out_ << "stop " << stops_ << " at " << DescribeStop(pc) << " " << kReasons[static_cast<int>(reason)] << std::endl;
}

// --- after the run

int Session::Dump() {
    int result = 0;
    for (const DumpRequest& d : dumps_)
        if (int code = DumpOne(d)) result = code;
    return result;
}

// One --dump, read through the driver: bytes the device description
// protects come back unread and show as ??.
int Session::DumpOne(const DumpRequest& d) {
    std::vector<uint8_t> bytes(d.length, 0), status(d.length, 0xFF);
    const DkLocationRecord at{d.zoneId, 0, *d.address};
    const int16_t s = table_->ReadMemory(&at, d.length, bytes.data(), status.data());
    PrintDumpRows(d, bytes, status);
    const size_t unread = static_cast<size_t>(std::count_if(status.begin(), status.end(), [](uint8_t b) { return b; }));
    if (s != 0)
        return Fail("reading " + d.zone + ":" + Hex(*d.address, 4) + " failed (driver status " + std::to_string(s) +
                    "); " + std::to_string(unread) + " bytes shown as ?? were not read");
    if (unread)
        err_ << "vireo-run: " << unread << " bytes of " << d.zone << ":" << Hex(*d.address, 4)
             << " are protected by the device description and shown as ??" << std::endl;
    return 0;
}

// A variable's name becomes its address, once the program is loaded.
int Session::ResolveDumpAddress(DumpRequest& d) {
    if (d.address) return 0;
    const vkernel::KSymbol* variable = FindVariable(d.addressText);
    if (!variable) return Fail("--dump: the program has no variable '" + d.addressText + "'");
    if (variable->zone != d.zoneId) return Fail("--dump: '" + d.addressText + "' is not in " + d.zone);
    d.address = variable->address;
    const DumpZone* zone = FindDumpZone(d.zone);
    if (*d.address < zone->low || *d.address > zone->high || d.length > zone->high - *d.address + 1)
        return Fail("--dump: " + d.zone + ":" + d.addressText + " reaches outside " + d.zone);
    return 0;
}

void Session::PrintDumpRows(const DumpRequest& d, const std::vector<uint8_t>& bytes,
                            const std::vector<uint8_t>& status) {
    for (uint32_t i = 0; i < d.length; i += 16) {
        out_ << d.zone << ":" << Hex(*d.address + i, 4) << ":";
        for (uint32_t k = i; k < std::min<uint32_t>(i + 16, d.length); ++k) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02X", bytes[k]);
            out_ << ' ' << (status[k] == 0 ? byte : "??");
        }
        out_ << '\n';
    }
    out_.flush();
}

// --menu and --right-click: what a person chooses from the driver's menus
// and from a window's context menu after the run, in the order given, with
// what each opened printed as it was seen.
int Session::UseDesktop() {
    for (const DesktopAction& action : o_.desktopActions) {
        const DesktopOutcome outcome = action.kind == DesktopAction::Kind::kMenu
                                           ? ChooseMenuItem(action.text)
                                           : ChooseFromContextMenu(action.window, action.row, action.text);
        ShowMessageBoxes();
        out_ << outcome.shown;
        out_.flush();
        if (!outcome.error.empty()) return Fail(outcome.error);
    }
    return 0;
}

// --show: the windows as a person would see them while the session is
// still open.
int Session::ShowWindows() {
    for (const std::string& title : o_.shows) {
        std::string text;
        const bool shown = ShowWindow(title, text);
        ShowMessageBoxes();
        if (!shown) return Fail("no window " + title + " is open or can be opened (" + WindowsOnOffer() + ")");
        out_ << text;
    }
    out_.flush();
    return 0;
}

// --- the end

// The breakpoints are saved before End, as a debugger closing its session
// does; the kernel then lets go of the driver.
int Session::EndSession() {
    int result = 0;
    // No press may reach a driver that is ending.
    if (watchdog_) watchdog_->Cancel();
    if (initialised_) {
        DeleteOwnBreakpoints();
        result = SaveBreakpoints();
        table_->End();
        kernel_.PostEvent(kEventShutdown);
        ShutDownGuiModule();
    }
    kernel_.Target().SetDriver(nullptr);
    vkernel::RunControl::Instance().SetDriver(nullptr);
    for (int slot : kernel_.MissingSlotCalls())
        err_ << "vireo-run: the driver called kernel slot " << slot << ", which this kernel lacks" << std::endl;
    return result;
}

void Session::DeleteOwnBreakpoints() {
    vkernel::UserBreakpoints& breakpoints = vkernel::UserBreakpoints::Instance();
    const std::vector<DkHandle> live = breakpoints.Breakpoints();
    for (DkHandle bp : ownBreakpoints_) {
        // The user may have deleted it in the Breakpoints window.
        if (std::find(live.begin(), live.end(), bp) == live.end()) continue;
        const std::string where = breakpoints.LocationText(bp);
        if (!breakpoints.Delete(bp) && !o_.storageFile.empty())
            err_ << "vireo-run: warning: the breakpoint at '" << where
                 << "' could not be removed; the storage keeps it" << std::endl;
    }
    ownBreakpoints_.clear();
}

// The profiling log is written at kernel event 11; the driver warns in the
// debug log when it could not write it.
int Session::ProfilingLogWritten(uint64_t logLinesBefore) {
    if (!profiling_.Asked()) return 0;
    // The kernel keeps only the latest lines: a long session's would be
    // counted from a window that has moved on.
    for (const vkernel::LogLine& line : kernel_.LogLinesSince(logLinesBefore)) {
        const std::string& text = line.text;
        if (line.severity == 2 && text.find("function profiling log file: ") != std::string::npos &&
            text.size() >= profiling_.file.size() &&
            text.compare(text.size() - profiling_.file.size(), std::string::npos, profiling_.file) == 0)
            return Fail(profiling_.Named() + ": the profiling log could not be written");
    }
    return 0;
}

// A function whose return found no breakpoint stops being counted: the log
// then shows too few calls, which the driver says in the debug log.
constexpr const char* kLostCalls = "Function profiling no longer counts the calls of ";

void Session::WatchForLostCalls(const std::string& line) {
    if (line.rfind(kLostCalls, 0) != 0) return;
    std::lock_guard<std::mutex> lock(lostMutex_);
    lostCalls_.push_back(line);
}

int Session::ProfiledCallsLost() {
    if (!profiling_.Asked()) return 0;
    const std::string lost = kLostCalls;
    std::string names, why;
    std::lock_guard<std::mutex> lock(lostMutex_);
    for (const std::string& line : lostCalls_) {
        const size_t colon = line.find(": ", lost.size());
        if (colon == std::string::npos) continue;
        names += (names.empty() ? "" : ", ") + line.substr(lost.size(), colon - lost.size());
        if (why.empty()) why = line.substr(colon + 2);
    }
    if (names.empty()) return 0;
    if (!why.empty() && why.back() == '.') why.pop_back();
    return Fail(profiling_.Named() + ": the calls of " + names +
                " stopped being counted during the run, and the log shows too few: " + why);
}

int Session::SaveBreakpoints() {
    // A session that failed before the load would save an empty list over
    // the stored one: without a storage the save changes nothing.
    if (!breakpointsLoaded_) IfPersistentStorage::RemoveStorages();
    kernel_.PostEvent(kEventRebuildWindows);
    // A session never started has nothing to save, and no profile: the
    // driver arms its log with the option before it refuses a later one.
    if (!started_) return 0;
    const uint64_t logged = kernel_.LogLineCount();
    kernel_.PostEvent(kEventSaveBreakpoints);
    int profiling = ProfilingLogWritten(logged);
    if (!profiling) profiling = ProfiledCallsLost();
    if (o_.storageFile.empty()) return profiling;
    const std::string error = IfPersistentStorage::FileError();
    const int saved = error.empty() ? 0 : Fail("--storage: the breakpoints were not saved: " + error);
    return profiling ? profiling : saved;
}

// Nobody sits at a screen: the boxes the driver raised go to the error
// stream, answered with their default.
void Session::ShowMessageBoxes() {
    for (const W32MessageBoxRecord& box : W32TakeMessageBoxes())
        err_ << "vireo-run: message: " << DkVisibleText(box.text, true) << std::endl;
}

}  // namespace

std::string DefaultDriverPath() { return VIREO_DEFAULT_DRIVER; }

SessionResult RunSession(const RunOptions& options, std::ostream& out, std::ostream& err) {
    return Session(options, out, err).Run();
}

// Only as far as Init: the table's version and the module's description.
int PrintDriverInfo(const std::string& driverPath, std::ostream& out, std::ostream& err) {
    DriverLibrary driver;
    if (!driver.Open(driverPath.empty() ? DefaultDriverPath() : driverPath)) {
        err << "vireo-run: " << driver.Error() << std::endl;
        return 1;
    }
    auto& kernel = vkernel::SubstituteKernel::Instance();
    kernel.Reset();
    DebugLogEcho echo(kernel, err);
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
