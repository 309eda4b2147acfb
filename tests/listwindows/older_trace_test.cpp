// The older trace windows over the trace of a real program: the SDCC example
// "profile" run on the simulated device with its trace recorded, served
// through a provider whose polls the tests script. Rows, the function
// trace, the deferred poll, browsing, saving, the commands, set-up with and
// without code coverage, and kernel events handed over to the GUI thread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "analysis/dbu_code_coverage.h"
#include "foundation/ge_thread.h"
#include "foundation/string_resources.h"
#include "kernel_client/dk_events.h"
#include "kernel_client/dk_source.h"
#include "listwindows/dbu_older_trace.h"
#include "listwindows/dbu_trace_find_dlg.h"
#include "listwindows/dbu_trace_find_older.h"
#include "listwindows/dbu_trace_helper.h"
#include "platform/ide/corvane_storage.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/kernel/debug_file.h"
#include "platform/kernel/kernel_source.h"
#include "platform/mfc/mfc_test_controls.h"
#include "platform/mfc/mfc_views.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/analysis/sim_trace_provider.h"
#include "tests/analysis/trace_test_support.h"
#include "tests/common/process_reset.h"
#include "tests/listwindows/list_window_test_support.h"

namespace {

// The program's executed addresses, recorded once from the device.
struct Recording {
    std::vector<uint8_t> code;
    std::vector<uint32_t> addresses;
    uint32_t mainAddress = 0, stepAddress = 0, loop = 0;
};

bool Record(Recording& r) {
    r.code = LoadedCodeImage();
    const vkernel::KSymbol* main = nullptr;
    for (const vkernel::KSymbol* s : vkernel::Program().Symbols()) {
        if (s->name == "main" && s->hasLocation) main = s;
        if (s->name == "step" && s->hasLocation) r.stepAddress = uint32_t(s->address);
    }
    if (!main || !main->hasEnd) return false;
    r.mainAddress = uint32_t(main->address);
    for (uint64_t a = main->address; a < main->end && !r.loop; ++a)
        if (r.code[a] == 0x80 && r.code[a + 1] == 0xFE) r.loop = uint32_t(a);
    if (!r.loop) return false;
    sim8051::Device device;
    if (!device.write(sim8051::Space::Code, 0, r.code.data(), uint32_t(r.code.size()))) return false;
    SimTraceProvider provider(device, 256);
    provider.maxEntries = 1 << 20;
    provider.SetCollecting(true);
    if (device.setBreakpoint(r.loop) != 0 || !device.run() || !device.waitHalted(std::chrono::seconds(60)))
        return false;
    provider.Drain();
    provider.ProcessFragments();
    for (int32_t i = 0; i < provider.GetEntryCount(); ++i) {
        DkLocation location;
        if (!provider.GetEntry(uint32_t(i), &location, nullptr, nullptr)) return false;
        r.addresses.push_back(uint32_t(location.GetAddress()));
    }
    return !r.addresses.empty();
}

// The recorded trace behind the provider interface: a window [first, end)
// of it is held; Poll answers what the test scripted, else what changed.
class DeviceTrace : public DbuTraceDataProvider {
public:
    struct Answer {
        int32_t result, added, dropped;
    };

    DeviceTrace(const Recording& recording, size_t held) : r_(recording) {
        end = std::min(held, recording.addresses.size());
    }
    ~DeviceTrace() override {
        if (destroyed) *destroyed = true;
    }

    int32_t GetEntryCount() override { return int32_t(end - first); }
    bool GetEntry(uint32_t index, DkLocation* location, std::vector<std::string>* cells, bool* skipped) override {
        if (index >= end - first) return false;
        const size_t at = first + index;
        const uint32_t address = r_.addresses[at];
        if (location) *location = DkLocation(SimTraceProvider::kCodeZone, address);
        if (skipped) *skipped = skippedAt.count(at) != 0;
        if (cells) {
            char opcode[8];
            std::snprintf(opcode, sizeof opcode, "%02X", r_.code[address]);
            *cells = {std::to_string(at), opcode};
        }
        return true;
    }
    void GetWindowOptions(DbuTraceWindowOptions* out) override {
        out->functionTraceStep = step;
        out->settingsEditable = editable;
    }
    int32_t Clear() override {
        const int32_t n = GetEntryCount();
        first = end;
        ++clears;
        return n;
    }
    int32_t Poll(int32_t* added, int32_t* dropped) override {
        ++polls;
        if (!answers.empty()) {
            const Answer a = answers.front();
            answers.pop_front();
            *added = a.added;
            *dropped = a.dropped;
            // A reload stands for every change before it.
            if (a.result == kReload) added_ = dropped_ = 0;
            return a.result;
        }
        if (!reloaded) {
            reloaded = true;
            return kReload;
        }
        *added = added_;
        *dropped = dropped_;
        added_ = dropped_ = 0;
        return kIncremental;
    }
    bool CanUserEnable() override { return canEnable; }
    bool IsEnabled() override { return enabled; }
    bool Enable(bool on) override {
        enabled = on;
        return true;
    }
    bool RemapEntry(uint32_t index) override {
        remapped.push_back(int32_t(index));
        return !remapFails && DbuTraceDataProvider::RemapEntry(index);
    }
    int32_t GetColumns(std::vector<DbuTraceColumn>* out) override {
        out->push_back({"Step", 60, false});
        out->push_back({"Op", 40, true});
        return 2;
    }
    void GetLocationColumn(DkLocationDescribeOptions*, int32_t* position, std::string*, int32_t* width) override {
        *position = 1;
        *width = 240;
    }
    bool HasFunctionTrace() override { return functionTrace; }
    int32_t GetEntryKind(uint32_t index) override {
        switch (KindOfOpcode(r_.code[r_.addresses[first + index]])) {
            case OpcodeKind::kCall: return kCall;
            case OpcodeKind::kReturn: return kReturn;
            default: return kPlain;
        }
    }
    bool BlocksSave() override { return blocksSave; }
    bool BlocksFind() override { return false; }
    bool EditSettings() override {
        ++edits;
        return editAnswer;
    }
    void SaveSettings(IfPersistentStorage*) override { ++settingsSaved; }
    void LoadSettings(IfPersistentStorage*) override { ++settingsLoaded; }

    // The device runs on: more of the recording is held.
    void Append(size_t n) {
        n = std::min(n, r_.addresses.size() - end);
        end += n;
        added_ += int32_t(n);
    }
    void Drop(size_t n) {
        n = std::min(n, end - first);
        first += n;
        dropped_ += int32_t(n);
    }

    size_t first = 0, end = 0;
    std::deque<Answer> answers;
    std::set<size_t> skippedAt;  // absolute indices
    std::vector<int32_t> remapped;
    bool reloaded = false, canEnable = true, enabled = true, functionTrace = true, blocksSave = false;
    bool editable = false, editAnswer = false, remapFails = false;
    int32_t step = 64;  // entries per function-trace step
    int polls = 0, clears = 0, edits = 0, settingsSaved = 0, settingsLoaded = 0;
    bool* destroyed = nullptr;

private:
    const Recording& r_;
    int32_t added_ = 0, dropped_ = 0;
};

class OlderTrace : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string ihx = std::string(EXAMPLES_DIR) + "/profile.ihx";
        if (!std::ifstream(ihx).good()) return;
        if (!ResetKernelProcess(ProcessReset().WithZones()) || !vkernel::LoadProgram(ihx).ok()) return;
        recording_ = new Recording;
        if (!Record(*recording_)) {
            delete recording_;
            recording_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete recording_;
        recording_ = nullptr;
    }

    void SetUp() override {
        if (!recording_) GTEST_SKIP() << "the SDCC example \"profile\" is not built";
        ASSERT_TRUE(ResetKernelProcess(ProcessReset().WithZones().InGuiMode()));
        ASSERT_TRUE(vkernel::LoadProgram(std::string(EXAMPLES_DIR) + "/profile.ihx").ok());
        AfxSetGuiThread();
        W32TakePostedMessages();
        IfTakeFileDialogRuns();
        IfTakeHelpLookups();
        IfPersistentStorage::RemoveStorages();
        IfPersistentStorage::CreateStorage("Debug");
        // Find in trace, as the driver wires it.
        DbuConnectFindToOlderTrace();
        // The program's source as the kernel reads it, from the examples.
        std::ifstream source(std::string(EXAMPLES_SRC_DIR) + "/profile.c");
        std::stringstream text;
        text << source.rdbuf();
        sourceLines_.clear();
        for (std::string line; std::getline(text, line);) sourceLines_.push_back(line);
        std::vector<DkCodeRange> ranges;
        ASSERT_EQ(DkGetCodeRangesAtLocation(DkLocation(SimTraceProvider::kCodeZone, recording_->mainAddress), ranges),
                  0);
        DkSourceRange range;
        ASSERT_FALSE(ranges.empty());
        ASSERT_TRUE(ranges.front().GetSourceRange(range));
        vkernel::SourceSpace::Instance().SetSourceText(range.GetStart().GetFile(), text.str());
    }
    void TearDown() override {
        DbuTeardownOlderTrace();
        DbuSetOlderTraceFindLink(DbuOlderTraceFindLink());
        IfPersistentStorage::RemoveStorages();
        AfxClearGuiThread();
    }

