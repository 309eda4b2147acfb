/*
 * Drives the SiDebugOrdN entry points against a simulated adapter and 8051 target, and checks the
 * outcome through the same entry points or directly in the simulator. The simulated world is
 * shared by the whole process, so the fixture rebuilds it around each test, and a test that needs
 * other flash, ports or timing resets it again before connecting. Tests that execute code connect,
 * load a small machine program, then run, step or halt it. Programs advance either by themselves
 * or, with auto run off, only when a test calls Advance, which makes instruction counts exact.
 */
#include "platform/adapter/sidebug.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/adapter/sidebug_sim.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The reset before a test gives it default settings and no connection. The one after it ends
// whatever the test left running or connected, so that no target outlives its test.
class Adapter : public ::testing::Test {
 protected:
  void SetUp() override { sisim::ResetWorld(); }
  void TearDown() override { sisim::ResetWorld(); }

  // The empty serial works only while exactly one USB adapter is present, so a test that changes
  // the adapter list can't rely on this helper. A failed ASSERT leaves only the helper, and the
  // test body goes on after it.
  static void connect() { ASSERT_EQ(SiDebugOrd30("", 0, 0, 0), 0); }

  static void loadCode(uint32_t addr, const Bytes& code) {
    ASSERT_EQ(SiDebugOrd9(code.data(), addr, uint32_t(code.size()), 1), 0);
  }

  // The start value 0xDEAD makes an output that was never written stand out. EXPECT is used
  // because ASSERT needs a function returning void.
  static uint16_t pc() {
    uint16_t v = 0xDEAD;
    EXPECT_EQ(SiDebugOrd24(&v), 0);
    return v;
  }

  // Answers 0 while the target runs and 1 once it is halted. The start value -1 is neither, so an
  // unwritten output can't pass for a state.
  static int32_t state() {
    int32_t s = -1;
    EXPECT_EQ(SiDebugOrd27(&s), 0);
    return s;
  }

