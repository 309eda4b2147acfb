// The zone registry and locations against the substitute kernel.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_client/dk_context.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_location.h"
#include "kernel_client/dk_zones.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/process_reset.h"

namespace {

using vkernel::ZoneInfo;

// Fixture that starts from a reset kernel with its built-in zones. Those zones reach the module's
// registry only when a test calls DkLoadZones or DkInitZones, and model() is where a test changes
// what the kernel will report.
class Zones : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ResetKernelProcess()); }
    void TearDown() override { EXPECT_TRUE(k().MissingSlotCalls().empty()); }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
    static vkernel::TargetModel& model() { return k().Target(); }
    // Reduces the registry to ids in their stored order, so one comparison covers order, count and
    // duplicates.
    static std::vector<int> Ids() {
        std::vector<DkZone> zones;
        DkGetZoneIds(zones);
        std::vector<int> ids;
        for (const DkZone& z : zones) ids.push_back(z.GetId());
        return ids;
    }
    // The defaults describe a listed zone of 8-bit units reaching from 0 to 0xFF.
    static ZoneInfo Zone(int id, const std::string& name, uint64_t high = 0xFF, int listed = 1, uint16_t bits = 8) {
        return ZoneInfo{id, name, 0, high, listed, bits};
    }
};

TEST_F(Zones, KernelOrderIsKeptAndTheFirstZoneIsTheDefault) {
    // The first zone has the highest id, so picking the lowest id or 0 as the default, or sorting
    // the list, would fail here.
    model().SetZones({Zone(3, "CODE"), Zone(0, "IDATA"), Zone(1, "XDATA")});
    ASSERT_EQ(DkInitZones(), 0);
    EXPECT_EQ(Ids(), (std::vector<int>{3, 0, 1}));
    EXPECT_EQ(DkZone().GetId(), 3);
    DkLocation location;
    EXPECT_EQ(location.GetZoneId(), 3);
    EXPECT_EQ(location.GetAddress(), 0u);
}

TEST_F(Zones, AKernelWithoutZonesChangesNothing) {
    model().SetZones({Zone(1, "XDATA"), Zone(2, "SFR")});
    DkLoadZones();
    model().SetZones({});
    // An empty answer keeps the earlier registry, including its default zone and its names, rather
    // than clearing it.
    DkLoadZones();
    EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
    EXPECT_EQ(DkZone().GetId(), 1);
    int id = -1;
    EXPECT_TRUE(DkFindZoneByName("SFR", id));
    EXPECT_EQ(id, 2);
}

TEST_F(Zones, EverySessionStartListsEachZoneOnce) {
    DkInitZones();
    DkInitZones();
    // Expected ids are taken from the model, so the test holds whatever zones the substitute
    // offers by default; appending on the second start would list them twice.
    std::vector<int> expected;
    for (const ZoneInfo& z : model().Zones()) expected.push_back(z.id);
    EXPECT_EQ(Ids(), expected);
    // A later session with other zones forgets the earlier ones.
    model().SetZones({Zone(0, "IDATA"), Zone(11, "AUX")});
    DkInitZones();
    EXPECT_EQ(Ids(), (std::vector<int>{0, 11}));
    EXPECT_EQ(DkZone().GetId(), 0);
    // 77 belongs to none of the zones, so it shows that a failed lookup leaves the output as it
    // was.
    int id = 77;
    EXPECT_FALSE(DkFindZoneByName("CODE", id));
    EXPECT_EQ(id, 77);
    EXPECT_EQ(DkGetZoneName(DkZone(3)), "");
}

TEST_F(Zones, TheCountIsAskedAgainAfterEveryZone) {
    model().SetZones({Zone(3, "CODE"), Zone(0, "IDATA"), Zone(1, "XDATA")});
    // The kernel's list shrinks once the first zone has been read.
    model().SetZoneCountHook([](int calls) {
        // The first count is 3 and zone 3 is read. The second count, asked before the next zone,
        // triggers this change and answers 1, so loading stops after two calls. A count remembered
        // from the start would go on to read two entries that are gone.
        if (calls == 2) k().Target().SetZones({ZoneInfo{3, "CODE", 0, 0xFFFF, 1, 8}});
    });
    DkLoadZones();
    EXPECT_EQ(Ids(), (std::vector<int>{3}));
    EXPECT_EQ(model().ZoneCountCalls(), 2);
}

