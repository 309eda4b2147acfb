// The pages of the data, immediate, trace start/stop and simple code
// categories in the breakpoint dialog, driven as a person does (typing,
// clicking, OK and Cancel), over the scripted driver.
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "breakpoints/dbu_bp_dialog.h"
#include "breakpoints/dbu_code_breakpoint.h"
#include "breakpoints/dbu_data_bp_page.h"
#include "breakpoints/dbu_imm_bp_page.h"
#include "breakpoints/dbu_log_breakpoint.h"
#include "platform/ide/corvane_test_controls.h"
#include "platform/mfc/mfc.h"
#include "platform/win32/win32_test_controls.h"
#include "tests/breakpoints/kind_categories.h"
#include "tests/breakpoints/page_snapshots.h"

namespace {

using A = IfDialogAction;

// The breakpoint dialog, keeping what its page tells it.
class RecordingDialog : public DbuBpDialog {
public:
    using DbuBpDialog::DbuBpDialog;
    // The code is noted first and then passed on, so the dialog behaves as usual. In the tests
    // below, 0 comes when a new breakpoint gets its descriptor, 1 with a later change and 2 when
    // the location has been emptied.
    void NotifyDescr(int code, BfUserBreakpointDescr* descr) override {
        codes.push_back(code);
        DbuBpDialog::NotifyDescr(code, descr);
    }
    std::vector<int> codes;
};

// Runs the pages against a fake target that records its calls and what is armed, so a test can
// follow a click down to the target. The categories belong to the fixture and are made anew for
// each test.
class BreakpointKindPages : public KindCategoriesTest {
protected:
    void SetUp() override {
        FakeTargetTest::SetUp();
        if (HasFatalFailure()) return;
        DbuEnsureBpNotifySubscriber();
        // Scripts, help lookups, message boxes and the dialog position are shared by the process,
        // so whatever an earlier test left is cleared before the categories are made.
        IfResetScriptedDialogs();
        IfTakeHelpLookups();
        W32TakeMessageBoxes();
        DbuForgetBpDialogPlacement();
        MakeAll();
        // Takes the events of the setup away, so the first call of Changes counts the test's own
        // work.
        k().PostEvent(7);
        TakeEvents();
    }
    void TearDown() override {
        // The categories and their breakpoints go while the fake target is still set up. The base
        // class takes that down last.
        DeleteAll();
        // Checked for each test of the fixture: a script action that the dialog refused, such as
        // one for a control that is not there, fails the test even if its other checks hold.
        EXPECT_TRUE(IfTakeRefusedDialogActions().empty());
        IfResetScriptedDialogs();
        W32TakeMessageBoxes();
        FakeTargetTest::TearDown();
    }