    // Set up over the first held entries of the recording; the provider is
    // the module's from then on.
    DeviceTrace* SetUpTrace(size_t held, bool withCoverage = false) {
        auto* trace = new DeviceTrace(*recording_, held);
        trace->destroyed = &destroyed_;
        configure(*trace);
        DbuSetupOlderTrace(trace, withCoverage);
        return trace;
    }
    std::function<void(DeviceTrace&)> configure = [](DeviceTrace&) {};

    static DbuTraceWindow& OpenTrace() {
        EXPECT_TRUE(IfRunCommand(kDbuCmdTraceWindow));
        DbuTraceWindow* w = DbuGetOlderTraceWindow();
        if (!w) throw std::runtime_error("no trace window");
        return *w;
    }
    static DbuFuncTraceWindow& OpenFunctions() {
        EXPECT_TRUE(IfRunCommand(kDbuCmdFunctionTraceWindow));
        DbuFuncTraceWindow* w = DbuGetOlderFuncTraceWindow();
        if (!w) throw std::runtime_error("no function trace window");
        return *w;
    }
    static void Idle(int passes = 1) {
        for (int i = 0; i < passes; ++i) IfRunIdleChores();
    }
    // Idle passes until nothing asks for more (the function trace built).
    static void Settle() {
        for (int i = 0; i < 10000 && IfRunIdleChores(); ++i) {}
        IfRunIdleChores();
    }
    static std::string Shown(const DpListWindowBase& w) {
        std::string out;
        w.ShownContents(out);
        return out;
    }
    static std::vector<std::string> Cells(DpListWindowBase& w, int row) {
        std::vector<std::string> cells;
        EXPECT_TRUE(w.GetRow(row, &cells, nullptr)) << "row " << row;
        return cells;
    }
    static std::string Hex(uint32_t address) {
        char text[16];
        std::snprintf(text, sizeof text, "CODE:0x%04X", address);
        return text;
    }
    static std::string TempPath(const std::string& name) {
        return ::testing::TempDir() + "vireo_ot_" + std::to_string(getpid()) + "_" + name;
    }

    // Every row the window lists reads, and the rows are those of the
    // entries the provider holds, in order, each with its rows and shaded
    // as its place in the recording (an entry keeps its shading through
    // drops).
    static ::testing::AssertionResult ListsTheEntriesHeld(DbuTraceWindow& w, DeviceTrace& trace) {
        DbuTraceHelper& model = *w.Model();
        const int32_t n = trace.GetEntryCount();
        std::vector<std::string> cells;
        std::vector<DpCellFormat> formats;
        int row = 0;
        for (int32_t e = 0; e < n; ++e) {
            DkLocation location;
            bool skipped = false;
            if (!trace.GetEntry(uint32_t(e), &location, nullptr, &skipped))
                return ::testing::AssertionFailure() << "entry " << e << " of " << n << " cannot be read";
            const int rows = model.SourceRowCount(location, skipped);
            const uint32_t shade = (trace.first + size_t(e)) % 2 == 0 ? 0xE6E6E6u : 0xFFFFFFu;
            for (int k = 0; k < rows; ++k, ++row) {
                if (row >= w.ItemCount())
                    return ::testing::AssertionFailure() << w.ItemCount() << " rows listed for " << n << " entries";
                if (!w.GetRow(row, &cells, &formats))
                    return ::testing::AssertionFailure() << "row " << row << " cannot be read";
                if (model.RowMap()[size_t(row)] != e)
                    return ::testing::AssertionFailure() << "row " << row << " is entry " << model.RowMap()[size_t(row)]
                                                         << ", not " << e;
                if (formats[0].backColour != shade)
                    return ::testing::AssertionFailure() << "row " << row << " of entry " << e << " is shaded wrongly";
            }
        }
        if (row != w.ItemCount() || row != model.RowCount())
            return ::testing::AssertionFailure() << w.ItemCount() << " rows listed, " << model.RowCount()
                                                 << " in the model, " << row << " for " << n << " entries";
        return ::testing::AssertionSuccess();
    }

    // As many rows as the entries held, every one of an entry held, read
    // without working any out.
    static ::testing::AssertionResult ListsNoRowBeyondTheEntriesHeld(DbuTraceWindow& w, DeviceTrace& trace) {
        const std::vector<int32_t>& rows = w.Model()->RowMap();
        const int32_t n = trace.GetEntryCount();
        if (w.ItemCount() != int(rows.size()))
            return ::testing::AssertionFailure() << w.ItemCount() << " rows listed, " << rows.size() << " in the model";
        std::vector<int32_t> entries;
        for (int32_t v : rows)
            if (entries.empty() || entries.back() != (v < 0 ? ~v : v)) entries.push_back(v < 0 ? ~v : v);
        std::vector<int32_t> held(static_cast<size_t>(n));
        for (int32_t e = 0; e < n; ++e) held[size_t(e)] = e;
        if (entries != held)
            return ::testing::AssertionFailure() << "the rows are of " << entries.size() << " entries, " << n
                                                 << " held";
        return ::testing::AssertionSuccess();
    }

    // The entry of main's first instruction.
    static size_t MainEntry() {
        size_t m = 0;
        while (recording_->addresses[m] != recording_->mainAddress) ++m;
        return m;
    }

    static Recording* recording_;
    std::vector<std::string> sourceLines_;
    bool destroyed_ = false;
};
Recording* OlderTrace::recording_ = nullptr;

// The rows from main's first entry on: the function's source above its
// first instruction, the description below; step's source where it is
// entered. Source rows are grey; entries are shaded alternately.
TEST_F(OlderTrace, TraceRowsShowSourceAndDescription) {
    const size_t m = MainEntry();
    SetUpTrace(m + 6);
    DbuTraceWindow& w = OpenTrace();
    EXPECT_EQ(w.ShownTitle(), "Trace");
    EXPECT_EQ(w.GetColumnCount(), 3);
    const int first = DbuGetOlderTraceModel()->RowOfEntry(int32_t(m - 1)) + 1;
    std::string shown;
    for (int r = first; r < w.GetRowCount(); ++r) {
        const std::vector<std::string> c = Cells(w, r);
        for (size_t i = 0; i < c.size(); ++i) shown += (i ? " | " : "") + c[i];
        shown += "\n";
    }
    auto at = [&](int k) { return std::to_string(m + k); };
    EXPECT_EQ(shown,
              " | void main(void) {\n"
              " |   unsigned char i;\n"
              " |   for (i = 0; i < 9; ++i) value = step(value);\n"
              " |   value = step(value ^ 0x55u);\n"
              " |   for (;;) ;\n"
              " | }\n" +
                  at(0) + " | " + Hex(recording_->mainAddress) + " | 7F\n" + at(1) + " | CODE:0x0081 | 85\n" + at(2) +
                  " | CODE:0x0084 | 85\n" + at(3) + " | CODE:0x0087 | C0\n" + at(4) +
                  " | CODE:0x0089 | 12\n"
                  " | unsigned int step(unsigned int v) {\n"
                  " |   ++step_calls;\n"
                  " |   return v * 3u + 1u;\n"
                  " | }\n" +
                  at(5) + " | " + Hex(recording_->stepAddress) + " | 85\n");

    // Formats: grey source rows, fixed location and normal columns, the
    // bold provider column in the normal font; shading by entry parity.
    std::vector<std::string> cells;
    std::vector<DpCellFormat> source, described, next;
    ASSERT_TRUE(w.GetRow(first, &cells, &source));
    ASSERT_EQ(source.size(), 2u) << "nothing after the location on a source row";
    EXPECT_EQ(source[1].textColour, 0x969696u);
    ASSERT_TRUE(w.GetRow(first + 6, &cells, &described));
    ASSERT_TRUE(w.GetRow(first + 7, &cells, &next));
    ASSERT_EQ(described.size(), 3u);
    EXPECT_EQ(described[0].fontKind, uint32_t(kDpFontFixed));
    EXPECT_EQ(described[1].fontKind, uint32_t(kDpFontFixed));
    EXPECT_EQ(described[2].fontKind, uint32_t(kDpFontNormal));
    EXPECT_EQ(described[1].textColour, 0u);
    EXPECT_EQ(described[0].backColour, m % 2 == 0 ? 0xE6E6E6u : 0xFFFFFFu);
    EXPECT_EQ(next[0].backColour, m % 2 == 0 ? 0xFFFFFFu : 0xE6E6E6u);
    EXPECT_EQ(source[0].backColour, described[0].backColour) << "a group is shaded as its entry";
}