TEST_F(Zones, LookupsByNameAndById) {
    // The last three arguments are the high address, whether the zone is listed, and the bits per
    // unit.
    model().SetZones({Zone(3, "CODE", 0xFFFF, 1, 8), Zone(5, "PC", 3, 0, 16), Zone(6, "WIDE", 7, 0, 24)});
    DkLoadZones();
    int id = -1;
    EXPECT_TRUE(DkFindZoneByName("PC", id));
    EXPECT_EQ(id, 5);
    id = -1;
    EXPECT_FALSE(DkFindZoneByName("code", id)) << "names are case-sensitive";
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(DkFindZoneByName("", id));

    // Widths round up to a size of 1, 2, 4 or 8 bytes, hence 4 bytes for 24 bits. The last row
    // asks for an id outside the registry and must get an empty name and zeros, not a failure.
    struct Case {
        int zone;
        const char* name;
        bool listed;
        uint64_t high;
        int bits, bytes;
    } cases[] = {
        {3, "CODE", true, 0xFFFF, 8, 1},
        {5, "PC", false, 3, 16, 2},
        {6, "WIDE", false, 7, 24, 4},
        {42, "", false, 0, 0, 0},  // never reported
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const DkZone z(c.zone);
        EXPECT_EQ(DkGetZoneName(z), c.name);
        EXPECT_EQ(DkZoneIsListed(z), c.listed);
        EXPECT_EQ(DkGetZoneValue8(z), 0u);
        EXPECT_EQ(DkGetZoneValue16(z), c.high);
        EXPECT_EQ(DkGetZoneBitsPerUnit(z), c.bits);
        EXPECT_EQ(DkGetZoneBytesPerUnit(z), c.bytes);
        EXPECT_FALSE(DkGetZoneFlag24(z));
        EXPECT_FALSE(DkGetZoneFlag32(z));
    }
}

TEST_F(Zones, BytesPerUnitByWidth) {
    // Pairs sit on both sides of each step: 8 bits still fit one byte and 9 need two, 16 need two
    // and 17 need four. Zero, negative widths and widths above 64 give 0, which a caller must not
    // divide by.
    const std::pair<int, int> cases[] = {{0, 0},  {1, 1},  {8, 1},  {9, 2},  {12, 2}, {16, 2}, {17, 4},
                                         {24, 4}, {32, 4}, {33, 8}, {64, 8}, {65, 0}, {-1, 0}};
    for (auto [bits, bytes] : cases) EXPECT_EQ(DkBytesPerUnit(bits), bytes) << bits << " bits";
}

TEST_F(Zones, AddressArithmeticNeedsNoKernel) {
    DkLocation a(1, 0xFFFFFFFFull);
    a += 1;
    EXPECT_EQ(a.GetAddress(), 0x100000000ull) << "the carry reaches the high word";
    EXPECT_EQ(a.GetZoneId(), 1);
    // All bits set plus 2 wraps past zero to 1, and nothing reports the overflow.
    DkLocation top(1, ~0ull);
    top += 2;
    EXPECT_EQ(top.GetAddress(), 1u) << "64-bit wrap";
    DkLocation b = DkLocation(2, 0xFFFFFFFEull) + 3u;
    EXPECT_EQ(b.GetAddress(), 0x100000001ull);
    // Subtraction looks at the addresses alone and ignores the zones: 0x10 minus 0x20 is -0x10
    // although the zones differ. A caller who needs the same zone has to check that first.
    EXPECT_EQ(DkLocation(1, 0x10) - DkLocation(2, 0x20), -0x10);
    EXPECT_EQ(DkLocation(1, 0x20) - DkLocation(1, 0x10), 0x10);
    // Neither touched the kernel: the location slots are not even installed.
    for (int slot = 67; slot <= 73; ++slot) k().SetSlot(slot, nullptr);
    DkLocation c(3, 5);
    c += 7;
    EXPECT_EQ(c - DkLocation(4, 2), 10);
}

// Equality and order come from the kernel and consider the zone before the address, so zone 0 at
// 0x10 is less than zone 3 at 0. This differs from subtraction, which ignores zones.
TEST_F(Zones, ComparisonsAskTheKernel) {
    DkLoadZones();
    struct Case {
        DkLocation a, b;
        bool eq, lt;
    } cases[] = {
        {{3, 0x10}, {3, 0x10}, true, false},
        {{3, 0x10}, {3, 0x11}, false, true},
        {{3, 0x11}, {3, 0x10}, false, false},
        {{0, 0x10}, {3, 0x00}, false, true},  // the kernel orders zones first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.ToString() + " vs " + c.b.ToString());
        EXPECT_EQ(c.a == c.b, c.eq);
        EXPECT_EQ(c.a != c.b, !c.eq);
        EXPECT_EQ(c.a < c.b, c.lt);
        // The remaining operators are checked against less-than rather than against extra columns,
        // so they cannot drift apart from it.
        EXPECT_EQ(c.a > c.b, c.b < c.a);
        EXPECT_EQ(c.a <= c.b, !(c.b < c.a));
        EXPECT_EQ(c.a >= c.b, !c.lt);
    }
}

