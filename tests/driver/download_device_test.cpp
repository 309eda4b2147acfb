// The SDCC examples downloaded to the simulated device through the adapter
// library's HEX download: afterwards the flash holds exactly the image.
#include <filesystem>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/td_sidebug.h"
#include "kernel_client/dk_kernel.h"
#include "platform/adapter/intel_hex.h"
#include "platform/adapter/sidebug_ordinals.h"
#include "platform/adapter/sidebug_sim.h"
#include "platform/kernel/substitute_kernel.h"
#include "target_memory/td_download_image.h"
#include "tests/common/process_reset_driver.h"

namespace {

// What the driver's download does with the adapter: a HEX download per
// file, plain writes for the rest.
class AdapterTarget : public TdDownloadTarget {
public:
    // The bank goes through unchanged. The test reads it back as argument 4 of the logged download
    // call, and the fixed true as argument 2.
    int32_t SendHexFile(const std::string& path, int32_t bank) override {
        return TdSiDebug::Instance().DownloadHex(path, true, bank);
    }
    // Zone 0 goes to the idata write and zone 1 to the xdata write. Any other zone gives -1, so a
    // code record that strays in here is reported as a failure instead of being written. Adapter
    // results other than 0 are reduced to -1.
    int16_t WriteNonCode(const DkLocation& at, uint32_t length, const uint8_t* data) override {
        const uint32_t address = static_cast<uint32_t>(at.GetAddress());
        switch (at.GetZoneId()) {
            case 0:
                return TdSiDebug::Instance().WriteIdata(data, address, length) == 0 ? 0 : -1;
            case 1:
                return TdSiDebug::Instance().WriteXdata(data, address, length) == 0 ? 0 : -1;
            default:
                return -1;
        }
    }
};

// The load image as the driver keeps it: the writes of the load, joined
// while they continue each other, up to 512 bytes a record.
struct LoadImage {
    // Owns the bytes the records point to, with data[i] belonging to records[i]. The image must
    // therefore outlive every use of its records, and the records of a copied image would still
    // point into the original.
    std::vector<std::vector<uint8_t>> data;
    std::vector<TdImageChunk> records;
    void Write(int zone, uint32_t address, const std::vector<uint8_t>& bytes) {
        // 1200 bytes at 0x0100 become records of 512, 512 and 176 bytes at 0x0100, 0x0300 and
        // 0x0500. An empty vector adds no record.
        for (size_t done = 0; done < bytes.size();) {
            const size_t n = std::min<size_t>(512, bytes.size() - done);
            data.emplace_back(bytes.begin() + done, bytes.begin() + done + n);
            records.push_back({zone, static_cast<uint32_t>(address + done), nullptr, static_cast<uint32_t>(n)});
            done += n;
        }
        // Records are pushed with a null pointer and receive the real one here, once their bytes
        // are in place.
        for (size_t i = 0; i < records.size(); ++i) records[i].data = data[i].data();
    }
};

// Where the device keeps a code address: banked addresses carry their bank
// in bits 16 and up and lie in the window 0x8000-0xFFFF.
uint32_t Linear(uint32_t address) {
    // Bank 2, address 0x29000: 2 * 0x8000 + (0x9000 - 0x8000) = 0x11000. Bank 1 starts at 0x8000,
    // right behind the common half. In a nonzero bank the low 16 bits must be 0x8000 or more,
    // otherwise the result falls into the bank before.
    const uint32_t bank = address >> 16;
    return bank == 0 ? address : bank * 0x8000 + ((address & 0xFFFF) - 0x8000);
}

class DeviceDownload : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(ResetDriverProcess());
        // The process id keeps test processes that run side by side out of each other's folder.
        folder = std::filesystem::path(testing::TempDir()) / ("device_download_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_P(DeviceDownload, FlashHoldsExactlyTheImage) {
    const std::string name = GetParam();
    const std::string ihx = std::string(EXAMPLES_DIR) + "/" + name + ".ihx";
    // A missing example skips the test, so a build without the examples does not fail here.
    if (!std::filesystem::exists(ihx)) GTEST_SKIP() << "example not built: " << ihx;
    const sim8051::HexImage hex = sim8051::ReadIntelHexFile(ihx);
    ASSERT_TRUE(hex.ok()) << hex.error;
    const bool banked = name == "banked";

    sisim::WorldConfig world;
    // With 0x20000 bytes the highest bank that fits is 3, whose window ends at 3 * 0x8000 + 0x7FFF
    // = 0x1FFFF.
    world.flashSize = banked ? 0x20000 : 0x10000;
    sisim::ResetWorld(world);
    ASSERT_EQ(TdSiDebug::Instance().ConnectUsb("", false, false), 0);

    LoadImage image;
    // Bytes the image does not name are expected to read 0xFF, so a write outside the image shows
    // up as a difference too.
    std::vector<uint8_t> expected(world.flashSize, 0xFF);
    for (const sim8051::HexChunk& chunk : hex.chunks) {
        image.Write(3, chunk.address, chunk.data);
        for (size_t i = 0; i < chunk.data.size(); ++i) expected[Linear(chunk.address + i)] = chunk.data[i];
    }
    const std::vector<uint8_t> table = {1, 2, 3, 4, 5};
    // Zone 1 is not code, so these bytes must arrive through WriteNonCode and not through a HEX
    // file.
    image.Write(1, 0x0100, table);

    TdDownloadSettings settings;
    settings.loadFileName = (folder / (name + ".ihx")).string();
    settings.banked = banked;
    settings.codeBankStart = banked ? 0x8000 : 0;
    // The end is exclusive: 0x10000 is one past the last window address 0xFFFF.
    settings.codeBankEnd = banked ? 0x10000 : 0;
    AdapterTarget target;
    // Drops the calls made while connecting, so that the log read below covers the download alone.
    sisim::ClearCallLog();
    ASSERT_EQ(TdDownloadImage(image.records, settings, target), 0);

    std::vector<uint8_t> flash(world.flashSize);
    ASSERT_TRUE(sisim::ReadMemory(sisim::Space::Code, 0, flash.data(), world.flashSize));
    EXPECT_TRUE(flash == expected) << "the flash differs from the image";
    std::vector<uint8_t> xdata(table.size());
    ASSERT_TRUE(sisim::ReadMemory(sisim::Space::Xdata, 0x0100, xdata.data(), static_cast<uint32_t>(xdata.size())));
    EXPECT_EQ(xdata, table);

    std::vector<long long> banks;
    for (const sisim::CallRecord& call : sisim::CallLog()) {
        if (call.ordinal != SIDEBUG_ORD_DOWNLOAD_HEX) continue;
        banks.push_back(call.args.at(4));
        EXPECT_EQ(call.result, 0);
        EXPECT_EQ(call.args.at(2), 1) << "command-line flag";
        EXPECT_FALSE(std::filesystem::exists(call.text)) << "removed after the send";
    }
    // A banked image is sent as three files in this order: one with bank -1, then bank 1, then
    // bank 2. The other examples need a single send with -1.
    EXPECT_EQ(banks, banked ? (std::vector<long long>{-1, 1, 2}) : std::vector<long long>{-1});
}

INSTANTIATE_TEST_SUITE_P(Examples, DeviceDownload, ::testing::Values("calls", "memory", "banked"));

}  // namespace
