// The profiling window in the modes whose rows are address ranges: PC
// sampling (mode 3) fed with samples of the profiled program's functions,
// and flat profiling by trace (mode 2), with a sampling companion that adds
// columns of its own; the columns, the sort orders, the saved table, the
// companion's menu item and the progress bar.
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "analysis/dbu_function_profiling.h"
#include "analysis/dbu_profiling_sampling.h"
#include "platform/ide/corvane_test_controls.h"
#include "tests/listwindows/profiling_window_fixture.h"

namespace {
namespace S = DbuProfilingSampling;

// The companion's per-row object: one figure, shown in its column.
class PeakGraph : public DbuSamplingGraph {
public:
    DbuSamplingGraph* Clone() const override { return new PeakGraph(*this); }
    void Reset() override { peak = 0; }
    void AddCells(std::vector<std::string>& cells, uint64_t, bool) const override {
        cells.push_back(std::to_string(peak));
    }
    void TakeFrom(const DbuSamplingGraph& other) override { peak = static_cast<const PeakGraph&>(other).peak; }
    int peak = 0;
};

int PeakOf(const DbuProfiler* p) {
    const auto* sampling = dynamic_cast<const DbuSamplingProfiler*>(p);
    const auto* graph = sampling ? dynamic_cast<const PeakGraph*>(sampling->GetGraph()) : nullptr;
    return graph ? graph->peak : -1;
}

class PeakOrder : public DbuProfilerLess {
public:
    explicit PeakOrder(bool descending) : descending_(descending) {}
    bool operator()(const DbuProfiler* a, const DbuProfiler* b) const override {
        return descending_ ? PeakOf(b) < PeakOf(a) : PeakOf(a) < PeakOf(b);
    }

private:
    bool descending_;
};

// A companion with one column, "Peak".
class PeakSymbiont : public DbuSamplingSymbiont {
public:
    DbuSamplingGraph* CreateGraph() override { return new PeakGraph; }
    void AddColumns(DbuProfilingColumnSink& window) override { window.AddColumn("Peak", 60); }
    const DbuProfilerLess* GetColumn(int column, bool descending) override {
        asked.emplace_back(column, descending);
        static const PeakOrder up(false), down(true);
        return column == 0 ? (descending ? &down : &up) : nullptr;
    }
    void SetOption(bool on) override { option = on; }
    bool GetOption() const override { return option; }
    std::string GetMenuText() const override { return "Show peaks"; }

    bool option = true;
    std::vector<std::pair<int, bool>> asked;
};

// Profiling progress as a source reports it.
class ProgressSource : public DbuProfilingSource {
public:
    bool Enable(bool on, int) override { return on; }
    void Reset() override {}
    void Snapshot(std::vector<DbuProfiler*>&) override {}
    void GetProgress(uint32_t* a, uint32_t* b) override {
        *a = position;
        *b = range;
    }
    uint32_t position = 0, range = 0;
};

class ProfilingWindowSampling : public ProfilingWindowRun {
protected:
    // The next test of the process starts from profiling by breakpoints
    // without a companion, as a session armed by the log does.
    void TearDown() override {
        if (Manager().GetMode() != DbuProfilingManager::kBreakpoints) {
            Manager().AddSourceKind(DbuProfilingManager::kBreakpointKind);
            Manager().SetMode(DbuProfilingManager::kBreakpoints);
        }
        Manager().SetSymbiont(nullptr);
        ProfilingWindowRun::TearDown();
        if (progress_) DbuSetProfilingSource(DbuProfilingManager::kTraceFlat, nullptr);
    }

