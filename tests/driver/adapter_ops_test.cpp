// The driver's operations over the adapter library: the library is found by
// its Windows name, each operation passes the arguments the library expects,
// and a missing library or ordinal fails the operation.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/td_sidebug.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_kernel.h"
#include "platform/adapter/sidebug.h"
#include "platform/adapter/sidebug_ordinals.h"
#include "platform/adapter/sidebug_sim.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/win32/win32.h"
#include "tests/common/process_reset_device.h"

namespace {

// Exercises TdSiDebug, the driver's wrapper that calls the adapter library by ordinal, against a
// simulated library living in the same process. The fixture resets the device process before each
// test. A test then calls the wrapper and judges it by its return values, by the records sisim
// keeps of every library call, or by the kernel's log lines. The call log is shared, so it has to
// be cleared just before the calls under check. Most tests use the shared instance; those on
// loading and first use build their own from a library name.
class AdapterOps : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ResetDeviceProcess()); }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
};

TEST_F(AdapterOps, WindowsNamesFindTheLinuxLibrary) {
    // Two spellings of one name, the second all upper case, so the lookup has to ignore case.
    for (const char* name : {"SiDebug.dll", "SIDEBUG.DLL"}) {
        HMODULE module = LoadLibraryA(name);
        ASSERT_NE(module, nullptr) << name << ": " << SystemErrorText(GetLastError());
        // The very library this test links: one simulated world.
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(SIDEBUG_ORD_RUN))),
                  reinterpret_cast<void*>(&SiDebugOrd5));
        // MAKEINTRESOURCEA turns the number into a pointer-sized value, so the lookup goes by
        // ordinal and not by a name string.
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(4)), nullptr) << "an ordinal the library lacks";
        FreeLibrary(module);
    }
    EXPECT_EQ(LoadLibraryA("NoSuchAdapter.dll"), nullptr);
    // The code is read straight after the failed load, because a later system call may overwrite
    // the thread's last error.
    const DWORD error = GetLastError();
    EXPECT_NE(error, 0u);
    EXPECT_FALSE(SystemErrorText(error).empty());
}

// One row of the table: a call on the wrapper and the single library call it must cause.
struct OpCase {
    const char* what;
    // Lambdas that use the buffer or the chain hold them by reference, so a row may only run while
    // the test's locals are alive.
    std::function<void(TdSiDebug&)> call;
    int ordinal;
    // One wide signed type holds every kind of argument, from a bank of -1 to a baud rate of
    // 115200.
    std::vector<long long> args;  // pointers as 1 (given) or 0
    // The string argument as the library received it; empty for operations that pass none.
    std::string text;
};

