// The Silicon Labs target against the simulated device: connection by
// serial port or USB, run control with the user's Stop from another
// thread, reset, the PC and the hardware breakpoints.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/dbu_error.h"
#include "driver/core/dbu_messages.h"
#include "driver/core/td_processor_options.h"
#include "driver/core/td_sidebug.h"
#include "driver/entry/td_layer_wiring.h"
#include "driver/target/td_adapter_options.h"
#include "driver/target/td_silabs_emu.h"
#include "driver/target/tdu_upper_layers.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_zones.h"
#include "platform/adapter/sidebug_ordinals.h"
#include "platform/adapter/sidebug_sim.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/breakpoints/scripted_stops.h"
#include "tests/common/process_reset_device.h"
#include "tests/driver/sim_target.h"

namespace {

// Compared with all that Connect writes to stderr, so the line breaks and the closing sentence
// count as well.
const char kConnectFailed[] =
    "Fatal error: Failed to initialize connection.\nCheck hardware and cable connections. \n\nSession aborted!\n";

std::vector<sisim::CallRecord> CallsOf(int ordinal) {
    std::vector<sisim::CallRecord> out;
    for (const auto& c : sisim::CallLog())
        if (c.ordinal == ordinal) out.push_back(c);
    return out;
}

// Counts the calls since the last ClearCallLog. StartOnLoop clears the log at its end, so
// connecting and starting are not included.
int Calls(int ordinal) { return static_cast<int>(CallsOf(ordinal).size()); }

// A request to break when the instruction at this address in zone 3, the code zone, is fetched.
// Set and clear are matched by such requests, so a test builds the same one again to remove a
// breakpoint.
TduBreakRequest Fetch(uint64_t address) {
    TduBreakRequest r;
    r.location = DkLocation(3, address);
    r.access = TduBreakRequest::kFetch;
    return r;
}

// Reads the device directly and not through the driver. The tests mostly use it for 0xE0, the
// accumulator of the 8051, which the loop of StartOnLoop increases by one in each pass.
uint8_t Sfr(uint8_t address) {
    uint8_t b = 0;
    sisim::ReadMemory(sisim::Space::Sfr, address, &b, 1);
    return b;
}

using simtarget::PacedSilabsEmu;

// Holds a driver with its scripted breakpoints on a simulated device whose clock is in the hands
// of the test: hooks in onPoll advance it, so a run goes exactly as far as a test lets it. Tests
// of the connection create their own TdSilabsEmu, the others begin with StartOnLoop.
class SilabsTarget : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ResetDeviceProcess(ProcessReset().WithZones(), sisim::WorldConfig(), DeviceClock::kAdvancedByTest));
    }
    void TearDown() override {
        // The scripted stops hold pointers to the driver and to its hardware manager, so they go
        // first.
        stops.reset();
        emu.reset();
        // The pending Stop belongs to the class and not to one driver, so it would outlive this
        // test and halt the first run of the next one.
        EXPECT_FALSE(TdSilabsEmu::StopPending()) << "a test left a Stop behind";
        SettleDeviceProcess();
    }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }

    // A started driver on the device, with a loop at 0: INC A; SJMP 0.
    void StartOnLoop() {
        emu.reset(new PacedSilabsEmu);
        ASSERT_TRUE(simtarget::ConnectAndStart(*emu));
        stops.reset(new ScriptedStops(emu.get(), &emu->HardwareManager()));
        // 0x04 is INC A. 0x80 0xFD is SJMP with the offset -3, counted from the address after it:
        // 3 - 3 = 0. The accumulator thus counts the passes, and address 1 is the only other place
        // where an instruction begins.
        const uint8_t loop[] = {0x04, 0x80, 0xFD};
        ASSERT_TRUE(sisim::WriteMemory(sisim::Space::Code, 0, loop, sizeof loop));
        // Lets the tests count calls from the started driver on.
        sisim::ClearCallLog();
    }

    std::unique_ptr<PacedSilabsEmu> emu;
    std::unique_ptr<ScriptedStops> stops;
};

// --- connection

struct ConnectCase {
    const char* what;
    // Applied to settings that were just put back to their defaults, so a case names only what
    // differs.
    std::function<void(TdAdapterSettings&)> options;
    std::function<void()> world;
    // True selects the adapter with this serial and presses Select; false presses Cancel and
    // leaves the serial unused.
    std::vector<std::pair<bool, std::string>> dialogAnswers;
    bool connects;
    int ordinal;                  // the connect call
    std::vector<long long> args;  // its arguments
    std::string text;             // the serial text it passed (USB)
    // A dialog without a scripted answer counts too: the case with no adapter expects one run
    // although it scripts nothing.
    int dialogRuns;
    std::string adapter;  // the adapter the library connected (USB)
};

