// What reaches the user's terminal from the debug log: the echo shows the
// control characters of a line as "\xNN" (vireo_run_test.cpp checks the same
// end to end, on damaged program files).
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "host/debug_log_echo.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/private_program.h"

namespace {

namespace fs = std::filesystem;

class TerminalText : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = PrivateTestFolder("vireo_terminal");
        kernel().Reset();
    }
    void TearDown() override {
        kernel().Reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static vkernel::SubstituteKernel& kernel() { return vkernel::SubstituteKernel::Instance(); }
    static std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

TEST_F(TerminalText, TheLogEchoShowsControlCharacters) {
    std::ostringstream err;
    const std::string file = (dir_ / "log.txt").string();
    {
        vhost::DebugLogEcho echo(kernel(), err, file);
        ASSERT_TRUE(echo.FileOpen());
        kernel().Log(2, "Breakpoint at '\x1B[2J\x1B]0;owned\x07' cannot be restored");
        kernel().Log(1, "plain \xC2\xB5s and a\ttab");
    }
    EXPECT_EQ(err.str(),
              "[log] warning: Breakpoint at '\\x1B[2J\\x1B]0;owned\\x07' cannot be restored\n"
              "[log] info: plain \xC2\xB5s and a\ttab\n");
    EXPECT_EQ(ReadFile(file),
              "warning: Breakpoint at '\\x1B[2J\\x1B]0;owned\\x07' cannot be restored\n"
              "info: plain \xC2\xB5s and a\ttab\n");
    // The kernel keeps the line as it was logged; only what is shown changes.
    EXPECT_EQ(kernel().LogLines().front().text, "Breakpoint at '\x1B[2J\x1B]0;owned\x07' cannot be restored");
}

}  // namespace
