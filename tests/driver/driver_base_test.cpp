// The generic driver base through a small driver derived from it, against
// the substitute kernel.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/dbu_profiling_manager.h"
#include "driver/core/dbu_error.h"
#include "driver/core/dbu_messages.h"
#include "driver/core/tdu_access_lock.h"
#include "driver/target/tdu_driver.h"
#include "kernel_client/dk_callbacks.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_zones.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_argvars.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/mfc/mfc_test_controls.h"
#include "target_memory/dbu_ddf_handler.h"
#include "tests/common/process_reset_driver.h"

namespace {

using Lock = TduAccessLock;

// What an operation saw of the access lock while it ran.
struct Seen {
    // Holder counts of the lock bits 0x2, 0x4, 0x8 and 0x10, in this order. The expected values in
    // the tests are written as aggregates, so the order of the fields matters.
    int run, control, memory8, memory10;
    bool access;
    bool operator==(const Seen& o) const {
        return run == o.run && control == o.control && memory8 == o.memory8 && memory10 == o.memory10 &&
               access == o.access;
    }
};
// Lets a failed EXPECT_EQ print both lock states in readable form.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{run " << s.run << ", control " << s.control << ", memory " << s.memory8 << "/" << s.memory10
               << ", access " << s.access << "}";
}
// Ownership is asked for the calling thread, so this has to run on the thread that performs the
// operation. Note calls it from inside the hooks for that reason.
Seen Look() {
    return {Lock::HolderCount(0x2), Lock::HolderCount(0x4), Lock::HolderCount(0x8), Lock::HolderCount(0x10),
            Lock::AccessOwnedByThisThread()};
}

class TestDriver : public TduDriver {
public:
    // With lock false the operations are expected to take no guards at all, which
    // EachOperationTakesItsLockPair checks. The block may be null, in which case block access and
    // the PC in block mode fail with -1.
    explicit TestDriver(uint8_t* block = nullptr, size_t size = 0, bool lock = true) : TduDriver(block, size) {
        SetUsesAccessLock(lock);
    }
    using TduDriver::SetImageMode;
    using TduDriver::SetResetWithoutLock;
    using TduDriver::SetShowCodeCoverage;
    using TduDriver::SetVerifyAfterDownloadStep;

    // Calls in order, with what the lock looked like during each.
    std::vector<std::string> Calls() {
        // Returns a copy made under the mutex, because Go may be adding calls on another thread.
        std::lock_guard<std::mutex> l(m_);
        return calls_;
    }
    // Gives the lock state of the latest call with this name. A name that was not noted makes at()
    // throw, which fails the test instead of comparing an empty state.
    Seen SeenIn(const std::string& what) {
        std::lock_guard<std::mutex> l(m_);
        return seen_.at(what);
    }
    // Forgets the call order only; the lock states kept for SeenIn stay.
    void ClearCalls() {
        std::lock_guard<std::mutex> l(m_);
        calls_.clear();
    }

    // Scripted answers and hooks run inside the target operations.
    bool connects = true;
    // Each status is returned unchanged by the matching hook, so a test can follow it through the
    // base class to the caller.
    int16_t goStatus = 0, resetStatus = 0, downloadImageStatus = 0, verifyStatus = 0, afterDownloadStatus = 0;
    int16_t afterLoadStatus = 0, afterPrepareStatus = 0;
    int16_t readStatus = 0;
    // Copied into every status byte by both DoReadMemory and DoWriteMemory. It is separate from
    // readStatus, so an access can succeed as a whole and still report bad bytes.
    uint8_t readStatusByte = 0;
    // Both run on the thread of the operation and before it returns, so calls made from them meet
    // whatever guards the base class holds at that moment.
    std::function<void()> inGo, inRead;
    std::vector<int> optionIndices;
    int classifiedKind = -1;