TEST_F(Zones, ValidityAndConversion) {
    DkLoadZones();
    // 0xFFFF is the last address of zone 3 and counts as inside; one further is invalid, as is any
    // address in an unknown zone.
    EXPECT_TRUE(DkLocation(3, 0xFFFF).IsValid());
    EXPECT_FALSE(DkLocation(3, 0x10000).IsValid());
    EXPECT_FALSE(DkLocation(42, 0).IsValid());

    // Zone 9 and address 9 serve as markers: success must replace both, failure must leave both.
    DkLocation out(9, 9);
    EXPECT_TRUE(DkLocation(3, 0x80).ConvertToZone(DkZone(0), out));
    EXPECT_EQ(out.GetZoneId(), 0);
    EXPECT_EQ(out.GetAddress(), 0x80u);
    DkLocation untouched(9, 9);
    EXPECT_FALSE(DkLocation(3, 0x1000).ConvertToZone(DkZone(0), untouched)) << "IDATA ends at 0xFF";
    EXPECT_EQ(untouched.GetZoneId(), 9);
    EXPECT_EQ(untouched.GetAddress(), 9u);
}

TEST_F(Zones, TranslationInAContext) {
    DkLoadZones();
    // Without banking, a location already in zone 3 translates to itself.
    DkLocation near(3, 0x1234);
    EXPECT_TRUE(near.Translate(DkExecutionContext()));
    EXPECT_EQ(near.GetZoneId(), 3);
    EXPECT_EQ(near.GetAddress(), 0x1234u);

    // Addresses from 0x8000 to 0xFFFF form the bank window. With bank 2, 0x8123 becomes 0x8123 +
    // (2 << 16) = 0x28123, while 0x1234 lies below the window and stays as it is. A translated
    // location passes through unchanged, so translating again does no harm.
    model().SetCodeBanking(0x8000, 0xFFFF, 0xE4);
    model().SetBank(2);
    struct Case {
        DkLocation in;
        int zone;
        uint64_t address;
    } cases[] = {
        {{4, 0x8123}, 3, 0x28123},  // in the bank window: the bank goes into bits 16 and up
        {{4, 0x1234}, 3, 0x1234},   // the common area has no bank
        {{3, 0x28123}, 3, 0x28123},
    };
    for (const Case& c : cases) {
        DkLocation l = c.in;
        EXPECT_TRUE(l.Translate());
        EXPECT_EQ(l.GetZoneId(), c.zone);
        EXPECT_EQ(l.GetAddress(), c.address);
    }

    // A context the kernel no longer knows translates nothing.
    DkHandle gone = nullptr;
    {
        vkernel::TargetModel& m = model();
        m.SetFrames({{3, 0, 0x100}});
        DkContext frame = DkExecutionContext().GetParent();
        // The bare handle is carried out of the block while its owner, frame, ends there, which
        // leaves a handle to a context that is gone.
        gone = frame.GetHandle();
    }
    DkLocation l(4, 0x8123);
    EXPECT_FALSE(l.Translate(DkContext::Adopt(gone, true)));
    EXPECT_EQ(l.GetZoneId(), 4);
    EXPECT_EQ(l.GetAddress(), 0x8123u);
}

// A driver table of which the kernel uses only the PC and memory entries.
struct FakeDriver {
    static inline DkLocationRecord pc{4, 0, 0x9876};
    static inline std::vector<DkLocationRecord> reads;
    // 0xFE has low bits 10, so the bank is 2. The high bits are set to show that they are masked
    // off.
    static inline uint8_t bankRegister = 0xFE;  // only the low two bits count
    static int16_t GetPc(DkLocationRecord* out) {
        *out = pc;
        return 0;
    }
    static int16_t ReadMemory(const DkLocationRecord* where, uint32_t length, uint8_t* buffer, uint8_t* status) {
        // Each request is recorded so that a test can check what was asked for, in which zone and
        // how often.
        reads.push_back(*where);
        // The comma joins two assignments per step: the byte itself and its own status, where 0
        // marks it as read.
        for (uint32_t i = 0; i < length; ++i) buffer[i] = bankRegister, status[i] = 0;
        return 0;
    }
    static DkDriverFunctions_1 Table() {
        // The braces zero the table, so entries that are not set below are null.
        DkDriverFunctions_1 t{};
        t.GetPc = GetPc;
        t.ReadMemory = ReadMemory;
        return t;
    }
};

