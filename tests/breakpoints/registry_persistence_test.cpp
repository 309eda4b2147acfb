// The category registry, the breakpoint store and the editor's positions
// over a scripted driver: categories by kind, records of unknown categories
// and broken records, macro-made breakpoints at save time, and source
// breakpoints moved by the editor.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbu_bp_persistence.h"
#include "breakpoints/dbu_bp_registry.h"
#include "breakpoints/dbu_code_breakpoint.h"
#include "breakpoints/dbu_data_breakpoint.h"
#include "breakpoints/dbu_immediate_breakpoint.h"
#include "breakpoints/dbu_log_breakpoint.h"
#include "breakpoints/dbu_simple_code_breakpoint.h"
#include "breakpoints/dbu_system_macros.h"
#include "breakpoints/dbu_trace_startstop_breakpoint.h"
#include "platform/ide/corvane_components.h"
#include "platform/ide/corvane_storage.h"
#include "platform/ide/corvane_streams.h"
#include "platform/kernel/kernel_values.h"
#include "tests/breakpoints/fake_break_target.h"

namespace {

using vkernel::KValue;
using vkernel::LogLine;

// Fixture that gives each test the code and log categories, the macro table and an empty storage.
// TearDown removes just those two categories and then expects no breakpoint and no macro id to be
// left, so a test that creates another category, such as the data one, has to remove it itself.
class BreakpointStore : public FakeTargetTest {
protected:
    void SetUp() override {
        FakeTargetTest::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so it has to be asked for
        // here; otherwise the steps below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        // Storages are reached by name through static functions and could carry over from another
        // test, so they are dropped both here and in TearDown. A test that needs "Debug" creates
        // it itself, and one test depends on it being absent.
        IfPersistentStorage::RemoveStorages();
        ASSERT_TRUE(DbuCreateBpCategory(kDbuBpCode, 0, 0));
        ASSERT_TRUE(DbuCreateBpCategory(kDbuBpLog, 0, 0));
        DkSetMacroFunctions(DbuSystemMacroTable);
        vkernel::RegisterModuleMacros();
    }
    void TearDown() override {
        // Removing a category that is already gone also answers true, so these two checks hold for
        // a test that removed one of them itself.
        EXPECT_TRUE(DbuRemoveBpCategory(kDbuBpCode));
        EXPECT_TRUE(DbuRemoveBpCategory(kDbuBpLog));
        EXPECT_TRUE(DkGetAllUserBreakpoints().empty());
        EXPECT_TRUE(DbuMacroBreakIds().empty()) << "no id outlives its breakpoint";
        IfPersistentStorage::RemoveStorages();
        // The editor test unregisters its own component at the end, but a failed ASSERT there
        // returns early and would leave it registered for the next test.
        IfComponentRegistry::Unregister("SrcDriver");
        DkSetMacroFunctions(nullptr);
        FakeTargetTest::TearDown();
    }