  // The process id in the name keeps test processes running in parallel from overwriting each
  // other's files. The unnamed stream is closed at the end of its statement, so the text is on
  // disk before the path is returned, and binary mode keeps the line ends as given.
  static std::string writeFile(const std::string& name, const std::string& text) {
    std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

// Compares addresses, so the lookup has to return the exported function itself and not a wrapper
// around it. The numbers in the second loop are gaps between the ordinals and values outside their
// range, which must give null.
TEST_F(Adapter, OrdinalLookup) {
  // Every ordinal the library has, with the function that serves it.
  const std::pair<int, void*> known[] = {
      {SIDEBUG_ORD_CONNECT_SERIAL, reinterpret_cast<void*>(&SiDebugOrd1)},
      {SIDEBUG_ORD_CONNECT_SERIAL_CHAIN, reinterpret_cast<void*>(&SiDebugOrd16)},
      {SIDEBUG_ORD_CONNECT_USB, reinterpret_cast<void*>(&SiDebugOrd30)},
      {SIDEBUG_ORD_CONNECT_USB_CHAIN, reinterpret_cast<void*>(&SiDebugOrd37)},
      {SIDEBUG_ORD_IS_CONNECTED, reinterpret_cast<void*>(&SiDebugOrd12)},
      {SIDEBUG_ORD_DISCONNECT_SERIAL, reinterpret_cast<void*>(&SiDebugOrd3)},
      {SIDEBUG_ORD_DISCONNECT_USB, reinterpret_cast<void*>(&SiDebugOrd31)},
      {SIDEBUG_ORD_USB_ADAPTER_COUNT, reinterpret_cast<void*>(&SiDebugOrd32)},
      {SIDEBUG_ORD_USB_ADAPTER_SERIAL, reinterpret_cast<void*>(&SiDebugOrd33)},
      {SIDEBUG_ORD_FIRMWARE_VERSION, reinterpret_cast<void*>(&SiDebugOrd19)},
      {SIDEBUG_ORD_LIBRARY_VERSION, reinterpret_cast<void*>(&SiDebugOrd20)},
      {SIDEBUG_ORD_RUN, reinterpret_cast<void*>(&SiDebugOrd5)},
      {SIDEBUG_ORD_STEP, reinterpret_cast<void*>(&SiDebugOrd23)},
      {SIDEBUG_ORD_HALT, reinterpret_cast<void*>(&SiDebugOrd13)},
      {SIDEBUG_ORD_GET_RUN_STATE, reinterpret_cast<void*>(&SiDebugOrd27)},
      {SIDEBUG_ORD_RESET, reinterpret_cast<void*>(&SiDebugOrd28)},
      {SIDEBUG_ORD_READ_PC, reinterpret_cast<void*>(&SiDebugOrd24)},
      {SIDEBUG_ORD_WRITE_PC, reinterpret_cast<void*>(&SiDebugOrd25)},
      {SIDEBUG_ORD_SET_CODE_BREAKPOINT, reinterpret_cast<void*>(&SiDebugOrd26)},
      {SIDEBUG_ORD_READ_IDATA, reinterpret_cast<void*>(&SiDebugOrd7)},
      {SIDEBUG_ORD_WRITE_IDATA, reinterpret_cast<void*>(&SiDebugOrd11)},
      {SIDEBUG_ORD_READ_XDATA, reinterpret_cast<void*>(&SiDebugOrd6)},
      {SIDEBUG_ORD_WRITE_XDATA, reinterpret_cast<void*>(&SiDebugOrd10)},
      {SIDEBUG_ORD_READ_SFR, reinterpret_cast<void*>(&SiDebugOrd21)},
      {SIDEBUG_ORD_WRITE_SFR, reinterpret_cast<void*>(&SiDebugOrd22)},
      {SIDEBUG_ORD_READ_CODE, reinterpret_cast<void*>(&SiDebugOrd8)},
      {SIDEBUG_ORD_WRITE_CODE, reinterpret_cast<void*>(&SiDebugOrd9)},
      {SIDEBUG_ORD_READ_ZONE11, reinterpret_cast<void*>(&SiDebugOrd48)},
      {SIDEBUG_ORD_WRITE_ZONE11, reinterpret_cast<void*>(&SiDebugOrd49)},
      {SIDEBUG_ORD_DOWNLOAD_HEX, reinterpret_cast<void*>(&SiDebugOrd2)},
  };
  for (const auto& [ord, fn] : known) EXPECT_EQ(SiDebugGetOrdinal(ord), fn) << ord;
  for (int ord : {-1, 0, 4, 14, 15, 17, 18, 29, 34, 36, 38, 47, 50, 1000})
    EXPECT_EQ(SiDebugGetOrdinal(ord), nullptr) << ord;
  EXPECT_EQ(SiDebugGetOrdinal(SIDEBUG_ORD_IS_CONNECTED), reinterpret_cast<void*>(&SiDebugOrd12));
  // The lookup returns an untyped pointer, so a caller has to cast it to the right signature
  // before calling. The answer is 0 because the fixture has connected nothing.
  auto isConnected = reinterpret_cast<SiDebugVoidFn>(SiDebugGetOrdinal(SIDEBUG_ORD_IS_CONNECTED));
  EXPECT_EQ(isConnected(), 0);
}

TEST_F(Adapter, Connect) {
  // A chain connect has to repeat these four values as its last four arguments. The mismatch cases
  // change one of them each: 15 for 16 over USB, and 0 for 1 over serial.
  sisim::DeviceChain chain{1, 2, 8, 16};
  struct Case {
    const char* name;
    std::vector<std::string> usb;
    std::vector<sisim::SerialPort> ports;
    sisim::DeviceChain chain;
    std::function<int32_t()> call;
    bool ok;
  };
  const Case cases[] = {
      {"USB by empty serial, one adapter", {"A1"}, {}, {}, [] { return SiDebugOrd30("", 1, 1, 0); }, true},
      {"USB by empty serial, two adapters", {"A1", "A2"}, {}, {}, [] { return SiDebugOrd30("", 0, 0, 0); }, false},
      {"USB by serial", {"A1", "A2"}, {}, {}, [] { return SiDebugOrd30("A2", 0, 0, 0); }, true},
      {"USB unknown serial", {"A1"}, {}, {}, [] { return SiDebugOrd30("B9", 0, 0, 0); }, false},
      {"USB without adapters", {}, {}, {}, [] { return SiDebugOrd30("", 0, 0, 0); }, false},
      {"USB null serial", {"A1"}, {}, {}, [] { return SiDebugOrd30(nullptr, 0, 0, 0); }, false},
      {"serial port", {}, {{3, true}}, {}, [] { return SiDebugOrd1(3, 1, 0, 115200); }, true},
      {"serial port without adapter", {}, {{3, false}}, {}, [] { return SiDebugOrd1(3, 1, 0, 115200); }, false},
      {"unknown serial port", {}, {{3, true}}, {}, [] { return SiDebugOrd1(4, 1, 0, 115200); }, false},
      {"single device in a chain", {"A1"}, {}, chain, [] { return SiDebugOrd30("", 0, 0, 0); }, false},
      {"USB chain", {"A1"}, {}, chain, [] { return SiDebugOrd37("", 0, 1, 1, 2, 8, 16); }, true},
      {"USB chain mismatch", {"A1"}, {}, chain, [] { return SiDebugOrd37("", 0, 1, 1, 2, 8, 15); }, false},
      {"serial chain", {}, {{1, true}}, chain, [] { return SiDebugOrd16(1, 1, 1, 2, 8, 16); }, true},
      {"serial chain mismatch", {}, {{1, true}}, chain, [] { return SiDebugOrd16(1, 1, 0, 2, 8, 16); }, false},
  };
  for (const auto& c : cases) {
    // Each case gets a new world, since a connection left by the case before would make the next
    // connect fail for the wrong reason.
    sisim::WorldConfig cfg;
    cfg.usbAdapters = c.usb;
    cfg.serialPorts = c.ports;
    cfg.chain = c.chain;
    sisim::ResetWorld(cfg);
    int32_t r = c.call();
    EXPECT_EQ(r == 0, c.ok) << c.name << " answered " << r;
    // The connection query has to agree with the result, so a refused connect must not leave a
    // half-open connection behind.
    EXPECT_EQ(SiDebugOrd12() != 0, c.ok) << c.name;
  }
}

// Only one connection can be open, and it must be closed by the call for its own kind of link and,
// for serial, with its own port number. The refused calls must leave it open, which the successful
// disconnect after them proves.
TEST_F(Adapter, ConnectionDetailsAndDisconnect) {
  ASSERT_EQ(SiDebugOrd30("SIM00001", 1, 1, 0), 0);
  sisim::Connection conn = sisim::GetConnection();
  EXPECT_EQ(conn.link, sisim::Link::Usb);
  EXPECT_EQ(conn.adapterSerial, "SIM00001");
  EXPECT_TRUE(conn.twoWire);
  EXPECT_TRUE(conn.powerTarget);
  EXPECT_NE(SiDebugOrd30("", 0, 0, 0), 0) << "already connected";
  EXPECT_NE(SiDebugOrd3(1), 0) << "not connected by serial";
  EXPECT_EQ(SiDebugOrd31(), 0);
  EXPECT_EQ(SiDebugOrd12(), 0);
  EXPECT_NE(SiDebugOrd31(), 0);

  // This works only because the USB connection above was closed first.
  ASSERT_EQ(SiDebugOrd1(1, 1, 0, 9600), 0);
  EXPECT_NE(SiDebugOrd3(2), 0) << "another port";
  EXPECT_EQ(SiDebugOrd3(1), 0);
  EXPECT_EQ(SiDebugOrd12(), 0);
}

TEST_F(Adapter, TargetCallsFailWithoutConnection) {
  uint8_t buf[4] = {};
  int32_t st = 0;
  uint16_t pcv = 0;
  // The buffers and outputs are valid, so the missing connection is the reason left for a failure.
  // The download names a file that doesn't exist and must still answer not connected instead of
  // SIDEBUG_ERR_FILE, which means that the connection is checked before the file is opened.
  const std::pair<const char*, std::function<int32_t()>> calls[] = {
      {"run", [] { return SiDebugOrd5(); }},
      {"step", [] { return SiDebugOrd23(); }},
      {"state", [&] { return SiDebugOrd27(&st); }},
      {"reset", [] { return SiDebugOrd28(); }},
      {"read pc", [&] { return SiDebugOrd24(&pcv); }},
      {"write pc", [] { return SiDebugOrd25(0); }},
      {"breakpoint", [] { return SiDebugOrd26(1, 0); }},
      {"idata", [&] { return SiDebugOrd7(buf, 0, 4); }},
      {"idata write", [&] { return SiDebugOrd11(buf, 0, 4); }},
      {"xdata", [&] { return SiDebugOrd6(buf, 0, 4); }},
      {"xdata write", [&] { return SiDebugOrd10(buf, 0, 4); }},
      {"sfr", [&] { return SiDebugOrd21(buf, 0x80, 4); }},
      {"sfr write", [&] { return SiDebugOrd22(buf, 0x80, 4); }},
      {"code", [&] { return SiDebugOrd8(buf, 0, 4); }},
      {"code write", [&] { return SiDebugOrd9(buf, 0, 4, 1); }},
      {"zone 11", [&] { return SiDebugOrd48(buf, 0, 4); }},
      {"zone 11 write", [&] { return SiDebugOrd49(buf, 0, 4, 0); }},
      {"download", [] { return SiDebugOrd2("/nonexistent.hex", 0, 1, 0, uint32_t(-1), 0, 1); }},
  };
  auto checkAll = [&](const char* when) {
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), SIDEBUG_ERR_NOT_CONNECTED) << name << " " << when;
    // Halt stays out of the table because its result reads the other way round: nonzero means the
    // target is halted, and 0 means it is not, which is also the answer without a connection.
    EXPECT_EQ(SiDebugOrd13(), 0) << "halt answers not halted " << when;
  };
  checkAll("before connecting");
  connect();
  SiDebugOrd31();
  checkAll("after disconnecting");
}