    // Profiling by sampling of the program's functions, the window open.
    DbuProfilingMfcWindow& SamplingWindow(DbuSamplingSymbiont* symbiont = nullptr) {
        if (symbiont) Manager().SetSymbiont(symbiont);
        Manager().AddSourceKind(DbuProfilingManager::kSamplingKind);
        EXPECT_TRUE(Manager().SetMode(DbuProfilingManager::kSampling));
        EXPECT_TRUE(S::IsWorkerRunning());
        return Open();
    }
    // The range starts, in the table's order; the program has main and step.
    static std::vector<uint32_t> Starts() {
        std::vector<uint32_t> starts;
        for (const S::Range& r : S::GetRanges()) starts.push_back(r.start);
        return starts;
    }
    // Samples at the addresses, counted by the worker; then a snapshot.
    void Sample(const std::vector<uint32_t>& pcs) {
        auto* samples = new PcSample[pcs.size()];
        for (size_t i = 0; i < pcs.size(); ++i) samples[i] = PcSample{time_++, pcs[i], 0};
        S::AddSamples(samples, static_cast<uint32_t>(pcs.size()));
        S::Queue().WaitIdle();
        Manager().Update();
        IfRunIdleChores();
    }
    // The companion's figures on the live profilers, by name.
    static void SetPeaks(const std::map<std::string, int>& peaks) {
        std::lock_guard<std::recursive_mutex> lock(DbuProfilingLock());
        std::vector<DbuProfiler*> registry;
        DbuCopyRegistry(registry);
        for (DbuProfiler* p : registry) {
            auto* sampling = dynamic_cast<DbuSamplingProfiler*>(p);
            ASSERT_NE(sampling, nullptr) << p->Name();
            auto* graph = dynamic_cast<PeakGraph*>(sampling->GetGraph());
            ASSERT_NE(graph, nullptr) << p->Name();
            if (peaks.count(p->Name())) graph->peak = peaks.at(p->Name());
        }
    }
    std::vector<std::string> Unsorted() {
        return Sorted([](const DbuProfiler*, const DbuProfiler*) { return false; });
    }
    std::string Saved() {
        const std::string path = (folder_ / "saved.log").string();
        IfScriptFileDialog(true, path);
        EXPECT_TRUE(window_->Bar().ClickButton(DbuProfilingMfcWindow::kCmdSave));
        return ReadText(path);
    }
    // The table text as the window's rows should give it.
    std::string Table(const std::string& header) {
        const auto live = Live();
        std::string text = header + "\n";
        for (const std::string& name : Names()) {
            std::vector<std::string> cells;
            live.at(name)->GetRowCells(cells, DbuGetElapsed(), false);
            text += TabJoined(cells) + "\n";
        }
        return text;
    }

    uint64_t time_ = 0;
    std::unique_ptr<ProgressSource> progress_;
};

using Key = ProfilerKey;
const auto ByName = ByFigure([](const DbuProfiler* p) { return p->Name(); });
const auto BySamples = ByFigure([](const DbuProfiler* p) { return p->GetFlatTime(); });

// With every source kind registered the menu offers the four sources in
// their order, each by its own id, checked while its mode is the current
// one; choosing one switches to its mode.
TEST_F(ProfilingWindowSampling, EachSourceItemSwitchesToItsOwnMode) {
    using M = DbuProfilingManager;
    for (int kind : {M::kBreakpointKind, M::kTraceKind, M::kSamplingKind}) Manager().AddSourceKind(kind);
    DbuProfilingMfcWindow& w = Open();
    auto shown = [&] {
        std::vector<std::string> lines;
        for (const IfContextMenuItem& item : w.ContextMenu())
            lines.push_back(item.text.empty() ? "-"
                                              : std::to_string(item.id) + " " + item.text +
                                                    (item.enabled ? "" : " (disabled)") + (item.checked ? " [x]" : ""));
        return lines;
    };
    // The menu's own ids, not the window's names for them.
    const std::vector<std::string> sources = {"1 Source: Breakpoints", "2 Source: Trace (calls)",
                                              "3 Source: Trace (flat)", "4 Source: Sampling"};
    const std::vector<std::pair<unsigned, int>> choices = {
        {4, M::kSampling}, {2, M::kTraceCalls}, {3, M::kTraceFlat}, {1, M::kBreakpoints}};
    for (const auto& [id, mode] : choices) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(w.ChooseContextMenu(id));
        EXPECT_EQ(Manager().GetMode(), mode);
        std::vector<std::string> menu = {"0 Enable [x]", "-", "5 Clear", "-"};
        for (const std::string& source : sources) menu.push_back(source);
        menu[4 + id - 1] += " [x]";
        EXPECT_EQ(shown(), menu);
    }
}

