// The driver table as a host sees it.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/adapter/sidebug_sim.h"
#include "platform/ide/corvane_gui.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/mfc/mfc_test_controls.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/driver/host_fixture.h"

namespace {

// Compares the whole sorted list of dynamic symbols, so an extra export fails the test just as a
// missing one does.
TEST(DriverLibrary, ExportsExactlyTheThreeEntryPoints) {
    std::string command = "nm -D --defined-only '" + std::string(VIREO_DRIVER_PATH) + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char type = 0;
        char name[400] = {};
        unsigned long long address = 0;
        // A line counts only if address, type letter and name all parse. The width 399 leaves room
        // for the terminator in the 400-byte name.
        if (std::sscanf(line, "%llx %c %399s", &address, &type, name) == 3) names.push_back(name);
    }
    // pclose gives the command's exit status, so an nm that cannot run or cannot read the library
    // stops the test here and not as a puzzling list mismatch.
    ASSERT_EQ(pclose(pipe), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"DriverApi_4", "IfShutDownGuiModule", "IfStartGuiModule"}));
}

TEST_F(HostTest, TableIsFilledOnceWithVersionOnePointOne) {
    auto entry = reinterpret_cast<DriverApi_4_Fn>(LoadedDriver().Symbol("DriverApi_4"));
    // Both calls must answer the same address: the table is one shared object, not a fresh copy
    // for each caller.
    EXPECT_EQ(entry(), entry());
    EXPECT_EQ(T().GetMajorVersion(), 1u);
    EXPECT_EQ(T().GetMinorVersion(), 1u);
    for (int kind : {0, 1, 2}) EXPECT_EQ(T().SupportsAccessKind(kind), 1);
    // -1 and 3 lie directly beside the accepted range 0 to 2, so a bound that is off by one shows
    // up here.
    for (int kind : {-1, 3, 99}) EXPECT_EQ(T().SupportsAccessKind(kind), 0);
}

// One row of the version check: the version the kernel claims, what Init answers, and the exact
// text on stderr.
struct VersionCase {
    uint32_t major, minor;
    int16_t status;
    const char* report;  // what the version report says, null when accepted
};

TEST_F(HostTest, KernelVersionCheck) {
    // The report's texts come from the host's side of the resource chain.
    AfxRegisterAppString(21573, "%1%|%2%|%3%|%4%|%5%");
    // This word and the next fill the second field of the pattern. Kernel 1.6 thus reads
    // kernel.dll|minor|7|6|KernelApi_4: file, differing part, expected, found, entry point.
    AfxRegisterAppString(21574, "minor");
    AfxRegisterAppString(21575, "major");
    AfxRegisterAppString(21610, "Version");
    // With major 1 the minor must be exactly 7, so the newer 1.8 is refused like the older 1.6.
    // The higher majors 2.0 and 5.3 pass although their minors are not 7. For 0.9 the report names
    // the major, so that is judged before the minor.
    const VersionCase cases[] = {
        {1, 7, 0, nullptr},
        {2, 0, 0, nullptr},
        {5, 3, 0, nullptr},
        {1, 6, -13, "Version: kernel.dll|minor|7|6|KernelApi_4\n"},
        {1, 8, -13, "Version: kernel.dll|minor|7|8|KernelApi_4\n"},
        {0, 9, -13, "Version: kernel.dll|major|1|0|KernelApi_4\n"},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
        // Registrations pile up in the kernel across Init calls, so each row starts from an empty
        // list; otherwise the counts below would include earlier rows.
        kernel().Reset();
        kernel().SetVersion(c.major, c.minor);
        testing::internal::CaptureStderr();
        EXPECT_EQ(T().Init(kernel().Table()), c.status);
        std::string err = testing::internal::GetCapturedStderr();
        if (c.report) {
            EXPECT_EQ(err, c.report);
            EXPECT_TRUE(kernel().Modules().empty()) << "a refused table must not be registered";
        } else {
            EXPECT_EQ(err, "");
            ASSERT_EQ(kernel().Modules().size(), 1u);
            // The callbacks handed to the kernel carry their own version, 1.2, separate from the
            // 1.1 of the driver table.
            EXPECT_EQ(kernel().Modules()[0].callbacks->GetMajorVersion(), 1u);
            EXPECT_EQ(kernel().Modules()[0].callbacks->GetMinorVersion(), 2u);
        }
        // End follows a refused Init as well, so the next row does not start on what this one
        // left.
        T().End();
    }
    // The registered texts hold for the whole process. Left in place, they would replace the
    // framework's wording that the next test expects.
    AfxClearAppStrings();
}

