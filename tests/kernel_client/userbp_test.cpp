// Breakpoint categories and user breakpoints as the kernel sees them:
// registration by construction and by the category, the kernel's lists, and
// the debugger driving callback entries 25 to 39.
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_abi/dk_abi_user.h"
#include "kernel_client/dk_callbacks.h"
#include "kernel_client/dk_userbp.h"
#include "tests/kernel_client/user_fixture.h"

namespace {

using U = DkUserSlots;

// Plays both sides of the user-breakpoint interface: categories and breakpoints are module
// objects, while Registry() acts as kernel and debugger and reaches them through the callback
// entries. One breakpoint class has no location and the other holds a DkUle; a category creates
// them on request and owns what it made. A breakpoint appears in the kernel's lists once it is
// registered with a category and leaves them when unregistered or destroyed. Tests also register
// local breakpoints, which the category does not own. The registry's counters and the ULE handle
// count reveal missing or repeated releases.
class PlainBreakpoint : public DkUserBreakpointBase {
public:
    bool PrepareDelete() override { return deletable; }
    // Any nonzero value of detailed selects the fixed long form; description, which tests change,
    // is used for 0 only.
    void GetDescription(std::string& out, int detailed) const override {
        out = detailed ? "plain breakpoint, long form" : description;
    }
    bool IsEnabled() const override { return enabled; }
    bool SetEnabled(bool on) override {
        enabled = on;
        return true;
    }
    std::string description = "plain";
    bool enabled = true;
    bool deletable = true;
};

class UleBreakpoint : public DkUleUserBreakpointBase {
public:
    // The kind is stored unchecked; TestCategory tests it before it constructs one of these.
    UleBreakpoint(const DkUle& ule, int kind) : ule_(ule), kind_(kind) {}
    void GetUle(DkUle& out) const override { out = ule_; }
    // Assignment takes a copy of the new location and releases the old one, so the breakpoint
    // holds one ULE handle however often it is moved.
    void SetUle(const DkUle& ule) override { ule_ = ule; }
    int GetUleKind() const override { return kind_; }
    bool PrepareDelete() override { return true; }
    void GetDescription(std::string& out, int) const override { out = "at " + ule_.GetText(); }
    bool IsEnabled() const override { return enabled_; }
    bool SetEnabled(bool on) override {
        enabled_ = on;
        return true;
    }

private:
    DkUle ule_;
    int kind_;
    bool enabled_ = false;
};

// Makes code (1) and data-write (3) breakpoints; deletes what it made.
class TestCategory : public DkUserBreakCategoryProvider {
public:
    explicit TestCategory(std::string name) : name_(std::move(name)) {}
    // This body runs before the base class destructor, so the remaining breakpoints unregister
    // themselves while their category's provider part still exists.
    ~TestCategory() override {
        for (DkUserBreakpointBase* b : made_) delete b;
    }
    std::string GetName() const override { return name_; }
    std::string GetDescription() const override { return name_ + " breakpoints"; }
    bool SupportsKind(uint16_t kind) const override { return kind == kDbuUleCode || kind == kDbuUleDataWrite; }
    DkUserBreakpointBase* CreateBreakpoint() override { return Keep(new PlainBreakpoint); }
    // A null result for an unsupported kind reaches the debugger as a creation that gave no
    // breakpoint.
    DkUleUserBreakpointBase* CreateBreakpoint(const DkUle& ule, uint16_t kind) override {
        if (!SupportsKind(kind)) return nullptr;
        auto* b = new UleBreakpoint(ule, kind);
        // Keep returns the base type, so its result is ignored and b is returned with its own
        // type.
        Keep(b);
        return b;
    }
    bool DeleteBreakpoint(DkUserBreakpointBase* b) override {
        // Membership is tested first, so a pointer this category did not make is never
        // dereferenced. The breakpoint itself can still refuse through PrepareDelete.
        if (!made_.count(b) || !b->PrepareDelete()) return false;
        // Leaving the set before the delete keeps the destructor from deleting the same object a
        // second time.
        made_.erase(b);
        delete b;
        return true;
    }

private:
    // Every breakpoint made here passes through this step: registration makes it known to the
    // kernel, and the set records that this category must delete it.
    DkUserBreakpointBase* Keep(DkUserBreakpointBase* b) {
        b->Register(this);
        made_.insert(b);
        return b;
    }
    std::string name_;
    std::set<DkUserBreakpointBase*> made_;
};

// Replaces the defaults seen with a plain TestCategory, where both icons are "DEFAULT" and editing
// is refused.
class IconCategory : public TestCategory {
public:
    IconCategory() : TestCategory("ICONS") {}
    bool EditBreakpoint(DkUserBreakpointBase*) override { return true; }
    const char* GetEnabledIconName() const override { return "BP_ON"; }
    const char* GetDisabledIconName() const override { return "BP_OFF"; }
};

class UserBreakpointBases : public UserFixture {};

TEST_F(UserBreakpointBases, ABreakpointNeverRegisteredMakesNoKernelCall) {
    { PlainBreakpoint b; }
    EXPECT_EQ(Registry().RegisterCalls(), 0);
    EXPECT_EQ(Registry().UnregisterCalls(), 0);
}

TEST_F(UserBreakpointBases, UnregisterThenDestroyUnregistersOnce) {
    // Declared outside the inner blocks so that it outlives the breakpoints registered with it.
    TestCategory category("STD_CODE");
    {
        PlainBreakpoint b;
        b.Register(&category);
        EXPECT_TRUE(b.IsRegistered());
        EXPECT_EQ(b.GetCategory(), &category);
        EXPECT_EQ(Registry().LiveBreakpoints(), 1);
        b.Unregister();
        EXPECT_FALSE(b.IsRegistered());
        EXPECT_EQ(Registry().LiveBreakpoints(), 0);
        b.Unregister();  // twice is harmless
    }
    // Two Unregister calls and the destructor add up to one kernel call.
    EXPECT_EQ(Registry().UnregisterCalls(), 1);
    {
        PlainBreakpoint b;
        b.Register(&category);
    }
    EXPECT_EQ(Registry().UnregisterCalls(), 2) << "destruction unregisters a registered breakpoint";
    EXPECT_EQ(Registry().LiveBreakpoints(), 0);
}

TEST_F(UserBreakpointBases, RegisteringAgainLeavesOneKernelRecord) {
    TestCategory a("A"), b("B");
    PlainBreakpoint bp;
    bp.Register(&a);
    // The second registration moves the breakpoint: a's list becomes empty and the number of live
    // records stays 1.
    bp.Register(&b);
    EXPECT_EQ(Registry().LiveBreakpoints(), 1);
    EXPECT_EQ(bp.GetCategory(), &b);
    EXPECT_EQ(DkGetUserBreakpoints(&a).size(), 0u);
    EXPECT_EQ(DkGetUserBreakpoints(&b), std::vector<DkUserBreakpointBase*>{&bp});
}

TEST_F(UserBreakpointBases, CategoriesAreListedInRegistrationOrder) {
    auto a = std::make_unique<TestCategory>("A");
    auto b = std::make_unique<TestCategory>("B");
    auto c = std::make_unique<TestCategory>("C");
    using List = std::vector<DkUserBreakCategoryProvider*>;
    EXPECT_EQ(DkGetUserBreakCategoryProviders(), (List{a.get(), b.get(), c.get()}));
    // Removing the middle category shows that D is appended behind C and does not take B's old
    // place.
    b.reset();
    auto d = std::make_unique<TestCategory>("D");
    EXPECT_EQ(DkGetUserBreakCategoryProviders(), (List{a.get(), c.get(), d.get()}));
    std::vector<std::string> names;
    for (DkHandle h : Registry().Categories()) names.push_back(Registry().CategoryName(h));
    EXPECT_EQ(names, (std::vector<std::string>{"A", "C", "D"})) << "through entry 25";
    a.reset(), c.reset(), d.reset();
    EXPECT_TRUE(DkGetUserBreakCategoryProviders().empty());
    EXPECT_EQ(Registry().LiveCategories(), 0);
}

TEST_F(UserBreakpointBases, BreakpointListsKeepTheKernelsOrder) {
    TestCategory code("CODE"), log("LOG");
    // The category makes this breakpoint, so the test has no pointer to it; the comparison below
    // therefore starts at the second element.
    ASSERT_NE(Registry().Create(Registry().CategoryNamed("CODE")), nullptr);
    PlainBreakpoint p1, p2;
    UleBreakpoint u1(DkMakeUle("CODE:0x10", false, 1, nullptr), kDbuUleCode);
    p1.Register(&code);
    u1.Register(&log);
    p2.Register(&code);
    using List = std::vector<DkUserBreakpointBase*>;
    const List all = DkGetAllUserBreakpoints();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(List(all.begin() + 1, all.end()), (List{&p1, &u1, &p2}));
    EXPECT_EQ(DkGetUserBreakpoints(&log), (List{&u1}));
    // Of the four breakpoints only u1 has a location, so the plain ones must be left out.
    EXPECT_EQ(DkGetUleBreakpoints(), std::vector<DkUleBreakpointInterface*>{&u1});
    // The four registrations take consecutive ids: if the first has 1, p1 gets 2, u1 gets 3 and p2
    // gets 4.
    EXPECT_EQ(p2.GetId(), all[0]->GetId() + 3) << "ids increase in registration order";
}

// Slots 274 and 275 spied: counts the kernel cannot back with an array.
struct ListSpy {
    static inline int count = 0;
    static inline bool withArray = false;
    static inline int frees = 0;
    // There is room for one pointer, so a case with an array must not claim a count above 1.
    static inline void* items[1] = {nullptr};
    static int Get(void*** array, void*) {
        *array = withArray ? items : nullptr;
        return count;
    }
    static void Free(void**) { ++frees; }
};

TEST_F(UserBreakpointBases, ListCountsWithoutAnArrayOrBelowZeroAreEmpty) {
    TestCategory category("C");
    PlainBreakpoint b;
    b.Register(&category);
    // The pointer travels as void*, and it can only be cast back to the type it was converted
    // from. Converting to the base class first fixes that type.
    ListSpy::items[0] = static_cast<DkUserBreakpointBase*>(&b);
    k().SetSlot(U::kGetUserBreakpoints, reinterpret_cast<DkKernelFunctions_1::Slot>(&ListSpy::Get));
    k().SetSlot(U::kFreeUserBreakpoints, reinterpret_cast<DkKernelFunctions_1::Slot>(&ListSpy::Free));
    // As with location arrays, a list is read and freed only if it exists and its count is
    // positive: {4, false} gives an empty list with no free, and {1, true} gives one breakpoint
    // and one free.
    struct Case {
        int count;
        bool array;
        size_t size;
        int frees;
    } cases[] = {{0, false, 0, 0}, {0, true, 0, 0}, {-1, false, 0, 0}, {4, false, 0, 0}, {1, true, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        ListSpy::count = c.count;
        ListSpy::withArray = c.array;
        ListSpy::frees = 0;
        EXPECT_EQ(DkGetAllUserBreakpoints().size(), c.size);
        EXPECT_EQ(ListSpy::frees, c.frees);
    }
}

TEST_F(UserBreakpointBases, TheDebuggerCreatesDescribesEnablesAndDeletes) {
    TestCategory category("STD_CODE");
    DkHandle cat = Registry().CategoryNamed("STD_CODE");
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(Registry().CategoryDescription(cat), "STD_CODE breakpoints");
    EXPECT_TRUE(Registry().SupportsKind(cat, kDbuUleCode));
    // The kind is narrowed to 16 bits on its way to SupportsKind: 0x10001 becomes 1, the code
    // kind.
    EXPECT_TRUE(Registry().SupportsKind(cat, 0x10000 + kDbuUleCode)) << "the low 16 bits";
    EXPECT_FALSE(Registry().SupportsKind(cat, kDbuUleDataRead));
    EXPECT_EQ(Registry().EnabledIcon(cat), "DEFAULT");
    EXPECT_EQ(Registry().DisabledIcon(cat), "DEFAULT");

    // Baseline for the handle checks below: one more while the breakpoint exists, the same number
    // again once it is deleted.
    const int ulesBefore = Ules().LiveHandles();
    std::string error;
    DkHandle bp = Registry().CreateAt(cat, "CODE:0x0100", kDbuUleCode, &error);
    ASSERT_NE(bp, nullptr) << error;
    EXPECT_EQ(Ules().LiveHandles(), ulesBefore + 1) << "the handed handle released, the breakpoint's copy kept";
    EXPECT_TRUE(Registry().IsUleBreakpoint(bp));
    EXPECT_EQ(Registry().LocationText(bp), "CODE:0x0100");
    EXPECT_EQ(Registry().UleKind(bp), kDbuUleCode);
    EXPECT_EQ(Registry().Describe(bp, false), "at CODE:0x0100");
    EXPECT_FALSE(Registry().IsEnabled(bp));
    EXPECT_TRUE(Registry().SetEnabled(bp, true));
    EXPECT_TRUE(Registry().IsEnabled(bp));
    EXPECT_FALSE(Registry().Edit(bp)) << "the base lets nobody edit";

    // The old location is released as the new one is copied, so the handle count below stays at
    // one above the baseline.
    ASSERT_TRUE(Registry().SetLocation(bp, "CODE:0x0200", &error)) << error;
    EXPECT_EQ(Registry().LocationText(bp), "CODE:0x0200");
    EXPECT_EQ(Ules().LiveHandles(), ulesBefore + 1);

    EXPECT_EQ(Registry().CreateAt(cat, "CODE:0x0100", kDbuUleDataRead), nullptr) << "a kind it does not make";
    // A zone without an address is not a location, so this fails on the text although the kind is
    // supported.
    EXPECT_EQ(Registry().CreateAt(cat, "CODE:", kDbuUleCode, &error), nullptr);
    EXPECT_FALSE(error.empty());

    // Deletion runs through the category's DeleteBreakpoint, which destroys the object. Its
    // destructor then accounts for both the single unregister call and the released location.
    ASSERT_TRUE(Registry().Delete(bp));
    EXPECT_EQ(Registry().LiveBreakpoints(), 0);
    EXPECT_EQ(Registry().UnregisterCalls(), 1);
    EXPECT_EQ(Ules().LiveHandles(), ulesBefore);
}

TEST_F(UserBreakpointBases, ABreakpointWithoutALocation) {
    TestCategory category("STD_LOG");
    DkHandle cat = Registry().Categories().at(0);
    // Creation without a location takes the category's CreateBreakpoint without arguments, which
    // makes a PlainBreakpoint.
    DkHandle bp = Registry().Create(cat);
    ASSERT_NE(bp, nullptr);
    EXPECT_FALSE(Registry().IsUleBreakpoint(bp));
    EXPECT_EQ(Registry().LocationText(bp), "") << "entry 31 answers no handle";
    EXPECT_EQ(Registry().UleKind(bp), kDbuUleCode) << "entry 35 answers 1";
    const int ulesBefore = Ules().LiveHandles();
    // The call reports success although nothing changes, so true here does not mean that the
    // breakpoint has moved.
    EXPECT_TRUE(Registry().SetLocation(bp, "CODE:0x10"));
    EXPECT_EQ(Registry().LocationText(bp), "") << "entry 32 changes nothing";
    EXPECT_EQ(Ules().LiveHandles(), ulesBefore) << "and the handle handed in is not lost";
    EXPECT_EQ(Registry().Describe(bp, true), "plain breakpoint, long form");
    EXPECT_EQ(DkGetLongDescription(**DkGetAllUserBreakpoints().begin()), "plain breakpoint, long form");
}

TEST_F(UserBreakpointBases, DescriptionsStopAtTheKernelsLength) {
    TestCategory category("C");
    PlainBreakpoint b;
    b.description = "0123456789abcdef";
    b.Register(&category);
    DkHandle bp = b.GetHandle();
    // The length includes the terminating zero. The 16 characters need 17; a length of 16 loses
    // the "f", 8 keeps seven characters, and 1 has room for the terminator alone.
    struct Case {
        int length;
        std::string text;
    } cases[] = {{64, "0123456789abcdef"}, {17, "0123456789abcdef"}, {16, "0123456789abcde"},
                 {8, "0123456"},           {1, ""},                  {0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(Registry().Describe(bp, false, c.length), c.text);
    }
    // Nothing at all is written for a length of 0 or below.
    const DkModuleCallbacks* cb = DkGetModuleCallbacks();
    for (int length : {0, -3}) {
        char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
        // The entry gets the address of the second byte. Code that wrote a terminator at length -
        // 1 would, for length 0, hit buffer[0], and the check over all six bytes would show it.
        cb->BreakpointGetDescription(static_cast<DkUserBreakpointBase*>(&b), buffer + 1, length, 0);
        EXPECT_EQ(std::string(buffer, 6), "xxxxxx") << "nothing before or in the buffer, length " << length;
    }
    // A short text still leaves the buffer's last byte zero.
    b.description = "abc";
    char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    cb->BreakpointGetDescription(static_cast<DkUserBreakpointBase*>(&b), buffer, 8, 0);
    // Byte 3 is the text's own terminator, bytes 4 to 6 keep their x, and byte 7 is zeroed. The
    // explicit length 8 is needed because the expected string contains zeros.
    EXPECT_EQ(std::string(buffer, 8), std::string("abc\0xxx\0", 8));
}

TEST_F(UserBreakpointBases, CategoryOverridesReachTheDebugger) {
    IconCategory category;
    DkHandle cat = Registry().CategoryNamed("ICONS");
    EXPECT_EQ(Registry().EnabledIcon(cat), "BP_ON");
    EXPECT_EQ(Registry().DisabledIcon(cat), "BP_OFF");
    DkHandle bp = Registry().Create(cat);
    EXPECT_TRUE(Registry().Edit(bp));
}

TEST_F(UserBreakpointBases, IdsIncreaseUnlessReuseIsOn) {
    TestCategory category("C");
    DkHandle cat = Registry().Categories().at(0);
    std::vector<int> ids;
    // Declarators are evaluated from left to right, so b1 receives id 1 and b2 id 2; the unnamed
    // third one receives 3.
    DkHandle b1 = Registry().Create(cat), b2 = Registry().Create(cat);
    Registry().Create(cat);
    for (DkHandle h : Registry().Breakpoints()) ids.push_back(Registry().Id(h));
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
    ASSERT_TRUE(Registry().Delete(b2));
    // Id 2 has just become free, yet the next breakpoint gets 4.
    EXPECT_EQ(Registry().Id(Registry().Create(cat)), 4) << "no reuse by default";
    Registry().SetIdReuse(true);
    ASSERT_TRUE(Registry().Delete(b1));
    // With b1 deleted as well, ids 1 and 2 are free while 3 and 4 are in use. The next three
    // creations therefore get 1, 2 and then 5, and their order matters.
    EXPECT_EQ(Registry().Id(Registry().Create(cat)), 1) << "the lowest free id";
    EXPECT_EQ(Registry().Id(Registry().Create(cat)), 2);
    EXPECT_EQ(Registry().Id(Registry().Create(cat)), 5);
    EXPECT_NE(Registry().BreakpointWithId(5), nullptr);
}

}  // namespace