    // Gives the location texts in the order the kernel lists the breakpoints, and several tests
    // compare that order. The text is the normalised one: a breakpoint set at "CODE:0x100" reads
    // back as "CODE:0x0100".
    static std::vector<std::string> Locations() {
        std::vector<std::string> out;
        for (DkUserBreakpointBase* bp : DkGetAllUserBreakpoints()) {
            DkUle ule;
            bp->GetUleInterface()->GetUle(ule);
            out.push_back(ule.GetText());
        }
        return out;
    }
    // A macro call through callback entry 19; the status and the result.
    static std::pair<int, int64_t> Macro(const std::string& name, const std::vector<KValue>& args) {
        const vkernel::MacroCallResult r = vkernel::CallMacro(name, args);
        // The value -99 marks a call that handed back no result, which keeps it apart from 0, the
        // answer of a macro that ran but made or cleared nothing.
        return {r.status, r.handed ? r.result.integer : -99};
    }
    static int CodeMacro(const std::string& location) {
        // The arguments are location, count, condition, mode and action. With valid ones, as here,
        // the result is the new breakpoint's id, or 0 when none could be made. The status is
        // dropped.
        return static_cast<int>(Macro("__setCodeBreak", {KValue::String(location), KValue::Integer(0),
                                                         KValue::String(""), KValue::String("TRUE"),
                                                         KValue::String("")})
                                    .second);
    }
    // A record as a category writes it, after the category's name.
    static std::string CodeRecord(const std::string& name, const std::string& location, bool whole = true) {
        // The reader takes the fields back in this same order, and the types of 0ul, 0u and 0
        // choose the stream operator, so neither can change alone. With whole set to false the
        // record ends after the 0ul: name and location can still be read, but the fields that
        // follow are missing.
        IfPerOStream out;
        out << name << location << true << false << 0ul;
        if (whole) out << 0u << std::string() << 0 << std::string();
        return out.Data();
    }

};

TEST_F(BreakpointStore, EachCategoryExistsOnce) {
    // A lambda rather than a stored number, so that each check counts the registered categories
    // anew.
    const auto categories = [] { return DkGetUserBreakCategoryProviders().size(); };
    EXPECT_EQ(categories(), 2u);
    // Creating is idempotent: a second call for the same kind succeeds, and the count stays at 2.
    EXPECT_TRUE(DbuCreateBpCategory(kDbuBpCode, 0, 0)) << "exists already";
    EXPECT_EQ(categories(), 2u);
    EXPECT_EQ(DbuGetBpCategory(kDbuBpCode)->GetName(), "STD_CODE");
    EXPECT_EQ(DbuGetBpCategory(kDbuBpLog)->GetName(), "STD_LOG");
    EXPECT_TRUE(DbuRemoveBpCategory(kDbuBpData)) << "removing what does not exist";
    // An unknown kind fails both ways, whereas removing a known kind that does not exist, as just
    // above, counts as success.
    EXPECT_FALSE(DbuCreateBpCategory(9, 0, 0));
    EXPECT_FALSE(DbuRemoveBpCategory(9));
    EXPECT_EQ(categories(), 2u);

    // Sizes allowed with a == 1.
    EXPECT_TRUE(DbuRemoveBpCategory(kDbuBpLog));
    // The old log category has to go first, because creating a kind that exists adds no new
    // category to carry the flag. The code category, made with 0, shows that the flag belongs to
    // one category only.
    EXPECT_TRUE(DbuCreateBpCategory(kDbuBpLog, 1, 0));
    EXPECT_TRUE(DbuGetBpCategory(kDbuBpLog)->SizesAllowed());
    EXPECT_FALSE(DbuGetBpCategory(kDbuBpCode)->SizesAllowed());
}

// The kinds the driver itself never makes are made and removed the same way.
TEST_F(BreakpointStore, EveryKindIsMadeAndRemovedByKind) {
    // Each row pairs a kind with its expected name and a way to reach the class's own Current().
    // The lambdas capture nothing and cast to the common base, so one function pointer type serves
    // classes that are otherwise different.
    const struct Case {
        unsigned kind;
        const char* name;
        DkUserBreakCategoryProvider* (*current)();
    } cases[] = {
        {kDbuBpSimpleCode, "STD_SIMPLE_CODE",
         [] { return static_cast<DkUserBreakCategoryProvider*>(Dbu::SimpleCodeBpCategory::Current()); }},
        {kDbuBpData, "STD_DATA",
         [] { return static_cast<DkUserBreakCategoryProvider*>(Dbu::DataBpCategory::Current()); }},
        {kDbuBpImmediate, "STD_IMM",
         [] { return static_cast<DkUserBreakCategoryProvider*>(Dbu::ImmBpCategory::Current()); }},
        {kDbuBpTraceStart, "STD_TRACE_START",
         [] { return static_cast<DkUserBreakCategoryProvider*>(Dbu::TraceStartBpCategory::Current()); }},
        {kDbuBpTraceStop, "STD_TRACE_STOP",
         [] { return static_cast<DkUserBreakCategoryProvider*>(Dbu::TraceStopBpCategory::Current()); }},
    };
    k().PostEvent(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(DbuCreateBpCategory(c.kind, 0, 0));
        ASSERT_TRUE(DbuCreateBpCategory(c.kind, 0, 0)) << "exists already";
        // The same object must be reachable by kind, through the class's Current() and by name
        // from the kernel; the checks below compare all three.
        BfUserBreakCategoryProvider* category = DbuGetBpCategory(c.kind);
        ASSERT_NE(category, nullptr);
        EXPECT_EQ(category->GetName(), c.name);
        EXPECT_EQ(c.current(), category);
        EXPECT_EQ(DbuCategoryNamed(c.name), category) << "registered with the kernel";
        // Two categories from SetUp plus this one. The count holds in each round because the round
        // removes its category before the next begins.
        EXPECT_EQ(DkGetUserBreakCategoryProviders().size(), 3u);
        // A breakpoint of its own goes with it.
        ASSERT_NE(category->CreateBreakpoint(DkMakeUle("CODE:0x100", false, 1, nullptr), 1), nullptr);
        ASSERT_EQ(DkGetUserBreakpoints(category).size(), 1u);
        // Empties the recorded events, so that the comparison after the removal sees only what the
        // removal posted: a single 9, the event that tells the windows.
        TakeEvents();
        EXPECT_TRUE(DbuRemoveBpCategory(c.kind));
        EXPECT_EQ(TakeEvents(), std::vector<int>{9});
        EXPECT_EQ(DbuGetBpCategory(c.kind), nullptr);
        // Current() has to become null along with the registry entry, or callers would keep a
        // pointer to a category that is gone.
        EXPECT_EQ(c.current(), nullptr);
        EXPECT_EQ(DbuCategoryNamed(c.name), nullptr);
        EXPECT_TRUE(DkGetAllUserBreakpoints().empty());
    }

    // The data category's two flags: more than one address unit (a == 1)
    // and read/write armed as one low-level breakpoint (b == 1).
    const struct Flags {
        // A flag counts only when it equals 1, not when it is merely nonzero: the last row passes
        // 2 and 2 and expects both properties to be off.
        int a, b;
        bool multiUnit, combined;
    } flags[] = {
        {0, 0, false, false}, {1, 0, true, false}, {0, 1, false, true}, {1, 1, true, true}, {2, 2, false, false}};
    for (const Flags& f : flags) {
        SCOPED_TRACE(std::to_string(f.a) + "," + std::to_string(f.b));
        ASSERT_TRUE(DbuCreateBpCategory(kDbuBpData, f.a, f.b));
        const auto* data = dynamic_cast<Dbu::DataBpCategory*>(DbuGetBpCategory(kDbuBpData));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->MultiUnit(), f.multiUnit);
        EXPECT_EQ(data->CombinedAccess(), f.combined);
        // Removed in each round so that the next create really builds a category with the new
        // flags; after the last round it also leaves nothing behind that TearDown would not
        // remove.
        EXPECT_TRUE(DbuRemoveBpCategory(kDbuBpData));
    }
}

