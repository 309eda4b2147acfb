// The physical breakpoints window over the breakpoint processor and a
// scripted driver, shown in a list window: its tree after breaks are set
// and cleared, grey texts and no rebuild while the target runs, rows that
// stay open across rebuilds, tool tips and the window's notifications.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbp_processor.h"
#include "breakpoints/dbu_physical_bp_window.h"
#include "platform/ide/corvane.h"
#include "platform/ide/corvane_listwindow.h"
#include "platform/ide/corvane_treelist.h"
#include "tests/breakpoints/fake_break_target.h"

namespace {

// Answers every hit with 0. No test in this file reports a stop; the handler exists because a
// request descriptor is built with an owner.
class NoOwner : public Dbp::BreakHandler {
public:
    int OnHit() override { return 0; }
};

// Keeps a copy of each notification in order of arrival. Tests clear the list just before the step
// they measure, so that its size counts that step alone.
class Recorder : public IfListModel2::Listener {
public:
    void OnModelNotify(const IfListModel2::Notification& n) override { seen.push_back(n); }
    std::vector<IfListModel2::Notification> seen;
};

// Joins three parts that must agree: the descriptors armed through the processor, the scripted
// target that lists the hardware, and the list window over the model. Tests change the first two
// and read the result through Shown or Model.
class PhysicalWindow : public FakeTargetTest {
protected:
    using Tree = IfUniversalTreeWrapper<DbuPhysicalBreakpointsWindow>;

    // A fatal failure in the base set-up only leaves the base function, so it is tested for here
    // before going on. The expansion memory outlives windows, and rows opened by an earlier test
    // would otherwise start open in this one.
    void SetUp() override {
        FakeTargetTest::SetUp();
        if (HasFatalFailure()) return;
        DbpSetProcessorMode(true);
        IfTreeExpansionMemory().clear();
    }
    // The order matters: the window goes first, while everything its model reads still exists. The
    // breaks are then disarmed with the processor mode still set, and only after that are the
    // descriptors destroyed.
    void TearDown() override {
        window_.reset();
        EXPECT_EQ(DbuPhysicalBreakpointsWindow::Current(), nullptr) << "the window went with the list window";
        for (auto& d : descriptors_) {
            // A test may have disarmed a descriptor itself, and disarming it again would answer -1
            // rather than 0.
            if (DbpIsArmed(d.get())) {
                EXPECT_EQ(Dbp::Disarm(d.get()), 0);
            }
        }
        descriptors_.clear();
        DbpSetProcessorMode(false);
        IfTreeExpansionMemory().clear();
        FakeTargetTest::TearDown();
    }

    // A list window over a new physical breakpoints window.
    void Open() {
        // The tree pointer does not own anything: once attached, the tree belongs to the list
        // window and goes with it, so tree_ and Model() are usable only while window_ exists. The
        // listener is set before attaching so that it hears everything from the start.
        tree_ = DbuCreatePhysicalBreakpointsTree();
        tree_->SetListener(&recorder);
        window_ = std::make_unique<IfListWindow>();
        window_->Attach(tree_, "PHYSICAL_BREAKPOINTS", "Physical Breakpoints");
        window_->OnInitialUpdate();
    }
    DbuPhysicalBreakpointsWindow& Model() { return tree_->Provider(); }
    // Arms count units from address on, in address space 3, for the shared owner. The returned
    // pointer stays valid until TearDown, since the fixture keeps the descriptor even after a test
    // disarms it.
    Dbp::BpDescriptor* Set(uint64_t address, const std::string& text, uint32_t count = 1) {
        descriptors_.push_back(std::make_unique<Dbp::RequestDescriptor>(
            [&] {
                TduBreakRequest r;
                r.location = DkLocation(3, address);
                r.text = text;
                return r;
            }(),
            count, &owner_));
        // A non-fatal check, because the fatal kind cannot be used in a function that returns a
        // value.
        EXPECT_EQ(Dbp::Arm(descriptors_.back().get()), 0) << text;
        return descriptors_.back().get();
    }
    // Idle processing comes first, so that a pending update is taken up before the text is read.
    std::string Shown() {
        window_->OnIdle();
        std::string text;
        window_->ShownContents(text);
        return text;
    }
    // Builds the expected row text with the window's own formatter. The access text and the
    // description must equal what the scripted target reports for a code break.
    static std::string Line(uint64_t address) {
        TduBreakUsage u;
        u.location = DkLocation(3, address);
        u.accessText = "Fetch";
        u.text = "Hardware breakpoint";
        return DbuBreakUsageLine(u);
    }