// The same refusal as row 1.6 above, but with no application texts registered: the framework's
// full sentence appears and adds the path of the driver library.
TEST_F(HostTest, RefusedTableIsReportedWithTheFrameworkTexts) {
    kernel().SetVersion(1, 6);
    testing::internal::CaptureStderr();
    EXPECT_EQ(T().Init(kernel().Table()), -13);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Version mismatch: The library kernel.dll cannot be used: its minor version differs (expected 7, "
              "found 6). Entry point: KernelApi_4. Module: " VIREO_DRIVER_PATH "\n");
}

TEST_F(HostTest, InGuiModeTheVersionReportIsABoxWithOnlyAnOkButton) {
    using GuiFn = int (*)();
    reinterpret_cast<GuiFn>(LoadedDriver().Symbol("IfStartGuiModule"))();
    // Discards boxes from earlier activity, so that the single box counted below can only come
    // from Init.
    W32TakeMessageBoxes();
    kernel().SetVersion(0, 9);
    testing::internal::CaptureStderr();
    EXPECT_EQ(T().Init(kernel().Table()), -13);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    auto boxes = W32TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Version mismatch");
    // MB_OK is zero, so comparing the whole flags word also rules out an icon or a second button.
    EXPECT_EQ(boxes[0].flags, unsigned(MB_OK));
    // rfind from position 0 is a prefix test: only the start of the text is fixed, and the rest
    // may differ.
    EXPECT_EQ(boxes[0].text.rfind("The library kernel.dll cannot be used: its major version differs (expected 1, "
                                  "found 0).",
                                  0),
              0u)
        << boxes[0].text;
    // GUI mode belongs to the loaded library, not to this test, so it is switched off again before
    // the next one.
    reinterpret_cast<GuiFn>(LoadedDriver().Symbol("IfShutDownGuiModule"))();
}

// End does not take the first registration out of the kernel's list, so the second Init leaves two
// entries, each with its own handle.
TEST_F(HostTest, EveryInitRegistersAgainAndTheModuleDescribesItself) {
    InitOk();
    T().End();
    InitOk();
    ASSERT_EQ(kernel().Modules().size(), 2u);
    EXPECT_NE(kernel().Modules()[0].handle, kernel().Modules()[1].handle);
    DkModuleDescription d = kernel().Modules()[1].callbacks->GetDescription();
    EXPECT_STREQ(d.text, "8051 SiLabs ROM-monitor module for Tevra Debugger");
}

// No byte is moved at length zero, so null data and status pointers are allowed and the arbitrary
// second field of the location does no harm.
TEST_F(HostTest, ReadAndWriteOfLengthZeroAnswerZeroWithoutTheTarget) {
    InitOk();
    DkLocationRecord where{1, 0xdeadbeef, 0x10};
    uint8_t byte = 0;
    EXPECT_EQ(T().ReadMemory(&where, 0, nullptr, nullptr), 0);
    EXPECT_EQ(T().WriteMemory(&where, 0, &byte, nullptr), 0);
}

