// What every fuzz target of this folder needs around its input.
#pragma once

#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>
#include <unistd.h>

namespace vfuzz {

// A property that does not hold: the fuzzer keeps the input as a crash.
inline void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Messages go to std::cerr in command-line mode; they are not what is being
// tested, and the sanitizers write to the descriptor directly. Answers a
// folder of this process's own for the files the target writes.
inline std::filesystem::path QuietStart(const std::string& target) {
    class NullBuffer : public std::streambuf {
    protected:
        int overflow(int c) override { return traits_type::not_eof(c); }
    };
    static NullBuffer null;
    std::cerr.rdbuf(&null);
    const auto dir = std::filesystem::temp_directory_path() / ("vireo_" + target + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace vfuzz
