// The protection filter: protected bytes are neither read nor written, and
// the protections come from the device description's "Protect" lines.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "target_memory/dbu_ddf_handler.h"
#include "target_memory/dbu_memory_filter.h"
#include "tests/target_memory/ddf_test_support.h"

namespace {

using ddftest::Boxes;

// Puts a protection filter in front of a scripted memory that records its calls, to show that
// protected bytes do not reach it while the bytes around them do. The first tests add protected
// addresses directly and check how they are counted and marked and how a request is split into
// runs. The later ones write a device description, load it, let the filter read its Protect lines
// and then ask which addresses are covered; loading has to come before LoadProtections. Lines that
// cannot be used are checked through the exact text and order of the warning boxes.
struct Call {
    bool write;
    int zone;
    uint64_t address;
    uint32_t length;
    bool operator==(const Call& o) const {
        return write == o.write && zone == o.zone && address == o.address && length == o.length;
    }
};
std::ostream& operator<<(std::ostream& out, const Call& c) {
    return out << (c.write ? "W" : "R") << " zone " << c.zone << " 0x" << std::hex << c.address << " +" << std::dec
               << c.length;
}

// 256 bytes whose value is their address; answers a scripted result.
class SfrMemory : public DbuRealMemory {
public:
    int Read(const DkLocation& at, uint32_t length, uint8_t* data, uint8_t* status) override {
        calls.push_back({false, at.GetZoneId(), at.GetAddress(), length});
        // Filled in even when a failure is scripted. 0xE2 reads as 0xE2, so a value put at the
        // wrong place in the caller's buffer shows at once.
        for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(at.GetAddress() + i);
        if (status) std::memset(status, result ? 1 : 0, length);
        return result;
    }
    int Write(const DkLocation& at, uint32_t length, const uint8_t* data, uint8_t* status) override {
        calls.push_back({true, at.GetZoneId(), at.GetAddress(), length});
        // Runs are joined in call order, so a protected byte leaves no gap: 1, 2, 3, 4 with the
        // second byte protected is recorded as 1, 3, 4.
        for (uint32_t i = 0; i < length; ++i) written.push_back(data[i]);
        if (status) std::memset(status, result ? 1 : 0, length);
        return result;
    }
    std::vector<Call> calls;
    std::vector<uint8_t> written;
    // Answers all calls until a test sets it back; it does not wear off after one failure.
    int result = 0;
};

class MemoryFilter : public ddftest::DdfTest {
protected:
    // Loads a description with this text.
    std::string LoadDdf(const std::string& text) {
        const std::string path = dir.Write("filter.ddf", text);
        DbuDdfLoad(path, false);
        return path;
    }
    // The warnings for a definition that cannot be used, and for an unknown
    // address space.
    static std::string Illegal(const std::string& line, const std::string& path) {
        return "Warning: The memory protection definition:\n\n" + line +
               "\n\nis illegal and will be ignored. Please correct the syntax, see definition in the file." +
               FoundIn(path);
    }
    static std::string IllegalSpace(const std::string& space, const std::string& line, const std::string& path) {
        return "Warning: The address space '" + space + "' used in the memory protection definition:\n\n" + line +
               "\n\nis illegal and the definition will be ignored." + FoundIn(path);
    }
    static std::string FoundIn(const std::string& path) {
        return "\n\nThe definition was found in the selected device description file: " + path;
    }

