// The driver library as a host loads it: what its layers build at load is
// there. The trace editor's plug-in registers with the IDE's text editor and
// attaches to every editor view; the two full-trace feature managers stand
// in the library's feature registry. Only this test runs in its process, so
// the load below is the library's first.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis/dbu_feature.h"
#include "host/driver_loader.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_test_controls.h"
#include "tests/common/library_function.h"

namespace {

TEST(DriverLoad, WhatTheLayersBuildAtLoadIsThere) {
    // The host IDE with its text editor and a source open before the load.
    IfUsingModeSetQN();
    IfInstallTextEditor();
    IfUserOpensEditorView("early.c");
    IfTakeTextEditorCalls();

    DriverLibrary library;
    ASSERT_TRUE(library.Open(VIREO_DRIVER_PATH)) << library.Error();
    std::vector<std::string> calls = IfTakeTextEditorCalls();
    EXPECT_THAT(calls, ::testing::Contains("RegisterPlugin")) << "the editor plug-in";
    EXPECT_THAT(calls, ::testing::Contains("RegisterViewPlugin early.c")) << "a view open at load gets its plug-in";
    IfUserOpensEditorView("late.c");
    calls = IfTakeTextEditorCalls();
    EXPECT_THAT(calls, ::testing::Contains("RegisterViewPlugin late.c")) << "and so does a view opened later";
    EXPECT_TRUE(IfUserOpensEditorContextMenu("late.c", "main").empty()) << "no trace module: no menu items";

    // The library's own feature registry holds the full-trace managers.
    using Find = DbuFeatureManager* (*)(const std::string&);
    auto find = reinterpret_cast<Find>(LibraryFunction(VIREO_DRIVER_PATH, library.Table(), "FindFeatureManager("));
    ASSERT_NE(find, nullptr) << "FindFeatureManager is in the library";
    struct Expected {
        const char* key;
        const char* displayName;
    };
    for (const Expected& e : {Expected{"FULL_TRACE1", "Full Trace"}, Expected{"FULL_TRACE2", "Extra trace TBD"}}) {
        DbuFeatureManager* manager = find(e.key);
        ASSERT_NE(manager, nullptr) << e.key;
        std::string name;
        manager->GetDisplayName(name);
        EXPECT_EQ(name, e.displayName);
        EXPECT_FALSE(manager->IsActive()) << e.key;
        EXPECT_FALSE(manager->Enable(true)) << e.key << ": no trace provider to switch";
    }
    EXPECT_EQ(find("PC_SAMPLING"), nullptr) << "built only with a sampling source";
    IfUsingModeSetCLI();
}

}  // namespace