TEST_F(Adapter, AdapterEnumeration) {
  // At 200 characters the serial is longer than the 127 that are copied. The terminator then takes
  // index 127, so index 128 is the first byte that must keep its '#' fill.
  std::string longSerial(200, 'x');
  sisim::SetUsbAdapters({"FIRST", longSerial});
  int32_t n = -1;
  ASSERT_EQ(SiDebugOrd32(&n), 0);
  EXPECT_EQ(n, 2);
  std::vector<char> buf(140, '#');
  char* p = buf.data();
  ASSERT_EQ(SiDebugOrd33(0, &p), 0);
  EXPECT_STREQ(p, "FIRST");
  ASSERT_EQ(SiDebugOrd33(1, &p), 0);
  EXPECT_EQ(std::strlen(p), 127u);
  EXPECT_EQ(buf[128], '#') << "nothing written past 127 characters and the terminator";
  EXPECT_NE(SiDebugOrd33(2, &p), 0);
  EXPECT_NE(SiDebugOrd33(0, nullptr), 0);
  // The argument is a pointer to the caller's buffer pointer, so both levels can be null and both
  // must be refused.
  char* none = nullptr;
  EXPECT_NE(SiDebugOrd33(0, &none), 0);
  EXPECT_NE(SiDebugOrd32(nullptr), 0);
  sisim::SetUsbAdapters({});
  ASSERT_EQ(SiDebugOrd32(&n), 0);
  EXPECT_EQ(n, 0);
}

TEST_F(Adapter, Versions) {
  EXPECT_EQ(SiDebugOrd19(), sisim::kFirmwareVersion);
  ASSERT_NE(SiDebugOrd20(), nullptr);
  EXPECT_STREQ(SiDebugOrd20(), sisim::kLibraryVersion);
}

TEST_F(Adapter, MemoryBoundsAndRoundTrip) {
  connect();
  struct Case {
    const char* name;
    SiDebugReadFn read;
    // Reads share one signature, but the code and zone 11 writes take a fourth argument. The
    // lambdas in the table fix it at 1 and 0, so the loop can call every space alike.
    std::function<int32_t(const uint8_t*, uint32_t, uint32_t)> write;
    sisim::Space space;
    // The end is exclusive: the three bytes written at end - 3 fill the last valid addresses, for
    // SFR 0xFD to 0xFF.
    uint32_t lo, end;
  };
  const Case cases[] = {
      {"IDATA", SiDebugOrd7, SiDebugOrd11, sisim::Space::Idata, 0, 0x100},
      {"XDATA", SiDebugOrd6, SiDebugOrd10, sisim::Space::Xdata, 0, 0x10000},
      {"SFR", SiDebugOrd21, SiDebugOrd22, sisim::Space::Sfr, 0x80, 0x100},
      {"CODE", SiDebugOrd8, [](const uint8_t* b, uint32_t a, uint32_t n) { return SiDebugOrd9(b, a, n, 1); },
       sisim::Space::Code, 0, 0x10000},
      {"zone 11", SiDebugOrd48, [](const uint8_t* b, uint32_t a, uint32_t n) { return SiDebugOrd49(b, a, n, 0); },
       sisim::Space::Zone11, 0, 0x400},
  };
  // Large enough to hold the 0x10000 byte read below, so that call would not overrun the buffer
  // even if it were wrongly accepted.
  std::vector<uint8_t> big(0x10001, 0);
  for (const auto& c : cases) {
    const Bytes data = {0x11, 0x22, 0x33};
    Bytes back(3, 0);
    EXPECT_EQ(c.write(data.data(), c.end - 3, 3), 0) << c.name;
    EXPECT_EQ(c.read(back.data(), c.end - 3, 3), 0) << c.name;
    EXPECT_EQ(back, data) << c.name;
    // A write and a read that shared the same addressing mistake would still agree with each
    // other, so the bytes are also fetched from the simulator without the entry points.
    Bytes direct(3);
    ASSERT_TRUE(sisim::ReadMemory(c.space, c.end - 3, direct.data(), 3));
    EXPECT_EQ(direct, data) << c.name;

    EXPECT_NE(c.read(back.data(), c.end - 2, 3), 0) << c.name << ": past the end";
    EXPECT_NE(c.write(data.data(), c.end - 2, 3), 0) << c.name << ": past the end";
    // In 32 bits 0xFFFFFFFF + 3 wraps to 2, which a check on the plain sum would take for an
    // address inside the space.
    EXPECT_NE(c.read(back.data(), 0xFFFFFFFFu, 3), 0) << c.name << ": address wraps";
    EXPECT_NE(c.read(nullptr, c.lo, 1), 0) << c.name << ": null buffer";
    EXPECT_NE(c.write(nullptr, c.lo, 1), 0) << c.name << ": null buffer";
    // For XDATA and CODE this range covers the space exactly and passes the bounds, so only the
    // limit on the length can refuse it.
    EXPECT_NE(c.read(big.data(), c.lo, 0x10000), 0) << c.name << ": longer than 65535";
    // Only SFR starts above 0. For the other spaces lo - 1 would wrap around and repeat the test
    // of the highest address.
    if (c.lo) {
      EXPECT_NE(c.read(back.data(), c.lo - 1, 1), 0) << c.name << ": below the space";
    }
  }
  EXPECT_NE(SiDebugOrd48(big.data(), 0x3FF, 4), 0) << "zone 11 is 1 KB";
}

