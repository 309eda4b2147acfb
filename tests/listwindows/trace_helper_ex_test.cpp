// The trace window model over the trace of a real program on the simulated
// device: an entry's rows (source lines, then its location description),
// rows worked out 16 entries at a time, locating an entry's row, the
// function trace built step by step in idle time with its depths shifted,
// following appended and dropped entries with the shading kept, and the
// settings kept in the "Debug" storage.
#include <algorithm>
#include <map>

#include "listwindows/dbu_trace_helper_ex.h"
#include "listwindows/dbu_trace_windows.h"
#include "platform/ide/corvane_storage.h"
#include "tests/listwindows/trace_window_fixture.h"

namespace {

using P = DbuTraceDataProvider;

// Shared by every test here. The model is built on the provider's raw pointer, so the provider
// must outlive it. The members are declared provider first, which also destroys the model first if
// TearDown hasn't already reset them.
class TraceModel : public TraceRun {
protected:
    // The model goes first because it uses the provider and writes its settings to storage when
    // destroyed. Removing the storages before that would let those settings reach the next test.
    void TearDown() override {
        model_.reset();
        provider_.reset();
        IfPersistentStorage::RemoveStorages();
        TraceRun::TearDown();
    }
    // A model over the whole run of the program, its fragments processed.
    DbuTraceHelperEx& Model(size_t fragmentSize = 4096, bool run = true) {
        // The fixture takes ownership of the provider that NewProvider returns.
        provider_.reset(NewProvider(fragmentSize));
        if (run) RunProgram(*provider_);
        model_ = std::make_unique<DbuTraceHelperEx>(provider_.get(), false, "Trace");
        Settle();
        return *model_;
    }
    // Updates the model and builds its function trace to the end.
    void Build() {
        // Update has to come first: it is what starts the building that Settle then carries to the
        // end.
        model_->Update();
        Settle();
    }
    int32_t EntryAt(uint64_t address, int32_t from = 0) const { return EntryAtAddress(*provider_, address, from); }
    DkLocation LocationOf(int32_t entry) const {
        DkLocation location;
        EXPECT_TRUE(provider_->GetEntry(uint32_t(entry), &location, nullptr, nullptr));
        return location;
    }
    // Every row worked out.
    void ExpandAll() {
        // RowCount is read again on every pass because RowToEntry inserts rows as it works entries
        // out. A count taken before the loop would stop short of the end.
        for (int row = 0; row < model_->RowCount(); ++row) model_->RowToEntry(row);
    }
    // Lines are counted from 1 and both ends are included, so 12 to 17 gives six lines.
    std::vector<std::string> SourceLines(int first, int last) const {
        std::vector<std::string> lines;
        std::istringstream in(ReadText((folder_ / "profile.c").string()));
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            if (n >= first && n <= last) lines.push_back(line);
        return lines;
    }
    // Shading goes by whether the entry number is even, compared with the model's parity. When 127
    // entries are dropped, entry 130 becomes entry 3: even turns odd, but the parity flips from
    // true to false too, so the entry keeps its shade.
    bool Shaded(int32_t entry) const { return (entry % 2 == 0) == model_->EntryParity(); }