// A fatal error answers -4 once and marks the session. From then on the session's entries answer
// 10 until Init clears the mark.
TEST_F(HostTest, FailedSessionAnswersBusyUntilTheNextInit) {
    InitOk();
    // No adapter is reachable: the connection fails fatally.
    sisim::ResetWorld();
    sisim::SetSerialPorts({});
    testing::internal::CaptureStderr();
    EXPECT_EQ(T().Load("program.ihx"), -4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fatal error: Failed to initialize connection.\nCheck hardware and cable connections. \n\nSession "
              "aborted!\n");
    DkLocationRecord where{0, 0, 0};
    int hits = -1;
    // In a working session a read of length zero answers 0, so the 10 shows that the session is
    // checked before the length.
    EXPECT_EQ(T().ReadMemory(&where, 0, nullptr, nullptr), 10);
    EXPECT_EQ(T().Reset(), 10);
    EXPECT_EQ(T().Go(&hits), 10);
    EXPECT_EQ(T().Start(), 10);
    EXPECT_EQ(T().ExtensionA(0), -1) << "extensions run whatever the session word";
    // End still deletes the driver and answers the word.
    EXPECT_EQ(T().End(), 10);
    uint8_t out = 0;
    // This command answers 0 while a driver exists, so the -1 here comes from End having deleted
    // it.
    EXPECT_EQ(T().Command("tevra_debug_without_download", 0, &out), -1) << "no driver after End";
    InitOk();
    EXPECT_EQ(T().ReadMemory(&where, 0, nullptr, nullptr), 0);
}

