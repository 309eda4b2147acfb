// libsidebug: the adapter library's ordinals over one process-wide simulated world.
#include "platform/adapter/sidebug.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/adapter/device.h"
#include "platform/adapter/intel_hex.h"
#include "platform/adapter/sidebug_sim.h"

using sim8051::Device;

namespace {

// A planned failure for one ordinal. A forced one answers each call until it is replaced or
// cleared. Otherwise skip calls pass, the next remaining calls fail and the entry is erased: with
// skip 2 and remaining 1, the third call fails and the fourth goes through.
struct Fault {
    int remaining = 0;
    bool forced = false;
    long long result = -1;
    int skip = 0;  // calls that go through before the first failing one
};

// The state behind all ordinals. Calls copy the device pointer under mu and use the copy after
// releasing it, so a long run or halt does not hold up other calls, and a rebuild cannot destroy a
// device that a call still uses.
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

    // Starts the world afresh: disconnected, with no faults, no latency, an empty log and zero
    // counters. The configuration is checked before anything changes, so a rejected one throws and
    // leaves the current world as it was.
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
            // Moved out instead of overwritten, because dropping the last reference here would run
            // the Device destructor with mu held. If a call still holds the old device, it lives
            // on until that call ends.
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
    // Built on first use; the language makes this initialization safe when several threads arrive
    // at once.
    static World w;
    return w;
}

// The call log records only whether a pointer was given, not its value, so records of equal calls
// compare equal from run to run.
long long ptrArg(const void* p) { return p ? 1 : 0; }

// One call in progress: taken under the world lock, finished with the answer.
// The arguments stay in place: only the call log copies them.
struct Call {
    int ordinal;
    std::array<long long, 7> args{};
    size_t argCount = 0;
    // Borrowed from the caller and copied only when finish writes the log record, so it must stay
    // valid until then.
    const char* text = nullptr;
    // Shared ownership keeps this device alive for the whole call, even if the world is rebuilt
    // meanwhile.
    std::shared_ptr<Device> dev;
    bool connected = false;
    std::optional<long long> fault;
    std::chrono::microseconds roundTrip{0};
    bool logged = false;
    bool delayed = false;
};

// Opens a call: counts it, uses up one step of a planned fault and takes a snapshot of device,
// connection and settings. It must run once per ordinal call, because a second run would count the
// call twice and consume another fault step.
Call begin(int ordinal, std::initializer_list<long long> args, const char* text = nullptr) {
    World& w = world();
    Call c;
    c.ordinal = ordinal;
    // Arguments beyond the array's seven would be dropped; the longest lists in use, those of the
    // USB chain connect and the HEX download, just fit.
    c.argCount = std::min(args.size(), c.args.size());
    std::copy_n(args.begin(), c.argCount, c.args.begin());
    c.text = text;
    std::lock_guard<std::mutex> g(w.mu);
    ++w.counters.calls;
    if (ordinal >= 0 && size_t(ordinal) < w.counters.callsByOrdinal.size()) ++w.counters.callsByOrdinal[ordinal];
    auto it = w.faults.find(ordinal);
    if (it != w.faults.end()) {
        Fault& f = it->second;
        // A skipped call leaves c.fault empty and so proceeds normally. Forced entries ignore both
        // counters.
        if (!f.forced && f.skip > 0) {
            --f.skip;
        } else if (f.forced || f.remaining > 0) {
            c.fault = f.result;
            // The result is copied first because the erase ends the life of f. With remaining at
            // 2, one call leaves 1 and the next reaches 0 and removes the entry.
            if (!f.forced && --f.remaining == 0) w.faults.erase(it);
        }
    }
    c.dev = w.device;
    c.connected = w.conn.link != sisim::Link::None;
    c.roundTrip = w.cfg.commandRoundTrip;
    c.logged = w.logOn;
    c.delayed = w.perCall.count() > 0 || w.perByte.count() > 0;
    return c;
}

enum class Dir { None, Read, Write };