// Each row sets the options and the simulated world, connects once and checks the call that
// reached the library, its arguments, the dialog, the messages and the resulting state. Failing
// rows name their connect call as well, because the attempt is made and refused by the library.
TEST_F(SilabsTarget, ConnectionMatrix) {
    const auto none = [] {};
    const auto serial = [](TdAdapterSettings&) {};
    const auto usb = [](TdAdapterSettings& s) { s.useUsb = true; };
    const ConnectCase cases[] = {
        {"serial, defaults", serial, none, {}, true, SIDEBUG_ORD_CONNECT_SERIAL, {1, 1, 0, 0}, "", 0, ""},
        {"serial, port 3, two-wire, 9600 baud",
         [](TdAdapterSettings& s) {
             // Port, wire mode and baud rate arrive as arguments 0, 2 and 3 of the call, here {3,
             // 1, 1, 9600}. Baud rate 0 is what the defaults pass.
             s.serialPort = 3;
             s.twoWire = 1;
             s.baudRate = 9600;
         },
         [] { sisim::SetSerialPorts({{3, true}}); }, {}, true, SIDEBUG_ORD_CONNECT_SERIAL, {3, 1, 1, 9600}, "", 0,
         ""},
        {"serial, no such port", [](TdAdapterSettings& s) { s.serialPort = 2; }, none, {}, false,
         SIDEBUG_ORD_CONNECT_SERIAL, {2, 1, 0, 0}, "", 0, ""},
        {"serial, nothing on the port", serial, [] { sisim::SetSerialPorts({{1, false}}); }, {}, false,
         SIDEBUG_ORD_CONNECT_SERIAL, {1, 1, 0, 0}, "", 0, ""},
        {"serial, single device in a chain", serial, [] { sisim::SetDeviceChain({1, 0, 8, 0}); }, {}, false,
         SIDEBUG_ORD_CONNECT_SERIAL, {1, 1, 0, 0}, "", 0, ""},
        {"serial chain",
         [](TdAdapterSettings& s) {
             // The four chain settings become the last four arguments in this order: devices
             // before and after, then registers before and after, here 1, 2, 8, 16. The USB chain
             // call ends in the same way.
             s.multipleDevices = true;
             s.devicesBefore = 1;
             s.devicesAfter = 2;
             s.registersBefore = 8;
             s.registersAfter = 16;
         },
         [] { sisim::SetDeviceChain({1, 2, 8, 16}); }, {}, true, SIDEBUG_ORD_CONNECT_SERIAL_CHAIN, {1, 1, 1, 2, 8, 16},
         "", 0, ""},
        {"serial chain that does not match",
         [](TdAdapterSettings& s) {
             // The settings promise one device in front of the target while the simulated chain
             // has two, so the call is made with the settings and refused.
             s.multipleDevices = true;
             s.devicesBefore = 1;
         },
         [] { sisim::SetDeviceChain({2, 0, 0, 0}); }, {}, false, SIDEBUG_ORD_CONNECT_SERIAL_CHAIN, {1, 1, 1, 0, 0, 0},
         "", 0, ""},
        {"usb, one adapter: no dialog, the empty text selects it", usb, none, {}, true, SIDEBUG_ORD_CONNECT_USB,
         {1, 0, 0, 0}, "", 0, "SIM00001"},
        {"usb, two-wire and power",
         [](TdAdapterSettings& s) {
             s.useUsb = true;
             s.twoWire = 1;
             s.powerTarget = true;
         },
         none, {}, true, SIDEBUG_ORD_CONNECT_USB, {1, 1, 1, 0}, "", 0, "SIM00001"},
        {"usb, no adapter: the dialog can only be cancelled", usb, [] { sisim::SetUsbAdapters({}); }, {}, false,
         SIDEBUG_ORD_CONNECT_USB, {1, 0, 0, 0}, "", 1, ""},
        {"usb, two adapters: the user chooses", usb, [] { sisim::SetUsbAdapters({"SIM00001", "SIM00002"}); },
         {{true, "SIM00002"}}, true, SIDEBUG_ORD_CONNECT_USB, {1, 0, 0, 0}, "SIM00002", 1, "SIM00002"},
        {"usb, two adapters: the user cancels", usb, [] { sisim::SetUsbAdapters({"SIM00001", "SIM00002"}); },
         {{false, "SIM00002"}}, false, SIDEBUG_ORD_CONNECT_USB, {1, 0, 0, 0}, "", 1, ""},
        {"usb, the adapter count fails: no dialog", usb,
         [] {
             sisim::SetUsbAdapters({"SIM00001", "SIM00002"});
             // Without a count the driver does not ask the user and passes the empty text. That
             // text selects an adapter when there is just one; with two of them the connection
             // fails.
             sisim::FailNext(SIDEBUG_ORD_USB_ADAPTER_COUNT, 1);
         },
         {{true, "SIM00002"}}, false, SIDEBUG_ORD_CONNECT_USB, {1, 0, 0, 0}, "", 0, ""},
        {"usb chain",
         [](TdAdapterSettings& s) {
             s.useUsb = true;
             s.powerTarget = true;
             s.multipleDevices = true;
             s.devicesAfter = 1;
             s.registersAfter = 4;
         },
         [] { sisim::SetDeviceChain({0, 1, 0, 4}); }, {}, true, SIDEBUG_ORD_CONNECT_USB_CHAIN, {1, 1, 1, 0, 1, 0, 4},
         "", 0, "SIM00001"},
    };
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.what);
        sisim::ResetWorld();
        k().Reset();
        ASSERT_EQ(DkAttachKernel(k().Table()), 0);
        TdAdapter() = TdAdapterSettings();
        // The case whose adapter count fails never opens the dialog and leaves its scripted answer
        // behind. It must not serve a later case.
        IfResetScriptedDialogs();
        c.options(TdAdapter());
        c.world();
        // The user picks the adapter by its serial and presses Select, or Cancel.
        for (const auto& a : c.dialogAnswers)
            IfScriptDialog(28166, a.first ? std::vector<IfDialogAction>{IfDialogAction::SelectText(56066, a.second),
                                                                        IfDialogAction::Click(56064)}
                                          : std::vector<IfDialogAction>{IfDialogAction::Click(56067)});

        TdSilabsEmu driver;
        // Capturing starts before Connect and ends after the catch, so the message is collected
        // whether or not the call throws.
        testing::internal::CaptureStderr();
        bool threw = false;
        // A connection that fails is not reported by a false result: Connect returns true or
        // throws a fatal error. The flag is therefore the counterpart of c.connects.
        try {
            EXPECT_TRUE(driver.Connect());
        } catch (const DbuErrorException& e) {
            threw = true;
            EXPECT_EQ(e.Code(), DbuErrorException::kFatal);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(threw, !c.connects);
        EXPECT_EQ(driver.Connected(), c.connects);
        EXPECT_EQ(err, c.connects ? "" : kConnectFailed);
        EXPECT_EQ(IfScriptedDialogRuns(28166), c.dialogRuns);
        const auto connects = CallsOf(c.ordinal);
        // Exactly one call, also when it fails: the driver does not try again. After a cancelled
        // dialog the call is still made, with the empty text.
        ASSERT_EQ(connects.size(), 1u);
        EXPECT_EQ(connects[0].args, c.args);
        EXPECT_EQ(connects[0].text, c.text);
        const std::vector<vkernel::LogLine> versions = {{1, "Firmware version : 2A"},
                                                        {1, "DLL version : SiDebug simulator 1.0"}};
        // The versions are logged after a successful connection and not otherwise. The kernel was
        // reset for this case, so the comparison covers the whole log.
        EXPECT_EQ(k().LogLines(), c.connects ? versions : std::vector<vkernel::LogLine>{});
        if (c.connects && TdAdapter().useUsb) {
            EXPECT_EQ(sisim::GetConnection().adapterSerial, c.adapter);
        }
    }
}