// Expansion inserts rows below without moving the view; turning the source
// off leaves one row per entry (its one-line description).
TEST_F(OlderTrace, ExpansionAndShowSource) {
    const size_t m = MainEntry();
    SetUpTrace(m + 40);
    DbuTraceWindow& w = OpenTrace();
    EXPECT_EQ(w.ItemCount(), int(m + 40)) << "one row per entry before any is worked out";
    const int top = w.GetTopIndex();
    Cells(w, int(m));
    EXPECT_GT(w.ItemCount(), int(m + 40));
    EXPECT_EQ(w.ItemCount(), w.GetRowCount());
    EXPECT_EQ(w.GetTopIndex(), top);

    IfCmdUI ui(kDbuCmdToggleSource);
    ASSERT_TRUE(w.OnWindowUpdate(ui));
    EXPECT_TRUE(ui.enabled);
    EXPECT_EQ(ui.checked, 1);
    ASSERT_TRUE(w.OnWindowCommand(kDbuCmdToggleSource));
    EXPECT_FALSE(w.IsShowSource());
    Shown(w);
    EXPECT_EQ(w.GetRowCount(), int(m + 40));
    for (int r = 0; r < w.GetRowCount(); ++r) ASSERT_EQ(Cells(w, r)[0], std::to_string(r));
}

// Rows a search works out reach the list where it stands: with the last
// row in view the list does not follow the end at its next update.
TEST_F(OlderTrace, FindTellsTheListOfTheRowsItWorkedOutWithoutScrolling) {
    using Dlg = DbuTraceGenericFindDlg;
    SetUpTrace(MainEntry() + 40);
    DbuTraceWindow& w = OpenTrace();
    Settle();
    const int before = w.ItemCount();
    ASSERT_EQ(before, w.GetRowCount());
    w.EnsureVisible(before - 1);
    const int top = w.GetTopIndex();
    ASSERT_GT(top, 0);
    IfScriptDialog(Dlg::IDD, {IfDialogAction::Type(Dlg::kTextCombo, "++step_calls;"), IfDialogAction::Ok()});
    w.SetFocus();
    AfxGetMainWnd()->SendMessage(WM_COMMAND, kDbuCmdFind);
    ASSERT_EQ(IfScriptedDialogRuns(Dlg::IDD), 1);
    EXPECT_GT(w.GetRowCount(), before) << "the source lines were worked out";
    EXPECT_EQ(w.ItemCount(), w.GetRowCount()) << "told at once";
    Settle();
    EXPECT_EQ(w.ItemCount(), w.GetRowCount());
    EXPECT_EQ(w.GetTopIndex(), top);
}

// One row per function entered, indented by depth: step ten times one
// level below main, entered at its first instruction.
TEST_F(OlderTrace, FunctionTraceOfTheProgram) {
    SetUpTrace(100000);
    DbuFuncTraceWindow& f = OpenFunctions();
    EXPECT_EQ(f.ShownTitle(), "Function Trace");
    const int32_t count = int32_t(recording_->addresses.size());
    ASSERT_EQ(f.GetRowCount(), 1) << "one row while the function trace is built";
    EXPECT_EQ(Cells(f, 0)[1], "Working... (" + std::to_string(count) + " remaining)");
    Idle();
    EXPECT_EQ(Cells(f, 0)[1], "Working... (" + std::to_string(count - 64) + " remaining)");
    Settle();
    ASSERT_FALSE(DbuGetOlderTraceModel()->IsBuilding());

    std::vector<size_t> stepEntries;  // entries right after a call of step
    for (size_t i = 1; i < recording_->addresses.size(); ++i)
        if (recording_->addresses[i] == recording_->stepAddress) stepEntries.push_back(i);
    ASSERT_EQ(stepEntries.size(), 10u);
    int stepRows = 0;
    const auto& rows = DbuGetOlderTraceModel()->FunctionRows();
    ASSERT_EQ(f.GetRowCount(), int(rows.size()));
    for (int r = 0; r < f.GetRowCount(); ++r) {
        const std::vector<std::string> c = Cells(f, r);
        if (c[1] != Hex(recording_->stepAddress) + ": step") continue;
        EXPECT_EQ(rows[size_t(r)].entry, int32_t(stepEntries[size_t(stepRows)]));
        ++stepRows;
    }
    EXPECT_EQ(stepRows, 10);
    std::string shown = Shown(f);
    shown = shown.substr(0, shown.find('\n', shown.find(": step")));
    const std::string m = std::to_string(MainEntry() + 5);
    EXPECT_EQ(shown,
              "  Step | Trace | Op\n"
              "    0 | <unknown> | 02\n"
              "    3 |  <unknown> | 75\n"
              "    5 | <unknown> | E5\n"
              "    " +
                  m + " | CODE:0x0062: step | 85");
    const std::string back = "CODE:0x008C:main + 13";
    EXPECT_NE(Shown(f).find(back), std::string::npos) << "back in main at depth 0, with the offset";
}

// A trace that starts inside step and returns from it goes below depth 0
// while it is built; the depths are shifted up once it is done.
TEST_F(OlderTrace, TraceStartingInsideAFunctionIsShiftedToDepthZero) {
    const size_t inside = MainEntry() + 6;  // step's second instruction
    configure = [&](DeviceTrace& t) { t.first = inside; };
    SetUpTrace(MainEntry() + 40);
    DbuFuncTraceWindow& f = OpenFunctions();
    DbuTraceHelper& model = *DbuGetOlderTraceModel();
    while (model.BuildStep()) {}
    Settle();
    const auto& rows = model.FunctionRows();
    ASSERT_GE(rows.size(), 4u);
    std::vector<int32_t> depths;
    for (size_t i = 0; i < 4; ++i) depths.push_back(rows[i].depth);
    EXPECT_EQ(depths, (std::vector<int32_t>{1, 2, 1, 0})) << "step, the multiplication it calls, step, main";
    EXPECT_EQ(model.CurrentDepth(), 0);
    EXPECT_EQ(Cells(f, 0)[1], "CODE:0x0065: step + 3");
    EXPECT_EQ(Cells(f, 3)[1], "CODE:0x008C:main + 13");
}

// A provider asking for no entries per step still gets its function trace.
TEST_F(OlderTrace, FunctionTraceStepOfZeroStillFinishes) {
    configure = [](DeviceTrace& t) { t.step = 0; };
    SetUpTrace(30);
    DbuFuncTraceWindow& f = OpenFunctions();
    Settle();
    EXPECT_FALSE(DbuGetOlderTraceModel()->IsBuilding());
    EXPECT_EQ(Cells(f, 0)[1], "<unknown>");
}

// A provider that cannot answer now (2) keeps the windows as they are until
// a later idle step gets an answer; the windows show it without polling again.
TEST_F(OlderTrace, DeferredPollShowsTheLaterAnswer) {
    DeviceTrace* trace = SetUpTrace(20);
    DbuTraceWindow& w = OpenTrace();
    Settle();
    ASSERT_EQ(w.ItemCount(), 20);
    const std::string before = Shown(w);
    trace->Append(3);
    trace->answers = {{DbuTraceDataProvider::kUnknown, 0, 0},
                      {DbuTraceDataProvider::kUnknown, 0, 0},
                      {DbuTraceDataProvider::kIncremental, 3, 0}};
    w.SetDirty();
    Idle();  // the window's update gets 2; the poll is pending
    DbuTraceHelper& model = *DbuGetOlderTraceModel();
    EXPECT_TRUE(model.pollPending);
    EXPECT_EQ(w.ItemCount(), 20);
    Idle();  // the idle step gets 2 again
    EXPECT_TRUE(model.pollPending);
    EXPECT_EQ(trace->answers.size(), 1u);
    EXPECT_EQ(Shown(w), before);
    Idle();  // the idle step stores the answer
    EXPECT_FALSE(model.pollPending);
    EXPECT_TRUE(model.storedPollPresent);
    const int polls = trace->polls;
    Settle();
    EXPECT_EQ(w.ItemCount(), 23);
    EXPECT_EQ(Cells(w, 22)[0], "22");
    EXPECT_EQ(trace->polls, polls) << "the stored answer is used, not a new poll";
    EXPECT_FALSE(model.storedPollPresent);
}

