// Context boxes, remapped contexts through the callback table, and the
// location description and classification queries.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_client/dk_callbacks.h"
#include "kernel_client/dk_context.h"
#include "kernel_client/dk_describe.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_remapper.h"
#include "kernel_client/dk_zones.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/process_reset.h"

namespace {

using vkernel::TargetModel;

// Drives the client's context boxes, location descriptions and location classification against a
// substitute kernel whose target model records what reaches it. A test usually sets up the model,
// calls the client, then reads back the recorded handles, words and releases. Those records pile
// up within a test, so the order of the calls and the scopes in which boxes die decide the
// expected counts. The process is reset before each test, and teardown checks the release
// bookkeeping once the test's own boxes are gone.
class Contexts : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ResetKernelProcess(ProcessReset().WithZones())); }
    void TearDown() override {
        // Runs after the test body, so a test whose own expectations hold still fails if it
        // reached a slot the substitute does not supply.
        EXPECT_TRUE(k().MissingSlotCalls().empty());
        EXPECT_EQ(model().BadReleases(), 0) << "a lent context was released, or one was released twice";
    }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
    static TargetModel& model() { return k().Target(); }
    // Adds 1 for each entry equal to h: 0 means the handle is still held, 1 a single release, 2 a
    // double one.
    static int Releases(DkHandle h) {
        int n = 0;
        for (DkHandle r : model().Releases()) n += r == h;
        return n;
    }
};

TEST_F(Contexts, LentContextsAreNeverReleased) {
    {
        // A default-constructed box stands for the current context, which is why it is compared
        // with CurrentHandle below. The inner block makes all six boxes die before the release
        // list is examined.
        DkContext current;
        DkContext copy(current);
        DkContext third = copy;
        DkContext base = DkBaseContext();
        DkContext exec = DkExecutionContext();
        // Copying a lent box yields another lent box; if the copy counted as an owner, its
        // destructor would add a release.
        DkContext exec2(exec);
        EXPECT_EQ(current.GetHandle(), TargetModel::CurrentHandle());
        EXPECT_EQ(third.Handle(), TargetModel::CurrentHandle());
        EXPECT_EQ(base.GetHandle(), TargetModel::BaseHandle());
        EXPECT_EQ(exec2.GetHandle(), TargetModel::ExecutionHandle());
    }
    EXPECT_TRUE(model().Releases().empty());
}

TEST_F(Contexts, OwnedContextsAreReleasedOnceByTheirLastCopy) {
    // Each frame is zone, unused word, address. The first answers for the parent of the execution
    // context, the second for the grandparent.
    model().SetFrames({{3, 0, 0x100}, {3, 0, 0x200}});
    // The raw handle outlives the boxes on purpose: it is only compared with the release list, not
    // used to reach the context.
    DkHandle handle = nullptr;
    {
        DkContext parent = DkExecutionContext().GetParent();
        handle = parent.GetHandle();
        ASSERT_NE(handle, nullptr);
        {
            // Both copies share the parent's box and die at the closing brace, which must lower
            // the share count without releasing the handle.
            DkContext a(parent);
            DkContext b = a;
        }
        EXPECT_EQ(Releases(handle), 0) << "copies gone, the original lives";
        DkLocation where;
        EXPECT_EQ(parent.GetLocation(where), 0);
        EXPECT_EQ(where.GetAddress(), 0x100u);
        // The grandparent has a handle of its own, so it adds its own entry to the release list
        // when the outer block ends.
        DkContext grand = parent.GetParent();
        EXPECT_EQ(grand.GetLocation(where), 0);
        EXPECT_EQ(where.GetAddress(), 0x200u);
        EXPECT_TRUE(grand.GetParent().IsEmpty()) << "no caller beyond the last frame";
    }
    EXPECT_EQ(Releases(handle), 1);
    // One release for the parent and one for the grandparent. The temporary execution context is
    // lent and the context past the last frame is empty, so neither adds an entry.
    EXPECT_EQ(model().Releases().size(), 2u);
    EXPECT_EQ(model().LiveOwnedContexts(), 0);

    {
        // A context fetched by id is owned too. The earlier releases are still in the list, so a
        // count of 1 also needs this handle to differ from the parent's.
        DkContext byId = DkContextById(7);
        handle = byId.GetHandle();
    }
    EXPECT_EQ(Releases(handle), 1);
}

