// The driver library as a host loads it: what its layers build at load is
// there. The trace editor's plug-in registers with the IDE's text editor and
// attaches to every editor view; the two full-trace feature managers stand
// in the library's feature registry. Only this test runs in its process, so
// the load below is the library's first.
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis/dbu_feature.h"
#include "host/driver_loader.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_test_controls.h"

namespace {

// The address in the loaded library of the function whose demangled name
// starts with prefix, read from the library file's full symbol table (the
// function is not exported); null when there is none.
void* LibraryFunction(const std::string& path, const void* inLibrary, const std::string& prefix) {
    Dl_info info{};
    if (!dladdr(inLibrary, &info) || !info.dli_fbase) return nullptr;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() < sizeof(Elf64_Ehdr)) return nullptr;
    const auto& header = *reinterpret_cast<const Elf64_Ehdr*>(image.data());
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shoff + header.e_shnum * sizeof(Elf64_Shdr) > image.size())
        return nullptr;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header.e_shoff);
    for (int i = 0; i < header.e_shnum; ++i) {
        if (sections[i].sh_type != SHT_SYMTAB) continue;
        const Elf64_Shdr& names = sections[sections[i].sh_link];
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
        const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (size_t n = 0; n < count; ++n) {
            const Elf64_Sym& s = symbols[n];
            if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF || s.st_value == 0) continue;
            const char* mangled = image.data() + names.sh_offset + s.st_name;
            int status = 0;
            char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
            const bool match = status == 0 && plain && std::string(plain).rfind(prefix, 0) == 0;
            std::free(plain);
            if (match) return static_cast<char*>(info.dli_fbase) + s.st_value;
        }
    }
    return nullptr;
}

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