TEST_F(AdapterOps, EachOperationPassesItsArgumentsInOrder) {
    TdSiDebug& lib = TdSiDebug::Instance();
    // Eight bytes is the longest length any row passes, so no read or write runs past the end.
    uint8_t buffer[8] = {};
    // Four different values, so two swapped chain fields would show up in the logged arguments.
    const TdDeviceChain chain{1, 2, 3, 4};
    // The expected lists also pin arguments the caller does not give. For DownloadHex, true and
    // bank 1 give {1, 0, 1, 0, 1, 0, 1}, while false and bank -1 give {1, 0, 0, 0, -1, 0, 1}: the
    // flag lands third, the bank fifth, and the rest stay fixed. WriteCode likewise gains a
    // closing 1 and WriteZone11 a closing 0.
    const OpCase cases[] = {
        {"connect serial", [](TdSiDebug& l) { l.ConnectSerial(3, true, 115200); },
         SIDEBUG_ORD_CONNECT_SERIAL, {3, 1, 1, 115200}, ""},
        {"connect serial chain", [&](TdSiDebug& l) { l.ConnectSerialChain(2, chain); },
         SIDEBUG_ORD_CONNECT_SERIAL_CHAIN, {2, 1, 1, 2, 3, 4}, ""},
        {"connect usb", [](TdSiDebug& l) { l.ConnectUsb("SIM9", false, true); },
         SIDEBUG_ORD_CONNECT_USB, {1, 0, 1, 0}, "SIM9"},
        {"connect usb chain", [&](TdSiDebug& l) { l.ConnectUsbChain("SIM9", true, chain); },
         SIDEBUG_ORD_CONNECT_USB_CHAIN, {1, 1, 1, 1, 2, 3, 4}, "SIM9"},
        {"is connected", [](TdSiDebug& l) { l.IsConnected(); }, SIDEBUG_ORD_IS_CONNECTED, {}, ""},
        {"disconnect serial", [](TdSiDebug& l) { l.DisconnectSerial(5); }, SIDEBUG_ORD_DISCONNECT_SERIAL, {5}, ""},
        {"disconnect usb", [](TdSiDebug& l) { l.DisconnectUsb(); }, SIDEBUG_ORD_DISCONNECT_USB, {}, ""},
        {"adapter count", [](TdSiDebug& l) { int32_t n; l.UsbAdapterCount(n); },
         SIDEBUG_ORD_USB_ADAPTER_COUNT, {1}, ""},
        {"adapter serial", [](TdSiDebug& l) { l.UsbAdapterSerial(7); }, SIDEBUG_ORD_USB_ADAPTER_SERIAL, {7, 1}, ""},
        {"firmware", [](TdSiDebug& l) { l.FirmwareVersion(); }, SIDEBUG_ORD_FIRMWARE_VERSION, {}, ""},
        {"library version", [](TdSiDebug& l) { l.LibraryVersion(); }, SIDEBUG_ORD_LIBRARY_VERSION, {}, ""},
        {"run", [](TdSiDebug& l) { l.Run(); }, SIDEBUG_ORD_RUN, {}, ""},
        {"step", [](TdSiDebug& l) { l.Step(); }, SIDEBUG_ORD_STEP, {}, ""},
        {"halt", [](TdSiDebug& l) { l.Halt(); }, SIDEBUG_ORD_HALT, {}, ""},
        {"run state", [](TdSiDebug& l) { int32_t s; l.RunState(s); }, SIDEBUG_ORD_GET_RUN_STATE, {1}, ""},
        {"reset", [](TdSiDebug& l) { l.Reset(); }, SIDEBUG_ORD_RESET, {}, ""},
        {"read pc", [](TdSiDebug& l) { uint16_t pc; l.ReadPc(pc); }, SIDEBUG_ORD_READ_PC, {1}, ""},
        {"write pc", [](TdSiDebug& l) { l.WritePc(0xBEEF); }, SIDEBUG_ORD_WRITE_PC, {0xBEEF}, ""},
        {"set breakpoint", [](TdSiDebug& l) { l.SetCodeBreakpoint(true, 0x12345); },
         SIDEBUG_ORD_SET_CODE_BREAKPOINT, {1, 0x12345}, ""},
        {"clear breakpoint", [](TdSiDebug& l) { l.SetCodeBreakpoint(false, 0x10); },
         SIDEBUG_ORD_SET_CODE_BREAKPOINT, {0, 0x10}, ""},
        {"read idata", [&](TdSiDebug& l) { l.ReadIdata(buffer, 0x10, 8); }, SIDEBUG_ORD_READ_IDATA, {1, 0x10, 8}, ""},
        {"write idata", [&](TdSiDebug& l) { l.WriteIdata(buffer, 0x11, 7); },
         SIDEBUG_ORD_WRITE_IDATA, {1, 0x11, 7}, ""},
        {"read xdata", [&](TdSiDebug& l) { l.ReadXdata(buffer, 0x1234, 8); },
         SIDEBUG_ORD_READ_XDATA, {1, 0x1234, 8}, ""},
        {"write xdata", [&](TdSiDebug& l) { l.WriteXdata(buffer, 0x1235, 2); },
         SIDEBUG_ORD_WRITE_XDATA, {1, 0x1235, 2}, ""},
        {"read sfr", [&](TdSiDebug& l) { l.ReadSfr(buffer, 0x81, 1); }, SIDEBUG_ORD_READ_SFR, {1, 0x81, 1}, ""},
        {"write sfr", [&](TdSiDebug& l) { l.WriteSfr(buffer, 0x82, 2); }, SIDEBUG_ORD_WRITE_SFR, {1, 0x82, 2}, ""},
        {"read code", [&](TdSiDebug& l) { l.ReadCode(buffer, 0x18000, 8); },
         SIDEBUG_ORD_READ_CODE, {1, 0x18000, 8}, ""},
        {"write code", [&](TdSiDebug& l) { l.WriteCode(buffer, 0x18001, 3); },
         SIDEBUG_ORD_WRITE_CODE, {1, 0x18001, 3, 1}, ""},
        {"read zone 11", [&](TdSiDebug& l) { l.ReadZone11(buffer, 0x3FF, 4); },
         SIDEBUG_ORD_READ_ZONE11, {1, 0x3FF, 4}, ""},
        {"write zone 11", [&](TdSiDebug& l) { l.WriteZone11(buffer, 0x3FE, 2); },
         SIDEBUG_ORD_WRITE_ZONE11, {1, 0x3FE, 2, 0}, ""},
        {"download", [](TdSiDebug& l) { l.DownloadHex("a_bank1.hex", true, 1); },
         SIDEBUG_ORD_DOWNLOAD_HEX, {1, 0, 1, 0, 1, 0, 1}, "a_bank1.hex"},
        {"download bank 0", [](TdSiDebug& l) { l.DownloadHex("a_bank0.hex", false, -1); },
         SIDEBUG_ORD_DOWNLOAD_HEX, {1, 0, 0, 0, -1, 0, 1}, "a_bank0.hex"},
    };
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, so the count below speaks of this call alone.
        sisim::ClearCallLog();
        c.call(lib);
        const auto log = sisim::CallLog();
        // Exactly one record shows that the wrapper makes no extra library call, and the fatal
        // check keeps log[0] from being read on an empty log.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].ordinal, c.ordinal);
        EXPECT_EQ(log[0].args, c.args);
        EXPECT_EQ(log[0].text, c.text);
    }
}