TEST_F(Adapter, SmallerXdata) {
  sisim::WorldConfig cfg;
  // The valid range has to follow the configured size and not the full 64 KB: with 0x800 bytes,
  // 0x7FF is the last address that answers.
  cfg.xdataSize = 0x800;
  sisim::ResetWorld(cfg);
  connect();
  uint8_t b = 0;
  EXPECT_EQ(SiDebugOrd6(&b, 0x7FF, 1), 0);
  EXPECT_NE(SiDebugOrd6(&b, 0x800, 1), 0);
}

// Writes take a bank number above a 16-bit code address, while reads take a linear flash address.
// The lower half, below 0x8000, is common to all banks and maps to itself. The upper half maps to
// bank * 0x8000 plus the offset in the window, so 0x28010 is bank 2, offset 0x10, and lands at
// 0x10000 + 0x10 = 0x10010. Bank 0 is the exception: 0x0C000 stays where it is.
TEST_F(Adapter, BankedCodeWritesLandWhereBankedReadsLook) {
  sisim::WorldConfig cfg;
  cfg.flashSize = 0x20000;
  sisim::ResetWorld(cfg);
  connect();
  const Bytes data = {0xA1, 0xB2};
  struct Case {
    uint32_t writeAddr, linear;
  };
  for (const Case& c : {Case{0x28010, 0x10010}, Case{0x18000, 0x08000}, Case{0x38FFE, 0x18FFE},
                        Case{0x20100, 0x00100}, Case{0x0C000, 0x0C000}}) {
    ASSERT_EQ(SiDebugOrd9(data.data(), c.writeAddr, 2, 1), 0) << std::hex << c.writeAddr;
    Bytes back(2);
    ASSERT_EQ(SiDebugOrd8(back.data(), c.linear, 2), 0);
    EXPECT_EQ(back, data) << std::hex << c.writeAddr;
  }
  // Bank 4 would begin at 4 * 0x8000 = 0x20000, exactly the size of the flash.
  EXPECT_NE(SiDebugOrd9(data.data(), 0x48000, 2, 1), 0) << "bank 4 is past 128 KB";
  // If the extra bit were masked off, this would become 0x18000, a valid address in bank 1, so it
  // has to be refused and not trimmed.
  EXPECT_NE(SiDebugOrd9(data.data(), 0x01018000, 2, 1), 0) << "bits above the bank";
  Bytes flash(4);
  ASSERT_TRUE(sisim::ReadMemory(sisim::Space::Code, 0x1FFFC, flash.data(), 4));
  EXPECT_EQ(flash, Bytes(4, 0xFF)) << "erased flash reads 0xFF";
}

TEST_F(Adapter, BankedCodeWriteAcrossAWindowEdgeIsSplit) {
  sisim::WorldConfig cfg;
  cfg.flashSize = 0x20000;
  sisim::ResetWorld(cfg);
  connect();
  Bytes data(32);
  // Consecutive values from 0x40 to 0x5F differ from each other and from erased 0xFF, so a shifted
  // or swapped half can't go unnoticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(0x40 + i);
  auto linear = [](uint32_t lin, uint32_t n) {
    Bytes b(n);
    EXPECT_TRUE(sisim::ReadMemory(sisim::Space::Code, lin, b.data(), n));
    return b;
  };
  // Bank 2's common half ends at 0x27FFF; 0x28000 is bank 2's own window.
  ASSERT_EQ(SiDebugOrd9(data.data(), 0x27FF0, 32, 1), 0);
  EXPECT_EQ(linear(0x7FF0, 16), Bytes(data.begin(), data.begin() + 16));
  EXPECT_EQ(linear(0x10000, 16), Bytes(data.begin() + 16, data.end()));
  // A write that simply ran on in linear flash from 0x7FF0 would have put its second half here.
  EXPECT_EQ(linear(0x8000, 16), Bytes(16, 0xFF)) << "bank 1 untouched";
  // Bank 4's window lies past the flash: its common half is not written either.
  const Bytes other(32, 0x11);
  // The first 16 bytes alone would be a valid write to 0x7FF0, so the whole range has to be
  // checked before the first byte is programmed.
  EXPECT_NE(SiDebugOrd9(other.data(), 0x47FF0, 32, 1), 0);
  EXPECT_EQ(linear(0x7FF0, 16), Bytes(data.begin(), data.begin() + 16));
}

TEST_F(Adapter, UnbankedFlashTakesCodeAddressesAsTheyAre) {
  connect();
  const Bytes data = {0x5A};
  EXPECT_EQ(SiDebugOrd9(data.data(), 0xFFFF, 1, 1), 0);
  // With banks this address would map to linear 0x8000, which exists in 64 KB. The refusal
  // therefore comes from the missing banks and not from the flash size.
  EXPECT_NE(SiDebugOrd9(data.data(), 0x18000, 1, 1), 0) << "no banks on 64 KB";
  EXPECT_NE(SiDebugOrd9(data.data(), 0xFFFF, 2, 1), 0);
}