// Closes a call and hands result back unchanged, so callers can return it directly. Byte counts
// belong to successful transfers; failing paths leave bytes at 0.
long long finish(const Call& c, long long result, sisim::Space space = sisim::Space::Idata, Dir dir = Dir::None,
                 uint64_t bytes = 0) {
    // Most answers have nothing to record.
    if (!c.logged && !c.delayed && dir == Dir::None) return result;
    World& w = world();
    std::chrono::nanoseconds delay;
    {
        std::lock_guard<std::mutex> g(w.mu);
        if (dir == Dir::Read) w.counters.bytesRead[size_t(space)] += bytes;
        if (dir == Dir::Write) w.counters.bytesWritten[size_t(space)] += bytes;
        // The current flag decides here, not the snapshot in c: a call that began with the log on
        // is not recorded if the log was switched off before it finished.
        if (w.logOn) {
            w.log.push_back({c.ordinal, std::vector<long long>(c.args.begin(), c.args.begin() + c.argCount),
                             c.text ? c.text : "", result});
            if (w.log.size() > sisim::kCallLogCapacity) w.log.pop_front();
        }
        // With 100 us per call and 50 ns per byte, a transfer of 1000 bytes takes 150 us extra. A
        // failed one pays only the 100 us.
        delay = w.perCall + w.perByte * int64_t(bytes);
    }
    // Slept after the lock is released, so one slow call does not delay calls on other threads.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    return result;
}

// The answer to a run or step comes back once the target has halted or the
// command's round trip, begun at sent, is over.
void awaitAnswer(const Call& c, std::chrono::steady_clock::time_point sent) {
    // Time already spent since sent counts against the round trip: of 500 us with 200 us used up,
    // at most about 300 us of waiting remain.
    const auto left = sent + c.roundTrip - std::chrono::steady_clock::now();
    // The wait's outcome is ignored, since a target that is still running is a normal answer; the
    // caller finds out by asking for the run state.
    if (left.count() > 0 && c.dev->running()) c.dev->waitHalted(left);
}

// Common gate of every target operation: fault, then connection.
std::optional<long long> gate(const Call& c) {
    // Whatever is planned ends the operation, even a result of 0: the caller then sees success
    // although the target was not touched.
    if (c.fault) return c.fault;
    if (!c.connected) return SIDEBUG_ERR_NOT_CONNECTED;
    return std::nullopt;
}

int32_t readOp(int ordinal, sisim::Space s, uint8_t* buf, uint32_t addr, uint32_t len) {
    Call c = begin(ordinal, {ptrArg(buf), addr, len});
    if (auto r = gate(c)) return int32_t(finish(c, *r));
    // The device is asked only with a buffer and a length of at most 0xFFFF; its own bounds check
    // then covers the address. A null buffer is refused even for length 0.
    if (!buf || len > 0xFFFF || !c.dev->read(s, addr, buf, len)) return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
    return int32_t(finish(c, 0, s, Dir::Read, len));
}

// Takes a finished Call instead of an ordinal because argument lists differ: the Zone11 write logs
// a fourth argument.
int32_t writeOp(Call c, sisim::Space s, const uint8_t* buf, uint32_t addr, uint32_t len) {
    if (auto r = gate(c)) return int32_t(finish(c, *r));
    if (!buf || len > 0xFFFF || !c.dev->write(s, addr, buf, len)) return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
    return int32_t(finish(c, 0, s, Dir::Write, len));
}

// Linear flash address of a 16-bit code address while bank b fills the
// window 0x8000-0xFFFF; the low half is the common area.
uint64_t windowToLinear(uint64_t bank, uint32_t off) { return off < 0x8000 ? off : bank * 0x8000 + (off - 0x8000); }

// Code addresses with a bank in bits 16-23 name that bank's window, which
// begins at start; below it lies the common area. Without bank bits the
// address is linear, and with the whole 64 KB banked bank b is b * 64 KB.
uint32_t bankedToLinear(uint32_t addr, uint32_t start) {
    const uint32_t offset = addr & 0xFFFF;
    if ((addr & 0xFF0000) == 0) return addr;
    if (start == 0) return addr & 0xFFFFFF;
    // Below the window every bank sees the same common area, so the bank bits are dropped.
    if (offset < start) return offset;
    // With start 0x8000, address 0x028123 keeps offset 0x0123, and halving moves bank 2 to
    // 0x10000, which gives 0x10123. The mask removes the offset bits shifted down. Using start - 1
    // as a mask presumes that start is a power of two.
    return (addr & (start - 1)) | ((addr >> 1) & 0x7F8000);
}