    std::unique_ptr<OpcodeTraceProvider> provider_;
    std::unique_ptr<DbuTraceHelperEx> model_;
};

TEST_F(TraceModel, AnEntryShowsTheSourceOfTheStatementItStartsThenItsDescription) {
    DbuTraceHelperEx& model = Model();
    const int32_t mainEntry = EntryAt(main_->address);
    ASSERT_GE(mainEntry, 0);
    DbuTraceHelperEx::EntryText text;
    // The return value counts all rows, source and description together: 6 + 1 = 7.
    // text.sourceLines counts the source part alone.
    const int rows = model.EntryLines(LocationOf(mainEntry), &text);
    // main's whole body, lines 12 to 17 of profile.c, then the location.
    ASSERT_EQ(text.sourceLines, 6);
    EXPECT_EQ(std::vector<std::string>(text.lines.begin(), text.lines.begin() + 6), SourceLines(12, 17));
    ASSERT_EQ(rows, 7);
    EXPECT_EQ(text.lines[6], LocationOf(mainEntry).ToString());
    EXPECT_EQ(model.SourceRowCount(LocationOf(mainEntry)), 7);
    EXPECT_EQ(model.SourceRowCount(LocationOf(mainEntry + 1)), 1) << "not the first instruction of a range";

    model.SetShowSourceFlag(false);
    EXPECT_EQ(model.EntryLines(LocationOf(mainEntry), &text), 1);
    EXPECT_EQ(text.sourceLines, 0);
    EXPECT_EQ(text.lines, std::vector<std::string>{LocationOf(mainEntry).ToString()});
}

TEST_F(TraceModel, RowsAreWorkedOutSixteenEntriesAtATimeFromTheRowAsked) {
    DbuTraceHelperEx& model = Model();
    // After this rebuild each entry has exactly one row, not yet worked out, so row numbers and
    // entry numbers are the same until something is expanded.
    model.Rebuild(false);
    const int32_t n = provider_->GetEntryCount();
    ASSERT_EQ(model.RowCount(), n);
    const int32_t mainEntry = EntryAt(main_->address);
    int expected = 0;
    // Each entry already has one row, so working it out adds its row count less one. The entry at
    // main, with seven rows, adds six.
    for (int32_t e = mainEntry; e < mainEntry + 16; ++e) expected += model.SourceRowCount(LocationOf(e)) - 1;
    ASSERT_GT(expected, 0);

    int added = -1, position = -1;
    // Asking for one row works out the block of 16 entries starting at that row's entry. added
    // receives the number of rows inserted, and position the place of the row within its entry, 0
    // being the first.
    EXPECT_EQ(model.RowToEntry(mainEntry, &added, &position), mainEntry);
    EXPECT_EQ(added, expected);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(model.RowCount(), n + expected);
    const std::vector<int32_t>& map = model.RowMap();
    // An entry not worked out is held as ~entry, which is negative even for entry 0 (~0 is -1). A
    // worked-out row holds the plain entry number, so the sign tells the two apart.
    for (int row = 0; row < mainEntry; ++row) EXPECT_LT(map[size_t(row)], 0) << "rows before stay unexpanded";
    // The rows before main take mainEntry places and the 16 expanded entries take 16 + expected,
    // so the next entry sits at the sum of the two.
    EXPECT_EQ(map[size_t(mainEntry + 16 + expected)], ~(mainEntry + 16)) << "the 17th entry waits";
    // main's rows: six lines of source and the description.
    EXPECT_EQ(model.RowToEntry(mainEntry + 6, &added, &position), mainEntry);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(position, 6);

    // A row past the end is the last row; a negative one the first.
    EXPECT_EQ(model.RowToEntry(model.RowCount() + 5), n - 1);
    EXPECT_EQ(model.RowToEntry(-3), 0);
}

TEST_F(TraceModel, WithShowSourceOffEveryEntryIsItsDescriptionLines) {
    DbuTraceHelperEx& model = Model();
    model.SetShowSourceFlag(false);
    model.Rebuild(false);
    ExpandAll();
    // Every row has been asked for by now, so the count staying at one row per entry shows that
    // expansion itself added nothing, not that it was still pending.
    EXPECT_EQ(model.RowCount(), provider_->GetEntryCount());
}

TEST_F(TraceModel, AnEntrysRowIsTheLastOfItsRowsWhetherWorkedOutOrNot) {
    DbuTraceHelperEx& model = Model();
    model.Rebuild(false);
    const int32_t mainEntry = EntryAt(main_->address);
    // Nothing is expanded yet, so the row equals the entry number.
    EXPECT_EQ(model.RowOfEntry(mainEntry + 20), mainEntry + 20);
    model.RowToEntry(mainEntry);  // main's entry takes seven rows
    // The expansion covers mainEntry to mainEntry + 15. Entry mainEntry + 20 lies outside it and
    // keeps a single row, pushed down by all the rows added above it.
    const int extra = model.RowCount() - provider_->GetEntryCount();
    EXPECT_EQ(model.RowOfEntry(mainEntry - 1), mainEntry - 1);
    EXPECT_EQ(model.RowOfEntry(mainEntry), mainEntry + 6);
    EXPECT_EQ(model.RowOfEntry(mainEntry + 20), mainEntry + 20 + extra) << "an unexpanded entry after expanded ones";
    ExpandAll();
    for (int32_t e = 0; e < provider_->GetEntryCount(); ++e) {
        const int row = model.RowOfEntry(e);
        // The row found must belong to the entry and the next row to the following entry, which
        // together prove that it is the entry's last row.
        ASSERT_EQ(model.RowMap()[size_t(row)], e);
        ASSERT_TRUE(size_t(row) + 1 == model.RowMap().size() || model.RowMap()[size_t(row) + 1] == e + 1);
    }
    EXPECT_EQ(model.RowOfEntry(provider_->GetEntryCount() + 10), model.RowCount() - 1);
}

TEST_F(TraceModel, TheFunctionTraceOfTheProgramShowsEveryCallOfStep) {
    DbuTraceHelperEx& model = Model();
    Build();
    ASSERT_FALSE(model.IsBuilding());
    const auto& rows = model.FunctionRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().entry, 0);
    int calls = 0, mains = 0;
    std::map<std::string, int> depthOf;
    for (const auto& r : rows) {
        const std::string text = model.FunctionRowText(r, LocationOf(r.entry));
        // The name follows the second colon of the row text. In a text without colons, such as
        // "<unknown>", both searches give npos, npos + 1 wraps to 0 and the whole text is kept.
        const std::string name = text.substr(text.find(':', text.find(':') + 1) + 1);
        // The name is indented by one space per level. Comparing the whole string counts only rows
        // standing at the very start of step, as a row further in would carry an offset after the
        // name.
        if (name == std::string(size_t(r.depth), ' ') + "step") ++calls;
        if (name.find("main + ") != std::string::npos) ++mains;
        EXPECT_GE(r.depth, 0);
    }
    EXPECT_EQ(calls, 10) << "one row at each entry of step";
    EXPECT_EQ(mains, 10) << "one row at each return to main";
    for (const auto& r : rows) {
        if (LocationOf(r.entry).GetAddress() == AddressOf("step")) {
            EXPECT_EQ(r.depth, 1) << "step runs one level below the startup code and main";
        }
    }
    const DbuTraceHelperEx::FunctionRow first = rows.front();
    EXPECT_EQ(model.FunctionRowText(first, LocationOf(first.entry)), "<unknown>") << "no place without a function";
    // An entry belongs to the last function row at or before it, so the entry after a row's first
    // still gives that row. An entry before the first row gives -1.
    EXPECT_EQ(model.FunctionRowOfEntry(rows[5].entry + 1), 5);
    EXPECT_EQ(model.FunctionRowOfEntry(rows[5].entry), 5);
    EXPECT_EQ(model.FunctionRowOfEntry(-1), -1);
}