TEST_F(SilabsTarget, ConnectsOnceAndDisconnectsTheLinkItMade) {
    struct Case {
        bool usb;
        std::vector<int> atEnd;  // ordinals called by the destructor
        // Arguments of the last call, the disconnect: the serial one names the port that was
        // opened, the USB one takes none.
        std::vector<long long> disconnectArgs;
    } cases[] = {{false, {SIDEBUG_ORD_IS_CONNECTED, SIDEBUG_ORD_DISCONNECT_SERIAL}, {5}},
                 {true, {SIDEBUG_ORD_IS_CONNECTED, SIDEBUG_ORD_DISCONNECT_USB}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usb ? "usb" : "serial");
        sisim::ResetWorld();
        sisim::SetSerialPorts({{5, true}});
        TdAdapter() = TdAdapterSettings();
        TdAdapter().useUsb = c.usb;
        TdAdapter().serialPort = 5;
        auto driver = std::make_unique<TdSilabsEmu>();
        ASSERT_TRUE(driver->Connect());
        // A later option must not change what is disconnected.
        TdAdapter().useUsb = !c.usb;
        sisim::ClearCallLog();
        EXPECT_TRUE(driver->Connect());
        EXPECT_TRUE(sisim::CallLog().empty()) << "connected already";
        driver.reset();
        std::vector<int> ordinals;
        for (const auto& call : sisim::CallLog()) ordinals.push_back(call.ordinal);
        EXPECT_EQ(ordinals, c.atEnd);
        // The destructor asks first whether the link still stands and then disconnects, so the
        // last entry of the log is the disconnect.
        EXPECT_EQ(sisim::CallLog().back().args, c.disconnectArgs);
        EXPECT_EQ(sisim::GetConnection().link, sisim::Link::None);
    }
    sisim::ClearCallLog();
    { TdSilabsEmu never; }
    EXPECT_TRUE(sisim::CallLog().empty()) << "a driver that never connected leaves the library alone";
}

TEST_F(SilabsTarget, NotConnectedTargetIsNotRunning) {
    TdSilabsEmu driver;
    sisim::ClearCallLog();
    // The answer comes without a call to the library, as the empty log below shows. Asking about
    // the run state makes no sense without a link.
    EXPECT_FALSE(driver.IsRunning());
    EXPECT_TRUE(sisim::CallLog().empty());
}

// --- run control