    // The comma expression notes the call first and then yields the scripted answer. The other
    // one-line hooks work the same way.
    bool Connect() override { return Note("Connect"), connects; }
    int16_t OnStart() override { return 0; }
    bool IsLocationFlagged(const DkLocation&) override { return false; }
    int16_t SetBreak(const TduBreakRequest&, uint32_t) override { return -1; }
    int16_t ClearBreak(const TduBreakRequest&, uint32_t) override { return -1; }
    int16_t ListBreakUsage(std::string&) override { return 0; }
    bool AccessKindCovers(int a, int b) const override { return a == b; }
    int16_t DoReset() override { return Note("DoReset"), resetStatus; }
    // The unusual pair of 2 as status and 3 as hits shows that Step hands both on unchanged.
    int16_t DoStep(int& hits) override {
        Note("DoStep");
        hits = 3;
        return 2;
    }
    // The call is noted before inGo runs, so calls made by the hook appear after DoGo in the list.
    int16_t DoGo(int& hits) override {
        Note("DoGo");
        if (inGo) inGo();
        hits = 1;
        return goStatus;
    }
    int16_t DoStop() override { return Note("DoStop"), 0; }
    // A fixed location that the register block tests do not use, so reading 0x4321 proves that the
    // PC came from the target and not from the block.
    int16_t DoGetPc(DkLocation& out) override {
        Note("DoGetPc");
        out = DkLocation(3, 0x4321);
        return 0;
    }
    int16_t DoSetExecLocation(const DkLocation&) override { return Note("DoSetExecLocation"), 0; }
    int16_t DoWriteMemory(const DkLocation&, uint32_t length, const uint8_t*, uint8_t* status) override {
        Note("DoWriteMemory");
        // Looks at the last byte, which proves that the fill covers the whole length. It also
        // relies on length being at least 1, which holds because the base class answers length 0
        // itself.
        EXPECT_EQ(status[length - 1], 0xFF) << "statuses are filled before the access";
        std::memset(status, readStatusByte, length);
        return readStatus;
    }
    int16_t DoReadMemory(const DkLocation&, uint32_t length, uint8_t* buffer, uint8_t* status) override {
        Note("DoReadMemory");
        EXPECT_EQ(status[0], 0xFF) << "statuses are filled before the access";
        if (inRead) inRead();
        // The buffer gets a fixed pattern whatever the address is; the tests judge statuses and
        // return codes, not data.
        std::memset(buffer, 0xAB, length);
        std::memset(status, readStatusByte, length);
        return readStatus;
    }
    int16_t DownloadImage() override { return Note("DownloadImage"), downloadImageStatus; }
    int16_t Verify() override { return Note("Verify"), verifyStatus; }
    int16_t AfterPrepare() override { return Note("AfterPrepare"), afterPrepareStatus; }
    int16_t AfterLoad() override { return Note("AfterLoad"), afterLoadStatus; }
    int16_t AfterDownload() override { return Note("AfterDownload"), afterDownloadStatus; }
    // Records the position before passing the argument on, so the list shows which arguments reach
    // the driver's parser and in which order.
    void ParseDriverOption(int left, const char* const* argv, int& index) override {
        EXPECT_GT(left, 0);
        EXPECT_NE(argv, nullptr);
        optionIndices.push_back(index);
        TduDriver::ParseDriverOption(left, argv, index);
    }
    void OnPcChanged() override { Note("OnPcChanged"); }
    void OnRunBegin() override { Note("OnRunBegin"); }
    void OnRunEnd(int n) override { Note("OnRunEnd " + std::to_string(n)); }
    void LoadBlock(uint8_t*) override { Note("LoadBlock"); }
    void StoreBlock(uint8_t*) override { Note("StoreBlock"); }
    void OnBreakpointsLoaded() override { Note("OnBreakpointsLoaded"); }
    void OnEvent6() override { Note("OnEvent6"); }
    void OnEvent7() override { Note("OnEvent7"); }
    void OnBreakpointsSaved() override { Note("OnBreakpointsSaved"); }
    void OnTargetRunning() override { Note("OnTargetRunning"); }
    void OnTargetStopped() override { Note("OnTargetStopped"); }
    void OnEvent3() override { Note("OnEvent3"); }
    void OnOtherEvent(int e) override { Note("OnOtherEvent " + std::to_string(e)); }

private:
    // The lock state is taken before m_ is locked, so the mutex guards only the two containers. A
    // repeated name adds another entry to calls_ but replaces the older state in seen_.
    void Note(const std::string& what) {
        Seen s = Look();
        std::lock_guard<std::mutex> l(m_);
        calls_.push_back(what);
        seen_[what] = s;
    }
    std::mutex m_;
    std::vector<std::string> calls_;
    std::map<std::string, Seen> seen_;
};

class DriverBase : public ::testing::Test {
protected:
    // Each test starts from a reset process, because the driver, the session error and the IDE
    // mode are reached through state outside the fixture.
    void SetUp() override { ASSERT_TRUE(ResetDriverProcess(ProcessReset().WithZones())); }
    void TearDown() override {
        // The wait hook is removed before the process settles, so no hook left by a test runs
        // during the checks below.
        Lock::SetWaitHook(nullptr);
        SettleDriverProcess();
        EXPECT_TRUE(k().MissingSlotCalls().empty());
        // A guard leaked by any test shows up here, in the test that leaked it, and not as a busy
        // result in a later one.
        EXPECT_EQ(Look(), (Seen{0, 0, 0, 0, false})) << "every guard was given back";
    }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
};

// --- options

struct OptionCase {
    // Arguments as the parser receives them, without a program name: index 0 is already an option.
    std::vector<const char*> args;
    const char* error;  // null: accepted
};

