// Loading kernel and plug-in libraries.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_client/dk_callbacks.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_executor.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_kernel_host.h"
#include "kernel_client/dk_zones.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/common/process_reset.h"

namespace {

// Gives each test a freshly reset kernel process and afterwards puts the substitute kernel's table
// back, because the loaded kernel, the plug-in map and the environment belong to the whole process
// and would carry over into the next test.
class Loader : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running on state left by an earlier test.
    void SetUp() override { ASSERT_TRUE(ResetKernelProcess()); }
    void TearDown() override {
        // Unloading comes first, so the table left in place at the end is the substitute's and not
        // one from a library that has been freed.
        DkKernel().Unload();
        DkKernel().SetTable(k().Table());
        // Cleared here and not in the tests, so the variables are gone even when an assertion ends
        // a test early.
        unsetenv("TEST_PLUGIN_FAIL");
        unsetenv("TEST_KERNEL_MINOR");
    }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
};

// Adds nothing to DkPlugin; it lets a test load a library through an object of its own, outside
// the map that DkLoadPlugin fills.
class TestPlugin : public DkPlugin {};

TEST_F(Loader, LoadNeedsAPathAndKeepsTheFirstLibrary) {
    TestPlugin plugin;
    EXPECT_EQ(plugin.Load("", "PluginApi_3"), -1);
    EXPECT_EQ(plugin.Load(nullptr, "PluginApi_3"), -1);
    EXPECT_FALSE(plugin.IsLoaded());
    ASSERT_EQ(plugin.Load(TEST_LIBS_PATH, "PluginApi_3"), 0);
    const void* first = plugin.GetTable();
    // This path does not exist, so the answer 0 shows that a loaded object returns before it looks
    // at the path.
    EXPECT_EQ(plugin.Load("/nonexistent/other.so", "PluginApi_3"), 0);
    EXPECT_EQ(plugin.GetTable(), first);
    plugin.Unload();
    EXPECT_FALSE(plugin.IsLoaded());
}

TEST_F(Loader, MissingLibraryAndMissingEntryPoint) {
    testing::internal::CaptureStderr();
    TestPlugin missing;
    EXPECT_EQ(missing.Load("/nonexistent/lib.so", "PluginApi_3"), -10);
    std::string err = testing::internal::GetCapturedStderr();
    // Only the quoted path and the colon are matched; the reason that follows is left open.
    EXPECT_NE(err.find("\"/nonexistent/lib.so\": "), std::string::npos) << err;

    testing::internal::CaptureStderr();
    TestPlugin noEntry;
    // The library is found but the entry point is not, which gives -11 where a missing library
    // gives -10.
    EXPECT_EQ(noEntry.Load(TEST_LIBS_PATH, "NoSuchEntry"), -11);
    EXPECT_TRUE(noEntry.IsLoaded()) << "the library stays loaded";
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Entry point missing: The entry point NoSuchEntry was not found in " TEST_LIBS_PATH ".\n");
}

TEST_F(Loader, PluginLifecyclePostsItsEvents) {
    ASSERT_EQ(DkLoadPlugin(TEST_LIBS_PATH), 0);
    EXPECT_EQ(DkPluginMap().count(TEST_LIBS_PATH), 1u);
    EXPECT_EQ(DkUnloadPlugin(TEST_LIBS_PATH), 0);
    EXPECT_EQ(DkPluginMap().count(TEST_LIBS_PATH), 0u);
    // Loading posts 25 and 26, unloading 27 and 28.
    EXPECT_EQ(k().PostedEvents(), (std::vector<int>{25, 26, 27, 28}));
}