TEST_F(TraceModel, TheFunctionTraceIsBuiltAStepAtATimeInIdleTime) {
    provider_.reset(NewProvider());
    // Sets how many entries one idle step builds; the loop below checks that the position advances
    // by 100 each time.
    provider_->step = 100;
    RunProgram(*provider_);
    model_ = std::make_unique<DbuTraceHelperEx>(provider_.get(), false, "Trace");
    model_->OnIdle();
    EXPECT_FALSE(model_->IsBuilding()) << "fragments first";
    // Reading the flag also clears it, so the second call returns false. TakeFunctionTraceChanged
    // works the same way.
    EXPECT_TRUE(model_->TakeFragmentsProcessed());
    EXPECT_FALSE(model_->TakeFragmentsProcessed());
    EXPECT_TRUE(model_->Update());
    ASSERT_TRUE(model_->IsBuilding());
    const int32_t n = provider_->GetEntryCount();
    int steps = 0;
    // OnIdle returns true while entries remain, and the call that finishes the building returns
    // false, so that last call isn't counted in steps.
    while (model_->OnIdle()) {
        ++steps;
        EXPECT_EQ(model_->BuildPosition(), 100 * steps);
        EXPECT_TRUE(model_->IsBuilding());
    }
    // With 250 entries the calls stop at 100, 200 and 250, and two return true: 249 / 100 = 2.
    // With exactly 200 the second call already finishes, giving 199 / 100 = 1; n / 100 would be
    // one too many.
    EXPECT_EQ(steps, (n - 1) / 100);
    EXPECT_FALSE(model_->IsBuilding());
    EXPECT_EQ(model_->BuildPosition(), n);
    EXPECT_TRUE(model_->TakeFunctionTraceChanged());
    EXPECT_FALSE(model_->TakeFunctionTraceChanged());
    EXPECT_FALSE(model_->Update()) << "nothing new";
}