    Recorder recorder;
    Tree* tree_ = nullptr;
    std::unique_ptr<IfListWindow> window_;

private:
    NoOwner owner_;
    std::vector<std::unique_ptr<Dbp::BpDescriptor>> descriptors_;
};

TEST_F(PhysicalWindow, ColumnsAndTheirStyleBytes) {
    Open();
    std::vector<IfListModel2::Column> columns;
    EXPECT_EQ(Model().GetColumns(columns), 2);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].title, "#");
    EXPECT_EQ(columns[0].width, 15);
    EXPECT_EQ(columns[1].title, "Breakpoint");
    EXPECT_EQ(columns[1].width, 400);
    // Starts zeroed, so a style byte the model leaves alone reads as 0 and not as a random value.
    IfListModel2::ListSpec style{};
    Model().GetListSpec(style);
    EXPECT_EQ(std::vector<int>(style.flags, style.flags + 4), (std::vector<int>{0, 1, 1, 0}));
    EXPECT_EQ(style.colour, 0xEBFAFAu);
}

TEST_F(PhysicalWindow, TheTreeFollowsTheBreaksSetAndCleared) {
    Open();
    EXPECT_EQ(Shown(), "  # | Breakpoint\n") << "nothing set";

    // Two descriptors at one address share a single hardware break, so 0x100 gives one row with 2
    // in its first column. In the tree marks, T+ is a closed row, T- an open one and T. one
    // without children.
    Set(0x100, "Code @ first");
    Dbp::BpDescriptor* second = Set(0x100, "Code @ second");
    Set(0x200, "host break");
    target.armed.insert({0, 0x300});  // armed by someone the processor does not know
    EXPECT_EQ(Shown(),
              "  # | Breakpoint\n"
              "    T+ 2 | " +
                  Line(0x100) +
                  "\n"
                  "    T+ 1 | " +
                  Line(0x200) +
                  "\n"
                  "    T.  | " +
                  Line(0x300) + "\n");

    // Opening row 0 puts its two users in rows 1 and 2, which moves 0x200 to row 3 and 0x300 to
    // row 4.
    window_->DoubleClickRow(0);
    EXPECT_EQ(Shown(),
              "  # | Breakpoint\n"
              "  > T- 2 | " +
                  Line(0x100) +
                  "\n"
                  "    IT.  | Code @ first\n"
                  "    IL.  | Code @ second\n"
                  "    T+ 1 | " +
                  Line(0x200) +
                  "\n"
                  "    T.  | " +
                  Line(0x300) + "\n");
    window_->DoubleClickRow(4);
    EXPECT_EQ(window_->RowCount(), 5) << "a resource without users does not open";

    // The break at 0x100 still serves the first descriptor, so its row stays and its count drops
    // from 2 to 1. The entry at 0x300 is removed behind the processor's back, but before the idle
    // step in Shown, so the same rebuild drops it.
    EXPECT_EQ(Dbp::Disarm(second), 0);
    target.armed.erase({0, 0x300});
    EXPECT_EQ(Shown(),
              "  # | Breakpoint\n"
              "    T- 1 | " +
                  Line(0x100) +
                  "\n"
                  "    IL.  | Code @ first\n"
                  "    T+ 1 | " +
                  Line(0x200) + "\n")
        << "the open row stays open after the rebuild";

    // Closing the row also takes its key out of the expansion memory, which therefore holds open
    // rows only.
    window_->DoubleClickRow(0);
    EXPECT_EQ(window_->RowCount(), 2);
    EXPECT_TRUE(IfTreeExpansionMemory().empty());
}

