/*
 * Turns the command line into run options or a single error text. One pass from left to right
 * reads the host's options up to the first word that is empty or does not start with '-'; that
 * word is the program, and the words after it are kept for the driver. Arguments with an inner
 * structure go to helpers that return an error text, empty on success, which the pass hands on as
 * its own result. Conditions that involve several options are tested after the pass, so the order
 * of those options does not matter.
 */
#include "host/run_options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/split.hpp>

namespace vhost {

namespace {

// The '=' belongs to the prefix, so the accepted two-word form, whose first word ends before it,
// does not match.
constexpr char kJoinedProfilingOption[] = "--function_profiling=";

// Both bounds are inclusive: CODE ends at 0x3FFFF and so holds 0x40000 bytes. Lookups hand out
// pointers into this table, which lives as long as the program.
const DumpZone kDumpZones[] = {
    {"IDATA", 0, 0x00, 0xFF},
    {"XDATA", 1, 0x0000, 0xFFFF},
    {"SFR", 2, 0x80, 0xFF},
    {"CODE", 3, 0x0000, 0x3FFFF},
};

// The casts matter because the character class functions are undefined for negative values, which
// a plain char above 0x7F can have.
bool IsIdentifier(const std::string& text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// Fills the request step by step, so after an error it may be half set and the caller must drop
// it. Empty pieces count as parts: "XDATA::4" splits into three and is then refused for its
// address, which is neither a number nor a name.
std::string ParseDump(const std::string& text, DumpRequest& out) {
    std::vector<std::string> parts;
    boost::split(parts, text, [](char c) { return c == ':'; });
    if (parts.size() != 3) return "--dump wants ZONE:ADDR:LEN, not '" + text + "'";
    const DumpZone* zone = FindDumpZone(parts[0]);
    if (!zone) return "--dump: unknown zone '" + parts[0] + "' (IDATA, XDATA, SFR or CODE)";
    out.zone = zone->name;
    out.zoneId = zone->id;
    out.addressText = parts[1];
    uint64_t length = 0;
    if (!ParseNumber(parts[2], length) || length == 0) return "--dump: bad length '" + parts[2] + "'";
    uint64_t address = 0;
    if (ParseNumber(parts[1], address)) {
        out.address = address;
        // The start is tested first because the subtraction would wrap for an address above the
        // zone. Comparing the length with the room left avoids the overflow that address plus
        // length could have: from 0xF0 in IDATA there is room for 0xFF - 0xF0 + 1 = 16 bytes, so
        // 17 are refused.
        if (address < zone->low || address > zone->high || length > zone->high - address + 1)
            return "--dump: " + text + " lies outside " + zone->name;
    } else if (!IsIdentifier(parts[1])) {
        return "--dump: bad address '" + parts[1] + "'";
    } else if (length > zone->high - zone->low + 1) {
        // A variable's address is not known at this point, so its length is measured against the
        // whole zone, 256 bytes for IDATA. Whether it fits from the variable's place cannot be
        // told here.
        return "--dump: " + text + " is longer than " + zone->name;
    }
    // The narrowing loses nothing, since each branch above has limited the length to the size of a
    // zone, at most 0x40000.
    out.length = static_cast<uint32_t>(length);
    return {};
}

// NAME(ARGS): the arguments are the kernel's to judge.
bool IsMacroCall(const std::string& text) {
    const std::string::size_type open = text.find('(');
    if (open == std::string::npos || text.empty() || text.back() != ')') return false;
    // Spaces between the name and the parenthesis are allowed, so "f (1)" passes. A leading space
    // is not removed and fails the identifier test.
    std::string name = text.substr(0, open);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return IsIdentifier(name);
}

std::string ParseAdapter(const std::string& text, AdapterChoice& out) {
    // With no colon the kind becomes the whole text and the value stays empty, so a bare "usb" or
    // "serial" gets the message of its own kind rather than the general one.
    const std::string::size_type colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    const std::string value = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    if (kind == "usb") {
        if (value.empty()) return "--adapter usb:SERIAL wants the adapter's serial after 'usb:'";
        // A longer serial cannot be told apart from another with the same
        // beginning, nor chosen in the adapter dialog.
        if (value.size() > kMaxUsbSerialLength)
            return "--adapter usb:SERIAL: the serial has " + std::to_string(value.size()) +
                   " characters; the adapter library holds at most " + std::to_string(kMaxUsbSerialLength);
        out.usb = true;
        out.serial = value;
        return {};
    }
    if (kind == "serial") {
        uint64_t port = 0;
        // The port may be written in hexadecimal too: serial:0x10 is port 16.
        if (!ParseNumber(value, port) || port < 1 || port > 0xFFFF)
            return "--adapter serial:PORT wants PORT a port number from 1 to 65535, not '" + value + "'";
        out.usb = false;
        out.port = static_cast<uint32_t>(port);
        return {};
    }
    return "--adapter wants usb:SERIAL or serial:PORT, not '" + text + "'";
}

// WINDOW:ROW:ITEM; the item's text may hold ':' itself.
std::string ParseRightClick(const std::string& text, DesktopAction& out) {
    // In "Breakpoints:2:Delete" the colons are at 11 and 13, which gives the window "Breakpoints",
    // the row text "2" and the item "Delete". The window's title therefore cannot hold a colon,
    // while the item can.
    const std::string::size_type first = text.find(':');
    const std::string::size_type second = first == std::string::npos ? first : text.find(':', first + 1);
    uint64_t row = 0;
    // The order of the tests matters: the row is cut out only after the second colon is known to
    // exist. An empty window or item is refused, and the upper limit lets the row fit a 32-bit
    // unsigned.
    if (second == std::string::npos || first == 0 || second + 1 >= text.size() ||
        !ParseNumber(text.substr(first + 1, second - first - 1), row) || row == 0 || row > 0xFFFFFFFFu)
        return "--right-click wants WINDOW:ROW:ITEM with ROW from 1, not '" + text + "'";
    out.kind = DesktopAction::Kind::kRightClick;
    out.window = text.substr(0, first);
    out.row = static_cast<unsigned>(row);
    out.text = text.substr(second + 1);
    return {};
}

}  // namespace

// Accepts plain decimal, or hexadecimal after 0x. A leading zero does not mean octal: "010" is
// ten. A bare "0x" is too short to count as hexadecimal and fails on its 'x'.
bool ParseNumber(const std::string& text, uint64_t& value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // Sixteen hexadecimal digits just fill 64 bits, and sixteen decimal digits fit as well, so an
    // accepted text cannot overflow. The price is that longer texts are refused even when they are
    // mostly leading zeros.
    if (digits.empty() || digits.size() > 16) return false;
    // strtoull would skip leading blanks and take a sign, turning "-1" into the largest 64-bit
    // value. Testing each character first keeps such texts out.
    for (char c : digits)
        if (hex ? !std::isxdigit(static_cast<unsigned char>(c)) : !std::isdigit(static_cast<unsigned char>(c)))
            return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
    return errno == 0 && end && *end == '\0';
}

// Case does not matter, so "xdata" finds XDATA; callers use the name in the table from then on,
// which gives messages and requests one spelling.
const DumpZone* FindDumpZone(const std::string& name) {
    const std::string upper = boost::algorithm::to_upper_copy(name);
    for (const DumpZone& z : kDumpZones)
        if (upper == z.name) return &z;
    return nullptr;
}

// Stops at the first mistake and returns it in the error field; an empty error means success. On
// failure the options hold whatever had been read so far and should not be used.
ParseResult ParseRunOptions(const std::vector<std::string>& args) {
    ParseResult r;
    RunOptions& o = r.options;
    // Shared with the lambda below: fetching an argument moves the index onto it, and the loop's
    // own increment then reaches the next option. After the loop it marks the program's place.
    size_t i = 0;
    // The option's argument; sets the error when there is none.
    auto value = [&](const std::string& name) -> std::optional<std::string> {
        if (i + 1 >= args.size()) {
            r.error = name + " needs an argument";
            return std::nullopt;
        }
        // The next word is taken whatever it looks like, so "--log --gui" names a file "--gui" and
        // does not turn the GUI on.
        return args[++i];
    };
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.empty() || a[0] != '-') break;  // the program
        // Returns at once, so nothing after it is checked and no program is needed; a mistake in
        // an earlier option has already been returned.
        if (a == "-h" || a == "--help") {
            o.mode = RunOptions::Mode::kHelp;
            return r;
        }
        if (a == "--driver-info") {
            // Reading goes on, unlike for help, so that a --driver further along still chooses the
            // library to describe.
            o.mode = RunOptions::Mode::kDriverInfo;
            continue;
        }
        std::optional<std::string> v;
        if (a == "--break") {
            // An empty optional means the lambda has already set the error, so returning is
            // enough. The other options with an argument follow the same pattern.
            if (!(v = value(a))) return r;
            o.breaks.push_back(*v);
        } else if (a == "--until") {
            if (!(v = value(a))) return r;
            // One run has one end, so a repeat is an error here, whereas --break collects its
            // locations in a list.
            if (o.until) {
                r.error = "--until given twice";
                return r;
            }
            o.until = *v;
        } else if (a == "--max-stops") {
            if (!(v = value(a))) return r;
            // The number is written straight into the options, even a zero that is then refused;
            // this does no harm to the result because the error ends the parsing.
            if (!ParseNumber(*v, o.maxStops) || o.maxStops == 0) {
                r.error = "--max-stops wants a number of at least 1, not '" + *v + "'";
                return r;
            }
        } else if (a == "--step") {
            if (!(v = value(a))) return r;
            if (!ParseNumber(*v, o.steps) || o.steps == 0) {
                r.error = "--step wants a number of at least 1, not '" + *v + "'";
                return r;
            }
        } else if (a == "--max-instructions") {
            if (!(v = value(a))) return r;
            if (!ParseNumber(*v, o.maxInstructions) || o.maxInstructions == 0) {
                r.error = "--max-instructions wants a number of at least 1, not '" + *v + "'";
                return r;
            }
        } else if (a == "--timeout") {
            if (!(v = value(a))) return r;
            char* end = nullptr;
            // Fractions such as 0.5 are accepted. Trailing text shows up as end not reaching the
            // terminator, but an empty argument leaves end on the terminator and needs its own
            // test. NaN would pass both range comparisons, hence the finite test.
            o.timeoutSeconds = std::strtod(v->c_str(), &end);
            // A day is far beyond any run on the simulated device.
            if (v->empty() || *end != '\0' || !std::isfinite(o.timeoutSeconds) || o.timeoutSeconds < 0 ||
                o.timeoutSeconds > 86400) {
                r.error = "--timeout wants seconds (0 to 86400), not '" + *v + "'";
                return r;
            }
        } else if (a == "--dump") {
            if (!(v = value(a))) return r;
            DumpRequest d;
            // The helper's result is stored as the error before it is tested; on success that
            // stores an empty text, which keeps the overall result a success.
            if (!(r.error = ParseDump(*v, d)).empty()) return r;
            o.dumps.push_back(d);
        } else if (a == "--log") {
            if (!(v = value(a))) return r;
            o.logFile = *v;
        } else if (a == "--function-profiling") {
            if (!(v = value(a))) return r;
            o.profilingFile = *v;
        } else if (a == "--adapter") {
            if (!(v = value(a))) return r;
            AdapterChoice s;
            if (!(r.error = ParseAdapter(*v, s)).empty()) return r;
            o.adapters.push_back(s);
        } else if (a == "--adapters") {
            if (!(v = value(a))) return r;
            uint64_t n = 0;
            // Zero is allowed here, unlike for the counts above. The value is read into 64 bits
            // and limited first, so the narrowing below cannot turn a huge number into a small
            // one.
            if (!ParseNumber(*v, n) || n > 99) {
                r.error = "--adapters wants a number from 0 to 99, not '" + *v + "'";
                return r;
            }
            o.usbAdapterCount = static_cast<unsigned>(n);
        } else if (a == "--driver") {
            if (!(v = value(a))) return r;
            o.driverPath = *v;
        } else if (a == "--storage") {
            if (!(v = value(a))) return r;
            // A non-empty name is the mark that the option was seen. That is one reason an empty
            // name is refused below: a second --storage after it would go unnoticed.
            if (!o.storageFile.empty()) {
                r.error = "--storage given twice";
                return r;
            }
            if (v->empty()) {
                r.error = "--storage wants a file name";
                return r;
            }
            o.storageFile = *v;
        } else if (a == "--macro") {
            if (!(v = value(a))) return r;
            if (!IsMacroCall(*v)) {
                r.error = "--macro wants NAME(ARGS), not '" + *v + "'";
                return r;
            }
            o.macros.push_back(*v);
        } else if (a == "--log-break") {
            if (!(v = value(a))) return r;
            // Where LOC ends is known only once the program is loaded.
            const std::string::size_type colon = v->find(':');
            // Just the rough shape is tested: some text before a first colon. SplitLogBreak finds
            // the real boundary later, so "calls.c:12" passes here even if it turns out to have no
            // text part.
            if (colon == std::string::npos || colon == 0) {
                r.error = "--log-break wants LOC:TEXT, not '" + *v + "'";
                return r;
            }
            o.logBreaks.push_back(*v);
        } else if (a == "--gui") {
            o.gui = true;
        } else if (a == "--show") {
            if (!(v = value(a))) return r;
            if (v->empty()) {
                r.error = "--show wants a window title";
                return r;
            }
            o.shows.push_back(*v);
        } else if (a == "--menu") {
            if (!(v = value(a))) return r;
            if (v->empty()) {
                r.error = "--menu wants the text of a menu item";
                return r;
            }
            // The kind is not set, so this relies on an action starting out as kMenu, which the
            // message about a missing --gui also tells apart from a right click.
            DesktopAction menu;
            menu.text = *v;
            o.desktopActions.push_back(menu);
        } else if (a == "--right-click") {
            if (!(v = value(a))) return r;
            DesktopAction click;
            if (!(r.error = ParseRightClick(*v, click)).empty()) return r;
            // Menu choices and right clicks share one list, which keeps them in the order given on
            // the command line.
            o.desktopActions.push_back(click);
        } else {
            r.error = "unknown option '" + a + "'";
            return r;
        }
    }
    // Without the GUI module no window of the driver is ever open.
    if (!o.shows.empty() && !o.gui) {
        // Tested after the loop, so --gui may come before or after the options that need it.
        r.error = "--show needs --gui";
        return r;
    }
    if (!o.gui && !o.desktopActions.empty()) {
        // The message names the option behind the first action in the list, even when both kinds
        // were given.
        r.error = o.desktopActions.front().kind == DesktopAction::Kind::kMenu ? "--menu needs --gui"
                                                                               : "--right-click needs --gui";
        return r;
    }
    // The driver's description needs no program, so this must come before the test for one. The
    // --gui conditions above still apply, and a program word, if present, is ignored.
    if (o.mode == RunOptions::Mode::kDriverInfo) return r;
    if (i >= args.size()) {
        r.error = "no program given";
        return r;
    }
    // The index moves past the program, so the driver's words start right behind it; with none
    // left the range is empty. Host options placed after the program also land here and are not
    // interpreted.
    o.program = args[i++];
    o.driverOptions.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    // The driver splits no word at "=": it reads this one as an option of
    // another name and writes no log.
    for (const std::string& word : o.driverOptions) {
        // Searching backwards from position 0 can match at the very start and nowhere else, which
        // makes this a prefix test.
        if (word.rfind(kJoinedProfilingOption, 0) != 0) continue;
        // The array's size includes its terminating zero, so one less is the prefix length.
        // "--function_profiling=p.log" yields "p.log", and a word ending at the '=' yields an
        // empty name, for which the message shows FILE.
        const std::string file = word.substr(sizeof kJoinedProfilingOption - 1);
        r.error = word + ": the driver takes the option and its file as two words, --function_profiling " +
                  (file.empty() ? "FILE" : file);
        return r;
    }
    return r;
}