TEST_F(Adapter, TheWorldCanBeRebuiltWhileTheTargetRuns) {
  connect();
  loadCode(0, {0x80, 0xFE});  // SJMP $
  ASSERT_EQ(SiDebugOrd5(), 0);
  ASSERT_EQ(state(), 0);
  sisim::ResetWorld();  // destroys the running device
  EXPECT_FALSE(sisim::Running());
  // The reset dropped the connection along with the device, so the test has to connect again. The
  // new device starts out halted.
  connect();
  EXPECT_EQ(state(), 1);
  loadCode(0, {0x80, 0xFE});
  ASSERT_EQ(SiDebugOrd5(), 0);
  // TearDown destroys this one while it runs too.
}

// Four slots are available. Arming an address twice uses one slot, a fifth address is refused with
// a negative result, and a slot becomes free only by clearing an address that is armed.
TEST_F(Adapter, HardwareBreakpointSlots) {
  connect();
  for (uint32_t a : {0x10u, 0x20u, 0x30u, 0x40u}) EXPECT_EQ(SiDebugOrd26(1, a), 0);
  EXPECT_EQ(SiDebugOrd26(1, 0x20), 0) << "an armed address takes no new slot";
  EXPECT_LT(SiDebugOrd26(1, 0x50), 0) << "a fifth fails";
  EXPECT_NE(SiDebugOrd26(0, 0x50), 0) << "clearing an unarmed address fails";
  EXPECT_EQ(SiDebugOrd26(0, 0x20), 0);
  EXPECT_EQ(SiDebugOrd26(1, 0x50), 0) << "the freed slot is reused";
  EXPECT_LT(SiDebugOrd26(1, 0x10000), 0) << "past the flash";
  EXPECT_EQ(sisim::ArmedBreakpoints().size(), 4u);
  EXPECT_EQ(SiDebugOrd28(), 0);
  EXPECT_TRUE(sisim::ArmedBreakpoints().empty()) << "reset clears every hardware breakpoint";
}

TEST_F(Adapter, StepExecutesOneInstruction) {
  connect();
  loadCode(0, {0x74, 0x05, 0x04, 0x80, 0xFE});  // MOV A,#5 ; INC A ; SJMP $
  // With auto run on, the step is complete when the call returns, so no wait is needed before the
  // state and PC are read. The PC moves by the instruction's length, here 2 and then 1.
  ASSERT_EQ(SiDebugOrd23(), 0);
  EXPECT_EQ(state(), 1);
  EXPECT_EQ(pc(), 2);
  ASSERT_EQ(SiDebugOrd23(), 0);
  EXPECT_EQ(pc(), 3);
  uint8_t a = 0;
  // SFR 0xE0 is the accumulator: 5 from the MOV, plus 1 from the INC.
  ASSERT_EQ(SiDebugOrd21(&a, 0xE0, 1), 0);
  EXPECT_EQ(a, 6);
  EXPECT_EQ(sisim::GetCounters().instructions, 2u);
}

// A breakpoint stops the target before the instruction at its address executes. A run that starts
// on one must execute that instruction first, or it would never get away from it.
TEST_F(Adapter, RunStopsAtArmedBreakpointAndLeavesIt) {
  connect();
  // 0: INC A ; 1: INC 0x30 ; 3: SJMP 0
  loadCode(0, {0x04, 0x05, 0x30, 0x80, 0xFB});
  ASSERT_EQ(SiDebugOrd26(1, 0x0001), 0);
  for (int round = 1; round <= 3; ++round) {
    ASSERT_EQ(SiDebugOrd5(), 0);
    ASSERT_TRUE(sisim::WaitHalted(std::chrono::seconds(10)));
    EXPECT_EQ(state(), 1);
    EXPECT_EQ(pc(), 1);
    uint8_t counter = 0xFF;
    ASSERT_EQ(SiDebugOrd7(&counter, 0x30, 1), 0);
    // The first run starts at 0 and stops before the INC at 1, so the counter is still 0. The
    // second executes that INC, loops through 0 and stops at 1 again with the counter at 1, and
    // the third leaves it at 2.
    EXPECT_EQ(counter, round - 1) << "the instruction on the break ran once per later run";
  }
}

TEST_F(Adapter, HaltWhileRunningAndPollFromManyThreads) {
  connect();
  // 16-bit counter at 0x30/0x31: INC 0x30 ; MOV A,0x30 ; JNZ 0 ; INC 0x31 ; SJMP 0
  loadCode(0, {0x05, 0x30, 0xE5, 0x30, 0x70, 0xFA, 0x05, 0x31, 0x80, 0xF6});
  ASSERT_EQ(SiDebugOrd5(), 0);
  // None of the three refused calls may disturb the run in progress, since the loop further down
  // waits for the counter to go on changing.
  EXPECT_NE(SiDebugOrd5(), 0) << "already running";
  EXPECT_NE(SiDebugOrd23(), 0) << "cannot step while running";
  EXPECT_NE(SiDebugOrd25(0x10), 0) << "cannot move the PC while running";
  std::atomic<bool> done{false};
  std::vector<std::thread> pollers;
  // The pollers only count bad answers, and the main thread checks the total after joining them.
  std::atomic<int> badAnswers{0};
  for (int t = 0; t < 4; ++t) {
    pollers.emplace_back([&] {
      while (!done.load()) {
        int32_t s = -1;
        uint8_t b[8];
        uint16_t p = 0;
        if (SiDebugOrd27(&s) != 0 || SiDebugOrd7(b, 0x30, 8) != 0 || SiDebugOrd24(&p) != 0) ++badAnswers;
        // The program fills addresses 0 to 9, so a larger PC can't belong to it.
        if (p > 9) ++badAnswers;
      }
    });
  }
  // The counter in IDATA grows while the poller threads read it.
  uint8_t first[2] = {}, later[2] = {};
  ASSERT_EQ(SiDebugOrd7(first, 0x30, 2), 0);
  // Ends only when the counter has moved between two reads, which shows that memory can be read
  // while the target executes.
  do {
    ASSERT_EQ(SiDebugOrd7(later, 0x30, 2), 0);
  } while (std::memcmp(first, later, 2) == 0);
  EXPECT_EQ(state(), 0);
  EXPECT_NE(SiDebugOrd13(), 0);
  EXPECT_EQ(state(), 1);
  // The pollers are stopped only after the halt, so their calls must also succeed while the target
  // goes from running to halted.
  done = true;
  for (auto& t : pollers) t.join();
  EXPECT_EQ(badAnswers.load(), 0);
  uint64_t n = sisim::GetCounters().instructions;
  EXPECT_GT(n, 0u);
  EXPECT_EQ(sisim::GetCounters().instructions, n) << "nothing runs after halt";
}