TEST_F(DriverBase, GenericOptions) {
    // The file may be empty, since only its existence matters, and that is checked by Prepare at
    // the end. Parsing accepts a path that does not exist, as PrepareNeedsTheDeviceDescription
    // shows.
    const std::string ddf = testing::TempDir() + "driver_base_test.ddf";
    std::FILE* f = std::fopen(ddf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const char* const d = ddf.c_str();
    // An argument that starts with a dash does not count as the missing file name: "-p --mapu" is
    // reported as a missing argument, not as a file called "--mapu". Options the base does not
    // know, such as "--serial_port", pass without an error.
    const OptionCase cases[] = {
        {{"-p", d}, nullptr},
        {{"--serial_port", "COM1", "-p", d, "--mapu"}, nullptr},
        {{"-p", d, "-p", d}, "Option: '-p file' (device description file name) multiply defined"},
        {{"-pfile.ddf"}, "Option: '-p file' (device description file name) syntax error"},
        {{"-p"}, "Option: '-p file' (device description file name) missing argument"},
        {{"-p", "--mapu"}, "Option: '-p file' (device description file name) missing argument"},
        {{"--mapu", "--mapu"}, "Option: '--mapu' (memory map ORVEX) multiply defined"},
        {{"--function_profiling"}, "Option: '--function_profiling file'  missing argument"},
        {{"--function_profiling", "-p", d}, "Option: '--function_profiling file'  missing argument"},
        {{}, nullptr},
    };
    for (const OptionCase& c : cases) {
        std::string shown;
        for (const char* a : c.args) shown += std::string(a) + " ";
        SCOPED_TRACE(shown);
        // A new driver for each case, because "multiply defined" depends on what the same driver
        // has parsed before.
        TestDriver driver;
        testing::internal::CaptureStderr();
        // Stays -1 when nothing is thrown, so the accepted cases can tell "no exception" from any
        // error code seen here.
        int code = -1;
        try {
            EXPECT_EQ(driver.ParseOptions(static_cast<int>(c.args.size()), c.args.data()), 0);
        } catch (const DbuErrorException& e) {
            code = e.Code();
        }
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.error) {
            EXPECT_EQ(code, 1) << "option errors are fatal";
            EXPECT_EQ(err, "Fatal error: " + std::string(c.error) + " \n\nSession aborted!\n");
        } else {
            EXPECT_EQ(code, -1);
            EXPECT_EQ(err, "");
            std::vector<int> all;
            for (int i = 0; i < static_cast<int>(c.args.size()); ++i) all.push_back(i);
            // The hook gets the values of generic options as well: for "-p file" it is called with
            // index 0 and with index 1.
            EXPECT_EQ(driver.optionIndices, all) << "the driver's own parser sees every argument";
        }
    }
    // The loop looked at errors only; this driver checks that the parsed values arrive.
    TestDriver driver;
    const char* args[] = {"--mapu", "-p", d};
    driver.ParseOptions(3, args);
    EXPECT_TRUE(driver.Mapu());
    EXPECT_EQ(DbuDdfGetPath(), ddf);
    EXPECT_EQ(driver.Prepare(), 0) << "the device description named by -p exists";
    std::remove(d);
}

TEST_F(DriverBase, FunctionProfilingIsArmedOnlyInCommandLineMode) {
    auto& manager = DbuProfilingManager::Instance();
    IfUsingModeSetGUI();
    {
        // The scope ends this driver before the mode changes, so the second half starts with a
        // driver of its own.
        TestDriver driver;
        const char* args[] = {"--function_profiling", "gui.log", "x"};
        // In GUI mode the option is still accepted without an error; only its effect is dropped.
        EXPECT_EQ(driver.ParseOptions(3, args), 0);
    }
    EXPECT_NE(manager.LogFile(), "gui.log") << "ignored in GUI mode";
    IfUsingModeSetCLI();
    TestDriver driver;
    const char* args[] = {"--function_profiling", "profiling-option.log"};
    EXPECT_EQ(driver.ParseOptions(2, args), 0);
    EXPECT_TRUE(manager.LogArmed());
    EXPECT_EQ(manager.LogFile(), "profiling-option.log");
}

// --- run control and the lock

TEST_F(DriverBase, ExecutionCountCountsStepsAndGoesSinceReset) {
    TestDriver driver;
    int hits = 0;
    // The status 2 and the 3 hits do not matter for the count: this step adds one, and so does the
    // Go below. Reset puts the count back to 0.
    EXPECT_EQ(driver.Step(&hits), 2);
    EXPECT_EQ(hits, 3);
    // A null hit pointer is allowed in both Go and Step.
    EXPECT_EQ(driver.Go(nullptr), 0);
    EXPECT_EQ(driver.GetExecCount(), 2u);
    EXPECT_EQ(driver.Reset(), 0);
    EXPECT_EQ(driver.GetExecCount(), 0u);
    EXPECT_EQ(driver.Step(nullptr), 2);
    EXPECT_EQ(driver.Go(&hits), 0);
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(driver.GetExecCount(), 2u);
    driver.SetExecCount(40);
    EXPECT_EQ(driver.GetExecCount(), 40u);
}

TEST_F(DriverBase, EachOperationTakesItsLockPair) {
    // The field inside names the hook whose recorded lock state is compared with seen. For
    // Download that is AfterDownload, the last step of the sequence.
    struct Case {
        const char* name;
        std::function<void(TestDriver&)> run;
        const char* inside;
        Seen seen;
    } cases[] = {
        {"Reset", [](TestDriver& d) { d.Reset(); }, "DoReset", {0, 1, 0, 0, true}},
        {"Step", [](TestDriver& d) { d.Step(nullptr); }, "DoStep", {0, 1, 0, 0, true}},
        {"Go", [](TestDriver& d) { d.Go(nullptr); }, "DoGo", {1, 1, 0, 0, true}},
        {"GetPc",
         [](TestDriver& d) {
             DkLocation l;
             d.GetPc(l);
         },
         "DoGetPc",
         {0, 0, 0, 0, true}},
        {"SetPc", [](TestDriver& d) { d.SetPc(DkLocation(3, 1)); }, "DoSetExecLocation", {0, 0, 0, 0, true}},
        {"ReadMemory",
         [](TestDriver& d) {
             uint8_t b[2], s[2];
             d.ReadMemory(DkLocation(1, 0), 2, b, s);
         },
         "DoReadMemory",
         {0, 1, 1, 1, true}},
        {"WriteMemory",
         [](TestDriver& d) {
             uint8_t b[2] = {}, s[2];
             d.WriteMemory(DkLocation(1, 0), 2, b, s);
         },
         "DoWriteMemory",
         {0, 1, 1, 1, true}},
        {"Download", [](TestDriver& d) { d.Download(nullptr); }, "AfterDownload", {0, 0, 0, 0, true}},
        {"kernel event", [](TestDriver& d) { d.OnNotify(0); }, "OnTargetStopped", {0, 0, 0, 0, true}},
        {"Stop", [](TestDriver& d) { d.Stop(); }, "DoStop", {0, 0, 0, 0, false}},
    };
    // Without the lock the same operations must run with every count at 0 and no access held.
    for (bool withLock : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withLock ? "" : " without the lock"));
            TestDriver driver(nullptr, 0, withLock);
            // With block mode on, GetPc and SetPc would use the register block, and DoGetPc and
            // DoSetExecLocation would not be reached.
            driver.SetBlockMode(false);
            c.run(driver);
            const Seen none{0, 0, 0, 0, false};
            // The expected state for Go is {1, 1, 0, 0, true}, the only case with the run bit
            // held. Stop is expected to hold nothing even in a driver that uses the lock.
            EXPECT_EQ(driver.SeenIn(c.inside), withLock ? c.seen : none);
            // Whatever was held inside the hook has to be released when the operation returns.
            EXPECT_EQ(Look(), none);
        }
    }
}

