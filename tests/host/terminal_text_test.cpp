// What reaches the user's terminal from files: the debug log's echo, and
// vireo-run end to end on a program whose .ihx record and .cdb line carry an
// escape sequence and a NUL byte. Control characters are shown as "\xNN".
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <boost/process.hpp>
#include <gtest/gtest.h>

#include "host/debug_log_echo.h"
#include "platform/kernel/substitute_kernel.h"

namespace {

namespace fs = std::filesystem;
namespace bp = boost::process;
using namespace std::string_literals;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The control bytes of a text, but the line ends: none may reach a terminal.
std::string ControlBytes(const std::string& text) {
    std::string found;
    for (char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) found += c;
    return found;
}

class TerminalText : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("vireo_terminal_" + std::to_string(getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(TerminalText, TheLogEchoShowsControlCharacters) {
    auto& kernel = vkernel::SubstituteKernel::Instance();
    kernel.Reset();
    std::ostringstream err;
    const std::string file = (dir_ / "log.txt").string();
    {
        vhost::DebugLogEcho echo(kernel, err, file);
        ASSERT_TRUE(echo.FileOpen());
        kernel.Log(2, "Breakpoint at '\x1B[2J\x1B]0;owned\x07' cannot be restored");
        kernel.Log(1, "plain \xC2\xB5s and a\ttab");
    }
    EXPECT_EQ(err.str(),
              "[log] warning: Breakpoint at '\\x1B[2J\\x1B]0;owned\\x07' cannot be restored\n"
              "[log] info: plain \xC2\xB5s and a\ttab\n");
    EXPECT_EQ(ReadFile(file),
              "warning: Breakpoint at '\\x1B[2J\\x1B]0;owned\\x07' cannot be restored\n"
              "info: plain \xC2\xB5s and a\ttab\n");
    // The kernel keeps the line as it was logged; only what is shown changes.
    EXPECT_EQ(kernel.LogLines().front().text, "Breakpoint at '\x1B[2J\x1B]0;owned\x07' cannot be restored");
    kernel.Reset();
}

TEST_F(TerminalText, DamagedProgramFilesShowTheirControlCharacters) {
    const std::string examples = EXAMPLES_DIR;
    for (const char* ext : {".ihx", ".cdb"}) {
        const fs::path from = examples + "/calls" + ext;
        if (!fs::exists(from)) GTEST_SKIP() << "the SDCC examples are not built";
        fs::copy_file(from, dir_ / ("calls"s + ext));
    }
    // The second record of the image and a line added to the debug records
    // each carry an escape sequence (a colour; a window title ended by a
    // bell) and a NUL byte.
    std::vector<std::string> hex;
    {
        std::istringstream in(ReadFile(dir_ / "calls.ihx"));
        for (std::string line; std::getline(in, line);) hex.push_back(line);
    }
    ASSERT_GT(hex.size(), 2u);
    const std::string record = hex[1];
    hex[1].insert(5, "\x1B[31m\0"s);  // six bytes: the record keeps its odd length
    {
        std::ofstream out(dir_ / "calls.ihx", std::ios::binary | std::ios::trunc);
        for (const std::string& line : hex) out << line << "\n";
    }
    { std::ofstream(dir_ / "calls.cdb", std::ios::binary | std::ios::app) << "\x1B]0;owned\x07\0:x\n"s; }
    const std::string program = (dir_ / "calls.ihx").string();
    const fs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
    bp::child child(VIREO_RUN_PATH, bp::args({"--timeout", "0", "--until", "done", program}),
                    bp::std_out > out.string(), bp::std_err > err.string(), bp::std_in < bp::null);
    child.wait();
    const std::string errText = ReadFile(err);
    EXPECT_EQ(child.exit_code(), 1) << errText;
    EXPECT_EQ(ReadFile(out), "");
    EXPECT_EQ(ControlBytes(errText), "") << errText;
    EXPECT_NE(errText.find("vireo-run: " + program + ":2: bad HEX digits: " + record.substr(0, 5) + "\\x1B[31m\\x00" +
                           record.substr(5, 20)),
              std::string::npos)
        << errText;
    EXPECT_NE(errText.find("[log] warning: debug file: " + (dir_ / "calls.cdb").string()), std::string::npos)
        << errText;
    EXPECT_NE(errText.find(": not a debug record: \\x1B]0;owned\\x07\\x00:x\n"), std::string::npos) << errText;
}

}  // namespace
