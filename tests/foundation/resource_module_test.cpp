// Resource modules, dynamic command ids and menu parts.
#include "foundation/resource_module.h"

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/menu_part.h"
#include "foundation/string_resources.h"
#include "platform/ide/corvane_gui.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/mfc/mfc.h"
#include "platform/win32/win32.h"

namespace {

TEST(ResourceModule, IdInAnotherModulesDynamicRangeFailsEvenIfWeHaveIt) {
    // Only the address matters: it serves as the handle of this module.
    static int self;
    DbuAttachModule(&self);
    IfResetDynamicCmds();
    int other;
    unsigned first = IfAllocateDynamicCmds(&other, 25600, 200);
    // Our own id 25673 sits at first + 73 in the other module's range.
    EXPECT_EQ(LoadStr(static_cast<int>(first + 73)), "<" + std::to_string(first + 73) + " (failed: LoadStr)>");
    // A range that belongs to this module maps back to the local id.
    unsigned mine = IfAllocateDynamicCmds(GetResourceInstance(), 25672, 3);
    // The range starts at local id 25672, so mine + 1 stands for 25673, which is the id of the
    // string expected here.
    EXPECT_EQ(LoadStr(static_cast<int>(mine + 1)), "User error: %1%");
    // Allocated ranges are shared state that would otherwise still be there for the tests that
    // follow.
    IfResetDynamicCmds();
    DbuDetachModule();
}

// The language goes between the file's base name and its extension. The current language is tried
// first and ENU second, and the search ends at the first library that loads. With ENU as the
// current language there is just one attempt, not the same path twice.
TEST(ResourceModule, LanguageLibraryNamesTriedInOrder) {
    struct Case {
        const char* language;
        const char* present;  // the one library that loads, if any
        std::vector<std::string> tried;
    } cases[] = {
        {"DEU", nullptr, {"d/x.DEU.dll", "d/x.ENU.dll"}},
        {"DEU", "d/x.DEU.dll", {"d/x.DEU.dll"}},
        {"DEU", "d/x.ENU.dll", {"d/x.DEU.dll", "d/x.ENU.dll"}},
        {"ENU", nullptr, {"d/x.ENU.dll"}},
        {"ENU", "d/x.ENU.dll", {"d/x.ENU.dll"}},
    };
    static int library;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " with " + (c.present ? c.present : "nothing"));
        IfSetCurrentLanguage(c.language);
        std::vector<std::string> tried;
        // The loader passed in replaces real loading: it notes each path in order and succeeds
        // only for the one the case calls present.
        void* loaded = LoadLanguageDll("d/x.dll", [&](const std::string& path) -> void* {
            tried.push_back(path);
            return c.present && path == c.present ? &library : nullptr;
        });
        EXPECT_EQ(tried, c.tried);
        EXPECT_EQ(loaded, c.present ? &library : nullptr);
    }
    // The current language is global, so it is set back for later tests.
    IfSetCurrentLanguage("ENU");
}

TEST(ResourceModule, AttachAndDetachWithoutALanguageSwitchKeepOwnResources) {
    // A precondition of the rest: with the switch off, attaching makes the module's own handle the
    // resource instance.
    EXPECT_FALSE(DbuLanguageSwitch());
    int token;
    EXPECT_TRUE(DbuAttachModule(&token));
    EXPECT_EQ(GetResourceInstance(), &token);
    EXPECT_EQ(IfLastRegisteredModule(), &token);
    EXPECT_EQ(LoadStr(25673), "User error: %1%");
    DbuDetachModule();
}

TEST(MenuPart, ShowHideAndLifetime) {
    {
        IfMenuPart part("IP_MAIN", 28164);
        // The entries refer to the live part itself, so a later Show or Hide is visible through
        // live[0]. They must not be used after the block, where the part is destroyed and leaves
        // the list.
        auto live = IfLiveMenuParts();
        ASSERT_EQ(live.size(), 1u);
        EXPECT_EQ(live[0]->InsertionPoint(), "IP_MAIN");
        EXPECT_EQ(live[0]->MenuId(), 28164);
        EXPECT_FALSE(live[0]->IsShown());
        part.Show();
        EXPECT_TRUE(live[0]->IsShown());
        part.Hide();
        EXPECT_FALSE(live[0]->IsShown());
    }
    EXPECT_TRUE(IfLiveMenuParts().empty());
}

}  // namespace

namespace {
TEST(ResourceModule, LanguageLibraryBesideTheModuleIsFoundByLanguage) {
    const std::string module = std::string(LANGUAGE_LIB_DIR) + "/modx.so";
    IfSetCurrentLanguage("DEU");
    // Without a loader argument the real one is used. The module's extension is kept, so modx.so
    // leads to modx.DEU.so in the same directory.
    void* deu = LoadLanguageDll(module);
    ASSERT_NE(deu, nullptr);
    EXPECT_NE(GetProcAddress(deu, DBU_LANGUAGE_STRING_ENTRY), nullptr);
    // The caller owns the handle that LoadLanguageDll returns and has to free it.
    FreeLibrary(deu);
    // A language without its own library falls back to ENU, which is absent.
    IfSetCurrentLanguage("FRA");
    EXPECT_EQ(LoadLanguageDll(module), nullptr);
    IfSetCurrentLanguage("ENU");
}

// This module attached with the language switch off, the language set, and
// everything undone at the end.
class LanguageAttach : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(DbuAttachModule(&self));
        IfSetCurrentLanguage("DEU");
    }
    // Runs even when a test stops at a failed assertion, so the language, the framework's resource
    // handle and the attached module don't leak into the next test.
    void TearDown() override {
        IfSetCurrentLanguage("ENU");
        AfxSetResourceHandle(nullptr);
        DbuDetachModule();
    }
    // Its address is the handle of the attached module, and the resource instance must be back at
    // it once a record has been freed.
    static int self;
};
int LanguageAttach::self;