TEST_F(PhysicalWindow, GreyAndUnchangedWhileTheTargetRuns) {
    Open();
    Set(0x100, "Code @ first");
    Shown();
    IfListModel2::RowInfo row;
    ASSERT_TRUE(Model().GetRowInfo(0, row));
    EXPECT_EQ(row.formats[0].textColour, IfListModel2::CellFormat::kDefaultColour);

    recorder.seen.clear();
    // Event 1 tells the window that the target runs. The rows stay as they are and only their
    // colour changes, yet the listener still gets a model change so that it repaints.
    k().PostEvent(1);
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].code, IfListModel2::kModelChanged);
    ASSERT_TRUE(Model().GetRowInfo(0, row));
    EXPECT_EQ(row.formats[0].textColour, 0x808080u);
    EXPECT_EQ(row.formats[1].textColour, 0x808080u);

    // The break is really armed, but the window stays silent. Even acknowledging the latest update
    // by hand leaves the single old row, so the list is not read while the target runs.
    Set(0x200, "set while running");
    EXPECT_EQ(recorder.seen.size(), 1u) << "no update while running";
    Model().AcknowledgeUpdate(Model().LatestUpdate());
    EXPECT_EQ(Model().GetRowCount(), 1) << "no rebuild while running";

    // Event 0 ends the run and announces one update that covers whatever was set meanwhile. The
    // rows change only when that very update number is acknowledged, which Shown brings about.
    k().PostEvent(0);
    ASSERT_EQ(recorder.seen.size(), 2u);
    EXPECT_EQ(recorder.seen[1].update, Model().LatestUpdate());
    Model().AcknowledgeUpdate(Model().LatestUpdate() - 1);
    EXPECT_EQ(Model().GetRowCount(), 1) << "an older update does not rebuild";
    EXPECT_EQ(Shown(),
              "  # | Breakpoint\n"
              "    T+ 1 | " +
                  Line(0x100) +
                  "\n"
                  "    T+ 1 | " +
                  Line(0x200) + "\n");
    ASSERT_TRUE(Model().GetRowInfo(1, row));
    EXPECT_EQ(row.formats[1].textColour, IfListModel2::CellFormat::kDefaultColour);
}

TEST_F(PhysicalWindow, RowsOpenedBeforeOpenAgainInALaterWindow) {
    Set(0x100, "Code @ first");
    Set(0x100, "Code @ second");
    Open();
    Shown();
    window_->DoubleClickRow(0);
    EXPECT_EQ(window_->RowCount(), 3);
    // The first window must go before Open is called, because Open creates the new tree before it
    // replaces window_ and two models would exist for a moment.
    window_.reset();

    Open();
    EXPECT_EQ(window_->RowCount(), 3) << "the expansion outlived the window";
    std::wstring tip;
    EXPECT_EQ(Model().GetToolTip(0, tip), 2);
    EXPECT_EQ(tip, L"Code @ first\nCode @ second");
    const PhysBpItem* child = Model().ItemAt(2);
    ASSERT_NE(child, nullptr);
    // A child's key is its parent's line plus its position from 0, so the second user of 0x100
    // ends in /1. Keys made of text rather than pointers can be found again after a rebuild or in
    // another window.
    EXPECT_EQ(child->Key(), "{PHB}:" + Line(0x100) + "/1");
    EXPECT_EQ(child->Level(), 1);
    EXPECT_EQ(Model().RootIndex(Model().ItemAt(0)), 0);
    EXPECT_EQ(Model().RowOf(child), 2);
}