TEST_F(Adapter, DeterministicDriving) {
  connect();
  loadCode(0, {0x04, 0x80, 0xFD});  // INC A ; SJMP 0
  // From here on nothing executes unless Advance is called, and its result is the number of
  // instructions that really ran.
  sisim::SetAutoRun(false);
  ASSERT_EQ(SiDebugOrd5(), 0);
  EXPECT_EQ(state(), 0);
  EXPECT_EQ(sisim::Advance(10), 10u);
  EXPECT_EQ(state(), 0) << "still running until halted";
  EXPECT_NE(SiDebugOrd13(), 0);
  EXPECT_EQ(state(), 1);
  EXPECT_EQ(sisim::Advance(10), 0u) << "nothing runs while halted";

  // The limit counts from the start of a run, not from the start of the program: 10 instructions
  // have already executed, and this run still gets its full 7.
  sisim::SetRunLimit(7);
  ASSERT_EQ(SiDebugOrd5(), 0);
  EXPECT_EQ(sisim::Advance(100), 7u);
  EXPECT_EQ(state(), 1) << "the run limit halts the target";

  // A pending step completes only when advanced.
  ASSERT_EQ(SiDebugOrd23(), 0);
  EXPECT_EQ(state(), 0);
  // One instruction completes the step, so the other 99 that were asked for are not used.
  EXPECT_EQ(sisim::Advance(100), 1u);
  EXPECT_EQ(state(), 1);
  // The total so far is 10 from the first run, 7 from the limited one and 1 from the step. The
  // threaded run below adds its 1000 to reach 1018.
  EXPECT_EQ(sisim::GetCounters().instructions, 18u);

  // The run limit also ends threaded runs.
  sisim::SetAutoRun(true);
  sisim::SetRunLimit(1000);
  ASSERT_EQ(SiDebugOrd5(), 0);
  ASSERT_TRUE(sisim::WaitHalted(std::chrono::seconds(10)));
  EXPECT_EQ(sisim::GetCounters().instructions, 1018u);
}

// 0: MOV R7,#0 ; 2: MOV R6,#0 ; 4: DJNZ R6,4 ; 6: DJNZ R7,4 ; 8: SJMP 8
// The break at 8 comes after some 65000 instructions.
const Bytes kCountdown = {0x7F, 0x00, 0x7E, 0x00, 0xDE, 0xFE, 0xDF, 0xFC, 0x80, 0xFE};

TEST_F(Adapter, ARunAnswersHaltedWhenTheTargetHaltsWithinTheRoundTrip) {
  connect();
  // DJNZ decrements before it tests, so a register starting at 0 gives 256 passes. That makes 256
  // * 256 = 65536 inner and 256 outer instructions, plus the two MOVs: 65794 before the break.
  loadCode(0, kCountdown);
  ASSERT_EQ(SiDebugOrd26(1, 0x0008), 0);
  sisim::SetCommandRoundTrip(std::chrono::minutes(10));  // the halt comes first, however busy the host
  ASSERT_EQ(SiDebugOrd5(), 0);
  // There is deliberately no WaitHalted before this query: the run call itself must return only
  // after the halt. Its round trip is an upper bound, so the ten minutes are not waited out.
  EXPECT_EQ(state(), 1) << "halted at the first query";
  EXPECT_EQ(pc(), 8);
}

TEST_F(Adapter, ARunAnswersOnceTheRoundTripIsOverWithTheTargetRunning) {
  connect();
  loadCode(0, {0x04, 0x80, 0xFD});  // INC A ; SJMP 0
  EXPECT_EQ(sisim::Config().commandRoundTrip, std::chrono::milliseconds(1)) << "the default";
  ASSERT_EQ(SiDebugOrd5(), 0);
  EXPECT_EQ(state(), 0);
  EXPECT_GT(sisim::GetCounters().instructions, 0u) << "the target ran during the round trip";
  EXPECT_NE(SiDebugOrd13(), 0);
  EXPECT_EQ(state(), 1);
  // Only queries that find the target running are counted, so the second one, made after the halt,
  // adds nothing.
  EXPECT_EQ(sisim::GetCounters().runningAnswers, 1u) << "one run-state query found the target running";
}

TEST_F(Adapter, ARunAnswersWhenAnotherCallerHaltsTheTarget) {
  connect();
  loadCode(0, {0x80, 0xFE});  // SJMP $
  sisim::SetCommandRoundTrip(std::chrono::minutes(10));
  // The run call keeps this thread waiting, so the halt has to come from another one. It waits for
  // Running first, because a halt sent before the run began would stop nothing and leave the run
  // waiting for its full ten minutes.
  std::thread stopper([] {
    while (!sisim::Running()) std::this_thread::yield();
    SiDebugOrd13();
  });
  ASSERT_EQ(SiDebugOrd5(), 0);
  stopper.join();
  EXPECT_EQ(state(), 1);
}

TEST_F(Adapter, ARunAnswersWhenTheTargetHaltsOnAnotherThreadsAdvance) {
  connect();
  loadCode(0, {0x04, 0x80, 0xFD});  // INC A ; SJMP 0
  sisim::SetAutoRun(false);
  sisim::SetRunLimit(50);
  sisim::SetCommandRoundTrip(std::chrono::minutes(10));
  // With auto run off, the waiting run call can't make progress by itself. This thread supplies
  // the instructions: 100 are offered, the run limit halts the target after 50, and that halt must
  // wake the caller.
  std::thread clock([] {
    while (!sisim::Running()) std::this_thread::yield();
    sisim::Advance(100);
  });
  ASSERT_EQ(SiDebugOrd5(), 0);
  clock.join();
  EXPECT_EQ(state(), 1);
  EXPECT_EQ(sisim::GetCounters().instructions, 50u);
}