// Tells which option asked for a profiling log and the file it named. The host's own option wins
// over the driver's words; with neither, both parts come back empty.
ProfilingLog ProfilingLogOf(const RunOptions& o) {
    if (o.profilingFile) return {"--function-profiling", *o.profilingFile};
    // The loop stops one word early because the option needs a follower. The emptiness test guards
    // the look at the first character and lets an empty word count as the file; the first pair
    // that fits is returned.
    const std::vector<std::string>& words = o.driverOptions;
    // As the driver reads it: the next word is the file unless it is an
    // option (the driver then refuses the list).
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == "--function_profiling" && (words[i + 1].empty() || words[i + 1][0] != '-'))
            return {words[i], words[i + 1]};
    return {};
}

// The figures in this text are typed by hand, not taken from the constants: the 127 characters of
// a serial, the port range and the defaults have to be changed here along with the code that
// applies them.
std::string UsageText() {
    return "usage: vireo-run [OPTIONS] PROGRAM.ihx [DRIVER-OPTION...]\n"
           "Debugs an SDCC-built 8051 program (its .cdb beside it) on the simulated device\n"
           "through the driver library.\n"
           "\n"
           "  --break LOC             stop at LOC (repeatable): a function, FILE.c:LINE or CODE:0xADDR\n"
           "  --until LOC             end the run when LOC is reached; not reaching it is an error\n"
           "  --max-stops N           end after N stops (default 1000)\n"
           "  --max-instructions N    stop the target once the device has executed N instructions, and\n"
           "                          end: the same stop on every run, however fast the host; steps\n"
           "                          count as instructions\n"
           "  --timeout SECONDS       stop the target after SECONDS and end, steps included (default\n"
           "                          10; 0: no limit)\n"
           "  --step N                after the run's stops, or from the reset when no --break or\n"
           "                          --until is given, N single steps, a stop line each (step)\n"
           "  --dump ZONE:ADDR:LEN    after the run, print LEN bytes of ZONE (IDATA, XDATA, SFR, CODE)\n"
           "                          from ADDR, a number or a variable's name (repeatable); checked\n"
           "                          before the run\n"
           "  --log FILE              also write the debug log lines to FILE\n"
           "  --function-profiling FILE\n"
           "                          profile the functions; the driver writes its log to FILE (not\n"
           "                          with --gui: the driver profiles only in command-line mode)\n"
           "  --adapter usb:SERIAL    attach a USB adapter to the simulated device (repeatable); when\n"
           "                          several are attached, the first one named answers the driver's\n"
           "                          adapter dialog, which is printed as it was answered; SERIAL has\n"
           "                          at most 127 characters\n"
           "  --adapter serial:PORT   attach an adapter on serial port PORT, 1 to 65535 (repeatable)\n"
           "  --adapters N            attach N USB adapters (default: one, unless --adapter is given)\n"
           "  --log-break LOC:TEXT    each time LOC is reached, write '[LOC] #N TEXT' to the debug log\n"
           "                          (LOC as the driver names it, N from 0) and run on (repeatable);\n"
           "                          LOC ends at the first ':' before which it is a code location\n"
           "  --macro NAME(ARGS)      call the driver's macro once the session is ready and print its\n"
           "                          value (repeatable), e.g.\n"
           "                          --macro '__setCodeBreak(\"fib\", 0, \"\", \"TRUE\", \"\")'\n"
           "  --storage FILE          the debugger's persistent storage (created when missing): the\n"
           "                          breakpoints saved in it are loaded and armed, and the session's\n"
           "                          breakpoints are saved in it when the session ends\n"
           "  --gui                   start the driver's GUI module after its initialisation, as an\n"
           "                          IDE does, and shut it down after the session's end: the\n"
           "                          driver's messages become message boxes, shown on standard error\n"
           "  --show NAME             with --gui: after the run, print the window or dialog titled NAME\n"
           "                          as text (repeatable); a dockable window of that name that is not\n"
           "                          open (Breakpoints) is opened first, as from the View menu; fails,\n"
           "                          naming the windows there are, when none is open or can be opened\n"
           "  --menu TEXT             with --gui: after the run, choose the driver's menu item TEXT\n"
           "                          (\"&\" marks may be left out; repeatable) and print each dialog and\n"
           "                          window it opens as text; fails, naming the items there are, when\n"
           "                          no such item is shown or it is disabled\n"
           "  --right-click WINDOW:ROW:ITEM\n"
           "                          with --gui: after the run, click row ROW (from 1) of the window\n"
           "                          WINDOW (Breakpoints), open its context menu and choose ITEM as the\n"
           "                          menu reads (Go to Source, Edit..., Delete, Enable or Disable,\n"
           "                          Enable All, Disable All, Code..., Log...); prints each dialog it\n"
           "                          opens and where the editor shows the source (repeatable; with\n"
           "                          --menu in the order given)\n"
           "  --driver LIB            the driver library (default: the one built with this host)\n"
           "  --driver-info           print the driver's table version and description, then exit\n"
           "  -h, --help              this text\n"
           "\n"
           "DRIVER-OPTIONs go to the driver as they stand. Without -p the host adds the example\n"
           "device description and the processor and adapter options of the simulated device.\n"
           "The driver's --function_profiling FILE profiles as --function-profiling FILE does, with\n"
           "the same checks and exit status. The driver reads the option and FILE as two words:\n"
           "--function_profiling=FILE is refused.\n"
           "\n"
           "Each --break and --log-break is a breakpoint of its own, as one made in a Breakpoints\n"
           "window is: two at one address are two breakpoints, sharing one hardware breakpoint.\n"
           "With --storage, they are the user's: saved when the session ends and there in the next\n"
           "one; one is a stored breakpoint only where the storage holds one with the same LOC (and\n"
           "TEXT). Those of --until and --macro last for one run. Each address with breakpoints\n"
           "takes one of the device's four hardware breakpoints; profiling takes one per function\n"
           "and one per open call, and a function whose calls stop being counted for want of one\n"
           "fails the run.\n"
           "\n"
           "Standard output: one line per stop, 'stop N at CODE:0xADDR FUNCTION FILE:LINE (REASON)'\n"
           "(outside every function the nearest assembler label, or nothing), REASON one of\n"
           "breakpoint, until, step, timeout, instruction limit, stopped; then the dumps,\n"
           "'ZONE:0xADDR: ' and up to 16 bytes a line, then what --menu and --right-click opened,\n"
           "then the --show windows, each a '=== TITLE ===' line and its contents. Standard error:\n"
           "the host's messages, the macros' values, the driver's message boxes and the debug log\n"
           "('[log] ').\n"
           "Exit status: 0 the run ended at --until, or without one at --max-stops,\n"
           "--max-instructions or --timeout; 1 an error, an --until not reached among them; 2 bad\n"
           "usage.\n";
}

}  // namespace vhost