TEST_F(BreakpointStore, RemovingACategoryTakesItsBreakpointsAndTellsTheWindows) {
    k().PostEvent(7);
    ASSERT_NE(CodeMacro("CODE:0x100"), 0);
    // This breakpoint belongs to the other category and must survive the removal below. It is made
    // through the category directly, not through a script macro.
    const int log = Dbu::TraceBpCategory::Current()->CreateFromMacro("CODE:0x200", "m", 0, "", true);
    ASSERT_NE(log, 0);
    TakeEvents();
    EXPECT_TRUE(DbuRemoveBpCategory(kDbuBpCode));
    // Exactly one event, and only the log breakpoint at 0x200 is still listed and armed: the
    // removal disarmed the one at 0x100 as well as deleting it.
    EXPECT_EQ(TakeEvents(), std::vector<int>{9});
    EXPECT_EQ(Locations(), std::vector<std::string>{"CODE:0x0200"});
    EXPECT_EQ(target.armed.size(), 1u);
    EXPECT_EQ(Dbu::CodeBpCategory::Current(), nullptr);
    EXPECT_TRUE(DbuRemoveBpCategory(kDbuBpCode));
    EXPECT_TRUE(TakeEvents().empty()) << "nothing removed, nothing posted";
    EXPECT_TRUE(DbuCreateBpCategory(kDbuBpCode, 0, 0));

    // After kernel shutdown the next category brings a new subscriber.
    k().PostEvent(12);
    DbuResetBreakpointSession();
    // The code category was created again above, so it is removed first; otherwise the create that
    // follows would find it present and make nothing new.
    EXPECT_TRUE(DbuRemoveBpCategory(kDbuBpCode));
    EXPECT_TRUE(DbuCreateBpCategory(kDbuBpCode, 0, 0));
    // Turning the breakpoint off disarms it. Turning it on again before event 7 only records the
    // wish, which is why nothing is armed until that event is posted.
    ASSERT_TRUE(ById(log)->SetEnabled(false));
    ASSERT_TRUE(ById(log)->SetEnabled(true));
    EXPECT_TRUE(target.armed.empty()) << "only marked";
    k().PostEvent(7);
    EXPECT_EQ(target.armed.size(), 1u) << "armed by the new subscriber";
}

