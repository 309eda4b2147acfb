// The download through the driver table on the simulated device: the load
// image goes to the chip as HEX files and plain writes, is read back with
// "--verify_all", and the run-time model checks run at the first reset.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/dbu_error.h"
#include "driver/core/dbu_messages.h"
#include "driver/core/td_processor_options.h"
#include "driver/core/td_progress.h"
#include "driver/entry/driver_table.h"
#include "driver/target/td_adapter_options.h"
#include "driver/target/td_runtime_model_check.h"
#include "driver/target/td_silabs_emu.h"
#include "driver/target/tdu_emulator_breakpoint.h"
#include "kernel_client/dk_kernel.h"
#include "platform/adapter/sidebug_ordinals.h"
#include "platform/adapter/sidebug_sim.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_modeless.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/breakpoints/scripted_stops.h"
#include "tests/common/process_reset_device.h"

namespace fs = std::filesystem;

namespace {

const std::string kExamples = EXAMPLES_DIR;
const std::string kDevices = DEVICES_DIR;

const char kComplete[] = "Download complete.";
const char kVerified[] = "Download completed and verification successful.";
const char kVerifyErrors[] =
    "Warning: One or more verification errors have been found, see Debug Log window for more information.";
const char kDownloadWarnings[] =
    "Warning: There were warnings during download, see Debug Log window for more information";
const char kNonCodeFailed[] = "Warning: Failed to write none code memory during download.";

const std::vector<std::string> kNear = {"--proc_driver", "silabs", "--proc_pdata_bank_reg_addr", "0",
                                        "--drv_silabs_page_size", "512", "--usb_interface"};
// Banks of 32 KB in the window 0x8000-0xFFFF, selected by SFR 0xB1.
const std::vector<std::string> kBanked = {"--proc_code_model", "banked", "--proc_codebank_mask", "0x03",
                                          "--proc_codebank_reg", "0xB1", "--proc_codebank_start", "0x8000",
                                          "--proc_codebank_end", "0xFFFF"};

// Returns copies in call order, so the result stays usable after a later ClearCallLog. With no
// matching call it is empty, which is how the tests show that something was not sent or written.
std::vector<sisim::CallRecord> CallsOf(int ordinal) {
    std::vector<sisim::CallRecord> out;
    for (const auto& c : sisim::CallLog())
        if (c.ordinal == ordinal) out.push_back(c);
    return out;
}

// Where the device keeps a code address: banked addresses carry their bank
// in bits 16 and up and lie in the window 0x8000-0xFFFF.
uint32_t Linear(uint32_t address) {
    // With bank 0 the address is returned as it is. Otherwise each bank takes 0x8000 bytes:
    // 0x18000 gives 1 * 0x8000 + 0 = 0x8000 and 0x28000 gives 2 * 0x8000 + 0 = 0x10000. Bank 1
    // therefore shares its place with the plain addresses from 0x8000 on: 0x8100 and 0x18100 both
    // give 0x8100.
    const uint32_t bank = address >> 16;
    return bank == 0 ? address : bank * 0x8000 + ((address & 0xFFFF) - 0x8000);
}

// Neighbouring bytes differ, so data that lands one address off is noticed. The cast wraps the
// count after 0xFF.
std::vector<uint8_t> Pattern(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
}

// Reads the simulated chip directly, past the driver and its caches, while the fixture's Read goes
// through the driver table. EXPECT is used because ASSERT cannot return from a function that has a
// result; a failed read is recorded and the test goes on.
std::vector<uint8_t> Device(sisim::Space space, uint32_t address, uint32_t length) {
    std::vector<uint8_t> bytes(length);
    EXPECT_TRUE(sisim::ReadMemory(space, address, bytes.data(), length));
    return bytes;
}

// Each test runs against a process state set back in SetUp and a folder of its own. The usual
// order is Begin, Load, the Writes of the image, Download, and then checks on the device, the log,
// the message boxes and the folder. Driver results are judged through T(), the same table of
// functions the host calls.
class SilabsDownload : public ::testing::Test {
protected:
    void SetUp() override {
        // The driver's Init attaches the kernel.
        ASSERT_TRUE(ResetDeviceProcess(ProcessReset().WithoutAttach().InGuiMode()));
        ProgressSetWaitHook(&NoProgressWait);
        std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        // Parameterized test names contain '/', which would turn the name into nested folders. The
        // process id keeps test processes that run at the same time apart.
        std::replace(test.begin(), test.end(), '/', '_');
        folder = fs::path(testing::TempDir()) / ("silabs_download_" + std::to_string(getpid()) + "_" + test);
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // A test may have ended its session itself or been skipped before Begin, so End is called
        // only while a driver exists. It comes before the folder is removed, because the driver
        // works with files in there.
        if (TdGetDriver()) T().End();
        ProgressClose();
        SettleDriverProcess();
        fs::remove_all(folder);
    }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
    static const DkDriverFunctions_1& T() { return *TdDriverTable(); }

