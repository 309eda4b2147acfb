// Code breakpoints over a scripted driver: the category as the kernel sees
// it, arming before and after the session is ready, the hit path with its
// log lines, descriptors (text, validation, apply with roll-back), the
// stored record with relative paths, and the macro back end.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbu_code_breakpoint.h"
#include "platform/ide/corvane_streams.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/breakpoints/fake_break_target.h"
#include "tests/driver/lock_holder.h"

namespace {

using Call = FakeTarget::Call;
using vkernel::LogLine;

// Fixture for every test here: one category made without size support, a scripted driver in
// target, and breakpoints created on demand. A test may leave breakpoints behind, because TearDown
// removes whatever is still registered.
class CodeBreakpoints : public FakeTargetTest {
protected:
    void SetUp() override {
        FakeTargetTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the category would be built on a half-prepared kernel.
        if (HasFatalFailure()) return;
        DbuEnsureBpNotifySubscriber();
        category.reset(new Dbu::CodeBpCategory(false));
    }
    void TearDown() override {
        // Breakpoints go before their category. Each one is prepared, taken out of the registry
        // and only then freed, so the registry never holds a pointer to a deleted object.
        for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints()) {
            bp->PrepareDelete();
            bp->Unregister();
            delete bp;
        }
        category.reset();
        // Destroying the category must also clear the current-category pointer, or the next test
        // would start with a dangling one.
        EXPECT_EQ(Dbu::CodeBpCategory::Current(), nullptr);
        FakeTargetTest::TearDown();
    }

    // Event 7 makes the session ready. From then on enabling a breakpoint reaches the driver;
    // before it, enabling sets only the mark.
    void StartSession() { k().PostEvent(7); }
    DkHandle Cat() const { return Registry().CategoryNamed("STD_CODE"); }
    // A breakpoint the kernel asked the category for.
    Dbu::CodeBreakpoint* Create(const std::string& location) {
        // Kind 1 is the one kind that the category accepts among 0 to 4. The check is an EXPECT
        // because an ASSERT can be used only in a function returning void, so callers may get null
        // back.
        DkHandle h = Registry().CreateAt(Cat(), location, 1);
        EXPECT_NE(h, nullptr) << location;
        // The registry hands out only a handle, so the object is found by comparing handles. The
        // cast gives null for a breakpoint of another type.
        for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints())
            if (bp->GetHandle() == h) return dynamic_cast<Dbu::CodeBreakpoint*>(bp);
        return nullptr;
    }
    // A source line of cpubound.c that has code at two or more addresses.
    int LineWithTwoAddresses(std::vector<uint64_t>& addresses) const {
        for (int line = 1; line < 40; ++line) {
            addresses = vkernel::Program().AddressesOf("cpubound.c", line);
            // Sorting comes first because std::unique drops only neighbouring duplicates. It also
            // makes addresses[0] the lowest address, which callers script refusals for. On a
            // return of 0, the vector holds the result of the last line tried, not an empty list.
            std::sort(addresses.begin(), addresses.end());
            addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
            if (addresses.size() >= 2) return line;
        }
        return 0;
    }

    std::unique_ptr<Dbu::CodeBpCategory> category;
};

TEST_F(CodeBreakpoints, TheCategoryAsTheKernelSeesIt) {
    ASSERT_NE(Cat(), nullptr);
    EXPECT_EQ(Registry().CategoryDescription(Cat()), "Code");
    for (int kind : {0, 2, 3, 4}) EXPECT_FALSE(Registry().SupportsKind(Cat(), kind)) << kind;
    EXPECT_TRUE(Registry().SupportsKind(Cat(), 1));
    EXPECT_EQ(Registry().EnabledIcon(Cat()), "IDI_DBU_CODE_BP_MARK");
    EXPECT_EQ(Registry().DisabledIcon(Cat()), "IDI_DBU_CODE_BP_MARK_DISABLED");
    // Without a breakpoint there is nothing to describe, so the category returns null instead of
    // an empty descriptor.
    EXPECT_EQ(category->CreateDescr(nullptr), nullptr);
    EXPECT_EQ(Dbu::CodeBpCategory::Current(), category.get());

    DkHandle h = Registry().CreateAt(Cat(), "CODE:0x100", 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Registry().UleKind(h), 1);
    // The location text is normalised, not echoed: 0x100 comes back padded to four digits as
    // 0x0100. Tests that compare texts must use the padded form.
    EXPECT_EQ(Registry().LocationText(h), "CODE:0x0100");
    EXPECT_FALSE(Registry().IsEnabled(h)) << "a new breakpoint is disabled";
    EXPECT_EQ(Registry().Describe(h, false), "Code @ CODE:0x0100");
    EXPECT_TRUE(Registry().Delete(h));
    EXPECT_EQ(Registry().LiveBreakpoints(), 0);
}