TEST_F(BreakpointStore, AtUnloadEveryCategoryGoesWithItsBreakpoints) {
    k().PostEvent(7);
    ASSERT_NE(CodeMacro("CODE:0x100"), 0);
    ASSERT_NE(Dbu::TraceBpCategory::Current()->CreateFromMacro("CODE:0x200", "m", 0, "", true), 0);
    { DbuBpUnloadHook unload; }
    // The hook lives only in the inner scope, and by the end of that scope the categories, their
    // breakpoints and the armed units must all be gone.
    EXPECT_TRUE(DkGetAllUserBreakpoints().empty());
    EXPECT_TRUE(DkGetUserBreakCategoryProviders().empty());
    EXPECT_TRUE(target.armed.empty());
    for (unsigned kind = 0; kind < 7; ++kind) EXPECT_EQ(DbuGetBpCategory(kind), nullptr);
    // Shows that categories can be created again after the hook has run, and gives TearDown the
    // two it normally removes.
    ASSERT_TRUE(DbuCreateBpCategory(kDbuBpCode, 0, 0));
    ASSERT_TRUE(DbuCreateBpCategory(kDbuBpLog, 0, 0));
}

TEST_F(BreakpointStore, WithoutTheDebugStorageNothingIsSavedOrLoaded) {
    k().PostEvent(7);
    ASSERT_NE(CodeMacro("CODE:0x100"), 0);
    TakeEvents();
    // The macro-made breakpoint is deleted although the save itself fails, so that deletion does
    // not depend on the storage being there.
    EXPECT_FALSE(DbuSaveBreakpoints());
    EXPECT_TRUE(DkGetAllUserBreakpoints().empty()) << "the macro's breakpoint is gone all the same";
    EXPECT_FALSE(DbuLoadBreakpoints());
    const std::vector<int> events = TakeEvents();
    // The events cover both the failed save and the failed load. A single 9 means that the load,
    // which changed nothing, told the windows nothing.
    EXPECT_EQ(std::count(events.begin(), events.end(), 9), 1) << "only for the deletion";
    IfPersistentStorage::CreateStorage("Debug");
    // The storage now exists but holds no "Breakpoints" section, which is still a failure. A
    // section whose count is 0 is a success, as the next test shows.
    EXPECT_FALSE(DbuLoadBreakpoints()) << "no section";
}