// Function rows from entry kinds alone, before and after building shifts
// the depths.
struct KindCase {
    const char* name;
    // The kind of entry e is kinds[e]. Each row in the lists below is an entry number and its
    // depth.
    std::vector<int32_t> kinds;
    std::vector<DbuTraceHelperEx::FunctionRow> rows;     // as added
    std::vector<DbuTraceHelperEx::FunctionRow> shifted;  // once built
};

class TraceModelKinds : public TraceModel, public ::testing::WithParamInterface<KindCase> {};

TEST_P(TraceModelKinds, RowsAndDepths) {
    const KindCase& c = GetParam();
    DbuTraceHelperEx& model = Model();
    // The scripted kinds stand in for those of the real run, so depths can be checked without a
    // program that calls and returns in just this order.
    provider_->scriptedKinds = c.kinds;
    model.Rebuild(true);
    // Adding rows directly, without the idle building, leaves the depths unshifted: the shift
    // comes only when a build reaches the end of the trace.
    for (size_t e = 0; e < c.kinds.size(); ++e) model.AddFunctionRow(int32_t(e));
    auto same = [](const std::deque<DbuTraceHelperEx::FunctionRow>& got,
                   const std::vector<DbuTraceHelperEx::FunctionRow>& want) {
        if (got.size() != want.size()) return false;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i].entry != want[i].entry || got[i].depth != want[i].depth) return false;
        return true;
    };
    EXPECT_TRUE(same(model.FunctionRows(), c.rows)) << c.name;
    // Building the whole trace: the kinds beyond the script are plain.
    model.Rebuild(true);
    // The build covers the whole trace, not only the scripted entries. The plain entries after the
    // script add no rows, so the expected lists keep their length.
    Settle();
    std::vector<DbuTraceHelperEx::FunctionRow> shifted = c.shifted;
    EXPECT_TRUE(same(model.FunctionRows(), shifted)) << c.name;
}