TEST_F(SilabsTarget, StopFromAnotherThreadDuringGoHaltsTheTarget) {
    StartOnLoop();
    // The hook runs inside Go. Joining the thread there makes the result repeatable: the Stop is
    // pending before this poll returns, so Go must notice it in the same round and one poll is
    // enough.
    emu->onPoll = [&] {
        sisim::Advance(50);
        std::thread user([&] { EXPECT_EQ(emu->Stop(), 0); });
        user.join();
    };
    // Starts at -1 so that the 0 checked below can only have been written by Go.
    int hits = -1;
    EXPECT_EQ(emu->Go(&hits), 0) << "a user stop is no failure";
    EXPECT_EQ(hits, 0);
    EXPECT_EQ(emu->polls, 1);
    EXPECT_EQ(Calls(SIDEBUG_ORD_HALT), 1) << "halted";
    EXPECT_FALSE(sisim::Running());
    EXPECT_FALSE(TdSilabsEmu::StopPending());
    EXPECT_GT(sisim::GetCounters().instructions, 0u);
}

// A Stop that comes before the run is kept and not dropped at the start of Go. The target is
// started once and halted before the first poll hook could advance the clock, so no instruction is
// executed, and the Stop is used up afterwards.
TEST_F(SilabsTarget, StopBeforeGoHaltsTheRunAtItsFirstPoll) {
    StartOnLoop();
    std::thread user([&] { EXPECT_EQ(emu->Stop(), 0); });
    user.join();
    EXPECT_TRUE(TdSilabsEmu::StopPending());
    int hits = -1;
    EXPECT_EQ(emu->Go(&hits), 0);
    EXPECT_EQ(hits, 0);
    EXPECT_EQ(emu->polls, 0);
    EXPECT_EQ(Calls(SIDEBUG_ORD_RUN), 1);
    EXPECT_EQ(Calls(SIDEBUG_ORD_HALT), 1);
    EXPECT_EQ(sisim::GetCounters().instructions, 0u) << "the target never ran";
    EXPECT_FALSE(TdSilabsEmu::StopPending());
}

TEST_F(SilabsTarget, StopDuringStepEndsTheWaitWithoutAHalt) {
    StartOnLoop();
    // The hook only records what it sees; the checks follow once Step has returned.
    bool steppingSeen = false;
    int16_t setBreakWhileStepping = 0, writeWhileStepping = 0;
    uint8_t writeStatus = 0;
    emu->onPoll = [&] {
        steppingSeen = emu->Stepping();
        // While a step is under way, breakpoints and memory writes are refused with -1. The
        // refused breakpoint must leave no record behind, which the check for an empty list
        // confirms.
        setBreakWhileStepping = emu->SetBreak(Fetch(0x10), 1);
        const uint8_t b = 0x55;
        writeWhileStepping = emu->DoWriteMemory(DkLocation(1, 0x100), 1, &b, &writeStatus);
        std::thread user([&] { emu->Stop(); });
        user.join();
    };
    int hits = -1;
    // The step has not finished, so its PC cannot be read: the step fails.
    EXPECT_EQ(emu->Step(&hits), -1);
    EXPECT_TRUE(steppingSeen);
    EXPECT_EQ(setBreakWhileStepping, -1);
    EXPECT_EQ(writeWhileStepping, -1);
    EXPECT_EQ(writeStatus, 1);
    EXPECT_TRUE(TduEmulatorBreakpointList::IsEmpty());
    EXPECT_EQ(Calls(SIDEBUG_ORD_HALT), 0) << "a step is not halted";
    // The hook never advanced the clock, so the single instruction is still outstanding on the
    // device although Step has returned. The Advance(1) further down lets it finish, and then
    // SetBreak succeeds.
    EXPECT_TRUE(sisim::Running());
    EXPECT_FALSE(emu->Stepping());
    EXPECT_FALSE(TdSilabsEmu::StopPending());
    sisim::Advance(1);
    EXPECT_EQ(emu->SetBreak(Fetch(0x10), 1), 0) << "after the step breakpoints are served again";
}

TEST_F(SilabsTarget, StepExecutesOneInstruction) {
    StartOnLoop();
    int hits = -1;
    EXPECT_EQ(emu->Step(&hits), 0);
    EXPECT_EQ(hits, 0);
    // INC A is one byte long, so the PC moves from 0 to 1 and the jump behind it has not been
    // executed.
    EXPECT_EQ(sisim::Pc(), 1);
    EXPECT_EQ(Sfr(0xE0), 1) << "INC A";
    EXPECT_EQ(emu->GetExecCount(), 1u);
}

TEST_F(SilabsTarget, GoRunsToAHardwareBreakpoint) {
    StartOnLoop();
    ASSERT_EQ(stops->Arm(0x01), 0);
    int hits = -1;
    // The result tells the kinds of stop apart: 2 for a breakpoint, 0 for a Stop by the user, -1
    // for a failure. The run ends in front of the jump at address 1, after INC A.
    EXPECT_EQ(emu->Go(&hits), 2);
    EXPECT_EQ(hits, 0);
    EXPECT_EQ(sisim::Pc(), 1);
    ASSERT_EQ(stops->Hits().size(), 1u);
    EXPECT_EQ(stops->Hits()[0].location.GetAddress(), 1u);
}