TEST_F(BreakpointStore, UnknownAndBrokenRecordsAreSkippedWithAWarning) {
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    // Bp0 and Bp5 are good. Bp1 names a category the fixture does not create, Bp2 is cut short,
    // Bp3 is plain text and Bp4 is an integer where a string is expected. The good record at the
    // end proves that loading goes on past the bad ones.
    debug->Store("Breakpoints", "Bp0", CodeRecord("STD_CODE", "CODE:0x100"));
    debug->Store("Breakpoints", "Bp1", CodeRecord("STD_DATA", "CODE:0x200"));
    debug->Store("Breakpoints", "Bp2", CodeRecord("STD_CODE", "CODE:0x300", false));
    debug->Store("Breakpoints", "Bp3", std::string("not a record"));
    debug->Store("Breakpoints", "Bp4", 17);
    debug->Store("Breakpoints", "Bp5", CodeRecord("STD_CODE", "CODE:0x600"));
    // Keys Bp0 to Bp5 exist, so Bp6 and Bp7 are absent. The log expected below names Bp6 but not
    // Bp7.
    debug->Store("Breakpoints", "Count", 8);  // two records short
    TakeLog();
    TakeEvents();
    EXPECT_TRUE(DbuLoadBreakpoints());
    EXPECT_EQ(Locations(), (std::vector<std::string>{"CODE:0x0100", "CODE:0x0600"}));
    // A warning gives the category's name when it could be read from the record, and otherwise the
    // record's key.
    EXPECT_EQ(TakeLog(),
              (std::vector<LogLine>{{2, "Discarded breakpoint of type STD_DATA, unknown to the current driver."},
                                    {2, "Skipped a damaged breakpoint record of type STD_CODE."},
                                    {2, "Skipped the damaged breakpoint record Bp3."},
                                    {2, "Skipped the damaged breakpoint record Bp4."},
                                    {2, "Skipped the damaged breakpoint record Bp6."}}));
    // One event for the whole load, not one for each of the two breakpoints it made.
    EXPECT_EQ(TakeEvents(), std::vector<int>{9});
    EXPECT_TRUE(ById(DkGetAllUserBreakpoints()[0]->GetId())->IsEnabled()) << "marked enabled";
    EXPECT_TRUE(target.armed.empty()) << "before the session is ready";

    debug->Store("Breakpoints", "Count", 0);
    EXPECT_TRUE(DbuLoadBreakpoints());
    EXPECT_EQ(TakeEvents(), std::vector<int>{9}) << "count 0 loads nothing and still tells the windows";
    // Loading adds to the breakpoints already there and does not replace them, so the two from the
    // first load remain.
    EXPECT_EQ(Locations().size(), 2u);
}

// A stored breakpoint on a function this program lacks cannot be placed;
// saving it back must keep its location text, not write an empty one.
TEST_F(BreakpointStore, ALocationThisProgramCannotPlaceIsSavedBackUnchanged) {
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    debug->Store("Breakpoints", "Bp0", CodeRecord("STD_CODE", "no_such_function"));
    debug->Store("Breakpoints", "Bp1", CodeRecord("STD_CODE", "CODE:0x100"));
    debug->Store("Breakpoints", "Count", 2);
    EXPECT_TRUE(DbuLoadBreakpoints());
    EXPECT_TRUE(DbuSaveBreakpoints());
    std::vector<std::string> locations;
    for (const char* key : {"Bp0", "Bp1"}) {
        std::string record;
        ASSERT_TRUE(debug->Load("Breakpoints", key, record));
        // Only the first two fields are read, the category name and the location, which is all
        // this test compares.
        IfPerIStream in(record);
        std::string name, location;
        in >> name >> location;
        ASSERT_TRUE(in.good());
        locations.push_back(location);
    }
    // Sorted so that the test does not depend on which record was written first. The placeable
    // location comes back normalised, the other one exactly as it was stored.
    std::sort(locations.begin(), locations.end());
    EXPECT_EQ(locations, (std::vector<std::string>{"CODE:0x0100", "no_such_function"}));
}