TEST_F(CodeBreakpoints, EnablingBeforeTheSessionIsReadyOnlyMarks) {
    DkHandle h = Registry().CreateAt(Cat(), "CODE:0x100", 1);
    EXPECT_TRUE(Registry().SetEnabled(h, true));
    EXPECT_TRUE(Registry().IsEnabled(h));
    // The mark is set but the driver has seen no call. Posting the ready event then sends exactly
    // one set for the marked breakpoint.
    EXPECT_TRUE(target.calls.empty());
    StartSession();
    EXPECT_EQ(target.calls, (std::vector<Call>{{'S', 0x100, 0}}));
    EXPECT_TRUE(DbuIsSessionStarted());

    // Once ready, Enable(true) on an enabled breakpoint disarms and arms.
    target.calls.clear();
    Dbu::CodeBreakpoint* bp = Create("CODE:0x200");
    ASSERT_TRUE(bp->SetEnabled(true));
    ASSERT_TRUE(bp->Enable(true));
    // The first set comes from SetEnabled(true). Enable(true) on the armed breakpoint then adds
    // the clear and the second set, so the location is never armed twice over.
    EXPECT_EQ(target.calls, (std::vector<Call>{{'S', 0x200, 0}, {'C', 0x200, 0}, {'S', 0x200, 0}}));
    EXPECT_TRUE(bp->Enable(false));
    // Disabling twice succeeds both times, so callers need not ask for the state first.
    EXPECT_TRUE(bp->Enable(false)) << "disabled already";
    EXPECT_FALSE(bp->IsEnabled());
}

TEST_F(CodeBreakpoints, AReapplyThatFailsIsReportedOnce) {
    Dbu::CodeBreakpoint* a = Create("CODE:0x100");
    Dbu::CodeBreakpoint* b = Create("CODE:0x200");
    a->SetEnabled(true);
    b->SetEnabled(true);
    // Each list holds driver return codes, used up one per call at that address. When the list is
    // empty, calls succeed again.
    target.refuseSet[0x100] = {-1};
    target.refuseSet[0x200] = {-1};
    StartSession();
    EXPECT_FALSE(a->IsEnabled());
    EXPECT_FALSE(b->IsEnabled());
    const auto boxes = W32TakeMessageBoxes();
    // Two breakpoints fail in the same reapply, yet the user sees one box and one event 9 is
    // posted. A box for each breakpoint would give a size of 2 here.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "One or more breakpoints could not be set and have been disabled.");
    const auto events = k().PostedEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), 9), 1);
}

TEST_F(CodeBreakpoints, ArmingFailuresPerLocation) {
    if (!haveProgram) GTEST_SKIP() << "the SDCC examples are not built";
    std::vector<uint64_t> addresses;
    const int line = LineWithTwoAddresses(addresses);
    ASSERT_NE(line, 0);
    StartSession();
    // Drops the lines logged so far, so that each comparison below sees only what its own case
    // wrote.
    TakeLog();
    // One refused address does not fail the breakpoint: it stays enabled on the others and the
    // refusal is logged. Code -1 reads as a driver error and code 10 as a busy target.
    struct Case {
        std::vector<int16_t> refusals;  // of the first address
        bool enabled;
        std::vector<LogLine> lines;
    } cases[] = {
        {{-1}, true, {{1, "Failed to set breakpoint: Driver error."}}},
        {{10}, true, {{1, "Failed to set breakpoint: Target busy."}}},
        {{}, true, {}},
    };
    for (const Case& c : cases) {
        Dbu::CodeBreakpoint* bp = Create("cpubound.c:" + std::to_string(line));
        target.refuseSet[addresses[0]] = c.refusals;
        EXPECT_EQ(bp->SetEnabled(true), c.enabled);
        // Every refusal costs one low-level breakpoint. With two addresses and one refusal, one
        // remains; with no refusals, both do.
        EXPECT_EQ(bp->LowLevelBreakpoints().size(), addresses.size() - c.refusals.size());
        EXPECT_EQ(TakeLog(), c.lines);
        // Removed before the next case, so that the next breakpoint does not share addresses that
        // this one has already armed.
        EXPECT_TRUE(Registry().Delete(bp->GetHandle()));
    }
    // Now every address refuses once. With no location left to hold it, the breakpoint must report
    // failure and drop its enabled mark.
    for (uint64_t a : addresses) target.refuseSet[a] = {-1};
    Dbu::CodeBreakpoint* none = Create("cpubound.c:" + std::to_string(line));
    EXPECT_FALSE(none->SetEnabled(true)) << "no location could be armed";
    EXPECT_FALSE(none->IsEnabled());
}