TEST_F(Contexts, Assignment) {
    model().SetFrames({{3, 0, 0x100}});
    DkContext a = DkContextById(1);
    const DkHandle ha = a.GetHandle();
    // Assigning through a reference makes source and target the same object. Here a is the sole
    // holder, so an assignment that dropped the old box before taking the new one would release
    // ha.
    DkContext& alias = a;
    a = alias;
    EXPECT_EQ(a.GetHandle(), ha);
    EXPECT_EQ(Releases(ha), 0) << "self-assignment changes nothing";

    // Now ha has two holders, a and keep. Moving a over to b's box leaves keep as the last one.
    DkContext keep = a;
    DkContext b = DkContextById(2);
    a = b;
    EXPECT_EQ(a.GetHandle(), b.GetHandle());
    EXPECT_EQ(Releases(ha), 0) << "another copy of the old box still lives";
    // Replacing an owned box by a lent one must still let the old box go; ha loses its last holder
    // here.
    keep = DkCurrentContext();
    EXPECT_EQ(Releases(ha), 1) << "its last copy let go";

    const DkHandle hb = b.GetHandle();
    // hb is held by a and b at this point, so the first replacement leaves it alive and the second
    // releases it.
    a = DkBaseContext();
    EXPECT_EQ(Releases(hb), 0);
    b = DkBaseContext();
    EXPECT_EQ(Releases(hb), 1);
    // All three variables are still in scope but hold lent contexts, so nothing owned may be left
    // before the destructors run.
    EXPECT_EQ(model().LiveOwnedContexts(), 0);
}

// Counts in a global because the slot takes a plain function pointer, and a lambda that captures
// has no such conversion.
int g_memoryHandleCalls = 0;

TEST_F(Contexts, AnEmptyContextAnswersMinusOneWithoutAskingTheKernel) {
    DkContext empty = DkExecutionContext().GetParent();  // no frames: no caller
    ASSERT_TRUE(empty.IsEmpty());
    g_memoryHandleCalls = 0;
    // The unary plus turns the lambda into a function pointer, which can then be cast to the slot
    // type. With the counter in place, even a request for the memory handle would show, not just a
    // finished memory operation.
    k().SetSlot(DkKernelFunctions_1::kGetContextMemory,
                reinterpret_cast<DkKernelFunctions_1::Slot>(+[](DkHandle) -> DkHandle {
                    ++g_memoryHandleCalls;
                    return nullptr;
                }));
    // The 7 is a marker: GetLocation on the empty context must fail and leave it in place.
    DkLocation where(3, 7);
    EXPECT_EQ(empty.ReadMemory(where, 1, 2, 3, 4), -1);
    EXPECT_EQ(empty.MemoryOperation(5, where, 1, 2, 3, 4), -1);
    EXPECT_EQ(g_memoryHandleCalls, 0);
    EXPECT_EQ(empty.GetLocation(where), -1);
    EXPECT_EQ(where.GetAddress(), 7u);
    EXPECT_EQ(empty.SetLocation(where), -1);
    EXPECT_EQ(DkSetViewContext(empty), -1);
    EXPECT_EQ(DkHandBackContext(empty), -1);
    // Complements the counter: no memory operation may have arrived at the model by another route
    // either.
    EXPECT_TRUE(model().MemoryCalls().empty());
}

TEST_F(Contexts, TheLocationOfAContextIsItsPc) {
    // Zone 9 and address 9 match nothing the model is given, so a value written by the failing
    // read would be noticed.
    DkLocation where(9, 9);
    EXPECT_EQ(DkExecutionContext().GetLocation(where), -1) << "no PC without a driver";
    EXPECT_EQ(where.GetZoneId(), 9) << "a failed read leaves the location alone";
    model().SetPc({3, 0, 0x1234});
    EXPECT_EQ(DkCurrentContext().GetLocation(where), 0);
    EXPECT_EQ(where.GetZoneId(), 3);
    EXPECT_EQ(where.GetAddress(), 0x1234u);
    // Sets the location through one lent context and reads it through another: 0x50 written via
    // the execution context must come back via the base context.
    EXPECT_EQ(DkExecutionContext().SetLocation(DkLocation(3, 0x50)), 0);
    EXPECT_EQ(DkBaseContext().GetLocation(where), 0);
    EXPECT_EQ(where.GetAddress(), 0x50u);
}

