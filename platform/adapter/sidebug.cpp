// libsidebug: the adapter library's ordinals over one process-wide simulated world.
#include "sidebug.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "device.h"
#include "intel_hex.h"
#include "sidebug_sim.h"

using sim8051::Device;

namespace {

struct Fault {
  int remaining = 0;
  bool forced = false;
  long long result = -1;
};

struct World {
  std::mutex mu;
  sisim::WorldConfig cfg;
  std::shared_ptr<Device> device;
  sisim::Connection conn;
  std::map<int, Fault> faults;
  std::chrono::microseconds perCall{0};
  std::chrono::nanoseconds perByte{0};
  bool logOn = true;
  std::deque<sisim::CallRecord> log;
  sisim::Counters counters;

  World() { rebuild(sisim::WorldConfig()); }

  void rebuild(const sisim::WorldConfig& c) {
    if (c.xdataSize == 0 || c.xdataSize > 0x10000) throw std::invalid_argument("xdataSize must be 1..0x10000");
    if (c.flashSize < 0x10000 || c.flashSize % 0x8000 != 0)
      throw std::invalid_argument("flashSize must be a multiple of 0x8000, at least 0x10000");
    if (c.bankSfr < 0x80) throw std::invalid_argument("bankSfr must be an SFR address");
    sim8051::CoreConfig core;
    core.codeSize = c.flashSize;
    core.xdataSize = c.xdataSize;
    core.bankSfr = c.bankSfr;
    core.bankMask = c.bankMask;
    core.bankReset = c.bankReset;
    std::shared_ptr<Device> old;
    {
      std::lock_guard<std::mutex> g(mu);
      old = std::move(device);
      cfg = c;
      device = std::make_shared<Device>(core);
      conn = {};
      faults.clear();
      perCall = {};
      perByte = {};
      logOn = true;
      log.clear();
      counters = {};
    }
    old.reset();  // joins its run thread outside the world lock
  }
};

World& world() {
  static World w;
  return w;
}

long long ptrArg(const void* p) { return p ? 1 : 0; }

// One call in progress: taken under the world lock, finished with the answer.
struct Call {
  int ordinal;
  std::vector<long long> args;
  std::string text;
  std::shared_ptr<Device> dev;
  bool connected = false;
  std::optional<long long> fault;
};

Call begin(int ordinal, std::vector<long long> args, const char* text = nullptr) {
  World& w = world();
  Call c{ordinal, std::move(args), text ? text : "", nullptr, false, std::nullopt};
  std::lock_guard<std::mutex> g(w.mu);
  ++w.counters.calls;
  auto it = w.faults.find(ordinal);
  if (it != w.faults.end()) {
    Fault& f = it->second;
    if (f.forced || f.remaining > 0) {
      c.fault = f.result;
      if (!f.forced && --f.remaining == 0) w.faults.erase(it);
    }
  }
  c.dev = w.device;
  c.connected = w.conn.link != sisim::Link::None;
  return c;
}

enum class Dir { None, Read, Write };

long long finish(const Call& c, long long result, sisim::Space space = sisim::Space::Idata, Dir dir = Dir::None,
                 uint64_t bytes = 0) {
  World& w = world();
  std::chrono::nanoseconds delay;
  {
    std::lock_guard<std::mutex> g(w.mu);
    if (dir == Dir::Read) w.counters.bytesRead[size_t(space)] += bytes;
    if (dir == Dir::Write) w.counters.bytesWritten[size_t(space)] += bytes;
    if (w.logOn) {
      w.log.push_back({c.ordinal, c.args, c.text, result});
      if (w.log.size() > sisim::kCallLogCapacity) w.log.pop_front();
    }
    delay = w.perCall + w.perByte * int64_t(bytes);
  }
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  return result;
}

// Common gate of every target operation: fault, then connection.
std::optional<long long> gate(const Call& c) {
  if (c.fault) return c.fault;
  if (!c.connected) return SIDEBUG_ERR_NOT_CONNECTED;
  return std::nullopt;
}

int32_t readOp(int ordinal, sisim::Space s, uint8_t* buf, uint32_t addr, uint32_t len) {
  Call c = begin(ordinal, {ptrArg(buf), addr, len});
  if (auto r = gate(c)) return int32_t(finish(c, *r));
  if (!buf || len > 0xFFFF || !c.dev->read(s, addr, buf, len))
    return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
  return int32_t(finish(c, 0, s, Dir::Read, len));
}

int32_t writeOp(Call c, sisim::Space s, const uint8_t* buf, uint32_t addr, uint32_t len) {
  if (auto r = gate(c)) return int32_t(finish(c, *r));
  if (!buf || len > 0xFFFF || !c.dev->write(s, addr, buf, len))
    return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
  return int32_t(finish(c, 0, s, Dir::Write, len));
}

// Linear flash address of a 16-bit code address while bank b fills the
// window 0x8000-0xFFFF; the low half is the common area.
uint64_t windowToLinear(uint64_t bank, uint32_t off) { return off < 0x8000 ? off : bank * 0x8000 + (off - 0x8000); }

// Code addresses with a bank in bits 16-23 name that bank's window. Without
// bank bits the address is linear.
uint32_t bankedToLinear(uint32_t addr) {
  const uint32_t bank = (addr >> 16) & 0xFF;
  return bank == 0 ? addr : uint32_t(windowToLinear(bank, addr & 0xFFFF));
}

// Ordinal 9. On banked flash every 32 KB window of the caller's address maps
// on its own, so a write across a window edge is split; the whole write is
// checked before a byte lands.
int32_t writeCode(const Call& c, const uint8_t* buf, uint32_t addr, uint32_t len) {
  if (auto r = gate(c)) return int32_t(finish(c, *r));
  if (!buf || len > 0xFFFF) return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
  const uint32_t flash = c.dev->spaceSize(sim8051::Space::Code);
  struct Piece {
    uint32_t linear, offset, length;
  };
  std::vector<Piece> pieces;
  if (flash <= 0x10000) {
    if (addr > flash || len > flash - addr) return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
    pieces.push_back({addr, 0, len});
  } else {
    if (uint64_t(addr) + len > 0x1000000) return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
    for (uint32_t done = 0; done < len;) {
      const uint32_t a = addr + done;
      const uint32_t n = std::min(len - done, 0x8000 - (a & 0x7FFF));
      const uint32_t lin = bankedToLinear(a);
      if (lin > flash || n > flash - lin) return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
      pieces.push_back({lin, done, n});
      done += n;
    }
  }
  c.dev->withCpu([&](sim8051::Cpu& cpu) {
    for (const Piece& p : pieces) std::memcpy(cpu.code() + p.linear, buf + p.offset, p.length);
  });
  return int32_t(finish(c, 0, sisim::Space::Code, Dir::Write, len));
}

// A chain connect must name the chain exactly; a single-device connect needs
// the target alone in it.
bool chainFits(const sisim::DeviceChain& want, const uint32_t* chain) {
  if (!chain) return want.devicesBefore == 0 && want.devicesAfter == 0;
  return want.devicesBefore == chain[0] && want.devicesAfter == chain[1] && want.registersBefore == chain[2] &&
         want.registersAfter == chain[3];
}

int32_t connectSerial(const Call& c, uint32_t port, bool twoWire, const uint32_t* chain) {
  if (c.fault) return int32_t(finish(c, *c.fault));
  World& w = world();
  long long r = 0;
  {
    std::lock_guard<std::mutex> g(w.mu);
    auto it = std::find_if(w.cfg.serialPorts.begin(), w.cfg.serialPorts.end(),
                           [&](const sisim::SerialPort& p) { return p.port == port; });
    if (w.conn.link != sisim::Link::None) r = SIDEBUG_ERR_STATE;
    else if (it == w.cfg.serialPorts.end() || !it->adapterAttached) r = SIDEBUG_ERR_NO_ADAPTER;
    else if (!chainFits(w.cfg.chain, chain)) r = SIDEBUG_ERR_CHAIN;
    else w.conn = {sisim::Link::Serial, port, "", twoWire, false, chain != nullptr};
  }
  if (r == 0) c.dev->halt();  // connecting stops the core
  return int32_t(finish(c, r));
}

int32_t connectUsb(const Call& c, const char* serial, bool twoWire, bool power, const uint32_t* chain) {
  if (c.fault) return int32_t(finish(c, *c.fault));
  World& w = world();
  long long r = 0;
  {
    std::lock_guard<std::mutex> g(w.mu);
    const auto& ads = w.cfg.usbAdapters;
    std::string chosen;
    if (!serial) r = SIDEBUG_ERR_ARGUMENT;
    else if (*serial == '\0') {
      if (ads.size() == 1) chosen = ads[0];
      else r = SIDEBUG_ERR_NO_ADAPTER;
    } else if (std::find(ads.begin(), ads.end(), serial) != ads.end()) {
      chosen = serial;
    } else {
      r = SIDEBUG_ERR_NO_ADAPTER;
    }
    if (r == 0 && w.conn.link != sisim::Link::None) r = SIDEBUG_ERR_STATE;
    if (r == 0 && !chainFits(w.cfg.chain, chain)) r = SIDEBUG_ERR_CHAIN;
    if (r == 0) w.conn = {sisim::Link::Usb, 0, chosen, twoWire, power, chain != nullptr};
  }
  if (r == 0) c.dev->halt();
  return int32_t(finish(c, r));
}

// Validates a whole HEX file against the flash and then programs it at once.
long long downloadHex(Device& dev, const char* path, int32_t bank, uint64_t& programmed) {
  programmed = 0;
  if (!path) return SIDEBUG_ERR_ARGUMENT;
  if (bank < -1) return SIDEBUG_ERR_ARGUMENT;
  sim8051::HexImage img = sim8051::ReadIntelHexFile(path);
  if (!img.ok()) return img.error.rfind("cannot open", 0) == 0 ? SIDEBUG_ERR_FILE : SIDEBUG_ERR_HEX;
  const uint32_t flash = dev.spaceSize(sim8051::Space::Code);
  std::vector<std::pair<uint32_t, uint8_t>> bytes;
  for (const auto& ch : img.chunks) {
    for (size_t i = 0; i < ch.data.size(); ++i) {
      uint64_t a = uint64_t(ch.address) + i;
      uint64_t lin = a;
      if (bank >= 1) {
        if (a > 0xFFFF) return SIDEBUG_ERR_HEX;
        lin = windowToLinear(uint64_t(bank), uint32_t(a));
      }
      if (lin >= flash) return SIDEBUG_ERR_HEX;
      bytes.emplace_back(uint32_t(lin), ch.data[i]);
    }
  }
  dev.withCpu([&](sim8051::Cpu& cpu) {
    for (auto& [lin, v] : bytes) cpu.code()[lin] = v;
  });
  programmed = bytes.size();
  return 0;
}

}  // namespace

