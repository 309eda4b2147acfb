// The substitute kernel's user locations, source texts and breakpoint
// registry on their own, without a module.
#include <string>

#include <gtest/gtest.h>

#include "kernel_abi/dk_abi_user.h"
#include "platform/kernel/kernel_source.h"
#include "platform/kernel/kernel_ule.h"
#include "platform/kernel/kernel_userbp.h"
#include "platform/kernel/substitute_kernel.h"

namespace {

using vkernel::KUle;
using vkernel::UleSpace;

// The kernel and its registries are process-wide instances, so every test resets them first. The
// exact counts expected below, such as two bad uses or three bad calls, hold only when counting
// starts afresh.
class UserKernel : public ::testing::Test {
protected:
    void SetUp() override { vkernel::SubstituteKernel::Instance().Reset(); }
    static UleSpace& Ules() { return UleSpace::Instance(); }
};

// A handle is made for each accepted text and released in the same pass, so the counts after the
// loop show both that none stays alive and that a refused text leaves nothing behind.
TEST_F(UserKernel, TextsAreSortedIntoTheirKinds) {
    struct Case {
        const char* text;
        int kind;  // -1: refused
        // The text expected back is the normal form, not the input: "main.c:12.0" loses its zero
        // column while "main.c:12.7" keeps its own, and "CODE:12" is read as decimal and comes
        // back as 0x000C.
        const char* shortText;
    } cases[] = {
        {"main.c:12", kDkKernelSourceUle, "main.c:12"},
        {"main.c:12.0", kDkKernelSourceUle, "main.c:12"},
        {"main.c:12.7", kDkKernelSourceUle, "main.c:12.7"},
        {"C:\\src\\main.c:5", kDkKernelSourceUle, "C:\\src\\main.c:5"},
        {"dir/sub dir/x.c:3", kDkKernelSourceUle, "dir/sub dir/x.c:3"},
        {"CODE:12", kDkKernelAbsoluteUle, "CODE:0x000C"},
        {"SFR:0x80", kDkKernelAbsoluteUle, "SFR:0x0080"},
        {"1?2:3", kDkKernelExpressionUle, "1?2:3"},
        {"(1):2", -1, nullptr},
        {"main.c:12.x", -1, nullptr},
        {"main.c:-4", -1, nullptr},
        {"SFR:0x100", -1, nullptr},
        {"code:0x10", -1, nullptr},  // zone names are case-sensitive; not a file either
        {"   ", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        DkHandle h = Ules().Parse(c.text, false, 0, true, error);
        // A refusal has two signs, an empty handle and an error text. There is nothing to release
        // then, so the loop moves on.
        if (c.kind < 0) {
            EXPECT_EQ(h, nullptr);
            EXPECT_FALSE(error.empty());
            continue;
        }
        ASSERT_NE(h, nullptr) << error;
        const KUle* u = Ules().Get(h);
        EXPECT_EQ(u->kind, c.kind);
        EXPECT_EQ(Ules().Text(*u, false), c.shortText);
        Ules().Release(h);
    }
    EXPECT_EQ(Ules().LiveHandles(), 0);
    EXPECT_EQ(Ules().BadUses(), 0);
}

TEST_F(UserKernel, HandlesAreValuesAndMisuseIsCounted) {
    std::string error;
    DkHandle a = Ules().Parse("XDATA:0x10", false, 0, false, error);
    DkHandle b = Ules().Copy(a);
    Ules().Edit(b)->size = 4;
    EXPECT_EQ(Ules().Get(a)->size, 0u) << "the copy changed alone";
    Ules().Release(a);
    EXPECT_EQ(Ules().Get(b)->size, 4u);
    Ules().Release(b);
    // From here on both handles are stale. Using one again is counted and otherwise harmless,
    // which is why the test can go on after it.
    Ules().Release(b);
    EXPECT_EQ(Ules().Copy(a), nullptr);
    EXPECT_EQ(Ules().BadUses(), 2) << "a second release and a copy of a released handle";
    Ules().Release(nullptr);
    EXPECT_EQ(Ules().BadUses(), 2) << "releasing the empty handle is fine";
}

// Lines and columns count from zero and the last column is included: columns 5 to 9 of "beta
// gamma" are "gamma". A column of -1 takes the line from its start or to its end.
TEST_F(UserKernel, SourceTextsByLinesAndColumns) {
    vkernel::SourceSpace& s = vkernel::SourceSpace::Instance();
    s.SetSourceText("t.c", "alpha\r\nbeta gamma\ndelta\n");
    auto read = [](int l0, int c0, int l1, int c1) {
        // The function is taken from the kernel's slot table, so the table entry is tested along
        // with it. The cast is right only while the type and the slot index name the same
        // function.
        auto fn = reinterpret_cast<DkUserSlots::GetSourceText>(
            vkernel::SubstituteKernel::Instance().Table()->slot[DkUserSlots::kGetSourceText]);
        char* text = fn("t.c", l0, c0, l1, c1);
        // The text is copied before FreeString gives the kernel's buffer back; the copy is what
        // outlives the call.
        std::string out = text ? text : "<none>";
        vkernel::SubstituteKernel::Instance().FreeString(text);
        return out;
    };
    EXPECT_EQ(read(1, 5, 1, 9), "gamma");
    EXPECT_EQ(read(0, -1, 1, -1), "alpha\nbeta gamma") << "carriage returns dropped";
    EXPECT_EQ(read(1, 20, 2, 1), "\nde");
    EXPECT_EQ(read(2, -1, 9, -1), "delta") << "clipped at the end of the file";
    EXPECT_EQ(read(3, -1, 3, -1), "<none>");
    EXPECT_EQ(read(2, -1, 1, -1), "<none>");
    std::string path;
    EXPECT_FALSE(s.FindSource("nowhere.c", path));
}

TEST_F(UserKernel, BreakpointsOutliveTheirCategoryWithoutIt) {
    vkernel::UserBreakpoints& r = vkernel::UserBreakpoints::Instance();
    // Only the addresses of these two matter; they stand for the owner and its object, and their
    // values are not looked at.
    int provider = 0, object = 0;
    DkHandle category = r.RegisterCategory(1, &provider);
    DkHandle bp = r.RegisterBreakpoint(category, &object, false);
    ASSERT_NE(bp, nullptr);
    EXPECT_EQ(r.ProviderOf(bp), &provider);
    r.UnregisterCategory(category);
    EXPECT_EQ(r.ProviderOf(bp), nullptr) << "no pointer to a category that is gone";
    EXPECT_TRUE(r.BreakpointObjects(&provider).empty());
    EXPECT_EQ(r.RegisterBreakpoint(category, &object, false), nullptr) << "not under a category that is gone";
    EXPECT_FALSE(r.Delete(bp)) << "nobody to ask";
    r.UnregisterBreakpoint(bp);
    r.UnregisterBreakpoint(bp);
    r.UnregisterCategory(category);
    // Delete answers false above without being counted, and so does the first UnregisterBreakpoint
    // pass uncounted, although the category had gone before it.
    EXPECT_EQ(r.BadCalls(), 3) << "the refused registration, the second unregistrations";
}

}  // namespace