TEST_F(Contexts, MemoryOperationsPassTheirWordsAndBothHandles) {
    DkContext exec = DkExecutionContext();
    // Ranks 0 to 7 are accepted. Address and fourth word vary with the rank, so rank 5 must arrive
    // with 0x45 and 45, and swapped or stale arguments show up.
    for (int rank = 0; rank < 8; ++rank)
        EXPECT_EQ(exec.MemoryOperation(rank, DkLocation(1, 0x40 + rank), 10, 20, 30, 40 + rank), 0);
    // Rank 8 is the first one past the range. It is refused with -1 and leaves no record, which
    // the total of 11 calls below relies on.
    EXPECT_EQ(exec.MemoryOperation(8, DkLocation(1, 0), 0, 0, 0, 0), -1);
    EXPECT_EQ(exec.ReadMemory(DkLocation(0, 0x10), 1, 2, 3, 4), 0);
    EXPECT_EQ(DkLocation(0, 0x11).ReadMemory(5, 6, 7, 8), 0);
    // Of 0x10003 only the low 16 bits count as status, giving 3; the bit above them must not reach
    // the caller. The status is set last so that the earlier calls still answer 0.
    model().SetMemoryStatus(0x10003);
    EXPECT_EQ(DkLocation(0, 0x12).MemoryOperation(2, 0, 0, 0, 0), 3) << "the kernel's low 16 bits";

    const auto& calls = model().MemoryCalls();
    // Eight ranked operations, two reads and the final operation make 11. This is an ASSERT
    // because the indexing below needs the entries to exist.
    ASSERT_EQ(calls.size(), 11u);
    for (int rank = 0; rank < 8; ++rank) {
        EXPECT_EQ(calls[rank].rank, rank);
        EXPECT_EQ(calls[rank].location.address, 0x40u + rank);
        EXPECT_EQ(calls[rank].w[3], 40u + rank);
        EXPECT_EQ(calls[rank].context, TargetModel::ExecutionHandle());
        // The operation carries the context and also the memory handle belonging to it, and both
        // must come from the same context.
        EXPECT_EQ(calls[rank].memory, model().MemoryOf(TargetModel::ExecutionHandle()));
    }
    // Entry 8 is the first plain ReadMemory, which travels as a memory operation of rank 0.
    EXPECT_EQ(calls[8].rank, 0);
    EXPECT_EQ(calls[8].location.zone, 0);
    EXPECT_EQ(calls[9].context, TargetModel::CurrentHandle()) << "a location reads in the current context";
    EXPECT_EQ(calls[9].w[0], 5u);
    EXPECT_EQ(calls[10].rank, 2);
}

TEST_F(Contexts, ViewContextAndHandBack) {
    EXPECT_EQ(DkSetViewContext(DkBaseContext()), 0);
    EXPECT_EQ(model().ViewContext(), TargetModel::BaseHandle());
    DkReleaseExecutionContext();
    // Handing back is recorded apart from releasing: the execution handle appears here while the
    // release list stays empty, since that context is lent.
    EXPECT_EQ(model().HandedBack(), std::vector<DkHandle>{TargetModel::ExecutionHandle()});
    EXPECT_TRUE(model().Releases().empty());
}

// A remapper that shows a trace record's state.
class Remapper : public DkLocationRemapper {
public:
    struct Call {
        std::string what;
        DkLocation location;
        uint32_t a, b, c;
    };
    std::vector<Call> calls;
    // The location GetLocation reports; SetLocation overwrites it, so a test can read the effect
    // here directly.
    DkLocation pc{3, 0x777};
    // Returned by all four memory and location methods, so one assignment makes each of them
    // report a failure.
    int16_t status = 0;
    bool valid = true;

    int16_t ReadMemory(const DkLocation& l, uint32_t a, uint32_t b, uint32_t c) override {
        calls.push_back({"read", l, a, b, c});
        return status;
    }
    int16_t WriteMemory(const DkLocation& l, uint32_t a, uint32_t b, uint32_t c) override {
        calls.push_back({"write", l, a, b, c});
        return status;
    }
    // Fills the output even when the status is not 0. A caller whose location stays unchanged on
    // failure therefore owes that to the layers in between, not to this class.
    int16_t GetLocation(DkLocation& out) override {
        out = pc;
        return status;
    }
    int16_t SetLocation(const DkLocation& l) override {
        calls.push_back({"set", l, 0, 0, 0});
        pc = l;
        return status;
    }
    bool IsValid() override { return valid; }
};

