// The memory zones of the Silicon Labs target, reached through the driver
// table's memory entries as a host reaches them, against the simulated
// device: every zone and its limits, per-byte statuses, banked code.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/core/dbu_error.h"
#include "driver/core/dbu_messages.h"
#include "driver/core/td_processor_options.h"
#include "driver/core/td_sidebug.h"
#include "driver/entry/driver_table.h"
#include "driver/target/td_adapter_options.h"
#include "driver/target/td_silabs_emu.h"
#include "driver/target/tdu_emulator_breakpoint.h"
#include "kernel_client/dk_kernel.h"
#include "platform/adapter/sidebug_ordinals.h"
#include "platform/adapter/sidebug_sim.h"
#include "platform/ide/corvane.h"
#include "platform/kernel/substitute_kernel.h"
#include "target_memory/td_silabs_memory.h"
#include "tests/common/private_program.h"
#include "tests/common/process_reset_device.h"

namespace {

// Drives reads and writes of target memory through the driver table and compares them with the
// memory of a simulated device, down to which bytes are reported as served. The fixture starts the
// driver, loads and downloads a program and then clears the call log, so a test sees only the
// library calls that follow. Written bytes may rest in the driver's caches, so tests flush before
// they look at the device itself. Derived fixtures repeat this set-up for banked devices by
// overriding World() and MoreOptions(). The ordinals listed here are the library calls that count
// as memory access.
const int kMemoryOrdinals[] = {SIDEBUG_ORD_READ_XDATA,  SIDEBUG_ORD_READ_IDATA,  SIDEBUG_ORD_READ_CODE,
                               SIDEBUG_ORD_WRITE_CODE,  SIDEBUG_ORD_WRITE_XDATA, SIDEBUG_ORD_WRITE_IDATA,
                               SIDEBUG_ORD_READ_SFR,    SIDEBUG_ORD_WRITE_SFR,   SIDEBUG_ORD_READ_PC,
                               SIDEBUG_ORD_WRITE_PC,    SIDEBUG_ORD_READ_ZONE11, SIDEBUG_ORD_WRITE_ZONE11};

// Counts from the last ClearCallLog on. Zero means that no listed memory call was made, not that
// the library was left alone altogether.
int MemoryCalls() {
    int n = 0;
    for (const auto& c : sisim::CallLog())
        if (std::find(std::begin(kMemoryOrdinals), std::end(kMemoryOrdinals), c.ordinal) != std::end(kMemoryOrdinals))
            ++n;
    return n;
}

// Reads the simulated device directly, past the driver and its caches, so it shows what has really
// arrived there. A failed read fails the test but does not stop it.
std::vector<uint8_t> Device(sisim::Space space, uint32_t address, uint32_t length) {
    std::vector<uint8_t> b(length);
    EXPECT_TRUE(sisim::ReadMemory(space, address, b.data(), length));
    return b;
}

DkLocationRecord At(int zone, uint64_t address) { return DkLocationRecord{zone, 0, address}; }

class SilabsZones : public ::testing::Test {
protected:
    void SetUp() override {
        // The driver's Init attaches the kernel.
        ASSERT_TRUE(ResetDeviceProcess(ProcessReset().WithoutAttach(), World(), DeviceClock::kAdvancedByTest));
        // The list begins with an option, with no program name in front. The words are passed as
        // plain pointers, so MoreOptions() must return strings that outlive the call, as literals
        // do.
        std::vector<const char*> options = {"--proc_driver", "silabs", "--proc_pdata_bank_reg_addr", "0",
                                            "--drv_silabs_page_size", "512"};
        // SetUp runs on the finished fixture, so this virtual call reaches the derived class; from
        // a constructor it would not.
        for (const char* word : MoreOptions()) options.push_back(word);
        // The order from Init to Download matters. ASSERT leaves the set-up at the first step that
        // fails, and the test body is then skipped, but TearDown still runs.
        ASSERT_EQ(T().Init(k().Table()), 0);
        ASSERT_EQ(T().SetOptions(static_cast<int>(options.size()), options.data()), 0);
        ASSERT_EQ(T().Start(), 0);
        ASSERT_EQ(T().Load((PrivateTestFolder("zones") / "zones.ihx").string().c_str()), 0);
        ASSERT_EQ(T().Download(nullptr), 0);
        sisim::ClearCallLog();
    }
    void TearDown() override {
        EXPECT_EQ(T().End(), 0);
        SettleDriverProcess();
    }
    // Shapes the simulated device, while MoreOptions() tells the driver about it. A fixture that
    // changes one must keep the other in step.
    virtual sisim::WorldConfig World() { return sisim::WorldConfig(); }
    virtual std::vector<const char*> MoreOptions() { return {}; }

    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
    static const DkDriverFunctions_1& T() { return *TdDriverTable(); }
    static TdSilabsEmu& Emu() { return *TdGetDriver(); }
    // Written-back caches, as before a run.
    static void Flush() {
        Emu().CodeCache().Flush(1);
        Emu().XdataCache().Flush(1);
        Emu().IdataCache().Flush(1);
    }
};

// --- every zone, read and written through the host's entries

TEST_F(SilabsZones, ZonesReadAndWriteThroughTheHostEntries) {
    // The ranges sit at the edges. 0xFFFC with 4 bytes ends exactly at 0xFFFF, 0x3F0 with 16 bytes
    // ends at 0x3FF, and 0x3F8 with 16 bytes crosses 0x400, a boundary of the 512-byte pages set
    // in SetUp.
    struct Case {
        const char* what;
        int zone;
        uint64_t address;
        uint32_t length;
        sisim::Space space;
    } cases[] = {
        {"IDATA", 0, 0x30, 4, sisim::Space::Idata},
        {"IDATA, indirect half", 0, 0xF0, 16, sisim::Space::Idata},
        {"XDATA", 1, 0x1000, 8, sisim::Space::Xdata},
        {"XDATA, last bytes", 1, 0xFFFC, 4, sisim::Space::Xdata},
        {"SFR, the B register", 2, 0xF0, 1, sisim::Space::Sfr},
        {"CODE", 3, 0x200, 16, sisim::Space::Code},
        {"CODE, across blocks", 3, 0x3F8, 16, sisim::Space::Code},
        {"CODE, last bytes", 3, 0xFFFC, 4, sisim::Space::Code},
        {"zone 11", 11, 0x3F0, 16, sisim::Space::Zone11},
    };
    // The value runs on through all the cases. Their 85 bytes reach only 0x65, so no value
    // repeats, and data that lands in the wrong place is noticed.
    uint8_t next = 0x11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> data(c.length);
        for (auto& b : data) b = next++;
        const DkLocationRecord at = At(c.zone, c.address);
        // 0x77 is neither 0 for served nor 1 for refused, so a status that was never written shows
        // up.
        std::vector<uint8_t> status(c.length, 0x77);
        EXPECT_EQ(T().WriteMemory(&at, c.length, data.data(), status.data()), 0);
        EXPECT_EQ(status, std::vector<uint8_t>(c.length, 0));
        std::vector<uint8_t> back(c.length);
        std::fill(status.begin(), status.end(), 0x77);
        EXPECT_EQ(T().ReadMemory(&at, c.length, back.data(), status.data()), 0);
        EXPECT_EQ(status, std::vector<uint8_t>(c.length, 0));
        EXPECT_EQ(back, data);
        // The read above may have been answered from a cache. Only after the flush does the device
        // prove that the bytes arrived.
        Flush();
        EXPECT_EQ(Device(c.space, static_cast<uint32_t>(c.address), c.length), data) << "on the device";
    }
}