// Switching the source on while the provider's changes wait to be taken in
// (an answer stored by the idle step, an answer still to come, or what the
// coverage wrapper took in at a stop): every entry held gets its rows once,
// the dropped ones none, the rest keep their shading, and the function rows
// follow the drop once.
TEST_F(OlderTrace, SwitchingSourceWhileChangesWaitGivesEveryEntryItsRowsOnce) {
    using P = DbuTraceDataProvider;
    const struct {
        const char* what;
        bool withCoverage;
        std::deque<DeviceTrace::Answer> answers;  // scripted before the unscripted incremental answer
        size_t dropped, appended;
    } cases[] = {
        {"a deferred answer stored", false, {{P::kUnknown, 0, 0}}, 7, 0},
        {"a deferred answer still to come", false, {{P::kUnknown, 0, 0}, {P::kUnknown, 0, 0}}, 7, 0},
        {"taken in by the coverage at a stop", true, {}, 7, 5},
        {"every entry dropped, the answer stored", false, {{P::kUnknown, 0, 0}}, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceTrace* trace = SetUpTrace(100, c.withCoverage);
        if (c.withCoverage) DbuGetCodeCoverage()->Enable();
        DbuTraceWindow& w = OpenTrace();
        DbuFuncTraceWindow& f = OpenFunctions();
        Settle();
        w.SetShowSource(false);
        Settle();
        DbuTraceHelper& model = *DbuGetOlderTraceModel();
        ASSERT_EQ(model.RowCount(), 100);
        const int32_t dropped = int32_t(c.dropped);
        const auto functionRows = model.FunctionRows();
        const size_t gone = size_t(std::count_if(functionRows.begin(), functionRows.end(),
                                                 [&](const DbuFunctionTraceRow& r) { return r.entry < dropped; }));
        std::vector<std::string> cells;
        std::vector<DpCellFormat> formats;
        ASSERT_TRUE(w.GetRow(99, &cells, &formats));
        const uint32_t lastShade = formats[0].backColour;

        trace->Drop(c.dropped);
        trace->Append(c.appended);
        trace->answers = c.answers;
        if (c.withCoverage) {
            DkDispatchEvent(0);
            Idle();
            ASSERT_EQ(DbuGetCoverageTraceProvider()->Position(), trace->GetEntryCount()) << "the stop was taken in";
        } else {
            w.SetDirty();
            Idle();  // the window's update gets 2
            Idle();  // the idle step polls again
            ASSERT_EQ(model.storedPollPresent, c.answers.size() == 1);
            ASSERT_EQ(model.pollPending, c.answers.size() == 2);
        }
        ASSERT_EQ(model.RowCount(), 100) << "nothing taken in yet";

        w.SetShowSource(true);
        EXPECT_EQ(w.ItemCount(), model.RowCount()) << "the list is told at once";
        w.SetDirty();
        f.SetDirty();
        Settle();
        for (int row = 0; row < model.RowCount(); ++row) model.RowToEntry(row);
        std::vector<int32_t> entries, rows;
        for (int32_t entry : model.RowMap()) {
            if (entries.empty() || entries.back() != entry) {
                entries.push_back(entry);
                rows.push_back(0);
            }
            ++rows.back();
        }
        const int32_t n = trace->GetEntryCount();
        ASSERT_EQ(n, int32_t(100 - c.dropped + c.appended));
        std::vector<int32_t> expectedEntries, expectedRows;
        for (int32_t e = 0; e < n; ++e) {
            expectedEntries.push_back(e);
            DkLocation location;
            ASSERT_TRUE(trace->GetEntry(uint32_t(e), &location, nullptr, nullptr));
            expectedRows.push_back(model.SourceRowCount(location, false));
        }
        EXPECT_EQ(entries, expectedEntries);
        EXPECT_EQ(rows, expectedRows);
        EXPECT_EQ(w.ItemCount(), model.RowCount());
        if (n > 0) {
            EXPECT_EQ(Cells(w, model.RowCount() - 1)[0], std::to_string(trace->end - 1)) << "the newest entry last";
            ASSERT_TRUE(w.GetRow(model.RowOfEntry(99 - dropped), &cells, &formats));
            EXPECT_EQ(cells[0], "99");
            EXPECT_EQ(formats[0].backColour, lastShade) << "an entry keeps its shading";
        }

        ASSERT_FALSE(model.IsBuilding());
        const auto& now = model.FunctionRows();
        ASSERT_GE(now.size(), functionRows.size() - gone);
        for (size_t i = 0; i + gone < functionRows.size(); ++i)
            EXPECT_EQ(now[i].entry, functionRows[i + gone].entry - dropped) << "function row " << i;
        DbuTeardownOlderTrace();
    }
}

// An answer the idle step stored counts from the entries held when it was
// taken: entries appended or dropped before the window takes it in, and
// rows renewed while it was still to come or right after it was taken in,
// reach the rows once, at the next poll.
TEST_F(OlderTrace, AStoredAnswerCountsFromTheEntriesHeldWhenItWasTaken) {
    using P = DbuTraceDataProvider;
    enum Renew { kNo, kWhileToCome, kWhenTakenIn };  // the source switched off
    const struct {
        const char* what;
        std::deque<DeviceTrace::Answer> answers;  // before the unscripted answer
        Renew renew;
        size_t appended, dropped;  // after the answer was stored
    } cases[] = {
        {"2 appended", {{P::kUnknown, 0, 0}}, kNo, 2, 0},
        {"2 dropped", {{P::kUnknown, 0, 0}}, kNo, 0, 2},
        {"rows renewed, then 4 dropped", {{P::kUnknown, 0, 0}, {P::kUnknown, 0, 0}}, kWhileToCome, 0, 4},
        {"2 dropped, then rows renewed", {{P::kUnknown, 0, 0}}, kWhenTakenIn, 0, 2},
        {"2 appended, then rows renewed", {{P::kUnknown, 0, 0}}, kWhenTakenIn, 2, 0},
        {"a reload, then 2 dropped", {{P::kUnknown, 0, 0}, {P::kReload, 0, 0}}, kNo, 0, 2},
        {"nothing in between", {{P::kUnknown, 0, 0}}, kNo, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceTrace* trace = SetUpTrace(20);
        DbuTraceWindow& w = OpenTrace();
        w.SetShowSource(c.renew != kNo);
        Settle();
        DbuTraceHelper& model = *DbuGetOlderTraceModel();
        ASSERT_EQ(w.ItemCount(), 20);

        trace->Append(3);
        trace->answers = c.answers;
        w.SetDirty();
        Idle();  // the window's update gets 2
        ASSERT_TRUE(model.pollPending);
        if (c.renew == kWhileToCome) {
            Idle();  // 2 again
            ASSERT_TRUE(model.pollPending);
            w.SetShowSource(false);
        }
        Idle();  // the idle step stores the answer
        ASSERT_TRUE(model.storedPollPresent);
        trace->Append(c.appended);
        trace->Drop(c.dropped);
        if (c.renew == kWhenTakenIn) w.SetShowSource(false);
        Settle();  // the window takes the stored answer in
        ASSERT_FALSE(model.storedPollPresent);
        w.SetDirty();
        Settle();  // and the next poll what came after it

        const int32_t n = trace->GetEntryCount();
        ASSERT_EQ(n, int32_t(23 + c.appended - c.dropped));
        EXPECT_EQ(model.RowCount(), n);
        EXPECT_EQ(w.ItemCount(), n);
        std::vector<std::string> shown, held;
        for (int32_t r = 0; r < model.RowCount(); ++r) shown.push_back(Cells(w, r)[0]);
        for (size_t e = trace->first; e < trace->end; ++e) held.push_back(std::to_string(e));
        EXPECT_EQ(shown, held) << "every entry held, once, in order";
        DbuTeardownOlderTrace();
    }
}

// While a stored answer waits, the function trace is not built: its rows
// would be read in the provider's numbering after the change and then moved
// by the change once more.
TEST_F(OlderTrace, TheFunctionTraceWaitsForAStoredAnswer) {
    const size_t total = recording_->addresses.size();
    ASSERT_GT(total, 600u);
    // The rows of the whole recording, built at once.
    SetUpTrace(total);
    OpenFunctions();
    Settle();
    std::vector<int32_t> whole;
    for (const DbuFunctionTraceRow& row : DbuGetOlderTraceModel()->FunctionRows()) whole.push_back(row.entry);
    DbuTeardownOlderTrace();

    DeviceTrace* trace = SetUpTrace(540);
    DbuTraceWindow& w = OpenTrace();
    DbuFuncTraceWindow& f = OpenFunctions();
    Settle();
    DbuTraceHelper& model = *DbuGetOlderTraceModel();
    ASSERT_FALSE(model.IsBuilding());
    trace->Drop(3);
    trace->Append(60);
    trace->answers = {{DbuTraceDataProvider::kUnknown, 0, 0}};
    w.SetDirty();
    Idle();  // the window's update gets 2
    Idle();  // the idle step stores the answer
    ASSERT_TRUE(model.storedPollPresent);
    const size_t builtBefore = model.FunctionRows().size();
    const int32_t positionBefore = model.BuildPosition();
    IfIdleChore& chore = model;
    EXPECT_FALSE(chore.OnIdle()) << "nothing to do until the window takes the answer in";
    EXPECT_EQ(model.FunctionRows().size(), builtBefore);
    EXPECT_EQ(model.BuildPosition(), positionBefore);
    f.SetDirty();
    Settle();
    ASSERT_FALSE(model.IsBuilding());

    std::vector<int32_t> due, now;
    for (int32_t entry : whole)
        if (entry >= 3 && entry < 600) due.push_back(entry - 3);
    for (const DbuFunctionTraceRow& row : model.FunctionRows()) now.push_back(row.entry);
    EXPECT_EQ(now, due);
    ASSERT_GE(now.size(), 5u);
    EXPECT_EQ(std::vector<int32_t>(now.end() - 5, now.end()), (std::vector<int32_t>{555, 563, 573, 578, 593}));
    EXPECT_EQ(f.GetRowCount(), int(now.size()));
}

// The provider moved on between the idle step that stored an answer and
// the window's update that takes it in: the window polls again at once and
// lists the entries held, each with its rows and its shading, and no row
// that cannot be read.
TEST_F(OlderTrace, AStoredAnswerTakenInAfterTheProviderMovedOnListsTheEntriesHeld) {
    const struct {
        const char* what;
        size_t dropped, appended;  // after the answer was stored
    } cases[] = {
        {"2 dropped", 2, 0},
        {"3 dropped, 5 appended", 3, 5},
        {"2 appended", 0, 2},
        {"every entry dropped", 23, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceTrace* trace = SetUpTrace(20);
        DbuTraceWindow& w = OpenTrace();
        Settle();
        DbuTraceHelper& model = *DbuGetOlderTraceModel();
        ASSERT_EQ(w.ItemCount(), model.RowCount());

        trace->Append(3);
        trace->answers = {{DbuTraceDataProvider::kUnknown, 0, 0}};
        w.SetDirty();
        Idle();  // the window's update gets 2
        Idle();  // the idle step stores the answer: 23 held
        ASSERT_TRUE(model.storedPollPresent);
        trace->Drop(c.dropped);
        trace->Append(c.appended);
        Settle();  // the window takes the stored answer in
        ASSERT_FALSE(model.storedPollPresent);
        ASSERT_FALSE(model.pollPending);
        EXPECT_TRUE(ListsTheEntriesHeld(w, *trace));
        DbuTeardownOlderTrace();
    }
}

// Random runs of appends, drops, polls answered 2, the model's idle step,
// idle passes, the window's updates and rows renewed: whenever the window
// has just taken an answer in and waits for none, it lists the entries the
// provider holds (a simple model of it: the window [first, end) of the
// recording), each readable, with its rows and its shading. One case is
// short of that: a stored answer is taken in without a poll, so when the
// provider has since dropped and appended as many entries as it dropped,
// nothing tells the window before its next poll; it then lists as many
// rows as there are entries, each readable, and that poll brings it up to
// date.
TEST_F(OlderTrace, WhenTheWindowHasTakenAnAnswerInItListsTheEntriesHeld) {
    enum Step { kAppend, kDrop, kAnswer2, kModelIdle, kIdlePass, kWindowUpdate, kMarkDirty, kRenew, kSteps };
    static const char* const names[] = {"append", "drop",   "answer 2", "model idle",
                                        "idle",   "update", "dirty",    "renew rows"};
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        DeviceTrace* trace = SetUpTrace(20);
        DbuTraceWindow& w = OpenTrace();
        Settle();
        DbuTraceHelper& model = *DbuGetOlderTraceModel();
        IfIdleChore& modelChore = model;
        std::string log = "seed " + std::to_string(seed) + ":";
        size_t storedFirst = 0, storedEnd = 0;  // what was held when the waiting answer was stored
        for (int i = 0; i < 40; ++i) {
            const Step step = Step(random() % kSteps);
            const size_t k = 1 + random() % 4;
            const bool storedBefore = model.storedPollPresent;
            bool updated = false;  // the model's update ran
            switch (step) {
                case kAppend: trace->Append(k); break;
                case kDrop: trace->Drop(k); break;
                case kAnswer2: trace->answers.push_back({DbuTraceDataProvider::kUnknown, 0, 0}); break;
                case kModelIdle: modelChore.OnIdle(); break;
                case kIdlePass:
                    updated = w.IsDirty();
                    Idle();
                    break;
                case kWindowUpdate:
                    w.Update();
                    updated = true;
                    break;
                case kMarkDirty: w.SetDirty(); break;
                case kRenew:
                    w.SetShowSource(!w.IsShowSource());
                    updated = true;
                    break;
                case kSteps: break;
            }
            log += std::string(" ") + names[step];
            if (step == kAppend || step == kDrop) log += " " + std::to_string(k);
            // The provider does not change within a step.
            if (!storedBefore && model.storedPollPresent) {
                storedFirst = trace->first;
                storedEnd = trace->end;
            }
            if (!updated || model.pollPending) continue;
            const bool movedKeepingItsCount = storedBefore && !model.storedPollPresent &&
                                              trace->end - trace->first == storedEnd - storedFirst &&
                                              trace->first != storedFirst;
            if (movedKeepingItsCount) {
                ASSERT_TRUE(ListsNoRowBeyondTheEntriesHeld(w, *trace)) << log;
            } else {
                ASSERT_TRUE(ListsTheEntriesHeld(w, *trace)) << log;
            }
        }
        // However the run ended, once what waits is taken in, the next poll
        // brings the window up to date.
        trace->answers.clear();
        w.SetDirty();
        Settle();
        w.SetDirty();
        Settle();
        ASSERT_TRUE(ListsTheEntriesHeld(w, *trace)) << log << ", then settled";
        DbuTeardownOlderTrace();
    }
}

// Entries dropped from the front: the rest keep their shading (the parity
// flips for an odd count) and the function rows follow.
TEST_F(OlderTrace, DroppedEntriesKeepTheirShading) {
    DeviceTrace* trace = SetUpTrace(100000);
    DbuTraceWindow& w = OpenTrace();
    DbuFuncTraceWindow& f = OpenFunctions();
    Settle();
    w.SetShowSource(false);
    std::vector<std::string> cells;
    std::vector<DpCellFormat> formats;
    ASSERT_TRUE(w.GetRow(10, &cells, &formats));
    const uint32_t shade = formats[0].backColour;
    const auto rows = DbuGetOlderTraceModel()->FunctionRows();
    ASSERT_TRUE(f.GetRow(3, &cells, &formats));
    const uint32_t functionShade = formats[0].backColour;
    const std::string functionRow = cells[1];

    trace->Drop(7);
    w.SetDirty();
    f.SetDirty();
    Settle();
    ASSERT_TRUE(w.GetRow(3, &cells, &formats));
    EXPECT_EQ(cells[0], "10");
    EXPECT_EQ(formats[0].backColour, shade);
    const auto& now = DbuGetOlderTraceModel()->FunctionRows();
    ASSERT_EQ(now.size(), rows.size() - 3) << "rows of entries 0, 3 and 5 go";
    EXPECT_EQ(now[0].entry, rows[3].entry - 7);
    ASSERT_TRUE(f.GetRow(0, &cells, &formats));
    EXPECT_EQ(cells[1], functionRow);
    EXPECT_EQ(formats[0].backColour, functionShade);
}

// Browsing: the chosen entry is remapped and shown in both windows; a
// skipped entry gives way to the one before; arrow keys skip skipped ones.
TEST_F(OlderTrace, BrowsingAcrossSkippedEntries) {
    const size_t m = MainEntry();
    configure = [&](DeviceTrace& t) { t.skippedAt = {m + 2}; };
    DeviceTrace* trace = SetUpTrace(100000);
    DbuTraceWindow& w = OpenTrace();
    DbuFuncTraceWindow& f = OpenFunctions();
    Settle();
    w.SetShowSource(false);
    EXPECT_EQ(Cells(w, int(m + 2))[1], "") << "a skipped entry has no location text";

    w.OnLButtonDblClk(0, (int(m + 1) - w.GetTopIndex()) * w.RowHeight());
    ASSERT_TRUE(w.IsBrowsing());
    EXPECT_EQ(trace->remapped, std::vector<int32_t>{int32_t(m + 1)});
    EXPECT_EQ(w.SelectionBackColour(), 0x00FFFFu);
    EXPECT_EQ(f.SelectionBackColour(), 0x00FFFFu);
    EXPECT_EQ(w.GetSelectedRow(), int(m + 1));
    EXPECT_EQ(f.GetSelectedRow(), DbuGetOlderTraceModel()->FunctionRowOfEntry(int32_t(m + 1)));

    AfxUserPressKey(w, VK_DOWN);
    EXPECT_EQ(w.GetSelectedRow(), int(m + 3)) << "the skipped entry is stepped over";
    EXPECT_EQ(trace->remapped.back(), int32_t(m + 3));
    AfxUserPressKey(w, VK_UP);
    EXPECT_EQ(w.GetSelectedRow(), int(m + 1));
    EXPECT_EQ(trace->remapped.back(), int32_t(m + 1));

    // With Ctrl held the arrows are the list's own, which leaves the
    // selection where it is.
    const size_t remaps = trace->remapped.size();
    for (UINT key : {VK_DOWN, VK_UP}) {
        W32HoldKey(VK_CONTROL, true);
        AfxUserPressKey(w, key);
        W32HoldKey(VK_CONTROL, false);
        EXPECT_EQ(w.GetSelectedRow(), int(m + 1)) << key;
        EXPECT_EQ(trace->remapped.size(), remaps) << key;
    }

    // The function window does not step: the list moves to the next
    // function, which browses there.
    const int functionRow = f.GetSelectedRow();
    ASSERT_LT(size_t(functionRow + 1), DbuGetOlderTraceModel()->FunctionRows().size());
    const int32_t nextFunction = DbuGetOlderTraceModel()->FunctionRows()[size_t(functionRow + 1)].entry;
    AfxUserPressKey(f, VK_DOWN);
    EXPECT_EQ(f.GetSelectedRow(), functionRow + 1);
    EXPECT_EQ(trace->remapped.back(), nextFunction);
    EXPECT_EQ(w.GetSelectedRow(), int(nextFunction)) << "the trace window shows it";

    // Choosing the skipped entry browses to the one before it.
    w.SelectRow(int(m + 2));
    EXPECT_EQ(trace->remapped.back(), int32_t(m + 1));
    EXPECT_EQ(w.GetSelectedRow(), int(m + 1));

    // A selection that cannot be remapped ends browsing.
    trace->remapFails = true;
    w.OnLButtonDown(0, (int(m + 5) - w.GetTopIndex()) * w.RowHeight());
    EXPECT_FALSE(w.IsBrowsing());
    EXPECT_NE(w.SelectionBackColour(), 0x00FFFFu);
    w.ToggleBrowse(int(m + 6));
    EXPECT_FALSE(w.IsBrowsing()) << "nothing to show, no browsing";

    // The Browse command toggles it for the selected row.
    trace->remapFails = false;
    ASSERT_TRUE(w.OnWindowCommand(kDbuCmdBrowse));
    EXPECT_TRUE(w.IsBrowsing());
    ASSERT_TRUE(w.OnWindowCommand(kDbuCmdBrowse));
    EXPECT_FALSE(w.IsBrowsing());

    // Not browsing, the arrows move the selection one row, onto the
    // skipped entry too, and browse nowhere.
    w.DpListWindowBase::SelectRow(int(m + 1));
    const size_t remapsNow = trace->remapped.size();
    AfxUserPressKey(w, VK_DOWN);
    EXPECT_EQ(w.GetSelectedRow(), int(m + 2));
    EXPECT_FALSE(w.IsBrowsing());
    EXPECT_EQ(trace->remapped.size(), remapsNow);
}

// Saving: the dialog's name, flags, filter and title; the rows as text; a
// file that cannot be written is reported; a provider may refuse saving.
TEST_F(OlderTrace, SaveWritesTheRows) {
    DeviceTrace* trace = SetUpTrace(8);
    DbuTraceWindow& w = OpenTrace();
    DbuFuncTraceWindow& f = OpenFunctions();
    Settle();
    const std::string path = TempPath("trace.txt");
    IfScriptFileDialog(true, path);
    ASSERT_TRUE(w.OnWindowCommand(kDbuCmdSave));
    ASSERT_NO_FATAL_FAILURE(ExpectTraceSaveDialog(IfTakeFileDialogRuns(), "trace.txt"));
    EXPECT_EQ(ReadText(path),
              "0\tCODE:0x0000\t02\n1\tCODE:0x0006\t75\n2\tCODE:0x0009\t12\n3\tCODE:0x00CC\t75\n"
              "4\tCODE:0x00CF\t22\n5\tCODE:0x000C\tE5\n6\tCODE:0x000E\t60\n7\tCODE:0x0013\t79\n");
    std::remove(path.c_str());

    IfScriptFileDialog(true, path);
    ASSERT_TRUE(f.OnWindowCommand(kDbuCmdSaveFileAs));
    EXPECT_EQ(IfTakeFileDialogRuns().at(0).fileName, "function_trace.txt");
    EXPECT_EQ(ReadText(path), "0\t<unknown>\t02\n3\t <unknown>\t75\n5\t<unknown>\tE5\n");
    std::remove(path.c_str());

    W32TakeMessageBoxes();
    const std::string unwritable = TempPath("missing-folder") + "/trace.txt";
    IfScriptFileDialog(true, unwritable);
    ASSERT_TRUE(w.OnWindowCommand(kDbuCmdSave));
    const std::vector<W32MessageBoxRecord> boxes = W32TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << "a save that failed says so";
    EXPECT_EQ(boxes[0].text, "Cannot save the trace data to " + unwritable + ".") << "the text both generations show";

    IfTakeFileDialogRuns();
    trace->blocksSave = true;
    ASSERT_TRUE(w.OnWindowCommand(kDbuCmdSaveFile));
    EXPECT_TRUE(IfTakeFileDialogRuns().empty());
}

// A trace whose entries bring source lines: reading the rows while saving
// adds rows, and every one of them is written, as the window shows them.
TEST_F(OlderTrace, SaveWritesEverySourceRow) {
    SetUpTrace(recording_->addresses.size());
    DbuTraceWindow& w = OpenTrace();
    Settle();
    ASSERT_EQ(w.GetRowCount(), w.Model()->Provider()->GetEntryCount()) << "no entry worked out before the save";
    const std::string path = TempPath("source_rows.txt");
    IfScriptFileDialog(true, path);
    W32TakeMessageBoxes();
    ASSERT_TRUE(w.OnWindowCommand(kDbuCmdSave));
    std::string expected;
    for (int row = 0; row < w.GetRowCount(); ++row) expected += TabJoined(Cells(w, row)) + "\n";
    const std::string saved = ReadText(path);
    EXPECT_GT(w.GetRowCount(), w.Model()->Provider()->GetEntryCount()) << "source lines are rows too";
    EXPECT_TRUE(saved == expected) << "saved " << std::count(saved.begin(), saved.end(), '\n') << " of "
                                   << w.GetRowCount() << " rows";
    EXPECT_EQ(w.ItemCount(), w.GetRowCount());
    EXPECT_TRUE(W32TakeMessageBoxes().empty());
    std::remove(path.c_str());
}

// The enabled states and check marks of every command.
TEST_F(OlderTrace, CommandMatrix) {
    DeviceTrace* trace = SetUpTrace(100000);
    DbuTraceWindow& w = OpenTrace();
    DbuFuncTraceWindow& f = OpenFunctions();
    struct State {
        const char* name;
        bool running, selected, browsing, building, canEnable, editable, expressions;
    };
    struct Case {
        unsigned id;
        bool functionWindow;
        // enabled in each state below, in order; -1: not the window's
        std::vector<int> enabled;
    };
    const std::vector<State> states = {
        {"idle", false, false, false, false, true, false, false},
        {"running", true, true, false, false, true, true, true},
        {"selected", false, true, false, false, false, true, true},
        {"browsing", false, true, true, false, true, false, false},
        {"building", false, true, false, true, true, true, false},
    };
    const std::vector<Case> cases = {
        {kDbuCmdToggleSource, false, {1, 1, 1, 1, 1}},
        {kDbuCmdToggleSource, true, {-1, -1, -1, -1, -1}},
        {kDbuCmdBrowse, false, {0, 0, 1, 1, 1}},
        {kDbuCmdBrowse, true, {0, 0, 1, 1, 0}},
        {kDbuCmdFind, false, {1, 0, 1, 1, 1}},  // rows to search, none while running
        {kDbuCmdFindEdit, true, {1, 0, 1, 1, 0}},
        {kDbuCmdSave, false, {1, 0, 1, 1, 1}},
        {kDbuCmdSaveFile, true, {1, 0, 1, 1, 0}},
        {kDbuCmdEnableTrace, false, {1, 0, 0, 1, 1}},
        {kDbuCmdEnableTrace, true, {-1, -1, -1, -1, -1}},
        {kDbuCmdTraceSettings, false, {0, 0, 1, 0, 1}},
        {kDbuCmdTraceSettings, true, {0, 0, 1, 0, 1}},
        {kDbuCmdClearTrace, true, {1, 1, 1, 1, 1}},
        {kDbuCmdEditExpressions, false, {0, 0, 1, 0, 0}},
    };
    Settle();
    DbuTraceHelper& model = *DbuGetOlderTraceModel();
    for (size_t s = 0; s < states.size(); ++s) {
        const State& st = states[s];
        trace->canEnable = st.canEnable;
        DkDispatchEvent(st.running ? 1 : 0);
        Idle();
        w.DpListWindowBase::SelectRow(st.selected ? 3 : -1);
        f.DpListWindowBase::SelectRow(st.selected ? 1 : -1);
        model.SetBrowsingFlag(st.browsing);
        model.SetBuildingFlag(st.building);
        const_cast<DbuTraceWindowOptions&>(model.WindowOptions()).settingsEditable = st.editable;
        std::unique_ptr<IfPersistentDockWndFactory> expressions;
        struct Expressions : IfPersistentDockWndFactory {
            Expressions() : IfPersistentDockWndFactory("TRACEEXPRESSIONS", IfPreferedPos()) {}
            IfShownWindow* CreateContent() override { return nullptr; }
        };
        if (st.expressions) expressions = std::make_unique<Expressions>();
        for (const Case& c : cases) {
            DbuOlderTraceWindowBase& window = c.functionWindow ? static_cast<DbuOlderTraceWindowBase&>(f) : w;
            IfCmdUI ui(c.id);
            const bool handled = window.OnWindowUpdate(ui);
            const int expected = c.enabled[s];
            ASSERT_EQ(handled, expected >= 0) << st.name << " " << c.id;
            if (handled) {
                EXPECT_EQ(ui.enabled, expected == 1)
                    << st.name << " command " << c.id << (c.functionWindow ? " (function window)" : "");
            }
        }
        IfCmdUI browse(kDbuCmdBrowse), enable(kDbuCmdEnableTrace);
        w.OnWindowUpdate(browse);
        w.OnWindowUpdate(enable);
        EXPECT_EQ(browse.checked, st.browsing ? 1 : 0);
        EXPECT_EQ(enable.checked, 1);
    }
    model.SetBuildingFlag(false);
    model.SetBrowsingFlag(false);
    DkDispatchEvent(0);
    Idle();

    // Enable/Disable switches the provider itself.
    ASSERT_TRUE(w.OnWindowCommand(kDbuCmdEnableTrace));
    EXPECT_FALSE(trace->enabled);
    IfCmdUI enable(kDbuCmdEnableTrace);
    w.OnWindowUpdate(enable);
    EXPECT_EQ(enable.checked, 0);

    // Help, the progress bar of the profiling manager's decode.
    w.SendMessage(WM_HELP);
    f.SendMessage(WM_HELP);
    EXPECT_EQ(IfTakeHelpLookups(), (std::vector<std::string>{"KOB_DBU_WND_TRACE", "KOB_DBU_WND_FUNCTION_TRACE"}));
    IfCmdUI progress(kDbuCmdTraceProgress);
    ASSERT_TRUE(w.OnWindowUpdate(progress));
    EXPECT_FALSE(progress.enabled);
    EXPECT_EQ(w.GetToolBarId(), 5126);
    EXPECT_EQ(f.GetToolBarId(), 5135);
}

// The View menu's commands ask the main window to open the windows, once
// the session is ready (for the rest of the process: the not-ready case
// goes first) and the trace can be shown.
TEST_F(OlderTrace, ViewMenuCommands) {
    struct Case {
        bool ready, canEnable, enabled, functionTrace;
        bool showTrace, showFunctions;
    };
    const Case cases[] = {
        {false, true, true, true, false, false},  {true, true, true, true, true, true},
        {true, false, true, true, true, true},    {true, true, false, true, true, true},
        {true, false, false, true, false, false}, {true, true, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(&c - cases));
        configure = [&](DeviceTrace& t) {
            t.canEnable = c.canEnable;
            t.enabled = c.enabled;
            t.functionTrace = c.functionTrace;
        };
        SetUpTrace(10);
        if (c.ready) DkDispatchEvent(7);
        IfCmdUI trace(kDbuCmdShowTrace), functions(kDbuCmdShowFunctionTrace);
        ASSERT_TRUE(IfQueryCommand(kDbuCmdShowTrace, trace));
        ASSERT_TRUE(IfQueryCommand(kDbuCmdShowFunctionTrace, functions));
        EXPECT_EQ(trace.enabled, c.showTrace);
        EXPECT_EQ(functions.enabled, c.showFunctions);
        EXPECT_EQ(IfDesktop::Instance().FindFactory("Function-Trace") != nullptr, c.functionTrace);
        W32TakePostedMessages();
        EXPECT_EQ(IfRunCommand(kDbuCmdShowTrace), c.showTrace);
        EXPECT_EQ(IfRunCommand(kDbuCmdShowFunctionTrace), c.showFunctions);
        const std::vector<W32PostedMessage> posted = W32TakePostedMessages();
        ASSERT_EQ(posted.size(), size_t(c.showTrace) + size_t(c.showFunctions));
        for (size_t i = 0; i < posted.size(); ++i) {
            EXPECT_EQ(posted[i].message, unsigned(WM_COMMAND));
            EXPECT_EQ(posted[i].window, AfxGetMainWndHandle());
            EXPECT_EQ(posted[i].wParam, WPARAM(i == 0 ? kDbuCmdTraceWindow : kDbuCmdFunctionTraceWindow));
        }
        DbuTeardownOlderTrace();
        // The next set-up would switch the provider as this one was.
        IfPersistentStorage::GetStorage("Debug")->DeleteSection("TraceHelper");
    }
}

// Clearing empties the trace, ends browsing and clears the main find
// results; editing the settings refreshes both windows.
TEST_F(OlderTrace, ClearAndEditSettings) {
    static int cleared = 0;
    cleared = 0;
    DbuOlderTraceFindLink link;
    link.clearResults = [] { ++cleared; };
    DbuSetOlderTraceFindLink(link);
    configure = [](DeviceTrace& t) {
        t.editable = true;
        t.editAnswer = true;
    };
    DeviceTrace* trace = SetUpTrace(30);
    DbuTraceWindow& w = OpenTrace();
    DbuFuncTraceWindow& f = OpenFunctions();
    Settle();
    EXPECT_EQ(cleared, 1) << "the first rebuild clears the results";
    w.ToggleBrowse(2);
    ASSERT_TRUE(w.IsBrowsing());
    ASSERT_TRUE(f.OnWindowCommand(kDbuCmdClearTrace));
    EXPECT_EQ(trace->clears, 1);
    EXPECT_FALSE(w.IsBrowsing());
    EXPECT_EQ(cleared, 2);
    trace->answers = {{DbuTraceDataProvider::kReload, 0, 0}};
    Settle();
    EXPECT_EQ(w.GetRowCount(), 0);
    EXPECT_EQ(f.GetRowCount(), 0);

    ASSERT_TRUE(w.OnWindowCommand(kDbuCmdTraceSettings));
    EXPECT_EQ(trace->edits, 1);
    EXPECT_EQ(cleared, 4) << "the reload of the trace and the settings edit";
}

// Without coverage the given provider is published and deleted at the
// tear-down; the settings go to "TraceHelper" and come back.
TEST_F(OlderTrace, SetUpWithoutCoverage) {
    DeviceTrace* trace = SetUpTrace(10);
    EXPECT_EQ(DbuGetOlderTraceProvider(), trace);
    EXPECT_EQ(DbuGetCodeCoverage(), nullptr);
    EXPECT_EQ(trace->settingsLoaded, 1);
    DbuTraceWindow& w = OpenTrace();
    w.SetShowSource(false);
    ASSERT_TRUE(w.OnWindowCommand(kDbuCmdEnableTrace));
    DbuTeardownOlderTrace();
    EXPECT_TRUE(destroyed_);
    EXPECT_EQ(DbuGetOlderTraceProvider(), nullptr);
    EXPECT_EQ(DbuGetOlderTraceWindow(), nullptr) << "the windows close with their factories";
    EXPECT_EQ(IfDesktop::Instance().FindFactory("Driver-Trace"), nullptr);
    IfPersistentStorage* debug = IfPersistentStorage::GetStorage("Debug");
    int enabled = -1, source = -1;
    ASSERT_TRUE(debug->Load("TraceHelper", "Enabled", enabled));
    ASSERT_TRUE(debug->Load("TraceHelper", "ShowSource", source));
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(source, 0);

    destroyed_ = false;
    DeviceTrace* again = SetUpTrace(10);
    EXPECT_FALSE(again->enabled) << "the stored state is passed to the provider";
    EXPECT_FALSE(DbuGetOlderTraceModel()->IsShowSource());
    DbuTeardownOlderTrace();
    EXPECT_TRUE(destroyed_);
    DbuTeardownOlderTrace();  // a second tear-down finds nothing to delete
}

// With coverage the wrapper is published: what the windows poll reaches
// the code coverage, and the wrapper takes the provider with it.
TEST_F(OlderTrace, SetUpWithCoverageFeedsCoverage) {
    const size_t m = MainEntry();
    DeviceTrace* trace = SetUpTrace(m, true);
    DbuTraceDataProvider* published = DbuGetOlderTraceProvider();
    ASSERT_NE(published, trace);
    EXPECT_EQ(published, DbuGetCoverageTraceProvider());
    EXPECT_EQ(DbuGetCoverageWrappedProvider(), trace);
    DbuCodeCoverage* coverage = DbuGetCodeCoverage();
    ASSERT_NE(coverage, nullptr);
    coverage->Enable();
    DbuTraceWindow& w = OpenTrace();
    Settle();
    EXPECT_EQ(w.GetRowCount() > 0, true);
    EXPECT_FALSE(coverage->IsCovered(recording_->mainAddress));
    EXPECT_TRUE(coverage->IsCovered(recording_->addresses[m - 1]));
    trace->Append(20);
    w.SetDirty();
    Settle();
    EXPECT_TRUE(coverage->IsCovered(recording_->mainAddress));
    EXPECT_TRUE(coverage->IsCovered(recording_->stepAddress));
    EXPECT_EQ(Cells(w, w.GetRowCount() - 1)[0], std::to_string(m + 19));
    DbuTeardownOlderTrace();
    EXPECT_TRUE(destroyed_) << "the wrapper deletes the provider it wraps";
    EXPECT_EQ(DbuGetCodeCoverage(), nullptr);
}

// A run made while coverage is off is taken in at its stop and not fed:
// switched on, coverage has what runs from then on, and the window still
// shows every entry. A reload is the limit: it feeds every entry held, the
// run made with coverage off included.
TEST_F(OlderTrace, ARunWithCoverageOffIsNotFedUnlessTheTraceIsReloaded) {
    const size_t m = MainEntry();
    DeviceTrace* trace = SetUpTrace(m - 5, true);
    DbuCodeCoverage* coverage = DbuGetCodeCoverage();
    ASSERT_FALSE(coverage->IsEnabled());
    DbuTraceWindow& w = OpenTrace();
    w.SetShowSource(false);
    Settle();

    // Into main with coverage off, and a stop.
    DkDispatchEvent(1);
    Settle();
    trace->Append(8);
    DkDispatchEvent(0);
    Settle();
    coverage->Enable();
    // The next run: its start, four entries, its stop.
    DkDispatchEvent(1);
    Settle();
    EXPECT_FALSE(coverage->IsCovered(recording_->mainAddress)) << "main was entered with coverage off";
    trace->Append(4);
    DkDispatchEvent(0);
    Settle();

    std::set<uint32_t> ranOn;
    for (size_t e = m + 3; e < m + 7; ++e) ranOn.insert(recording_->addresses[e]);
    for (uint32_t address : ranOn) EXPECT_TRUE(coverage->IsCovered(address)) << Hex(address);
    for (size_t e = 0; e < m + 3; ++e) {
        const uint32_t address = recording_->addresses[e];
        if (!ranOn.count(address)) {
            EXPECT_FALSE(coverage->IsCovered(address)) << Hex(address);
        }
    }

    w.SetDirty();
    Settle();
    ASSERT_EQ(w.ItemCount(), int(m + 7));
    for (int r = 0; r < w.ItemCount(); ++r) ASSERT_EQ(Cells(w, r)[0], std::to_string(r));

    trace->answers = {{DbuTraceDataProvider::kReload, 0, 0}};
    w.SetDirty();
    Settle();
    EXPECT_TRUE(coverage->IsCovered(recording_->mainAddress)) << "a reload feeds the run made with coverage off";
}

// Kernel events come from the kernel's thread: the windows see them on the
// GUI thread, at its idle time, never while they read the trace.
class OlderTraceWindowEvents : public OlderTrace {};

TEST_F(OlderTraceWindowEvents, HandledOnTheGuiThreadOnly) {
    SetUpTrace(100000);
    DbuTraceWindow& w = OpenTrace();
    DbuFuncTraceWindow& f = OpenFunctions();
    Settle();
    w.SetShowSource(false);
    w.ToggleBrowse(4);
    ASSERT_TRUE(w.IsBrowsing());
    auto dispatch = [](std::vector<int> events) {
        struct Body : GeThread::Start {
            std::vector<int> events;
            void operator()() override {
                for (int e : events) DkDispatchEvent(e);
            }
        } body;
        body.events = std::move(events);
        GeThread thread;
        thread.StartThread(&body);
        thread.Join();
    };
    dispatch({1});
    EXPECT_FALSE(DbuOlderTraceTargetRunning()) << "not before the GUI thread's idle time";
    Idle();
    EXPECT_TRUE(DbuOlderTraceTargetRunning());
    EXPECT_EQ(Cells(f, 0)[1], "<Unavailable while running>");
    EXPECT_TRUE(w.IsBrowsing());
    dispatch({0});
    EXPECT_TRUE(w.IsBrowsing());
    Idle();
    EXPECT_FALSE(DbuOlderTraceTargetRunning());
    EXPECT_FALSE(w.IsBrowsing()) << "a stop ends browsing";
    w.ToggleBrowse(4);
    dispatch({2});
    EXPECT_TRUE(w.IsBrowsing());
    Idle();
    EXPECT_FALSE(w.IsBrowsing());
    EXPECT_GT(w.GetRowCount(), 0) << "a reset keeps the trace";
}

// Closing the last window ends browsing; the model stays for the next one.
TEST_F(OlderTrace, ClosingTheWindowEndsBrowsing) {
    SetUpTrace(40);
    DbuTraceWindow& w = OpenTrace();
    Settle();
    w.ToggleBrowse(1);
    ASSERT_TRUE(DbuGetOlderTraceModel()->IsBrowsing());
    IfUserClosesWindows("Driver-Trace");
    EXPECT_EQ(DbuGetOlderTraceWindow(), nullptr);
    EXPECT_FALSE(DbuGetOlderTraceModel()->IsBrowsing());
}

}  // namespace