// In the first case entry 0 calls, so entry 1 opens a row at depth 1; entry 2 returns at that same
// level and adds no row, and entry 3 is back at 0. In the second, two returns bring the depth to
// -2, and the finished build adds 2 to every row: 0, -1, -2 become 2, 1, 0. The last two cases
// never go below 0, so their depths stay as added.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraceModelKinds,
    ::testing::Values(KindCase{"call, plain, return, plain",
                               {P::kCall, P::kPlain, P::kReturn, P::kPlain},
                               {{0, 0}, {1, 1}, {3, 0}},
                               {{0, 0}, {1, 1}, {3, 0}}},
                      KindCase{"returns first: negative depths shift to 0",
                               {P::kPlain, P::kReturn, P::kPlain, P::kReturn, P::kPlain},
                               {{0, 0}, {2, -1}, {4, -2}},
                               {{0, 2}, {2, 1}, {4, 0}}},
                      KindCase{"a level opened after a call, a return, a plain entry and at the start",
                               {P::kOpensLevel, P::kCall, P::kOpensLevel, P::kReturn, P::kOpensLevel, P::kOpensLevel},
                               {{0, 1}, {2, 3}, {4, 3}, {5, 4}},
                               {{0, 1}, {2, 3}, {4, 3}, {5, 4}}},
                      KindCase{"same level adds at the depth",
                               {P::kSameLevel, P::kSameLevel, P::kCall, P::kCall, P::kPlain},
                               {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 2}},
                               {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 2}}}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return "Case" + std::to_string(info.index); });

// The trace begins at the return of step: main runs at depth -1 until the
// building ends and every depth is shifted up by one.
TEST_F(TraceModel, ATraceStartingInsideAFunctionShiftsItsDepthsWhenBuilt) {
    const vkernel::KSymbol* step = nullptr;
    for (const vkernel::KSymbol* s : vkernel::Program().Symbols())
        if (s->name == "step" && s->hasLocation && s->hasEnd) step = s;
    ASSERT_NE(step, nullptr);
    // Zero means not found. The scan runs up to and including the symbol's end, and a later match
    // replaces an earlier one, so the last one in the function is kept.
    uint32_t ret = 0;  // step's last instruction
    for (uint64_t a = step->address; a <= step->end; ++a)
        if (code_[a] == 0x22) ret = uint32_t(a);
    ASSERT_NE(ret, 0u);
    provider_.reset(NewProvider());
    provider_->step = 10;
    // Collecting is off until the program stands at the RET, which makes that instruction entry 0
    // of the trace.
    provider_->SetCollecting(false);
    RunTo(*provider_, ret);  // nothing collected up to step's RET
    provider_->SetCollecting(true);
    RunProgram(*provider_);
    model_ = std::make_unique<DbuTraceHelperEx>(provider_.get(), false, "Trace");
    // The first idle call processes the fragments, Update then starts the building, and only the
    // next idle call builds entries.
    model_->OnIdle();
    model_->Update();
    ASSERT_EQ(LocationOf(0).GetAddress(), ret);
    model_->OnIdle();  // the first ten entries
    ASSERT_TRUE(model_->IsBuilding());
    // A reference, not a copy: the checks after Settle look at the same rows once their depths
    // have been shifted.
    const auto& rows = model_->FunctionRows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].entry, 0);
    EXPECT_EQ(rows[0].depth, 0);
    EXPECT_EQ(rows[1].entry, 1);
    EXPECT_EQ(rows[1].depth, -1) << "back in main, below where the trace began";
    EXPECT_EQ(model_->CurrentDepth() < 0, true);
    Settle();
    ASSERT_FALSE(model_->IsBuilding());
    // The lowest depth was -1, so 1 is added to every row: the RET goes from 0 to 1 and main from
    // -1 to 0.
    EXPECT_EQ(rows[0].depth, 1);
    EXPECT_EQ(rows[1].depth, 0);
    int lowest = 1 << 30;
    for (const auto& r : rows) lowest = std::min(lowest, r.depth);
    EXPECT_EQ(lowest, 0);
}