TEST_F(DriverBase, InsideARunMemoryIsServedButStepAndResetAreBusy) {
    TestDriver driver;
    driver.SetBlockMode(false);
    // -99 is a value no call here returns, so a hook that did not run cannot pass for a result.
    int16_t read = -99, nestedRead = -99, step = -99, reset = -99, pc = -99;
    // Runs inside the read that inGo starts, which makes three levels: Go, a memory read, and a
    // second memory read.
    driver.inRead = [&] {
        uint8_t b[1], s[1];
        nestedRead = driver.ReadMemory(DkLocation(1, 0), 1, b, s);
    };
    // The four calls come from the thread that is running Go. Being on the same thread does not
    // help Step, Reset or GetPc: they return the busy code 10 instead of blocking, which would
    // hang the run.
    driver.inGo = [&] {
        uint8_t b[4], s[4];
        read = driver.ReadMemory(DkLocation(1, 0x10), 4, b, s);
        step = driver.Step(nullptr);
        reset = driver.Reset();
        DkLocation l;
        pc = driver.GetPc(l);
    };
    EXPECT_EQ(driver.Go(nullptr), 0);
    EXPECT_EQ(read, 0) << "a breakpoint condition reads memory during the run";
    EXPECT_EQ(nestedRead, 10) << "memory inside memory";
    EXPECT_EQ(step, 10);
    EXPECT_EQ(reset, 10);
    EXPECT_EQ(pc, 10) << "the PC is not read while the run flag is up";
    // Only the Go is counted; the refused Step adds nothing.
    EXPECT_EQ(driver.GetExecCount(), 1u);
}

TEST_F(DriverBase, RunBracket) {
    uint8_t block[8] = {};
    TestDriver driver(block, sizeof block);
    bool runningInside = false;
    // IsRunning is sampled inside the hook because it is already false again once Go returns.
    driver.inGo = [&] { runningInside = driver.IsRunning(); };
    uint8_t pc[2] = {0x10, 0x00};
    uint8_t status[2];
    // Makes the block dirty, which gives Go something to store. The calls this causes are cleared
    // below.
    ASSERT_EQ(driver.WriteBlock(0, 2, pc, status), 0);
    EXPECT_TRUE(driver.BlockDirty());
    driver.ClearCalls();
    EXPECT_EQ(driver.Go(nullptr), 0);
    EXPECT_TRUE(runningInside);
    EXPECT_FALSE(driver.IsRunning());
    // The changed registers must reach the target before it runs, so StoreBlock comes first.
    // OnRunEnd receives the 0 that DoGo returned.
    EXPECT_EQ(driver.Calls(), (std::vector<std::string>{"StoreBlock", "OnRunBegin", "DoGo", "OnRunEnd 0"}));
    EXPECT_FALSE(driver.BlockDirty());
    // The run may change the registers, so the cached block is dropped and the next access has to
    // load it again.
    EXPECT_FALSE(driver.BlockLoaded());
    driver.ClearCalls();
    // Stop reports the end of a run even though Go has already returned.
    EXPECT_EQ(driver.Stop(), 0);
    EXPECT_EQ(driver.Calls(), (std::vector<std::string>{"DoStop", "OnRunEnd 0"}));
}

