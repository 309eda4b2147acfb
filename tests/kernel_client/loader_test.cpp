// Loading kernel and plug-in libraries.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "dk_kernel.h"
#include "substitute_kernel.h"

namespace {

class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        k().Reset();
        ASSERT_EQ(DkAttachKernel(k().Table()), 0);
    }
    void TearDown() override {
        DkKernel().Unload();
        DkKernel().SetTable(k().Table());
        unsetenv("TEST_PLUGIN_FAIL");
        unsetenv("TEST_KERNEL_MINOR");
    }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
};

class TestPlugin : public DkPlugin {};

TEST_F(Loader, LoadNeedsAPathAndKeepsTheFirstLibrary) {
    TestPlugin plugin;
    EXPECT_EQ(plugin.Load("", "PluginApi_3"), -1);
    EXPECT_EQ(plugin.Load(nullptr, "PluginApi_3"), -1);
    EXPECT_FALSE(plugin.IsLoaded());
    ASSERT_EQ(plugin.Load(TEST_LIBS_PATH, "PluginApi_3"), 0);
    const void* first = plugin.GetTable();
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
    EXPECT_NE(err.find("\"/nonexistent/lib.so\": "), std::string::npos) << err;

    testing::internal::CaptureStderr();
    TestPlugin noEntry;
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
    EXPECT_EQ(k().PostedEvents(), (std::vector<int>{25, 26, 27, 28}));
}

TEST_F(Loader, FailedPluginInitPostsOnlyTheFirstEvent) {
    setenv("TEST_PLUGIN_FAIL", "1", 1);
    EXPECT_EQ(DkLoadPlugin(TEST_LIBS_PATH), 5);
    EXPECT_TRUE(DkPluginMap().empty());
    EXPECT_EQ(k().PostedEvents(), (std::vector<int>{25}));
}

TEST_F(Loader, UnloadingAPluginNeverLoadedPostsNothing) {
    EXPECT_EQ(DkUnloadPlugin("/never/loaded.so"), -1);
    EXPECT_TRUE(k().PostedEvents().empty());
}

TEST_F(Loader, KernelLibraryIsStartedAndRegisteredWhenItsVersionIsExact) {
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
    EXPECT_FALSE(DkKernel().IsLoaded());
    EXPECT_NE(err.find("Version mismatch: The library " TEST_LIBS_PATH " cannot be used: its minor version differs "
                       "(expected 7, found 8). Entry point: KernelApi_4."),
              std::string::npos)
        << err;
}

}  // namespace