TEST_F(PhysicalWindow, TheCurrentRowAndKeysReachTheListener) {
    Set(0x100, "a");
    Set(0x200, "b");
    Set(0x300, "c");
    Open();
    recorder.seen.clear();
    window_->SelectRow(1);
    EXPECT_EQ(Model().GetCurrentRow(), 1);
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].code, IfListModel2::kCurrentRowChanged);
    EXPECT_EQ(recorder.seen[0].first, 1) << "the item reference as a row";
    window_->SelectRow(1);
    EXPECT_EQ(recorder.seen.size(), 1u) << "unchanged: no notification";

    struct Key {
        unsigned key;
        int64_t row;
    };
    // The keys start from row 1 of three: down gives 2, down again stays at 2, home gives 0, up
    // stays at 0 and end gives 2. Moves stop at the ends and do not wrap.
    for (const Key& k : std::vector<Key>{{IfListWindowProvider::kKeyDown, 2},
                                         {IfListWindowProvider::kKeyDown, 2},
                                         {IfListWindowProvider::kKeyHome, 0},
                                         {IfListWindowProvider::kKeyUp, 0},
                                         {IfListWindowProvider::kKeyEnd, 2}}) {
        tree_->KeyDown(k.key);
        EXPECT_EQ(Model().GetCurrentRow(), k.row) << k.key;
    }
    EXPECT_EQ(window_->GetSelectedRow(), 2);
}

// A disarm that cleared some units before the driver refused one has still
// changed the hardware: the window hears of it and rebuilds.
TEST_F(PhysicalWindow, APartlyRefusedDisarmStillUpdatesTheWindow) {
    // Covers 0x100 and 0x101, so one descriptor fills two rows.
    Dbp::BpDescriptor* wide = Set(0x100, "wide", 2);
    Open();
    EXPECT_EQ(Model().GetRowCount(), 2);
    recorder.seen.clear();
    // Each scripted refusal is used up by one attempt. Here 0x100 is cleared and 0x101 refused,
    // giving -2; the second disarm needs a new refusal, and the one in TearDown meets none and
    // succeeds.
    target.refuseClear[0x101] = {6};
    ASSERT_EQ(Dbp::Disarm(wide), -2);
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].code, IfListModel2::kModelChanged);
    EXPECT_EQ(recorder.seen[0].update, Model().LatestUpdate());
    EXPECT_EQ(Shown(),
              "  # | Breakpoint\n"
              "    T+ 1 | " +
                  Line(0x101) + "\n")
        << "only the unit still armed";

    recorder.seen.clear();
    target.refuseClear[0x101] = {6};
    EXPECT_EQ(Dbp::Disarm(wide), 6) << "nothing cleared this time";
    EXPECT_TRUE(recorder.seen.empty());
}

// The wrapper hands the window's scrolling to the window, which moves over
// the rows shown: the children of an expanded row count too.
TEST_F(PhysicalWindow, ScrollingAndKeysCoverTheRowsShown) {
    Set(0x100, "a");
    Set(0x100, "b");
    Set(0x200, "c");
    Set(0x300, "d");
    Open();
    ASSERT_EQ(Model().GetRowCount(), 3);
    EXPECT_EQ(tree_->Scroll(0, 10, 2), 1) << "the last page starts at the second row";
    window_->DoubleClickRow(0);
    ASSERT_EQ(Model().GetRowCount(), 5);
    // With five rows the last page of two starts at row 3. A page of 0 still lets the top move by
    // one, and a page of 10 is longer than the list, so the top goes back to 0.
    struct Case {
        int64_t top, delta, page, first;
    } cases[] = {{0, 10, 2, 3}, {3, -1, 2, 2}, {1, -5, 2, 0}, {0, 1, 0, 1}, {2, 0, 10, 0}};
    for (const Case& c : cases) EXPECT_EQ(tree_->Scroll(c.top, c.delta, c.page), c.first) << c.top << c.delta;
    tree_->KeyDown(IfListWindowProvider::kKeyEnd);
    EXPECT_EQ(Model().GetCurrentRow(), 4);
}

TEST_F(PhysicalWindow, WithoutAUsageListTheTreeIsEmpty) {
    Set(0x100, "a");
    // Set after arming, so only the listing fails. The model then shows no rows, although the
    // break is still armed and is disarmed in TearDown.
    target.usageStatus = -1;
    Open();
    EXPECT_EQ(Model().GetRowCount(), 0);
}

}  // namespace