TEST_F(DriverBase, PcInTheRegisterBlock) {
    // As stored means the lowest byte comes first: 0x34, 0x12 gives 0x1234. Otherwise the highest
    // byte comes first, and 0x12, 0x34 gives the same value.
    struct Case {
        int width;
        bool asStored;
        std::vector<uint8_t> bytes;
        uint64_t pc;
    } cases[] = {
        {16, true, {0x34, 0x12}, 0x1234},
        {16, false, {0x12, 0x34}, 0x1234},
        {24, true, {0x56, 0x34, 0x12}, 0x123456},
        {24, false, {0x12, 0x34, 0x56}, 0x123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << (c.asStored ? " as stored" : " reversed"));
        uint8_t block[16] = {};
        TestDriver driver(block, sizeof block);
        TduMemoryConfig config;
        // Zone 4 instead of the 3 that DoGetPc answers with, so the zone also tells where a PC
        // came from.
        config.codeZone = 4;
        // The PC sits at offset 2 and not at the start, so code that ignored the offset would read
        // zeros.
        config.pcBlockAddress = 2;
        config.pcWidthBits = c.width;
        // The mask has to match the width, with all 16 or all 24 bits set.
        config.pcMask = c.width == 16 ? 0xFFFF : 0xFFFFFF;
        config.pcAsStored = c.asStored;
        driver.SetMemoryConfig(config);
        // The bytes can be placed before the block counts as loaded, because LoadBlock in this
        // driver only notes the call and leaves the memory alone.
        std::memcpy(block + 2, c.bytes.data(), c.bytes.size());
        DkLocation pc;
        EXPECT_EQ(driver.GetPc(pc), 0);
        EXPECT_EQ(pc.GetZoneId(), 4);
        EXPECT_EQ(pc.GetAddress(), c.pc);
        EXPECT_EQ(driver.Calls(), std::vector<std::string>{"LoadBlock"}) << "the block is loaded once";

        // The new PC goes into the block and marks it dirty; the target is not touched yet.
        // Reading it back as c.pc + 1 checks that writing uses the same byte order as reading.
        EXPECT_EQ(driver.SetPc(DkLocation(4, c.pc + 1)), 0);
        EXPECT_TRUE(driver.BlockDirty());
        EXPECT_EQ(driver.GetPc(pc), 0);
        EXPECT_EQ(pc.GetAddress(), c.pc + 1);
        // The refused call leaves no trace: the list below holds one OnPcChanged, from the
        // accepted SetPc.
        EXPECT_EQ(driver.SetPc(DkLocation(3, 0)), -1) << "not the code zone";
        EXPECT_EQ(driver.Calls(), (std::vector<std::string>{"LoadBlock", "OnPcChanged"}));

        driver.SetBlockMode(false);
        EXPECT_EQ(driver.Calls().back(), "StoreBlock") << "a dirty block is stored when block mode ends";
        // With block mode off the same call now asks the target and gets the fixed 0x4321.
        EXPECT_EQ(driver.GetPc(pc), 0);
        EXPECT_EQ(pc.GetAddress(), 0x4321u);
    }
}

TEST_F(DriverBase, WithoutARegisterBlockThePcIsNotServedFromMemory) {
    TestDriver driver;  // block mode is on from construction, with no block
    // Starts at 7 so that the check below can see that a failed GetPc leaves the caller's location
    // alone.
    DkLocation pc(7, 7);
    EXPECT_EQ(driver.GetPc(pc), -1);
    EXPECT_EQ(pc.GetZoneId(), 7);
    EXPECT_EQ(driver.SetPc(DkLocation(3, 0x10)), -1);
    uint8_t small[4] = {};
    TestDriver tiny(small, sizeof small);
    uint8_t b[4], s[4];
    // Offset 2 plus length 4 ends at 6, beyond the 4 bytes of the block.
    EXPECT_EQ(tiny.ReadBlock(2, 4, b, s), -1) << "past the end of the block";
    // The largest offset plus 1 wraps around to 0, so a range check that merely adds the two would
    // let it through.
    EXPECT_EQ(tiny.ReadBlock(~0ull, 1, b, s), -1);
    // A read that ends exactly at the end of the block is still valid.
    EXPECT_EQ(tiny.ReadBlock(0, 4, b, s), 0);
}

TEST_F(DriverBase, ResetClearsTheBlockStateAndTellsThePcChanged) {
    uint8_t block[4] = {};
    TestDriver driver(block, sizeof block);
    uint8_t b[2] = {1, 2}, s[2];
    // Leaves the block changed but not stored, which is the state that Reset has to discard.
    driver.WriteBlock(0, 2, b, s);
    driver.ClearCalls();
    // Even a reset that fails must drop the block, since the state of the registers is no longer
    // known.
    driver.resetStatus = -1;
    EXPECT_EQ(driver.Reset(), -1);
    EXPECT_FALSE(driver.BlockDirty());
    EXPECT_FALSE(driver.BlockLoaded());
    // There is no StoreBlock in the list: pending register changes are thrown away, not written.
    // OnPcChanged comes before the target is reset.
    EXPECT_EQ(driver.Calls(), (std::vector<std::string>{"OnPcChanged", "DoReset"}));
}

// --- memory

TEST_F(DriverBase, MemoryStatuses) {
    TestDriver driver;
    uint8_t buffer[4], status[4];
    EXPECT_EQ(driver.ReadMemory(DkLocation(1, 0), 0, buffer, status), 0);
    EXPECT_TRUE(driver.Calls().empty()) << "length 0 touches nothing";
    // From here the hook itself succeeds with 0 while each byte reports status 1.
    driver.readStatusByte = 1;
    EXPECT_EQ(driver.ReadMemory(DkLocation(1, 0), 4, buffer, status), 0) << "the caller reads the statuses";
    EXPECT_EQ(status[3], 1);
    // Without an array the caller could not learn of the bad bytes, so the return value has to
    // carry the failure. WriteMemory follows the same rule.
    EXPECT_EQ(driver.ReadMemory(DkLocation(1, 0), 4, buffer, nullptr), -1) << "no caller array: a bad byte fails";
    EXPECT_EQ(driver.WriteMemory(DkLocation(1, 0), 4, buffer, nullptr), -1);
    driver.readStatusByte = 0;
    EXPECT_EQ(driver.ReadMemory(DkLocation(1, 0), 4, buffer, nullptr), 0);
    DbuSetSessionError(true);
    // After a session error the read fails with -4 although the target would answer.
    EXPECT_EQ(driver.ReadMemory(DkLocation(1, 0), 4, buffer, status), -4);
    // Length 0 does not help here: the write returns 10, whereas the read of length 0 at the start
    // of the test, without a session error, returned 0.
    EXPECT_EQ(driver.WriteMemory(DkLocation(1, 0), 0, buffer, status), 10);
}

// --- load and download

