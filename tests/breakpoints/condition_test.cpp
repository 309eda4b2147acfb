// Conditions and actions over a variable of the calls example whose bytes
// the kernel serves from a script: the two modes, skip counts, the reset at
// kernel event 2, errors, stream records and descriptions.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbu_bp_condition.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_kernel.h"
#include "kernel_client/dk_zones.h"
#include "platform/ide/corvane_streams.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/substitute_kernel.h"
#include "tests/common/process_reset.h"

namespace {

const std::string kExamples = EXAMPLES_DIR;

// Fixture that loads the calls program and looks up its variable depth, whose bytes the tests
// write directly. Conditions then read those bytes through the kernel as they would on a real
// target.
class Conditions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ResetKernelProcess(ProcessReset().WithZones()));
        // A skip in SetUp keeps the test body from running, but TearDown still runs, so TearDown
        // must not rely on depth_.
        if (!vkernel::LoadProgram(kExamples + "/calls.ihx").ok()) GTEST_SKIP() << "the SDCC examples are not built";
        for (const vkernel::KSymbol* s : vkernel::Program().Symbols())
            if (s->name == "depth" && s->hasLocation) depth_ = s;
        ASSERT_NE(depth_, nullptr);
        SetDepth(0);
    }
    void TearDown() override { EXPECT_TRUE(k().MissingSlotCalls().empty()); }
    static vkernel::SubstituteKernel& k() { return vkernel::SubstituteKernel::Instance(); }

    void SetDepth(uint8_t value) { k().Target().SetMemory(depth_->zone, depth_->address, {value}); }

    // Evaluates at successive hits, the variable taking each value in turn.
    std::vector<int> Hits(DbuBpStdCondition& c, const std::vector<uint8_t>& values) {
        // The condition keeps its remaining skips and last value between calls, so the order of
        // the values matters and a second call continues where the first one ended.
        std::vector<int> out;
        for (uint8_t v : values) {
            SetDepth(v);
            out.push_back(c.Evaluate());
        }
        return out;
    }

    const vkernel::KSymbol* depth_ = nullptr;
};

constexpr int S = kDbuConditionStop, E = kDbuConditionError, G = kDbuConditionGoOn;

DbuBpConditionValue Value(const std::string& text, int mode, uint32_t skip) {
    DbuBpConditionValue v;
    v.SetExpression(text, mode);
    // Setting the skip count also fills the remaining count, so a value made here starts with all
    // its skips left.
    v.SetSkipCount(skip);
    return v;
}