TEST_F(Contexts, ARemappedContextIsServedByItsRemapper) {
    // Declared outside the block so that it outlives the context box, which is served through this
    // pointer.
    Remapper remapper;
    DkHandle handle = nullptr;
    {
        DkContext trace = DkContext::NewContext(&remapper);
        handle = trace.GetHandle();
        ASSERT_NE(handle, nullptr);
        DkLocation where;
        EXPECT_EQ(trace.GetLocation(where), 0);
        EXPECT_EQ(where.GetAddress(), 0x777u);
        EXPECT_EQ(trace.SetLocation(DkLocation(3, 0x888)), 0);
        EXPECT_EQ(remapper.pc.GetAddress(), 0x888u);
        // The third word is the kernel's own; the remapper gets the others.
        EXPECT_EQ(trace.ReadMemory(DkLocation(1, 0x20), 11, 22, 8, 44), 0);
        // A read arrives at ReadMemory and a rank 1 operation at WriteMemory. Of the words 1, 2,
        // 8, 4 the remapper sees 1, 2 and 4.
        EXPECT_EQ(trace.MemoryOperation(1, DkLocation(1, 0x21), 1, 2, 8, 4), 0);
        EXPECT_EQ(DkSetViewContext(trace), 0);
        EXPECT_EQ(model().ViewContext(), handle);
        // By now the remapper's location is 0x888 and it writes that out together with status 4,
        // yet the caller must keep the 0x777 read earlier.
        remapper.status = 4;
        EXPECT_EQ(trace.GetLocation(where), 4);
        EXPECT_EQ(where.GetAddress(), 0x777u) << "unchanged on failure";
    }
    EXPECT_EQ(Releases(handle), 1);
    // One set, one read and one write, in that order; GetLocation leaves no record in the list.
    ASSERT_EQ(remapper.calls.size(), 3u);
    EXPECT_EQ(remapper.calls[1].what, "read");
    EXPECT_EQ(remapper.calls[1].location.GetAddress(), 0x20u);
    EXPECT_EQ(remapper.calls[1].a, 11u);
    EXPECT_EQ(remapper.calls[1].b, 22u);
    EXPECT_EQ(remapper.calls[1].c, 44u);
    EXPECT_EQ(remapper.calls[2].what, "write");
    EXPECT_EQ(remapper.calls[2].c, 4u);
}

TEST_F(Contexts, RemapperCallbackEntries) {
    const DkModuleCallbacks* t = DkGetModuleCallbacks();
    Remapper remapper;
    // The address needs more than 32 bits, so a truncation on its way into the record would be
    // visible.
    remapper.pc = DkLocation(5, 0x123456789ull);
    remapper.status = 7;
    DkLocationRecord record{1, 0xAABBCCDD, 2};
    // The table is called directly here, with no kernel between. At this level the record is
    // filled despite status 7, unlike GetLocation on a context, which leaves its argument alone on
    // failure.
    EXPECT_EQ(t->RemapperGetLocation(&remapper, &record), 7) << "the status whatever it is";
    EXPECT_EQ(record.zone, 5);
    EXPECT_EQ(record.address, 0x123456789ull);
    EXPECT_EQ(record.unused, 0xAABBCCDDu) << "the four bytes after the zone are the kernel's";

    // The middle word 0x5555 is a marker that must not leak into the zone or the address the
    // remapper receives.
    const DkLocationRecord in{1, 0x5555, 0x99};
    EXPECT_EQ(t->RemapperReadMemory(&remapper, &in, 1, 2, 3), 7);
    EXPECT_EQ(t->RemapperWriteMemory(&remapper, &in, 4, 5, 6), 7);
    EXPECT_EQ(t->RemapperSetLocation(&remapper, &in), 7);
    ASSERT_EQ(remapper.calls.size(), 3u);
    // The set, read and write entries must convert the record alike, so one loop checks all three
    // calls.
    for (const auto& c : remapper.calls) {
        EXPECT_EQ(c.location.GetZoneId(), 1);
        EXPECT_EQ(c.location.GetAddress(), 0x99u);
    }
    EXPECT_EQ(remapper.calls[0].c, 3u);
    EXPECT_EQ(remapper.calls[1].a, 4u);
    EXPECT_EQ(t->RemapperIsValid(&remapper), 1);
    remapper.valid = false;
    EXPECT_EQ(t->RemapperIsValid(&remapper), 0);
}

