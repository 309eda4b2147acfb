// Running ucsim (s51 -t 8052) on a command script, for tests that compare
// the simulated device with it.
#pragma once

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace ucsim {

// The output split by command: the text that follows the echo of command
// i, up to the echo of the next one.
inline std::vector<std::string> Run(const std::string& s51, const std::vector<std::string>& commands) {
    // Per process: ctest runs cases in parallel.
    const std::string script = ::testing::TempDir() + "s51_script_" + std::to_string(getpid()) + ".txt";
    {
        std::ofstream f(script);
        for (const auto& c : commands) f << c << "\n";
        f << "quit\n";
    }
    const std::string cmd = "'" + s51 + "' -t 8052 -b -C '" + script + "' < /dev/null 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    std::remove(script.c_str());
    std::vector<std::string> sections(commands.size());
    std::istringstream in(out);
    std::string line;
    int current = -1;
    while (std::getline(in, line)) {
        if (current + 1 < int(commands.size()) && line == commands[current + 1]) {
            ++current;
            continue;
        }
        if (current >= 0) sections[current] += line + "\n";
    }
    return sections;
}

// "statistic rom A B" lines: "rom[0x0000dc] writes= 0 (...) reads= 3 (...)";
// address -> reads.
inline std::map<uint32_t, uint64_t> ParseRomReads(const std::string& text) {
    std::map<uint32_t, uint64_t> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        unsigned address = 0;
        if (std::sscanf(line.c_str(), "rom[0x%x]", &address) != 1) continue;
        const size_t at = line.find("reads=");
        if (at == std::string::npos) continue;
        out[address] = std::stoull(line.substr(at + 6));
    }
    return out;
}

// Symbols from an SDCC .map file: "C:   0000007D  _done  module".
inline std::map<std::string, uint32_t> ReadMap(const std::string& path) {
    std::map<std::string, uint32_t> syms;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream toks(line);
        std::string a, b;
        if (!(toks >> a >> b)) continue;
        if (a.size() == 2 && a[1] == ':') {
            a = b;
            if (!(toks >> b)) continue;
        }
        if (a.size() != 8 || a.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
        syms.emplace(b, uint32_t(std::stoul(a, nullptr, 16)));
    }
    return syms;
}

}  // namespace ucsim