TEST_F(DriverBase, LoadStartsTheLoadPhase) {
    TestDriver driver;
    // 5 is neither success nor a usual error code, so seeing it come back shows that Load returns
    // the result of AfterLoad unchanged.
    driver.afterLoadStatus = 5;
    EXPECT_EQ(driver.Load("app.out"), 5);
    std::string name;
    driver.GetLoadFileName(name);
    EXPECT_EQ(name, "app.out");
    EXPECT_TRUE(driver.LoadPhase());
    EXPECT_TRUE(driver.MapLoadPhase());
    EXPECT_TRUE(driver.IsLoading());
    EXPECT_FALSE(driver.HasEntryLocation());
    // The connection is made by Load itself and comes before AfterLoad.
    EXPECT_EQ(driver.Calls(), (std::vector<std::string>{"Connect", "AfterLoad"}));
}

TEST_F(DriverBase, AFailedConnectionFailsTheSession) {
    TestDriver driver;
    driver.connects = false;
    // Load answers -4, while the session error word taken below is 10. The load phase is not
    // entered.
    EXPECT_EQ(driver.Load("app.out"), -4);
    int16_t word = 0;
    EXPECT_TRUE(DbuTakeSessionError(word, false));
    EXPECT_EQ(word, 10);
    EXPECT_FALSE(driver.LoadPhase());
}

TEST_F(DriverBase, ExpectedBytesOfALoadOutsideImageMode) {
    const std::string file = testing::TempDir() + "driver_base_test.out";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The 400 bytes give an expected count of 300, three quarters of the file size. Verifying
    // everything doubles it to 600, unless the download is suppressed.
    std::fwrite(std::string(400, 'x').data(), 1, 400, f);
    std::fclose(f);
    IfUsingModeSetGUI();
    struct Case {
        bool verifyAll, suppress, imageMode;
        const char* file;
        int32_t expected;
    } cases[] = {
        {false, false, false, file.c_str(), 300}, {true, false, false, file.c_str(), 600},
        {true, true, false, file.c_str(), 300},   {false, false, false, "/no/such/file", -1},
        {false, false, true, file.c_str(), 0},
    };
    for (const Case& c : cases) {
        TestDriver driver;
        driver.SetVerifyAll(c.verifyAll);
        driver.SetSuppressDownload(c.suppress);
        driver.SetImageMode(c.imageMode);
        // Load succeeds even for the file that does not exist; the missing size shows only as -1
        // in ExpectedBytes.
        EXPECT_EQ(driver.Load(c.file), 0);
        EXPECT_EQ(driver.ExpectedBytes(), c.expected);
    }
    std::remove(file.c_str());
}

