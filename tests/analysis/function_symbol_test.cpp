// What a trace provider takes for the function of a location: the function
// of the code block there, else the first fitting symbol of the scopes
// walked outward, passing over flagged symbols and the assembler labels the
// provider hides; and the trace remapper's reads through the execution
// context.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/dbu_trace_data_provider.h"
#include "kernel_abi/dk_abi_data.h"
#include "kernel_client/dk_context.h"
#include "kernel_client/dk_symbol.h"
#include "platform/kernel/data_slots.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/substitute_kernel.h"
#include "platform/kernel/target_model.h"
#include "tests/common/process_reset.h"

namespace {

// A provider without entries that hides the labels it is told to.
class HidingProvider : public DbuTraceDataProvider {
public:
    int32_t GetEntryCount() override { return 0; }
    bool GetEntry(uint32_t, DkLocation*, std::vector<std::string>*, bool*) override { return false; }
    void GetWindowOptions(DbuTraceWindowOptions*) override {}
    int32_t Clear() override { return 0; }
    bool IsFunctionNameHidden(const std::string& name) override {
        asked.push_back(name);
        return hidden.count(name) != 0;
    }
    std::set<std::string> hidden;
    std::vector<std::string> asked;
};

// The scopes the kernel reports: each address's enclosing scope, and the
// symbols listed at each scope, in list order.
struct ScopeScript {
    std::map<uint64_t, uint64_t> outer;  // from -> scope
    std::map<uint64_t, std::vector<const vkernel::KSymbol*>> symbols;
    struct Call {
        uint64_t from;
        int flag1, flag2;  // as the kernel receives them
    };
    std::vector<Call> calls;
};
ScopeScript& Script() {
    static ScopeScript script;
    return script;
}

int ScriptedScope(const DkLocationRecord* location, uint8_t flag1, uint8_t flag2, DkLocationRecord* out) {
    Script().calls.push_back({location->address, flag1, flag2});
    auto it = Script().outer.find(location->address);
    if (it == Script().outer.end()) return 0;
    *out = DkLocationRecord{location->zone, 0, it->second};
    return 1;
}

int ScriptedSymbolsAt(const DkLocationRecord* location, DkHandle** array) {
    auto it = Script().symbols.find(location->address);
    return vkernel::AnswerSymbols(it == Script().symbols.end() ? std::vector<const vkernel::KSymbol*>() : it->second,
                                  array);
}

class FunctionSymbol : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ResetKernelProcess(ProcessReset().WithZones()));
        Script() = ScopeScript();
        k().SetSlot(DkDataSlots::kScopeLocation, vkernel::As(&ScriptedScope));
        k().SetSlot(DkDataSlots::kSymbolsAt, vkernel::As(&ScriptedSymbolsAt));
    }
    void TearDown() override {
        EXPECT_EQ(vkernel::OutstandingSymbolArrays(), 0) << "every symbol list handed back";
        EXPECT_TRUE(k().MissingSlotCalls().empty());
    }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }

    static const vkernel::KSymbol* Add(int kind, const std::string& name, bool flagged = false) {
        vkernel::KSymbol s;
        s.kind = kind;
        s.name = s.qualified = name;
        s.generated = flagged;
        return vkernel::Program().AddSymbol(s);
    }
    // A function with code at [start, end].
    static const vkernel::KSymbol* FunctionWithCode(const std::string& name, uint64_t start, uint64_t end) {
        vkernel::KSymbol s;
        s.kind = kDkFunctionSymbol;
        s.name = s.qualified = name;
        s.hasLocation = true;
        s.zone = 3;
        s.address = start;
        s.hasEnd = true;
        s.end = end;
        return vkernel::Program().AddSymbol(s);
    }
    static std::string NameOf(const DkSymbol& symbol) {
        return symbol.GetHandle() ? symbol.GetQualifiedName() : std::string("(none)");
    }

    HidingProvider provider;
};