extern "C" {

int32_t SiDebugOrd1(uint32_t serialPort, uint32_t one, uint32_t twoWire, uint32_t baudRate) {
  Call c = begin(1, {serialPort, one, twoWire, baudRate});
  return connectSerial(c, serialPort, twoWire != 0, nullptr);
}

int32_t SiDebugOrd16(uint32_t serialPort, uint32_t one, uint32_t devicesBefore, uint32_t devicesAfter,
                     uint32_t registersBefore, uint32_t registersAfter) {
  Call c = begin(16, {serialPort, one, devicesBefore, devicesAfter, registersBefore, registersAfter});
  const uint32_t chain[4] = {devicesBefore, devicesAfter, registersBefore, registersAfter};
  return connectSerial(c, serialPort, false, chain);
}

int32_t SiDebugOrd30(const char* adapterSerial, uint32_t twoWire, uint32_t powerTarget, uint32_t zero) {
  Call c = begin(30, {ptrArg(adapterSerial), twoWire, powerTarget, zero}, adapterSerial);
  return connectUsb(c, adapterSerial, twoWire != 0, powerTarget != 0, nullptr);
}

int32_t SiDebugOrd37(const char* adapterSerial, uint32_t powerTarget, uint32_t one, uint32_t devicesBefore,
                     uint32_t devicesAfter, uint32_t registersBefore, uint32_t registersAfter) {
  Call c = begin(37, {ptrArg(adapterSerial), powerTarget, one, devicesBefore, devicesAfter, registersBefore,
                      registersAfter},
                 adapterSerial);
  const uint32_t chain[4] = {devicesBefore, devicesAfter, registersBefore, registersAfter};
  return connectUsb(c, adapterSerial, false, powerTarget != 0, chain);
}

int32_t SiDebugOrd12(void) {
  Call c = begin(12, {});
  if (c.fault) return int32_t(finish(c, *c.fault));
  return int32_t(finish(c, c.connected ? 1 : 0));
}

int32_t SiDebugOrd3(uint32_t serialPort) {
  Call c = begin(3, {serialPort});
  if (c.fault) return int32_t(finish(c, *c.fault));
  World& w = world();
  long long r;
  {
    std::lock_guard<std::mutex> g(w.mu);
    r = (w.conn.link == sisim::Link::Serial && w.conn.serialPort == serialPort) ? 0 : SIDEBUG_ERR_STATE;
    if (r == 0) w.conn = {};
  }
  return int32_t(finish(c, r));
}

int32_t SiDebugOrd31(void) {
  Call c = begin(31, {});
  if (c.fault) return int32_t(finish(c, *c.fault));
  World& w = world();
  long long r;
  {
    std::lock_guard<std::mutex> g(w.mu);
    r = w.conn.link == sisim::Link::Usb ? 0 : SIDEBUG_ERR_STATE;
    if (r == 0) w.conn = {};
  }
  return int32_t(finish(c, r));
}

int32_t SiDebugOrd32(int32_t* count) {
  Call c = begin(32, {ptrArg(count)});
  if (c.fault) return int32_t(finish(c, *c.fault));
  if (!count) return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
  World& w = world();
  {
    std::lock_guard<std::mutex> g(w.mu);
    *count = int32_t(w.cfg.usbAdapters.size());
  }
  return int32_t(finish(c, 0));
}

int32_t SiDebugOrd33(uint32_t index, char** serialText) {
  Call c = begin(33, {index, ptrArg(serialText)});
  if (c.fault) return int32_t(finish(c, *c.fault));
  if (!serialText || !*serialText) return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
  World& w = world();
  long long r = 0;
  {
    std::lock_guard<std::mutex> g(w.mu);
    if (index >= w.cfg.usbAdapters.size()) {
      r = SIDEBUG_ERR_NO_ADAPTER;
    } else {
      const std::string& s = w.cfg.usbAdapters[index];
      size_t n = std::min<size_t>(s.size(), 127);
      std::memcpy(*serialText, s.data(), n);
      (*serialText)[n] = '\0';
    }
  }
  return int32_t(finish(c, r));
}

uint32_t SiDebugOrd19(void) {
  Call c = begin(19, {});
  return uint32_t(finish(c, c.fault ? *c.fault : sisim::kFirmwareVersion));
}

const char* SiDebugOrd20(void) {
  Call c = begin(20, {});
  finish(c, c.fault ? 0 : 1);
  return c.fault ? nullptr : sisim::kLibraryVersion;
}

int32_t SiDebugOrd5(void) {
  Call c = begin(5, {});
  if (auto r = gate(c)) return int32_t(finish(c, *r));
  return int32_t(finish(c, c.dev->run() ? 0 : SIDEBUG_ERR_RUNNING));
}

int32_t SiDebugOrd23(void) {
  Call c = begin(23, {});
  if (auto r = gate(c)) return int32_t(finish(c, *r));
  return int32_t(finish(c, c.dev->step() ? 0 : SIDEBUG_ERR_RUNNING));
}

int32_t SiDebugOrd13(void) {
  Call c = begin(13, {});
  if (c.fault) return int32_t(finish(c, *c.fault));
  if (!c.connected) return int32_t(finish(c, 0));  // 0: not halted
  c.dev->halt();
  return int32_t(finish(c, 1));
}

int32_t SiDebugOrd27(int32_t* state) {
  Call c = begin(27, {ptrArg(state)});
  if (auto r = gate(c)) return int32_t(finish(c, *r));
  if (!state) return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
  *state = c.dev->running() ? 0 : 1;
  return int32_t(finish(c, 0));
}

int32_t SiDebugOrd28(void) {
  Call c = begin(28, {});
  if (auto r = gate(c)) return int32_t(finish(c, *r));
  c.dev->reset();
  return int32_t(finish(c, 0));
}

int32_t SiDebugOrd24(uint16_t* pc) {
  Call c = begin(24, {ptrArg(pc)});
  if (auto r = gate(c)) return int32_t(finish(c, *r));
  if (!pc) return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
  *pc = c.dev->pc();
  return int32_t(finish(c, 0));
}

int32_t SiDebugOrd25(uint32_t pc) {
  Call c = begin(25, {pc});
  if (auto r = gate(c)) return int32_t(finish(c, *r));
  if (pc > 0xFFFF) return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
  return int32_t(finish(c, c.dev->setPc(uint16_t(pc)) ? 0 : SIDEBUG_ERR_RUNNING));
}

int32_t SiDebugOrd26(uint32_t set, uint32_t linearCodeAddress) {
  Call c = begin(26, {set, linearCodeAddress});
  if (auto r = gate(c)) return int32_t(finish(c, *r));
  int rc = set ? c.dev->setBreakpoint(linearCodeAddress) : c.dev->clearBreakpoint(linearCodeAddress);
  return int32_t(finish(c, rc == 0 ? 0 : SIDEBUG_ERR_BREAKPOINT));
}

int32_t SiDebugOrd7(uint8_t* buffer, uint32_t address, uint32_t length) {
  return readOp(7, sisim::Space::Idata, buffer, address, length);
}
int32_t SiDebugOrd11(const uint8_t* buffer, uint32_t address, uint32_t length) {
  return writeOp(begin(11, {ptrArg(buffer), address, length}), sisim::Space::Idata, buffer, address, length);
}
int32_t SiDebugOrd6(uint8_t* buffer, uint32_t address, uint32_t length) {
  return readOp(6, sisim::Space::Xdata, buffer, address, length);
}
int32_t SiDebugOrd10(const uint8_t* buffer, uint32_t address, uint32_t length) {
  return writeOp(begin(10, {ptrArg(buffer), address, length}), sisim::Space::Xdata, buffer, address, length);
}
int32_t SiDebugOrd21(uint8_t* buffer, uint32_t address, uint32_t length) {
  return readOp(21, sisim::Space::Sfr, buffer, address, length);
}
int32_t SiDebugOrd22(const uint8_t* buffer, uint32_t address, uint32_t length) {
  return writeOp(begin(22, {ptrArg(buffer), address, length}), sisim::Space::Sfr, buffer, address, length);
}
int32_t SiDebugOrd8(uint8_t* buffer, uint32_t linearCodeAddress, uint32_t length) {
  return readOp(8, sisim::Space::Code, buffer, linearCodeAddress, length);
}
int32_t SiDebugOrd9(const uint8_t* buffer, uint32_t address, uint32_t length, uint32_t one) {
  return writeCode(begin(9, {ptrArg(buffer), address, length, one}), buffer, address, length);
}
int32_t SiDebugOrd48(uint8_t* buffer, uint32_t address, uint32_t length) {
  return readOp(48, sisim::Space::Zone11, buffer, address, length);
}
int32_t SiDebugOrd49(const uint8_t* buffer, uint32_t address, uint32_t length, uint32_t zero) {
  return writeOp(begin(49, {ptrArg(buffer), address, length, zero}), sisim::Space::Zone11, buffer, address, length);
}

int32_t SiDebugOrd2(const char* hexPath, uint32_t zero1, uint32_t commandLine, uint32_t zero2, uint32_t codeBank,
                    uint32_t zero3, uint32_t one) {
  Call c = begin(2, {ptrArg(hexPath), zero1, commandLine, zero2, int32_t(codeBank), zero3, one}, hexPath);
  if (auto r = gate(c)) return int32_t(finish(c, *r));
  if (c.dev->running()) return int32_t(finish(c, SIDEBUG_ERR_RUNNING));
  uint64_t n = 0;
  long long r = downloadHex(*c.dev, hexPath, int32_t(codeBank), n);
  return int32_t(finish(c, r, sisim::Space::Code, Dir::Write, n));
}

void* SiDebugGetOrdinal(int ordinal) {
  switch (ordinal) {
    case 1: return reinterpret_cast<void*>(&SiDebugOrd1);
    case 2: return reinterpret_cast<void*>(&SiDebugOrd2);
    case 3: return reinterpret_cast<void*>(&SiDebugOrd3);
    case 5: return reinterpret_cast<void*>(&SiDebugOrd5);
    case 6: return reinterpret_cast<void*>(&SiDebugOrd6);
    case 7: return reinterpret_cast<void*>(&SiDebugOrd7);
    case 8: return reinterpret_cast<void*>(&SiDebugOrd8);
    case 9: return reinterpret_cast<void*>(&SiDebugOrd9);
    case 10: return reinterpret_cast<void*>(&SiDebugOrd10);
    case 11: return reinterpret_cast<void*>(&SiDebugOrd11);
    case 12: return reinterpret_cast<void*>(&SiDebugOrd12);
    case 13: return reinterpret_cast<void*>(&SiDebugOrd13);
    case 16: return reinterpret_cast<void*>(&SiDebugOrd16);
    case 19: return reinterpret_cast<void*>(&SiDebugOrd19);
    case 20: return reinterpret_cast<void*>(&SiDebugOrd20);
    case 21: return reinterpret_cast<void*>(&SiDebugOrd21);
    case 22: return reinterpret_cast<void*>(&SiDebugOrd22);
    case 23: return reinterpret_cast<void*>(&SiDebugOrd23);
    case 24: return reinterpret_cast<void*>(&SiDebugOrd24);
    case 25: return reinterpret_cast<void*>(&SiDebugOrd25);
    case 26: return reinterpret_cast<void*>(&SiDebugOrd26);
    case 27: return reinterpret_cast<void*>(&SiDebugOrd27);
    case 28: return reinterpret_cast<void*>(&SiDebugOrd28);
    case 30: return reinterpret_cast<void*>(&SiDebugOrd30);
    case 31: return reinterpret_cast<void*>(&SiDebugOrd31);
    case 32: return reinterpret_cast<void*>(&SiDebugOrd32);
    case 33: return reinterpret_cast<void*>(&SiDebugOrd33);
    case 37: return reinterpret_cast<void*>(&SiDebugOrd37);
    case 48: return reinterpret_cast<void*>(&SiDebugOrd48);
    case 49: return reinterpret_cast<void*>(&SiDebugOrd49);
    default: return nullptr;
  }
}

}  // extern "C"