// Code writes. On banked flash every 32 KB window of the caller's address maps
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
        // The first test keeps flash - addr from wrapping below zero in the second. A write of
        // length 0 right at the end of the flash passes.
        if (addr > flash || len > flash - addr) return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
        pieces.push_back({addr, 0, len});
    } else {
        // Widened to 64 bits so that the sum cannot wrap; the caller's addresses must stay within
        // 24 bits.
        if (uint64_t(addr) + len > 0x1000000) return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
        const uint32_t start = world().cfg.codeBankStart;
        for (uint32_t done = 0; done < len;) {
            const uint32_t a = addr + done;
            const uint32_t lin = bankedToLinear(a, start);
            // Grows the piece while the mapping stays consecutive. With start 0x8000, four bytes
            // at 0x027FFE split in two: two bytes go to 0x7FFE in the common area, and the other
            // two to 0x10000, where bank 2 begins.
            uint32_t n = 1;
            while (done + n < len && bankedToLinear(a + n, start) == lin + n) ++n;
            // Nothing has been copied yet, so a piece past the flash rejects the whole write.
            if (lin > flash || n > flash - lin) return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
            pieces.push_back({lin, done, n});
            done += n;
        }
    }
    // One lock covers all pieces, so a running target cannot execute between them and meet a
    // half-written range.
    c.dev->withCpu([&](sim8051::Cpu& cpu) {
        for (const Piece& p : pieces) std::memcpy(cpu.code() + p.linear, buf + p.offset, p.length);
    });
    return int32_t(finish(c, 0, sisim::Space::Code, Dir::Write, len));
}

// A chain connect must name the chain exactly; a single-device connect needs
// the target alone in it.
bool chainFits(const sisim::DeviceChain& want, const uint32_t* chain) {
    // chain holds devices before, devices after, registers before and registers after, in the
    // order the chain connects fill it. Without a chain the register counts are not compared.
    if (!chain) return want.devicesBefore == 0 && want.devicesAfter == 0;
    return want.devicesBefore == chain[0] && want.devicesAfter == chain[1] && want.registersBefore == chain[2] &&
           want.registersAfter == chain[3];
}

int32_t connectSerial(const Call& c, uint32_t port, bool twoWire, const uint32_t* chain) {
    if (c.fault) return int32_t(finish(c, *c.fault));
    World& w = world();
    long long r = 0;
    {
        // The checks and the assignment share one lock, so of two connects arriving together only
        // one can succeed. The first failing test picks the error, and the connection changes only
        // when all pass.
        std::lock_guard<std::mutex> g(w.mu);
        auto it = std::find_if(w.cfg.serialPorts.begin(), w.cfg.serialPorts.end(),
                               [&](const sisim::SerialPort& p) { return p.port == port; });
        if (w.conn.link != sisim::Link::None)
            r = SIDEBUG_ERR_STATE;
        else if (it == w.cfg.serialPorts.end() || !it->adapterAttached)
            r = SIDEBUG_ERR_NO_ADAPTER;
        else if (!chainFits(w.cfg.chain, chain))
            r = SIDEBUG_ERR_CHAIN;
        else
            w.conn = {sisim::Link::Serial, port, "", twoWire, false, chain != nullptr};
    }
    // Done after the world lock is released, because halt waits until the target has stopped.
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
        // A null serial is an argument error. An empty one selects the adapter if exactly one is
        // present; with none or several the choice is not clear and the connect fails.
        if (!serial)
            r = SIDEBUG_ERR_ARGUMENT;
        else if (*serial == '\0') {
            if (ads.size() == 1)
                chosen = ads[0];
            else
                r = SIDEBUG_ERR_NO_ADAPTER;
        } else if (std::find(ads.begin(), ads.end(), serial) != ads.end()) {
            chosen = serial;
        } else {
            r = SIDEBUG_ERR_NO_ADAPTER;
        }
        // The adapter lookup comes first here, unlike in connectSerial: an unknown serial given
        // while a link is open reports the missing adapter, not the state error.
        if (r == 0 && w.conn.link != sisim::Link::None) r = SIDEBUG_ERR_STATE;
        if (r == 0 && !chainFits(w.cfg.chain, chain)) r = SIDEBUG_ERR_CHAIN;
        if (r == 0) w.conn = {sisim::Link::Usb, 0, chosen, twoWire, power, chain != nullptr};
    }
    if (r == 0) c.dev->halt();
    return int32_t(finish(c, r));
}