TEST_F(LanguageAttach, TheLibraryBesideTheModuleServesItsStringsUntilItIsFreed) {
    void* module = LoadLibraryA((std::string(LANGUAGE_LIB_DIR) + "/modx.so").c_str());
    ASSERT_NE(module, nullptr);
    DbuExtensionModule record;
    // A record starts with its own module as the resource. Attaching replaces that only if a
    // language library is found, so comparing the two fields tells whether one is in use.
    record.module = module;
    record.resource = module;
    AttachLanguageDll(record);
    // Loading a library that is already loaded gives the same handle and adds a reference. That
    // yields the handle to compare with, and the FreeLibrary below gives back just this extra
    // reference.
    void* deu = LoadLibraryA((std::string(LANGUAGE_LIB_DIR) + "/modx.DEU.so").c_str());
    EXPECT_EQ(record.resource, deu) << "the library beside modx.so, not the one beside the program";
    FreeLibrary(deu);
    ASSERT_NE(record.resource, module);
    EXPECT_EQ(IfResourceModuleOf(module), record.resource) << "registered with the framework";
    EXPECT_EQ(GetResourceInstance(), record.resource);
    EXPECT_EQ(LoadStr(25673), "Benutzerfehler: %1%");

    // Undoes the attachment only: the record points to its module again, but the module stays
    // loaded until the test frees it.
    FreeLanguageDll(record);
    EXPECT_EQ(IfResourceModuleOf(module), nullptr) << "unregistered";
    EXPECT_EQ(record.resource, module);
    EXPECT_EQ(GetResourceInstance(), &self);
    EXPECT_EQ(LoadStr(25673), "User error: %1%");
    FreeLibrary(module);
}

TEST_F(LanguageAttach, WithoutALanguageLibraryTheModulesOwnResourcesStay) {
    IfSetCurrentLanguage("FRA");  // neither modx.FRA.so nor modx.ENU.so is there
    void* module = LoadLibraryA((std::string(LANGUAGE_LIB_DIR) + "/modx.so").c_str());
    ASSERT_NE(module, nullptr);
    DbuExtensionModule record;
    record.module = module;
    record.resource = module;
    AttachLanguageDll(record);
    EXPECT_EQ(record.resource, module);
    EXPECT_EQ(IfResourceModuleOf(module), nullptr);
    EXPECT_EQ(GetResourceInstance(), module) << "the record is the attached one all the same";
    // Still needed with no library loaded, because attaching made the record's module the current
    // resource instance and this returns it to the test's own.
    FreeLanguageDll(record);
    EXPECT_EQ(GetResourceInstance(), &self);
    FreeLibrary(module);
}

TEST_F(LanguageAttach, AHostRecordTakesTheExecutablesLibraryAndMakesItCurrent) {
    // This module is a real library here, so that freeing it would show.
    const std::string selfPath = std::string(LANGUAGE_LIB_DIR) + "/modx.so";
    void* module = LoadLibraryA(selfPath.c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(DbuAttachModule(module));
    struct Case {
        const char* language;
        bool found;  // foundation_tests.DEU.dll is built beside the test program; no other
    } cases[] = {{"DEU", true}, {"FRA", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        IfSetCurrentLanguage(c.language);
        // Cleared for each case, so that the handle checked below must come from this attachment
        // and not from the round before.
        AfxSetResourceHandle(nullptr);
        DbuExtensionModule host;
        host.module = nullptr;
        host.resource = module;
        AttachHostLanguageDll(host);
        EXPECT_EQ(host.resource != module, c.found);
        EXPECT_EQ(AfxGetResourceHandle(), host.resource);
        EXPECT_EQ(GetResourceInstance(), host.resource);
        EXPECT_EQ(LoadStr(25673), c.found ? "Benutzerfehler: %1%" : "User error: %1%");
        // For FRA the record's resource is still this module's handle, so freeing the record must
        // not free whatever the resource field holds. For DEU it holds a separate library.
        FreeLanguageDll(host);
        EXPECT_EQ(GetResourceInstance(), module);
        EXPECT_EQ(LoadStr(25673), "User error: %1%");
        HMODULE loaded = nullptr;
        // The flag leaves the reference count alone, so the query reports whether the module is
        // still loaded without keeping it loaded itself.
        EXPECT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, selfPath.c_str(), &loaded))
            << "this module is not freed with the record";
    }
    FreeLibrary(module);
}
}  // namespace
