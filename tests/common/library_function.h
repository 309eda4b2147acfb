// Functions of a loaded library that it does not export, found by name in
// the library file's full symbol table.
#pragma once

#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The address in the loaded library of the function whose demangled name
// starts with prefix, read from the library file's full symbol table (the
// function is not exported); null when there is none.
inline void* LibraryFunction(const std::string& path, const void* inLibrary, const std::string& prefix) {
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
            // A compiler's split-off part of the function ("[clone .cold]") is
            // not the function.
            const std::string name = status == 0 && plain ? plain : "";
            const bool match = name.rfind(prefix, 0) == 0 && name.find(" [clone ") == std::string::npos;
            std::free(plain);
            if (match) return static_cast<char*>(info.dli_fbase) + s.st_value;
        }
    }
    return nullptr;
}