// The save deletes the macro-made breakpoints first; ids are kept with the
// breakpoint that carries them, so one deleted by other means can no
// longer take an unrelated breakpoint with it.
TEST_F(BreakpointStore, TheSaveClearsOnlyBreakpointsMacrosMade) {
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    // With reuse on, a freed id goes to the next breakpoint. Without it the user's breakpoint
    // would get another id, and the mix-up this test guards against could not arise.
    Registry().SetIdReuse(true);
    k().PostEvent(7);
    const int macro = CodeMacro("CODE:0x100");
    ASSERT_NE(macro, 0);
    EXPECT_EQ(DbuMacroBreakIds(), std::vector<int>{macro});
    // The user deletes it in the Breakpoints window, then sets one of their
    // own, which takes the free id.
    EXPECT_TRUE(Registry().Delete(Registry().BreakpointWithId(macro)));
    EXPECT_TRUE(DbuMacroBreakIds().empty());
    const DkHandle own = Registry().CreateAt(Registry().CategoryNamed("STD_CODE"), "CODE:0x200", 1);
    ASSERT_EQ(Registry().Id(own), macro) << "the kernel reuses the id";
    // The id is in use, but not by a breakpoint a macro made, so the macro ends normally with
    // result 0 and leaves the user's breakpoint alone.
    EXPECT_EQ(Macro("__clearBreak", {KValue::Integer(macro)}), std::make_pair(0, int64_t{0}));
    ASSERT_NE(ById(macro), nullptr) << "not a macro's breakpoint";

    // A macro breakpoint whose delete is refused is tried again, and never saved.
    const int stubborn = CodeMacro("CODE:0x300");
    ASSERT_NE(stubborn, 0);
    // The target refuses one clear at 0x300 and accepts the next, so the first save cannot delete
    // this breakpoint and the second one can.
    target.refuseClear[0x300] = {-1};
    EXPECT_TRUE(DbuSaveBreakpoints());
    EXPECT_NE(ById(stubborn), nullptr);
    // The id stays remembered as long as its breakpoint does; the next save relies on it to try
    // the deletion again.
    EXPECT_EQ(DbuMacroBreakIds(), std::vector<int>{stubborn});
    int count = 0;
    EXPECT_TRUE(debug->Load("Breakpoints", "Count", count));
    // Two breakpoints exist at this point, but only the user's is written: a macro's breakpoint
    // that could not be deleted is left out of the records.
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(DbuSaveBreakpoints());
    EXPECT_EQ(ById(stubborn), nullptr) << "deleted at the second try";
    EXPECT_EQ(Locations(), std::vector<std::string>{"CODE:0x0200"});
    EXPECT_TRUE(debug->Load("Breakpoints", "Count", count));
    EXPECT_EQ(count, 1);
}

TEST_F(BreakpointStore, TheEditorsPositionsAreTakenOver) {
    if (!haveProgram) GTEST_SKIP() << "the SDCC examples are not built";
    const std::vector<int> lines = CodeLines(2);
    ASSERT_EQ(lines.size(), 2u);
    // Lets the save write the project path in terms of the variable, which the last check on the
    // stored record looks for.
    IfSetArgVar("$PROJ_DIR$", "/w/p");
    IfPersistentStorage* debug = IfPersistentStorage::CreateStorage("Debug");
    // Calling the category directly does not enter the id among the macro-made ones. That matters
    // here, since the save below would otherwise delete this breakpoint instead of writing it.
    const int moved = Dbu::CodeBpCategory::Current()->CreateFromMacro(
        "/w/p/cpubound.c:" + std::to_string(lines[0]) + ".2", 0, "", true, "");
    ASSERT_NE(moved, 0);
    const DkHandle absolute = Registry().CreateAt(Registry().CategoryNamed("STD_CODE"), "CODE:0x40", 1);

    IfSourceBreakpointList* editor = IfSourceBreakpointList::Create();
    // The editor reports breakpoints by id, with file, line and column. The three entries cover a
    // source location that must move, an address location that must not, and an id that belongs to
    // no breakpoint.
    editor->Set(moved, "/w/p/cpubound.c", lines[1], 5);
    editor->Set(Registry().Id(absolute), "/w/p/cpubound.c", lines[1], 1);
    editor->Set(999, "/w/p/cpubound.c", lines[1], 1);  // no such breakpoint
    IfComponentRegistry::Register("SrcDriver", editor);
    // The editor has to be registered before this event, because the event is when its positions
    // are taken over and the breakpoints are armed.
    k().PostEvent(7);
    EXPECT_EQ(Locations(), (std::vector<std::string>{"/w/p/cpubound.c:" + std::to_string(lines[1]) + ".5",
                                                     "CODE:0x0040"}))
        << "only source locations move";
    std::vector<uint64_t> armed;
    for (const auto& unit : target.armed) armed.push_back(unit.second);
    // One source line can have several addresses. They are sorted and duplicates dropped, because
    // the armed units are compared element by element and hold each address once.
    std::vector<uint64_t> wanted = vkernel::Program().AddressesOf("cpubound.c", lines[1]);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    EXPECT_EQ(armed, wanted) << "armed where the editor shows it";

    // Moved again with no event in between, so the new position can only reach the record if the
    // save asks the editor itself.
    editor->Set(moved, "/w/p/cpubound.c", lines[0], 3);
    EXPECT_TRUE(DbuSaveBreakpoints());
    std::string record;
    ASSERT_TRUE(debug->Load("Breakpoints", "Bp0", record));
    // The folder "/w/p" must come out as $PROJ_DIR$, followed by the line and column set just
    // above, the column being 3.
    EXPECT_NE(record.find("$PROJ_DIR$/cpubound.c:" + std::to_string(lines[0]) + ".3"), std::string::npos)
        << "saved where the editor shows it";
    // Checked before the test gives up its own reference below, while the editor object can still
    // be asked. The component is unregistered before that release, so the registry does not keep a
    // pointer to it.
    EXPECT_EQ(editor->LiveItems(), 0) << "every interface released";
    IfComponentRegistry::Unregister("SrcDriver");
    editor->Release();
}