// Loading a loaded path again gives the same library and table: the
// plug-in stored under the path is the live one, neither started again nor
// ended, and the second load leaves no extra hold on the library.
TEST_F(Loader, LoadingALoadedPathAgainKeepsItsOneLivePlugIn) {
    // A handle of our own keeps the library, and its counts, loaded.
    void* lib = dlopen(TEST_LIBS_PATH, RTLD_NOW);
    ASSERT_NE(lib, nullptr);
    auto inits = reinterpret_cast<int (*)()>(dlsym(lib, "TestPluginInits"));
    auto ends = reinterpret_cast<int (*)()>(dlsym(lib, "TestPluginEnds"));
    ASSERT_NE(inits, nullptr);
    ASSERT_NE(ends, nullptr);
    // The library's counters run on for as long as it stays loaded, so the checks compare with
    // these starting values and not with fixed numbers.
    const int initsBefore = inits(), endsBefore = ends();
    ASSERT_EQ(DkLoadPlugin(TEST_LIBS_PATH), 0);
    const DkPlugin* live = DkPluginMap().at(TEST_LIBS_PATH);
    // Each repeated load still posts 25 and 26, although no plug-in is started. Three loads and
    // one unload therefore give three such pairs, then 27 and 28.
    for (int again = 0; again < 2; ++again) ASSERT_EQ(DkLoadPlugin(TEST_LIBS_PATH), 0);
    EXPECT_EQ(inits(), initsBefore + 1);
    EXPECT_EQ(ends(), endsBefore) << "the live plug-in is not ended";
    EXPECT_EQ(DkPluginMap().size(), 1u);
    EXPECT_EQ(DkPluginMap().at(TEST_LIBS_PATH), live);
    EXPECT_EQ(DkUnloadPlugin(TEST_LIBS_PATH), 0);
    EXPECT_EQ(ends(), endsBefore + 1) << "ended once, when unloaded";
    EXPECT_EQ(k().PostedEvents(), (std::vector<int>{25, 26, 25, 26, 25, 26, 27, 28}));
    dlclose(lib);
    // RTLD_NOLOAD finds a library only if it is already loaded, so null means that every hold is
    // gone. Our own handle has to be closed first, or it would be found here.
    EXPECT_EQ(dlopen(TEST_LIBS_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "no hold on the library is left";
}

TEST_F(Loader, FailedPluginInitPostsOnlyTheFirstEvent) {
    setenv("TEST_PLUGIN_FAIL", "1", 1);
    EXPECT_EQ(DkLoadPlugin(TEST_LIBS_PATH), 5);
    EXPECT_TRUE(DkPluginMap().empty());
    // Event 25 is posted before the plug-in starts and 26 only after it has succeeded, so a failed
    // start leaves 25 alone and stores nothing in the map.
    EXPECT_EQ(k().PostedEvents(), (std::vector<int>{25}));
}

TEST_F(Loader, UnloadingAPluginNeverLoadedPostsNothing) {
    EXPECT_EQ(DkUnloadPlugin("/never/loaded.so"), -1);
    EXPECT_TRUE(k().PostedEvents().empty());
}

TEST_F(Loader, KernelLibraryIsStartedAndRegisteredWhenItsVersionIsExact) {
    // DkPluginHandle gives a reference to a process-wide number that loading overwrites with 4242.
    // TearDown does not restore it, so the test saves it and puts it back.
    uint32_t before = DkPluginHandle();
    ASSERT_EQ(DkLoadKernel(TEST_LIBS_PATH), 0);
    EXPECT_EQ(DkPluginHandle(), 4242u);
    DkKernel().Unload();
    DkKernel().SetTable(k().Table());
    DkPluginHandle() = before;
}

TEST_F(Loader, KernelLibraryOfAnotherMinorVersionIsFreed) {
    setenv("TEST_KERNEL_MINOR", "8", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DkLoadKernel(TEST_LIBS_PATH), -13);
    std::string err = testing::internal::GetCapturedStderr();
    // A version mismatch frees the library, unlike a plug-in's missing entry point, which leaves
    // it loaded.
    EXPECT_FALSE(DkKernel().IsLoaded());
    EXPECT_NE(err.find("Version mismatch: The library " TEST_LIBS_PATH " cannot be used: its minor version differs "
                       "(expected 7, found 8). Entry point: KernelApi_4."),
              std::string::npos)
        << err;
}

// Slots are plain function pointers and cannot carry state, so the replacements below and the
// event recorder write to this one list, which then shows their order.
std::vector<std::string> g_shutdownSteps;
int16_t StopStandingTarget(uint32_t, void*) {
    g_shutdownSteps.push_back("stop");
    return -1;  // the target stands already: no wait
}
int HandBack(DkHandle) {
    g_shutdownSteps.push_back("hand back");
    return 0;
}
void ShutDown() { g_shutdownSteps.push_back("shut down"); }

// Creating one is enough to receive events, as the test makes no subscribe call. It must stay
// alive until the shutdown has returned.
struct StepRecorder : DkNotifySubscriber {
    void OnNotify(int event) override { g_shutdownSteps.push_back("event " + std::to_string(event)); }
};

TEST_F(Loader, KernelShutDownStopsTellsEndsThePlugInsAndForgetsTheZones) {
    using K = DkKernelFunctions_1;
    k().SetSlot(30, reinterpret_cast<K::Slot>(&StopStandingTarget));
    k().SetSlot(K::kHandBackContext, reinterpret_cast<K::Slot>(&HandBack));
    k().SetSlot(K::kShutDownKernel, reinterpret_cast<K::Slot>(&ShutDown));
    // Zones are loaded first so that the empty list at the end proves they were forgotten.
    DkLoadZones();
    ASSERT_EQ(DkLoadPlugin(TEST_LIBS_PATH), 0);
    // A handle of our own keeps the library, and its count of ends, loaded.
    void* lib = dlopen(TEST_LIBS_PATH, RTLD_NOW);
    ASSERT_NE(lib, nullptr);
    auto ends = reinterpret_cast<int (*)()>(dlsym(lib, "TestPluginEnds"));
    ASSERT_NE(ends, nullptr);
    const int endsBefore = ends();
    // Cleared after the plug-in is loaded, and the recorder is created later still, so events 25
    // and 26 from loading are not among the steps.
    g_shutdownSteps.clear();
    StepRecorder recorder;
    EXPECT_EQ(DkShutdownKernel(), 0);
    EXPECT_EQ(g_shutdownSteps, (std::vector<std::string>{"stop", "hand back", "event 12", "shut down"}));
    EXPECT_TRUE(DkPluginMap().empty());
    EXPECT_EQ(ends(), endsBefore + 1) << "every plug-in is ended";
    dlclose(lib);
    std::vector<DkZone> zones;
    DkGetZoneIds(zones);
    EXPECT_TRUE(zones.empty());
    EXPECT_TRUE(k().MissingSlotCalls().empty());
}

void* g_pendingStop = nullptr;
// Answering 0 means the stop was accepted and will be reported later, so the shutdown waits; the
// -1 of StopStandingTarget skips that wait. The executor is kept so that the test can report the
// stop itself.
int16_t AcceptStop(uint32_t, void* executor) {
    g_pendingStop = executor;  // reported later, or never
    return 0;
}
int g_polls = 0;
// Takes the place of the real sleep, so the test does not wait. It adds up milliseconds and not
// calls: 50 polls of 100 and 500 polls of 10 both give 5000.
void CountPoll(int milliseconds) { g_polls += milliseconds; }

TEST_F(Loader, KernelShutDownWaitsFiveSecondsForAStopThatIsNotReported) {
    using K = DkKernelFunctions_1;
    k().SetSlot(30, reinterpret_cast<K::Slot>(&AcceptStop));
    k().SetSlot(K::kShutDownKernel, reinterpret_cast<K::Slot>(&ShutDown));
    DkSetStopPollSleep(&CountPoll);
    g_polls = 0;
    // Running out of time is no failure: the shutdown goes on and still answers 0.
    EXPECT_EQ(DkShutdownKernel(), 0);
    DkSetStopPollSleep(nullptr);
    EXPECT_EQ(g_polls, 5000) << "milliseconds waited";
    // The stop arrives after the wait gave up.
    ASSERT_NE(g_pendingStop, nullptr);
    // The late report uses the pointer handed out before the wait ended, so the executor has to
    // outlive the shutdown that gave up on it.
    EXPECT_EQ(DkGetModuleCallbacks()->ExecutorStop(g_pendingStop), 1);
}

// Slots 44 and 45 of a kernel that lists three entries and refuses the
// second.
struct HostListEntry {
    const char* text;
    int integer;
};
int HostListCount() { return 3; }
// Index 1 answers 5 and leaves the output unwritten, so the caller must check the answer before it
// reads the entry.
int HostListEntryAt(int index, HostListEntry* out) {
    static const HostListEntry entries[] = {{"lib/x/../plugin.so", 7}, {"refused", 8}, {"kernel.dll", 9}};
    if (index == 1) return 5;
    *out = entries[index];
    return 0;
}

TEST_F(Loader, TheHostListReadsEachTextAsAPathToo) {
    using K = DkKernelFunctions_1;
    k().SetSlot(44, reinterpret_cast<K::Slot>(&HostListCount));
    k().SetSlot(45, reinterpret_cast<K::Slot>(&HostListEntryAt));
    std::vector<DkHostListRecord> records(1, DkHostListRecord{1, "kept", GePath("kept")});
    // The answer counts the entries added, two of the three listed, and not the size of the list,
    // which is three with the record already there.
    EXPECT_EQ(DkHostList(records), 2) << "the refused index is skipped";
    ASSERT_EQ(records.size(), 3u) << "appended to what was there";
    EXPECT_EQ(records[1].integer, 7);
    EXPECT_EQ(records[1].text, "lib/x/../plugin.so") << "the text as the kernel gave it";
    // The step into x and the step back out cancel, which turns lib/x/../plugin.so into
    // lib/plugin.so.
    EXPECT_EQ(records[1].path.GetString(), "lib/plugin.so") << "read through the path class";
    EXPECT_EQ(records[1].path.Leaf().GetString(), "plugin.so");
    // The refused index leaves no gap: the kernel's entry 2 directly follows its entry 0.
    EXPECT_EQ(records[2].integer, 9);
    EXPECT_EQ(records[2].path, GePath("kernel.dll"));
}

TEST_F(Loader, TheVersionReportNamesTheOwnModuleOrUnknown) {
    char program[4096] = {};
    // readlink adds no terminating zero, so the buffer starts out zeroed and its last byte is held
    // back.
    ASSERT_GT(readlink("/proc/self/exe", program, sizeof program - 1), 0);
    struct Case {
        bool found;
        std::string module;
    } cases[] = {{true, program}, {false, "<unknown>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        // Minor version 6 where 7 is expected makes the attach fail with -13 and print the report
        // under test.
        k().SetVersion(1, 6);
        W32FailModuleFileNames(!c.found);
        testing::internal::CaptureStderr();
        EXPECT_EQ(DkAttachKernel(k().Table()), -13);
        const std::string err = testing::internal::GetCapturedStderr();
        W32FailModuleFileNames(false);
        EXPECT_NE(err.find(". Module: " + c.module + "\n"), std::string::npos) << err;
    }
    // The substitute kernel is a single shared instance, so the version it normally reports is put
    // back.
    k().SetVersion(1, 7);
}

}  // namespace