    ddftest::Folder dir{"memory_filter"};
    // Declared before the filter, which is constructed with its address.
    SfrMemory sfr;
    DbuMemoryFilter filter{&sfr};
};

TEST_F(MemoryFilter, CountsAndMarksProtectedBytes) {
    filter.AddAddresses(DkLocation(2, 0x81), 2);  // 0x81, 0x82
    filter.AddAddresses(DkLocation(2, 0x90), 1);
    struct Case {
        int zone;
        uint64_t address;
        uint32_t length;
        int count;
        std::vector<uint8_t> status;
    };
    // 0x83 with length 13 ends at 0x8F and so fits exactly between the two protections, while 0x8F
    // with length 3 has the protected 0x90 in its middle.
    const Case cases[] = {
        {2, 0x80, 4, 2, {9, 4, 4, 9}},
        {2, 0x82, 1, 1, {4}},
        {2, 0x83, 13, 0, std::vector<uint8_t>(13, 9)},
        {2, 0x8F, 3, 1, {9, 4, 9}},
        {3, 0x81, 2, 0, {9, 9}},  // another zone's set
        {60, 0x81, 2, 0, {9, 9}},  // no set at all
    };
    for (const Case& c : cases) {
        // Starting at 9 shows that protected bytes become 4 and the others keep what they held:
        // IsFiltered does not clear statuses for its caller.
        std::vector<uint8_t> status(c.length, 9);
        EXPECT_EQ(filter.IsFiltered(DkLocation(c.zone, c.address), c.length, status.data()), c.count)
            << "zone " << c.zone << " 0x" << std::hex << c.address;
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(filter.IsFiltered(DkLocation(c.zone, c.address), c.length, nullptr), c.count);
    }
    EXPECT_TRUE(filter.Contains(2, 0x82));
    EXPECT_FALSE(filter.Contains(2, 0x83));
    filter.ClearAll();
    EXPECT_FALSE(filter.Contains(2, 0x82));
}

TEST_F(MemoryFilter, TransfersGoAroundProtectedBytes) {
    filter.AddAddresses(DkLocation(2, 0xE1), 1);
    uint8_t data[4] = {0xAA, 0xAA, 0xAA, 0xAA}, status[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(filter.Read(DkLocation(2, 0xE0), 4, data, status), 0);
    // The request 0xE0 to 0xE3 is cut at 0xE1 into a run of 1 and a run of 2. Each run fills its
    // own offset, so data[1] keeps 0xAA and only its status 4 tells of the skip, while the call
    // answers 0.
    EXPECT_EQ(sfr.calls, (std::vector<Call>{{false, 2, 0xE0, 1}, {false, 2, 0xE2, 2}}));
    EXPECT_EQ(std::vector<uint8_t>(data, data + 4), (std::vector<uint8_t>{0xE0, 0xAA, 0xE2, 0xE3}));
    EXPECT_EQ(std::vector<uint8_t>(status, status + 4), (std::vector<uint8_t>{0, 4, 0, 0}));

    sfr.calls.clear();
    const uint8_t w[4] = {1, 2, 3, 4};
    EXPECT_EQ(filter.Write(DkLocation(2, 0xE0), 4, w, status), 0);
    EXPECT_EQ(sfr.calls, (std::vector<Call>{{true, 2, 0xE0, 1}, {true, 2, 0xE2, 2}}));
    EXPECT_EQ(sfr.written, (std::vector<uint8_t>{1, 3, 4}));

    // A failing run answers at once.
    sfr.calls.clear();
    sfr.result = -1;
    EXPECT_EQ(filter.Read(DkLocation(2, 0xE0), 4, data, status), -1);
    // The run at 0xE2 is not tried once the one at 0xE0 has failed.
    EXPECT_EQ(sfr.calls.size(), 1u);
    sfr.result = 0;

    // Unprotected requests pass whole, even without statuses.
    sfr.calls.clear();
    EXPECT_EQ(filter.Read(DkLocation(2, 0xF0), 4, data, nullptr), 0);
    EXPECT_EQ(sfr.calls, (std::vector<Call>{{false, 2, 0xF0, 4}}));
}

TEST_F(MemoryFilter, EveryByteProtected) {
    filter.AddAddresses(DkLocation(2, 0x80), 4);
    uint8_t data[4] = {7, 7, 7, 7}, status[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(filter.Read(DkLocation(2, 0x80), 4, data, status), 0);
    EXPECT_EQ(std::vector<uint8_t>(status, status + 4), std::vector<uint8_t>(4, 4));
    EXPECT_EQ(data[0], 7);
    // Skipped bytes are reported through the statuses alone. With none to write to, an answer of 0
    // would pass off the old data as read, so the call fails.
    EXPECT_EQ(filter.Read(DkLocation(2, 0x80), 4, data, nullptr), -1) << "nobody could be told";
    EXPECT_TRUE(sfr.calls.empty());
}

TEST_F(MemoryFilter, HugeAndRepeatedProtectionsStayCheap) {
    // From 0x10 this count ends at 0x10 + 0xFFFFFFFE. An entry for each address would mean
    // billions of them, so a range has to be kept as a range.
    filter.AddAddresses(DkLocation(1, 0x10), 0xFFFFFFFF);
    filter.AddAddresses(DkLocation(1, 0x10), 0xFFFFFFFF);
    // Only UINT64_MAX - 1 and UINT64_MAX are left of the 100 addresses.
    filter.AddAddresses(DkLocation(1, UINT64_MAX - 1), 100);  // clipped at the top of the space
    EXPECT_TRUE(filter.Contains(1, 0x10 + 0xFFFFFFFEull));
    EXPECT_FALSE(filter.Contains(1, 0x10 + 0xFFFFFFFFull));
    EXPECT_TRUE(filter.Contains(1, UINT64_MAX));
    // Of 0x00 to 0x1F the upper 16 are protected, and each counts once although the range was
    // added twice.
    EXPECT_EQ(filter.IsFiltered(DkLocation(1, 0), 0x20, nullptr), 0x10);
}

TEST_F(MemoryFilter, ProtectLinesOfTheDeviceDescription) {
    LoadDdf("[Memory]\n"
            "Protect0 = SFR 0x81 2\n"
            "Protect1 = XDATA 10 3\n"
            "Protect3 = SFR 0xF0 1\n");
    filter.LoadProtections();
    filter.LoadProtections();  // at every download: the same addresses again
    EXPECT_TRUE(filter.Contains(2, 0x81));
    EXPECT_TRUE(filter.Contains(2, 0x82));
    EXPECT_FALSE(filter.Contains(2, 0x83));
    // The 10 is read as 0x10, so the three addresses are 0x10 to 0x12.
    EXPECT_TRUE(filter.Contains(1, 0x12)) << "hexadecimal without 0x";
    EXPECT_FALSE(filter.Contains(2, 0xF0)) << "the list ends at the first missing number";
    EXPECT_EQ(filter.IsFiltered(DkLocation(2, 0x80), 4, nullptr), 2);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(MemoryFilter, IllFormedProtectLinesAreWarnedAboutAndSkipped) {
    const std::string path = LoadDdf("[Memory]\n"
                                     "Protect0 = SFR 0x80\n"
                                     "Protect1 = SFR 0x80 2 extra\n"
                                     "Protect2 = SFR zz 2\n"
                                     "Protect3 = SFR 0x80 x2\n"
                                     "Protect4 = PDATA 0x10 1\n"
                                     "Protect5 = SFR -1 2\n"  // a sign is no number
                                     "Protect6 = SFR 0x90 1\n");
    filter.LoadProtections();
    // Listed in the order of the lines. PDATA gets a text of its own because that line is well
    // formed and only its space is unknown.
    const std::vector<std::string> expected = {
        Illegal("Protect0 = SFR 0x80", path),
        Illegal("Protect1 = SFR 0x80 2 extra", path),
        Illegal("Protect2 = SFR zz 2", path),
        Illegal("Protect3 = SFR 0x80 x2", path),
        IllegalSpace("PDATA", "Protect4 = PDATA 0x10 1", path),
        Illegal("Protect5 = SFR -1 2", path),
    };
    EXPECT_EQ(Boxes(), expected);
    EXPECT_TRUE(filter.Contains(2, 0x90)) << "later definitions are read on";
    // Protect0, Protect1 and Protect3 all name 0x80 and none of them leaves it protected: a line
    // is used whole or not at all.
    EXPECT_FALSE(filter.Contains(2, 0x80));
}

// A number token only has to begin with a number: what follows its digits
// is not looked at, and a count beyond 32 bits reaches as far as 32 bits do.
TEST_F(MemoryFilter, NumberTokensAreReadAsFarAsTheirDigitsGo) {
    LoadDdf("[Memory]\n"
            "Protect0 = SFR 0x10zz 2\n"
            "Protect1 = SFR 20 3abc\n"
            "Protect2 = IDATA 0x40 4294967296\n"
            "Protect3 = XDATA 0x 1\n");
    filter.LoadProtections();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(filter.Contains(2, 0x10));
    EXPECT_TRUE(filter.Contains(2, 0x11));
    EXPECT_FALSE(filter.Contains(2, 0x12));
    // The address 20 is hexadecimal, but the count 3abc is decimal and stops at 3, giving 0x20 to
    // 0x22. A hexadecimal count would reach far beyond 0x23.
    EXPECT_TRUE(filter.Contains(2, 0x22));
    EXPECT_FALSE(filter.Contains(2, 0x23));
    // 4294967296 is one more than 32 bits hold and is cut to 0xFFFFFFFF, so the last address is
    // 0x40 + 0xFFFFFFFE. Wrapping would have made it a count of 0.
    EXPECT_TRUE(filter.Contains(0, 0x40 + 0xFFFFFFFEull));
    EXPECT_FALSE(filter.Contains(0, 0x40 + 0xFFFFFFFFull));
    EXPECT_TRUE(filter.Contains(1, 0)) << "0x alone is the 0 it begins with";
    EXPECT_FALSE(filter.Contains(1, 1));
}

// A found space takes the line as it stands, whatever the zone's reported
// range; a zone without a set of its own is refused like an unknown one.
TEST_F(MemoryFilter, ProtectLinesAreTakenAsTheyStandInZonesWithASet) {
    // Zones 49 and 50 sit on the two sides of a limit: 49 has a set of its own, 50 has none. They
    // go into the model before DkLoadZones so that the Protect lines can find them by name.
    auto zones = vkernel::TargetModel::Default8051Zones();
    zones.push_back({50, "EXTRA", 0, 0xFF, 0, 8});
    zones.push_back({49, "LAST", 0, 0xFF, 0, 8});
    ddftest::Kernel().Target().SetZones(zones);
    DkLoadZones();
    const std::string path = LoadDdf("[Memory]\n"
                                     "Protect0 = EXTRA 0x10 1\n"
                                     "Protect1 = SFR 0x100 2\n"
                                     "Protect2 = IDATA 0x01 4294967295\n"
                                     "Protect3 = LAST 0xFFFFFFFFFFFFFFFF 3\n");
    filter.LoadProtections();
    const std::vector<std::string> expected = {IllegalSpace("EXTRA", "Protect0 = EXTRA 0x10 1", path)};
    EXPECT_EQ(Boxes(), expected);
    EXPECT_TRUE(filter.Contains(2, 0x101)) << "beyond the zone's reported end";
    EXPECT_TRUE(filter.Contains(0, 1));
    // 1 + 4294967295 is 0x100000000, the first address no longer covered.
    EXPECT_TRUE(filter.Contains(0, 0xFFFFFFFFull)) << "the whole count";
    EXPECT_FALSE(filter.Contains(0, 0x100000000ull));
    EXPECT_TRUE(filter.Contains(49, 0xFFFFFFFFFFFFFFFFull)) << "a range at the top of the address space stops there";
    // Without the stop, three addresses from the top would wrap round to 0 and 1.
    EXPECT_FALSE(filter.Contains(49, 0));
}

}  // namespace
