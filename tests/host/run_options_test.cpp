// vireo-run's command line and the option list it hands the driver.
#include "host/run_options.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_session.h"

namespace {

using Args = std::vector<std::string>;
using vhost::ParseRunOptions;
using vhost::RunOptions;

// Parsing runs up to the first word that is neither an option nor an option's value. Here fib,
// calls.c:9 and done are taken as values, so calls.ihx is the program, and the later --break main
// is not added to our breaks.
TEST(RunOptions, ProgramSplitsOurOptionsFromTheDriverOptions) {
    const auto r = ParseRunOptions(
        {"--break", "fib", "--break", "calls.c:9", "--until", "done", "calls.ihx", "-p", "x.ddf", "--break", "main"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.options.program, "calls.ihx");
    // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside Args{...} would split the macro's arguments.
    EXPECT_EQ(r.options.breaks, (Args{"fib", "calls.c:9"}));
    EXPECT_EQ(r.options.until, "done");
    // After the program every word is the driver's, even one of our names.
    EXPECT_EQ(r.options.driverOptions, (Args{"-p", "x.ddf", "--break", "main"}));
    EXPECT_EQ(r.options.maxStops, 1000u);
    EXPECT_EQ(r.options.timeoutSeconds, 10);
    EXPECT_EQ(r.options.maxInstructions, 0u) << "no budget";
}

// The log the driver is asked for, whichever way: as the driver reads its
// own option, the word after it unless that is an option itself.
TEST(RunOptions, TheProfilingLogIsAskedForEitherWay) {
    // The expected option name tells who asked: --function-profiling is ours and counts before the
    // program, --function_profiling is the driver's and counts after it. Our spelling behind the
    // program is just a driver word, so the last row asks for nothing. An empty file name appears
    // both with and without a request, so the file alone cannot answer Asked().
    const struct {
        Args args;
        bool asked;
        std::string option, file;
    } cases[] = {
        {{"a.ihx"}, false, "", ""},
        {{"--function-profiling", "p.log", "a.ihx"}, true, "--function-profiling", "p.log"},
        // An empty name is asked for, and refused as a log that cannot be
        // written.
        {{"--function-profiling", "", "a.ihx"}, true, "--function-profiling", ""},
        {{"a.ihx", "--function_profiling", "p.log"}, true, "--function_profiling", "p.log"},
        {{"a.ihx", "-p", "x.ddf", "--function_profiling", "", "--usb_interface"}, true, "--function_profiling", ""},
        {{"a.ihx", "--function_profiling", "--usb_interface"}, false, "", ""},
        {{"a.ihx", "--function_profiling"}, false, "", ""},
        {{"a.ihx", "--function-profiling", "p.log"}, false, "", ""},
    };
    for (const auto& c : cases) {
        // Adds the command line to any failure message of this round, the ASSERT included, which
        // ends the whole test and not just the row.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto r = ParseRunOptions(c.args);
        ASSERT_TRUE(r.ok()) << r.error;
        const vhost::ProfilingLog log = vhost::ProfilingLogOf(r.options);
        EXPECT_EQ(log.Asked(), c.asked);
        EXPECT_EQ(log.option, c.option);
        EXPECT_EQ(log.file, c.file);
    }
}

TEST(RunOptions, ValuesAreRead) {
    // Numbers may be hexadecimal, so 0x10 gives 16 stops, and zone names are accepted in either
    // case: xdata is stored as XDATA.
    const auto r = ParseRunOptions({"--max-stops", "0x10", "--timeout", "0.5", "--max-instructions", "100000",
                                    "--dump", "xdata:0x10:4", "--dump", "IDATA:counter:2", "--log", "l.txt",
                                    "--function-profiling", "p.txt", "--adapter", "usb:PROBE-7", "--adapter",
                                    "serial:3", "--adapters", "2", "a.ihx"});
    ASSERT_TRUE(r.ok()) << r.error;
    const RunOptions& o = r.options;
    EXPECT_EQ(o.maxStops, 16u);
    EXPECT_EQ(o.timeoutSeconds, 0.5);
    EXPECT_EQ(o.maxInstructions, 100000u);
    ASSERT_EQ(o.dumps.size(), 2u);
    EXPECT_EQ(o.dumps[0].zone, "XDATA");
    EXPECT_EQ(o.dumps[0].zoneId, 1);
    EXPECT_EQ(o.dumps[0].address, 0x10u);
    EXPECT_EQ(o.dumps[0].length, 4u);
    EXPECT_EQ(o.dumps[1].zoneId, 0);
    // The address stays unset for a name, and addressText keeps the word for the later lookup.
    // Code that uses a dump must therefore check for an address before reading it.
    EXPECT_FALSE(o.dumps[1].address) << "a variable's name is resolved once the program is loaded";
    EXPECT_EQ(o.dumps[1].addressText, "counter");
    EXPECT_EQ(o.logFile, "l.txt");
    EXPECT_EQ(o.profilingFile, "p.txt");
    ASSERT_EQ(o.adapters.size(), 2u);
    EXPECT_TRUE(o.adapters[0].usb);
    EXPECT_EQ(o.adapters[0].serial, "PROBE-7");
    EXPECT_FALSE(o.adapters[1].usb);
    EXPECT_EQ(o.adapters[1].port, 3u);
    // The count comes from --adapters and not from the list, which holds just one USB adapter
    // here.
    EXPECT_EQ(o.usbAdapterCount, 2u);
}

TEST(RunOptions, DumpsMayReachTheLastByteOfTheirZone) {
    // Start plus length may equal the end of the zone but not pass it: 0xF0 + 0x10 is 0x100, so
    // the last byte read is 0xFF. One byte more, IDATA:0xF0:0x11, is among the refused command
    // lines below.
    for (const char* dump : {"IDATA:0xF0:0x10", "SFR:0x80:128", "XDATA:0xFFFF:1", "CODE:0x3FFFF:1"}) {
        const auto r = ParseRunOptions({"--dump", dump, "a.ihx"});
        EXPECT_TRUE(r.ok()) << dump << ": " << r.error;
    }
}

// The message is compared whole, so it has to quote the user's word. Some rows sit right beside a
// limit: a serial of 128 characters against 127, port 65536 against 65535, SFR:0x7F one below the
// zone's first address. IDATA:buf:300 is refused although buf has no address yet, because 300
// bytes exceed the whole zone. The number with twenty nines does not fit in 64 bits and must be
// refused, not wrapped around.
TEST(RunOptions, BadCommandLinesAreRefusedWithTheReason) {
    // Pairs, not a map: two command lines may share their reason.
    const std::vector<std::pair<std::string, Args>> cases = {
        {"no program given", {}},
        {"no program given", {"--until", "done"}},
        {"unknown option '--bogus'", {"--bogus", "a.ihx"}},
        {"--break needs an argument", {"--break"}},
        {"--until given twice", {"--until", "a", "--until", "b", "a.ihx"}},
        {"--max-stops wants a number of at least 1, not '0'", {"--max-stops", "0", "a.ihx"}},
        {"--max-stops wants a number of at least 1, not '-1'", {"--max-stops", "-1", "a.ihx"}},
        {"--max-stops wants a number of at least 1, not 'ten'", {"--max-stops", "ten", "a.ihx"}},
        {"--max-stops wants a number of at least 1, not '99999999999999999999'",
         {"--max-stops", "99999999999999999999", "a.ihx"}},
        {"--max-instructions wants a number of at least 1, not '0'", {"--max-instructions", "0", "a.ihx"}},
        {"--max-instructions wants a number of at least 1, not '1e6'", {"--max-instructions", "1e6", "a.ihx"}},
        {"--max-instructions needs an argument", {"--max-instructions"}},
        {"--step wants a number of at least 1, not '0'", {"--step", "0", "a.ihx"}},
        {"--step wants a number of at least 1, not 'two'", {"--step", "two", "a.ihx"}},
        {"--step needs an argument", {"--step"}},
        {"--timeout wants seconds (0 to 86400), not '-1'", {"--timeout", "-1", "a.ihx"}},
        {"--timeout wants seconds (0 to 86400), not 'nan'", {"--timeout", "nan", "a.ihx"}},
        {"--timeout wants seconds (0 to 86400), not 'inf'", {"--timeout", "inf", "a.ihx"}},
        {"--timeout wants seconds (0 to 86400), not '2s'", {"--timeout", "2s", "a.ihx"}},
        {"--timeout wants seconds (0 to 86400), not ''", {"--timeout", "", "a.ihx"}},
        {"--dump wants ZONE:ADDR:LEN, not 'IDATA:0'", {"--dump", "IDATA:0", "a.ihx"}},
        {"--dump: unknown zone 'PDATA' (IDATA, XDATA, SFR or CODE)", {"--dump", "PDATA:0:1", "a.ihx"}},
        {"--dump: bad length '0'", {"--dump", "IDATA:0:0", "a.ihx"}},
        {"--dump: bad length '-4'", {"--dump", "IDATA:0:-4", "a.ihx"}},
        {"--dump: bad address '1x'", {"--dump", "XDATA:1x:1", "a.ihx"}},
        {"--dump: IDATA:0x100:1 lies outside IDATA", {"--dump", "IDATA:0x100:1", "a.ihx"}},
        {"--dump: IDATA:0xF0:0x11 lies outside IDATA", {"--dump", "IDATA:0xF0:0x11", "a.ihx"}},
        {"--dump: SFR:0x7F:1 lies outside SFR", {"--dump", "SFR:0x7F:1", "a.ihx"}},
        {"--dump: XDATA:0:0x1000000000000000 lies outside XDATA", {"--dump", "XDATA:0:0x1000000000000000", "a.ihx"}},
        {"--dump: IDATA:buf:300 is longer than IDATA", {"--dump", "IDATA:buf:300", "a.ihx"}},
        {"--adapter usb:SERIAL wants the adapter's serial after 'usb:'", {"--adapter", "usb:", "a.ihx"}},
        {"--adapter usb:SERIAL: the serial has 128 characters; the adapter library holds at most 127",
         {"--adapter", "usb:" + std::string(128, 'x'), "a.ihx"}},
        {"--adapter serial:PORT wants PORT a port number from 1 to 65535, not '0'", {"--adapter", "serial:0", "a.ihx"}},
        {"--adapter serial:PORT wants PORT a port number from 1 to 65535, not '65536'",
         {"--adapter", "serial:65536", "a.ihx"}},
        {"--adapter serial:PORT wants PORT a port number from 1 to 65535, not ''", {"--adapter", "serial", "a.ihx"}},
        {"--adapter wants usb:SERIAL or serial:PORT, not 'tcp:1'", {"--adapter", "tcp:1", "a.ihx"}},
        {"--adapters wants a number from 0 to 99, not 'two'", {"--adapters", "two", "a.ihx"}},
        {"--storage given twice", {"--storage", "a", "--storage", "b", "a.ihx"}},
        {"--storage wants a file name", {"--storage", "", "a.ihx"}},
        // The driver would take the word for an option of another name.
        {"--function_profiling=p.log: the driver takes the option and its file as two words, --function_profiling "
         "p.log",
         {"a.ihx", "--function_profiling=p.log"}},
        {"--function_profiling=: the driver takes the option and its file as two words, --function_profiling FILE",
         {"a.ihx", "-p", "x.ddf", "--function_profiling=", "--usb_interface"}},
        {"--macro wants NAME(ARGS), not '__driverType'", {"--macro", "__driverType", "a.ihx"}},
        {"--macro wants NAME(ARGS), not '(1)'", {"--macro", "(1)", "a.ihx"}},
        {"--macro wants NAME(ARGS), not 'f(1) + 2'", {"--macro", "f(1) + 2", "a.ihx"}},
        {"--macro wants NAME(ARGS), not '2f(1)'", {"--macro", "2f(1)", "a.ihx"}},
        {"--log-break wants LOC:TEXT, not 'fib'", {"--log-break", "fib", "a.ihx"}},
        {"--log-break wants LOC:TEXT, not ':text'", {"--log-break", ":text", "a.ihx"}},
        {"--show needs --gui", {"--show", "Breakpoints", "a.ihx"}},
        {"--show needs --gui", {"--show", "Breakpoints", "--driver-info"}},
        {"--show needs an argument", {"--gui", "--show"}},
        {"--show wants a window title", {"--gui", "--show", "", "a.ihx"}},
        {"--right-click needs --gui", {"--right-click", "Breakpoints:1:Delete", "a.ihx"}},
        {"--right-click wants WINDOW:ROW:ITEM with ROW from 1, not 'Breakpoints:1'",
         {"--gui", "--right-click", "Breakpoints:1", "a.ihx"}},
        {"--right-click wants WINDOW:ROW:ITEM with ROW from 1, not 'Breakpoints:0:Delete'",
         {"--gui", "--right-click", "Breakpoints:0:Delete", "a.ihx"}},
        {"--right-click wants WINDOW:ROW:ITEM with ROW from 1, not ':1:Delete'",
         {"--gui", "--right-click", ":1:Delete", "a.ihx"}},
        {"--right-click wants WINDOW:ROW:ITEM with ROW from 1, not 'Breakpoints:x:Delete'",
         {"--gui", "--right-click", "Breakpoints:x:Delete", "a.ihx"}},
    };
    // The check does not stop the loop, so one changed message does not hide the rows after it.
    for (const auto& [error, args] : cases) {
        const auto r = ParseRunOptions(args);
        EXPECT_EQ(r.error, error) << ::testing::PrintToString(args);
    }
}

TEST(RunOptions, StorageMacrosAndLogBreakpoints) {
    // A raw string, because the macro call has quotes and commas of its own. It must arrive as one
    // unsplit word; only the shape NAME(ARGS) is demanded, and a blank before the parenthesis is
    // allowed.
    const std::string setBreak = R"(__setCodeBreak("fib", 0, "", "TRUE", ""))";
    const auto r = ParseRunOptions({"--storage", "debug.storage", "--macro", setBreak, "--log-break",
                                    "calls.c:9:x: y", "--macro", "__clearBreak (1)", "--log-break", "fib:", "a.ihx"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.options.storageFile, "debug.storage");
    EXPECT_EQ(r.options.macros, (Args{setBreak, "__clearBreak (1)"}));
    // The location may hold a colon itself, as calls.c:9 does, so the words are kept whole here.
    // An empty text as in fib: is accepted, whereas an empty location is refused.
    EXPECT_EQ(r.options.logBreaks, (Args{"calls.c:9:x: y", "fib:"})) << "split once the program is loaded";
}

TEST(RunOptions, GuiAndTheWindowsToShow) {
    const auto plain = ParseRunOptions({"a.ihx"});
    ASSERT_TRUE(plain.ok()) << plain.error;
    EXPECT_FALSE(plain.options.gui);
    EXPECT_TRUE(plain.options.shows.empty());

    // --gui appears twice on purpose: the first is ours, the second stands after the program and
    // goes to the driver. As --show may precede --gui, whether --gui is missing can only be judged
    // once all our options are read.
    const auto r = ParseRunOptions({"--show", "Breakpoints", "--gui", "--show", "&Memory 1", "a.ihx", "--gui"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.options.gui) << "--show may come before --gui";
    // Names are kept as typed, with the ampersand, and in the order given.
    EXPECT_EQ(r.options.shows, (Args{"Breakpoints", "&Memory 1"}));
    EXPECT_EQ(r.options.program, "a.ihx");
    EXPECT_EQ(r.options.driverOptions, Args{"--gui"}) << "after the program it is the driver's";

    const auto guiAlone = ParseRunOptions({"--gui", "a.ihx"});
    ASSERT_TRUE(guiAlone.ok()) << guiAlone.error;
    EXPECT_TRUE(guiAlone.options.gui);
    EXPECT_TRUE(guiAlone.options.shows.empty()) << "--gui implies no window";
}

// --menu and --right-click run after the run in the order given.
TEST(RunOptions, DesktopActionsKeepTheirOrder) {
    // A right click is cut at its first two colons only. Breakpoints:10:a:b gives the window
    // Breakpoints, row 10 and the item a:b.
    const auto r = ParseRunOptions({"--gui", "--right-click", "Breakpoints:2:Go to Source", "--menu", "Breakpoints",
                                    "--right-click", "Breakpoints:10:a:b", "a.ihx"});
    ASSERT_TRUE(r.ok()) << r.error;
    const auto& a = r.options.desktopActions;
    // Menu choices and right clicks share one list; two separate lists would lose the order
    // between them.
    ASSERT_EQ(a.size(), 3u);
    using Kind = vhost::DesktopAction::Kind;
    EXPECT_EQ(a[0].kind, Kind::kRightClick);
    EXPECT_EQ(a[0].window, "Breakpoints");
    EXPECT_EQ(a[0].row, 2u);
    EXPECT_EQ(a[0].text, "Go to Source");
    EXPECT_EQ(a[1].kind, Kind::kMenu);
    // A menu action has a single word, and it is stored in text, the field that holds the item of
    // a right click.
    EXPECT_EQ(a[1].text, "Breakpoints");
    EXPECT_EQ(a[2].row, 10u);
    EXPECT_EQ(a[2].text, "a:b") << "the item may hold ':'";
    // The longest serial that is accepted; one character more is refused with a message that names
    // this limit.
    const std::string longest(127, 's');
    const auto usb = ParseRunOptions({"--adapter", "usb:" + longest, "a.ihx"});
    ASSERT_TRUE(usb.ok()) << usb.error;
    // at() throws on an empty list, where an index would read past its end.
    EXPECT_EQ(usb.options.adapters.at(0).serial, longest);
}

TEST(RunOptions, TheUsageTextNamesGuiAndShow) {
    const std::string usage = vhost::UsageText();
    // The blanks around the name are part of the search, so that an entry of the option list is
    // found and not a mention in running text.
    EXPECT_NE(usage.find("  --gui "), std::string::npos);
    EXPECT_NE(usage.find("  --show NAME "), std::string::npos);
    EXPECT_NE(usage.find("  --right-click WINDOW:ROW:ITEM\n"), std::string::npos);
    // --break and --log-break are saved with the storage; they no longer last one run.
    EXPECT_NE(usage.find("With --storage, they are the user's"), std::string::npos);
    EXPECT_NE(usage.find("two at one address are two breakpoints"), std::string::npos);
    // This sentence must be absent, so the comparison is for equality here, unlike in the checks
    // above.
    EXPECT_EQ(usage.find("Only breakpoints that came from the storage are saved back"), std::string::npos);
}

// A command line without a program normally fails with "no program given"; these two modes are let
// through. Other rules still hold: --show with --driver-info but without --gui is refused.
TEST(RunOptions, HelpAndDriverInfoNeedNoProgram) {
    EXPECT_EQ(ParseRunOptions({"--help"}).options.mode, RunOptions::Mode::kHelp);
    const auto r = ParseRunOptions({"--driver", "lib.so", "--driver-info"});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.options.mode, RunOptions::Mode::kDriverInfo);
    EXPECT_EQ(r.options.driverPath, "lib.so");
}

// The driver refuses an option list that names an option twice.
void ExpectEachOptionOnce(const Args& args) {
    // Words starting with a dash are counted as options; values such as file names may repeat. A
    // value with a leading dash would be counted as well, so the lists tested here must not have
    // one twice.
    std::map<std::string, int> seen;
    for (const std::string& a : args)
        if (!a.empty() && a[0] == '-') {
            // The increment comes first, so the first sighting compares as 1 and a repeat as 2.
            EXPECT_EQ(++seen[a], 1) << a << " is given twice";
        }
}

// Returns the word after the first match. A name in last place has no value and counts as absent,
// and writing the bound as i + 1 keeps an empty list from wrapping the unsigned size. Options
// without a value, such as --usb_interface, are looked up with std::find instead, since this would
// return whatever word follows them.
std::string ValueOf(const Args& args, const std::string& name) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) return args[i + 1];
    return "(absent)";
}

// A -p among the user's words turns off all the defaults: no connection is added, and no banked
// options either, though the second call passes true.
TEST(DriverArguments, AListWithADeviceDescriptionPassesAsItStands) {
    RunOptions o;
    o.driverOptions = {"-p", "mine.ddf", "--proc_driver", "silabs", "--verify_all"};
    EXPECT_EQ(vhost::DriverArguments(o, false), o.driverOptions);
    // Our own profiling option is still passed on, at the end and in the driver's spelling.
    o.profilingFile = "prof.txt";
    Args expected = o.driverOptions;
    expected.insert(expected.end(), {"--function_profiling", "prof.txt"});
    EXPECT_EQ(vhost::DriverArguments(o, true), expected);
}

TEST(DriverArguments, WithoutADeviceDescriptionTheSimulatedDeviceIsDescribed) {
    RunOptions o;
    const Args args = vhost::DriverArguments(o, false);
    ExpectEachOptionOnce(args);
    EXPECT_EQ(ValueOf(args, "-p"), vhost::DefaultDeviceDescription(false));
    EXPECT_EQ(ValueOf(args, "--proc_driver"), "silabs");
    // The code model is added for a banked program only; the second half of the test gets it
    // together with its bank register.
    EXPECT_EQ(ValueOf(args, "--proc_code_model"), "(absent)");
    // With no adapter chosen, the connection defaults to USB.
    EXPECT_NE(std::find(args.begin(), args.end(), "--usb_interface"), args.end());

    const Args banked = vhost::DriverArguments(o, true);
    ExpectEachOptionOnce(banked);
    EXPECT_EQ(ValueOf(banked, "-p"), vhost::DefaultDeviceDescription(true));
    EXPECT_EQ(ValueOf(banked, "--proc_code_model"), "banked");
    EXPECT_EQ(ValueOf(banked, "--proc_codebank_reg"), "0xB1");
}

// Each default gives way to the user's choice: sim replaces silabs, and near stands although the
// program is said to be banked. --serial_port already settles the connection, so --usb_interface
// is left out even though its name differs.
TEST(DriverArguments, TheUsersOwnOptionsAreNotGivenTwice) {
    RunOptions o;
    o.driverOptions = {"--proc_driver", "sim", "--serial_port", "2", "--proc_code_model", "near"};
    const Args args = vhost::DriverArguments(o, true);
    ExpectEachOptionOnce(args);
    EXPECT_EQ(ValueOf(args, "--proc_driver"), "sim");
    EXPECT_EQ(ValueOf(args, "--proc_code_model"), "near");
    EXPECT_EQ(std::find(args.begin(), args.end(), "--usb_interface"), args.end());
    // The user's words come first, as they stand.
    EXPECT_TRUE(std::equal(o.driverOptions.begin(), o.driverOptions.end(), args.begin()));
}

TEST(DriverArguments, TheConnectionFollowsTheAttachedAdapters) {
    RunOptions serialOnly;
    // Not USB, so the serial is empty and 3 is the port.
    serialOnly.adapters = {vhost::AdapterChoice{false, "", 3}};
    const Args args = vhost::DriverArguments(serialOnly, false);
    EXPECT_EQ(ValueOf(args, "--serial_port"), "3");
    EXPECT_EQ(std::find(args.begin(), args.end(), "--usb_interface"), args.end());

    RunOptions none;
    // No USB adapter and none in the list: there is nothing to connect to, yet an option list is
    // still built.
    none.usbAdapterCount = 0;
    const Args bare = vhost::DriverArguments(none, false);
    EXPECT_NE(std::find(bare.begin(), bare.end(), "--usb_interface"), bare.end())
        << "no adapter at all: the default USB connection fails with the driver's message";
}

TEST(ParseNumber, HexAndDecimalOnly) {
    uint64_t v = 0;
    // The prefix 0x selects hexadecimal, and without it digits are decimal, so 010 is ten.
    EXPECT_TRUE(vhost::ParseNumber("0x1f", v));
    EXPECT_EQ(v, 0x1Fu);
    EXPECT_TRUE(vhost::ParseNumber("010", v));
    EXPECT_EQ(v, 10u) << "a leading zero is not octal";
    // The whole word must be digits: a leading blank or plus sign, which strtoull would accept, is
    // refused, and so is 0x with nothing after it. The last entry is 2 to the power of 64, one
    // more than a uint64_t can hold.
    for (const char* bad : {"", "0x", "1e3", " 1", "+1", "0x1g", "18446744073709551616"})
        EXPECT_FALSE(vhost::ParseNumber(bad, v)) << bad;
}

}  // namespace