TEST_F(SilabsTarget, RunThatStartsOnABreakpointLeavesItAndComesBack) {
    StartOnLoop();
    ASSERT_EQ(sisim::Pc(), 0);
    // The breakpoint lies on the instruction the PC points to. The run must get past it instead of
    // stopping at once, then go round the loop and stop on it again, which leaves 1 in the
    // accumulator.
    ASSERT_EQ(stops->Arm(0x00), 0);
    int hits = -1;
    EXPECT_EQ(emu->Go(&hits), 2);
    EXPECT_EQ(sisim::Pc(), 0);
    EXPECT_EQ(Sfr(0xE0), 1) << "one pass of the loop";
    // A breakpoint that says go on runs the loop again without the host.
    stops->Script({0});
    EXPECT_EQ(emu->Go(&hits), 2);
    EXPECT_EQ(Sfr(0xE0), 3);
    EXPECT_EQ(Calls(SIDEBUG_ORD_RUN), 3);
}

TEST_F(SilabsTarget, FailingRunStatePollEndsTheWait) {
    StartOnLoop();
    // Should the wait go on, a Stop ends it after a while.
    emu->onPoll = [&] {
        if (emu->polls > 100) emu->Stop();
    };
    // ForceResult holds for each poll until ClearFaults, unlike FailNext, which is used up after
    // the given number of calls. Since polls stays at 0, the safety net in the hook was not
    // needed.
    sisim::ForceResult(SIDEBUG_ORD_GET_RUN_STATE, -1);
    int hits = -1;
    // The target still runs, so the next run cannot start: the run fails
    // instead of polling for ever.
    EXPECT_EQ(emu->Go(&hits), -1);
    EXPECT_EQ(emu->polls, 0);
    sisim::ClearFaults();
    sisim::FailNext(SIDEBUG_ORD_RUN, 1);
    EXPECT_EQ(emu->Go(&hits), -1) << "the run refused";
}

// A poll that fails mid-run leaves the run state unknown: Go halts the
// target before it fails, so that later calls find it stopped.
TEST_F(SilabsTarget, AFailedPollHaltsTheTargetBeforeGoFails) {
    StartOnLoop();
    emu->onPoll = [&] {
        sisim::Advance(50);
        // The run starts normally and its state is lost in the middle: the hook lets the target
        // work for a while and then makes the next query fail.
        sisim::FailNext(SIDEBUG_ORD_GET_RUN_STATE, 1);
    };
    int hits = -1;
    EXPECT_EQ(emu->Go(&hits), -1);
    EXPECT_EQ(Calls(SIDEBUG_ORD_HALT), 1);
    EXPECT_FALSE(sisim::Running());
    EXPECT_FALSE(emu->IsRunning()) << "nothing answers busy behind the failure";
    // Replaces the hook that makes queries fail. The large step gives the target time to reach the
    // breakpoint at address 1.
    emu->onPoll = [] { sisim::Advance(100000); };
    ASSERT_EQ(stops->Arm(0x01), 0);
    EXPECT_EQ(emu->Go(&hits), 2) << "the next run works";
}

// A Stop whose halt does not take is no stop: Go fails, and a Reset still
// reaches the running target.
TEST_F(SilabsTarget, AHaltThatFailsIsNotReportedAsAStop) {
    StartOnLoop();
    emu->onPoll = [&] {
        sisim::Advance(50);
        // The last argument is the answer of the failing call. A refused halt is reported as 0,
        // whereas other calls of the library report a failure as -1.
        sisim::FailNext(SIDEBUG_ORD_HALT, 1, 0);
        std::thread user([&] { EXPECT_EQ(emu->Stop(), 0); });
        user.join();
    };
    int hits = -1;
    EXPECT_EQ(emu->Go(&hits), -1);
    // The target really is still running, so a result of 0 would claim a stop that never took
    // place. The Stop itself is used up, and Reset can halt the target because just one halt was
    // made to fail.
    EXPECT_TRUE(sisim::Running());
    EXPECT_FALSE(TdSilabsEmu::StopPending());
    EXPECT_EQ(emu->Reset(), 0);
    EXPECT_FALSE(sisim::Running());
}

