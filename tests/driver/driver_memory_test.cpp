// Target memory through the driver against the simulated device: the
// caches pass through until the first download ends, then serve whole
// blocks and write back before the target runs; SFR protections come from
// the device description at the download.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/dbu_error.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_zones.h"
#include "platform/adapter/sidebug_ordinals.h"
#include "platform/ide/corvane.h"
#include "platform/kernel/substitute_kernel.h"
#include "target_memory/dbu_ddf_handler.h"
#include "tests/common/process_reset_device.h"
#include "tests/driver/sim_target.h"

namespace {

using simtarget::PacedSilabsEmu;

// Memory transfers of one ordinal: {address, length}.
std::vector<std::pair<long long, long long>> Transfers(int ordinal) {
    std::vector<std::pair<long long, long long>> out;
    for (const auto& c : sisim::CallLog())
        if (c.ordinal == ordinal) out.emplace_back(c.args[1], c.args[2]);
    return out;
}

uint8_t DeviceByte(sisim::Space space, uint32_t address) {
    uint8_t b = 0;
    sisim::ReadMemory(space, address, &b, 1);
    return b;
}

class DriverMemory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ResetDeviceProcess(ProcessReset().WithZones(), sisim::WorldConfig(), DeviceClock::kAdvancedByTest));
        emu.reset(new PacedSilabsEmu);
        // The tests put their code on the device: a download only ends the load phase.
        emu->SetSuppressDownload(true);
        ASSERT_TRUE(simtarget::ConnectAndStart(*emu));
        const uint8_t loop[] = {0x80, 0xFE};  // SJMP $
        ASSERT_TRUE(sisim::WriteMemory(sisim::Space::Code, 0, loop, sizeof loop));
        for (uint32_t a = 0; a < 0x400; ++a) {
            const uint8_t v = static_cast<uint8_t>(a * 3 + 1);
            sisim::WriteMemory(sisim::Space::Xdata, a, &v, 1);
        }
        sisim::ClearCallLog();
    }
    void TearDown() override {
        emu.reset();
        SettleDeviceProcess();
    }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
    int16_t Read(int zone, uint64_t address, uint32_t length, uint8_t* data, uint8_t* status) {
        return emu->ReadMemory(DkLocation(zone, address), length, data, status);
    }
    int16_t Write(int zone, uint64_t address, uint8_t value) {
        uint8_t status = 0xFF;
        return emu->WriteMemory(DkLocation(zone, address), 1, &value, &status);
    }
    void StepTarget() {
        int hits = 0;
        ASSERT_EQ(emu->Step(&hits), 0);
    }

    std::unique_ptr<PacedSilabsEmu> emu;
};

TEST_F(DriverMemory, StraightToTheTargetUntilTheFirstDownloadEnds) {
    uint8_t b = 0, s = 0xFF;
    ASSERT_EQ(Read(1, 0x120, 1, &b, &s), 0);
    ASSERT_EQ(Read(1, 0x120, 1, &b, &s), 0);
    EXPECT_EQ(b, DeviceByte(sisim::Space::Xdata, 0x120));
    ASSERT_EQ(Write(1, 0x121, 0x5A), 0);
    EXPECT_EQ(DeviceByte(sisim::Space::Xdata, 0x121), 0x5A) << "written at once";
    EXPECT_EQ(Transfers(SIDEBUG_ORD_READ_XDATA),
              (std::vector<std::pair<long long, long long>>{{0x120, 1}, {0x120, 1}}));
    EXPECT_EQ(Transfers(SIDEBUG_ORD_WRITE_XDATA), (std::vector<std::pair<long long, long long>>{{0x121, 1}}));

    ASSERT_EQ(emu->Download(nullptr), 0);
    sisim::ClearCallLog();
    ASSERT_EQ(Read(1, 0x120, 1, &b, &s), 0);
    ASSERT_EQ(Read(1, 0x1FF, 1, &b, &s), 0);
    EXPECT_EQ(b, DeviceByte(sisim::Space::Xdata, 0x1FF));
    EXPECT_EQ(Transfers(SIDEBUG_ORD_READ_XDATA), (std::vector<std::pair<long long, long long>>{{0x100, 256}}))
        << "one block transfer";
    ASSERT_EQ(Write(1, 0x122, 0xA5), 0);
    EXPECT_NE(DeviceByte(sisim::Space::Xdata, 0x122), 0xA5) << "held until the target runs";
    EXPECT_TRUE(Transfers(SIDEBUG_ORD_WRITE_XDATA).empty());
    StepTarget();
    EXPECT_EQ(DeviceByte(sisim::Space::Xdata, 0x122), 0xA5);
    EXPECT_EQ(Transfers(SIDEBUG_ORD_WRITE_XDATA), (std::vector<std::pair<long long, long long>>{{0x100, 256}}));
    // After the run the copy is gone: the target's bytes are read again.
    const uint8_t changed = 0xC3;
    sisim::WriteMemory(sisim::Space::Xdata, 0x120, &changed, 1);
    ASSERT_EQ(Read(1, 0x120, 1, &b, &s), 0);
    EXPECT_EQ(b, 0xC3);
    // The last IDATA address is served from its block like any other.
    sisim::ClearCallLog();
    ASSERT_EQ(Read(0, 0xFF, 1, &b, &s), 0);
    EXPECT_EQ(Transfers(SIDEBUG_ORD_READ_IDATA), (std::vector<std::pair<long long, long long>>{{0, 256}}));
}

