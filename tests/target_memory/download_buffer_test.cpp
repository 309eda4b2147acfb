// The download buffer: writes kept, sorted, merged, and cut into pages
// padded with the fill byte.
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "target_memory/dbu_download_buffer.h"

namespace {

// Checks the download buffer through its public calls: writes go in with AddWrite, are put in
// order by Sort or SortAndMerge, and are cut into pages by BuildPages or BuildPagesInRange. The
// helpers read the buffer back by index until a getter answers null, and turn the results into
// plain structs so that whole sequences, order included, are compared at once. Payloads are
// counting bytes, so the value found in a page or joined write shows which source offset it came
// from.
std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

struct Rec {
    int zone;
    uint64_t address;
    uint32_t length;
    bool operator==(const Rec& o) const { return zone == o.zone && address == o.address && length == o.length; }
};
// Lets gtest print readable values when a comparison fails. The switch back to std::dec matters
// because std::hex stays set on the stream and would otherwise turn the length into hex.
std::ostream& operator<<(std::ostream& out, const Rec& r) {
    return out << "{" << r.zone << ", 0x" << std::hex << r.address << std::dec << ", " << r.length << "}";
}

// Needs no count: the null that GetWrite answers past the last write ends the loop, so an empty
// buffer gives an empty vector.
std::vector<Rec> Records(const DbuDownloadBuffer& b) {
    std::vector<Rec> out;
    DkLocation at;
    uint32_t length = 0;
    for (uint32_t i = 0; b.GetWrite(i, &at, &length); ++i) out.push_back({at.GetZoneId(), at.GetAddress(), length});
    return out;
}

struct Pg {
    int zone;
    uint64_t base;
    bool operator==(const Pg& o) const { return zone == o.zone && base == o.base; }
};
std::ostream& operator<<(std::ostream& out, const Pg& p) {
    return out << "{" << p.zone << ", 0x" << std::hex << p.base << "}";
}

// Shows the pages of the latest build, so a test calls BuildPages or BuildPagesInRange first.
std::vector<Pg> Pages(DbuDownloadBuffer& b) {
    std::vector<Pg> out;
    DkLocation at;
    for (uint32_t i = 0; b.GetPage(i, &at); ++i) out.push_back({at.GetZoneId(), at.GetAddress()});
    return out;
}

TEST(DownloadBuffer, SortOrdersByZoneThenAddressAndKeepsEqualOnesInOrder) {
    DbuDownloadBuffer b;
    const auto data = Bytes(16, 0);
    b.AddWrite(DkLocation(3, 0x200), 16, data.data());
    b.AddWrite(DkLocation(3, 0x100), 16, data.data());
    b.AddWrite(DkLocation(1, 0x300), 4, data.data());
    // Has the same zone and address as the second write; its length of 2 against 16 shows whether
    // equal keys kept their order.
    b.AddWrite(DkLocation(3, 0x100), 2, data.data());
    EXPECT_EQ(Records(b), (std::vector<Rec>{{3, 0x200, 16}, {3, 0x100, 16}, {1, 0x300, 4}, {3, 0x100, 2}}));
    b.Sort();
    EXPECT_EQ(Records(b), (std::vector<Rec>{{1, 0x300, 4}, {3, 0x100, 16}, {3, 0x100, 2}, {3, 0x200, 16}}));
    EXPECT_EQ(b.GetWrite(4, nullptr, nullptr), nullptr);
    DbuDownloadBuffer empty;
    empty.Sort();
    empty.SortAndMerge();
    EXPECT_EQ(empty.GetWrite(0, nullptr, nullptr), nullptr);
}

TEST(DownloadBuffer, MergeJoinsOnlyContinuationsInOneZone) {
    DbuDownloadBuffer b;
    const auto low = Bytes(16, 0), high = Bytes(16, 0x10);
    // The upper half goes in first, so the two halves become neighbours only through sorting:
    // 0x100 + 16 = 0x110.
    b.AddWrite(DkLocation(3, 0x110), 16, high.data());
    b.AddWrite(DkLocation(3, 0x100), 16, low.data());
    b.AddWrite(DkLocation(1, 0x100), 16, low.data());
    // Zone 1 ends at 0x110, exactly where this write starts, so the zone alone must keep the two
    // apart.
    b.AddWrite(DkLocation(2, 0x110), 16, high.data());
    b.AddWrite(DkLocation(3, 0x121), 1, low.data());  // a gap of one byte
    b.SortAndMerge();
    EXPECT_EQ(Records(b), (std::vector<Rec>{{1, 0x100, 16}, {2, 0x110, 16}, {3, 0x100, 32}, {3, 0x121, 1}}));
    uint32_t length = 0;
    const uint8_t* joined = b.GetWrite(2, nullptr, &length);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(joined, joined + length), Bytes(32, 0));
}

TEST(DownloadBuffer, AWriteKeepsACopyOfItsBytes) {
    DbuDownloadBuffer b;
    auto data = Bytes(4, 1);
    b.AddWrite(DkLocation(1, 0), 4, data.data());
    // Assigning the same number of elements overwrites the source in place, so a buffer that had
    // kept the pointer would now show 0xEE.
    data.assign(4, 0xEE);
    const uint8_t* kept = b.GetWrite(0, nullptr, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(kept, kept + 4), Bytes(4, 1));
}