// Validates a whole HEX file against the flash and then programs it at once.
long long downloadHex(Device& dev, const char* path, int32_t bank, uint64_t& programmed) {
    // Cleared up front so that each early return reports no programmed bytes to the counters.
    programmed = 0;
    if (!path) return SIDEBUG_ERR_ARGUMENT;
    // Banks -1 and 0 both take the record addresses as linear; from 1 on they are mapped through
    // the bank's window.
    if (bank < -1) return SIDEBUG_ERR_ARGUMENT;
    sim8051::HexImage img = sim8051::ReadIntelHexFile(path);
    // Both kinds of failure arrive as text, so the prefix set by ReadIntelHexFile separates an
    // unreadable file from bad contents.
    if (!img.ok()) return img.error.rfind("cannot open", 0) == 0 ? SIDEBUG_ERR_FILE : SIDEBUG_ERR_HEX;
    const uint32_t flash = dev.spaceSize(sim8051::Space::Code);
    std::vector<std::pair<uint32_t, uint8_t>> bytes;
    for (const auto& ch : img.chunks) {
        for (size_t i = 0; i < ch.data.size(); ++i) {
            uint64_t a = uint64_t(ch.address) + i;
            uint64_t lin = a;
            if (bank >= 1) {
                // A banked image uses 16-bit addresses. For bank 3, address 0x8010 becomes 3 *
                // 0x8000 + 0x10 = 0x18010, while 0x0010 stays in the common area.
                if (a > 0xFFFF) return SIDEBUG_ERR_HEX;
                lin = windowToLinear(uint64_t(bank), uint32_t(a));
            }
            if (lin >= flash) return SIDEBUG_ERR_HEX;
            // Collected with its final address first, so an error in a later chunk leaves the
            // flash unchanged.
            bytes.emplace_back(uint32_t(lin), ch.data[i]);
        }
    }
    dev.withCpu([&](sim8051::Cpu& cpu) {
        // Applied in file order: where records overlap, the later one wins. Both copies count as
        // programmed bytes.
        for (auto& [lin, v] : bytes) cpu.code()[lin] = v;
    });
    programmed = bytes.size();
    return 0;
}

}  // namespace