TEST_F(SilabsZones, PcZoneHoldsThePcLowByteFirst) {
    const uint8_t pc[2] = {0x34, 0x12};
    const DkLocationRecord at = At(5, 0);
    ASSERT_EQ(T().WriteMemory(&at, 2, pc, nullptr), 0);
    EXPECT_EQ(sisim::Pc(), 0x1234);
    // A read may be shorter or longer than the PC: one byte gives the low half, and bytes three
    // and four are zero yet count as served.
    struct Case {
        uint32_t length;
        std::vector<uint8_t> bytes;
    } cases[] = {{1, {0x34}}, {2, {0x34, 0x12}}, {4, {0x34, 0x12, 0, 0}}};
    for (const Case& c : cases) {
        std::vector<uint8_t> back(c.length, 0xEE), status(c.length, 0x77);
        EXPECT_EQ(T().ReadMemory(&at, c.length, back.data(), status.data()), 0) << c.length;
        EXPECT_EQ(back, c.bytes);
        EXPECT_EQ(status, std::vector<uint8_t>(c.length, 0));
    }
    // Only the low 16 bits of a longer value are the PC.
    const uint8_t wide[4] = {0x78, 0x56, 0x02, 0x01};
    ASSERT_EQ(T().WriteMemory(&at, 4, wide, nullptr), 0);
    EXPECT_EQ(sisim::Pc(), 0x5678);
}