// The location is a variable whose value is the address to stop at, so arming has to read target
// memory first. If the read fails, the driver must not be called at all.
TEST_F(CodeBreakpoints, AnExpressionLocationThatCannotBeEvaluatedArmsNothing) {
    if (!haveProgram) GTEST_SKIP() << "the SDCC examples are not built";
    StartSession();
    Dbu::CodeBreakpoint* bp = Create("checksum");  // the address it holds: the target cannot be read
    EXPECT_FALSE(bp->SetEnabled(true));
    EXPECT_TRUE(target.calls.empty());
    const vkernel::KSymbol* checksum = nullptr;
    for (const vkernel::KSymbol* s : vkernel::Program().Symbols())
        if (s->name == "checksum" && s->hasLocation) checksum = s;
    ASSERT_NE(checksum, nullptr);
    // Read low byte first, these four bytes give 0x34, which is the address expected in the set
    // call. The same breakpoint succeeds on the second try, so the earlier failure left nothing
    // behind that blocks it.
    k().Target().SetMemory(checksum->zone, checksum->address, {0x34, 0, 0, 0});
    EXPECT_TRUE(bp->SetEnabled(true));
    EXPECT_EQ(target.calls, (std::vector<Call>{{'S', 0x34, 0}}));
}

TEST_F(CodeBreakpoints, TheHitPath) {
    // Task 2 is the running one, so a breakpoint bound to task 1 must let the program go on.
    vkernel::TaskSpace::Instance().SetTasks({{1, "Idle"}, {2, "Main"}}, 2);
    StartSession();
    Dbu::CodeBreakpoint* bp = Create("CODE:0x100");
    ASSERT_TRUE(bp->SetEnabled(true));
    TakeLog();
    // A stop that goes on leaves no log line, no beep and no entry in the hit list. A condition
    // that fails to evaluate counts as a stop, so that a mistake such as 1 / 0 is noticed instead
    // of silently disabling the breakpoint.
    struct Case {
        const char* what;
        bool taskSpecific;
        std::string condition;
        bool stops;
        std::vector<LogLine> lines;
        int beeps;
    } cases[] = {
        {"plain", false, "", true, {{1, "Breakpoint hit: Code @ CODE:0x0100"}}, 0},
        {"another task runs", true, "", false, {}, 0},
        {"condition says go on", false, "0", false, {}, 0},
        {"condition fails", false, "1 / 0", true, {{3, "Breakpoint condition error: Code @ CODE:0x0100 when \"1 / 0\" is true"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same breakpoint serves all cases, so the task and the condition are set anew each
        // time. Without ClearTask, the binding from the second case would hide the results of the
        // later ones.
        if (c.taskSpecific)
            bp->SetTask(1);
        else
            bp->ClearTask();
        DbuBpConditionValue condition;
        condition.SetExpression(c.condition, kDbuConditionTrue);
        bp->SetCondition(condition);
        // Both the hit list and the verdict outlive a stop, so they are cleared before each
        // simulated one. Otherwise a case that goes on could still show the stop of the case
        // before it.
        DbuClearBreakpointHitList();
        DbuLowLevelResetHitState();
        TduBreakRequest hit;
        hit.location = DkLocation(3, 0x100);
        DbuLowLevelProcessStop(hit);
        EXPECT_EQ(DbuLowLevelGetStopVerdict(), c.stops ? kDbuHitStop : kDbuHitGoOn);
        EXPECT_EQ(TakeLog(), c.lines);
        EXPECT_EQ(W32TakeBeepCount(), c.beeps);
        std::list<int> hits;
        DbuCopyBreakpointHitList(hits);
        // The list names breakpoints by id, and holds exactly this one when the verdict is to
        // stop.
        EXPECT_EQ(hits, c.stops ? std::list<int>{bp->GetId()} : std::list<int>{});
    }
    k().PostEvent(1);
    // Seeded with a value that no hit produced: an empty result shows that the copy replaces the
    // caller's list and does not append to it.
    std::list<int> hits{7};
    DbuCopyBreakpointHitList(hits);
    EXPECT_TRUE(hits.empty()) << "the target runs again";
}

TEST_F(CodeBreakpoints, TextsOfDescriptors) {
    vkernel::TaskSpace::Instance().SetTasks({{1, "Idle"}}, 1);
    // A local, so it is destroyed before TearDown runs and checks that no category is current.
    Dbu::CodeBpCategory sized(true);  // becomes the current category for this test
    Dbu::CodeBreakpointDescr d;
    d.SetLocationText("CODE:0x100");
    EXPECT_EQ(d.GetText(), "Code @ CODE:0x0100") << "only the name and the location";
    // Size 1 adds nothing to the text, while size 4 below adds "[size 4]". The remaining parts
    // follow in fixed order: task, condition with its skips, then action.
    d.SetSize(1);
    EXPECT_EQ(d.GetText(), "Code @ CODE:0x0100");
    d.SetSize(4);
    d.SetTask(1);
    DbuBpConditionValue condition;
    condition.SetExpression("1", kDbuConditionChanged);
    condition.SetSkipCount(2);
    d.SetCondition(condition);
    d.SetAction(DbuBpActionValue("2"));
    const std::string full =
        "Code @ CODE:0x0100 [size 4] when \"Idle\" is active when \"1\" changes, skip 2 times (2 left) execute \"2\"";
    EXPECT_EQ(d.GetText(), full);

    // Made from the breakpoint it describes, with the usage of its hardware.
    ASSERT_TRUE(d.Apply());
    auto bps = DkGetUserBreakpoints(&sized);
    ASSERT_EQ(bps.size(), 1u);
    auto* bp = dynamic_cast<Dbu::CodeBreakpoint*>(bps[0]);
    std::string text;
    bp->Describe(text);
    EXPECT_EQ(text, full);
    EXPECT_TRUE(bp->IsEnabled()) << "marked; the session is not ready";
    StartSession();
    // A size of 4 is still one low-level breakpoint, though the driver arms four units for it.
    // Code that counts records must not take them for hardware usage.
    EXPECT_EQ(bp->LowLevelBreakpoints().size(), 1u);
    EXPECT_EQ(target.armed.size(), 4u) << "sizes allowed: four units";
    bp->GetDescription(text, 1);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    // The 5 covers the line break and the four spaces of indent that start the usage lines after
    // the plain description.
    EXPECT_EQ(text.substr(0, full.size() + 5), full + "\n    ");
    EXPECT_EQ(Registry().Describe(bp->GetHandle(), false), full);

    // The caller owns the descriptor that CreateDescr returns. It starts out unmodified, so
    // applying it untouched would change nothing.
    std::unique_ptr<BfUserBreakpointDescr> copy(sized.CreateDescr(bp));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetText(), full);
    EXPECT_FALSE(copy->IsModified());
    EXPECT_TRUE(copy->GetEnable());
    EXPECT_EQ(copy->GetUle().GetText(), "CODE:0x0100");
    EXPECT_EQ(d.GetUle().GetHandle(), nullptr) << "a new descriptor has no breakpoint";
    // The breakpoint goes through its own category while that category still exists; at the end of
    // this scope it would be too late.
    EXPECT_TRUE(sized.DeleteBreakpoint(bp));
}

TEST_F(CodeBreakpoints, ValidationOfDescriptors) {
    if (!haveProgram) GTEST_SKIP() << "the SDCC examples are not built";
    std::vector<uint64_t> addresses;
    const std::string withCode = "cpubound.c:" + std::to_string(LineWithTwoAddresses(addresses));
    // The last two columns differ only for a line without code: it parses, so it passes before the
    // session is ready, and fails once its addresses are needed. Text that does not parse or
    // compile fails both times.
    struct Case {
        std::string location, condition, action;
        bool beforeSession, afterSession;
    } cases[] = {
        {"CODE:0x100", "", "", true, true},
        {withCode, "checksum == 2", "checksum = 0", true, true},
        {"cpubound.c:1", "", "", true, false},  // a line without code
        {"((", "", "", false, false},
        {"CODE:0x100", "no_such == 1", "", false, false},
        {"CODE:0x100", "", "checksum = ", false, false},
    };
    // The order matters: a session once started stays started for the rest of the test, so the
    // unready pass has to come first.
    for (bool started : {false, true}) {
        if (started) StartSession();
        for (const Case& c : cases) {
            Dbu::CodeBreakpointDescr d;
            d.SetLocationText(c.location);
            DbuBpConditionValue condition;
            condition.SetExpression(c.condition, kDbuConditionTrue);
            d.SetCondition(condition);
            d.SetAction(DbuBpActionValue(c.action));
            EXPECT_EQ(d.Validate(), started ? c.afterSession : c.beforeSession) << c.location << " " << started;
        }
    }
}

TEST_F(CodeBreakpoints, ApplyCreatesChangesAndDeletes) {
    StartSession();
    // A descriptor without a breakpoint creates one when applied. The session is ready, so the new
    // breakpoint is also armed at once.
    Dbu::CodeBreakpointDescr fresh;
    fresh.SetLocationText("CODE:0x100");
    ASSERT_TRUE(fresh.Apply());
    ASSERT_EQ(Registry().LiveBreakpoints(), 1);
    auto* bp = dynamic_cast<Dbu::CodeBreakpoint*>(DkGetAllUserBreakpoints().at(0));
    ASSERT_NE(bp, nullptr);
    EXPECT_TRUE(bp->IsEnabled());

    // A change that cannot be armed takes back every setting, the action
    // included, and leaves the breakpoint disabled.
    target.calls.clear();
    {
        Dbu::CodeBreakpointDescr change(bp);
        // All four settings change together, so that a roll-back that forgot any of them would
        // show in the checks after the block.
        change.SetLocationText("CODE:0x300");
        DbuBpConditionValue condition;
        condition.SetExpression("1", kDbuConditionTrue);
        change.SetCondition(condition);
        change.SetTask(3);
        change.SetAction(DbuBpActionValue("depth = 1"));
        // The setters alone do not count as a change. Apply acts on the new settings only when the
        // descriptor is marked as modified.
        change.SetModified(true);
        // Refuses the new address once. By then the old one at 0x100 has been cleared, which is
        // why nothing is armed after the failure.
        target.refuseSet[0x300] = {-1};
        EXPECT_FALSE(change.Apply());
    }
    EXPECT_EQ(bp->Location().GetText(), "CODE:0x0100");
    EXPECT_EQ(bp->GetCondition().GetText(), "");
    EXPECT_FALSE(bp->IsTaskSpecific());
    EXPECT_EQ(bp->GetAction().GetText(), "");
    EXPECT_FALSE(bp->IsEnabled()) << "the settings go back; the breakpoint is not armed again";
    EXPECT_TRUE(target.armed.empty());
    // Armed again by hand, since the failed change left it disabled and the next steps start from
    // an enabled breakpoint.
    ASSERT_TRUE(bp->SetEnabled(true));

    // An unmodified descriptor changes nothing; a modified one re-arms.
    Dbu::CodeBreakpointDescr same(bp);
    same.SetLocationText("CODE:0x300");
    EXPECT_TRUE(same.Apply());
    EXPECT_EQ(bp->Location().GetText(), "CODE:0x0100");
    // The location set above was kept in the descriptor, so marking it now is enough to move the
    // breakpoint to 0x300. The refusal scripted for that address was used up by the failed change.
    same.SetModified(true);
    EXPECT_TRUE(same.Apply());
    EXPECT_EQ(bp->Location().GetText(), "CODE:0x0300");
    EXPECT_EQ(target.armed, (std::set<std::pair<int, uint64_t>>{{0, 0x300}}));

    // Deletion waits for the disarm.
    Dbu::CodeBreakpointDescr gone(bp);
    gone.RequestDelete();
    // One refusal makes the first Apply fail and keeps the breakpoint alive. The descriptor keeps
    // its delete request, so simply applying it again finishes the job.
    target.refuseClear[0x300] = {-1};
    EXPECT_FALSE(gone.Apply());
    EXPECT_EQ(Registry().LiveBreakpoints(), 1);
    EXPECT_TRUE(gone.Apply());
    EXPECT_EQ(Registry().LiveBreakpoints(), 0);
    EXPECT_TRUE(target.armed.empty());
}

// A user may delete a breakpoint while the program runs when another one
// keeps its hardware breakpoint; the last one of its address must wait.
TEST_F(CodeBreakpoints, DuringARunADeletionThatDisarmsNothingGoesThrough) {
    StartSession();
    Dbu::CodeBreakpoint* a = Create("CODE:0x100");
    Dbu::CodeBreakpoint* b = Create("CODE:0x100");
    ASSERT_TRUE(a->SetEnabled(true));
    ASSERT_TRUE(b->SetEnabled(true));
    target.calls.clear();
    TakeLog();
    {
        // Holds the lock to stand for a running program. The block ends before the last deletion,
        // because releasing the lock is what lets that one reach the driver.
        LockHolder run(0x7, 0x7);
        ASSERT_EQ(run.Status(), 0);
        // The other breakpoint still needs 0x100, so this deletion clears nothing in the driver
        // and succeeds despite the lock.
        EXPECT_TRUE(Registry().Delete(a->GetHandle()));
        EXPECT_EQ(Registry().LiveBreakpoints(), 1);
        // This is the last user of 0x100, so it needs a real clear. It is turned down as busy
        // before the driver is called, and the breakpoint stays enabled.
        EXPECT_FALSE(Registry().Delete(b->GetHandle()));
        EXPECT_TRUE(b->IsEnabled());
        EXPECT_TRUE(target.calls.empty());
        EXPECT_EQ(TakeLog(), (std::vector<LogLine>{{1, "Failed to clear breakpoint: Target busy."}}));
    }
    EXPECT_TRUE(Registry().Delete(b->GetHandle()));
    EXPECT_EQ(target.calls, (std::vector<Call>{{'C', 0x100, 0}}));
}

// A breakpoint that dies while its disarm is refused must not leave its
// record behind: the next stop there would call a freed owner.
TEST_F(CodeBreakpoints, ABreakpointDiscardedWhileArmedLeavesNoRecord) {
    StartSession();
    Dbu::CodeBreakpoint* bp = Create("CODE:0x100");
    ASSERT_TRUE(bp->SetEnabled(true));
    // Two refusals, because the disarm is tried twice: once by the registry's delete and once more
    // while the object is being discarded. Each attempt logs its own line.
    target.refuseClear[0x100] = {-1, -1};
    TakeLog();
    EXPECT_FALSE(Registry().Delete(bp->GetHandle())) << "the category refuses";
    EXPECT_TRUE(bp->IsEnabled());
    bp->Unregister();
    delete bp;  // discarded as the category registry does at the end
    // The record must go even though the driver still refuses to clear, because the record's owner
    // no longer exists.
    EXPECT_EQ(DbuLowLevelRecordCount(), 0u);
    EXPECT_EQ(TakeLog(), (std::vector<LogLine>{{1, "Failed to clear breakpoint: Driver error."},
                                               {1, "Failed to clear breakpoint: Driver error."}}));
    DbuLowLevelResetHitState();
    TduBreakRequest hit;
    hit.location = DkLocation(3, 0x100);
    DbuLowLevelProcessStop(hit);
    // The stop at the old address finds no owner, so no verdict is given: neither stop nor go on.
    EXPECT_EQ(DbuLowLevelGetStopVerdict(), 0);
}

// --- stored records

std::string FirstString(const IfPerOStream& out) {
    // The location is the first value in a stored record, so reading one string is enough to see
    // the path as it was saved.
    IfPerIStream in(out.Data());
    std::string text;
    in >> text;
    return text;
}

TEST_F(CodeBreakpoints, SavedPathsAreRelativeToTheShorterFolder) {
    if (!haveProgram) GTEST_SKIP() << "the SDCC examples are not built";
    std::vector<uint64_t> addresses;
    const std::string line = std::to_string(LineWithTwoAddresses(addresses));
    // An empty loaded field means that the path comes back exactly as given in file. It is filled
    // only where the expanded path keeps its ".." steps, as in /w/p/../../elsewhere/cpubound.c.
    struct Case {
        std::string project, toolkit, file, saved, loaded = "";
    } cases[] = {
        {"/home/u/proj", "/opt/tk", "/home/u/proj/src/cpubound.c", "$PROJ_DIR$/src/cpubound.c"},
        {"/home/u/proj", "/opt/tk", "/opt/tk/lib/cpubound.c", "$TOOLKIT_DIR$/lib/cpubound.c"},
        {"/w/a/b", "/w", "/w/a/b/cpubound.c", "$PROJ_DIR$/cpubound.c"},
        {"/w/x/y/z/proj", "/w", "/w/lib/cpubound.c", "$TOOLKIT_DIR$/lib/cpubound.c"},
        {"/w/p", "/w/p", "/w/p/cpubound.c", "$PROJ_DIR$/cpubound.c"},  // a tie
        {"/w/p", "/t", "/elsewhere/cpubound.c", "$PROJ_DIR$/../../elsewhere/cpubound.c",
         "/w/p/../../elsewhere/cpubound.c"},
        // Dollar signs that name no variable are part of the name.
        {"/w/p", "/t", "/w/p/$odd$/cpubound.c", "$PROJ_DIR$/$odd$/cpubound.c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // From /w/x/y/z/proj, the file /w/lib/cpubound.c would need four steps up, while from /w
        // it is just lib/cpubound.c, so the toolkit variable is used. When both folders are the
        // same, the project variable wins.
        IfSetArgVar("$PROJ_DIR$", c.project);
        IfSetArgVar("$TOOLKIT_DIR$", c.toolkit);
        Dbu::CodeBreakpoint* bp = Create(c.file + ":" + line);
        IfPerOStream out;
        EXPECT_TRUE(category->SaveBreakpoint(out, bp));
        EXPECT_EQ(FirstString(out), c.saved + ":" + line);
        // Deleted before loading, so that the single live breakpoint afterwards can only be the
        // one made from the record.
        EXPECT_TRUE(Registry().Delete(bp->GetHandle()));

        IfPerIStream in(out.Data());
        ASSERT_TRUE(category->LoadBreakpoint(in));
        ASSERT_EQ(Registry().LiveBreakpoints(), 1);
        DkHandle loaded = Registry().Breakpoints().at(0);
        EXPECT_EQ(Registry().LocationText(loaded), (c.loaded.empty() ? c.file : c.loaded) + ":" + line)
            << "expanded again";
        EXPECT_TRUE(Registry().Delete(loaded));
    }
}

TEST_F(CodeBreakpoints, RecordsRoundTripAndLoadBeforeTheSessionMarksOnly) {
    vkernel::TaskSpace::Instance().SetTasks({{5, "Worker"}}, 5);
    Dbu::CodeBreakpoint* bp = Create("CODE:0x120");
    DbuBpConditionValue condition;
    condition.SetExpression("1", kDbuConditionChanged);
    condition.SetSkipCount(3);
    bp->SetCondition(condition);
    bp->SetAction(DbuBpActionValue("2"));
    bp->SetTask(5);
    bp->SetEnabled(true);
    IfPerOStream out;
    ASSERT_TRUE(category->SaveBreakpoint(out, bp));
    // Taken while the breakpoint still exists. The loaded copy must give the same text, which
    // covers location, task, condition, skips and action in one comparison.
    std::string original;
    bp->Describe(original);
    ASSERT_TRUE(Registry().Delete(bp->GetHandle()));

    IfPerIStream in(out.Data());
    ASSERT_TRUE(category->LoadBreakpoint(in));
    // Loading must consume exactly what saving wrote; a byte too many or too few would shift
    // whatever is read next from the same stream.
    EXPECT_TRUE(in.AtEnd());
    auto* loaded = dynamic_cast<Dbu::CodeBreakpoint*>(DkGetAllUserBreakpoints().at(0));
    ASSERT_NE(loaded, nullptr);
    std::string text;
    loaded->Describe(text);
    EXPECT_EQ(text, original);
    EXPECT_TRUE(loaded->IsEnabled());
    EXPECT_TRUE(target.calls.empty()) << "the session is not ready: nothing armed";
    EXPECT_EQ(loaded->GetCondition().GetRemaining(), 3u);

    IfPerOStream failing;
    // A stream that has already failed makes the save report false, so the caller learns that the
    // record was not written.
    failing.SetFailed();
    EXPECT_FALSE(category->SaveBreakpoint(failing, loaded));
}

// A record that cannot be read whole is skipped with a warning instead of
// being reported as loaded.
TEST_F(CodeBreakpoints, ADamagedRecordIsSkippedWithAWarning) {
    Dbu::CodeBreakpoint* bp = Create("CODE:0x120");
    IfPerOStream whole;
    ASSERT_TRUE(category->SaveBreakpoint(whole, bp));
    ASSERT_TRUE(Registry().Delete(bp->GetHandle()));
    const std::string& data = whole.Data();
    IfPerOStream wrongTypes;
    // The location is valid, but the values after it have other types than the record holds. A
    // good start must not be enough to create a breakpoint.
    wrongTypes << std::string("CODE:0x120") << 1 << true << 0ul;
    struct Case {
        const char* what;
        std::string record;
    } cases[] = {
        {"empty", ""},
        {"cut in the header", data.substr(0, 5)},
        {"cut in the condition", data.substr(0, data.size() - 8)},
        {"last byte missing", data.substr(0, data.size() - 1)},
        {"other types", wrongTypes.Data()},
    };
    TakeLog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IfPerIStream in(c.record);
        EXPECT_FALSE(category->LoadBreakpoint(in));
        // No half-built breakpoint may stay registered, whichever point the reading broke off at.
        // Each bad record gives exactly one warning.
        EXPECT_EQ(Registry().LiveBreakpoints(), 0);
        EXPECT_EQ(TakeLog(), (std::vector<LogLine>{{2, "Skipped a damaged breakpoint record of type STD_CODE."}}));
    }
}

TEST_F(CodeBreakpoints, TheMacroBackEnd) {
    struct Case {
        const char* what;
        std::string location, condition, action;
        bool refuse;
        bool made;
    } cases[] = {
        {"unconditional", "CODE:0x100", "", "", false, true},
        {"with a condition", "CODE:0x100", "1", "2", false, true},
        {"location does not parse", "((", "", "", false, false},
        {"condition does not compile", "CODE:0x100", "no_such", "", false, false},
        {"action does not compile", "CODE:0x100", "", "2 +", false, false},
        {"cannot be armed", "CODE:0x100", "", "", true, false},
    };
    StartSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list of posted events keeps growing over the cases, so only those after this
        // position belong to the current one.
        const auto eventsBefore = k().PostedEvents().size();
        // Assigned in every case, with an empty list when nothing is to be refused, so that no
        // refusal carries over.
        target.refuseSet[0x100] = c.refuse ? std::vector<int16_t>{-1} : std::vector<int16_t>{};
        // The result is the id of the new breakpoint, or 0 on failure. The 2 is the skip count,
        // and false selects the "changes" mode, even with an empty condition. A failure must leave
        // no breakpoint and post no event 9.
        const int id = category->CreateFromMacro(c.location, 2, c.condition, false, c.action);
        EXPECT_EQ(id != 0, c.made);
        EXPECT_EQ(Registry().LiveBreakpoints(), c.made ? 1 : 0);
        const auto events = k().PostedEvents();
        EXPECT_EQ(std::count(events.begin() + static_cast<long>(eventsBefore), events.end(), 9), c.made ? 1 : 0);
        if (!c.made) continue;
        DkHandle h = Registry().BreakpointWithId(id);
        ASSERT_NE(h, nullptr);
        auto* bp = dynamic_cast<Dbu::CodeBreakpoint*>(DkGetAllUserBreakpoints().at(0));
        EXPECT_EQ(bp->GetCondition().GetMode(), kDbuConditionChanged);
        EXPECT_EQ(bp->GetCondition().GetRemaining(), 2u);
        EXPECT_EQ(bp->GetAction().GetText(), c.action);
        EXPECT_TRUE(Registry().Delete(h));
    }
    // Deleting the breakpoints and the failed creations must both release their low-level records.
    EXPECT_EQ(DbuLowLevelRecordCount(), 0u);
}

}  // namespace