// The system macros through callback entry 19, as a debug script calls them.
TEST_F(BreakpointStore, SystemMacros) {
    k().PostEvent(7);
    const KValue s = KValue::String("");
    auto S = [](const char* text) { return KValue::String(text); };
    auto I = [](int64_t n) { return KValue::Integer(n); };
    // Three outcomes are told apart. An argument of the wrong type or range gives status -1 and no
    // result. Good arguments that cannot be turned into a breakpoint, such as an unknown place or
    // a condition like "1 +", give status 0 and result 0. Success gives status 0 and the id. Modes
    // and types are case-sensitive: "TRUE" passes, "true" does not.
    const struct Case {
        const char* what;
        const char* name;
        // The order differs by macro. Code takes location, count, condition, mode, action; log
        // takes location, message, type, condition, mode; data takes location, count, condition,
        // mode, access, action. A count of 1LL << 32 is one more than 32 bits can hold. The data
        // rows with good arguments still answer 0, because the fixture creates no data category.
        std::vector<KValue> args;
        int status;
        bool makes;  // a breakpoint with the answered id
        const char* category = "";
    } cases[] = {
        {"code", "__setCodeBreak", {S("CODE:0x100"), I(2), S("1 == 1"), S("TRUE"), S("")}, 0, true, "STD_CODE"},
        {"code, changed", "__setCodeBreak", {S("CODE:0x100"), I(0), s, S("CHANGED"), S("1")}, 0, true, "STD_CODE"},
        {"negative count", "__setCodeBreak", {S("CODE:0x100"), I(-1), s, S("TRUE"), s}, -1, false},
        {"count too large", "__setCodeBreak", {S("CODE:0x100"), I(1LL << 32), s, S("TRUE"), s}, -1, false},
        {"lower-case mode", "__setCodeBreak", {S("CODE:0x100"), I(0), s, S("true"), s}, -1, false},
        {"count not a number", "__setCodeBreak", {S("CODE:0x100"), S("1"), s, S("TRUE"), s}, -1, false},
        {"location not a string", "__setCodeBreak", {I(256), I(0), s, S("TRUE"), s}, -1, false},
        {"bad location", "__setCodeBreak", {S("no such place"), I(0), s, S("TRUE"), s}, 0, false},
        {"bad condition", "__setCodeBreak", {S("CODE:0x100"), I(0), S("1 +"), S("TRUE"), s}, 0, false},
        {"bad action", "__setCodeBreak", {S("CODE:0x100"), I(0), s, S("TRUE"), S("+")}, 0, false},
        {"log text", "__setLogBreak", {S("CODE:0x200"), S("m"), S("TEXT"), s, S("TRUE")}, 0, true, "STD_LOG"},
        {"log args", "__setLogBreak", {S("CODE:0x200"), S("1"), S("ARGS"), S("2"), S("CHANGED")}, 0, true,
         "STD_LOG"},
        {"log, bad type", "__setLogBreak", {S("CODE:0x200"), S("m"), S("args"), s, S("TRUE")}, -1, false},
        {"log, bad mode", "__setLogBreak", {S("CODE:0x200"), S("m"), S("TEXT"), s, S("NEVER")}, -1, false},
        {"log, bad location", "__setLogBreak", {S("nowhere"), S("m"), S("TEXT"), s, S("TRUE")}, 0, false},
        {"data: no Data category", "__setDataBreak", {S("CODE:0x10"), I(0), s, S("TRUE"), S("RW"), s}, 0, false},
        {"data, WR", "__setDataBreak", {S("CODE:0x10"), I(0), s, S("TRUE"), S("WR"), s}, 0, false},
        {"data, bad access", "__setDataBreak", {S("CODE:0x10"), I(0), s, S("TRUE"), S("X"), s}, -1, false},
        {"data, bad count", "__setDataBreak", {S("CODE:0x10"), I(-2), s, S("TRUE"), S("R"), s}, -1, false},
        {"clear 0", "__clearBreak", {I(0)}, -1, false},
        {"clear an id no macro made", "__clearBreak", {I(4242)}, 0, false},
        {"clear not a number", "__clearBreak", {S("1")}, -1, false},
        {"driver type", "__driverType", {S("ferrum")}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Breakpoints made by earlier rows stay, so a row that makes none is checked against the
        // count just before its call, not against zero.
        const size_t before = DkGetAllUserBreakpoints().size();
        const auto [status, result] = Macro(c.name, c.args);
        EXPECT_EQ(status, c.status);
        if (status != 0) {
            EXPECT_EQ(result, -99) << "no result on a bad argument";
        } else if (c.makes) {
            ASSERT_NE(ById(static_cast<int>(result)), nullptr);
            EXPECT_EQ(ById(static_cast<int>(result))->GetCategory()->GetName(), c.category);
            EXPECT_TRUE(ById(static_cast<int>(result))->IsEnabled());
            const std::vector<int> ids = DbuMacroBreakIds();
            EXPECT_NE(std::find(ids.begin(), ids.end(), result), ids.end()) << "remembered";
        } else if (std::string(c.name) != "__driverType") {
            // The driver type macro is left out because its result is not a breakpoint id; it
            // answers 1, which is checked after the loop.
            EXPECT_EQ(result, 0);
        }
        if (!c.makes) {
            EXPECT_EQ(DkGetAllUserBreakpoints().size(), before);
        }
    }
    // Breakpoints are listed in the order they were made, so the last is from the "log args" row
    // and the first from the "code" row, whose count of 2 must appear as the skip count.
    const auto* log = dynamic_cast<Dbu::TraceBreakpoint*>(DkGetAllUserBreakpoints().back());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->GetMessageType(), Dbu::kDbuLogArgs);
    EXPECT_EQ(log->GetCondition().GetMode(), kDbuConditionChanged);
    const auto* code = dynamic_cast<Dbu::CodeBreakpoint*>(DkGetAllUserBreakpoints().front());
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->GetCondition().GetSkipCount(), 2u);
    EXPECT_EQ(Macro("__driverType", {S("ferrum")}).second, 1);

    // Clearing one by id, then all.
    const std::vector<int> ids = DbuMacroBreakIds();
    // Four rows make a breakpoint, two for code and two for log. Clearing one of them leaves the 3
    // expected below.
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(Macro("__clearBreak", {I(ids[1])}), std::make_pair(0, int64_t{0}));
    EXPECT_EQ(ById(ids[1]), nullptr);
    EXPECT_EQ(DkGetAllUserBreakpoints().size(), 3u);
    DbuClearAllMacroBreaks();
    EXPECT_TRUE(DkGetAllUserBreakpoints().empty());
    // This id was cleared together with the others just above. Clearing it again is no error: it
    // gives status 0 and result 0, just as for an id no macro made.
    EXPECT_EQ(Macro("__clearBreak", {I(ids[0])}), std::make_pair(0, int64_t{0})) << "gone already";
}

}  // namespace