TEST_F(ProfilingWindowSampling, PcSamplesShowInTheirColumnsAndNamesSortFromAToZFirst) {
    DbuProfilingMfcWindow& w = SamplingWindow();
    const std::vector<uint32_t> starts = Starts();
    ASSERT_GE(starts.size(), 2u);
    // Three samples in the first range, one in the second, one nowhere.
    Sample({starts[0], starts[0], starts[0] + 1, starts[1], 0xFFF0});
    EXPECT_EQ(DbuGetElapsed(), 5u) << "in sampling the clock counts samples";
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Function", "PC Samples", "PC Samples (%)"}));
    EXPECT_EQ(w.Columns()[0].flags, unsigned(IfListModel::kTreeColumn));
    EXPECT_EQ(w.Columns()[1].flags, 0u);

    const auto live = Live();
    ASSERT_EQ(w.RowCount(), static_cast<int>(live.size()));
    EXPECT_EQ(live.at("<No function>")->GetFlatTime(), 1u);
    for (int row = 0; row < w.RowCount(); ++row) {
        const std::vector<std::string>& shown = w.ShownRow(row);
        const std::string name = NameOf(shown[0]);
        std::vector<std::string> expected;
        live.at(name)->GetRowCells(expected, 5, false);
        EXPECT_EQ(std::vector<std::string>(shown.begin() + 1, shown.end()),
                  std::vector<std::string>(expected.begin() + 1, expected.end()))
            << name;
    }

    // Each click and the order it leaves.
    struct Case {
        int click;  // -1: the order before any click
        Key order;
    };
    const std::vector<Case> cases = {{-1, ByName(false)},    {0, ByName(false)},    {0, ByName(true)},
                                     {1, BySamples(true)},   {1, BySamples(false)}, {2, BySamples(true)},
                                     {2, BySamples(false)}, {0, ByName(false)}};
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].click >= 0) w.ClickColumn(cases[i].click);
        IfRunIdleChores();
        EXPECT_EQ(Names(), Sorted(cases[i].order)) << "step " << i << ", click " << cases[i].click;
    }

    // The saved header is the columns shown.
    EXPECT_EQ(Saved(), Table("Function\tPC Samples\tPC Samples (%)"));
}

TEST_F(ProfilingWindowSampling, TheCompanionsColumnsShowWhileItsOptionIsOnAndSortByItsOrder) {
    auto* symbiont = new PeakSymbiont;
    DbuProfilingMfcWindow& w = SamplingWindow(symbiont);
    const std::vector<uint32_t> starts = Starts();
    ASSERT_GE(starts.size(), 2u);
    std::map<std::string, int> peaks;
    int peak = 0;
    for (const DbuProfiler* p : Snapshot()) peaks[p->Name()] = (peak += 7) % 5;
    SetPeaks(peaks);
    Sample({starts[1], starts[1], starts[0]});
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Function", "PC Samples", "PC Samples (%)", "Peak"}));
    const int row = RowOf(Snapshot().front()->Name());
    ASSERT_GE(row, 0);
    EXPECT_EQ(w.ShownRow(row).back(), std::to_string(PeakOf(Snapshot().front())));

    w.ClickColumn(3);
    IfRunIdleChores();
    EXPECT_EQ(Names(), Sorted([](const DbuProfiler* a, const DbuProfiler* b) { return PeakOf(b) < PeakOf(a); }));
    w.ClickColumn(3);
    IfRunIdleChores();
    EXPECT_EQ(Names(), Sorted([](const DbuProfiler* a, const DbuProfiler* b) { return PeakOf(a) < PeakOf(b); }));
    ASSERT_FALSE(symbiont->asked.empty());
    EXPECT_EQ(symbiont->asked.back(), std::make_pair(0, false)) << "its own column number, counted from its first";
    EXPECT_EQ(Saved(), Table("Function\tPC Samples\tPC Samples (%)\tPeak"));

    // The menu item that switches the columns carries the companion's text.
    auto item = [&]() -> IfContextMenuItem {
        const std::vector<IfContextMenuItem> items = w.ContextMenu();
        EXPECT_GE(items.size(), 2u);
        EXPECT_TRUE(items[items.size() - 2].text.empty()) << "a separator before it";
        return items.back();
    };
    IfContextMenuItem shown = item();
    EXPECT_EQ(shown.id, unsigned(DbuProfilingWindowProvider::kMenuSymbiont));
    EXPECT_EQ(shown.text, "Show peaks");
    EXPECT_TRUE(shown.enabled);
    EXPECT_TRUE(shown.checked);
    EXPECT_TRUE(w.ChooseContextMenu(DbuProfilingWindowProvider::kMenuSymbiont));
    IfRunIdleChores();
    EXPECT_FALSE(symbiont->GetOption());
    EXPECT_FALSE(item().checked);
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Function", "PC Samples", "PC Samples (%)"}));
    // With the option off a column past the third sorts nothing.
    symbiont->asked.clear();
    EXPECT_EQ(Manager().GetSortComparator(3, true), nullptr);
    EXPECT_TRUE(symbiont->asked.empty());

    // Off, the item cannot be chosen.
    Manager().Enable(false);
    EXPECT_FALSE(item().enabled);
}

