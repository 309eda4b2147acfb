// Tests that download write the HEX files beside the program they load, so
// tests running at the same time must not share one program file.
#pragma once

#include <filesystem>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

// A folder of this test process and test of its own.
inline std::filesystem::path PrivateTestFolder(const std::string& prefix) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = prefix + "_" + std::to_string(getpid());
    if (info) name += std::string("_") + info->test_suite_name() + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Copies an example program with its debug files (.cdb, .rtm) there and
// answers the copy's path.
inline std::string PrivateCopyOfProgram(const std::string& program) {
    namespace fs = std::filesystem;
    const fs::path from(program);
    const fs::path folder = PrivateTestFolder(from.stem().string());
    for (const char* ext : {".ihx", ".cdb", ".rtm"}) {
        fs::path source = from;
        source.replace_extension(ext);
        if (fs::exists(source)) fs::copy_file(source, folder / source.filename(), fs::copy_options::overwrite_existing);
    }
    return (folder / from.filename()).string();
}