TEST_F(SilabsZones, DataPointersComeFromTheirSfrs) {
    // Zone 6 holds three bytes per data pointer, gathered from SFRs that are not all neighbours:
    // address 0 takes 0x82, 0x83 and 0x93, address 3 takes 0x84, 0x85 and 0x95. The six values
    // differ, so a byte from the wrong SFR is noticed.
    const struct {
        uint8_t sfr, value;
    } regs[] = {{0x82, 0x11}, {0x83, 0x22}, {0x93, 0x33}, {0x84, 0x44}, {0x85, 0x55}, {0x95, 0x66}};
    for (const auto& r : regs) ASSERT_TRUE(sisim::WriteMemory(sisim::Space::Sfr, r.sfr, &r.value, 1));
    struct Case {
        uint64_t address;
        std::vector<uint8_t> bytes;
    } cases[] = {{0, {0x11, 0x22, 0x33}}, {3, {0x44, 0x55, 0x66}}};
    for (const Case& c : cases) {
        const DkLocationRecord at = At(6, c.address);
        std::vector<uint8_t> back(3), status(3, 0x77);
        EXPECT_EQ(T().ReadMemory(&at, 3, back.data(), status.data()), 0) << c.address;
        EXPECT_EQ(back, c.bytes);
        EXPECT_EQ(status, std::vector<uint8_t>(3, 0));
    }
    // Data pointer 2 at its option addresses.
    TdProcessor().DPL[2] = 0xA2;
    TdProcessor().DPH[2] = 0xA3;
    TdProcessor().DPX[2] = 0xA4;
    const uint8_t value[3] = {0x01, 0x02, 0x03};
    const DkLocationRecord dptr2 = At(6, 6);
    std::vector<uint8_t> status(3, 0x77);
    EXPECT_EQ(T().WriteMemory(&dptr2, 3, value, status.data()), 0);
    EXPECT_EQ(status, std::vector<uint8_t>(3, 0));
    // The three option addresses were chosen in a row, so one read of three bytes from 0xA2 covers
    // DPL, DPH and DPX.
    EXPECT_EQ(Device(sisim::Space::Sfr, 0xA2, 3), (std::vector<uint8_t>{0x01, 0x02, 0x03}));
    // A failing byte fails the pointer and marks the bytes not served.
    sisim::FailNext(SIDEBUG_ORD_READ_SFR, 1);
    std::vector<uint8_t> back(3);
    std::fill(status.begin(), status.end(), 0x77);
    const DkLocationRecord dptr0 = At(6, 0);
    // One failing SFR read is enough: a pointer is reported as served whole or not at all.
    EXPECT_EQ(T().ReadMemory(&dptr0, 3, back.data(), status.data()), -1);
    EXPECT_EQ(status, (std::vector<uint8_t>{1, 1, 1}));
}

TEST_F(SilabsZones, Zone11PassesTheRangeToTheLibrary) {
    // 0x3FF is the last valid start address, but four bytes from there run to 0x402.
    const DkLocationRecord at = At(11, 0x3FF);
    uint8_t back[4], status[4];
    // Only the start address is tested; the library refuses the rest.
    EXPECT_EQ(T().ReadMemory(&at, 4, back, status), -1);
    bool asked = false;
    // The arguments must show the range as the host asked for it, start 0x3FF and length 4, not
    // cut to what fits. With several such calls in the log the last one would decide.
    for (const auto& c : sisim::CallLog())
        if (c.ordinal == SIDEBUG_ORD_READ_ZONE11) asked = c.args == std::vector<long long>{1, 0x3FF, 4};
    EXPECT_TRUE(asked);
}

// --- refusals: nothing reaches the library, no byte is served