TEST_F(Contexts, DescriptionBufferFollowsTheMaximumLength) {
    // The buffer holds 100 bytes for each unit of maximum length: 3 gives 300 and 40 gives 4000.
    // Zero is the exception and gives 1024.
    const std::pair<uint16_t, int> cases[] = {{3, 300}, {0, 1024}, {1, 100}, {40, 4000}};
    for (auto [maxLength, size] : cases) {
        DkLocationDescribeOptions o;
        // Each option gets a different value so that fields swapped on the way to the kernel's
        // record would be caught.
        o.a = 0x1111;
        o.b = 0x2222;
        o.c = 0x33;
        o.maxLength = maxLength;
        std::string text;
        DkLocation base;
        EXPECT_EQ(DkDescribeLocation(DkLocation(3, 0x42), DkExecutionContext(), o, text, base), 0);
        // The list of calls grows with each round, so the newest entry is the one that belongs to
        // this case.
        const vkernel::DescribeCall& call = model().DescribeCalls().back();
        EXPECT_EQ(call.size, size) << "max length " << maxLength;
        EXPECT_EQ(call.options.a, 0x1111);
        EXPECT_EQ(call.options.b, 0x2222);
        EXPECT_EQ(call.options.c, 0x33);
        EXPECT_EQ(call.options.maxLength, maxLength);
        EXPECT_EQ(call.context, TargetModel::ExecutionHandle());
        EXPECT_EQ(text, "CODE:0x0042");
        EXPECT_EQ(base.GetAddress(), 0x42u);
    }
}

TEST_F(Contexts, DescriptionIsTakenWhateverTheStatus) {
    model().SetDescription(-5, std::string(500, 'd'), DkLocationRecord{0, 0, 0x10});
    DkLocationDescribeOptions o;
    // A maximum of 3 gives a 300-byte buffer. The 500-character description is cut to 299
    // characters, the last byte being the terminator.
    o.maxLength = 3;
    std::string text;
    DkLocation base(9, 9);
    // The negative status is handed to the caller, but text and base are filled in all the same,
    // so a caller cannot take changed outputs as a sign of success.
    EXPECT_EQ(DkDescribeLocation(DkLocation(3, 0x42), DkContext(), o, text, base), -5);
    EXPECT_EQ(text, std::string(299, 'd')) << "cut to the buffer";
    EXPECT_EQ(base.GetZoneId(), 0);
    EXPECT_EQ(base.GetAddress(), 0x10u);
}

// A kernel that writes a number of text bytes and no terminator.
int g_describedBytes = 0;
int DescribeWithoutTerminator(const DkLocationRecord* r, DkHandle, const DkDescribeOptionsRecord*, char* buffer,
                              int size, DkLocationRecord* base) {
    // A negative count fills the buffer to its last byte, leaving no room for a terminator.
    std::memset(buffer, 'd', g_describedBytes < 0 ? size : g_describedBytes);
    *base = *r;
    return 0;
}

TEST_F(Contexts, ADescriptionWithoutItsTerminatorStillEnds) {
    k().SetSlot(DkKernelFunctions_1::kDescribeLocation,
                reinterpret_cast<DkKernelFunctions_1::Slot>(&DescribeWithoutTerminator));
    struct Case {
        int written;  // -1: the whole buffer
        size_t length;
    } cases[] = {{3, 3}, {-1, 200}};
    // A maximum of 2 gives 200 bytes. With 3 written, the text ends after 3, so the bytes behind
    // them must already be zero; with all 200 written, the client must stop at the size by itself
    // and return all 200.
    for (const Case& c : cases) {
        g_describedBytes = c.written;
        DkLocationDescribeOptions o;
        o.maxLength = 2;
        std::string text;
        DkLocation base;
        EXPECT_EQ(DkDescribeLocation(DkLocation(3, 0x42), DkContext(), o, text, base), 0);
        EXPECT_EQ(text, std::string(c.length, 'd')) << c.written;
    }
}