// A write-back the adapter refuses fails the step before it starts, with
// the zone and address; the host then sees the target's byte, and the next
// step does not write the lost byte behind the user's back.
TEST_F(DriverMemory, AWriteBackTheAdapterRefusesFailsTheStepAndIsNotRetried) {
    ASSERT_EQ(emu->Download(nullptr), 0);
    const uint8_t target = DeviceByte(sisim::Space::Xdata, 0x205);
    ASSERT_NE(target, 0x77);
    ASSERT_EQ(Write(1, 0x205, 0x77), 0);
    sisim::FailNext(SIDEBUG_ORD_WRITE_XDATA, 1);
    sisim::ClearCallLog();
    int hits = 0;
    testing::internal::CaptureStderr();
    EXPECT_THROW(emu->Step(&hits), DbuErrorException);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("XDATA"), std::string::npos) << shown;
    EXPECT_NE(shown.find("0x205"), std::string::npos) << shown;
    EXPECT_NE(shown.find("(1 bytes)"), std::string::npos) << "the one byte written, not its block's rest: " << shown;
    for (const auto& call : sisim::CallLog()) EXPECT_NE(call.ordinal, SIDEBUG_ORD_STEP) << "the step never started";
    EXPECT_EQ(DeviceByte(sisim::Space::Xdata, 0x205), target);
    uint8_t b = 0, s = 0xFF;
    ASSERT_EQ(Read(1, 0x205, 1, &b, &s), 0);
    EXPECT_EQ(b, target) << "the host sees what the target holds";
    StepTarget();
    EXPECT_EQ(DeviceByte(sisim::Space::Xdata, 0x205), target);
}

// A block the adapter could not read is not served from the cache later,
// and a one-byte write into it reaches only that byte.
TEST_F(DriverMemory, AFailedFillIsAskedAgainAndWritesOnlyTheWrittenByte) {
    ASSERT_EQ(emu->Download(nullptr), 0);
    uint8_t b = 0, s = 0xFF;
    sisim::FailNext(SIDEBUG_ORD_READ_XDATA, 1);
    EXPECT_EQ(Read(1, 0x310, 1, &b, &s), -1);
    EXPECT_EQ(s, 1);
    ASSERT_EQ(Read(1, 0x310, 1, &b, &s), 0);
    EXPECT_EQ(b, DeviceByte(sisim::Space::Xdata, 0x310));

    std::vector<uint8_t> before(256);
    sisim::ReadMemory(sisim::Space::Xdata, 0x200, before.data(), 256);
    sisim::FailNext(SIDEBUG_ORD_READ_XDATA, 1);
    ASSERT_EQ(Write(1, 0x210, 0x99), 0);
    // The target changes a neighbour; a later write-back must not undo it.
    const uint8_t neighbour = 0x42;
    sisim::WriteMemory(sisim::Space::Xdata, 0x211, &neighbour, 1);
    before[0x10] = 0x99;
    before[0x11] = 0x42;
    StepTarget();
    std::vector<uint8_t> after(256);
    sisim::ReadMemory(sisim::Space::Xdata, 0x200, after.data(), 256);
    EXPECT_EQ(after, before);
}

TEST_F(DriverMemory, ProtectedSfrBytesAreNeitherReadNorWritten) {
    const std::string path = testing::TempDir() + "driver_memory_protect.ddf";
    std::ofstream(path) << "[Memory]\nProtect0 = SFR 0xA1 1\n";
    DbuDdfLoad(path, false);
    uint8_t data[3] = {0xEE, 0xEE, 0xEE}, status[3];
    ASSERT_EQ(Read(2, 0xA0, 3, data, status), 0);
    EXPECT_EQ(Transfers(SIDEBUG_ORD_READ_SFR).size(), 1u) << "no protections before the download";

    ASSERT_EQ(emu->Download(nullptr), 0);
    sisim::ClearCallLog();
    data[1] = 0xEE;
    ASSERT_EQ(Read(2, 0xA0, 3, data, status), 0);
    EXPECT_EQ(std::vector<uint8_t>(status, status + 3), (std::vector<uint8_t>{0, 4, 0}));
    EXPECT_EQ(data[1], 0xEE);
    EXPECT_EQ(Transfers(SIDEBUG_ORD_READ_SFR), (std::vector<std::pair<long long, long long>>{{0xA0, 1}, {0xA2, 1}}));
    const uint8_t w[3] = {1, 2, 3};
    ASSERT_EQ(emu->WriteMemory(DkLocation(2, 0xA0), 3, w, status), 0);
    EXPECT_EQ(Transfers(SIDEBUG_ORD_WRITE_SFR), (std::vector<std::pair<long long, long long>>{{0xA0, 1}, {0xA2, 1}}));
}

}  // namespace