TEST_F(SilabsZones, AccessesOutsideTheZonesAreRefused) {
    // Zone 6 takes whole pointers only, so the address must be a multiple of 3 and the length
    // exactly 3; address 12 lies past the fourth pointer, which starts at 9. CODE ends at 0xFFFF
    // here because this fixture does not switch banking on.
    struct Case {
        const char* what;
        int zone;
        uint64_t address;
        uint32_t length;
    } cases[] = {
        {"PC, not at 0", 5, 1, 2},
        {"PC, longer than 32 bits", 5, 0, 5},
        {"DPTR, between pointers", 6, 1, 3},
        {"DPTR, past the fourth", 6, 12, 3},
        {"DPTR, two bytes", 6, 0, 2},
        {"DPTR, four bytes", 6, 0, 4},
        {"zone 11, past 0x3FF", 11, 0x400, 1},
        {"CODE, past 64 KB", 3, 0x10000, 2},
        {"banked code zone", 4, 0x100, 2},
        {"zone 7", 7, 0, 2},
        {"zone 10", 10, 0, 2},
        {"zone 12", 12, 0, 2},
        {"a negative zone", -1, 0, 2},
        {"a huge zone", 1000000, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so the count of memory calls at the end of the loop belongs to
        // this case alone.
        sisim::ClearCallLog();
        const DkLocationRecord at = At(c.zone, c.address);
        // The statuses start as 0, the mark for served, so a refusal that forgets to write them is
        // caught. The filler 0xEE must come back untouched.
        std::vector<uint8_t> buffer(c.length, 0xEE), status(c.length, 0);
        EXPECT_EQ(T().ReadMemory(&at, c.length, buffer.data(), status.data()), -1);
        // Through the host's entry any status other than 0 will do; the driver's own methods,
        // called directly further down, must write exactly 1.
        EXPECT_TRUE(std::none_of(status.begin(), status.end(), [](uint8_t s) { return s == 0; }));
        EXPECT_EQ(buffer, std::vector<uint8_t>(c.length, 0xEE));
        std::fill(status.begin(), status.end(), 0);
        EXPECT_EQ(T().WriteMemory(&at, c.length, buffer.data(), status.data()), -1);
        EXPECT_TRUE(std::none_of(status.begin(), status.end(), [](uint8_t s) { return s == 0; }));
        // The driver itself refuses, whatever the kernel knows of the zone.
        std::fill(status.begin(), status.end(), 0);
        EXPECT_EQ(Emu().DoReadMemory(DkLocation(c.zone, c.address), c.length, buffer.data(), status.data()), -1);
        EXPECT_EQ(status, std::vector<uint8_t>(c.length, 1));
        EXPECT_EQ(Emu().DoWriteMemory(DkLocation(c.zone, c.address), c.length, buffer.data(), status.data()), -1);
        EXPECT_EQ(status, std::vector<uint8_t>(c.length, 1));
        EXPECT_EQ(MemoryCalls(), 0);
    }
}

// IDATA and XDATA end at 0xFF and 0xFFFF: the bytes past the end were not
// served, cached or not, and their statuses must say so.
TEST_F(SilabsZones, BytesPastTheEndOfIdataAndXdataAreNotServed) {
    // One byte out of range makes the result -1, but the statuses still tell the bytes apart: four
    // bytes from 0xFE give 0, 0 for 0xFE and 0xFF and 1, 1 for the two after them.
    struct Case {
        const char* what;
        int zone;
        uint64_t address;
        std::vector<uint8_t> statuses;
        int16_t result;
    } cases[] = {
        {"IDATA, past its end", 0, 0x100, {1, 1}, -1},
        {"IDATA, across its end", 0, 0xFE, {0, 0, 1, 1}, -1},
        {"IDATA, its last bytes", 0, 0xFE, {0, 0}, 0},
        {"XDATA, past its end", 1, 0x10000, {1, 1}, -1},
        {"XDATA, across its end", 1, 0xFFFF, {0, 1}, -1},
    };
    // Both rounds use the same expectations, so a host cannot tell from result or statuses whether
    // a cache is in use.
    for (bool cached : {true, false}) {
        Emu().IdataCache().SetEnabled(cached);
        Emu().XdataCache().SetEnabled(cached);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (cached ? ", cached" : ", not cached"));
            // The number of expected statuses is also the length of the access.
            const uint32_t length = static_cast<uint32_t>(c.statuses.size());
            const DkLocationRecord at = At(c.zone, c.address);
            std::vector<uint8_t> buffer(length, 0x5A), status(length, 0x77);
            EXPECT_EQ(T().WriteMemory(&at, length, buffer.data(), status.data()), c.result);
            EXPECT_EQ(status, c.statuses);
            std::fill(status.begin(), status.end(), 0x77);
            EXPECT_EQ(T().ReadMemory(&at, length, buffer.data(), status.data()), c.result);
            EXPECT_EQ(status, c.statuses);
        }
    }
}