TEST_F(Zones, TheKernelReadsThePcAndTheBankThroughTheDriver) {
    DkLoadZones();
    // The model receives a pointer to this table, so it has to be a named object that lives
    // through the calls below.
    const DkDriverFunctions_1 driver = FakeDriver::Table();
    model().SetDriver(&driver);
    model().SetCodeBanking(0x8000, 0xFFFF, 0xE4);
    // The list is static and would still hold reads from an earlier test or a repeated run.
    FakeDriver::reads.clear();
    DkLocation pc;
    ASSERT_EQ(DkExecutionContext().GetLocation(pc), 0);
    EXPECT_EQ(pc.GetZoneId(), 4);
    EXPECT_EQ(pc.GetAddress(), 0x9876u);
    ASSERT_TRUE(pc.Translate(DkExecutionContext()));
    EXPECT_EQ(pc.GetZoneId(), 3);
    // 0x9876 lies in the bank window and the fake register yields bank 2, so the result is 0x9876
    // + 0x20000 = 0x29876.
    EXPECT_EQ(pc.GetAddress(), 0x29876u);
    // Exactly one read is expected: the one for the bank register during translation. Fetching the
    // PC goes through GetPc and must not read memory.
    ASSERT_EQ(FakeDriver::reads.size(), 1u);
    EXPECT_EQ(FakeDriver::reads[0].zone, 2) << "the bank register is an SFR";
    EXPECT_EQ(FakeDriver::reads[0].address, 0xE4u);
}

// A driver that protects the bank register answers the read with status 0
// and the byte unread: the bank is unknown, not bank 0.
TEST_F(Zones, AnUnreadBankRegisterTranslatesNothing) {
    DkLoadZones();
    DkDriverFunctions_1 driver = FakeDriver::Table();
    // Leaves the buffer alone and reports the failure in the per-byte status alone. Code that
    // looked at nothing but the return value would take whatever the buffer held as the bank.
    driver.ReadMemory = [](const DkLocationRecord*, uint32_t length, uint8_t*, uint8_t* status) -> int16_t {
        for (uint32_t i = 0; i < length; ++i) status[i] = 4;  // protected
        return 0;
    };
    model().SetDriver(&driver);
    model().SetCodeBanking(0x8000, 0xFFFF, 0xE4);
    DkLocation pc(4, 0x9876);
    // Failing is the right answer here, since a guessed bank would give a plausible but wrong
    // address.
    EXPECT_FALSE(pc.Translate(DkExecutionContext()));
    DkLocation common(4, 0x1234);
    EXPECT_TRUE(common.Translate(DkExecutionContext())) << "the common area needs no bank";
    EXPECT_EQ(common.GetAddress(), 0x1234u);
}

TEST_F(Zones, TextComesFromTheKernelAndIsAtMost255Characters) {
    // The 300-letter name is longer than the limit by itself, so the text is cut inside the name
    // and the address does not appear at all.
    model().SetZones({Zone(3, "CODE", 0xFFFF), Zone(7, std::string(300, 'Z'))});
    DkLoadZones();
    EXPECT_EQ(DkLocation(3, 0x1234).ToString(), "CODE:0x1234");
    std::ostringstream out;
    out << DkLocation(3, 0xAB);
    // The address is padded to four digits, so 0xAB is shown as 0x00AB; the stream operator gives
    // the same form as ToString.
    EXPECT_EQ(out.str(), "CODE:0x00AB");
    std::string longText = DkLocation(7, 1).ToString();
    EXPECT_EQ(longText.size(), 255u);
    EXPECT_EQ(longText, std::string(255, 'Z'));
}

// A kernel that fills the whole buffer and writes no terminator.
void TextWithoutTerminator(const DkLocationRecord*, int size, char* buffer) { std::memset(buffer, 'Q', size); }

TEST_F(Zones, AKernelTextWithoutItsTerminatorEndsInsideTheBuffer) {
    // The fake ignores the location, so no zones need to be loaded. ToString has to end the text
    // itself: relying on a terminator from the kernel would read past the buffer.
    k().SetSlot(DkKernelFunctions_1::kLocationToText, reinterpret_cast<DkKernelFunctions_1::Slot>(&TextWithoutTerminator));
    EXPECT_EQ(DkLocation(3, 1).ToString(), std::string(255, 'Q'));
}

TEST_F(Zones, ZoneOfAKind) {
    DkLoadZones();
    EXPECT_EQ(DkGetZoneOfKind(1, 0).GetId(), 3);
}

}  // namespace
