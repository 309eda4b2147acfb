// A library that was loaded but never initialised: only this test runs in
// its process, so no Init has happened and the driver has no kernel table.
#include <functional>
#include <string>

#include "platform/ide/corvane_argvars.h"
#include "tests/driver/host_fixture.h"

// Calls the entries of a driver table that was loaded but never initialised and compares their
// answers with the expected ones. The table comes from LoadedDriver, and the test does not use
// HostTest, so no Init or End is run around it by a fixture. The calls are stored as lambdas over
// shared locals and run in row order. The checks after the loop read those locals to see what the
// calls wrote and what they left alone.
TEST(FreshLibrary, EntriesBeforeInitAnswerWithoutAKernelOrDriver) {
    const DkDriverFunctions_1& t = *LoadedDriver().Table();
    // What the target can do while it runs, as the IDE sees it from load
    // until the driver's start.
    for (const auto& [variable, atLoad] : {std::pair<std::string, std::string>{"$LIVE_READ_SUPPORTED$", "TRUE"},
                                           {"$LIVE_MEMORY_SUPPORTED$", "TRUE"},
                                           {"$RESET_WHILE_EXECUTING_SUPPORTED$", "FALSE"}}) {
        // Expansion rewrites its argument in place, so it gets a copy and the variable's name
        // stays available for the failure message.
        std::string text = variable;
        EXPECT_TRUE(IfExpandSingleArgVars(text)) << variable;
        EXPECT_EQ(text, atLoad) << variable;
    }
    DkLocationRecord where{0, 0, 0};
    // out starts at 7 so that the 0 expected at the end can come only from a write, not from the
    // initial value.
    uint8_t buffer[2] = {}, out = 7;
    char text[64] = "unchanged";
    uint64_t value = 0;
    int hits = 0;
    DkHandle handles[2] = {&where, &where};
    const DkHostBreakRecord fetch{{3, 0, 0x100}, 0, "", 0};
    const char* const args[] = {"-p", "x.ddf"};
    struct Case {
        const char* entry;
        // Answers are widened to long, so entries with different integer return types fit one
        // signature, and a signed -1 stays -1.
        std::function<long()> call;
        long answer;
    } cases[] = {
        {"SetOptions", [&] { return t.SetOptions(2, args); }, -1},
        {"Start", [&] { return t.Start(); }, -1},
        {"SetSystemBreak", [&] { return t.SetSystemBreak(&fetch, &handles[0]); }, -1},
        {"ClearSystemBreak", [&] { return t.ClearSystemBreak(nullptr); }, -1},
        {"ReadMemory", [&] { return t.ReadMemory(&where, 2, buffer, nullptr); }, -1},
        {"ReadMemory of length 0", [&] { return t.ReadMemory(&where, 0, buffer, nullptr); }, 0},
        {"WriteMemory", [&] { return t.WriteMemory(&where, 2, buffer, nullptr); }, -1},
        {"GetExecCount", [&] { return t.GetExecCount(&value); }, -1},
        {"GetConfigValue", [&] { return t.GetConfigValue(&value); }, -1},
        {"Prepare", [&] { return t.Prepare(); }, -1},
        {"Load", [&] { return t.Load("program.ihx"); }, -1},
        {"Download", [&] { return t.Download(&where); }, -1},
        {"Reset", [&] { return t.Reset(); }, -1},
        {"Go", [&] { return t.Go(&hits); }, -1},
        {"Step", [&] { return t.Step(&hits); }, -1},
        {"GetSystemBreaks", [&] { return t.GetSystemBreaks(2, handles); }, 0},
        {"Stop", [&] { return t.Stop(); }, -1},
        {"GetPc", [&] { return t.GetPc(&where); }, -1},
        {"SetPc", [&] { return t.SetPc(&where); }, -1},
        {"Command without a driver", [&] { return t.Command("tevra_debug_without_download", 0, &out); }, -1},
        {"Command ShowCC", [&] { return t.Command("ShowCC", 0, &out); }, 0},
        {"GetMetaDataId", [&] { return t.GetMetaDataId("tevra_code_coverage"); }, -1},
        {"ClearMetaData", [&] { return t.ClearMetaData(100); }, -1},
        {"EnableMetaData", [&] { return t.EnableMetaData(100, 1); }, -1},
        {"IsMetaDataEnabled", [&] { return t.IsMetaDataEnabled(100); }, -1},
        {"GetMetaData", [&] { return t.GetMetaData(100, &where, 0, 0); }, -1},
        {"ExtensionA", [&] { return t.ExtensionA(1); }, -1},
        {"ExtensionB", [&] { return t.ExtensionB(1); }, -1},
        {"ListBreakHandles", [&] { return t.ListBreakHandles(nullptr, 0); }, 0},
        {"RestoreBreak", [&] { return t.RestoreBreak("1 STD_CODE"); }, -1},
        {"SaveBreak", [&] { return t.SaveBreak(1, sizeof text, text); }, -1},
        {"End", [&] { return t.End(); }, 0},
    };
    // The lambdas capture by reference, so each call works on the locals above at this moment. End
    // is the last row, which keeps the other entries in the state before any End.
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.answer) << c.entry;
    // GetExecCount and GetConfigValue both received the address of value. Their answer of -1 must
    // come without a store through that pointer.
    EXPECT_EQ(value, 0u) << "nothing written without a driver";
    // SaveBreak was given this buffer with its full size of 64, so an untouched text is not
    // explained by lack of room.
    EXPECT_STREQ(text, "unchanged");
    EXPECT_EQ(out, 0) << "ShowCC clears the byte";
    EXPECT_EQ(t.GetMajorVersion(), 1u);
}