TEST_F(SilabsZones, CodeRangeCrossingTheLimitServesOnlyTheBytesBelowIt) {
    // Known bytes at the start of the flash let the last check tell a wrapped write from what
    // happened to be there.
    const uint8_t zero[2] = {0x00, 0x00};
    ASSERT_TRUE(sisim::WriteMemory(sisim::Space::Code, 0, zero, 2));
    const uint8_t data[4] = {0xA1, 0xA2, 0xA3, 0xA4};
    const DkLocationRecord at = At(3, 0xFFFE);
    std::vector<uint8_t> status(4, 0x77);
    // The call fails, yet 0xFFFE and 0xFFFF are written; only the bytes meant for 0x10000 and
    // 0x10001 are marked as not served.
    EXPECT_EQ(T().WriteMemory(&at, 4, data, status.data()), -1);
    EXPECT_EQ(status, (std::vector<uint8_t>{0, 0, 1, 1}));
    uint8_t back[4] = {};
    EXPECT_EQ(T().ReadMemory(&at, 4, back, status.data()), -1);
    EXPECT_EQ(status, (std::vector<uint8_t>{0, 0, 1, 1}));
    EXPECT_EQ(back[0], 0xA1);
    EXPECT_EQ(back[1], 0xA2);
    Flush();
    EXPECT_EQ(Device(sisim::Space::Code, 0xFFFE, 2), (std::vector<uint8_t>{0xA1, 0xA2}));
    // Past 64 KB the library would wrap to the start of the flash.
    const DkLocationRecord past = At(3, 0x10000);
    EXPECT_EQ(T().WriteMemory(&past, 2, data, nullptr), -1);
    Flush();
    EXPECT_EQ(Device(sisim::Space::Code, 0, 2), (std::vector<uint8_t>{0x00, 0x00}));
}

TEST_F(SilabsZones, ReadsWaitForARunningTarget) {
    // The target keeps running through the whole loop. The result 10 differs from the -1 of a
    // refused range, so a host can tell "not now" from "not there".
    ASSERT_EQ(TdSiDebug::Instance().Run(), 0);
    for (int zone : {0, 1, 2, 3, 5, 6, 11}) {
        const DkLocationRecord at = At(zone, 0);
        uint8_t back[3] = {}, status[3] = {};
        // Zone 6 accepts three bytes only. A single byte would be refused for its length and would
        // hide what is being checked.
        const uint32_t length = zone == 6 ? 3 : 1;
        EXPECT_EQ(T().ReadMemory(&at, length, back, status), 10) << zone;
        // Nothing was read: no byte may say done.
        EXPECT_TRUE(std::none_of(status, status + length, [](uint8_t s) { return s == 0; })) << zone;
    }
    // Stops the target again, so that TearDown does not end the driver in the middle of a run.
    TdSiDebug::Instance().Halt();
}

TEST_F(SilabsZones, StatusesOfAFailingTransfer) {
    // Caches serve whole blocks: the failing fill marks every byte.
    sisim::FailNext(SIDEBUG_ORD_READ_XDATA, 1);
    const DkLocationRecord at = At(1, 0x2000);
    uint8_t back[4], status[4];
    EXPECT_EQ(T().ReadMemory(&at, 4, back, status), -1);
    EXPECT_EQ(std::vector<uint8_t>(status, status + 4), std::vector<uint8_t>(4, 1));
    // The failed fill must not leave its block marked as valid, or this read would report success
    // with bytes that never came from the device.
    EXPECT_EQ(T().ReadMemory(&at, 4, back, nullptr), 0) << "the next read succeeds";
}

// --- linear code addresses