TEST_F(Adapter, WithoutARoundTripARunAnswersAtOnce) {
  sisim::WorldConfig cfg;
  cfg.commandRoundTrip = std::chrono::microseconds(0);
  sisim::ResetWorld(cfg);
  // Nothing executes unless this thread advances the device, after the answer.
  sisim::SetAutoRun(false);
  sisim::SetRunLimit(50);
  connect();
  loadCode(0, {0x04, 0x80, 0xFD});  // INC A ; SJMP 0
  ASSERT_EQ(SiDebugOrd5(), 0);
  EXPECT_EQ(state(), 0);
  // The run call has returned with the target marked as running, although not a single instruction
  // has executed.
  EXPECT_EQ(sisim::GetCounters().instructions, 0u);
  EXPECT_EQ(sisim::Advance(100), 50u);
  EXPECT_EQ(state(), 1);
}

TEST_F(Adapter, TheRunThreadIsWokenOnlyForWork) {
  connect();
  loadCode(0, {0x04, 0x80, 0xFD});  // INC A ; SJMP 0
  // A run that outlasts its round trip goes on on the run thread.
  ASSERT_EQ(SiDebugOrd5(), 0);
  ASSERT_NE(SiDebugOrd13(), 0);
  // Taken after one complete run and halt, so wakeups caused by starting up are already part of
  // the baseline.
  const uint64_t idle = sisim::GetCounters().runThreadWakeups;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(SiDebugOrd23(), 0);
    EXPECT_EQ(state(), 1);
    pc();
    uint8_t b[4];
    ASSERT_EQ(SiDebugOrd7(b, 0x30, 4), 0);
    ASSERT_EQ(SiDebugOrd11(b, 0x30, 4), 0);
  }
  EXPECT_EQ(sisim::GetCounters().runThreadWakeups, idle) << "steps and memory calls leave the idle run thread asleep";
  // The endless loop can't halt by itself, so this run outlasts the default round trip and has to
  // be handed to the run thread.
  ASSERT_EQ(SiDebugOrd5(), 0);
  ASSERT_NE(SiDebugOrd13(), 0);
  EXPECT_GT(sisim::GetCounters().runThreadWakeups, idle) << "a run it has to go on with wakes it";
}

TEST_F(Adapter, ResetRestoresCpuState) {
  connect();
  loadCode(0, {0x75, 0x81, 0x50, 0x75, 0x80, 0x12, 0x80, 0xFE});  // MOV SP,#50 ; MOV P0,#12 ; SJMP $
  uint8_t mark = 0x77;
  ASSERT_EQ(SiDebugOrd11(&mark, 0x40, 1), 0);
  // The break at 6 lies just behind the two MOVs, so reaching it proves that SP and P0 were
  // changed before the reset is tried.
  ASSERT_EQ(SiDebugOrd26(1, 0x0006), 0);
  ASSERT_EQ(SiDebugOrd5(), 0);
  ASSERT_TRUE(sisim::WaitHalted(std::chrono::seconds(10)));
  EXPECT_EQ(pc(), 6);
  // With the break still armed, the jump to itself would halt there again. Clearing it keeps the
  // target running until the reset arrives.
  ASSERT_EQ(SiDebugOrd26(0, 0x0006), 0);
  ASSERT_EQ(SiDebugOrd5(), 0);
  EXPECT_EQ(SiDebugOrd28(), 0) << "reset halts a running target";
  EXPECT_EQ(state(), 1);
  EXPECT_EQ(pc(), 0);
  uint8_t sfr[4] = {};
  // Reads P0 at 0x80 and SP at 0x81. Their 8051 reset values, 0xFF and 0x07, differ from the 0x12
  // and 0x50 the program stored.
  ASSERT_EQ(SiDebugOrd21(sfr, 0x80, 2), 0);
  EXPECT_EQ(sfr[0], 0xFF);
  EXPECT_EQ(sfr[1], 0x07);
  ASSERT_EQ(SiDebugOrd7(&mark, 0x40, 1), 0);
  EXPECT_EQ(mark, 0x77) << "RAM survives a reset";
}

TEST_F(Adapter, WritePc) {
  connect();
  EXPECT_EQ(SiDebugOrd25(0x1234), 0);
  EXPECT_EQ(pc(), 0x1234);
  // One past the 16-bit range: cut down to 16 bits it would silently become address 0.
  EXPECT_NE(SiDebugOrd25(0x10000), 0);
  EXPECT_NE(SiDebugOrd24(nullptr), 0);
  EXPECT_NE(SiDebugOrd27(nullptr), 0);
}

TEST_F(Adapter, HexDownload) {
  sisim::WorldConfig cfg;
  cfg.flashSize = 0x20000;
  sisim::ResetWorld(cfg);
  connect();
  const std::string good = writeFile("good.hex",
                                     ":03000000020003F8\n"
                                     ":0380000002000378\n"
                                     ":00000001FF\n");
  auto code = [](uint32_t lin, uint32_t n) {
    Bytes b(n);
    EXPECT_TRUE(sisim::ReadMemory(sisim::Space::Code, lin, b.data(), n));
    return b;
  };
  ASSERT_EQ(SiDebugOrd2(good.c_str(), 0, 1, 0, uint32_t(-1), 0, 1), 0);
  EXPECT_EQ(code(0, 3), (Bytes{0x02, 0x00, 0x03}));
  EXPECT_EQ(code(0x8000, 3), (Bytes{0x02, 0x00, 0x03}));
  // With bank 3 in place of -1, the record for 0x8000 goes to 3 * 0x8000 = 0x18000, while the one
  // for 0 stays in the common half.
  ASSERT_EQ(SiDebugOrd2(good.c_str(), 0, 1, 0, 3, 0, 1), 0);
  EXPECT_EQ(code(0x18000, 3), (Bytes{0x02, 0x00, 0x03})) << "bank 3 window";
  // Two downloads of two 3-byte records each: 2 * 2 * 3 = 12.
  EXPECT_EQ(sisim::GetCounters().bytesWritten[size_t(sisim::Space::Code)], 12u);

  struct Bad {
    const char* name;
    std::string text;
    uint32_t bank;
  };
  const Bad bad[] = {
      {"bad checksum", ":03010000AABBCC00\n:00000001FF\n", uint32_t(-1)},
      {"odd length", ":03010000AABBCC0\n:00000001FF\n", uint32_t(-1)},
      {"missing end", ":03010000AABBCCCA\n", uint32_t(-1)},
      {"past the flash", ":03010000AABBCCCA\n:020000040002F8\n:0100000011EE\n:00000001FF\n", uint32_t(-1)},
      {"bank past the flash", ":03010000AABBCCCA\n:0180000011EE\n:00000001FF\n", 4},
      {"bank below -1", ":03010000AABBCCCA\n:00000001FF\n", uint32_t(-2)},
  };
  for (const auto& b : bad) {
    std::string path = writeFile("bad.hex", b.text);
    EXPECT_NE(SiDebugOrd2(path.c_str(), 0, 1, 0, b.bank, 0, 1), 0) << b.name;
    // The good file wrote only at 0, 0x8000 and 0x18000, so 0x100 is still erased at this point.
    EXPECT_EQ(code(0x100, 3), Bytes(3, 0xFF)) << b.name << ": nothing programmed";
  }
  EXPECT_EQ(SiDebugOrd2("/nonexistent/x.hex", 0, 1, 0, uint32_t(-1), 0, 1), SIDEBUG_ERR_FILE);
  EXPECT_NE(SiDebugOrd2(nullptr, 0, 1, 0, uint32_t(-1), 0, 1), 0);
}