extern "C" {

// Of the arguments, one and baudRate go only to the call log; they have no effect on the
// connection.
int32_t SiDebugOrd1(uint32_t serialPort, uint32_t one, uint32_t twoWire, uint32_t baudRate) {
    Call c = begin(SIDEBUG_ORD_CONNECT_SERIAL, {serialPort, one, twoWire, baudRate});
    return connectSerial(c, serialPort, twoWire != 0, nullptr);
}

int32_t SiDebugOrd16(uint32_t serialPort, uint32_t one, uint32_t devicesBefore, uint32_t devicesAfter,
                     uint32_t registersBefore, uint32_t registersAfter) {
    Call c = begin(SIDEBUG_ORD_CONNECT_SERIAL_CHAIN,
                   {serialPort, one, devicesBefore, devicesAfter, registersBefore, registersAfter});
    const uint32_t chain[4] = {devicesBefore, devicesAfter, registersBefore, registersAfter};
    // A chain connect is always recorded as not two-wire.
    return connectSerial(c, serialPort, false, chain);
}

int32_t SiDebugOrd30(const char* adapterSerial, uint32_t twoWire, uint32_t powerTarget, uint32_t zero) {
    Call c = begin(SIDEBUG_ORD_CONNECT_USB, {ptrArg(adapterSerial), twoWire, powerTarget, zero}, adapterSerial);
    return connectUsb(c, adapterSerial, twoWire != 0, powerTarget != 0, nullptr);
}

int32_t SiDebugOrd37(const char* adapterSerial, uint32_t powerTarget, uint32_t one, uint32_t devicesBefore,
                     uint32_t devicesAfter, uint32_t registersBefore, uint32_t registersAfter) {
    Call c =
        begin(SIDEBUG_ORD_CONNECT_USB_CHAIN,
              {ptrArg(adapterSerial), powerTarget, one, devicesBefore, devicesAfter, registersBefore, registersAfter},
              adapterSerial);
    const uint32_t chain[4] = {devicesBefore, devicesAfter, registersBefore, registersAfter};
    return connectUsb(c, adapterSerial, false, powerTarget != 0, chain);
}

int32_t SiDebugOrd12(void) {
    Call c = begin(SIDEBUG_ORD_IS_CONNECTED, {});
    // Skips the common gate because being disconnected is a valid answer here, not an error.
    if (c.fault) return int32_t(finish(c, *c.fault));
    return int32_t(finish(c, c.connected ? 1 : 0));
}

int32_t SiDebugOrd3(uint32_t serialPort) {
    Call c = begin(SIDEBUG_ORD_DISCONNECT_SERIAL, {serialPort});
    if (c.fault) return int32_t(finish(c, *c.fault));
    World& w = world();
    long long r;
    {
        std::lock_guard<std::mutex> g(w.mu);
        // Only the port that holds the link can close it; another port or a USB link gives the
        // state error.
        r = (w.conn.link == sisim::Link::Serial && w.conn.serialPort == serialPort) ? 0 : SIDEBUG_ERR_STATE;
        if (r == 0) w.conn = {};
    }
    return int32_t(finish(c, r));
}

int32_t SiDebugOrd31(void) {
    Call c = begin(SIDEBUG_ORD_DISCONNECT_USB, {});
    if (c.fault) return int32_t(finish(c, *c.fault));
    World& w = world();
    long long r;
    {
        std::lock_guard<std::mutex> g(w.mu);
        r = w.conn.link == sisim::Link::Usb ? 0 : SIDEBUG_ERR_STATE;
        // Only the connection is cleared. The device is left alone, so a running target keeps
        // running after the disconnect.
        if (r == 0) w.conn = {};
    }
    return int32_t(finish(c, r));
}

int32_t SiDebugOrd32(int32_t* count) {
    Call c = begin(SIDEBUG_ORD_USB_ADAPTER_COUNT, {ptrArg(count)});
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
    Call c = begin(SIDEBUG_ORD_USB_ADAPTER_SERIAL, {index, ptrArg(serialText)});
    if (c.fault) return int32_t(finish(c, *c.fault));
    // The caller passes a pointer to its own buffer pointer, so both levels must be set.
    if (!serialText || !*serialText) return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
    World& w = world();
    long long r = 0;
    {
        std::lock_guard<std::mutex> g(w.mu);
        // Checked under the same lock as the copy, since the adapter list can be replaced by
        // another thread.
        if (index >= w.cfg.usbAdapters.size()) {
            r = SIDEBUG_ERR_NO_ADAPTER;
        } else {
            const std::string& s = w.cfg.usbAdapters[index];
            // At most 127 characters plus the terminator are written, so the caller's buffer needs
            // up to 128 bytes; longer serials are cut.
            size_t n = std::min<size_t>(s.size(), 127);
            std::memcpy(*serialText, s.data(), n);
            (*serialText)[n] = '\0';
        }
    }
    return int32_t(finish(c, r));
}

uint32_t SiDebugOrd19(void) {
    Call c = begin(SIDEBUG_ORD_FIRMWARE_VERSION, {});
    // Needs no connection. A planned failure of -1 comes out as 0xFFFFFFFF after the cast.
    return uint32_t(finish(c, c.fault ? *c.fault : sisim::kFirmwareVersion));
}

const char* SiDebugOrd20(void) {
    Call c = begin(SIDEBUG_ORD_LIBRARY_VERSION, {});
    // The log gets 1 for a returned string and 0 for null. Any planned fault yields null, whatever
    // its result value.
    finish(c, c.fault ? 0 : 1);
    return c.fault ? nullptr : sisim::kLibraryVersion;
}

int32_t SiDebugOrd5(void) {
    Call c = begin(SIDEBUG_ORD_RUN, {});
    if (auto r = gate(c)) return int32_t(finish(c, *r));
    // Taken before the run so that execution on this thread counts toward the round trip in
    // awaitAnswer.
    const auto sent = std::chrono::steady_clock::now();
    if (!c.dev->run(c.roundTrip)) return int32_t(finish(c, SIDEBUG_ERR_RUNNING));
    awaitAnswer(c, sent);
    // Success means that the run was started; the target may still be running.
    return int32_t(finish(c, 0));
}

int32_t SiDebugOrd23(void) {
    Call c = begin(SIDEBUG_ORD_STEP, {});
    if (auto r = gate(c)) return int32_t(finish(c, *r));
    if (!c.dev->step()) return int32_t(finish(c, SIDEBUG_ERR_RUNNING));
    // With auto-run on the step has executed already.
    if (c.dev->running()) awaitAnswer(c, std::chrono::steady_clock::now());
    return int32_t(finish(c, 0));
}

int32_t SiDebugOrd13(void) {
    Call c = begin(SIDEBUG_ORD_HALT, {});
    if (c.fault) return int32_t(finish(c, *c.fault));
    if (!c.connected) return int32_t(finish(c, 0));  // 0: not halted
    c.dev->halt();
    // Success is 1 here, where the other commands answer 0.
    return int32_t(finish(c, 1));
}

int32_t SiDebugOrd27(int32_t* state) {
    Call c = begin(SIDEBUG_ORD_GET_RUN_STATE, {ptrArg(state)});
    if (auto r = gate(c)) return int32_t(finish(c, *r));
    if (!state) return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
    *state = c.dev->running() ? 0 : 1;
    // Tests the value already given to the caller, so the counter matches the answers even if the
    // target halts in between.
    if (*state == 0) {
        World& w = world();
        std::lock_guard<std::mutex> g(w.mu);
        ++w.counters.runningAnswers;
    }
    return int32_t(finish(c, 0));
}

int32_t SiDebugOrd28(void) {
    Call c = begin(SIDEBUG_ORD_RESET, {});
    if (auto r = gate(c)) return int32_t(finish(c, *r));
    c.dev->reset();
    return int32_t(finish(c, 0));
}

int32_t SiDebugOrd24(uint16_t* pc) {
    Call c = begin(SIDEBUG_ORD_READ_PC, {ptrArg(pc)});
    if (auto r = gate(c)) return int32_t(finish(c, *r));
    if (!pc) return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
    *pc = c.dev->pc();
    return int32_t(finish(c, 0));
}

int32_t SiDebugOrd25(uint32_t pc) {
    Call c = begin(SIDEBUG_ORD_WRITE_PC, {pc});
    if (auto r = gate(c)) return int32_t(finish(c, *r));
    // Checked before the cast, which would turn 0x10000 into 0.
    if (pc > 0xFFFF) return int32_t(finish(c, SIDEBUG_ERR_ARGUMENT));
    return int32_t(finish(c, c.dev->setPc(uint16_t(pc)) ? 0 : SIDEBUG_ERR_RUNNING));
}

int32_t SiDebugOrd26(uint32_t set, uint32_t linearCodeAddress) {
    Call c = begin(SIDEBUG_ORD_SET_CODE_BREAKPOINT, {set, linearCodeAddress});
    if (auto r = gate(c)) return int32_t(finish(c, *r));
    // Any nonzero set arms the breakpoint. A full slot table, an address past the flash and
    // clearing one that is not armed all end in the same error code.
    int rc = set ? c.dev->setBreakpoint(linearCodeAddress) : c.dev->clearBreakpoint(linearCodeAddress);
    return int32_t(finish(c, rc == 0 ? 0 : SIDEBUG_ERR_BREAKPOINT));
}

int32_t SiDebugOrd7(uint8_t* buffer, uint32_t address, uint32_t length) {
    return readOp(SIDEBUG_ORD_READ_IDATA, sisim::Space::Idata, buffer, address, length);
}
int32_t SiDebugOrd11(const uint8_t* buffer, uint32_t address, uint32_t length) {
    return writeOp(begin(SIDEBUG_ORD_WRITE_IDATA, {ptrArg(buffer), address, length}), sisim::Space::Idata, buffer,
                   address, length);
}
int32_t SiDebugOrd6(uint8_t* buffer, uint32_t address, uint32_t length) {
    return readOp(SIDEBUG_ORD_READ_XDATA, sisim::Space::Xdata, buffer, address, length);
}
int32_t SiDebugOrd10(const uint8_t* buffer, uint32_t address, uint32_t length) {
    return writeOp(begin(SIDEBUG_ORD_WRITE_XDATA, {ptrArg(buffer), address, length}), sisim::Space::Xdata, buffer,
                   address, length);
}
int32_t SiDebugOrd21(uint8_t* buffer, uint32_t address, uint32_t length) {
    return readOp(SIDEBUG_ORD_READ_SFR, sisim::Space::Sfr, buffer, address, length);
}
int32_t SiDebugOrd22(const uint8_t* buffer, uint32_t address, uint32_t length) {
    return writeOp(begin(SIDEBUG_ORD_WRITE_SFR, {ptrArg(buffer), address, length}), sisim::Space::Sfr, buffer, address,
                   length);
}
int32_t SiDebugOrd8(uint8_t* buffer, uint32_t linearCodeAddress, uint32_t length) {
    return readOp(SIDEBUG_ORD_READ_CODE, sisim::Space::Code, buffer, linearCodeAddress, length);
}
// Kept apart from writeOp because of the bank mapping. Code reads take linear addresses, so on
// banked flash with start 0x8000 a byte written at 0x028000 is read back at 0x10000.
int32_t SiDebugOrd9(const uint8_t* buffer, uint32_t address, uint32_t length, uint32_t one) {
    return writeCode(begin(SIDEBUG_ORD_WRITE_CODE, {ptrArg(buffer), address, length, one}), buffer, address, length);
}
int32_t SiDebugOrd48(uint8_t* buffer, uint32_t address, uint32_t length) {
    return readOp(SIDEBUG_ORD_READ_ZONE11, sisim::Space::Zone11, buffer, address, length);
}
int32_t SiDebugOrd49(const uint8_t* buffer, uint32_t address, uint32_t length, uint32_t zero) {
    return writeOp(begin(SIDEBUG_ORD_WRITE_ZONE11, {ptrArg(buffer), address, length, zero}), sisim::Space::Zone11,
                   buffer, address, length);
}

int32_t SiDebugOrd2(const char* hexPath, uint32_t zero1, uint32_t commandLine, uint32_t zero2, uint32_t codeBank,
                    uint32_t zero3, uint32_t one) {
    // The signed cast makes a bank of 0xFFFFFFFF appear in the log as -1, the value downloadHex
    // sees.
    Call c = begin(SIDEBUG_ORD_DOWNLOAD_HEX,
                   {ptrArg(hexPath), zero1, commandLine, zero2, int32_t(codeBank), zero3, one}, hexPath);
    if (auto r = gate(c)) return int32_t(finish(c, *r));
    // Unlike the plain memory writes, a download is refused while the target runs.
    if (c.dev->running()) return int32_t(finish(c, SIDEBUG_ERR_RUNNING));
    uint64_t n = 0;
    long long r = downloadHex(*c.dev, hexPath, int32_t(codeBank), n);
    return int32_t(finish(c, r, sisim::Space::Code, Dir::Write, n));
}

// Maps an ordinal to its function. The caller must cast the pointer back to that function's exact
// signature; unknown ordinals give null, so a new ordinal also needs a case here.
void* SiDebugGetOrdinal(int ordinal) {
    switch (ordinal) {
        case SIDEBUG_ORD_CONNECT_SERIAL:
            return reinterpret_cast<void*>(&SiDebugOrd1);
        case SIDEBUG_ORD_DOWNLOAD_HEX:
            return reinterpret_cast<void*>(&SiDebugOrd2);
        case SIDEBUG_ORD_DISCONNECT_SERIAL:
            return reinterpret_cast<void*>(&SiDebugOrd3);
        case SIDEBUG_ORD_RUN:
            return reinterpret_cast<void*>(&SiDebugOrd5);
        case SIDEBUG_ORD_READ_XDATA:
            return reinterpret_cast<void*>(&SiDebugOrd6);
        case SIDEBUG_ORD_READ_IDATA:
            return reinterpret_cast<void*>(&SiDebugOrd7);
        case SIDEBUG_ORD_READ_CODE:
            return reinterpret_cast<void*>(&SiDebugOrd8);
        case SIDEBUG_ORD_WRITE_CODE:
            return reinterpret_cast<void*>(&SiDebugOrd9);
        case SIDEBUG_ORD_WRITE_XDATA:
            return reinterpret_cast<void*>(&SiDebugOrd10);
        case SIDEBUG_ORD_WRITE_IDATA:
            return reinterpret_cast<void*>(&SiDebugOrd11);
        case SIDEBUG_ORD_IS_CONNECTED:
            return reinterpret_cast<void*>(&SiDebugOrd12);
        case SIDEBUG_ORD_HALT:
            return reinterpret_cast<void*>(&SiDebugOrd13);
        case SIDEBUG_ORD_CONNECT_SERIAL_CHAIN:
            return reinterpret_cast<void*>(&SiDebugOrd16);
        case SIDEBUG_ORD_FIRMWARE_VERSION:
            return reinterpret_cast<void*>(&SiDebugOrd19);
        case SIDEBUG_ORD_LIBRARY_VERSION:
            return reinterpret_cast<void*>(&SiDebugOrd20);
        case SIDEBUG_ORD_READ_SFR:
            return reinterpret_cast<void*>(&SiDebugOrd21);
        case SIDEBUG_ORD_WRITE_SFR:
            return reinterpret_cast<void*>(&SiDebugOrd22);
        case SIDEBUG_ORD_STEP:
            return reinterpret_cast<void*>(&SiDebugOrd23);
        case SIDEBUG_ORD_READ_PC:
            return reinterpret_cast<void*>(&SiDebugOrd24);
        case SIDEBUG_ORD_WRITE_PC:
            return reinterpret_cast<void*>(&SiDebugOrd25);
        case SIDEBUG_ORD_SET_CODE_BREAKPOINT:
            return reinterpret_cast<void*>(&SiDebugOrd26);
        case SIDEBUG_ORD_GET_RUN_STATE:
            return reinterpret_cast<void*>(&SiDebugOrd27);
        case SIDEBUG_ORD_RESET:
            return reinterpret_cast<void*>(&SiDebugOrd28);
        case SIDEBUG_ORD_CONNECT_USB:
            return reinterpret_cast<void*>(&SiDebugOrd30);
        case SIDEBUG_ORD_DISCONNECT_USB:
            return reinterpret_cast<void*>(&SiDebugOrd31);
        case SIDEBUG_ORD_USB_ADAPTER_COUNT:
            return reinterpret_cast<void*>(&SiDebugOrd32);
        case SIDEBUG_ORD_USB_ADAPTER_SERIAL:
            return reinterpret_cast<void*>(&SiDebugOrd33);
        case SIDEBUG_ORD_CONNECT_USB_CHAIN:
            return reinterpret_cast<void*>(&SiDebugOrd37);
        case SIDEBUG_ORD_READ_ZONE11:
            return reinterpret_cast<void*>(&SiDebugOrd48);
        case SIDEBUG_ORD_WRITE_ZONE11:
            return reinterpret_cast<void*>(&SiDebugOrd49);
        default:
            return nullptr;
    }
}

}  // extern "C"