TEST(SilabsLinearCode, BankedAddressesMapToLinearFlash) {
    // The processor settings are shared and outlive this test, so they are copied here and put
    // back at the end. The checks between are EXPECTs, which do not leave early, so the last line
    // is reached.
    TdProcessorConfig saved = TdProcessor();
    TdProcessor().banked = true;
    TdProcessor().codeBankStart = 0x8000;
    TdProcessor().codeBankEnd = 0xFFFF;
    // The bits above the low 16 are the bank. Inside the window these cases come to bank * 0x8000
    // plus the offset from 0x8000: 0x2FFFF is bank 2, offset 0x7FFF, so 0x10000 + 0x7FFF =
    // 0x17FFF. Below the window the bank bits drop out.
    struct Case {
        uint64_t address;
        uint32_t linear;
    } cases[] = {
        {0x00100, 0x00100},  // common area
        {0x08000, 0x08000},  // no bank bits: as it is
        {0x14000, 0x04000},  // a bank's view of the common area
        {0x18000, 0x08000}, {0x1FFFF, 0x0FFFF}, {0x28000, 0x10000},
        {0x2FFFF, 0x17FFF}, {0x38000, 0x18000},
    };
    for (const Case& c : cases) EXPECT_EQ(TdLinearCode(c.address), c.linear) << std::hex << c.address;
    // The limit covers banks 0 to 3, each in front of a 16-bit address.
    EXPECT_EQ(TdCodeAddressLimit(), 0x3FFFFu);
    TdProcessor().banked = false;
    EXPECT_EQ(TdLinearCode(0x18000), 0x18000u) << "without banking the address is used as it is";
    EXPECT_EQ(TdCodeAddressLimit(), 0xFFFFu);
    TdProcessor() = saved;

}

// Repeats the set-up for a device with 0x20000 bytes of flash. The common area below 0x8000 and a
// window of 0x8000 bytes for each of banks 1 to 3 fill it exactly.
class BankedSilabsZones : public SilabsZones {
protected:
    sisim::WorldConfig World() override {
        sisim::WorldConfig world;
        world.flashSize = 0x20000;
        return world;
    }
    std::vector<const char*> MoreOptions() override {
        // The addresses are hex without a prefix: 8000 means 0x8000.
        return {"--proc_code_model", "banked", "--proc_codebank_mask", "03", "--proc_codebank_reg", "B1",
                "--proc_codebank_start", "8000", "--proc_codebank_end", "FFFF"};
    }
};

TEST_F(BankedSilabsZones, BankedWritesLandWhereBankedReadsFindThem) {
    // 0x3FFFC is bank 3, offset 0x7FFC, so 0x18000 + 0x7FFC = 0x1FFFC, the last four bytes of the
    // flash. 0x10100 lies below the window and reaches the common area.
    struct Case {
        uint64_t address;
        uint32_t linear;
    } cases[] = {{0x18010, 0x08010}, {0x28000, 0x10000}, {0x3FFFC, 0x1FFFC}, {0x10100, 0x00100}};
    uint8_t next = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        const std::vector<uint8_t> data{next, uint8_t(next + 1), uint8_t(next + 2), uint8_t(next + 3)};
        next = static_cast<uint8_t>(next + 4);
        const DkLocationRecord at = At(3, c.address);
        EXPECT_EQ(T().WriteMemory(&at, 4, data.data(), nullptr), 0);
        // Cleared after the write and before the flush, so the log holds the write-back, whose
        // address is checked below.
        sisim::ClearCallLog();
        Flush();
        EXPECT_EQ(Device(sisim::Space::Code, c.linear, 4), data);
        // The library's code write gets the address as the host has it.
        bool written = false;
        for (const auto& call : sisim::CallLog()) {
            if (call.ordinal != SIDEBUG_ORD_WRITE_CODE) continue;
            written = true;
            // The cache writes whole blocks of 512 bytes, so the low nine bits are masked off. For
            // 0x18010 both sides give 0x18000; a linear address would give 0x08000.
            EXPECT_EQ(call.args.at(1) & ~0x1FFull, c.address & ~0x1FFull) << "the cache block's address, unchanged";
        }
        EXPECT_TRUE(written);
        std::vector<uint8_t> back(4);
        EXPECT_EQ(T().ReadMemory(&at, 4, back.data(), nullptr), 0);
        EXPECT_EQ(back, data) << "read again from the device";
    }
    // A range that leaves bank 1's window goes on in bank 2's view of the
    // common area.
    const std::vector<uint8_t> data{0xB1, 0xB2, 0xB3, 0xB4};
    // 0x1FFFE and 0x1FFFF are linear 0xFFFE and 0xFFFF. The next two, 0x20000 and 0x20001, lie
    // below the window of bank 2 and so are linear 0 and 1.
    const DkLocationRecord across = At(3, 0x1FFFE);
    EXPECT_EQ(T().WriteMemory(&across, 4, data.data(), nullptr), 0);
    Flush();
    EXPECT_EQ(Device(sisim::Space::Code, 0xFFFE, 2), (std::vector<uint8_t>{0xB1, 0xB2}));
    EXPECT_EQ(Device(sisim::Space::Code, 0x0000, 2), (std::vector<uint8_t>{0xB3, 0xB4}));
    std::vector<uint8_t> back(4);
    EXPECT_EQ(T().ReadMemory(&across, 4, back.data(), nullptr), 0);
    EXPECT_EQ(back, data);

    // One past the limit of 0x3FFFF, so both directions refuse it.
    const DkLocationRecord past = At(3, 0x40000);
    uint8_t status[2] = {};
    EXPECT_EQ(T().WriteMemory(&past, 2, data.data(), status), -1);
    EXPECT_EQ(T().ReadMemory(&past, 2, back.data(), status), -1);
}