    // Init, SetOptions with the device description, Start and Prepare; the
    // IDE starts its GUI module after Init.
    void Begin(const std::string& ddf, std::vector<std::string> options, bool gui = true) {
        // The options of a test follow the common ones and the device description comes last. An
        // option and its value are separate words, so the pairs must stay next to each other when
        // the lists are joined.
        std::vector<std::string> words = kNear;
        words.insert(words.end(), options.begin(), options.end());
        words.push_back("-p");
        words.push_back(kDevices + "/" + ddf);
        // The pointers refer to the strings inside words, so they are collected after the last
        // push_back; a later one could move the strings and leave them dangling.
        std::vector<const char*> argv;
        for (const std::string& w : words) argv.push_back(w.c_str());
        ASSERT_EQ(T().Init(k().Table()), 0);
        if (gui) IfUsingModeSetGUI();
        ASSERT_EQ(T().SetOptions(static_cast<int>(argv.size()), argv.data()), 0);
        ASSERT_EQ(T().Start(), 0);
        ASSERT_EQ(T().Prepare(), 0);
    }
    // The host's load: the file's name, then its writes.
    void Load(const std::string& name) { ASSERT_EQ(T().Load((folder / name).string().c_str()), 0); }
    // Zone 3 ends up in the code space of the device and zone 1 in XDATA. Between Load and
    // Download the bytes are gathered as image records and nothing is sent; after the Download the
    // same call is a write by the user.
    static void Write(int zone, uint32_t address, const std::vector<uint8_t>& bytes) {
        const DkLocationRecord at{zone, 0, address};
        ASSERT_EQ(T().WriteMemory(&at, static_cast<uint32_t>(bytes.size()), bytes.data(), nullptr), 0);
    }
    // May be answered from the driver's cache, which is what the reload test relies on to find
    // stale code. Use Device to see what the chip really holds.
    static std::vector<uint8_t> Read(int zone, uint32_t address, uint32_t length) {
        std::vector<uint8_t> bytes(length);
        const DkLocationRecord at{zone, 0, address};
        EXPECT_EQ(T().ReadMemory(&at, length, bytes.data(), nullptr), 0);
        return bytes;
    }
    // The debug log from line first on.
    static std::vector<std::string> Log(size_t first = 0) {
        std::vector<std::string> out;
        const auto lines = k().LogLines();
        for (size_t i = first; i < lines.size(); ++i) out.push_back(lines[i].text);
        return out;
    }
    // Taken before a step and handed to Log afterwards, it cuts off the older lines, so that the
    // test can compare exactly what the step logged.
    static size_t LogSize() { return k().LogLines().size(); }
    static bool Logged(const std::string& text) {
        const auto log = Log();
        return std::find(log.begin(), log.end(), text) != log.end();
    }
    // Taking the boxes also empties the list, so each call sees what was shown since the one
    // before. A test that needs the texts twice must keep the result.
    static std::vector<std::string> Boxes() {
        std::vector<std::string> out;
        for (const auto& b : W32TakeMessageBoxes()) out.push_back(b.text);
        return out;
    }
    // Lists all entries of the folder, subfolders too, and not just names that end in .hex: a
    // stray file fails the comparison. The order of a directory_iterator is unspecified, hence the
    // sort.
    std::vector<std::string> HexFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The HEX files are written beside the file named in Load, with "_bank" and a number after its
    // stem: app.ihx gives app_bank0.hex. The load file itself is never created here, since the
    // image comes from the Writes, so an empty folder means that no HEX file is left.
    fs::path folder;
};

// --- the SDCC examples

struct Example {
    const char* name;
    const char* ddf;
    // Selects the kBanked options and the larger flash, and makes the test expect three sends
    // instead of one.
    bool banked;
    // In GUI mode a progress window opens at Load and the success message is logged; in
    // command-line mode neither happens, and the adapter gets 1 as its flag argument.
    bool gui;
};

class SilabsExampleDownload : public SilabsDownload, public ::testing::WithParamInterface<Example> {};

TEST_P(SilabsExampleDownload, ProgrammedThroughTheDriverTableAndVerified) {
    const Example& e = GetParam();
    const std::string program = kExamples + "/" + e.name + ".ihx";
    if (!fs::exists(program)) GTEST_SKIP() << "the SDCC examples are not built";
    ASSERT_TRUE(vkernel::LoadProgram(program).ok());
    sisim::WorldConfig world;
    // The mask 0x03 allows banks up to 3, whose last byte lies at 3 * 0x8000 + 0x7FFF = 0x1FFFF,
    // so 0x20000 bytes hold them all. Without banks the 64 KB of the plain code space are enough.
    world.flashSize = e.banked ? 0x20000 : 0x10000;
    sisim::ResetWorld(world);

    std::vector<std::string> options = {"--verify_all"};
    if (e.banked) options.insert(options.end(), kBanked.begin(), kBanked.end());
    Begin(e.ddf, options, e.gui);
    Load(std::string(e.name) + ".ihx");
    EXPECT_EQ(IfOpenModelessDialogs().size(), e.gui ? 1u : 0u) << "the progress window";
    // Starts as erased flash. As the whole flash is compared later, a byte programmed where the
    // image has none is found as well as a missing one.
    std::vector<uint8_t> expected(world.flashSize, 0xFF);
    for (const vkernel::KImageChunk& chunk : vkernel::Program().Image()) {
        Write(3, chunk.address, chunk.data);
        for (size_t i = 0; i < chunk.data.size(); ++i)
            expected[Linear(static_cast<uint32_t>(chunk.address + i))] = chunk.data[i];
    }
    // Begin and Load have already made calls of their own; from here on the log holds those of the
    // Download.
    sisim::ClearCallLog();
    ASSERT_EQ(T().Download(nullptr), 0);

    EXPECT_TRUE(Device(sisim::Space::Code, 0, world.flashSize) == expected) << "the flash holds the image";
    std::vector<long long> banks;
    for (const auto& call : CallsOf(SIDEBUG_ORD_DOWNLOAD_HEX)) {
        // Argument 4 is the code bank of the file. The first file, which holds the code outside
        // the numbered banks, is sent with -1, and the others follow with their bank numbers in
        // rising order.
        banks.push_back(call.args.at(4));
        EXPECT_EQ(call.args.at(2), e.gui ? 0 : 1) << "command-line flag";
    }
    EXPECT_EQ(banks, (e.banked ? std::vector<long long>{-1, 1, 2} : std::vector<long long>{-1}));
    EXPECT_TRUE(HexFiles().empty()) << "the HEX files are removed after the send";
    EXPECT_EQ(Logged(kVerified), e.gui) << "command-line mode shows no information";
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(IfOpenModelessDialogs().empty()) << "the download closes the progress window";
    ASSERT_EQ(T().Reset(), 0);
    EXPECT_EQ(sisim::Pc(), 0);
}

// The last argument turns the example's name into the end of the test name, so the name may hold
// only letters, digits and underscores. It is also the stem of the .ihx file that is loaded.
INSTANTIATE_TEST_SUITE_P(Examples, SilabsExampleDownload,
                         ::testing::Values(Example{"calls", "sim8051.ddf", false, false},
                                           Example{"banked", "sim8051_banked.ddf", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- suppressed download, verification

TEST_F(SilabsDownload, SuppressedDownloadComparesTheTargetWithTheImage) {
    // The code bytes equal their offsets, so the messages below can be checked by hand: c[17] lies
    // at 0x100 + 17 = 0x111 and should be 0x11, c[5] at 0x105 should be 0x05. The table starts at
    // 0xA0, so t[1] at 0x41 should be 0xA1.
    const std::vector<uint8_t> code = Pattern(20, 0x00), table = Pattern(4, 0xA0);
    struct Case {
        const char* what;
        std::function<void()> device;  // what the chip holds before
        int16_t result;
        std::vector<std::string> debugLog;
    } cases[] = {
        {"two bytes differ",
         [&] {
             std::vector<uint8_t> c = code, t = table;
             c[5] = 0x99;
             c[17] = 0x98;
             t[1] = 0;
             sisim::WriteMemory(sisim::Space::Code, 0x100, c.data(), 20);
             sisim::WriteMemory(sisim::Space::Xdata, 0x40, t.data(), 4);
         },
         -2,
         // From the last byte of a record to its first, records in load
         // order; the warnings held back during the download follow.
         {"Verify error at address 0x111. Value should be 0x11  but is 0x98.",
          "Verify error at address 0x105. Value should be 0x05  but is 0x99.",
          "Verify error at address 0x41. Value should be 0xA1  but is 0x00.", kVerifyErrors, kDownloadWarnings}},
        // A clean verification after a failed one succeeds.
        {"the chip holds the image",
         [&] {
             sisim::WriteMemory(sisim::Space::Code, 0x100, code.data(), 20);
             sisim::WriteMemory(sisim::Space::Xdata, 0x40, table.data(), 4);
         },
         0, {kVerified}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The world is reset before c.device() fills the chip, as a reset afterwards would wipe
        // the contents the case is about.
        sisim::ResetWorld();
        c.device();
        k().Reset();
        Begin("sim8051.ddf", {"--suppress_download", "--verify_all"});
        Load("app.ihx");
        // The window is open as soon as Load returns, and its text already shows that nothing will
        // be programmed.
        EXPECT_EQ(IfOpenModelessDialogs().at(0).texts.at(kTdProgressText), "Verifying application ...");
        Write(3, 0x100, code);
        Write(1, 0x40, table);
        sisim::ClearCallLog();
        const size_t before = LogSize();
        EXPECT_EQ(T().Download(nullptr), c.result);
        EXPECT_TRUE(CallsOf(SIDEBUG_ORD_DOWNLOAD_HEX).empty()) << "nothing sent";
        EXPECT_TRUE(CallsOf(SIDEBUG_ORD_WRITE_CODE).empty() && CallsOf(SIDEBUG_ORD_WRITE_XDATA).empty())
            << "nothing written";
        EXPECT_EQ(Log(before), c.debugLog);
        // The log gets each difference and both warnings, but the user sees a single box with the
        // closing warning.
        EXPECT_EQ(Boxes(), c.result == 0 ? std::vector<std::string>{} : std::vector<std::string>{kDownloadWarnings});
        EXPECT_TRUE(IfOpenModelessDialogs().empty());
        // After a Download that answered -2 the session is marked as failed, and further calls of
        // the table answer 10 without a new message.
        EXPECT_EQ(T().Reset(), c.result == 0 ? 0 : 10) << "a failed verification ends the session";
        EXPECT_EQ(T().End(), c.result == 0 ? 0 : 10);
        // End answered 10 too, so the mark is still there after it. Unless it is cleared, the next
        // case would begin in a failed session.
        DbuClearSessionError();
    }
}

// Data that did not reach the target ends the download, which is no
// success: the program would run with holes.
TEST_F(SilabsDownload, AFailedNonCodeWriteFailsTheDownload) {
    for (bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verify all" : "no verification");
        sisim::ResetWorld();
        k().Reset();
        Begin("sim8051.ddf", verify ? std::vector<std::string>{"--verify_all"} : std::vector<std::string>{});
        Load("app.ihx");
        Write(3, 0, Pattern(8, 1));
        Write(1, 0x10, Pattern(2, 0x51));
        Write(1, 0x80, Pattern(2, 0x61));
        // The records go out one by one in load order, so the failure hits 0x10 and the write to
        // 0x80 goes through. At 0x10 the chip keeps the zeros it had after the reset of the world.
        sisim::FailNext(SIDEBUG_ORD_WRITE_XDATA, 1);  // the first XDATA write
        const size_t before = LogSize();
        const int16_t result = T().Download(nullptr);
        EXPECT_EQ(Device(sisim::Space::Xdata, 0x80, 2), Pattern(2, 0x61)) << "the next record follows";
        EXPECT_EQ(Device(sisim::Space::Xdata, 0x10, 2), std::vector<uint8_t>(2, 0));
        EXPECT_EQ(Device(sisim::Space::Code, 0, 8), Pattern(8, 1));
        EXPECT_EQ(Boxes(), std::vector<std::string>{kDownloadWarnings});
        EXPECT_EQ(result, -2) << "the session ends";
        // The same two lines are expected with "--verify_all": the bytes missing at 0x10 are
        // reported as a failed write and not once more as verification errors.
        EXPECT_EQ(Log(before), (std::vector<std::string>{kNonCodeFailed, kDownloadWarnings}));
        T().End();
        DbuClearSessionError();
    }
}

// --- HEX files

// A failed send says why in the debug log, and takes the HEX files with it
// unless they are to be preserved.
TEST_F(SilabsDownload, FailedSendSaysWhyAndRemovesTheFiles) {
    // Builds the exact warning, with the full path of the file. The bank is the one handed to the
    // adapter, so app_bank0.hex goes with -1 and not with 0.
    const auto refused = [this](const char* file, int bank, int answer) {
        return "Warning: The debug adapter did not program the HEX file '" + (folder / file).string() +
               "' (code bank " + std::to_string(bank) + "): it answered " + std::to_string(answer) +
               ". The download stopped there.";
    };
    struct Case {
        const char* what;
        bool preserve;
        uint32_t flashSize;
        std::function<void()> fault;
        int16_t result;
        // Counts the attempts, the refused one included: a failure at the first file gives 1, one
        // at the third gives 3.
        size_t sends;
        // Sorted, as HexFiles returns them. With "--preserve_hex_files" all three remain even when
        // the first send fails, which shows that the files are all written before any is sent.
        std::vector<std::string> filesLeft;
        std::string why;  // empty: no warning
    } cases[] = {
        {"every send succeeds", false, 0x20000, [] {}, 0, 3, {}, ""},
        {"preserved", true, 0x20000, [] {}, 0, 3, {"app_bank0.hex", "app_bank1.hex", "app_bank2.hex"}, ""},
        {"the first send fails", false, 0x20000, [] { sisim::FailNext(SIDEBUG_ORD_DOWNLOAD_HEX, 1); }, -2, 1, {},
         refused("app_bank0.hex", -1, -1)},
        {"the first send fails, preserved", true, 0x20000, [] { sisim::FailNext(SIDEBUG_ORD_DOWNLOAD_HEX, 1); }, -2,
         1, {"app_bank0.hex", "app_bank1.hex", "app_bank2.hex"}, refused("app_bank0.hex", -1, -1)},
        // Bank 2 does not fit a flash of two banks: the last send fails.
        {"the last send fails", false, 0x10000, [] {}, -2, 3, {}, refused("app_bank2.hex", 2, SIDEBUG_ERR_HEX)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sisim::WorldConfig world;
        world.flashSize = c.flashSize;
        sisim::ResetWorld(world);
        k().Reset();
        std::vector<std::string> options = kBanked;
        if (c.preserve) options.push_back("--preserve_hex_files");
        TdAdapter() = TdAdapterSettings();  // the adapter settings outlive a session
        Begin("sim8051_banked.ddf", options);
        Load("app.ihx");
        Write(3, 0x0100, Pattern(4, 0x10));
        // Bank 2 is written before bank 1 on purpose: the files are still sent by bank number. Its
        // data belongs at 2 * 0x8000 = 0x10000, the first address beyond a flash of 0x10000 bytes,
        // so that in the last case the third send is the one refused.
        Write(3, 0x28000, Pattern(4, 0x30));
        Write(3, 0x18000, Pattern(4, 0x20));
        Write(1, 0x20, Pattern(2, 0x40));
        c.fault();
        sisim::ClearCallLog();
        const size_t before = LogSize();
        EXPECT_EQ(T().Download(nullptr), c.result);
        EXPECT_EQ(CallsOf(SIDEBUG_ORD_DOWNLOAD_HEX).size(), c.sends);
        EXPECT_EQ(HexFiles(), c.filesLeft);
        if (c.why.empty()) {
            EXPECT_TRUE(Boxes().empty());
        } else {
            EXPECT_EQ(Boxes(), std::vector<std::string>{kDownloadWarnings});
            EXPECT_EQ(Log(before), (std::vector<std::string>{c.why, kDownloadWarnings}));
        }
        // Logged searches the whole log, so this depends on k().Reset() at the top of the loop; a
        // message of an earlier case would count otherwise.
        EXPECT_EQ(Logged(kComplete), c.result == 0);
        if (c.result == 0) {
            // Device takes linear addresses: 0x18000 is found at 0x8000 and 0x28000 at 0x10000, as
            // Linear computes them.
            EXPECT_EQ(Device(sisim::Space::Code, 0x8000, 4), Pattern(4, 0x20)) << "bank 1";
            EXPECT_EQ(Device(sisim::Space::Code, 0x10000, 4), Pattern(4, 0x30)) << "bank 2";
            EXPECT_EQ(Device(sisim::Space::Xdata, 0x20, 2), Pattern(2, 0x40));
        } else {
            // The XDATA record is written after the HEX files, so a refused file keeps it from the
            // chip.
            EXPECT_TRUE(CallsOf(SIDEBUG_ORD_WRITE_XDATA).empty()) << "the rest of the image is not written";
            EXPECT_EQ(T().Reset(), 10) << "the session is failed";
        }
        T().End();
        DbuClearSessionError();
        // Preserved files would be found by the next case, which checks the same folder for what
        // its own download left.
        for (const std::string& name : HexFiles()) fs::remove(folder / name);
    }
}

// The names of the HEX files come from the load file's name without its extension. A search for
// the last '.' in the whole path would cut ".../v1.2/app" down to ".../v1" and write beside the
// folder, so the test looks both there and inside it.
TEST_F(SilabsDownload, LoadFileWithoutExtensionFailsTheDownload) {
    Begin("sim8051.ddf", {});
    // The '.' of the folder's name must not count.
    const fs::path dotted = folder / "v1.2";
    fs::create_directories(dotted);
    ASSERT_EQ(T().Load((dotted / "app").string().c_str()), 0);
    Write(3, 0, Pattern(4, 1));
    sisim::ClearCallLog();
    EXPECT_EQ(T().Download(nullptr), -2);
    EXPECT_TRUE(CallsOf(SIDEBUG_ORD_DOWNLOAD_HEX).empty());
    EXPECT_EQ(HexFiles(), std::vector<std::string>{"v1.2"}) << "nothing written beside the folder";
    EXPECT_TRUE(fs::is_empty(dotted));
}

// With the whole 64 KB banked (the extended2 core's model) a banked code
// address is its own linear address: the download must put every byte
// where the driver's code reads find it, in every bank, the first included.
TEST_F(SilabsDownload, WholeSpaceBankedCodeLandsWhereTheDriverReadsIt) {
    // 0x40000 bytes are four banks of 64 KB. With the window starting at 0, address 0x18000 stays
    // at 0x18000 in the flash, whereas with the 32 KB window of kBanked it would be at 0x8000.
    sisim::WorldConfig world;
    world.flashSize = 0x40000;
    world.codeBankStart = 0;
    sisim::ResetWorld(world);
    Begin("sim8051.ddf", {"--proc_core", "extended2", "--proc_code_model", "banked_ext2"});
    Load("app.ihx");
    // The records touch each of the four banks, both halves of bank 0 and the last bytes of bank
    // 2. The last one runs from 0x1FFF8 to 0x20007, so its first 8 bytes belong to bank 1 and the
    // other 8 to bank 2.
    const struct {
        uint32_t address;
        std::vector<uint8_t> bytes;
    } records[] = {
        {0x0100, Pattern(20, 0x10)},  {0x8100, Pattern(4, 0x30)},   {0x10100, Pattern(20, 0x50)},
        {0x18000, Pattern(3, 0x70)},  {0x2FFF0, Pattern(16, 0x90)}, {0x3FF00, Pattern(16, 0xB0)},
        {0x1FFF8, Pattern(16, 0xD0)},  // on across a 64 KB boundary, as the reads go on
    };
    for (const auto& r : records) Write(3, r.address, r.bytes);
    ASSERT_EQ(T().Download(nullptr), 0);
    for (const auto& r : records) {
        const uint32_t n = static_cast<uint32_t>(r.bytes.size());
        // Both checks are needed: this one shows that the bytes are at the right place in the
        // chip, the next that the driver's own address calculation leads to the same place.
        EXPECT_EQ(Device(sisim::Space::Code, r.address, n), r.bytes) << std::hex << r.address;
        EXPECT_EQ(Read(3, r.address, n), r.bytes) << "the driver reads it there: " << std::hex << r.address;
    }
    EXPECT_TRUE(HexFiles().empty()) << "the HEX files are removed after the send";
}

// --- a reload within one driver life

TEST_F(SilabsDownload, ReloadServesTheNewCode) {
    for (bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verify all" : "no verification");
        sisim::ResetWorld();
        k().Reset();
        Begin("sim8051.ddf", verify ? std::vector<std::string>{"--verify_all"} : std::vector<std::string>{});
        Load("app.ihx");
        Write(3, 0x200, Pattern(32, 0x10));
        ASSERT_EQ(T().Download(nullptr), 0);
        // Cached now; the user also patches a byte the next image leaves alone.
        EXPECT_EQ(Read(3, 0x200, 32), Pattern(32, 0x10));
        Write(3, 0x300, {0xEE});

        Load("app.ihx");
        Write(3, 0x200, Pattern(16, 0x80));
        EXPECT_EQ(TdGetDriver()->ImageRecords().size(), 1u) << "the new load starts a new image";
        ASSERT_EQ(T().Download(nullptr), 0);
        EXPECT_TRUE(Logged(verify ? kVerified : kComplete));
        // The second image covers 16 of the 32 bytes. The rest stays as the first download left
        // it: byte 16 of Pattern(32, 0x10) is 0x20, so the tail runs from 0x20 to 0x2F.
        std::vector<uint8_t> expected = Pattern(16, 0x80);
        const std::vector<uint8_t> rest = Pattern(16, 0x20);
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(Read(3, 0x200, 32), expected) << "no stale copy of the old code";
        EXPECT_EQ(Device(sisim::Space::Code, 0x300, 1), std::vector<uint8_t>{0xEE}) << "the user's write was kept";
        T().End();
    }
}

// --- progress

TEST_F(SilabsDownload, VerificationMovesTheProgressBar) {
    // Positions of the bar at each read-back.
    class Watched : public TdSilabsEmu {
    public:
        std::vector<int> positions;
        // The bar is sampled before the read is passed on, so each entry shows what had been
        // counted when that read-back began; -1 stands for no window.
        int16_t DoReadMemory(const DkLocation& at, uint32_t length, uint8_t* buffer, uint8_t* status) override {
            auto open = IfOpenModelessDialogs();
            positions.push_back(open.empty() ? -1 : open[0].bars[kTdProgressBar].pos);
            return TdSilabsEmu::DoReadMemory(at, length, buffer, status);
        }
    };
    // This test creates its driver directly instead of calling Init, and SetUp left the kernel
    // unattached, so it is attached here.
    ASSERT_EQ(DkAttachKernel(k().Table()), 0);
    for (bool gui : {true, false}) {
        SCOPED_TRACE(gui ? "GUI" : "command line");
        gui ? IfUsingModeSetGUI() : IfUsingModeSetCLI();
        sisim::ResetWorld();
        const int created = IfModelessDialogsCreated();
        Watched driver;
        driver.SetVerifyAll(true);
        ASSERT_EQ(driver.Load((folder / "app.ihx").string().c_str()), 0);
        const std::vector<uint8_t> block = Pattern(100, 0);
        ASSERT_EQ(driver.WriteMemory(DkLocation(1, 0), 100, block.data(), nullptr), 0);
        // The gap up to 0x200 keeps the blocks apart as two records, each read back with one call,
        // which gives the two positions below. The second finds 100 of 400 bytes counted, which is
        // 25 percent.
        ASSERT_EQ(driver.WriteMemory(DkLocation(1, 0x200), 100, block.data(), nullptr), 0);
        ASSERT_EQ(driver.Download(nullptr), 0);
        // 200 bytes, counted twice for the verification.
        EXPECT_EQ(driver.positions, (gui ? std::vector<int>{0, 25} : std::vector<int>{-1, -1}));
        EXPECT_EQ(IfModelessDialogsCreated() - created, gui ? 1 : 0) << "nothing shown in command-line mode";
        EXPECT_TRUE(IfOpenModelessDialogs().empty());
        // The driver is used without the table here, so the test itself ends the holding back of
        // messages. The flush keeps any of them from turning up in the next round.
        DbuDeferInfo(false);
        DbuDeferWarnings(false);
        DbuFlushDeferred();
    }
}

// --- run-time model checks

TEST_F(SilabsDownload, RuntimeModelChecksRunAtTheFirstResetOnly) {
    // The debug file describes a core that agrees with the device description. The mask set
    // further down is the one value that differs, so the message can come from that check alone.
    vkernel::Program().SetAttribute("__core", "plain");
    vkernel::Program().SetAttribute("__extended_stack", "false");
    vkernel::Program().SetAttribute("__number_of_dptrs", "2");
    vkernel::Program().AddExtraSymbol("?DPMASK", -1, 3);
    vkernel::Program().AddExtraSymbol("?DPL1", -1, 0x84);
    vkernel::Program().AddExtraSymbol("?DPH1", -1, 0x85);
    Begin("sim8051.ddf", {});
    Load("app.ihx");
    ASSERT_EQ(T().Download(nullptr), 0);
    W32TakeMessageBoxes();
    // Changed after the Download: the check compares the value that is current at the Reset, which
    // is also why correcting it later is enough to pass.
    TdProcessor().dptrSelectMask = 1;

    const std::string mismatch =
        "User error: \nORVEX value for ?DPMASK (0x3) don't match the '--proc_dptr_mask' option (0x1)\n";
    // The second round shows that a failed check is not used up: it stays pending, reports again
    // and still keeps the device from being reset.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        sisim::ClearCallLog();
        EXPECT_EQ(T().Reset(), -1);
        EXPECT_EQ(Boxes(), std::vector<std::string>{mismatch});
        EXPECT_TRUE(CallsOf(SIDEBUG_ORD_RESET).empty()) << "the device is not reset";
        EXPECT_TRUE(TdRuntimeModelChecksPending());
    }
    TdProcessor().dptrSelectMask = 3;
    sisim::ClearCallLog();
    EXPECT_EQ(T().Reset(), 0);
    W32TakeMessageBoxes();
    EXPECT_EQ(CallsOf(SIDEBUG_ORD_RESET).size(), 1u);
    EXPECT_FALSE(TdRuntimeModelChecksPending());
    EXPECT_EQ(TdProcessor().dptrCount, 2);

    // Not again in this life of the library, whatever the debug file says.
    vkernel::Program().SetAttribute("__core", "tiny");
    EXPECT_EQ(T().Reset(), 0);
    EXPECT_TRUE(Boxes().empty());
}

// The first Reset uses up the checks even if the debug file gave nothing to compare. The attribute
// set afterwards comes too late to be looked at.
TEST_F(SilabsDownload, NoRuntimeModelNoChecks) {
    Begin("sim8051.ddf", {});
    Load("app.ihx");
    ASSERT_EQ(T().Download(nullptr), 0);
    W32TakeMessageBoxes();
    EXPECT_EQ(T().Reset(), 0);
    EXPECT_FALSE(TdRuntimeModelChecksPending());
    vkernel::Program().SetAttribute("__core", "tiny");
    EXPECT_EQ(T().Reset(), 0);
    EXPECT_TRUE(Boxes().empty());
}

}  // namespace