TEST_F(ProfilingWindowSampling, FlatProfilingByTraceShowsSampleColumnsAndLeavesTheCompanionsUnsorted) {
    auto* symbiont = new PeakSymbiont;
    Manager().SetSymbiont(symbiont);
    Manager().AddSourceKind(DbuProfilingManager::kTraceKind);
    ASSERT_TRUE(Manager().SetMode(DbuProfilingManager::kTraceFlat));
    DbuProfilingMfcWindow& w = Open();
    const std::vector<uint32_t> starts = Starts();
    ASSERT_GE(starts.size(), 2u);
    // Flat profiling by trace counts one sample an executed address.
    for (uint32_t pc : {starts[1], starts[1], starts[0]}) S::CountSampleAt(pc);
    DbuAdvanceClock(DbuGetLastStamp() + 3);
    Manager().Update();
    IfRunIdleChores();
    EXPECT_EQ(Titles(), (std::vector<std::string>{"Function", "PC Samples", "PC Samples (%)", "Peak"}));
    EXPECT_EQ(Names(), Sorted(ByName(false)));
    w.ClickColumn(1);
    IfRunIdleChores();
    EXPECT_EQ(Names(), Sorted(BySamples(true)));
    w.ClickColumn(3);
    IfRunIdleChores();
    EXPECT_EQ(Names(), Unsorted()) << "trace profiling has no order for the companion's columns";
    EXPECT_TRUE(symbiont->asked.empty());
    EXPECT_EQ(Saved(), Table("Function\tPC Samples\tPC Samples (%)\tPeak"));
}

// The progress bar follows the manager's time information: range up to the
// second figure, position at the first, enabled while either is not 0.
TEST_F(ProfilingWindowSampling, TheProgressBarShowsTheSourcesPositionWithinItsRange) {
    progress_ = std::make_unique<ProgressSource>();
    Manager().AddSourceKind(DbuProfilingManager::kTraceKind);
    DbuSetProfilingSource(DbuProfilingManager::kTraceFlat, progress_.get());
    ASSERT_TRUE(Manager().SetMode(DbuProfilingManager::kTraceFlat));
    DbuProfilingMfcWindow& w = Open();
    CProgressCtrl& bar = w.Bar().Progress();
    const CWnd& control = *w.Bar().GetDlgItem(DbuProfilingMfcWindow::kCmdProgress);
    struct Case {
        uint32_t position, range;
        bool enabled;
    };
    for (const Case& c : std::vector<Case>{{30, 120, true}, {0, 50, true}, {7, 0, true}, {0, 0, false}}) {
        progress_->position = c.position;
        progress_->range = c.range;
        IfRunIdleChores();
        int low = -1, high = -1;
        bar.GetRange(low, high);
        EXPECT_EQ(low, 0) << c.position << "/" << c.range;
        EXPECT_EQ(high, static_cast<int>(c.range)) << c.position << "/" << c.range;
        EXPECT_EQ(bar.GetPos(), static_cast<int>(c.position)) << c.position << "/" << c.range;
        EXPECT_EQ(control.IsWindowEnabled() != FALSE, c.enabled) << c.position << "/" << c.range;
    }
}

// While the sampling worker has samples announced that it has not counted,
// the bar shows them as its range.
TEST_F(ProfilingWindowSampling, TheProgressBarShowsTheSamplesTheWorkerHasStillToCount) {
    DbuProfilingMfcWindow& w = SamplingWindow();
    const std::vector<uint32_t> starts = Starts();
    ASSERT_FALSE(starts.empty());
    const CWnd& control = *w.Bar().GetDlgItem(DbuProfilingMfcWindow::kCmdProgress);
    {
        // Holding the profiling lock keeps the worker from counting.
        std::lock_guard<std::recursive_mutex> hold(DbuProfilingLock());
        S::Queue().Push(Samples{4, new PcSample[4]{{0, starts[0], 0}, {1, starts[0], 0}, {2, starts[0], 0},
                                                    {3, starts[0], 0}}});
        uint32_t position = 0, range = 0;
        while (range == 0) {
            std::this_thread::yield();
            Manager().GetTimeInfo(&position, &range);
        }
        IfRunIdleChores();
        int low = -1, high = -1;
        w.Bar().Progress().GetRange(low, high);
        EXPECT_EQ(high, 4);
        EXPECT_EQ(w.Bar().Progress().GetPos(), 0);
        EXPECT_TRUE(control.IsWindowEnabled());
    }
    S::Queue().WaitIdle();
    IfRunIdleChores();
    EXPECT_FALSE(control.IsWindowEnabled()) << "nothing left to count";
}

}  // namespace