TEST_F(HostTest, OptionsEntryFatalErrorAnswersMinusFourThenBusy) {
    InitOk();
    // The %s in the bad value must come out unchanged in the report, which shows that user text is
    // never taken as a format string.
    const char* bad[] = {"--proc_driver", "bogus%s", "--proc_pdata_bank_reg_addr", "0"};
    // The page size is given because leaving it out causes a warning, and the last check expects
    // nothing on stderr.
    const char* good[] = {"--proc_driver", "silabs", "--proc_pdata_bank_reg_addr", "0", "--drv_silabs_page_size", "512"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(T().SetOptions(4, bad), -4);
    // These options are valid, yet the answer is 10: the earlier failure decides, not the
    // arguments. The busy answers print nothing, so the captured text holds just the first report.
    EXPECT_EQ(T().SetOptions(6, good), 10);
    EXPECT_EQ(T().Start(), 10);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fatal error: Option: '--proc_driver driver', has illegal argument (driver = bogus%s) \n\nSession "
              "aborted!\n");
    T().End();
    InitOk();
    testing::internal::CaptureStderr();
    EXPECT_EQ(T().SetOptions(6, good), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(HostTest, EntriesAfterEndAnswerMinusOneInsteadOfTouchingAFreedDriver) {
    InitOk();
    EXPECT_EQ(T().End(), 0);
    DkLocationRecord where{0, 0, 0x10};
    uint8_t buffer[4] = {};
    uint8_t status[4] = {};
    // A value no entry would produce by chance; finding 77 afterwards shows that the failed call
    // left the caller's variable alone.
    uint64_t count = 77;
    int hits = 0;
    EXPECT_EQ(T().ReadMemory(&where, 4, buffer, status), -1);
    EXPECT_EQ(T().WriteMemory(&where, 4, buffer, status), -1);
    EXPECT_EQ(T().GetExecCount(&count), -1);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(T().GetConfigValue(&count), -1);
    EXPECT_EQ(T().Prepare(), -1);
    EXPECT_EQ(T().Load("x.ihx"), -1);
    EXPECT_EQ(T().Download(nullptr), -1);
    EXPECT_EQ(T().Reset(), -1);
    EXPECT_EQ(T().Go(&hits), -1);
    EXPECT_EQ(T().Step(&hits), -1);
    EXPECT_EQ(T().Stop(), -1);
    EXPECT_EQ(T().GetPc(&where), -1);
    EXPECT_EQ(T().SetPc(&where), -1);
    EXPECT_EQ(T().SetOptions(0, nullptr), -1);
    // Without a driver the answer is -1, whereas a live driver that offers no such data answers 0.
    // A host can tell the two apart.
    EXPECT_EQ(T().GetMetaDataId("tevra_code_coverage"), -1);
    EXPECT_EQ(T().ExtensionA(1), -1);
    EXPECT_EQ(T().ExtensionB(1), -1);
    EXPECT_EQ(T().End(), 0) << "a second End has nothing to delete";
}

// ShowCC must match in case, while tevra_shutting_down is accepted in either case.
TEST_F(HostTest, Commands) {
    InitOk();
    struct Case {
        const char* text;
        int16_t status;
    } cases[] = {
        {"ShowCC", 0},
        {"showcc", -1},
        {"tevra_shutting_down", 0},
        {"TEVRA_SHUTTING_DOWN", 0},
        {"tevra_debug_without_download", 0},
        {"", -1},
        {"anything", -1},
    };
    for (const Case& c : cases) {
        // A nonzero start value makes the 0 that ShowCC stores visible.
        uint8_t out = 0x5A;
        EXPECT_EQ(T().Command(c.text, 0, &out), c.status) << c.text;
        if (std::string(c.text) == "ShowCC") {
            EXPECT_EQ(out, 0);
        }
    }
    // A null text is answered like an unknown command, even with no place for a result.
    EXPECT_EQ(T().Command(nullptr, 0, nullptr), -1);
}

TEST_F(HostTest, BreakpointTextEntriesWithoutBreakpoints) {
    InitOk();
    char buffer[64];
    // The fill pattern reveals a write: a refused SaveBreak must leave the buffer as it was.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(T().SaveBreak(5, sizeof buffer, buffer), -1);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(T().RestoreBreak("1 Code"), -1);
    EXPECT_EQ(T().ListBreakHandles(nullptr, 0), 0);
}

TEST_F(HostTest, SystemBreakListNeverReadsPastItsEnd) {
    InitOk();
    // The array's own address serves as a handy non-null value, so each slot that reads null
    // afterwards was cleared by the call.
    DkHandle handles[4] = {&handles, &handles, &handles, &handles};
    EXPECT_EQ(T().GetSystemBreaks(4, handles), 0);
    for (DkHandle h : handles) EXPECT_EQ(h, nullptr);
    EXPECT_EQ(T().GetSystemBreaks(0, nullptr), 0);
}

TEST_F(HostTest, MetaDataWithoutProfilingOffers) {
    InitOk();
    EXPECT_EQ(T().GetMetaDataId("tevra_code_coverage"), 0);
    EXPECT_EQ(T().GetMetaDataId("tevra_instruction_profiling"), 0);
    EXPECT_EQ(T().EnableMetaData(7, 1), -1);
    EXPECT_EQ(T().IsMetaDataEnabled(7), 0);
    EXPECT_EQ(T().ClearMetaData(7), -1);
    // The three value entries do not agree on what they answer without data: this one gives 0, the
    // other two give all ones.
    EXPECT_EQ(T().MetaDataValue5(100), 0u);
    EXPECT_EQ(T().MetaDataValue6(100), ~0ull);
    EXPECT_EQ(T().MetaDataValue7(100), ~0ull);
}

TEST_F(HostTest, ExecCountAndConfigValue) {
    InitOk();
    uint64_t value = 0;
    // The status is 1 here as well as the value, so a caller must not take a nonzero answer for a
    // failure.
    EXPECT_EQ(T().GetConfigValue(&value), 1);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(T().GetExecCount(&value), 0);
    // The variable still held 1 from the call before, so the 0 proves that GetExecCount stored its
    // result.
    EXPECT_EQ(value, 0u);
}

TEST_F(HostTest, GuiStartAndShutDownAreSafeToRepeat) {
    using GuiFn = int (*)();
    auto start = reinterpret_cast<GuiFn>(LoadedDriver().Symbol("IfStartGuiModule"));
    auto shutDown = reinterpret_cast<GuiFn>(LoadedDriver().Symbol("IfShutDownGuiModule"));
    ASSERT_TRUE(start && shutDown);
    // The driver's menu lives from the start to the shut-down, once.
    auto driverMenus = [] {
        int shown = 0;
        // The joined conditions give a bool, which adds 1 for a part that matches in place, id and
        // visibility, and 0 for any other.
        for (const IfMenuPartImpl* part : IfLiveMenuParts())
            shown += part->InsertionPoint() == "IP_MAIN" && part->MenuId() == 28164 && part->IsShown();
        return shown;
    };
    EXPECT_EQ(shutDown(), 1) << "before any start";
    EXPECT_EQ(driverMenus(), 0);
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(start(), 1);
    // Still one after two starts: the second start must not add another menu.
    EXPECT_EQ(driverMenus(), 1);
    unsigned id = 0;
    EXPECT_TRUE(AfxFindMenuPartCommand("Breakpoint Usage...", id));
    EXPECT_EQ(id, 56837u);
    EXPECT_EQ(shutDown(), 1);
    EXPECT_EQ(shutDown(), 1);
    EXPECT_EQ(driverMenus(), 0);
    // Once the menu is gone its command can no longer be found by text either.
    EXPECT_FALSE(AfxFindMenuPartCommand("Breakpoint Usage...", id));
    // Init puts the framework back into command-line mode.
    InitOk();
}

TEST_F(HostTest, StartFlushesInitWarningsInGuiMode) {
    InitOk();
    using GuiFn = int (*)();
    reinterpret_cast<GuiFn>(LoadedDriver().Symbol("IfStartGuiModule"))();
    W32TakeMessageBoxes();
    // The -p path names a file that does not exist. SetOptions and Start still succeed, because
    // the description is first needed in Prepare.
    const char* const options[] = {"-p", "/no/such/device.ddf", "--proc_driver", "silabs",
                                   "--proc_pdata_bank_reg_addr", "0", "--drv_silabs_page_size", "512"};
    EXPECT_EQ(T().SetOptions(8, options), 0);
    EXPECT_EQ(T().Start(), 0);
    EXPECT_TRUE(W32TakeMessageBoxes().empty()) << "nothing was deferred";
    testing::internal::CaptureStderr();
    EXPECT_EQ(T().Prepare(), -1);  // the device description does not exist
    std::string err = testing::internal::GetCapturedStderr();
    auto boxes = W32TakeMessageBoxes();
    // Start has already ended the holding back of messages, so this error appears at once as a
    // box, with nothing on stderr.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Driver");
    EXPECT_EQ(err, "");
    reinterpret_cast<GuiFn>(LoadedDriver().Symbol("IfShutDownGuiModule"))();
}


TEST_F(HostTest, OptionWarningsInGuiModeWaitForStartAndEndWithTheClosingWarning) {
    InitOk();
    using GuiFn = int (*)();
    reinterpret_cast<GuiFn>(LoadedDriver().Symbol("IfStartGuiModule"))();
    W32TakeMessageBoxes();
    // Without "--drv_silabs_page_size" the options warn that the default is used.
    const char* const options[] = {"--proc_driver", "silabs", "--proc_pdata_bank_reg_addr", "0"};
    EXPECT_EQ(T().SetOptions(4, options), 0);
    EXPECT_TRUE(W32TakeMessageBoxes().empty()) << "held back until Start";
    // A held-back warning shows up nowhere yet, neither as a box nor in the kernel's log.
    EXPECT_TRUE(kernel().LogLines().empty());
    EXPECT_EQ(T().Start(), 0);
    const auto lines = kernel().LogLines();
    ASSERT_GE(lines.size(), 2u);
    // Start logs the held texts first and the closing warning last, so the entry before the last
    // is a held one.
    const vkernel::LogLine& held = lines[lines.size() - 2];
    EXPECT_EQ(held.severity, 1) << "held-back texts reach the log as information";
    EXPECT_EQ(held.text.rfind("Warning: ", 0), 0u) << held.text;
    const char* closing =
        "Warning: There were warnings during initialization, see Debug Log window for more information";
    EXPECT_EQ(lines.back(), (vkernel::LogLine{2, closing}));
    auto boxes = W32TakeMessageBoxes();
    // Only the closing warning gets a box; the held texts go to the log alone, however many there
    // are.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, closing);
    EXPECT_EQ(boxes[0].caption, "Driver");
    reinterpret_cast<GuiFn>(LoadedDriver().Symbol("IfShutDownGuiModule"))();
}

}  // namespace