// Entries appended and whole fragments dropped from the front: the rows and
// function rows of the entries that stay are kept, shifted, and keep their
// shading however many entries went.
TEST_F(TraceModel, DroppedAndAppendedEntriesAreFollowedIncrementally) {
    provider_.reset(NewProvider(127));  // odd fragments: a drop flips the parity
    RunTo(*provider_, uint32_t(AddressOf("step")));
    model_ = std::make_unique<DbuTraceHelperEx>(provider_.get(), false, "Trace");
    Settle();
    Build();
    // Once all is expanded the map holds plain entry numbers only. The filter on v >= dropped
    // below relies on this, since a negative ~entry value would be thrown out with the dropped
    // ones.
    ExpandAll();
    const int32_t before = provider_->GetEntryCount();
    // Copies, because Update changes the model's own rows and the old state is needed for
    // comparison.
    const std::vector<int32_t> oldMap = model_->RowMap();
    const std::deque<DbuTraceHelperEx::FunctionRow> oldRows = model_->FunctionRows();
    std::map<int32_t, bool> oldShade;
    for (int32_t e = 0; e < before; ++e) oldShade[e] = Shaded(e);
    const bool oldFunctionParity = model_->FunctionParity();

    provider_->maxEntries = before;  // the rest of the run pushes old fragments out
    RunProgram(*provider_);
    ASSERT_TRUE(provider_->ProcessFragments());
    // The base counts the entries dropped from the front, so what was entry e is now entry e -
    // dropped.
    const int32_t dropped = int32_t(provider_->Base());
    const int32_t n = provider_->GetEntryCount();
    ASSERT_GT(dropped, 0);
    ASSERT_EQ(dropped % 127, 0);
    ASSERT_GT(n - (before - dropped), 0) << "entries were added";
    EXPECT_TRUE(model_->Update());

    // Trace rows: the old ones less the dropped entries' rows, shifted, then
    // one unexpanded row per new entry.
    std::vector<int32_t> expected;
    for (int32_t v : oldMap)
        if (v >= dropped) expected.push_back(v - dropped);
    // The surviving entries fill numbers 0 to before - dropped - 1. With 300 entries before and
    // 127 dropped, the first new one would be 173.
    for (int32_t e = before - dropped; e < n; ++e) expected.push_back(~e);
    EXPECT_EQ(model_->RowMap(), expected);
    for (int32_t e = dropped; e < before; ++e) ASSERT_EQ(Shaded(e - dropped), oldShade[e]) << e;
    EXPECT_EQ(model_->EntryParity(), dropped % 2 == 0);

    // Function rows: those of dropped entries go, the others are shifted;
    // building goes on from the new entries.
    size_t gone = 0;
    while (gone < oldRows.size() && oldRows[gone].entry < dropped) ++gone;
    ASSERT_GE(model_->FunctionRows().size(), oldRows.size() - gone);
    for (size_t i = gone; i < oldRows.size(); ++i) {
        EXPECT_EQ(model_->FunctionRows()[i - gone].entry, oldRows[i].entry - dropped);
        EXPECT_EQ(model_->FunctionRows()[i - gone].depth, oldRows[i].depth);
    }
    // Function rows are shaded by their own position, so their parity follows the number of
    // function rows removed, not the number of entries.
    EXPECT_EQ(model_->FunctionParity(), gone % 2 == 0 ? oldFunctionParity : !oldFunctionParity);
    EXPECT_TRUE(model_->IsBuilding());
    // Building resumes at the first new entry, so the function rows already built are neither
    // repeated nor lost.
    EXPECT_EQ(model_->BuildPosition(), before - dropped);
    Settle();
    EXPECT_FALSE(model_->IsBuilding());
    EXPECT_GT(model_->FunctionRows().size(), oldRows.size() - gone);
}