namespace sisim {

void ResetWorld(const WorldConfig& cfg) { world().rebuild(cfg); }

WorldConfig Config() {
  World& w = world();
  std::lock_guard<std::mutex> g(w.mu);
  return w.cfg;
}

void SetUsbAdapters(const std::vector<std::string>& serials) {
  World& w = world();
  std::lock_guard<std::mutex> g(w.mu);
  w.cfg.usbAdapters = serials;
}

void SetSerialPorts(const std::vector<SerialPort>& ports) {
  World& w = world();
  std::lock_guard<std::mutex> g(w.mu);
  w.cfg.serialPorts = ports;
}

void SetDeviceChain(const DeviceChain& chain) {
  World& w = world();
  std::lock_guard<std::mutex> g(w.mu);
  w.cfg.chain = chain;
}

void FailNext(int ordinal, int count, long long result) {
  World& w = world();
  std::lock_guard<std::mutex> g(w.mu);
  if (count <= 0) w.faults.erase(ordinal);
  else w.faults[ordinal] = Fault{count, false, result};
}

void ForceResult(int ordinal, long long result) {
  World& w = world();
  std::lock_guard<std::mutex> g(w.mu);
  w.faults[ordinal] = Fault{0, true, result};
}

void ClearFaults() {
  World& w = world();
  std::lock_guard<std::mutex> g(w.mu);
  w.faults.clear();
}

void SetLatency(std::chrono::microseconds perCall, std::chrono::nanoseconds perByte) {
  World& w = world();
  std::lock_guard<std::mutex> g(w.mu);
  w.perCall = perCall;
  w.perByte = perByte;
}

std::vector<CallRecord> CallLog() {
  World& w = world();
  std::lock_guard<std::mutex> g(w.mu);
  return std::vector<CallRecord>(w.log.begin(), w.log.end());
}

void ClearCallLog() {
  World& w = world();
  std::lock_guard<std::mutex> g(w.mu);
  w.log.clear();
}

void SetCallLogEnabled(bool on) {
  World& w = world();
  std::lock_guard<std::mutex> g(w.mu);
  w.logOn = on;
}

namespace {
std::shared_ptr<Device> device() {
  World& w = world();
  std::lock_guard<std::mutex> g(w.mu);
  return w.device;
}
}  // namespace

Counters GetCounters() {
  World& w = world();
  std::shared_ptr<Device> dev;
  Counters c;
  {
    std::lock_guard<std::mutex> g(w.mu);
    c = w.counters;
    dev = w.device;
  }
  c.instructions = dev->instructions();
  c.cycles = dev->cycles();
  return c;
}

Connection GetConnection() {
  World& w = world();
  std::lock_guard<std::mutex> g(w.mu);
  return w.conn;
}

void SetAutoRun(bool on) { device()->setAutoRun(on); }
void SetRunLimit(uint64_t n) { device()->setRunLimit(n); }
uint64_t Advance(uint64_t n) { return device()->advance(n); }
bool WaitHalted(std::chrono::milliseconds timeout) { return device()->waitHalted(timeout); }
bool Running() { return device()->running(); }

bool ReadMemory(Space s, uint32_t address, uint8_t* buffer, uint32_t length) {
  return device()->read(s, address, buffer, length);
}

bool WriteMemory(Space s, uint32_t address, const uint8_t* buffer, uint32_t length) {
  return device()->write(s, address, buffer, length);
}

uint16_t Pc() { return device()->pc(); }
std::vector<uint32_t> ArmedBreakpoints() { return device()->breakpoints(); }

int LoadHex(const std::string& path, int bank) {
  uint64_t n = 0;
  return int(downloadHex(*device(), path.c_str(), bank, n));
}

}  // namespace sisim