// A byte that cannot be written back before a run: the run does not
// start, the user is told where, the cache forgets its copy (reads show the
// target's byte) and the byte is never written behind the user's back.
TEST_F(SilabsTarget, AWriteBackThatFailsStopsTheRunAndKeepsTheTargetsByte) {
    StartOnLoop();
    // With the cache on, the WriteMemory below succeeds without reaching the device. The chip
    // holds 0x11 and the cache 0x77 until Go writes back what has changed.
    emu->XdataCache().SetEnabled(true);
    const uint8_t targets = 0x11, users = 0x77;
    ASSERT_TRUE(sisim::WriteMemory(sisim::Space::Xdata, 0x1234, &targets, 1));
    uint8_t status = 0xFF;
    ASSERT_EQ(emu->WriteMemory(DkLocation(1, 0x1234), 1, &users, &status), 0);
    // In GUI mode the message goes to a box the test can take. The mode is set back right after
    // that, before an ASSERT could leave the test.
    IfUsingModeSetGUI();
    W32TakeMessageBoxes();
    sisim::FailNext(SIDEBUG_ORD_WRITE_XDATA, 1);
    int hits = -1;
    // The write-back takes place before the target is started, so the error ends Go with no run
    // call made.
    EXPECT_THROW(emu->Go(&hits), DbuErrorException);
    const auto boxes = W32TakeMessageBoxes();
    IfUsingModeSetCLI();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("XDATA"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("0x1234"), std::string::npos) << "the byte's address: " << boxes[0].text;
    EXPECT_EQ(Calls(SIDEBUG_ORD_RUN), 0) << "the run did not start";
    EXPECT_FALSE(emu->IsRunning());
    uint8_t back = 0;
    ASSERT_EQ(emu->ReadMemory(DkLocation(1, 0x1234), 1, &back, &status), 0);
    // The value 0x11 shows that the cache has dropped the user's byte and read the device again;
    // 0x77 would be a value the target does not have.
    EXPECT_EQ(back, targets);
    ASSERT_EQ(stops->Arm(0x01), 0);
    // Another Go would write back whatever is still marked as changed. The target's byte must
    // survive it.
    EXPECT_EQ(emu->Go(&hits), 2);
    uint8_t device = 0;
    ASSERT_TRUE(sisim::ReadMemory(sisim::Space::Xdata, 0x1234, &device, 1));
    EXPECT_EQ(device, targets) << "not written later";
}

// At kernel events 10 and 11 the device opens the IDE's "Debug" storage,
// beside what the breakpoints load and save there.
TEST_F(SilabsTarget, BreakpointLoadAndSaveOpenTheDebugStorage) {
    StartOnLoop();
    // The breakpoint records look up the same storage at these events. Without them each event
    // adds exactly one lookup, the device's own; TdWireLayers at the end connects them again for
    // the tests that follow.
    TduInstallBreakRecords(nullptr);  // only the device's own look
    for (int event : {10, 11}) {
        const int before = IfStorageLookups("Debug");
        emu->OnNotify(event);
        EXPECT_EQ(IfStorageLookups("Debug"), before + 1) << "event " << event;
    }
    TdWireLayers();
}

TEST_F(SilabsTarget, ResetArmsEveryBreakpointAgain) {
    StartOnLoop();
    // Two breakpoints, so that later one can fail to be armed while the other succeeds.
    ASSERT_EQ(emu->SetBreak(Fetch(0x10), 1), 0);
    ASSERT_EQ(emu->SetBreak(Fetch(0x20), 1), 0);
    sisim::ClearCallLog();
    EXPECT_EQ(emu->Reset(), 0);
    EXPECT_EQ(Calls(SIDEBUG_ORD_RESET), 1);
    EXPECT_EQ(sisim::ArmedBreakpoints(), (std::vector<uint32_t>{0x10, 0x20}));
    EXPECT_EQ(emu->GetExecCount(), 0u);

    // A re-arm the adapter refuses is logged, the user is told, the usage
    // listing shows it as not armed, and the reset goes on.
    sisim::FailNext(SIDEBUG_ORD_SET_CODE_BREAKPOINT, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(emu->Reset(), 0);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("0x10 could not be armed again after the reset"), std::string::npos) << shown;
    const auto log = k().LogLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), (vkernel::LogLine{1, "Failed to set hardware breakpoint when resetting the device"}));
    EXPECT_EQ(sisim::ArmedBreakpoints(), (std::vector<uint32_t>{0x20}));
    std::string usage;
    ASSERT_EQ(emu->ListBreakUsage(usage), 0);
    // The listing follows the order in which the breakpoints were set, with a line break between
    // entries and none after the last. The mark belongs to 0x10, which still has its record and
    // its unit.
    EXPECT_EQ(usage, "Hardware breakpoint (not armed)\r\nHardware breakpoint");
    // The next reset that arms it clears the mark.
    EXPECT_EQ(emu->Reset(), 0);
    ASSERT_EQ(emu->ListBreakUsage(usage), 0);
    EXPECT_EQ(usage, "Hardware breakpoint\r\nHardware breakpoint");
}