TEST_F(Adapter, FaultInjection) {
  connect();
  // The next two calls answer -42 without reaching the device, and the third works normally.
  sisim::FailNext(SIDEBUG_ORD_WRITE_PC, 2, -42);
  EXPECT_EQ(SiDebugOrd25(0x100), -42);
  EXPECT_EQ(SiDebugOrd25(0x100), -42);
  EXPECT_EQ(pc(), 0) << "a failed call does nothing";
  EXPECT_EQ(SiDebugOrd25(0x100), 0);
  EXPECT_EQ(pc(), 0x100);

  // A forced result stays until ClearFaults, unlike the counted failures above. It changes only
  // the answer: the connection stays open underneath, as the query after clearing shows.
  sisim::ForceResult(SIDEBUG_ORD_IS_CONNECTED, 0);
  EXPECT_EQ(SiDebugOrd12(), 0);
  EXPECT_EQ(SiDebugOrd12(), 0);
  // This function returns a pointer, so a forced failure shows up as null and not as the number.
  sisim::ForceResult(SIDEBUG_ORD_LIBRARY_VERSION, -1);
  EXPECT_EQ(SiDebugOrd20(), nullptr);
  sisim::ClearFaults();
  EXPECT_EQ(SiDebugOrd12(), 1);
  EXPECT_NE(SiDebugOrd20(), nullptr);

  // Without a third argument the injected result still has to be negative here, because that is
  // how arming a breakpoint reports failure.
  sisim::FailNext(SIDEBUG_ORD_SET_CODE_BREAKPOINT, 1);
  EXPECT_LT(SiDebugOrd26(1, 0x10), 0);
  EXPECT_TRUE(sisim::ArmedBreakpoints().empty());
}

TEST_F(Adapter, CallLogAndCounters) {
  ASSERT_EQ(SiDebugOrd30("SIM00001", 0, 1, 0), 0);
  uint8_t buf[16] = {};
  ASSERT_EQ(SiDebugOrd6(buf, 0x10, 16), 0);
  ASSERT_EQ(SiDebugOrd11(buf, 0x20, 5), 0);
  EXPECT_NE(SiDebugOrd7(nullptr, 0, 1), 0);
  std::vector<sisim::CallRecord> log = sisim::CallLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].ordinal, SIDEBUG_ORD_CONNECT_USB);
  EXPECT_EQ(log[0].text, "SIM00001");
  // Pointers are logged only as 1 for present and 0 for null, so the leading 1 is the serial
  // string. Its characters are kept apart in the text field.
  EXPECT_EQ(log[0].args, (std::vector<long long>{1, 0, 1, 0}));
  EXPECT_EQ(log[1].ordinal, SIDEBUG_ORD_READ_XDATA);
  EXPECT_EQ(log[1].args, (std::vector<long long>{1, 0x10, 16}));
  EXPECT_EQ(log[1].result, 0);
  EXPECT_EQ(log[3].args[0], 0) << "a null pointer logs as 0";
  EXPECT_NE(log[3].result, 0);
  sisim::Counters c = sisim::GetCounters();
  EXPECT_EQ(c.bytesRead[size_t(sisim::Space::Xdata)], 16u);
  EXPECT_EQ(c.bytesWritten[size_t(sisim::Space::Idata)], 5u);
  EXPECT_EQ(c.bytesRead[size_t(sisim::Space::Idata)], 0u) << "failed transfers move nothing";
  // Connect, two transfers and the refused read make four. Looking at the log and the counters
  // through the simulator adds no calls.
  EXPECT_EQ(c.calls, 4u);
  EXPECT_EQ(c.callsByOrdinal[SIDEBUG_ORD_CONNECT_USB], 1u);
  EXPECT_EQ(c.callsByOrdinal[SIDEBUG_ORD_READ_XDATA], 1u);
  EXPECT_EQ(c.callsByOrdinal[SIDEBUG_ORD_WRITE_IDATA], 1u);
  EXPECT_EQ(c.callsByOrdinal[SIDEBUG_ORD_READ_IDATA], 1u) << "failed calls count too";
  EXPECT_EQ(c.callsByOrdinal[SIDEBUG_ORD_RUN], 0u);

  sisim::ClearCallLog();
  // The log is emptied first, so finding it empty after the next call shows that the call was not
  // recorded.
  sisim::SetCallLogEnabled(false);
  SiDebugOrd12();
  EXPECT_TRUE(sisim::CallLog().empty());
}

TEST_F(Adapter, LatencyKeepsResults) {
  connect();
  // Simulated delays may change how long a transfer takes, but not its result or the bytes that
  // arrive.
  sisim::SetLatency(std::chrono::microseconds(1), std::chrono::nanoseconds(1));
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(SiDebugOrd10(buf, 0, 8), 0);
  uint8_t back[8] = {};
  EXPECT_EQ(SiDebugOrd6(back, 0, 8), 0);
  EXPECT_EQ(std::memcmp(buf, back, 8), 0);
}

}  // namespace