TEST_F(DriverBase, Download) {
    // Outside image mode neither DownloadImage nor Verify runs, and a failed session skips both as
    // well. Suppressing the download skips DownloadImage but keeps Verify. A -1 from any step ends
    // the download with the quiet abort, while -3 from AfterDownload is handed back to the caller;
    // in the late-verify order Verify still runs after that -3.
    struct Case {
        bool imageMode, suppress, verifyAll, failedSession;
        int16_t imageStatus, verifyStatus, afterStatus;
        int16_t result;  // 99: quiet abort
        std::vector<std::string> calls;
        // A target that can be read back only after its after-download step
        // is verified then, and only when that step succeeded.
        bool verifyAfterStep = false;
    } cases[] = {
        {true, false, false, false, 0, 0, 0, 0, {"DownloadImage", "AfterDownload"}},
        {true, false, true, false, 0, 0, 0, 0, {"DownloadImage", "Verify", "AfterDownload"}},
        {true, true, true, false, 0, 0, 0, 0, {"Verify", "AfterDownload"}},
        {true, true, false, false, 0, 0, 0, 0, {"AfterDownload"}},
        {true, false, false, false, -1, 0, 0, 99, {"DownloadImage"}},
        {true, false, true, false, 0, -1, 0, 99, {"DownloadImage", "Verify"}},
        {false, false, true, false, 0, 0, 0, 0, {"AfterDownload"}},
        {true, false, false, true, 0, 0, 0, 0, {"AfterDownload"}},
        {true, false, false, false, 0, 0, -3, -3, {"DownloadImage", "AfterDownload"}},
        {true, false, false, false, 0, 0, -1, 99, {"DownloadImage", "AfterDownload"}},
        {true, false, true, false, 0, 0, 0, 0, {"DownloadImage", "AfterDownload", "Verify"}, true},
        {true, false, true, false, 0, -1, 0, 99, {"DownloadImage", "AfterDownload", "Verify"}, true},
        {true, false, true, false, 0, 0, -1, 99, {"DownloadImage", "AfterDownload"}, true},
        {true, false, true, false, 0, 0, -3, -3, {"DownloadImage", "AfterDownload", "Verify"}, true},
        {true, false, false, false, 0, 0, 0, 0, {"DownloadImage", "AfterDownload"}, true},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        // The error state belongs to the session and not to the driver, so without this the case
        // with a failed session would affect those after it.
        DbuClearSessionError();
        if (c.failedSession) DbuSetSessionError(true);
        TestDriver driver;
        driver.SetImageMode(c.imageMode);
        driver.SetSuppressDownload(c.suppress);
        driver.SetVerifyAll(c.verifyAll);
        driver.SetVerifyAfterDownloadStep(c.verifyAfterStep);
        driver.downloadImageStatus = c.imageStatus;
        driver.verifyStatus = c.verifyStatus;
        driver.afterDownloadStatus = c.afterStatus;
        driver.Load("app.out");
        // Load has noted Connect and AfterLoad by now; the expected lists cover Download alone.
        driver.ClearCalls();
        const DkLocation entry(3, 0x100);
        int16_t result = 0;
        try {
            result = driver.Download(&entry);
        } catch (const DbuErrorException& e) {
            // Code 0 marks the quiet abort, in contrast to the code 1 of the fatal option errors.
            // The 99 merely lets the table express an abort as a result.
            EXPECT_EQ(e.Code(), 0);
            result = 99;
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(driver.Calls(), c.calls);
        // These checks also hold for the aborted cases: the entry location is taken over and the
        // load phase is over however the download ends.
        EXPECT_TRUE(driver.HasEntryLocation());
        EXPECT_EQ(driver.GetEntryZone(), 3);
        EXPECT_EQ(driver.GetEntryAddress(), 0x100u);
        EXPECT_FALSE(driver.LoadPhase());
    }
}

// The IDE learns from the driver whether it may reset a running target.
TEST_F(DriverBase, ResetWithoutTheLockIsAnnouncedToTheIde) {
    // The text is expanded in place, so the variable's name is replaced by its current value.
    // Calling it anew for each driver shows the value after that driver's setting.
    const auto expanded = [] {
        std::string text = "$RESET_WHILE_EXECUTING_SUPPORTED$";
        EXPECT_TRUE(IfExpandSingleArgVars(text));
        return text;
    };
    for (bool without : {true, false}) {
        SCOPED_TRACE(without ? "reset without the lock" : "reset under the lock");
        TestDriver driver;
        driver.SetBlockMode(false);
        driver.SetResetWithoutLock(without);
        EXPECT_EQ(expanded(), without ? "TRUE" : "FALSE");
        // A reset asked for while the target runs.
        int16_t reset = -99;
        // Called from inside Go on the same thread. Under the lock this is refused with the busy
        // code 10; without the lock the reset goes through and returns 0.
        driver.inGo = [&] { reset = driver.Reset(); };
        EXPECT_EQ(driver.Go(nullptr), 0);
        EXPECT_EQ(reset, without ? 0 : 10);
    }
}

TEST_F(DriverBase, ShowCodeCoverageIsOffUntilSet) {
    TestDriver driver;
    // A driver that does not ask for code coverage display must not get it by default.
    EXPECT_FALSE(driver.ShowCodeCoverage());
    driver.SetShowCodeCoverage(true);
    EXPECT_TRUE(driver.ShowCodeCoverage());
}

// The hourglass shows while Prepare works, in GUI mode only.
TEST_F(DriverBase, PrepareShowsTheWaitCursorInGuiMode) {
    const std::string ddf = ::testing::TempDir() + "wait_cursor.ddf";
    std::FILE* f = std::fopen(ddf.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // AfterPrepare runs inside Prepare, so the cursor depth is sampled there. The start value -1
    // would remain if the hook were not reached.
    struct Watching : TestDriver {
        int depth = -1;
        int16_t AfterPrepare() override {
            depth = AfxWaitCursorDepth();
            return 0;
        }
    };
    for (bool gui : {false, true}) {
        SCOPED_TRACE(gui ? "GUI" : "command line");
        Watching driver;
        const char* args[] = {"-p", ddf.c_str()};
        driver.ParseOptions(2, args);
        // The mode is switched only around Prepare, so options are parsed in command-line mode in
        // both rounds.
        if (gui) IfUsingModeSetGUI();
        EXPECT_EQ(driver.Prepare(), 0);
        // Set back before the checks, so the next step does not inherit GUI mode.
        IfUsingModeSetCLI();
        EXPECT_EQ(driver.depth, gui ? 1 : 0);
        EXPECT_EQ(AfxWaitCursorDepth(), 0) << "gone when Prepare returns";
    }
    std::remove(ddf.c_str());
}

TEST_F(DriverBase, PrepareNeedsTheDeviceDescription) {
    TestDriver driver;
    const char* args[] = {"-p", "/no/such/device.ddf"};
    driver.ParseOptions(2, args);
    testing::internal::CaptureStderr();
    // The missing file is found here and not while parsing. The message on stderr must name the
    // path, so the user can see which file was meant.
    EXPECT_EQ(driver.Prepare(), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/no/such/device.ddf"), std::string::npos);
    EXPECT_TRUE(driver.Calls().empty()) << "AfterPrepare is not reached";
}

// --- meta data, locations, events

TEST_F(DriverBase, MetaData) {
    TestDriver driver;
    EXPECT_EQ(driver.GetId("tevra_code_coverage"), 0) << "the profiling manager offers no code coverage";
    EXPECT_EQ(driver.GetId("tevra_instruction_profiling"), 0);
    // A null name is answered with 0, the same as the two names no client offers.
    EXPECT_EQ(driver.GetId(nullptr), 0);
    // Enabling switches the instruction-count client on even though nothing
    // feeds it in this driver; no zone has counters to read.
    struct Case {
        // 100 and 102 are accepted; 7 and 101 stand for unknown ids, where Enable, Clear and
        // GetData answer -1 but IsEnabled answers a plain 0.
        int id;
        int enable, enabled, clear, data;
    } cases[] = {{100, 0, 1, 0, -1}, {102, 0, 1, 0, -1}, {7, -1, 0, -1, -1}, {101, -1, 0, -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Enable has to come first, because the enabled column holds the state after it.
        EXPECT_EQ(driver.Enable(c.id, true), c.enable);
        EXPECT_EQ(driver.IsEnabled(c.id), c.enabled);
        EXPECT_EQ(driver.Clear(c.id), c.clear);
        EXPECT_EQ(driver.GetData(c.id, DkLocation(3, 0), 0, 0), c.data);
        // These three values are the same for known and unknown ids: 0, and twice the largest
        // 64-bit number.
        EXPECT_EQ(driver.Value5(c.id), 0u);
        EXPECT_EQ(driver.Value6(c.id), ~0ull);
        EXPECT_EQ(driver.Value7(c.id), ~0ull);
    }
}

TEST_F(DriverBase, NormalizeTranslatesInTheExecutionContext) {
    TestDriver driver;
    // Banking must be set up before the call, since the same address 0x9000 gives a different
    // result depending on the selected bank.
    k().Target().SetCodeBanking(0x8000, 0xFFFF, 0xE4);
    k().Target().SetBank(1);
    DkLocation pc(4, 0x9000);
    EXPECT_EQ(driver.NormalizeLocation(pc), 0);
    EXPECT_EQ(pc.GetZoneId(), 3);
    // Bank 1 goes into bits 16 and up: 0x10000 + 0x9000 = 0x19000. The zone changes from 4 to 3 at
    // the same time.
    EXPECT_EQ(pc.GetAddress(), 0x19000u);
    DkLocation unknown(42, 1);
    // A zone that cannot be translated is not an error: the result is 0 and the location keeps its
    // values.
    EXPECT_EQ(driver.NormalizeLocation(unknown), 0);
    EXPECT_EQ(unknown.GetZoneId(), 42) << "left as it was";
    EXPECT_EQ(unknown.GetAddress(), 1u);
}

TEST_F(DriverBase, LocationKindFromTheKernelsClass) {
    TestDriver driver;
    // kernel kind -> driver kind, through the kernel client's location class
    const std::pair<int, int> cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 0}, {4, 0}, {5, 0}, {6, 2}, {7, 1}, {9, 2}};
    for (auto [kernelKind, kind] : cases) {
        k().Target().SetClassification(0, kernelKind, {3, 0, 1}, {3, 0, 2});
        int out = -1;
        EXPECT_EQ(driver.GetLocationKind(DkLocation(3, 1), out), 0);
        EXPECT_EQ(out, kind) << "kernel kind " << kernelKind;
    }
    // The first argument is now the status the kernel answers with. It is returned as it is, and
    // the output keeps its -1 even though kind 3 would map to 0.
    k().Target().SetClassification(6, 3, {}, {});
    int out = -1;
    EXPECT_EQ(driver.GetLocationKind(DkLocation(3, 1), out), 6);
    EXPECT_EQ(out, -1);
}

TEST_F(DriverBase, KernelEvents) {
    TestDriver driver;
    // Events with a hook of their own reach that hook; the other numbers listed go to OnOtherEvent
    // with the number passed along.
    const std::pair<int, const char*> cases[] = {
        {0, "OnTargetStopped"},
        {1, "OnTargetRunning"},
        {3, "OnEvent3"},
        {6, "OnEvent6"},
        {7, "OnEvent7"},
        {10, "OnBreakpointsLoaded"},
        {11, "OnBreakpointsSaved"},
        {2, "OnOtherEvent 2"},
        {12, "OnOtherEvent 12"},
        {30, "OnOtherEvent 30"},
    };
    for (auto [event, hook] : cases) {
        driver.ClearCalls();
        // The event enters through the module callbacks, the way the kernel delivers it, and finds
        // the driver without being given one.
        DkGetModuleCallbacks()->NotifyEvent(event);
        EXPECT_EQ(driver.Calls(), std::vector<std::string>{hook}) << event;
    }
    driver.ClearCalls();
    // 30 is still passed on above, but 31 is not forwarded to any hook.
    DkGetModuleCallbacks()->NotifyEvent(31);
    EXPECT_TRUE(driver.Calls().empty());
}

// While Go runs on another thread, events arriving here are dropped.
TEST_F(DriverBase, AccessLockBusyDropsEvents) {
    TestDriver driver;
    std::mutex m;
    std::condition_variable cv;
    bool inRun = false, endRun = false;
    // Holds the run open until the test allows it to end. The wait releases m while it sleeps, so
    // the test thread can lock it to set endRun.
    driver.inGo = [&] {
        std::unique_lock<std::mutex> l(m);
        inRun = true;
        cv.notify_all();
        cv.wait(l, [&] { return endRun; });
    };
    std::thread run([&] { driver.Go(nullptr); });
    {
        std::unique_lock<std::mutex> l(m);
        // Waits until DoGo is really active. Otherwise the events could arrive before the run has
        // taken the lock and would be served.
        cv.wait(l, [&] { return inRun; });
    }
    // Must return at once and not wait for the lock: the run ends only after endRun is set further
    // down, so a waiting OnNotify would hang the test.
    driver.OnNotify(0);
    driver.OnNotify(7);
    {
        std::lock_guard<std::mutex> l(m);
        endRun = true;
    }
    cv.notify_all();
    // Joined before the list is read, so that it is complete, and before the locals captured by
    // the hook go out of scope.
    run.join();
    EXPECT_EQ(driver.Calls(), (std::vector<std::string>{"OnRunBegin", "DoGo", "OnRunEnd 0"}));
    // The events sent during the run are lost, not queued, as the list above shows. With the lock
    // free again, a new event is served as usual.
    driver.OnNotify(0);
    EXPECT_EQ(driver.Calls().back(), "OnTargetStopped");
}

}  // namespace
