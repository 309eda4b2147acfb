// The memory map: areas from the device description's "Memory" lines, the
// sorted lookup list, overlaps, and the "outside every area" question.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "target_memory/dbu_ddf_handler.h"
#include "target_memory/tdu_memory_map.h"
#include "tests/target_memory/ddf_test_support.h"

namespace {

using ddftest::Boxes;
using ddftest::Folder;

// Checks a map of address ranges kept by zone, filled by hand through InsertRange or rebuilt by
// Reset from the "Memory" lines of a description. Tests that use Load follow one path: the text
// goes to a file, the description reader loads it, and Reset takes the lines from that reader, so
// the load must come before the reset. Areas() holds what the lines gave and Lookup() the ranges
// that are searched. The two differ when areas overlap: the lookup list is then empty, and an
// empty list leaves nothing unmapped.
enum : int { kIdata = 0, kXdata = 1, kSfr = 2, kCode = 3, kBankedCode = 4 };

class MemoryMap : public ddftest::DdfTest {
protected:
    // Loads a description with these "Memory" lines and resets the map.
    void Load(const std::string& memoryLines, int kind) {
        // Each call rewrites the same file, so a second Load in one test replaces the description
        // instead of adding to it.
        path = dir.Write("map.ddf", "[Memory]\n" + memoryLines);
        DbuDdfLoad(path, false);
        // kind picks the line format Reset accepts: these tests use 0 for lines without extra
        // numbers, 1 for two of them and 2 for five.
        map.Reset(kind);
    }
    Folder dir{"memory_map"};
    std::string path;
    TduMemoryMap map;
};

TEST_F(MemoryMap, AnEmptyMapMapsEverything) {
    // Without any range even zones 11 and -1 and the highest 64-bit address are not reported as
    // unmapped.
    for (int zone : {int(kIdata), int(kXdata), int(kSfr), int(kCode), 11, -1})
        for (uint64_t address : {uint64_t(0), uint64_t(0xFFFF), std::numeric_limits<uint64_t>::max()})
            EXPECT_FALSE(map.IsUnmapped(DkLocation(zone, address))) << zone << " " << address;
}

TEST_F(MemoryMap, OneAreaMapsOnlyItsOwnZoneAndAddresses) {
    // The end address belongs to the range: 0x00FF is mapped and 0x0100 is not. Once one range
    // exists, a zone without a range of its own counts as unmapped.
    ASSERT_EQ(map.InsertRange(kXdata, 0x0000, 0x00FF), 0);
    const struct {
        int zone;
        uint64_t address;
        bool unmapped;
    } cases[] = {
        {kXdata, 0x0000, false}, {kXdata, 0x00FF, false}, {kXdata, 0x0100, true},
        {kIdata, 0x0010, true},  {kCode, 0x0010, true},   {kXdata, std::numeric_limits<uint64_t>::max(), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(map.IsUnmapped(DkLocation(c.zone, c.address)), c.unmapped) << c.zone << " 0x" << std::hex << c.address;
}

TEST_F(MemoryMap, RangesOverlapOnlyWhenTheyShareAnAddressInOneZone) {
    // With this end address, end + 1 wraps to 0. An overlap check built on that sum would compare
    // 0x2000 with 0 and miss the range it covers.
    const uint64_t top = std::numeric_limits<uint64_t>::max();
    const struct Case {
        const char* what;
        TduMemoryRange first, second;
        int result;  // of inserting the second
    } cases[] = {
        {"touching", {kXdata, 0x0000, 0x7FFF}, {kXdata, 0x8000, 0xFFFF}, 0},
        {"touching, inserted upside down", {kXdata, 0x8000, 0xFFFF}, {kXdata, 0x0000, 0x7FFF}, 0},
        {"sharing 0x8000", {kXdata, 0x0000, 0x8000}, {kXdata, 0x8000, 0xFFFF}, -1},
        {"sharing 0x8000, inserted upside down", {kXdata, 0x8000, 0xFFFF}, {kXdata, 0x0000, 0x8000}, -1},
        {"inside", {kXdata, 0x0000, 0xFFFF}, {kXdata, 0x1000, 0x1FFF}, -1},
        {"around", {kXdata, 0x1000, 0x1FFF}, {kXdata, 0x0000, 0xFFFF}, -1},
        {"equal ranges in two zones", {kXdata, 0x0000, 0xFFFF}, {kCode, 0x0000, 0xFFFF}, 0},
        {"up to the top of the space, over a range above its start", {kCode, 0x2000, 0x2FFF}, {kCode, 0x1000, top}, -1},
        {"up to the top of the space, above another", {kCode, 0x0000, 0x0FFF}, {kCode, 0x1000, top}, 0},
    };
    for (const Case& c : cases) {
        TduMemoryMap m;
        ASSERT_EQ(m.InsertRange(c.first.zone, c.first.start, c.first.end), 0) << c.what;
        EXPECT_EQ(m.InsertRange(c.second.zone, c.second.start, c.second.end), c.result) << c.what;
        // The result -1 reports an overlap but does not undo the insertion.
        EXPECT_EQ(m.Lookup().size(), 2u) << c.what << ": inserted either way";
        if (c.result != 0) continue;
        // Without overlaps the list stays sorted by zone, then address.
        auto it = m.Lookup().begin();
        const TduMemoryRange a = *it++, b = *it;
        // For the two-zone case the zones decide, 1 before 3; for the touching ranges inserted
        // upside down the starts do, 0x0000 before 0x8000.
        EXPECT_TRUE(a.zone < b.zone || (a.zone == b.zone && a.start <= b.start)) << c.what;
    }
}

TEST_F(MemoryMap, AreasFromTheDescription) {
    Load("Memory0 = IRAM IDATA 0x00 0xFF RW\n"
         "Memory1 = XRAM XDATA 0x0000 0x7FFF R\n"
         "Memory2 = XRAM2 XDATA 0x8000 0xFFFF W\n"
         "Memory3 = NOWHERE PDATA 0x00 0xFF RW\n"  // no such zone: skipped
         "Memory4 = ROM CODE 0x0000 0xFFFF R\n",
         0);
    // Five lines give four areas. The skipped Memory3 does not end the list, so the ROM line after
    // it lands at index 3.
    ASSERT_EQ(map.Areas().size(), 4u);
    EXPECT_EQ(map.Areas()[0].name, "IRAM");
    EXPECT_EQ(map.Areas()[2].access, 2);
    EXPECT_EQ(map.Areas()[3].zone, kCode);
    EXPECT_EQ(map.Areas()[3].widthCode, 3);
    EXPECT_EQ(map.Lookup().size(), 4u);
    EXPECT_FALSE(map.IsUnmapped(DkLocation(kXdata, 0x8000)));
    EXPECT_TRUE(map.IsUnmapped(DkLocation(kSfr, 0x80)));
    EXPECT_TRUE(map.IsUnmapped(DkLocation(kIdata, 0x100)));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(MemoryMap, TheListOfAreasEndsAtTheFirstMissingOrBadLine) {
    Load("Memory0 = A XDATA 0x0000 0x00FF RW\nMemory2 = B XDATA 0x1000 0x10FF RW\n", 0);
    EXPECT_EQ(map.Areas().size(), 1u);
    // The numbers must run without a gap: with Memory1 absent, Memory2 is not reached.
    EXPECT_TRUE(map.IsUnmapped(DkLocation(kXdata, 0x1000)));
    // Memory1 lacks its end address. That ends the list as a missing line does, and the
    // well-formed Memory2 is lost with it.
    Load("Memory0 = A XDATA 0x0000 0x00FF RW\nMemory1 = B XDATA 0x1000 RW\nMemory2 = C XDATA 0x2000 0x20FF RW\n", 0);
    EXPECT_EQ(map.Areas().size(), 1u);
    EXPECT_TRUE(Boxes().empty()) << "the map asks silently";
}

TEST_F(MemoryMap, AWrongFormatStopsTheListWithAWarning) {
    Load("Memory0 = A XDATA 0x0000 0x00FF RW\n"
         "Memory1 = B XDATA 0x1000 0x10FF RW 3 4\n"
         "Memory2 = C XDATA 0x2000 0x20FF RW\n",
         0);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Warning: Wrong memory definition format used in the selected device "
                                                "description file: " +
                                                path + " \nThe settings will be ignored."});
    ASSERT_EQ(map.Areas().size(), 1u);
    EXPECT_FALSE(map.IsUnmapped(DkLocation(kXdata, 0x0010))) << "the areas before it stay in force";
    EXPECT_TRUE(map.IsUnmapped(DkLocation(kXdata, 0x2000)));
}

TEST_F(MemoryMap, ExtraNumbersByFormat) {
    Load("Memory0 = B XDATA 0x1000 0x10FF RW 3 4\n", 1);
    ASSERT_EQ(map.Areas().size(), 1u);
    // Two numbers fill the four slots by repeating, so 3 4 becomes 3, 4, 3, 4.
    EXPECT_EQ(std::vector<int>(map.Areas()[0].extra, map.Areas()[0].extra + 4), (std::vector<int>{3, 4, 3, 4}));
    EXPECT_EQ(map.Areas()[0].widthCode, 3);
    Load("Memory0 = B XDATA 0x1000 0x10FF RW 5 6 7 8 32\n", 2);
    ASSERT_EQ(map.Areas().size(), 1u);
    EXPECT_EQ(std::vector<int>(map.Areas()[0].extra, map.Areas()[0].extra + 4), (std::vector<int>{5, 6, 7, 8}));
    // The fifth number, 32, becomes code 2; the formats without that number give 3.
    EXPECT_EQ(map.Areas()[0].widthCode, 2);
    Load("Memory0 = B XDATA 0x1000 0x10FF RW\n", 0);
    EXPECT_EQ(std::vector<int>(map.Areas()[0].extra, map.Areas()[0].extra + 4), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(MemoryMap, OverlappingAreasLeaveEverythingMapped) {
    // Both areas hold 0x8000. That one shared address empties the whole lookup list, so 0x10000
    // and the unlisted IDATA zone count as mapped too.
    Load("Memory0 = A XDATA 0x0000 0x8000 RW\nMemory1 = B XDATA 0x8000 0xFFFF RW\n", 0);
    EXPECT_EQ(map.Areas().size(), 2u) << "the areas are kept";
    EXPECT_TRUE(map.Lookup().empty());
    EXPECT_FALSE(map.IsUnmapped(DkLocation(kXdata, 0x10000)));
    EXPECT_FALSE(map.IsUnmapped(DkLocation(kIdata, 0)));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(MemoryMap, ResetRebuildsFromTheCurrentDescription) {
    Load("Memory0 = A XDATA 0x0000 0x00FF RW\n", 0);
    EXPECT_TRUE(map.IsUnmapped(DkLocation(kXdata, 0x0100)));
    Load("Memory0 = A XDATA 0x0000 0x01FF RW\n", 0);
    EXPECT_FALSE(map.IsUnmapped(DkLocation(kXdata, 0x0100)));
    // This size shows that the old range is gone. Had it stayed, the two would overlap and empty
    // the list, and 0x0100 would count as mapped for the wrong reason.
    EXPECT_EQ(map.Lookup().size(), 1u);
    // Loading an absent file still replaces the stored description, so Reset finds no lines
    // instead of the last good ones.
    DbuDdfLoad(dir.Path("absent.ddf"), false);
    map.Reset(0);
    EXPECT_TRUE(map.Areas().empty()) << "the store of a missing file is empty";
    EXPECT_TRUE(map.Lookup().empty());
}

}  // namespace