// Slots 196 and 197 as a kernel would answer them.
int g_describedId = 0;
int DescribeById(const DkLocationRecord* r, int id, const DkDescribeOptionsRecord*, char* buffer, int size,
                 DkLocationRecord* base) {
    g_describedId = id;
    // Writes the id into the text and moves the base on by one, so the test can tell this answer
    // from an echo of its own input.
    std::snprintf(buffer, size, "item %d", id);
    *base = {r->zone, 0, r->address + 1};
    return 0;
}

int ResolveRelative(const char* text, const DkLocationRecord* r, DkHandle context, DkLocationRecord* out) {
    // Refuses with 5 and leaves the output record alone unless both text and context match, so a
    // successful call also proves that the context handle was passed on.
    if (std::string(text) != "+4" || context != TargetModel::ExecutionHandle()) return 5;
    *out = {r->zone, 0, r->address + 4};
    return 0;
}

TEST_F(Contexts, DescriptionByIdAndTextsRelativeToALocation) {
    using K = DkKernelFunctions_1;
    k().SetSlot(K::kDescribeLocationById, reinterpret_cast<K::Slot>(&DescribeById));
    k().SetSlot(K::kResolveLocationText, reinterpret_cast<K::Slot>(&ResolveRelative));
    DkLocationDescribeOptions o;
    std::string text;
    DkLocation base;
    EXPECT_EQ(DkDescribeLocation(DkLocation(3, 0x42), 17, o, text, base), 0);
    EXPECT_EQ(g_describedId, 17);
    EXPECT_EQ(text, "item 17");
    EXPECT_EQ(base.GetAddress(), 0x43u);

    DkLocation out(9, 9);
    EXPECT_EQ(DkResolveLocationText("+4", DkLocation(3, 0x10), DkExecutionContext(), out), 0);
    EXPECT_EQ(out.GetZoneId(), 3);
    EXPECT_EQ(out.GetAddress(), 0x14u);
    // Starts from marker values: since the kernel function writes nothing on refusal, a 9 here
    // shows that the client did not copy its own record over the caller's location.
    DkLocation untouched(9, 9);
    EXPECT_EQ(DkResolveLocationText("junk", DkLocation(3, 0x10), DkExecutionContext(), untouched), 5);
    EXPECT_EQ(untouched.GetZoneId(), 9) << "written only on success";
    EXPECT_EQ(untouched.GetAddress(), 9u);
}

TEST_F(Contexts, ClassificationByKernelKind) {
    const DkLocationRecord A{1, 0, 0xA}, B{2, 0, 0xB};
    const DkLocation sentinel(9, 0x99);
    struct Case {
        // Kinds 0 to 5 keep their number, 6 and 7 trade places, and numbers outside the range,
        // such as 8 and -1, become 7. The two flags tell which locations the client fills in.
        int kernelKind, kind;
        bool first, second;
    } cases[] = {
        {0, 0, true, false}, {1, 1, false, true},  {2, 2, true, true},   {3, 3, true, true},   {4, 4, true, true},
        {5, 5, true, false}, {6, 7, false, false}, {7, 6, false, false}, {8, 7, false, false}, {-1, 7, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kernelKind);
        // The model supplies both A and B for each kind, so a location still holding the
        // sentinel's 0x99 was withheld by the client.
        model().SetClassification(0, c.kernelKind, A, B);
        DkLocationClass out;
        out.kind = -1;
        out.first = sentinel;
        out.second = sentinel;
        // An unknown kind is not a failure: -1 still answers status 0 and is reported as kind 7.
        EXPECT_EQ(DkClassifyLocation(DkLocation(3, 1), out, DkExecutionContext()), 0);
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_EQ(out.first.GetAddress(), c.first ? 0xAu : 0x99u);
        EXPECT_EQ(out.second.GetAddress(), c.second ? 0xBu : 0x99u);
    }
    // The status is cut to its low 16 bits, so 0x20003 is reported as 3. Being nonzero, it must
    // keep the valid kind 2 from reaching the caller.
    model().SetClassification(0x20003, 2, A, B);
    DkLocationClass out;
    out.kind = -1;
    EXPECT_EQ(DkClassifyLocation(DkLocation(3, 1), out, DkExecutionContext()), 3);
    EXPECT_EQ(out.kind, -1) << "left alone on failure";
}

}  // namespace