// The device no longer holds a breakpoint a reset could not arm again, so
// it would refuse to clear it: the delete must not depend on the device,
// and the unit must serve the next breakpoint.
TEST_F(SilabsTarget, ABreakpointTheResetCouldNotArmIsDeletedAndFreesItsUnit) {
    StartOnLoop();
    ASSERT_EQ(emu->SetBreak(Fetch(0x10), 1), 0);
    ASSERT_EQ(emu->SetBreak(Fetch(0x20), 1), 0);
    // Leaves 0x10 with a record in the driver but not armed on the device, while 0x20 is armed in
    // both.
    sisim::FailNext(SIDEBUG_ORD_SET_CODE_BREAKPOINT, 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(emu->Reset(), 0);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(sisim::ArmedBreakpoints(), (std::vector<uint32_t>{0x20}));

    sisim::ClearCallLog();
    EXPECT_EQ(emu->ClearBreak(Fetch(0x10), 1), 0);
    EXPECT_EQ(Calls(SIDEBUG_ORD_SET_CODE_BREAKPOINT), 0) << "nothing to clear on the device";
    std::string usage;
    ASSERT_EQ(emu->ListBreakUsage(usage), 0);
    EXPECT_EQ(usage, "Hardware breakpoint");
    // With 0x20 still set, three more breakpoints use up the four units. Had the deleted one kept
    // its unit, the last SetBreak would fail.
    for (uint64_t address : {0x30, 0x40, 0x50})
        EXPECT_EQ(emu->SetBreak(Fetch(address), 1), 0) << "all four units serve again: " << address;
    EXPECT_EQ(sisim::ArmedBreakpoints(), (std::vector<uint32_t>{0x20, 0x30, 0x40, 0x50}));

    // An armed breakpoint is still cleared on the device.
    sisim::ClearCallLog();
    EXPECT_EQ(emu->ClearBreak(Fetch(0x20), 1), 0);
    // Setting and clearing go through the same library function, so this call count covers the
    // clear as well.
    EXPECT_EQ(Calls(SIDEBUG_ORD_SET_CODE_BREAKPOINT), 1);
    EXPECT_EQ(sisim::ArmedBreakpoints(), (std::vector<uint32_t>{0x30, 0x40, 0x50}));
}

TEST_F(SilabsTarget, ResetHaltsARunningTargetFirst) {
    StartOnLoop();
    // Started through the library and not with Go, so the target runs while no wait is active.
    // IsRunning and Reset must find that out from the device.
    ASSERT_EQ(TdSiDebug::Instance().Run(), 0);
    ASSERT_TRUE(emu->IsRunning());
    EXPECT_EQ(emu->Reset(), 0);
    EXPECT_EQ(Calls(SIDEBUG_ORD_HALT), 1);
    EXPECT_EQ(Calls(SIDEBUG_ORD_RESET), 1);
    EXPECT_FALSE(sisim::Running());

    struct Case {
        const char* what;
        bool running;
        int ordinal;
        // What the refused call answers: 0 for a halt, -1 for a reset.
        long long result;
    } cases[] = {{"halt refused", true, SIDEBUG_ORD_HALT, 0}, {"reset refused", false, SIDEBUG_ORD_RESET, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.running) {
            ASSERT_EQ(TdSiDebug::Instance().Run(), 0);
        }
        sisim::ClearCallLog();
        sisim::FailNext(c.ordinal, 1, c.result);
        EXPECT_EQ(emu->Reset(), -1);
        if (c.running) {
            EXPECT_EQ(Calls(SIDEBUG_ORD_RESET), 0) << "no reset of a target that did not halt";
        }
        // The refused halt leaves the target running, but the next case needs it stopped, so that
        // the reset is the call that fails.
        TdSiDebug::Instance().Halt();
    }
}

// --- PC

TEST_F(SilabsTarget, PcInTheCodeZone) {
    StartOnLoop();
    DkLocation pc;
    ASSERT_EQ(emu->SetPc(DkLocation(3, 0x1234)), 0);
    EXPECT_EQ(sisim::Pc(), 0x1234);
    ASSERT_EQ(emu->GetPc(pc), 0);
    EXPECT_EQ(pc.GetZoneId(), 3);
    EXPECT_EQ(pc.GetAddress(), 0x1234u);
    // A failing library call gives -1, for reading as well as for writing the PC. A running target
    // is a different matter and answers 10, because its PC cannot be asked for at that moment.
    sisim::FailNext(SIDEBUG_ORD_READ_PC, 1);
    EXPECT_EQ(emu->GetPc(pc), -1);
    sisim::FailNext(SIDEBUG_ORD_WRITE_PC, 1);
    EXPECT_EQ(emu->SetPc(DkLocation(3, 0x10)), -1);
    ASSERT_EQ(TdSiDebug::Instance().Run(), 0);
    EXPECT_EQ(emu->GetPc(pc), 10) << "running";
    TdSiDebug::Instance().Halt();
}

TEST_F(SilabsTarget, SetPcInsideTheBankWindowChecksTheBank) {
    sisim::WorldConfig world;
    world.flashSize = 0x20000;
    TdProcessorConfig& p = TdProcessor();
    // The bank settings are in place before StartOnLoop creates and starts the driver. The window
    // is 0x8000 to 0xFFFF and SFR 0xB1 holds the selected bank.
    p.codeModel = kTdCodeBanked;
    p.banked = true;
    p.codeBankStart = 0x8000;
    p.codeBankEnd = 0xFFFF;
    p.codeBankReg = 0xB1;
    sisim::ResetWorld(world);
    sisim::SetAutoRun(false);
    StartOnLoop();
    const uint8_t bank1 = 1;
    // Puts the device into bank 1, which decides the cases below. In zone 3 the bits from 16 up
    // are the wanted bank: 0x18100 asks for bank 1 and sets the PC to 0x8100, while 0x28100 asks
    // for bank 2 and is refused.
    ASSERT_TRUE(sisim::WriteMemory(sisim::Space::Sfr, 0xB1, &bank1, 1));
    const char kOtherBank[] =
        "Warning: The 'Set Next Statement' functionality from one code bank to another code bank is not supported "
        "by this device\n";
    struct Case {
        int zone;
        uint64_t address;
        int16_t status;
        // The PC has 16 bits, so it takes the address without its bank: 0x28200 in zone 4 becomes
        // 0x8200, without a comparison with the bank register.
        int pc;  // -1: unchanged
        const char* warning;
    } cases[] = {
        {3, 0x18100, 0, 0x8100, ""},        // the bank the device runs in
        {3, 0x28100, -1, -1, kOtherBank},   // another bank
        {4, 0x28200, 0, 0x8200, ""},        // zone 4 is written as it is
        {1, 0x18300, -1, -1, "Warning: Unknown zone in DoSetExecLocation().\n"},
        {3, 0x0400, 0, 0x0400, ""},         // below the window: no test
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // Read again for each case, since the successful ones move the PC; a refused one must
        // leave it where the case before had put it.
        const uint16_t before = sisim::Pc();
        testing::internal::CaptureStderr();
        EXPECT_EQ(emu->SetPc(DkLocation(c.zone, c.address)), c.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
        EXPECT_EQ(sisim::Pc(), c.pc < 0 ? before : c.pc);
    }
}

// --- breakpoints

TEST_F(SilabsTarget, BreakpointsThroughTheHardwareManager) {
    StartOnLoop();
    std::string text;
    EXPECT_EQ(emu->ListBreakUsage(text), 0);
    EXPECT_EQ(text, "No breakpoints set.");
    for (uint64_t a : {0x10, 0x20, 0x30, 0x40}) EXPECT_EQ(emu->SetBreak(Fetch(a), 1), 0);
    // The units are taken by the four before it. The refusal leaves no entry in the listing, which
    // still shows four lines.
    EXPECT_EQ(emu->SetBreak(Fetch(0x50), 1), -1) << "four hardware breakpoints";
    TduBreakRequest read = Fetch(0x60);
    read.access = TduBreakRequest::kRead;
    EXPECT_EQ(emu->SetBreak(read, 1), -1);
    EXPECT_EQ(emu->ListBreakUsage(text), 0);
    EXPECT_EQ(text, "Hardware breakpoint\r\nHardware breakpoint\r\nHardware breakpoint\r\nHardware breakpoint");
    EXPECT_EQ(emu->ClearBreak(Fetch(0x20), 1), 0);
    // The first clear removed the record and freed the unit, so there is nothing left that the
    // same request could match.
    EXPECT_EQ(emu->ClearBreak(Fetch(0x20), 1), -1);
    EXPECT_EQ(sisim::ArmedBreakpoints(), (std::vector<uint32_t>{0x10, 0x30, 0x40}));
    EXPECT_TRUE(emu->AccessKindCovers(0, 0));
    EXPECT_FALSE(emu->AccessKindCovers(0, 1));
    int first = -1, last = -1;
    // The four units have the numbers 0 to 3. For -20 there is no such range, and the call fails.
    EXPECT_EQ(emu->GetResourceRange(first, last, -10), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(emu->GetResourceRange(first, last, -20), -1);
}

// The break records of a deleted driver would hold resource numbers and
// match halts in the next session.
TEST_F(SilabsTarget, ADeletedDriverTakesItsBreakRecordsAlong) {
    StartOnLoop();
    ASSERT_EQ(emu->SetBreak(Fetch(0x10), 1), 0);
    ASSERT_EQ(emu->SetBreak(Fetch(0x20), 1), 0);
    stops.reset();
    emu.reset();
    // The list of records is shared by all drivers and does not vanish with one of them, so the
    // destructor has to take its own entries out.
    EXPECT_TRUE(TduEmulatorBreakpointList::IsEmpty());
    StartOnLoop();
    std::string usage;
    EXPECT_EQ(emu->ListBreakUsage(usage), 0);
    EXPECT_EQ(usage, "No breakpoints set.");
    // The first unit is free again: the new driver starts with none of the units taken by the old
    // one.
    EXPECT_EQ(emu->HardwareManager().FindFreeResource(-10, -10), 0);
}

TEST_F(SilabsTarget, SecondStartKeepsOneHardwareResource) {
    StartOnLoop();
    // StartOnLoop has already started the driver once. Another start must find the resource in
    // place; adding a second one would count the same units of the device twice.
    ASSERT_EQ(emu->OnStart(), 0);
    EXPECT_EQ(emu->HardwareManager().Resources().size(), 1u);
    EXPECT_EQ(emu->SetBreak(Fetch(0x10), 1), 0);
}

}  // namespace