// The steps build on one simulated connection, which goes from none to USB, back to none, then to
// serial and to none again, so their order matters.
TEST_F(AdapterOps, ResultsComeBackAsTheLibraryGivesThem) {
    TdSiDebug& lib = TdSiDebug::Instance();
    // With two adapters the valid indexes are 0 and 1, which makes 2 the first one out of range.
    sisim::SetUsbAdapters({"SIM00001", "SIM00002"});
    int32_t count = 0;
    EXPECT_EQ(lib.UsbAdapterCount(count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(lib.UsbAdapterSerial(1), "SIM00002");
    EXPECT_EQ(lib.UsbAdapterSerial(2), "") << "no such adapter: the buffer stays empty";
    EXPECT_EQ(lib.FirmwareVersion(), sisim::kFirmwareVersion);
    EXPECT_EQ(lib.LibraryVersion(), sisim::kLibraryVersion);
    EXPECT_FALSE(lib.IsConnected());
    EXPECT_FALSE(lib.TargetRunning()) << "a failed run-state call is no running target";
    EXPECT_NE(lib.ConnectUsb("", false, false), 0) << "two adapters: the empty serial is ambiguous";
    ASSERT_EQ(lib.ConnectUsb("SIM00002", false, false), 0);
    EXPECT_TRUE(lib.IsConnected());
    // Starts at 1 so that the 0 found afterwards must have been written by ReadPc.
    uint16_t pc = 1;
    EXPECT_EQ(lib.ReadPc(pc), 0);
    EXPECT_EQ(pc, 0);
    EXPECT_EQ(lib.Run(), 0);
    EXPECT_TRUE(lib.TargetRunning());
    // Halt answers true on success, whereas Run and ReadPc answer 0.
    EXPECT_TRUE(lib.Halt());
    EXPECT_FALSE(lib.TargetRunning());
    // The fault hits only the next call of this ordinal.
    sisim::FailNext(SIDEBUG_ORD_LIBRARY_VERSION, 1);
    EXPECT_EQ(lib.LibraryVersion(), "") << "a null text";
    // Disconnect matches the link and only happens when connected.
    sisim::ClearCallLog();
    // The first call asks for the connection and then disconnects; the second asks, finds none and
    // stops there. That makes three records, not four.
    lib.DisconnectIfConnected(true, 0);
    lib.DisconnectIfConnected(true, 0);
    std::vector<int> ordinals;
    for (const auto& c : sisim::CallLog()) ordinals.push_back(c.ordinal);
    EXPECT_EQ(ordinals,
              (std::vector<int>{SIDEBUG_ORD_IS_CONNECTED, SIDEBUG_ORD_DISCONNECT_USB, SIDEBUG_ORD_IS_CONNECTED}));
    ASSERT_EQ(lib.ConnectSerial(1, false, 9600), 0);
    sisim::ClearCallLog();
    // The flag selects the link, true for USB and false for serial, and the number matches the
    // port connected above.
    lib.DisconnectIfConnected(false, 1);
    EXPECT_EQ(sisim::CallLog().back().ordinal, SIDEBUG_ORD_DISCONNECT_SERIAL);
    EXPECT_EQ(sisim::GetConnection().link, sisim::Link::None);
}

TEST_F(AdapterOps, AMissingLibraryFailsEveryOperation) {
    // A separate object, so the failed load does not touch the shared instance used by other
    // tests.
    TdSiDebug lib("NoSuchAdapter.dll");
    uint8_t b[4] = {};
    int32_t n = 0;
    uint16_t pc = 0;
    EXPECT_FALSE(lib.Load());
    // Each operation has its own failure value: kFailed for those that return a status, false for
    // yes-or-no answers, 0 for the firmware version and an empty string for texts.
    EXPECT_EQ(lib.ConnectUsb("", false, false), TdSiDebug::kFailed);
    EXPECT_EQ(lib.ConnectSerial(1, false, 0), TdSiDebug::kFailed);
    EXPECT_FALSE(lib.IsConnected());
    EXPECT_EQ(lib.UsbAdapterCount(n), TdSiDebug::kFailed);
    EXPECT_EQ(lib.UsbAdapterSerial(0), "");
    EXPECT_EQ(lib.FirmwareVersion(), 0u);
    EXPECT_EQ(lib.LibraryVersion(), "");
    EXPECT_EQ(lib.Run(), TdSiDebug::kFailed);
    EXPECT_FALSE(lib.Halt());
    EXPECT_FALSE(lib.TargetRunning());
    EXPECT_EQ(lib.ReadPc(pc), TdSiDebug::kFailed);
    EXPECT_EQ(lib.SetCodeBreakpoint(true, 0), TdSiDebug::kFailed);
    EXPECT_EQ(lib.ReadXdata(b, 0, 4), TdSiDebug::kFailed);
    EXPECT_EQ(lib.WriteCode(b, 0, 4), TdSiDebug::kFailed);
    EXPECT_EQ(lib.DownloadHex("x.hex", true, -1), TdSiDebug::kFailed);
    lib.DisconnectIfConnected(true, 0);
    // Read after all the operations, so a message repeated for each failed call would break the
    // count.
    const auto lines = k().LogLines();
    ASSERT_EQ(lines.size(), 1u) << "said once";
    EXPECT_EQ(lines[0].severity, 3);
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test; the system's own error text follows and may vary.
    EXPECT_EQ(lines[0].text.rfind("Cannot load NoSuchAdapter.dll: ", 0), 0u) << lines[0].text;
    EXPECT_EQ(lines[0].text.find_first_of("\r\n"), std::string::npos) << "the system's line break is not kept";
}

TEST_F(AdapterOps, AMissingOrdinalFailsOnlyItsOperation) {
    // A library that has nothing but the firmware version.
    TdSiDebug lib("SiDebugPartial.dll");
    ASSERT_TRUE(lib.Load()) << "found beside the calling module";
    EXPECT_EQ(lib.FirmwareVersion(), 0x77u);
    uint8_t b[2];
    EXPECT_EQ(lib.ReadIdata(b, 0, 2), TdSiDebug::kFailed);
    EXPECT_EQ(lib.ReadIdata(b, 0, 2), TdSiDebug::kFailed) << "and stays missing";
    EXPECT_FALSE(lib.IsConnected());
    EXPECT_EQ(lib.LibraryVersion(), "");
    // Unlike a library that cannot be loaded, a missing ordinal writes nothing to the kernel log.
    EXPECT_TRUE(k().LogLines().empty());
}

// For a banked address the bits above the low 16 are the bank. An offset at or above the start
// maps to bank * (0x10000 - start) + (offset - start): 0x2A000 with start 0x8000 is bank 2, offset
// 0xA000, so 2 * 0x8000 + 0x2000 = 0x12000. Offsets below the start drop the bank, and bank 0
// leaves the address as it is.
TEST_F(AdapterOps, LinearCodeAddresses) {
    struct Case {
        uint64_t address;
        bool banked;
        uint32_t start;
        uint32_t linear;
    };
    const Case cases[] = {
        {0x1234, false, 0x8000, 0x1234},   {0x2A000, false, 0x8000, 0x2A000},  // no banking
        {0x7FFF, true, 0x8000, 0x7FFF},    {0x17000, true, 0x8000, 0x7000},    // common area
        {0x9000, true, 0x8000, 0x9000},                                        // no bank bits
        {0x18000, true, 0x8000, 0x8000},   {0x2A000, true, 0x8000, 0x12000},   // bank * 0x8000 + offset
        {0x3FFFF, true, 0x8000, 0x1FFFF},
        {0x21234, true, 0, 0x21234},       {0x1234, true, 0, 0x1234},          // all 64 KB banked
    };
    for (const Case& c : cases)
        EXPECT_EQ(TdLinearCodeAddress(c.address, c.banked, c.start), c.linear) << std::hex << c.address;
}

// The first use may come from several threads at once.
TEST(AdapterOpsThreads, FirstUseFromManyThreads) {
    // A new object for this test, so the threads race on its first use.
    TdSiDebug lib("SiDebug.dll");
    // Sized before the threads start and not resized later; each thread writes its own element, so
    // no lock is needed.
    std::vector<uint32_t> versions(8);
    std::vector<std::thread> threads;
    // The index is captured by value, since a reference would follow the loop as it moves on.
    for (size_t i = 0; i < versions.size(); ++i)
        threads.emplace_back([&, i] { versions[i] = lib.FirmwareVersion(); });
    // Joining makes the results visible to this thread, and a std::thread destroyed while still
    // joinable ends the process.
    for (auto& t : threads) t.join();
    EXPECT_EQ(versions, std::vector<uint32_t>(8, sisim::kFirmwareVersion));
}

}  // namespace