    // Runs the category's dialog over the breakpoint (null: a new one) with
    // the script; the codes the page sent.
    std::vector<int> Edit(BfUserBreakCategoryProvider* category, DkUserBreakpointBase* bp,
                          const std::vector<A>& script) {
        IfScriptDialog(bp ? "Edit Breakpoint" : "New Breakpoint", script);
        // The descriptor is declared before the dialog and so outlives it. For a new breakpoint it
        // stays null, and the title above changes to match.
        std::unique_ptr<BfUserBreakpointDescr> descr(bp ? category->CreateDescr(bp) : nullptr);
        RecordingDialog dialog(category, descr.get());
        dialog.DoModal();
        return dialog.codes;
    }
    // Counts the change events since the last call and empties the list in doing so. A call whose
    // result is ignored therefore resets the count.
    int Changes() {
        const std::vector<int> events = TakeEvents();
        return static_cast<int>(std::count(events.begin(), events.end(), 9));
    }
};

TEST_F(BreakpointKindPages, EachPageAsAPersonSeesIt) {
    // The order here fixes the snapshot indices: 0 data, 1 immediate, 2 trace start, 3 simple
    // code. The data category made again below adds index 4.
    for (BfUserBreakCategoryProvider* category :
         std::vector<BfUserBreakCategoryProvider*>{data.get(), immediate.get(), start.get(), simple.get()}) {
        IfScriptDialog("New Breakpoint", {A::Snapshot(), A::Cancel()});
        category->EditBreakpoint(nullptr);
    }
    // Replaces the fixture's data category by one with the multi-unit option. The new one is built
    // before reset deletes the old one.
    data.reset(new Dbu::DataBpCategory(true, false));
    IfScriptDialog("New Breakpoint", {A::Snapshot(), A::Cancel()});
    data->EditBreakpoint(nullptr);
    const std::vector<std::string> snapshots = IfTakeDialogSnapshots();
    ASSERT_EQ(snapshots.size(), 5u);
    const std::string access =
        "    -- Access Type --\n"
        "    (o) Read/write\n"
        "    ( ) Read\n"
        "    ( ) Write\n";
    const std::string rest = EmptyCodeSettings();
    const std::string head = NewBreakpointHead("(D) Data");
    // Without the multi-unit option the size controls are not there.
    EXPECT_EQ(snapshots[0], head + access + rest);
    // The size group stands between the access type and the common settings, and its number field
    // is disabled as long as Auto is chosen.
    EXPECT_EQ(snapshots[4], head + access +
                                "    -- Size --\n"
                                "    (o) Auto\n"
                                "    ( ) Manual\n"
                                "    [1]  (disabled)\n" +
                                rest);
    EXPECT_EQ(snapshots[1],
              "=== New Breakpoint ===\n"
              "  [(I) Immediate]\n"
              "    Break At:\n"
              "    []\n"
              "    <Edit...>\n"
              "    -- Access Type --\n"
              "    (o) Read\n"
              "    ( ) Write\n"
              "    -- Action --\n"
              "    Expression:\n"
              "    []\n"
              "  <OK> <Cancel>\n");
    EXPECT_EQ(snapshots[2],
              "=== New Breakpoint ===\n"
              "  [(>) Trace Start]\n"
              "    Trigger At:\n"
              "    []\n"
              "    <Edit...>\n"
              "  <OK> <Cancel>\n");
    EXPECT_EQ(snapshots[3], NewBreakpointHead("(B) Simple Code") + "  <OK> <Cancel>\n");
}

// Each page's tab shows the page's icon, and a page whose template gives a
// size opens at it (4 by 8 dialog units to a 6 by 12 pixel character).
TEST_F(BreakpointKindPages, EachPageHasItsIconAndItsTemplatesSize) {
    // The fixture's set has no category for these two pages, so they live on the stack for this
    // test.
    Dbu::CodeBpCategory code(false);
    Dbu::TraceBpCategory log(false);
    const struct Case {
        BfUserBreakCategoryProvider* category;
        const char* icon;
        std::string tab;
        // The sizes follow from the character cell: 300 units across give 300 * 6 / 4 = 450 pixels
        // and 174 units down give 174 * 12 / 8 = 261.
        int width, height;  // pixels; 0: the template gives none
    } cases[] = {
        {&code, "IDI_CODE_BP", "(B)", 0, 0},
        {&log, "IDI_TRACE_BP", "(L)", 0, 0},
        {data.get(), "IDI_DATA_BP", "(D)", 450, 261},
        {immediate.get(), "IDI_IMM_BP", "(I)", 450, 261},
        {start.get(), "IDI_TRACE_START_BP", "(>)", 449, 69},
        {stop.get(), "IDI_TRACE_STOP_BP", "(|)", 449, 69},
        {simple.get(), "IDI_CODE_BP", "(B)", 449, 69},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category->GetName());
        DbuBpDialog dialog(c.category, nullptr);
        CPropertyPage* page = dialog.GetBreakpointPage();
        ASSERT_NE(page, nullptr);
        // With this flag Windows takes the icon from pszIcon instead of a handle. The next line
        // reads pszIcon as characters, so the icon has to be given by name and not as a number
        // packed into the pointer.
        EXPECT_TRUE(page->m_psp.dwFlags & PSP_USEICONID);
        EXPECT_EQ(std::string(page->m_psp.pszIcon), c.icon);
        EXPECT_EQ(page->TabIcon(), c.tab) << "the module has the icon";
        CRect shown;
        // The page is measured from within the script, because its window exists only while the
        // dialog runs.
        IfScriptDialog("New Breakpoint", {A::Run([&] { page->GetWindowRect(&shown); }), A::Cancel()});
        dialog.DoModal();
        EXPECT_EQ(shown.Width(), c.width);
        EXPECT_EQ(shown.Height(), c.height);
    }
}