TEST(DownloadBuffer, PagesArePaddedWithTheFillByte) {
    DbuDownloadBuffer b;
    const auto data = Bytes(0x20, 0x40);
    // Covers 0x1F0 to 0x20F, so the boundary at 0x200 halves it: 16 bytes end the page at 0x100
    // and 16 begin the page at 0x200.
    b.AddWrite(DkLocation(3, 0x1F0), 0x20, data.data());
    b.BuildPages(256, 0xFF);
    ASSERT_EQ(Pages(b), (std::vector<Pg>{{3, 0x100}, {3, 0x200}}));

    std::vector<uint8_t> first(256, 0xFF), second(256, 0xFF);
    std::copy(data.begin(), data.begin() + 0x10, first.begin() + 0xF0);
    std::copy(data.begin() + 0x10, data.end(), second.begin());
    DkLocation at;
    const uint8_t* page = b.GetPage(0, &at);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(page, page + 256), first);
    EXPECT_EQ(at.GetAddress(), 0x100u);
    page = b.GetPage(1, &at);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(page, page + 256), second);
    EXPECT_EQ(at.GetAddress(), 0x200u);
    EXPECT_EQ(b.GetPage(2, &at), nullptr);
}

TEST(DownloadBuffer, PagesFromSeveralWritesAndZones) {
    DbuDownloadBuffer b;
    const auto data = Bytes(0x300, 0);
    b.AddWrite(DkLocation(1, 0x010), 0x10, data.data());
    b.AddWrite(DkLocation(1, 0x080), 0x10, data.data() + 0x10);   // same page as the first
    // Ends at 0x307: 8 bytes close page 0x000, 256 each fill pages 0x100 and 0x200, and 8 open
    // page 0x300.
    b.AddWrite(DkLocation(1, 0x0F8), 0x210, data.data());         // runs over three pages
    b.AddWrite(DkLocation(3, 0x000), 0x01, data.data());
    b.BuildPages(256, 0x00);
    EXPECT_EQ(Pages(b), (std::vector<Pg>{{1, 0x000}, {1, 0x100}, {1, 0x200}, {1, 0x300}, {3, 0x000}}));
    const uint8_t* page = b.GetPage(0, nullptr);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page[0x0F], 0x00);
    EXPECT_EQ(page[0x10], 0x00);
    // The first data byte is 0 like the fill, so the last byte of the write, 0x0F, is what proves
    // the copy.
    EXPECT_EQ(page[0x1F], 0x0F);
    EXPECT_EQ(page[0x80], 0x10);
    EXPECT_EQ(page[0xF8], 0x00);
    EXPECT_EQ(page[0xFF], 0x07);
    page = b.GetPage(3, nullptr);
    // Source offset 0x20F lands at 0x0F8 + 0x20F = 0x307; its value wraps to 0x0F.
    EXPECT_EQ(page[0x07], static_cast<uint8_t>(0x20F)) << "last byte of the long write";
    EXPECT_EQ(page[0x08], 0x00);
    page = b.GetPage(4, nullptr);
    EXPECT_EQ(page[0], 0x00);
}

TEST(DownloadBuffer, PagesInARange) {
    DbuDownloadBuffer b;
    const auto data = Bytes(0x400, 0);
    b.AddWrite(DkLocation(1, 0x000), 0x400, data.data());
    b.AddWrite(DkLocation(3, 0x000), 0x100, data.data());
    b.AddWrite(DkLocation(3, 0x180), 0x200, data.data());
    b.AddWrite(DkLocation(3, 0x800), 0x100, data.data());
    b.AddWrite(DkLocation(4, 0x000), 0x100, data.data());
    b.Sort();
    // The range starts inside page 0x100, which is still built from its base, while page 0x300
    // stays out although the write at 0x180 runs on to 0x37F.
    b.BuildPagesInRange(256, 0xFF, 3, 0x1A0, 0x2FF);
    EXPECT_EQ(Pages(b), (std::vector<Pg>{{3, 0x100}, {3, 0x200}}));
    // A new build replaces the former pages instead of adding to them.
    b.BuildPagesInRange(256, 0xFF, 3, 0x000, 0x7FF);
    EXPECT_EQ(Pages(b), (std::vector<Pg>{{3, 0x000}, {3, 0x100}, {3, 0x200}, {3, 0x300}}));
    b.BuildPagesInRange(256, 0xFF, 5, 0, 0xFFFF);
    EXPECT_TRUE(Pages(b).empty());
}

TEST(DownloadBuffer, APageSizeThatIsNoPowerOfTwoBuildsNoPages) {
    DbuDownloadBuffer b;
    const auto data = Bytes(16, 0);
    b.AddWrite(DkLocation(1, 0x10), 16, data.data());
    for (uint32_t size : {0u, 3u, 100u}) {
        b.BuildPages(size, 0xFF);
        EXPECT_EQ(b.PageCount(), 0u) << size;
        EXPECT_EQ(b.GetPage(0, nullptr), nullptr) << size;
    }
    // Refused sizes leave the writes intact, so the same buffer can still be paged with a valid
    // size.
    b.BuildPages(16, 0xAA);
    EXPECT_EQ(Pages(b), (std::vector<Pg>{{1, 0x10}}));
    DbuDownloadBuffer none;
    none.BuildPages(256, 0xFF);
    EXPECT_EQ(none.GetPage(0, nullptr), nullptr);
}

}  // namespace
