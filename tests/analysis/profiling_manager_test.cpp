// The profiling manager: the command-line road from "--function_profiling"
// to the log at kernel event 11, enabling and modes, the settings, the
// target meta data and the background updater.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "analysis/dbu_execution_counters.h"
#include "analysis/dbu_profiling_manager.h"
#include "platform/ide/corvane_storage.h"
#include "tests/analysis/fake_feature.h"
#include "tests/analysis/profiling_fixture.h"

namespace {

// The column line and two empty lines after it. The log tests compare whole files, so a log
// without a profiler must equal exactly this text.
const std::string kHeader = "Function\tCalls\tFlat Time\tFlat Time (%)\tAcc. Time\tAcc. Time (%)\n\n\n";

// Counts the profiling-data-updated events (24) as the kernel receives them.
struct UpdateEvents {
    // The count is shared between the test's thread and the updater's, which posts event 24. The
    // mutex, the condition variable and the count are function-local statics because Post goes
    // into a kernel slot as a plain function pointer and has no object to reach them through.
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& Changed() {
        static std::condition_variable c;
        return c;
    }
    static int& Count() {
        static int n = 0;
        return n;
    }
    static void Post(int event) {
        // The event is passed on before the lock is taken, so the kernel's handling of it runs
        // without this mutex held. It also means that a waiter woken by the count finds the event
        // already delivered.
        vkernel::SubstituteKernel::Instance().PostEvent(event);
        std::lock_guard<std::mutex> lock(Mutex());
        if (event == 24) ++Count();
        // Notifies for other events too. That is harmless, since WaitFor tests the count again on
        // waking.
        Changed().notify_all();
    }
    // Starts the count at 0 and puts Post in the kernel's post-event slot. Tests call it before
    // they create the manager, so that no update goes past uncounted. The tests' own Event() calls
    // the substitute kernel directly and is not counted.
    static void Install() {
        {
            std::lock_guard<std::mutex> lock(Mutex());
            Count() = 0;
        }
        vkernel::SubstituteKernel::Instance().SetSlot(DkKernelFunctions_1::kPostEvent,
                                                      reinterpret_cast<DkKernelFunctions_1::Slot>(&Post));
    }
    static int Seen() {
        std::lock_guard<std::mutex> lock(Mutex());
        return Count();
    }
    // Waits for n updates; the bound only keeps a broken updater from
    // hanging the test.
    static bool WaitFor(int n) {
        // A unique_lock, because wait_for has to release the mutex while it sleeps or Post could
        // not count. The predicate is also tested before the first sleep, so an update that came
        // earlier still counts, and after 60 seconds the result is false.
        std::unique_lock<std::mutex> lock(Mutex());
        return Changed().wait_for(lock, std::chrono::seconds(60), [&] { return Count() >= n; });
    }
};

class ManagerTest : public ProfilingFixture {
protected:
    // The old manager goes before the base class resets the kernel process, so its updater thread
    // is not running across that reset. The storages are emptied because LoadSettings in this test
    // would otherwise read what another test left.
    void SetUp() override {
        // Every test builds the process's manager afresh.
        DbuProfilingManager::DestroyInstance();
        ProfilingFixture::SetUp();
        IfPersistentStorage::RemoveStorages();
        log = TempPath(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log");
        // A file left under this name could pass for this test's log. Once it is removed, ReadFile
        // gives an empty text until the manager has written.
        std::remove(log.c_str());
    }
    void TearDown() override {
        // Destroying the manager comes first for two reasons: it can save settings, which
        // RemoveStorages then has to clear away, and the base class goes on to check that no
        // breakpoints or kernel texts are left.
        DbuProfilingManager::DestroyInstance();
        std::remove(log.c_str());
        IfPersistentStorage::RemoveStorages();
        ProfilingFixture::TearDown();
    }
    static void Event(int event) { k().PostEvent(event); }
    // A function's row in the manager's snapshot (the host's rows); all ones
    // without its row.
    static Numbers SnapshotNumbers(const DbuProfilingManager& manager, const std::string& name) {
        std::vector<DbuProfiler*> rows;
        manager.GetSnapshot(rows);
        return RowNumbers(rows, name);
    }
    static uint64_t SnapshotCalls(const DbuProfilingManager& manager, const std::string& name) {
        return SnapshotNumbers(manager, name).calls;
    }
    // The whole text must match, not a part of it, and the severity must be 2. A path or reason
    // inside the message is therefore checked as well.
    bool Warned(const std::string& text) const {
        for (const vkernel::LogLine& line : k().LogLines())
            if (line.severity == 2 && line.text == text) return true;
        return false;
    }
    // The example program: main calls f three times; f takes 800 of the
    // 1000 cycles.
    static void ExampleProgram() {
        Driver().Call(0x100, 0x010, 0);
        Driver().Call(0x200, 0x110, 50);
        Driver().Return(0x110, 350);
        Driver().Call(0x200, 0x120, 400);
        Driver().Return(0x120, 700);
        Driver().Call(0x200, 0x130, 750);
        Driver().Return(0x130, 950);
        Driver().Return(0x010, 1000);
    }
    std::string log;
};

// --- the command-line road

TEST_F(ManagerTest, TheLogOfTheExampleSession) {
    // The functions must exist before event 7, which is when the entry breakpoints are set.
    Function("main", 0x100);
    Function("f", 0x200);
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    // The log file is what makes event 7 switch profiling on here: the test neither attaches the
    // manager nor calls Enable.
    manager.SetLogFile(log);
    Event(7);
    EXPECT_TRUE(manager.IsEnabled());
    ExampleProgram();
    RC().Go();
    Event(11);
    // Percentages are of the 1000 cycles at the last stamp: f has 800, or 80.00, and main has 200
    // flat, or 20.00, but 1000 accumulated because f runs inside it. <Other> has no time of its
    // own and 1000 accumulated, since main runs beneath it. A "+++" line gives a callee's calls
    // and cycles under its caller.
    EXPECT_EQ(ReadFile(log), kHeader +
                                 "<Other>\t0\t0\t 0.00\t1000\t100.00\t\n"
                                 "+++ main\t1\t1000\t\n"
                                 "\n"
                                 "f\t3\t800\t80.00\t800\t80.00\t\n"
                                 "\n"
                                 "main\t1\t200\t20.00\t1000\t100.00\t\n"
                                 "+++ f\t3\t800\t\n"
                                 "\n");
}

TEST_F(ManagerTest, AnEmptySessionStillWritesTheHeader) {
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    manager.SetLogFile(log);
    // No event 7 came first, so nothing was profiled, yet the armed log is still written.
    Event(11);
    EXPECT_EQ(ReadFile(log), kHeader);
}

TEST_F(ManagerTest, ASecondSessionEndDoesNoHarm) {
    Function("main", 0x100);
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    manager.SetLogFile(log);
    Event(7);
    Driver().Call(0x100, 0x010, 0);
    Driver().Return(0x010, 10);
    RC().Go();
    Event(11);
    const std::string written = ReadFile(log);
    // main has 10 cycles and the session ends at stamp 10, hence 100.00.
    EXPECT_NE(written.find("main\t1\t10\t100.00"), std::string::npos) << written;
    EXPECT_FALSE(manager.UpdaterRunning());
    // The first event 11 ended the session and stopped the updater. A second one must find nothing
    // left to write and keep the finished log.
    Event(11);
    EXPECT_EQ(ReadFile(log), written) << "not overwritten";
}

TEST_F(ManagerTest, TheSessionsKernelBreakpointsGoAtItsEnd) {
    Function("main", 0x100);
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    manager.SetLogFile(log);
    Event(7);
    // One function with an address gives one entry breakpoint. At the session's end it must be
    // gone from both the driver and the kernel's own list.
    EXPECT_EQ(Driver().breaks.size(), 1u);
    Event(11);
    EXPECT_TRUE(Driver().breaks.empty());
    EXPECT_TRUE(RC().Breakpoints().empty());
    EXPECT_FALSE(manager.IsEnabled());
}

TEST_F(ManagerTest, AReloadedProgramIsProfiledWhereItNowIs) {
    Function("main", 0x100);
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    manager.SetLogFile(log);
    Event(7);
    Driver().Call(0x100, 0x010, 0);
    Driver().Return(0x010, 10);
    RC().Go();
    Event(11);

    // Second session: main moved.
    vkernel::Program().Clear();
    // The same name at a new entry. The breakpoint has to be set at 0x180, as one left at 0x100
    // would miss both calls below.
    Function("main", 0x180);
    // The log is armed again, because the first event 11 ended the session it was armed for.
    manager.SetLogFile(log);
    Event(7);
    ASSERT_EQ(Driver().breaks.size(), 1u);
    EXPECT_EQ(Driver().breaks[0].location.address, 0x180u);
    Driver().Call(0x180, 0x010, 100);
    Driver().Return(0x010, 130);
    Driver().Call(0x180, 0x010, 200);
    Driver().Return(0x010, 230);
    RC().Go();
    Event(11);
    // Against this session's 230 cycles, not the first session's as well.
    EXPECT_NE(ReadFile(log).find("main\t2\t60\t26.09\t60\t26.09\t\n"), std::string::npos) << ReadFile(log);
}

// --- a reload while an attached host profiles by breakpoints

// The kernel lists the function named here without a handle: its record
// takes the "exit" label's location.
using AllSymbolsSlot = int (*)(int, DkHandle**);
AllSymbolsSlot g_kernelAllSymbols = nullptr;
const vkernel::KSymbol* g_nameless = nullptr;
// Takes the place of the kernel's symbol listing: it calls the saved original and then blanks the
// one entry that equals g_nameless. The count stays as it was, so the function is still listed,
// but as a null handle. The loop leaves a null array alone.
int AllWithoutOneHandle(int kind, DkHandle** array) {
    const int count = g_kernelAllSymbols(kind, array);
    for (int i = 0; i < count && *array; ++i)
        if ((*array)[i] == static_cast<DkHandle>(const_cast<vkernel::KSymbol*>(g_nameless))) (*array)[i] = nullptr;
    return count;
}

class ReloadManagerTest : public ManagerTest {
protected:
    // A host attaches the manager and profiles by breakpoints.
    static DbuProfilingManager& Attached() {
        DbuProfilingManager& manager = DbuProfilingManager::Instance();
        manager.Attach(3);
        manager.AddSourceKind(DbuProfilingManager::kBreakpointKind);
        // Stopped: the snapshot changes only where the test asks.
        manager.StopUpdater();
        EXPECT_TRUE(manager.Enable(true));
        return manager;
    }
    // The program is loaded again: functions named with their new entries.
    static void Reload(const std::vector<std::pair<std::string, uint64_t>>& functions) {
        vkernel::Program().Clear();
        for (const auto& f : functions) Function(f.first, static_cast<int64_t>(f.second));
        Event(7);
    }
    // Lists the driver's breakpoints, those at return locations as well as entries, so a leftover
    // return breakpoint shows up too. Sorting makes the comparison independent of the order in
    // which they were set.
    static std::vector<uint64_t> BreakAddresses() {
        std::vector<uint64_t> addresses;
        for (const ScriptedDriver::Break& b : Driver().breaks) addresses.push_back(b.location.address);
        std::sort(addresses.begin(), addresses.end());
        return addresses;
    }
    using Calls = std::vector<uint64_t>;
};

// f's entry is g's in the new program and f moved: the breakpoints follow
// the functions, one that is gone loses its breakpoint, and an activation
// left open by the old program is closed with its return breakpoint gone.
TEST_F(ReloadManagerTest, TheEntryBreakpointsFollowTheFunctionsToTheNewProgram) {
    Function("main", 0x100);
    Function("f", 0x200);
    Function("gone", 0x400);
    // The number of breakpoints the driver can hold: three entries and the return breakpoint of
    // the open main fit into 8.
    Driver().units = 8;
    DbuProfilingManager& manager = Attached();
    Driver().Call(0x100, 0x010, 0);
    Driver().Call(0x200, 0x110, 10);
    Driver().Return(0x110, 30);
    RC().Go();  // main is still running
    // f has returned, so the one return breakpoint left is main's at 0x010.
    ASSERT_EQ(DbuReturnBreakpointCount(), 1u);

    Reload({{"main", 0x100}, {"g", 0x200}, {"f", 0x300}});
    EXPECT_TRUE(manager.IsEnabled());
    EXPECT_EQ(BreakAddresses(), (std::vector<uint64_t>{0x100, 0x200, 0x300}))
        << "no breakpoint at gone's entry, none at main's old resume location";
    EXPECT_EQ(DbuReturnBreakpointCount(), 0u);
    EXPECT_EQ(DbuCallStackDepth(), 1u) << "[root]";
    EXPECT_EQ(Live("main")->GetDepth(), 0) << "closed";
    // With the updater stopped, only the reload itself can have renewed the rows. A result of 0
    // means g has a row; without one it would be all ones.
    EXPECT_EQ(SnapshotCalls(manager, "g"), 0u) << "the host's snapshot has the new function's row";

    Driver().Call(0x100, 0x010, 100);
    Driver().Call(0x200, 0x110, 110);
    Driver().Return(0x110, 120);
    Driver().Call(0x200, 0x120, 130);
    Driver().Return(0x120, 140);
    Driver().Return(0x010, 150);
    RC().Go();
    // f stays at the one call from the old program. The two hits at 0x200, once f's entry, now
    // belong to g, so a record still tied to the old address would give f 3 calls.
    EXPECT_EQ(RowCalls("f"), Calls{1});
    EXPECT_EQ(RowCalls("g"), Calls{2});
    EXPECT_EQ(RowCalls("main"), Calls{2});
    EXPECT_EQ(RowCalls("gone"), Calls{0}) << "its row stays";
    manager.Enable(false);
    EXPECT_TRUE(Driver().breaks.empty());
}

// A function that one reload removes and the next brings back goes on in
// its one row.
TEST_F(ReloadManagerTest, AFunctionBackAfterAReloadWithoutItKeepsItsRow) {
    Function("main", 0x100);
    Function("h", 0x200);
    DbuProfilingManager& manager = Attached();
    Driver().Call(0x100, 0x010, 0);
    Driver().Call(0x200, 0x110, 10);
    Driver().Return(0x110, 20);
    Driver().Return(0x010, 30);
    RC().Go();

    Reload({{"main", 0x100}});
    // h's breakpoint has gone with h, while its profiler and the call counted so far are kept for
    // the next reload.
    EXPECT_EQ(BreakAddresses(), std::vector<uint64_t>{0x100});
    Driver().Call(0x100, 0x010, 40);
    Driver().Return(0x010, 50);
    RC().Go();

    Reload({{"main", 0x100}, {"h", 0x280}});
    EXPECT_EQ(BreakAddresses(), (std::vector<uint64_t>{0x100, 0x280}));
    Driver().Call(0x100, 0x010, 60);
    Driver().Call(0x280, 0x110, 70);
    Driver().Return(0x110, 80);
    Driver().Return(0x010, 90);
    RC().Go();
    // One call at 0x200 and one at 0x280 add up in a single row. A second profiler for the
    // returned h would give two rows of 1.
    EXPECT_EQ(RowCalls("h"), Calls{2});
    EXPECT_EQ(RowCalls("main"), Calls{3});
    ASSERT_NE(Live("main"), nullptr);
    // main's callee entry must carry on as well. h ran from 10 to 20 and from 70 to 80, so the one
    // entry holds 2 calls and 20 cycles; a separate callee for the new h would make the count 2.
    ASSERT_EQ(Live("main")->GetCalleeCount(), 1) << "h once among main's callees";
    uint64_t calls = 0, cycles = 0;
    EXPECT_EQ(Live("main")->GetCallee(0, &calls, &cycles)->GetQualifiedNameText(), "h");
    EXPECT_EQ(calls, 2u);
    EXPECT_EQ(cycles, 20u);
    manager.Enable(false);
}

// The exit label's breakpoint, which stands for a function the kernel lists
// without a handle, moves with the label.
TEST_F(ReloadManagerTest, TheExitBreakpointMovesWithItsLabel) {
    // The original function is kept both for the replacement to call and for putting back at the
    // end. Both steps come before Attached(), which enables profiling and so has the symbols
    // listed.
    g_kernelAllSymbols = reinterpret_cast<AllSymbolsSlot>(k().Table()->slot[DkDataSlots::kAllSymbols]);
    k().SetSlot(DkDataSlots::kAllSymbols, vkernel::As(&AllWithoutOneHandle));
    auto program = [](uint64_t mainAt, uint64_t exitAt) {
        Function("main", static_cast<int64_t>(mainAt));
        vkernel::KSymbol label;
        label.kind = kDkAsmLabelSymbol;
        label.name = label.qualified = "exit";
        label.hasLocation = true;
        label.zone = 3;
        label.address = exitAt;
        vkernel::Program().AddSymbol(label);
        // The function has no address, so a breakpoint for it can only come from the label. The
        // pointer is taken anew for each program, because clearing the program drops the symbol it
        // pointed to.
        g_nameless = Function("nameless");
    };
    program(0x100, 0x0F0);
    DbuProfilingManager& manager = Attached();
    ASSERT_EQ(BreakAddresses(), (std::vector<uint64_t>{0x0F0, 0x100}));
    Driver().Call(0x0F0, 0x010, 10);
    Driver().Return(0x010, 20);
    RC().Go();

    // Done by hand because Reload adds only functions and the label must be there before event 7.
    vkernel::Program().Clear();
    program(0x180, 0x0F8);
    Event(7);
    EXPECT_EQ(BreakAddresses(), (std::vector<uint64_t>{0x0F8, 0x180}));
    Driver().Call(0x0F8, 0x010, 30);
    Driver().Return(0x010, 40);
    RC().Go();
    // A single row with both calls, one at 0x0F0 and one at 0x0F8, shows that the moved label did
    // not start a second record.
    EXPECT_EQ(RowCalls(""), Calls{2}) << "the nameless function, counted at the label";
    manager.Enable(false);
    // The kernel gets its own listing back before the test ends, so that what runs later does not
    // go through g_nameless.
    k().SetSlot(DkDataSlots::kAllSymbols, reinterpret_cast<DkKernelFunctions_1::Slot>(g_kernelAllSymbols));
}

// A new program whose entries cannot all be set ends the profiling, as a
// failed enable does, and the debug log says why.
TEST_F(ReloadManagerTest, ANewProgramWhoseEntriesDoNotFitEndsTheProfiling) {
    Function("a", 0x100);
    Function("b", 0x200);
    // Just enough for a and b. The third entry after the reload cannot be set, and the two that
    // could are then taken back, so the breakpoint lists end up empty.
    Driver().units = 2;
    DbuProfilingManager& manager = Attached();
    ASSERT_EQ(Driver().breaks.size(), 2u);
    Reload({{"a", 0x100}, {"b", 0x200}, {"c", 0x300}});
    EXPECT_FALSE(manager.IsEnabled());
    EXPECT_TRUE(Driver().breaks.empty());
    EXPECT_TRUE(RC().Breakpoints().empty());
    EXPECT_TRUE(Warned(DbuBreakpointSourceFailure()));
    // rfind with position 0 asks whether the text begins with these words. Which function did not
    // fit is left open, since that depends on the order of setting.
    EXPECT_EQ(DbuBreakpointSourceFailure().rfind("The breakpoint at the entry of ", 0), 0u)
        << DbuBreakpointSourceFailure();
}

// A move whose entries do not all fit keeps the profilers, with the open
// activations closed at the last stamp, and the host's rows show them so.
TEST_F(ReloadManagerTest, AFailedMoveKeepsItsProfilersAndTheRowsFollow) {
    Function("main", 0x100);
    Function("f", 0x200);
    DbuProfilingManager& manager = Attached();
    Driver().Call(0x100, 0x010, 0);
    Driver().Call(0x200, 0x110, 10);
    RC().Go();
    // Called by hand because the updater is stopped. At stamp 10 main has run 10 cycles and f has
    // just been entered.
    manager.Update();  // the host's rows, with main and f open at 10
    Driver().Return(0x110, 40);
    RC().Go();  // main is still running at 40
    const auto row = [&](const std::string& name) { return SnapshotNumbers(manager, name); };
    // Still the numbers from stamp 10 although the run has gone on to 40. This proves that the
    // change seen further down comes from the reload and not from an earlier refresh.
    ASSERT_EQ(row("main"), (Numbers{1, 10, 10}));

    Driver().units = 2;  // too few for the new program's three entries
    Reload({{"main", 0x100}, {"f", 0x200}, {"g", 0x300}});
    ASSERT_FALSE(manager.IsEnabled());
    ASSERT_TRUE(Driver().breaks.empty());
    for (const char* name : {"main", "f", "g"}) ASSERT_NE(Live(name), nullptr) << name << " keeps its profiler";
    EXPECT_EQ(Live("main")->GetDepth(), 0) << "closed";
    // main's own time is the 10 cycles before it called f. f took 30, from 10 to 40, and closing
    // main at stamp 40 adds nothing to its flat time but makes its accumulated time 40.
    EXPECT_EQ(Finished("main"), (Numbers{1, 10, 40}));
    EXPECT_EQ(row("main"), (Numbers{1, 10, 40})) << "the rows as the move left the profilers";
    EXPECT_EQ(row("f"), (Numbers{1, 30, 30}));
    // Zeros, not all ones: g got its profiler and its row even though the breakpoints did not fit.
    EXPECT_EQ(row("g"), (Numbers{0, 0, 0}));
}

TEST_F(ManagerTest, AnUnopenableLogIsAWarning) {
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    manager.SetLogFile("/no/such/dir/prof.log");
    Event(11);
    EXPECT_TRUE(Warned("Cannot open the function profiling log file: /no/such/dir/prof.log"));
}

TEST_F(ManagerTest, AFailedSourceIsAWarningAndTheLogIsStillWritten) {
    Function("a", 0x100);
    Function("b", 0x200);
    // Room for one of the two entries. The one that fits must be removed again, so that a failed
    // enable leaves no half-profiled program.
    Driver().units = 1;
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    manager.SetLogFile(log);
    Event(7);
    EXPECT_TRUE(Warned("Cannot enable function profiling for the default source."));
    EXPECT_FALSE(manager.IsEnabled());
    EXPECT_TRUE(Driver().breaks.empty());
    // The failed enable does not disarm the log.
    Event(11);
    EXPECT_EQ(ReadFile(log), kHeader) << "no source, no profilers: the header alone";
}

// --- enabling and modes

TEST_F(ManagerTest, EnablingTwiceAsksTheSourceOnce) {
    Function("main", 0x100);
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    EXPECT_TRUE(manager.Enable(true));
    // Counts the requests to set a breakpoint. If it is unchanged after the second Enable, the
    // source was not asked again.
    const int sets = RC().SetCalls();
    EXPECT_TRUE(manager.Enable(true));
    EXPECT_EQ(RC().SetCalls(), sets);
    // Enable returns the state it leaves behind, not success: switching off gives false even when
    // it worked.
    EXPECT_FALSE(manager.Enable(false));
    EXPECT_TRUE(RC().Breakpoints().empty());
}

TEST_F(ManagerTest, AModeOutsideZeroToThreeCannotBeEnabled) {
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    manager.SetDefaultMode(7);
    // Without a zone attached, LoadSettings would read nothing, so the attach comes first. The
    // default mode has to be set before both.
    manager.Attach(3);
    manager.LoadSettings();  // no storage: the default mode
    EXPECT_EQ(manager.GetMode(), 7);
    // Enable itself just returns false; the warning is expected from EnableWithCurrentSource.
    EXPECT_FALSE(manager.Enable(true));
    manager.EnableWithCurrentSource();
    EXPECT_TRUE(Warned("Cannot enable function profiling for the default source."));
    EXPECT_FALSE(manager.IsEnabled());
}

// Stands in for a mode's source and records what reaches it: the on and off requests in order, the
// zone and the resets. Returning `on` makes switching on succeed. Snapshot passes ownership of its
// new row to the caller.
class FakeSource : public DbuProfilingSource {
public:
    bool Enable(bool on, int zone) override {
        enables.push_back(on);
        this->zone = zone;
        return on;
    }
    void Reset() override { ++resets; }
    void Snapshot(std::vector<DbuProfiler*>& out) override { out.push_back(new DbuSamplingProfiler("sampled")); }
    std::vector<bool> enables;
    int resets = 0;
    int zone = -1;
};

TEST_F(ManagerTest, ModesNeedTheirSourceKind) {
    FakeSource sampling;
    // The table of sources keeps a pointer to this local object. It must be switched off and its
    // entry cleared before the test returns, because TearDown still destroys the manager
    // afterwards.
    DbuSetProfilingSource(3, &sampling);
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    manager.Attach(3);
    EXPECT_FALSE(manager.SetMode(3)) << "no sampling source registered";
    // False here means that nothing changed, so a caller cannot take false from SetMode as a
    // failure without comparing the mode.
    EXPECT_FALSE(manager.SetMode(0)) << "already the mode";
    ASSERT_NE(manager.AddSourceKind(3), nullptr) << "sampling brings the zone's counters";
    EXPECT_TRUE(manager.IsSamplingSupported());
    // Changing the mode also starts its source, although profiling had not been enabled before.
    // The zone passed on is the attached one, 3.
    EXPECT_TRUE(manager.SetMode(3));
    EXPECT_EQ(sampling.enables, std::vector<bool>{true});
    EXPECT_EQ(sampling.zone, 3);
    EXPECT_EQ(sampling.resets, 1) << "the mode change clears";
    EXPECT_TRUE(manager.IsSamplingActive());
    std::vector<DbuProfiler*> rows;
    EXPECT_EQ(manager.GetSnapshot(rows), 1);
    EXPECT_EQ(rows[0]->Name(), "sampled");
    for (DbuProfiler* p : rows) delete p;
    manager.Enable(false);
    DbuSetProfilingSource(3, nullptr);
}

// Settings read while a source runs move the mode with the source: the old
// one is switched off, the new mode's one on, none left running unseen.
TEST_F(ManagerTest, SettingsThatChangeTheModeSwitchTheRunningSource) {
    FakeSource sampling;
    DbuSetProfilingSource(3, &sampling);
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    manager.Attach(3);
    ASSERT_NE(manager.AddSourceKind(3), nullptr);
    ASSERT_TRUE(manager.SetMode(3));
    ASSERT_TRUE(manager.IsSamplingActive());
    // Loading settings after a source has started is the case tested: mode 3 is running when the
    // default, 0, takes its place.
    manager.LoadSettings();  // no storage: the default mode, breakpoints
    EXPECT_EQ(manager.GetMode(), 0);
    // The order matters: on from SetMode, then off from LoadSettings. A missing false would mean
    // sampling still runs while the manager believes it uses breakpoints.
    EXPECT_EQ(sampling.enables, (std::vector<bool>{true, false})) << "sampling was switched off";
    EXPECT_TRUE(manager.IsEnabled()) << "still profiling, by breakpoints";
    EXPECT_FALSE(manager.IsSamplingActive());
    manager.Enable(false);
    EXPECT_EQ(sampling.enables.size(), 2u) << "nothing more reached the sampling source";
    DbuSetProfilingSource(3, nullptr);
}

// --- settings

TEST_F(ManagerTest, SettingsAreReadOnlyOnceAttached) {
    IfPersistentStorage* storage = IfPersistentStorage::CreateStorage("Debug");
    storage->Store("DriverProfiling", "Graph", 1);
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    // Without a zone this reads nothing, yet it counts as the one load. The later call with a zone
    // attached therefore changes nothing, which is why hosts must attach first.
    manager.LoadSettings();
    EXPECT_TRUE(manager.SettingsLoaded());
    EXPECT_FALSE(manager.GetGraph()) << "not attached: nothing read";
    manager.Attach(3);
    manager.LoadSettings();
    EXPECT_FALSE(manager.GetGraph()) << "read at most once";
}

TEST_F(ManagerTest, AStoredModeWithoutItsSourceYieldsTheDefault) {
    // A stored mode is taken when the source kind of the same number is registered: 2 with kind 2
    // gives 2, but 2 with no kind gives 0. A value out of range, 9, and a mode other than the
    // registered kind's, 1 with kind 3, also fall back to 0.
    struct Case {
        int stored;
        int kind;  // registered source kind, 0: none
        int mode;
    } cases[] = {{2, 0, 0}, {2, 2, 2}, {9, 2, 0}, {3, 3, 3}, {1, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Stored anew in every pass, because destroying the previous manager writes the section
        // with that manager's mode.
        IfPersistentStorage::CreateStorage("Debug")->Store("DriverProfiling", "Mode", c.stored);
        DbuProfilingManager& manager = DbuProfilingManager::Instance();
        manager.Attach(3);
        if (c.kind) manager.AddSourceKind(c.kind);
        manager.LoadSettings();
        EXPECT_EQ(manager.GetMode(), c.mode);
        DbuProfilingManager::DestroyInstance();
    }
}

TEST_F(ManagerTest, StoredSettingsAreAppliedAndSavedAtTheEnd) {
    Function("main", 0x100);
    IfPersistentStorage* storage = IfPersistentStorage::CreateStorage("Debug");
    storage->Store("DriverProfiling", "Enabled", 1);
    storage->Store("DriverProfiling", "Graph", 1);
    storage->Store("DriverProfiling", "Stale", 5);
    {
        DbuProfilingManager& manager = DbuProfilingManager::Instance();
        manager.Attach(3);
        manager.AddSourceKind(1);
        manager.LoadSettings();
        // The stored "Enabled" value is acted on, not just remembered: LoadSettings itself starts
        // profiling.
        EXPECT_TRUE(manager.IsEnabled());
        EXPECT_TRUE(manager.GetGraph());
        manager.SetGraph(false);
        manager.Enable(false);
        // Destroying the manager is what saves, so the values expected below are those set just
        // before. The inner block keeps the reference from being used after this point.
        DbuProfilingManager::DestroyInstance();
    }
    // Starts at a value no setting has, so a Load that reports success without writing would be
    // noticed.
    int value = -1;
    EXPECT_TRUE(storage->Load("DriverProfiling", "Graph", value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(storage->Load("DriverProfiling", "Enabled", value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(storage->Load("DriverProfiling", "Mode", value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(storage->Load("DriverProfiling", "Symbiont", value));
    EXPECT_FALSE(storage->Load("DriverProfiling", "Stale", value)) << "the section is written anew";
}

TEST_F(ManagerTest, NothingIsSavedWhenTheLogIsArmed) {
    IfPersistentStorage* storage = IfPersistentStorage::CreateStorage("Debug");
    {
        DbuProfilingManager& manager = DbuProfilingManager::Instance();
        manager.LoadSettings();
        manager.SetLogFile(log);
        DbuProfilingManager::DestroyInstance();
    }
    // Settings were loaded, but with a log file set the manager leaves the storage alone when it
    // is destroyed. Otherwise the section would exist by now.
    EXPECT_FALSE(storage->HasSection("DriverProfiling"));
}

// --- target meta data

TEST_F(ManagerTest, MetaDataWithoutCounters) {
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    EXPECT_FALSE(manager.OffersCodeCoverage());
    EXPECT_FALSE(manager.OffersInstructionProfiling());
    EXPECT_EQ(manager.Enable(100, true), 0);
    // The ids are switched separately: 100 is on while 102 stays off. Ids the manager does not
    // know, such as 101 and 7, are answered with -1.
    EXPECT_EQ(manager.IsEnabled(100), 1);
    EXPECT_EQ(manager.IsEnabled(102), 0);
    // Clearing a known id succeeds even without counters, while reading data from it fails.
    EXPECT_EQ(manager.Clear(102), 0);
    EXPECT_EQ(manager.GetData(100, DkLocation(3, 0), 0, 0), -1) << "no zone has counters";
    EXPECT_EQ(manager.Enable(101, true), -1);
    EXPECT_EQ(manager.Clear(7), -1);
    EXPECT_EQ(manager.Enable(100, false), 0);
    EXPECT_EQ(manager.IsEnabled(100), 0);
}

TEST_F(ManagerTest, MetaDataReadsTheProfiledZonesCounters) {
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    manager.Attach(3);
    // The counters belong to the attached zone, so Attach has to come first. The test fills them
    // by hand in place of a running program.
    DbuExecutionCounters* counters = manager.AddSourceKind(2);
    ASSERT_NE(counters, nullptr);
    EXPECT_TRUE(manager.OffersCodeCoverage());
    EXPECT_TRUE(manager.OffersInstructionProfiling());
    counters->Increment(0x10);
    counters->Increment(0x10);
    counters->Increment(0x11);
    // Filled with 9 so that the 0 for address 0x12, which was never counted, is seen to have been
    // written.
    std::vector<uint32_t> counts(3, 9);
    EXPECT_EQ(manager.GetData(102, DkLocation(3, 0x10), 3, reinterpret_cast<uintptr_t>(counts.data())), 0);
    EXPECT_EQ(counts, (std::vector<uint32_t>{2, 1, 0}));
    std::vector<uint32_t> highest = {9, 9};
    // The address of all ones asks for the highest count in the zone, here the 2 at 0x10. One
    // value is written whatever the length, so the second 9 stays.
    EXPECT_EQ(manager.GetInstructionCounts(DkLocation(3, ~0ull), 2, highest.data()), 0);
    EXPECT_EQ(highest, (std::vector<uint32_t>{2, 9})) << "only the highest count";
    std::vector<uint8_t> coverage(3, 9);
    EXPECT_EQ(manager.GetCodeCoverage(DkLocation(3, 0x10), 3, coverage.data()), 0);
    // Coverage reduces counts to whether an address was reached: 2 becomes 1, 1 stays 1 and 0
    // stays 0.
    EXPECT_EQ(coverage, (std::vector<uint8_t>{1, 1, 0}));
    EXPECT_EQ(manager.GetCodeCoverage(DkLocation(3, ~0ull), 1, coverage.data()), 0);
    EXPECT_EQ(coverage[0], 0) << "coverage has no highest-count address";
    EXPECT_EQ(manager.GetData(100, DkLocation(0, 0x10), 1, reinterpret_cast<uintptr_t>(coverage.data())), -1)
        << "IDATA has no counters";
    EXPECT_EQ(manager.GetData(102, DkLocation(3, 0x10), 1, 0), -1) << "no buffer";
    // Both kinds of data come from the same counters, so clearing id 100 also empties the
    // instruction counts read next.
    EXPECT_EQ(manager.Clear(100), 0);
    EXPECT_EQ(manager.GetInstructionCounts(DkLocation(3, 0x10), 1, counts.data()), 0);
    EXPECT_EQ(counts[0], 0u);
}

TEST_F(ManagerTest, InstructionCountsComeFromTraceOrSampling) {
    // Declared outside both blocks, so the features outlive the two managers that switch them.
    FakeFeature trace("FULL_TRACE1"), sampling("PC_SAMPLING");
    {
        DbuProfilingManager& manager = DbuProfilingManager::Instance();
        manager.Attach(3);
        EXPECT_EQ(manager.EnableCodeCoverage(true), 0);
        EXPECT_EQ(sampling.calls, std::vector<bool>{true}) << "without trace: PC sampling";
        EXPECT_TRUE(trace.calls.empty());
        EXPECT_EQ(manager.GetSamplingCounters(), nullptr) << "the zone has no counters yet";
        manager.EnableCodeCoverage(false);
        EXPECT_EQ(sampling.calls, (std::vector<bool>{true, false}));
        DbuProfilingManager::DestroyInstance();
    }
    // The second manager must not touch sampling. Emptying the record lets the last check prove
    // that.
    sampling.calls.clear();
    {
        DbuProfilingManager& manager = DbuProfilingManager::Instance();
        manager.Attach(3);
        // Registering kind 2 is the one difference from the first block, and it moves the work
        // from PC sampling to trace.
        DbuExecutionCounters* counters = manager.AddSourceKind(2);
        manager.EnableInstructionProfiling(true);
        EXPECT_EQ(trace.calls, std::vector<bool>{true}) << "trace alone: trace";
        EXPECT_EQ(manager.GetTraceCounters(), counters);
        EXPECT_EQ(manager.GetSamplingCounters(), nullptr);
        manager.EnableInstructionProfiling(false);
        DbuProfilingManager::DestroyInstance();
    }
    EXPECT_TRUE(sampling.calls.empty());
}

// --- the background updater

TEST_F(ManagerTest, OneManagerPerProcess) {
    DbuProfilingManager& a = DbuProfilingManager::Instance();
    DbuProfilingManager& b = DbuProfilingManager::Instance();
    EXPECT_EQ(&a, &b);
    // Creating the manager starts its updater; no separate call is needed.
    EXPECT_TRUE(a.UpdaterRunning());
}

TEST_F(ManagerTest, ADirtyMarkRefreshesTheSnapshotAndPostsEvent24) {
    UpdateEvents::Install();
    Function("main", 0x100);
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    ASSERT_TRUE(manager.Enable(true));
    Driver().Call(0x100, 0x010, 0);
    Driver().Return(0x010, 10);
    RC().Go();
    // A run alone does not renew the rows: main shows 0 calls although it has just been called
    // once.
    EXPECT_EQ(SnapshotCalls(manager, "main"), 0u) << "the snapshot of the enable";
    manager.MarkDirty();
    ASSERT_TRUE(UpdateEvents::WaitFor(1));
    // Read straight after the event. This holds only if the updater renews the snapshot before it
    // posts 24; the other way round, the read could still find 0.
    EXPECT_EQ(SnapshotCalls(manager, "main"), 1u);
    manager.Enable(false);
}

TEST_F(ManagerTest, ATargetStopsMarkIsTakenUpByTheUpdater) {
    UpdateEvents::Install();
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    ASSERT_TRUE(manager.Enable(true));
    manager.Attach(3);
    // The test never calls MarkDirty, so the update waited for has to come from the stop event.
    Event(0);
    ASSERT_TRUE(UpdateEvents::WaitFor(1));
    manager.Enable(false);
}

// Kernel event 0 asks for a refresh only of an attached manager whose
// profiling is on. The updater is stopped first: nothing takes the mark.
TEST_F(ManagerTest, TargetStopMarksDirtyOnlyWhenAttachedAndEnabled) {
    const struct {
        bool attach, enable, dirty;
    } cases[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "attached " << c.attach << ", enabled " << c.enable);
        DbuProfilingManager& manager = DbuProfilingManager::Instance();
        manager.StopUpdater();
        if (c.attach) manager.Attach(3);
        if (c.enable) {
            ASSERT_TRUE(manager.Enable(true));
        }
        Event(0);
        EXPECT_EQ(manager.UpdaterDirty(), c.dirty);
        // Profiling is switched off before the manager goes, so each pass begins with a new
        // manager and no breakpoints.
        manager.Enable(false);
        DbuProfilingManager::DestroyInstance();
    }
}

// Kernel event 2 (reset or reload) in mode 0, for an attached manager whose
// profiling is on: the open activations are closed at the last stamp and
// the root runs again from cycle 0.
TEST_F(ManagerTest, AResetRestartsTheCallStackOnlyWhenAttachedAndEnabled) {
    Function("main", 0x100);
    Function("f", 0x200);
    const struct {
        bool attach, enable, restarted;
    } cases[] = {{false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "attached " << c.attach << ", enabled " << c.enable);
        DbuProfilingManager& manager = DbuProfilingManager::Instance();
        if (c.attach) manager.Attach(3);
        if (c.enable) {
            ASSERT_TRUE(manager.Enable(true));
        }
        Driver().Call(0x100, 0x010, 10);
        Driver().Call(0x200, 0x110, 40);
        RC().Go();
        // Without profiling there are no breakpoints to hit, so the depth is not fixed by the
        // script. It is noted here and compared with itself after the event.
        const size_t open = DbuCallStackDepth();
        if (c.enable) {
            EXPECT_EQ(open, 3u) << "[root, main, f]";
        }
        // The run does not move the stamp in this case. Setting 40 by hand gives event 2 something
        // to leave unchanged, as in the case without a zone.
        if (!c.enable) DbuSetLastStamp(40);
        Event(2);
        EXPECT_EQ(DbuCallStackDepth(), c.restarted ? 1u : open);
        EXPECT_EQ(DbuGetLastStamp(), c.restarted ? 0u : 40u);
        if (c.restarted) {
            ASSERT_NE(DbuRootProfiler(), nullptr);
            EXPECT_EQ(DbuRootProfiler()->GetEntryStamp(), 0u);
            // The root is active again by itself, while f and main are back at depth 0.
            EXPECT_EQ(DbuRootProfiler()->GetDepth(), 1);
            EXPECT_EQ(Live("f")->GetDepth(), 0) << "closed";
            EXPECT_EQ(Live("main")->GetDepth(), 0) << "closed as well, with no time of its own to charge";
        }
        manager.Enable(false);
        DbuProfilingManager::DestroyInstance();
    }
}

TEST_F(ManagerTest, UpdaterUnderLoadThenSessionEnd) {
    UpdateEvents::Install();
    Function("main", 0x100);
    Function("f", 0x200);
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    manager.SetLogFile(log);
    Event(7);
    ASSERT_TRUE(manager.IsEnabled());

    // Tells the four helper threads to finish. They capture the locals by reference and are joined
    // below, before those go out of scope.
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            while (!done.load()) manager.MarkDirty();
        });
    threads.emplace_back([&] {
        while (!done.load()) {
            std::vector<DbuProfiler*> rows;
            // The rows are this thread's own copies, so it can delete them while the updater
            // replaces the manager's.
            manager.GetSnapshot(rows);
            for (DbuProfiler* p : rows) delete p;
        }
    });
    // Hits on this thread while the updater clones the live profilers.
    uint64_t cycles = 0;
    int runs = 0;
    // The number of runs depends on how fast the updater gets its turn, so it is counted and not
    // fixed. Two updates make sure that cloning has gone on while breakpoints were being hit.
    while (UpdateEvents::Seen() < 2) {
        // The stamps must keep rising across runs: the first uses 5, 10, 15 and 20, the next
        // starts at 25.
        Driver().Call(0x100, 0x010, cycles += 5);
        Driver().Call(0x200, 0x110, cycles += 5);
        Driver().Return(0x110, cycles += 5);
        Driver().Return(0x010, cycles += 5);
        RC().Go();
        ++runs;
    }
    done = true;
    // The helpers are joined before event 11, so the session ends without other threads still
    // marking or reading.
    for (std::thread& t : threads) t.join();
    Event(11);
    EXPECT_FALSE(manager.UpdaterRunning());
    const std::string written = ReadFile(log);
    // The calls must equal the runs exactly; a hit lost or counted twice while the updater was
    // cloning would show here.
    EXPECT_NE(written.find("main\t" + std::to_string(runs) + "\t"), std::string::npos) << written;
    EXPECT_NE(written.find("f\t" + std::to_string(runs) + "\t"), std::string::npos) << written;
}

TEST_F(ManagerTest, GoingAwayWithoutSessionEndStopsTheUpdaterFirst) {
    for (int i = 0; i < 3; ++i) {
        DbuProfilingManager& manager = DbuProfilingManager::Instance();
        // Leaves the updater with work to do at the moment the manager is destroyed.
        manager.MarkDirty();
        EXPECT_TRUE(manager.UpdaterRunning());
        DbuProfilingManager::DestroyInstance();  // the updater must not outlive it
        // IfCreated looks without creating, whereas Instance would build a new manager here.
        EXPECT_EQ(DbuProfilingManager::IfCreated(), nullptr);
    }
    DbuProfilingManager& manager = DbuProfilingManager::Instance();
    manager.StopUpdater();
    // Stopping twice is allowed, and TearDown then destroys a manager whose updater has already
    // stopped.
    manager.StopUpdater();
    EXPECT_FALSE(manager.UpdaterRunning());
}

}  // namespace