// A device whose bank window starts below 0x8000: the library reads the
// banked address of a write by the device's layout, and the read finds it.
class LowWindowSilabsZones : public BankedSilabsZones {
protected:
    sisim::WorldConfig World() override {
        sisim::WorldConfig world = BankedSilabsZones::World();
        // Only the window start differs from the base fixture. MoreOptions() gives the driver the
        // same start; if they differed, writes placed by the device and reads by linear address
        // would part.
        world.codeBankStart = 0x4000;
        return world;
    }
    std::vector<const char*> MoreOptions() override {
        return {"--proc_code_model", "banked", "--proc_codebank_mask", "03", "--proc_codebank_reg", "B1",
                "--proc_codebank_start", "4000", "--proc_codebank_end", "FFFF"};
    }
};

TEST_F(LowWindowSilabsZones, WritesFollowTheLinearAddressOfReads) {
    // Makes sure the option was taken, since otherwise the loop would just repeat the window at
    // 0x8000.
    ASSERT_EQ(TdProcessor().codeBankStart, 0x4000);
    uint8_t next = 0x40;
    for (uint64_t address : {0x1C010ull, 0x24010ull, 0x1D000ull}) {
        SCOPED_TRACE(testing::Message() << std::hex << address);
        const std::vector<uint8_t> data{next, uint8_t(next + 1), uint8_t(next + 2)};
        next = static_cast<uint8_t>(next + 3);
        const DkLocationRecord at = At(3, address);
        EXPECT_EQ(T().WriteMemory(&at, 3, data.data(), nullptr), 0);
        Flush();
        // The expected place comes from TdLinearCode and not from a fixed number, because the
        // point is that writes and reads agree on it.
        EXPECT_EQ(Device(sisim::Space::Code, TdLinearCode(address), 3), data);
        std::vector<uint8_t> back(3);
        EXPECT_EQ(T().ReadMemory(&at, 3, back.data(), nullptr), 0);
        EXPECT_EQ(back, data);
    }
}

TEST_F(BankedSilabsZones, HardwareBreakpointsUseTheLinearAddress) {
    TduBreakRequest request;
    // Bank 2, offset 0x10 in the window: 0x10000 + 0x10 = 0x10010.
    request.location = DkLocation(3, 0x28010);
    EXPECT_EQ(TduSetBreak(request, 1), 0);
    EXPECT_EQ(sisim::ArmedBreakpoints(), (std::vector<uint32_t>{0x10010}));
    EXPECT_EQ(T().Reset(), 0);
    EXPECT_EQ(sisim::ArmedBreakpoints(), (std::vector<uint32_t>{0x10010})) << "armed again after the reset";
    // The same banked address must lead to the same linear one as when it was set, or the
    // breakpoint would stay armed.
    EXPECT_EQ(TduClearBreak(request, 1), 0);
    EXPECT_TRUE(sisim::ArmedBreakpoints().empty());
}

}  // namespace
