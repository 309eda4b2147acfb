// The command line of vireo-run:
//   vireo-run [OPTIONS] PROGRAM.ihx [DRIVER-OPTION...]
// Everything after the program goes to the driver as it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vhost {

// --dump ZONE:ADDR:LEN. ADDR is a number or, resolved once the program is
// loaded, the name of one of its variables.
struct DumpRequest {
    std::string zone;  // IDATA, XDATA, SFR or CODE
    int zoneId = 0;
    std::string addressText;
    std::optional<uint64_t> address;  // empty while symbolic
    uint32_t length = 0;
};

// --adapter usb:SERIAL or serial:PORT.
struct AdapterChoice {
    bool usb = true;
    std::string serial;
    uint32_t port = 0;
};

// What a person does at the desktop after the run, in the order given:
// --menu TEXT, or --right-click WINDOW:ROW:ITEM.
struct DesktopAction {
    enum class Kind { kMenu, kRightClick };
    Kind kind = Kind::kMenu;
    std::string text;    // the menu item, or the context menu's item
    std::string window;  // --right-click
    unsigned row = 0;    // --right-click, from 1
};

// The adapter library holds a USB serial of at most this many characters.
constexpr size_t kMaxUsbSerialLength = 127;

struct RunOptions {
    enum class Mode { kRun, kHelp, kDriverInfo };
    Mode mode = Mode::kRun;

    std::string program;
    std::vector<std::string> driverOptions;
    std::vector<std::string> breaks;
    std::optional<std::string> until;
    uint64_t maxStops = 1000;
    double timeoutSeconds = 10;  // 0: no limit
    uint64_t maxInstructions = 0;  // 0: no budget
    uint64_t steps = 0;            // single steps after the run's stops
    std::vector<DumpRequest> dumps;
    std::string logFile;
    std::optional<std::string> profilingFile;  // --function-profiling; an empty name is refused
    std::vector<AdapterChoice> adapters;
    std::optional<unsigned> usbAdapterCount;  // --adapters N
    std::string driverPath;                   // empty: the one built beside the host
    std::string storageFile;                  // empty: no persistent storage
    std::vector<std::string> macros;          // NAME(ARGS), called in order
    std::vector<std::string> logBreaks;       // LOC:TEXT, split once the program is loaded
    bool gui = false;                         // start the driver's GUI module after Init
    std::vector<std::string> shows;           // window titles to print after the run
    std::vector<DesktopAction> desktopActions;  // after the run, before the --show windows
};

struct ParseResult {
    RunOptions options;
    std::string error;  // empty when the command line is good
    bool ok() const { return error.empty(); }
};

ParseResult ParseRunOptions(const std::vector<std::string>& args);

// The profiling log the driver is asked to write, by --function-profiling
// or by the driver's own option among the DRIVER-OPTIONs (which the driver
// refuses when it is given twice).
struct ProfilingLog {
    std::string option;  // as it was given; empty when no log is asked for
    std::string file;
    bool Asked() const { return !option.empty(); }
    // The option and its file, as the host's messages name them.
    std::string Named() const { return option + " " + file; }
};
ProfilingLog ProfilingLogOf(const RunOptions& o);
std::string UsageText();

// "0x1F" (hex) or "31" (decimal); false for anything else or on overflow.
bool ParseNumber(const std::string& text, uint64_t& value);

// Zone names of --dump and their extents in the simulated device (banked
// CODE reaches further; the driver refuses what the device lacks).
struct DumpZone {
    const char* name;
    int id;
    uint64_t low, high;
};
const DumpZone* FindDumpZone(const std::string& name);

}  // namespace vhost