TEST_F(Conditions, ModesAndSkipCountsAtSuccessiveHits) {
    // With "depth > 1" and one skip, the depths 0, 2, 0, 3 give go on three times and then stop:
    // the 2 uses up the skip, and the zeros do not count. With "changes" and one skip, 1 is
    // recorded, 2 uses the skip and 3 stops. An expression that does not compile answers with an
    // error at each hit, whatever its skips.
    struct Case {
        const char* what;
        DbuBpConditionValue value;
        std::vector<uint8_t> depths;
        std::vector<int> answers;
    } cases[] = {
        {"no expression, skip 2", Value("", 0, 2), {0, 0, 0, 0}, {G, G, S, S}},
        {"true mode", Value("depth == 2", kDbuConditionTrue, 0), {1, 2, 3, 2}, {G, S, G, S}},
        {"skips count only hits where it holds", Value("depth > 1", kDbuConditionTrue, 1), {0, 2, 0, 3, 4},
         {G, G, G, S, S}},
        {"changed: the first hit records", Value("depth", kDbuConditionChanged, 0), {1, 1, 2, 2, 3},
         {G, G, S, G, S}},
        {"changed with a skip", Value("depth", kDbuConditionChanged, 1), {1, 2, 3, 3, 4}, {G, G, S, G, S}},
        {"does not compile", Value("no_such_variable + 1", kDbuConditionTrue, 2), {0, 0, 0}, {E, E, E}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh condition for every case, so that no skips or recorded values carry over.
        DbuBpStdCondition condition;
        condition.Assign(c.value);
        EXPECT_EQ(Hits(condition, c.depths), c.answers);
    }
}

TEST_F(Conditions, AnErrorLeavesTheRemainingCount) {
    DbuBpStdCondition condition;
    // The divisor is 0 for any depth, so the expression compiles but fails when evaluated. Such a
    // hit must not use up one of the two skips.
    condition.Assign(Value("depth / (depth - depth)", kDbuConditionTrue, 2));
    EXPECT_EQ(condition.Evaluate(), E);
    EXPECT_EQ(condition.GetRemaining(), 2u);
}

TEST_F(Conditions, EventTwoRestoresTheSkipsAndForgetsTheValue) {
    DbuBpStdCondition skips;
    skips.Assign(Value("", 0, 2));
    EXPECT_EQ(Hits(skips, {0, 0, 0}), (std::vector<int>{G, G, S}));
    DbuBpStdCondition changes;
    changes.Assign(Value("depth", kDbuConditionChanged, 0));
    EXPECT_EQ(Hits(changes, {5}), (std::vector<int>{G}));

    // Both conditions have state to lose here: the skips are used up and the value 5 is recorded.
    DkDispatchEvent(1);  // other events change nothing
    EXPECT_EQ(skips.GetRemaining(), 0u);
    DkDispatchEvent(2);
    EXPECT_EQ(skips.GetRemaining(), 2u);
    EXPECT_EQ(Hits(skips, {0, 0, 0}), (std::vector<int>{G, G, S}));
    // The first 6 differs from the 5 recorded earlier, so it would stop if the reset had kept that
    // value. It is recorded instead, and the 7 is the first change.
    EXPECT_EQ(Hits(changes, {6, 6, 7}), (std::vector<int>{G, G, S})) << "the first hit after the reset records";
}

TEST_F(Conditions, StreamRecords) {
    DbuBpStdCondition written;
    DbuBpConditionValue v = Value("depth", kDbuConditionChanged, 3);
    // Made different from the skip count, so that reading back 3 shows a restored count and not
    // the stored state of 1.
    v.SetRemaining(1);
    written.Assign(v);
    IfPerOStream out;
    written.Write(out);

    DbuBpStdCondition read;
    IfPerIStream in(out.Data());
    read.Read(in);
    EXPECT_TRUE(in.good() && in.AtEnd());
    EXPECT_EQ(read.GetSkipCount(), 3u);
    EXPECT_EQ(read.GetRemaining(), 3u) << "a read restores the skips";
    EXPECT_EQ(read.GetMode(), kDbuConditionChanged);
    EXPECT_EQ(read.GetText(), "depth");
    // The change from 1 to 2 does count, but it uses the first of the three skips, so both hits go
    // on.
    EXPECT_EQ(Hits(read, {1, 2}), (std::vector<int>{G, G})) << "compiled, and the first hit records";

    IfPerOStream odd;
    // A record holds the skip count, the text and the mode, in this order. The mode 5 is neither
    // of the named modes.
    odd << 0u << std::string("") << 5;
    IfPerIStream oddIn(odd.Data());
    // Reads into the condition used above, so the empty text also shows that a read replaces the
    // old expression.
    read.Read(oddIn);
    EXPECT_EQ(read.GetMode(), kDbuConditionChanged) << "any non-zero mode is changed";
    EXPECT_EQ(read.GetText(), "");

    DbuBpAction action;
    action.Assign(DbuBpActionValue("depth = 9"));
    IfPerOStream actionOut;
    action.Write(actionOut);
    DbuBpAction actionRead;
    IfPerIStream actionIn(actionOut.Data());
    actionRead.Read(actionIn);
    EXPECT_EQ(actionRead.GetText(), "depth = 9");
}

TEST_F(Conditions, ActionsRunForTheirEffect) {
    DbuBpAction none;
    // An action without text has nothing to do and counts as success, so a breakpoint without an
    // action reports no failure.
    EXPECT_TRUE(none.Run());
    DbuBpAction write;
    write.Assign(DbuBpActionValue("depth = 42"));
    EXPECT_TRUE(write.Run());
    // Starts at 0, so the 42 can only have come from target memory that the action wrote.
    uint8_t now = 0;
    ASSERT_EQ(k().Target().ReadTarget(depth_->zone, depth_->address, 1, &now), 0);
    EXPECT_EQ(now, 42);
    DbuBpAction broken;
    broken.Assign(DbuBpActionValue("no_such_variable = 1"));
    EXPECT_FALSE(broken.Run());
}

TEST_F(Conditions, ValuesValidateAndDescribeThemselves) {
    DbuBpConditionValue skip3;
    skip3.SetSkipCount(3);
    EXPECT_EQ(skip3.GetRemaining(), 3u);
    // Has to follow SetSkipCount, which would set the remaining count back to 3.
    skip3.SetRemaining(1);
    // A description leaves out what is not set: skips alone need no "when" part, and a value with
    // neither is empty. An invalid expression is still described, so the user can see what is
    // wrong.
    struct Case {
        DbuBpConditionValue value;
        bool valid;
        std::string description;
    } cases[] = {
        {DbuBpConditionValue(), true, ""},
        {skip3, true, "skip 3 times (1 left)"},
        {Value("x_missing", kDbuConditionTrue, 0), false, "when \"x_missing\" is true"},
        {Value("depth", kDbuConditionChanged, 2), true, "when \"depth\" changes, skip 2 times (2 left)"},
        {Value("depth > 1", kDbuConditionTrue, 0), true, "when \"depth > 1\" is true"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.IsValid(), c.valid) << c.description;
        EXPECT_EQ(c.value.GetDescription(), c.description);
    }

    DbuBpStdCondition live;
    live.Assign(Value("depth", kDbuConditionChanged, 4));
    // A plain value can be taken from a live condition, carrying its text, mode and skip count.
    const DbuBpConditionValue copy(live);
    EXPECT_EQ(copy.GetText(), "depth");
    EXPECT_EQ(copy.GetMode(), kDbuConditionChanged);
    EXPECT_EQ(copy.GetSkipCount(), 4u);

    EXPECT_EQ(DbuBpActionValue().GetDescription(), "execute (nothing)");
    EXPECT_EQ(DbuBpActionValue("depth = 1").GetDescription(), "execute \"depth = 1\"");
    EXPECT_TRUE(DbuBpActionValue().IsValid());
    EXPECT_TRUE(DbuBpActionValue("depth = 1").IsValid());
    // An empty action is valid, but an unfinished assignment is not.
    EXPECT_FALSE(DbuBpActionValue("depth = ").IsValid());
}

}  // namespace