TEST_F(BreakpointKindPages, ANewDataBreakpointTakesTheCheckedAccess) {
    const struct Case {
        const char* what;
        std::vector<A> clicks;
        int access;
    } cases[] = {
        {"read/write unless asked", {}, Dbu::kDbuAccessReadWrite},
        {"read", {A::Check(Dbu::DataBreakpointPage::kAccessReadRadio)}, Dbu::kDbuAccessRead},
        {"write", {A::Check(Dbu::DataBreakpointPage::kAccessWriteRadio)}, Dbu::kDbuAccessWrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The location goes in first and the access is checked afterwards, so the click changes a
        // breakpoint that has already been started. The case without clicks shows the default.
        std::vector<A> script{A::Type(11521, "XDATA:0x10")};
        script.insert(script.end(), c.clicks.begin(), c.clicks.end());
        script.push_back(A::Ok());
        Edit(data.get(), nullptr, script);
        ASSERT_EQ(All<Dbu::DataBreakpoint>().size(), 1u);
        Dbu::DataBreakpoint* bp = All<Dbu::DataBreakpoint>()[0];
        EXPECT_EQ(bp->GetAccess(), c.access);
        EXPECT_TRUE(bp->IsEnabled());
        EXPECT_EQ(Changes(), 1);
        // Deleted at the end of each case, because the next one expects to find exactly one
        // breakpoint.
        EXPECT_TRUE(data->DeleteBreakpoint(bp));
    }
}

TEST_F(BreakpointKindPages, EditingADataBreakpoint) {
    // 11521 is the location, 11526 the read access and 11534 the action. The text below shows all
    // three, with the address written out to four digits.
    Edit(data.get(), nullptr, {A::Type(11521, "XDATA:0x10"), A::Check(11526), A::Type(11534, "2"), A::Ok()});
    ASSERT_EQ(All<Dbu::DataBreakpoint>().size(), 1u);
    Dbu::DataBreakpoint* bp = All<Dbu::DataBreakpoint>()[0];
    EXPECT_EQ(Text(bp), "Data @ [R ] XDATA:0x0010 execute \"2\"");
    // Called for its side effect: it drops the event of the creation, so the next count starts at
    // zero.
    Changes();

    // The page shows the read access; an untouched OK applies it again.
    target.calls.clear();
    Edit(data.get(), bp, {A::Snapshot(), A::Ok()});
    const std::vector<std::string> snapshots = IfTakeDialogSnapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_NE(snapshots[0].find("    ( ) Read/write\n    (o) Read\n    ( ) Write\n"), std::string::npos)
        << snapshots[0];
    EXPECT_NE(snapshots[0].find("    [XDATA:0x0010]\n"), std::string::npos);
    EXPECT_EQ(Text(bp), "Data @ [R ] XDATA:0x0010 execute \"2\"");
    // Nothing was edited, and yet the target sees two calls for the same address, 'C' before 'S'.
    // This is how the test tells a real second apply from an OK that does nothing.
    EXPECT_EQ(target.calls, (std::vector<FakeTarget::Call>{{'C', 0x10, 1}, {'S', 0x10, 1}}));
    EXPECT_EQ(Changes(), 1);

    // A click on another access is a change.
    Edit(data.get(), bp, {A::Check(11527), A::Ok()});
    EXPECT_EQ(bp->GetAccess(), Dbu::kDbuAccessWrite);
    // The set has to hold this single entry. If the read access were still armed beside the write
    // access, the comparison would fail.
    EXPECT_EQ(target.armed, (std::set<std::pair<int, uint64_t>>{{2, 0x10}}));
    EXPECT_EQ(Changes(), 1);

    // Emptying location, condition and action deletes it.
    Edit(data.get(), bp, {A::Type(11521, ""), A::Type(11534, ""), A::Ok()});
    EXPECT_TRUE(All<Dbu::DataBreakpoint>().empty());
    EXPECT_TRUE(target.armed.empty());
}

TEST_F(BreakpointKindPages, AnInvalidDataLocationIsRefusedAndTheDialogStaysOpen) {
    // The trailing plus leaves the expression unfinished, so it cannot resolve. The snapshot after
    // OK is possible only because the refusal keeps the dialog open.
    Edit(data.get(), nullptr, {A::Type(11521, "CODE:0x100 +"), A::Ok(), A::Snapshot(), A::Cancel()});
    const auto boxes = W32TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Invalid Breakpoint");
    // The message quotes the breakpoint that was about to be made: the default read/write access
    // and the location just as it was typed.
    EXPECT_EQ(boxes[0].text, "Cannot set breakpoint: Data @ [RW] CODE:0x100 +");
    EXPECT_EQ(IfTakeDialogSnapshots().size(), 1u) << "still open after OK";
    // Looks at the breakpoints of all categories, so a half-made one left anywhere would be
    // noticed.
    EXPECT_TRUE(DkGetAllUserBreakpoints().empty());
    EXPECT_EQ(Changes(), 0);
}

TEST_F(BreakpointKindPages, TheImmediatePageEditsTheDialogsDescriptor) {
    // Write checked first: the new descriptor takes it.
    EXPECT_EQ(
        Edit(immediate.get(), nullptr, {A::Check(11527), A::Type(11532, "1"), A::Type(11521, "XDATA:0x10"), A::Ok()}),
        (std::vector<int>{0, 1}));
    ASSERT_EQ(All<Dbu::ImmBreakpoint>().size(), 1u);
    Dbu::ImmBreakpoint* bp = All<Dbu::ImmBreakpoint>()[0];
    EXPECT_EQ(Text(bp), "Immediate @ [ W] XDATA:0x0010 execute \"1\"");
    // The access decides the kind armed at the target: 5 here for write, and 4 further down once
    // read has been chosen.
    EXPECT_EQ(target.armed, (std::set<std::pair<int, uint64_t>>{{5, 0x10}}));

    // Every change is told at once.
    EXPECT_EQ(Edit(immediate.get(), bp, {A::Check(11526), A::Type(11532, "2"), A::Ok()}), (std::vector<int>{1, 1}));
    EXPECT_EQ(Text(bp), "Immediate @ [R ] XDATA:0x0010 execute \"2\"");
    EXPECT_EQ(target.armed, (std::set<std::pair<int, uint64_t>>{{4, 0x10}}));

    // Clearing the location tells the dialog at once that it was emptied.
    EXPECT_EQ(Edit(immediate.get(), bp, {A::Type(11521, ""), A::Cancel()}), std::vector<int>{2});
    // The page reported the emptied location, but that touched the descriptor alone. Cancel drops
    // the descriptor and the breakpoint stays.
    EXPECT_EQ(All<Dbu::ImmBreakpoint>().size(), 1u);
}

TEST_F(BreakpointKindPages, TheTriggerPagesMakeAndMoveBreakpoints) {
    // Both pages use the same control for the location and differ in the category and the kind
    // armed, so one sequence of steps serves for both.
    const struct Case {
        const char* what;
        BfUserBreakCategoryProvider* category;
        int kind;
    } cases[] = {
        {"start", start.get(), 6},
        {"stop", stop.get(), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Typing the location sends a single code for the new descriptor; pressing OK adds none.
        EXPECT_EQ(Edit(c.category, nullptr, {A::Type(11633, "CODE:0x100"), A::Ok()}), std::vector<int>{0});
        ASSERT_EQ(DkGetUserBreakpoints(c.category).size(), 1u);
        DkUserBreakpointBase* bp = DkGetUserBreakpoints(c.category)[0];
        EXPECT_EQ(target.armed, (std::set<std::pair<int, uint64_t>>{{c.kind, 0x100}}));
        EXPECT_EQ(Edit(c.category, bp, {A::Type(11633, "CODE:0x200"), A::Ok()}), std::vector<int>{1});
        // The move must take the old address away: the set holds 0x200 alone, without 0x100.
        EXPECT_EQ(target.armed, (std::set<std::pair<int, uint64_t>>{{c.kind, 0x200}}));
        EXPECT_EQ(Edit(c.category, bp, {A::Type(11633, ""), A::Cancel()}), std::vector<int>{2});
        EXPECT_EQ(target.armed, (std::set<std::pair<int, uint64_t>>{{c.kind, 0x200}})) << "cancelled";
        // A location that resolves to nothing is refused.
        Edit(c.category, bp, {A::Type(11633, "CODE:0x300 +"), A::Ok(), A::Cancel()});
        EXPECT_EQ(W32TakeMessageBoxes().size(), 1u);
        EXPECT_TRUE(c.category->DeleteBreakpoint(bp));
    }
}

TEST_F(BreakpointKindPages, TheSimpleCodePage) {
    // 11632 is the location field, the one input on this page. The breakpoint is armed at once, as
    // kind 0.
    Edit(simple.get(), nullptr, {A::Type(11632, "CODE:0x100"), A::Ok()});
    ASSERT_EQ(All<Dbu::SimpleCodeBreakpoint>().size(), 1u);
    Dbu::SimpleCodeBreakpoint* bp = All<Dbu::SimpleCodeBreakpoint>()[0];
    EXPECT_EQ(target.armed, (std::set<std::pair<int, uint64_t>>{{0, 0x100}}));
    EXPECT_EQ(Changes(), 1);

    Edit(simple.get(), bp, {A::Type(11632, "CODE:0x200"), A::Ok()});
    EXPECT_EQ(target.armed, (std::set<std::pair<int, uint64_t>>{{0, 0x200}}));

    // F1 on the page opens no help topic; the Data page's does.
    {
        // The descriptor must outlive the dialog that edits it, hence this order. The braces end
        // both before the breakpoint is edited again below.
        std::unique_ptr<BfUserBreakpointDescr> descr(simple->CreateDescr(bp));
        DbuBpDialog dialog(simple.get(), descr.get());
        IfScriptDialog("Edit Breakpoint",
                       {A::Run([&] { dialog.GetBreakpointPage()->PostMessage(WM_COMMANDHELP); }), A::Cancel()});
        dialog.DoModal();
    }
    // Checked before the second dialog runs, since the lookups would otherwise be mixed and the
    // silent page could not be told apart.
    EXPECT_TRUE(IfTakeHelpLookups().empty());
    {
        DbuBpDialog dialog(data.get(), nullptr);
        IfScriptDialog("New Breakpoint",
                       {A::Run([&] { dialog.GetBreakpointPage()->PostMessage(WM_COMMANDHELP); }), A::Cancel()});
        dialog.DoModal();
    }
    // The message went to the page, so the topic is the page's own and not the one of the dialog
    // around it.
    EXPECT_EQ(IfTakeHelpLookups(), std::vector<std::string>{"DBU_PAGE_DATA_BREAKPOINT"});

    // Clearing the location and pressing OK deletes it.
    Edit(simple.get(), bp, {A::Type(11632, ""), A::Ok()});
    // The location is the whole content of this page, so clearing it is enough to delete the
    // breakpoint and disarm it at the target.
    EXPECT_TRUE(All<Dbu::SimpleCodeBreakpoint>().empty());
    EXPECT_TRUE(target.armed.empty());
}

}  // namespace
