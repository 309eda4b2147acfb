// A library that was loaded but never initialised: only this test runs in
// its process, so no Init has happened.
#include "host_fixture.h"

TEST(FreshLibrary, EntriesBeforeInitAnswerWithoutAKernelOrDriver) {
    const DkDriverFunctions_1& t = *LoadedDriver().Table();
    DkLocationRecord where{0, 0, 0};
    uint8_t buffer[2] = {};
    uint64_t value = 0;
    int hits = 0;
    EXPECT_EQ(t.ReadMemory(&where, 2, buffer, nullptr), -1);
    EXPECT_EQ(t.ReadMemory(&where, 0, buffer, nullptr), 0);
    EXPECT_EQ(t.GetExecCount(&value), -1);
    EXPECT_EQ(t.Reset(), -1);
    EXPECT_EQ(t.Go(&hits), -1);
    EXPECT_EQ(t.Stop(), -1);
    EXPECT_EQ(t.GetMetaDataId("tevra_code_coverage"), -1);
    EXPECT_EQ(t.End(), 0);
    EXPECT_EQ(t.GetMajorVersion(), 1u);
}