namespace sisim {

// Throws std::invalid_argument on a bad configuration. Calls in progress finish on the old device.
void ResetWorld(const WorldConfig& cfg) { world().rebuild(cfg); }

WorldConfig Config() {
    World& w = world();
    std::lock_guard<std::mutex> g(w.mu);
    return w.cfg;
}

void SetUsbAdapters(const std::vector<std::string>& serials) {
    World& w = world();
    std::lock_guard<std::mutex> g(w.mu);
    // Affects later lookups only; an open connection to an adapter no longer listed stays open.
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

// Replaces any earlier plan for this ordinal, forced ones included; a count of 0 or less removes
// it.
void FailNext(int ordinal, int count, long long result) {
    World& w = world();
    std::lock_guard<std::mutex> g(w.mu);
    if (count <= 0)
        w.faults.erase(ordinal);
    else
        w.faults[ordinal] = Fault{count, false, result};
}

void FailAfter(int ordinal, int skip, int count, long long result) {
    World& w = world();
    std::lock_guard<std::mutex> g(w.mu);
    if (count <= 0)
        w.faults.erase(ordinal);
    else
        w.faults[ordinal] = Fault{count, false, result, skip < 0 ? 0 : skip};
}

void ForceResult(int ordinal, long long result) {
    World& w = world();
    std::lock_guard<std::mutex> g(w.mu);
    // The zero count does not matter: begin tests forced first and never erases such an entry.
    w.faults[ordinal] = Fault{0, true, result};
}

void ClearFaults() {
    World& w = world();
    std::lock_guard<std::mutex> g(w.mu);
    w.faults.clear();
}

void SetCommandRoundTrip(std::chrono::microseconds roundTrip) {
    World& w = world();
    std::lock_guard<std::mutex> g(w.mu);
    w.cfg.commandRoundTrip = roundTrip;
}

void SetLatency(std::chrono::microseconds perCall, std::chrono::nanoseconds perByte) {
    World& w = world();
    std::lock_guard<std::mutex> g(w.mu);
    // finish reads these values when a call ends, so a change can also reach calls already in
    // progress.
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
    // Switching the log off keeps the records already collected.
    w.logOn = on;
}

namespace {
// Returns an owning copy, which lives to the end of the caller's statement. A wait on the device
// therefore runs without the world lock and outlasts a rebuild.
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
    // Read from the device after the world lock is released, so these counts can be slightly newer
    // than the call counters.
    c.instructions = dev->instructions();
    c.cycles = dev->cycles();
    c.runThreadWakeups = dev->runThreadWakeups();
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

// Goes straight to the device: no connection is needed, planned faults do not apply, and nothing
// is logged or counted.
bool ReadMemory(Space s, uint32_t address, uint8_t* buffer, uint32_t length) {
    return device()->read(s, address, buffer, length);
}

bool WriteMemory(Space s, uint32_t address, const uint8_t* buffer, uint32_t length) {
    return device()->write(s, address, buffer, length);
}

uint16_t Pc() { return device()->pc(); }
std::vector<uint32_t> ArmedBreakpoints() { return device()->breakpoints(); }

// Shares the checks of the download ordinal but needs no connection and does not test for a
// running target. The byte count is dropped, leaving 0 or an error code.
int LoadHex(const std::string& path, int bank) {
    uint64_t n = 0;
    return int(downloadHex(*device(), path.c_str(), bank, n));
}

}  // namespace sisim
