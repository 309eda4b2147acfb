// Small device description files in a folder of their own, and the
// warnings they give.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_zones.h"
#include "platform/ide/corvane.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/common/process_reset.h"

namespace ddftest {

inline vkernel::SubstituteKernel& Kernel() { return vkernel::SubstituteKernel::Instance(); }

// A fresh folder per test; relative paths are made inside it.
class Folder {
public:
    explicit Folder(const std::string& name)
        : root_(std::filesystem::path(testing::TempDir()) / (name + "_" + std::to_string(getpid()))) {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // Writes the file (folders made as needed); answers its full path.
    std::string Write(const std::string& relative, const std::string& text) const {
        const std::filesystem::path p = root_ / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
    const std::filesystem::path& Root() const { return root_; }

private:
    std::filesystem::path root_;
};

// The message boxes shown since the last call.
inline std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const auto& b : W32TakeMessageBoxes()) out.push_back(b.text);
    return out;
}

// Kernel attached with its zones, GUI mode so that warnings are boxes.
class DdfTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ResetKernelProcess(ProcessReset().WithZones().InGuiMode())); }
    void TearDown() override { SettleKernelProcess(); }
};

}  // namespace ddftest