// The scopes outward from 0x1010: 0x1000, then 0x800, then none.
TEST_F(FunctionSymbol, TheScopeWalkTakesTheFirstFittingSymbolOutward) {
    const auto* flaggedFunction = Add(kDkFunctionSymbol, "flagged_fn", true);
    const auto* flaggedLabel = Add(kDkAsmLabelSymbol, "flagged_lbl", true);
    const auto* hiddenLabel = Add(kDkAsmLabelSymbol, "hidden_lbl");
    const auto* label = Add(kDkAsmLabelSymbol, "lbl");
    const auto* function = Add(kDkFunctionSymbol, "fn");
    const auto* outerFunction = Add(kDkFunctionSymbol, "outer");
    const auto* variable = Add(kDkCVariableSymbol, "var");
    provider.hidden = {"hidden_lbl"};
    Script().outer = {{0x1010, 0x1000}, {0x1000, 0x800}};
    struct Case {
        const char* name;
        std::vector<const vkernel::KSymbol*> inner, outer;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"flagged symbols are passed over", {flaggedFunction, flaggedLabel, function}, {}, "fn"},
        {"a hidden label is passed over", {hiddenLabel, label}, {outerFunction}, "lbl"},
        {"list order decides between a label and a function", {label, function}, {}, "lbl"},
        {"nothing fitting inside: the next scope out", {variable, flaggedFunction}, {outerFunction}, "outer"},
        {"a hidden label alone: outward to nothing", {hiddenLabel}, {}, "(none)"},
        {"no symbols anywhere", {}, {}, "(none)"},
    };
    for (const Case& c : cases) {
        Script().symbols = {{0x1000, c.inner}, {0x800, c.outer}};
        Script().calls.clear();
        provider.asked.clear();
        EXPECT_EQ(NameOf(provider.GetFunctionSymbolAt(DkLocation(3, 0x1010))), c.answer) << c.name;
        // Only labels are asked whether they are hidden, and only unflagged ones.
        for (const std::string& asked : provider.asked)
            EXPECT_TRUE(asked == "lbl" || asked == "hidden_lbl") << c.name << ": " << asked;
    }

    // The walk starts at the location's own scope and goes on from each
    // scope found, to the end when nothing answers.
    Script().symbols.clear();
    Script().calls.clear();
    provider.GetFunctionSymbolAt(DkLocation(3, 0x1010));
    ASSERT_EQ(Script().calls.size(), 3u);
    EXPECT_EQ(Script().calls[0].from, 0x1010u);
    EXPECT_EQ(Script().calls[1].from, 0x1000u);
    EXPECT_EQ(Script().calls[2].from, 0x800u);
    // The first step asks (true, false), the steps outward (true, true);
    // the kernel receives each flag inverted.
    EXPECT_EQ(Script().calls[0].flag1, 0);
    EXPECT_EQ(Script().calls[0].flag2, 1);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(Script().calls[i].flag1, 0) << i;
        EXPECT_EQ(Script().calls[i].flag2, 0) << i;
    }
}

// A location in a function's code answers that function without a walk,
// even when its scope lists a label first.
TEST_F(FunctionSymbol, TheFunctionOfTheCodeBlockAnswersWithoutWalkingScopes) {
    FunctionWithCode("twice", 0x90, 0xA8);
    Script().outer = {{0x9F, 0x90}};
    Script().symbols = {{0x90, {Add(kDkAsmLabelSymbol, "lbl")}}};
    EXPECT_EQ(NameOf(provider.GetFunctionSymbolAt(DkLocation(3, 0x9F))), "twice");
    EXPECT_TRUE(Script().calls.empty()) << "no scope was asked for";
    // Outside any function's code the scopes decide.
    Script().outer = {{0x20, 0x10}};
    Script().symbols = {{0x10, {Add(kDkAsmLabelSymbol, "start")}}};
    EXPECT_EQ(NameOf(provider.GetFunctionSymbolAt(DkLocation(3, 0x20))), "start");
    EXPECT_FALSE(Script().calls.empty());
}

// --- the remapper