// Rows rebuilt from the entries as they stand, ahead of the poll that
// reports the entries appended since: those entries are not appended again.
TEST_F(TraceModel, RowsRebuiltAheadOfThePollAreNotAppendedAgain) {
    provider_.reset(NewProvider());
    RunTo(*provider_, uint32_t(AddressOf("step")));
    model_ = std::make_unique<DbuTraceHelperEx>(provider_.get(), false, "Trace");
    Settle();
    Build();
    const int32_t before = provider_->GetEntryCount();
    ASSERT_EQ(model_->RowCount(), before);
    RunProgram(*provider_);
    ASSERT_TRUE(provider_->ProcessFragments());
    const int32_t n = provider_->GetEntryCount();
    ASSERT_GT(n, before);
    // The rebuild already covers all n entries, though the model has not yet been told of the new
    // ones through Update.
    model_->Rebuild(false);
    EXPECT_TRUE(model_->Update());
    std::vector<int32_t> expected;
    for (int32_t e = 0; e < n; ++e) expected.push_back(~e);
    // Appending the new entries a second time would leave n - before extra rows at the end of the
    // map.
    EXPECT_EQ(model_->RowMap(), expected);
}

TEST_F(TraceModel, ClearingTheProviderDropsEveryRowAndResetsTheFunctionTrace) {
    DbuTraceHelperEx& model = Model();
    Build();
    ASSERT_FALSE(model.FunctionRows().empty());
    // Taken before Clear, because clearing counts as dropping all n entries and flips the parity
    // when n is odd.
    const int32_t n = provider_->GetEntryCount();
    provider_->Clear();
    EXPECT_TRUE(model.Update());
    EXPECT_EQ(model.RowCount(), 0);
    EXPECT_TRUE(model.FunctionRows().empty());
    EXPECT_EQ(model.CurrentDepth(), 0);
    EXPECT_EQ(model.EntryParity(), n % 2 == 0);
    // With no entries there is no row to clamp to, so both lookups give -1 rather than the first
    // or last row.
    EXPECT_EQ(model.RowToEntry(0), -1);
    EXPECT_EQ(model.RowOfEntry(0), -1);
}

TEST_F(TraceModel, SettingsAreReadAtConstructionAndStoredAtDestruction) {
    DbuFullTraceManager();
    DbuFullTraceExtraManager();
    IfPersistentStorage* storage = IfPersistentStorage::CreateStorage("Debug");
    storage->Store("TraceHelper", "Enabled", 1);
    storage->Store("TraceHelper", "ShowSource", 0);
    // A key the model doesn't write itself, planted to show whether the section is replaced or
    // merely updated.
    storage->Store("TraceHelper", "Stale", 5);
    provider_.reset(NewProvider());
    // Collecting starts off, so finding it on below shows that the stored Enabled value switched
    // it on.
    provider_->SetCollecting(false);
    {
        // The inner scope ends the model's life before the storage is checked, as the settings are
        // written only at destruction.
        DbuTraceHelperEx model(provider_.get(), false, "Trace");
        EXPECT_TRUE(model.Client().IsActive());
        EXPECT_TRUE(provider_->IsCollecting());
        EXPECT_FALSE(model.IsShowSource());
        // Both settings are turned opposite to the stored ones, so the values read back can't be
        // left over from the setup above.
        model.Client().Activate(false);
        model.SetShowSourceFlag(true);
    }
    int value = -1;
    EXPECT_TRUE(storage->Load("TraceHelper", "Enabled", value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(storage->Load("TraceHelper", "ShowSource", value));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(storage->HasKey("TraceHelper", "Stale")) << "the section is written anew";
    EXPECT_FALSE(storage->HasSection("TraceHelperExtra"));

    // The extra trace keeps its own section; without one nothing changes.
    provider_->SetCollecting(false);
    {
        // The second argument selects the TraceHelperExtra section. It doesn't exist yet, so the
        // model starts inactive, leaves collecting off and shows source, even though the other
        // section now exists; destroying the model creates it.
        DbuTraceHelperEx model(provider_.get(), true, "Extra");
        EXPECT_FALSE(model.Client().IsActive());
        EXPECT_FALSE(provider_->IsCollecting());
        EXPECT_TRUE(model.IsShowSource());
    }
    EXPECT_TRUE(storage->HasSection("TraceHelperExtra"));
}

}  // namespace