class TraceRemapperMemory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ResetKernelProcess(ProcessReset().WithZones())); }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }
};

// Reads go to the execution context's memory with the words the remapper
// was given and the constant 8 third; the kernel's status comes back.
TEST_F(TraceRemapperMemory, ReadsGoThroughTheExecutionContext) {
    DbuSimpleTraceRemapper remapper;
    const DkHandle execution = DkExecutionContext().GetHandle();
    ASSERT_NE(execution, nullptr);
    const size_t before = k().Target().MemoryCalls().size();
    EXPECT_EQ(remapper.ReadMemory(DkLocation(1, 0x40), 11, 22, 33), 0);
    k().Target().SetMemoryStatus(3);
    EXPECT_EQ(remapper.ReadMemory(DkLocation(0, 0x12), 4, 5, 6), 3);
    const auto& calls = k().Target().MemoryCalls();
    ASSERT_EQ(calls.size(), before + 2);
    const vkernel::MemoryCall& first = calls[before];
    EXPECT_EQ(first.rank, 0) << "a read";
    EXPECT_EQ(first.context, execution);
    EXPECT_EQ(first.location.zone, 1);
    EXPECT_EQ(first.location.address, 0x40u);
    EXPECT_EQ(std::vector<uint32_t>(first.w, first.w + 4), (std::vector<uint32_t>{11, 22, 8, 33}));
    EXPECT_EQ(std::vector<uint32_t>(calls[before + 1].w, calls[before + 1].w + 4),
              (std::vector<uint32_t>{4, 5, 8, 6}));
    EXPECT_EQ(remapper.WriteMemory(DkLocation(1, 0x40), 1, 2, 3), -1);
    EXPECT_EQ(k().Target().MemoryCalls().size(), before + 2) << "a write reaches nothing";
}

// A remapped context reads through the remapper, so the kernel's read of
// the remapped context lands in the execution context.
TEST_F(TraceRemapperMemory, AContextOnTheRemapperReadsThroughIt) {
    DbuSimpleTraceRemapper remapper;
    ASSERT_EQ(remapper.SetLocation(DkLocation(3, 0x123)), 0);
    DkContext remapped = DkContext::NewContext(&remapper);
    ASSERT_FALSE(remapped.IsEmpty());
    DkLocation at;
    EXPECT_EQ(remapped.GetLocation(at), 0);
    EXPECT_EQ(at.GetAddress(), 0x123u);
    const size_t before = k().Target().MemoryCalls().size();
    EXPECT_EQ(remapped.ReadMemory(DkLocation(1, 0x10), 7, 8, 99, 9), 0);
    const auto& calls = k().Target().MemoryCalls();
    ASSERT_EQ(calls.size(), before + 2) << "the remapped context's read, then the remapper's";
    EXPECT_EQ(calls[before].context, remapped.GetHandle());
    EXPECT_EQ(calls[before + 1].context, DkExecutionContext().GetHandle());
    EXPECT_EQ(std::vector<uint32_t>(calls[before + 1].w, calls[before + 1].w + 4),
              (std::vector<uint32_t>{7, 8, 8, 9}));
    EXPECT_EQ(remapped.MemoryOperation(1, DkLocation(1, 0x10), 7, 8, 99, 9), -1) << "remapped contexts are read-only";
}

// Without an execution context the remapper reads nothing.
TEST_F(TraceRemapperMemory, WithoutAnExecutionContextAReadFails) {
    k().SetSlot(DkKernelFunctions_1::kGetExecutionContext,
                reinterpret_cast<DkKernelFunctions_1::Slot>(+[]() -> DkHandle { return nullptr; }));
    DbuSimpleTraceRemapper remapper;
    const size_t before = k().Target().MemoryCalls().size();
    EXPECT_EQ(remapper.ReadMemory(DkLocation(1, 0x40), 1, 2, 3), -1);
    EXPECT_FALSE(remapper.IsValid());
    EXPECT_EQ(k().Target().MemoryCalls().size(), before);
}

}  // namespace
